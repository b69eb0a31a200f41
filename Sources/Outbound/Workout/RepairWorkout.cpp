/*
 * Repairs a workout file in place. The header and everything up to the workout start are kept,
 * then records are walked and runs of bytes that fail to decode or carry implausible times or
 * distances are cut out. After a bad record, cut scans forward byte by byte until a sport-specific
 * PatternMatcher recognises a good record start, and append copies only kept runs into a separate
 * output buffer. The time checks remember the last accepted time per clock, so times must rise by
 * less than an hour. repair runs once; finish copies the output back over the input and shrinks
 * both streams.
 */
#include "Outbound/Workout/RepairWorkout.h"

#include "Outbound/Workout/WorkoutException.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace Workout
{
namespace
{
// Headers with a higher version are rejected.
constexpr int NEWEST_VERSION = 8;
// State value whose state-change record marks the start of the workout and carries its sport.
constexpr std::uint8_t IN_WORKOUT = 1;
// Accepted by every time check and never remembered as the last time.
constexpr std::uint32_t NO_TIME = 0xFFFFFFFF;
constexpr std::int64_t ONE_HOUR = 3600;

// No watch recorded an activity before this. A function-local static: the language makes its
// first filling safe when two exports start at once.
std::int64_t lowerBound()
{
    // Parsed on the first call only and reused afterwards.
    static const std::int64_t bound = Util::DateTime::parse("2013-01-01 00:00:00").getSeconds();
    return bound;
}

// Moves the stream to position + offset, throwing the stream's std::range_error when that lies
// outside the data.
unsigned int seekRelative(Util::BinaryStream& stream, std::int32_t offset)
{
    const unsigned int position = stream.getPosition();
    const long long target = static_cast<long long>(position) + offset;
    if (target < 0 || target >= static_cast<long long>(stream.getSize()))
        throw std::range_error("OFFSET " + std::to_string(target) + " outside the binary stream");
    stream.seek(static_cast<unsigned int>(target));
    return position;
}

bool nonNegative(float distance) { return distance >= 0.0f; }  // false for NaN too
}

// --- Commands -------------------------------------------------------------------------------

RepairWorkout::PatternMatcher::MatchCommand::~MatchCommand() = default;

// Peeks one byte at the offset and restores the position. Converting to signed char turns 0xFF
// into -1, so a range of -1 to 3 accepts 0xFF but not 0x04.
template <typename T>
class RepairWorkout::PatternMatcher::MatchRange : public MatchCommand
{
public:
    MatchRange(T low, T high, std::int32_t offset) : mLow(low), mHigh(high), mOffset(offset) {}

    bool match(Util::BinaryStream& stream, const PatternMatcher&) override
    {
        const unsigned int position = seekRelative(stream, mOffset);
        std::uint8_t byte;
        stream >> byte;
        stream.seek(position);
        const T value = static_cast<T>(byte);
        return value >= mLow && value <= mHigh;
    }

private:
    T mLow;
    T mHigh;
    std::int32_t mOffset;
};

template <typename T>
class RepairWorkout::PatternMatcher::MatchType : public MatchCommand
{
public:
    // A range whose low and high bounds are the same value.
    MatchType(T value, std::int32_t offset) : mRange(value, value, offset) {}

    bool match(Util::BinaryStream& stream, const PatternMatcher& matcher) override
    {
        return mRange.match(stream, matcher);
    }

private:
    MatchRange<T> mRange;
};

// Reads a 32-bit time at the offset and only checks it; checkTime is const, so a match never moves
// the remembered last time.
class RepairWorkout::PatternMatcher::MatchTime : public MatchCommand
{
public:
    MatchTime(std::int32_t offset, Clock clock) : mOffset(offset), mClock(clock) {}

    bool match(Util::BinaryStream& stream, const PatternMatcher& matcher) override
    {
        const unsigned int position = seekRelative(stream, mOffset);
        std::uint32_t time;
        stream >> time;
        stream.seek(position);
        return matcher.checkTime(time, mClock);
    }

private:
    std::int32_t mOffset;
    Clock mClock;
};

// Looks for a record of the tag within the next records and moves the stream to it.
class RepairWorkout::PatternMatcher::FindPacket : public MatchCommand
{
public:
    FindPacket(std::uint8_t tag, std::int32_t limit, bool skipFirst) : mTag(tag), mLimit(limit), mSkipFirst(skipFirst)
    {
    }

    // Scans a copy, so the real stream moves only on a hit and later commands' offsets then count
    // from the found record. Each record read without a length table, so an unknown tag throws and
    // the pattern's match fails. skipFirst steps over the record at the start; the limit counts
    // examined records.
    bool match(Util::BinaryStream& stream, const PatternMatcher&) override
    {
        Util::BinaryStream scan(stream);
        Packet record;
        if (mSkipFirst)
            readPacket(scan, record, nullptr);
        for (std::int32_t i = 0; i < mLimit; ++i)
        {
            const unsigned int position = scan.getPosition();
            std::uint8_t tag;
            // Peeks the tag and rewinds so readPacket sees the whole record.
            scan >> tag;
            scan.seek(position);
            if (tag == mTag)
            {
                stream.seek(position);
                return true;
            }
            readPacket(scan, record, nullptr);
        }
        return false;
    }

private:
    std::uint8_t mTag;
    std::int32_t mLimit;
    bool mSkipFirst;
};

// --- Matchers -------------------------------------------------------------------------------

RepairWorkout::PatternMatcher::PatternMatcher(int utcOffset) : mUtcOffset(utcOffset) {}

RepairWorkout::PatternMatcher::~PatternMatcher() = default;

void RepairWorkout::PatternMatcher::add(MatchCommand* command) { mPattern.emplace_back(command); }

// Works on a copy, so the caller's position is untouched. Commands run in the order added and
// share the copy's position; any exception, such as an overrun or an unknown tag, counts as no
// match.
bool RepairWorkout::PatternMatcher::match(const Util::BinaryStream& stream)
{
    Util::BinaryStream copy(stream);
    try
    {
        for (const auto& command : mPattern)
            if (!command->match(copy, *this))
                return false;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

std::int64_t RepairWorkout::PatternMatcher::toUtc(std::uint32_t time, Clock clock) const
{
    // Treated as signed 32-bit seconds; a watch-clock time of 7200 with offset 3600 gives 3600.
    const std::int64_t seconds = static_cast<std::int32_t>(time);
    return clock == WATCH_CLOCK ? seconds - mUtcOffset : seconds;
}

bool RepairWorkout::PatternMatcher::checkTime(std::uint32_t time, Clock clock) const
{
    if (time == NO_TIME)
        return true;
    const std::int64_t utc = toUtc(time, clock);
    Util::DateTime now;
    now.setNow();
    // Times at or before the lower bound, or not before now, fail.
    if (utc <= lowerBound() || utc >= now.getSeconds())
        return false;
    // Each clock keeps its own last accepted time.
    const Util::DateTime& last = mLastAccepted[clock];
    if (last.isEmpty())
        return true;
    // With a last time of 1000, 1500 passes, 1000 fails and 4600 fails because 3600 is not under
    // one hour.
    if (last.getSeconds() >= utc)
        return false;
    return utc - last.getSeconds() < ONE_HOUR;
}

// Same test as checkTime, but an accepted real time becomes the new last time for later checks.
bool RepairWorkout::PatternMatcher::acceptTime(std::uint32_t time, Clock clock)
{
    const bool accepted = checkTime(time, clock);
    if (accepted && time != NO_TIME)
        mLastAccepted[clock] = Util::DateTime(toUtc(time, clock), 0);
    return accepted;
}

namespace
{
using Matcher = RepairWorkout::PatternMatcher;

class GPSMatcher : public Matcher
{
public:
    GPSMatcher(int utcOffset, int version) : Matcher(utcOffset)
    {
        // Below version 7 a 16-bit field sits in front of the update's time.
        const std::int32_t timeOffset = version >= 7 ? 13 : 15;
        add(new MatchType<unsigned char>(Tag::WORKOUT_UPDATE, 0));
        add(new MatchTime(timeOffset, UTC_CLOCK));
        // Searches up to 3 records after the update for a location-accuracy record.
        add(new FindPacket(Tag::LOCATION_ACCURACY, 3, true));
        // In that record, tag 1 + two errors 4 + value 1 put the third array at bytes 14 to 17;
        // each byte must read -1 to 3 as signed.
        for (std::int32_t offset = 14; offset <= 17; ++offset)
            add(new MatchRange<signed char>(-1, 3, offset));
    }
};

class SwimmingMatcher : public Matcher
{
public:
    explicit SwimmingMatcher(int utcOffset) : Matcher(utcOffset)
    {
        add(new MatchType<unsigned char>(Tag::SWIM_WORKOUT, 0));
        add(new MatchTime(1, WATCH_CLOCK));
        // Tag 1 + time 4 + distance 4 + a 1 places b at byte 10, which must be 0 to 5.
        add(new MatchRange<signed char>(0, 5, 10));
    }
};

// Treadmill, gym and indoor bike: a progress record whose time comes right after its tag.
class ProgressMatcher : public Matcher
{
public:
    ProgressMatcher(int utcOffset, std::uint8_t tag) : Matcher(utcOffset)
    {
        add(new MatchType<unsigned char>(tag, 0));
        add(new MatchTime(1, WATCH_CLOCK));
    }
};

class TreadmillMatcher : public ProgressMatcher
{
public:
    explicit TreadmillMatcher(int utcOffset) : ProgressMatcher(utcOffset, Tag::TREADMILL_UPDATE) {}
};

class GymMatcher : public ProgressMatcher
{
public:
    explicit GymMatcher(int utcOffset) : ProgressMatcher(utcOffset, Tag::GYM_PROGRESS_UPDATE) {}
};

class VeloMatcher : public ProgressMatcher
{
public:
    explicit VeloMatcher(int utcOffset) : ProgressMatcher(utcOffset, Tag::VELO_PROGRESS_UPDATE) {}
};

// Null for a sport without a pattern (GPS swimming, triathlon and its transitions, unknown).
std::unique_ptr<Matcher> matcherFor(int sport, int version, int utcOffset)
{
    switch (sport)
    {
    case 0:   // running
    case 1:   // cycling
    case 8:   // freestyle
    case 10:  // hiking
        return std::make_unique<GPSMatcher>(utcOffset, version);
    case 2:
        return std::make_unique<SwimmingMatcher>(utcOffset);
    case 7:
        return std::make_unique<TreadmillMatcher>(utcOffset);
    case 9:
        return std::make_unique<GymMatcher>(utcOffset);
    case 11:
        return std::make_unique<VeloMatcher>(utcOffset);
    default:
        return nullptr;
    }
}
}

// --- Repair ---------------------------------------------------------------------------------

RepairWorkout::RepairWorkout(unsigned char* bytes, unsigned int size)
    : mInput(bytes, size), mOutputBuffer(new unsigned char[size]), mOutput(mOutputBuffer.get(), size),
      mRunStart(bytes), mData(bytes), mSize(size)
{
}

RepairWorkout::~RepairWorkout() = default;

// A second call returns false without touching the data.
bool RepairWorkout::repair()
{
    if (mUsed)
        return false;
    mUsed = true;

    Packet record;
    int utcOffset = 0;
    try
    {
        readWatchInfo(mInput, record, mLengths);
        if (record.tag() != Tag::WATCH_INFO)
        {
            // Watches sometimes leave one stray byte in front of the header.
            ++mData;
            // The stray byte is dropped from the input, and moving the run start keeps it out of
            // the output.
            mInput = Util::BinaryStream(mData, mSize - 1);
            ++mRunStart;
            readWatchInfo(mInput, record, mLengths);
            if (record.tag() != Tag::WATCH_INFO)
                throw InvalidWorkoutException("No WATCH INFO found");
        }
        mVersion = record.watchInfo.version;
        if (mVersion > NEWEST_VERSION)
            throw InvalidWorkoutException("Version " + std::to_string(mVersion) + " not supported");
        // readPacket picks its layouts from this word.
        mInput.setUserWord(mVersion);
        mOutput.setUserWord(mVersion);
        utcOffset = record.watchInfo.utcOffset;

        // Everything up to the start of the workout is kept as it is.
        while (mSport < 0 && mInput.getPosition() < mInput.getSize())
        {
            readPacket(mInput, record, &mLengths);
            if (record.tag() == Tag::STATE_CHANGE && record.stateChange.state == IN_WORKOUT)
                mSport = record.stateChange.sport;
        }
    }
    catch (const StreamPacketException&)
    {
        return false;
    }
    catch (const std::range_error&)
    {
        return false;
    }

    mMatcher = matcherFor(mSport, mVersion, utcOffset);
    // Returning here leaves the data as it was, since finish never runs.
    if (!mMatcher)
        return false;

    const unsigned int size = mInput.getSize();
    unsigned int position = mInput.getPosition();
    try
    {
        while (position < size)
        {
            bool kept;
            try
            {
                readPacket(mInput, record, &mLengths);
                // A record that does not decode is treated like an implausible one.
                kept = plausible(record);
            }
            catch (const StreamPacketException&)
            {
                kept = false;
            }
            if (kept)
                position = mInput.getPosition();
            else
                position = cut(position);
        }
    }
    catch (const std::exception&)
    {
        // Other errors, such as the logic_error for a tag without a layout, also return false
        // before finish, so the input bytes stay unchanged.
        return false;
    }
    finish(position);
    return true;
}

// acceptTime runs first, so a time is remembered even when the distance test then rejects the
// record.
bool RepairWorkout::plausible(const Packet& record)
{
    switch (record.tag())
    {
    case Tag::WORKOUT_UPDATE:
        return mMatcher->acceptTime(record.workoutUpdate.time, PatternMatcher::UTC_CLOCK)
               && nonNegative(record.workoutUpdate.distance);
    case Tag::TREADMILL_UPDATE:
        return mMatcher->acceptTime(record.treadmillUpdate.time, PatternMatcher::WATCH_CLOCK)
               && nonNegative(record.treadmillUpdate.distance);
    case Tag::SWIM_WORKOUT:
        return mMatcher->acceptTime(record.swimWorkout.time, PatternMatcher::WATCH_CLOCK)
               && nonNegative(record.swimWorkout.distance);
    case Tag::VELO_PROGRESS_UPDATE:
        return mMatcher->acceptTime(record.veloProgressUpdate.time, PatternMatcher::WATCH_CLOCK)
               && nonNegative(record.veloProgressUpdate.distance);
    case Tag::GYM_PROGRESS_UPDATE:
        return mMatcher->acceptTime(record.gymProgressUpdate.time, PatternMatcher::WATCH_CLOCK);
    default:
        return true;
    }
}

// Keeps the run up to p, then tries each later byte. A bad record at 200 with a match at 237 drops
// bytes 200 to 236; with no match everything from p to the end is dropped.
unsigned int RepairWorkout::cut(unsigned int p)
{
    append(mData + p);
    const unsigned int size = mInput.getSize();
    for (unsigned int position = p + 1; position < size; ++position)
    {
        mInput.seek(position);
        if (mMatcher->match(mInput))
        {
            mRunStart = mData + position;
            return position;
        }
    }
    mRunStart = mData + size;
    return size;
}

// An end at or before the run start copies nothing; either way the run restarts at end.
void RepairWorkout::append(const unsigned char* end)
{
    if (end > mRunStart)
        mOutput.writeBytes(mRunStart, static_cast<unsigned int>(end - mRunStart));
    mRunStart = end;
}

// The output never exceeds the input, so it fits back over mData; both streams are rebuilt to the
// kept length with the version restored.
void RepairWorkout::finish(unsigned int end)
{
    append(mData + end);
    const unsigned int written = mOutput.getPosition();
    mOutput = Util::BinaryStream(mOutputBuffer.get(), written);
    mOutput.setUserWord(mVersion);
    if (written > 0)
        std::memcpy(mData, mOutputBuffer.get(), written);
    mInput = Util::BinaryStream(mData, written);
    mInput.setUserWord(mVersion);
}
}
