#pragma once

#include <QString>

class QLockFile;

// The named single-instance object: a lock file and a listening local socket of the same name in
// the user's runtime folder. A waiter blocks until a peer connects (a pulse) or it is woken.
class SingleInstanceEvent
{
public:
    enum WaitResult { Signalled, Woken, Failed };

    // Claims the name; null when another process holds it or the socket cannot be made.
    static SingleInstanceEvent* create(const QString& name);
    // Connects once to the holder of the name; false when nobody listens.
    static bool pulse(const QString& name);
    static QString socketPath(const QString& name);

    ~SingleInstanceEvent();

    // Blocks until a pulse (Signalled) or wake() (Woken); -1 waits for ever.
    WaitResult wait(int timeoutMs);
    void wake();
    // Sleeps up to timeoutMs, ended early only by wake(); true when woken.
    bool rest(int timeoutMs);
    // Takes every pulse that arrived and forgets it.
    void discardPulses();

private:
    SingleInstanceEvent() = default;

    QLockFile* iLock = nullptr;
    QString iPath;
    int iListenFd = -1;
    int iWakeFds[2] = {-1, -1};
};
