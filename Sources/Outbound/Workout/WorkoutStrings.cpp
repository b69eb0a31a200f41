/*
 * Builds fixed maps from numeric codes to names for record tags, workout states, sports and other
 * enumerations, one map per WorkoutStrings table kind. The maps are made once, on first use, and
 * shared by every caller after that. lookup returns the name of a code, or "UNKNOWN " followed by
 * the number when the code is absent, so unlisted codes still print.
 */
#include "Outbound/Workout/WorkoutStrings.h"

#include <array>

namespace Workout
{
namespace
{
using Names = std::map<int, std::string>;
using Tables = std::array<Names, WorkoutStrings::IntervalStages + 1>;

Tables makeTables()
{
    Tables tables;
    // Keys are record tag codes; 0x2C is absent, so lookup gives "UNKNOWN 44" for it.
    tables[WorkoutStrings::RecordTags] = {
        {0x20, "WATCH_INFO"},
        {0x21, "STATE_CHANGE"},
        {0x22, "WORKOUT_UPDATE"},
        {0x23, "LOCATION_ACCURACY"},
        {0x24, "GPS_STATUS_CHANGE"},
        {0x25, "HEARTRATE_VALUE"},
        {0x26, "CADENCE_SENSOR_VALUE"},
        {0x27, "WORKOUT_SUMMARY"},
        {0x28, "LOC_SAT_INFO"},
        {0x29, "SWIM_STROKES"},
        {0x2A, "POOL_SIZE"},
        {0x2B, "WHEEL_SIZE"},
        {0x2D, "TRAINING"},
        {0x2E, "LAPS"},
        {0x2F, "LAP_COMPLETION"},
        {0x30, "FIRST_FIX_SUMMARY"},
        {0x31, "CADENCE_SENSOR_UPDATE"},
        {0x32, "TREADMILL_UPDATE"},
        {0x33, "SPEED_LOG"},
        {0x34, "SWIM_WORKOUT"},
        {0x35, "GOAL_PROGRESS"},
        {0x36, "RACE_OFFSET"},
        {0x37, "EE_AGE"},
        {0x38, "TIME_CHANGE"},
        {0x39, "INTERVAL_TRAINING_PATTERN"},
        {0x3A, "INTERVAL_STAGE_START"},
        {0x3B, "INTERVAL_STAGE_END"},
        {0x3C, "RACE_START"},
        {0x3D, "RACE_END"},
        {0x3E, "ALTITUDE_UPDATE"},
        {0x3F, "HEART_RATE_RECOVERY"},
        {0x40, "VELO_PROGRESS_UPDATE"},
        {0x41, "GYM_PROGRESS_UPDATE"},
    };
    // Codes 50 to 53 repeat 0 to 3 with an AUTO_ prefix.
    tables[WorkoutStrings::WorkoutStates] = {
        {0, "READY"},
        {1, "IN_WORKOUT"},
        {2, "PAUSED"},
        {3, "ENDED"},
        {50, "AUTO_READY"},
        {51, "AUTO_IN_WORKOUT"},
        {52, "AUTO_PAUSED"},
        {53, "AUTO_ENDED"},
    };
    // Codes 6 and 12 to 98 have no entry, so lookup(6, Sports) yields "UNKNOWN 6".
    tables[WorkoutStrings::Sports] = {
        {0, "RUNNING"},
        {1, "CYCLING"},
        {2, "SWIMMING"},
        {3, "GPS_SWIMMING"},
        {4, "TRIATHLON"},
        {5, "TRIATHLON_TRANSITION"},
        {7, "TREADMILL"},
        {8, "FREESTYLE"},
        {9, "GYM"},
        {10, "HIKING"},
        {11, "VELO"},
        {99, "DEFAULT_SPORT"},
    };
    tables[WorkoutStrings::EphemerisKinds] = {
        {0, "SGEE"},
        {1, "CGEE"},
    };
    tables[WorkoutStrings::LinkStates] = {
        {0, "DISCONNECTED"},
        {1, "SEARCHING"},
        {2, "CONNECTED"},
    };
    tables[WorkoutStrings::SwimStrokes] = {
        {0, "FREESTYLE"},
        {1, "BACKSTROKE"},
        {2, "BREASTSTROKE"},
        {3, "BUTTERFLY"},
        {4, "MIXED"},
    };
    tables[WorkoutStrings::TrainingTypes] = {
        {0, "DISTANCE_GOAL"},
        {1, "TIME_GOAL"},
        {2, "CALORIES_GOAL"},
        {3, "PACE_ZONE"},
        {4, "HEARTRATE_ZONE"},
        {5, "CADENCE_ZONE"},
        {6, "RACE_MY_SHADOW"},
        {7, "TIMED_LAPS"},
        {8, "DISTANCE_LAPS"},
        {9, "MANUAL_LAPS"},
        {10, "STROKE_RATE"},
        {11, "SPEED_ZONE"},
        {12, "INTERVALS"},
    };
    tables[WorkoutStrings::LapTypes] = {
        {0, "MANUAL_LAP"},
        {1, "DISTANCE_LAP"},
        {2, "TIMED_LAP"},
    };
    tables[WorkoutStrings::IntervalStages] = {
        {0, "WARM_UP"},
        {1, "WORK"},
        {2, "REST"},
        {3, "COOL_DOWN"},
    };
    return tables;
}

// A function-local static: the first caller fills the tables, concurrent first callers wait.
const Tables& allTables()
{
    static const Tables tables = makeTables();
    return tables;
}
}

// Forces the tables to be built when an instance is made rather than at the first lookup.
WorkoutStrings::WorkoutStrings() { allTables(); }

// array::at throws std::out_of_range for a Table value beyond IntervalStages.
const std::map<int, std::string>& WorkoutStrings::table(Table table) { return allTables().at(table); }

std::string WorkoutStrings::lookup(int code, Table table)
{
    const Names& names = WorkoutStrings::table(table);
    const auto found = names.find(code);
    // A missing code is not an error; it is turned into text with its number.
    return found != names.end() ? found->second : "UNKNOWN " + std::to_string(code);
}

std::string WorkoutStrings::sportName(int code) { return lookup(code, Sports); }
}
