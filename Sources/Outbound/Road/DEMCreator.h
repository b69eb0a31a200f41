#pragma once

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Writes the elevation service's request: a JSON array of [latitude, longitude] pairs, one per
// valid smoothed position of an accepted GPS update, segments in order, records in file order.
class DEMCreator
{
public:
    virtual ~DEMCreator() = default;

    // False when the activity has no segment with GPS; out is then untouched.
    bool create(std::string& out, const Workout::WorkoutInfo& activity);
};
