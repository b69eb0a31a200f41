/*
 * Holds the live sessions in a vector behind a read-write lock: find scans it under a read lock,
 * and getOrCreate, remove and clearAll change it under a write lock. Each Destroy call here runs
 * only after the lock has been released.
 */
#include "Tether/SessionRegistry.h"

#include "Tether/ISession.h"
#include "Tether/SessionFactory.h"

SessionRegistry::SessionRegistry(SessionFactory* factory) : mFactory(factory) {}

SessionRegistry::~SessionRegistry() { clearAll(nullptr); }

ISession* SessionRegistry::find(const SessionID& id) const
{
    QReadLocker lock(&mLock);
    for (ISession* session : mSessions)
        if (session->GetID() == id)
            return session;
    return nullptr;
}

ISession* SessionRegistry::getOrCreate(const SessionID& id)
{
    if (ISession* session = find(id))
        return session;
    // The factory runs without the lock; the write lock is taken only to append the new session.
    ISession* session = mFactory->create(id);
    QWriteLocker lock(&mLock);
    mSessions.push_back(session);
    return session;
}

bool SessionRegistry::remove(const SessionID& id)
{
    ISession* found = nullptr;
    {
        QWriteLocker lock(&mLock);
        for (auto it = mSessions.begin(); it != mSessions.end(); ++it)
        {
            if ((*it)->GetID() == id)
            {
                found = *it;
                mSessions.erase(it);
                break;
            }
        }
    }
    if (found)
        found->Destroy();
    return found != nullptr;
}

void SessionRegistry::clearAll(ISessionListener* listener)
{
    std::vector<ISession*> sessions;
    {
        QWriteLocker lock(&mLock);
        // Swapping empties the registry at once, so the sessions are destroyed outside the lock.
        sessions.swap(mSessions);
    }
    for (ISession* session : sessions)
    {
        if (listener)
            session->SetListener(listener);
        session->Destroy();
    }
}
