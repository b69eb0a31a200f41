#pragma once

#include "Drivewatch/MassStorageInfo.h"
#include "Ostrel/IPlaylist.h"
#include "Ostrel/WatchMusicFolder.h"
#include "Tether/SessionID.h"

#include <QList>
#include <QObject>
#include <QString>

// One watch's music: the computer's playlists (M3U files under SystemConfig::GetPlaylistFolderRoot)
// and the watch's (the program's music folder on the watch's volume, see WatchMusicFolder), for
// the music page of the watch's window. It lives on a thread of its own: every slot runs there,
// the page's connections are queued, and the only call from another thread is connectedView().
//
// The page learns the state through the signals: the lists are sent whole (cleared, then each
// playlist added) when the view connects, when the watch's volume comes, and on a refresh; a
// computer playlist and the watch playlist of the same name are linked. Writes wait in a queue
// and are done one playlist at a time, each as an event of its own, so that a removal, an eject
// or the volume's going is heard between two playlists; an eject, a format or the volume's going
// drops the playlists still waiting. It never unmounts a volume or makes a file system.
class MusicManager : public QObject
{
    Q_OBJECT
public:
    // The folder on the watch's volume that holds the music this program put there.
    static constexpr const char* MUSIC_FOLDER = WatchMusicFolder::FOLDER_NAME;
    // More playlists than a watch lists are not written.
    static constexpr int MAX_WATCH_PLAYLISTS = 100;

    explicit MusicManager(const SessionID& aID, QObject* parent = nullptr);
    ~MusicManager() override;

    // The watch's volume's mount point; empty while none is known. Read on the manager's thread.
    QString volume() const;
    // The music page is connected: the manager sends it the whole state, from its own thread.
    // Safe to call from any thread.
    void connectedView();

public slots:
    void onStart();
    void onStorageAdded(const MassStorageInfo& aInfo);
    void onStorageRemoved(const MassStorageInfo& aInfo);
    // Flushes the volume, then ejectDone; playlists still waiting are dropped.
    void onEjectStorage();
    // Empties the music folder on the volume, then formatDone.
    void onFormatStorage();
    // Both lists read again.
    void onRefreshPlaylists();
    // Queues a computer playlist for the watch; one of the same name there is replaced.
    void onWritePlaylistToWatch(IPlaylistPtr aPlaylist);
    // The watch's playlist of that name is removed, and a write of it still waiting is dropped.
    void onRemovePlaylistFromWatchAndQueue(IPlaylistPtr aPlaylist);

signals:
    void ejectDone(bool aOk);
    void formatDone(bool aOk);

    void clearedComputerPlaylists();
    void clearedWatchPlaylists();
    void addedComputerPlaylist(IPlaylistPtr aPlaylist);
    void addedWatchPlaylist(IPlaylistPtr aPlaylist);
    // True while the watch holds MAX_WATCH_PLAYLISTS.
    void maxWatchPlaylists(bool aFull);
    void replacedWatchPlaylist(IPlaylistPtr aOld, IPlaylistPtr aNew);
    // The computer's playlist is on the watch as the second.
    void linkPlaylists(IPlaylistPtr aComputer, IPlaylistPtr aWatch);
    void gotWatchStorage();
    void lostWatchStorage();
    // The mount point, the bytes free for the user and the volume's size.
    void watchDiskSpaceChanged(QString aVolume, qint64 aFree, qint64 aTotal);
    // The name of the playlist that could not be written.
    void writePlaylistError(QString aName);
    void watchFullError();
    void removePlaylistError();
    void removePlaylistFromUI(IPlaylistPtr aPlaylist);
    void writeQueueStarted();
    void writeQueueFinished();
    void startingRefreshComputerPlaylists();
    void finishedRefreshComputerPlaylists();

private:
    bool isOurs(const MassStorageInfo& aInfo) const;
    void sendViewState();
    void sendLists();
    void reloadWatchPlaylists();
    void sendLinks();
    void sendDiskSpace();
    void dropQueue(const char* aWhy);
    void scheduleNextWrite();
    void writeNext();
    void writeOne(const IPlaylistPtr& aPlaylist);
    IPlaylistPtr watchPlaylistNamed(const QString& aName) const;

    QString iMUID;
    QString iMountPoint;
    bool iViewConnected = false;
    QList<IPlaylistPtr> iComputerPlaylists;
    QList<IPlaylistPtr> iWatchPlaylists;
    QList<IPlaylistPtr> iWriteQueue;
    bool iWriting = false;
};
