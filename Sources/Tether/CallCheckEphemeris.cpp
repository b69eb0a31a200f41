#include "Tether/CallCheckEphemeris.h"

#include "Tether/Tether.h"

#include <QThread>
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
    // A check still waiting when the manager goes has nothing left to ask.
    connect(manager, &QObject::destroyed, this, &QObject::deleteLater);
    QMetaObject::invokeMethod(mTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

CallCheckEphemeris::~CallCheckEphemeris()
{
    if (mTimer->thread() == QThread::currentThread())
        delete mTimer;
    else
        mTimer->deleteLater();
}

void CallCheckEphemeris::onTimeout()
{
    if (mManager)
        mManager->onCheckEphemeris(mID);
    deleteLater();
}
