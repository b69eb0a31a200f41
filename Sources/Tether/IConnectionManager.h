#pragma once

// The watchdog of one watch connection: every operation runs between BeginOperation and
// EndOperation, and when no sign of life comes within the interval the callback is told.
class IConnectionManager
{
public:
    class ITimeoutCallback
    {
    public:
        virtual void TimedOut() = 0;

    protected:
        virtual ~ITimeoutCallback() = default;
    };

    // Releases the watchdog on its own thread.
    virtual void Release() = 0;
    virtual void SetCallback(ITimeoutCallback* callback) = 0;
    // Holds the watchdog for this operation and starts the timer with the interval.
    virtual void BeginOperation(int timeoutMs) = 0;
    virtual void EndOperation() = 0;
    virtual void StillAlive() = 0;
    // Stops the timer; the operation still holds the watchdog.
    virtual void PauseTimer() = 0;
    virtual int GetTimeout() = 0;
    virtual void SetTimeout(int timeoutMs) = 0;

protected:
    virtual ~IConnectionManager() = default;
};
