// The program's music folder on a watch's volume: what is written arrives whole and under safe
// names, and neither writing nor removing reaches anything outside that folder.
#include "MusicFiles.h"

#include "Ostrel/M3uFile.h"
#include "Ostrel/Playlist.h"
#include "Ostrel/WatchMusicFolder.h"
#include "support/FileOverrides.h"

#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using MusicFiles::read;
using MusicFiles::tree;
using MusicFiles::treeOutside;
using Result = WatchMusicFolder::Result;

namespace
{
// A volume and, beside it, the user's tracks and a folder that nothing may touch.
class WatchMusicFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        MusicFiles::write(volume() + QStringLiteral("/GPS.DAT"), "watch's own");
        MusicFiles::write(outside() + QStringLiteral("/victim.mp3"), "keep me");
    }

    QString volume() const { return root.filePath(QStringLiteral("volume")); }
    QString outside() const { return root.filePath(QStringLiteral("outside")); }
    QString music() const { return volume() + QLatin1Char('/') + QLatin1String(WatchMusicFolder::FOLDER_NAME); }

    // A track of the computer's with the given bytes.
    QString track(const QString& aRelative, const QByteArray& aBytes)
    {
        const QString path = root.filePath(QStringLiteral("computer/") + aRelative);
        MusicFiles::write(path, aBytes);
        return path;
    }

    static IPlaylistPtr playlist(const QString& aName, const QStringList& aTracks)
    {
        return IPlaylistPtr(new Playlist(aName, QStringLiteral("/computer/list.m3u"), aTracks, 0, 0, false));
    }

    IPlaylistPtr written(const WatchMusicFolder& aFolder, const IPlaylistPtr& aPlaylist,
                         const IPlaylistPtr& aReplaced = IPlaylistPtr())
    {
        IPlaylistPtr onWatch;
        EXPECT_EQ(aFolder.write(*aPlaylist, aReplaced, onWatch), Result::Written) << aPlaylist->name().toStdString();
        return onWatch;
    }

    QTemporaryDir root;
};

// Names relative to the music folder: no element hidden, none longer than the bound.
void expectSafeNames(const QMap<QString, QByteArray>& aTree)
{
    for (auto it = aTree.cbegin(); it != aTree.cend(); ++it)
    {
        for (const QString& element : it.key().split(QLatin1Char('/')))
        {
            EXPECT_FALSE(element.startsWith(QLatin1Char('.'))) << it.key().toStdString();
            EXPECT_LE(element.size(), WatchMusicFolder::MAX_NAME_LENGTH) << it.key().toStdString();
        }
    }
}
}

TEST(WatchMusicFolderNames, NamesAreMadeSafe)
{
    struct Case
    {
        QString name;
        QString safe;
    };
    const QString longStem = QString(80, QLatin1Char('x'));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x8e\xb5");  // two UTF-16 units
    const Case cases[] = {
        {QStringLiteral("Road trip.mp3"), QStringLiteral("Road trip.mp3")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_.._etc_passwd")},
        {QStringLiteral(".."), QStringLiteral("fallback")},
        {QStringLiteral(" . . "), QStringLiteral("fallback")},
        {QString(), QStringLiteral("fallback")},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("C:\\Music\\a?.mp3."), QStringLiteral("C__Music_a_.mp3")},
        {QStringLiteral("tab\there\x7f|<>*\""), QStringLiteral("tab_here______")},
        {longStem + QStringLiteral(".flac"), QString(59, QLatin1Char('x')) + QStringLiteral(".flac")},
        {longStem + QStringLiteral(".notatype1"), QString(64, QLatin1Char('x'))},
        // Cut between the halves of a pair: the pair goes whole.
        {QString(63, QLatin1Char('a')) + emoji + QStringLiteral("tail"), QString(63, QLatin1Char('a'))},
    };
    for (const Case& c : cases)
    {
        const QString safe = WatchMusicFolder::safeName(c.name, QStringLiteral("fallback"));
        EXPECT_EQ(safe, c.safe) << c.name.toStdString();
        EXPECT_LE(safe.size(), WatchMusicFolder::MAX_NAME_LENGTH);
    }
}

