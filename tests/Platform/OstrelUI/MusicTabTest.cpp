// The music page shows what the manager sends and asks by its signals: playlists told apart by
// their handles, links that follow a replaced playlist, buttons that follow the page's state.
#include "OstrelUI/MusicTab.h"

#include "Ostrel/Playlist.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
// Each call makes a new handle, even for the same name, with tracks numbered from 0; for aTracks =
// 3 they are /music/0.mp3, /music/1.mp3 and /music/2.mp3.
IPlaylistPtr playlist(const QString& aName, bool aOnWatch, int aTracks = 2)
{
    QStringList tracks;
    for (int i = 0; i < aTracks; ++i)
        tracks << QStringLiteral("/music/%1.mp3").arg(i);
    return IPlaylistPtr(new Playlist(aName, QStringLiteral("/music/") + aName, tracks, 0, 2048, aOnWatch));
}

class MusicTabTest : public ::testing::Test
{
protected:
    // Runs before each test, ahead of the spies that read IPlaylistPtr arguments back with
    // value<IPlaylistPtr>().
    void SetUp() override { registerPlaylistTypes(); }

    // These helpers find widgets by object name; if a name changes, findChild returns null and the
    // test crashes instead of failing cleanly.
    QListWidget* computerList() { return tab.findChild<QListWidget*>(QStringLiteral("listWidget_computerPlaylists")); }
    QListWidget* watchList() { return tab.findChild<QListWidget*>(QStringLiteral("listWidget_watchPlaylists")); }
    QPushButton* button(const char* aName) { return tab.findChild<QPushButton*>(QLatin1String(aName)); }
    QString status() { return tab.findChild<QLabel*>(QStringLiteral("label_status"))->text(); }
    // Gathers each row's text in row order, so the checks look at what the user reads.
    QStringList texts(QListWidget* aList)
    {
        QStringList shown;
        for (int row = 0; row < aList->count(); ++row)
            shown << aList->item(row)->text();
        return shown;
    }

    MusicTab tab;
};
}

