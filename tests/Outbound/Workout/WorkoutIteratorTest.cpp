/*
 * Tests WorkoutInfo::Iterator, which walks the records of one sport segment in a parsed activity
 * file. At each record it reports the tag, whether the workout is running, whether the record
 * counts as a GPS update, and the smoothed position and times that go with it. Test files come
 * from ActivityScenario or from the local Recorder, which writes state changes, GPS fixes and
 * heart rate records on a clock of one second per update. parse turns those bytes into a
 * WorkoutInfo. walk gathers the iterator's answers as Steps so a whole segment can be compared at
 * once.
 */
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using ActivityTest::ActivityFileWriter;
using ActivityTest::ActivityScenario;
using Workout::SmoothingOptions;
using Workout::WorkoutInfo;
namespace Tag = Workout::Tag;

constexpr double LAT = 52.5;
constexpr double LON = 13.4;
// Converts metres along a meridian into degrees as 180/(6371000·π), about 8.99e-6 degrees per
// metre, so fix(3.0) moves the latitude north by roughly 2.7e-5 degrees.
constexpr double DEGREES_PER_METRE = 180.0 / (6371000.0 * 3.14159265358979323846);
// First UTC second of every Recorder clock, so expected times are written as T0, T0 + 1 and so on.
constexpr std::uint32_t T0 = 1400000000;

// mode goes straight into SmoothingOptions; most tests use 0, and one uses
// SmoothingOptions::SPLINES.
std::unique_ptr<WorkoutInfo> parse(const std::vector<unsigned char>& bytes, int mode = 0)
{
    return std::make_unique<WorkoutInfo>(bytes.data(), static_cast<unsigned int>(bytes.size()),
                                         SmoothingOptions(mode, 10));
}

// Records written one by one on a clock of one second per GPS update.
class Recorder
{
public:
    // The offset is stored in the file header and also kept here, so that state changes and heart
    // rate records are stamped in watch time while updates carry UTC.
    explicit Recorder(std::int32_t utcOffset = 0) : mWriter(headerWith(utcOffset)), mOffset(utcOffset) {}

    Recorder& state(std::uint8_t state, std::uint8_t sport = ActivityTest::RUNNING)
    {
        mWriter.stateChange(state, sport, watchNow());
        return *this;
    }
    // A WORKOUT_UPDATE at the clock's second (or the given time field) and its LOCATION_ACCURACY.
    Recorder& fix(double metresNorth, std::uint32_t time = 0)
    {
        Workout::Records::WorkoutUpdate update{};
        // Latitude is stored in units of 1e-7 degrees and rounded, so LAT alone becomes 525000000;
        // metresNorth only shifts it along the meridian.
        update.latitude = static_cast<std::int32_t>(std::lround((LAT + metresNorth * DEGREES_PER_METRE) * 1e7));
        update.longitude = static_cast<std::int32_t>(std::lround(LON * 1e7));
        update.speed = 306;
        // A time of 0 means the clock's own second; any other value, such as 0xFFFFFFFF in the
        // time test, is written as given.
        update.time = time != 0 ? time : mUtc;
        // The clock moves on one second even when an explicit time was written, so later records
        // keep their spacing.
        ++mUtc;
        mWriter.workoutUpdate(update).locationAccuracy(300, 450);
        return *this;
    }
    Recorder& noFix()
    {
        // A zeroed update with only its time set, meaning no position; it still advances the clock
        // and is still followed by an accuracy record.
        Workout::Records::WorkoutUpdate update{};
        update.time = mUtc++;
        mWriter.workoutUpdate(update).locationAccuracy(300, 450);
        return *this;
    }
    Recorder& heartRate()
    {
        mWriter.heartRate(140, watchNow());
        return *this;
    }
    ActivityFileWriter& writer() { return mWriter; }
    // Watch time is UTC plus the offset; with offset 3600 at T0 it is T0 + 3600.
    std::uint32_t watchNow() const { return mUtc + static_cast<std::uint32_t>(mOffset); }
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
};

// What the iterator says at one record.
struct Step
{
    int tag;
    bool inWorkout;
    bool gps;

    bool operator==(const Step& other) const
    {
        return tag == other.tag && inWorkout == other.inWorkout && gps == other.gps;
    }
};

