/*
 * Checks collectLaps and collectSwimLengths, which turn a parsed Workout::WorkoutInfo into laps
 * and pool swim lengths. Each test scripts an activity with ActivityScenario or ActivityFileWriter
 * and parses its bytes through the fixture. It then asks for laps or lengths, always passing 0 as
 * the first argument. Cases cover recorded laps and the added final lap, the single lap given to a
 * segment without any, and pauses that count toward elapsed but not active time. They also cover
 * laps taken while paused, and how swim lengths get their times, running totals and pauses.
 */
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace ActivityTest;
using Bytes = std::vector<unsigned char>;

class LapsTest : public ::testing::Test
{
protected:
    Workout::WorkoutInfo& parse(const Bytes& bytes) { return mParsed.parse(bytes); }

    // addWhenNone asks for a lap when the segment recorded none, and addFinal asks for one ending
    // at the last sample.
    std::vector<Workout::Lap> laps(bool addWhenNone, bool addFinal)
    {
        std::vector<Workout::Lap> result;
        EXPECT_TRUE(collectLaps(0, result, mParsed.info(), addWhenNone, addFinal));
        return result;
    }

    std::vector<Workout::SwimLength> lengths()
    {
        std::vector<Workout::SwimLength> result;
        // The returned flag must agree with whether any length came out.
        const bool any = collectSwimLengths(0, result, mParsed.info());
        EXPECT_EQ(any, !result.empty());
        return result;
    }

private:
    // Holds the last parsed activity; laps and lengths both read its info.
    ActivityTest::ParsedActivity mParsed;
};

// --- Laps -------------------------------------------------------------------------------------

// Two recorded laps of 60 s at 3 m/s, then 30 s more before the end.
class LapsOfARun : public LapsTest
{
protected:
    void SetUp() override
    {
        run.start(RUNNING).move(60).lap().move(60).lap();
        // Taken before the last 30 s so the second lap's end position can be checked against where
        // the runner was at that lap.
        afterSecondLap = run.position();
        run.move(30).end();
        parse(run.bytes());
    }

    ActivityScenario run;
    LatLon afterSecondLap{};
};

TEST_F(LapsOfARun, RecordedLapsCarryTheirRecordsValues)
{
    const std::vector<Workout::Lap> recorded = laps(false, false);
    ASSERT_EQ(recorded.size(), 2u);
    // Lap values are totals from the start, not per lap: the second lap shows 120 s, 360 m and 24
    // calories, twice the first.
    EXPECT_EQ(recorded[0].activeTime, 60);
    EXPECT_EQ(recorded[0].elapsedTime, 60);
    EXPECT_FLOAT_EQ(recorded[0].distance, 180.0f);
    EXPECT_EQ(recorded[0].calories, 12);
    EXPECT_EQ(recorded[1].activeTime, 120);
    EXPECT_FLOAT_EQ(recorded[1].distance, 360.0f);
    EXPECT_EQ(recorded[1].calories, 24);
    // Where the last fix before the lap was taken, within the receiver's noise.
    EXPECT_NEAR(recorded[1].endPosition.getLatitude(), afterSecondLap.latitude, 1e-4);
    EXPECT_NEAR(recorded[1].endPosition.getLongitude(), afterSecondLap.longitude, 1e-4);
}

TEST_F(LapsOfARun, FinalLapRunsToTheLastSampleWithTheSummaryValues)
{
    const std::vector<Workout::Lap> all = laps(false, true);
    ASSERT_EQ(all.size(), 3u);
    // The last sample is the 150th second, 149 s after the first.
    EXPECT_EQ(all[2].activeTime, 149);
    EXPECT_EQ(all[2].elapsedTime, 149);
    // The final lap carries the summary totals: 150 s at 3 m/s gives 450 m.
    EXPECT_FLOAT_EQ(all[2].distance, 450.0f);
    EXPECT_EQ(all[2].calories, 30);
    EXPECT_TRUE(all[2].endPosition.isValid());

    // Laps were recorded, so addWhenNone adds nothing, and no final lap is asked for.
    EXPECT_EQ(laps(true, false).size(), 2u);
}

