/*
 * Wraps one watch's QTimer. As a repeating timer, each tick emits getJobsProgress for the session;
 * after finishAfter makes it single-shot, one tick emits transferComplete. The QPointer lets every
 * method notice when the shared parent has deleted the timer first.
 */
#include "GetProgressTimer.h"

#include <QTimer>

// The timer's owner is the given parent, not this object.
GetProgressTimer::GetProgressTimer(const SessionID& id, QObject* parent)
    : QObject(parent), iID(id), iTimer(new QTimer(parent))
{
    connect(iTimer, &QTimer::timeout, this, &GetProgressTimer::onTimeout);
}

GetProgressTimer::~GetProgressTimer()
{
    // The parent may have taken the timer first.
    if (iTimer.isNull())
        return;
    // The timer is disconnected before the deferred deletion, so a pending timeout cannot reach
    // this object while it is being destroyed.
    QObject::disconnect(iTimer, nullptr, nullptr, nullptr);
    iTimer->stop();
    iTimer->deleteLater();
}

void GetProgressTimer::startPolling(int msec)
{
    if (iTimer.isNull())
        return;
    iTimer->setSingleShot(false);
    iTimer->start(msec);
}

void GetProgressTimer::finishAfter(int msec)
{
    if (iTimer.isNull())
        return;
    iTimer->stop();
    // A zero delay only stops the timer; no signal follows.
    if (msec == 0)
        return;
    iTimer->setSingleShot(true);
    iTimer->start(msec);
}

bool GetProgressTimer::isActive() { return !iTimer.isNull() && iTimer->isActive(); }

void GetProgressTimer::onTimeout()
{
    // The shot mode last set by startPolling or finishAfter decides which signal a tick sends.
    if (iTimer->isSingleShot())
        emit transferComplete(iID);
    else
        emit getJobsProgress(iID);
}
