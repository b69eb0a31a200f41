/*
 * Connects one watch session either to a watch over USB HID or to the folder emulation for MUIDs
 * it accepts, and turns each public request into a sequence of client commands. Each public method
 * opens an OperationTrace that logs its result flag and a WatchedOperation that starts the
 * watchdog and bounds the client's answer wait. The helper sequences (statSequence,
 * deleteSequence, readSequence, writeSequence) run inside that scope. Every command goes through
 * run, which records the command name and, on success, tells the watchdog the watch is alive,
 * while fail stores a message together with the HID or client fault text. Reads are CRC-checked
 * only while mCrcSupported holds, and only GetDeviceInfo sets it here.
 */
#include "Tether/KelmarUSBConnection.h"

#include "Tether/Crc32.h"
#include "Tether/DirListTracker.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/HidDevice.h"
#include "Tether/IConnectionManager.h"
#include "Tether/IFileProgressCallback.h"
#include "Tether/KelmarClient.h"
#include "Tether/KelmarOpcode.h"
#include "Tether/KelmarTestClient.h"
#include "Tether/NullLogger.h"
#include "Tether/OperationTrace.h"
#include "Tether/TarrowLogger.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
// Watchdog interval per operation in milliseconds. When the constructor's operationTimeoutMs is
// positive, it replaces this and every other per-operation value.
const int DEFAULT_TIMEOUT_MS = 30000;
const int FORMAT_TIMEOUT_MS = 300000;
// Added to the size-scaled delete timeout in deleteSequence, so even an empty file gets 30 s.
const int DELETE_EXTRA_TIMEOUT_MS = 30000;
// A command waits for its answer this many watchdog intervals: the watchdog tells the user
// first, then the command gives up.
const int ANSWER_WAIT_INTERVALS = 2;

// openUsbClient tries these product IDs in this order in each of OPEN_ROUNDS rounds. It pauses
// OPEN_ROUND_PAUSE_MS before every round but the first, so a watch that never appears costs two
// pauses, 2000 ms.
const unsigned short WATCH_VENDOR_ID = 0x1390;
const unsigned short WATCH_PRODUCT_IDS[] = {0x7474, 0x7475, 0x7477, 0x7476, 0x7480};
const int OPEN_ROUNDS = 3;
const int OPEN_ROUND_PAUSE_MS = 1000;
const int RECOVERY_RECHECK_PAUSE_MS = 1000;

// Bytes moved between progress callbacks. readChunks and appendChunks subtract each chunk and
// report once a chunk is at least the budget left.
const unsigned int READ_PROGRESS_BUDGET = 8192;
const unsigned int WRITE_PROGRESS_BUDGET = 4096;
const int WRITE_ATTEMPTS = 3;
const int APPEND_RETRY_PAUSE_MS = 1000;

// processGolfPayload polls at most 500 times, 5000 ms apart, so it gives up after about 2500 s. A
// status of 7 means processing finished.
const int PAYLOAD_POLLS = 500;
const int PAYLOAD_POLL_PAUSE_MS = 5000;
const unsigned int PAYLOAD_DONE = 7;

// GetTime multiplies words[1] by this and adds words[0]. SetTime takes utcSeconds modulo this
// value.
const unsigned int TIME_MODULUS = 0x7FFFFFFF;

// ReadFile hands the data of any file whose id lies in this range to DirListTracker.
const unsigned int ACTIVITY_FIRST_ID = 0x00910000;
const unsigned int ACTIVITY_LAST_ID = 0x0091FFFF;

const int NOTIFICATION_WAIT_MS = 1000;

// A ShowVoltageVbat error value meaning no battery figures; GetSettings then leaves the answer's
// battery info unset.
const unsigned char NO_BATTERY_REPORT = 2;

// Length bounds used by isValidSwVersion.
const std::size_t SW_VERSION_MIN_LENGTH = 5;  // "1.1.1"
const std::size_t SW_VERSION_MAX_LENGTH = 8;  // "99.99.99"

// Only one connection at a time enumerates and opens watch clients.
std::mutex& clientOpening()
{
    // A function-local static, built on first use, so its creation does not depend on static
    // initialisation order.
    static std::mutex lock;
    return lock;
}

// Guards sleepOverride, which every connection shares.
std::mutex& sleepLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(int)>& sleepOverride()
{
    // Empty until setSleepFunction installs a replacement; while empty, sleepMs really sleeps.
    static std::function<void(int)> sleep;
    return sleep;
}

void sleepMs(int milliseconds)
{
    // The override is copied under the lock and called outside it, so a slow override does not
    // block setSleepFunction or other sleepers.
    std::function<void(int)> sleep;
    {
        std::lock_guard<std::mutex> lock(sleepLock());
        sleep = sleepOverride();
    }
    if (sleep)
        sleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Keeps only the low byte of each wide character, so the result matches the text only for
// characters up to 255. Used for the log line in Timeout.
std::string narrow(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text)
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

std::string where(const char* operation) { return std::string("KelmarUSBConnection::") + operation; }

// Accepts 5 to 8 characters made only of digits and dots. For example "1.10.3" passes, while "1.2"
// (too short) and "1.2.3b" fail. The placement of dots is not checked, so "12345" also passes.
bool isValidSwVersion(const std::string& text)
{
    return text.size() >= SW_VERSION_MIN_LENGTH && text.size() <= SW_VERSION_MAX_LENGTH
        && text.find_first_not_of("0123456789.") == std::string::npos;
}

// Bit 0 of debugLevel chooses the logging logger: 1 and 3 log, 2 does not. The connection deletes
// the returned logger in its destructor.
ILogger* makeLogger(int debugLevel)
{
    if (debugLevel & 1)
        return new TarrowLogger();
    return new NullLogger();
}
}

