/*
 * Tests that ActivityFileWriter lays out headers and records byte by byte for each file version,
 * and that ActivityScenario turns scripted activities into files that Workout::WorkoutFile reads
 * back with the expected values. Scenarios are built by chaining calls such as start, move, lap,
 * pause and end, then bytes() serialises them and readFile parses the result. The checks filter
 * the parsed packets by tag through recordsOf and compare times, distances and counts against
 * numbers derived from the script. Times in WORKOUT_UPDATE records are UTC, while state changes
 * and heart rates carry watch time, which is UTC plus the settings' offset.
 */
#include "Outbound/Workout/WorkoutFile.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
namespace Tag = Workout::Tag;
using namespace ActivityTest;
using Bytes = std::vector<unsigned char>;
using Workout::Packet;

// Earth radius times pi over 180, about 111195 m per degree of latitude; east offsets below also
// multiply by the cosine of the latitude.
constexpr double METRES_PER_DEGREE = 6371000.0 * 3.14159265358979323846 / 180.0;

Workout::WorkoutFile readFile(const Bytes& bytes)
{
    // WorkoutFile takes a raw pointer and an unsigned int length, so the vector size is narrowed
    // here.
    return Workout::WorkoutFile(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Keeps file order, so index i in the result is the i-th record of that tag, which the per-second
// checks rely on.
std::vector<Packet> recordsOf(const Workout::WorkoutFile& file, std::uint8_t tag)
{
    std::vector<Packet> records;
    for (int i = 0; i < file.getPacketCount(); ++i)
        if (file.getPacket(i).tag() == tag)
            records.push_back(file.getPacket(i));
    return records;
}

// --- Writer -------------------------------------------------------------------------------

std::array<unsigned int, 9> all(unsigned int size)
{
    std::array<unsigned int, 9> sizes;
    sizes.fill(size);
    return sizes;
}

// Versions 0 to 6 share one size and versions 7 and 8 get their own; from7(17, 12, 14) gives 17
// seven times, then 12, then 14.
std::array<unsigned int, 9> from7(unsigned int before, unsigned int from7, unsigned int from8)
{
    return {before, before, before, before, before, before, before, from7, from8};
}

TEST(ActivityFileWriter, RecordSizesFollowTheLayoutOfEachVersion)
{
    struct Case
    {
        std::uint8_t tag;
        // Indexed by version, so the array needs exactly nine entries.
        std::array<unsigned int, 9> sizes;  // file versions 0 to 8
    };
    const std::vector<Case> cases = {
        {Tag::WATCH_INFO, from7(117, 118, 118)},
        {Tag::STATE_CHANGE, all(7)},
        {Tag::WORKOUT_UPDATE, {23, 23, 23, 28, 28, 28, 28, 28, 28}},
        {Tag::LOCATION_ACCURACY, {18, 18, 18, 18, 20, 20, 20, 20, 20}},
        {Tag::GPS_STATUS_CHANGE, all(6)},
        {Tag::HEARTRATE_VALUE, all(7)},
        {Tag::CADENCE_SENSOR_VALUE, all(7)},
        {Tag::WORKOUT_SUMMARY, from7(17, 12, 14)},
        {Tag::LOC_SAT_INFO, all(61)},
        {Tag::SWIM_STROKES, from7(10, 8, 8)},
        {Tag::POOL_SIZE, all(5)},
        {Tag::WHEEL_SIZE, all(5)},
        {Tag::TRAINING, all(10)},
        {Tag::LAPS, all(7)},
        {Tag::LAP_COMPLETION, from7(13, 11, 11)},
        {Tag::FIRST_FIX_SUMMARY, all(3)},
        {Tag::CADENCE_SENSOR_UPDATE, all(11)},
        {Tag::TREADMILL_UPDATE, from7(19, 17, 17)},
        {Tag::SPEED_LOG, all(9)},
        {Tag::SWIM_WORKOUT, from7(23, 21, 21)},
        {Tag::GOAL_PROGRESS, all(6)},
        {Tag::RACE_OFFSET, all(3)},
        {Tag::EE_AGE, all(2)},
        {Tag::TIME_CHANGE, all(9)},
        {Tag::INTERVAL_TRAINING_PATTERN, all(22)},
        {Tag::INTERVAL_STAGE_START, all(2)},
        {Tag::INTERVAL_STAGE_END, from7(14, 12, 12)},
        {Tag::RACE_START, all(41)},
        {Tag::RACE_END, all(11)},
        {Tag::ALTITUDE_UPDATE, all(8)},
        {Tag::HEART_RATE_RECOVERY, all(9)},
        {Tag::VELO_PROGRESS_UPDATE, all(12)},
        {Tag::GYM_PROGRESS_UPDATE, all(11)},
    };
    // Every tag is checked against every version; the streamed message names the failing pair.
    for (const Case& c : cases)
        for (int version = 0; version <= 8; ++version)
            EXPECT_EQ(ActivityFileWriter::recordSize(c.tag, version), c.sizes[static_cast<std::size_t>(version)])
                << "tag " << int(c.tag) << " version " << version;
}

TEST(ActivityFileWriter, HeaderFieldsSitAtTheirOffsets)
{
    Header header;
    header.version = 7;
    header.productId = 0x1234;
    header.text = "ABC";
    header.gpsVersion = "G";
    header.watchTime = 0x01020304;
    // Stored as a signed byte, so -1 shows up as 0xFF at offset 112.
    header.utcOffset = -1;
    header.ephemerisAges = 0x5A;
    // One entry mapping tag 0x50 to length 0x0102, giving a count byte, the tag, then the length
    // little-endian.
    header.lengths = {{0x50, 0x0102}};
    const Bytes bytes = ActivityFileWriter(header).bytes();

    // 117 fixed header bytes, one count byte and three bytes for the single length entry.
    ASSERT_EQ(bytes.size(), 121u);
    EXPECT_EQ(bytes[0], 0x20);
    EXPECT_EQ(bytes[1], 7);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);  // firmware 1.8.42
    EXPECT_EQ(bytes[5], 42);
    // productId 0x1234 is little-endian at offsets 6 and 7.
    EXPECT_EQ(bytes[6], 0x34);
    EXPECT_EQ(bytes[7], 0x12);
    EXPECT_EQ(bytes[12], 'A');
    EXPECT_EQ(bytes[15], 0);  // text zero-padded to 16 bytes
    EXPECT_EQ(bytes[28], 'G');
    EXPECT_EQ(bytes[108], 0x04);  // watch time, little-endian
    EXPECT_EQ(bytes[111], 0x01);
    EXPECT_EQ(bytes[112], 0xFF);
    EXPECT_EQ(bytes[116], 0x5A);
    EXPECT_EQ(bytes[117], 1);  // one length entry
    EXPECT_EQ(bytes[118], 0x50);
    EXPECT_EQ(bytes[119], 0x02);
    EXPECT_EQ(bytes[120], 0x01);
}

TEST(ActivityFileWriter, AFullLengthTableChangesNothingForKnownTags)
{
    ScenarioSettings settings;
    // Every length the version 8 writer would use anyway, so readers should see the same record
    // bodies.
    settings.lengths = ActivityFileWriter::knownLengths(8);
    ActivityScenario withTable(settings);
    ActivityScenario without;
    for (ActivityScenario* scenario : {&withTable, &without})
        scenario->start(RUNNING).move(5).end();

    const auto a = readFile(withTable.bytes());
    const auto b = readFile(without.bytes());
    ASSERT_EQ(a.getPacketCount(), b.getPacketCount());
    // Index 0 is left out; every later packet's first 128 bytes must match.
    for (int i = 1; i < a.getPacketCount(); ++i)
    {
        const Packet left = a.getPacket(i);
        const Packet right = b.getPacket(i);
        EXPECT_EQ(Bytes(left.bytes, left.bytes + 128), Bytes(right.bytes, right.bytes + 128)) << i;
    }
    // The table's WORKOUT_UPDATE entry equals recordSize for version 8.
    EXPECT_EQ(a.getLengthTable()[Tag::WORKOUT_UPDATE], 28);
}

// --- Scenario -----------------------------------------------------------------------------

TEST(ActivityFileScenario, TheSeedDecidesTheNoise)
{
    auto build = [](std::uint32_t seed) {
        ScenarioSettings settings;
        settings.seed = seed;
        ActivityScenario scenario(settings);
        scenario.start(RUNNING).move(20).end();
        return scenario.bytes();
    };
    EXPECT_EQ(build(7), build(7));
    const Bytes other = build(8);
    // Another seed changes values but not the number or size of records.
    EXPECT_EQ(other.size(), build(7).size());
    EXPECT_NE(other, build(7));
}

TEST(ActivityFileScenario, ARunWithAPauseAndLaps)
{
    ScenarioSettings settings;
    ActivityScenario run(settings);
    run.start(RUNNING).move(60).lap().pause(30).move(60, {4.0}).lap().end();
    const auto file = readFile(run.bytes());

    const auto states = recordsOf(file, Tag::STATE_CHANGE);
    ASSERT_EQ(states.size(), 4u);
    // State changes carry watch time, the UTC start shifted by the configured offset.
    const std::uint32_t watchStart = settings.startUtc + static_cast<std::uint32_t>(settings.utcOffset);
    EXPECT_EQ(states[0].stateChange.state, IN_WORKOUT);
    EXPECT_EQ(states[0].stateChange.sport, RUNNING);
    EXPECT_EQ(states[0].stateChange.time, watchStart);
    EXPECT_EQ(states[1].stateChange.state, PAUSED);
    EXPECT_EQ(states[2].stateChange.state, IN_WORKOUT);
    // pause(30) puts exactly 30 seconds between PAUSED and the resumed IN_WORKOUT.
    EXPECT_EQ(states[2].stateChange.time - states[1].stateChange.time, 30u);
    EXPECT_EQ(states[3].stateChange.state, ENDED);

    // Each second: the update, its accuracy, then the heart rate.
    const auto updates = recordsOf(file, Tag::WORKOUT_UPDATE);
    // 60 seconds before the pause and 60 after it; the paused seconds write no updates.
    ASSERT_EQ(updates.size(), 120u);
    EXPECT_EQ(recordsOf(file, Tag::LOCATION_ACCURACY).size(), 120u);
    const auto rates = recordsOf(file, Tag::HEARTRATE_VALUE);
    ASSERT_EQ(rates.size(), 120u);
    EXPECT_EQ(file.getPacket(1).tag(), Tag::STATE_CHANGE);
    EXPECT_EQ(file.getPacket(2).tag(), Tag::WORKOUT_UPDATE);
    EXPECT_EQ(file.getPacket(3).tag(), Tag::LOCATION_ACCURACY);
    EXPECT_EQ(file.getPacket(4).tag(), Tag::HEARTRATE_VALUE);

    std::uint16_t lastCalories = 0;
    for (std::size_t i = 0; i < updates.size(); ++i)
    {
        const auto& u = updates[i].workoutUpdate;
        // Update times are UTC and skip the pause, so i = 60 gives startUtc + 90.
        const std::uint32_t expectedTime = settings.startUtc + static_cast<std::uint32_t>(i) + (i >= 60 ? 30u : 0u);
        EXPECT_EQ(u.time, expectedTime) << i;
        // Default 3 m/s, then 4 m/s: i = 59 gives 180 m and i = 60 gives 184 m.
        const double metres = i < 60 ? 3.0 * double(i + 1) : 180.0 + 4.0 * double(i - 59);
        EXPECT_FLOAT_EQ(u.distance, static_cast<float>(metres)) << i;
        // Both values are 102 times the speed in metres per second.
        EXPECT_EQ(u.speed, i < 60 ? 306 : 408) << i;
        EXPECT_EQ(u.heading, 0) << i;
        // The default route runs due north; noise of 2 m stays well inside 10 m.
        const double north = (u.latitude / 1e7 - 52.5) * METRES_PER_DEGREE - metres;
        const double east = (u.longitude / 1e7 - 13.4) * METRES_PER_DEGREE * std::cos(52.5 * 3.14159265358979 / 180);
        EXPECT_LT(std::abs(north), 10.0) << i;
        EXPECT_LT(std::abs(east), 10.0) << i;
        // Calories never drop from one second to the next.
        EXPECT_GE(u.calories, lastCalories);
        lastCalories = u.calories;
        EXPECT_EQ(rates[i].heartRateValue.time, expectedTime + static_cast<std::uint32_t>(settings.utcOffset));
        EXPECT_NEAR(rates[i].heartRateValue.heartRate, 140, 2);
    }

    const auto laps = recordsOf(file, Tag::LAP_COMPLETION);
    ASSERT_EQ(laps.size(), 2u);
    // Active time excludes the pause: lap two ends at 120 s and 180 + 60 × 4 = 420 m.
    EXPECT_EQ(laps[0].lapCompletion.activeTime, 60u);
    EXPECT_EQ(laps[0].lapCompletion.distance, 180.0f);
    EXPECT_EQ(laps[1].lapCompletion.activeTime, 120u);
    EXPECT_EQ(laps[1].lapCompletion.distance, 420.0f);

    const auto summaries = recordsOf(file, Tag::WORKOUT_SUMMARY);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].workoutSummary.distance, 420.0f);
    EXPECT_EQ(summaries[0].workoutSummary.duration, 120u);
    // The summary's calories must match what the scenario itself tracked.
    EXPECT_EQ(summaries[0].workoutSummary.calories, 24);
    EXPECT_EQ(summaries[0].workoutSummary.calories, run.calories());
}

