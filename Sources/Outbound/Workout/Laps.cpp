/*
 * Walks one sport segment's records through the workout iterator and turns them into laps, resumed
 * pauses and pool lengths. Each walk feeds its STATE_CHANGE records to its own PauseClock, so lap
 * elapsed times and pause lists come from the same accounting. collectPauses and
 * collectSwimLengths move watch-second times to UTC by subtracting the workout's UTC offset.
 * collectLaps counts from the segment start and closes with a stretch built from the last sample
 * and the segment summary.
 */
#include "Outbound/Workout/Laps.h"

#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr std::uint8_t STATE_IN_WORKOUT = 1;
constexpr std::uint8_t STATE_PAUSED = 2;
constexpr std::uint8_t STATE_AUTO_IN_WORKOUT = 51;

// Adds up the manual pauses of a segment. Auto-pauses do not open a pause; a resume counts only
// the pause that it closes, so an auto-resume later on adds nothing. Returns true when the change
// closed a pause, which `last` then holds (watch seconds).
class PauseClock
{
public:
    bool stateChange(const Workout::Records::StateChange& change)
    {
        if (change.state == STATE_PAUSED)
        {
            // A second pause before any resume moves the start to the later one, so only the time
            // from that pause counts.
            mPauseStart = change.time;
        }
        else if ((change.state == STATE_IN_WORKOUT || change.state == STATE_AUTO_IN_WORKOUT) && mPauseStart != 0)
        {
            mLast.from = mPauseStart;
            mLast.to = change.time;
            // A pause at watch second 100 followed by a resume at 160 adds 60 seconds.
            mPaused += mLast.to - mLast.from;
            mPauseStart = 0;
            return true;
        }
        return false;
    }

    std::int64_t paused() const { return mPaused; }
    const Workout::Pause& last() const { return mLast; }
    // Only the sum is cleared; a pause still open keeps its start and is counted after the reset
    // once it is resumed.
    void reset() { mPaused = 0; }

private:
    std::int64_t mPauseStart = 0;  // watch seconds, 0 when not paused
    std::int64_t mPaused = 0;
    Workout::Pause mLast;
};
}

bool collectLaps(int sportIndex, std::vector<Workout::Lap>& laps, const Workout::WorkoutInfo& workout, bool addWhenNone,
                 bool addFinal)
{
    const std::int64_t segmentStart = workout.getStartTime(sportIndex).getSeconds();
    Position lastPosition;
    PauseClock pauses;

    for (Workout::WorkoutInfo::Iterator it(workout, sportIndex); !it.atEnd(); it.next())
    {
        const Workout::Packet packet = it.getPacket();
        // The last place known: an update without a fix has no position.
        if (it.isGpsUpdate())
        {
            const Position position = it.getSmoothedPosition();
            if (position.isValid())
                lastPosition = position;
        }
        if (packet.tag() == Workout::Tag::STATE_CHANGE)
        {
            pauses.stateChange(packet.stateChange);
        }
        else if (packet.tag() == Workout::Tag::LAP_COMPLETION && it.isInWorkout())
        {
            Workout::Lap lap;
            lap.activeTime = packet.lapCompletion.activeTime;
            // An active time of 300 s with 60 s paused so far gives elapsed 360; a pause still
            // open at the lap is not counted.
            lap.elapsedTime = lap.activeTime + pauses.paused();
            lap.endPosition = lastPosition;
            lap.calories = packet.lapCompletion.calories;
            lap.distance = packet.lapCompletion.distance;
            laps.push_back(lap);
        }
    }

    const std::vector<Workout::Sample>& samples = workout.getSamples(sportIndex);
    const std::int64_t end = samples.empty() ? 0 : samples.back().time.getSeconds() - segmentStart;

    Workout::Lap rest;
    // A last sample 500 s after the segment start with 60 s paused gives active 440 and elapsed
    // 500; with no samples, end is 0.
    rest.activeTime = end - pauses.paused();
    rest.elapsedTime = end;
    rest.endPosition = lastPosition;
    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    // Without a summary, the stretch keeps 0 calories and 0 metres.
    if (summaryIndex >= 0)
    {
        Workout::Packet summary;
        workout.getPacket(summary, summaryIndex, -1);
        rest.calories = summary.workoutSummary.calories;
        rest.distance = summary.workoutSummary.distance;
    }

    // At most one of these two appends happens: the first needs laps already, the second needs
    // none.
    if (addFinal && !laps.empty() && laps.back().elapsedTime < end)
        laps.push_back(rest);
    if (addWhenNone && laps.empty())
        laps.push_back(rest);
    return true;
}

void collectPauses(int sportIndex, std::vector<Workout::Pause>& pauses, const Workout::WorkoutInfo& workout)
{
    const std::int64_t offset = workout.getUtcOffset();
    PauseClock clock;
    for (Workout::WorkoutInfo::Iterator it(workout, sportIndex); !it.atEnd(); it.next())
    {
        const Workout::Packet packet = it.getPacket();
        // With a workout UTC offset of 3600, a pause from watch second 10000 to 10060 is stored as
        // 6400 to 6460.
        if (packet.tag() == Workout::Tag::STATE_CHANGE && clock.stateChange(packet.stateChange))
            pauses.push_back({clock.last().from - offset, clock.last().to - offset});
    }
}

bool collectSwimLengths(int sportIndex, std::vector<Workout::SwimLength>& lengths, const Workout::WorkoutInfo& workout)
{
    const std::int64_t offset = workout.getUtcOffset();
    Workout::SwimLength length;
    // The first length starts at the segment start, not at its first record.
    length.startTime = workout.getStartTime(sportIndex).getSeconds();
    std::uint32_t counter = 0;
    PauseClock pauses;

    for (Workout::WorkoutInfo::Iterator it(workout, sportIndex); !it.atEnd(); it.next())
    {
        const Workout::Packet packet = it.getPacket();
        if (packet.tag() == Workout::Tag::STATE_CHANGE)
        {
            pauses.stateChange(packet.stateChange);
            continue;
        }
        if (packet.tag() != Workout::Tag::SWIM_WORKOUT || !it.isInWorkout())
            continue;

        const Workout::Records::SwimWorkout& record = packet.swimWorkout;
        const std::int64_t time = static_cast<std::int64_t>(record.time) - offset;
        // counter rises by one for each change of lengthNumber, so the first record with a new
        // number opens a new length.
        if (record.lengthNumber != counter)
        {
            // The first record of the next length closes the current one.
            if (length.endTime != 0)
            {
                // The closed length takes the cumulative distance of the next length's first
                // record: if its own last record read 24 m and the next one reads 25 m, it is
                // stored with 25 m.
                length.distance = record.distance;
                lengths.push_back(length);
                length.startTime = time;
                // Paused time is summed anew for each length.
                pauses.reset();
            }
            ++counter;
        }
        length.endTime = time;
        length.distance = record.distance;
        // A damaged file can carry any count: add without overflowing.
        length.strokes = static_cast<int>(std::min<std::int64_t>(
            std::numeric_limits<int>::max(), static_cast<std::int64_t>(length.strokes) + record.strokes));
        length.paused = pauses.paused();
        length.calories = record.calories;
    }
    return !lengths.empty();
}
