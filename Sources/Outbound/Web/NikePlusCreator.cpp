/*
 * Turns one sport segment into the Nike+ activity array. The sample flags choose the metric
 * columns, and the samples are cut into buckets of nikePlusInterval seconds. Each bucket is folded
 * by a fresh SummaryTracker and written by RowTable through makeMetricRow. A GPS gap that ends in
 * a regained trace closes the open bucket and fills the lost time with gap rows. Rows are then
 * ordered by distance when that column exists, the duration is fitted to the row count, and a
 * compact or styled writer prints the result with seven digits.
 */
#include "Outbound/Web/NikePlusCreator.h"

#include "Outbound/Web/JsonWriter.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Zonekeeper/TimeZones.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Value of the signal column in bucket rows; gap rows write 0 there.
constexpr int SIGNAL_STRENGTH = 100;
constexpr int REAL_DIGITS = 7;

// Stands in for the seconds of a bucket that have no sample.
Workout::Sample zeroSample()
{
    Workout::Sample zero;
    zero.speedValid = true;
    zero.paceValid = true;
    return zero;
}

// Holds the flags and the row vector by reference, so both must outlive it. mPreviousCalories
// links successive bucket rows, so each holds the calories gained since the previous bucket row.
class RowTable
{
public:
    RowTable(const Workout::SampleFlags& flags, std::vector<Json::Value>& rows) : mFlags(flags), mRows(rows) {}

    // Writes the bucket's row from its last sample and averages; returns the row's values.
    Workout::Sample writeBucket(const Workout::Sample& last, const SummaryTracker& tracker)
    {
        // Position, distance, calories and validity come from the bucket's last sample. Speed,
        // second speed, steps and heart rate are replaced by the bucket's averages or totals.
        Workout::Sample row = last;
        row.speed = tracker.getAverageSpeed();
        row.secondSpeed = tracker.getAverageAux();
        row.steps = static_cast<float>(tracker.getSteps());
        row.heartRate = static_cast<int>(tracker.getAverageHeartRate());
        const float distance = tracker.getDistance();
        // Grade is ascent plus descent over distance, or 0 when the bucket covered no distance.
        const float grade =
            distance != 0.0f ? static_cast<float>(tracker.getAscent() + tracker.getDescent()) / distance : 0.0f;
        mRows.push_back(NikePlusCreator::makeMetricRow(row, mFlags, grade, &mPreviousCalories, SIGNAL_STRENGTH));
        // Returned so the caller can repeat it in gap rows.
        return row;
    }

    // A row for an interval without GPS: the position and totals stay, nothing moves.
    void writeGap(const Workout::Sample& closed)
    {
        Workout::Sample row = closed;
        row.speed = 0.0f;
        row.secondSpeed = 0.0f;
        row.steps = 0.0f;
        // A local calorie base equal to the row's own calories makes the column 0. It also leaves
        // mPreviousCalories as it was, so the next bucket row still counts from the last bucket.
        int unchanged = closed.calories;
        mRows.push_back(NikePlusCreator::makeMetricRow(row, mFlags, 0.0f, &unchanged, 0));
    }

private:
    const Workout::SampleFlags& mFlags;
    std::vector<Json::Value>& mRows;
    int mPreviousCalories = 0;
};
}

NikePlusCreator::NikePlusCreator() : useCompactWriter(true), deviceName("Quelto Stridely Watch") {}

NikePlusCreator::~NikePlusCreator() = default;

const char* NikePlusCreator::nikePlusActivityType(int sport)
{
    switch (sport)
    {
    case 1:
    case 11:
        return "CYCLE";
    case 2:
    case 8:
    case 9:
        return "OTHER";
    case 10:
        return "HIKING";
    default:
        // Running, treadmill and any code not listed, such as 3, are reported as runs.
        return "RUN";
    }
}

int NikePlusCreator::nikePlusInterval(int sport)
{
    switch (sport)
    {
    case 1:
    case 11:
    case 2:
    case 8:
    case 9:
    case 10:
        return 5;
    default:
        return 10;
    }
}

