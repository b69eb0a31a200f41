/*
 * Tests SummaryTracker. It takes workout samples one at a time through update() and keeps running
 * totals, extremes, averages, ascent and descent, and counts of samples inside a training zone.
 * The helpers build samples one second apart from T0. They give each sample a fixed position whose
 * elevation is the only field that varies, and they feed whole elevation lists through a fresh
 * tracker. A tracker built on an earlier one reports its totals relative to that one. A tracker
 * built with segment settings counts zone samples, while the free function isInZone judges a
 * single sample.
 */
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Base epoch second for every sample; the tests only compare offsets from it.
constexpr std::int64_t T0 = 1400000000;

// Sets only the time, at T0 plus the given seconds, so no position, speed or heart rate counts as
// measured unless a test sets it.
Workout::Sample sampleAt(std::int64_t second)
{
    Workout::Sample sample;
    sample.time = Util::DateTime(T0 + second);
    return sample;
}

// A fixed latitude and longitude keep the position valid, so the tracker reads its elevation; only
// the elevation changes between samples.
Workout::Sample atElevation(std::int64_t second, double elevation)
{
    Workout::Sample sample = sampleAt(second);
    sample.position = Position(52.5, 13.4, elevation);
    return sample;
}

// One sample per second, the k-th elevation at second k, so ascent and descent depend on the list
// alone.
SummaryTracker trackElevations(const std::vector<double>& elevations)
{
    SummaryTracker tracker;
    for (std::size_t k = 0; k < elevations.size(); ++k)
        tracker.update(atElevation(static_cast<std::int64_t>(k), elevations[k]));
    return tracker;
}

// Whole-metre steps from one end to the other with both ends included: ramp(100, 200) holds 101
// values and ramp(200, 100) runs down. The ends must differ by a whole number of metres, or e
// never equals to + step and the loop does not stop; equal ends give one value.
std::vector<double> ramp(double from, double to)
{
    std::vector<double> elevations;
    const double step = to > from ? 1.0 : -1.0;
    for (double e = from; e != to + step; e += step)
        elevations.push_back(e);
    return elevations;
}

Workout::SegmentSettings zone(int trainingType, float lower, float upper)
{
    Workout::SegmentSettings settings;
    settings.trainingType = trainingType;
    settings.lowerBound = lower;
    settings.upperBound = upper;
    return settings;
}

// --- Totals, extremes and averages ----------------------------------------------------------

TEST(SummaryTracker, WithoutSamplesReportsItsStartingValues)
{
    // With no samples the averages are 0 and the extremes stay at the sentinels they start from,
    // 999999 for minima and -999999 for the maximum elevation, not at 0.
    const SummaryTracker tracker;
    EXPECT_FALSE(tracker.hasSpeed() || tracker.hasHeartRate() || tracker.hasCadence() || tracker.hasElevation());
    EXPECT_EQ(tracker.getAverageSpeed(), 0.0f);
    EXPECT_EQ(tracker.getAverageHeartRate(), 0.0f);
    EXPECT_EQ(tracker.getAverageCadence(), 0.0f);
    EXPECT_EQ(tracker.getAverageElevation(), 0.0f);
    EXPECT_EQ(tracker.getAverageAux(), 0.0f);
    EXPECT_EQ(tracker.getMaxSpeed(), 0.0f);
    EXPECT_EQ(tracker.getMinSpeed(), 999999.0f);
    EXPECT_EQ(tracker.getMaxElevation(), -999999);
    EXPECT_EQ(tracker.getMinElevation(), 999999);
    EXPECT_EQ(tracker.getAscent(), 0);
    EXPECT_EQ(tracker.getDescent(), 0);
    EXPECT_EQ(tracker.getStepLength(), 0.0f);
    EXPECT_EQ(tracker.getCyclesPerMinute(), 0.0f);
    EXPECT_FALSE(tracker.getStartPosition().isValid());
}

