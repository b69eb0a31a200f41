/*
 * Builds the Endomondo JSON for one sport segment. It walks the segment's samples once, feeding
 * each one to a SummaryTracker for the totals and turning it into a point, then adds the summary
 * packet's distance and duration. Finally it marks start and stop and writes compact text with 7
 * digits of precision.
 */
#include "Outbound/Web/EndomondoCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <json/json.h>

#include <vector>

namespace
{
const char* const TIME_FORMAT = "%Y-%m-%d %H:%M:%S UTC";
// 3.6 as the single-precision number the service's km/h were always computed with.
constexpr double KMH_PER_MS = 3.5999999046325684;

// Maps sport codes to the service's sport names; any code not listed gives "Other".
const char* sportText(int sport)
{
    switch (sport)
    {
    case 0: return "running";
    case 1:
    case 11: return "cycling_sport";
    case 2:
    case 3: return "swimming";
    case 7: return "treadmill_running";
    case 10: return "hiking";
    case 4:
    case 5:
    case 8:
    case 9:
    case 99: return "other";
    default: return "Other";
    }
}
}

EndomondoCreator::EndomondoCreator(const std::string& deviceId)
    : mDeviceId(deviceId)
{
}

EndomondoCreator::~EndomondoCreator() = default;

bool EndomondoCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& workout)
{
    Json::Value root(Json::objectValue);
    root["device_id"] = mDeviceId;
    root["sport"] = sportText(workout.getSport(sportIndex));
    root["start_time"] = workout.getStartTime(0).formatUtc(TIME_FORMAT);

    std::vector<Workout::GpsGap> gaps;
    workout.getGpsGaps(gaps, sportIndex);
    // The samples are a cache that the model fills on first request.
    const std::vector<Workout::Sample>& samples = workout.getSamples(sportIndex);

    SummaryTracker tracker;
    Json::Value points(Json::arrayValue);
    bool paused = false;
    // g is the current entry of gaps; the walk relies on the gaps being in time order and on their
    // ends falling exactly on sample times.
    std::size_t g = 0;
    for (const Workout::Sample& sample : samples)
    {
        // Every sample counts toward the totals, including those dropped inside a pause.
        tracker.update(sample);
        Json::Value point(Json::objectValue);
        point["time"] = sample.time.formatUtc(TIME_FORMAT);
        if (sample.position.isValid())
        {
            point["lat"] = sample.position.getLatitude();
            point["lng"] = sample.position.getLongitude();
            point["alt"] = sample.position.getElevation();
        }
        if (sample.heartRate != 0)
            point["hr"] = sample.heartRate;
        if (sample.cadenceValid)
            point["cad"] = static_cast<int>(sample.cadence);

        // Only a TRACE_RESUMED gap emits markers. For example, a gap from :05 to :20 appends :05
        // marked pause, drops :06 to :19, and appends :20 marked resume.
        if (g < gaps.size() && gaps[g].kind == Workout::TRACE_RESUMED)
        {
            if (sample.time == gaps[g].to)
            {
                point["inst"] = "resume";
                paused = false;
                points.append(point);
            }
            else if (sample.time == gaps[g].from)
            {
                point["inst"] = "pause";
                paused = true;
                points.append(point);
            }
            else if (!paused)
            {
                points.append(point);
            }
        }
        else if (!paused)
        {
            points.append(point);
        }
        // A gap's end moves on to the next gap whatever its kind, so gaps of other kinds are
        // passed over without markers.
        if (g < gaps.size() && sample.time == gaps[g].to)
            ++g;
    }

    if (tracker.hasSpeed())
        root["speed_max"] = static_cast<double>(tracker.getMaxSpeed()) * KMH_PER_MS;
    if (tracker.hasHeartRate())
    {
        root["heart_rate_avg"] = static_cast<int>(tracker.getAverageHeartRate());
        root["heart_rate_max"] = tracker.getMaxHeartRate();
    }
    if (tracker.getSteps() != 0)
        root["steps_total"] = tracker.getSteps();
    if (tracker.getCalories() != 0)
        root["calories_total"] = tracker.getCalories();
    if (tracker.hasCadence())
    {
        root["cadence_avg"] = static_cast<int>(tracker.getAverageCadence());
        root["cadence_max"] = static_cast<int>(tracker.getMaxCadence());
    }
    if (tracker.hasElevation())
    {
        root["ascent_total"] = tracker.getAscent();
        root["descent_total"] = tracker.getDescent();
        root["altitude_min"] = tracker.getMinElevation();
        root["altitude_max"] = tracker.getMaxElevation();
    }

    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    // Distance and duration come from the segment's summary packet, and only when the segment has
    // one (its index is not negative).
    if (summaryIndex >= 0)
    {
        Workout::Packet summary;
        workout.getPacket(summary, summaryIndex, -1);
        root["distance_total"] = static_cast<double>(summary.workoutSummary.distance) / 1000.0;
        root["duration_total"] = static_cast<Json::UInt>(summary.workoutSummary.duration);
    }

    // Returning here leaves out unchanged. Otherwise start and stop overwrite any pause or resume
    // mark on the two end points.
    if (points.size() < 2)
        return false;
    points[0]["inst"] = "start";
    points[points.size() - 1]["inst"] = "stop";
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& point : points)
    {
        // A point holding only its time is dropped; the first and last points always carry inst,
        // so they stay.
        if (point.size() > 1)
            kept.append(point);
    }
    root["points"] = kept;

    JsonText::FastWriter writer;
    writer.setDefaultPrecision(7);
    out = writer.write(root);
    return true;
}
