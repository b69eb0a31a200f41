#pragma once

#include <QReadWriteLock>

#include <vector>

class ISession;
class ISessionListener;
class SessionFactory;
class SessionID;

// The live sessions, in the order they were made. Session threads read it; the GUI thread
// writes it.
class SessionRegistry
{
public:
    explicit SessionRegistry(SessionFactory* factory);
    ~SessionRegistry();

    ISession* find(const SessionID& id) const;
    ISession* getOrCreate(const SessionID& id);
    // Takes the session out and destroys it; false when there was none.
    bool remove(const SessionID& id);
    // Destroys every session, first handing it to the listener when one is given.
    void clearAll(ISessionListener* listener);

private:
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    SessionFactory* mFactory;
    std::vector<ISession*> mSessions;
    mutable QReadWriteLock mLock;
};