TEST_F(MusicTabTest, TheButtonsAskForTheSelectedPlaylistsWhileTheWatchsStorageIsThere)
{
    QSignalSpy writes(&tab, &MusicTab::writePlaylist);
    QSignalSpy removals(&tab, &MusicTab::removePlaylist);
    QSignalSpy ejects(&tab, &MusicTab::ejectStorage);
    QSignalSpy refreshes(&tab, &MusicTab::refreshComputerPlaylists);
    const IPlaylistPtr walk = playlist(QStringLiteral("Walk"), false);
    const IPlaylistPtr run = playlist(QStringLiteral("Run"), false);
    // run and onWatch share the name Run but are different handles, so the removal below must
    // carry onWatch and not run.
    const IPlaylistPtr onWatch = playlist(QStringLiteral("Run"), true);
    tab.onAddComputerPlaylist(walk);
    tab.onAddComputerPlaylist(run);
    tab.onAddWatchPlaylist(onWatch);
    // Both lists are fully selected while the storage is still missing, so only the storage state
    // keeps the buttons disabled.
    computerList()->selectAll();
    watchList()->selectAll();
    EXPECT_TRUE(status().contains(QStringLiteral("Waiting for the watch's music storage")));
    for (const char* name : {"pushButton_addToWatch", "pushButton_removeFromWatch", "pushButton_eject"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;

    tab.onGotWatchStorage();
    EXPECT_TRUE(status().isEmpty());
    // One writePlaylist per selected computer playlist, in list order: walk first, then run.
    button("pushButton_addToWatch")->click();
    ASSERT_EQ(writes.count(), 2);
    EXPECT_EQ(writes.at(0).at(0).value<IPlaylistPtr>(), walk);
    EXPECT_EQ(writes.at(1).at(0).value<IPlaylistPtr>(), run);
    // Only onWatch is on the watch list, so one removal is sent, and it names the watch's handle.
    button("pushButton_removeFromWatch")->click();
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(removals.at(0).at(0).value<IPlaylistPtr>(), onWatch);
    button("pushButton_eject")->click();
    EXPECT_EQ(ejects.count(), 1);

    // A full watch takes no more; a refresh under way is not asked for again.
    tab.onMaxWatchPlaylists(true);
    EXPECT_FALSE(button("pushButton_addToWatch")->isEnabled());
    EXPECT_TRUE(status().contains(QStringLiteral("as many playlists as it can")));
    tab.onMaxWatchPlaylists(false);
    EXPECT_TRUE(button("pushButton_addToWatch")->isEnabled());
    // While a refresh is under way its button is off; once it finishes, one click asks exactly
    // once.
    tab.onStartingRefreshComputerPlaylists();
    EXPECT_FALSE(button("pushButton_refresh")->isEnabled());
    tab.onFinishedRefreshComputerPlaylists();
    button("pushButton_refresh")->click();
    EXPECT_EQ(refreshes.count(), 1);

    // Without storage, eject is disabled and the whole watch list is greyed out.
    tab.onLostWatchStorage();
    EXPECT_FALSE(button("pushButton_eject")->isEnabled());
    EXPECT_FALSE(watchList()->isEnabled());
}

TEST_F(MusicTabTest, ALinkFollowsTheWatchsPlaylistUntilItGoes)
{
    const IPlaylistPtr computer = playlist(QStringLiteral("Walk"), false);
    const IPlaylistPtr first = playlist(QStringLiteral("Walk"), true);
    const IPlaylistPtr second = playlist(QStringLiteral("Walk"), true, 3);
    tab.onAddComputerPlaylist(computer);
    tab.onAddWatchPlaylist(first);
    tab.onAddWatchPlaylist(first);  // sent twice: shown once
    // Linking marks the computer row with the " - on the watch" suffix.
    tab.onLinkPlaylists(computer, first);
    EXPECT_EQ(texts(watchList()).size(), 1);
    EXPECT_TRUE(texts(computerList()).at(0).endsWith(QStringLiteral(" - on the watch")));

    // second has 3 tracks, so its row shows "3 track"; the count staying at 1 shows the row was
    // swapped, not added.
    tab.onReplaceWatchPlaylist(first, second);
    ASSERT_EQ(texts(watchList()).size(), 1);
    EXPECT_TRUE(texts(watchList()).at(0).contains(QStringLiteral("3 track")));
    // The old handle is gone: its removal changes nothing, the new one's unlinks.
    tab.onRemovePlaylistFromUI(first);
    EXPECT_EQ(texts(watchList()).size(), 1);
    EXPECT_TRUE(texts(computerList()).at(0).endsWith(QStringLiteral(" - on the watch")));
    tab.onRemovePlaylistFromUI(second);
    EXPECT_TRUE(texts(watchList()).isEmpty());
    EXPECT_FALSE(texts(computerList()).at(0).contains(QStringLiteral("on the watch")));

    // Relink with the old handle, then clear the watch list: clearing must drop the link as well
    // as the rows.
    tab.onAddWatchPlaylist(first);
    tab.onLinkPlaylists(computer, first);
    tab.onClearWatchPlaylists();
    EXPECT_FALSE(texts(computerList()).at(0).contains(QStringLiteral("on the watch")));
    tab.onClearComputerPlaylists();
    EXPECT_TRUE(texts(computerList()).isEmpty());
}

TEST_F(MusicTabTest, AnErrorStaysUntilTheNextRequest)
{
    tab.onGotWatchStorage();
    tab.onAddComputerPlaylist(playlist(QStringLiteral("Walk"), false));
    // Starting the write queue shows progress; an error then replaces it.
    tab.onWriteQueueStarted();
    EXPECT_TRUE(status().contains(QStringLiteral("Writing playlists")));
    tab.onWritePlaylistError(QStringLiteral("Walk"));
    EXPECT_TRUE(status().contains(QStringLiteral("\"Walk\" could not be written")));
    // Finishing the queue leaves the error in place instead of clearing the status.
    tab.onWriteQueueFinished();
    EXPECT_TRUE(status().contains(QStringLiteral("\"Walk\" could not be written")));
    // Each later error replaces the one before it.
    tab.onWatchFullError();
    EXPECT_TRUE(status().contains(QStringLiteral("enough free space")));
    tab.onRemovePlaylistError();
    EXPECT_TRUE(status().contains(QStringLiteral("could not be removed")));
    // The refresh click is the next request, and it empties the status.
    button("pushButton_refresh")->click();
    EXPECT_TRUE(status().isEmpty());
    // A successful eject shows the unplug message.
    tab.onEjectDone(true);
    EXPECT_TRUE(status().contains(QStringLiteral("safe to unplug")));
}