TEST(ActivityFileScenario, ATriathlonHasOneSegmentPerSport)
{
    ActivityScenario race;
    Effort bike;
    bike.speed = 8.0;
    bike.cadence = 90;
    // Two 50 m lengths of 30 seconds and 20 strokes each; summary() closes a segment without a
    // state change.
    race.poolSize(50).start(SWIMMING).swim(2, 30, 20).summary();
    race.start(CYCLING).move(30, bike).summary();
    race.start(RUNNING).move(30).end();
    const auto file = readFile(race.bytes());

    std::vector<int> sports;
    for (const Packet& p : recordsOf(file, Tag::STATE_CHANGE))
        sports.push_back(p.stateChange.sport);
    // end() writes the fourth state change, still carrying the running sport.
    EXPECT_EQ(sports, (std::vector<int>{SWIMMING, CYCLING, RUNNING, RUNNING}));

    // Per second a record of the length under way, carrying the lengths done before it; a last
    // record opens a third length to close the second.
    const auto swims = recordsOf(file, Tag::SWIM_WORKOUT);
    // 60 per-second records plus the closing one.
    ASSERT_EQ(swims.size(), 61u);
    std::array<std::uint32_t, 2> strokes{};
    for (std::size_t i = 0; i < 60; ++i)
    {
        const auto& s = swims[i].swimWorkout;
        // Seconds 0 to 29 belong to length 0 and 30 to 59 to length 1, distance counting only
        // finished lengths.
        EXPECT_EQ(s.lengthNumber, i / 30) << i;
        EXPECT_EQ(s.distance, 50.0f * float(i / 30)) << i;
        EXPECT_LE(s.b, 5);
        strokes[i / 30] += s.strokes;
    }
    // Strokes spread over the seconds of a length add up to its 20.
    EXPECT_EQ(strokes[0], 20u);
    EXPECT_EQ(strokes[1], 20u);
    EXPECT_EQ(swims[60].swimWorkout.lengthNumber, 2u);
    EXPECT_EQ(swims[60].swimWorkout.distance, 100.0f);

    // Distance restarts with each segment; the bike's cycles are its cadence, the run's its steps.
    const auto updates = recordsOf(file, Tag::WORKOUT_UPDATE);
    ASSERT_EQ(updates.size(), 60u);
    // The bike's first second covers 8 m at 8 m/s; updates 30 onward belong to the run, restarting
    // at 3 m.
    EXPECT_EQ(updates[0].workoutUpdate.distance, 8.0f);
    EXPECT_EQ(updates[0].workoutUpdate.cycles, 90);
    EXPECT_EQ(updates[30].workoutUpdate.distance, 3.0f);
    unsigned int steps = 0;
    for (std::size_t i = 30; i < 60; ++i)
        steps += updates[i].workoutUpdate.cycles;
    EXPECT_EQ(steps, 85u);  // 170 per minute for half a minute

    const auto summaries = recordsOf(file, Tag::WORKOUT_SUMMARY);
    ASSERT_EQ(summaries.size(), 3u);
    // 2 × 50 m swim, 30 s × 8 m/s bike, 30 s × 3 m/s run.
    EXPECT_EQ(summaries[0].workoutSummary.distance, 100.0f);
    EXPECT_EQ(summaries[1].workoutSummary.distance, 240.0f);
    EXPECT_EQ(summaries[2].workoutSummary.distance, 90.0f);
    EXPECT_EQ(recordsOf(file, Tag::POOL_SIZE).at(0).poolSize.size, 50u);
}

