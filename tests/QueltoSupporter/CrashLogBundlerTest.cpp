// The crash-report bundle: the dumps (a case-sensitive ".dmp", read from the folder when asked)
// and the logs kept beside them, only when there is a dump, and only each log's last bytes up to
// the bound, so that a log grown without end costs no more than that at the next start.
#include "CrashLogBundler.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Numbered lines, so that any stretch of them is told from any other.
QByteArray logText(qint64 size)
{
    QByteArray text;
    for (int line = 0; text.size() < size; ++line)
        text += QByteArray("line ") + QByteArray::number(line) + '\n';
    text.truncate(int(size));
    return text;
}

// A temporary root serves as the user data folder, with Minidumps inside it, and is removed
// together with the object.
struct BundlerFolders
{
    QTemporaryDir root;
    QString userData() const { return root.path(); }
    QString dumps() const { return root.filePath(QStringLiteral("Minidumps")); }

    void write(const QString& path, const QByteArray& text) const
    {
        QFile file(path);
        // A failed ASSERT ends only this helper; the failure is recorded and the calling test
        // carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    void leaveADump() const
    {
        // A lower-case .dmp is what makes collectLogs copy the logs.
        QDir().mkpath(dumps());
        write(dumps() + QStringLiteral("/crash.dmp"), "QSD-DUMP 1\n");
    }
};
}

