/*
 * Picks the folder for a name's lock and socket. The user's runtime folder is used when the
 * socket's path there fits in a local socket address. Otherwise it is "quelto-<uid>" under the
 * temporary path or /tmp, taken from the first base whose socket path fits, which is then made and
 * checked to be private. Each step away from the runtime folder, and each reason for giving up, is
 * added to the optional notes.
 */
#include "QtSingleApplication/SingleInstanceFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Notes are optional; with a null list they are dropped.
void note(QStringList* notes, const QString& text)
{
    if (notes != nullptr)
        notes->append(text);
}
}

QString SingleInstanceFolder::forSocket(const QString& socketName, QStringList* notes)
{
    // Qt checks that the runtime folder belongs to the user and is closed to others.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
    {
        QDir().mkpath(runtime);
        const QString socketPath = runtime + QLatin1Char('/') + socketName;
        if (fitsSocketAddress(socketPath))
            return runtime;
        note(notes, QStringLiteral("the runtime folder's path is too long for a local socket: %1").arg(socketPath));
    }
    else
    {
        note(notes, QStringLiteral("there is no runtime folder"));
    }
    // When the temporary path is /tmp itself the duplicate is removed, so that base is tried once.
    QStringList bases{QDir::tempPath(), QStringLiteral("/tmp")};
    bases.removeDuplicates();
    for (const QString& base : bases)
    {
        const QString folder = base + QLatin1Char('/') + fallbackName();
        // A base whose socket path is too long is skipped. The first base that fits is final, and
        // a failed privacy check there returns empty without trying the next.
        if (!fitsSocketAddress(folder + QLatin1Char('/') + socketName))
            continue;
        QString problem;
        if (!makePrivate(folder, &problem))
        {
            note(notes, problem);
            return {};
        }
        note(notes, QStringLiteral("the single-instance lock and socket are in %1 instead").arg(folder));
        return folder;
    }
    note(notes, QStringLiteral("no folder has a path short enough for the local socket %1").arg(socketName));
    return {};
}

// On Linux sun_path is 108 bytes, so an encoded path of up to 107 bytes fits.
bool SingleInstanceFolder::fitsSocketAddress(const QString& path)
{
    // The address holds the path and its terminating NUL.
    return QFile::encodeName(path).size() < int(sizeof(sockaddr_un::sun_path));
}

// Keyed by effective uid, for example uid 1000 gives "quelto-1000", so users' folders never share
// a name.
QString SingleInstanceFolder::fallbackName() { return QStringLiteral("quelto-%1").arg(::geteuid()); }

bool SingleInstanceFolder::makePrivate(const QString& folder, QString* problem)
{
    const QByteArray native = QFile::encodeName(folder);
    // A folder that already exists is accepted here but goes through the same checks below as one
    // made now.
    if (::mkdir(native.constData(), S_IRWXU) == 0)
    {
        // The umask may have taken bits away.
        ::chmod(native.constData(), S_IRWXU);
    }
    else if (errno != EEXIST)
    {
        *problem = QStringLiteral("cannot make the folder %1: %2").arg(folder, qt_error_string(errno));
        return false;
    }
    // The temporary folder is open to everybody: whatever is there may have been put there by
    // someone else.
    struct stat info;
    // lstat does not follow symbolic links, so a link in the folder's place fails the folder test.
    if (::lstat(native.constData(), &info) != 0)
        *problem = QStringLiteral("cannot check the folder %1: %2").arg(folder, qt_error_string(errno));
    else if (!S_ISDIR(info.st_mode))
        *problem = QStringLiteral("%1 is not a folder (or is a symbolic link)").arg(folder);
    else if (info.st_uid != ::geteuid())
        *problem = QStringLiteral("the folder %1 belongs to another user").arg(folder);
    else if ((info.st_mode & 07777) != S_IRWXU)
        *problem = QStringLiteral("the folder %1 is open to others (mode %2, not 700)")
                       .arg(folder, QString::number(info.st_mode & 07777, 8));
    else
        return true;
    return false;
}
