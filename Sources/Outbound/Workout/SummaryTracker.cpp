/*
 * Folds each sample into running sums, counts and extremes, and turns them into averages and
 * totals only when a getter is called. A value counts only when the sample marks it measured: a
 * valid flag, a non-zero heart rate or a valid position. Climbing is kept as legs between turning
 * points, with a hysteresis band and a threshold that discard small wiggles. The leg still open is
 * added on reading.
 */
#include "Outbound/Workout/SummaryTracker.h"

#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"

namespace
{
// Half of the noise band around a turning point, and the least climb or drop that counts.
constexpr float HYSTERESIS = 0.5f;
constexpr float THRESHOLD = 2.0f;

// Training types that have a zone the tracker counts time in.
constexpr int PACE_ZONE = 3;
constexpr int HEARTRATE_ZONE = 4;
constexpr int CADENCE_ZONE = 5;
constexpr int SPEED_ZONE = 11;
}

SummaryTracker::SummaryTracker(const SummaryTracker* previous, const Workout::SegmentSettings* zoneSettings)
    : mZoneSettings(zoneSettings)
{
    // Only the last distance and calories carry over; times, sums and extremes start afresh.
    if (previous != nullptr)
    {
        mFirstDistance = previous->mLastDistance;
        mFirstCalories = static_cast<float>(previous->mLastCalories);
    }
}

SummaryTracker::~SummaryTracker() = default;

void SummaryTracker::update(const Workout::Sample& sample)
{
    const std::int64_t time = sample.time.getSeconds();
    // The first sample fixes the start time and each sample moves the end time, which relies on
    // samples arriving in time order.
    if (mStartTime == 0)
        mStartTime = time;
    mEndTime = time;

    mLastDistance = sample.distance;
    mLastCalories = sample.calories;

    if (sample.paceValid)
    {
        mSecondSpeedSum += sample.secondSpeed;
        ++mSecondSpeedCount;
    }
    // The minima start at 999999 and the maxima at 0, so read them only after the matching
    // has-check is true.
    if (sample.speedValid)
    {
        mSpeedSum += sample.speed;
        if (sample.speed > mMaxSpeed)
            mMaxSpeed = sample.speed;
        if (sample.speed < mMinSpeed)
            mMinSpeed = sample.speed;
        ++mSpeedCount;
    }
    if (sample.heartRate != 0)
    {
        mHeartRateSum += sample.heartRate;
        if (sample.heartRate > mMaxHeartRate)
            mMaxHeartRate = sample.heartRate;
        if (sample.heartRate < mMinHeartRate)
            mMinHeartRate = sample.heartRate;
        ++mHeartRateCount;
    }
    if (sample.cadenceValid)
    {
        mCadenceSum += sample.cadence;
        if (sample.cadence > mMaxCadence)
            mMaxCadence = sample.cadence;
        if (sample.cadence < mMinCadence)
            mMinCadence = sample.cadence;
        ++mCadenceCount;
    }
    if (sample.position.isValid())
    {
        updateElevation(static_cast<float>(sample.position.getElevation()));
        if (!mStartPosition.isValid())
            mStartPosition = sample.position;
    }
    mSteps = static_cast<int>(static_cast<float>(mSteps) + sample.steps);
    if (sample.cyclesValid)
        mCycles += static_cast<float>(sample.cycles);
    // Zone time is a count of samples, for any training type isInZone knows, speed included.
    if (mZoneSettings != nullptr && isInZone(*mZoneSettings, sample))
        ++mSamplesInZone;
}

float SummaryTracker::legDelta(float from, float to)
{
    float delta = 0.0f;
    if (to > from)
        delta = (to - HYSTERESIS) - (from + HYSTERESIS);
    else if (to < from)
        delta = (to + HYSTERESIS) - (from - HYSTERESIS);
    return (delta >= THRESHOLD || delta <= -THRESHOLD) ? delta : 0.0f;
}

