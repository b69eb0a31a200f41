/*
 * Tests ExportHelper's folder and file naming, watch-name sanitizing, start-up sweep of leftover
 * temporaries, atomic file writing, lookup tables, report texts and workout parsing.
 * ExportHelperTest points the home path at a temporary folder and fixes the process zone to a
 * POSIX +5:30 rule, so names depend only on the UTC seconds given. TearDown clears the home
 * override and the injected clock so neither leaks into later tests. A parameterised subclass
 * reruns the naming tests under changed Qt and C runtime locales to prove names keep plain digits.
 * The atomic write tests use their own folder and a sync hook that records when the file and the
 * folder are synced.
 */
#include "FileTestSupport.h"

#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/TimeLayer.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "support/FileOverrides.h"
#include "support/LogCapture.h"
#include "support/PlantedFiles.h"
#include "support/activity/ActivityScenario.h"

#include "support/ScopedZone.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSslError>
#include <QTemporaryDir>


#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using OutboundTest::entriesOf;
using OutboundTest::contentOf;
using OutboundTest::writeText;
using Workout::SmoothingOptions;
using Workout::WorkoutInfo;

// POSIX rules need no zone files: India, +5:30 all year, so local and UTC dates can differ.
const char* const pcZone = "IST-5:30";

const qint64 may1At0230Utc = 1462069800;   // 2016-05-01 08:00:00 in the PC's zone
// Adding 5:30 to 20:00 crosses midnight, so the UTC date of this instant is 30 April while the
// local names use 1 May.
const qint64 april30At2000Utc = 1462046400; // 2016-05-01 01:30:00 in the PC's zone


class ExportHelperTest : public ::testing::Test
{
protected:
    // The home override must be set before base is derived, because getBaseDir builds on the home
    // path.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        base = home.path() + "/Quelto Stridely";
    }
    // Clears the override so getHomePath falls back to the real home, and drops any fixed clock
    // set by a test.
    void TearDown() override
    {
        ExportHelper::setHomePath(QString());
        Util::TimeLayer::setClock(nullptr);
    }

    // Only the watch name is set; every exporter switch keeps its default.
    PreferenceData watch(const QString& name) const
    {
        PreferenceData preferences;
        preferences.watchName = name;
        return preferences;
    }

    // Declared first, so the zone is in force before the other members are built and is restored
    // after them.
    ScopedZone zone{pcZone};
    QTemporaryDir home;
    QString base;
};

TEST_F(ExportHelperTest, FoldersLieBelowTheBaseFolderAndAreCreated)
{
    // getBaseDir only names the base folder, while each builder in the table below creates the
    // folder it returns.
    EXPECT_EQ(base, ExportHelper::getBaseDir());
    EXPECT_FALSE(QFileInfo::exists(base)) << "the base folder is only named";

    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {ExportHelper::getUnprocessedDir(watch("W")), base + "/W/Unprocessed"},
        {ExportHelper::getAndCreateWatchFolder("W", "2016-05-01"), base + "/W/2016-05-01"},
        {ExportHelper::getRetryDir("W"), base + "/.retry/W"},
        // The empty name stands for the retry root itself.
        {ExportHelper::getRetryDir(""), base + "/.retry"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, c.path);
        EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
    }
}

TEST_F(ExportHelperTest, HomePathFallsBackToTheUsersHome)
{
    ExportHelper::setHomePath(QString());
    EXPECT_EQ(QDir::homePath(), ExportHelper::getHomePath());
}

// --- Safe watch names ------------------------------------------------------------------------

TEST(ExportHelperSafeNameTest, MapsAnyNameToOneHarmlessElement)
{
    // Slashes, backslashes and control characters (NUL, DEL and the C1 range included) each become
    // an underscore. A leading dot also becomes one, so ".", ".." and ".retry" cannot name the
    // current, parent or retry folder, and the empty name becomes "_". Non-ASCII letters and
    // trailing dots pass through. For example "../x": the first dot becomes "_", the second stays,
    // and the slash becomes "_", giving "_._x".
    const struct
    {
        QString name;
        QString expected;
    } cases[] = {
        {"Normal Name 2", "Normal Name 2"},
        {QString::fromUtf8("Läufer Ünd Ωmega"), QString::fromUtf8("Läufer Ünd Ωmega")},
        {"trailing.dots.", "trailing.dots."},
        {"../x", "_._x"},
        {"a/b", "a_b"},
        {"con\\n", "con_n"},
        {"con\n", "con_"},
        {"tab\tand\x7f", "tab_and_"},
        {QString("nul") + QChar(0) + "x", "nul_x"},
        {QString("c1") + QChar(0x85), "c1_"},
        {".", "_"},
        {"..", "_."},
        {".retry", "_retry"},
        {"/", "_"},
        {"", "_"},
    };
    for (const auto& c : cases)
    {
        const QString safe = ExportHelper::safePathElement(c.name);
        EXPECT_EQ(c.expected, safe) << c.name.toStdString();
        // Applying the mapping to its own output changes nothing, so a name may pass through it
        // more than once.
        EXPECT_EQ(safe, ExportHelper::safePathElement(safe)) << "not idempotent for " << c.name.toStdString();
    }
}

