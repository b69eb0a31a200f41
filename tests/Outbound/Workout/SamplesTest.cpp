/*
 * Builds activity files, either record by record with ActivityFileWriter or through
 * ActivityScenario, parses them with ParsedActivity and checks the per-second samples and sample
 * flags that WorkoutInfo reports for index 0. The hand-made files keep the watch time at UTC, so
 * each record's time is the second its sample should carry. Cases cover pauses, the treadmill
 * distance factor, and speed, pace and steps derived from indoor or GPS records across file
 * versions. They also cover merging and sorting of records that share a second, and how cadence,
 * heart rate and swim distance fill the samples.
 */
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace ActivityTest;
using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t T0 = 1400000000;
constexpr double ORIGIN_LATITUDE = 52.5;
constexpr double ORIGIN_LONGITUDE = 13.4;
// Mean earth radius in metres times pi/180, about 111195 m per degree of latitude, used to turn
// metres north into degrees.
constexpr double METRES_PER_DEGREE = 6371000.0 * 3.14159265358979323846 / 180.0;

// A file whose watch time is UTC, so that every record's time is a sample time.
ActivityFileWriter handMade(int version = 8)
{
    Header header;
    header.version = version;
    return ActivityFileWriter(header);
}

// A fix `north` metres north of the origin at UTC `time`.
Workout::Records::WorkoutUpdate fixAt(std::uint32_t time, double north)
{
    Workout::Records::WorkoutUpdate update{};
    // Coordinates are stored in units of 1e-7 degree; for north = 3 m the latitude grows by 3 /
    // 111195 degrees, which rounds to 270 units. Longitude stays fixed, so the track runs straight
    // north.
    update.latitude = static_cast<std::int32_t>(std::lround((ORIGIN_LATITUDE + north / METRES_PER_DEGREE) * 1e7));
    update.longitude = static_cast<std::int32_t>(std::lround(ORIGIN_LONGITUDE * 1e7));
    update.speed = 306;  // 3 m/s
    update.speedValue = 3.0f;
    update.time = time;
    return update;
}

ActivityFileWriter& gps(ActivityFileWriter& file, const Workout::Records::WorkoutUpdate& update)
{
    // Writes the update followed by a location accuracy record, as each fix in these tests is
    // written, and returns the writer so a heart rate can follow in the same expression.
    return file.workoutUpdate(update).locationAccuracy(300, 450);
}

class SamplesTest : public ::testing::Test
{
protected:
    // samples() and flags() read through mParsed.info(), so a test calls parse before using them.
    Workout::WorkoutInfo& parse(const Bytes& bytes) { return mParsed.parse(bytes); }

    // Returns a reference to the parsed list rather than a copy.
    std::vector<Workout::Sample>& samples() { return mParsed.info().getSamples(0); }
    const Workout::SampleFlags& flags() { return mParsed.info().getSampleFlags(0); }

    // The sample at a UTC second; fails the test when there is none.
    const Workout::Sample& at(std::int64_t second)
    {
        // Linear search for the first sample of that second.
        for (const Workout::Sample& sample : samples())
            if (sample.time.getSeconds() == second)
                return sample;
        // A missing sample is a non-fatal failure; the static default sample gives the caller an
        // object to read, so the test goes on to report its other checks.
        ADD_FAILURE() << "no sample at " << second;
        static const Workout::Sample none;
        return none;
    }

    std::vector<std::int64_t> times()
    {
        // Seconds in stored order, so comparing with an expected vector checks both which seconds
        // exist and that they are sorted.
        std::vector<std::int64_t> result;
        for (const Workout::Sample& sample : samples())
            result.push_back(sample.time.getSeconds());
        return result;
    }

private:
    // Holds the parsed activity that parse fills and the accessors above read.
    ActivityTest::ParsedActivity mParsed;
};

// --- Pauses -----------------------------------------------------------------------------------

