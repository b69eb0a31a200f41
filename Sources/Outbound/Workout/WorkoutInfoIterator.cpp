/*
 * Walks one segment's records from its opening STATE_CHANGE up to its exclusive end record,
 * reading each record once into a cached packet. Each call to next first books the record being
 * left: it raises the GPS update count and the last GPS time, or keeps the record's sensor time.
 * It then moves on and refreshes the in-workout flag. isGpsUpdate compares the current record with
 * the segment's accepted update at the running count, so the records must be visited in order,
 * with no step skipped.
 */
#include "Outbound/Workout/WorkoutFile.h"
#include "Outbound/Workout/WorkoutInfo.h"

namespace Workout
{
namespace
{
// The codes named IN_WORKOUT and AUTO_IN_WORKOUT in the state table.
bool isInWorkoutState(std::uint8_t state) { return state == 1 || state == 51; }

// The watch time of the records that carry one; 0 for every other record.
std::uint32_t sensorTime(const Packet& packet)
{
    switch (packet.tag())
    {
    case Tag::CADENCE_SENSOR_VALUE:
        return packet.cadenceSensorValue.time;
    case Tag::TREADMILL_UPDATE:
        return packet.treadmillUpdate.time;
    case Tag::SWIM_WORKOUT:
        return packet.swimWorkout.time;
    case Tag::VELO_PROGRESS_UPDATE:
        return packet.veloProgressUpdate.time;
    case Tag::GYM_PROGRESS_UPDATE:
        return packet.gymProgressUpdate.time;
    default:
        return 0;
    }
}
}

WorkoutInfo::Iterator::Iterator(const WorkoutInfo& info, int sportIndex)
    : mInfo(info), mSportIndex(sportIndex), mSegment(info.getSegment(sportIndex)), mRecord(mSegment.firstRecord),
      mLastGpsTime(info.getStartTime(sportIndex).getSeconds()),
      mLastSensorTime(info.getLocalStartTime(sportIndex).getSeconds())
{
    // Not through the virtual slots: a subclass is not built yet.
    load();
    // The segment's first record is the STATE_CHANGE that opened it, so its state decides whether
    // the walk starts inside the workout.
    mInWorkout = mPacket.tag() == Tag::STATE_CHANGE && isInWorkoutState(mPacket.stateChange.state);
}

void WorkoutInfo::Iterator::load()
{
    mPacket = mRecord != mSegment.endRecord ? mInfo.mFile->getPacket(mRecord) : Packet();
}

WorkoutInfo::Iterator::~Iterator() = default;

bool WorkoutInfo::Iterator::atEnd() const { return mRecord == mSegment.endRecord; }

void WorkoutInfo::Iterator::next()
{
    if (atEnd())
        return;
    // Must run before mRecord moves on, since isGpsUpdate and getGpsTime read the current record.
    if (isGpsUpdate())
    {
        // Updates without a time of their own follow on one second later.
        mLastGpsTime = getGpsTime().getSeconds() + 1;
        ++mGpsUpdates;
    }
    else
    {
        const std::uint32_t time = sensorTime(getPacket());
        if (time != 0)
            mLastSensorTime = static_cast<std::int32_t>(time);
    }
    ++mRecord;
    load();
    updateState();
}

int WorkoutInfo::Iterator::getTag() const { return atEnd() ? 0 : getPacket().tag(); }

Packet WorkoutInfo::Iterator::getPacket() const
{
    return atEnd() ? Packet() : mPacket;
}

bool WorkoutInfo::Iterator::isInWorkout() const { return mInWorkout; }

bool WorkoutInfo::Iterator::isGpsUpdate() const
{
    if (atEnd() || !isInWorkout() || getTag() != Tag::WORKOUT_UPDATE)
        return false;
    // acceptedUpdates lists record indexes in order, and mGpsUpdates counts those already passed,
    // so the entry at that count is the next one expected.
    const std::vector<int>& accepted = mSegment.acceptedUpdates;
    const std::size_t entry = static_cast<std::size_t>(mGpsUpdates);
    return entry < accepted.size() && accepted[entry] == mRecord;
}

Position WorkoutInfo::Iterator::getSmoothedPosition() const
{
    if (!isGpsUpdate())
        return Position();
    return mInfo.getSmoothedPosition(mSportIndex, mGpsUpdates);
}

Util::DateTime WorkoutInfo::Iterator::getGpsTime() const
{
    if (!isGpsUpdate())
        return Util::DateTime();
    const std::int32_t time = static_cast<std::int32_t>(getPacket().workoutUpdate.time);
    // -1 marks an update without its own time, which inherits the running last GPS time.
    if (time == -1)
        return Util::DateTime(mLastGpsTime);
    return Util::DateTime(time);
}

Util::DateTime WorkoutInfo::Iterator::getTime() const
{
    if (mGpsUpdates > 0)
    {
        const std::int64_t gpsTime = getGpsTime().getSeconds();
        // getGpsTime is 0 on any record that is not a GPS update, so the last GPS time stands in.
        return Util::DateTime(gpsTime != 0 ? gpsTime : mLastGpsTime);
    }
    // Sensor times are watch-local. Example: local 10000 with offset 7200 gives UTC 2800.
    return Util::DateTime(mLastSensorTime - mInfo.getUtcOffset());
}

void WorkoutInfo::Iterator::updateState()
{
    if (atEnd())
    {
        mInWorkout = false;
        return;
    }
    const Packet packet = getPacket();
    // Other records leave the flag as it was.
    if (packet.tag() == Tag::STATE_CHANGE)
        mInWorkout = isInWorkoutState(packet.stateChange.state);
}
}
