/*
 * Backs fake watch connections with one shared FakeConnectionControl that holds the script, the
 * watch's files and the record of calls. Every connection operation first goes through enter,
 * which records the call, then throws, blocks or fails as scripted; only on success does it touch
 * the shared state under the control's mutex. Connections count their creation and destruction in
 * the control, so a test can check them after the session has deleted its connection. The factory
 * hands out connections sharing its control unless it is refusing.
 */
#include "FakeWatchConnection.h"

#include <new>

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/IFileProgressCallback.h"

#include <chrono>
#include <stdexcept>

namespace
{
// Uses FitnessFileInfo's text form of a file id for the record entries.
std::string idText(unsigned int id) { return FitnessFileInfo::GetIdText(id); }
}

// --- FakeConnectionControl

void FakeConnectionControl::setConnected(bool connected)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConnected = connected;
}

// Replaces any error set before for the operation; throwOn takes precedence when both are set.
void FakeConnectionControl::failOn(const std::string& operation, const ConnectionError& error)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFailures[operation] = error;
}

// Clears both failOn and throwOn for the operation; a pending blockNext stays armed.
void FakeConnectionControl::succeedOn(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFailures.erase(operation);
    mThrowing.erase(operation);
}

// The flag picks the exception: true throws std::bad_alloc, false std::domain_error carrying the
// operation name.
void FakeConnectionControl::throwOn(const std::string& operation, bool outOfMemory)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mThrowing[operation] = outOfMemory;
}

// Only one operation can be armed, and a later call replaces it; the released flag is reset so
// that the blocked call really waits.
void FakeConnectionControl::blockNext(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBlockNext = operation;
    mReleased = false;
}

// mReleased stays true until the next blockNext, so a call that blocks in between passes at once.
void FakeConnectionControl::release()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReleased = true;
    mChanged.notify_all();
}

// True once enter has marked a call blocked; false when the time runs out first.
bool FakeConnectionControl::waitUntilBlocked(int milliseconds) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return mBlocked; });
}

void FakeConnectionControl::setLastError(const ConnectionError& error)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mError = error;
}

void FakeConnectionControl::putFile(unsigned int id, const QByteArray& data)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFiles[id] = data;
}

bool FakeConnectionControl::hasFile(unsigned int id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFiles.count(id) != 0;
}

QByteArray FakeConnectionControl::file(unsigned int id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mFiles.find(id);
    return found == mFiles.end() ? QByteArray() : found->second;
}

void FakeConnectionControl::setEphemerisMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEphemerisMissing = missing;
}

void FakeConnectionControl::setSettingsAnswer(const SessionSettings& answer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSettingsAnswer = answer;
}

std::vector<std::string> FakeConnectionControl::calls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

// Woken by the notify in enter as each call is recorded.
bool FakeConnectionControl::waitForCalls(std::size_t count, int milliseconds) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this, count] { return mCalls.size() >= count; });
}

ConnectionError FakeConnectionControl::lastError() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mError;
}

int FakeConnectionControl::created() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCreated;
}

int FakeConnectionControl::destroyed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDestroyed;
}

// Woken by connectionDestroyed, so a test can wait for a session on another thread to delete its
// connection.
bool FakeConnectionControl::waitForDestroyed(int count, int milliseconds) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this, count] { return mDestroyed >= count; });
}

