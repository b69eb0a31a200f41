/*
 * Builds the upload document for one sport segment of a workout as JSON text. create walks the
 * segment's samples once, feeding each to a SummaryTracker while appending time-stamped entries to
 * time_series, then fills aggregates from the tracker and, when the segment has one, its summary
 * packet. If setExtensionData(true) was called first, createExtensionData builds a second document
 * about the watch, settings, laps, state changes, swim lengths and race and embeds its text as a
 * string member. Both documents use the writer chosen by useCompactWriter; create also fills
 * activityName once when empty, so later calls keep the first name.
 */
#include "Outbound/Web/MMFCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Zonekeeper/TimeZones.h"
#include "Outbound/Workout/BinaryStream.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Outbound/Workout/WorkoutStrings.h"

#include <json/json.h>

#include <cstdint>
#include <memory>

namespace
{
constexpr std::uint8_t STATE_IN_WORKOUT = 1;
constexpr std::uint8_t STATE_PAUSED = 2;
// 51 % STATE_AUTO_FIRST is 1, so an automatic resume reports changeTypeId 1 with autoChangeFlag 1.
constexpr std::uint8_t STATE_AUTO_IN_WORKOUT = 51;
// State bytes from here on are the automatic variants of the states below it.
constexpr std::uint8_t STATE_AUTO_FIRST = 50;

// These values index trainingTypeName's table, 0 giving "Distance" up to 12 giving "Intervals";
// TRAINING_NONE lies outside it and reads "Unknown".
constexpr int TRAINING_NONE = -1;
constexpr int TRAINING_DISTANCE = 0;
constexpr int TRAINING_TIME = 1;
constexpr int TRAINING_CALORIES = 2;
constexpr int TRAINING_PACE = 3;
constexpr int TRAINING_HEART = 4;
constexpr int TRAINING_CADENCE = 5;
constexpr int TRAINING_RACE = 6;
constexpr int TRAINING_TIMED_LAPS = 7;
constexpr int TRAINING_DISTANCE_LAPS = 8;
constexpr int TRAINING_MANUAL_LAPS = 9;
constexpr int TRAINING_STROKE_RATE = 10;
constexpr int TRAINING_SPEED = 11;
constexpr int TRAINING_INTERVALS = 12;

// kcal to joules the way the services expect it: in single precision.
constexpr float KCAL_PER_KILOJOULE = 0.23900572955608368f;

std::unique_ptr<JsonText::Writer> makeWriter(bool compact)
{
    if (compact)
        return std::make_unique<JsonText::FastWriter>();
    return std::make_unique<JsonText::StyledWriter>();
}

// Every time-series item is a two-element array of seconds since the segment start and the value;
// distance 35.5 at 12 s is written [12,35.50] with the two places set for that path.
Json::Value entry(std::int64_t t, const Json::Value& value)
{
    Json::Value pair(Json::arrayValue);
    pair.append(Json::Int64(t));
    pair.append(value);
    return pair;
}

bool isLapTraining(int type)
{
    return type == TRAINING_TIMED_LAPS || type == TRAINING_DISTANCE_LAPS || type == TRAINING_MANUAL_LAPS;
}

// Zero pool and wheel sizes are left out. Lap trainings give laps.mode 1 for timed, 2 for distance
// and 0 for manual, with lowerBound as the value; goal and zone trainings name the metric and
// carry lowerBound, and upperBound for zones. Calories and no training add nothing, so the result
// may be an empty object.
Json::Value settingsMember(const Workout::SegmentSettings& settings)
{
    Json::Value out(Json::objectValue);
    if (settings.poolSize != 0)
        out["poolSize"] = settings.poolSize;
    if (settings.wheelSize != 0)
        out["wheelSize"] = settings.wheelSize;

    const int type = settings.trainingType;
    const char* name = trainingTypeName(type);
    switch (type)
    {
    case TRAINING_TIMED_LAPS:
    case TRAINING_DISTANCE_LAPS:
        out["laps"]["mode"] = type == TRAINING_TIMED_LAPS ? 1 : 2;
        out["laps"]["value"] = static_cast<double>(settings.lowerBound);
        break;
    case TRAINING_MANUAL_LAPS: out["laps"]["mode"] = 0; break;
    case TRAINING_DISTANCE:
    case TRAINING_TIME:
        out["training"]["goal"]["metric"] = name;
        out["training"]["goal"]["value"] = static_cast<double>(settings.lowerBound);
        break;
    case TRAINING_PACE:
    case TRAINING_HEART:
    case TRAINING_CADENCE:
    case TRAINING_SPEED:
        out["training"]["zone"]["metric"] = name;
        out["training"]["zone"]["min"] = static_cast<double>(settings.lowerBound);
        out["training"]["zone"]["max"] = static_cast<double>(settings.upperBound);
        break;
    case TRAINING_RACE: out["training"]["race"]["mmfId"] = static_cast<double>(settings.lowerBound); break;
    case TRAINING_STROKE_RATE:
    case TRAINING_INTERVALS: out["training"]["goal"]["metric"] = name; break;
    case TRAINING_CALORIES:
    case TRAINING_NONE:
    default: break;
    }
    return out;
}

// The first four bytes of activityId are read through BinaryStream as one word and stored as a
// signed race_id; the same bytes also go out whole as hex.
Json::Value raceMember(const Workout::RaceBlock& race)
{
    std::uint32_t idWord = 0;
    Util::BinaryStream stream(race.activityId.data(), static_cast<unsigned int>(race.activityId.size()));
    stream >> idWord;

    Json::Value out(Json::objectValue);
    out["race_id"] = static_cast<std::int32_t>(idWord);
    out["activity_id_bytes"] = toHexText(race.activityId.data(), race.activityId.size());
    out["target_duration"] = Json::Int64(race.targetDuration);
    out["target_distance"] = Json::Int64(static_cast<std::int64_t>(race.targetDistance));
    out["actual_duration"] = Json::Int64(race.actualDuration);
    out["description"] = race.description;
    return out;
}

// Time to first fix of the first FIRST_FIX_SUMMARY of the whole file; -1 without one.
int firstFixSeconds(const Workout::WorkoutInfo& workout)
{
    // Scans the packets in file order and stops at the first match.
    const int count = workout.getPacketCount(-1);
    Workout::Packet packet;
    for (int n = 0; n < count; ++n)
    {
        workout.getPacket(packet, n, -1);
        if (packet.tag() == Workout::Tag::FIRST_FIX_SUMMARY)
            return packet.firstFixSummary.value;
    }
    return -1;
}

// td is measured from the time of the first listed index; each state byte is split into its base
// state and an automatic flag around STATE_AUTO_FIRST. Indexes whose packet is not a state change
// are skipped.
Json::Value stateChangesMember(const Workout::WorkoutInfo& workout)
{
    Json::Value out(Json::arrayValue);
    const std::vector<int>& indexes = workout.getStateChangeIndexes();
    std::int64_t base = 0;
    Workout::Packet packet;
    for (std::size_t k = 0; k < indexes.size(); ++k)
    {
        workout.getPacket(packet, indexes[k], -1);
        if (packet.tag() != Workout::Tag::STATE_CHANGE)
            continue;
        const Workout::Records::StateChange& change = packet.stateChange;
        if (k == 0)
            base = change.time;
        Json::Value item(Json::objectValue);
        item["td"] = Json::Int64(static_cast<std::int64_t>(change.time) - base);
        item["activityTypeId"] = change.sport;
        item["changeTypeId"] = change.state % STATE_AUTO_FIRST;
        item["autoChangeFlag"] = change.state >= STATE_AUTO_FIRST ? 1 : 0;
        out.append(item);
    }
    return out;
}
}