// gtest uses this overload to print a Step in failure messages; a running GPS update prints as
// "{0x<tag> in gps}".
void PrintTo(const Step& step, std::ostream* out)
{
    *out << "{0x" << std::hex << step.tag << std::dec << (step.inWorkout ? " in" : " out")
         << (step.gps ? " gps}" : "}");
}

// The walk consumes the iterator, so it is at its end afterwards.
std::vector<Step> walk(WorkoutInfo::Iterator& it)
{
    std::vector<Step> steps;
    for (; !it.atEnd(); it.next())
        steps.push_back(Step{it.getTag(), it.isInWorkout(), it.isGpsUpdate()});
    return steps;
}

// Concatenates the positions of every smoothing result of the segment in order, giving one flat
// list that lines up with acceptedUpdates.
std::vector<Position> smoothedPositions(const WorkoutInfo& info, int sportIndex)
{
    std::vector<Position> positions;
    for (const auto& result : info.getSegment(sportIndex).results)
        positions.insert(positions.end(), result.getPositions().begin(), result.getPositions().end());
    return positions;
}

bool samePosition(const Position& a, const Position& b)
{
    return a.getLatitude() == b.getLatitude() && a.getLongitude() == b.getLongitude()
           && a.getElevation() == b.getElevation();
}

// --- Walk ----------------------------------------------------------------------------------

TEST(WorkoutIteratorWalk, VisitsTheSegmentsRecordsInFileOrderThenStops)
{
    ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(10).start(ActivityTest::CYCLING).move(10).lap().end();
    const auto info = parse(run.bytes());

    // Segment 1 is the cycling part, begun by the second start.
    WorkoutInfo::Iterator it(*info, 1);
    EXPECT_TRUE(it.isInWorkout());  // the segment opens with IN_WORKOUT
    int n = 0;
    for (; !it.atEnd(); it.next(), ++n)
    {
        Workout::Packet expected;
        // getPacket with segment 1 reads the n-th record of that segment, the same record the
        // iterator should be on after n steps.
        info->getPacket(expected, n, 1);
        ASSERT_EQ(std::memcmp(it.getPacket().bytes, expected.bytes, sizeof expected.bytes), 0) << n;
        EXPECT_EQ(it.getTag(), expected.tag());
    }
    EXPECT_EQ(n, info->getPacketCount(1));

    // Stepping past the end stays at the end, and every accessor then returns zero, empty or
    // invalid values.
    it.next();
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(it.getTag(), 0);
    EXPECT_EQ(it.getPacket().tag(), 0);
    const Workout::Packet zero;
    EXPECT_EQ(std::memcmp(it.getPacket().bytes, zero.bytes, sizeof zero.bytes), 0);
    EXPECT_FALSE(it.isInWorkout());
    EXPECT_FALSE(it.isGpsUpdate());
    EXPECT_FALSE(it.getSmoothedPosition().isValid());
}

TEST(WorkoutIteratorWalk, RunningStateFollowsTheStateChanges)
{
    Recorder file;
    // Each phase is a state change followed by a fix, which writes an update and an accuracy
    // record, so every phase yields three Steps.
    file.state(ActivityTest::READY).fix(0.0);
    file.state(ActivityTest::IN_WORKOUT).fix(3.0);
    file.state(ActivityTest::PAUSED).fix(6.0);
    file.state(ActivityTest::AUTO_IN_WORKOUT).fix(9.0);
    file.state(ActivityTest::ENDED);
    const auto info = parse(file.bytes());

    WorkoutInfo::Iterator it(*info, 0);
    const int S = Tag::STATE_CHANGE, U = Tag::WORKOUT_UPDATE, A = Tag::LOCATION_ACCURACY;
    // Only updates written while IN_WORKOUT or AUTO_IN_WORKOUT is in force count as GPS updates;
    // READY, PAUSED and the final ENDED count as out of the workout.
    const std::vector<Step> expected{
        {S, false, false}, {U, false, false}, {A, false, false},  // ready
        {S, true, false},  {U, true, true},   {A, true, false},   // running
        {S, false, false}, {U, false, false}, {A, false, false},  // paused
        {S, true, false},  {U, true, true},   {A, true, false},   // running again
        {S, false, false},
    };
    EXPECT_EQ(walk(it), expected);
}

