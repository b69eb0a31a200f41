#pragma once

#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Writes an activity as a GPX 1.1 track, one trk per sport segment and one trkpt per sample;
// with the Garmin extensions on, heart rate and cadence go into TrackPointExtension elements.
class GPXCreator
{
public:
    explicit GPXCreator(bool garminExtensions);
    virtual ~GPXCreator();

    // Saves the document at `path`. False when the file could not be opened, written or closed.
    // Exceptions of the activity model pass to the caller.
    bool create(const std::string& path, const Workout::WorkoutInfo& activity);

private:
    bool mGarminExtensions;
};