struct PauseCase
{
    std::string name;
    // State change written when the pause begins, at T0 + 5.
    std::uint8_t pause;
    // State change written when recording resumes, at T0 + 300.
    std::uint8_t resume;
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class SamplesPause : public SamplesTest, public ::testing::WithParamInterface<PauseCase>
{
};

// Five seconds T0..T0 + 4 with rising distance, calories and heart rate, a pause at T0 + 5 and a
// resume at T0 + 300, then three more seconds. The pause yields exactly two held samples, at T0 +
// 5 and T0 + 299, each a copy of the T0 + 4 values (heart rate 140 + 4 = 144), and none for
// seconds 6 to 298.
TEST_P(SamplesPause, HoldsTheLastValuesOneSecondAfterThePauseAndOneBeforeTheResume)
{
    ActivityFileWriter file = handMade();
    file.stateChange(IN_WORKOUT, RUNNING, T0);
    for (std::uint32_t s = 0; s < 5; ++s)
    {
        Workout::Records::WorkoutUpdate update = fixAt(T0 + s, 3.0 * s);
        // Distance is 3(s + 1), so 15 m by T0 + 4; the seconds after the resume go on from there
        // with 18, 21 and 24.
        update.distance = 3.0f * static_cast<float>(s + 1);
        update.calories = static_cast<std::uint16_t>(s);
        gps(file, update).heartRate(static_cast<std::uint8_t>(140 + s), T0 + s);
    }
    file.stateChange(GetParam().pause, RUNNING, T0 + 5);
    file.stateChange(GetParam().resume, RUNNING, T0 + 300);
    for (std::uint32_t s = 300; s < 303; ++s)
    {
        // The position continues from the 15 m reached before the pause.
        Workout::Records::WorkoutUpdate update = fixAt(T0 + s, 15.0 + 3.0 * (s - 300));
        update.distance = 15.0f + 3.0f * static_cast<float>(s - 299);
        update.calories = 5;
        gps(file, update).heartRate(150, T0 + s);
    }
    file.stateChange(ENDED, RUNNING, T0 + 303);
    parse(file.bytes());

    const std::vector<std::int64_t> expected{T0,     T0 + 1,   T0 + 2,   T0 + 3,   T0 + 4,
                                             T0 + 5, T0 + 299, T0 + 300, T0 + 301, T0 + 302};
    EXPECT_EQ(times(), expected);

    const Workout::Sample& last = at(T0 + 4);
    // Both held samples must equal the last real one in distance, calories, heart rate and
    // position.
    for (std::int64_t copy : {T0 + 5, T0 + 299})
    {
        const Workout::Sample& held = at(copy);
        EXPECT_EQ(held.distance, last.distance) << copy;
        EXPECT_EQ(held.calories, last.calories) << copy;
        EXPECT_EQ(held.heartRate, 144) << copy;
        EXPECT_EQ(held.position.getLatitude(), last.position.getLatitude()) << copy;
        EXPECT_TRUE(held.position.isValid()) << copy;
    }
}

// Names the two instances Manual and Auto after each case.
INSTANTIATE_TEST_SUITE_P(States, SamplesPause,
                         ::testing::Values(PauseCase{"Manual", PAUSED, IN_WORKOUT},
                                           PauseCase{"Auto", AUTO_PAUSED, AUTO_IN_WORKOUT}),
                         [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// --- Treadmill distance factor and derived values ---------------------------------------------

struct FactorCase
{
    std::string name;
    std::uint8_t sport;
    bool withSummary;
    // Distance written in the summary; unused when withSummary is false.
    float summaryDistance;
    // Expected factor: the summary distance divided by the recorded 40 m for a treadmill with a
    // summary, otherwise 1.
    float factor;
};

void PrintTo(const FactorCase& c, std::ostream* out) { *out << c.name; }

class SamplesDistanceFactor : public SamplesTest, public ::testing::WithParamInterface<FactorCase>
{
};

// Ten treadmill seconds at 4 m/s record 4, 8, ..., 40 m. A summary of 50 m gives a factor of 50 /
// 40 = 1.25. The sample at index 5 then has distance 24 · 1.25 = 30 and speed 4 · 1.25 = 5, which
// shows speed is derived from the scaled distances.
TEST_P(SamplesDistanceFactor, ScalesTreadmillDistancesToTheSummaryBeforeSpeedIsDerived)
{
    const FactorCase& c = GetParam();
    ActivityScenario session;
    Effort effort;
    effort.speed = 4.0;
    session.start(c.sport).treadmill(10, effort);
    // ENDED is written through the writer rather than by end(), so the case alone decides whether
    // a summary follows.
    session.writer().stateChange(ENDED, c.sport, session.watchNow());
    if (c.withSummary)
        session.writer().workoutSummary(c.summaryDistance, 10, session.calories());
    parse(session.bytes());

    ASSERT_EQ(samples().size(), 10u);
    EXPECT_FLOAT_EQ(flags().distanceFactor, c.factor);
    for (std::size_t k = 0; k < samples().size(); ++k)
        EXPECT_FLOAT_EQ(samples()[k].distance, 4.0f * static_cast<float>(k + 1) * c.factor) << k;
    EXPECT_FLOAT_EQ(samples()[5].speed, 4.0f * c.factor);
}

INSTANTIATE_TEST_SUITE_P(Summaries, SamplesDistanceFactor,
                         ::testing::Values(FactorCase{"TreadmillShort", TREADMILL, true, 50.0f, 1.25f},
                                           FactorCase{"TreadmillLong", TREADMILL, true, 30.0f, 0.75f},
                                           FactorCase{"TreadmillAgrees", TREADMILL, true, 40.0f, 1.0f},
                                           FactorCase{"TreadmillWithoutSummary", TREADMILL, false, 0.0f, 1.0f},
                                           FactorCase{"OtherSport", RUNNING, true, 50.0f, 1.0f}),
                         [](const ::testing::TestParamInfo<FactorCase>& info) { return info.param.name; });

// Pace is minutes per kilometre, 1000 / speed / 60, and both are zero when no distance was gained.
TEST_F(SamplesTest, IndoorSecondsDeriveSpeedPaceAndSteps)
{
    // A missing second (T0 + 3) and a second without progress.
    struct Row
    {
        std::uint32_t second;
        float distance;
        std::uint32_t steps;
        float speed;
        float pace;
        float secondSpeed;
        float stepsSince;
    };
    // Speed is the distance since the previous sample over the seconds between them: at second 4,
    // (13 - 7) / (4 - 2) = 3 m/s, and steps count since the previous sample, 11 - 6 = 5. The first
    // row has no earlier sample, so its speed is 0 and its steps are all 3.
    const std::vector<Row> rows{
        {0, 3.0f, 3, 0.0f, 0.0f, 0.0f, 3.0f},  // no time has passed yet
        {1, 7.0f, 6, 4.0f, 1000.0f / 4.0f / 60.0f, 4.0f, 3.0f},
        {2, 7.0f, 6, 0.0f, 0.0f, 0.0f, 0.0f},
        {4, 13.0f, 11, 3.0f, 1000.0f / 3.0f / 60.0f, 3.0f, 5.0f},
    };
    ActivityFileWriter file = handMade();
    file.stateChange(IN_WORKOUT, TREADMILL, T0);
    for (const Row& row : rows)
        file.treadmillUpdate(T0 + row.second, row.distance, 1, row.steps);
    file.stateChange(ENDED, TREADMILL, T0 + 5);
    parse(file.bytes());

    ASSERT_EQ(samples().size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        const Workout::Sample& sample = samples()[k];
        EXPECT_EQ(sample.time.getSeconds(), T0 + rows[k].second);
        // Speed and pace are flagged valid even on rows where they are zero.
        EXPECT_TRUE(sample.speedValid && sample.paceValid) << k;
        EXPECT_FLOAT_EQ(sample.speed, rows[k].speed) << k;
        EXPECT_FLOAT_EQ(sample.pace, rows[k].pace) << k;
        EXPECT_FLOAT_EQ(sample.secondSpeed, rows[k].secondSpeed) << k;
        EXPECT_FLOAT_EQ(sample.steps, rows[k].stepsSince) << k;
    }
    EXPECT_TRUE(flags().hasSpeed);
    EXPECT_TRUE(flags().hasPace);
    EXPECT_TRUE(flags().hasSteps);
}

TEST_F(SamplesTest, GpsSecondsCarryRecordedSpeedPaceAndDistance)
{
    // Version 6 records distance only as an increment per update.
    ActivityFileWriter file = handMade(6);
    file.stateChange(IN_WORKOUT, RUNNING, T0);
    for (std::uint32_t s = 0; s < 3; ++s)
    {
        Workout::Records::WorkoutUpdate update = fixAt(T0 + s, 2.5 * s);
        update.speed = 255;  // 2.5 m/s
        // Set apart from speed so the checks below can tell that speed and pace follow speed while
        // secondSpeed follows speedValue.
        update.speedValue = 2.4f;
        // Each increment of 25 adds 2.5 m, so the samples read 2.5, 5 and 7.5 m.
        update.distanceIncrement = 25;
        update.cycles = 3;
        gps(file, update);
    }
    file.stateChange(ENDED, RUNNING, T0 + 3);
    parse(file.bytes());

    ASSERT_EQ(samples().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
    {
        const Workout::Sample& sample = samples()[k];
        EXPECT_FLOAT_EQ(sample.distance, 2.5f * static_cast<float>(k + 1)) << k;
        EXPECT_FLOAT_EQ(sample.speed, 2.5f) << k;
        // Pace from the 2.5 m/s speed: 1000 / 150, about 6.67 minutes per kilometre.
        EXPECT_FLOAT_EQ(sample.pace, 1000.0f / (2.5f * 60.0f)) << k;
        EXPECT_FLOAT_EQ(sample.secondSpeed, 2.4f) << k;
        // Steps come from the update's cycles, while cadence stays invalid.
        EXPECT_FLOAT_EQ(sample.steps, 3.0f) << k;
        EXPECT_FALSE(sample.cadenceValid) << k;
        EXPECT_TRUE(sample.position.isValid()) << k;
    }
    // Every sample carries a fix, so all three count as GPS samples.
    EXPECT_EQ(flags().gpsSampleCount, 3);
    EXPECT_TRUE(flags().hasDistance && flags().hasPace && flags().hasSteps);
    EXPECT_FALSE(flags().hasCadence);
}

// Version 2 files give a valid speed but no pace, and neither the distance nor the pace flag.
TEST_F(SamplesTest, OldGpsFilesHaveNeitherDistanceNorPace)
{
    ActivityFileWriter file = handMade(2);
    file.stateChange(IN_WORKOUT, RUNNING, T0);
    for (std::uint32_t s = 0; s < 3; ++s)
        gps(file, fixAt(T0 + s, 3.0 * s));
    file.stateChange(ENDED, RUNNING, T0 + 3);
    parse(file.bytes());

    ASSERT_EQ(samples().size(), 3u);
    EXPECT_TRUE(samples()[1].speedValid);
    EXPECT_FALSE(samples()[1].paceValid);
    EXPECT_FALSE(flags().hasDistance);
    EXPECT_FALSE(flags().hasPace);
}

// --- Merging and sensors ----------------------------------------------------------------------

TEST_F(SamplesTest, RecordsOfOneSecondMergeIntoOneSample)
{
    ActivityFileWriter file = handMade();
    file.stateChange(IN_WORKOUT, CYCLING, T0);
    Workout::Records::WorkoutUpdate update = fixAt(T0, 0.0);
    update.distance = 10.0f;
    update.calories = 2;
    update.cycles = 0;  // the bike's own cadence sensor is not paired to GPS
    gps(file, update);
    // The indoor bike record of the same second supplies the expected distance 12, calories 3 and
    // cadence 88 in place of the update's 10 and 2.
    file.veloProgress(T0, 12.0f, 3, 88);
    file.heartRate(131, T0);
    file.stateChange(ENDED, CYCLING, T0 + 1);
    parse(file.bytes());

    // The update, accuracy, bike record and heart rate of T0 all land in a single sample.
    ASSERT_EQ(samples().size(), 1u);
    const Workout::Sample& sample = samples().front();
    EXPECT_TRUE(sample.position.isValid());
    EXPECT_TRUE(sample.speedValid);
    EXPECT_FLOAT_EQ(sample.distance, 12.0f);
    EXPECT_EQ(sample.calories, 3);
    EXPECT_TRUE(sample.cadenceValid);
    EXPECT_FLOAT_EQ(sample.cadence, 88.0f);
    EXPECT_EQ(sample.heartRate, 131);
}

TEST_F(SamplesTest, SecondsRecordedOutOfOrderComeOutSortedAndMerged)
{
    // Seconds 1 and 0 come after later ones; second 1 twice, and a heart rate after its second
    // record belongs to it.
    ActivityFileWriter file = handMade();
    file.stateChange(IN_WORKOUT, TREADMILL, T0);
    file.treadmillUpdate(T0 + 4, 40.0f, 1, 0);
    file.treadmillUpdate(T0 + 1, 10.0f, 1, 0);
    file.treadmillUpdate(T0 + 6, 60.0f, 1, 0);
    file.treadmillUpdate(T0 + 1, 15.0f, 1, 0);
    file.heartRate(150, T0 + 1);
    file.treadmillUpdate(T0, 5.0f, 1, 0);
    file.stateChange(ENDED, TREADMILL, T0 + 7);
    parse(file.bytes());

    // Sorted by time, with a single sample for second 1.
    EXPECT_EQ(times(), (std::vector<std::int64_t>{T0, T0 + 1, T0 + 4, T0 + 6}));
    EXPECT_FLOAT_EQ(at(T0).distance, 5.0f);
    // The later of the two records for second 1 sets its distance: 15, not 10.
    EXPECT_FLOAT_EQ(at(T0 + 1).distance, 15.0f);
    EXPECT_FLOAT_EQ(at(T0 + 4).distance, 40.0f);
    EXPECT_FLOAT_EQ(at(T0 + 6).distance, 60.0f);
    // Second T0 has no earlier heart rate to carry, so it reads 0 even though its record follows
    // the heart rate in the file.
    EXPECT_EQ(at(T0).heartRate, 0);
    EXPECT_EQ(at(T0 + 1).heartRate, 150);
}

TEST_F(SamplesTest, BikeWithoutCadenceSensorReportsNoCadence)
{
    // A cadence of 0 is the bike without a sensor: neither the flag nor any sample claims a
    // cadence, while 85 sets both.
    for (int cadence : {0, 85})
    {
        ActivityScenario ride;
        Effort effort;
        effort.cadence = cadence;
        ride.start(CYCLING).move(5, effort).end();
        parse(ride.bytes());

        EXPECT_EQ(flags().hasCadence, cadence != 0) << cadence;
        for (const Workout::Sample& sample : samples())
            EXPECT_EQ(sample.cadenceValid, cadence != 0) << cadence;
    }
}

TEST_F(SamplesTest, HeartRateCarriesOverSecondsWithoutOne)
{
    ActivityFileWriter file = handMade();
    file.stateChange(IN_WORKOUT, RUNNING, T0);
    gps(file, fixAt(T0, 0.0)).heartRate(150, T0);
    gps(file, fixAt(T0 + 1, 3.0));
    gps(file, fixAt(T0 + 2, 6.0)).heartRate(152, T0 + 2);
    gps(file, fixAt(T0 + 3, 9.0));
    file.stateChange(ENDED, RUNNING, T0 + 4);
    parse(file.bytes());

    std::vector<int> heartRates;
    for (const Workout::Sample& sample : samples())
        heartRates.push_back(sample.heartRate);
    // Seconds T0 + 1 and T0 + 3 have no heart rate record and repeat the value before them.
    EXPECT_EQ(heartRates, (std::vector<int>{150, 150, 152, 152}));
}

TEST_F(SamplesTest, SwimDistanceGrowsAcrossEachLength)
{
    ActivityScenario pool;
    // A 25 m pool: the samples climb in 5 m steps across each length and reach 50 m after two
    // lengths.
    pool.poolSize(25).start(SWIMMING).swim(2, 5, 10).end();
    parse(pool.bytes());

    std::vector<float> distances;
    for (const Workout::Sample& sample : samples())
    {
        distances.push_back(sample.distance);
        // Every swim sample reports strokes, which also sets hasSwimStrokes.
        EXPECT_TRUE(sample.cyclesValid);
    }
    // The record that closes the last length has no length of its own to spread over.
    EXPECT_EQ(distances, (std::vector<float>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 50}));
    EXPECT_EQ(samples()[0].cycles, 2);
    EXPECT_TRUE(flags().hasSwimStrokes);
}
}
