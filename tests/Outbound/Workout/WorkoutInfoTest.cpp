/*
 * Tests WorkoutInfo, which parses an activity file's bytes into one SportSegment per sport change.
 * It screens each segment's GPS updates into traces with gaps, smooths the traces and serves
 * records, samples and settings by sport index. Files come from ActivityScenario, which scripts a
 * whole workout, or from GpsFile, which writes record by record and returns each record's index so
 * a test can name exactly the updates a segment accepts. Some queries also take -1 for the whole
 * activity, and any index outside the segments throws. Bytes that do not parse give an unparsed
 * info whose start time comes from the clock and a shared millisecond counter.
 */
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/TimeLayer.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
using ActivityTest::ActivityFileWriter;
using ActivityTest::ActivityScenario;
using Workout::SmoothingOptions;
using Workout::SportSegment;
using Workout::WorkoutInfo;
namespace Tag = Workout::Tag;

constexpr double PI = 3.14159265358979323846;
// Metres per degree of latitude on a 6371000 m sphere, about 111195; north and east use it to turn
// metre offsets into degrees.
constexpr double METRES_PER_DEGREE = 6371000.0 * PI / 180.0;
constexpr double LAT = 52.5;
constexpr double LON = 13.4;
constexpr std::uint32_t T0 = 1400000000;

double north(double latitude, double metres) { return latitude + metres / METRES_PER_DEGREE; }
double east(double latitude, double longitude, double metres)
{
    // A degree of longitude shrinks by cos(latitude), so the same metres take more degrees away
    // from the equator.
    return longitude + metres / (METRES_PER_DEGREE * std::cos(latitude * PI / 180.0));
}

std::unique_ptr<WorkoutInfo> parse(const std::vector<unsigned char>& bytes, int mode = 0, int window = 10)
{
    // Mode and window go to SmoothingOptions; the defaults 0 and 10 equal the options an unparsed
    // info reports.
    return std::make_unique<WorkoutInfo>(bytes.data(), static_cast<unsigned int>(bytes.size()),
                                         SmoothingOptions(mode, window));
}

// A file written record by record, so that every record index is known. UTC offset 0 unless given.
class GpsFile
{
public:
    // Each writing call returns the index of the record it wrote. Counting starts at 1 because the
    // header is record 0.
    explicit GpsFile(std::int32_t utcOffset = 0) : mWriter(headerWith(utcOffset)), mOffset(utcOffset) {}

    int state(std::uint8_t state, std::uint8_t sport)
    {
        // A state change carries the current UTC shifted by the header's offset and does not
        // advance the clock, while updates carry plain UTC.
        mWriter.stateChange(state, sport, mUtc + static_cast<std::uint32_t>(mOffset));
        return mRecords++;
    }
    int start(std::uint8_t sport) { return state(ActivityTest::IN_WORKOUT, sport); }

    // One second: a WORKOUT_UPDATE without its LOCATION_ACCURACY.
    int update(double latitude, double longitude, std::uint8_t cycles = 0, float distance = 0.0f)
    {
        Workout::Records::WorkoutUpdate update{};
        // Coordinates are stored as degrees times 10^7, rounded to the nearest integer; later
        // tests use latitude and longitude 0 as no fix.
        update.latitude = static_cast<std::int32_t>(std::lround(latitude * 1e7));
        update.longitude = static_cast<std::int32_t>(std::lround(longitude * 1e7));
        update.speed = 306;
        // Each update takes the current second and moves the clock on by one, so afterwards utc()
        // is one past the last update's time.
        update.time = mUtc++;
        update.cycles = cycles;
        update.distance = distance;
        mWriter.workoutUpdate(update);
        return mRecords++;
    }
    void accuracy()
    {
        // The accuracy record counts as a record but takes no second.
        mWriter.locationAccuracy(300, 450);
        ++mRecords;
    }
    int fix(double latitude, double longitude)
    {
        // A fix is two records, and the returned index is the update's, which is what
        // acceptedUpdates holds.
        const int record = update(latitude, longitude);
        accuracy();
        return record;
    }
    ActivityFileWriter& writer() { return mWriter; }
    int recordCount() const { return mRecords; }
    std::uint32_t utc() const { return mUtc; }
    const std::vector<unsigned char>& bytes() const { return mWriter.bytes(); }

private:
    static ActivityTest::Header headerWith(std::int32_t utcOffset)
    {
        ActivityTest::Header header;
        header.utcOffset = utcOffset;
        return header;
    }

    ActivityFileWriter mWriter;
    std::int32_t mOffset;
    std::uint32_t mUtc = T0;
    int mRecords = 1;  // the header
};

// Whether the k-th point of the segment, counted across its traces, holds a fix (else a gap).
bool pointHasFix(const SportSegment& segment, std::size_t k)
{
    // k counts points across all traces, so it drops by the size of each trace it passes; a point
    // without a sample is a gap.
    for (const Smooth::Trace& trace : segment.traces)
    {
        if (k < trace.size())
            return trace.getPoints()[k].getSample() != nullptr;
        k -= trace.size();
    }
    ADD_FAILURE() << "no point " << k;
    return false;
}

