/*
 * Tests the GPX and CSV export requests end to end. Each Format row builds a request from the
 * fixture's preferences and a parsed activity. exportOnce runs doExport and collects its
 * exportDone and exportError signals, and the tests compare those outcomes with the files left
 * under a temporary home folder. SetUp points ExportHelper's home path at that folder and TearDown
 * clears it, so each test writes only inside its own directory. A fixed UTC zone keeps the dated
 * folder and the timed file names the same on every machine, and the last test checks that
 * writeAhead keeps requests to one path in their given order.
 */
#include "FileTestSupport.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Files/ExportRequestGPX.h"
#include "Outbound/Files/FileExportRequest.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "support/FileOverrides.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include "support/ScopedZone.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>


#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using OutboundTest::entriesOf;
using OutboundTest::contentOf;
using OutboundTest::writeText;
using ActivityTest::ActivityScenario;
using Workout::WorkoutInfo;

// One file request under test, with what it must report.
struct Format
{
    const char* name;
    const char* extension;
    // The number the request passes to exportError when it cannot create its file; the tests
    // compare it as it stands.
    int errorType;
    const char* errorText;  // %1: the export path
    const char* firstLine;  // of a file written
    // Builds a fresh request for one activity; the third constructor argument is passed as nullptr
    // for every format.
    std::function<std::unique_ptr<IExportRequest>(const PreferenceData&, const WorkoutInfo&)> make;
};

// The order matters: GPX is index 0 and CSV index 1, the tests below pick formats[0] and
// formats[1] directly, and the permission test pairs outcomes[k] with formats[k].
const Format formats[] = {
    {"GPX", ".gpx", 47, "Failed to create %1", R"(<?xml version="1.0" encoding="UTF-8"?>)",
     [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestGPX>(p, a, nullptr); }},
    {"CSV", ".csv", 45, "Failed to create CSV file %1",
     "time,activityType,lapNumber,distance,speed,calories,lat,long,elevation,heartRate,cycles",
     [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestCSV>(p, a, nullptr); }},
};

// What one doExport() reported.
struct Outcome
{
    // Every path passed to exportDone, including an empty string when a request reports done
    // without writing a file.
    QList<QString> done;
    QList<QPair<int, QString>> errors;
};

// The outcome is read as soon as doExport returns, so only signals emitted before then are
// counted.
Outcome exportOnce(IExportRequest& request)
{
    Outcome outcome;
    QObject::connect(&request, &IExportRequest::exportDone, [&](const QString& r) { outcome.done.append(r); });
    QObject::connect(&request, &IExportRequest::exportError,
                     [&](int type, const QString& r) { outcome.errors.append(qMakePair(type, r)); });
    request.doExport();
    // Drops every connection from the request, because the lambdas refer to this stack Outcome.
    // Without it they could fire after the Outcome is gone, and a second exportOnce on the same
    // request would also append to the first one's lists.
    QObject::disconnect(&request, nullptr, nullptr, nullptr);
    return outcome;
}

class GPXAndCSVExportRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary directory must exist before its path becomes the export root.
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        // "W" becomes one folder level in every expected path, as in .../W/2014-05-13.
        preferences.watchName = "W";
    }
    // Resets the export root to an empty path so the deleted temporary directory is not used after
    // this fixture.
    void TearDown() override { ExportHelper::setHomePath(QString()); }

    // The returned reference points into the fixture's parsed member, which is why the last test
    // uses a second ParsedActivity to hold two activities at once.
    WorkoutInfo& run()
    {
        ActivityScenario scenario;
        scenario.start(ActivityTest::RUNNING).move(5).pause(3).move(3).lap().move(2).end();
        return parsed.parse(scenario.bytes());
    }
    // A treadmill session has no GPS, as the third test asserts with hasGps(-1).
    WorkoutInfo& treadmill()
    {
        ActivityScenario scenario;
        scenario.start(ActivityTest::TREADMILL).treadmill(4).pause(2).treadmill(2).end();
        return parsed.parse(scenario.bytes());
    }

    // Declared first, so the zone is set before the other members are built and is restored after
    // they are destroyed; it makes the default start show as 16-53-20 in file names.
    ScopedZone zone{"UTC0"};
    QTemporaryDir home;
    PreferenceData preferences;
    ActivityTest::ParsedActivity parsed;
};

TEST_F(GPXAndCSVExportRequestsTest, NamesAreTheExporterKeys)
{
    WorkoutInfo& activity = run();
    for (const Format& format : formats)
        EXPECT_STREQ(format.name, format.make(preferences, activity)->getName());
}