// A hostile watch name ends up as the one folder of that watch, wherever a folder is built.
TEST_F(ExportHelperTest, EveryFolderBuilderKeepsTheWatchNameInItsOwnElement)
{
    const QString hostile[] = {"../x", "a/b", "..", ".", "", "con\\n", "../../../../etc", ".retry"};
    for (const QString& name : hostile)
    {
        SCOPED_TRACE(name.toStdString());
        // Every expected path is built from the sanitized name, so each hostile name must become
        // exactly one path element wherever it appears.
        const QString safe = ExportHelper::safePathElement(name);
        const QString retryRoot = base + "/.retry";
        const struct
        {
            QString path;
            QString expected;
        } cases[] = {
            {ExportHelper::getUnprocessedDir(watch(name)), base + "/" + safe + "/Unprocessed"},
            {ExportHelper::getAndCreateWatchFolder(name, "2016-05-01"), base + "/" + safe + "/2016-05-01"},
            {ExportHelper::getAndCreateWatchFolder("W", name), base + "/W/" + safe},
            {ExportHelper::getExportFileName(".gpx", watch(name), "Running", may1At0230Utc),
             base + "/" + safe + "/2016-05-01/Running_08-00-00.gpx"},
            {ExportHelper::getExportFileName(".gpx", watch("W"), name, may1At0230Utc),
             base + "/W/2016-05-01/" + safe + "_08-00-00.gpx"},
            {ExportHelper::getRetryDir(name), name.isEmpty() ? retryRoot : retryRoot + "/" + safe},
            {ExportHelper::getRetryPreferencesPathForWatch(retryRoot, name), retryRoot + "/" + safe + "/preferences.dat"},
            {ExportHelper::getRetryDeviceInfoPathForWatch(retryRoot, name), retryRoot + "/" + safe + "/deviceinfo.dat"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.expected, c.path);
    }
    // After all cases only the base folder exists in home, so no builder created anything outside
    // it.
    EXPECT_EQ(QStringList{"Quelto Stridely"}, entriesOf(home.path())) << "something was made outside the base";
}

// The upload library finds the retry data of an export where it keeps the watch's data.
TEST_F(ExportHelperTest, RetryNamesOfAnExportMeetTheWatchsRetryFolder)
{
    // A retry copy mirrors the export path under ".retry/<sanitized watch>", and the retry
    // preferences and device info found from that copy match the watch's own.
    for (const QString& name : {QString("W"), QString("a/b"), QString(".."), QString("")})
    {
        SCOPED_TRACE(name.toStdString());
        const QString exported = ExportHelper::getExportFileName(".gpx", watch(name), "Running", may1At0230Utc);
        const QString retry = ExportHelper::getRetryExportName(exported);

        // The empty name is passed as "_" because getRetryDir("") means the retry root, while the
        // export went into the sanitized "_" folder.
        EXPECT_EQ(ExportHelper::getRetryDir(name.isEmpty() ? "_" : name) + "/2016-05-01/Running_08-00-00.gpx", retry);
        EXPECT_TRUE(QFileInfo(QFileInfo(retry).path()).isDir());
        EXPECT_EQ(ExportHelper::safePathElement(name), ExportHelper::getWatchNameFromExportName(exported));
        // The ForWatch builder takes the raw name and sanitizes it itself, so it must land on the
        // same file that is derived from the retry copy.
        EXPECT_EQ(ExportHelper::getRetryPreferencesPathForWatch(ExportHelper::getRetryDir(""), name),
                  ExportHelper::getRetryPreferencesName(retry));
        EXPECT_EQ(ExportHelper::getRetryDeviceInfoPathForWatch(ExportHelper::getRetryDir(""), name),
                  ExportHelper::getRetryDeviceInfoName(retry));
    }
    EXPECT_EQ(base + "/.retry/W/2016-05-01/Running_08-00-00.gpx",
              ExportHelper::getRetryExportName(base + "/W/2016-05-01/Running_08-00-00.gpx"));
}

TEST_F(ExportHelperTest, RetryExportNamesOfUntidyPaths)
{
    // The doubled slash and the "." element are dropped from the mirrored path.
    EXPECT_EQ(base + "/.retry/W/D/F.gpx", ExportHelper::getRetryExportName(base + "//W/D/./F.gpx"));

    // Parent elements climbing out of the base must still yield a path inside ".retry", already in
    // cleaned form.
    const QString climbing = ExportHelper::getRetryExportName(base + "/W/../../../etc/passwd");
    EXPECT_TRUE(climbing.startsWith(base + "/.retry/")) << climbing.toStdString();
    EXPECT_EQ(QDir::cleanPath(climbing), climbing);
}

TEST_F(ExportHelperTest, WatchNameFromExportNameIsTheFirstElementBelowTheBase)
{
    // The element right after the base is returned; with nothing after the base the result is
    // empty.
    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {base + "/W/2016-05-01/Running_08-00-00.gpx", "W"},
        {base + "/W", "W"},
        {base + "/", ""},
        {base, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ExportHelper::getWatchNameFromExportName(c.path)) << c.path.toStdString();
}

// --- Left-over temporaries ----------------------------------------------------------------

// The start-up sweep takes the folders the export road writes into, and only those: a store's
// folder is its own to sweep, and the user's folders are not ours.
TEST_F(ExportHelperTest, TheStartUpSweepTakesTheExportAndRetryFoldersAndNoOthers)
{
    const QString dayExport = ExportHelper::getExportFileName(".gpx", watch("W"), "Running", may1At0230Utc);
    const QString retryCopy = ExportHelper::getRetryExportName(dayExport);
    // Each target gets the content "whole" and a temporary beside it, both dated to an earlier
    // run. swept tells whether that temporary must be removed; no target may be touched in any
    // case.
    const struct
    {
        const char* label;
        QString target;
        bool swept;
    } cases[] = {
        {"an export of a day", dayExport, true},
        {"another watch's export", ExportHelper::getExportFileName(".fit", watch("Z"), "Cycling", april30At2000Utc),
         true},
        {"an unparsed activity's export", ExportHelper::getAndCreateWatchFolder("W", "ActiveUploads") + "/Workout.fit",
         true},
        {"an unprocessed activity", ExportHelper::getUnprocessedDir(watch("W")) + "/Workout_0011223344556677.bin",
         true},
        {"a retry copy", retryCopy, true},
        {"the watch's retry preferences", ExportHelper::getRetryPreferencesName(retryCopy), true},
        {"a store's folder", base + "/.pending/1.upload", false},
        {"the watch folder itself", base + "/W/notes.txt", false},
        {"a user's folder in the watch folder", base + "/W/Photos/summit.jpg", false},
        {"the base folder", base + "/readme.txt", false},
        {"outside the base folder", home.path() + "/2016-05-01/Running_08-00-00.gpx", false},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(PlantedFiles::plant(c.target, PlantedFiles::earlierRun(), "whole")) << c.label;
        ASSERT_TRUE(PlantedFiles::plant(PlantedFiles::temporaryFor(c.target), PlantedFiles::earlierRun())) << c.label;
    }
    LogCapture log;

    const int removed = ExportHelper::removeLeftoverTemporaries();

    QStringList expectedLines;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const QString temporary = PlantedFiles::temporaryFor(c.target);
        EXPECT_EQ("whole", contentOf(c.target));
        // A swept temporary must be gone and every other one must still exist.
        EXPECT_NE(c.swept, QFileInfo::exists(temporary));
        if (c.swept)
            expectedLines << PlantedFiles::removalLine(temporary);
    }
    // The returned count must match the logged removals, one per swept case.
    EXPECT_EQ(expectedLines.size(), removed);
    QStringList lines = log.texts("TemporaryFiles::removeLeftovers");
    // Both lists are sorted because the test does not fix the order in which the sweep visits
    // folders.
    lines.sort();
    expectedLines.sort();
    EXPECT_EQ(expectedLines, lines);
}

