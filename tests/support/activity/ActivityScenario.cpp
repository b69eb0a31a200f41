/*
 * Generates a plausible workout into an ActivityFileWriter. A scenario keeps a simulated UTC
 * clock, a position along a waypoint path, distance, active seconds, calories in millicalories and
 * a step accumulator. Each per-second method advances these and writes the matching records in
 * call order, while state changes, laps and summaries report the current totals. Randomness comes
 * only from the seeded engine through gaussian(), so the same seed and the same calls give the
 * same bytes.
 */
#include "support/activity/ActivityScenario.h"

#include <algorithm>
#include <cmath>

namespace ActivityTest
{
namespace
{
constexpr double PI = 3.14159265358979323846;
// Metres per degree of latitude on a sphere of radius 6371 km: about 111195 m.
constexpr double METRES_PER_DEGREE = 6371000.0 * PI / 180.0;

// A degree of longitude shrinks with cos(latitude): at 60° it is about 55597 m.
double metresPerDegreeLongitude(double latitude) { return METRES_PER_DEGREE * std::cos(latitude * PI / 180.0); }

Header headerFor(const ScenarioSettings& settings)
{
    Header header;
    header.version = settings.version;
    // The watch records local time: a start of 1400000000 with an offset of 7200 gives 1400007200.
    header.firstTimeStamp = static_cast<std::int32_t>(settings.startUtc + settings.utcOffset);
    header.watchTime = header.firstTimeStamp;
    header.utcOffset = settings.utcOffset;
    header.lengths = settings.lengths;
    return header;
}
}

// The default path runs due north from 52.5, 13.4 to 53.5, 13.4 (about 111 km), so a scenario
// without path() still moves.
ActivityScenario::ActivityScenario(const ScenarioSettings& settings)
    : mSettings(settings), mWriter(headerFor(settings)), mRandom(settings.seed),
      mPath{{52.5, 13.4}, {53.5, 13.4}}, mPosition(mPath.front()), mUtc(settings.startUtc)
{
}

// An empty list is ignored. A new path restarts at its first waypoint on leg 0, but the totals are
// kept.
ActivityScenario& ActivityScenario::path(const std::vector<LatLon>& waypoints)
{
    if (!waypoints.empty())
    {
        mPath = waypoints;
        mLeg = 0;
        mPosition = mPath.front();
    }
    return *this;
}

// mPoolSize is the distance that swim() adds for each completed length.
ActivityScenario& ActivityScenario::poolSize(std::uint32_t metres)
{
    mPoolSize = metres;
    mWriter.poolSize(metres);
    return *this;
}

ActivityScenario& ActivityScenario::wheelSize(std::uint32_t millimetres)
{
    mWriter.wheelSize(millimetres);
    return *this;
}

ActivityScenario& ActivityScenario::training(std::uint8_t type, float lowerBound, float upperBound)
{
    mWriter.training(type, lowerBound, upperBound);
    return *this;
}

// Totals reset only when the sport changes, so ready() then start() with the same sport keeps
// them. Millicalories and the clock are never reset.
void ActivityScenario::enterSport(std::uint8_t sport)
{
    if (sport == mSport)
        return;
    mSport = sport;
    mDistance = 0.0;
    mActiveSeconds = 0;
    mLengthsDone = 0;
    mStepSixtieths = 0;
    mStepsWritten = 0;
}

ActivityScenario& ActivityScenario::ready(std::uint8_t sport)
{
    enterSport(sport);
    mWriter.stateChange(READY, sport, watchNow());
    return *this;
}

ActivityScenario& ActivityScenario::start(std::uint8_t sport)
{
    enterSport(sport);
    mWriter.stateChange(IN_WORKOUT, sport, watchNow());
    return *this;
}

// The pause shows only as a gap in time between the two records; distance and active seconds do
// not grow.
ActivityScenario& ActivityScenario::pause(int seconds)
{
    const auto sport = static_cast<std::uint8_t>(mSport);
    mWriter.stateChange(PAUSED, sport, watchNow());
    mUtc += static_cast<std::uint32_t>(seconds);
    mWriter.stateChange(IN_WORKOUT, sport, watchNow());
    return *this;
}

ActivityScenario& ActivityScenario::end()
{
    mWriter.stateChange(ENDED, static_cast<std::uint8_t>(mSport), watchNow());
    return summary();
}

ActivityScenario& ActivityScenario::summary()
{
    mWriter.workoutSummary(static_cast<float>(mDistance), mActiveSeconds, calories());
    return *this;
}

ActivityScenario& ActivityScenario::lap()
{
    mWriter.lapCompletion(mActiveSeconds, static_cast<float>(mDistance), calories());
    return *this;
}

// Truncated to whole kcal, then to 16 bits.
std::uint16_t ActivityScenario::calories() const { return static_cast<std::uint16_t>(mMillicalories / 1000); }

// Each step is rounded to whole millicalories and added as an integer: 0.15 kcal per second adds
// 150 each time, so ten seconds reach 1 kcal.
void ActivityScenario::burn(double kcal) { mMillicalories += static_cast<std::uint64_t>(std::llround(kcal * 1000.0)); }

// Effort.speed is added as one second's distance, so it is in metres per second.
void ActivityScenario::tick(const Effort& effort)
{
    mDistance += effort.speed;
    burn(effort.kcalPerSecond);
    ++mActiveSeconds;
}

ActivityScenario& ActivityScenario::move(int seconds, const Effort& effort)
{
    for (int i = 0; i < seconds; ++i)
    {
        advance(effort.speed);
        tick(effort);

        Workout::Records::WorkoutUpdate update{};
        // Both noise values are drawn every second, even without a fix, so the later random draws,
        // including heart-rate variation, do not depend on gpsFix.
        const double north = gaussian() * mSettings.gpsNoiseMetres;
        const double east = gaussian() * mSettings.gpsNoiseMetres;
        // Without a fix, latitude and longitude stay zero.
        if (effort.gpsFix)
        {
            const double latitude = mPosition.latitude + north / METRES_PER_DEGREE;
            const double longitude = mPosition.longitude + east / metresPerDegreeLongitude(mPosition.latitude);
            // Degrees times 1e7: 52.5 becomes 525000000.
            update.latitude = static_cast<std::int32_t>(std::lround(latitude * 1e7));
            update.longitude = static_cast<std::int32_t>(std::lround(longitude * 1e7));
        }
        // Hundredths of a degree, wrapped so that 359.996° rounds to 36000 and becomes 0.
        update.heading = static_cast<std::uint16_t>(std::lround(heading() * 100.0) % 36000);
        update.speed = static_cast<std::uint16_t>(std::lround(effort.speed * 102.0));
        update.time = mUtc;
        update.calories = calories();
        update.speedValue = static_cast<float>(effort.speed);
        update.distance = static_cast<float>(mDistance);
        update.distanceIncrement = static_cast<std::uint16_t>(std::lround(effort.speed * 10.0));
        // Cycling reports cadence directly. Other sports report the steps gained this second, and
        // only these advance the step accumulator here.
        update.cycles = static_cast<std::uint8_t>(mSport == CYCLING ? effort.cadence : stepsThisSecond(effort));
        mWriter.workoutUpdate(update);

        // With 5 m of noise, this gives horizontal 600 and vertical 900.
        const auto horizontal = static_cast<std::uint16_t>(std::lround(100.0 * (1.0 + mSettings.gpsNoiseMetres)));
        mWriter.locationAccuracy(horizontal, static_cast<std::uint16_t>(horizontal * 3 / 2));
        if (effort.heartRate > 0)
            mWriter.heartRate(heartRateNow(effort), watchNow());
        ++mUtc;
    }
    return *this;
}

ActivityScenario& ActivityScenario::treadmill(int seconds, const Effort& effort)
{
    for (int i = 0; i < seconds; ++i)
    {
        tick(effort);
        // The return value is dropped: only the accumulator update matters, because treadmill
        // records carry the cumulative step count.
        stepsThisSecond(effort);
        mWriter.treadmillUpdate(watchNow(), static_cast<float>(mDistance), calories(), mStepsWritten);
        if (effort.heartRate > 0)
            mWriter.heartRate(heartRateNow(effort), watchNow());
        ++mUtc;
    }
    return *this;
}

ActivityScenario& ActivityScenario::velo(int seconds, const Effort& effort)
{
    for (int i = 0; i < seconds; ++i)
    {
        tick(effort);
        mWriter.veloProgress(watchNow(), static_cast<float>(mDistance), calories(),
                             static_cast<std::uint8_t>(effort.cadence));
        if (effort.heartRate > 0)
            mWriter.heartRate(heartRateNow(effort), watchNow());
        ++mUtc;
    }
    return *this;
}

ActivityScenario& ActivityScenario::gym(int seconds, const Effort& effort)
{
    for (int i = 0; i < seconds; ++i)
    {
        // Gym time burns calories and counts as active, but adds no distance.
        burn(effort.kcalPerSecond);
        ++mActiveSeconds;
        stepsThisSecond(effort);
        mWriter.gymProgress(watchNow(), calories(), mStepsWritten);
        if (effort.heartRate > 0)
            mWriter.heartRate(heartRateNow(effort), watchNow());
        ++mUtc;
    }
    return *this;
}

ActivityScenario& ActivityScenario::swim(int lengths, int secondsPerLength, int strokesPerLength, std::uint8_t style)
{
    const double kcalPerSecond = 0.15;
    for (int length = 0; length < lengths; ++length)
    {
        for (int second = 0; second < secondsPerLength; ++second)
        {
            // Spreads the strokes evenly using integer division: 10 strokes over 4 seconds gives
            // 2, 3, 2, 3.
            const int strokes = strokesPerLength * (second + 1) / secondsPerLength
                                - strokesPerLength * second / secondsPerLength;
            burn(kcalPerSecond);
            ++mActiveSeconds;
            // mLengthsDone counts only completed lengths, starting at zero; style is passed as a,
            // with b left at 0.
            mWriter.swimWorkout(watchNow(), static_cast<float>(mDistance), static_cast<std::uint32_t>(strokes),
                                mLengthsDone, calories(), style);
            ++mUtc;
        }
        // Distance grows only after each whole length. A closing record with zero strokes then
        // reports the final lengths and distance.
        mDistance += mPoolSize;
        ++mLengthsDone;
    }
    mWriter.swimWorkout(watchNow(), static_cast<float>(mDistance), 0, mLengthsDone, calories(), style);
    return *this;
}

void ActivityScenario::advance(double metres)
{
    // Whole legs are used up while the remaining metres cover them; the last partial leg is
    // interpolated. Past the final waypoint, any leftover distance is dropped.
    while (metres > 0.0 && mLeg + 1 < mPath.size())
    {
        const LatLon& to = mPath[mLeg + 1];
        const double north = (to.latitude - mPosition.latitude) * METRES_PER_DEGREE;
        const double east = (to.longitude - mPosition.longitude) * metresPerDegreeLongitude(mPosition.latitude);
        const double left = std::hypot(north, east);
        if (left <= metres)
        {
            mPosition = to;
            metres -= left;
            ++mLeg;
            continue;
        }
        // Linear interpolation in degrees, by the fraction of the remaining leg that is covered.
        const double fraction = metres / left;
        mPosition.latitude += (to.latitude - mPosition.latitude) * fraction;
        mPosition.longitude += (to.longitude - mPosition.longitude) * fraction;
        metres = 0.0;
    }
}

double ActivityScenario::heading() const
{
    if (mPath.size() < 2)
        return 0.0;
    // After the final waypoint mLeg equals size minus one, so min keeps the last leg's heading.
    // The result is a bearing clockwise from north: due west gives -90, returned as 270.
    const std::size_t leg = std::min(mLeg, mPath.size() - 2);
    const LatLon& from = mPath[leg];
    const LatLon& to = mPath[leg + 1];
    const double north = to.latitude - from.latitude;
    const double east = (to.longitude - from.longitude) * std::cos(from.latitude * PI / 180.0);
    const double degrees = std::atan2(east, north) * 180.0 / PI;
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

// Box-Muller over the engine's raw output: std::normal_distribution differs between standard
// libraries, the engine's sequence does not.
double ActivityScenario::gaussian()
{
    // Outputs up to 2^32 − 1 keep u1 in (0, 1], so log(u1) stays finite, and u2 in [0, 1).
    const double u1 = (static_cast<double>(mRandom()) + 1.0) / 4294967297.0;
    const double u2 = static_cast<double>(mRandom()) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
}

std::uint8_t ActivityScenario::heartRateNow(const Effort& effort)
{
    // The variation is rounded and clamped to ±2 bpm, and the result to 1..250.
    const long variation = std::clamp(std::lround(gaussian()), -2L, 2L);
    return static_cast<std::uint8_t>(std::clamp(effort.heartRate + static_cast<int>(variation), 1, 250));
}

std::uint32_t ActivityScenario::stepsThisSecond(const Effort& effort)
{
    // Cadence is steps per minute, accumulated as sixtieths. At 90 the totals run 1, 3, 4, 6,
    // giving per-second steps of 1, 2, 1, 2.
    mStepSixtieths += static_cast<std::uint64_t>(effort.cadence);
    const auto total = static_cast<std::uint32_t>(mStepSixtieths / 60);
    const std::uint32_t steps = total - mStepsWritten;
    mStepsWritten = total;
    return steps;
}
}
