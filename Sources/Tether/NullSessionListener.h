/*
 * Every session listener callback is overridden with an empty body, so any report sent here is
 * dropped without effect. A single shared object is handed out, so a session can keep pointing at
 * it without owning or freeing anything.
 */
#pragma once

#include "Tether/ISessionListener.h"

// Hears nothing: sessions that outlive the session manager report here.
class NullSessionListener : public ISessionListener
{
public:
    // Returns the same function-local static on every call; callers must never delete it.
    static NullSessionListener* instance();

    void SessionConnected(ISession*) override {}
    void SessionDisconnected(ISession*) override {}
    void SessionDeviceInfo(ISession*, const FitnessDeviceInfo&) override {}
    void SessionFilesListed(ISession*, const std::vector<WatchFile>&) override {}
    void SessionFileRead(ISession*, const std::string&, const WatchFile&) override {}
    void SessionFileWritten(ISession*, const std::string&) override {}
    void SessionRestResponse(ISession*, const std::string&, const QByteArray&) override {}
    void SessionReadProgress(ISession*, const std::string&, unsigned, unsigned) override {}
    void SessionWriteProgress(ISession*, const std::string&, unsigned, unsigned) override {}
    void SessionFileDeleted(ISession*, const std::string&) override {}
    void SessionEphemerisUpdate(ISession*, EphemerisState) override {}
    void SessionGotSettings(ISession*, const SessionSettings&) override {}
    void SessionFormatted(ISession*) override {}
    void SessionErrorOccurred(ISession*, int, const std::wstring&, const std::string&) override {}
    void SessionDeleted(ISession*) override {}
};
