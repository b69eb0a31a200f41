// A damaged prefs.ini: what could not be read is named in the log (lines by number, never their
// text), what it held keeps its default, and the file is never written over.
#include "TarrowCore/TarrowIni.h"
#include "TarrowBase/SystemConfig.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Every lookup and write in both tests goes to this one section.
const QString ENVIRONMENT = QStringLiteral("Environment");
}

TEST(TarrowIni, ADamagedFileIsLoggedReadAsFarAsItCanAndNeverWrittenOver)
{
    // Each row builds one damaged file and names what the single log line for that file must say.
    struct Case
    {
        const char* name;
        QByteArray text;
        qint64 zeros;  // sparse zeros after the text
        const char* ignored;  // what the log names
        bool localeKept;  // the good line before the damage is read
    };
    // A null ignored selects the whole-file message instead of one naming lines. The last row has
    // no text, only zeros, so its damage is size, not a bad line.
    const Case cases[] = {
        {"garbage bytes", literalBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n"), 0, "lines 1, 2, 3", false},
        {"cut in the middle of a line", "[Environment]\nLocale=de\nPingHo", 0, "line 3", true},
        {"cut in the middle of a section", "[Environment]\nLocale=de\n[Conf", 0, "line 3", true},
        {"a line that is not Key=Value", "[Environment]\nPingHost 127.0.0.1\nLocale=de\n", 0, "line 2", true},
        {"64 MiB of zeros", QByteArray(), 64 * 1024 * 1024, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // All desktop folders point at the fresh temporary folder, so GetFileName resolves inside
        // it and no case sees another's file.
        SystemConfig::SetDesktopFolders(folder.path(), folder.path(), folder.path(), folder.path());
        const QString path = TarrowIni::GetFileName();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.text), c.text.size());
            // Resize pads with zeros after the text. For the last row that is 0 + 67108864 bytes;
            // for the others the size stays the text's own.
            ASSERT_TRUE(file.resize(c.text.size() + c.zeros));
        }
        // The digest is taken before Reload, so a write during loading would show as well as a
        // later one.
        const QByteArray before = fileDigest(path);
        LogCapture log;
        TarrowIni::Reload();

        QString value;
        // No row holds PingHost on a readable Key=Value line: it is cut off in one row and lacks
        // '=' in another.
        EXPECT_FALSE(TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), value));
        // In the Key=Value row, Locale comes after the bad line and is still read, so reading goes
        // on past damage.
        EXPECT_EQ(TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("Locale"), value), c.localeKept);
        const QString expected =
            c.ignored != nullptr
                ? QStringLiteral("Ignored %1 of %2 (not a [Section] or Key=Value line); the defaults stay for what "
                                 "they held, the file is left as it is")
                      .arg(QLatin1String(c.ignored), path)
                : QStringLiteral("Ignored the whole file %1 (larger than %2 bytes); the defaults stay, the file is "
                                 "left as it is")
                      .arg(path)
                      .arg(IniFile::MAX_FILE_BYTES);
        // Exactly one TarrowIni line is expected per case, never one per bad line.
        EXPECT_EQ(log.texts(QStringLiteral("TarrowIni")), QStringList({expected}));

        // A change lives in this run only: writing would drop what the user may still mend.
        EXPECT_FALSE(TarrowIni::SetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), QStringLiteral("127.0.0.1")));
        // SetKeyValue reports false, yet the value is held in memory for this run.
        EXPECT_TRUE(TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), value));
        EXPECT_FALSE(TarrowIni::WritePreferences());
        EXPECT_EQ(fileDigest(path), before);
        EXPECT_EQ(QFileInfo(path).size(), c.text.size() + c.zeros);
    }
    // The folders are reset and reloaded, so later tests do not read this temporary file.
    SystemConfig::SetDesktopFolders(QString(), QString(), QString(), QString());
    TarrowIni::Reload();
}

TEST(TarrowIni, AGoodFileIsWrittenAndLogsNothing)
{
    QTemporaryDir folder;
    SystemConfig::SetDesktopFolders(folder.path(), folder.path(), folder.path(), folder.path());
    {
        QFile file(TarrowIni::GetFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("; mine\n[Environment]\nLocale=de\n");
    }
    LogCapture log;
    TarrowIni::Reload();
    // Success here means the value reached the disk: the second Reload reads it back from the
    // file.
    EXPECT_TRUE(TarrowIni::SetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), QStringLiteral("127.0.0.1")));
    TarrowIni::Reload();
    QString value;
    EXPECT_TRUE(TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), value));
    EXPECT_EQ(value, QStringLiteral("127.0.0.1"));
    // A readable file, a comment line included, produces no TarrowIni log line on load or write.
    EXPECT_TRUE(log.texts(QStringLiteral("TarrowIni")).isEmpty());
    SystemConfig::SetDesktopFolders(QString(), QString(), QString(), QString());
    TarrowIni::Reload();
}
