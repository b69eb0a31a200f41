/*
 * Builds the music page of a watch window and wires it to a music manager. install wraps a
 * MusicTab in a container with no margins and inserts it into the given tab widget. It then
 * narrows every tab width in that widget's style sheet through narrowedTabStyle and calls
 * connectPage. The three steps share only the tab widget and the new page.
 */
#include "WatchWindow/WatchMusicTab.h"

#include "Ostrel/MusicManager.h"
#include "OstrelUI/MusicTab.h"

#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

MusicTab* WatchMusicTab::install(QTabWidget* aTabs, const QString& aTabText, MusicManager* aManager)
{
    // The container gets no parent here; insertTab hands it to the tab widget, and the layout and
    // page are its children, so the caller deletes nothing.
    auto* container = new QWidget();
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new MusicTab(container);
    layout->addWidget(page, 0);
    // Inserting at TAB_INDEX (1) moves the tab that was at index 1, and every tab after it, up by
    // one index.
    aTabs->insertTab(TAB_INDEX, container, aTabText);
    // The style sheet is rewritten after the insert and on the whole tab widget, so the narrowed
    // width applies to every tab, the new one included.
    aTabs->setStyleSheet(narrowedTabStyle(aTabs->styleSheet()));
    // The page is returned even when connectPage left it unconnected because aManager was null.
    connectPage(aManager, page);
    return page;
}

QString WatchMusicTab::narrowedTabStyle(const QString& aStyleSheet)
{
    // The pattern is built once and shared by every call. It matches "width:", any run of spaces,
    // then digits, so "width: 324px" becomes "width: 216px" and keeps its unit.
    static const QRegularExpression widthRule(QStringLiteral("width: *[0-9]+"));
    // A copy is needed because QString::replace edits in place and the argument is const.
    QString narrowed = aStyleSheet;
    return narrowed.replace(widthRule, QStringLiteral("width: %1").arg(TAB_WIDTH));
}

void WatchMusicTab::connectPage(MusicManager* aManager, MusicTab* aPage)
{
    // With no manager no connection is made, and the page stays as it was built.
    if (!aManager)
        return;
    // Manager to page: the playlist, storage, eject, disk-space and error notices, each connected
    // to one slot on the page.
    QObject::connect(aManager, &MusicManager::clearedComputerPlaylists, aPage, &MusicTab::onClearComputerPlaylists);
    QObject::connect(aManager, &MusicManager::clearedWatchPlaylists, aPage, &MusicTab::onClearWatchPlaylists);
    QObject::connect(aManager, &MusicManager::addedComputerPlaylist, aPage, &MusicTab::onAddComputerPlaylist);
    QObject::connect(aManager, &MusicManager::addedWatchPlaylist, aPage, &MusicTab::onAddWatchPlaylist);
    QObject::connect(aManager, &MusicManager::maxWatchPlaylists, aPage, &MusicTab::onMaxWatchPlaylists);
    QObject::connect(aManager, &MusicManager::replacedWatchPlaylist, aPage, &MusicTab::onReplaceWatchPlaylist);
    QObject::connect(aManager, &MusicManager::linkPlaylists, aPage, &MusicTab::onLinkPlaylists);
    QObject::connect(aManager, &MusicManager::gotWatchStorage, aPage, &MusicTab::onGotWatchStorage);
    QObject::connect(aManager, &MusicManager::lostWatchStorage, aPage, &MusicTab::onLostWatchStorage);
    QObject::connect(aManager, &MusicManager::ejectDone, aPage, &MusicTab::onEjectDone);
    QObject::connect(aManager, &MusicManager::watchDiskSpaceChanged, aPage, &MusicTab::onWatchDiskSpaceChanged);
    QObject::connect(aManager, &MusicManager::writePlaylistError, aPage, &MusicTab::onWritePlaylistError);
    QObject::connect(aManager, &MusicManager::watchFullError, aPage, &MusicTab::onWatchFullError);
    QObject::connect(aManager, &MusicManager::removePlaylistError, aPage, &MusicTab::onRemovePlaylistError);
    QObject::connect(aManager, &MusicManager::removePlaylistFromUI, aPage, &MusicTab::onRemovePlaylistFromUI);
    QObject::connect(aManager, &MusicManager::writeQueueStarted, aPage, &MusicTab::onWriteQueueStarted);
    QObject::connect(aManager, &MusicManager::writeQueueFinished, aPage, &MusicTab::onWriteQueueFinished);
    // Page to manager: the refresh request. The start and end of that refresh come back to the
    // page through the next two connections.
    QObject::connect(aPage, &MusicTab::refreshComputerPlaylists, aManager, &MusicManager::onRefreshPlaylists);
    QObject::connect(aManager, &MusicManager::startingRefreshComputerPlaylists, aPage,
                     &MusicTab::onStartingRefreshComputerPlaylists);
    QObject::connect(aManager, &MusicManager::finishedRefreshComputerPlaylists, aPage,
                     &MusicTab::onFinishedRefreshComputerPlaylists);
    // Page to manager: the user's write, remove and eject requests.
    QObject::connect(aPage, &MusicTab::writePlaylist, aManager, &MusicManager::onWritePlaylistToWatch);
    QObject::connect(aPage, &MusicTab::removePlaylist, aManager, &MusicManager::onRemovePlaylistFromWatchAndQueue);
    QObject::connect(aPage, &MusicTab::ejectStorage, aManager, &MusicManager::onEjectStorage);
}
