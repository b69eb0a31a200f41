// What the files say against what the watch recorded: laps closed at the very end, timers and
// pauses, positions after the last fix, and values the samples never had. Each case reads the
// written file back (our FIT reader, the text of the XML files, gpsbabel) and compares it with the
// model and with the watch's own records.

#include "ExportActivities.h"
#include "FitTestReader.h"

#include "Outbound/Files/FITCreator.h"
#include "Outbound/Files/GPXCreator.h"
#include "Outbound/Files/KMLCreator.h"
#include "Outbound/Files/PWXCreator.h"
#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/GpsbabelTrack.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/BenchActivities.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace ActivityTest;
using FitTest::Message;

// FIT global message numbers and the scale of the times and distances read raw.
constexpr std::uint16_t RECORD = 20;
// The lap, session, activity and event message numbers come next to RECORD above. Field 253 is the
// timestamp that each of these messages can carry.
constexpr std::uint16_t LAP = 19;
constexpr std::uint16_t SESSION = 18;
constexpr std::uint16_t ACTIVITY = 34;
constexpr std::uint16_t EVENT = 21;
constexpr int TIMESTAMP = 253;
// Session, lap and activity times are read raw in milliseconds, so 50 s of pause shows up as
// 50000.
constexpr double SCALE = 1000.0;       // total_elapsed_time, total_timer_time
// total_distance is read raw in centimetres, so 1234 means 12.34 m.
constexpr double CENTIMETRES = 100.0;  // total_distance

// Reads a whole written file. A file that cannot be opened yields an empty array, so the failure
// shows up in the later checks rather than here.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the matches of a regular expression in the text. The tests use it to count XML elements
// such as trackpoints, laps or trkpt points.
int countOf(const QString& text, const QString& pattern) { return text.count(QRegularExpression(pattern)); }

// Keeps only the samples that have a valid position, in their order. These are the points a track
// file can carry, and the ones gpsbabel is expected to read back.
std::vector<Workout::Sample> positioned(const std::vector<Workout::Sample>& samples)
{
    std::vector<Workout::Sample> result;
    for (const Workout::Sample& sample : samples)
        if (sample.position.isValid())
            result.push_back(sample);
    return result;
}

using GpsbabelTrack::Point;

class ExportTruthTest : public ::testing::Test
{
protected:
    // Every written file goes into this temporary directory, so each test starts with an empty
    // one.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Parses the scenario's bytes into the fixture's ParsedActivity, and the returned reference
    // belongs to it. The mode defaults to pass-through, and the parameterised tests pass their own
    // smoothing mode instead.
    Workout::WorkoutInfo& parse(const ActivityScenario& scenario, int mode = Workout::SmoothingOptions::PASS_THROUGH)
    {
        return parsed.parse(scenario.bytes(), mode);
    }

    // Writes the activity as FIT and reads it back. The checks are EXPECTs because a helper that
    // returns a value cannot ASSERT. A failed write still returns whatever the reader made of the
    // file, and the caller's checks then fail on it.
    FitTest::File fit(const Workout::WorkoutInfo& activity)
    {
        const QString path = file("activity.fit");
        EXPECT_TRUE(FITCreator("0x4c040000").create(path.toStdString(), activity));
        FitTest::File read = FitTest::read(contentOf(path));
        EXPECT_EQ("", read.error);
        return read;
    }

    // TCX and PWX are written into a string rather than a file, so the tests search the XML text
    // directly.
    QString tcx(const Workout::WorkoutInfo& activity)
    {
        std::string text;
        TCXCreator().create(text, 0, activity);
        return QString::fromStdString(text);
    }

    QString pwx(const Workout::WorkoutInfo& activity)
    {
        std::string text;
        PWXCreator().create(text, 0, activity);
        return QString::fromStdString(text);
    }

    // Gives the path of a named file inside the temporary directory. The same names are reused, so
    // a second write in one test replaces the first.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    ParsedActivity parsed;
};

// The watch records a lap's end one second after that lap's last sample: for the last lap, after
// the last sample of the activity.
ActivityScenario runWithLapAtTheEnd()
{
    // Two laps: the first after 60 s of moving, the second after 50 s more, closed as the activity
    // ends.
    ActivityScenario run;
    run.start(RUNNING).move(60).lap().move(50).lap().end();
    return run;
}