void SummaryTracker::updateElevation(float elevation)
{
    mElevationSum += elevation;
    if (elevation > mMaxElevation)
        mMaxElevation = elevation;
    if (elevation < mMinElevation)
        mMinElevation = elevation;

    if (mElevationCount == 0)
    {
        mReferenceElevation = mLastElevation = elevation;
        mElevationCount = 1;
        return;
    }

    // The previous elevation was a turning point when the track now heads back towards the
    // reference: close the leg that ended there.
    const bool valley = mReferenceElevation > elevation && mLastElevation < elevation;
    const bool peak = mReferenceElevation < elevation && mLastElevation > elevation;
    // Example: with reference 100 and last 105, a new value of 104 makes 105 a peak and adds
    // legDelta(100, 105) = 4 to the ascent. A leg below the threshold adds nothing but still moves
    // the reference.
    if (valley || peak)
    {
        const float delta = legDelta(mReferenceElevation, mLastElevation);
        if (delta > 0.0f)
            mAscent += delta;
        else
            mDescent -= delta;
        mReferenceElevation = mLastElevation;
    }
    mLastElevation = elevation;
    ++mElevationCount;
}

int SummaryTracker::getAscent() const
{
    // Example: a closed ascent of 10, reference 200 and last 206 give an open leg of 5, so 15 is
    // reported. The descent ignores a positive open leg.
    const float open = mElevationCount != 0 ? legDelta(mReferenceElevation, mLastElevation) : 0.0f;
    return static_cast<int>(open > 0.0f ? mAscent + open : mAscent);
}

int SummaryTracker::getDescent() const
{
    const float open = mElevationCount != 0 ? legDelta(mReferenceElevation, mLastElevation) : 0.0f;
    return static_cast<int>(open < 0.0f ? mDescent - open : mDescent);
}

int SummaryTracker::getCalories() const
{
    return static_cast<int>(static_cast<float>(mLastCalories) - mFirstCalories);
}

float SummaryTracker::getAverageAux() const
{
    return mSecondSpeedCount != 0 ? mSecondSpeedSum / static_cast<float>(mSecondSpeedCount) : 0.0f;
}

float SummaryTracker::getAverageSpeed() const
{
    return mSpeedCount != 0 ? mSpeedSum / static_cast<float>(mSpeedCount) : 0.0f;
}

float SummaryTracker::getAverageHeartRate() const
{
    return mHeartRateCount != 0 ? static_cast<float>(mHeartRateSum) / static_cast<float>(mHeartRateCount) : 0.0f;
}

float SummaryTracker::getAverageCadence() const
{
    return mCadenceCount != 0 ? mCadenceSum / static_cast<float>(mCadenceCount) : 0.0f;
}

float SummaryTracker::getAverageElevation() const
{
    return mElevationCount != 0 ? mElevationSum / static_cast<float>(mElevationCount) : 0.0f;
}

float SummaryTracker::getStepLength() const
{
    return mSteps != 0 ? mLastDistance / static_cast<float>(mSteps) : 0.0f;
}

float SummaryTracker::getCyclesPerMinute() const
{
    // A rate over no time would reach the JSON bodies as "inf".
    const std::int64_t seconds = mEndTime - mStartTime;
    if (seconds <= 0)
        return 0.0f;
    // Example: 120 strokes between a first and last sample 60 s apart gives 120 / 1 = 120 per
    // minute.
    return static_cast<float>(mCycles / (static_cast<double>(seconds) / 60.0));
}

bool SummaryTracker::hasZoneTraining() const
{
    if (mZoneSettings == nullptr)
        return false;
    const int type = mZoneSettings->trainingType;
    // Speed zones are counted by update and isInZone but do not make this true.
    return type == PACE_ZONE || type == HEARTRATE_ZONE || type == CADENCE_ZONE;
}

bool isInZone(const Workout::SegmentSettings& settings, const Workout::Sample& sample)
{
    float value = 0.0f;
    switch (settings.trainingType)
    {
    case PACE_ZONE:
        // Pace is in minutes per kilometre, so 5.0 becomes 300 s/km.
        value = sample.pace * 60.0f;
        break;
    case HEARTRATE_ZONE:
        value = static_cast<float>(sample.heartRate);
        break;
    case CADENCE_ZONE:
        value = sample.cadence;
        break;
    case SPEED_ZONE:
        // Speed in m/s times 10: 3.5 m/s becomes 35.
        value = sample.speed * 10.0f;
        break;
    default:
        break;
    }
    // For an unlisted training type the value stays 0, so the sample is in the zone exactly when
    // the bounds include 0.
    return settings.lowerBound <= value && value <= settings.upperBound;
}
