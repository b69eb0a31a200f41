#pragma once

#include <QString>
#include <QStringList>

class UserLockFile;

// The named single-instance object: a lock file and a listening local socket of the same name in
// the folder SingleInstanceFolder picks (the user's runtime folder, or a short one of the user's
// own), both open to the user alone. A waiter blocks until a peer connects (a pulse) or it is woken.
class SingleInstanceEvent
{
public:
    enum WaitResult { Signalled, Woken, Failed };

    struct Claim
    {
        // Null when not claimed; a claim whose socket could not be made still holds (pulses go
        // unseen, as the notes say).
        SingleInstanceEvent* event = nullptr;
        // Not claimed because another process holds the name (else the notes say why).
        bool heldElsewhere = false;
        // What a person should know: a fallback folder, a socket that could not be made.
        QStringList notes;
    };

    static Claim create(const QString& name);
    // Connects once to the holder of the name; false when nobody listens.
    static bool pulse(const QString& name);
    // Empty when there is no folder to use.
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

    UserLockFile* iLock = nullptr;
    QString iPath;
    int iListenFd = -1;
    int iWakeFds[2] = {-1, -1};
};