TEST_F(ExportTruthTest, TheLapRecordedAfterTheLastSampleIsPrecondition)
{
    // Checks the premise that the FIT and PWX lap tests build on: the last lap's end, which is
    // start time plus elapsed time, lies after the last sample.
    const Workout::WorkoutInfo& activity = parse(runWithLapAtTheEnd());
    std::vector<Workout::Lap> laps;
    collectLaps(0, laps, activity, true, true);
    ASSERT_EQ(2u, laps.size());
    const std::int64_t lastSample = activity.getSamples(0).back().time.getSeconds();
    EXPECT_GT(laps.back().elapsedTime + activity.getStartTime(0).getSeconds(), lastSample);
}

TEST_F(ExportTruthTest, TcxWritesEveryTrackpointAndTheWholeDistance)
{
    ActivityScenario treadmill;
    // Three treadmill laps of 60 s each, so exactly three non-empty Lap elements are expected.
    treadmill.start(TREADMILL).treadmill(60).lap().treadmill(60).lap().treadmill(60).lap().end();
    const Workout::WorkoutInfo& activity = parse(treadmill);
    const std::vector<Workout::Sample>& samples = activity.getSamples(0);
    const QString text = tcx(activity);

    // One trackpoint per sample, none dropped and none repeated.
    EXPECT_EQ(static_cast<int>(samples.size()), countOf(text, "<Trackpoint>"));
    EXPECT_EQ(3, countOf(text, "<Lap StartTime=\"[^\"]*\">"));
    EXPECT_EQ(0, countOf(text, "<Lap StartTime=\"[^\"]*\"/>")) << "no empty lap";
    double lapDistances = 0.0;
    // Captures each lap's DistanceMeters. The pattern only matches when DistanceMeters directly
    // follows TotalTimeSeconds, so a lap written in another order drops out of the sum and the
    // distance check fails.
    const QRegularExpression lapDistance(QStringLiteral("<Lap [^>]*>\\s*<TotalTimeSeconds>[^<]*</TotalTimeSeconds>\\s*"
                                                        "<DistanceMeters>([^<]*)</DistanceMeters>"));
    for (auto it = lapDistance.globalMatch(text); it.hasNext();)
        lapDistances += it.next().captured(1).toDouble();
    EXPECT_NEAR(treadmill.segmentDistance(), lapDistances, 0.5) << "the watch's own distance";
    int lapSeconds = 0;
    // Sums each lap's TotalTimeSeconds as whole seconds. With three 60 s laps, the sum must equal
    // the scenario's active seconds.
    const QRegularExpression lapTime(QStringLiteral("<Lap [^>]*>\\s*<TotalTimeSeconds>([^<]*)</TotalTimeSeconds>"));
    for (auto it = lapTime.globalMatch(text); it.hasNext();)
        lapSeconds += it.next().captured(1).toInt();
    EXPECT_EQ(static_cast<int>(treadmill.activeSeconds()), lapSeconds) << "the watch's own time";
    // The last sample's cumulative distance must also match the watch's, so the samples agree with
    // the laps.
    EXPECT_NEAR(treadmill.segmentDistance(), samples.back().distance, 0.5);
}

TEST_F(ExportTruthTest, PwxSummarisesTheLastLap)
{
    const Workout::WorkoutInfo& activity = parse(runWithLapAtTheEnd());
    const QString text = pwx(activity);
    // The last lap is the last segment element. lastIndexOf returns -1 when there is none, which
    // the ASSERT rejects.
    const int lastSegment = text.lastIndexOf("<segment>");
    ASSERT_GT(lastSegment, 0);
    // Cuts the text from that segment's opening tag to its closing tag, so the checks below see
    // only the last lap.
    const QString segment = text.mid(lastSegment, text.indexOf("</segment>", lastSegment) - lastSegment);
    // The lap ends after the last sample, yet it must still be named and carry its heart-rate and
    // speed summaries.
    EXPECT_TRUE(segment.contains("<name>Lap 2</name>")) << segment.toStdString();
    EXPECT_TRUE(segment.contains("<hr ")) << segment.toStdString();
    EXPECT_TRUE(segment.contains("<spd ")) << segment.toStdString();
}

