#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Workout
{
class WorkoutInfo;
}

// The query parameters of a Jawbone workout, made from a sport segment's summary.
class JawboneCreator
{
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    JawboneCreator() = default;
    virtual ~JawboneCreator();

    // Appends the segment's parameters in the service's order; false, nothing appended, when the
    // segment has no WORKOUT_SUMMARY record. The workout's samples may be built by the call.
    bool create(Parameters& parameters, int sportIndex, const Workout::WorkoutInfo& workout);

    static const char* subType(int sport);
};