TEST_F(LapsTest, SegmentWithoutLapsGetsOneWhenAsked)
{
    ActivityScenario run;
    run.start(RUNNING).move(40).end();
    parse(run.bytes());

    // addFinal alone adds nothing when no lap was recorded. With addWhenNone the single lap spans
    // 40 samples, 39 s, at 3 m/s for 120 m.
    EXPECT_TRUE(laps(false, true).empty());
    const std::vector<Workout::Lap> one = laps(true, true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].elapsedTime, 39);
    EXPECT_FLOAT_EQ(one[0].distance, 120.0f);
    EXPECT_EQ(one[0].calories, 8);
}

TEST_F(LapsTest, SegmentWithoutSamplesOrLapsGetsOneLapOfNoTime)
{
    ActivityScenario idle;
    idle.start(RUNNING);
    // The workout ends right after it starts, with no samples. Its summary holds 42.0 and 7, which
    // must reappear as the lap's distance and calories.
    idle.writer().stateChange(ENDED, RUNNING, idle.watchNow()).workoutSummary(42.0f, 0, 7);
    parse(idle.bytes());

    const std::vector<Workout::Lap> one = laps(true, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].activeTime, 0);
    EXPECT_EQ(one[0].elapsedTime, 0);
    EXPECT_FLOAT_EQ(one[0].distance, 42.0f);
    EXPECT_EQ(one[0].calories, 7);
}

TEST_F(LapsTest, PauseCountsInElapsedTimeOnly)
{
    ActivityScenario run;
    run.start(RUNNING).move(60).lap().move(30).pause(120).move(30).lap().end();
    parse(run.bytes());

    const std::vector<Workout::Lap> recorded = laps(false, false);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].elapsedTime, 60);
    // Second lap: active time is 60 + 30 + 30 = 120 s, and elapsed adds the 120 s pause for 240.
    EXPECT_EQ(recorded[1].activeTime, 120);
    EXPECT_EQ(recorded[1].elapsedTime, 240);
}