// Laps and pauses: the first lap ends just before a pause, the second holds two pauses and ends
// after the last sample.
ActivityScenario runWithPauses()
{
    ActivityScenario run;
    // Timeline: 60 s moving, a lap, 30 s paused, 60 s moving, 20 s paused, 60 s moving, and a lap
    // at the end.
    run.start(RUNNING).move(60).lap().pause(30).move(60).pause(20).move(60).lap().end();
    return run;
}

TEST_F(ExportTruthTest, FitClosesTheLastLapAndCountsTheLapsItHolds)
{
    const Workout::WorkoutInfo& activity = parse(runWithLapAtTheEnd());
    const FitTest::File file = fit(activity);
    const std::vector<Message> laps = file.all(LAP);
    const std::vector<Message> sessions = file.all(SESSION);
    ASSERT_EQ(2u, laps.size());
    ASSERT_EQ(1u, sessions.size());
    EXPECT_EQ(2, sessions[0].at(26)) << "num_laps";
    // The last lap's timestamp is the last sample's time in the FIT epoch, not the second after it
    // where the watch put the lap's end.
    EXPECT_EQ(FITCreator::toFitTime(activity.getSamples(0).back().time.getSeconds()), laps.back().at(TIMESTAMP));
    EXPECT_EQ(sessions[0].at(9), laps[0].at(9) + laps[1].at(9)) << "the laps' distances add up to the session's";
    // The session's centimetres divided by 100 give metres, which must match the last sample's
    // cumulative distance to within 1 cm.
    EXPECT_NEAR(activity.getSamples(0).back().distance, sessions[0].at(9) / CENTIMETRES, 0.01);
}

TEST_F(ExportTruthTest, FitTimersTakeOffTheWatchsPausesFromTheLapsTheyFellIn)
{
    const Workout::WorkoutInfo& activity = parse(runWithPauses());
    const FitTest::File file = fit(activity);
    const std::vector<Message> laps = file.all(LAP);
    const std::vector<Message> sessions = file.all(SESSION);
    const std::vector<Message> activities = file.all(ACTIVITY);
    ASSERT_EQ(2u, laps.size());
    ASSERT_EQ(1u, sessions.size());
    ASSERT_EQ(1u, activities.size());
    const Message& session = sessions[0];

    // 50 s paused, as the watch's state changes say.
    std::vector<Workout::Pause> pauses;
    // Each pause comes back as from and to in Unix seconds, which toFitTime below converts.
    collectPauses(0, pauses, activity);
    ASSERT_EQ(2u, pauses.size());
    // 30 s plus 20 s, from the scenario's two pause calls.
    EXPECT_EQ(50, pauses[0].to - pauses[0].from + pauses[1].to - pauses[1].from);

    // Elapsed minus timer time, both in milliseconds: 50 × 1000 = 50000.
    EXPECT_EQ(50 * SCALE, session.at(7) - session.at(8)) << "the session's paused time";
    EXPECT_EQ(laps[0].at(7), laps[0].at(8)) << "the first lap ends before the pause";
    EXPECT_EQ(50 * SCALE, laps[1].at(7) - laps[1].at(8)) << "both pauses fell in the second lap";
    EXPECT_EQ(session.at(8), laps[0].at(8) + laps[1].at(8)) << "the laps' timers add up to the session's";
    EXPECT_EQ(session.at(7), laps[0].at(7) + laps[1].at(7)) << "the laps follow on from each other";
    // Field 2 of a lap is its start time. Here it is compared with the first lap's closing
    // timestamp.
    EXPECT_EQ(laps[0].at(TIMESTAMP), laps[1].at(2)) << "the second lap starts where the first one ended";
    EXPECT_EQ(session.at(8), activities[0].at(0)) << "activity total_timer_time";
    // The watch ran 180 s; the elapsed time runs from the first sample to the last one.
    EXPECT_EQ(179 * SCALE, session.at(8));

    // The timer stops and starts where the watch paused and resumed, and stops at the end.
    std::vector<std::int64_t> events;
    // Collects the timestamp of every event in file order. The comparison below therefore also
    // fails if the file holds any event besides these.
    for (const Message& event : file.all(EVENT))
        events.push_back(event.at(TIMESTAMP));
    // Expected: a stop and a start at each pause's edges, then a final stop at the last sample,
    // five in all.
    const std::vector<std::int64_t> expected{FITCreator::toFitTime(pauses[0].from), FITCreator::toFitTime(pauses[0].to),
                                             FITCreator::toFitTime(pauses[1].from), FITCreator::toFitTime(pauses[1].to),
                                             FITCreator::toFitTime(activity.getSamples(0).back().time.getSeconds())};
    EXPECT_EQ(expected, events);
}