// The call is recorded first, so waitForCalls also sees calls that throw or fail. Throwing beats
// blocking, and blocking comes before the failure check, so a blocked call can still fail after
// release; the unique_lock gives up the mutex when an exception leaves.
bool FakeConnectionControl::enter(const std::string& operation, const std::string& entry)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mCalls.push_back(entry);
    mChanged.notify_all();
    const auto throwing = mThrowing.find(operation);
    if (throwing != mThrowing.end())
    {
        if (throwing->second)
            throw std::bad_alloc();
        throw std::domain_error(operation);
    }
    if (mBlockNext == operation)
    {
        // Clearing the name makes only this one call block; the wait releases the mutex so the
        // test can call release, and gives up after BLOCK_LIMIT_MS even without it.
        mBlockNext.clear();
        mBlocked = true;
        mChanged.notify_all();
        mChanged.wait_for(lock, std::chrono::milliseconds(BLOCK_LIMIT_MS), [this] { return mReleased; });
        mBlocked = false;
    }
    const auto failure = mFailures.find(operation);
    if (failure == mFailures.end())
        return true;
    // The failure stays armed, so every later call fails too, each one overwriting the error
    // record.
    mError = failure->second;
    return false;
}

void FakeConnectionControl::connectionCreated()
{
    std::lock_guard<std::mutex> lock(mMutex);
    ++mCreated;
}

void FakeConnectionControl::connectionDestroyed()
{
    std::lock_guard<std::mutex> lock(mMutex);
    ++mDestroyed;
    mChanged.notify_all();
}

// --- FakeWatchConnection

FakeWatchConnection::FakeWatchConnection(const SessionID& id, std::shared_ptr<FakeConnectionControl> control)
    : mID(id), mControl(std::move(control))
{
    mControl->connectionCreated();
}

FakeWatchConnection::~FakeWatchConnection() { mControl->connectionDestroyed(); }

bool FakeWatchConnection::IsConnected()
{
    // Reads the control's state directly as a friend and is not recorded as a call.
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    return mControl->mConnected;
}

// The info is left untouched; only the scripted result counts.
bool FakeWatchConnection::GetDeviceInfo(FitnessDeviceInfo&) { return mControl->enter("GetDeviceInfo", "GetDeviceInfo"); }

bool FakeWatchConnection::ListFiles(std::vector<WatchFile>& list)
{
    if (!mControl->enter("ListFiles", "ListFiles"))
        return false;
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    // Appends to whatever the list already held, in ascending id order from the map; only number
    // and size are set.
    for (const auto& entry : mControl->mFiles)
    {
        WatchFile file;
        file.mNumber = entry.first;
        file.mSize = static_cast<unsigned int>(entry.second.size());
        list.push_back(file);
    }
    return true;
}

bool FakeWatchConnection::ReadFile(WatchFile& file, IFileProgressCallback* progress)
{
    if (!mControl->enter("ReadFile", "ReadFile " + idText(file.mNumber)))
        return false;
    {
        std::lock_guard<std::mutex> lock(mControl->mMutex);
        const auto found = mControl->mFiles.find(file.mNumber);
        if (found == mControl->mFiles.end())
        {
            // A missing file fails without any failOn and leaves this error record.
            mControl->mError = {L"No such file", L"", L"FileOpen"};
            return false;
        }
        file.mData = found->second;
        file.mSize = static_cast<unsigned int>(file.mData.size());
    }
    // Progress is reported once, as complete, after the lock is released, so the callback may call
    // back into the control.
    if (progress)
        progress->ReadProgress({mID, file.mNumber, file.mSize, file.mSize});
    return true;
}

bool FakeWatchConnection::WriteFile(WatchFile& file, bool verify, IFileProgressCallback* progress)
{
    if (!mControl->enter("WriteFile", "WriteFile " + idText(file.mNumber) + (verify ? " verify" : "")))
        return false;
    {
        std::lock_guard<std::mutex> lock(mControl->mMutex);
        // Stores the data whatever verify says; progress below uses the caller's mSize, not the
        // data length.
        mControl->mFiles[file.mNumber] = file.mData;
    }
    if (progress)
        progress->WriteProgress({mID, file.mNumber, file.mSize, file.mSize});
    return true;
}

bool FakeWatchConnection::DoDeleteFile(WatchFile& file)
{
    if (!mControl->enter("DoDeleteFile", "DoDeleteFile " + idText(file.mNumber)))
        return false;
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    // Deleting a missing file still succeeds.
    mControl->mFiles.erase(file.mNumber);
    return true;
}