TEST_F(ExportHelperTest, TheStartUpSweepOfAMissingBaseFolderMakesNothing)
{
    // With no base folder the sweep removes nothing and must not create the folder.
    EXPECT_EQ(0, ExportHelper::removeLeftoverTemporaries());
    EXPECT_TRUE(entriesOf(home.path()).isEmpty());
}

// --- Names in the C locale -------------------------------------------------------------------

enum class UserLocale
{
    // C changes nothing; the two Qt values change only QLocale's default, and RuntimeGerman only
    // the C library's LC_ALL.
    C,
    QtGerman,
    QtArabic,
    RuntimeGerman
};

// Gives the text used both for printing a parameter and for the instantiated test names. The final
// return covers a value outside the enumerators.
std::string localeName(UserLocale locale)
{
    switch (locale)
    {
    case UserLocale::C: return "C";
    case UserLocale::QtGerman: return "QtGerman";
    case UserLocale::QtArabic: return "QtArabic";
    case UserLocale::RuntimeGerman: return "RuntimeGerman";
    }
    return "unknown";
}

// googletest finds this overload in the parameter's namespace and uses it to print the parameter
// in failure messages.
void PrintTo(UserLocale locale, std::ostream* out) { *out << localeName(locale); }

class ExportHelperNamesTest : public ExportHelperTest, public ::testing::WithParamInterface<UserLocale>
{
protected:
    // The current runtime locale name is copied into a std::string because the pointer setlocale
    // returns may be overwritten by the next setlocale call.
    void SetUp() override
    {
        ExportHelperTest::SetUp();
        mRuntimeLocale = std::setlocale(LC_ALL, nullptr);
        switch (GetParam())
        {
        case UserLocale::C: break;
        case UserLocale::QtGerman: QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); break;
        case UserLocale::QtArabic: QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); break;
        case UserLocale::RuntimeGerman:
            // A missing locale skips the test; googletest still runs TearDown, which restores both
            // locales.
            if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
                GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
            break;
        }
        if (GetParam() == UserLocale::QtGerman || GetParam() == UserLocale::QtArabic)
        {
            // The Qt locale must format 2016 unlike plain ASCII digits, otherwise a name wrongly
            // built with QLocale would pass unnoticed.
            ASSERT_NE(QStringLiteral("2016"), QLocale().toString(2016)) << "the locale would not show a fault";
        }
    }
    void TearDown() override
    {
        QLocale::setDefault(mQtLocale);
        std::setlocale(LC_ALL, mRuntimeLocale.c_str());
        ExportHelperTest::TearDown();
    }