TEST_F(WatchMusicFolderTest, APlaylistArrivesWithItsTracksAndReplacesOneOfTheSameName)
{
    const WatchMusicFolder folder(volume() + QLatin1Char('/'));  // as a mount point may come
    EXPECT_EQ(folder.path(), music());
    EXPECT_TRUE(folder.playlists().isEmpty());

    // Two tracks of the same file name from two folders, and one that is gone.
    const IPlaylistPtr mix = playlist(QStringLiteral("Mix"), {track(QStringLiteral("a/song.mp3"), "first"),
                                                              track(QStringLiteral("b/song.mp3"), "second"),
                                                              root.filePath(QStringLiteral("computer/gone.mp3"))});
    const IPlaylistPtr onWatch = written(folder, mix);
    ASSERT_TRUE(onWatch);
    EXPECT_TRUE(onWatch->onWatch());
    EXPECT_EQ(onWatch->name(), QStringLiteral("Mix"));
    EXPECT_EQ(onWatch->location(), music() + QStringLiteral("/Mix"));
    EXPECT_EQ(onWatch->tracks(), QStringList({music() + QStringLiteral("/Mix/001 song.mp3"),
                                              music() + QStringLiteral("/Mix/002 song.mp3")}));
    EXPECT_EQ(onWatch->bytes(), 11);
    EXPECT_EQ(read(onWatch->tracks().at(0)), QByteArray("first"));
    EXPECT_EQ(read(onWatch->tracks().at(1)), QByteArray("second"));
    M3uFile list;
    list.parse(read(music() + QStringLiteral("/Mix/playlist.m3u8")));
    EXPECT_EQ(list.title, QStringLiteral("Mix"));
    EXPECT_EQ(list.entries, QStringList({QStringLiteral("001 song.mp3"), QStringLiteral("002 song.mp3")}));

    const QList<IPlaylistPtr> listed = folder.playlists();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0)->tracks(), onWatch->tracks());

    // Written again with other tracks: the old tracks go, the new ones take the folder.
    const IPlaylistPtr again = written(folder,
                                       playlist(QStringLiteral("Mix"), {track(QStringLiteral("c.ogg"), "third")}),
                                       onWatch);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->tracks(), QStringList({music() + QStringLiteral("/Mix/001 c.ogg")}));
    EXPECT_EQ(tree(music()).keys(), QStringList({QStringLiteral("Mix"), QStringLiteral("Mix/001 c.ogg"),
                                                 QStringLiteral("Mix/playlist.m3u8")}));

    // Nothing to copy, or no volume: nothing written.
    IPlaylistPtr none;
    EXPECT_EQ(folder.write(*playlist(QStringLiteral("Empty"), {outside()}), IPlaylistPtr(), none), Result::NoTracks);
    EXPECT_EQ(WatchMusicFolder(QString()).write(*mix, IPlaylistPtr(), none), Result::NoVolume);
    EXPECT_EQ(WatchMusicFolder(root.filePath(QStringLiteral("unplugged"))).write(*mix, IPlaylistPtr(), none),
              Result::NoVolume);
    EXPECT_FALSE(none);
    EXPECT_EQ(folder.playlists().size(), 1);
}

// Hostile names in the playlist and its tracks, then the removal of all of them: only the music
// folder changes, under safe names, and it is empty again at the end.
TEST_F(WatchMusicFolderTest, HostileNamesStayInsideTheMusicFolder)
{
    const WatchMusicFolder folder(volume());
    const QStringList names = {
        QStringLiteral("../../outside"), QStringLiteral("/etc/cron.d/x"), QStringLiteral(".."),
        QStringLiteral(".hidden"),       QStringLiteral("GPS.DAT"),       QString(300, QLatin1Char('n')),
        QStringLiteral("a\nb")};
    const QStringList tracks = {track(QStringLiteral("..."), "dots"), track(QStringLiteral(".profile"), "hidden"),
                                track(QStringLiteral("x/playlist.m3u8"), "not a list"),
                                track(QString(200, QLatin1Char('t')) + QStringLiteral(".mp3"), "long")};
    const QMap<QString, QByteArray> before = treeOutside(root.path(), music());
    QList<IPlaylistPtr> onWatch;
    for (const QString& name : names)
        onWatch << written(folder, playlist(name, tracks));
    ASSERT_EQ(folder.playlists().size(), names.size());
    for (const IPlaylistPtr& playlist : onWatch)
    {
        ASSERT_TRUE(playlist);
        EXPECT_EQ(playlist->tracks().size(), tracks.size());
    }
    EXPECT_EQ(treeOutside(root.path(), music()), before);
    expectSafeNames(tree(music()));

    for (const IPlaylistPtr& playlist : onWatch)
        EXPECT_TRUE(folder.remove(*playlist));
    EXPECT_TRUE(tree(music()).isEmpty());
    EXPECT_EQ(treeOutside(root.path(), music()), before);
}

