#pragma once

#include "Outbound/Workout/BinaryStream.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/PacketReader.h"
#include "Outbound/Workout/WatchInfo.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Workout
{
// Reads a whole binary activity file into its records, in file order; record 0 is the header.
// The bytes are not copied and must outlive the reader. Construction throws
// InvalidWorkoutException for a file it cannot read (no partial list), and the stream's
// std::range_error for a file shorter than its header.
class WorkoutFile
{
public:
    // Null bytes or size 0 read nothing: no records, version -1.
    WorkoutFile(const unsigned char* bytes, unsigned int size);
    virtual ~WorkoutFile();

    int getVersion() const { return mVersion; }
    const WatchInfo& getWatchInfo() const { return mWatchInfo; }
    int getPacketCount() const { return static_cast<int>(mStarts.size()); }
    // Throws std::out_of_range outside 0..count-1.
    Packet getPacket(int index) const
    {
        if (index < 0 || index >= getPacketCount())
            throwOutOfRange(index);
        Packet packet;
        const std::size_t entry = static_cast<std::size_t>(index);
        const std::size_t start = mStarts[entry];
        const std::size_t end = entry + 1 < mStarts.size() ? mStarts[entry + 1] : mRecords.size();
        std::memcpy(packet.bytes, mRecords.data() + start, end - start);
        return packet;
    }
    const LengthTable& getLengthTable() const { return mLengths; }
    // Records of the tag in the file, the header included.
    int getTagCount(std::uint8_t tag) const { return mTagCounts[tag]; }

private:
    void read();
    void takeHeader(const Packet& header);
    void fixUp(Packet& packet);
    void keep(const Packet& packet);
    [[noreturn]] void throwOutOfRange(int index) const;

    Util::BinaryStream mStream;
    // Each record's slot up to the end of its layout, one after the other, and where each starts:
    // a quarter of the memory of whole slots, which a long activity would fault in page by page.
    std::vector<unsigned char> mRecords;
    std::vector<std::uint32_t> mStarts;
    std::array<int, 256> mTagCounts{};
    int mVersion = -1;
    WatchInfo mWatchInfo;
    LengthTable mLengths{};

    // State of the fix-ups, carried from record to record.
    std::uint16_t mMaxCalories = 0;
    std::uint8_t mLastHeartRate = 0;
};
}