TEST(CrashLogBundler, KeepsOnlyTheLastBytesOfEachLogUpToTheBound)
{
    struct Case
    {
        const char* name;
        qint64 log;
        qint64 previous;
    };
    const qint64 bound = 1000;
    // right(bound) returns the whole text when it is shorter, so one expectation covers every
    // case: 300 bytes are kept whole, while 3017 bytes keep their last 1000, starting at byte
    // 2017.
    const Case cases[] = {
        {"logs within the bound are kept whole", 300, bound},
        {"logs larger than the bound keep their tail", 3 * bound + 17, 10 * bound},
        {"an empty log is kept empty", 0, bound + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BundlerFolders folders;
        folders.leaveADump();
        const QByteArray log = logText(c.log);
        const QByteArray previous = logText(c.previous);
        folders.write(folders.userData() + QStringLiteral("/Log.txt"), log);
        folders.write(folders.userData() + QStringLiteral("/Log.prev.txt"), previous);
        // A copy from an earlier start is replaced.
        folders.write(folders.dumps() + QStringLiteral("/Log.txt"), logText(5 * bound));

        CrashLogBundler bundler(folders.dumps(), folders.userData());
        // The bound has to be set before collectLogs, which does the copying.
        bundler.setMaxLogCopyBytes(bound);
        bundler.collectLogs();

        const QString keptLog = folders.dumps() + QStringLiteral("/Log.txt");
        const QString keptPrevious = folders.dumps() + QStringLiteral("/Log.prev.txt");
        // The dump comes first, then Log.txt, then Log.prev.txt.
        EXPECT_EQ(bundler.getFiles(),
                  QStringList({folders.dumps() + QStringLiteral("/crash.dmp"), keptLog, keptPrevious}));
        EXPECT_EQ(fileBytes(keptLog), log.right(int(bound)));
        EXPECT_EQ(fileBytes(keptPrevious), previous.right(int(bound)));
        // The logs themselves stay as they were.
        EXPECT_EQ(fileBytes(folders.userData() + QStringLiteral("/Log.txt")), log);
    }
}

TEST(CrashLogBundler, WithoutADumpNoLogIsCopied)
{
    BundlerFolders folders;
    folders.write(folders.userData() + QStringLiteral("/Log.txt"), logText(100));
    CrashLogBundler bundler(folders.dumps(), folders.userData());
    bundler.collectLogs();
    EXPECT_TRUE(bundler.getFiles().isEmpty());
    EXPECT_FALSE(bundler.hasReports());
    // With no dump, not even the copy of Log.txt is made.
    EXPECT_FALSE(QFile::exists(folders.dumps() + QStringLiteral("/Log.txt")));
}

TEST(CrashLogBundler, TheBundleIsTheDumpsByNameThenTheLogCopiesAsTheFolderHoldsThemWhenAsked)
{
    BundlerFolders folders;
    QDir().mkpath(folders.dumps());
    folders.write(folders.userData() + QStringLiteral("/Log.txt"), "this run\n");
    folders.write(folders.userData() + QStringLiteral("/Log.prev.txt"), "the run before\n");
    // crash-2 is written before crash-1, so the expected order shows sorting by name, not by
    // writing order.
    folders.write(folders.dumps() + QStringLiteral("/crash-2.dmp"), "QSD-DUMP 1\n");
    folders.write(folders.dumps() + QStringLiteral("/crash-1.dmp"), "QSD-DUMP 1\n");
    // Not dumps: the suffix in capitals, a text version, a folder with the suffix.
    folders.write(folders.dumps() + QStringLiteral("/crash-3.DMP"), "QSD-DUMP 1\n");
    folders.write(folders.dumps() + QStringLiteral("/crash-1.dmp.txt"), "text\n");
    QDir().mkpath(folders.dumps() + QStringLiteral("/old.dmp"));

    CrashLogBundler bundler(folders.dumps(), folders.userData());
    bundler.collectLogs();
    const QString dumps = folders.dumps() + QLatin1Char('/');
    EXPECT_EQ(bundler.dumpFolder(), folders.dumps());
    EXPECT_TRUE(bundler.hasReports());
    EXPECT_EQ(bundler.dumpFiles(), QList<QString>({dumps + "crash-1.dmp", dumps + "crash-2.dmp"}));
    // By name Log.prev.txt would come first, so the copies follow a fixed order, not the name
    // order.
    EXPECT_EQ(bundler.logCopies(), QList<QString>({dumps + "Log.txt", dumps + "Log.prev.txt"}));
    EXPECT_EQ(bundler.getFiles(), bundler.dumpFiles() + bundler.logCopies());
    EXPECT_EQ(fileBytes(dumps + "Log.prev.txt"), QByteArray("the run before\n"));

    // What lies there when asked, not what lay there at the start.
    ASSERT_TRUE(QFile::remove(dumps + "crash-1.dmp"));
    ASSERT_TRUE(QFile::remove(dumps + "Log.txt"));
    EXPECT_EQ(bundler.getFiles(), QList<QString>({dumps + "crash-2.dmp", dumps + "Log.prev.txt"}));
    ASSERT_TRUE(QFile::remove(dumps + "crash-2.dmp"));
    // No .dmp remains, so there are no reports, although the copy of Log.prev.txt is still there.
    EXPECT_FALSE(bundler.hasReports());
}

TEST(CrashLogBundler, OnlyAnUpperCaseSuffixIsNoDumpAndKeepsNoLog)
{
    BundlerFolders folders;
    QDir().mkpath(folders.dumps());
    folders.write(folders.userData() + QStringLiteral("/Log.txt"), "this run\n");
    folders.write(folders.dumps() + QStringLiteral("/crash.DMP"), "QSD-DUMP 1\n");
    CrashLogBundler bundler(folders.dumps(), folders.userData());
    bundler.collectLogs();
    EXPECT_FALSE(bundler.hasReports());
    EXPECT_TRUE(bundler.getFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(folders.dumps() + QStringLiteral("/Log.txt")));
}

TEST(CrashLogBundler, ALogOfTwoGibibytesCostsOnlyTheBound)
{
    BundlerFolders folders;
    folders.leaveADump();
    const QString path = folders.userData() + QStringLiteral("/Log.txt");
    // Two gibibytes is more than a QByteArray's int size can count.
    const qint64 size = 2LL * 1024 * 1024 * 1024;
    // The tail is longer than the bound, so the kept bytes come from real text and not from the
    // zero-filled gap.
    const QByteArray tail = logText(CrashLogBundler::MAX_LOG_COPY_BYTES + 4096);
    {
        // Sparse up to the tail: two gibibytes on paper, a few MiB on disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size - tail.size()));
        ASSERT_TRUE(file.seek(size - tail.size()));
        ASSERT_EQ(file.write(tail), tail.size());
    }
    ASSERT_EQ(QFileInfo(path).size(), size);

    CrashLogBundler bundler(folders.dumps(), folders.userData());
    bundler.collectLogs();

    const QString kept = folders.dumps() + QStringLiteral("/Log.txt");
    // Exactly MAX_LOG_COPY_BYTES are kept, however large the log is.
    EXPECT_EQ(QFileInfo(kept).size(), CrashLogBundler::MAX_LOG_COPY_BYTES);
    EXPECT_EQ(fileBytes(kept), tail.right(int(CrashLogBundler::MAX_LOG_COPY_BYTES)));
}

TEST(CrashLogBundler, LinksLeftInTheDumpFolderAreNoReportsAndNothingGoesThroughThem)
{
    struct Case
    {
        const char* name;
        bool targetExists;
    };
    // A link whose target holds data, and one whose target does not exist.
    const Case cases[] = {{"links to a private file", true}, {"dangling links", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BundlerFolders folders;
        folders.leaveADump();
        const QString target = folders.root.filePath(QStringLiteral("private"));
        const QByteArray secret = "PRIVATE-BYTES outside the dump folder";
        if (c.targetExists)
            folders.write(target, secret);
        const QString dumps = folders.dumps() + QLatin1Char('/');
        folders.write(folders.userData() + QStringLiteral("/Log.txt"), "this run\n");
        // A log that is itself a link is not copied either.
        ASSERT_TRUE(QFile::link(target, folders.userData() + QStringLiteral("/Log.prev.txt")));
        // Links named as a dump, as both log copies and as a text version.
        for (const char* name : {"b.dmp", "Log.txt", "Log.prev.txt", "crash.dmp.txt"})
            ASSERT_TRUE(QFile::link(target, dumps + QLatin1String(name)));

        CrashLogBundler bundler(folders.dumps(), folders.userData());
        bundler.collectLogs();

        // b.dmp ends in .dmp but is a link, so it is not listed; Log.txt appears because the real
        // log was copied in place of the link.
        EXPECT_EQ(bundler.getFiles(), QList<QString>({dumps + "crash.dmp", dumps + "Log.txt"}));
        // The link where a copy goes was replaced by the copy, not followed.
        EXPECT_FALSE(QFileInfo(dumps + "Log.txt").isSymLink());
        EXPECT_EQ(fileBytes(dumps + "Log.txt"), QByteArray("this run\n"));
        // Nothing was copied over this link, so it is still a link.
        EXPECT_TRUE(QFileInfo(dumps + "Log.prev.txt").isSymLink());

        // Removing them removes the links themselves, the text version's too.
        bundler.deleteReports({dumps + "crash.dmp", dumps + "b.dmp", dumps + "Log.prev.txt"}, QStringLiteral(".txt"),
                              "test");
        // QDir::System also lists dangling links, so any leftover link would show here.
        EXPECT_EQ(QDir(folders.dumps()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList({QStringLiteral("Log.txt")}));
        EXPECT_EQ(QFileInfo::exists(target), c.targetExists);
        // The target is unchanged; when it was never written, its bytes are compared with an empty
        // array.
        EXPECT_EQ(fileBytes(target), c.targetExists ? secret : QByteArray());
    }
}
