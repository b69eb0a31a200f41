#include "QtSingleApplication/UserLockFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

UserLockFile::UserLockFile(const QString& path) : iPath(path) {}

UserLockFile::~UserLockFile() { unlock(); }

UserLockFile::Result UserLockFile::tryLock()
{
    if (iFd >= 0)
        return Locked;
    const QByteArray native = QFile::encodeName(iPath);
    // No symlink is followed: the folder is the user's own, but the name is checked all the same.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
    {
        iError = QStringLiteral("cannot open the lock file %1: %2").arg(iPath, qt_error_string(errno));
        return Failed;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close(fd);
        iError = QStringLiteral("the lock file %1 is not a plain file of this user's").arg(iPath);
        return Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return HeldElsewhere;
        iError = QStringLiteral("cannot lock %1: %2").arg(iPath, qt_error_string(error));
        return Failed;
    }
    // A file an older version left may be open to others.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // The holder's process id, for a person looking.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::write(fd, pid.constData(), size_t(pid.size()));
    iFd = fd;
    iError.clear();
    return Locked;
}

void UserLockFile::unlock()
{
    if (iFd < 0)
        return;
    ::close(iFd);
    iFd = -1;
}

QString UserLockFile::path() const { return iPath; }
QString UserLockFile::errorString() const { return iError; }