TEST_F(ExportTruthTest, FitTimersOfAnIndoorRunTakeOffItsPauses)
{
    ActivityScenario treadmill;
    // 60 s, a 40 s pause, 60 s and one lap at the end: the pause must come off the timer for an
    // indoor run too.
    treadmill.start(TREADMILL).treadmill(60).pause(40).treadmill(60).lap().end();
    const FitTest::File file = fit(parse(treadmill));
    const std::vector<Message> sessions = file.all(SESSION);
    ASSERT_EQ(1u, sessions.size());
    // Elapsed minus timer time: 40 × 1000 ms.
    EXPECT_EQ(40 * SCALE, sessions[0].at(7) - sessions[0].at(8));
    ASSERT_EQ(1u, file.all(LAP).size());
    // The single lap spans the whole session, so it carries the session's whole timer time.
    EXPECT_EQ(sessions[0].at(8), file.all(LAP)[0].at(8));
}

TEST_F(ExportTruthTest, FitLeavesOutHeartRateAndCadenceThatNoSampleHad)
{
    ActivityScenario treadmill;
    Effort noSensors;
    // Every sample of both laps has heart rate 0. The test expects the heart-rate and cadence
    // summary fields to be absent, not written as zeros.
    noSensors.heartRate = 0;
    treadmill.start(TREADMILL).treadmill(30, noSensors).lap().treadmill(30, noSensors).end();
    const FitTest::File file = fit(parse(treadmill));
    const std::vector<Message> laps = file.all(LAP);
    const std::vector<Message> sessions = file.all(SESSION);
    ASSERT_FALSE(laps.empty());
    ASSERT_EQ(1u, sessions.size());
    for (const Message& lap : laps)
        for (int field : {15, 16, 63, 17, 18})  // heart rates, cadences
            EXPECT_FALSE(lap.has(field)) << "lap field " << field << " = " << lap.at(field);
    // The same summaries in the session, under the session's own field numbers.
    for (int field : {16, 17, 64, 18, 19})
        EXPECT_FALSE(sessions[0].has(field)) << "session field " << field << " = " << sessions[0].at(field);
    EXPECT_TRUE(sessions[0].has(14)) << "the speed the samples had";
}

// A ride that loses its fix for its last seconds: fewer than the window, so the trace keeps them
// as holes.
ActivityScenario rideLosingItsFix()
{
    // 40 s with a fix, then 8 s without one. Speed and cadence stay the same, so only the fix
    // changes between the two stretches.
    ActivityScenario ride;
    Effort riding;
    riding.speed = 8.0;
    riding.cadence = 85;
    Effort lost = riding;
    lost.gpsFix = false;
    ride.start(CYCLING).move(40, riding).move(8, lost).end();
    return ride;
}

// One smoothing mode for the parameterised position test. name labels the generated test.
struct SmoothingCase
{
    const char* name;
    int mode;
};

// GoogleTest calls this PrintTo to show the parameter by its name in failure messages instead of
// its raw bytes.
void PrintTo(const SmoothingCase& smoothing, std::ostream* out) { *out << smoothing.name; }

class PositionsAfterTheLastFix : public ExportTruthTest, public ::testing::WithParamInterface<SmoothingCase>
{
};

