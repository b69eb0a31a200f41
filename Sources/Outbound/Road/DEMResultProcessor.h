#pragma once

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Applies the elevation service's reply, a JSON array of altitudes in metres, to the valid
// smoothed positions of an activity, in order, as far as the list reaches.
class DEMResultProcessor
{
public:
    virtual ~DEMResultProcessor() = default;

    // False, with the activity untouched, when the reply is not JSON or is anything other than
    // an array of numbers (null counts as an empty array).
    bool process(const std::string& reply, Workout::WorkoutInfo* activity);
};
