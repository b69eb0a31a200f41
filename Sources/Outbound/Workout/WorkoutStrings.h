#pragma once

#include <map>
#include <string>

namespace Workout
{
// Names of the codes of the binary activity file. The tables are process-wide, filled on first use
// (safe when several exports start at once) and kept until the process ends.
class WorkoutStrings
{
public:
    enum Table
    {
        RecordTags,
        WorkoutStates,
        Sports,
        EphemerisKinds,
        LinkStates,
        SwimStrokes,
        TrainingTypes,
        LapTypes,
        IntervalStages
    };

    WorkoutStrings();
    virtual ~WorkoutStrings() = default;

    // The table's name for the code, or "UNKNOWN " and the code.
    static std::string lookup(int code, Table table);
    static std::string sportName(int code);

    static const std::map<int, std::string>& table(Table table);
};
}
