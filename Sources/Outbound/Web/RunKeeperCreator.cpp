/*
 * Builds the RunKeeper fitness-activity object for one sport segment, with sportType supplying
 * type, secondary type and equipment. The samples are walked once. Each kept sample adds a path
 * point when its position is valid, plus entries to the calorie, heart-rate and distance series.
 * All entries are stamped with seconds from the segment start, less any removed pause time. Totals
 * come from the summary packet, the average heart rate from a SummaryTracker over the kept
 * samples, and the styled writer prints the result.
 */
#include "Outbound/Web/RunKeeperCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <json/json.h>

#include <vector>

namespace
{
// A null secondaryType leaves secondary_type out. A null equipment uses mEquipment, which is
// "None" by default.
struct SportType
{
    const char* type;
    const char* secondaryType;  // null: none
    const char* equipment;      // null: the creator's own
};

SportType sportType(int sport)
{
    switch (sport)
    {
    case 0:
        return {"Running", nullptr, nullptr};
    case 1:
        return {"Cycling", nullptr, nullptr};
    case 2:
        return {"Swimming", nullptr, nullptr};
    case 7:
        return {"Running", nullptr, "Treadmill"};
    case 8:
        return {"Other", "Stridely Freestyle", nullptr};
    case 9:
        return {"Other", "Stridely Gym", nullptr};
    case 10:
        return {"Hiking", nullptr, nullptr};
    case 11:
        return {"Cycling", nullptr, "Stationary Bike"};
    default:
        return {"Other", nullptr, nullptr};
    }
}

// One series entry of the form {"timestamp": t, name: value}.
Json::Value timedValue(double timestamp, const char* name, double value)
{
    Json::Value entry(Json::objectValue);
    entry["timestamp"] = timestamp;
    entry[name] = value;
    return entry;
}
}

RunKeeperCreator::RunKeeperCreator()
    : mEquipment("None"), mPostToFacebook(false), mPostToTwitter(false), mRemovePauses(false)
{
}

RunKeeperCreator::~RunKeeperCreator() = default;

void RunKeeperCreator::setRemovePauses(bool removePauses)
{
    mRemovePauses = removePauses;
}

bool RunKeeperCreator::create(std::string& out, const Workout::WorkoutInfo& workout, int sportIndex)
{
    if (sportIndex < 0 || sportIndex >= workout.getSportCount())
        return false;
    // The samples are a cache built on first use; reading them does not change the activity.
    const Workout::WorkoutInfo& activity = workout;

    Json::Value root(Json::objectValue);
    const SportType type = sportType(workout.getSport(sportIndex));
    root["type"] = type.type;
    if (type.secondaryType != nullptr)
        root["secondary_type"] = type.secondaryType;

    // The UTC start is moved by the UTC offset and then formatted with formatUtc, so the text
    // shows local time without a zone.
    Util::DateTime localStart = workout.getStartTime(sportIndex);
    localStart.addSeconds(workout.getUtcOffset());
    root["start_time"] = localStart.formatUtc("%a, %d %b %Y %H:%M:%S");
    root["equipment"] = type.equipment != nullptr ? std::string(type.equipment) : mEquipment;
    root["notes"] = mNotes;

    const std::int64_t start = workout.getStartTime(sportIndex).getSeconds();
    std::vector<Workout::GpsGap> gaps;
    workout.getGpsGaps(gaps, sportIndex);
    const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
    const Workout::SampleFlags& flags = activity.getSampleFlags(sportIndex);
    SummaryTracker tracker;

    Json::Value path(Json::arrayValue);
    Json::Value calories(Json::arrayValue);
    Json::Value heartRates(Json::arrayValue);
    Json::Value distances(Json::arrayValue);
    const char* pointType = "gps";
    std::int64_t pauseShift = 0;
    std::int64_t last = 0;
    std::size_t gap = 0;

    for (const Workout::Sample& sample : samples)
    {
        const std::int64_t time = sample.time.getSeconds();
        // pauseShift holds the pause time already removed, so later samples close up over it.
        const std::int64_t relative = time - pauseShift - start;
        // Drops samples whose time does not advance, including ones pulled back by pause removal.
        // While last is 0, nothing is dropped. Skipped samples reach neither the series nor the
        // tracker.
        if (last != 0 && relative <= last)
            continue;
        last = relative;
        tracker.update(sample);

        // Only TRACE_RESUMED gaps mark points or shift time.
        if (gap < gaps.size() && gaps[gap].kind == Workout::TRACE_RESUMED)
        {
            const std::int64_t from = gaps[gap].from.getSeconds();
            const std::int64_t to = gaps[gap].to.getSeconds();
            // The end is tested first, so a gap whose from equals its to only marks a resume.
            if (time == to)
            {
                if (!mRemovePauses)
                    pointType = "resume";
            }
            else if (time == from)
            {
                if (!mRemovePauses)
                    pointType = "pause";
                else if (to != from)
                    pauseShift += to - from - 1;
            }
        }

        const double timestamp = static_cast<double>(relative);
        if (sample.position.isValid())
        {
            Json::Value point(Json::objectValue);
            point["timestamp"] = timestamp;
            point["type"] = pointType;
            point["latitude"] = sample.position.getLatitude();
            point["longitude"] = sample.position.getLongitude();
            point["altitude"] = sample.position.getElevation();
            path.append(point);
            // A pause or resume mark waits for the next sample with a valid position, then is
            // cleared.
            pointType = "gps";
        }
        if (flags.hasCalories)
            calories.append(timedValue(timestamp, "calories", static_cast<double>(sample.calories)));
        // A heart rate of 0 writes no entry.
        if (sample.heartRate != 0)
            heartRates.append(timedValue(timestamp, "heart_rate", static_cast<double>(sample.heartRate)));
        if (flags.hasDistance)
            distances.append(timedValue(timestamp, "distance", static_cast<double>(sample.distance)));

        // The cursor moves on at the end time of the current gap, whatever its kind.
        if (gap < gaps.size() && time == gaps[gap].to.getSeconds())
            ++gap;
    }

    if (!path.empty())
        root["path"] = path;
    if (!calories.empty())
        root["calories"] = calories;
    if (!heartRates.empty())
        root["heart_rate"] = heartRates;
    if (!distances.empty())
        root["distance"] = distances;

    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    if (summaryIndex != -1)
    {
        Workout::Packet summary;
        workout.getPacket(summary, summaryIndex, -1);
        root["total_calories"] = Json::UInt(summary.workoutSummary.calories);
        // The summary distance is truncated to an unsigned integer.
        root["total_distance"] = Json::UInt(static_cast<unsigned int>(summary.workoutSummary.distance));
        root["duration"] = Json::UInt(summary.workoutSummary.duration);
    }
    if (flags.hasHeartRate)
        root["average_heart_rate"] = Json::Int(static_cast<int>(tracker.getAverageHeartRate()));

    // Indexing an absent path creates a null member of size 0, which removeMember drops again. A
    // single point is dropped as well.
    if (root["path"].size() < 2)
    {
        root.removeMember("path");
    }
    else
    {
        // These overwrite any pause or resume mark on the first and last points.
        root["path"][0]["type"] = "start";
        root["path"][root["path"].size() - 1]["type"] = "end";
    }
    root["post_to_facebook"] = mPostToFacebook;
    root["post_to_twitter"] = mPostToTwitter;

    JsonText::StyledWriter writer;
    out = writer.write(root);
    return true;
}
