/*
 * Decodes binary workout records from a BinaryStream into a Packet. Each record's layout comes
 * from its tag byte and from the file version in the stream's user word, so callers must set that
 * word before readPacket. A file-local FieldReader wraps the stream with typed reads, a
 * version-dependent calories field and a bounded skip. Per-tag helpers and readRecord fill the
 * matching Packet member in file order. readWatchInfo parses the header and rebuilds the table of
 * record lengths that readPacket uses to step over tags it cannot decode; a record cut short
 * becomes a StreamPacketException.
 */
#include "Outbound/Workout/PacketReader.h"

#include "Outbound/Workout/BinaryStream.h"
#include "Outbound/Workout/WorkoutException.h"

#include <stdexcept>
#include <string>

namespace Workout
{
namespace
{
// Field reads in file order; every overrun surfaces as the stream's std::range_error.
class FieldReader
{
public:
    // Keeps only a reference, so the stream must outlive the reader; all reads advance the
    // caller's stream.
    explicit FieldReader(Util::BinaryStream& stream) : mStream(stream) {}

    // Comes from the stream's user word, which the caller sets; readWatchInfo stores the header's
    // version in the record and leaves this word alone.
    int version() const { return mStream.getUserWord(); }

    std::uint8_t u8()
    {
        std::uint8_t value;
        mStream >> value;
        return value;
    }
    std::uint16_t u16()
    {
        std::uint16_t value;
        mStream >> value;
        return value;
    }
    std::uint32_t u32()
    {
        std::uint32_t value;
        mStream >> value;
        return value;
    }
    // Reinterprets the 32 bits as signed, so 0xFFFFFFFF reads as -1.
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    float f32()
    {
        float value;
        mStream >> value;
        return value;
    }

    // Reads count single bytes and converts each to T; target must hold at least count elements.
    template <typename T>
    void bytes(T* target, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            target[i] = static_cast<T>(u8());
    }

    // Before version 7 calories were a 32-bit field of which only the low half counts.
    std::uint16_t calories() { return version() < 7 ? static_cast<std::uint16_t>(u32()) : u16(); }