bool NikePlusCreator::isSportSent(int sport, bool allSportsEnabled)
{
    switch (sport)
    {
    case 0:
    case 7:
        return true;
    case 1:
    case 11:
    case 2:
    case 8:
    case 9:
    case 10:
        return allSportsEnabled;
    default:
        return false;
    }
}

Json::Value NikePlusCreator::makeMetricRow(const Workout::Sample& sample, const Workout::SampleFlags& flags,
                                           float grade, int* previousCalories, int signalStrength)
{
    Json::Value row(Json::arrayValue);
    // The column order here must match the metric types that create builds from the same flags.
    // The five GPS columns appear only when the segment has any GPS sample.
    if (flags.gpsSampleCount != 0)
    {
        row.append(sample.position.getLatitude());
        row.append(sample.position.getLongitude());
        row.append(sample.position.getElevation());
        row.append(static_cast<double>(grade));
        row.append(signalStrength);
    }
    if (flags.hasDistance)
        row.append(static_cast<double>(sample.distance / 1000.0f));
    if (flags.hasSpeed)
    {
        float speed = 0.0f;
        // Speed falls back to secondSpeed when only pace is valid, otherwise 0.
        if (sample.speedValid)
            speed = sample.speed;
        else if (sample.paceValid)
            speed = sample.secondSpeed;
        row.append(static_cast<double>(speed));
    }
    if (flags.hasCalories)
    {
        // Example: a base of 40 and a sample at 52 write 12 and move the base to 52.
        row.append(sample.calories - *previousCalories);
        *previousCalories = sample.calories;
    }
    if (flags.hasSteps)
        row.append(static_cast<int>(sample.steps));
    if (flags.hasHeartRate)
        row.append(sample.heartRate);
    return row;
}

