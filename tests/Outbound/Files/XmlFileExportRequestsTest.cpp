/*
 * Runs the same file-export tests for the TCX and PWX requests through one parameter table. Each
 * row builds its request and, separately, the expected document straight from its creator, so a
 * file written by the request must equal the creator's output for segment 0. SetUp points
 * ExportHelper at a temporary home and builds a run followed by a ride, and TearDown clears the
 * home path. exportOnce runs one request and gathers its done paths and errors, after which the
 * tests check naming, the replacement of an earlier file, and the errors for an unwritable folder
 * and an unparsed activity.
 */
#include "FileTestSupport.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Files/PWXCreator.h"
#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <clocale>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using OutboundTest::entriesOf;
using OutboundTest::contentOf;
using namespace ActivityTest;

struct XmlExport
{
    const char* name;
    const char* extension;
    // Error code expected as the first argument of exportError.
    int errorType;
    const char* errorText;  // %1: the export path
    // Builds the request under test from the preferences and the activity.
    std::function<std::unique_ptr<IExportRequest>(const PreferenceData&, const Workout::WorkoutInfo&)> request;
    // Builds the expected file content directly through the creator for the given segment index.
    std::function<std::string(const Workout::WorkoutInfo&, int)> document;
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const XmlExport& kind, std::ostream* out) { *out << kind.name; }

const XmlExport exports[] = {
    {"TCX", ".tcx", 50, "Failed to create TCX content for %1",
     [](const PreferenceData& p, const Workout::WorkoutInfo& a) {
         return std::unique_ptr<IExportRequest>(new ExportRequestTCX(p, a, nullptr, nullptr));
     },
     [](const Workout::WorkoutInfo& a, int index) {
         std::string out;
         TCXCreator().create(out, index, a);
         return out;
     }},
    {"PWX", ".pwx", 49, "Failed to create PWX content for %1",
     [](const PreferenceData& p, const Workout::WorkoutInfo& a) {
         return std::unique_ptr<IExportRequest>(new ExportRequestPWX(p, a, nullptr, nullptr));
     },
     [](const Workout::WorkoutInfo& a, int index) {
         std::string out;
         PWXCreator().create(out, index, a);
         return out;
     }},
};

class XmlFileExportRequestsTest : public ::testing::TestWithParam<XmlExport>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        preferences.watchName = "W";
        // A run and a ride: the file holds the run only.
        Effort bike;
        bike.speed = 8.0;
        bike.cadence = 90;
        // The run has a lap and a pause and is segment 0; the ride is segment 1.
        race.start(RUNNING).move(30).lap().move(20).pause(30).move(20).start(CYCLING).move(20, bike).end();
    }
    void TearDown() override { ExportHelper::setHomePath(QString()); }

    struct Outcome
    {
        // One entry per exportDone signal: its path.
        QStringList done;
        // One entry per exportError signal: code and message.
        QList<QPair<int, QString>> errors;
    };

    // A new request on each call; the spies count right after doExport returns, so signals count
    // only if they are emitted during that call.
    Outcome exportOnce(const Workout::WorkoutInfo& activity)
    {
        std::unique_ptr<IExportRequest> request = GetParam().request(preferences, activity);
        QSignalSpy done(request.get(), &IExportRequest::exportDone);
        QSignalSpy error(request.get(), &IExportRequest::exportError);
        QSignalSpy progress(request.get(), &IExportRequest::exportProgress);
        request->doExport();
        Outcome outcome;
        for (const auto& args : done)
            outcome.done << args.at(0).toString();
        for (const auto& args : error)
            outcome.errors.append({args.at(0).toInt(), args.at(1).toString()});
        // These requests are expected to report no progress.
        EXPECT_EQ(0, progress.count());
        return outcome;
    }

    QTemporaryDir home;
    PreferenceData preferences;
    ActivityScenario race;
    ParsedActivity parsed;
};

TEST_P(XmlFileExportRequestsTest, NameIsTheExporterKey)
{
    Workout::WorkoutInfo& activity = parsed.parse(race.bytes());
    EXPECT_STREQ(GetParam().name, GetParam().request(preferences, activity)->getName());
}

