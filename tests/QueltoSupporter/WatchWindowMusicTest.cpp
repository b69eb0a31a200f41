// The music tab of the watch window: which watches get it, where it sits and how wide the tabs
// are then, and its road through the watch's music manager to the watch's volume and back.
#include "Screenshots.h"
#include "WatchWindow/WatchMusicTab.h"
#include "WatchWindowFixture.h"

#include "Ostrel/MusicManager.h"
#include "OstrelUI/MusicTab.h"
#include "support/EmulatedWatchFolder.h"

#include <QDirIterator>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

namespace
{
// Helpers find widgets by object name; musicTab() is null while the window has no MUSIC tab, so
// list() and button() may only be called once that tab exists.
class WatchWindowMusic : public WatchWindowOnServer
{
protected:
    QTabWidget* tabs() const { return child<QTabWidget>("watchTabs"); }
    MusicTab* musicTab() const { return window->findChild<MusicTab*>(); }
    QListWidget* list(const char* aName) const { return musicTab()->findChild<QListWidget*>(QLatin1String(aName)); }
    QPushButton* button(const char* aName) const { return musicTab()->findChild<QPushButton*>(QLatin1String(aName)); }

    bool seenMusicWatchInSettingsFile() const
    {
        // The settings file is read directly, not through the SystemConfig getter, so this checks
        // what was written to disk rather than what is held in memory.
        QSettings settings(SystemConfig::GetSettingsFileName(), QSettings::IniFormat);
        return settings.value(QStringLiteral("System/SeenMusicWatch")).toString() == QLatin1String("true");
    }
};

// Every file below the folder with its bytes, links not followed.
QMap<QString, QByteArray> filesBelow(const QString& aRoot)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(aRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        // Keys are relative to the root, such as "Quelto Music/Morning run/001 one.mp3"; a file
        // that cannot be opened still appears, with "?" as its bytes, so a comparison still sees
        // it. Only files are listed, so an empty folder left behind does not change the map.
        files[QDir(aRoot).relativeFilePath(file.fileName())] = file.open(QIODevice::ReadOnly) ? file.readAll() : "?";
    }
    return files;
}
}

TEST(WatchMusicTab, TheTabWidthRuleIsNarrowedWhereverItMatches)
{
    struct Case
    {
        const char* styleSheet;
        const char* narrowed;
    };
    // Any "width:" rule, including min-width, with a px value becomes "width: 216px", with the
    // spacing made even. "Width" with a capital letter and "width: auto" are left alone, and an
    // empty sheet stays empty.
    const Case cases[] = {
        {"QTabBar::tab { width: 325px; }", "QTabBar::tab { width: 216px; }"},
        {"QTabBar::tab { width:325px; }", "QTabBar::tab { width: 216px; }"},
        {"QTabBar::tab { min-width:  80px; width: 325px }", "QTabBar::tab { min-width: 216px; width: 216px }"},
        {"QTabBar::tab { Width: 325px; height: 30px; width: auto }",
         "QTabBar::tab { Width: 325px; height: 30px; width: auto }"},
        {"", ""},
    };
    // The input sheet is streamed into the failure message so that a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(WatchMusicTab::narrowedTabStyle(QLatin1String(c.styleSheet)), QLatin1String(c.narrowed))
            << c.styleSheet;
}

