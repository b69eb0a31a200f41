/*
 * Builds activity file bytes: the constructor encodes the header, and each record call lays out a
 * decoded Workout::Packet through writeRecord, then appends the result to one growing buffer.
 * writeRecord picks field widths and which fields appear by file version. FieldWriter writes
 * little-endian integers, raw float bits, fixed-width texts and version-dependent calories into a
 * shared output vector. The shortcut methods start from packet(tag), fill a few fields and pass
 * the packet to record. recordSize and knownLengths encode empty records to measure each layout,
 * so a length table built from them matches what writeRecord emits for those tags.
 */
#include "support/activity/ActivityFileWriter.h"

#include <cmath>
#include <cstring>

namespace ActivityTest
{
namespace Tag = Workout::Tag;
namespace Records = Workout::Records;
using Workout::Packet;

namespace
{

// Little-endian field writes in file order.
class FieldWriter
{
public:
    // Keeps a reference to the output vector, so the vector must outlive the writer; the version
    // only decides how wide calories are.
    FieldWriter(std::vector<unsigned char>& out, int version) : mOut(out), mVersion(version) {}

    int version() const { return mVersion; }

    void u8(std::uint8_t value) { mOut.push_back(value); }
    // Low byte first: 0x1234 is written as 0x34, 0x12.
    void u16(std::uint16_t value)
    {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    // Two 16-bit halves, low half first, so 0x11223344 is written as 44 33 22 11.
    void u32(std::uint32_t value)
    {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    // Keeps the two's-complement bit pattern: -1 is written as FF FF FF FF.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f32(float value)
    {
        // Copies the float's bits rather than converting its value, so the reader gets back the
        // exact IEEE value; memcpy is the well-defined way to reinterpret the bits.
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    // Writes count elements, each cut to one byte; source must hold at least count elements.
    template <typename T>
    void bytes(const T* source, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            u8(static_cast<std::uint8_t>(source[i]));
    }
    // Fixed-width text: cut to count bytes or padded with zero bytes, so "ABC" at width 5 gives A
    // B C 0 0; a text that fills the width gets no terminator.
    void text(const std::string& value, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            u8(i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0);
    }
    // Calories take 32 bits before version 7 and 16 bits from version 7 on; the value itself is
    // 16-bit in both cases.
    void calories(std::uint16_t value)
    {
        if (mVersion < 7)
            u32(value);
        else
            u16(value);
    }

private:
    std::vector<unsigned char>& mOut;
    int mVersion;
};

// The version picks the layout. Before 3 the record ends after calories. Versions 3 to 6 add speed
// in tenths, a distance increment and cycles. From 7 the legacy word is dropped, calories shrink
// to 16 bits, and speed and distance are written as floats.
void writeWorkoutUpdate(FieldWriter& out, const Records::WorkoutUpdate& r)
{
    const int v = out.version();
    out.u8(r.tag);
    out.i32(r.latitude);
    out.i32(r.longitude);
    out.u16(r.heading);
    out.u16(r.speed);
    if (v < 7)
        out.u16(r.legacy);
    out.u32(r.time);
    out.calories(r.calories);
    if (v < 3)
        return;
    if (v < 7)
    {
        // Older files store speed as an integer in tenths: 3.46 becomes lround(34.6) = 35, so a
        // read-back loses anything finer than 0.1.
        out.u16(static_cast<std::uint16_t>(std::lround(r.speedValue * 10.0)));
        out.u16(r.distanceIncrement);
        out.u8(r.cycles);
        return;
    }
    out.f32(r.speedValue);
    out.f32(r.distance);
    out.u8(r.cycles);
}

// Lays out one record by its tag. Each case first writes the tag byte held in the record's own tag
// field, then that record's fields in file order.
void writeRecord(FieldWriter& out, const Packet& packet)
{
    const int v = out.version();
    switch (packet.tag())
    {
    case Tag::STATE_CHANGE:
    {
        const auto& r = packet.stateChange;
        out.u8(r.tag);
        out.u8(r.state);
        out.u8(r.sport);
        out.u32(r.time);
        break;
    }
    case Tag::WORKOUT_UPDATE:
        writeWorkoutUpdate(out, packet.workoutUpdate);
        break;
    case Tag::LOCATION_ACCURACY:
    {
        const auto& r = packet.locationAccuracy;
        out.u8(r.tag);
        out.u16(r.horizontalError);
        out.u16(r.verticalError);
        out.u8(r.value);
        out.bytes(r.first, 4);
        out.bytes(r.second, 4);
        out.bytes(r.third, 4);
        if (v >= 4)
            out.u16(r.extra);
        break;
    }
    // Both tags share one layout and are read through the same record view; the same holds for the
    // other paired cases below.
    case Tag::GPS_STATUS_CHANGE:
    case Tag::GOAL_PROGRESS:
    {
        const auto& r = packet.gpsStatusChange;
        out.u8(r.tag);
        out.u8(r.byte);
        out.u32(r.word);
        break;
    }
    case Tag::HEARTRATE_VALUE:
    {
        const auto& r = packet.heartRateValue;
        out.u8(r.tag);
        if (v < 7)
        {
            // Before version 7 the two bytes go as one 16-bit word with heartRate in the low byte.
            // These are the same bytes, in the same order, as the two single-byte writes from
            // version 7 on.
            out.u16(static_cast<std::uint16_t>(r.heartRate | (r.second << 8)));
        }
        else
        {
            out.u8(r.heartRate);
            out.u8(r.second);
        }
        out.u32(r.time);
        break;
    }
    case Tag::CADENCE_SENSOR_VALUE:
    {
        const auto& r = packet.cadenceSensorValue;
        out.u8(r.tag);
        out.u16(r.value);
        out.u32(r.time);
        break;
    }
    case Tag::WORKOUT_SUMMARY:
    {
        const auto& r = packet.workoutSummary;
        out.u8(r.tag);
        out.u8(r.value);
        if (v < 7)
        {
            // Before version 7, three zero bytes precede an integer distance that is truncated
            // toward zero: 1234.9 is written as 1234.
            out.text("", 3);
            out.u32(static_cast<std::uint32_t>(r.distance));
        }
        else
        {
            out.f32(r.distance);
        }
        out.u32(r.duration);
        out.calories(r.calories);
        // The trailing word exists only from version 8 on.
        if (v >= 8)
            out.u16(r.extra);
        break;
    }
    case Tag::LOC_SAT_INFO:
    {
        const auto& r = packet.locSatInfo;
        out.u8(r.tag);
        // Every array is written as exactly 12 bytes.
        for (const auto& array : r.arrays)
            out.bytes(array, 12);
        break;
    }
    case Tag::SWIM_STROKES:
    {
        const auto& r = packet.swimStrokes;
        out.u8(r.tag);
        out.u8(r.byte);
        out.u32(r.word);
        out.calories(r.calories);
        break;
    }
    case Tag::POOL_SIZE:
    case Tag::WHEEL_SIZE:
        out.u8(packet.poolSize.tag);
        out.u32(packet.poolSize.size);
        break;
    case Tag::TRAINING:
    {
        const auto& r = packet.training;
        out.u8(r.tag);
        out.u8(r.type);
        if (v >= 7)
        {
            out.f32(r.lowerBound);
            out.f32(r.upperBound);
        }
        else
        {
            // Before version 7 the bounds are stored as a float midpoint and an integer
            // half-width. Bounds 140 and 160 give 150.0 and 10. Bounds 140 and 155 give 147.5 and
            // a truncated 7, so they do not read back exactly.
            out.f32((r.lowerBound + r.upperBound) / 2.0f);
            out.u32(static_cast<std::uint32_t>((r.upperBound - r.lowerBound) / 2.0f));
        }
        break;
    }
    case Tag::LAPS:
    {
        const auto& r = packet.laps;
        out.u8(r.tag);
        out.u8(r.first);
        out.u8(r.second);
        out.f32(r.value);
        break;
    }
    case Tag::LAP_COMPLETION:
    {
        const auto& r = packet.lapCompletion;
        out.u8(r.tag);
        out.u32(r.activeTime);
        // Older versions truncate the distance to a signed integer.
        if (v < 7)
            out.i32(static_cast<std::int32_t>(r.distance));
        else
            out.f32(r.distance);
        out.calories(r.calories);
        break;
    }
    case Tag::FIRST_FIX_SUMMARY:
    case Tag::RACE_OFFSET:
        out.u8(packet.firstFixSummary.tag);
        out.u16(packet.firstFixSummary.value);
        break;
    case Tag::CADENCE_SENSOR_UPDATE:
    {
        const auto& r = packet.cadenceSensorUpdate;
        out.u8(r.tag);
        out.u32(r.time);
        // Each value takes 16 bits.
        for (const auto value : r.values)
            out.u16(value);
        break;
    }
    case Tag::TREADMILL_UPDATE:
    {
        const auto& r = packet.treadmillUpdate;
        out.u8(r.tag);
        out.u32(r.time);
        out.f32(r.distance);
        out.calories(r.calories);
        out.u32(r.steps);
        out.u16(r.value);
        break;
    }
    case Tag::SPEED_LOG:
        out.u8(packet.speedLog.tag);
        out.f32(packet.speedLog.speed);
        out.f32(packet.speedLog.distance);
        break;
    case Tag::SWIM_WORKOUT:
    {
        const auto& r = packet.swimWorkout;
        out.u8(r.tag);
        out.u32(r.time);
        out.f32(r.distance);
        out.u8(r.a);
        out.u8(r.b);
        out.u32(r.strokes);
        out.u32(r.lengthNumber);
        out.calories(r.calories);
        break;
    }
    case Tag::EE_AGE:
    case Tag::INTERVAL_STAGE_START:
        out.u8(packet.eeAge.tag);
        out.u8(packet.eeAge.value);
        break;
    case Tag::TIME_CHANGE:
    case Tag::HEART_RATE_RECOVERY:
        out.u8(packet.timeChange.tag);
        out.i32(packet.timeChange.first);
        out.i32(packet.timeChange.second);
        break;
    case Tag::INTERVAL_TRAINING_PATTERN:
    {
        const auto& r = packet.intervalTrainingPattern;
        out.u8(r.tag);
        out.u8(r.value);
        // Each step takes 5 bytes: a 32-bit value, then its kind byte.
        for (const auto& step : r.steps)
        {
            out.u32(step.value);
            out.u8(step.kind);
        }
        break;
    }
    case Tag::INTERVAL_STAGE_END:
    {
        const auto& r = packet.intervalStageEnd;
        out.u8(r.tag);
        out.u8(r.stage);
        out.u32(r.value);
        // Before version 7 distance and calories are both 32-bit integers; from 7 on they are a
        // float and a 16-bit word, the same split that calories() makes.
        if (v < 7)
        {
            out.u32(static_cast<std::uint32_t>(r.distance));
            out.u32(r.calories);
        }
        else
        {
            out.f32(r.distance);
            out.u16(r.calories);
        }
        break;
    }
    case Tag::RACE_START:
    {
        const auto& r = packet.raceStart;
        out.u8(r.tag);
        // Both byte fields have a fixed width of 16 bytes.
        out.bytes(r.activityId, 16);
        out.f32(r.targetDistance);
        out.u32(r.targetDuration);
        out.bytes(r.description, 16);
        break;
    }
    case Tag::RACE_END:
        out.u8(packet.raceEnd.tag);
        out.u32(packet.raceEnd.duration);
        out.f32(packet.raceEnd.value);
        out.u16(packet.raceEnd.word);
        break;
    case Tag::ALTITUDE_UPDATE:
        out.u8(packet.altitudeUpdate.tag);
        out.u16(packet.altitudeUpdate.word);
        out.f32(packet.altitudeUpdate.value);
        out.u8(packet.altitudeUpdate.byte);
        break;
    case Tag::VELO_PROGRESS_UPDATE:
    {
        const auto& r = packet.veloProgressUpdate;
        out.u8(r.tag);
        out.u32(r.time);
        out.f32(r.distance);
        out.u16(r.calories);
        out.u8(r.cadence);
        break;
    }
    case Tag::GYM_PROGRESS_UPDATE:
    {
        const auto& r = packet.gymProgressUpdate;
        out.u8(r.tag);
        out.u32(r.time);
        out.u16(r.calories);
        out.u32(r.steps);
        break;
    }
    // Any tag without a case writes only its tag byte, giving a one-byte record.
    default:
        out.u8(packet.tag());
        break;
    }
}

// Turns an embedded WATCH_INFO record into a Header. The texts stop at their first zero byte or at
// 16 and 80 bytes, whichever comes first. lengths stays empty, so from version 7 the re-encoded
// header carries a zero count.
Header headerOf(const Records::WatchInfo& r, int version)
{
    Header header;
    header.version = version;
    std::memcpy(header.firmware, r.firmware, sizeof header.firmware);
    header.productId = r.productId;
    header.firstTimeStamp = r.firstTimeStamp;
    header.text = std::string(r.text, strnlen(r.text, 16));
    header.gpsVersion = std::string(r.gpsVersion, strnlen(r.gpsVersion, 80));
    header.watchTime = r.watchTime;
    header.utcOffset = r.utcOffset;
    header.ephemerisAges = r.ephemerisAges;
    return header;
}
}

// The header's version fixes the layout of every record appended later, even after a further
// header() call with another version.
ActivityFileWriter::ActivityFileWriter(const Header& header) : mVersion(header.version), mBytes(encodeHeader(header)) {}

ActivityFileWriter& ActivityFileWriter::record(const Workout::Packet& packet)
{
    return raw(encode(packet, mVersion));
}

// The extra header is encoded in its own version, but mVersion is left unchanged.
ActivityFileWriter& ActivityFileWriter::header(const Header& header) { return raw(encodeHeader(header)); }

// The bytes are appended as given, with no check, so damaged or unknown records can be placed
// anywhere.
ActivityFileWriter& ActivityFileWriter::raw(const std::vector<unsigned char>& bytes)
{
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

ActivityFileWriter& ActivityFileWriter::stateChange(std::uint8_t state, std::uint8_t sport, std::uint32_t watchTime)
{
    auto p = packet(Tag::STATE_CHANGE);
    p.stateChange.state = state;
    p.stateChange.sport = sport;
    p.stateChange.time = watchTime;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::workoutUpdate(const Workout::Records::WorkoutUpdate& update)
{
    auto p = packet(Tag::WORKOUT_UPDATE);
    p.workoutUpdate = update;
    // The tag is set again after the copy, because the caller's update may carry any tag byte.
    p.workoutUpdate.tag = Tag::WORKOUT_UPDATE;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::locationAccuracy(std::uint16_t horizontalCm, std::uint16_t verticalCm,
                                                         std::uint8_t value, std::uint8_t quality)
{
    auto p = packet(Tag::LOCATION_ACCURACY);
    auto& r = p.locationAccuracy;
    r.horizontalError = horizontalCm;
    r.verticalError = verticalCm;
    r.value = value;
    // Quality goes into the last byte of the second array.
    r.second[3] = quality;
    // Small values in the third array, as the repair's resynchronising pattern expects.
    for (auto& byte : r.third)
        byte = 2;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::heartRate(std::uint8_t beatsPerMinute, std::uint32_t watchTime)
{
    auto p = packet(Tag::HEARTRATE_VALUE);
    p.heartRateValue.heartRate = beatsPerMinute;
    p.heartRateValue.time = watchTime;
    return record(p);
}

// In versions before 7 this distance is truncated to an integer on writing.
ActivityFileWriter& ActivityFileWriter::workoutSummary(float distance, std::uint32_t duration, std::uint16_t calories)
{
    auto p = packet(Tag::WORKOUT_SUMMARY);
    p.workoutSummary.distance = distance;
    p.workoutSummary.duration = duration;
    p.workoutSummary.calories = calories;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::poolSize(std::uint32_t metres)
{
    auto p = packet(Tag::POOL_SIZE);
    p.poolSize.size = metres;
    return record(p);
}

// The wheel size is written with the same layout as the pool size.
ActivityFileWriter& ActivityFileWriter::wheelSize(std::uint32_t millimetres)
{
    auto p = packet(Tag::WHEEL_SIZE);
    p.wheelSize.size = millimetres;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::training(std::uint8_t type, float lowerBound, float upperBound)
{
    auto p = packet(Tag::TRAINING);
    p.training.type = type;
    p.training.lowerBound = lowerBound;
    p.training.upperBound = upperBound;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::lapCompletion(std::uint32_t activeTime, float distance, std::uint16_t calories)
{
    auto p = packet(Tag::LAP_COMPLETION);
    p.lapCompletion.activeTime = activeTime;
    p.lapCompletion.distance = distance;
    p.lapCompletion.calories = calories;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::treadmillUpdate(std::uint32_t watchTime, float distance,
                                                        std::uint16_t calories, std::uint32_t steps)
{
    auto p = packet(Tag::TREADMILL_UPDATE);
    p.treadmillUpdate.time = watchTime;
    p.treadmillUpdate.distance = distance;
    p.treadmillUpdate.calories = calories;
    p.treadmillUpdate.steps = steps;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::swimWorkout(std::uint32_t watchTime, float distance, std::uint32_t strokes,
                                                    std::uint32_t lengthNumber, std::uint16_t calories, std::uint8_t a,
                                                    std::uint8_t b)
{
    auto p = packet(Tag::SWIM_WORKOUT);
    auto& r = p.swimWorkout;
    r.time = watchTime;
    r.distance = distance;
    r.a = a;
    r.b = b;
    r.strokes = strokes;
    r.lengthNumber = lengthNumber;
    r.calories = calories;
    return record(p);
}

// Both values are signed 32-bit: first the watch time, then the UTC offset.
ActivityFileWriter& ActivityFileWriter::timeChange(std::int32_t watchTime, std::int32_t utcOffset)
{
    auto p = packet(Tag::TIME_CHANGE);
    p.timeChange.first = watchTime;
    p.timeChange.second = utcOffset;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::veloProgress(std::uint32_t watchTime, float distance, std::uint16_t calories,
                                                     std::uint8_t cadence)
{
    auto p = packet(Tag::VELO_PROGRESS_UPDATE);
    p.veloProgressUpdate.time = watchTime;
    p.veloProgressUpdate.distance = distance;
    p.veloProgressUpdate.calories = calories;
    p.veloProgressUpdate.cadence = cadence;
    return record(p);
}

ActivityFileWriter& ActivityFileWriter::gymProgress(std::uint32_t watchTime, std::uint16_t calories,
                                                    std::uint32_t steps)
{
    auto p = packet(Tag::GYM_PROGRESS_UPDATE);
    p.gymProgressUpdate.time = watchTime;
    p.gymProgressUpdate.calories = calories;
    p.gymProgressUpdate.steps = steps;
    return record(p);
}

// Puts the tag into the packet's first byte; the shortcut methods then fill fields through the
// tag's record view.
Workout::Packet ActivityFileWriter::packet(std::uint8_t tag)
{
    Workout::Packet p;
    p.bytes[0] = tag;
    return p;
}

std::vector<unsigned char> ActivityFileWriter::encode(const Workout::Packet& packet, int version)
{
    // A WATCH_INFO packet ignores the version argument and is written with the record's own
    // version. It goes through headerOf, so no length entries are written.
    if (packet.tag() == Tag::WATCH_INFO)
        return encodeHeader(headerOf(packet.watchInfo, packet.watchInfo.version));
    std::vector<unsigned char> bytes;
    FieldWriter out(bytes, version);
    writeRecord(out, packet);
    return bytes;
}

std::vector<unsigned char> ActivityFileWriter::encodeHeader(const Header& header)
{
    std::vector<unsigned char> bytes;
    FieldWriter out(bytes, header.version);
    // The header starts with its tag, like any record, followed by the version in 16 bits.
    out.u8(Tag::WATCH_INFO);
    out.u16(static_cast<std::uint16_t>(header.version));
    out.bytes(header.firmware, 3);
    out.u16(header.productId);
    out.i32(header.firstTimeStamp);
    out.text(header.text, 16);
    out.text(header.gpsVersion, 80);
    out.i32(header.watchTime);
    out.i32(header.utcOffset);
    out.u8(header.ephemerisAges);
    // From version 7 on, a count byte follows, then 3 bytes per entry (tag, 16-bit length); two
    // entries add 7 bytes.
    if (header.version >= 7)
    {
        out.u8(static_cast<std::uint8_t>(header.lengths.size()));
        for (const auto& entry : header.lengths)
        {
            out.u8(entry.first);
            out.u16(entry.second);
        }
    }
    return bytes;
}

// Measures by encoding. A header with only its version set is 117 bytes before version 7 and 118
// from 7 on, the extra byte being the zero count. A heart-rate record is 7 bytes in every version.
unsigned int ActivityFileWriter::recordSize(std::uint8_t tag, int version)
{
    if (tag == Tag::WATCH_INFO)
    {
        Header header;
        header.version = version;
        return static_cast<unsigned int>(encodeHeader(header).size());
    }
    return static_cast<unsigned int>(encode(packet(tag), version).size());
}

std::vector<LengthEntry> ActivityFileWriter::knownLengths(int version)
{
    std::vector<LengthEntry> entries;
    // Walks every tag from STATE_CHANGE to Tag::LAST in ascending order and keeps those that
    // Tag::isKnown accepts. Each length is cast to 16 bits.
    for (unsigned int tag = Tag::STATE_CHANGE; tag <= Tag::LAST; ++tag)
        if (Tag::isKnown(static_cast<std::uint8_t>(tag)))
            entries.emplace_back(static_cast<std::uint8_t>(tag),
                                 static_cast<std::uint16_t>(recordSize(static_cast<std::uint8_t>(tag), version)));
    return entries;
}
}