private:
    // Default-constructed when the fixture is built, before SetUp changes the default, so it holds
    // the locale TearDown must restore.
    QLocale mQtLocale;
    std::string mRuntimeLocale;
};

TEST_P(ExportHelperNamesTest, ExportFileNamesUseThePcZoneAndCDigits)
{
    const struct
    {
        qint64 utc;
        QString name;
        QString expected;
    } cases[] = {
        {may1At0230Utc, "Running", "/W/2016-05-01/Running_08-00-00.gpx"},
        // The folder is the PC's date, not the UTC one.
        {april30At2000Utc, "Hiking", "/W/2016-05-01/Hiking_01-30-00.gpx"},
        {1009843199, "Gym", "/W/2002-01-01/Gym_05-29-59.gpx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base + c.expected, ExportHelper::getExportFileName(".gpx", watch("W"), c.name, c.utc));
    EXPECT_TRUE(QFileInfo(base + "/W/2016-05-01").isDir());
}

TEST_P(ExportHelperNamesTest, ParsedActivityNamesUseTheSportAndTheFirstSegmentsStart)
{
    ActivityTest::ScenarioSettings settings;
    settings.startUtc = static_cast<std::uint32_t>(april30At2000Utc);
    // Seen from the watch's +2:00 zone, 20:00 UTC is 22:00 on 30 April, while the PC's +5:30 zone
    // gives 01:30 on 1 May.
    settings.utcOffset = 7200;  // the watch's own zone: still 30 April there
    ActivityTest::ActivityScenario run(settings);
    run.start(ActivityTest::RUNNING).move(30).start(ActivityTest::VELO).velo(30).end();
    const std::vector<unsigned char> bytes = run.bytes();
    const WorkoutInfo activity(bytes.data(), static_cast<unsigned int>(bytes.size()), SmoothingOptions(0, 10));
    ASSERT_EQ(2, activity.getSportCount());
    ASSERT_EQ(april30At2000Utc, activity.getStartTime(0).getSeconds());

    // The activity folder follows the watch's own date, whereas the export file names below follow
    // the PC's zone.
    EXPECT_EQ(base + "/W/2016-04-30", ExportHelper::getActivityDir(watch("W"), activity));
    EXPECT_EQ(base + "/W/2016-05-01/Running_01-30-00.kml", ExportHelper::getExportFileName(".kml", 0, watch("W"), activity));
    // Segment 1 is the cycling one, but its name still carries the first segment's start of
    // 01:30:00.
    EXPECT_EQ(base + "/W/2016-05-01/Indoor_cycling_01-30-00.tcx",
              ExportHelper::getExportFileName(".tcx", 1, watch("W"), activity));
}

TEST_P(ExportHelperNamesTest, UnparsedActivitiesAreNamedByTheirCreationToTheMillisecond)
{
    // Three bytes cannot be parsed, so the activity's start comes from its creation time, read
    // through this fixed clock.
    Util::TimeLayer::setClock([] { return may1At0230Utc; });
    const std::vector<unsigned char> bytes{1, 2, 3};
    const WorkoutInfo activity(bytes.data(), static_cast<unsigned int>(bytes.size()));
    // Read back from the activity because the fixed clock sets only the seconds.
    const int milliseconds = activity.getStartTime(0).getMilliseconds();

    EXPECT_EQ(base + "/W/ActiveUploads/Workout_2016-05-01_08-00-00-" + QString::number(milliseconds) + ".gpx",
              ExportHelper::getExportFileName(".gpx", 0, watch("W"), activity));
    EXPECT_TRUE(QFileInfo(base + "/W/ActiveUploads").isDir());
}

INSTANTIATE_TEST_SUITE_P(UserLocales, ExportHelperNamesTest,
                         ::testing::Values(UserLocale::C, UserLocale::QtGerman, UserLocale::QtArabic,
                                           UserLocale::RuntimeGerman),
                         [](const ::testing::TestParamInfo<UserLocale>& info) { return localeName(info.param); });

// --- Writing export files in one step --------------------------------------------------------

class ExportHelperAtomicWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Writes happen in a subfolder, so entriesOf(folder) sees only files made by the write
        // under test.
        folder = root.path() + "/out";
        ASSERT_TRUE(QDir().mkpath(folder));
        target = folder + "/Running_08-00-00.gpx";
    }

    QTemporaryDir root;
    QString folder;
    QString target;
};