// Four seconds of a bike ride with gaps in every measurement: each value is counted only where
// it was measured.
class SummaryTrackerSeries : public ::testing::Test
{
protected:
    // Distance and calories are cumulative readings (distance 10, 14, 20, 22), while steps and
    // cycles are per-sample counts that the tracker adds up.
    void SetUp() override
    {
        Workout::Sample first = sampleAt(0);  // no position, no speed yet
        first.distance = 10.0f;
        first.calories = 3;
        first.heartRate = 130;
        first.steps = 2.0f;

        Workout::Sample second = atElevation(1, 40.0);
        second.distance = 14.0f;
        second.calories = 4;
        second.speed = 4.0f;
        second.speedValid = true;
        second.pace = 4.0f;
        second.secondSpeed = 4.5f;
        second.paceValid = true;
        second.heartRate = 0;  // strap lost for a second
        second.cadence = 80.0f;
        second.cadenceValid = true;
        second.steps = 3.0f;
        second.cycles = 5;
        second.cyclesValid = true;

        Workout::Sample third = atElevation(2, 44.0);
        third.distance = 20.0f;
        third.calories = 6;
        third.speed = 6.0f;
        third.speedValid = true;
        third.heartRate = 141;
        third.cadence = 0.0f;
        third.cadenceValid = true;
        third.cycles = 7;
        third.cyclesValid = true;

        Workout::Sample fourth = atElevation(3, 42.0);
        fourth.distance = 22.0f;
        fourth.calories = 7;
        fourth.speed = 2.0f;
        fourth.speedValid = true;
        fourth.pace = 8.0f;
        fourth.secondSpeed = 2.5f;
        fourth.paceValid = true;
        fourth.heartRate = 136;
        fourth.cadence = 90.0f;
        fourth.cadenceValid = false;  // stale value, not measured
        fourth.steps = 5.0f;

        for (const Workout::Sample& sample : {first, second, third, fourth})
            tracker.update(sample);
    }

    SummaryTracker tracker;
};

TEST_F(SummaryTrackerSeries, TimesAndStartPosition)
{
    // Start and end are the first and last sample times. The start position is that of the second
    // sample, at 40 m, because the first has none.
    EXPECT_EQ(tracker.getStartTime(), T0);
    EXPECT_EQ(tracker.getEndTime(), T0 + 3);
    EXPECT_EQ(tracker.getStartPosition().getElevation(), 40.0);
}

TEST_F(SummaryTrackerSeries, TotalsRunFromZeroWithoutAPreviousTracker)
{
    // With no earlier tracker to subtract, distance and calories are the last readings, 22 and 7.
    EXPECT_FLOAT_EQ(tracker.getDistance(), 22.0f);
    EXPECT_EQ(tracker.getCalories(), 7);
    // Steps are 2 + 3 + 5 = 10, since the third sample sets none; step length is distance over
    // steps, 22 / 10 = 2.2.
    EXPECT_EQ(tracker.getSteps(), 10);
    EXPECT_FLOAT_EQ(tracker.getStepLength(), 2.2f);
    // Cycles come only from samples with cyclesValid, 5 + 7 = 12, over the 3 s from T0 to T0 + 3:
    // 12 / 3 × 60 = 240 per minute.
    EXPECT_EQ(tracker.getCycles(), 12);
    EXPECT_FLOAT_EQ(tracker.getCyclesPerMinute(), 240.0f);
}

