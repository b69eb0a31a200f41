// A watch's music: the volume followed, format and eject touching only the program's own folder
// on it, and the playlists sent to the page, written and removed on the manager's own thread.
#include "MusicFiles.h"

#include "Ostrel/MusicManager.h"
#include "TarrowBase/SystemConfig.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Format and eject touch only the program's own music folder of the watch's own volume.
TEST(MusicManager, FormatEmptiesOnlyTheProgramsMusicFolder)
{
    // The manager's id is AB12CD34 and the watch's serial is ab12cd34, so the volume is only taken
    // if case is ignored.
    QTemporaryDir volume;
    QTemporaryDir elsewhere;
    MusicManager music(SessionID(L"AB12CD34"));
    QSignalSpy formatted(&music, &MusicManager::formatDone);
    // The count is checked right after the call: formatDone(false) is emitted at once when no
    // volume is known.
    music.onFormatStorage();  // no volume yet
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_FALSE(formatted.takeFirst().at(0).toBool());

    // A volume whose serial is not the manager's id is ignored: volume() stays empty.
    music.onStorageAdded({QStringLiteral("/dev/sdc1"), elsewhere.path(), QStringLiteral("other")});
    EXPECT_TRUE(music.volume().isEmpty());
    music.onStorageAdded({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    ASSERT_EQ(music.volume(), volume.path());

    // GPS.DAT at the volume's root stands for a file of the watch's own, which format must leave
    // in place.
    const QString folder = volume.filePath(QLatin1String(MusicManager::MUSIC_FOLDER));
    MusicFiles::write(folder + QStringLiteral("/Playlist 1/track.mp3"), "song");
    MusicFiles::write(volume.filePath(QStringLiteral("GPS.DAT")), "song");
    music.onFormatStorage();
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    // A link in the folder's place is removed, never followed.
    MusicFiles::write(elsewhere.filePath(QStringLiteral("keep.mp3")), "song");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The music folder is replaced by a link to another folder. Format must remove the link
    // itself, keeping keep.mp3 behind it and leaving no link at that path.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    music.onFormatStorage();
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(QStringLiteral("keep.mp3"))));
    EXPECT_FALSE(QFileInfo(folder).isSymLink());

    QSignalSpy ejected(&music, &MusicManager::ejectDone);
    // ejectDone(true) arrives before the call returns, and eject leaves the volume's other files
    // alone.
    music.onEjectStorage();
    ASSERT_EQ(ejected.count(), 1);
    EXPECT_TRUE(ejected.at(0).at(0).toBool());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    music.onStorageRemoved({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    EXPECT_TRUE(music.volume().isEmpty());
}

namespace
{
// storage() passes this id lower-cased as the serial, so every fixture test also relies on a
// case-insensitive match.
const QString MUID = QStringLiteral("AB12CD34");

// What the manager told the page, in order, and on which threads it did so.
class PageRecord
{
public:
    // Each connection is direct, so every lambda runs on the thread that emits. The mutex is
    // needed because the manager's thread writes the record while the test thread reads it.
    explicit PageRecord(MusicManager* aManager)
    {
        // An event is its signal's short name plus the playlist's name, if any. The playlist is
        // stored under that text, overwriting an earlier one, so handle() gives the latest
        // playlist of that event.
        const auto note = [this](const QString& aEvent, const IPlaylistPtr& aPlaylist = IPlaylistPtr()) {
            QMutexLocker lock(&iMutex);
            const QString event = aEvent + (aPlaylist ? QLatin1Char(' ') + aPlaylist->name() : QString());
            iEvents << event;
            iThreads << QThread::currentThread();
            if (aPlaylist)
                iHandles[event] = aPlaylist;
        };
        // Forcing direct connections makes QThread::currentThread() in note the emitter's thread,
        // which is what the final thread check of the first playlist test compares.
        const auto direct = Qt::DirectConnection;
        QObject::connect(
            aManager, &MusicManager::clearedComputerPlaylists, aManager, [=]() { note("clearedComputer"); }, direct);
        QObject::connect(
            aManager, &MusicManager::clearedWatchPlaylists, aManager, [=]() { note("clearedWatch"); }, direct);
        QObject::connect(
            aManager, &MusicManager::addedComputerPlaylist, aManager, [=](IPlaylistPtr p) { note("addedComputer", p); },
            direct);
        QObject::connect(
            aManager, &MusicManager::addedWatchPlaylist, aManager, [=](IPlaylistPtr p) { note("addedWatch", p); },
            direct);
        QObject::connect(
            aManager, &MusicManager::maxWatchPlaylists, aManager, [=](bool full) { note(full ? "full" : "notFull"); },
            direct);
        QObject::connect(
            aManager, &MusicManager::replacedWatchPlaylist, aManager,
            [=](IPlaylistPtr, IPlaylistPtr p) { note("replacedWatch", p); }, direct);
        // Records the computer playlist's name and the last element of the watch playlist's
        // location. For example, "link Walk => Walk" means the watch copy lives in a folder named
        // Walk.
        QObject::connect(
            aManager, &MusicManager::linkPlaylists, aManager,
            [=](IPlaylistPtr c, IPlaylistPtr w) {
                note(QStringLiteral("link %1 => %2").arg(c->name(), QFileInfo(w->location()).fileName()));
            },
            direct);
        QObject::connect(
            aManager, &MusicManager::gotWatchStorage, aManager, [=]() { note("gotStorage"); }, direct);
        QObject::connect(
            aManager, &MusicManager::lostWatchStorage, aManager, [=]() { note("lostStorage"); }, direct);
        QObject::connect(
            aManager, &MusicManager::ejectDone, aManager, [=](bool ok) { note(ok ? "ejected" : "ejectFailed"); },
            direct);
        // A reading is recorded as "space" only if free is positive and not above total. Any other
        // figure shows up as "badSpace" and breaks the expected event list.
        QObject::connect(
            aManager, &MusicManager::watchDiskSpaceChanged, aManager,
            [=](QString, qint64 free, qint64 total) { note(free > 0 && total >= free ? "space" : "badSpace"); },
            direct);
        QObject::connect(
            aManager, &MusicManager::writePlaylistError, aManager, [=](QString name) { note("writeError " + name); },
            direct);
        QObject::connect(
            aManager, &MusicManager::watchFullError, aManager, [=]() { note("fullError"); }, direct);
        QObject::connect(
            aManager, &MusicManager::removePlaylistError, aManager, [=]() { note("removeError"); }, direct);
        QObject::connect(
            aManager, &MusicManager::removePlaylistFromUI, aManager, [=](IPlaylistPtr p) { note("removedWatch", p); },
            direct);
        // "writing" and "written" bracket a write request, so take("written") waits until the
        // whole request is done.
        QObject::connect(
            aManager, &MusicManager::writeQueueStarted, aManager, [=]() { note("writing"); }, direct);
        QObject::connect(
            aManager, &MusicManager::writeQueueFinished, aManager, [=]() { note("written"); }, direct);
        QObject::connect(
            aManager, &MusicManager::startingRefreshComputerPlaylists, aManager, [=]() { note("refreshing"); }, direct);
        QObject::connect(
            aManager, &MusicManager::finishedRefreshComputerPlaylists, aManager, [=]() { note("refreshed"); }, direct);
    }

    // The events since the last call, once the last of them is there.
    QStringList take(const QString& aLast)
    {
        // The wait polls under the lock until aLast appears; on a time-out the expectation fails
        // but whatever arrived is still returned. Events recorded after the copy is taken go to
        // the next call.
        EXPECT_TRUE(waitFor([&]() {
            QMutexLocker lock(&iMutex);
            return iEvents.contains(aLast);
        })) << aLast.toStdString();
        QMutexLocker lock(&iMutex);
        const QStringList events = iEvents;
        iEvents.clear();
        return events;
    }
    QList<QThread*> threads() const
    {
        QMutexLocker lock(&iMutex);
        return iThreads;
    }
    // The playlist of the latest such event.
    IPlaylistPtr handle(const QString& aEvent) const
    {
        QMutexLocker lock(&iMutex);
        return iHandles.value(aEvent);
    }

private:
    // The lock is mutable so that the const accessors can take it.
    mutable QMutex iMutex;
    QStringList iEvents;
    QList<QThread*> iThreads;
    QMap<QString, IPlaylistPtr> iHandles;
};

// The desktop folders of a run: the computer's playlists in the documents folder's "Quelto Music".
class MusicManagerPlaylists : public ::testing::Test
{
protected:
    // The desktop folders are pointed into this run's temporary root. The assertion makes sure the
    // manager will scan exactly the folder computer() names.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        SystemConfig::SetDesktopFolders(root.filePath(QStringLiteral("data")),
                                        root.filePath(QStringLiteral("documents")),
                                        root.filePath(QStringLiteral("cache")), root.filePath(QStringLiteral("home")));
        ASSERT_EQ(SystemConfig::GetPlaylistFolderRoot(), computer());
        ASSERT_TRUE(QDir().mkpath(volume()));
    }

    // Clears the folders so that later tests do not see this run's removed temporary paths.
    void TearDown() override { SystemConfig::SetDesktopFolders(QString(), QString(), QString(), QString()); }

    QString computer() const { return root.filePath(QStringLiteral("documents/Quelto Music")); }
    QString volume() const { return root.filePath(QStringLiteral("volume")); }
    QString music() const { return volume() + QStringLiteral("/Quelto Music"); }
    MassStorageInfo storage() const { return {QStringLiteral("/dev/sdb1"), volume(), MUID.toLower()}; }

    QTemporaryDir root;
};

// A call of the manager's, queued to its own thread as the page's connections are.
template <typename F>
void ask(MusicManager* aManager, F aCall)
{
    // A queued call is posted to the event loop of the manager's thread, so calls made in a row
    // run there one after another, in the order they were made.
    QMetaObject::invokeMethod(aManager, aCall, Qt::QueuedConnection);
}
}

