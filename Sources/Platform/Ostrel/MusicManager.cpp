#include "MusicManager.h"

#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

const char* const MusicManager::MUSIC_FOLDER = "Quelto Music";

MusicManager::MusicManager(const SessionID& aID, QObject* parent)
    : QObject(parent), iSessionID(aID), iMUID(QString::fromStdWString(aID.getUniqueWString()))
{
}

MusicManager::~MusicManager()
{
    Logger::LogInformation("MusicManager::~MusicManager", QString());
}

QString MusicManager::volume() const
{
    return iMountPoint;
}

void MusicManager::onStart()
{
    Logger::LogInformation("MusicManager::onStart", QString());
}

bool MusicManager::isOurs(const MassStorageInfo& aInfo) const
{
    return !iMUID.isEmpty() && aInfo.serial.compare(iMUID, Qt::CaseInsensitive) == 0;
}

void MusicManager::onStorageAdded(const MassStorageInfo& aInfo)
{
    if (!isOurs(aInfo))
        return;
    Logger::LogInformation("MusicManager::onStorageAdded", aInfo.mountPoint);
    iMountPoint = aInfo.mountPoint;
}

void MusicManager::onStorageRemoved(const MassStorageInfo& aInfo)
{
    if (!isOurs(aInfo) || aInfo.mountPoint != iMountPoint)
        return;
    Logger::LogInformation("MusicManager::onStorageRemoved", aInfo.mountPoint);
    iMountPoint.clear();
}

void MusicManager::onEjectStorage()
{
    Logger::LogInformation("MusicManager::onEjectStorage", iMountPoint);
    bool ok = true;
    if (!iMountPoint.isEmpty())
    {
        const int fd = ::open(QFile::encodeName(iMountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            Logger::LogError(0, "MusicManager::onEjectStorage", QStringLiteral("Could not flush %1").arg(iMountPoint));
    }
    emit ejectDone(ok);
}

void MusicManager::onFormatStorage()
{
    Logger::LogInformation("MusicManager::onFormatStorage", iMountPoint);
    if (iMountPoint.isEmpty())
    {
        emit formatDone(false);
        return;
    }
    // Only our own folder: a link in its place is removed, never followed.
    const QString path = QDir(iMountPoint).filePath(QLatin1String(MUSIC_FOLDER));
    const QFileInfo info(path);
    bool ok = true;
    if (info.isSymLink())
        ok = QFile::remove(path);
    else if (info.isDir())
        ok = QDir(path).removeRecursively();
    if (ok)
        ok = QDir(iMountPoint).mkdir(QLatin1String(MUSIC_FOLDER));
    if (!ok)
        Logger::LogError(0, "MusicManager::onFormatStorage", QStringLiteral("Could not empty %1").arg(path));
    emit formatDone(ok);
}
