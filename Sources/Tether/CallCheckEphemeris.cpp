#include "Tether/CallCheckEphemeris.h"

#include "Tether/Tether.h"

#include <QTimer>

CallCheckEphemeris::CallCheckEphemeris(Tether* manager, const SessionID& id, int seconds)
    : mTimer(new QTimer()), mManager(manager), mID(id)
{
    mTimer->setSingleShot(true);
    mTimer->setInterval(seconds * 1000);
    // Made on a session thread: the timer runs, and the check is asked for, on the manager's.
    mTimer->moveToThread(manager->thread());
    moveToThread(manager->thread());
    connect(mTimer, &QTimer::timeout, this, &CallCheckEphemeris::onTimeout);
    QMetaObject::invokeMethod(mTimer, "start", Qt::QueuedConnection);
}

CallCheckEphemeris::~CallCheckEphemeris() { mTimer->deleteLater(); }

void CallCheckEphemeris::onTimeout()
{
    if (mManager)
        mManager->onCheckEphemeris(mID);
    deleteLater();
}
