#pragma once

#include "Outbound/Workout/Position.h"

#include <cstdint>

namespace Workout
{
struct Sample;
struct SegmentSettings;
}

// Totals, extremes, averages, climbing and time in zone over a run of samples (a whole segment or
// one lap). Samples are given in time order.
class SummaryTracker
{
public:
    // With a previous tracker, distance and calories count on from where it stopped, so that a
    // lap's tracker reports only that lap. The zone settings are not owned.
    explicit SummaryTracker(const SummaryTracker* previous = nullptr,
                            const Workout::SegmentSettings* zoneSettings = nullptr);
    virtual ~SummaryTracker();

    void update(const Workout::Sample& sample);

    std::int64_t getStartTime() const { return mStartTime; }
    std::int64_t getEndTime() const { return mEndTime; }
    const Position& getStartPosition() const { return mStartPosition; }

    bool hasSpeed() const { return mSpeedCount != 0; }
    bool hasHeartRate() const { return mHeartRateCount != 0; }
    bool hasCadence() const { return mCadenceCount != 0; }
    bool hasElevation() const { return mElevationCount != 0; }

    float getDistance() const { return mLastDistance - mFirstDistance; }
    int getCalories() const;

    float getAverageAux() const;
    float getAverageSpeed() const;
    float getAverageHeartRate() const;
    float getAverageCadence() const;
    float getAverageElevation() const;

    float getMaxSpeed() const { return mMaxSpeed; }
    float getMinSpeed() const { return mMinSpeed; }
    float getMaxCadence() const { return mMaxCadence; }
    float getMinCadence() const { return mMinCadence; }
    int getMaxHeartRate() const { return mMaxHeartRate; }
    int getMinHeartRate() const { return mMinHeartRate; }
    int getMaxElevation() const { return static_cast<int>(mMaxElevation); }
    int getMinElevation() const { return static_cast<int>(mMinElevation); }

    // Metres climbed, resp. descended, including the leg still open after the last turn.
    int getAscent() const;
    int getDescent() const;

    // Last distance over steps, the first distance not subtracted; 0 without steps.
    float getStepLength() const;
    int getSteps() const { return mSteps; }
    int getCycles() const { return static_cast<int>(mCycles); }
    // 0 when all samples share one second.
    float getCyclesPerMinute() const;

    int getSamplesInZone() const { return mSamplesInZone; }
    // True for pace, heart-rate and cadence zone training.
    bool hasZoneTraining() const;

private:
    void updateElevation(float elevation);
    // Climb (positive) or drop (negative) of one leg from `from` to `to` that counts, 0 below the
    // threshold.
    static float legDelta(float from, float to);

    const Workout::SegmentSettings* mZoneSettings;
    Position mStartPosition;
    std::int64_t mStartTime = 0;
    std::int64_t mEndTime = 0;
    float mFirstDistance = 0.0f;
    float mLastDistance = 0.0f;
    float mFirstCalories = 0.0f;
    int mLastCalories = 0;

    float mSecondSpeedSum = 0.0f;
    int mSecondSpeedCount = 0;
    float mSpeedSum = 0.0f;
    int mSpeedCount = 0;
    float mMaxSpeed = 0.0f;
    float mMinSpeed = 999999.0f;
    int mHeartRateSum = 0;
    int mHeartRateCount = 0;
    int mMaxHeartRate = 0;
    int mMinHeartRate = 999999;
    float mCadenceSum = 0.0f;
    int mCadenceCount = 0;
    float mMaxCadence = 0.0f;
    float mMinCadence = 999999.0f;

    // Closed legs only; the open leg from the reference to the last elevation is added on reading.
    float mAscent = 0.0f;
    float mDescent = 0.0f;
    float mElevationSum = 0.0f;
    int mElevationCount = 0;
    float mMaxElevation = -999999.0f;
    float mMinElevation = 999999.0f;
    float mReferenceElevation = 0.0f;
    float mLastElevation = 0.0f;

    int mSteps = 0;
    float mCycles = 0.0f;
    int mSamplesInZone = 0;
};

// Whether the sample's value for the zone's training type (pace in s/km, heart rate, cadence or
// speed x 10; 0 for other types) lies within the bounds, both included.
bool isInZone(const Workout::SegmentSettings& settings, const Workout::Sample& sample);