// --- Segments ------------------------------------------------------------------------------

TEST(WorkoutInfoSegments, TriathlonGivesOneSegmentPerSportCutAtTheSportChanges)
{
    // Swim, bike and run in one file. bikeStart and runStart are read just before each start, so
    // they equal the times of those STATE_CHANGE records.
    ActivityScenario race;
    race.start(ActivityTest::SWIMMING).swim(2, 20, 16);
    const std::uint32_t bikeStart = race.utcNow();
    race.start(ActivityTest::CYCLING).move(30);
    const std::uint32_t runStart = race.utcNow();
    race.start(ActivityTest::RUNNING).move(30).end();
    const auto info = parse(race.bytes());

    ASSERT_EQ(info->getSportCount(), 3);
    const int sports[] = {ActivityTest::SWIMMING, ActivityTest::CYCLING, ActivityTest::RUNNING};
    const std::uint32_t starts[] = {ActivityTest::ScenarioSettings().startUtc, bikeStart, runStart};
    const bool gps[] = {false, true, true};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const SportSegment& segment = info->getSegment(i);
        EXPECT_EQ(info->getSport(i), sports[i]);
        EXPECT_EQ(info->getStartTime(i), Util::DateTime(starts[i]));
        // For every segment, local start times are expected 7200 s after UTC.
        EXPECT_EQ(info->getLocalStartTime(i), Util::DateTime(starts[i] + 7200));
        EXPECT_EQ(info->hasGps(i), gps[i]);

        // Each segment opens with the STATE_CHANGE of its sport, and that record ends the one before.
        Workout::Packet first;
        info->getPacket(first, 0, i);
        EXPECT_EQ(first.tag(), Tag::STATE_CHANGE);
        EXPECT_EQ(first.stateChange.sport, sports[i]);
        // The last segment ends at the file's record count, so the segments cover the records from
        // the first STATE_CHANGE on without overlap.
        const int end = i + 1 < 3 ? info->getSegment(i + 1).firstRecord : info->getPacketCount(-1);
        EXPECT_EQ(segment.endRecord, end);
        EXPECT_EQ(info->getPacketCount(i), segment.endRecord - segment.firstRecord);
    }
    EXPECT_TRUE(info->hasGps(-1));
    // The swim's summary index is -1, while the run's leads to the WORKOUT_SUMMARY record.
    EXPECT_EQ(info->getSummaryIndex(0), -1);
    Workout::Packet summary;
    info->getPacket(summary, info->getSummaryIndex(2), -1);
    EXPECT_EQ(summary.tag(), Tag::WORKOUT_SUMMARY);
    // Three starts and the end.
    EXPECT_EQ(info->getStateChangeIndexes().size(), 4u);
}

TEST(WorkoutInfoSegments, SegmentTakesTheSettingsAndRaceRecordedBeforeIt)
{
    GpsFile file;
    // Pool size and training zone written before the swim's STATE_CHANGE become the swim's
    // settings.
    file.writer().poolSize(50).training(4, 120.0f, 150.0f);
    auto raceStart = ActivityFileWriter::packet(Tag::RACE_START);
    raceStart.raceStart.activityId[0] = 7;
    raceStart.raceStart.targetDistance = 5000.0f;
    raceStart.raceStart.targetDuration = 1500;
    // Sixteen characters with no terminator; the description must come back as exactly these 16.
    const char description[16] = {'P', 'a', 'r', 'k', 'r', 'u', 'n', 'P', 'a', 'r', 'k', 'r', 'u', 'n', 'X', 'Y'};
    std::copy(description, description + 16, raceStart.raceStart.description);
    file.writer().record(raceStart);
    file.start(ActivityTest::SWIMMING);
    // Recorded inside the swim: only a later segment takes it.
    file.writer().poolSize(25);
    // Goal progress recorded inside the swim stays with the swim, unlike the pool size written
    // just before it.
    auto goal = ActivityFileWriter::packet(Tag::GOAL_PROGRESS);
    goal.goalProgress.byte = 50;
    goal.goalProgress.word = 2500;
    file.writer().record(goal);
    auto raceEnd = ActivityFileWriter::packet(Tag::RACE_END);
    raceEnd.raceEnd.duration = 1480;
    raceEnd.raceEnd.value = 1.5f;
    raceEnd.raceEnd.word = 3;
    file.writer().record(raceEnd);
    file.start(ActivityTest::RUNNING);
    const auto info = parse(file.bytes());

    ASSERT_EQ(info->getSportCount(), 2);
    const Workout::SegmentSettings& swim = info->getSettings(0);
    EXPECT_EQ(swim.poolSize, 50);
    EXPECT_EQ(swim.trainingType, 4);
    EXPECT_EQ(swim.lowerBound, 120.0f);
    EXPECT_EQ(swim.upperBound, 150.0f);
    ASSERT_EQ(swim.goalProgress.size(), 1u);
    EXPECT_EQ(swim.goalProgress[0].progress, 50);
    EXPECT_EQ(swim.goalProgress[0].value, 2500u);
    EXPECT_EQ(info->getSettings(1).poolSize, 25);
    EXPECT_TRUE(info->getSettings(1).goalProgress.empty());

    // The swim's race block joins the RACE_START before the swim with the RACE_END inside it.
    const Workout::RaceBlock& race = info->getExtraBlock(0);
    EXPECT_EQ(race.activityId[0], 7);
    EXPECT_EQ(race.targetDistance, 5000.0f);
    EXPECT_EQ(race.targetDuration, 1500);
    EXPECT_EQ(race.description, "ParkrunParkrunXY");
    EXPECT_EQ(race.actualDuration, 1480);
    EXPECT_EQ(race.endValue, 1.5f);
    EXPECT_EQ(race.endWord, 3);
    // The race start is still pending when the run begins; its end was the swim's.
    EXPECT_EQ(info->getExtraBlock(1).targetDistance, 5000.0f);
    EXPECT_EQ(info->getExtraBlock(1).actualDuration, 0);
}

