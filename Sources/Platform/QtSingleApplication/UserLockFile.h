#pragma once

#include <QString>

// A lock file open to its user alone (created 0600), held with flock(2): the system lets go of
// it when the holder ends, however it ends, so no stale lock is left to judge. The file stays
// when unlocked: removing it could let a later start lock a file nobody else can find.
class UserLockFile
{
public:
    enum Result
    {
        Locked,
        HeldElsewhere,
        Failed
    };

    explicit UserLockFile(const QString& path);
    ~UserLockFile();
    UserLockFile(const UserLockFile&) = delete;
    UserLockFile& operator=(const UserLockFile&) = delete;

    // Never waits. Failed (see errorString) says nothing of another holder.
    Result tryLock();
    void unlock();
    QString path() const;
    QString errorString() const;

private:
    QString iPath;
    QString iError;
    int iFd = -1;
};