TEST(ActivityFileScenario, IndoorSportsWriteTheirProgressRecords)
{
    Effort effort;
    effort.speed = 2.5;
    // A zero heart rate writes no HEARTRATE_VALUE records at all.
    effort.heartRate = 0;
    effort.cadence = 180;
    ActivityScenario indoor;
    indoor.start(TREADMILL).treadmill(10, effort).start(VELO).velo(10, effort).start(GYM).gym(10, effort).end();
    const auto file = readFile(indoor.bytes());

    EXPECT_TRUE(recordsOf(file, Tag::HEARTRATE_VALUE).empty());
    const auto treadmill = recordsOf(file, Tag::TREADMILL_UPDATE);
    const auto velo = recordsOf(file, Tag::VELO_PROGRESS_UPDATE);
    const auto gym = recordsOf(file, Tag::GYM_PROGRESS_UPDATE);
    ASSERT_EQ(treadmill.size(), 10u);
    ASSERT_EQ(velo.size(), 10u);
    ASSERT_EQ(gym.size(), 10u);
    for (std::size_t i = 1; i < 10; ++i)
    {
        EXPECT_EQ(treadmill[i].treadmillUpdate.time, treadmill[i - 1].treadmillUpdate.time + 1);
        // Cadence 180 per minute is 3 steps per second.
        EXPECT_EQ(treadmill[i].treadmillUpdate.steps - treadmill[i - 1].treadmillUpdate.steps, 3u);
    }
    // 10 seconds at 2.5 m/s.
    EXPECT_EQ(treadmill[9].treadmillUpdate.distance, 25.0f);
    // The velo segment continues one second after the treadmill's last record.
    EXPECT_EQ(velo[0].veloProgressUpdate.time, treadmill[9].treadmillUpdate.time + 1);
    EXPECT_EQ(velo[9].veloProgressUpdate.distance, 25.0f);
    EXPECT_EQ(velo[9].veloProgressUpdate.cadence, 180);
    // 10 seconds × 3 steps counted from zero again.
    EXPECT_EQ(gym[9].gymProgressUpdate.steps, 30u);  // steps restart with the segment
    EXPECT_EQ(gym[9].gymProgressUpdate.calories, indoor.calories());
}