TEST_F(ExportHelperAtomicWriteTest, TargetHoldsTheOldOrTheWholeNewContentAndNoTemporaryIsLeft)
{
    // For each case, ok is the expected result and expected the target's content afterwards;
    // "<absent>" means the target must not exist.
    const struct
    {
        const char* label;
        bool existing;
        std::function<bool(const QString&)> writer;
        bool ok;
        QByteArray expected;
    } cases[] = {
        {"new file", false, [](const QString& p) { return writeText(p, "new"); }, true, "new"},
        {"existing file replaced", true, [](const QString& p) { return writeText(p, "new"); }, true, "new"},
        {"writer fails half way", true,
         [](const QString& p) {
             writeText(p, "ha");
             return false;
         }, false, "old"},
        {"writer fails, no earlier file", false, [](const QString&) { return false; }, false, "<absent>"},
        {"writer throws", true,
         [](const QString& p) -> bool {
             writeText(p, "half");
             // The exception must not escape writeFileAtomically: the call returns false and the
             // old content stays.
             throw std::out_of_range("Sport index");
         },
         false, "old"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        QFile::remove(target);
        if (c.existing)
        {
            ASSERT_TRUE(writeText(target, "old"));
        }

        QString seenTemporary;
        QString failure;
        const bool ok = ExportHelper::writeFileAtomically(
            target,
            [&](const QString& temporary) {
                seenTemporary = temporary;
                // A fresh file of our own beside the target, never the target itself.
                EXPECT_EQ(QFileInfo(folder).absoluteFilePath(), QFileInfo(temporary).absolutePath());
                EXPECT_NE(QFileInfo(target).absoluteFilePath(), QFileInfo(temporary).absoluteFilePath());
                EXPECT_TRUE(QFileInfo(temporary).isFile());
                EXPECT_EQ(0, QFileInfo(temporary).size());
                return c.writer(temporary);
            },
            &failure);

        EXPECT_EQ(c.ok, ok);
        // The failure text is filled exactly when the write fails.
        EXPECT_EQ(c.ok, failure.isEmpty()) << failure.toStdString();
        EXPECT_FALSE(seenTemporary.isEmpty());
        EXPECT_EQ(c.expected, contentOf(target));
        // Whatever the outcome, the folder holds only the target or nothing, so no temporary is
        // ever left behind.
        const QStringList expectedEntries =
            c.expected == "<absent>" ? QStringList() : QStringList{QFileInfo(target).fileName()};
        EXPECT_EQ(expectedEntries, entriesOf(folder));
    }
}

TEST_F(ExportHelperAtomicWriteTest, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    const struct
    {
        const char* label;
        // The hook fails on the call whose one-based count equals this value, so 0 never fails.
        int failingSync;  // 0: none; 1: the file's; 2: the folder's
        bool ok;
        QByteArray expected;
        const char* failure;
    } cases[] = {
        {"both synced", 0, true, "new", ""},
        {"the file cannot be synced", 1, false, "old", "Cannot sync "},
        {"the folder cannot be synced", 2, false, "new", "Cannot sync the folder of "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(writeText(target, "old"));
        QStringList syncs;
        ExportHelper::setSyncHook([&](const QString& path, bool isFolder) {
            // What the sync finds on the disk tells whether it came before or after the rename.
            syncs << QStringLiteral("%1 %2 target=%3")
                         .arg(isFolder ? QStringLiteral("folder") : QStringLiteral("file"),
                              QFileInfo(path).absoluteFilePath() == QFileInfo(folder).absoluteFilePath()
                                  ? QStringLiteral("out")
                                  : QStringLiteral("temporary"),
                              QString::fromLatin1(contentOf(target)));
            return syncs.size() != c.failingSync;
        });
        QString failure;

        const bool ok = ExportHelper::writeFileAtomically(target, QByteArray("new"), &failure);
        // Cleared at once so later cases and tests sync for real.
        ExportHelper::setSyncHook(nullptr);

        EXPECT_EQ(c.ok, ok);
        // Only the prefix of the failure text is fixed; the rest names the path.
        EXPECT_EQ(QString::fromLatin1(c.failure), failure.left(int(std::strlen(c.failure)))) << failure.toStdString();
        EXPECT_EQ(c.ok, failure.isEmpty());
        EXPECT_EQ(c.expected, contentOf(target));
        EXPECT_EQ(QStringList{QFileInfo(target).fileName()}, entriesOf(folder)) << "no temporary is left";
        // The file sync must see the old target content, so it ran before the rename, and the
        // folder sync the new content, so it ran after. When the file sync fails, no rename or
        // folder sync follows. For example, failingSync 2 keeps both records and the target reads
        // "new", yet the call still reports failure.
        const QStringList expected = QStringList{QStringLiteral("file temporary target=old"),
                                                 QStringLiteral("folder out target=new")}
                                         .mid(0, c.failingSync == 1 ? 1 : 2);
        EXPECT_EQ(expected, syncs);
    }
}

TEST_F(ExportHelperAtomicWriteTest, ATargetThatIsAFolderIsLeftAlone)
{
    // A target that is a non-empty folder must make the write fail without removing or replacing
    // the folder.
    ASSERT_TRUE(QDir().mkpath(target + "/inside"));
    QString failure;
    EXPECT_FALSE(ExportHelper::writeFileAtomically(target, QByteArray("new"), &failure));
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(QFileInfo(target + "/inside").isDir());
    EXPECT_EQ(QStringList{QFileInfo(target).fileName()}, entriesOf(folder));
}

TEST_F(ExportHelperAtomicWriteTest, AFolderThatCannotBeWrittenFailsAndLeavesNothing)
{
    // The folder is left readable and searchable but not writable, so no temporary can be created
    // in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    bool ok = true;
    QString failure;
    const bool ran = runWithoutFileOverrides(
        [&] { ok = ExportHelper::writeFileAtomically(target, QByteArray("new"), &failure); });
    // Write permission is restored before any skip, so the temporary root can still be deleted.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ran)
        GTEST_SKIP() << "could not drop the capabilities that override file permissions";

    // Without the capabilities that bypass permissions, the write fails, names the folder in its
    // failure text, and leaves nothing behind.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(failure.contains(folder)) << failure.toStdString();
    EXPECT_TRUE(entriesOf(folder).isEmpty()) << entriesOf(folder).join(", ").toStdString();
}

// --- Tables, switches and texts --------------------------------------------------------------

TEST(ExportHelperTablesTest, SportNamesAndStravaTypes)
{
    // Indices 4, 5, 6, 12 and -1 fall outside the named sports and give "Unknown" with an empty
    // Strava type.
    const struct
    {
        int sport;
        const char* name;
        const char* strava;
    } cases[] = {
        {0, "Running", "run"},      {1, "Cycling", "ride"},        {2, "Pool_swim", "swim"},
        {3, "Swimming", "swim"},    {4, "Unknown", ""},             {5, "Unknown", ""},
        {6, "Unknown", ""},         {7, "Treadmill", "run"},        {8, "Freestyle", "workout"},
        {9, "Gym", "workout"},      {10, "Hiking", "hike"},         {11, "Indoor_cycling", "ride"},
        {12, "Unknown", ""},        {-1, "Unknown", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.name, ExportHelper::getSportName(c.sport)) << c.sport;
        EXPECT_EQ(QString(c.strava), ExportHelper::getStravaActivityType(c.sport)) << c.sport;
    }
}

// Only the six file switches count as file exporters. Any web switch counts for hasAnyExporter
// even without a token, while a token alone or the anonymous upload switch counts for neither.
// removeAllFileExporters clears just the file switches.
TEST(ExportHelperSwitchesTest, FileAndWebSwitchesAreToldApart)
{
    using Set = std::function<void(PreferenceData&)>;
    const struct
    {
        const char* label;
        Set set;
        bool file;
        bool any;
    } cases[] = {
        {"none", [](PreferenceData&) {}, false, false},
        {"token alone", [](PreferenceData& p) { p.stravaToken = "t"; }, false, false},
        {"anonymous upload alone", [](PreferenceData& p) { p.sendAnonymousData = true; }, false, false},
        {"KML", [](PreferenceData& p) { p.kmlEnabled = true; }, true, true},
        {"FIT", [](PreferenceData& p) { p.fitEnabled = true; }, true, true},
        {"TCX", [](PreferenceData& p) { p.tcxEnabled = true; }, true, true},
        {"GPX", [](PreferenceData& p) { p.gpxEnabled = true; }, true, true},
        {"PWX", [](PreferenceData& p) { p.pwxEnabled = true; }, true, true},
        {"CSV", [](PreferenceData& p) { p.csvEnabled = true; }, true, true},
        {"Stridely without token", [](PreferenceData& p) { p.stridelyEnabled = true; }, false, true},
        {"MapMyFitness", [](PreferenceData& p) { p.mmfEnabled = true; }, false, true},
        {"RunKeeper", [](PreferenceData& p) { p.runKeeperEnabled = true; }, false, true},
        {"Endomondo", [](PreferenceData& p) { p.endomondoEnabled = true; }, false, true},
        {"MyFitnessPal", [](PreferenceData& p) { p.myFitnessPalEnabled = true; }, false, true},
        {"NikePlus", [](PreferenceData& p) { p.nikePlusEnabled = true; }, false, true},
        {"Jawbone", [](PreferenceData& p) { p.jawboneEnabled = true; }, false, true},
        {"Strava", [](PreferenceData& p) { p.stravaEnabled = true; }, false, true},
        {"TaiwanStridely", [](PreferenceData& p) { p.taiwanStridelyEnabled = true; }, false, true},
    };
    for (const auto& c : cases)
    {
        PreferenceData preferences;
        c.set(preferences);
        EXPECT_EQ(c.file, ExportHelper::hasFileExporter(preferences)) << c.label;
        EXPECT_EQ(c.any, ExportHelper::hasAnyExporter(preferences)) << c.label;
        // None of these preferences makes the account shared.
        EXPECT_FALSE(ExportHelper::isMMFAccountShared(preferences));

        ExportHelper::removeAllFileExporters(preferences);
        EXPECT_FALSE(ExportHelper::hasFileExporter(preferences)) << c.label;
        EXPECT_EQ(c.any && !c.file, ExportHelper::hasAnyExporter(preferences)) << c.label;
    }

    for (const char* name : {"GPX", "KML", "TCX", "PWX", "CSV", "FIT"})
        EXPECT_TRUE(ExportHelper::isFileExporter(name)) << name;
    // Matching is exact: lower case, trailing spaces and non-file exporters are all rejected.
    for (const char* name : {"gpx", "DEM", "Strava", "Bramble", "", "GPX "})
        EXPECT_FALSE(ExportHelper::isFileExporter(name)) << name;
}

// Returns fixed error values so the report format can be checked text for text.
class StubOAuthManager : public IOAuthManager
{
public:
    void executeRequest(KQOAuthRequest*) override {}
    int lastError() const override { return 6; }
    QString lastErrorString() const override { return "Bad %1 token"; }
    int httpStatus() const override { return 401; }
};

TEST(ExportHelperReportsTest, OAuthAndSslTexts)
{
    StubOAuthManager manager;
    // A placeholder inside the server's text must come through as it is.
    EXPECT_EQ(QString("OAUTH Error 6 (HTTP=401), Bad %1 token"), ExportHelper::getErrorReport(&manager));

    QList<QSslError> none;
    // With no errors the report is only the prefix, without a colon.
    EXPECT_EQ(QString("SSL errors"), ExportHelper::getSslErrorReport(none));

    QList<QSslError> two{QSslError(QSslError::CertificateExpired), QSslError(QSslError::HostNameMismatch)};
    // Each error adds ":<number> <text>". One multi-argument arg call substitutes every
    // placeholder in a single pass, so a placeholder inside an error text is not replaced again.
    EXPECT_EQ(QString("SSL errors:%1 %2:%3 %4")
                  .arg(QString::number(QSslError::CertificateExpired), two[0].errorString(),
                       QString::number(QSslError::HostNameMismatch), two[1].errorString()),
              ExportHelper::getSslErrorReport(two));
}

// --- Parsing ---------------------------------------------------------------------------------

TEST(ExportHelperSmoothingTest, OptionsAreMadeOnceForThreadsStartingTogether)
{
    // Every thread waits at the spin barrier until all have started, so the first calls to
    // smoothingOptions overlap as much as possible.
    constexpr int threads = 8;
    std::atomic<int> ready{0};
    std::vector<const SmoothingOptions*> seen(threads, nullptr);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            seen[static_cast<std::size_t>(i)] = &ExportHelper::smoothingOptions();
        });
    for (std::thread& worker : workers)
        worker.join();

    // Every thread got the same address, so only one options object was made.
    for (const SmoothingOptions* options : seen)
        EXPECT_EQ(seen.front(), options);
    const SmoothingOptions& options = *seen.front();
    EXPECT_EQ(SmoothingOptions::SPLINES_AND_SNAKE, options.getMode());
    EXPECT_EQ(10, options.getWindow());
    // Limits are keyed by sport index; indices 4, 5 and 6 have no entry.
    const std::map<int, double> limits = {{0, 30.0}, {1, 55.55}, {2, 30.0},  {3, 30.0}, {7, 30.0},
                                          {8, 111.0}, {9, 30.0}, {10, 30.0}, {11, 55.55}};
    EXPECT_EQ(limits, options.getSpeedLimits());
}

