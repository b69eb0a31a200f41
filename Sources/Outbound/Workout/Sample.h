#pragma once

#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Position.h"

namespace Workout
{
// One second of a sport segment as the writers read it. A value whose valid flag is clear, or a
// heart rate of 0, means "not measured in this second".
struct Sample
{
    Util::DateTime time;  // UTC
    Position position;    // smoothed; zero without a GPS position
    int calories = 0;     // cumulative kcal
    float distance = 0.0f;  // cumulative metres
    float speed = 0.0f;     // m/s
    bool speedValid = false;
    int heartRate = 0;  // beats per minute
    float spare = 0.0f;
    bool spareValid = false;
    float cadence = 0.0f;  // crank revolutions per minute on a bike
    bool cadenceValid = false;
    float pace = 0.0f;         // minutes per kilometre
    float secondSpeed = 0.0f;  // m/s; valid with the pace
    bool paceValid = false;
    float steps = 0.0f;  // since the previous sample
    bool cyclesValid = false;
    int cycles = 0;     // swim strokes
    int swimValue = 0;  // stroke style byte of the swim record

    // Takes what `other` measured: valid values and non-zero counters win, the rest is kept.
    void merge(const Sample& other);
};

// Which values the samples of one segment carry.
struct SampleFlags
{
    int gpsSampleCount = 0;  // counts every build, not reset by a rebuild
    bool hasCalories = false;
    bool hasDistance = false;
    bool hasSpeed = false;
    bool hasHeartRate = false;
    bool hasPace = false;
    bool hasSteps = false;
    bool hasSpare = false;  // nothing sets it yet
    bool hasCadence = false;
    bool hasSwimStrokes = false;
    float distanceFactor = 1.0f;
};
}
