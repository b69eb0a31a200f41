// The program started on damaged files: its log names what it ignored in the settings file and
// prefs.ini and leaves both as they were; a crash dump with a huge log beside it costs the bound.
#include "CrashLogBundler.h"
#include "ProgramRun.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Starts the program as its own process on a user folder seeded with damaged files, then checks
// its log lines and the files left behind. SetUp writes empty EULAFile and StridelyFirstUse files
// before each case adds its own damage; start launches with --wait-for-watch and blocks until the
// "MainWindow::Start: Started" log line, printing the whole log if it never comes. TearDown stops
// the process after every case, including one that stopped it already. Digests taken before the
// start are compared afterwards to show a file was not rewritten.
class DamagedStartTest : public ::testing::Test, protected ProgramRun
{
protected:
    void SetUp() override
    {
        folders.write(QStringLiteral("EULAFile"), QByteArray());
        folders.write(QStringLiteral("StridelyFirstUse"), QByteArray());
    }
    void TearDown() override { stop(program.get()); }

    QString userFile(const char* name) const { return folders.userData() + QLatin1Char('/') + QLatin1String(name); }

    // Starts the program without contacting any server and waits until it runs.
    void start()
    {
        program = launch({QStringLiteral("--wait-for-watch")});
        ASSERT_TRUE(waitForLog(QStringLiteral("MainWindow::Start: Started")))
            << logLines().join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<QProcess> program;
};
}

TEST_F(DamagedStartTest, WhatIsIgnoredIsInTheLogAndTheFilesStayAsTheyWere)
{
    // PingPort is not a whole number and must be reported by name; the consumer secret must appear
    // in no log line.
    folders.write(QStringLiteral("StridelyDesk.ini"), "[System]\nPingPort=four hundred\n[OAuthConsumers]\n"
                                                      "Stridely\\ConsumerSecret=s3cret-from-settings\n");
    folders.write(QStringLiteral("prefs.ini"), "[Environment]\nPingHost 127.0.0.1\n");
    // Taken before the start, so any rewrite by the program shows as a changed digest.
    const QByteArray settings = fileDigest(userFile("StridelyDesk.ini"));
    const QByteArray preferences = fileDigest(userFile("prefs.ini"));
    start();
    stop(program.get());

    const QStringList lines = logLines();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("SettingsFile: Ignored key System/PingPort of the settings file %1 (not a "
                                      "whole number); its default stays")
                           .arg(userFile("StridelyDesk.ini"))))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("TarrowIni: Ignored line 2 of %1 (not a [Section] or Key=Value line); the "
                                      "defaults stay for what they held, the file is left as it is")
                           .arg(userFile("prefs.ini"))));
    EXPECT_TRUE(lines.filter(QStringLiteral("s3cret")).isEmpty());
    EXPECT_EQ(fileDigest(userFile("StridelyDesk.ini")), settings);
    EXPECT_EQ(fileDigest(userFile("prefs.ini")), preferences);
}

TEST_F(DamagedStartTest, AHugeLogBesideACrashDumpIsKeptOnlyByItsTail)
{
    QDir().mkpath(userFile("Minidumps"));
    folders.write(QStringLiteral("Minidumps/crash.dmp"), "QSD-DUMP 1\n");
    // 2 GiB, 2147483648 bytes; the tail is 1000 copies of a 31-byte line, 31000 bytes.
    const qint64 size = 2LL * 1024 * 1024 * 1024;
    const QByteArray tail = QByteArray("the last line before the crash\n").repeated(1000);
    {
        // Sparse but for the tail.
        QFile log(userFile("Log.txt"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Resizing extends the file up to the tail's offset without writing those bytes, so on a
        // filesystem with sparse files the 2 GiB log costs little disk.
        ASSERT_TRUE(log.resize(size - tail.size()));
        ASSERT_TRUE(log.seek(size - tail.size()));
        ASSERT_EQ(log.write(tail), tail.size());
    }
    start();

    QFile kept(userFile("Minidumps/Log.txt"));
    // The copy in Minidumps is cut to MAX_LOG_COPY_BYTES and still ends with the whole tail, so
    // its last 31000 bytes are compared.
    EXPECT_EQ(kept.size(), CrashLogBundler::MAX_LOG_COPY_BYTES);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    ASSERT_TRUE(kept.seek(kept.size() - tail.size()));
    EXPECT_EQ(kept.readAll(), tail);
    // The old log became the previous one, whole.
    EXPECT_EQ(QFileInfo(userFile("Log.prev.txt")).size(), size);
}
