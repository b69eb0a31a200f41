/*
 * Reads an activity file record by record and stores each record in compact form. read() takes the
 * header through readWatchInfo, which also fills the length table that readPacket then uses. Every
 * later record passes through fixUp, which rewrites calories and heart rate and tracks time
 * changes, and then through keep(), which appends the record's layout bytes to mRecords and its
 * offset to mStarts and counts its tag. getPacket copies a stored layout back into a full Packet,
 * and errors of the record reader surface as InvalidWorkoutException.
 */
#include "Outbound/Workout/WorkoutFile.h"

#include "Outbound/Workout/WorkoutException.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace Workout
{
namespace
{
constexpr int NEWEST_VERSION = 8;
constexpr std::uint8_t MAX_HEART_RATE = 250;

// strnlen stops at the capacity, so a field that fills its bytes without a zero is taken whole.
std::string textOf(const char* field, std::size_t capacity)
{
    return std::string(field, strnlen(field, capacity));
}
}

// A null pointer gets a zero-size stream, so nothing is read through it.
WorkoutFile::WorkoutFile(const unsigned char* bytes, unsigned int size) : mStream(bytes, bytes ? size : 0)
{
    if (bytes == nullptr || size == 0)
        return;
    try
    {
        read();
    }
    catch (const StreamPacketException& error)
    {
        throw InvalidWorkoutException(error.what());
    }
}

WorkoutFile::~WorkoutFile() = default;

void WorkoutFile::throwOutOfRange(int index) const
{
    throw std::out_of_range("Index " + std::to_string(index) + " 0.." + std::to_string(getPacketCount()));
}

void WorkoutFile::keep(const Packet& packet)
{
    // Far beyond any watch's memory, but the starts must not wrap.
    if (mRecords.size() > std::numeric_limits<std::uint32_t>::max() - sizeof(Packet))
        throw InvalidWorkoutException("Activity too large");
    mStarts.push_back(static_cast<std::uint32_t>(mRecords.size()));
    // Only the tag's layout bytes are kept; getPacket copies exactly this span back, from this
    // start to the next one.
    mRecords.insert(mRecords.end(), packet.bytes, packet.bytes + layoutSize(packet.tag()));
    ++mTagCounts[packet.tag()];
}

void WorkoutFile::read()
{
    Packet header;
    readWatchInfo(mStream, header, mLengths);
    if (header.tag() != Tag::WATCH_INFO)
        throw InvalidWorkoutException("No WATCH INFO found");
    mVersion = header.watchInfo.version;
    if (mVersion > NEWEST_VERSION)
        throw InvalidWorkoutException("Version " + std::to_string(mVersion) + " not supported");
    takeHeader(header);
    // Records average well over 16 bytes in the file, and a layout takes less than twice its bytes
    // in the file: one allocation each instead of regrowing. Pages reserved but never written cost
    // nothing.
    mStarts.reserve(mStream.getSize() / 16 + 1);
    mRecords.reserve(2 * static_cast<std::size_t>(mStream.getSize()) + sizeof(Packet));
    keep(header);
    // Set after the header is kept and before the first record is read, so every readPacket call
    // sees the version.
    mStream.setUserWord(mVersion);

    while (mStream.getPosition() < mStream.getSize())
    {
        Packet packet;
        readPacket(mStream, packet, &mLengths);
        // Fix-ups run before keep, so the stored records hold the corrected values; the header
        // gets none.
        fixUp(packet);
        keep(packet);
    }
}

void WorkoutFile::takeHeader(const Packet& header)
{
    const auto& r = header.watchInfo;
    mWatchInfo.version = r.version;
    mWatchInfo.firmwareVersion = std::to_string(r.firmware[0]) + "." + std::to_string(r.firmware[1]) + "."
                                 + std::to_string(r.firmware[2]);
    mWatchInfo.productId = r.productId;
    mWatchInfo.firstTimeStamp = Util::DateTime(r.firstTimeStamp);
    mWatchInfo.text = textOf(r.text, sizeof r.text);
    mWatchInfo.gpsVersion = textOf(r.gpsVersion, sizeof r.gpsVersion);
    mWatchInfo.watchTime = Util::DateTime(r.watchTime);
    mWatchInfo.utcOffset = r.utcOffset;
    // Low nibble and high nibble: 0x35 gives an sgee age of 5 and a cgee age of 3.
    mWatchInfo.sgeeAge = r.ephemerisAges & 0x0F;
    mWatchInfo.cgeeAge = r.ephemerisAges >> 4;
}

void WorkoutFile::fixUp(Packet& packet)
{
    // The watch sometimes writes a lower calorie count than before; keep them cumulative.
    auto monotonic = [this](std::uint16_t& calories) {
        // One running maximum is shared by all the tags below: calories 120, 118, 125 are kept as
        // 120, 120, 125.
        if (calories >= mMaxCalories)
            mMaxCalories = calories;
        else
            calories = mMaxCalories;
    };

    switch (packet.tag())
    {
    case Tag::WORKOUT_UPDATE:
        monotonic(packet.workoutUpdate.calories);
        break;
    case Tag::SWIM_STROKES:
        monotonic(packet.swimStrokes.calories);
        break;
    case Tag::GYM_PROGRESS_UPDATE:
        monotonic(packet.gymProgressUpdate.calories);
        break;
    case Tag::LAP_COMPLETION:
        monotonic(packet.lapCompletion.calories);
        break;
    case Tag::TREADMILL_UPDATE:
        monotonic(packet.treadmillUpdate.calories);
        break;
    case Tag::INTERVAL_STAGE_END:
        monotonic(packet.intervalStageEnd.calories);
        break;
    case Tag::VELO_PROGRESS_UPDATE:
        monotonic(packet.veloProgressUpdate.calories);
        break;
    case Tag::HEARTRATE_VALUE:
    {
        // Dropouts read 0 and sensor glitches read absurdly high: hold the last good value.
        std::uint8_t& heartRate = packet.heartRateValue.heartRate;
        // Before any good reading the held value is 0, so leading dropouts stay 0; readings 72, 0,
        // 255, 80 are kept as 72, 72, 72, 80.
        if (heartRate == 0 || heartRate > MAX_HEART_RATE)
            heartRate = mLastHeartRate;
        else
            mLastHeartRate = heartRate;
        break;
    }
    case Tag::TIME_CHANGE:
        // Each TIME_CHANGE overwrites the header's values, so the last one in the file wins.
        mWatchInfo.watchTime = Util::DateTime(packet.timeChange.first);
        mWatchInfo.utcOffset = packet.timeChange.second;
        break;
    default:
        break;
    }
}
}
