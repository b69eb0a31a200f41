#pragma once

#include <json/json.h>

#include <string>

namespace Workout
{
class WorkoutInfo;
struct Sample;
struct SampleFlags;
}

// The Nike+ activity document of one sport segment: header values and a table of metric rows,
// one row per bucket of 5 or 10 seconds, with gap rows where GPS was lost.
class NikePlusCreator
{
public:
    NikePlusCreator();
    virtual ~NikePlusCreator();

    // False, out untouched, when the segment has no metric at all. The workout's samples may be
    // built by the call.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& workout);

    static const char* nikePlusActivityType(int sport);
    // Seconds per metric row.
    static int nikePlusInterval(int sport);
    // Running and treadmill always; cycling, indoor cycling, pool swimming, freestyle, gym and
    // hiking only with all sports allowed; never any other.
    static bool isSportSent(int sport, bool allSportsEnabled);

    // One row in the order of the metric types that the flags declare. The calories are counted
    // from *previousCalories, which then becomes the sample's.
    static Json::Value makeMetricRow(const Workout::Sample& sample, const Workout::SampleFlags& flags, float grade,
                                     int* previousCalories, int signalStrength);

private:
    bool useCompactWriter;
    std::string deviceName;
};