// The first segment goes to the watch's folder of the day; a second export replaces the first
// file and leaves nothing else behind.
TEST_P(XmlFileExportRequestsTest, WritesTheFirstSegmentAndReplacesAnEarlierFile)
{
    Workout::WorkoutInfo& activity = parsed.parse(race.bytes());
    // Computed for segment 0: the watch name "W" is a folder in the path, and the file name starts
    // with the sport.
    const QString path = ExportHelper::getExportFileName(GetParam().extension, 0, preferences, activity);
    ASSERT_TRUE(path.contains("/W/") && QFileInfo(path).fileName().startsWith("Running_")) << path.toStdString();
    // The expected bytes come from the creator, so the request must add or change nothing.
    const QByteArray expected = QByteArray::fromStdString(GetParam().document(activity, 0));
    ASSERT_FALSE(expected.contains('\r'));
    ASSERT_TRUE(expected.contains(GetParam().name == std::string("TCX") ? "Sport=\"Running\"" : "<sportType>Run<"));
    // Neither the TCX nor the PWX marker of the ride may appear.
    ASSERT_FALSE(expected.contains("Biking")) << "segment 0 only";
    ASSERT_FALSE(expected.contains("<sportType>Bike<")) << "segment 0 only";

    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // Longer than nothing so that, if the request wrote over this file without truncating it,
        // the leftover tail bytes would make the contents differ.
        stale.write("stale content that is longer than nothing");
    }
    // The first round replaces the stale file and the second replaces the request's own output.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const Outcome outcome = exportOnce(activity);
        EXPECT_EQ(QStringList{path}, outcome.done);
        EXPECT_TRUE(outcome.errors.isEmpty());
        EXPECT_EQ(expected, contentOf(path));
        // The folder must hold just the one file: no temporary or backup file is left behind.
        EXPECT_EQ(QStringList{QFileInfo(path).fileName()}, entriesOf(QFileInfo(path).path()));
    }
}

// A folder that cannot be made or written: the request's error, no file, never "done".
TEST_P(XmlFileExportRequestsTest, AFolderThatCannotBeWrittenGivesTheRequestsError)
{
    Workout::WorkoutInfo& activity = parsed.parse(race.bytes());
    const QString blocker = home.filePath("home-is-a-file");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A file as home path means folders cannot be created under it.
    ExportHelper::setHomePath(blocker);
    // The path is taken after the home is switched, so it names the place the request tried to
    // write.
    const QString path = ExportHelper::getExportFileName(GetParam().extension, 0, preferences, activity);

    const Outcome outcome = exportOnce(activity);
    EXPECT_TRUE(outcome.done.isEmpty());
    ASSERT_EQ(1, outcome.errors.size());
    EXPECT_EQ(GetParam().errorType, outcome.errors[0].first);
    EXPECT_EQ(QString(GetParam().errorText).arg(path), outcome.errors[0].second);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The request wrote nothing into the blocking file either.
    EXPECT_EQ(0, QFileInfo(blocker).size());
}

// An activity that did not parse has no segment to write: an error naming its path, no file.
TEST_P(XmlFileExportRequestsTest, AnUnparsedActivityGivesTheRequestsError)
{
    const std::vector<unsigned char> bytes = race.bytes();
    // Built from raw bytes without parsing, so it has no segment to write.
    Workout::WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    const QString path = ExportHelper::getExportFileName(GetParam().extension, 0, preferences, unparsed);

    const Outcome outcome = exportOnce(unparsed);
    EXPECT_TRUE(outcome.done.isEmpty());
    ASSERT_EQ(1, outcome.errors.size());
    EXPECT_EQ(GetParam().errorType, outcome.errors[0].first);
    EXPECT_EQ(QString(GetParam().errorText).arg(path), outcome.errors[0].second);
    // An unparsed activity's path falls under ActiveUploads, and that folder must stay empty.
    EXPECT_TRUE(path.contains("/ActiveUploads/")) << path.toStdString();
    EXPECT_TRUE(entriesOf(QFileInfo(path).path()).isEmpty());
}

// Each test runs once per row, named TCX or PWX.
INSTANTIATE_TEST_SUITE_P(Formats, XmlFileExportRequestsTest, ::testing::ValuesIn(exports),
                         [](const ::testing::TestParamInfo<XmlExport>& info) { return std::string(info.param.name); });
}