// The page's road through the manager on its own thread: the state sent when the view connects,
// a write, a write again, a removal, one that cannot be done, and the volume's going.
TEST_F(MusicManagerPlaylists, ThePagesRequestsAreDoneOnTheManagersThread)
{
    // The computer has one list, Walk, with two tracks of 4 and 2 bytes. The watch already holds a
    // playlist, Old, in its own folder.
    MusicFiles::write(computer() + QStringLiteral("/Walk.m3u"), "one.mp3\ntwo.mp3\n");
    MusicFiles::write(computer() + QStringLiteral("/one.mp3"), "1111");
    MusicFiles::write(computer() + QStringLiteral("/two.mp3"), "22");
    MusicFiles::write(music() + QStringLiteral("/Old/playlist.m3u8"), "#PLAYLIST:Old\n");

    auto* manager = new MusicManager(SessionID(MUID.toStdWString()));
    // The volume is given directly while the manager still lives on the test thread; the thread is
    // started only after the record is connected.
    manager->onStorageAdded(storage());  // known before the thread runs, as the window does it
    QThread thread;
    manager->moveToThread(&thread);
    PageRecord page(manager);
    thread.start();

    // This call is made from the test thread, yet the final check requires every event, these
    // included, to be emitted on the manager's thread.
    manager->connectedView();
    // The computer's lists are sent first, then the watch's, then whether the watch is full and
    // its space.
    EXPECT_EQ(page.take(QStringLiteral("refreshed")),
              QStringList({"gotStorage", "refreshing", "clearedComputer", "addedComputer Walk", "clearedWatch",
                           "addedWatch Old", "notFull", "space", "refreshed"}));
    const IPlaylistPtr walk = page.handle(QStringLiteral("addedComputer Walk"));
    ASSERT_TRUE(walk);

    // Tracks are copied in list order under three-digit prefixes, "001 one.mp3" then "002
    // two.mp3", with their bytes unchanged.
    ask(manager, [=]() { manager->onWritePlaylistToWatch(walk); });
    EXPECT_EQ(page.take(QStringLiteral("written")),
              QStringList({"writing", "addedWatch Walk", "link Walk => Walk", "notFull", "space", "written"}));
    EXPECT_EQ(MusicFiles::read(music() + QStringLiteral("/Walk/001 one.mp3")), QByteArray("1111"));
    EXPECT_EQ(MusicFiles::read(music() + QStringLiteral("/Walk/002 two.mp3")), QByteArray("22"));
    const IPlaylistPtr first = page.handle(QStringLiteral("addedWatch Walk"));

    // Writing the same list again replaces the watch copy rather than adding one, and hands out a
    // new handle.
    ask(manager, [=]() { manager->onWritePlaylistToWatch(walk); });
    EXPECT_EQ(page.take(QStringLiteral("written")),
              QStringList({"writing", "replacedWatch Walk", "link Walk => Walk", "notFull", "space", "written"}));
    const IPlaylistPtr second = page.handle(QStringLiteral("replacedWatch Walk"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);

    // The page may still hold the first handle: the playlist that took its place goes.
    ask(manager, [=]() { manager->onRemovePlaylistFromWatchAndQueue(first); });
    EXPECT_EQ(page.take(QStringLiteral("space")), QStringList({"removedWatch Walk", "notFull", "space"}));
    EXPECT_EQ(page.handle(QStringLiteral("removedWatch Walk")), second);
    EXPECT_FALSE(QFileInfo::exists(music() + QStringLiteral("/Walk")));

    // A list swapped for a link is not the program's: the playlist is left, and listed no more.
    const QString oldList = music() + QStringLiteral("/Old/playlist.m3u8");
    // The list file is moved out to the volume's root and a link put in its place. The removal
    // must report an error, relist the watch without Old, and leave the file the link points to.
    ASSERT_TRUE(QFile::rename(oldList, volume() + QStringLiteral("/list")));
    ASSERT_TRUE(QFile::link(volume() + QStringLiteral("/list"), oldList));
    const IPlaylistPtr old = page.handle(QStringLiteral("addedWatch Old"));
    ask(manager, [=]() { manager->onRemovePlaylistFromWatchAndQueue(old); });
    EXPECT_EQ(page.take(QStringLiteral("notFull")), QStringList({"removeError", "clearedWatch", "notFull"}));
    EXPECT_TRUE(QFileInfo::exists(volume() + QStringLiteral("/list")));

    // Once the volume is gone, a write reports writeError with the playlist's name and nothing
    // else.
    ask(manager, [=]() { manager->onStorageRemoved(storage()); });
    EXPECT_EQ(page.take(QStringLiteral("clearedWatch")), QStringList({"lostStorage", "clearedWatch"}));
    ask(manager, [=]() { manager->onWritePlaylistToWatch(walk); });
    EXPECT_EQ(page.take(QStringLiteral("writeError Walk")), QStringList({"writeError Walk"}));

    for (QThread* emitter : page.threads())
        EXPECT_EQ(emitter, &thread);
    // The manager lives on the thread, so its deletion is queued there rather than done from the
    // test thread.
    ask(manager, [=]() { delete manager; });
    thread.quit();
    ASSERT_TRUE(thread.wait(10000));
}

// An eject drops the playlists still waiting: none of them is written.
TEST_F(MusicManagerPlaylists, AnEjectDropsTheWritesStillWaiting)
{
    MusicFiles::write(computer() + QStringLiteral("/A.m3u"), "a.mp3\n");
    MusicFiles::write(computer() + QStringLiteral("/B.m3u"), "a.mp3\n");
    MusicFiles::write(computer() + QStringLiteral("/a.mp3"), "a");
    auto* manager = new MusicManager(SessionID(MUID.toStdWString()));
    manager->onStorageAdded(storage());
    QThread thread;
    manager->moveToThread(&thread);
    PageRecord page(manager);
    thread.start();
    manager->connectedView();
    page.take(QStringLiteral("refreshed"));

    // The semaphore starts with no resources, so the first queued call blocks the manager's
    // thread. The two writes and the eject are therefore all queued before any of them runs.
    QSemaphore busy;
    ask(manager, [&busy]() { busy.acquire(); });
    for (const char* name : {"addedComputer A", "addedComputer B"})
    {
        const IPlaylistPtr playlist = page.handle(QLatin1String(name));
        ask(manager, [=]() { manager->onWritePlaylistToWatch(playlist); });
    }
    ask(manager, [=]() { manager->onEjectStorage(); });
    busy.release();
    // A single writing/written pair with "ejected" between them and no addedWatch: the eject ran
    // first and both queued writes were dropped, so the music folder was never made.
    EXPECT_EQ(page.take(QStringLiteral("written")), QStringList({"writing", "ejected", "written"}));
    EXPECT_FALSE(QFileInfo::exists(music()));

    ask(manager, [=]() { delete manager; });
    thread.quit();
    ASSERT_TRUE(thread.wait(10000));
}

// A watch that holds as many playlists as it lists takes a replacement, not another playlist.
TEST_F(MusicManagerPlaylists, AFullWatchTakesNoOtherPlaylist)
{
    MusicFiles::write(computer() + QStringLiteral("/New.m3u"), "a.mp3\n");
    MusicFiles::write(computer() + QStringLiteral("/P001.m3u"), "a.mp3\n");
    MusicFiles::write(computer() + QStringLiteral("/a.mp3"), "a");
    // Fills the watch with MAX_WATCH_PLAYLISTS playlists named with three zero-padded digits, e.g.
    // i = 7 gives "P007". P001 is also a computer list.
    for (int i = 1; i <= MusicManager::MAX_WATCH_PLAYLISTS; ++i)
    {
        const QString name = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
        MusicFiles::write(music() + QLatin1Char('/') + name + QStringLiteral("/playlist.m3u8"),
                          "#PLAYLIST:" + name.toUtf8() + '\n');
    }
    // Here the manager stays on the test thread, so each call below emits its events before it
    // returns.
    MusicManager manager(SessionID(MUID.toStdWString()));
    manager.onStorageAdded(storage());
    PageRecord page(&manager);
    manager.connectedView();
    EXPECT_TRUE(page.take(QStringLiteral("refreshed")).contains(QStringLiteral("full")));

    // A new name on a full watch gives "full" and writeError, and no folder for New is made.
    manager.onWritePlaylistToWatch(page.handle(QStringLiteral("addedComputer New")));
    EXPECT_EQ(page.take(QStringLiteral("written")), QStringList({"writing", "full", "writeError New", "written"}));
    EXPECT_FALSE(QFileInfo::exists(music() + QStringLiteral("/New")));
    // P001 matches a playlist already on the watch, so it is written as a replacement: the watch
    // stays full rather than being refused.
    manager.onWritePlaylistToWatch(page.handle(QStringLiteral("addedComputer P001")));
    EXPECT_EQ(page.take(QStringLiteral("written")),
              QStringList({"writing", "replacedWatch P001", "link P001 => P001", "full", "space", "written"}));
}
