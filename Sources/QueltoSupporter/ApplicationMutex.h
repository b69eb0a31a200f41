#pragma once

#include "QueltoSupporterBase/RegisteredThread.h"

#include <atomic>

class SingleInstanceEvent;

// The second line of defence against a second instance, and the way a later start makes the first
// instance show its tray icon again. The claim is a per-user lock with a local socket named by
// singleInstanceEventName() in the user's runtime folder (or SingleInstanceFolder's fallback when
// that path is too long), open to the user alone; a later start
// that finds the claim taken connects once (a pulse) and ends. The first instance's thread waits
// for pulses and emits unhide() for each one it sees; after each wake it rests 1000 ms, and a pulse
// in that pause goes unseen, as nobody waits then.
class ApplicationMutex : public RegisteredThread
{
    Q_OBJECT
public:
    explicit ApplicationMutex(QObject* parent);
    // Clears the handle, wakes and joins the thread, then closes the handle.
    ~ApplicationMutex() override;

    // True when this instance holds the claim (also when it already did); false when another
    // holds it, or when none can be made (the log says why).
    bool IsFirstInstance();

signals:
    void unhide();

protected:
    void run() override;

private:
    std::atomic<SingleInstanceEvent*> iApplicationMutex{nullptr};
    SingleInstanceEvent* iOwned = nullptr;
};