// An auto-pause opens no pause of its own; the resume after it must not count again the manual
// pause that ended long before.
struct ResumeCase
{
    std::string name;
    std::uint8_t resume;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class LapsAfterAutoPause : public LapsTest, public ::testing::WithParamInterface<ResumeCase>
{
};

TEST_P(LapsAfterAutoPause, CountsEachManualPauseOnce)
{
    ActivityScenario run;
    // The auto pause and the resume after it share one watch time, so they add no time of their
    // own.
    run.start(RUNNING).move(60).pause(120).move(60);
    run.writer()
        .stateChange(AUTO_PAUSED, RUNNING, run.watchNow())
        .stateChange(GetParam().resume, RUNNING, run.watchNow());
    run.move(30).lap().end();
    parse(run.bytes());

    const std::vector<Workout::Lap> recorded = laps(false, false);
    ASSERT_EQ(recorded.size(), 1u);
    // Active time is 60 + 60 + 30 = 150 s; elapsed adds the one manual pause of 120 s for 270.
    EXPECT_EQ(recorded[0].activeTime, 150);
    EXPECT_EQ(recorded[0].elapsedTime, 270);
}

// Each instance takes its test name from the case name.
INSTANTIATE_TEST_SUITE_P(Resumes, LapsAfterAutoPause,
                         ::testing::Values(ResumeCase{"AutoResume", AUTO_IN_WORKOUT},
                                           ResumeCase{"ManualResume", IN_WORKOUT}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

TEST_F(LapsTest, LapsWhileNotRunningAreIgnored)
{
    ActivityScenario run;
    run.start(RUNNING).move(30).lap();
    run.writer().stateChange(PAUSED, RUNNING, run.watchNow());
    // This lap falls while the state is PAUSED, so only the lap before it counts.
    run.lap();
    run.writer().stateChange(IN_WORKOUT, RUNNING, run.watchNow());
    run.move(30).end();
    parse(run.bytes());

    EXPECT_EQ(laps(false, false).size(), 1u);
}

// --- Swim lengths -----------------------------------------------------------------------------

TEST_F(LapsTest, SwimLengthsFromAPoolSession)
{
    ActivityScenario pool;
    // Three lengths of 20 s and 10 strokes each in a 25 m pool.
    pool.poolSize(25).start(SWIMMING).swim(3, 20, 10).end();
    parse(pool.bytes());
    const std::int64_t start = 1400000000;

    const std::vector<Workout::SwimLength> all = lengths();
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t k = 0; k < all.size(); ++k)
    {
        const auto n = static_cast<std::int64_t>(k);
        // Each length starts 20 s after the previous one and ends 19 s after its own start.
        // Distance, strokes and calories are running totals, so the third length shows 75, 30 and
        // 9.
        EXPECT_EQ(all[k].startTime, start + 20 * n) << k;
        EXPECT_EQ(all[k].endTime, start + 20 * n + 19) << k;
        EXPECT_FLOAT_EQ(all[k].distance, 25.0f * static_cast<float>(k + 1)) << k;
        EXPECT_EQ(all[k].strokes, 10 * static_cast<int>(k + 1)) << k;
        EXPECT_EQ(all[k].calories, 3 * static_cast<int>(k + 1)) << k;
        EXPECT_EQ(all[k].paused, 0) << k;
    }
}

TEST_F(LapsTest, LengthStillOpenAtTheEndIsLeftOut)
{
    ActivityFileWriter file;
    const std::uint32_t t = 1400000000;
    file.stateChange(IN_WORKOUT, SWIMMING, t);
    file.swimWorkout(t + 10, 0.0f, 8, 0, 2).swimWorkout(t + 20, 25.0f, 8, 1, 4).swimWorkout(t + 30, 50.0f, 8, 2, 6);
    file.stateChange(ENDED, SWIMMING, t + 31);
    parse(file.bytes());

    const std::vector<Workout::SwimLength> all = lengths();
    ASSERT_EQ(all.size(), 2u);
    // Of the three records before the end at t + 31, only two lengths come out; the first runs
    // from the workout start at t to the record at t + 10.
    EXPECT_EQ(all[0].startTime, t);
    EXPECT_EQ(all[0].endTime, t + 10);
    EXPECT_FLOAT_EQ(all[0].distance, 25.0f);
    EXPECT_EQ(all[1].startTime, t + 20);
    EXPECT_EQ(all[1].strokes, 16);
}

TEST_F(LapsTest, NoLengthsWithoutSwimRecords)
{
    ActivityScenario run;
    run.start(RUNNING).move(10).end();
    parse(run.bytes());
    EXPECT_TRUE(lengths().empty());
}

class SwimPauses : public LapsTest, public ::testing::WithParamInterface<ResumeCase>
{
};

TEST_P(SwimPauses, PauseBelongsToTheLengthItFallsIn)
{
    ActivityScenario pool;
    // The 45 s pause falls inside the second length. The auto pause and the resume that follow it
    // share one watch time and add nothing to the third length.
    pool.poolSize(25).start(SWIMMING).swim(1, 20, 10).pause(45).swim(1, 20, 10);
    pool.writer()
        .stateChange(AUTO_PAUSED, SWIMMING, pool.watchNow())
        .stateChange(GetParam().resume, SWIMMING, pool.watchNow());
    pool.swim(1, 20, 10).end();
    parse(pool.bytes());

    const std::vector<Workout::SwimLength> all = lengths();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].paused, 0);
    EXPECT_EQ(all[1].paused, 45);
    EXPECT_EQ(all[2].paused, 0);
}

INSTANTIATE_TEST_SUITE_P(Resumes, SwimPauses,
                         ::testing::Values(ResumeCase{"AutoResume", AUTO_IN_WORKOUT},
                                           ResumeCase{"ManualResume", IN_WORKOUT}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });
}