TEST(WorkoutInfoSegments, FileWithoutStateChangeHasNoSegments)
{
    GpsFile file;
    file.fix(LAT, LON);
    const auto info = parse(file.bytes());
    EXPECT_EQ(info->getSportCount(), 0);
    EXPECT_FALSE(info->hasGps(-1));
    // Header, update and accuracy make three records, served as the whole activity although no
    // segment exists.
    EXPECT_EQ(info->getPacketCount(-1), 3);
    EXPECT_THROW(info->getSport(0), std::out_of_range);
}

// --- Sport index ---------------------------------------------------------------------------

struct IndexedQuery
{
    const char* name;
    bool minusOneIsTheActivity;  // -1 asks about every segment, or the whole file
    std::function<void(WorkoutInfo&, int)> call;
};

void PrintTo(const IndexedQuery& query, std::ostream* out) { *out << query.name; }

class WorkoutInfoSportIndex : public ::testing::TestWithParam<IndexedQuery>
{
};

TEST_P(WorkoutInfoSportIndex, ThrowsSportIndexOutsideTheSegments)
{
    ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(5).start(ActivityTest::CYCLING).move(5).end();
    const auto info = parse(run.bytes());
    ASSERT_EQ(info->getSportCount(), 2);

    // With two segments, -2 and 2 are out of range for every query; -1 is added only for queries
    // without a whole-activity form.
    std::vector<int> indexes{-2, 2};
    if (!GetParam().minusOneIsTheActivity)
        indexes.push_back(-1);
    for (int index : indexes)
    {
        SCOPED_TRACE(index);
        try
        {
            GetParam().call(*info, index);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& error)
        {
            // Every query throws the same fixed message.
            EXPECT_STREQ(error.what(), "Sport index");
        }
    }
}

// Each entry calls one query with the index under test and drops the result. Only hasGps,
// getGpsGaps, getPacketCount and getPacket take -1 as the whole activity.
const IndexedQuery indexedQueries[] = {
    {"checkSportIndex", false, [](WorkoutInfo& w, int i) { w.checkSportIndex(i); }},
    {"getSport", false, [](WorkoutInfo& w, int i) { w.getSport(i); }},
    {"getStartTime", false, [](WorkoutInfo& w, int i) { w.getStartTime(i); }},
    {"getLocalStartTime", false, [](WorkoutInfo& w, int i) { w.getLocalStartTime(i); }},
    {"hasGps", true, [](WorkoutInfo& w, int i) { w.hasGps(i); }},
    {"getSummaryIndex", false, [](WorkoutInfo& w, int i) { w.getSummaryIndex(i); }},
    {"getGpsGaps", true,
     [](WorkoutInfo& w, int i) {
         std::vector<Workout::GpsGap> gaps;
         w.getGpsGaps(gaps, i);
     }},
    {"getSamples", false, [](WorkoutInfo& w, int i) { w.getSamples(i); }},
    {"getSampleFlags", false, [](WorkoutInfo& w, int i) { w.getSampleFlags(i); }},
    {"getSettings", false, [](WorkoutInfo& w, int i) { w.getSettings(i); }},
    {"getExtraBlock", false, [](WorkoutInfo& w, int i) { w.getExtraBlock(i); }},
    {"getPacketCount", true, [](WorkoutInfo& w, int i) { w.getPacketCount(i); }},
    {"getPacket", true,
     [](WorkoutInfo& w, int i) {
         Workout::Packet packet;
         w.getPacket(packet, 0, i);
     }},
    {"getSmoothedPosition", false, [](WorkoutInfo& w, int i) { w.getSmoothedPosition(i, 0); }},
    {"getDistanceFactor", false, [](WorkoutInfo& w, int i) { w.getDistanceFactor(i, 1.0f); }},
    {"Iterator", false, [](WorkoutInfo& w, int i) { WorkoutInfo::Iterator it(w, i); }},
};