MMFCreator::MMFCreator(const std::string& name) : watchName(name) {}

MMFCreator::~MMFCreator() = default;

void MMFCreator::setExtensionData(bool add) { addExtensionData = add; }

// Returns true on every path; the document is in out.
bool MMFCreator::create(std::string& out, const Workout::WorkoutInfo& constWorkout, int sportIndex)
{
    // The samples are a cache that the model fills on first request; nothing else changes.
    const Workout::WorkoutInfo& workout = constWorkout;

    const int sport = workout.getSport(sportIndex);
    const std::int64_t start = workout.getStartTime(sportIndex).getSeconds();

    Json::Value root(Json::objectValue);
    root["start_datetime"] = workout.getStartTime(sportIndex).toIsoString(true);
    root["privacy"] = "/v7.0/privacy_option/0/";
    root["activity_type"] = activityTypeHref(sport);
    // activityName is a member, so a name set here, a fixed prefix plus the sport name, is kept
    // for later calls.
    if (activityName.empty())
        activityName = "Quelto Stridely - " + Workout::WorkoutStrings::sportName(sport);
    root["name"] = activityName;
    const std::string zone = TimeZones::getTimeZoneName(workout.getUtcOffset());
    // An empty time zone name falls back to GMT.
    root["start_locale_timezone"] = zone.empty() ? std::string("GMT") : zone;

    // The tracker must see every sample in order before its totals are read below.
    SummaryTracker tracker(nullptr, &workout.getSettings(sportIndex));
    std::vector<Workout::GpsGap> gaps;
    workout.getGpsGaps(gaps, sportIndex);
    std::size_t gap = 0;
    std::int64_t stopped = 0;
    const bool hasSteps = workout.getSampleFlags(sportIndex).hasSteps;

    Json::Value series(Json::objectValue);
    for (const Workout::Sample& sample : workout.getSamples(sportIndex))
    {
        tracker.update(sample);
        const std::int64_t now = sample.time.getSeconds();
        const std::int64_t t = now - start;
        // jsoncpp turns a null member into an array on its first append, so a series key appears
        // only once some sample adds to it.
        if (sample.position.isValid())
        {
            Json::Value position(Json::objectValue);
            position["elevation"] = sample.position.getElevation();
            position["lat"] = sample.position.getLatitude();
            position["lng"] = sample.position.getLongitude();
            series["position"].append(entry(t, position));
        }
        if (sample.distance != 0.0f)
            series["distance"].append(entry(t, static_cast<double>(sample.distance)));
        if (sample.speedValid)
            series["speed"].append(entry(t, static_cast<double>(sample.speed)));
        if (sample.heartRate != 0)
            series["heartrate"].append(entry(t, sample.heartRate));
        // With step data in the segment every sample gets a steps entry, zeros included.
        if (hasSteps)
            series["steps"].append(entry(t, static_cast<int>(sample.steps)));
        if (sample.cadenceValid)
            series["cadence"].append(entry(t, static_cast<int>(sample.cadence)));

        // Gaps are consumed in order, one index at a time, matching whole seconds exactly. A
        // resumed-trace gap from 100 to 130 adds [t,30] at the sample at second 100 and 30 to
        // stopped; the next gap becomes current at the sample at second 130.
        if (gap < gaps.size())
        {
            const Workout::GpsGap& current = gaps[gap];
            if (current.kind == Workout::TRACE_RESUMED && current.from.getSeconds() == now)
            {
                const std::int64_t length = current.to.getSeconds() - current.from.getSeconds();
                series["timer_stop"].append(entry(t, Json::Int64(length)));
                stopped += length;
            }
            if (current.to.getSeconds() == now)
                ++gap;
        }
    }
    root["time_series"] = series;

    Json::Value aggregates(Json::objectValue);
    if (tracker.hasHeartRate())
    {
        aggregates["heartrate_min"] = tracker.getMinHeartRate();
        aggregates["heartrate_max"] = tracker.getMaxHeartRate();
        // Rounded half up: an average of 72.6 gives 73.
        aggregates["heartrate_avg"] = static_cast<int>(tracker.getAverageHeartRate() + 0.5f);
    }
    if (tracker.hasSpeed())
    {
        aggregates["speed_min"] = static_cast<double>(tracker.getMinSpeed());
        aggregates["speed_max"] = static_cast<double>(tracker.getMaxSpeed());
        aggregates["speed_avg"] = static_cast<double>(tracker.getAverageSpeed());
    }
    if (tracker.hasCadence())
    {
        aggregates["cadence_min"] = static_cast<double>(tracker.getMinCadence());
        aggregates["cadence_max"] = static_cast<double>(tracker.getMaxCadence());
        aggregates["cadence_avg"] = static_cast<int>(tracker.getAverageCadence() + 0.5f);
    }
    if (tracker.getSteps() != 0)
        aggregates["steps_total"] = tracker.getSteps();
    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    if (summaryIndex != -1)
    {
        Workout::Packet packet;
        workout.getPacket(packet, summaryIndex, -1);
        const Workout::Records::WorkoutSummary& summary = packet.workoutSummary;
        aggregates["distance_total"] = static_cast<double>(summary.distance);
        aggregates["active_time_total"] = Json::UInt(summary.duration);
        // The stopped time is added back for the elapsed total: 1800 s active with 30 s stopped
        // gives 1830.
        aggregates["elapsed_time_total"] = Json::Int64(summary.duration + stopped);
        // Without a duration the quotient is no number and would make the document invalid JSON.
        if (summary.duration != 0)
            aggregates["speed_avg"] = static_cast<double>(summary.distance / static_cast<float>(summary.duration));
        // In single precision, 1 kcal becomes 1000 / 0.2390057 ≈ 4184 J.
        const float joules = static_cast<float>(summary.calories) * 1000.0f / KCAL_PER_KILOJOULE;
        aggregates["metabolic_energy_total"] = static_cast<double>(joules);
    }
    root["aggregates"] = aggregates;

    if (addExtensionData)
    {
        std::string extension;
        createExtensionData(extension, tracker, workout, sportIndex);
        // Stored as a string, so the inner document's quotes and newlines are escaped inside the
        // outer one.
        root["extension_data"] = extension;
    }

    std::unique_ptr<JsonText::Writer> writer = makeWriter(useCompactWriter);
    // Only these time-series paths get fixed places; aggregates and every other real use the
    // default 16.
    writer->setPathPrecision("time_series.distance", 2);
    writer->setPathPrecision("time_series.speed", 3);
    writer->setPathPrecision("time_series.position.elevation", 2);
    writer->setPathPrecision("time_series.position.lat", 6);
    writer->setPathPrecision("time_series.position.lng", 6);
    out = writer->write(root);
    return true;
}

