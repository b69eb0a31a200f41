/*
 * Tests ExportRequestFIT against a temporary home folder that the fixture sets before each test
 * and clears after it, using a recorded run with a pause and a lap. exportOnce runs one request
 * with spies on its three signals. It requires exactly one report and no progress signal, and
 * returns the paths and errors it saw. The tests check the name, a file that FitTest::read accepts
 * with one record per sample, the replacement of an existing file, and the error type 46 with its
 * message for a blocked folder and for activities that cannot be written. Each test also lists
 * every file below home, so a stray file fails it.
 */
#include "FitTestReader.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestFIT.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ActivityTest;

// Gives empty bytes when the file cannot be opened.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder, so that a temporary file left behind shows.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

class ExportRequestFITTest : public ::testing::Test
{
protected:
    // The home path must be set before any export name is computed. The run is 40 s of moving, a
    // 30 s pause, 40 s, a lap, then 20 s.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        preferences.watchName = "W";
        device.setProductId("0x4c040000");
        run.start(RUNNING).move(40).pause(30).move(40).lap().move(20).end();
    }
    // Runs before the home member is destroyed, so no later export points into the deleted folder.
    void TearDown() override { ExportHelper::setHomePath(QString()); }

    struct Outcome
    {
        QStringList done;
        QList<QPair<int, QString>> errors;
    };

    // The spies are connected before doExport and read after it returns, so only signals emitted
    // during doExport are counted.
    Outcome exportOnce(const Workout::WorkoutInfo& activity)
    {
        ExportRequestFIT request(preferences, activity, nullptr, device);
        QSignalSpy done(&request, &IExportRequest::exportDone);
        QSignalSpy error(&request, &IExportRequest::exportError);
        QSignalSpy progress(&request, &IExportRequest::exportProgress);
        request.doExport();
        Outcome outcome;
        // An exportDone signal carries the path. An exportError signal carries the type and then
        // the message.
        for (const QList<QVariant>& d : done)
            outcome.done << d.at(0).toString();
        for (const QList<QVariant>& e : error)
            outcome.errors.append({e.at(0).toInt(), e.at(1).toString()});
        EXPECT_EQ(progress.count(), 0);
        EXPECT_EQ(outcome.done.size() + outcome.errors.size(), 1) << "exactly one report";
        return outcome;
    }

    QTemporaryDir home;
    PreferenceData preferences;
    FitnessDeviceInfo device;
    ActivityScenario run;
    ParsedActivity parsed;
};

TEST_F(ExportRequestFITTest, IsNamedFIT)
{
    Workout::WorkoutInfo& activity = parsed.parse(run.bytes());
    const ExportRequestFIT request(preferences, activity, nullptr, device);
    EXPECT_STREQ(request.getName(), "FIT");
}

TEST_F(ExportRequestFITTest, WritesTheFileAndReportsItsPath)
{
    Workout::WorkoutInfo& activity = parsed.parse(run.bytes());
    // The expected path is computed before the export, from the ".fit" suffix, index 0, the
    // preferences and the activity.
    const QString expected = ExportHelper::getExportFileName(".fit", 0, preferences, activity);
    const Outcome outcome = exportOnce(activity);
    ASSERT_EQ(outcome.done, QStringList{expected});
    EXPECT_TRUE(expected.endsWith(".fit"));
    EXPECT_EQ(filesBelow(home.path()), QStringList{expected});

    const FitTest::File file = FitTest::read(contentOf(expected));
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.messages.front().at(2), 1100);  // the watch's product number
    // One record message for each sample of the first sport.
    EXPECT_EQ(file.all(FitTest::RECORD).size(), activity.getSamples(0).size());
}

