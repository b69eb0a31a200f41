#pragma once

#include <cstddef>
#include <cstdint>

namespace Workout
{
// Record tags of the binary activity file. 0x2C is deliberately absent: the reader treats it
// like any tag it does not know.
namespace Tag
{
constexpr std::uint8_t WATCH_INFO = 0x20;
constexpr std::uint8_t STATE_CHANGE = 0x21;
constexpr std::uint8_t WORKOUT_UPDATE = 0x22;
constexpr std::uint8_t LOCATION_ACCURACY = 0x23;
constexpr std::uint8_t GPS_STATUS_CHANGE = 0x24;
constexpr std::uint8_t HEARTRATE_VALUE = 0x25;
constexpr std::uint8_t CADENCE_SENSOR_VALUE = 0x26;
constexpr std::uint8_t WORKOUT_SUMMARY = 0x27;
constexpr std::uint8_t LOC_SAT_INFO = 0x28;
constexpr std::uint8_t SWIM_STROKES = 0x29;
constexpr std::uint8_t POOL_SIZE = 0x2A;
constexpr std::uint8_t WHEEL_SIZE = 0x2B;
constexpr std::uint8_t TRAINING = 0x2D;
constexpr std::uint8_t LAPS = 0x2E;
constexpr std::uint8_t LAP_COMPLETION = 0x2F;
constexpr std::uint8_t FIRST_FIX_SUMMARY = 0x30;
constexpr std::uint8_t CADENCE_SENSOR_UPDATE = 0x31;
constexpr std::uint8_t TREADMILL_UPDATE = 0x32;
constexpr std::uint8_t SPEED_LOG = 0x33;
constexpr std::uint8_t SWIM_WORKOUT = 0x34;
constexpr std::uint8_t GOAL_PROGRESS = 0x35;
constexpr std::uint8_t RACE_OFFSET = 0x36;
constexpr std::uint8_t EE_AGE = 0x37;
constexpr std::uint8_t TIME_CHANGE = 0x38;
constexpr std::uint8_t INTERVAL_TRAINING_PATTERN = 0x39;
constexpr std::uint8_t INTERVAL_STAGE_START = 0x3A;
constexpr std::uint8_t INTERVAL_STAGE_END = 0x3B;
constexpr std::uint8_t RACE_START = 0x3C;
constexpr std::uint8_t RACE_END = 0x3D;
constexpr std::uint8_t ALTITUDE_UPDATE = 0x3E;
constexpr std::uint8_t HEART_RATE_RECOVERY = 0x3F;
constexpr std::uint8_t VELO_PROGRESS_UPDATE = 0x40;
constexpr std::uint8_t GYM_PROGRESS_UPDATE = 0x41;

constexpr std::uint8_t FIRST = WATCH_INFO;
constexpr std::uint8_t LAST = GYM_PROGRESS_UPDATE;
constexpr std::uint8_t UNNAMED = 0x2C;

// True for the tags whose layout the reader knows (the header included).
constexpr bool isKnown(std::uint8_t tag) { return tag >= FIRST && tag <= LAST && tag != UNNAMED; }
}

// The decoded form of each record. Every layout starts with the tag byte; the fields follow in
// file order at their natural alignment, already converted to the newest file version's meaning.
namespace Records
{
struct WatchInfo
{
    std::uint8_t tag;
    std::uint16_t version;
    std::uint8_t firmware[3];
    std::uint16_t productId;
    std::int32_t firstTimeStamp;
    char text[17];        // 16 bytes of the file, then a zero
    char gpsVersion[81];  // 80 bytes of the file, then a zero
    std::int32_t watchTime;
    std::int32_t utcOffset;
    std::uint8_t ephemerisAges;  // low nibble SGEE, high nibble CGEE
    std::uint8_t lengthCount;    // 0 below version 7
};

struct StateChange
{
    std::uint8_t tag;
    std::uint8_t state;
    std::uint8_t sport;
    std::uint32_t time;  // watch seconds
};

struct WorkoutUpdate
{
    std::uint8_t tag;
    std::int32_t latitude;   // degrees x 1e7
    std::int32_t longitude;  // degrees x 1e7
    std::uint16_t heading;   // hundredths of a degree clockwise from north
    std::uint16_t speed;     // m/s x 102
    std::uint16_t legacy;    // only written below version 7
    std::uint32_t time;      // UTC seconds; 0xFFFFFFFF: no time
    std::uint16_t calories;
    float speedValue;
    float distance;
    std::uint8_t cycles;
    std::uint16_t distanceIncrement;  // tenths of a metre, versions 3 to 6
};

struct LocationAccuracy
{
    std::uint8_t tag;
    std::uint16_t horizontalError;  // cm
    std::uint16_t verticalError;    // cm
    std::uint8_t value;
    std::uint8_t first[4];
    std::uint8_t second[4];
    std::uint8_t third[4];
    std::uint16_t extra;  // from version 4
};

// GPS_STATUS_CHANGE (value, time) and GOAL_PROGRESS (progress, value) share this layout.
struct ByteAndWord
{
    std::uint8_t tag;
    std::uint8_t byte;
    std::uint32_t word;
};

struct HeartRateValue
{
    std::uint8_t tag;
    std::uint8_t heartRate;
    std::uint8_t second;  // from version 7
    std::uint32_t time;
};

struct CadenceSensorValue
{
    std::uint8_t tag;
    std::uint16_t value;
    std::uint32_t time;
};

struct WorkoutSummary
{
    std::uint8_t tag;
    std::uint8_t value;
    float distance;
    std::uint32_t duration;
    std::uint16_t calories;
    std::uint16_t extra;  // from version 8
};

struct LocSatInfo
{
    std::uint8_t tag;
    std::uint8_t arrays[5][12];
};

struct SwimStrokes
{
    std::uint8_t tag;
    std::uint8_t byte;
    std::uint32_t word;
    std::uint16_t calories;
};

// POOL_SIZE and WHEEL_SIZE.
struct Size
{
    std::uint8_t tag;
    std::uint32_t size;
};

struct Training
{
    std::uint8_t tag;
    std::uint8_t type;
    float lowerBound;
    float upperBound;
};

struct Laps
{
    std::uint8_t tag;
    std::uint8_t first;
    std::uint8_t second;
    float value;
};

struct LapCompletion
{
    std::uint8_t tag;
    std::uint32_t activeTime;
    float distance;
    std::uint16_t calories;
};

// FIRST_FIX_SUMMARY (time to first fix) and RACE_OFFSET.
struct Word16
{
    std::uint8_t tag;
    std::uint16_t value;
};

struct CadenceSensorUpdate
{
    std::uint8_t tag;
    std::uint32_t time;
    std::uint16_t values[3];
};

struct TreadmillUpdate
{
    std::uint8_t tag;
    std::uint32_t time;
    float distance;
    std::uint16_t calories;
    std::uint32_t steps;
    std::uint16_t value;
};

struct SpeedLog
{
    std::uint8_t tag;
    float speed;
    float distance;
};

struct SwimWorkout
{
    std::uint8_t tag;
    std::uint32_t time;
    float distance;
    std::uint8_t a;
    std::uint8_t b;
    std::uint32_t strokes;
    std::uint32_t lengthNumber;
    std::uint16_t calories;
};

// EE_AGE and INTERVAL_STAGE_START.
struct Byte
{
    std::uint8_t tag;
    std::uint8_t value;
};

// TIME_CHANGE (new watch time, new UTC offset) and HEART_RATE_RECOVERY.
struct TwoWords
{
    std::uint8_t tag;
    std::int32_t first;
    std::int32_t second;
};

struct IntervalTrainingPattern
{
    std::uint8_t tag;
    std::uint8_t value;
    struct Step
    {
        std::uint32_t value;
        std::uint8_t kind;
    } steps[4];
};

struct IntervalStageEnd
{
    std::uint8_t tag;
    std::uint8_t stage;
    std::uint32_t value;
    float distance;
    std::uint16_t calories;
};

struct RaceStart
{
    std::uint8_t tag;
    std::uint8_t activityId[16];  // first 4 bytes little-endian: the race id
    float targetDistance;
    std::uint32_t targetDuration;
    char description[16];  // not zero-terminated when all 16 are used
};

struct RaceEnd
{
    std::uint8_t tag;
    std::uint32_t duration;
    float value;
    std::uint16_t word;
};

struct AltitudeUpdate
{
    std::uint8_t tag;
    std::uint16_t word;
    float value;
    std::uint8_t byte;
};

struct VeloProgressUpdate
{
    std::uint8_t tag;
    std::uint32_t time;
    float distance;
    std::uint16_t calories;
    std::uint8_t cadence;
};

struct GymProgressUpdate
{
    std::uint8_t tag;
    std::uint32_t time;
    std::uint16_t calories;
    std::uint32_t steps;
};
}

// One record of any tag in a fixed 128-byte slot, copied as a unit. Read the member that
// matches tag(); bytes a layout does not use are zero after reading.
struct Packet
{
    Packet() : bytes{} {}