bool FakeWatchConnection::StatFile(WatchFile& file)
{
    if (!mControl->enter("StatFile", "StatFile " + idText(file.mNumber)))
        return false;
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    const auto found = mControl->mFiles.find(file.mNumber);
    // A missing file succeeds with size 0.
    file.mSize = found == mControl->mFiles.end() ? 0 : static_cast<unsigned int>(found->second.size());
    return true;
}

bool FakeWatchConnection::GetTime(int& utcSeconds)
{
    // Set before enter, so the time is 0 even when the call fails or throws.
    utcSeconds = 0;
    return mControl->enter("GetTime", "GetTime");
}

bool FakeWatchConnection::SetTime(int utcSeconds)
{
    return mControl->enter("SetTime", "SetTime " + std::to_string(utcSeconds));
}

bool FakeWatchConnection::Format() { return mControl->enter("Format", "Format"); }

bool FakeWatchConnection::Reboot() { return mControl->enter("Reboot", "Reboot"); }

bool FakeWatchConnection::UpdateEphemeris(std::string& reply)
{
    // Cleared first, so the reply is empty on success and failure alike.
    reply.clear();
    return mControl->enter("UpdateEphemeris", "UpdateEphemeris");
}

bool FakeWatchConnection::GetEphemerisState(bool& missing)
{
    if (!mControl->enter("GetEphemerisState", "GetEphemerisState"))
        return false;
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    missing = mControl->mEphemerisMissing;
    return true;
}

bool FakeWatchConnection::GetSettings(const SessionSettings&, SessionSettings& answer)
{
    if (!mControl->enter("GetSettings", "GetSettings"))
        return false;
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    answer = mControl->mSettingsAnswer;
    return true;
}

bool FakeWatchConnection::ProdUI(int kind, WatchFile& file, int waits)
{
    return mControl->enter("ProdUI",
                           "ProdUI " + std::to_string(kind) + " " + idText(file.mNumber) + " " + std::to_string(waits));
}

// The record is copied before clearing, so the caller gets the error as it was; clearing empties
// only message and HID text, and the other fields stay.
ConnectionError FakeWatchConnection::GetLastError(bool clear)
{
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    const ConnectionError error = mControl->mError;
    if (clear)
    {
        mControl->mError.mMessage.clear();
        mControl->mError.mHidError.clear();
    }
    return error;
}

void FakeWatchConnection::Timeout()
{
    // The result of enter is ignored, so failOn cannot stop the time-out message, while throwOn
    // still makes Timeout throw before setting it.
    mControl->enter("Timeout", "Timeout");
    std::lock_guard<std::mutex> lock(mControl->mMutex);
    mControl->mError.mMessage = L"Connection timeout";
}

// --- FakeConnectionFactory

FakeConnectionFactory::FakeConnectionFactory(std::shared_ptr<FakeConnectionControl> control)
    : mControl(std::move(control))
{
}

IWatchConnection* FakeConnectionFactory::create(const DeviceDetails& details,
                                                IConnectionManager::ITimeoutCallback* callback)
{
    // The callback is remembered even when refusing, so lastCallback reflects the latest create
    // call either way.
    std::lock_guard<std::mutex> lock(mFactoryMutex);
    mLastCallback = callback;
    if (mRefusing)
        return nullptr;
    // The caller owns the new connection; its session id comes from the device's serial number,
    // and it shares this factory's control.
    return new FakeWatchConnection(SessionID(details.serialNumber), mControl);
}

void FakeConnectionFactory::setRefusing(bool refusing)
{
    std::lock_guard<std::mutex> lock(mFactoryMutex);
    mRefusing = refusing;
}

IConnectionManager::ITimeoutCallback* FakeConnectionFactory::lastCallback() const
{
    std::lock_guard<std::mutex> lock(mFactoryMutex);
    return mLastCallback;
}