void MMFCreator::createExtensionData(std::string& out, const SummaryTracker& tracker,
                                     const Workout::WorkoutInfo& workout, int sportIndex)
{
    const Workout::WatchInfo& header = workout.getWatchInfo();
    const Workout::SegmentSettings& settings = workout.getSettings(sportIndex);
    Json::Value root(Json::objectValue);

    Json::Value& watch = root["watch"];
    watch["productId"] = header.productId;
    watch["serialNumber"] = serialNumber;
    watch["name"] = watchName;
    watch["softwareVersion"] = header.firmwareVersion;
    watch["activityFileFormatVersion"] = header.version;
    watch["time"]["offset"] = header.utcOffset;

    Json::Value& gps = root["gps"];
    gps["ephemeris"]["sgeeAge"] = header.sgeeAge;
    gps["ephemeris"]["cgeeAge"] = header.cgeeAge;
    gps["softwareVersion"] = header.gpsVersion;
    // Left out when the file has no first-fix summary.
    const int ttff = firstFixSeconds(workout);
    if (ttff >= 0)
        gps["TTFF"] = ttff;

    root["settings"] = settingsMember(settings);

    Json::Value& activity = root["activity"];
    activity["typeId"] = workout.getSport(sportIndex);
    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    if (summaryIndex != -1)
    {
        Workout::Packet packet;
        workout.getPacket(packet, summaryIndex, -1);
        const Workout::Records::WorkoutSummary& summary = packet.workoutSummary;
        activity["distance"] = Json::Int64(static_cast<std::int64_t>(summary.distance));
        activity["duration"] = Json::UInt(summary.duration);
        activity["calories"] = summary.calories;

        // lapTimes starts with 0 followed by each lap's elapsed time, so it holds one more item
        // than lapCount.
        if (isLapTraining(settings.trainingType))
        {
            std::vector<Workout::Lap> laps;
            collectLaps(sportIndex, laps, workout, false, false);
            activity["lapCount"] = static_cast<int>(laps.size());
            Json::Value& times = activity["lapTimes"];
            times = Json::Value(Json::arrayValue);
            times.append(0);
            for (const Workout::Lap& lap : laps)
                times.append(Json::Int64(lap.elapsedTime));
        }
        else if (settings.trainingType == TRAINING_INTERVALS)
        {
            // Written only when at least one stage end follows the leading 0; lapCount leaves that
            // 0 out.
            const std::vector<int> intervals = collectIntervalTimes(sportIndex, workout);
            if (intervals.size() > 1)
            {
                Json::Value& times = activity["lapTimes"];
                times = Json::Value(Json::arrayValue);
                for (int time : intervals)
                    times.append(time);
                activity["lapCount"] = static_cast<int>(intervals.size() - 1);
                // root["settings"] was already filled above, so this adds mode 3 to the settings
                // written there; the order of the two writes matters.
                root["settings"]["laps"]["mode"] = 3;
            }
        }

        if (tracker.getSteps() != 0)
            activity["stepLength"] = static_cast<double>(tracker.getStepLength());
        if (tracker.getCycles() != 0)
            activity["strokeCycleFreq"] = static_cast<double>(tracker.getCyclesPerMinute());
        if (tracker.hasZoneTraining())
            activity["elevation"]["inZoneTime"] = tracker.getSamplesInZone();
        if (tracker.hasElevation())
            activity["elevation"]["cumulativeGain"] = tracker.getAscent();
    }

    // State changes are written even when the segment has no summary.
    activity["stateChanges"] = stateChangesMember(workout);

    Json::Value lengths(Json::arrayValue);
    std::vector<Workout::SwimLength> swimLengths;
    collectSwimLengths(sportIndex, swimLengths, workout);
    int previousStrokes = 0;
    // Stroke counts are cumulative, so each length gets the difference from the one before: 12
    // then 25 give 12 and 13.
    for (const Workout::SwimLength& length : swimLengths)
    {
        Json::Value item(Json::objectValue);
        item["elapsedTime"] = Json::Int64(length.endTime - length.startTime);
        item["strokeCycleCount"] = length.strokes - previousStrokes;
        previousStrokes = length.strokes;
        lengths.append(item);
    }
    activity["lengths"] = lengths;

    root["race"] = raceMember(workout.getExtraBlock(sportIndex));

    // No path precisions are set here, so every real in the extension document gets the default 16
    // places.
    out = makeWriter(useCompactWriter)->write(root);
}