// Holds the watchdog, and bounds the answer waits, for one operation.
class KelmarUSBConnection::WatchedOperation
{
public:
    // The operation-wide override, when set, replaces timeoutMs for both the watchdog and the
    // answer wait. A command therefore waits twice the watchdog interval: 30000 ms of watchdog
    // gives 60000 ms of answer wait.
    WatchedOperation(KelmarUSBConnection& connection, int timeoutMs) : mConnection(connection)
    {
        timeoutMs = connection.operationTimeout(timeoutMs);
        if (connection.mWatchdog)
            connection.mWatchdog->BeginOperation(timeoutMs);
        connection.limitAnswerWaits(timeoutMs);
    }
    // Ends the watchdog operation on every exit path, including exceptions. The answer wait stays
    // at the last limit set.
    ~WatchedOperation()
    {
        if (mConnection.mWatchdog)
            mConnection.mWatchdog->EndOperation();
    }

private:
    WatchedOperation(const WatchedOperation&) = delete;
    WatchedOperation& operator=(const WatchedOperation&) = delete;

    KelmarUSBConnection& mConnection;
};

// A zero or negative operationTimeoutMs means no override. The client is created and then mounted.
// A watch that opens but fails FileMount is dropped, which leaves IsConnected false with the
// failure recorded in mError.
KelmarUSBConnection::KelmarUSBConnection(const SessionID& id, IConnectionManager* watchdog, int debugLevel,
                                         const std::string& systemTestDir,
                                         WatchConnectionFactory::HidOpener hidOpener, int operationTimeoutMs)
    : mID(id),
      mWatchdog(watchdog),
      mLogger(makeLogger(debugLevel)),
      mSystemTestDir(systemTestDir),
      mHidOpener(std::move(hidOpener)),
      mOperationTimeoutMs(operationTimeoutMs > 0 ? operationTimeoutMs : 0)
{
    if (createClient() && !initClient())
        deleteClient();
}

// The client and device go first, while the watchdog is still held, because deleteClient runs a
// WatchedOperation on it. Only then is the watchdog released and the logger freed.
KelmarUSBConnection::~KelmarUSBConnection()
{
    deleteClient();
    if (mWatchdog)
        mWatchdog->Release();
    delete mLogger;
}

// The function replaces sleeping for every connection, since the override is shared. An empty
// function restores real sleeping.
void KelmarUSBConnection::setSleepFunction(std::function<void(int)> sleep)
{
    std::lock_guard<std::mutex> lock(sleepLock());
    sleepOverride() = std::move(sleep);
}

// The command's int result counts as success when non-zero. Without a client, the command is not
// called and nothing is recorded beyond the last command name; each caller then calls fail itself.
template <typename Command>
bool KelmarUSBConnection::run(const wchar_t* lastCommand, Command command)
{
    mError.setLastCommand(lastCommand);
    if (!mClient || !command(*mClient))
        return false;
    stillAlive();
    return true;
}

void KelmarUSBConnection::fail(const wchar_t* message) { fail(std::wstring(message)); }

void KelmarUSBConnection::fail(const std::wstring& message)
{
    // Uses the HID library's error text when there is any, because it describes the link itself.
    std::wstring linkText = hidErrorText();
    // The HID library saw nothing wrong: then the client may have refused the answer.
    if (linkText.empty() && mClient)
        linkText = mClient->GetAnswerFault();
    mError.setError(message, linkText);
}

// The constructor's positive override wins over any timeout an operation asks for.
int KelmarUSBConnection::operationTimeout(int timeoutMs) const
{
    return mOperationTimeoutMs > 0 ? mOperationTimeoutMs : timeoutMs;
}

// Keeps the base so that deleteSequence can restore it, and gives the client ANSWER_WAIT_INTERVALS
// times the base, clamped to INT_MAX. For example, 30000 gives 60000, while 2000000000 would
// overflow an int and becomes INT_MAX.
void KelmarUSBConnection::limitAnswerWaits(int timeoutMs)
{
    mAnswerWaitBaseMs = timeoutMs;
    if (mClient)
        mClient->SetAnswerTimeout(static_cast<int>(
            std::min<long long>(static_cast<long long>(timeoutMs) * ANSWER_WAIT_INTERVALS, INT_MAX)));
}

// Any exception from the device is swallowed, so fail and Timeout can always build their record.
std::wstring KelmarUSBConnection::hidErrorText()
{
    try
    {
        HidDevice* device = mClient ? mClient->GetHidDevice() : nullptr;
        return device ? device->errorText() : std::wstring();
    }
    catch (...)
    {
        return std::wstring();
    }
}

void KelmarUSBConnection::stillAlive()
{
    if (mWatchdog)
        mWatchdog->StillAlive();
}

void KelmarUSBConnection::pauseTimer()
{
    if (mWatchdog)
        mWatchdog->PauseTimer();
}

SessionID KelmarUSBConnection::GetID() { return mID; }

bool KelmarUSBConnection::IsConnected() { return mClient != nullptr; }

