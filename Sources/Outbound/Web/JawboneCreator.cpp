/*
 * Builds the service's query parameters for one sport segment from that segment's WORKOUT_SUMMARY
 * record. The parameters are start and end times, time zone, calories, distance and a fixed
 * intensity, plus a starting place when the segment has GPS and its first sample has a valid
 * position.
 */
#include "Outbound/Web/JawboneCreator.h"

#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Zonekeeper/TimeZones.h"

JawboneCreator::~JawboneCreator() = default;

// Sport codes not listed here all map to "8".
const char* JawboneCreator::subType(int sport)
{
    switch (sport)
    {
    case 0:
    case 7:
        return "2";
    case 1:
        return "14";
    case 2:
    case 3:
        return "13";
    case 4:
    case 5:
    case 10:
        return "24";
    case 11:
        return "26";
    default:
        return "8";
    }
}

bool JawboneCreator::create(Parameters& parameters, int sportIndex, const Workout::WorkoutInfo& workout)
{
    // Leaving at this point, before any emplace_back, is what keeps a failed call from appending
    // anything.
    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    if (summaryIndex == -1)
        return false;
    Workout::Packet summary;
    workout.getPacket(summary, summaryIndex, -1);

    // The end time is the start plus the summary's duration in whole seconds: a start of 1000 with
    // a duration of 1800 gives 2800.
    const long long start = workout.getStartTime(sportIndex).getSeconds();
    const long long end = start + static_cast<long long>(summary.workoutSummary.duration);
    // When the UTC offset has no zone name, "GMT" is sent instead.
    std::string zone = TimeZones::getTimeZoneName(workout.getUtcOffset());
    if (zone.empty())
        zone = "GMT";

    parameters.emplace_back("sub_type", subType(workout.getSport(sportIndex)));
    parameters.emplace_back("time_created", Util::toText(start));
    parameters.emplace_back("time_completed", Util::toText(end));
    parameters.emplace_back("tz", zone);
    // Calories are cast to int, so any fractional part is dropped.
    parameters.emplace_back("calories", Util::toText(static_cast<int>(summary.workoutSummary.calories)));
    parameters.emplace_back("distance", Util::toText(summary.workoutSummary.distance));
    parameters.emplace_back("intensity", "3");

    if (workout.hasGps(sportIndex))
    {
        // The samples are a cache built on first use; reading them does not change the activity.
        const std::vector<Workout::Sample>& samples = workout.getSamples(sportIndex);
        // With no samples, or an invalid first position, the parameters are still complete, only
        // without a place.
        if (!samples.empty() && samples.front().position.isValid())
        {
            const Position& place = samples.front().position;
            parameters.emplace_back("place_lat", Util::toText(place.getLatitude()));
            parameters.emplace_back("place_lon", Util::toText(place.getLongitude()));
        }
    }
    return true;
}
