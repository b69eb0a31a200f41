#pragma once

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionSettings.h"
#include "Tether/WatchFile.h"

#include <QByteArray>

#include <string>
#include <vector>

class ISession;

// The reports of a watch session, made on the session's own thread (a time-out on the
// watchdog's thread).
class ISessionListener
{
public:
    enum EphemerisState
    {
        EphemerisUpdateStarted = 0,  // the watch accepted the update command
        EphemerisPending = 1,        // the decoded ephemeris is not on the watch yet
        EphemerisReady = 2
    };

    virtual ~ISessionListener() = default;

    virtual void SessionConnected(ISession* session) = 0;
    virtual void SessionDisconnected(ISession* session) = 0;
    virtual void SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info) = 0;
    virtual void SessionFilesListed(ISession* session, const std::vector<WatchFile>& files) = 0;
    virtual void SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file) = 0;
    virtual void SessionFileWritten(ISession* session, const std::string& fileId) = 0;
    virtual void SessionRestResponse(ISession* session, const std::string& url, const QByteArray& response) = 0;
    virtual void SessionReadProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) = 0;
    virtual void SessionWriteProgress(ISession* session, const std::string& fileId, unsigned done, unsigned total) = 0;
    virtual void SessionFileDeleted(ISession* session, const std::string& fileId) = 0;
    virtual void SessionEphemerisUpdate(ISession* session, EphemerisState state) = 0;
    virtual void SessionGotSettings(ISession* session, const SessionSettings& settings) = 0;
    virtual void SessionFormatted(ISession* session) = 0;
    // type is a SessionError type code.
    virtual void SessionErrorOccurred(ISession* session, int type, const std::wstring& text, const std::string& fileId) = 0;
    virtual void SessionDeleted(ISession* session) = 0;
};
