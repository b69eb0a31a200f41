/*
 * Keeps one watch's music state and carries out the music page's requests. The manager learns its
 * volume from storage signals whose serial matches the session's MUID. It scans the computer's
 * playlists and the watch's music folder, and pairs lists of equal name with linkPlaylists. Writes
 * to the watch go through a queue, one per event-loop turn through scheduleNextWrite; ejecting,
 * formatting or losing the volume empties that queue. Until the page connects, storage changes
 * only update the mount point; connectedView then sends the whole state.
 */
#include "MusicManager.h"

#include "Ostrel/ComputerPlaylists.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QFile>
#include <QStorageInfo>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

MusicManager::MusicManager(const SessionID& aID, QObject* parent)
    : QObject(parent), iMUID(QString::fromStdWString(aID.getUniqueWString()))
{
    registerPlaylistTypes();
}

MusicManager::~MusicManager()
{
    Logger::LogInformation("MusicManager::~MusicManager", QString());
}

QString MusicManager::volume() const
{
    return iMountPoint;
}

void MusicManager::connectedView()
{
    // Queued, so the state is sent after the caller returns, from this object's thread.
    QMetaObject::invokeMethod(
        this, [this]() { sendViewState(); }, Qt::QueuedConnection);
}

void MusicManager::onStart()
{
    Logger::LogInformation("MusicManager::onStart", QString());
}

bool MusicManager::isOurs(const MassStorageInfo& aInfo) const
{
    // An empty MUID claims no volume, even one without a serial.
    return !iMUID.isEmpty() && aInfo.serial.compare(iMUID, Qt::CaseInsensitive) == 0;
}

void MusicManager::onStorageAdded(const MassStorageInfo& aInfo)
{
    if (!isOurs(aInfo))
        return;
    Logger::LogInformation("MusicManager::onStorageAdded", aInfo.mountPoint);
    iMountPoint = aInfo.mountPoint;
    // Before the page connects, only the mount point is kept; sendViewState sends the rest later.
    if (!iViewConnected)
        return;
    emit gotWatchStorage();
    reloadWatchPlaylists();
    sendLinks();
    sendDiskSpace();
}

void MusicManager::onStorageRemoved(const MassStorageInfo& aInfo)
{
    // A removal of this watch's volume at a mount point other than the one held leaves the held
    // one in place.
    if (!isOurs(aInfo) || aInfo.mountPoint != iMountPoint)
        return;
    Logger::LogInformation("MusicManager::onStorageRemoved", aInfo.mountPoint);
    iMountPoint.clear();
    dropQueue("the watch's volume is gone");
    iWatchPlaylists.clear();
    if (!iViewConnected)
        return;
    emit lostWatchStorage();
    emit clearedWatchPlaylists();
}