INSTANTIATE_TEST_SUITE_P(EveryQuery, WorkoutInfoSportIndex, ::testing::ValuesIn(indexedQueries),
                         [](const ::testing::TestParamInfo<IndexedQuery>& info) { return info.param.name; });

// --- GPS screening -------------------------------------------------------------------------

struct StepCase
{
    const char* name;
    double northMetres;
    double eastMetres;
    bool accepted;
};

void PrintTo(const StepCase& step, std::ostream* out) { *out << step.name; }

class WorkoutInfoGpsStep : public ::testing::TestWithParam<StepCase>
{
};

// The step is taken from a good fix A to B, then a fix C 5 m past B follows. C is always accepted:
// after a rejected jump B is the new reference.
TEST_P(WorkoutInfoGpsStep, JumpIsRejectedAndBecomesTheReference)
{
    // The fixes are one second apart, so each step is a distance per second. The accepted cases
    // put the limit between 400 and 460 m east and between 400 and 1000 m north.
    const StepCase& step = GetParam();
    GpsFile file;
    file.start(ActivityTest::RUNNING);
    const int a = file.fix(LAT, LON);
    const double latitude = north(LAT, step.northMetres);
    const double longitude = east(LAT, LON, step.eastMetres);
    const int b = file.fix(latitude, longitude);
    const int c = file.fix(north(latitude, 5.0), longitude);
    const auto info = parse(file.bytes());

    const SportSegment& segment = info->getSegment(0);
    // A rejected update stays in the trace as a gap.
    EXPECT_EQ(segment.acceptedUpdates, (std::vector<int>{a, b, c}));
    ASSERT_EQ(segment.traces.size(), 1u);
    EXPECT_TRUE(pointHasFix(segment, 0));
    EXPECT_EQ(pointHasFix(segment, 1), step.accepted);
    EXPECT_TRUE(pointHasFix(segment, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WorkoutInfoGpsStep,
    ::testing::Values(StepCase{"Kilometre_North", 1000.0, 0.0, false},
                      StepCase{"FourHundredMetres_NorthInsideTheBox", 400.0, 0.0, true},
                      StepCase{"FourHundredMetres_EastOutsideTheBox", 0.0, 400.0, true},
                      StepCase{"FourHundredSixtyMetres_East", 0.0, 460.0, false}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

TEST(WorkoutInfoGps, UpdatesWithoutAFixAreGaps)
{
    GpsFile file;
    file.start(ActivityTest::RUNNING);
    const int a = file.fix(LAT, LON);
    // Latitude and longitude 0 read as no fix: the update keeps its place in acceptedUpdates, but
    // its point has no sample.
    const int b = file.fix(0.0, 0.0);
    const int c = file.fix(north(LAT, 3.0), LON);
    const auto info = parse(file.bytes());

    const SportSegment& segment = info->getSegment(0);
    EXPECT_EQ(segment.acceptedUpdates, (std::vector<int>{a, b, c}));
    EXPECT_TRUE(pointHasFix(segment, 0));
    EXPECT_FALSE(pointHasFix(segment, 1));
    EXPECT_TRUE(pointHasFix(segment, 2));
}

struct WindowCase
{
    int rejected;
    bool lost;
};

void PrintTo(const WindowCase& run, std::ostream* out) { *out << run.rejected << " rejected"; }

class WorkoutInfoGpsWindow : public ::testing::TestWithParam<WindowCase>
{
};

// A good fix, then a run of rejected jumps (each 1 km past the one before), then a fix next to
// the last jump.
TEST_P(WorkoutInfoGpsWindow, RejectedRunLongerThanTheWindowLosesGps)
{
    const WindowCase& run = GetParam();
    GpsFile file;
    file.start(ActivityTest::RUNNING);
    const int a = file.fix(LAT, LON);
    // utc() is one past the last update, so one less is the fix's own time.
    const std::uint32_t timeA = file.utc() - 1;
    double latitude = LAT;
    std::vector<int> jumps;
    for (int i = 0; i < run.rejected; ++i)
    {
        // Each jump starts from the previous jump, not from A, so every one lies 1 km past the
        // point before it.
        latitude = north(latitude, 1000.0);
        jumps.push_back(file.fix(latitude, LON));
    }
    const int d = file.fix(north(latitude, 5.0), LON);
    const std::uint32_t timeD = file.utc() - 1;
    // With window 10, a run of ten rejected jumps stays in one trace without gaps, while eleven
    // lose GPS.
    const auto info = parse(file.bytes(), 0, 10);

    const SportSegment& segment = info->getSegment(0);
    std::vector<Workout::GpsGap> gaps;
    info->getGpsGaps(gaps, 0);
    if (!run.lost)
    {
        std::vector<int> expected{a};
        expected.insert(expected.end(), jumps.begin(), jumps.end());
        expected.push_back(d);
        EXPECT_EQ(segment.acceptedUpdates, expected);
        EXPECT_EQ(segment.traces.size(), 1u);
        EXPECT_TRUE(gaps.empty());
        return;
    }
    // The gaps before the loss are trimmed off; the trace regained runs from the last good fix.
    EXPECT_EQ(segment.acceptedUpdates, (std::vector<int>{a, d}));
    ASSERT_EQ(segment.traces.size(), 2u);
    EXPECT_EQ(segment.traces[0].size(), 1u);
    // The first trace holds only A and the second, marked regained, starts at D; the single gap
    // spans from A's time to D's, with A and D as its ends.
    EXPECT_EQ(segment.traceKinds, (std::vector<int>{Workout::TRACE_RESUMED, Workout::TRACE_REGAINED}));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].kind, Workout::TRACE_REGAINED);
    EXPECT_EQ(gaps[0].from, Util::DateTime(timeA));
    EXPECT_EQ(gaps[0].to, Util::DateTime(timeD));
    EXPECT_NEAR(gaps[0].before.getLatitude(), LAT, 1e-6);
    EXPECT_NEAR(gaps[0].after.getLatitude(), north(latitude, 5.0), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(WindowTen, WorkoutInfoGpsWindow,
                         ::testing::Values(WindowCase{10, false}, WindowCase{11, true}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return std::to_string(info.param.rejected) + "Rejected";
                         });

TEST(WorkoutInfoGps, PauseStartsAResumedTraceAndLeavesOneGap)
{
    ActivityScenario run;
    // A 60 s pause in the run and a 5 s pause in the bike. lastBefore is the last running second
    // before the pause and firstAfter the first second after it.
    run.start(ActivityTest::RUNNING).move(20);
    const std::uint32_t lastBefore = run.utcNow() - 1;
    run.pause(60);
    const std::uint32_t firstAfter = run.utcNow();
    run.move(20).start(ActivityTest::CYCLING).move(10).pause(5).move(10).end();
    const auto info = parse(run.bytes());

    std::vector<Workout::GpsGap> gaps;
    info->getGpsGaps(gaps, 0);
    // The pause gives one gap, whose ends are the last fix of the first trace and the first fix of
    // the second.
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].kind, Workout::TRACE_RESUMED);
    EXPECT_EQ(gaps[0].from, Util::DateTime(lastBefore));
    EXPECT_EQ(gaps[0].to, Util::DateTime(firstAfter));
    const SportSegment& segment = info->getSegment(0);
    const Position& lastFix = segment.traces[0].getPoints().back().getSample()->getPosition();
    const Position& firstFix = segment.traces[1].getPoints().front().getSample()->getPosition();
    EXPECT_DOUBLE_EQ(gaps[0].before.getLatitude(), lastFix.getLatitude());
    EXPECT_DOUBLE_EQ(gaps[0].after.getLatitude(), firstFix.getLatitude());

    // -1 appends the gaps of every segment in order.
    std::vector<Workout::GpsGap> all;
    info->getGpsGaps(all, -1);
    // There are two gaps, the run's and then the bike's, so the sport change itself adds none.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].from, gaps[0].from);
    std::vector<Workout::GpsGap> bike;
    info->getGpsGaps(bike, 1);
    ASSERT_EQ(bike.size(), 1u);
    EXPECT_EQ(all[1].from, bike[0].from);
}

// A bike with a cadence sensor records updates before the first fix; the segment starts with the
// first of them and they get positions along the first fix's parallel.
TEST(WorkoutInfoGps, CadenceBikeBackFillsTheUpdatesBeforeTheFirstFix)
{
    GpsFile file;
    file.start(ActivityTest::CYCLING);
    std::vector<int> updates;
    for (int i = 0; i < 5; ++i)
    {
        // Five updates with cadence but no fix, each 5 m further along (5 to 25 m), each followed
        // by its accuracy record.
        updates.push_back(file.update(0.0, 0.0, 80, 5.0f * static_cast<float>(i + 1)));
        file.accuracy();
    }
    const std::uint32_t fixTime = file.utc();
    updates.push_back(file.update(LAT, LON, 80, 30.0f));
    file.accuracy();
    file.fix(north(LAT, 5.0), LON);
    const auto info = parse(file.bytes());

    // The segment starts at the first of the five updates, five seconds before the fix.
    EXPECT_EQ(info->getStartTime(0), Util::DateTime(fixTime - 5));
    EXPECT_TRUE(info->hasGps(0));
    const SportSegment& segment = info->getSegment(0);
    ASSERT_EQ(segment.traces.size(), 1u);
    const std::vector<Smooth::TracePoint>& points = segment.traces[0].getPoints();
    // The five updates, the update at the fix and the later fix give seven points, and the first
    // six all carry samples on the fix's latitude.
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(std::vector<int>(segment.acceptedUpdates.begin(), segment.acceptedUpdates.begin() + 6), updates);
    for (std::size_t j = 0; j < 6; ++j)
    {
        ASSERT_NE(points[j].getSample(), nullptr) << j;
        EXPECT_NEAR(points[j].getSample()->getPosition().getLatitude(), LAT, 1e-9) << j;
    }
    // The update just before the fix lies 5 m (30 - 25) off it along the parallel.
    const double metresPerDegree = Util::greatCircleDistance(LAT, LON, LAT, LON + 1.0);
    EXPECT_NEAR(points[4].getSample()->getPosition().getLongitude(), LON + 5.0 / metresPerDegree, 1e-9);
}

// --- The sport-change mend -----------------------------------------------------------------

// The watch may write a sport change between an update and its accuracy record. That update is
// the old segment's; the new segment's GPS must not depend on it.
TEST(WorkoutInfoSportChange, UpdateWaitingForItsAccuracyStaysWithItsSegment)
{
    GpsFile file;
    file.start(ActivityTest::RUNNING);
    file.fix(LAT, LON);
    file.fix(north(LAT, 3.0), LON);
    // This update's accuracy record comes after the next state change, so the update sits at the
    // end of the running segment.
    const int waiting = file.update(north(LAT, 6.0), LON);
    file.start(ActivityTest::CYCLING);
    file.accuracy();
    std::vector<int> bikeUpdates;
    for (int i = 0; i < 5; ++i)
        bikeUpdates.push_back(file.fix(north(LAT, 9.0 + 3.0 * i), LON));
    const auto info = parse(file.bytes());
    ASSERT_EQ(info->getSportCount(), 2);

    for (int i = 0; i < 2; ++i)
    {
        const SportSegment& segment = info->getSegment(i);
        for (int record : segment.acceptedUpdates)
        {
            // Every accepted update must lie within its own segment's records.
            EXPECT_GE(record, segment.firstRecord) << "segment " << i;
            EXPECT_LT(record, segment.endRecord) << "segment " << i;
        }
    }
    EXPECT_EQ(info->getSegment(0).acceptedUpdates.back(), waiting);
    EXPECT_EQ(info->getSegment(1).acceptedUpdates, bikeUpdates);

    // What the writers see: every bike update is a GPS update.
    std::vector<int> seen;
    // Walking segment 1 as the writers do, each of the five bike fixes must be a GPS update with a
    // valid smoothed position.
    for (WorkoutInfo::Iterator it(*info, 1); !it.atEnd(); it.next())
        if (it.isGpsUpdate())
            seen.push_back(it.getSmoothedPosition().isValid() ? 1 : 0);
    EXPECT_EQ(seen, std::vector<int>(5, 1));
}

// --- Smoothing -----------------------------------------------------------------------------

std::vector<unsigned char> noisyRun()
{
    ActivityTest::ScenarioSettings settings;
    // 4 m of position noise on an L-shaped path, 150 m north then 150 m east, with a 10 s pause
    // that splits the run into two traces.
    settings.gpsNoiseMetres = 4.0;
    ActivityScenario run(settings);
    run.path({{LAT, LON}, {north(LAT, 150.0), LON}, {north(LAT, 150.0), east(LAT, LON, 150.0)}});
    run.start(ActivityTest::RUNNING).move(60).pause(10).move(40).end();
    return run.bytes();
}

std::vector<Position> smoothedPositions(const WorkoutInfo& info)
{
    std::vector<Position> positions;
    for (const auto& result : info.getSegment(0).results)
        positions.insert(positions.end(), result.getPositions().begin(), result.getPositions().end());
    return positions;
}

class WorkoutInfoSmoothing : public ::testing::TestWithParam<int>
{
};

TEST_P(WorkoutInfoSmoothing, GivesOnePositionPerTracePointNearItsFix)
{
    const std::vector<unsigned char> bytes = noisyRun();
    const auto info = parse(bytes, GetParam());
    const SportSegment& segment = info->getSegment(0);
    ASSERT_EQ(segment.traces.size(), 2u);
    ASSERT_EQ(segment.results.size(), 2u);
    int moved = 0;
    for (std::size_t t = 0; t < segment.traces.size(); ++t)
    {
        const std::vector<Position>& positions = segment.results[t].getPositions();
        ASSERT_EQ(positions.size(), segment.traces[t].size());
        for (std::size_t k = 0; k < positions.size(); ++k)
        {
            const Position& fix = segment.traces[t].getPoints()[k].getSample()->getPosition();
            const Position& smoothed = positions[k];
            // Every smoothed position stays within 20 m of its raw fix. Mode 0 must leave every
            // position in place, while the other modes must move more than 50.
            const std::uint32_t metres = Util::greatCircleDistance(fix.getLatitude(), fix.getLongitude(),
                                                                   smoothed.getLatitude(), smoothed.getLongitude());
            EXPECT_LT(metres, 20u);
            if (positions[k].getLatitude() != fix.getLatitude() || positions[k].getLongitude() != fix.getLongitude())
                ++moved;
        }
    }
    if (GetParam() == SmoothingOptions::PASS_THROUGH)
        EXPECT_EQ(moved, 0);
    else
        EXPECT_GT(moved, 50);
}

// Each mode runs on the same noisy file.
INSTANTIATE_TEST_SUITE_P(Modes, WorkoutInfoSmoothing, ::testing::Values(0, 1, 2));

TEST(WorkoutInfoSmoothingModes, SnakeRunsOnlyInModeTwo)
{
    const std::vector<unsigned char> bytes = noisyRun();
    // Same bytes in two modes: at least one position must differ, so the snake step changes the
    // result.
    const std::vector<Position> splines = smoothedPositions(*parse(bytes, SmoothingOptions::SPLINES));
    const std::vector<Position> snake = smoothedPositions(*parse(bytes, SmoothingOptions::SPLINES_AND_SNAKE));
    ASSERT_EQ(splines.size(), snake.size());
    int differ = 0;
    for (std::size_t k = 0; k < splines.size(); ++k)
        if (splines[k].getLatitude() != snake[k].getLatitude() || splines[k].getLongitude() != snake[k].getLongitude())
            ++differ;
    EXPECT_GT(differ, 0);
}

// Splines cannot fit a trace of gaps alone; it is passed through instead of failing the parse.
TEST(WorkoutInfoSmoothingModes, TraceTheSplinesCannotTakeIsPassedThrough)
{
    GpsFile file;
    file.start(ActivityTest::RUNNING);
    // Six updates at 0,0 make a trace of gaps only.
    for (int i = 0; i < 6; ++i)
        file.fix(0.0, 0.0);
    std::unique_ptr<WorkoutInfo> info;
    ASSERT_NO_THROW(info = parse(file.bytes(), SmoothingOptions::SPLINES_AND_SNAKE));
    const SportSegment& segment = info->getSegment(0);
    ASSERT_EQ(segment.results.size(), 1u);
    // The result keeps one invalid position per point, and the segment counts as having no GPS.
    ASSERT_EQ(segment.results[0].getPositions().size(), 6u);
    for (const Position& position : segment.results[0].getPositions())
        EXPECT_FALSE(position.isValid());
    EXPECT_FALSE(info->hasGps(0));
}

TEST(WorkoutInfoSmoothingModes, DefaultSpeedLimitsPerSport)
{
    const SmoothingOptions options(1, 10);
    // Sports missing from the map, such as triathlon, fall back to 30.
    EXPECT_EQ(options.getSpeedLimit(ActivityTest::RUNNING), 30.0);
    EXPECT_EQ(options.getSpeedLimit(ActivityTest::CYCLING), 55.55);
    EXPECT_EQ(options.getSpeedLimit(ActivityTest::VELO), 55.55);
    EXPECT_EQ(options.getSpeedLimit(ActivityTest::FREESTYLE), 111.0);
    EXPECT_EQ(options.getSpeedLimits().count(ActivityTest::TRIATHLON), 0u);
    EXPECT_EQ(options.getSpeedLimit(ActivityTest::TRIATHLON), 30.0);
    // A map of one's own replaces the defaults. The entry the running sport reads gives 8, and
    // cycling now falls back to 30 instead of 55.55.
    const SmoothingOptions own(1, 10, {{0, 8.0}});
    EXPECT_EQ(own.getSpeedLimit(ActivityTest::RUNNING), 8.0);
    EXPECT_EQ(own.getSpeedLimit(ActivityTest::CYCLING), 30.0);
}

// --- Altitudes ------------------------------------------------------------------------------

TEST(WorkoutInfoAltitudes, SetOneElevationPerValidPositionUntilTheyRunOut)
{
    // The running segment holds fix, gap, fix, fix and the cycling segment one fix. Elevations go
    // in order only to points with a valid position.
    GpsFile file;
    file.start(ActivityTest::RUNNING);
    file.fix(LAT, LON);
    file.fix(0.0, 0.0);
    file.fix(north(LAT, 3.0), LON);
    file.fix(north(LAT, 6.0), LON);
    file.start(ActivityTest::CYCLING);
    file.fix(north(LAT, 9.0), LON);
    const auto info = parse(file.bytes());
    ASSERT_FALSE(info->getSamples(0).empty());

    info->applyAltitudes({10.0, 11.0, 12.0});

    std::vector<double> elevations;
    for (const Position& position : smoothedPositions(*info))
        elevations.push_back(position.getElevation());
    // The gap takes none; the bike gets none left.
    EXPECT_EQ(elevations, (std::vector<double>{10.0, 0.0, 11.0, 12.0}));
    EXPECT_EQ(info->getSegment(1).results[0].getPositions()[0].getElevation(), 0.0);
    // Applying altitudes also empties the segment's samples, which held data before.
    EXPECT_TRUE(info->getSegment(0).samples.empty());
}

// --- UTC offset ----------------------------------------------------------------------------

struct OffsetCase
{
    std::int32_t header;
    bool ownOffset;
};

void PrintTo(const OffsetCase& offset, std::ostream* out) { *out << offset.header; }

class WorkoutInfoUtcOffset : public ::testing::TestWithParam<OffsetCase>
{
};

TEST_P(WorkoutInfoUtcOffset, ImplausibleHeaderOffsetGivesThePcOffset)
{
    GpsFile file(GetParam().header);
    file.start(ActivityTest::RUNNING);
    const auto info = parse(file.bytes());
    // Header offsets up to 31536000 s (365 × 86400) are kept, negatives included; one second more
    // gives the negated local UTC bias instead.
    const int expected = GetParam().ownOffset ? GetParam().header : -Util::DateTime::getUtcBias();
    EXPECT_EQ(info->getUtcOffset(), expected);
}

INSTANTIATE_TEST_SUITE_P(Offsets, WorkoutInfoUtcOffset,
                         ::testing::Values(OffsetCase{-3600, true}, OffsetCase{31536000, true},
                                           OffsetCase{31536001, false}));

// --- Unparsed ------------------------------------------------------------------------------

class WorkoutInfoUnparsed : public ::testing::Test
{
protected:
    // Some tests replace the clock; resetting it to an empty function keeps later tests off the
    // fixed time.
    void TearDown() override { Util::TimeLayer::setClock({}); }

    // Five bytes that do not form an activity file, so WorkoutInfo keeps them unparsed.
    const std::vector<unsigned char> bytes{1, 2, 3, 4, 5};
};

TEST_F(WorkoutInfoUnparsed, HoldsTheBytesAndNoSegments)
{
    const WorkoutInfo info(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_TRUE(info.isUnparsed());
    // The info points at the caller's buffer, so the bytes must outlive it.
    EXPECT_EQ(info.getBytes(), bytes.data());
    EXPECT_EQ(info.getLength(), 5u);
    EXPECT_EQ(info.getSportCount(), 0);
    // A file version of -1 means none was read; the smoothing options keep their defaults.
    EXPECT_EQ(info.getFileVersion(), -1);
    EXPECT_EQ(info.getPacketCount(-1), 0);
    EXPECT_EQ(info.getSmoothingOptions().getMode(), 0);
    EXPECT_EQ(info.getSmoothingOptions().getWindow(), 10);
    EXPECT_FALSE(info.hasGps(-1));
}

TEST_F(WorkoutInfoUnparsed, CreationTimeIsNowWithACountingMillisecondThatWrapsAfter999)
{
    // The fixed clock gives every info the same creation second, so only the milliseconds tell
    // them apart.
    Util::TimeLayer::setClock([] { return std::int64_t{1500000000}; });
    Util::DateTime local;
    local.setLocalNow();

    const WorkoutInfo first(bytes.data(), 5);
    const WorkoutInfo second(bytes.data(), 5);
    // The counter is shared by every info created in the process, so the first value is read, not
    // assumed. Any sport index returns this creation time, even 3.
    const int ms = first.getLocalStartTime(0).getMilliseconds();
    EXPECT_EQ(first.getLocalStartTime(0), Util::DateTime(local.getSeconds(), ms));
    EXPECT_EQ(first.getStartTime(3), Util::DateTime(1500000000, ms));
    EXPECT_EQ(second.getLocalStartTime(0).getMilliseconds(), (ms + 1) % 1000);

    // These 998, plus second and thousandFirst, make 1000 creations after first. That is one full
    // turn of a counter that wraps after 999, which brings it back to first's value.
    for (int i = 0; i < 998; ++i)
        WorkoutInfo(bytes.data(), 5);
    const WorkoutInfo thousandFirst(bytes.data(), 5);
    EXPECT_EQ(thousandFirst.getLocalStartTime(0), first.getLocalStartTime(0));
}

TEST_F(WorkoutInfoUnparsed, ConcurrentExportsGetDistinctMilliseconds)
{
    Util::TimeLayer::setClock([] { return std::int64_t{1500000000}; });
    // 4 × 250 = 1000 creations, exactly the counter's range, so any lost or repeated increment
    // leaves fewer than 1000 distinct values.
    constexpr int THREADS = 4;
    constexpr int EACH = 250;
    std::vector<std::vector<int>> milliseconds(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        // Each thread writes only its own vector, so collecting the results needs no lock.
        threads.emplace_back([this, &milliseconds, t] {
            for (int i = 0; i < EACH; ++i)
                milliseconds[t].push_back(WorkoutInfo(bytes.data(), 5).getLocalStartTime(0).getMilliseconds());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int> distinct;
    for (const std::vector<int>& own : milliseconds)
        distinct.insert(own.begin(), own.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * EACH));
}
}
