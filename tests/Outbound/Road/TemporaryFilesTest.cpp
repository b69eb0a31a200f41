// The temporaries of the atomic writer: the names the writer gives are the ones a sweep takes,
// and a sweep removes only an earlier run's, never this run's nor a look-alike of the user's.
#include "FileTestSupport.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/TemporaryFiles.h"
#include "support/LogCapture.h"
#include "support/PlantedFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

namespace
{
using OutboundTest::contentOf;
using OutboundTest::entriesOf;
using PlantedFiles::earlierRun;
using PlantedFiles::plant;
using PlantedFiles::thisRun;

// The sweep's log category; only lines under it are compared, so other logging during a test does
// not count.
const char* const SWEEP = "TemporaryFiles::removeLeftovers";

class TemporaryFilesTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary root with one dated subfolder, and the sweep runs on that
    // subfolder, so it sees only what the test planted there.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.path() + QStringLiteral("/2016-05-01");
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    QString at(const QString& name) const { return folder + QLatin1Char('/') + name; }

    QTemporaryDir root;
    QString folder;
};
}

// writeFileAtomically hands its temporary path to the callback, which keeps the bare file name and
// writes the content. For every target shape listed, the sweep's name check must accept that name
// and the target must end up with the whole content, so writer and sweep agree on one pattern.
TEST_F(TemporaryFilesTest, TheWritersTemporariesAreNamedAsTheSweepKnowsThem)
{
    // Targets with dots, spaces, a leading dot, other scripts, and one that looks like a temporary.
    const QStringList targets = {QStringLiteral("Running_08-00-00.gpx"),
                                 QStringLiteral("keys"),
                                 QStringLiteral(".hidden"),
                                 QStringLiteral("Lauf am Morgen 1.0.tcx"),
                                 QStringLiteral("ランニング.fit"),
                                 QStringLiteral(".a.0123456789abcdef.tmp")};
    for (const QString& target : targets)
    {
        SCOPED_TRACE(target.toStdString());
        QString temporary;
        ASSERT_TRUE(ExportHelper::writeFileAtomically(at(target), [&](const QString& path) {
            temporary = QFileInfo(path).fileName();
            return OutboundTest::writeText(path, "whole");
        }));
        EXPECT_TRUE(TemporaryFiles::isTemporaryName(temporary)) << temporary.toStdString();
        EXPECT_EQ("whole", contentOf(at(target)));
    }
}

// Plants every row with its stamp and runs one sweep. Each file must be gone exactly when its row
// says removed, with one removal line logged per removed file and a returned count equal to the
// number of those lines.
TEST_F(TemporaryFilesTest, OnlyAnEarlierRunsTemporariesAreRemovedAndEachIsLogged)
{
    // A name whose number uses all sixteen hex digits; several look-alike rows below are edits of
    // it, such as dropping its first character or appending a suffix.
    const QString ours = TemporaryFiles::nameFor(QStringLiteral("Running_08-00-00.gpx"), 0xfedcba9876543210ULL);
    const struct
    {
        const char* label;
        QString name;
        qint64 modified;
        bool removed;
    } cases[] = {
        {"an earlier run's temporary", ours, earlierRun(), true},
        {"one with a small number", TemporaryFiles::nameFor(QStringLiteral("keys"), 0x2a), earlierRun(), true},
        {"this run's temporary", TemporaryFiles::nameFor(QStringLiteral("Running.tcx"), 0x2b), thisRun(), false},
        {"the complete file", QStringLiteral("Running_08-00-00.gpx"), earlierRun(), false},
        {"a user's file without the number", QStringLiteral(".Running_08-00-00.gpx.tmp"), earlierRun(), false},
        {"upper-case digits", QStringLiteral(".Running.gpx.0123456789ABCDEF.tmp"), earlierRun(), false},
        {"fifteen digits", QStringLiteral(".Running.gpx.0123456789abcde.tmp"), earlierRun(), false},
        {"no leading dot", ours.mid(1), earlierRun(), false},
        {"no target name", QStringLiteral("..0123456789abcdef.tmp"), earlierRun(), false},
        {"something after it", ours + QStringLiteral(".bak"), earlierRun(), false},
    };
    // earlierRun() and thisRun() give the modification stamp; the row for this run's temporary
    // differs from the removed rows only in that stamp.
    for (const auto& c : cases)
        ASSERT_TRUE(plant(at(c.name), c.modified)) << c.label;
    // Neither a folder nor a link is ever a temporary of ours, whatever its name.
    const QString folderLike = TemporaryFiles::nameFor(QStringLiteral("Cycling.fit"), 1);
    ASSERT_TRUE(QDir().mkpath(at(folderLike)));
    const QString linkLike = TemporaryFiles::nameFor(QStringLiteral("Cycling.fit"), 2);
    // The link points at ours, which the sweep removes, so the later isSymLink check runs on a
    // link whose target is gone.
    ASSERT_TRUE(QFile::link(at(ours), at(linkLike)));
    LogCapture log;

    const int removed = TemporaryFiles::removeLeftovers(folder);

    QStringList expectedLines;
    for (const auto& c : cases)
    {
        EXPECT_NE(c.removed, QFileInfo::exists(at(c.name))) << c.label;
        if (c.removed)
            expectedLines << PlantedFiles::removalLine(at(c.name));
    }
    EXPECT_EQ(expectedLines.size(), removed);
    EXPECT_TRUE(QFileInfo(at(folderLike)).isDir());
    EXPECT_TRUE(QFileInfo(at(linkLike)).isSymLink());
    // Both sides are sorted because the sweep's order follows the directory listing, which the
    // test does not fix.
    QStringList lines = log.texts(QLatin1String(SWEEP));
    lines.sort();
    expectedLines.sort();
    EXPECT_EQ(expectedLines, lines);
}

// The callback plants its temporary with an earlier run's stamp and runs a sweep before it
// returns, so the sweep meets a temporary that this run's writer still holds. The temporary must
// survive, the write must complete, only the target may remain and no sweep line may be logged.
TEST_F(TemporaryFilesTest, ATemporaryAWriterOfThisRunHoldsIsKeptEvenWhenStampedEarlier)
{
    // A clock that stamps too early (a network share, a coarse file system) must not turn a file
    // being written on another thread into an earlier run's.
    const QString target = at(QStringLiteral("Running_08-00-00.gpx"));
    LogCapture log;
    bool keptWhileWriting = false;
    const bool written = ExportHelper::writeFileAtomically(target, [&](const QString& temporary) {
        if (!plant(temporary, earlierRun(), "whole"))
            return false;
        // Joined at once: what matters is a sweep from a different thread while the callback is
        // still inside the write, not overlap in time.
        std::thread sweeper([&] { TemporaryFiles::removeLeftovers(folder); });
        sweeper.join();
        keptWhileWriting = QFileInfo::exists(temporary);
        return true;
    });

    EXPECT_TRUE(keptWhileWriting);
    EXPECT_TRUE(written);
    EXPECT_EQ("whole", contentOf(target));
    // Only the target is left, so no temporary remains beside it after the write.
    EXPECT_EQ(QStringList{QFileInfo(target).fileName()}, entriesOf(folder));
    EXPECT_TRUE(log.texts(QLatin1String(SWEEP)).isEmpty());
}