TEST(ActivityFileScenario, GpsFollowsThePathAndCanLoseItsFix)
{
    ScenarioSettings settings;
    // Without noise the positions can be compared exactly.
    settings.gpsNoiseMetres = 0.0;
    ActivityScenario walk(settings);
    // About 55.6 m north, then east.
    walk.path({{52.5, 13.4}, {52.5005, 13.4}, {52.5005, 13.41}});
    Effort lost;
    lost.gpsFix = false;
    walk.start(HIKING).move(30).move(3, lost).end();
    const auto updates = recordsOf(readFile(walk.bytes()), Tag::WORKOUT_UPDATE);
    ASSERT_EQ(updates.size(), 33u);

    EXPECT_EQ(updates[0].workoutUpdate.heading, 0);
    // 3 m / 111195 m per degree ≈ 0.000027°, so 52.500027 × 1e7.
    EXPECT_EQ(updates[0].workoutUpdate.latitude, 525000270);  // 3 m north
    // 9000 is 90 degrees times 100 once the route turns east.
    EXPECT_EQ(updates[29].workoutUpdate.heading, 9000);
    EXPECT_EQ(updates[29].workoutUpdate.latitude, 525005000);
    const double firstLeg = 0.0005 * METRES_PER_DEGREE;
    auto metresEast = [](double longitude) {
        return (longitude - 13.4) * METRES_PER_DEGREE * std::cos(52.5005 * 3.14159265358979 / 180);
    };
    // After 30 s × 3 m = 90 m, the part past the first 55.6 m leg lies east of the corner.
    EXPECT_NEAR(metresEast(updates[29].workoutUpdate.longitude / 1e7), 90.0 - firstLeg, 0.01);
    // Without a fix the athlete still moves on.
    EXPECT_NEAR(metresEast(walk.position().longitude), 99.0 - firstLeg, 0.01);
    for (std::size_t i = 30; i < 33; ++i)
    {
        // Seconds without a fix write zero coordinates but the time keeps counting.
        EXPECT_EQ(updates[i].workoutUpdate.latitude, 0);
        EXPECT_EQ(updates[i].workoutUpdate.longitude, 0);
        EXPECT_EQ(updates[i].workoutUpdate.time, settings.startUtc + i);
    }
}