TEST_F(GPXAndCSVExportRequestsTest, ExportWritesTheFileAndReportsItsPathAndASecondOneReplacesIt)
{
    WorkoutInfo& activity = run();
    for (const Format& format : formats)
    {
        SCOPED_TRACE(format.name);
        // Expected layout: home, an application folder, the watch name, the date, then the
        // activity type and start time with the format's extension.
        const QString path = home.path() + "/Quelto Stridely/W/2014-05-13/Running_16-53-20" + format.extension;
        const std::unique_ptr<IExportRequest> request = format.make(preferences, activity);

        const Outcome first = exportOnce(*request);
        EXPECT_TRUE(first.errors.isEmpty());
        ASSERT_EQ(QList<QString>{path}, first.done);
        const QByteArray written = contentOf(path);
        // On failure, shows the first 200 bytes of what was written.
        EXPECT_TRUE(written.startsWith(format.firstLine)) << written.left(200).toStdString();

        // A stale file at the path is replaced whole, and no temporary file stays behind.
        ASSERT_TRUE(writeText(path, "stale content that is longer than nothing"));
        // The same request object is exported again; exportOnce's disconnect keeps the first
        // export's signals out of this outcome.
        const Outcome second = exportOnce(*request);
        EXPECT_EQ(QList<QString>{path}, second.done);
        const QByteArray rewritten = contentOf(path);
        EXPECT_TRUE(rewritten.startsWith(format.firstLine));
        EXPECT_FALSE(rewritten.contains("stale"));
        // An equal line count shows that none of the stale text survived after the new content.
        EXPECT_EQ(written.count('\n'), rewritten.count('\n'));
    }
    // Exactly the two exported files remain, so neither export left a temporary file beside them.
    EXPECT_EQ((QStringList{"Running_16-53-20.csv", "Running_16-53-20.gpx"}),
              entriesOf(home.path() + "/Quelto Stridely/W/2014-05-13"));
}

TEST_F(GPXAndCSVExportRequestsTest, WithoutGpsOnlyTheCsvIsWritten)
{
    WorkoutInfo& activity = treadmill();
    ASSERT_FALSE(activity.hasGps(-1));
    const QString folder = home.path() + "/Quelto Stridely/W/2014-05-13";

    // Without GPS the GPX request still reports done, but with an empty path and no error, and
    // writes nothing into the day folder.
    const Outcome gpx = exportOnce(*formats[0].make(preferences, activity));
    EXPECT_EQ(QList<QString>{QString()}, gpx.done);
    EXPECT_TRUE(gpx.errors.isEmpty());
    EXPECT_TRUE(entriesOf(folder).isEmpty());

    // The CSV needs no positions, so it is written under the Treadmill name.
    const Outcome csv = exportOnce(*formats[1].make(preferences, activity));
    EXPECT_EQ(QList<QString>{folder + "/Treadmill_16-53-20.csv"}, csv.done);
    EXPECT_EQ(QStringList{"Treadmill_16-53-20.csv"}, entriesOf(folder));
}

// A file whose records never start a sport parses to no segment at all: no name, no file, but
// still exactly one outcome and no exception out of doExport.
TEST_F(GPXAndCSVExportRequestsTest, AnActivityWithoutSegmentsReportsOnce)
{
    ActivityTest::ActivityFileWriter file;
    file.heartRate(120, 1400007200);
    WorkoutInfo& activity = parsed.parse(file.bytes());
    ASSERT_EQ(0, activity.getSportCount());

    // As with no GPS, GPX reports done with an empty path.
    const Outcome gpx = exportOnce(*formats[0].make(preferences, activity));
    EXPECT_EQ(QList<QString>{QString()}, gpx.done);
    EXPECT_TRUE(gpx.errors.isEmpty());

    Outcome csv;
    // The CSV request instead reports an error, and the test requires it to do so without
    // throwing.
    EXPECT_NO_THROW(csv = exportOnce(*formats[1].make(preferences, activity)));
    EXPECT_TRUE(csv.done.isEmpty());
    ASSERT_EQ(1, csv.errors.size());
    EXPECT_EQ(45, csv.errors[0].first);
    // %1 is filled with an empty path, which leaves only the text and its trailing space.
    EXPECT_EQ("Failed to create CSV file ", csv.errors[0].second);
    // Not even the watch folder is created.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Quelto Stridely/W"));
}

