#pragma once

#include "Ostrel/IPlaylist.h"

#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The music page of a watch's window: the computer's playlists and the watch's side by side, and
// the buttons that ask the music manager for a refresh, a write, a removal and an eject. It only
// shows what the manager sends and asks by its signals; it never touches a file. Playlists are
// told apart by their handles, as the manager sent them.
class MusicTab : public QWidget
{
    Q_OBJECT
public:
    explicit MusicTab(QWidget* parent = nullptr);
    ~MusicTab() override;

signals:
    void refreshComputerPlaylists();
    void writePlaylist(IPlaylistPtr aPlaylist);
    void removePlaylist(IPlaylistPtr aPlaylist);
    void ejectStorage();

public slots:
    void onClearComputerPlaylists();
    void onClearWatchPlaylists();
    void onAddComputerPlaylist(IPlaylistPtr aPlaylist);
    void onAddWatchPlaylist(IPlaylistPtr aPlaylist);
    void onMaxWatchPlaylists(bool aFull);
    void onReplaceWatchPlaylist(IPlaylistPtr aOld, IPlaylistPtr aNew);
    void onLinkPlaylists(IPlaylistPtr aComputer, IPlaylistPtr aWatch);
    void onGotWatchStorage();
    void onLostWatchStorage();
    void onEjectDone(bool aOk);
    void onWatchDiskSpaceChanged(QString aVolume, qint64 aFree, qint64 aTotal);
    void onWritePlaylistError(QString aName);
    void onWatchFullError();
    void onRemovePlaylistError();
    void onRemovePlaylistFromUI(IPlaylistPtr aPlaylist);
    void onWriteQueueStarted();
    void onWriteQueueFinished();
    void onStartingRefreshComputerPlaylists();
    void onFinishedRefreshComputerPlaylists();

private:
    void onAddClicked();
    void onRemoveClicked();
    void onRefreshClicked();
    void onEjectClicked();
    void showMessage(const QString& aText, bool aError);
    void updateState();
    QString itemText(const IPlaylistPtr& aPlaylist, bool aOnWatch) const;
    QListWidgetItem* itemOf(QListWidget* aList, const IPlaylistPtr& aPlaylist) const;
    void setLink(QListWidgetItem* aComputerItem, const IPlaylistPtr& aWatch);
    void relink(const IPlaylistPtr& aOld, const IPlaylistPtr& aNew);

    QListWidget* iComputerList;
    QListWidget* iWatchList;
    QPushButton* iRefresh;
    QPushButton* iAdd;
    QPushButton* iRemove;
    QPushButton* iEject;
    QLabel* iStatus;
    QLabel* iSpace;
    bool iStorage = false;
    bool iFull = false;
    bool iRefreshing = false;
    bool iWriting = false;
    QString iMessage;
    bool iMessageIsError = false;
};