TEST_P(PositionsAfterTheLastFix, AreNeitherZeroNorPlacedBeyondIt)
{
    const ActivityScenario ride = rideLosingItsFix();
    const Workout::WorkoutInfo& activity = parse(ride, GetParam().mode);
    const std::vector<Workout::Sample>& samples = activity.getSamples(0);
    // At least the 48 recorded seconds: 40 with a fix and 8 without.
    ASSERT_GE(samples.size(), 48u);
    const std::vector<Workout::Sample> fixes = positioned(samples);
    // With 48 samples, the last fix is at index 39, nine from the end, because the last eight have
    // no fix.
    ASSERT_FALSE(fixes.empty());
    // The last 8 seconds had no fix.
    EXPECT_EQ(samples[samples.size() - 9].time.getSeconds(), fixes.back().time.getSeconds());

    const QString gpxPath = file("ride.gpx");
    ASSERT_TRUE(GPXCreator(true).create(gpxPath.toStdString(), activity));
    const QString gpx = QString::fromUtf8(contentOf(gpxPath));
    // A sample without a fix written as a point would show up as latitude zero in the six-decimal
    // form searched for here.
    EXPECT_EQ(0, countOf(gpx, "lat=\"0.000000\"")) << "no point at 0,0";
    // One trkpt per sample with a fix: seconds without a position are left out, not filled in.
    EXPECT_EQ(static_cast<int>(fixes.size()), countOf(gpx, "<trkpt "));

    const std::vector<Point> read = GpsbabelTrack::read("gpx", gpxPath);
    ASSERT_EQ(fixes.size(), read.size());
    // gpsbabel's last point must be the last fix in both time and latitude, so no point lies
    // beyond it.
    EXPECT_EQ(fixes.back().time.getSeconds(), read.back().utc);
    EXPECT_NEAR(fixes.back().position.getLatitude(), read.back().latitude, 1e-6);
}

// Each smoothing mode runs the same test. The lambda names each instance after its case, for
// example Splines.
INSTANTIATE_TEST_SUITE_P(Smoothing, PositionsAfterTheLastFix,
                         ::testing::Values(SmoothingCase{"Recorded", Workout::SmoothingOptions::PASS_THROUGH},
                                           SmoothingCase{"Splines", Workout::SmoothingOptions::SPLINES},
                                           SmoothingCase{"SplinesAndSnake",
                                                         Workout::SmoothingOptions::SPLINES_AND_SNAKE}),
                         [](const ::testing::TestParamInfo<SmoothingCase>& info) { return info.param.name; });

// Smoothing follows the fixes it has: the samples without one keep no position at all.
TEST_F(ExportTruthTest, SmoothingPlacesNoPointBeyondTheLastFix)
{
    const ActivityScenario ride = rideLosingItsFix();
    // With splines and snake smoothing, the last eight samples, which are the seconds without a
    // fix, must still have no valid position.
    const Workout::WorkoutInfo& activity = parse(ride, Workout::SmoothingOptions::SPLINES_AND_SNAKE);
    const std::vector<Workout::Sample>& samples = activity.getSamples(0);
    for (std::size_t k = samples.size() - 8; k < samples.size(); ++k)
        EXPECT_FALSE(samples[k].position.isValid())
            << k << ": " << samples[k].position.getLatitude() << ", " << samples[k].position.getLongitude();
}

// gpsbabel reads back, from every file that carries a track, the model's points: their count (the
// TCX file repeats the trackpoint where the fix was lost, so it is checked by time), the first and
// the last with time and position.
struct ReadBackCase
{
    const char* name;
    // The recorded bytes are built only when the case runs, so the long bench rides are not
    // generated while the suite is being set up.
    std::function<std::vector<unsigned char>()> bytes;
};

void PrintTo(const ReadBackCase& activity, std::ostream* out) { *out << activity.name; }

class GpsbabelReadsBack : public ExportTruthTest, public ::testing::WithParamInterface<ReadBackCase>
{
};