// Carries only the file version as the test parameter.
class ScenarioVersion : public ::testing::TestWithParam<int>
{
};

// Each version lays the records out its own way; the same activity reads back in all of them.
TEST_P(ScenarioVersion, AWholeActivityReadsBack)
{
    ScenarioSettings settings;
    settings.version = GetParam();
    ActivityScenario scenario(settings);
    scenario.poolSize(25).start(SWIMMING).swim(2, 20, 16).start(RUNNING).move(30).pause(10).move(30).lap();
    scenario.start(TREADMILL).treadmill(20).end();
    const auto file = readFile(scenario.bytes());

    EXPECT_EQ(file.getVersion(), GetParam());
    // Only the 60 running seconds write WORKOUT_UPDATE; the treadmill writes its own tag.
    EXPECT_EQ(recordsOf(file, Tag::WORKOUT_UPDATE).size(), 60u);
    // 2 lengths × 20 seconds plus the closing record.
    EXPECT_EQ(recordsOf(file, Tag::SWIM_WORKOUT).size(), 41u);
    EXPECT_EQ(recordsOf(file, Tag::TREADMILL_UPDATE).size(), 20u);
    const auto updates = recordsOf(file, Tag::WORKOUT_UPDATE);
    const auto& last = updates.back().workoutUpdate;
    if (GetParam() >= 7)
    {
        // 60 running seconds × 3 m; the pause adds no distance.
        EXPECT_EQ(last.distance, 180.0f);
    }
    else if (GetParam() >= 3)
    {
        // Versions 3 to 6 store each second's 3 m step as 30; versions 0 to 2 check neither
        // distance field.
        EXPECT_EQ(last.distanceIncrement, 30);
    }
    EXPECT_FLOAT_EQ(last.speedValue, 3.0f);
    EXPECT_EQ(recordsOf(file, Tag::WORKOUT_SUMMARY).at(0).workoutSummary.calories, scenario.calories());
}

// Range(0, 9) runs versions 0 to 8, matching the size table above.
INSTANTIATE_TEST_SUITE_P(ActivityFile, ScenarioVersion, ::testing::Range(0, 9));
}
