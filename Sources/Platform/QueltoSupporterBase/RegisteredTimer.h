#pragma once

#include <QObject>

// Single-shot timers registered by receiver, so that an owner can cancel all of its pending
// timers at once (when it stops) instead of receiving them late. Main thread only.
class RegisteredTimer
{
public:
    // Calls the receiver's slot without arguments (a name such as "onTick", or SLOT(onTick())) after
    // msec, unless cancelled first or the receiver is gone.
    static void singleShot(int msec, QObject* receiver, const char* slot);
    // Cancels the receiver's pending timers; with children, those of its children too.
    static void Cleanup(QObject* receiver, bool children);
    static int PendingCount(const QObject* receiver);
};
