/*
 * Implements RegularFile with POSIX calls: the name is opened with O_NOFOLLOW, checked by fstat on
 * the open descriptor, and only then handed to a QFile that takes over closing it. The check and
 * the reads or writes therefore concern one and the same file.
 */
#include "TarrowBase/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Stores the message only when the caller passed a place for it, then returns the given result, so
// each failure path stays one expression.
template <typename R>
R failWith(QString* error, const QString& text, R result)
{
    if (error != nullptr)
        *error = text;
    return result;
}

bool adopt(QFile& file, int fd, QIODevice::OpenMode mode, QString* error)
{
    // On success QFile owns fd and closes it later; on failure fd is closed here so it is not
    // leaked.
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return failWith(error, file.errorString(), false);
}
}

bool RegularFile::isRegular(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

RegularFile::Result RegularFile::openForReading(QFile& file, const QString& path, QString* error)
{
    // Not blocking: a pipe at the name would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int reason = errno;
        // O_NOFOLLOW makes open fail with ELOOP when the name is a link, which counts as
        // NotRegular rather than a failure worth retrying.
        return failWith(error, qt_error_string(reason), reason == ELOOP ? NotRegular : Failed);
    }
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    // errno is saved before close() can overwrite it.
    const int reason = errno;
    if (!known || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return known ? failWith(error, QStringLiteral("not a regular file"), NotRegular)
                     : failWith(error, qt_error_string(reason), Failed);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return adopt(file, fd, QIODevice::ReadOnly, error) ? Opened : Failed;
}

bool RegularFile::createNew(QFile& file, const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return failWith(error, qt_error_string(errno), false);
    return adopt(file, fd, QIODevice::WriteOnly | QIODevice::Unbuffered, error);
}
