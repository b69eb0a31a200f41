/*
 * Routes every request for a watch to that watch's session and turns the session's callbacks into
 * Qt signals, keeping a SessionState of job bookkeeping beside each session in mStates.
 * onDeviceAdded creates the session through the registry along with its state. Each request slot
 * looks the session up by id, updates the state first and then calls the session. Callbacks arrive
 * on the sessions' own threads under mCallbackLock for reading; each one checks through
 * registeredState that the session is still the registered one before touching its state.
 * SessionDeleted erases a session's state and wakes the destructor, which waits a bounded time for
 * every session to end before it frees the factories and the remaining states.
 */
#include "Tether/Tether.h"

#include "Tether/CallCheckEphemeris.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/HidApiDevice.h"
#include "Tether/ISession.h"
#include "Tether/NullSessionListener.h"
#include "Tether/SessionFactory.h"
#include "Tether/SessionRegistry.h"
#include "Tether/SessionState.h"
#include "Tether/WatchConnectionFactory.h"

#include "TarrowBase/Logger.h"

#include <QDeadlineTimer>
#include <QMetaType>

#include <algorithm>

namespace
{
// Once the state's check count has reached this, a not-ready ephemeris reply ends the update with
// an error instead of scheduling another check.
const int EPHEMERIS_CHECKS = 12;
// Handed to every CallCheckEphemeris scheduled while the ephemeris is not yet ready.
const int EPHEMERIS_CHECK_SECONDS = 6;
// Total time, in milliseconds for QDeadlineTimer, that the destructor waits for sessions to report
// SessionDeleted.
const int SESSION_WIND_DOWN_MS = 5000;

// Every slot of the manager is bracketed in the log, whatever the debug level.
class SlotTrace
{
public:
    // Slots not tied to a session pass an empty muid, so their bracket carries no id.
    SlotTrace(const char* operation, const std::wstring& muid)
        : mWhere(QByteArrayLiteral("Tether::") + operation), mMuid(QString::fromStdWString(muid))
    {
        Logger::LogInformation(mWhere.constData(), QStringLiteral("Enter { %1").arg(mMuid));
    }
    // Logging from the destructor closes the bracket on every return path, including the early
    // reportUnknownSession returns.
    ~SlotTrace() { Logger::LogInformation(mWhere.constData(), QStringLiteral("Exit %1 }").arg(mMuid)); }

private:
    QByteArray mWhere;
    QString mMuid;
};

QString toQString(const std::string& text) { return QString::fromStdString(text); }
}

// Members are initialised in their declaration order, which is connection factory, session
// factory, registry, so each one is built after the object it is given.
Tether::Tether(QObject* parent, const QString& userDataPath)
    : QObject(parent),
      mConnectionFactory(new WatchConnectionFactory()),
      mSessionFactory(new SessionFactory(this, mConnectionFactory)),
      mRegistry(new SessionRegistry(mSessionFactory))
{
    Q_UNUSED(userDataPath);
    SlotTrace trace("Tether", std::wstring());
    // Queued signals can only carry types registered with the meta-type system.
    registerMetaTypes();
}

Tether::~Tether()
{
    SlotTrace trace("~Tether", std::wstring());
    // Every session made here, unplugged ones still winding down included, reports until its
    // SessionDeleted: wait for those, with a bound for a watch that hangs in a command.
    {
        QMutexLocker lock(&mStatesMutex);
        // This is set under the mutex before any session is cleared, so every SessionDeleted from
        // here on parks its state in mRetiredStates instead of relying on deleteLater.
        mClosing = true;
    }
    // Dropping every session makes each one wind down, and each winding-down session removes
    // itself from mStates through SessionDeleted.
    mRegistry->clearAll(nullptr);
    {
        QDeadlineTimer deadline(SESSION_WIND_DOWN_MS);
        QMutexLocker lock(&mStatesMutex);
        // wait releases the mutex while it blocks. It returns false once the one shared deadline
        // passes, so the total wait is at most 5000 ms, however many wakeups occur.
        while (!mStates.empty() && mSessionDeleted.wait(&mStatesMutex, deadline))
            ;
        // What is left reports to nobody from now on.
        for (auto& entry : mStates)
            entry.first->SetListener(NullSessionListener::instance());
    }
    // The write lock waits for every callback already holding the read lock to return, and keeps
    // new callbacks out, before anything they use is freed.
    QWriteLocker callbacksDone(&mCallbackLock);
    delete mRegistry;
    delete mSessionFactory;
    delete mConnectionFactory;
    // No event loop can be relied on from here, so the remaining states are deleted directly.
    QMutexLocker lock(&mStatesMutex);
    for (auto& entry : mStates)
        delete entry.second;
    mStates.clear();
    for (SessionState* state : mRetiredStates)
        delete state;
    mRetiredStates.clear();
}

