#pragma once

class ISession;
class ISessionListener;
class SessionID;
class WatchConnectionFactory;

// Makes the sessions of the session manager, each reporting to the same listener.
class SessionFactory
{
public:
    SessionFactory(ISessionListener* listener, WatchConnectionFactory* connections);
    virtual ~SessionFactory() = default;

    virtual ISession* create(const SessionID& id);

private:
    ISessionListener* mListener;
    WatchConnectionFactory* mConnections;
};
