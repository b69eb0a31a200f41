#pragma once

#include "Tether/IConnectionManager.h"
#include "Tether/SessionID.h"
#include "Tether/SessionSettings.h"

#include "Portwatch/DeviceDetails.h"

#include <QByteArray>

#include <string>

class ISessionListener;

// One watch session. The session manager's side only queues each request; the executing side
// runs it on the watch's own thread and reports through ISessionListener.
class ISession : public IConnectionManager::ITimeoutCallback
{
public:
    ~ISession() override = default;

    // Ends the session; once its work has wound down it reports SessionDeleted and is deleted.
    virtual void Destroy() = 0;
    virtual const SessionID& GetID() const = 0;
    virtual ISessionListener* GetListener() = 0;
    virtual void SetListener(ISessionListener* listener) = 0;
    virtual void ConnectionRemoved(const DeviceDetails& details) = 0;
    virtual void UpdateConnectionIfNeeded(const DeviceDetails& details) = 0;
    virtual void GetDeviceInfo() = 0;
    virtual void ListFiles() = 0;
    virtual void ReadFile(const std::string& fileId) = 0;
    virtual void WriteFile(const std::string& fileId, const QByteArray& bytes) = 0;
    virtual void RestRequest(const std::string& url, const QByteArray& request) = 0;
    virtual void DeleteFile(const std::string& fileId) = 0;
    virtual void SetTime(int utcSeconds) = 0;
    virtual void Reboot() = 0;
    virtual void Format() = 0;
    virtual void UpdateEphemeris() = 0;
    virtual void CheckEphemeris() = 0;
    virtual void GetSettings(const SessionSettings& request) = 0;
    // Drops every queued task.
    virtual void ClearTasks() = 0;
};