const char* trainingTypeName(int trainingType)
{
    static const char* const names[] = {"Distance", "Time",     "Calories",     "Pace",      "Heart",
                                        "Cadence",  "Race",     "TimedLaps",    "DistanceLaps", "ManualLaps",
                                        "StrokeRate", "Speed",  "Intervals"};
    // Negative types, TRAINING_NONE among them, and anything past the 13 names read "Unknown".
    if (trainingType < 0 || trainingType >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return "Unknown";
    return names[trainingType];
}

std::string activityTypeHref(int sport)
{
    // Sports without a case, including 4 to 6, get 1; 2 and 3 share a number.
    int number = 1;
    switch (sport)
    {
    case 0: number = 16; break;
    case 1: number = 11; break;
    case 2:
    case 3: number = 20; break;
    case 7: number = 25; break;
    case 8: number = 21; break;
    case 9: number = 12; break;
    case 10: number = 24; break;
    case 11: number = 19; break;
    default: number = 1; break;
    }
    return "/v7.0/activity_type/" + std::to_string(number) + "/";
}

std::vector<int> collectIntervalTimes(int sportIndex, const Workout::WorkoutInfo& workout)
{
    // The leading 0 marks the start of the first interval.
    std::vector<int> times{0};
    std::int64_t paused = 0;
    std::int64_t pauseStart = 0;  // watch seconds, 0 when not paused
    for (Workout::WorkoutInfo::Iterator it(workout, sportIndex); !it.atEnd(); it.next())
    {
        const Workout::Packet packet = it.getPacket();
        if (packet.tag() == Workout::Tag::STATE_CHANGE)
        {
            const Workout::Records::StateChange& change = packet.stateChange;
            if (change.state == STATE_PAUSED)
            {
                // A pause's start time is held until the next in-workout state, manual or
                // automatic.
                pauseStart = change.time;
            }
            else if ((change.state == STATE_IN_WORKOUT || change.state == STATE_AUTO_IN_WORKOUT) && pauseStart != 0)
            {
                paused += static_cast<std::int64_t>(change.time) - pauseStart;
                // Counted once: a later auto-resume must not add this pause again.
                pauseStart = 0;
            }
        }
        else if (packet.tag() == Workout::Tag::INTERVAL_STAGE_END && it.isInWorkout()
                 && packet.intervalStageEnd.value >= 2)
        {
            // Stage ends are shifted by all pause time seen so far: a pause from 500 to 560 makes
            // a later value of 900 read 960.
            times.push_back(static_cast<int>(packet.intervalStageEnd.value + paused));
        }
    }
    return times;
}

// Two lowercase hex digits per byte, high nibble first: bytes 0x0A 0xFF give 0aff.
std::string toHexText(const unsigned char* bytes, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t k = 0; k < length; ++k)
    {
        text.push_back(digits[bytes[k] >> 4]);
        text.push_back(digits[bytes[k] & 0x0F]);
    }
    return text;
}