TEST(ExportHelperParsingTest, SmoothedParsesOrFailsAndUnsmoothedNeverReads)
{
    ActivityTest::ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(30).end();
    const std::vector<unsigned char> good = run.bytes();
    // Three bytes that the smoothed parse must reject.
    const std::vector<unsigned char> bad{0x50, 0x00, 0x01};
    const auto* goodBytes = reinterpret_cast<const char*>(good.data());
    const auto* badBytes = reinterpret_cast<const char*>(bad.data());

    // The caller owns the returned workout; unique_ptr frees it even when an assertion fails.
    const std::unique_ptr<WorkoutInfo> parsed(ExportHelper::getSmoothedWorkout(goodBytes, good.size(), true));
    ASSERT_NE(nullptr, parsed);
    EXPECT_FALSE(parsed->isUnparsed());
    EXPECT_EQ(1, parsed->getSportCount());
    EXPECT_EQ(SmoothingOptions::SPLINES_AND_SNAKE, parsed->getSmoothingOptions().getMode());

    // A rejected parse returns nullptr rather than an unparsed workout.
    EXPECT_EQ(nullptr, std::unique_ptr<WorkoutInfo>(ExportHelper::getSmoothedWorkout(badBytes, bad.size(), true)));

    for (const std::vector<unsigned char>* bytes : {&good, &bad})
    {
        // Without smoothing the bytes are never parsed: the good and the bad input alike come back
        // unparsed, keeping their full length.
        const std::unique_ptr<WorkoutInfo> unparsed(
            ExportHelper::getSmoothedWorkout(reinterpret_cast<const char*>(bytes->data()), bytes->size(), false));
        ASSERT_NE(nullptr, unparsed);
        EXPECT_TRUE(unparsed->isUnparsed());
        EXPECT_EQ(bytes->size(), unparsed->getLength());
    }
}
}