TEST_P(GpsbabelReadsBack, TheModelsPoints)
{
    // Every format is compared against this one model, parsed with splines smoothing.
    const Workout::WorkoutInfo& activity = parsed.parse(GetParam().bytes(), Workout::SmoothingOptions::SPLINES);
    // all holds the positioned samples of every segment in segment order. first holds those of
    // segment 0 only, which is what the TCX file carries.
    std::vector<Workout::Sample> all;
    for (int segment = 0; segment < activity.getSportCount(); ++segment)
        for (const Workout::Sample& sample : positioned(activity.getSamples(segment)))
            all.push_back(sample);
    const std::vector<Workout::Sample> first = positioned(activity.getSamples(0));

    struct Written
    {
        const char* format;
        QString path;
        bool everySegment;  // TCX: the first segment only
    };
    std::vector<Written> files;
    files.push_back({"garmin_fit", file("a.fit"), true});
    ASSERT_TRUE(FITCreator("0x4c040000").create(files.back().path.toStdString(), activity));
    files.push_back({"gtrnctr", file("a.tcx"), false});
    ASSERT_TRUE(TCXCreator().createFile(files.back().path.toStdString(), 0, activity));
    // GPX and KML are written only when hasGps(-1) holds. FIT and TCX are always written and
    // checked.
    if (activity.hasGps(-1))
    {
        files.push_back({"gpx", file("a.gpx"), true});
        ASSERT_TRUE(GPXCreator(true).create(files.back().path.toStdString(), activity));
        files.push_back({"kml", file("a.kml"), true});
        KMLCreator kml;
        kml.setName("ride");
        ASSERT_TRUE(kml.create(files.back().path.toStdString(), activity));
    }

    for (const Written& written : files)
    {
        // Labels every failure with the format, since one loop checks all of them.
        SCOPED_TRACE(written.format);
        const std::vector<Workout::Sample>& expected = written.everySegment ? all : first;
        const std::vector<Point> points = GpsbabelTrack::read(QString::fromLatin1(written.format), written.path);
        // The times are compared as sets, so order and repeats do not matter. The count is checked
        // separately for every format except TCX, whose repeated trackpoint would make it differ.
        std::set<std::int64_t> times;
        for (const Point& point : points)
            times.insert(point.utc);
        std::set<std::int64_t> expectedTimes;
        for (const Workout::Sample& sample : expected)
            expectedTimes.insert(sample.time.getSeconds());
        EXPECT_EQ(expectedTimes, times);
        if (std::string(written.format) != "gtrnctr")
        {
            EXPECT_EQ(expected.size(), points.size());
        }
        // A case with no positioned samples, or a file gpsbabel read as empty, has no first or
        // last point to compare. The set check above already covers it.
        if (expected.empty() || points.empty())
            continue;
        // Positions must match to 1e-5 degrees, about a metre of latitude, and times to the
        // second.
        EXPECT_NEAR(expected.front().position.getLatitude(), points.front().latitude, 1e-5);
        EXPECT_NEAR(expected.front().position.getLongitude(), points.front().longitude, 1e-5);
        EXPECT_NEAR(expected.back().position.getLatitude(), points.back().latitude, 1e-5);
        EXPECT_NEAR(expected.back().position.getLongitude(), points.back().longitude, 1e-5);
        EXPECT_EQ(expected.front().time.getSeconds(), points.front().utc);
        EXPECT_EQ(expected.back().time.getSeconds(), points.back().utc);
    }
}

// Six activities: bench rides of one and ten hours, and scenarios with laps, pauses, a GPS loss, a
// pool swim, several sports and a treadmill.
INSTANTIATE_TEST_SUITE_P(
    Activities, GpsbabelReadsBack,
    ::testing::Values(ReadBackCase{"BenchRideOneHour", [] { return BenchActivities::cyclingFile(1); }},
                      ReadBackCase{"BenchRideTenHours", [] { return BenchActivities::cyclingFile(10); }},
                      ReadBackCase{"SixLapRunWithPausesAndGpsLoss", [] { return ExportActivities::sixLapRun().bytes(); }},
                      ReadBackCase{"PoolSwim", [] { return ExportActivities::poolSwim().bytes(); }},
                      ReadBackCase{"SwimBikeRun", [] { return ExportActivities::swimBikeRun().bytes(); }},
                      ReadBackCase{"TreadmillLaps", [] { return ExportActivities::treadmillLaps().bytes(); }}),
    [](const ::testing::TestParamInfo<ReadBackCase>& info) { return std::string(info.param.name); });

// The timer as a FIT reader follows it from the events: running from the first record, a stop
// (stop or stop_all) only while it runs, a start only while it is stopped.
struct TimerChange
{
    // Time of a timer event in FIT seconds, and whether the timer runs after it.
    std::int64_t time;
    bool running;
};