// --- GPS updates ---------------------------------------------------------------------------

TEST(WorkoutIteratorGps, GpsUpdatesCarryTheSmoothedPositionsInOrder)
{
    ActivityTest::ScenarioSettings settings;
    settings.gpsNoiseMetres = 4.0;
    ActivityScenario run(settings);
    // Thirty moves, a pause, then thirty more give exactly the 60 smoothed positions and accepted
    // updates asserted below.
    run.start(ActivityTest::RUNNING).move(30).pause(10).move(30).end();
    const auto info = parse(run.bytes(), SmoothingOptions::SPLINES);

    const std::vector<Position> smoothed = smoothedPositions(*info, 0);
    const std::vector<int>& accepted = info->getSegment(0).acceptedUpdates;
    ASSERT_EQ(smoothed.size(), 60u);
    ASSERT_EQ(accepted.size(), 60u);
    std::size_t k = 0;
    for (WorkoutInfo::Iterator it(*info, 0); !it.atEnd(); it.next())
    {
        if (!it.isGpsUpdate())
        {
            EXPECT_FALSE(it.getSmoothedPosition().isValid());
            EXPECT_TRUE(it.getGpsTime().isEmpty());
            continue;
        }
        ASSERT_LT(k, accepted.size());
        Workout::Packet update;
        // acceptedUpdates holds indices that getPacket reads with segment -1, so each GPS time is
        // checked against the update record's own time field.
        info->getPacket(update, accepted[k], -1);
        EXPECT_EQ(it.getGpsTime(), Util::DateTime(update.workoutUpdate.time)) << k;
        EXPECT_TRUE(samePosition(it.getSmoothedPosition(), smoothed[k])) << k;
        ++k;
    }
    EXPECT_EQ(k, accepted.size());
}

// Gap points of the screening are GPS updates (at a zero position); updates dropped while GPS
// was lost, and the gaps trimmed before a regained trace, are not.
TEST(WorkoutIteratorGps, GapsCountAsGpsUpdatesButDroppedUpdatesDoNot)
{
    Recorder file;
    // A fix, a gap without a position, and another fix, followed by eleven jumps of 1000 m each
    // and one final fix 5 m beyond the last jump.
    file.state(ActivityTest::IN_WORKOUT).fix(0.0).noFix().fix(3.0);
    double north = 3.0;
    for (int i = 0; i < 11; ++i)
        file.fix(north += 1000.0);
    file.fix(north + 5.0);
    const auto info = parse(file.bytes());

    std::vector<int> valid;
    for (WorkoutInfo::Iterator it(*info, 0); !it.atEnd(); it.next())
        if (it.isGpsUpdate())
            valid.push_back(it.getSmoothedPosition().isValid() ? 1 : 0);
    // Of the fourteen updates only four come out as GPS updates, the second of them without a
    // valid position, so most of the 1000 m jumps produce no GPS update at all.
    EXPECT_EQ(valid, (std::vector<int>{1, 0, 1, 1}));
}

// The operations ask each other through the virtual slots.
class NeverRunning : public WorkoutInfo::Iterator
{
public:
    using WorkoutInfo::Iterator::Iterator;
    // isGpsUpdate, getSmoothedPosition and getGpsTime are expected to call this override, so every
    // record looks as though it lies outside the workout.
    bool isInWorkout() const override { return false; }
};

TEST(WorkoutIteratorGps, UpdateReadOutsideTheWorkoutIsNoGpsUpdate)
{
    Recorder file;
    file.state(ActivityTest::IN_WORKOUT).fix(0.0).fix(3.0).heartRate();
    const auto info = parse(file.bytes());
    ASSERT_EQ(info->getSegment(0).acceptedUpdates.size(), 2u);

    NeverRunning it(*info, 0);
    for (; !it.atEnd(); it.next())
    {
        EXPECT_FALSE(it.isGpsUpdate());
        EXPECT_FALSE(it.getSmoothedPosition().isValid());
        EXPECT_TRUE(it.getGpsTime().isEmpty());
    }
}

// --- Time ----------------------------------------------------------------------------------