bool NikePlusCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& workout)
{
    // The samples are a cache built on first use; reading them does not change the activity.
    const Workout::WorkoutInfo& activity = workout;
    const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
    const Workout::SampleFlags& flags = activity.getSampleFlags(sportIndex);

    Json::Value types(Json::arrayValue);
    if (flags.gpsSampleCount != 0)
    {
        for (const char* name : {"LATITUDE", "LONGITUDE", "ELEVATION", "GRADE", "GPSSIGNALSTRENGTH"})
            types.append(name);
    }
    // Index of the distance column: 0 without GPS, 5 with it. It is only used when hasDistance is
    // set.
    const int distanceColumn = static_cast<int>(types.size());
    if (flags.hasDistance)
        types.append("DISTANCE");
    if (flags.hasSpeed)
        types.append("SPEED");
    if (flags.hasCalories)
        types.append("CALORIES");
    if (flags.hasSteps)
        types.append("STEPS");
    if (flags.hasHeartRate)
        types.append("HEARTRATE");
    // Returns before out is touched when no column applies.
    if (types.empty())
        return false;

    const int sport = workout.getSport(sportIndex);
    const int interval = nikePlusInterval(sport);

    Json::Value activityObject(Json::objectValue);
    if (!deviceName.empty())
        activityObject["deviceName"] = deviceName;
    std::string zone = TimeZones::getTimeZoneName(workout.getUtcOffset());
    activityObject["timeZoneName"] = zone.empty() ? std::string("GMT") : zone;
    activityObject["activityType"] = nikePlusActivityType(sport);
    activityObject["deviceType"] = "WATCH";
    activityObject["startTime"] = Json::Int64(workout.getStartTime(sportIndex).getSeconds() * 1000);

    Json::Int64 duration = 0;
    const int summaryIndex = workout.getSummaryIndex(sportIndex);
    if (summaryIndex != -1)
    {
        Workout::Packet summary;
        workout.getPacket(summary, summaryIndex, -1);
        // The summary duration in seconds is kept in milliseconds. It stays 0 without a summary
        // packet.
        duration = Json::Int64(summary.workoutSummary.duration) * 1000;
        activityObject["duration"] = duration;
    }

    std::vector<Workout::GpsGap> gaps;
    workout.getGpsGaps(gaps, sportIndex);
    std::vector<Json::Value> rows;
    RowTable table(flags, rows);
    auto tracker = std::make_unique<SummaryTracker>();
    Workout::Sample last;
    int taken = 0;
    bool rowTimeSet = false;
    std::int64_t rowTime = 0;
    std::size_t cursor = 0;

    for (const Workout::Sample& sample : samples)
    {
        const std::int64_t time = sample.time.getSeconds();
        if (!rowTimeSet)
        {
            // rowTime is when the open bucket should end: its first sample's time plus the
            // interval.
            rowTime = time + interval;
            rowTimeSet = true;
        }
        // Only a TRACE_REGAINED gap that starts exactly at this sample's time triggers this. Gaps
        // are matched one at a time, in order, through cursor.
        if (cursor < gaps.size() && gaps[cursor].kind == Workout::TRACE_REGAINED
            && gaps[cursor].from.getSeconds() == time)
        {
            // GPS was lost: close the bucket, cover the lost time with gap rows, and start the
            // next bucket where the lost time leaves off.
            const Workout::Sample zero = zeroSample();
            for (; taken < interval; ++taken)
                tracker->update(zero);
            const Workout::Sample closed = table.writeBucket(last, *tracker);
            tracker = std::make_unique<SummaryTracker>();
            taken = 0;
            // Trace with interval 10: rowTime 110 and a gap ending at 135 give lost 25. That
            // yields two gap rows (rowTime 130) and five padding samples, with taken at 5. rowTime
            // then moves to 140, and the current sample becomes the sixth of the new bucket.
            const std::int64_t lost = gaps[cursor].to.getSeconds() - rowTime;
            if (lost > 0)
            {
                for (std::int64_t k = 0; k < lost / interval; ++k)
                {
                    table.writeGap(closed);
                    rowTime += interval;
                }
                for (std::int64_t k = 0; k < lost % interval; ++k, ++taken)
                    tracker->update(zero);
            }
            rowTime += interval;
        }
        // Any gap, of either kind, that starts at this time moves the cursor on. A gap whose start
        // is no sample's time keeps the cursor there.
        if (cursor < gaps.size() && gaps[cursor].from.getSeconds() == time)
            ++cursor;

        tracker->update(sample);
        last = sample;
        if (++taken == interval)
        {
            table.writeBucket(last, *tracker);
            tracker = std::make_unique<SummaryTracker>();
            taken = 0;
            // The next sample starts a new bucket and sets a new rowTime.
            rowTimeSet = false;
        }
    }
    // A trailing short bucket is written without padding.
    if (taken > 0)
        table.writeBucket(last, *tracker);

    if (flags.hasDistance)
    {
        // The sort is stable, so rows with equal distance, such as gap rows repeating their
        // bucket's distance, keep their order.
        std::stable_sort(rows.begin(), rows.end(), [distanceColumn](const Json::Value& a, const Json::Value& b) {
            return a[distanceColumn].asDouble() < b[distanceColumn].asDouble();
        });
    }
    if (!rows.empty())
    {
        const Json::Int64 span = Json::Int64(interval) * 1000;
        const Json::Int64 count = static_cast<Json::Int64>(rows.size());
        // Clamped between one interval less than the rows' span and the full span. With interval
        // 10, 7 rows and a 50000 ms summary, it becomes 60000. Without a summary it is (rows - 1)
        // * 10000.
        activityObject["duration"] = std::min(std::max(duration, (count - 1) * span), count * span);
    }

    Json::Value data(Json::arrayValue);
    for (Json::Value& row : rows)
        data.append(std::move(row));
    Json::Value metrics(Json::objectValue);
    metrics["intervalUnit"] = "sec";
    metrics["intervalValue"] = interval;
    metrics["metricTypes"] = types;
    metrics["data"] = data;
    activityObject["metrics"] = metrics;

    Json::Value root(Json::arrayValue);
    root.append(activityObject);

    std::unique_ptr<JsonText::Writer> writer;
    if (useCompactWriter)
        writer = std::make_unique<JsonText::FastWriter>();
    else
        writer = std::make_unique<JsonText::StyledWriter>();
    writer->setDefaultPrecision(REAL_DIGITS);
    out = writer->write(root);
    return true;
}
