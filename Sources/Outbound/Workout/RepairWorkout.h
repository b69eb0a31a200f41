#pragma once

#include "Outbound/Workout/BinaryStream.h"
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/PacketReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Workout
{
// Cuts the damaged stretches out of an activity file in place, so that it parses again. The
// header and every plausible record stay; each stretch that does not read or holds impossible
// values is dropped up to the next byte at which a record of the activity's sport plausibly
// begins. One repair per object.
class RepairWorkout
{
public:
    // The bytes are not copied: a successful repair rewrites them.
    RepairWorkout(unsigned char* bytes, unsigned int size);
    virtual ~RepairWorkout();

    RepairWorkout(const RepairWorkout&) = delete;
    RepairWorkout& operator=(const RepairWorkout&) = delete;

    // True when the bytes were repaired: the repaired file is then getStream().getSize() bytes
    // from getData(). False when the repair gave up; the bytes are then unchanged. Throws
    // InvalidWorkoutException for a file without a header at byte 0 or 1 or with a version the
    // reader does not know.
    bool repair();

    const Util::BinaryStream& getStream() const { return mInput; }
    // The caller's first byte, or its second when the header was found one byte in.
    const unsigned char* getData() const { return mData; }

    // Tells whether a record of the activity's sport plausibly begins at a stream position, and
    // keeps the times of the records the walk has kept.
    class PatternMatcher
    {
    public:
        // GPS updates carry UTC; every other timed record carries the watch's local time.
        enum Clock
        {
            UTC_CLOCK = 0,
            WATCH_CLOCK = 1
        };

        class MatchCommand;
        template <typename T>
        class MatchRange;
        template <typename T>
        class MatchType;
        class MatchTime;
        class FindPacket;

        // utcOffset: the header's local time minus UTC, in seconds.
        explicit PatternMatcher(int utcOffset);
        virtual ~PatternMatcher();

        PatternMatcher(const PatternMatcher&) = delete;
        PatternMatcher& operator=(const PatternMatcher&) = delete;

        // Runs the pattern on a copy of the stream; the stream does not move.
        virtual bool match(const Util::BinaryStream& stream);

        // True for a time after 2013 and before now that lies within the hour after the last
        // accepted time of its clock, and for the value of a record without a time.
        bool checkTime(std::uint32_t time, Clock clock) const;
        // checkTime, and a time that passes becomes the last accepted time of its clock.
        bool acceptTime(std::uint32_t time, Clock clock);

    protected:
        void add(MatchCommand* command);

    private:
        std::int64_t toUtc(std::uint32_t time, Clock clock) const;

        // The watch clock and GPS time need not agree to the second, so each keeps its own.
        Util::DateTime mLastAccepted[2];
        int mUtcOffset;
        std::vector<std::unique_ptr<MatchCommand>> mPattern;
    };

private:
    bool plausible(const Packet& record);
    // Drops the stretch from p up to the next position at which the sport's pattern matches and
    // returns that position, or the size when none does.
    unsigned int cut(unsigned int p);
    void append(const unsigned char* end);
    void finish(unsigned int end);

    Util::BinaryStream mInput;
    int mVersion = -1;
    LengthTable mLengths{};
    int mSport = -1;
    std::unique_ptr<unsigned char[]> mOutputBuffer;
    Util::BinaryStream mOutput;
    const unsigned char* mRunStart;
    std::unique_ptr<PatternMatcher> mMatcher;

    unsigned char* mData;
    unsigned int mSize;
    bool mUsed = false;
};

class RepairWorkout::PatternMatcher::MatchCommand
{
public:
    virtual ~MatchCommand();
    // Reads at the stream's position plus an offset and leaves the position as it was, unless
    // the command's purpose is to move it.
    virtual bool match(Util::BinaryStream& stream, const PatternMatcher& matcher) = 0;
};
}
