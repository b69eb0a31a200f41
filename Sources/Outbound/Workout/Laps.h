#pragma once

#include "Outbound/Workout/Position.h"

#include <cstdint>
#include <vector>

namespace Workout
{
class WorkoutInfo;

// One lap of a sport segment; times are seconds since the segment start.
struct Lap
{
    std::int64_t activeTime = 0;   // pauses excluded
    std::int64_t elapsedTime = 0;  // pauses included
    Position endPosition;
    int calories = 0;        // cumulative
    float distance = 0.0f;   // cumulative metres
};

// One pool length of a swim segment.
struct SwimLength
{
    std::int64_t startTime = 0;  // UTC seconds
    std::int64_t endTime = 0;    // UTC seconds
    std::int64_t paused = 0;     // seconds paused within the length
    int calories = 0;            // cumulative
    float distance = 0.0f;       // cumulative metres at the end of the length
    int strokes = 0;             // cumulative over the segment
};

// One pause of the workout as the watch kept it: from the pause to the resume.
struct Pause
{
    std::int64_t from = 0;  // UTC seconds
    std::int64_t to = 0;    // UTC seconds
};
}

// Appends the recorded laps of the segment. `addFinal` adds the stretch after the last recorded
// lap when the segment goes on beyond it; `addWhenNone` makes one lap of the whole segment when
// none was recorded. Returns true.
bool collectLaps(int sportIndex, std::vector<Workout::Lap>& laps, const Workout::WorkoutInfo& workout, bool addWhenNone,
                 bool addFinal);

// Appends the pauses of the segment that were resumed, in order: the watch's own paused time, the
// same that the laps' elapsed times count.
void collectPauses(int sportIndex, std::vector<Workout::Pause>& pauses, const Workout::WorkoutInfo& workout);

// Appends the completed pool lengths of the segment; the length still open at its end is left
// out. Returns true when the list is not empty afterwards.
bool collectSwimLengths(int sportIndex, std::vector<Workout::SwimLength>& lengths, const Workout::WorkoutInfo& workout);
