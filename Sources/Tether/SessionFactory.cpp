/*
 * Builds each session as an asynchronous fitness session sharing this factory's listener and watch
 * connection factory.
 */
#include "Tether/SessionFactory.h"

#include "Tether/AsyncFitnessSession.h"

SessionFactory::SessionFactory(ISessionListener* listener, WatchConnectionFactory* connections)
    : mListener(listener), mConnections(connections)
{
}

ISession* SessionFactory::create(const SessionID& id) { return new AsyncFitnessSession(id, mListener, mConnections); }
