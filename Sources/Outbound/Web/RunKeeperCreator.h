#pragma once

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// The RunKeeper fitness-activity document of one sport segment: type, start, totals and the
// time series (path, calories, heart rate, distance) in seconds from the start.
class RunKeeperCreator
{
public:
    RunKeeperCreator();
    virtual ~RunKeeperCreator();

    // With pauses removed, the time series close up over each pause and mark no pause points.
    void setRemovePauses(bool removePauses);

    // False, out untouched, only for a sport index outside the activity. The workout's samples
    // may be built by the call.
    bool create(std::string& out, const Workout::WorkoutInfo& workout, int sportIndex);

private:
    std::string mEquipment;
    std::string mNotes;
    bool mPostToFacebook;
    bool mPostToTwitter;
    bool mRemovePauses;
};