    std::uint8_t tag() const { return bytes[0]; }

    union
    {
        std::uint8_t bytes[128];
        Records::WatchInfo watchInfo;
        Records::StateChange stateChange;
        Records::WorkoutUpdate workoutUpdate;
        Records::LocationAccuracy locationAccuracy;
        Records::ByteAndWord gpsStatusChange;
        Records::HeartRateValue heartRateValue;
        Records::CadenceSensorValue cadenceSensorValue;
        Records::WorkoutSummary workoutSummary;
        Records::LocSatInfo locSatInfo;
        Records::SwimStrokes swimStrokes;
        Records::Size poolSize;
        Records::Size wheelSize;
        Records::Training training;
        Records::Laps laps;
        Records::LapCompletion lapCompletion;
        Records::Word16 firstFixSummary;
        Records::CadenceSensorUpdate cadenceSensorUpdate;
        Records::TreadmillUpdate treadmillUpdate;
        Records::SpeedLog speedLog;
        Records::SwimWorkout swimWorkout;
        Records::ByteAndWord goalProgress;
        Records::Word16 raceOffset;
        Records::Byte eeAge;
        Records::TwoWords timeChange;
        Records::IntervalTrainingPattern intervalTrainingPattern;
        Records::Byte intervalStageStart;
        Records::IntervalStageEnd intervalStageEnd;
        Records::RaceStart raceStart;
        Records::RaceEnd raceEnd;
        Records::AltitudeUpdate altitudeUpdate;
        Records::TwoWords heartRateRecovery;
        Records::VeloProgressUpdate veloProgressUpdate;
        Records::GymProgressUpdate gymProgressUpdate;
    };
};

// Bytes of the slot that the tag's layout covers; a read packet holds zeros past them. An unknown
// tag keeps only its tag byte.
constexpr std::size_t layoutSize(std::uint8_t tag)
{
    switch (tag)
    {
    case Tag::WATCH_INFO:
        return sizeof(Records::WatchInfo);
    case Tag::STATE_CHANGE:
        return sizeof(Records::StateChange);
    case Tag::WORKOUT_UPDATE:
        return sizeof(Records::WorkoutUpdate);
    case Tag::LOCATION_ACCURACY:
        return sizeof(Records::LocationAccuracy);
    case Tag::GPS_STATUS_CHANGE:
    case Tag::GOAL_PROGRESS:
        return sizeof(Records::ByteAndWord);
    case Tag::HEARTRATE_VALUE:
        return sizeof(Records::HeartRateValue);
    case Tag::CADENCE_SENSOR_VALUE:
        return sizeof(Records::CadenceSensorValue);
    case Tag::WORKOUT_SUMMARY:
        return sizeof(Records::WorkoutSummary);
    case Tag::LOC_SAT_INFO:
        return sizeof(Records::LocSatInfo);
    case Tag::SWIM_STROKES:
        return sizeof(Records::SwimStrokes);
    case Tag::POOL_SIZE:
    case Tag::WHEEL_SIZE:
        return sizeof(Records::Size);
    case Tag::TRAINING:
        return sizeof(Records::Training);
    case Tag::LAPS:
        return sizeof(Records::Laps);
    case Tag::LAP_COMPLETION:
        return sizeof(Records::LapCompletion);
    case Tag::FIRST_FIX_SUMMARY:
    case Tag::RACE_OFFSET:
        return sizeof(Records::Word16);
    case Tag::CADENCE_SENSOR_UPDATE:
        return sizeof(Records::CadenceSensorUpdate);
    case Tag::TREADMILL_UPDATE:
        return sizeof(Records::TreadmillUpdate);
    case Tag::SPEED_LOG:
        return sizeof(Records::SpeedLog);
    case Tag::SWIM_WORKOUT:
        return sizeof(Records::SwimWorkout);
    case Tag::EE_AGE:
    case Tag::INTERVAL_STAGE_START:
        return sizeof(Records::Byte);
    case Tag::TIME_CHANGE:
    case Tag::HEART_RATE_RECOVERY:
        return sizeof(Records::TwoWords);
    case Tag::INTERVAL_TRAINING_PATTERN:
        return sizeof(Records::IntervalTrainingPattern);
    case Tag::INTERVAL_STAGE_END:
        return sizeof(Records::IntervalStageEnd);
    case Tag::RACE_START:
        return sizeof(Records::RaceStart);
    case Tag::RACE_END:
        return sizeof(Records::RaceEnd);
    case Tag::ALTITUDE_UPDATE:
        return sizeof(Records::AltitudeUpdate);
    case Tag::VELO_PROGRESS_UPDATE:
        return sizeof(Records::VeloProgressUpdate);
    case Tag::GYM_PROGRESS_UPDATE:
        return sizeof(Records::GymProgressUpdate);
    default:
        return 1;
    }
}

static_assert(sizeof(Packet) == 128, "a packet record is 128 bytes");
static_assert(offsetof(Records::WatchInfo, lengthCount) < 128, "header fits a packet record");
static_assert(offsetof(Records::WorkoutUpdate, distanceIncrement) == 38, "natural alignment");
}