TEST_F(GPXAndCSVExportRequestsTest, AFolderThatCannotBeWrittenGivesTheRequestsErrorAndNoFile)
{
    WorkoutInfo& activity = run();
    const QString folder = home.path() + "/Quelto Stridely/W/2014-05-13";
    // The folder must exist before it is made read-only.
    ASSERT_TRUE(QDir().mkpath(folder));
    // An earlier export stays as it was.
    const QString earlierGpx = folder + "/Running_16-53-20.gpx";
    ASSERT_TRUE(writeText(earlierGpx, "earlier"));
    // Owner read and execute only: the folder can be listed and entered, but no file can be
    // created in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    std::vector<Outcome> outcomes;
    // Returns whether the body ran with the capabilities that override permissions dropped; if
    // not, the outcomes prove nothing and the test is skipped.
    const bool ran = runWithoutFileOverrides([&] {
        for (const Format& format : formats)
            outcomes.push_back(exportOnce(*format.make(preferences, activity)));
    });
    // Write permission comes back before any assertion, so an early ASSERT return cannot leave a
    // folder the temporary directory cannot remove.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ran)
        GTEST_SKIP() << "could not drop the capabilities that override file permissions";

    ASSERT_EQ(2u, outcomes.size());
    for (std::size_t k = 0; k < outcomes.size(); ++k)
    {
        const Format& format = formats[k];
        SCOPED_TRACE(format.name);
        const QString path = folder + "/Running_16-53-20" + format.extension;
        EXPECT_TRUE(outcomes[k].done.isEmpty());
        ASSERT_EQ(1, outcomes[k].errors.size());
        EXPECT_EQ(format.errorType, outcomes[k].errors[0].first);
        // For example, for CSV: "Failed to create CSV file " followed by the full path.
        EXPECT_EQ(QString(format.errorText).arg(path), outcomes[k].errors[0].second);
    }
    // No CSV and no temporary file appeared, and the earlier GPX is neither removed nor rewritten.
    EXPECT_EQ(QStringList{"Running_16-53-20.gpx"}, entriesOf(folder));
    EXPECT_EQ("earlier", contentOf(earlierGpx));
}
}

// Written ahead side by side, two requests whose files have one path still write one after the
// other in their order: the later file stays, as when each request writes in its turn.
TEST_F(GPXAndCSVExportRequestsTest, RequestsWrittenAheadToOnePathWriteInTheirOrder)
{
    // Two runs that start at the scenarios' default time, so their CSV files share one path but
    // differ in content.
    WorkoutInfo& shorter = run();
    ActivityTest::ParsedActivity otherParsed;
    ActivityScenario longerRun;
    longerRun.start(ActivityTest::RUNNING).move(9).end();
    WorkoutInfo& longer = otherParsed.parse(longerRun.bytes());

    // Exports one CSV by itself and returns its bytes, giving the reference content for each
    // activity.
    const auto alone = [&](const WorkoutInfo& activity) {
        const Outcome outcome = exportOnce(*formats[1].make(preferences, activity));
        EXPECT_EQ(1, outcome.done.size());
        return contentOf(outcome.done.value(0));
    };
    const QByteArray shorterCsv = alone(shorter);
    const QByteArray longerCsv = alone(longer);
    ASSERT_NE(shorterCsv, longerCsv);

    // Rounds alternate which CSV comes last, so a pass cannot depend on one activity happening to
    // be written last.
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE(round);
        const bool longerLast = round % 2 == 0;
        std::vector<std::unique_ptr<IExportRequest>> requests;
        // Order is CSV, GPX, CSV; the first and third requests share a path, with a GPX request
        // between them.
        requests.push_back(formats[1].make(preferences, longerLast ? shorter : longer));
        requests.push_back(formats[0].make(preferences, shorter));
        requests.push_back(formats[1].make(preferences, longerLast ? longer : shorter));
        std::vector<IExportRequest*> order;
        for (const auto& request : requests)
            order.push_back(request.get());
        // Prepares all three requests before any doExport; the checks below require the same
        // result as if each had been written in its turn.
        FileExportRequest::writeAhead(order);

        std::vector<Outcome> outcomes;
        for (IExportRequest* request : order)
            outcomes.push_back(exportOnce(*request));
        for (const Outcome& outcome : outcomes)
        {
            EXPECT_TRUE(outcome.errors.isEmpty());
            ASSERT_EQ(1, outcome.done.size());
        }
        EXPECT_EQ(outcomes[0].done[0], outcomes[2].done[0]);
        // The third request's content is the one that stays.
        EXPECT_EQ(longerLast ? longerCsv : shorterCsv, contentOf(outcomes[2].done[0]));
        // The day folder holds only the CSV and the GPX, with nothing left over from the earlier
        // CSV write.
        EXPECT_EQ(2, entriesOf(QFileInfo(outcomes[0].done[0]).path()).size());
    }
}