void Tether::registerMetaTypes()
{
    qRegisterMetaType<SessionID>("SessionID");
    qRegisterMetaType<SessionError>("SessionError");
    qRegisterMetaType<FitnessDeviceInfo>("FitnessDeviceInfo");
    qRegisterMetaType<FitnessFile>("FitnessFile");
    qRegisterMetaType<QVector<FitnessFile>>("QVector<FitnessFile>");
    qRegisterMetaType<SessionSettings>("SessionSettings");
    qRegisterMetaType<DeviceDetails>("DeviceDetails");
    qRegisterMetaType<size_t>("size_t");
}

void Tether::InitialiseHIDAPI() { HidApiDevice::initialise(); }

// Returns an empty list both for an unknown id and for a session that has no state.
QVector<FitnessFile> Tether::getDirList(const SessionID& aID) const
{
    SlotTrace trace("getDirList", aID.getUniqueWString());
    SessionState* state = nullptr;
    if (!findSession(aID, &state) || !state)
        return QVector<FitnessFile>();
    return state->getFileList();
}

// The state is looked up only when asked for, under the mutex, because session threads change
// mStates. It comes back null when the session is found but has no entry.
ISession* Tether::findSession(const SessionID& id, SessionState** state) const
{
    ISession* session = mRegistry->find(id);
    if (state)
    {
        QMutexLocker lock(&mStatesMutex);
        const auto it = session ? mStates.find(session) : mStates.end();
        *state = it != mStates.end() ? it->second : nullptr;
    }
    return session;
}

// The registry must map the session's id back to this very object. A session that was removed, or
// replaced after its watch was plugged in again, yields null, so its late callbacks are dropped.
SessionState* Tether::registeredState(ISession* session) const
{
    if (mRegistry->find(session->GetID()) != session)
        return nullptr;
    QMutexLocker lock(&mStatesMutex);
    const auto it = mStates.find(session);
    return it != mStates.end() ? it->second : nullptr;
}

void Tether::reportUnknownSession(const SessionID& id, const char* info, const QString& fileId)
{
    // Carries the operation name and the file id or URL, so the receiver can tell which request
    // had no session.
    emit sessionError(SessionError(23, id, QString::fromLatin1(info), fileId));
}

void Tether::onDebugLevel(int debugLevel)
{
    SlotTrace trace("onDebugLevel", std::wstring());
    mConnectionFactory->setDebugLevel(debugLevel);
}

void Tether::onSystemTestDir(std::string dir)
{
    SlotTrace trace("onSystemTestDir", std::wstring());
    mConnectionFactory->setSystemTestDir(dir);
}

// The state records the job before the session is called, because the result callback runs on the
// session's thread and may look the job up before this slot returns.
void Tether::onReadFile(const SessionID& aID, const QString& aFileID)
{
    SlotTrace trace("onReadFile", aID.getUniqueWString());
    SessionState* state = nullptr;
    ISession* session = findSession(aID, &state);
    if (!session)
        return reportUnknownSession(aID, "ReadFile", aFileID);
    if (state)
        state->RequestRead(aFileID);
    session->ReadFile(aFileID.toStdString());
}

