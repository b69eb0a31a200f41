// The program-wide music settings: where the computer's playlists are looked for, and the record
// that a music watch was seen, kept in the settings file for later starts.
#include "ShellFolders.h"

#include "support/FileBytes.h"

#include <QSettings>

#include <gtest/gtest.h>

TEST(MusicSettings, ThePlaylistFolderIsTheOneChosenInThePreferences)
{
    ShellFolders folders;
    folders.useInThisProcess();
    const QString fallback = folders.home() + QStringLiteral("/Quelto Music");
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), fallback);
    struct Case
    {
        const char* chosen;
        QString root;
    };
    const Case cases[] = {
        {"/media/music/", QStringLiteral("/media/music")},
        {"/srv/a/../lists", QStringLiteral("/srv/lists")},
        {"relative/lists", fallback},
        {"", fallback},
    };
    for (const Case& c : cases)
    {
        // As the preferences dialog writes it, while the program runs.
        ASSERT_TRUE(TarrowIni::SetKeyValue(QStringLiteral("App"), QStringLiteral("PlaylistFolderRoot"),
                                           QLatin1String(c.chosen)));
        EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), c.root) << c.chosen;
    }
}

TEST(MusicSettings, ASeenMusicWatchIsWrittenBackToTheSettingsFile)
{
    ShellFolders folders;
    folders.useInThisProcess();
    const QString path = SystemConfig::GetSettingsFileName();

    // No file yet: one is made.
    SystemConfig::SetSeenMusicWatch();
    EXPECT_TRUE(SystemConfig::GetSeenMusicWatch());
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("System/SeenMusicWatch")).toString(),
              QStringLiteral("true"));

    // The other keys stay; once written, the file is not written again.
    folders.write(QStringLiteral("StridelyDesk.ini"),
                  "[System]\nDefaultConfigUrl=http://127.0.0.1:9/config\n[Force]\nSHOW-MUSIC=true\n");
    SystemConfig::SetSeenMusicWatch();
    {
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("System/SeenMusicWatch")).toString(), QStringLiteral("true"));
        EXPECT_EQ(settings.value(QStringLiteral("System/DefaultConfigUrl")).toString(),
                  QStringLiteral("http://127.0.0.1:9/config"));
        EXPECT_EQ(settings.value(QStringLiteral("Force/SHOW-MUSIC")).toString(), QStringLiteral("true"));
    }
    const QByteArray written = fileDigest(path);
    SystemConfig::SetSeenMusicWatch();
    EXPECT_EQ(fileDigest(path), written);

    // A file that cannot be read is the user's to mend: left as it is.
    folders.write(QStringLiteral("StridelyDesk.ini"), literalBytes("[System]\nPingPort=4\0\0\n"));
    const QByteArray damaged = fileDigest(path);
    SystemConfig::SetSeenMusicWatch();
    EXPECT_EQ(fileDigest(path), damaged);
}