TEST(WorkoutIteratorTime, FollowsTheGpsUpdatesOneSecondOn)
{
    Recorder file;
    // The second update's time field is 0xFFFFFFFF, yet its GPS time comes out as T0 + 1, one
    // second after the first update.
    file.state(ActivityTest::IN_WORKOUT).fix(0.0).heartRate().fix(3.0, 0xFFFFFFFF).heartRate();
    const auto info = parse(file.bytes());

    std::vector<Util::DateTime> gpsTimes;
    std::vector<Util::DateTime> times;
    for (WorkoutInfo::Iterator it(*info, 0); !it.atEnd(); it.next())
    {
        if (it.getTag() == Tag::WORKOUT_UPDATE)
            gpsTimes.push_back(it.getGpsTime());
        if (it.getTag() == Tag::HEARTRATE_VALUE)
            times.push_back(it.getTime());
    }
    // An update without a time of its own is one second after the one before.
    EXPECT_EQ(gpsTimes, (std::vector<Util::DateTime>{Util::DateTime(T0), Util::DateTime(T0 + 1)}));
    // With offset 0 the heart rate records are stamped T0 + 1 and T0 + 2, one second after each
    // preceding update.
    EXPECT_EQ(times, (std::vector<Util::DateTime>{Util::DateTime(T0 + 1), Util::DateTime(T0 + 2)}));
}

struct SensorCase
{
    const char* name;
    // Writes one sensor record stamped with the given watch time.
    std::function<void(ActivityFileWriter&, std::uint32_t watchTime)> write;
};

void PrintTo(const SensorCase& sensor, std::ostream* out) { *out << sensor.name; }

class WorkoutIteratorSensorTime : public ::testing::TestWithParam<SensorCase>
{
};

TEST_P(WorkoutIteratorSensorTime, BeforeAnyGpsUpdateFollowsTheLastSensorRecordInUtc)
{
    const std::int32_t offset = 3600;
    Recorder file(offset);
    // No fix is written in this test, so the clock never advances and every Recorder record is
    // stamped startWatch.
    const std::uint32_t startWatch = file.watchNow();
    file.state(ActivityTest::IN_WORKOUT, ActivityTest::TREADMILL).heartRate();
    GetParam().write(file.writer(), startWatch + 42);
    file.heartRate();
    const auto info = parse(file.bytes());

    std::vector<Util::DateTime> times;
    for (WorkoutInfo::Iterator it(*info, 0); !it.atEnd(); it.next())
        if (it.getTag() == Tag::HEARTRATE_VALUE)
            times.push_back(it.getTime());
    // The first heart rate reads startUtc = T0. The second one is stamped startWatch but reads T0
    // + 42, the UTC time of the sensor record written before it.
    const std::uint32_t startUtc = startWatch - offset;
    EXPECT_EQ(times, (std::vector<Util::DateTime>{Util::DateTime(startUtc), Util::DateTime(startUtc + 42)}));
}

INSTANTIATE_TEST_SUITE_P(
    Records, WorkoutIteratorSensorTime,
    ::testing::Values(
        SensorCase{"Treadmill", [](ActivityFileWriter& w, std::uint32_t t) { w.treadmillUpdate(t, 100.0f, 5, 150); }},
        SensorCase{"Swim", [](ActivityFileWriter& w, std::uint32_t t) { w.swimWorkout(t, 25.0f, 12, 0, 5); }},
        SensorCase{"Velo", [](ActivityFileWriter& w, std::uint32_t t) { w.veloProgress(t, 100.0f, 5, 80); }},
        SensorCase{"Gym", [](ActivityFileWriter& w, std::uint32_t t) { w.gymProgress(t, 5, 150); }},
        SensorCase{"CadenceSensor",
                   [](ActivityFileWriter& w, std::uint32_t t) {
                       // No writer helper exists for this record, so the packet is filled in by
                       // hand.
                       auto packet = ActivityFileWriter::packet(Tag::CADENCE_SENSOR_VALUE);
                       packet.cadenceSensorValue.value = 85;
                       packet.cadenceSensorValue.time = t;
                       w.record(packet);
                   }}),
    [](const ::testing::TestParamInfo<SensorCase>& info) { return info.param.name; });
}
