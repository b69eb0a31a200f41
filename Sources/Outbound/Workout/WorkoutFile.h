#pragma once

#include "Outbound/Workout/BinaryStream.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/PacketReader.h"
#include "Outbound/Workout/WatchInfo.h"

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
    int getPacketCount() const { return static_cast<int>(mPackets.size()); }
    // Throws std::out_of_range outside 0..count-1.
    Packet getPacket(int index) const;
    const LengthTable& getLengthTable() const { return mLengths; }

private:
    void read();
    void takeHeader(const Packet& header);
    void fixUp(Packet& packet);

    Util::BinaryStream mStream;
    std::vector<Packet> mPackets;
    int mVersion = -1;
    WatchInfo mWatchInfo;
    LengthTable mLengths{};

    // State of the fix-ups, carried from record to record.
    std::uint16_t mMaxCalories = 0;
    std::uint8_t mLastHeartRate = 0;
};
}