// Seconds the timer ran within [from, to].
std::int64_t runningWithin(const std::vector<TimerChange>& changes, std::int64_t from, std::int64_t to)
{
    // The timer starts out running, as a reader sees it before any event. Changes at or before
    // from only set the state. Each change inside the window adds the running stretch before it,
    // and the first change at or after to ends the loop. Example: stop at 100, start at 130, stop
    // at 200, window [0, 200]: 100 s, nothing until 130, then 70 s, 170 in all.
    bool running = true;
    std::int64_t at = from;
    std::int64_t seconds = 0;
    for (const TimerChange& change : changes)
    {
        if (change.time <= from)
        {
            running = change.running;
            continue;
        }
        if (change.time >= to)
            break;
        seconds += running ? change.time - at : 0;
        at = change.time;
        running = change.running;
    }
    // Adds the stretch from the last change inside the window to its end, if the timer was
    // running.
    return seconds + (running ? to - at : 0);
}

struct TimerCase
{
    const char* name;
    std::function<ActivityScenario()> record;
    // The number of timer events the file must hold. 0 means none at all, not even a final stop.
    std::size_t timerEvents;
    int mode = Workout::SmoothingOptions::PASS_THROUGH;
};

void PrintTo(const TimerCase& activity, std::ostream* out) { *out << activity.name; }

class FitTimerEvents : public ExportTruthTest, public ::testing::WithParamInterface<TimerCase>
{};

TEST_P(FitTimerEvents, StartAndStopInTurnInTimeOrderWithinTheirSessions)
{
    // The record is replayed and parsed with the case's smoothing mode.
    const Workout::WorkoutInfo& activity = parse(GetParam().record(), GetParam().mode);
    const QString path = file("timer.fit");
    ASSERT_TRUE(FITCreator("0x4c040000").create(path.toStdString(), activity));
    const FitTest::File read = FitTest::read(contentOf(path));
    ASSERT_EQ("", read.error);

    std::vector<TimerChange> changes;
    std::vector<std::size_t> eventsToPlace;  // message numbers of events whose session is still to come
    // Follows the timer as a reader would, starting out running. latest holds the greatest
    // timestamp seen so far, for the time-order check.
    bool running = true;
    std::int64_t latest = 0;
    std::vector<Message> sessions;
    for (std::size_t k = 0; k < read.messages.size(); ++k)
    {
        const Message& m = read.messages[k];
        SCOPED_TRACE("message " + std::to_string(k) + " of type " + std::to_string(m.global));
        // Messages without a timestamp take no part in the time-order check.
        if (m.has(TIMESTAMP))
        {
            EXPECT_GE(m.at(TIMESTAMP), latest) << "out of time order";
            latest = std::max(latest, m.at(TIMESTAMP));
        }
        // A session closes the events seen since the previous session. Each of those events must
        // lie between the session's start time (field 2) and its timestamp.
        if (m.global == SESSION)
        {
            for (std::size_t e : eventsToPlace)
            {
                EXPECT_GE(read.messages[e].at(TIMESTAMP), m.at(2)) << "event " << e << " before its session";
                EXPECT_LE(read.messages[e].at(TIMESTAMP), m.at(TIMESTAMP)) << "event " << e << " after its session";
            }
            eventsToPlace.clear();
            sessions.push_back(m);
        }
        if (m.global != EVENT)
            continue;
        // Every event must fall inside a session, whether it concerns the timer or not. Only timer
        // events, with field 0 equal to 0, change the timer.
        eventsToPlace.push_back(k);
        if (m.at(0) != 0)
            continue;  // not the timer
        const std::int64_t type = m.at(1);
        // Only start (0), stop (1) and stop_all (4) are accepted. Any other type ends the test at
        // once.
        ASSERT_TRUE(type == 0 || type == 1 || type == 4) << "timer event type " << type;
        const bool starts = type == 0;
        // A start must come while the timer is stopped and a stop while it runs, so a doubled
        // start or stop fails here.
        EXPECT_NE(starts, running) << (starts ? "a start while running" : "a stop while stopped");
        running = starts;
        changes.push_back({m.at(TIMESTAMP), running});
    }
    // An event after the last session would belong to no session.
    EXPECT_TRUE(eventsToPlace.empty()) << "events after the last session";
    EXPECT_EQ(GetParam().timerEvents, changes.size());
    if (!changes.empty())
    {
        // A file without timer events leaves the timer running, which is allowed. runningWithin
        // then counts each whole session as running.
        EXPECT_FALSE(running) << "the file leaves the timer running";
    }

    // The events tell each session's timer time.
    ASSERT_EQ(static_cast<std::size_t>(activity.getSportCount()), sessions.size());
    // Each session's timer time, in ms, must equal its running seconds between start time and
    // timestamp, times 1000.
    for (std::size_t s = 0; s < sessions.size(); ++s)
        EXPECT_EQ(sessions[s].at(8), runningWithin(changes, sessions[s].at(2), sessions[s].at(TIMESTAMP)) * SCALE)
            << "session " << s;

    // gpsbabel reads the file through, with the model's points.
    std::size_t points = 0;
    // gpsbabel must read one point per positioned sample across all segments.
    for (int segment = 0; segment < activity.getSportCount(); ++segment)
        points += positioned(activity.getSamples(segment)).size();
    EXPECT_EQ(points, GpsbabelTrack::read(QStringLiteral("garmin_fit"), path).size());
}

