#pragma once

#include <cstddef>
#include <string>
#include <vector>

class SummaryTracker;

namespace Workout
{
class WorkoutInfo;
}

// Writes one sport segment as the workout document (interface version 7.0) that MapMyFitness
// and the maker's service share: time series, timer stops and aggregates. For the maker's
// service it adds "extension_data", a second JSON document held as a text, with the watch, GPS,
// training settings, laps, state changes, swim lengths and the race.
class MMFCreator
{
public:
    explicit MMFCreator(const std::string& watchName);
    virtual ~MMFCreator();

    // Whether create adds "extension_data".
    void setExtensionData(bool add);

    // Replaces out with the document of the segment and returns true. The model's own errors
    // (std::out_of_range "Sport index" among them) pass to the caller. The samples of the
    // segment are built on the way when the model has not built them yet.
    bool create(std::string& out, const Workout::WorkoutInfo& workout, int sportIndex);

private:
    void createExtensionData(std::string& out, const SummaryTracker& tracker, const Workout::WorkoutInfo& workout,
                             int sportIndex);

    bool useCompactWriter = true;
    std::string watchName;
    std::string serialNumber;
    std::string activityName;
    bool addExtensionData = false;
};

// Name of a training type code; "Unknown" for codes without one.
const char* trainingTypeName(int trainingType);
// "/v7.0/activity_type/<number>/" for a sport code.
std::string activityTypeHref(int sport);
// 0, then the end of every interval stage of the segment (seconds since its start, pauses
// included).
std::vector<int> collectIntervalTimes(int sportIndex, const Workout::WorkoutInfo& workout);
// Two lower-case hexadecimal digits per byte.
std::string toHexText(const unsigned char* bytes, std::size_t length);
