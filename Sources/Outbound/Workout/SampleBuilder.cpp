// The per-second samples of a sport segment, built from its records and smoothed positions.

#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/NumberCast.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace Workout
{
namespace
{
constexpr std::uint8_t STATE_IN_WORKOUT = 1;
constexpr std::uint8_t STATE_PAUSED = 2;
constexpr std::uint8_t STATE_AUTO_IN_WORKOUT = 51;
constexpr std::uint8_t STATE_AUTO_PAUSED = 52;
constexpr int SPORT_CYCLING = 1;

// Pace and second speed arrive with the version that added the speed value to WORKOUT_UPDATE.
constexpr int FIRST_VERSION_WITH_PACE = 3;

// Samples by UTC second; a second recorded twice carries what both records measured. Records come
// in time order almost always, so the seconds past the last one are appended to a sorted vector;
// the rare second that comes late goes into a map of its own, so that even a file of seconds
// out of order costs no more than a map of them all would.
class SampleMap
{
public:
    explicit SampleMap(std::size_t expected) { mInOrder.reserve(expected); }

    bool has(std::int64_t second) const { return find(second) != nullptr; }
    const Sample& at(std::int64_t second) const
    {
        const Sample* found = find(second);
        if (found == nullptr)
            throw std::out_of_range("no sample at second " + std::to_string(second));
        return *found;
    }

    void insert(const Sample& sample)
    {
        const std::int64_t second = sample.time.getSeconds();
        if (mInOrder.empty() || mInOrder.back().time.getSeconds() < second)
        {
            mInOrder.push_back(sample);
            return;
        }
        if (Sample* found = find(second))
        {
            found->merge(sample);
            return;
        }
        mLate.emplace(second, sample);
    }

    // A copy of the sample at `from`, if any, moved to `to`.
    void copy(std::int64_t from, std::int64_t to)
    {
        if (!has(from))
            return;
        Sample moved = at(from);
        moved.time = Util::DateTime(to);
        insert(moved);
    }

    std::vector<Sample> toVector()
    {
        if (mLate.empty())
            return std::move(mInOrder);
        std::vector<Sample> samples;
        samples.reserve(mInOrder.size() + mLate.size());
        auto late = mLate.begin();
        for (const Sample& sample : mInOrder)
        {
            for (; late != mLate.end() && late->first < sample.time.getSeconds(); ++late)
                samples.push_back(late->second);
            samples.push_back(sample);
        }
        for (; late != mLate.end(); ++late)
            samples.push_back(late->second);
        return samples;
    }

private:
    // The two hold different seconds: a second goes into the map only when the vector lacks it,
    // and the vector only takes seconds past all it holds, hence past every second of the map.
    Sample* find(std::int64_t second)
    {
        return const_cast<Sample*>(static_cast<const SampleMap*>(this)->find(second));
    }
    const Sample* find(std::int64_t second) const
    {
        if (!mInOrder.empty() && mInOrder.back().time.getSeconds() == second)
            return &mInOrder.back();
        const auto inOrder = std::lower_bound(
            mInOrder.begin(), mInOrder.end(), second,
            [](const Sample& sample, std::int64_t value) { return sample.time.getSeconds() < value; });
        if (inOrder != mInOrder.end() && inOrder->time.getSeconds() == second)
            return &*inOrder;
        const auto late = mLate.find(second);
        return late != mLate.end() ? &late->second : nullptr;
    }

    std::vector<Sample> mInOrder;
    std::map<std::int64_t, Sample> mLate;
};

// A swim record's distance is that of the lengths done before it; spread each length over its
// seconds so that the distance grows within the length too.
float swimDistance(const Records::SwimWorkout& record, std::int64_t time, const std::vector<SwimLength>& lengths)
{
    float distance = record.distance;
    if (record.lengthNumber >= lengths.size())
        return distance;
    const SwimLength& length = lengths[record.lengthNumber];
    const int previous = record.lengthNumber == 0 ? 0 : Util::saturatingCast<int>(lengths[record.lengthNumber - 1].distance);
    const std::int64_t seconds = length.endTime - length.startTime + 1;
    if (seconds <= 0)
        return distance;
    distance += static_cast<float>(static_cast<double>(time - length.startTime + 1)
                                   * static_cast<double>(length.distance - static_cast<float>(previous))
                                   / static_cast<double>(seconds));
    return distance;
}

// Speed and pace from the change of distance, for sources that record distance alone.
void deriveSpeedAndPace(std::vector<Sample>& samples)
{
    std::int64_t previousTime = samples.front().time.getSeconds();
    float previousDistance = 0.0f;
    for (Sample& sample : samples)
    {
        const std::int64_t time = sample.time.getSeconds();
        const float dt = static_cast<float>(time - previousTime);
        const float dd = sample.distance - previousDistance;
        if (!sample.speedValid)
        {
            sample.speed = dt != 0.0f ? dd / dt : 0.0f;
            sample.speedValid = true;
        }
        if (!sample.paceValid)
        {
            if (dd != 0.0f)
            {
                sample.pace = (dt * 1000.0f / dd) / 60.0f;
                sample.secondSpeed = dt != 0.0f ? dd / dt : 0.0f;
            }
            else
            {
                sample.pace = 0.0f;
                sample.secondSpeed = 0.0f;
            }
            sample.paceValid = true;
        }
        previousTime = time;
        previousDistance = sample.distance;
    }
}
}

void WorkoutInfo::buildSamples(int sportIndex) const
{
    const SportSegment& target = getSegment(sportIndex);
    SampleFlags& flags = *target.sampleFlags;
    const std::int64_t offset = getUtcOffset();
    const int sport = target.sport;
    const bool withPace = getFileVersion() >= FIRST_VERSION_WITH_PACE;

    std::vector<SwimLength> lengths;
    collectSwimLengths(sportIndex, lengths, *this);

    // About one sample a GPS update, and a few around each pause; sensor-only sports grow the
    // vector as they go.
    const std::size_t updates = target.acceptedUpdates.size();
    SampleMap map(updates + updates / 16 + 64);
    std::int64_t last = getStartTime(sportIndex).getSeconds();
    bool resumePending = false;
    std::uint32_t lastSteps = 0;
    float lastDistance = 0.0f;
    bool noCadenceYet = true;

    for (Iterator it(*this, sportIndex); !it.atEnd(); it.next())
    {
        const Packet packet = it.getPacket();
        Sample sample;

        if (packet.tag() == Tag::STATE_CHANGE)
        {
            const std::uint8_t state = packet.stateChange.state;
            if (state == STATE_IN_WORKOUT || state == STATE_AUTO_IN_WORKOUT)
            {
                resumePending = true;
            }
            else if ((state == STATE_PAUSED || state == STATE_AUTO_PAUSED) && map.has(last))
            {
                // Hold the last values for one second so that the pause shows as a flat stretch.
                sample = map.at(last);
                sample.time = Util::DateTime(last + 1);
            }
        }
        else if (it.isGpsUpdate())
        {
            const Records::WorkoutUpdate& update = packet.workoutUpdate;
            sample.time = it.getGpsTime();
            sample.position = it.getSmoothedPosition();
            sample.speed = static_cast<float>(update.speed / 102.0);
            sample.speedValid = true;
            sample.calories = update.calories;
            flags.hasCalories = true;
            flags.hasSpeed = true;
            if (withPace)
            {
                sample.pace = sample.speed != 0.0f ? 1000.0f / (sample.speed * 60.0f) : 0.0f;
                sample.secondSpeed = update.speedValue;
                sample.paceValid = true;
                flags.hasPace = true;
                sample.distance = update.distance != 0.0f
                                      ? update.distance
                                      : lastDistance + static_cast<float>(update.distanceIncrement / 10.0);
                lastDistance = sample.distance;
                flags.hasDistance = true;
                if (sport == SPORT_CYCLING)
                {
                    sample.cadence = update.cycles;
                    sample.cadenceValid = true;
                    flags.hasCadence = true;
                    if (update.cycles != 0)
                        noCadenceYet = false;
                }
                else
                {
                    sample.steps = update.cycles;
                    flags.hasSteps = true;
                }
            }
            ++flags.gpsSampleCount;
        }
        else if (it.isInWorkout())
        {
            switch (packet.tag())
            {
            case Tag::HEARTRATE_VALUE:
                sample.time = Util::DateTime(last);
                sample.heartRate = packet.heartRateValue.heartRate;
                flags.hasHeartRate = true;
                break;
            case Tag::TREADMILL_UPDATE:
            {
                const Records::TreadmillUpdate& record = packet.treadmillUpdate;
                sample.time = Util::DateTime(static_cast<std::int64_t>(record.time) - offset);
                sample.calories = record.calories;
                sample.distance = record.distance;
                sample.steps = static_cast<float>(record.steps - lastSteps);
                lastSteps = record.steps;
                flags.hasSteps = true;
                flags.hasCalories = true;
                flags.hasDistance = true;
                break;
            }
            case Tag::SPEED_LOG:
                sample.time = Util::DateTime(last);
                sample.distance = packet.speedLog.distance;
                sample.speed = packet.speedLog.speed;
                sample.speedValid = true;
                flags.hasDistance = true;
                flags.hasSpeed = true;
                break;
            case Tag::SWIM_WORKOUT:
            {
                const Records::SwimWorkout& record = packet.swimWorkout;
                const std::int64_t time = static_cast<std::int64_t>(record.time) - offset;
                sample.time = Util::DateTime(time);
                sample.calories = record.calories;
                sample.cycles = static_cast<int>(record.strokes);
                sample.cyclesValid = true;
                sample.swimValue = record.a;
                sample.distance = swimDistance(record, time, lengths);
                flags.hasSwimStrokes = true;
                flags.hasCalories = true;
                flags.hasDistance = true;
                break;
            }
            case Tag::VELO_PROGRESS_UPDATE:
            {
                const Records::VeloProgressUpdate& record = packet.veloProgressUpdate;
                sample.time = Util::DateTime(static_cast<std::int64_t>(record.time) - offset);
                sample.distance = record.distance;
                sample.calories = record.calories;
                sample.cadence = record.cadence;
                sample.cadenceValid = true;
                if (record.cadence != 0)
                    noCadenceYet = false;
                flags.hasCadence = true;
                flags.hasCalories = true;
                flags.hasDistance = true;
                break;
            }
            case Tag::GYM_PROGRESS_UPDATE:
            {
                const Records::GymProgressUpdate& record = packet.gymProgressUpdate;
                sample.time = Util::DateTime(static_cast<std::int64_t>(record.time) - offset);
                sample.calories = record.calories;
                sample.steps = static_cast<float>(record.steps - lastSteps);
                lastSteps = record.steps;
                flags.hasSteps = true;
                break;
            }
            default:
                break;
            }
        }

        if (sample.time.isEmpty())
            continue;
        if (resumePending)
        {
            // The second before the first sample after a resume repeats the values held
            // during the pause.
            map.copy(last, sample.time.getSeconds() - 1);
            resumePending = false;
        }
        map.insert(sample);
        last = sample.time.getSeconds();
    }

    std::vector<Sample> samples = map.toVector();

    // A bike without a cadence sensor writes 0 into every update.
    if (flags.hasCadence && noCadenceYet)
    {
        for (Sample& sample : samples)
            sample.cadenceValid = false;
        flags.hasCadence = false;
    }

    if (!samples.empty())
    {
        flags.distanceFactor = getDistanceFactor(sportIndex, samples.back().distance);
        if (flags.distanceFactor != 1.0f)
        {
            for (Sample& sample : samples)
                sample.distance *= flags.distanceFactor;
        }
        if (flags.hasDistance && (!flags.hasSpeed || !flags.hasPace))
        {
            deriveSpeedAndPace(samples);
            flags.hasSpeed = true;
            flags.hasPace = true;
        }
        if (flags.hasHeartRate)
        {
            for (std::size_t k = 1; k < samples.size(); ++k)
            {
                if (samples[k].heartRate == 0)
                    samples[k].heartRate = samples[k - 1].heartRate;
            }
        }
    }

    target.samples = std::move(samples);
}
}