void MusicManager::onEjectStorage()
{
    Logger::LogInformation("MusicManager::onEjectStorage", iMountPoint);
    dropQueue("the watch is ejected");
    bool ok = true;
    if (!iMountPoint.isEmpty())
    {
        // syncfs flushes the whole file system the mount point is on. A failed open or flush sends
        // ejectDone(false), while no mount point at all sends true.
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
    dropQueue("the watch's music is formatted");
    if (iMountPoint.isEmpty())
    {
        emit formatDone(false);
        return;
    }
    const WatchMusicFolder folder(iMountPoint);
    // The page is reloaded whether or not the folder could be emptied, so that it shows what is
    // left.
    const bool ok = folder.empty();
    if (!ok)
        Logger::LogError(0, "MusicManager::onFormatStorage", QStringLiteral("Could not empty %1").arg(folder.path()));
    if (iViewConnected)
    {
        reloadWatchPlaylists();
        sendLinks();
        sendDiskSpace();
    }
    emit formatDone(ok);
}

void MusicManager::onRefreshPlaylists()
{
    Logger::LogInformation("MusicManager::onRefreshPlaylists", QString());
    sendLists();
}

void MusicManager::sendViewState()
{
    // Set only here, on the queued call, so storage events that come earlier just record the mount
    // point.
    iViewConnected = true;
    if (iMountPoint.isEmpty())
        emit lostWatchStorage();
    else
        emit gotWatchStorage();
    sendLists();
}

void MusicManager::sendLists()
{
    emit startingRefreshComputerPlaylists();
    const QString root = SystemConfig::GetPlaylistFolderRoot();
    // Each refresh walks the whole tree under the configured root in this thread; the bounds in
    // ComputerPlaylists keep that walk finite.
    iComputerPlaylists = ComputerPlaylists::scan(root);
    Logger::LogInformation("MusicManager::sendLists",
                           QStringLiteral("%1 playlists in %2").arg(iComputerPlaylists.size()).arg(root));
    emit clearedComputerPlaylists();
    for (const IPlaylistPtr& playlist : iComputerPlaylists)
        emit addedComputerPlaylist(playlist);
    // Watch lists are reloaded before the links are sent, so that the pairs match what the volume
    // holds now.
    if (!iMountPoint.isEmpty())
    {
        reloadWatchPlaylists();
        sendDiskSpace();
    }
    sendLinks();
    emit finishedRefreshComputerPlaylists();
}

void MusicManager::reloadWatchPlaylists()
{
    iWatchPlaylists = WatchMusicFolder(iMountPoint).playlists();
    emit clearedWatchPlaylists();
    for (const IPlaylistPtr& playlist : iWatchPlaylists)
        emit addedWatchPlaylist(playlist);
    // True at or above MAX_WATCH_PLAYLISTS, which tells the page that no new name can be written.
    emit maxWatchPlaylists(iWatchPlaylists.size() >= MAX_WATCH_PLAYLISTS);
}

void MusicManager::sendLinks()
{
    for (const IPlaylistPtr& computer : iComputerPlaylists)
    {
        // Pairs by exact, case-sensitive name. When two watch lists share a name, only the first
        // one is linked.
        if (const IPlaylistPtr watch = watchPlaylistNamed(computer->name()))
            emit linkPlaylists(computer, watch);
    }
}

void MusicManager::sendDiskSpace()
{
    if (iMountPoint.isEmpty())
        return;
    const QStorageInfo storage(iMountPoint);
    if (storage.isValid() && storage.isReady())
        emit watchDiskSpaceChanged(iMountPoint, storage.bytesAvailable(), storage.bytesTotal());
}

IPlaylistPtr MusicManager::watchPlaylistNamed(const QString& aName) const
{
    for (const IPlaylistPtr& playlist : iWatchPlaylists)
    {
        if (playlist->name() == aName)
            return playlist;
    }
    return IPlaylistPtr();
}

void MusicManager::onWritePlaylistToWatch(IPlaylistPtr aPlaylist)
{
    // Null handles, lists already on the watch and handles already queued are ignored. The
    // comparison is by handle, so a different handle with the same name can still be queued.
    if (!aPlaylist || aPlaylist->onWatch() || iWriteQueue.contains(aPlaylist))
        return;
    Logger::LogInformation("MusicManager::onWritePlaylistToWatch", aPlaylist->name());
    if (iMountPoint.isEmpty())
    {
        emit writePlaylistError(aPlaylist->name());
        return;
    }
    iWriteQueue << aPlaylist;
    // A running queue picks the new list up on its next turn. Only the first request starts the
    // queue and sends writeQueueStarted.
    if (iWriting)
        return;
    iWriting = true;
    emit writeQueueStarted();
    scheduleNextWrite();
}

void MusicManager::scheduleNextWrite()
{
    QMetaObject::invokeMethod(
        this, [this]() { writeNext(); }, Qt::QueuedConnection);
}

void MusicManager::writeNext()
{
    if (iWriteQueue.isEmpty())
    {
        iWriting = false;
        emit writeQueueFinished();
        return;
    }
    // One write per event-loop turn, so that requests, removals and ejects that arrive meanwhile
    // are handled between writes.
    writeOne(iWriteQueue.takeFirst());
    scheduleNextWrite();
}

void MusicManager::writeOne(const IPlaylistPtr& aPlaylist)
{
    const IPlaylistPtr replaced = watchPlaylistNamed(aPlaylist->name());
    // A list with the name of one already on the watch replaces it and does not count against the
    // limit. A new name beyond MAX_WATCH_PLAYLISTS is refused.
    if (!replaced && iWatchPlaylists.size() >= MAX_WATCH_PLAYLISTS)
    {
        Logger::LogWarning(
            "MusicManager::writeOne",
            QStringLiteral("%1: the watch holds %2 playlists").arg(aPlaylist->name()).arg(MAX_WATCH_PLAYLISTS));
        emit maxWatchPlaylists(true);
        emit writePlaylistError(aPlaylist->name());
        return;
    }
    IPlaylistPtr written;
    switch (WatchMusicFolder(iMountPoint).write(*aPlaylist, replaced, written))
    {
    case WatchMusicFolder::Result::Written: break;
    case WatchMusicFolder::Result::NoSpace: emit watchFullError(); return;
    default:
        emit writePlaylistError(aPlaylist->name());
        // A replacement may have gone part of the way: the page shows what is there.
        if (replaced)
        {
            reloadWatchPlaylists();
            sendLinks();
        }
        return;
    }
    if (replaced)
    {
        // written takes the replaced list's index, so the page's order is kept.
        iWatchPlaylists.replace(iWatchPlaylists.indexOf(replaced), written);
        emit replacedWatchPlaylist(replaced, written);
    }
    else
    {
        iWatchPlaylists << written;
        emit addedWatchPlaylist(written);
    }
    for (const IPlaylistPtr& computer : iComputerPlaylists)
    {
        if (computer->name() == written->name())
            emit linkPlaylists(computer, written);
    }
    emit maxWatchPlaylists(iWatchPlaylists.size() >= MAX_WATCH_PLAYLISTS);
    sendDiskSpace();
}

void MusicManager::onRemovePlaylistFromWatchAndQueue(IPlaylistPtr aPlaylist)
{
    if (!aPlaylist)
        return;
    const QString name = aPlaylist->name();
    Logger::LogInformation("MusicManager::onRemovePlaylistFromWatchAndQueue", name);
    // Runs backwards, so that removeAt does not shift entries still to be checked. Every queued
    // list with that name goes, not only the given handle.
    for (int i = iWriteQueue.size() - 1; i >= 0; --i)
    {
        if (iWriteQueue.at(i)->name() == name)
            iWriteQueue.removeAt(i);
    }
    // The page's handle, or the playlist that took its place meanwhile.
    const IPlaylistPtr onWatch = iWatchPlaylists.contains(aPlaylist) ? aPlaylist : watchPlaylistNamed(name);
    if (!onWatch)
        return;
    // On failure, the lists are read again from the folder, so that the page shows what it holds
    // now.
    if (!WatchMusicFolder(iMountPoint).remove(*onWatch))
    {
        emit removePlaylistError();
        reloadWatchPlaylists();
        sendLinks();
        return;
    }
    iWatchPlaylists.removeOne(onWatch);
    emit removePlaylistFromUI(onWatch);
    emit maxWatchPlaylists(iWatchPlaylists.size() >= MAX_WATCH_PLAYLISTS);
    sendDiskSpace();
}

void MusicManager::dropQueue(const char* aWhy)
{
    if (iWriteQueue.isEmpty())
        return;
    QStringList names;
    for (const IPlaylistPtr& playlist : iWriteQueue)
        names << playlist->name();
    Logger::LogInformation("MusicManager::dropQueue", QStringLiteral("Not written, %1: %2")
                                                          .arg(QLatin1String(aWhy), names.join(QStringLiteral(", "))));
    // The write already scheduled finds the queue empty and ends it.
    iWriteQueue.clear();
}