INSTANTIATE_TEST_SUITE_P(
    Activities, FitTimerEvents,
    ::testing::Values(
        TimerCase{"RunEndingInAPause",
                  [] {
                      ActivityScenario run;
                      // The pause runs to the end, so the file must hold exactly one timer event.
                      run.start(RUNNING).move(60).lap().move(40).pause(60).end();
                      return run;
                  },
                  1},
        TimerCase{"TreadmillEndingInAPause",
                  [] {
                      ActivityScenario run;
                      run.start(TREADMILL).treadmill(50).pause(20).end();
                      return run;
                  },
                  1},
        TimerCase{"PauseInTheMiddle",
                  [] {
                      ActivityScenario run;
                      // One pause with moving on both sides: three timer events.
                      run.start(RUNNING).move(40).pause(30).move(40).lap().move(20).end();
                      return run;
                  },
                  3},
        TimerCase{"SixLapRunWithTwoPauses", ExportActivities::sixLapRun, 5},
        // The smoothing drops the seconds without a fix: the pause falls between two samples.
        TimerCase{"PauseAfterAGpsLoss",
                  [] {
                      Effort lost;
                      lost.gpsFix = false;
                      ActivityScenario ride;
                      // 30 s without a fix come before the pause. Smoothing drops them, yet the
                      // three timer events must remain.
                      ride.start(CYCLING).move(60).move(30, lost).pause(60).move(60).end();
                      return ride;
                  },
                  3, Workout::SmoothingOptions::SPLINES_AND_SNAKE},
        TimerCase{"PoolSwimWithAPause", ExportActivities::poolSwim, 3},
        // The run is paused after its last sample and resumed as the ride begins.
        TimerCase{"PauseRightAfterASegmentsLastSample",
                  [] {
                      ActivityScenario race;
                      race.start(RUNNING).move(40).pause(30).start(CYCLING).move(40).end();
                      return race;
                  },
                  3},
        // The timer starts again with the ride, after the second pause.
        TimerCase{"TwoPausesBeforeTheNextSport",
                  [] {
                      ActivityScenario race;
                      race.start(RUNNING).move(40).pause(30).pause(10).start(CYCLING).move(40).end();
                      return race;
                  },
                  3},
        TimerCase{"MultisportWithATransition",
                  [] {
                      Effort swimming;
                      swimming.speed = 1.2;
                      swimming.cadence = 30;
                      ActivityScenario race;
                      // A swim, then a transition that ends in a pause, then a ride with a pause
                      // of its own: five timer events, spread across the sessions.
                      race.start(GPS_SWIMMING).move(30, swimming).lap().start(TRIATHLON_TRANSITION).move(20).pause(15);
                      race.start(CYCLING).move(30).pause(10).move(20).lap().end();
                      return race;
                  },
                  5},
        TimerCase{"NoPause",
                  [] {
                      ActivityScenario run;
                      // No pause at all, so no timer events and the final-stop check is skipped.
                      run.start(RUNNING).move(60).lap().move(30).end();
                      return run;
                  },
                  0}),
    [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });
}
