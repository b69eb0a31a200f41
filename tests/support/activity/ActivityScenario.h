#pragma once

#include "support/activity/ActivityFileWriter.h"

#include <cstdint>
#include <random>
#include <vector>

// Builds whole activity files the way a watch records them: one record group per second, a
// clock that runs through pauses, sport segments one after another (multisport), and GPS that
// follows a route with seeded noise. The same settings and calls give the same bytes.
//
//     ActivityTest::ActivityScenario run;
//     run.start(ActivityTest::RUNNING).move(600).pause(60).move(300, {3.5}).lap().end();
//     const std::vector<unsigned char> file = run.bytes();
//
// Times: GPS updates carry UTC seconds; every other timed record carries watch seconds
// (UTC + utcOffset). Calories are cumulative over the whole activity; distance and active time
// restart with each segment.
namespace ActivityTest
{
struct LatLon
{
    double latitude;
    double longitude;
};

struct ScenarioSettings
{
    int version = 8;
    std::uint32_t startUtc = 1400000000;  // 2014-05-13 16:53:20 UTC
    std::int32_t utcOffset = 7200;
    std::uint32_t seed = 1;
    double gpsNoiseMetres = 2.0;  // standard deviation, north and east alike
    // Header length table (from version 7); knownLengths(version) gives a full one.
    std::vector<LengthEntry> lengths;
};

// What one stretch of activity writes each second.
struct Effort
{
    double speed = 3.0;             // m/s
    int heartRate = 140;            // beats per minute, varied by +-2; 0 writes no heart-rate records
    int cadence = 170;              // steps/min on foot (spread over the seconds), rpm on a bike and on
                                    // the indoor bike; steps count from the start of each segment
    double kcalPerSecond = 0.2;     // kept to 1/1000 kcal
    bool gpsFix = true;             // false: updates carry latitude and longitude 0 (no fix)
};

class ActivityScenario
{
public:
    explicit ActivityScenario(const ScenarioSettings& settings = ScenarioSettings());

    // The route that GPS updates follow, from its first point; the default runs due north from
    // 52.5 N 13.4 E. At its last point the athlete stays put.
    ActivityScenario& path(const std::vector<LatLon>& waypoints);

    // Settings records; the reader gives them to segments started after them.
    ActivityScenario& poolSize(std::uint32_t metres);
    ActivityScenario& wheelSize(std::uint32_t millimetres);
    ActivityScenario& training(std::uint8_t type, float lowerBound, float upperBound);

    // STATE_CHANGE READY for the sport (no time passes).
    ActivityScenario& ready(std::uint8_t sport);
    // STATE_CHANGE IN_WORKOUT. A sport other than the current one begins a new segment.
    ActivityScenario& start(std::uint8_t sport);
    // STATE_CHANGE PAUSED, the clock runs for the seconds, then IN_WORKOUT.
    ActivityScenario& pause(int seconds);
    // STATE_CHANGE ENDED, then the segment's WORKOUT_SUMMARY.
    ActivityScenario& end();
    // WORKOUT_SUMMARY of the current segment (distance, active seconds, calories so far).
    ActivityScenario& summary();
    // LAP_COMPLETION at the current active time, distance and calories.
    ActivityScenario& lap();

    // Outdoor seconds: per second a WORKOUT_UPDATE (UTC time) and its LOCATION_ACCURACY, then a
    // HEARTRATE_VALUE. The update's cycles byte is the cadence on a bike and the steps of that
    // second otherwise.
    ActivityScenario& move(int seconds, const Effort& effort = Effort());
    // Indoor seconds, per second one progress record and a HEARTRATE_VALUE.
    ActivityScenario& treadmill(int seconds, const Effort& effort = Effort());
    ActivityScenario& velo(int seconds, const Effort& effort = Effort());
    ActivityScenario& gym(int seconds, const Effort& effort = Effort());
    // Pool lengths (of the last poolSize, 25 m by default): one SWIM_WORKOUT per second carrying
    // the distance of the lengths done before it and its length number, strokes spread over the
    // seconds; a last record with the next length number closes the final length.
    ActivityScenario& swim(int lengths, int secondsPerLength, int strokesPerLength, std::uint8_t style = 1);

    // Direct access for records the scenario does not write itself.
    ActivityFileWriter& writer() { return mWriter; }
    const std::vector<unsigned char>& bytes() const { return mWriter.bytes(); }

    // State after the calls so far, for expectations.
    std::uint32_t utcNow() const { return mUtc; }
    std::uint32_t watchNow() const { return static_cast<std::uint32_t>(mUtc + mSettings.utcOffset); }
    LatLon position() const { return mPosition; }  // true position, without noise
    double segmentDistance() const { return mDistance; }
    std::uint32_t activeSeconds() const { return mActiveSeconds; }
    std::uint16_t calories() const;

private:
    void enterSport(std::uint8_t sport);
    void tick(const Effort& effort);
    void burn(double kcal);
    void advance(double metres);
    double heading() const;
    double gaussian();
    std::uint8_t heartRateNow(const Effort& effort);
    std::uint32_t stepsThisSecond(const Effort& effort);

    ScenarioSettings mSettings;
    ActivityFileWriter mWriter;
    std::mt19937 mRandom;

    std::vector<LatLon> mPath;
    std::size_t mLeg = 0;  // the path leg being walked: from mPath[mLeg] to mPath[mLeg + 1]
    LatLon mPosition;

    std::uint32_t mUtc;
    int mSport = -1;
    std::uint32_t mPoolSize = 25;
    std::uint32_t mLengthsDone = 0;
    double mDistance = 0.0;
    std::uint32_t mActiveSeconds = 0;
    // Kept in whole units so that sums come out exact.
    std::uint64_t mMillicalories = 0;
    std::uint64_t mStepSixtieths = 0;  // cadence summed per second: sixtieths of a step
    std::uint32_t mStepsWritten = 0;
};
}
