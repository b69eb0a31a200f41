#pragma once

#include "Tether/ISession.h"
#include "Tether/ISessionListener.h"

#include <atomic>

class FitnessSession;
class FitnessTaskScheduler;
class QThread;
class SessionTaskList;
class WatchConnectionFactory;

// The session manager's handle on one watch session. Its requests only queue tasks for the
// session's own thread; the executing session's reports come back through it to the manager
// with this session as their ISession. It deletes itself once the session has wound down.
class AsyncFitnessSession : public ISession, public ISessionListener
{
public:
    AsyncFitnessSession(const SessionID& id, ISessionListener* manager, WatchConnectionFactory* connections);
    // Only the session itself deletes it, once it reported SessionDeleted.
    ~AsyncFitnessSession() override = default;

    // ISession, called on the GUI thread.
    void TimedOut() override;
    // Drops every later request and queues the end of the scheduler.
    void Destroy() override;
    const SessionID& GetID() const override { return mID; }
    ISessionListener* GetListener() override;
    void SetListener(ISessionListener* listener) override { mManager = listener; }
    void ConnectionRemoved(const DeviceDetails& details) override;
    void UpdateConnectionIfNeeded(const DeviceDetails& details) override;
    void GetDeviceInfo() override;
    void ListFiles() override;
    void ReadFile(const std::string& fileId) override;
    void WriteFile(const std::string& fileId, const QByteArray& bytes) override;
    void RestRequest(const std::string& url, const QByteArray& request) override;
    void DeleteFile(const std::string& fileId) override;
    void SetTime(int utcSeconds) override;
    void Reboot() override;
    void Format() override;
    void UpdateEphemeris() override;
    void CheckEphemeris() override;
    void GetSettings(const SessionSettings& request) override;
    void ClearTasks() override;

    // ISessionListener, called on the session's thread (a time-out on the watchdog's).
    void SessionConnected(ISession* session) override;
    void SessionDisconnected(ISession* session) override;
    void SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info) override;
    void SessionFilesListed(ISession* session, const std::vector<WatchFile>& files) override;
    void SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file) override;
    void SessionFileWritten(ISession* session, const std::string& fileId) override;
    void SessionRestResponse(ISession* session, const std::string& url, const QByteArray& response) override;
    void SessionReadProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) override;
    void SessionWriteProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) override;
    void SessionFileDeleted(ISession* session, const std::string& fileId) override;
    void SessionEphemerisUpdate(ISession* session, EphemerisState state) override;
    void SessionGotSettings(ISession* session, const SessionSettings& settings) override;
    void SessionFormatted(ISession* session) override;
    void SessionErrorOccurred(ISession* session, int type, const std::wstring& text, const std::string& fileId) override;
    // Passes the report on, then deletes this session.
    void SessionDeleted(ISession* session) override;

private:
    AsyncFitnessSession(const AsyncFitnessSession&) = delete;
    AsyncFitnessSession& operator=(const AsyncFitnessSession&) = delete;

    // Queues the task made by make, unless the session was destroyed.
    template <typename MakeTask>
    void queue(const char* where, MakeTask make);

    SessionID mID;
    // Set on the GUI thread, read on the session's thread.
    std::atomic<ISessionListener*> mManager;
    FitnessSession* mSession;
    SessionTaskList* mTasks;
    QThread* mThread;
    FitnessTaskScheduler* mScheduler;
};
