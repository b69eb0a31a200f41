#pragma once

#include <QObject>

#include <functional>

// Single-shot timers registered by receiver, so that an owner can cancel all of its pending
// timers at once (when it stops) instead of receiving them late. Main thread only.
class RegisteredTimer
{
public:
    // Calls the receiver's slot without arguments (a name such as "onTick", or SLOT(onTick())) after
    // msec, unless cancelled first or the receiver is gone.
    static void singleShot(int msec, QObject* receiver, const char* slot);
    // The same with the receiver's own member function.
    template <typename Receiver>
    static void singleShot(int msec, Receiver* receiver, void (Receiver::*slot)())
    {
        if (receiver != nullptr && slot != nullptr)
            singleShotCall(msec, receiver, [receiver, slot] { (receiver->*slot)(); });
    }
    // Cancels the receiver's pending timers; with children, those of its children too.
    static void Cleanup(QObject* receiver, bool children);
    static int PendingCount(const QObject* receiver);

private:
    static void singleShotCall(int msec, QObject* receiver, std::function<void()> call);
};