// clientOpening is held only while the client is chosen and opened. An existing client is kept and
// reported as success.
bool KelmarUSBConnection::createClient()
{
    bool result = false;
    OperationTrace trace(mLogger, where("createClient"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    if (!mClient)
    {
        const std::wstring& muid = mID.getUniqueWString();
        {
            std::lock_guard<std::mutex> lock(clientOpening());
            if (KelmarTestClient::isEmulatedMuid(muid))
                mClient = KelmarTestClient::create(mSystemTestDir, muid);
            else
                openUsbClient();
        }
        if (!mClient)
            fail(L"Failed to create client connection");
    }
    result = mClient != nullptr;
    return result;
}

// The opener is asked for each product ID with the session's MUID, and a throw counts as no
// device. The first device found becomes mHidDevice, which deleteClient deletes after the client.
void KelmarUSBConnection::openUsbClient()
{
    if (!mHidOpener)
        return;
    const std::wstring& muid = mID.getUniqueWString();
    for (int round = 0; round < OPEN_ROUNDS; ++round)
    {
        if (round > 0)
            sleepMs(OPEN_ROUND_PAUSE_MS);
        for (const unsigned short productId : WATCH_PRODUCT_IDS)
        {
            HidDevice* device = nullptr;
            try
            {
                device = mHidOpener(WATCH_VENDOR_ID, productId, muid);
            }
            catch (...)
            {
                device = nullptr;
            }
            if (device)
            {
                mHidDevice = device;
                mClient = new KelmarClient(device, productId);
                return;
            }
        }
    }
}

// Mounting the file system is the first command a new client gets. Failure makes the constructor
// drop the client.
bool KelmarUSBConnection::initClient()
{
    bool result = false;
    OperationTrace trace(mLogger, where("initClient"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    result = run(L"FileMount()", [](IKelmarClient& client) { return client.FileMount(); });
    if (!result)
        fail(L"FileMount in initClient failed");
    return result;
}

// pauseTimer keeps the watchdog from firing while the client shuts down. The client is deleted
// before its device. The method always reports true.
bool KelmarUSBConnection::deleteClient()
{
    bool result = true;
    OperationTrace trace(mLogger, where("deleteClient"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    if (mClient)
    {
        pauseTimer();
        HidDevice* device = mHidDevice;
        delete mClient;
        mClient = nullptr;
        // The client's reader has ended, so nothing uses the device any more.
        delete device;
        mHidDevice = nullptr;
    }
    return result;
}

// A failed question is recorded as an error, so GetDeviceInfo treats the watch as recovering.
bool KelmarUSBConnection::askRecoverMode(unsigned int& mode)
{
    const bool asked = run(L"GetRecoverMode(mode)", [&](IKelmarClient& client) { return client.GetRecoverMode(mode); });
    if (!asked)
        fail(L"GetRecoverMode failed");
    return asked;
}

bool KelmarUSBConnection::GetDeviceInfo(FitnessDeviceInfo& info)
{
    bool result = false;
    OperationTrace trace(mLogger, where("GetDeviceInfo"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);

    // Recovery is assumed when the question fails outright, or when the mode is still non-zero
    // after one recheck a second later.
    bool recovery = false;
    if (run(L"TryCmdSupported(KELMSG_GETRECOVERYMODE)",
            [](IKelmarClient& client) { return client.TryCmdSupported(KELMSG_GETRECOVERYMODE); }))
    {
        unsigned int mode = 0;
        bool asked = askRecoverMode(mode);
        if (asked && mode != 0)
        {
            // A watch that is just starting may still report recovery.
            sleepMs(RECOVERY_RECHECK_PAUSE_MS);
            asked = askRecoverMode(mode);
        }
        recovery = !asked || mode != 0;
    }
    else
    {
        // Records an empty message in place of the refused probe, since a command the firmware
        // lacks is not an error in itself.
        fail(L"");
        // Older firmware without the question knows SetTime only when it is not recovering.
        recovery = !run(L"TryCmdSupported(KELMSG_SETTIME)",
                        [](IKelmarClient& client) { return client.TryCmdSupported(KELMSG_SETTIME); });
    }
    info.setInRecoveryMode(recovery);

    // Only the product ID and the software version decide the outcome. Bluetooth and hardware
    // revision failures are only recorded.
    bool outcome = true;
    unsigned int productId = 0;
    if (run(L"GetProductId(productId)", [&](IKelmarClient& client) { return client.GetProductId(productId); }))
    {
        info.setProductId(FitnessFileInfo::NumberToText(productId, 16, 0));
    }
    else
    {
        fail(L"GetProductId failed");
        outcome = false;
    }

    // In recovery only the product ID is asked. mCrcSupported then keeps its earlier value, and no
    // volume status is set.
    if (!recovery)
    {
        // CRC support is taken only from firmware that also knows the volume status command.
        bool crc = false;
        if (run(L"TryCmdSupported(KELMSG_FILEVOLUMESTATUS)",
                [](IKelmarClient& client) { return client.TryCmdSupported(KELMSG_FILEVOLUMESTATUS); }))
        {
            crc = run(L"TryCmdSupported(KELMSG_FILECRC)",
                      [](IKelmarClient& client) { return client.TryCmdSupported(KELMSG_FILECRC); });
        }
        mCrcSupported = crc;

        if (run(L"TryCmdSupported(KELMSG_BLUETOOTHVERSION)",
                [](IKelmarClient& client) { return client.TryCmdSupported(KELMSG_BLUETOOTHVERSION); }))
        {
            unsigned int bleVersion = 0;
            if (run(L"ShowBluetoothVersion(bleVersion)",
                    [&](IKelmarClient& client) { return client.ShowBluetoothVersion(bleVersion); }))
                info.setBLEVersion(bleVersion);
            else
                fail(L"Bluetooth get version failed");
        }

        unsigned int hwRevision = 0;
        if (run(L"GetHwRevision(hwRev)", [&](IKelmarClient& client) { return client.GetHwRevision(hwRevision); }))
            info.setHwRevision(FitnessFileInfo::NumberToText(hwRevision, 16, 0));
        else
            fail(L"GetHwRevision failed");

        // strnlen with size minus one bounds the text even if the client fills the whole buffer
        // without a terminator.
        char swVersion[IKelmarClient::SW_VERSION_TEXT_SIZE] = {};
        if (run(L"GetSwVersion(swVersion)", [&](IKelmarClient& client) { return client.GetSwVersion(swVersion); }))
        {
            const std::string text(swVersion, strnlen(swVersion, sizeof(swVersion) - 1));
            info.setSwVersion(text);
            outcome = outcome && isValidSwVersion(text);
        }
        else
        {
            fail(L"GetSwVersion failed");
            info.setSwVersion("0.0.0");
            outcome = false;
        }
        // A failed product ID or an invalid version ends the query here with false, before the
        // volume status and preferences checks.
        if (!outcome)
            return result;

        if (run(L"TryCmdSupported(KELMSG_FILEVOLUMESTATUS)",
                [](IKelmarClient& client) { return client.TryCmdSupported(KELMSG_FILEVOLUMESTATUS); }))
        {
            stillAlive();
            unsigned int internalStatus = 0;
            unsigned int externalStatus = 0;
            if (!run(L"GetFileVolumeStatus(intStatus, extStatus)", [&](IKelmarClient& client) {
                    return client.GetFileVolumeStatus(internalStatus, externalStatus);
                }))
            {
                fail(L"GetFileVolumeStatus failed");
                // Unlike the other queries, a failed volume status ends the whole query with
                // false.
                return result;
            }
            info.setIntVolStatus(internalStatus);
            info.setExtVolStatus(externalStatus);
        }
        else
        {
            fail(L"");
        }
    }

    // Also reached in recovery, provided the product ID was read.
    if (outcome)
    {
        const unsigned int preferences = FitnessFileInfo::PREFERENCES_ID;
        if (run(L"FileOpenForRead(0x00F20000)",
                [&](IKelmarClient& client) { return client.FileOpenForRead(preferences); }))
        {
            if (!run(L"FileClose(0x00F20000)", [&](IKelmarClient& client) { return client.FileClose(preferences); }))
                fail(L"FileClose for preferences");
        }
        else
        {
            // Nothing was set up on the watch yet.
            fail(L"FileOpenForRead for preferences");
            info.setIsFirstUse(true);
        }
    }
    result = outcome;
    return result;
}

// The list is cleared first, so a failed listing leaves it empty. Each entry's mSpare is zeroed.
bool KelmarUSBConnection::ListFiles(std::vector<WatchFile>& list)
{
    bool result = false;
    OperationTrace trace(mLogger, where("ListFiles"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    list.clear();
    std::vector<DirEntry> entries;
    if (!run(L"DirList(0, 0, filelist)", [&](IKelmarClient& client) { return client.DirList(0, 0, entries); }))
    {
        fail(L"DirList failed");
        return result;
    }
    list.reserve(entries.size());
    for (const DirEntry& entry : entries)
    {
        WatchFile file;
        file.mNumber = entry.mFileId;
        file.mSize = entry.mSize;
        file.mListWord = entry.mFirstWord;
        file.mSpare = 0;
        list.push_back(file);
    }
    result = true;
    return result;
}

// Only a successful read of an activity file, with an id from 0x00910000 to 0x0091FFFF, is stored
// with DirListTracker under the session's MUID.
bool KelmarUSBConnection::ReadFile(WatchFile& file, IFileProgressCallback* progress)
{
    bool result = false;
    OperationTrace trace(mLogger, where("ReadFile"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    result = readSequence(file, progress);
    if (result && file.mNumber >= ACTIVITY_FIRST_ID && file.mNumber <= ACTIVITY_LAST_ID)
        DirListTracker::store(mID.getUniqueWString(), file.mData);
    return result;
}

bool KelmarUSBConnection::WriteFile(WatchFile& file, bool verify, IFileProgressCallback* progress)
{
    bool result = false;
    OperationTrace trace(mLogger, where("WriteFile"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    result = writeSequence(file, verify, progress);
    return result;
}

bool KelmarUSBConnection::DoDeleteFile(WatchFile& file)
{
    bool result = false;
    OperationTrace trace(mLogger, where("DoDeleteFile"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    result = deleteSequence(file);
    return result;
}

bool KelmarUSBConnection::StatFile(WatchFile& file)
{
    bool result = false;
    OperationTrace trace(mLogger, where("StatFile"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    result = statSequence(file);
    return result;
}

// FileStat needs the file open. The file is closed whatever the stat did, and a failed close fails
// the whole stat even when the stat succeeded. On success, mSize and mListWord come from the
// watch.
bool KelmarUSBConnection::statSequence(WatchFile& file)
{
    const unsigned int id = file.mNumber;
    if (!run(L"FileOpenForRead(file.mNumber)", [&](IKelmarClient& client) { return client.FileOpenForRead(id); }))
    {
        fail(L"FileOpenForRead for file stat");
        return false;
    }
    DirEntry stat;
    const bool statted = run(L"FileStat(file.mNumber, &stat)", [&](IKelmarClient& client) { return client.FileStat(id, stat); });
    if (statted)
    {
        file.mSize = stat.mSize;
        file.mListWord = stat.mFirstWord;
        file.mSpare = 0;
    }
    else
    {
        fail(L"FileStat");
    }
    if (!run(L"FileClose(file.mNumber)", [&](IKelmarClient& client) { return client.FileClose(id); }))
    {
        fail(statted ? L"FileClose after file stat" : L"FileClose after stat error");
        return false;
    }
    return statted;
}

// The stat first confirms the file exists and gives its size for the timeout. For example,
// 2,500,000 bytes gives 2500 × 1000 + 30000 = 2,530,000 ms. Integer division means that the last
// 999 bytes add nothing.
bool KelmarUSBConnection::deleteSequence(const WatchFile& file)
{
    WatchFile stat;
    stat.mNumber = file.mNumber;
    if (!statSequence(stat))
        return false;

    const unsigned int id = file.mNumber;
    // The watch takes longer to delete a larger file.
    const int saved = mWatchdog ? mWatchdog->GetTimeout() : DEFAULT_TIMEOUT_MS;
    const long long interval = static_cast<long long>(stat.mSize / 1000) * 1000 + DELETE_EXTRA_TIMEOUT_MS;
    const int deleteTimeout = operationTimeout(static_cast<int>(std::min<long long>(interval, INT_MAX)));
    const int operationAnswerWait = mAnswerWaitBaseMs;
    // The watchdog timeout is widened only when no operation-wide override is set. The answer wait
    // is always set, and equals the override when there is one.
    if (mWatchdog && mOperationTimeoutMs == 0)
        mWatchdog->SetTimeout(deleteTimeout);
    limitAnswerWaits(deleteTimeout);
    const bool deleted = run(L"FileDelete(file.mNumber)", [&](IKelmarClient& client) { return client.FileDelete(id); });
    if (!deleted)
        fail(L"FileDelete");
    // Both limits are restored whether or not the delete succeeded.
    if (mWatchdog && mOperationTimeoutMs == 0)
        mWatchdog->SetTimeout(saved);
    limitAnswerWaits(operationAnswerWait);
    return deleted;
}

// The CRC is asked for before the file is opened. A failed CRC request only drops the check.
bool KelmarUSBConnection::readSequence(WatchFile& file, IFileProgressCallback* progress)
{
    const unsigned int id = file.mNumber;
    bool haveCrc = false;
    unsigned int expectedCrc = 0;
    if (mCrcSupported)
    {
        CrcReply reply;
        if (run(L"FileCrc(file.mNumber, &rsp)", [&](IKelmarClient& client) { return client.FileCrc(id, reply); }))
        {
            haveCrc = true;
            expectedCrc = reply.mCrc;
        }
        else
        {
            // The file can still be read, only without the check.
            fail(L"FileCRC for read remote");
        }
    }

    if (!run(L"FileOpenForRead(file.mNumber)", [&](IKelmarClient& client) { return client.FileOpenForRead(id); }))
    {
        fail(L"FileOpenForRead for read remote");
        return false;
    }

    bool read = false;
    try
    {
        read = statAndReadChunks(file, progress);
    }
    catch (...)
    {
        // Whatever ended the read, the watch must not keep the file open.
        closeQuietly(id);
        throw;
    }

    // A failed read still closes the file, but returns false whatever the close does.
    if (!read)
    {
        if (!run(L"FileClose(file.mNumber)", [&](IKelmarClient& client) { return client.FileClose(id); }))
            fail(L"FileClose after read error");
        return false;
    }
    if (!run(L"FileClose(file.mNumber)", [&](IKelmarClient& client) { return client.FileClose(id); }))
    {
        fail(L"FileClose after read remote");
        return false;
    }
    // Compares the CRC-32 of all received bytes with the value the watch gave before the read.
    if (haveCrc && Crc32::compute(file.mData.constData(), static_cast<std::size_t>(file.mData.size())) != expectedCrc)
    {
        fail(L"Read File CRC mismatch");
        return false;
    }
    return true;
}

// The size comes from the watch's stat, not from the caller's listing, and bounds the buffer that
// readChunks allocates.
bool KelmarUSBConnection::statAndReadChunks(WatchFile& file, IFileProgressCallback* progress)
{
    const unsigned int id = file.mNumber;
    DirEntry stat;
    if (!run(L"FileStat(file.mNumber, &stat)", [&](IKelmarClient& client) { return client.FileStat(id, stat); }))
    {
        fail(L"FileStat for read remote");
        return false;
    }
    // Checked before anything is allocated for the data. An empty file is no file to read: a
    // watch whose stat answer says 0 has not told us what the listing announced.
    if (stat.mSize == 0)
    {
        fail(L"FileStat for read remote: size 0");
        return false;
    }
    if (stat.mSize > FitnessFileInfo::MAX_FILE_SIZE)
    {
        fail(L"FileStat for read remote: size " + std::to_wstring(stat.mSize) + L" beyond "
             + std::to_wstring(FitnessFileInfo::MAX_FILE_SIZE));
        return false;
    }
    file.mSize = stat.mSize;
    file.mListWord = stat.mFirstWord;
    return readChunks(file, progress);
}

// Used only on exception paths. It calls the client directly, so the last command in the record
// stays the one that failed, and its own exceptions are dropped.
void KelmarUSBConnection::closeQuietly(unsigned int id)
{
    try
    {
        if (mClient && mClient->FileClose(id))
            stillAlive();
    }
    catch (...)
    {
        // The exception on its way out says what went wrong.
    }
}

// The buffer is sized up front and filled in place, in chunks of GetMaxReadLength bytes, at least
// 1. For example, 10000 bytes with 4096-byte chunks reads 4096, then 4096 (reported at 8192,
// budget reset), then 1808 with no report, so the end of a read gets no callback of its own.
bool KelmarUSBConnection::readChunks(WatchFile& file, IFileProgressCallback* progress)
{
    const unsigned int id = file.mNumber;
    const unsigned int size = file.mSize;
    file.mData.resize(static_cast<int>(size));
    char* data = file.mData.data();
    const unsigned int chunk = static_cast<unsigned int>(std::max(1, mClient ? mClient->GetMaxReadLength() : 1));
    unsigned int done = 0;
    unsigned int budget = READ_PROGRESS_BUDGET;
    while (done < size)
    {
        const unsigned int length = std::min(size - done, chunk);
        unsigned int received = 0;
        if (!run(L"FileRead(file.mNumber, pData, readLength, &actualReadLength)",
                 [&](IKelmarClient& client) { return client.FileRead(id, data + done, length, &received); }))
        {
            fail(L"FileRead during read remote");
            return false;
        }
        // Every chunk must arrive whole; a short read fails the read rather than asking for the
        // rest.
        if (received == 0)
        {
            fail(L"Read File got ZERO bytes");
            return false;
        }
        if (received != length)
        {
            fail(L"Read File got wrong number of bytes");
            return false;
        }
        done += received;
        if (received < budget)
        {
            budget -= received;
        }
        else
        {
            // The callback may take its time; the next command restarts the timer.
            pauseTimer();
            if (progress)
                progress->ReadProgress(TransferProgress{mID, id, size, done});
            budget = READ_PROGRESS_BUDGET;
        }
    }
    return true;
}

// Each of up to WRITE_ATTEMPTS attempts deletes any old file, creates the file at its full size
// and appends the data. A failed create or append moves to the next attempt. A failed close,
// failed verify or payload processing ends the write at once.
bool KelmarUSBConnection::writeSequence(WatchFile& file, bool verify, IFileProgressCallback* progress)
{
    const unsigned int id = file.mNumber;
    const unsigned int size = static_cast<unsigned int>(file.mData.size());
    for (int attempt = 0; attempt < WRITE_ATTEMPTS; ++attempt)
    {
        // A file that does not exist yet is the normal case.
        deleteSequence(file);
        if (!run(L"FileCreate(file.mNumber, fileSize)", [&](IKelmarClient& client) { return client.FileCreate(id, size); }))
        {
            fail(L"FileCreate for write file");
            continue;
        }
        bool appended = false;
        try
        {
            appended = appendChunks(file, progress);
        }
        catch (...)
        {
            closeQuietly(id);
            throw;
        }
        if (!appended)
            continue;
        if (!run(L"FileClose(file.mNumber)", [&](IKelmarClient& client) { return client.FileClose(id); }))
        {
            fail(L"FileClose after write file");
            return false;
        }
        if (verify && !verifySequence(file, progress))
            return false;
        // The golf payload file is processed on the watch only after it is written, closed and, if
        // asked, verified.
        if (id == FitnessFileInfo::GOLF_PAYLOAD_ID)
            return processGolfPayload(file, verify, progress);
        return true;
    }
    return false;
}

// Chunks are GetMaxWriteLength bytes, at least 1. The progress budget works as in readChunks.
bool KelmarUSBConnection::appendChunks(const WatchFile& file, IFileProgressCallback* progress)
{
    const unsigned int id = file.mNumber;
    const unsigned int size = static_cast<unsigned int>(file.mData.size());
    const char* data = file.mData.constData();
    const unsigned int chunk = static_cast<unsigned int>(std::max(1, mClient ? mClient->GetMaxWriteLength() : 1));
    unsigned int done = 0;
    unsigned int budget = WRITE_PROGRESS_BUDGET;
    while (done < size)
    {
        const unsigned int length = std::min(size - done, chunk);
        if (!run(L"FileAppend(file.mNumber, pData, writeLength)",
                 [&](IKelmarClient& client) { return client.FileAppend(id, data + done, length); }))
        {
            fail(L"FileAppend during write file");
            // Closed without a last command of its own, so the record keeps pointing at the append.
            if (mClient && mClient->FileClose(id))
                stillAlive();
            sleepMs(APPEND_RETRY_PAUSE_MS);
            return false;
        }
        done += length;
        if (length < budget)
        {
            budget -= length;
        }
        else
        {
            pauseTimer();
            if (progress)
                progress->WriteProgress(TransferProgress{mID, id, size, done});
            budget = WRITE_PROGRESS_BUDGET;
        }
    }
    return true;
}

// The read-back goes through readSequence, so it is also CRC-checked when supported and reports
// its own read progress.
bool KelmarUSBConnection::verifySequence(const WatchFile& file, IFileProgressCallback* progress)
{
    WatchFile readBack;
    readBack.mNumber = file.mNumber;
    if (!readSequence(readBack, progress))
        return false;
    // A read-back of another length is as wrong as one with other bytes.
    if (readBack.mData != file.mData)
    {
        fail(L"WriteFile verify failed");
        return false;
    }
    return true;
}

// RunTest "ProcPld" starts the processing. Status 0 to 5 fails at once, 7 finishes, and any other
// value keeps polling.
bool KelmarUSBConnection::processGolfPayload(const WatchFile& file, bool verify, IFileProgressCallback* progress)
{
    const unsigned int id = file.mNumber;
    const unsigned int size = static_cast<unsigned int>(file.mData.size());
    if (!run(L"RunTest(\"ProcPld\")", [](IKelmarClient& client) { return client.RunTest("ProcPld"); }))
    {
        fail(L"RunTest for Golf Payload");
        return false;
    }
    stillAlive();

    for (int poll = 0; poll < PAYLOAD_POLLS; ++poll)
    {
        // The watch works on the payload meanwhile; each answer is the sign of life.
        pauseTimer();
        sleepMs(PAYLOAD_POLL_PAUSE_MS);
        unsigned int status[3] = {};
        if (!run(L"GetPayloadStatus(s)", [&](IKelmarClient& client) { return client.GetPayloadStatus(status); }))
        {
            fail(L"GetPayloadStatus");
            return false;
        }
        const unsigned int state = status[0];
        switch (state)
        {
        case 0:
            fail(L"Golf Payload: None");
            return false;
        case 1:
            fail(L"Golf Payload: Idle");
            return false;
        case 2:
            fail(L"Golf Payload: NoFile");
            return false;
        case 3:
            fail(L"Golf Payload: CRCFail");
            return false;
        case 4:
            fail(L"Golf Payload: HeaderError");
            return false;
        case 5:
            fail(L"Golf Payload: InternalError");
            return false;
        default:
            break;
        }
        const bool done = state == PAYLOAD_DONE;
        if (progress)
        {
            // Processing counts as one more pass over the file, after the write and the read-back.
            const float fraction = (!done && status[2] != 0)
                ? static_cast<float>(status[1]) / static_cast<float>(status[2])
                : 1.0f;
            const double processed = std::min(static_cast<double>(fraction * static_cast<float>(size)),
                                              static_cast<double>(UINT_MAX));
            const unsigned int doneBytes =
                static_cast<unsigned int>(processed) + size * (verify ? 2u : 1u);
            pauseTimer();
            progress->WriteProgress(TransferProgress{mID, id, size, doneBytes});
        }
        if (done)
            return true;
    }
    fail(L"Golf Payload timeout");
    return false;
}

// words[1] times TIME_MODULUS plus words[0] is computed in unsigned arithmetic and then cast to
// int.
bool KelmarUSBConnection::GetTime(int& utcSeconds)
{
    bool result = false;
    OperationTrace trace(mLogger, where("GetTime"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    unsigned int words[5] = {};
    if (!run(L"GetTime(&platformtime)", [&](IKelmarClient& client) { return client.GetTime(words); }))
    {
        fail(L"GetTime");
        return result;
    }
    utcSeconds = static_cast<int>(words[1] * TIME_MODULUS + words[0]);
    result = true;
    return result;
}

// Only the first two of five words are set, both to utcSeconds modulo TIME_MODULUS; the other
// three stay zero.
bool KelmarUSBConnection::SetTime(int utcSeconds)
{
    bool result = false;
    OperationTrace trace(mLogger, where("SetTime"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    unsigned int words[5] = {};
    words[0] = static_cast<unsigned int>(utcSeconds % static_cast<int>(TIME_MODULUS));
    words[1] = words[0];
    result = run(L"SetTime(&platformtime)", [&](IKelmarClient& client) { return client.SetTime(words); });
    if (!result)
        fail(L"SetTime");
    return result;
}

// Formatting gets FORMAT_TIMEOUT_MS, five minutes, unless the operation-wide override replaces it.
bool KelmarUSBConnection::Format()
{
    bool result = false;
    OperationTrace trace(mLogger, where("Format"), &result);
    WatchedOperation watched(*this, FORMAT_TIMEOUT_MS);
    result = run(L"FormatFilesystem()", [](IKelmarClient& client) { return client.FormatFilesystem(); });
    if (!result)
        fail(L"FormatFileSystem");
    return result;
}

bool KelmarUSBConnection::Reboot()
{
    bool result = false;
    OperationTrace trace(mLogger, where("Reboot"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    result = run(L"Reboot()", [](IKelmarClient& client) { return client.Reboot(); });
    if (!result)
        fail(L"Reboot");
    return result;
}

bool KelmarUSBConnection::UpdateEphemeris(std::string& reply)
{
    bool result = false;
    OperationTrace trace(mLogger, where("UpdateEphemeris"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    char text[IKelmarClient::EPHEMERIS_TEXT_SIZE] = {};
    if (!run(L"UpdateEphemeris(s)", [&](IKelmarClient& client) { return client.UpdateEphemeris(text); }))
    {
        fail(L"UpdateEphemeris");
        return result;
    }
    reply.assign(text, strnlen(text, sizeof(text) - 1));
    result = true;
    return result;
}

// Whether the decoded ephemeris file opens is the whole answer. Only a failed close after a
// successful open returns false.
bool KelmarUSBConnection::GetEphemerisState(bool& missing)
{
    bool result = false;
    OperationTrace trace(mLogger, where("GetEphemerisState"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
    const unsigned int id = FitnessFileInfo::DECODED_EPHEMERIS_ID;
    if (run(L"FileOpenForRead(FitnessFileInfo::DECODED_EPHEMERIS_ID)",
            [&](IKelmarClient& client) { return client.FileOpenForRead(id); }))
    {
        missing = false;
        result = run(L"FileClose(FitnessFileInfo::DECODED_EPHEMERIS_ID)",
                     [&](IKelmarClient& client) { return client.FileClose(id); });
        if (!result)
            fail(L"FileClose in GetEphemerisState");
    }
    else
    {
        // Not an error: the watch simply has no ephemeris yet.
        fail(L"");
        missing = true;
        result = true;
    }
    return result;
}

// Each part holds its own watchdog. When both parts are asked, the returned result is that of the
// battery query.
bool KelmarUSBConnection::GetSettings(const SessionSettings& request, SessionSettings& answer)
{
    bool result = true;
    OperationTrace trace(mLogger, where("GetSettings"), &result);
    if (request.hasTime())
    {
        // GetTime holds the watchdog itself.
        int utcSeconds = 0;
        result = GetTime(utcSeconds);
        if (result)
            answer.setTime(utcSeconds);
    }
    if (request.hasBatteryInfo())
    {
        WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);
        BatteryReport report;
        result = run(L"ShowVoltageVbat(b)", [&](IKelmarClient& client) { return client.ShowVoltageVbat(report); });
        if (!result)
            fail(L"ShowVoltageVbat");
        else if (report.mError != NO_BATTERY_REPORT)
            answer.setBatteryInfo(report.mPercent, report.mCharging != 0, report.mError != 0);
    }
    return result;
}

// The prod carries the kind byte and the file id as four little-endian bytes from ID_OFFSET. For
// example, 0x00F20000 becomes 00 00 F2 00.
bool KelmarUSBConnection::ProdUI(int kind, WatchFile& file, int waits)
{
    bool result = false;
    OperationTrace trace(mLogger, where("ProdUI"), &result);
    WatchedOperation watched(*this, DEFAULT_TIMEOUT_MS);

    unsigned char prod[UiProd::LENGTH] = {};
    prod[UiProd::KIND_OFFSET] = static_cast<unsigned char>(kind);
    for (unsigned int i = 0; i < 4; ++i)
        prod[UiProd::ID_OFFSET + i] = static_cast<unsigned char>(file.mNumber >> (8 * i));
    if (!run(L"SendUiProd(prod)", [&](IKelmarClient& client) { return client.SendUiProd(prod); }))
    {
        fail(L"ProdUI");
        return result;
    }

    // The client is called directly here, so run's bookkeeping is done by hand: the last command
    // is set once, and every wait, even a timeout, counts as a sign of life.
    mError.setLastCommand(L"WaitForNotification");
    for (;;)
    {
        Notification notification;
        const int waited = mClient->WaitForNotification(notification, NOTIFICATION_WAIT_MS);
        stillAlive();
        // file.mData takes the data of each notification, so the last one's data stays even when
        // the prod fails. A notification with any other state keeps the loop waiting without using
        // up a wait.
        if (waited == IKelmarClient::WAIT_NOTIFICATION)
        {
            file.mData = QByteArray(reinterpret_cast<const char*>(notification.mPayload + Notification::DATA_OFFSET),
                                    static_cast<int>(Notification::DATA_LENGTH));
            const unsigned char state = notification.mPayload[Notification::STATE_OFFSET];
            if (state == Notification::PROD_DONE)
            {
                result = true;
                return result;
            }
            if (state == Notification::PROD_FAILED)
            {
                fail(L"ProidUI FAILED");
                return result;
            }
        }
        else if (waited == IKelmarClient::WAIT_TIMEOUT)
        {
            // Only timed-out waits count. For example, a waits of 3 gives up on the third timeout,
            // and a waits of 1 or less on the first.
            if (--waits <= 0)
            {
                fail(L"ProdUI TIMEOUT");
                return result;
            }
        }
        else if (waited == IKelmarClient::WAIT_HID_ERROR || waited == IKelmarClient::WAIT_READER_ENDED)
        {
            fail(L"HID FAILURE");
            return result;
        }
    }
}

ConnectionError KelmarUSBConnection::GetLastError(bool clear)
{
    OperationTrace trace(mLogger, where("GetLastError"), nullptr);
    return mError.get(clear);
}

void KelmarUSBConnection::Timeout()
{
    // Runs on the watchdog's thread while the hanging command still holds the watchdog, so it
    // must not wait for it: only the record's own lock is taken.
    OperationTrace trace(mLogger, where("Timeout"), nullptr);
    // Error code 999 and the MUID, narrowed to bytes, mark the timeout in the log.
    mLogger->LogError(999, "KelmarUSBConnection::Timeout",
                      narrow(mID.getUniqueWString()) + ": XXXXXX CONNECTION TIMEOUT XXXX");
    // The HID text only: the client's own state belongs to the command still running.
    mError.setError(L"Connection timeout. Please REMOVE and REINSERT the device", hidErrorText());
}
