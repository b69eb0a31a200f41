/*
 * Builds the request body that logs one sport segment as a cardio exercise. The segment's samples
 * are folded into a SummaryTracker, and the average speed is turned from metres per second into
 * miles per hour. That speed is matched against per-sport bands to pick an exercise id. The status
 * template is filled with the sport name and local start time, and the totals go into a
 * Json::Value that the styled writer prints.
 */
#include "Outbound/Web/MyFitnessPalCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Outbound/Workout/WorkoutStrings.h"

#include <json/json.h>

#include <vector>

namespace
{
// A speed at or below limit maps to exerciseId. Bands are scanned in order, so each table must
// rise by limit.
struct Band
{
    float limit;  // miles per hour, inclusive
    std::uint64_t exerciseId;
};

const std::vector<Band> RUNNING = {
    {2.0f, 133476467502445ULL}, {2.5f, 134026223316333ULL}, {3.0f, 134026223316461ULL},
    {3.5f, 133476475891053ULL}, {4.0f, 133476475891181ULL}, {4.5f, 134026231705069ULL},
    {5.0f, 133478619213677ULL}, {5.2f, 134028375027565ULL}, {6.0f, 133478619213805ULL},
    {6.7f, 134028375027693ULL}, {7.0f, 133476501056877ULL}, {7.5f, 134026256870765ULL},
    {8.0f, 133476501057005ULL}, {8.6f, 134026256870893ULL}, {9.0f, 133476509445485ULL},
    {10.0f, 133478610825197ULL}};
constexpr std::uint64_t RUNNING_FASTEST = 134028366639085ULL;

const std::vector<Band> CYCLING = {{10.0f, 133478648541037ULL}, {12.0f, 133478648541165ULL},
                                   {14.0f, 134028404355053ULL}, {16.0f, 133478656929645ULL},
                                   {20.0f, 134028412743533ULL}};
constexpr std::uint64_t CYCLING_FASTEST = 134028404354925ULL;

const std::vector<Band> SWIMMING = {{2.0f, 134026261097837ULL}};
constexpr std::uint64_t SWIMMING_FASTEST = 133476505283949ULL;

// Returns the id of the first band whose limit is not below the speed, else fastest. A NaN speed
// fails every comparison and so also ends at fastest.
std::uint64_t inBands(const std::vector<Band>& bands, std::uint64_t fastest, float milesPerHour)
{
    for (const Band& band : bands)
    {
        if (milesPerHour <= band.limit)
            return band.exerciseId;
    }
    return fastest;
}

// Miles per hour in one metre per second (3600 / 1609.344).
constexpr float MPH_PER_MS = 2.236936330795288f;
}

MyFitnessPalCreator::MyFitnessPalCreator(const std::string& accessToken)
    : accessToken(accessToken),
      statusTemplate(std::string("Quelto Stridely ") + "%WOTYPE%" + " on " + "%DATETIME%" + "."
                     + " %QUANTITY% minutes %CALORIES% calories")
{
}

MyFitnessPalCreator::~MyFitnessPalCreator() = default;

std::uint64_t MyFitnessPalCreator::myFitnessPalExerciseId(int sport, float milesPerHour)
{
    switch (sport)
    {
    // Running, cycling and codes 2 and 3 depend on speed. The other listed codes map to one fixed
    // id each.
    case 0: return inBands(RUNNING, RUNNING_FASTEST, milesPerHour);
    case 1: return inBands(CYCLING, CYCLING_FASTEST, milesPerHour);
    case 2:
    case 3: return inBands(SWIMMING, SWIMMING_FASTEST, milesPerHour);
    case 4:
    case 5:
    case 8:
    case 99: return 133476501056877ULL;
    case 7:
    case 9: return 134026252709229ULL;
    case 10: return 134026231738221ULL;
    case 11: return 134028412743661ULL;
    default: return 0;
    }
}

std::string MyFitnessPalCreator::replaceAll(const std::string& text, const std::string& token,
                                            const std::string& replacement)
{
    // Without this guard, find would match the empty token at from every time and the loop would
    // never advance.
    if (token.empty())
        return text;
    std::string result;
    std::size_t from = 0;
    // Trace: "a%X%b" with token "%X%" and replacement "1" matches at 1, appends "a" and "1", and
    // sets from to 4. No further match follows, so the tail "b" is appended, giving "a1b".
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, from))
    {
        result.append(text, from, at - from);
        result += replacement;
        from = at + token.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

bool MyFitnessPalCreator::create(std::string& out, const Workout::WorkoutInfo& workout, int sportIndex)
{
    // Checked before getSamples, so a bad index returns false and leaves out untouched.
    if (sportIndex < 0 || sportIndex >= workout.getSportCount())
        return false;

    // The samples are a cache that the model fills on first request.
    const std::vector<Workout::Sample>& samples = workout.getSamples(sportIndex);
    SummaryTracker tracker;
    for (const Workout::Sample& sample : samples)
        tracker.update(sample);

    const int sport = workout.getSport(sportIndex);
    // Example: an average of 3 m/s gives about 6.71 mph, which running places in the 7.0 band.
    const float milesPerHour = tracker.getAverageSpeed() * MPH_PER_MS;
    const std::uint64_t exerciseId = myFitnessPalExerciseId(sport, milesPerHour);

    std::string message = replaceAll(statusTemplate, "%WOTYPE%", Workout::WorkoutStrings::sportName(sport));
    message = replaceAll(message, "%DATETIME%", workout.getLocalStartTime(sportIndex).formatUtc("%Y-%m-%d %H:%M:%S"));

    // Duration in milliseconds from the tracker's start and end times, zero when the span is not
    // positive.
    const std::int64_t seconds = tracker.getEndTime() - tracker.getStartTime();
    std::uint64_t duration = seconds > 0 ? static_cast<std::uint64_t>(seconds) * 1000U : 0U;
    int calories = tracker.getCalories();
    // A zero duration becomes 1 ms with 1 calorie, so such a body always carries energy_expended.
    if (duration == 0)
    {
        duration = 1;
        calories = 1;
    }

    Json::Value root(Json::objectValue);
    root["action"] = "log_cardio_exercise";
    root["access_token"] = accessToken;
    root["exercise_id"] = static_cast<Json::UInt64>(exerciseId);
    root["duration"] = static_cast<Json::UInt64>(duration);
    root["distance"] = static_cast<double>(tracker.getDistance());
    root["max_speed"] = static_cast<double>(tracker.getMaxSpeed());
    root["avg_heart_rate"] = static_cast<int>(tracker.getAverageHeartRate());
    root["max_heart_rate"] = tracker.getMaxHeartRate();
    // start_time uses the start time, while the status message uses the local start time, both in
    // the same format.
    root["start_time"] = workout.getStartTime(sportIndex).formatUtc("%Y-%m-%d %H:%M:%S");
    root["elevation_change"] = tracker.getAscent();
    root["status_update_message"] = message;
    root["units"] = "metric";
    // Zero calories leave energy_expended out.
    if (calories != 0)
        root["energy_expended"] = calories;

    JsonText::StyledWriter writer;
    writer.setPathPrecision("distance", 2);
    out = writer.write(root);
    return true;
}