TEST_F(SummaryTrackerSeries, ExtremesAndAveragesCountOnlyMeasuredValues)
{
    // Speeds 4, 6 and 2 from the three speedValid samples give max 6, min 2 and mean 4. The aux
    // average takes secondSpeed only where paceValid holds, (4.5 + 2.5) / 2 = 3.5.
    EXPECT_FLOAT_EQ(tracker.getMaxSpeed(), 6.0f);
    EXPECT_FLOAT_EQ(tracker.getMinSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(tracker.getAverageSpeed(), 4.0f);
    EXPECT_FLOAT_EQ(tracker.getAverageAux(), 3.5f);

    // Heart rate 0 counts as no reading, so only 130, 141 and 136 enter, with sum 407 over 3
    // samples.
    EXPECT_EQ(tracker.getMaxHeartRate(), 141);
    EXPECT_EQ(tracker.getMinHeartRate(), 130);
    EXPECT_FLOAT_EQ(tracker.getAverageHeartRate(), 407.0f / 3.0f);

    // Cadence 0 with cadenceValid set is a real reading: it pulls the minimum to 0 and the mean to
    // (80 + 0) / 2 = 40. The 90 marked invalid stays out of all three.
    EXPECT_FLOAT_EQ(tracker.getMaxCadence(), 80.0f);
    EXPECT_FLOAT_EQ(tracker.getMinCadence(), 0.0f);
    EXPECT_FLOAT_EQ(tracker.getAverageCadence(), 40.0f);

    // Elevations come only from samples with a position, 40, 44 and 42, so the mean is 42.
    EXPECT_EQ(tracker.getMaxElevation(), 44);
    EXPECT_EQ(tracker.getMinElevation(), 40);
    EXPECT_FLOAT_EQ(tracker.getAverageElevation(), 42.0f);
}

TEST_F(SummaryTrackerSeries, LapTrackerCountsOnFromThePreviousOne)
{
    // The lap tracker subtracts the given tracker's last readings: distance 30 - 22 = 8 and
    // calories 9 - 7 = 2.
    SummaryTracker lap(&tracker);
    Workout::Sample next = sampleAt(4);
    next.distance = 30.0f;
    next.calories = 9;
    lap.update(next);

    EXPECT_FLOAT_EQ(lap.getDistance(), 8.0f);
    EXPECT_EQ(lap.getCalories(), 2);
}

TEST(SummaryTracker, StepsDropTheFractionAtEachSample)
{
    SummaryTracker tracker;
    // Four samples of 1.5 steps give 4, not 6, because each sample's steps are cut to a whole
    // number before they are added.
    for (int second = 0; second < 4; ++second)
    {
        Workout::Sample sample = sampleAt(second);
        sample.steps = 1.5f;
        tracker.update(sample);
    }
    EXPECT_EQ(tracker.getSteps(), 4);
}

TEST(SummaryTracker, CyclesPerMinuteOfOneSecondIsZeroNotInfinite)
{
    SummaryTracker tracker;
    Workout::Sample sample = sampleAt(0);
    sample.cycles = 12;
    sample.cyclesValid = true;
    tracker.update(sample);
    // Both samples carry the same time, so the duration is 0 s. The cycles still add up to 24, but
    // the rate per minute must come out as 0 instead of a division by zero.
    tracker.update(sample);  // the same second twice

    EXPECT_EQ(tracker.getCycles(), 24);
    EXPECT_TRUE(std::isfinite(tracker.getCyclesPerMinute()));
    EXPECT_EQ(tracker.getCyclesPerMinute(), 0.0f);
}

// --- Ascent and descent ---------------------------------------------------------------------

struct ClimbCase
{
    // One elevation list with the ascent and descent it must produce; the name labels the
    // generated test.
    std::string name;
    std::vector<double> elevations;
    int ascent;
    int descent;
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const ClimbCase& c, std::ostream* out) { *out << c.name; }

class SummaryTrackerClimb : public ::testing::TestWithParam<ClimbCase>
{
};

TEST_P(SummaryTrackerClimb, CountsClimbsAndDropsBeyondTheNoiseBand)
{
    // The expected values fit this rule: each leg between turns counts its rise or fall less 1 m,
    // and a leg left below 2 m counts nothing. For example, 100 to 120 up gives 19, 120 to 95 down
    // gives 24 and 95 to 105 up gives 9, so the totals are 28 up and 24 down.
    const SummaryTracker tracker = trackElevations(GetParam().elevations);
    EXPECT_EQ(tracker.getAscent(), GetParam().ascent);
    EXPECT_EQ(tracker.getDescent(), GetParam().descent);
}

INSTANTIATE_TEST_SUITE_P(
    Legs, SummaryTrackerClimb,
    ::testing::Values(
        // A steady climb is no descent, and its one leg counts although no turn closed it.
        ClimbCase{"SteadyClimb", ramp(100.0, 200.0), 99, 0},
        ClimbCase{"SteadyDrop", ramp(200.0, 100.0), 0, 99},
        // The peak at 104 is found at 101 (3 m up); the open leg back to 101 counts 2 m down.
        ClimbCase{"PeakThenOpenDrop", {100.0, 104.0, 101.0}, 3, 2},
        // 1.5 m beyond the band at the peak and 0.5 m on the way down: both below 2 m.
        ClimbCase{"BelowThreshold", {100.0, 102.5, 101.0}, 0, 0},
        ClimbCase{"NoiseAroundOneLevel", {100.0, 101.0, 100.0, 101.0, 100.0}, 0, 0},
        ClimbCase{"HillValleyAndOpenClimb", {100.0, 110.0, 120.0, 110.0, 100.0, 95.0, 105.0}, 28, 24},
        ClimbCase{"OneElevation", {250.0}, 0, 0}),
    [](const ::testing::TestParamInfo<ClimbCase>& info) { return info.param.name; });

// Reading the ascent must not close the open leg. From 100 to 110 it reads 9, and going on to 120
// reads 20 - 1 = 19 as one leg rather than 9 + 8 = 17. A second read gives the same value.
TEST(SummaryTracker, OpenLegIsReadNotKept)
{
    SummaryTracker tracker;
    int second = 0;
    for (double elevation : ramp(100.0, 110.0))
        tracker.update(atElevation(second++, elevation));
    EXPECT_EQ(tracker.getAscent(), 9);

    for (double elevation : ramp(111.0, 120.0))
        tracker.update(atElevation(second++, elevation));
    EXPECT_EQ(tracker.getAscent(), 19);
    EXPECT_EQ(tracker.getAscent(), 19);
}

TEST(SummaryTracker, SamplesWithoutPositionLeaveElevationAlone)
{
    SummaryTracker tracker;
    tracker.update(atElevation(0, 100.0));
    Workout::Sample noFix = sampleAt(1);  // position zero: elevation 0 is not a reading
    tracker.update(noFix);
    tracker.update(atElevation(2, 100.0));

    // Had the zero elevation been read, the minimum would fall to 0 and the return to 100 would
    // follow a counted drop.
    EXPECT_EQ(tracker.getMinElevation(), 100);
    EXPECT_EQ(tracker.getDescent(), 0);
}

// --- Zones ------------------------------------------------------------------------------------

struct ZoneCase
{
    // measure sets the one field the training type compares; inZone is the expected isInZone
    // result.
    std::string name;
    int trainingType;
    float lower;
    float upper;
    void (*measure)(Workout::Sample&);
    bool inZone;
};

void PrintTo(const ZoneCase& c, std::ostream* out) { *out << c.name; }

class SummaryTrackerZone : public ::testing::TestWithParam<ZoneCase>
{
};

TEST_P(SummaryTrackerZone, ComparesTheTrainingTypesValueWithBothBoundsIncluded)
{
    const ZoneCase& c = GetParam();
    Workout::Sample sample = sampleAt(0);
    c.measure(sample);
    // Each case sets a single field, so the result shows which field a training type reads and in
    // what unit.
    EXPECT_EQ(isInZone(zone(c.trainingType, c.lower, c.upper), sample), c.inZone);
}

INSTANTIATE_TEST_SUITE_P(
    Types, SummaryTrackerZone,
    ::testing::Values(
        ZoneCase{"HeartRateBelow", 4, 120, 150, [](Workout::Sample& s) { s.heartRate = 119; }, false},
        ZoneCase{"HeartRateAtLower", 4, 120, 150, [](Workout::Sample& s) { s.heartRate = 120; }, true},
        ZoneCase{"HeartRateAtUpper", 4, 120, 150, [](Workout::Sample& s) { s.heartRate = 150; }, true},
        ZoneCase{"HeartRateAbove", 4, 120, 150, [](Workout::Sample& s) { s.heartRate = 151; }, false},
        // Pace in seconds per kilometre: 5 min/km is 300 s.
        ZoneCase{"PaceInSeconds", 3, 290, 310, [](Workout::Sample& s) { s.pace = 5.0f; }, true},
        ZoneCase{"PaceNotInMinutes", 3, 4, 6, [](Workout::Sample& s) { s.pace = 5.0f; }, false},
        ZoneCase{"Cadence", 5, 85, 95, [](Workout::Sample& s) { s.cadence = 90.0f; }, true},
        ZoneCase{"SpeedTimesTen", 11, 30, 40, [](Workout::Sample& s) { s.speed = 3.5f; }, true},
        ZoneCase{"SpeedNotPlain", 11, 3, 4, [](Workout::Sample& s) { s.speed = 3.5f; }, false},
        // A goal without a zone compares 0, whatever was measured.
        ZoneCase{"OtherTypeComparesZero", 0, 120, 150, [](Workout::Sample& s) { s.heartRate = 130; }, false}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) { return info.param.name; });

TEST(SummaryTracker, CountsSamplesInTheZone)
{
    const Workout::SegmentSettings settings = zone(4, 120, 150);
    SummaryTracker tracker(nullptr, &settings);
    // Each heart rate doubles as the sample's second so the times differ. 120, 135 and 150 lie
    // within 120 to 150 inclusive and 110 and 160 do not, which gives 3.
    for (int heartRate : {110, 120, 135, 150, 160})
    {
        Workout::Sample sample = sampleAt(heartRate);
        sample.heartRate = heartRate;
        tracker.update(sample);
    }
    EXPECT_EQ(tracker.getSamplesInZone(), 3);
    EXPECT_TRUE(tracker.hasZoneTraining());
}

TEST(SummaryTracker, ZoneTrainingIsPaceHeartRateOrCadence)
{
    // Without settings there is no zone training. With settings only types 3 to 5 count, so the
    // neighbours -1, 2 and 6 and the speed type 11 do not.
    EXPECT_FALSE(SummaryTracker().hasZoneTraining());
    for (int type : {-1, 0, 1, 2, 3, 4, 5, 6, 11, 12})
    {
        const Workout::SegmentSettings settings = zone(type, 0, 0);
        EXPECT_EQ(SummaryTracker(nullptr, &settings).hasZoneTraining(), type >= 3 && type <= 5) << "type " << type;
    }
}
}