void Tether::onWriteFile(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes)
{
    SlotTrace trace("onWriteFile", aID.getUniqueWString());
    SessionState* state = nullptr;
    ISession* session = findSession(aID, &state);
    if (!session)
        return reportUnknownSession(aID, "WritrFile", aFileID);
    if (state)
        state->RequestWrite(aFileID, static_cast<unsigned int>(aBytes.size()));
    session->WriteFile(aFileID.toStdString(), aBytes);
}

void Tether::onRestRequest(const SessionID& aID, const QString& aUrl, const QByteArray& aRequestBytes)
{
    SlotTrace trace("onRestRequest", aID.getUniqueWString());
    ISession* session = findSession(aID, nullptr);
    if (!session)
        return reportUnknownSession(aID, "RestRequest", aUrl);
    session->RestRequest(aUrl.toStdString(), aRequestBytes);
}

void Tether::onDeleteFile(const SessionID& aID, const QString& aFileID)
{
    SlotTrace trace("onDeleteFile", aID.getUniqueWString());
    SessionState* state = nullptr;
    ISession* session = findSession(aID, &state);
    if (!session)
        return reportUnknownSession(aID, "DeleteFile", aFileID);
    if (state)
        state->RequestDelete(aFileID);
    session->DeleteFile(aFileID.toStdString());
}

void Tether::onSetTime(const SessionID& aID, int aUtcSecs)
{
    SlotTrace trace("onSetTime", aID.getUniqueWString());
    ISession* session = findSession(aID, nullptr);
    if (!session)
        return reportUnknownSession(aID, "SetTime", QString());
    session->SetTime(aUtcSecs);
}

void Tether::onReboot(const SessionID& aID)
{
    SlotTrace trace("onReboot", aID.getUniqueWString());
    ISession* session = findSession(aID, nullptr);
    if (!session)
        return reportUnknownSession(aID, "Reboot", QString());
    session->Reboot();
}

void Tether::onUpdateEphemeris(const SessionID& aID)
{
    SlotTrace trace("onUpdateEphemeris", aID.getUniqueWString());
    SessionState* state = nullptr;
    ISession* session = findSession(aID, &state);
    if (!session)
        return reportUnknownSession(aID, "UpadteEphemeris", QString());
    if (state)
        state->StartUpdateEphemeris();
    session->UpdateEphemeris();
}

void Tether::onReadFiles(const SessionID& aID)
{
    SlotTrace trace("onReadFiles", aID.getUniqueWString());
    ISession* session = findSession(aID, nullptr);
    if (!session)
        return reportUnknownSession(aID, "ReadFiles", QString());
    session->ListFiles();
}

void Tether::onFormat(const SessionID& aID)
{
    SlotTrace trace("onFormat", aID.getUniqueWString());
    ISession* session = findSession(aID, nullptr);
    if (!session)
        return reportUnknownSession(aID, "Format", QString());
    session->Format();
}

// Unlike the other request slots, an unknown id is ignored here without an error.
void Tether::onCheckEphemeris(const SessionID& aID)
{
    SlotTrace trace("onCheckEphemeris", aID.getUniqueWString());
    if (ISession* session = findSession(aID, nullptr))
        session->CheckEphemeris();
}

void Tether::onGetSettings(const SessionID& aID, const SessionSettings& get)
{
    SlotTrace trace("onGetSettings", aID.getUniqueWString());
    ISession* session = findSession(aID, nullptr);
    if (!session)
        return reportUnknownSession(aID, "GetSettings", QString());
    session->GetSettings(get);
}

void Tether::onGetJobsProgress(const SessionID& aID)
{
    SlotTrace trace("onGetJobsProgress", aID.getUniqueWString());
    SessionState* state = nullptr;
    if (!findSession(aID, &state))
        return reportUnknownSession(aID, "GetJobsProgress", QString());
    // Both counts stay 0 when the session has no state, and the signal is emitted anyway.
    unsigned int done = 0;
    unsigned int total = 0;
    if (state)
        state->GetJobsProgress(done, total);
    emit sessionJobsProgress(aID, done, total);
}

