#pragma once

#include "Tether/ISession.h"

#include <atomic>
#include <string>

class IWatchConnection;
class WatchConnectionFactory;

// Executes a session's operations on its watch connection and reports every outcome to its
// listener. Runs on the session's thread, except TimedOut, which the watchdog calls.
class FitnessSession : public ISession
{
public:
    FitnessSession(const SessionID& id, ISessionListener* listener, WatchConnectionFactory* connections);
    ~FitnessSession() override;

    void TimedOut() override;
    // Reports SessionDeleted and deletes this session with its connection.
    void Destroy() override;
    const SessionID& GetID() const override { return mID; }
    ISessionListener* GetListener() override { return mListener; }
    void SetListener(ISessionListener* listener) override { mListener = listener; }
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
    // Nothing is queued here.
    void ClearTasks() override {}

    // An operation of this session ended with an exception: reported as its failure type, with
    // its file id or URL.
    void ReportThrown(int type, const std::string& subject, const std::string& what);

private:
    FitnessSession(const FitnessSession&) = delete;
    FitnessSession& operator=(const FitnessSession&) = delete;

    // The open connection; without one, reports type 3 with the text and gives null.
    IWatchConnection* connected(const wchar_t* text, const std::string& fileId);
    template <typename Operation>
    bool runFileOperation(const wchar_t* disconnectedText, const wchar_t* badIdText, int failureType,
                          const std::string& fileId, Operation operation);
    // An empty text is taken from the connection's last error, which is then cleared.
    void reportError(int type, std::wstring text, const std::string& fileId);

    SessionID mID;
    ISessionListener* mListener;
    WatchConnectionFactory* mConnections;
    // Atomic because the watchdog's thread reads it in TimedOut.
    std::atomic<IWatchConnection*> mConnection{nullptr};
};
