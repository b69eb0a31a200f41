// A watch's music volume: format and eject touch only the program's own folder on it.
#include "Ostrel/MusicManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
void writeFile(const QString& aPath)
{
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("song");
}
}

// Format and eject touch only the program's own music folder of the watch's own volume.
TEST(MusicManager, FormatEmptiesOnlyTheProgramsMusicFolder)
{
    QTemporaryDir volume;
    QTemporaryDir elsewhere;
    MusicManager music(SessionID(L"AB12CD34"));
    QSignalSpy formatted(&music, &MusicManager::formatDone);
    music.onFormatStorage();  // no volume yet
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_FALSE(formatted.takeFirst().at(0).toBool());

    music.onStorageAdded({QStringLiteral("/dev/sdc1"), elsewhere.path(), QStringLiteral("other")});
    EXPECT_TRUE(music.volume().isEmpty());
    music.onStorageAdded({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    ASSERT_EQ(music.volume(), volume.path());

    const QString folder = volume.filePath(QLatin1String(MusicManager::MUSIC_FOLDER));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Playlist 1")));
    writeFile(folder + QStringLiteral("/Playlist 1/track.mp3"));
    writeFile(volume.filePath(QStringLiteral("GPS.DAT")));
    music.onFormatStorage();
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    // A link in the folder's place is removed, never followed.
    writeFile(elsewhere.filePath(QStringLiteral("keep.mp3")));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    music.onFormatStorage();
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(QStringLiteral("keep.mp3"))));
    EXPECT_FALSE(QFileInfo(folder).isSymLink());

    QSignalSpy ejected(&music, &MusicManager::ejectDone);
    music.onEjectStorage();
    ASSERT_EQ(ejected.count(), 1);
    EXPECT_TRUE(ejected.at(0).at(0).toBool());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    music.onStorageRemoved({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    EXPECT_TRUE(music.volume().isEmpty());
}