// A session and its state are created only when the registry has none for this serial number. A
// watch whose session still exists only gets its connection updated.
void Tether::onDeviceAdded(const DeviceDetails& aDevice)
{
    SlotTrace trace("onDeviceAdded", aDevice.serialNumber);
    const SessionID id(aDevice.serialNumber);
    ISession* session = mRegistry->find(id);
    if (!session)
    {
        session = mRegistry->getOrCreate(id);
        SessionState* state = new SessionState(nullptr, id, true);
        {
            QMutexLocker lock(&mStatesMutex);
            // Inserted under the mutex because session callbacks read mStates from their own
            // threads.
            mStates[session] = state;
        }
        // The state's own signals are forwarded unchanged as this object's signals.
        connect(state, &SessionState::sessionFilesRead, this, &Tether::sessionFilesRead);
        connect(state, &SessionState::sessionStartedJobs, this, &Tether::sessionStartedJobs);
        connect(state, &SessionState::sessionFinishedJobs, this, &Tether::sessionFinishedJobs);
        connect(state, &SessionState::sessionError, this, &Tether::sessionError);
        emit sessionCreated(id);
    }
    session->UpdateConnectionIfNeeded(aDevice);
}

void Tether::onDeviceRemoved(const DeviceDetails& aDevice)
{
    SlotTrace trace("onDeviceRemoved", aDevice.serialNumber);
    const SessionID id(aDevice.serialNumber);
    // The session's bookkeeping goes with the session itself, once it has wound down.
    if (!mRegistry->remove(id))
        reportUnknownSession(id, "DeviceRemoved", QString());
}

void Tether::SessionConnected(ISession* session)
{
    // The read lock keeps the destructor from freeing the factories and states while this callback
    // runs.
    QReadLocker callback(&mCallbackLock);
    emit sessionConnected(session->GetID());
    // The device info arrives later through SessionDeviceInfo.
    session->GetDeviceInfo();
}

void Tether::SessionDisconnected(ISession* session)
{
    QReadLocker callback(&mCallbackLock);
    emit sessionDisconnected(session->GetID());
}

void Tether::SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info)
{
    QReadLocker callback(&mCallbackLock);
    emit sessionDeviceInfo(session->GetID(), info);
}

// The files are sorted by size, zero-length files and repeated numbers are dropped, and a read is
// requested at once for each file that should be read. For example, the listing {A 300, B 0, C
// 100, A 50} sorts to B 0, A 50, C 100, A 300: B is skipped for being empty, A 50 and C 100 are
// kept, and A 300 is skipped as a duplicate, so the smaller copy wins.
void Tether::SessionFilesListed(ISession* session, const std::vector<WatchFile>& files)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    const SessionID id = session->GetID();

    // Smaller files first: the scheduler keeps the queue order among equal priorities.
    std::vector<WatchFile> sorted(files);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const WatchFile& a, const WatchFile& b) { return a.mSize < b.mSize; });

    std::vector<unsigned int> seen;
    QVector<FitnessFile> listed;
    int reads = 0;
    for (const WatchFile& file : sorted)
    {
        // A linear search, so the cost grows with the square of the number of files.
        if (std::find(seen.begin(), seen.end(), file.mNumber) != seen.end())
        {
            // The file number is logged in hexadecimal.
            Logger::LogInformation("Tether", QStringLiteral("Skipping duplicate file %1").arg(file.mNumber, 0, 16));
            continue;
        }
        if (file.mSize == 0)
        {
            Logger::LogInformation("Tether", QStringLiteral("Skipping 0 length file %1").arg(file.mNumber, 0, 16));
            continue;
        }
        seen.push_back(file.mNumber);
        const std::string text = FitnessFileInfo::GetIdText(file.mNumber);
        FitnessFile entry(toQString(text), file.mSize);
        if (FitnessFileInfo::ShouldRead(file.mNumber))
        {
            session->ReadFile(text);
            entry.chgReadCount(1);
            ++reads;
        }
        listed.append(entry);
    }

    // The state learns of the listing before any receiver of the signal can act on it.
    state->FilesListed(listed);
    emit sessionFilesListed(id, listed);
    // This tests the raw listing, not the filtered one, so a listing made only of empty files
    // yields error 18, not 17.
    if (files.empty())
        emit sessionError(SessionError(17, id, QStringLiteral("Device has no files"), QString()));
    else if (reads == 0)
        emit sessionError(SessionError(18, id, QStringLiteral("Nothing to read"), QString()));
}

