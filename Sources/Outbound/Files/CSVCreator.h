#pragma once

#include <cstddef>
#include <string>

namespace Workout
{
class WorkoutInfo;
}

// Writes an activity as comma-separated rows, one per second in which the watch recorded
// something, from the file's raw records; positions come from the smoothed GPS trace. The row
// time is in seconds from the start of the first segment written.
class CSVCreator
{
public:
    CSVCreator() = default;
    virtual ~CSVCreator();

    // sportIndex -1: every segment in order. False when the file could not be opened, written or
    // closed. Exceptions of the activity model pass to the caller. rows, when given, receives the
    // number of rows below the header.
    bool create(const std::string& path, int sportIndex, const Workout::WorkoutInfo& activity,
                std::size_t* rows = nullptr);
};