TEST_F(ExportRequestFITTest, ExportingTwiceReplacesTheFile)
{
    Workout::WorkoutInfo& activity = parsed.parse(run.bytes());
    // The stale file has 100000 bytes, so a write that does not replace it whole would leave its
    // bytes behind.
    const QString path = ExportHelper::getExportFileName(".fit", 0, preferences, activity);
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(100000, 'x'));
    }

    // The first round replaces the stale file. The second replaces the file that the first round
    // wrote.
    for (int round = 0; round < 2; ++round)
    {
        const Outcome outcome = exportOnce(activity);
        ASSERT_EQ(outcome.done, QStringList{path}) << round;
        EXPECT_EQ(filesBelow(home.path()), QStringList{path}) << round;
        const FitTest::File file = FitTest::read(contentOf(path));
        EXPECT_EQ(file.error, "") << round;
        EXPECT_EQ(file.all(FitTest::RECORD).size(), activity.getSamples(0).size()) << round;
    }
}

TEST_F(ExportRequestFITTest, UnwritableFolderGivesItsErrorAndNoFile)
{
    Workout::WorkoutInfo& activity = parsed.parse(run.bytes());
    // A plain file where the watch's folder belongs: no folder can be made below it, even as root.
    ASSERT_TRUE(QDir().mkpath(ExportHelper::getBaseDir()));
    {
        // A plain file named after the watch ("W" from SetUp) takes the place of the watch's
        // folder.
        QFile blocker(ExportHelper::getBaseDir() + "/W");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString path = ExportHelper::getExportFileName(".fit", 0, preferences, activity);

    const Outcome outcome = exportOnce(activity);
    EXPECT_TRUE(outcome.done.isEmpty());
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors[0].first, 46);
    EXPECT_EQ(outcome.errors[0].second, "Failed to create FIT file " + path);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The blocker is the only file, so the failed export left nothing behind.
    EXPECT_EQ(filesBelow(home.path()), QStringList{ExportHelper::getBaseDir() + "/W"});
}

// Activities the writer cannot end (no last sample) give the request's error, not a file.
struct UnwritableCase
{
    const char* name;
    std::function<void(ActivityScenario&)> record;
    // When true, WorkoutInfo is built straight from the bytes. When false, the bytes go through
    // ParsedActivity.
    bool unparsed;
};

class ExportRequestFITRefused : public ExportRequestFITTest, public ::testing::WithParamInterface<UnwritableCase>
{
};

TEST_P(ExportRequestFITRefused, GivesErrorAndLeavesNoFile)
{
    ActivityScenario scenario;
    GetParam().record(scenario);
    const std::vector<unsigned char> bytes = scenario.bytes();
    // Owns the unparsed activity. A parsed activity is owned by the fixture's parsed member
    // instead.
    std::unique_ptr<Workout::WorkoutInfo> unparsed;
    const Workout::WorkoutInfo* activity = nullptr;
    if (GetParam().unparsed)
    {
        unparsed = std::make_unique<Workout::WorkoutInfo>(bytes.data(), static_cast<unsigned int>(bytes.size()));
        activity = unparsed.get();
    }
    else
    {
        activity = &parsed.parse(bytes);
    }
    // Computed only to check the error message. No file may exist at this path afterwards.
    const QString path = ExportHelper::getExportFileName(".fit", 0, preferences, *activity);

    const Outcome outcome = exportOnce(*activity);
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors[0].first, 46);
    EXPECT_EQ(outcome.errors[0].second, "Failed to create FIT file " + path);
    EXPECT_TRUE(filesBelow(home.path()).isEmpty());
}

// The case names become test name suffixes, which googletest requires to be letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Activities, ExportRequestFITRefused,
    ::testing::Values(UnwritableCase{"segment_without_samples",
                                     [](ActivityScenario& s) {
                                         // Starts and ends the segment through the writer without
                                         // moving, so it has no samples.
                                         s.start(RUNNING);
                                         s.writer().stateChange(ENDED, RUNNING, s.watchNow()).workoutSummary(42.0f, 0, 7);
                                     },
                                     false},
                      UnwritableCase{"unparsed", [](ActivityScenario& s) { s.start(RUNNING).move(10).end(); }, true}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });
}