void Tether::SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    state->FileRead(toQString(fileId));
    emit sessionFileReady(session->GetID(), toQString(fileId), file.mData);
}

void Tether::SessionFileWritten(ISession* session, const std::string& fileId)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    state->FileWritten(toQString(fileId));
    emit sessionWroteFile(session->GetID(), toQString(fileId));
}

void Tether::SessionRestResponse(ISession* session, const std::string& url, const QByteArray& response)
{
    QReadLocker callback(&mCallbackLock);
    if (!registeredState(session))
        return;
    emit sessionRestResponse(session->GetID(), toQString(url), response);
}

void Tether::SessionReadProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total)
{
    QReadLocker callback(&mCallbackLock);
    if (SessionState* state = registeredState(session))
        state->ReadProgress(toQString(fileId), done, total);
}

void Tether::SessionWriteProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total)
{
    QReadLocker callback(&mCallbackLock);
    if (SessionState* state = registeredState(session))
        state->WriteProgress(toQString(fileId), done, total);
}

void Tether::SessionFileDeleted(ISession* session, const std::string& fileId)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    state->FileDeleted(toQString(fileId));
    emit sessionDeletedFile(session->GetID(), toQString(fileId));
}

void Tether::SessionEphemerisUpdate(ISession* session, EphemerisState ephemerisState)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    const SessionID id = session->GetID();
    // Every reply counts as a check, whether or not the ephemeris is ready.
    state->CheckedEphemeris();
    if (ephemerisState == EphemerisReady)
    {
        state->EndUpdateEphemeris();
        emit sessionEphemerisUpdated(id);
    }
    else if (state->GetEphemerisCheckCount() < EPHEMERIS_CHECKS)
    {
        new CallCheckEphemeris(this, id, EPHEMERIS_CHECK_SECONDS);
    }
    else
    {
        state->EndUpdateEphemeris();
        emit sessionError(SessionError(24, id, QString(), QString()));
    }
}

void Tether::SessionGotSettings(ISession* session, const SessionSettings& settings)
{
    QReadLocker callback(&mCallbackLock);
    if (!registeredState(session))
        return;
    emit sessionGotSettings(session->GetID(), settings);
}

void Tether::SessionFormatted(ISession* session)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    state->Formatted();
    emit sessionFormatted(session->GetID());
}

void Tether::SessionErrorOccurred(ISession* session, int type, const std::wstring& text, const std::string& fileId)
{
    QReadLocker callback(&mCallbackLock);
    SessionState* state = registeredState(session);
    if (!state)
        return;
    // An empty file id means the error belongs to the session, not to a file, so no file job is
    // marked as failed.
    if (!fileId.empty())
        state->FileError(toQString(fileId), type);
    emit sessionError(SessionError(type, session->GetID(), QString::fromStdWString(text), toQString(fileId)));
}

// The state is not looked up through registeredState, because the session is no longer registered
// by the time it reports this.
void Tether::SessionDeleted(ISession* session)
{
    QReadLocker callback(&mCallbackLock);
    const SessionID id = session->GetID();
    SessionState* state = nullptr;
    {
        QMutexLocker lock(&mStatesMutex);
        const auto it = mStates.find(session);
        if (it != mStates.end())
        {
            state = it->second;
            mStates.erase(it);
            if (mClosing)
            {
                mRetiredStates.push_back(state);
                state = nullptr;
            }
        }
        // Every deletion wakes the destructor so it can check whether mStates is now empty.
        mSessionDeleted.wakeAll();
    }
    // Nothing of this session reports any more, so its bookkeeping can go.
    if (state)
        state->deleteLater();
    // No disconnect is emitted when a new session for the same watch is already registered, since
    // the watch is still present.
    if (!mRegistry->find(id))
        emit sessionDisconnected(id);
}
