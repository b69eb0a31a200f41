/*
 * Holds the field tables for the seven messages the encoder writes, and answers questions about
 * base types. Each table lists a message's fields with base type, scale and offset. MESSAGES ties
 * each table to its global number, and findField searches it linearly for Mesg::setFieldValue.
 * sizeOf, minimumOf and maximumOf give the byte width and integer range that Mesg clamps to and
 * Encode writes. A field's base type therefore decides both its bytes in the definition and the
 * range its stored value can take.
 */
#include "Outbound/Files/Fit/FitProfile.h"

#include <cstddef>

namespace fit
{
namespace
{
// Points into one of the static tables below; mesg() takes count from the array type, so the count
// cannot drift from the table.
struct MesgFields
{
    std::uint16_t mesgNum;
    const FieldInfo* fields;
    std::size_t count;
};

// Field numbers shared by several tables below, named once in place of repeating the number.
constexpr std::uint8_t TIMESTAMP = 253;
constexpr std::uint8_t MESSAGE_INDEX = 254;

// Shorthands for the common field shapes.
constexpr FieldInfo plain(std::uint8_t num, BaseType type) { return FieldInfo{num, type, 1.0, 0.0}; }
// Stored value = value * scale; for example, a distance of 1234.56 m at scale 100 becomes 123456.
constexpr FieldInfo scaled(std::uint8_t num, BaseType type, double scale) { return FieldInfo{num, type, scale, 0.0}; }
// Altitude takes offset 500, then scale 5, so -500 m stores as 0 and 100 m as (100 + 500) * 5 =
// 3000. A UInt16 reaches at most 65535, which is 12607 m.
constexpr FieldInfo altitude(std::uint8_t num) { return FieldInfo{num, BaseType::UInt16, 5.0, 500.0}; }

// Order within a table does not decide the order fields are written in: Mesg keeps the order in
// which values were first set.
const FieldInfo FILE_ID_FIELDS[] = {
    plain(0, BaseType::Enum),     // type
    plain(1, BaseType::UInt16),   // manufacturer
    plain(2, BaseType::UInt16),   // product
    plain(3, BaseType::UInt32z),  // serial_number
    plain(4, BaseType::UInt32),   // time_created
};

// Each lookup only searches the table of the message asked for, so a field number may mean
// different things in different tables.
const FieldInfo EVENT_FIELDS[] = {
    plain(TIMESTAMP, BaseType::UInt32),
    plain(0, BaseType::Enum),  // event
    plain(1, BaseType::Enum),  // event_type
};

// With scale 1 a position value is only rounded, so callers must pass it already in the integer
// unit named beside it.
const FieldInfo RECORD_FIELDS[] = {
    plain(TIMESTAMP, BaseType::UInt32),
    plain(0, BaseType::SInt32),                // position_lat, semicircles
    plain(1, BaseType::SInt32),                // position_long
    altitude(2),                               // m
    plain(3, BaseType::UInt8),                 // heart_rate, bpm
    plain(4, BaseType::UInt8),                 // cadence, rpm
    scaled(5, BaseType::UInt32, 100.0),        // distance, m
    scaled(6, BaseType::UInt16, 1000.0),       // speed, m/s
    plain(33, BaseType::UInt16),               // calories, kcal
};

// Times scaled by 1000 keep milliseconds of a seconds value: 12.345 s becomes 12345.
const FieldInfo LENGTH_FIELDS[] = {
    plain(TIMESTAMP, BaseType::UInt32),
    plain(MESSAGE_INDEX, BaseType::UInt16),
    plain(0, BaseType::Enum),             // event
    plain(1, BaseType::Enum),             // event_type
    plain(2, BaseType::UInt32),           // start_time
    scaled(3, BaseType::UInt32, 1000.0),  // total_elapsed_time, s
    scaled(4, BaseType::UInt32, 1000.0),  // total_timer_time, s
    plain(5, BaseType::UInt16),           // total_strokes
    scaled(6, BaseType::UInt16, 1000.0),  // avg_speed, m/s
    plain(7, BaseType::Enum),             // swim_stroke
    plain(9, BaseType::UInt8),            // avg_swimming_cadence, strokes/min
    plain(11, BaseType::UInt16),          // total_calories
    plain(12, BaseType::Enum),            // length_type
};

// Lap and session give the same quantity different numbers, for example avg_speed at 13 here and
// 14 in session. Each field must be set under its own message's number.
const FieldInfo LAP_FIELDS[] = {
    plain(TIMESTAMP, BaseType::UInt32),
    plain(MESSAGE_INDEX, BaseType::UInt16),
    plain(0, BaseType::Enum),             // event
    plain(1, BaseType::Enum),             // event_type
    plain(2, BaseType::UInt32),           // start_time
    plain(3, BaseType::SInt32),           // start_position_lat
    plain(4, BaseType::SInt32),           // start_position_long
    plain(5, BaseType::SInt32),           // end_position_lat
    plain(6, BaseType::SInt32),           // end_position_long
    scaled(7, BaseType::UInt32, 1000.0),  // total_elapsed_time, s
    scaled(8, BaseType::UInt32, 1000.0),  // total_timer_time, s
    scaled(9, BaseType::UInt32, 100.0),   // total_distance, m
    plain(10, BaseType::UInt32),          // total_cycles
    plain(11, BaseType::UInt16),          // total_calories
    scaled(13, BaseType::UInt16, 1000.0), // avg_speed
    scaled(14, BaseType::UInt16, 1000.0), // max_speed
    plain(15, BaseType::UInt8),           // avg_heart_rate
    plain(16, BaseType::UInt8),           // max_heart_rate
    plain(17, BaseType::UInt8),           // avg_cadence
    plain(18, BaseType::UInt8),           // max_cadence
    plain(21, BaseType::UInt16),          // total_ascent, m
    plain(22, BaseType::UInt16),          // total_descent, m
    plain(24, BaseType::Enum),            // lap_trigger
    plain(25, BaseType::Enum),            // sport
    plain(32, BaseType::UInt16),          // num_lengths
    scaled(37, BaseType::UInt16, 100.0),  // avg_stroke_distance, m
    plain(39, BaseType::Enum),            // sub_sport
    plain(40, BaseType::UInt16),          // num_active_lengths
    altitude(42),                         // avg_altitude
    altitude(43),                         // max_altitude
    altitude(62),                         // min_altitude
    plain(63, BaseType::UInt8),           // min_heart_rate
};

// avg_stroke_count uses scale 10, so 15.3 strokes becomes 153.
const FieldInfo SESSION_FIELDS[] = {
    plain(TIMESTAMP, BaseType::UInt32),
    plain(MESSAGE_INDEX, BaseType::UInt16),
    plain(0, BaseType::Enum),             // event
    plain(1, BaseType::Enum),             // event_type
    plain(2, BaseType::UInt32),           // start_time
    plain(3, BaseType::SInt32),           // start_position_lat
    plain(4, BaseType::SInt32),           // start_position_long
    plain(5, BaseType::Enum),             // sport
    plain(6, BaseType::Enum),             // sub_sport
    scaled(7, BaseType::UInt32, 1000.0),  // total_elapsed_time, s
    scaled(8, BaseType::UInt32, 1000.0),  // total_timer_time, s
    scaled(9, BaseType::UInt32, 100.0),   // total_distance, m
    plain(10, BaseType::UInt32),          // total_cycles
    plain(11, BaseType::UInt16),          // total_calories
    scaled(14, BaseType::UInt16, 1000.0), // avg_speed
    scaled(15, BaseType::UInt16, 1000.0), // max_speed
    plain(16, BaseType::UInt8),           // avg_heart_rate
    plain(17, BaseType::UInt8),           // max_heart_rate
    plain(18, BaseType::UInt8),           // avg_cadence
    plain(19, BaseType::UInt8),           // max_cadence
    plain(22, BaseType::UInt16),          // total_ascent
    plain(23, BaseType::UInt16),          // total_descent
    plain(26, BaseType::UInt16),          // num_laps
    plain(28, BaseType::Enum),            // trigger
    scaled(41, BaseType::UInt32, 10.0),   // avg_stroke_count, strokes/lap
    scaled(42, BaseType::UInt16, 100.0),  // avg_stroke_distance, m
    scaled(44, BaseType::UInt16, 100.0),  // pool_length, m
    plain(46, BaseType::Enum),            // pool_length_unit
    plain(47, BaseType::UInt16),          // num_active_lengths
    altitude(49),                         // avg_altitude
    altitude(50),                         // max_altitude
    plain(64, BaseType::UInt8),           // min_heart_rate
    altitude(71),                         // min_altitude
};

// Activity fields, looked up under MesgNum::ACTIVITY.
const FieldInfo ACTIVITY_FIELDS[] = {
    plain(TIMESTAMP, BaseType::UInt32),
    scaled(0, BaseType::UInt32, 1000.0),  // total_timer_time, s
    plain(1, BaseType::UInt16),           // num_sessions
    plain(2, BaseType::Enum),             // type
    plain(3, BaseType::Enum),             // event
    plain(4, BaseType::Enum),             // event_type
    plain(5, BaseType::UInt32),           // local_timestamp
};

// N is deduced from the array reference and becomes the entry's count.
template <std::size_t N>
constexpr MesgFields mesg(std::uint16_t num, const FieldInfo (&fields)[N])
{
    return MesgFields{num, fields, N};
}

// findField stops at the first entry whose number matches, so a repeated number here would hide
// the later table.
const MesgFields MESSAGES[] = {
    mesg(MesgNum::FILE_ID, FILE_ID_FIELDS), mesg(MesgNum::EVENT, EVENT_FIELDS),
    mesg(MesgNum::RECORD, RECORD_FIELDS),   mesg(MesgNum::LENGTH, LENGTH_FIELDS),
    mesg(MesgNum::LAP, LAP_FIELDS),         mesg(MesgNum::SESSION, SESSION_FIELDS),
    mesg(MesgNum::ACTIVITY, ACTIVITY_FIELDS),
};
}

// Returns null both for an unknown message and for a known message without that field. A returned
// pointer refers into a static table and stays valid for the program's run.
const FieldInfo* Profile::findField(std::uint16_t mesgNum, std::uint8_t fieldNum)
{
    for (const MesgFields& m : MESSAGES)
    {
        if (m.mesgNum != mesgNum)
            continue;
        for (std::size_t i = 0; i < m.count; ++i)
            if (m.fields[i].num == fieldNum)
                return &m.fields[i];
        return nullptr;
    }
    return nullptr;
}

// The byte width written in the definition and used to encode each value. It is 0 only for a value
// outside the listed enumerators.
std::uint8_t Profile::sizeOf(BaseType type)
{
    switch (type)
    {
    case BaseType::Enum:
    case BaseType::SInt8:
    case BaseType::UInt8:
    case BaseType::UInt8z: return 1;
    case BaseType::SInt16:
    case BaseType::UInt16:
    case BaseType::UInt16z: return 2;
    case BaseType::SInt32:
    case BaseType::UInt32:
    case BaseType::UInt32z: return 4;
    }
    return 0;
}

// Enum and the z types count as unsigned.
bool Profile::isSigned(BaseType type)
{
    return type == BaseType::SInt8 || type == BaseType::SInt16 || type == BaseType::SInt32;
}

// For SInt16: -(1 << 15) = -32768. Unsigned types start at 0.
std::int64_t Profile::minimumOf(BaseType type)
{
    if (!isSigned(type))
        return 0;
    return -(std::int64_t{1} << (8 * sizeOf(type) - 1));
}

// SInt8 gives (1 << 7) - 1 = 127 and UInt32 gives (1 << 32) - 1 = 4294967295; int64 holds the
// unsigned 32-bit maximum without overflow.
std::int64_t Profile::maximumOf(BaseType type)
{
    if (isSigned(type))
        return (std::int64_t{1} << (8 * sizeOf(type) - 1)) - 1;
    return (std::int64_t{1} << (8 * sizeOf(type))) - 1;
}
}
