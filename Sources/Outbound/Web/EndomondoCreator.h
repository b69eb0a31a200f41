#pragma once

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Writes one sport segment as an Endomondo workout document: totals from the segment's samples
// and one point per sample, pauses marked and the points inside a pause left out.
class EndomondoCreator
{
public:
    explicit EndomondoCreator(const std::string& deviceId);
    virtual ~EndomondoCreator();

    // False, with out untouched, when the segment yields fewer than 2 points. The samples are
    // built on first use, so the activity is read through a const reference but filled once.
    bool create(std::string& out, int sportIndex, const Workout::WorkoutInfo& workout);

private:
    std::string mDeviceId;
};