    // The stream refuses to seek to its own end, so a record that ends exactly there is stepped
    // over with a read of its last byte.
    void skip(unsigned int count)
    {
        // A count of zero is a record that is only its tag byte, already consumed by readPacket.
        if (count == 0)
            return;
        const unsigned int position = mStream.getPosition();
        const unsigned int size = mStream.getSize();
        // Widened so position + count cannot wrap; e.g. position 10, count 5, size 14 gives 15 >
        // 14 and reports 4 bytes available.
        if (static_cast<unsigned long long>(position) + count > size)
            throw std::range_error("SKIP (" + std::to_string(count) + " bytes) from binary stream. "
                                   + std::to_string(size - position) + " bytes available");
        // Position 10 and count 4 seeks to 13 and the one-byte read leaves the stream at 14.
        mStream.seek(position + count - 1);
        u8();
    }

private:
    Util::BinaryStream& mStream;
};

void readWorkoutUpdate(FieldReader& in, Records::WorkoutUpdate& r)
{
    const int v = in.version();
    r.tag = in.u8();
    r.latitude = in.i32();
    r.longitude = in.i32();
    r.heading = in.u16();
    r.speed = in.u16();
    if (v < 7)
        r.legacy = in.u16();
    // Tag 1 + latitude 4 + longitude 4 + heading 2 + speed 2 puts time at byte 13, or at 15 when
    // the legacy field is present.
    r.time = in.u32();
    r.calories = in.calories();
    // Files below version 3 have no separate speed field, so the speed is derived from the 16-bit
    // one, e.g. 204 gives 2.0. distanceIncrement keeps the default from the Packet reset in
    // readPacket.
    if (v < 3)
    {
        r.speedValue = static_cast<float>(r.speed / 102.0);
        r.distance = 0.0f;
        r.cycles = 0;
    }
    else if (v < 7)
    {
        // Stored in tenths: 25 gives 2.5.
        r.speedValue = static_cast<float>(in.u16() / 10.0);
        r.distanceIncrement = in.u16();
        r.cycles = in.u8();
        r.distance = 0.0f;
    }
    else
    {
        // From version 7 speed and distance are floats and no increment is stored.
        r.speedValue = in.f32();
        r.distance = in.f32();
        r.cycles = in.u8();
        r.distanceIncrement = 0;
    }
}

// Three 4-byte arrays follow the fixed fields; the trailing 16-bit field exists only from version
// 4.
void readLocationAccuracy(FieldReader& in, Records::LocationAccuracy& r)
{
    r.tag = in.u8();
    r.horizontalError = in.u16();
    r.verticalError = in.u16();
    r.value = in.u8();
    in.bytes(r.first, 4);
    in.bytes(r.second, 4);
    in.bytes(r.third, 4);
    r.extra = in.version() >= 4 ? in.u16() : 0;
}

void readHeartRate(FieldReader& in, Records::HeartRateValue& r)
{
    r.tag = in.u8();
    // Before version 7 the rate is a 16-bit field whose low byte is kept, e.g. 0x0148 gives 0x48.
    if (in.version() < 7)
    {
        r.heartRate = static_cast<std::uint8_t>(in.u16());
        r.second = 0;
    }
    else
    {
        r.heartRate = in.u8();
        r.second = in.u8();
    }
    r.time = in.u32();
}

void readWorkoutSummary(FieldReader& in, Records::WorkoutSummary& r)
{
    const int v = in.version();
    r.tag = in.u8();
    r.value = in.u8();
    if (v < 7)
    {
        // Three bytes that precede the integer distance in old files; read to keep the stream
        // aligned, then dropped.
        std::uint8_t unused[3];
        in.bytes(unused, 3);
        // The integer distance is converted to float so both layouts fill the same field.
        r.distance = static_cast<float>(in.u32());
    }
    else
    {
        r.distance = in.f32();
    }
    r.duration = in.u32();
    r.calories = in.calories();
    // The trailing field exists only from version 8.
    r.extra = v >= 8 ? in.u16() : 0;
}

void readTraining(FieldReader& in, Records::Training& r)
{
    r.tag = in.u8();
    r.type = in.u8();
    if (in.version() >= 7)
    {
        r.lowerBound = in.f32();
        r.upperBound = in.f32();
    }
    else
    {
        // Older files give a centre and a half-width.
        const float centre = in.f32();
        // A centre of 150 and half-width 10 give bounds 140 and 160.
        const float halfWidth = static_cast<float>(in.u32());
        r.lowerBound = centre - halfWidth;
        r.upperBound = centre + halfWidth;
    }
}

void readLapCompletion(FieldReader& in, Records::LapCompletion& r)
{
    r.tag = in.u8();
    r.activeTime = in.u32();
    // Old files store the distance as a signed integer.
    r.distance = in.version() < 7 ? static_cast<float>(in.i32()) : in.f32();
    r.calories = in.calories();
}

void readIntervalStageEnd(FieldReader& in, Records::IntervalStageEnd& r)
{
    r.tag = in.u8();
    r.stage = in.u8();
    r.value = in.u32();
    r.distance = in.version() < 7 ? static_cast<float>(in.u32()) : in.f32();
    r.calories = in.calories();
}

// Fills the Packet member for the tag already stored in packet.bytes[0]; each case rereads the tag
// byte itself because readPacket rewinds to the record start. Tags listed together share one
// layout and one member, and the stored tag tells them apart.
void readRecord(FieldReader& in, Packet& packet)
{
    switch (packet.tag())
    {
    case Tag::STATE_CHANGE:
    {
        auto& r = packet.stateChange;
        r.tag = in.u8();
        r.state = in.u8();
        r.sport = in.u8();
        r.time = in.u32();
        break;
    }
    case Tag::WORKOUT_UPDATE:
        readWorkoutUpdate(in, packet.workoutUpdate);
        break;
    case Tag::LOCATION_ACCURACY:
        readLocationAccuracy(in, packet.locationAccuracy);
        break;
    case Tag::GPS_STATUS_CHANGE:
    case Tag::GOAL_PROGRESS:
    {
        auto& r = packet.gpsStatusChange;
        r.tag = in.u8();
        r.byte = in.u8();
        r.word = in.u32();
        break;
    }
    case Tag::HEARTRATE_VALUE:
        readHeartRate(in, packet.heartRateValue);
        break;
    case Tag::CADENCE_SENSOR_VALUE:
    {
        auto& r = packet.cadenceSensorValue;
        r.tag = in.u8();
        r.value = in.u16();
        r.time = in.u32();
        break;
    }
    case Tag::WORKOUT_SUMMARY:
        readWorkoutSummary(in, packet.workoutSummary);
        break;
    case Tag::LOC_SAT_INFO:
    {
        auto& r = packet.locSatInfo;
        r.tag = in.u8();
        // Each array takes 12 bytes; how many arrays there are comes from the Packet definition.
        for (auto& array : r.arrays)
            in.bytes(array, 12);
        break;
    }
    case Tag::SWIM_STROKES:
    {
        auto& r = packet.swimStrokes;
        r.tag = in.u8();
        r.byte = in.u8();
        r.word = in.u32();
        r.calories = in.calories();
        break;
    }
    case Tag::POOL_SIZE:
    case Tag::WHEEL_SIZE:
    {
        auto& r = packet.poolSize;
        r.tag = in.u8();
        r.size = in.u32();
        break;
    }
    case Tag::TRAINING:
        readTraining(in, packet.training);
        break;
    case Tag::LAPS:
    {
        auto& r = packet.laps;
        r.tag = in.u8();
        r.first = in.u8();
        r.second = in.u8();
        r.value = in.f32();
        break;
    }
    case Tag::LAP_COMPLETION:
        readLapCompletion(in, packet.lapCompletion);
        break;
    case Tag::FIRST_FIX_SUMMARY:
    case Tag::RACE_OFFSET:
    {
        auto& r = packet.firstFixSummary;
        r.tag = in.u8();
        r.value = in.u16();
        break;
    }
    case Tag::CADENCE_SENSOR_UPDATE:
    {
        auto& r = packet.cadenceSensorUpdate;
        r.tag = in.u8();
        r.time = in.u32();
        for (auto& value : r.values)
            value = in.u16();
        break;
    }
    case Tag::TREADMILL_UPDATE:
    {
        auto& r = packet.treadmillUpdate;
        r.tag = in.u8();
        r.time = in.u32();
        r.distance = in.f32();
        r.calories = in.calories();
        r.steps = in.u32();
        r.value = in.u16();
        break;
    }
    case Tag::SPEED_LOG:
    {
        auto& r = packet.speedLog;
        r.tag = in.u8();
        r.speed = in.f32();
        r.distance = in.f32();
        break;
    }
    case Tag::SWIM_WORKOUT:
    {
        auto& r = packet.swimWorkout;
        r.tag = in.u8();
        r.time = in.u32();
        r.distance = in.f32();
        r.a = in.u8();
        r.b = in.u8();
        r.strokes = in.u32();
        r.lengthNumber = in.u32();
        r.calories = in.calories();
        break;
    }
    case Tag::EE_AGE:
    case Tag::INTERVAL_STAGE_START:
    {
        auto& r = packet.eeAge;
        r.tag = in.u8();
        r.value = in.u8();
        break;
    }
    case Tag::TIME_CHANGE:
    case Tag::HEART_RATE_RECOVERY:
    {
        auto& r = packet.timeChange;
        r.tag = in.u8();
        r.first = in.i32();
        r.second = in.i32();
        break;
    }
    case Tag::INTERVAL_TRAINING_PATTERN:
    {
        auto& r = packet.intervalTrainingPattern;
        r.tag = in.u8();
        r.value = in.u8();
        for (auto& step : r.steps)
        {
            step.value = in.u32();
            step.kind = in.u8();
        }
        break;
    }
    case Tag::INTERVAL_STAGE_END:
        readIntervalStageEnd(in, packet.intervalStageEnd);
        break;
    case Tag::RACE_START:
    {
        auto& r = packet.raceStart;
        r.tag = in.u8();
        in.bytes(r.activityId, 16);
        r.targetDistance = in.f32();
        r.targetDuration = in.u32();
        in.bytes(r.description, 16);
        break;
    }
    case Tag::RACE_END:
    {
        auto& r = packet.raceEnd;
        r.tag = in.u8();
        r.duration = in.u32();
        r.value = in.f32();
        r.word = in.u16();
        break;
    }
    case Tag::ALTITUDE_UPDATE:
    {
        auto& r = packet.altitudeUpdate;
        r.tag = in.u8();
        r.word = in.u16();
        r.value = in.f32();
        r.byte = in.u8();
        break;
    }
    case Tag::VELO_PROGRESS_UPDATE:
    {
        auto& r = packet.veloProgressUpdate;
        r.tag = in.u8();
        r.time = in.u32();
        r.distance = in.f32();
        // Read as a plain 16-bit value at every version, unlike the calories() field of other
        // records.
        r.calories = in.u16();
        r.cadence = in.u8();
        break;
    }
    case Tag::GYM_PROGRESS_UPDATE:
    {
        auto& r = packet.gymProgressUpdate;
        r.tag = in.u8();
        r.time = in.u32();
        r.calories = in.u16();
        r.steps = in.u32();
        break;
    }
    // Reached only for a tag that Tag::isKnown accepts but that has no case here; std::logic_error
    // is not a std::range_error, so it passes through readPacket unchanged.
    default:
        throw std::logic_error("no layout for tag " + std::to_string(packet.tag()));
    }
}
}

// Header layout: tag, version, firmware bytes, product id, timestamps, text and GPS strings, clock
// fields, then an optional length table. The table entries are a tag byte and a 16-bit
// whole-record length, e.g. entries (0x40, 12) then (0x40, 20) leave lengths[0x40] at 20.
void readWatchInfo(Util::BinaryStream& stream, Packet& packet, LengthTable& lengths)
{
    FieldReader in(stream);
    // Reset so fields the layout does not cover keep their defaults.
    packet = Packet();
    auto& r = packet.watchInfo;
    r.tag = in.u8();
    r.version = in.u16();
    in.bytes(r.firmware, 3);
    r.productId = in.u16();
    r.firstTimeStamp = in.i32();
    in.bytes(r.text, 16);
    in.bytes(r.gpsVersion, 80);
    r.watchTime = in.i32();
    r.utcOffset = in.i32();
    r.ephemerisAges = in.u8();
    // The version here is the header's own field, not the stream's user word; below 7 there is no
    // count byte and the table stays all zero.
    r.lengthCount = r.version >= 7 ? in.u8() : 0;

    // Cleared first so no entry from an earlier header survives.
    lengths.fill(0);
    for (unsigned int i = 0; i < r.lengthCount; ++i)
    {
        const std::uint8_t tag = in.u8();
        lengths[tag] = in.u16();
    }
}

void readPacket(Util::BinaryStream& stream, Packet& packet, const LengthTable* lengths)
{
    FieldReader in(stream);
    packet = Packet();
    // Kept to rewind the stream for the record readers and for the error path.
    const unsigned int start = stream.getPosition();
    try
    {
        packet.bytes[0] = in.u8();
        const std::uint8_t tag = packet.tag();
        if (Tag::isKnown(tag))
        {
            // Rewinds one byte so the record reader reads the tag into its own tag field.
            stream.seek(start);
            if (tag == Tag::WATCH_INFO)
            {
                // A header in the middle of a file must not change the file's length table.
                LengthTable own;
                // The local table is discarded once the header has been read.
                readWatchInfo(stream, packet, own);
            }
            else
            {
                readRecord(in, packet);
            }
            return;
        }
        // Without a table, or with a zero length for this tag, control falls through to the
        // exception below.
        if (lengths != nullptr && (*lengths)[tag] != 0)
        {
            // The length includes the tag byte already read, so a length of 9 skips 8 more bytes.
            in.skip((*lengths)[tag] - 1u);
            return;
        }
    }
    catch (const std::range_error&)
    {
        // Reports one byte before the stream's current position, i.e. where the read stopped.
        throw StreamPacketException(packet.tag(), static_cast<long long>(stream.getPosition()) - 1, stream.getSize());
    }
    stream.seek(start);
    // The stream stands back at the unknown tag; a record at offset 0 reports -1, hence the signed
    // type.
    throw StreamPacketException(packet.tag(), static_cast<long long>(start) - 1, stream.getSize());
}
}