// A music watch, and any watch but a golf watch when "SHOW-MUSIC" is set, gets the MUSIC tab
// between WATCH and UPLOAD & EXPORT, with three narrower tabs; the others keep their two tabs.
TEST_F(WatchWindowMusic, MusicWatchesGetTheMusicTabBetweenTheOtherTwo)
{
    struct Case
    {
        const char* name;
        unsigned product;
        bool showMusic;
        bool musicTab;
    };
    // A golf watch gets no MUSIC tab even when SHOW-MUSIC is set; a music watch gets the tab
    // without that setting.
    const Case cases[] = {
        {"music watch", MUSIC_WATCH, false, true},
        {"other watch with SHOW-MUSIC", PLAIN_WATCH, true, true},
        {"other watch", PLAIN_WATCH, false, false},
        {"golf watch with SHOW-MUSIC", GOLF_WATCH, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case makes a fresh window under its own settings and closes it at the end, so no
        // case sees the tabs of the one before.
        useSettings(c.showMusic ? QStringList({QStringLiteral("SHOW-MUSIC")}) : QStringList());
        makeWindow();
        window->setDeviceInfo(deviceOf(c.product));
        // The style is read after setDeviceInfo, because the tabs and their width follow the
        // device that is set there.
        const QString style = tabs()->styleSheet();
        if (c.musicTab)
        {
            ASSERT_EQ(tabs()->count(), 3);
            EXPECT_EQ(tabs()->widget(0), child<QWidget>("tab_watch"));
            EXPECT_EQ(tabs()->tabText(1), QStringLiteral("MUSIC"));
            EXPECT_EQ(tabs()->widget(2), child<QWidget>("tab_export"));
            ASSERT_NE(musicTab(), nullptr);
            // The MUSIC tab's page is a container that holds the MusicTab with zero margins, not
            // the MusicTab itself.
            QWidget* container = tabs()->widget(1);
            EXPECT_EQ(musicTab()->parentWidget(), container);
            EXPECT_EQ(container->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
            // With three tabs, each tab's 325px width is rewritten to 216px, and no 325 is left
            // anywhere in the sheet.
            EXPECT_TRUE(style.contains(QStringLiteral("width: 216px;")));
            EXPECT_FALSE(style.contains(QStringLiteral("325")));
            EXPECT_TRUE(SystemConfig::GetSeenMusicWatch());
            // Kept for the next start's preferences dialog.
            EXPECT_TRUE(seenMusicWatchInSettingsFile());
        }
        else
        {
            EXPECT_EQ(tabs()->count(), 2);
            EXPECT_EQ(musicTab(), nullptr);
            EXPECT_EQ(tabs()->indexOf(child<QWidget>("tab_export")), 1);
            EXPECT_TRUE(style.contains(QStringLiteral("width: 325px;")));
            // A window with only two tabs must not record that a music watch has been seen.
            EXPECT_FALSE(seenMusicWatchInSettingsFile());
        }
        closeWindow();
    }
}

// A computer playlist, picked on the page, reaches the watch's volume with its tracks through the
// manager's thread; removed again it leaves the volume as it was. The page's picture is kept.
TEST_F(WatchWindowMusic, APlaylistReachesTheWatchsVolumeWithItsTracks)
{
    EmulatedWatchFolder watches;
    const QString muid = QString::fromStdWString(WATCH.getUniqueWString());
    // The mass-storage volume is added under the watch's unique id, the same id that is given to
    // onStorageAdded below.
    const QString volume = watches.addMassStorage(muid);
    const QString computer = SystemConfig::GetPlaylistFolderRoot();
    ASSERT_EQ(computer, folders.home() + QStringLiteral("/Quelto Music"));
    ASSERT_TRUE(QDir().mkpath(computer + QStringLiteral("/tracks")));
    const auto writeFile = [](const QString& aPath, const QByteArray& aBytes) {
        QFile file(aPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aBytes);
    };
    // A file of the watch's own that is not music; the snapshot and the final comparison check
    // that it survives untouched.
    writeFile(volume + QStringLiteral("/GPS.DAT"), "the watch's own");
    // Two playlists, one .m3u with an #EXTM3U header and one .m3u8, whose track paths are relative
    // to the playlist folder.
    writeFile(computer + QStringLiteral("/Morning run.m3u"), "#EXTM3U\ntracks/one.mp3\ntracks/two.mp3\n");
    writeFile(computer + QStringLiteral("/Cool down.m3u8"), "tracks/two.mp3\n");
    writeFile(computer + QStringLiteral("/tracks/one.mp3"), QByteArray(3000, '1'));
    writeFile(computer + QStringLiteral("/tracks/two.mp3"), QByteArray(5000, '2'));
    const QMap<QString, QByteArray> volumeBefore = filesBelow(volume);
    // The volume is announced as mounted, with a trailing slash on its path, under the same unique
    // id.
    storage.onStorageAdded({QStringLiteral("/dev/sdz1"), volume + QLatin1Char('/'), muid});

    makeWindow();
    window->setDeviceInfo(deviceOf(MUSIC_WATCH));
    ASSERT_NE(musicTab(), nullptr);
    QListWidget* computerList = list("listWidget_computerPlaylists");
    QListWidget* watchList = list("listWidget_watchPlaylists");
    // The lists fill asynchronously, so the test waits for both playlists and for the watch list
    // to become enabled. Cool down is listed first, which makes Morning run item 1.
    ASSERT_TRUE(waitFor([&]() { return computerList->count() == 2 && watchList->isEnabled(); }));
    EXPECT_TRUE(computerList->item(1)->text().startsWith(QStringLiteral("Morning run (2 tracks")));

    computerList->item(1)->setSelected(true);
    button("pushButton_addToWatch")->click();
    // Refresh being enabled again marks the end of the copy run on the manager's thread.
    ASSERT_TRUE(waitFor([&]() { return watchList->count() == 1 && button("pushButton_refresh")->isEnabled(); }));
    const QString music = volume + QStringLiteral("/Quelto Music/Morning run");
    // The tracks are renamed with their playlist position ("001 ", "002 ") and sit beside a new
    // playlist.m3u8; the map's keys come out sorted.
    EXPECT_EQ(filesBelow(music).keys(), QStringList({QStringLiteral("001 one.mp3"), QStringLiteral("002 two.mp3"),
                                                     QStringLiteral("playlist.m3u8")}));
    // Track bytes are copied unchanged: 5000 bytes of '2'.
    EXPECT_EQ(filesBelow(music).value(QStringLiteral("002 two.mp3")), QByteArray(5000, '2'));
    QLabel* status = musicTab()->findChild<QLabel*>(QStringLiteral("label_status"));
    ASSERT_TRUE(waitFor([&]() {
        return computerList->item(1)->text().endsWith(QStringLiteral("on the watch")) && status->text().isEmpty();
    }));
    EXPECT_FALSE(musicTab()->findChild<QLabel*>(QStringLiteral("label_watchSpace"))->text().isEmpty());
    // The music tab is shown at the window's maximum size for the screenshot.
    tabs()->setCurrentIndex(1);
    window->resize(window->maximumSize());
    window->show();
    keepScreenshot(*window, QStringLiteral("WatchMainWindow_music_tab"));

    watchList->item(0)->setSelected(true);
    button("pushButton_removeFromWatch")->click();
    ASSERT_TRUE(waitFor([&]() { return watchList->count() == 0; }));
    // Removing the playlist leaves exactly the files from before, GPS.DAT included. Empty folders
    // would not show up in this comparison.
    EXPECT_EQ(filesBelow(volume), volumeBefore);
    EXPECT_FALSE(computerList->item(1)->text().contains(QStringLiteral("on the watch")));

    // Ejecting reports through the status label once the volume may be unplugged.
    button("pushButton_eject")->click();
    EXPECT_TRUE(waitFor([&]() { return status->text().contains(QStringLiteral("safe to unplug")); }));
}