// Links planted in the music folder, in a playlist's folder and in place of the music folder are
// not the program's: never written through, never followed, never removed.
TEST_F(WatchMusicFolderTest, PlantedLinksAreNeverFollowed)
{
    const WatchMusicFolder folder(volume());
    const IPlaylistPtr mix = playlist(QStringLiteral("Mix"),
                                      {track(QStringLiteral("a.mp3"), "a"), track(QStringLiteral("b.mp3"), "b")});
    // Where the playlist would go, a link to the outside: it goes beside it.
    ASSERT_TRUE(QDir().mkpath(music()));
    ASSERT_TRUE(QFile::link(outside(), music() + QStringLiteral("/Mix")));
    const IPlaylistPtr onWatch = written(folder, mix);
    ASSERT_TRUE(onWatch);
    EXPECT_EQ(onWatch->location(), music() + QStringLiteral("/Mix 2"));
    EXPECT_EQ(folder.playlists().size(), 1);

    // A track swapped for a link to the outside, and the list edited to name outside files.
    const QString mine = onWatch->location();
    ASSERT_TRUE(QFile::remove(mine + QStringLiteral("/002 b.mp3")));
    ASSERT_TRUE(QFile::link(outside() + QStringLiteral("/victim.mp3"), mine + QStringLiteral("/002 b.mp3")));
    MusicFiles::write(mine + QStringLiteral("/playlist.m3u8"),
                      "001 a.mp3\n002 b.mp3\n../Mix/victim.mp3\n" + QFile::encodeName(outside()) + "/victim.mp3\n");
    // Left by a write cut short: removed at the next listing, unless it is a link.
    MusicFiles::write(music() + QStringLiteral("/.partial-abc123/001 a.mp3"), "half");
    ASSERT_TRUE(QFile::link(outside(), music() + QStringLiteral("/.partial-link")));
    const QMap<QString, QByteArray> outsideBefore = tree(outside());
    ASSERT_EQ(folder.playlists().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(music() + QStringLiteral("/.partial-abc123")));

    EXPECT_TRUE(folder.remove(*onWatch));
    EXPECT_EQ(tree(outside()), outsideBefore);
    EXPECT_EQ(read(outside() + QStringLiteral("/victim.mp3")), QByteArray("keep me"));
    // The link is not ours: it stays, and so does the folder that holds it.
    EXPECT_TRUE(QFileInfo(mine + QStringLiteral("/002 b.mp3")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/001 a.mp3")));
    EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/playlist.m3u8")));

    // The music folder itself a link to the outside: nothing is listed, written or removed there.
    ASSERT_TRUE(QDir(music()).removeRecursively());
    MusicFiles::write(outside() + QStringLiteral("/Mix/playlist.m3u8"), "victim.mp3\n");
    ASSERT_TRUE(
        QFile::rename(outside() + QStringLiteral("/victim.mp3"), outside() + QStringLiteral("/Mix/victim.mp3")));
    ASSERT_TRUE(QFile::link(outside(), music()));
    const QMap<QString, QByteArray> linkedBefore = tree(outside());
    EXPECT_TRUE(folder.playlists().isEmpty());
    IPlaylistPtr none;
    EXPECT_EQ(folder.write(*mix, IPlaylistPtr(), none), Result::Failed);
    const Playlist planted(QStringLiteral("Mix"), music() + QStringLiteral("/Mix"), {}, 0, 0, true);
    EXPECT_FALSE(folder.remove(planted));
    EXPECT_EQ(tree(outside()), linkedBefore);
}

// A removal takes only what the playlist's list names: a file of the user's keeps the folder.
TEST_F(WatchMusicFolderTest, ARemovalLeavesFilesThatAreNotThePlaylists)
{
    const WatchMusicFolder folder(volume());
    const IPlaylistPtr onWatch = written(folder,
                                         playlist(QStringLiteral("Run"), {track(QStringLiteral("a.mp3"), "a")}));
    ASSERT_TRUE(onWatch);
    MusicFiles::write(onWatch->location() + QStringLiteral("/notes.txt"), "mine");
    EXPECT_TRUE(folder.remove(*onWatch));
    EXPECT_EQ(tree(music()).keys(), QStringList({QStringLiteral("Run"), QStringLiteral("Run/notes.txt")}));
    // A playlist of another folder is not this folder's to remove.
    const Playlist elsewhere(QStringLiteral("Run"), outside(), {}, 0, 0, true);
    EXPECT_FALSE(folder.remove(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(outside() + QStringLiteral("/victim.mp3")));
}

// Too little space, or a track that cannot be read: nothing of the playlist is left on the volume.
TEST_F(WatchMusicFolderTest, AWriteThatCannotFinishLeavesNothing)
{
    const WatchMusicFolder folder(volume());
    // A sparse track larger than the volume's free space.
    const QString big = track(QStringLiteral("big.flac"), QByteArray());
    QFile file(big);
    const qint64 free = QStorageInfo(root.path()).bytesAvailable();
    if (!file.resize(free + 1024 * 1024 * 1024))
        GTEST_SKIP() << "no sparse file of that size here";
    IPlaylistPtr none;
    EXPECT_EQ(folder.write(*playlist(QStringLiteral("Big"), {track(QStringLiteral("a.mp3"), "a"), big}), IPlaylistPtr(),
                           none),
              Result::NoSpace);
    ASSERT_TRUE(file.remove());

    const QString locked = track(QStringLiteral("locked.mp3"), "secret");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    Result result = Result::Written;
    ASSERT_TRUE(runWithoutFileOverrides([&]() {
        result = folder.write(*playlist(QStringLiteral("Locked"), {track(QStringLiteral("b.mp3"), "b"), locked}),
                              IPlaylistPtr(), none);
    }));
    EXPECT_EQ(result, Result::Failed);
    EXPECT_FALSE(none);
    EXPECT_TRUE(tree(music()).isEmpty());
}
