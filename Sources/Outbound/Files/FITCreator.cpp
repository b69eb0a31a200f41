/*
 * Turns a parsed activity of one or more sport segments into a FIT activity file through
 * fit::Encode. FITCreator::create checks that every segment has samples, opens the stream and
 * drives one ActivityWriter: a file_id message, then writeSegment for each segment in order, then
 * one activity message. Within a segment the samples are walked in time order, and timer events,
 * records, lengths and laps are interleaved while two SummaryTrackers gather lap and session
 * totals. The writer carries the timer state, the paused seconds and the last sample time from
 * segment to segment, so segments must be written in order and writeActivity last.
 */
#include "Outbound/Files/FITCreator.h"

#include "Outbound/Files/Fit/FitEncode.h"
#include "Outbound/Files/Fit/FitMesg.h"
#include "Outbound/Files/Fit/FitProfile.h"
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Tether/FitnessDeviceInfo.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using fit::Mesg;
namespace MesgNum = fit::MesgNum;

// Field numbers shared by every message kind written here, unlike the per-message field numbers
// used inline below.
constexpr std::uint8_t TIMESTAMP = 253;
constexpr std::uint8_t MESSAGE_INDEX = 254;

constexpr int MANUFACTURER = 71;
constexpr int SERIAL_NUMBER = 0x12345;
constexpr int FILE_TYPE_ACTIVITY = 4;

constexpr int EVENT_TIMER = 0;
constexpr int EVENT_SESSION = 8;
constexpr int EVENT_LAP = 9;
constexpr int EVENT_ACTIVITY = 26;
constexpr int EVENT_LENGTH = 28;
constexpr int EVENT_TYPE_START = 0;
constexpr int EVENT_TYPE_STOP = 1;
constexpr int EVENT_TYPE_STOP_ALL = 4;

constexpr int SPORT_SWIMMING = 5;
constexpr int SWIM_STROKE_MIXED = 5;
constexpr int LENGTH_TYPE_ACTIVE = 1;
constexpr int SESSION_TRIGGER_ACTIVITY_END = 0;
constexpr int SESSION_TRIGGER_AUTO_MULTI_SPORT = 2;

// Training types of the segment settings that lapTriggerOf turns into the time and distance lap
// triggers; every other type gives the manual trigger.
constexpr int TIMED_LAPS = 7;
constexpr int DISTANCE_LAPS = 8;

struct FitSport
{
    int sport;
    int subSport;
};

// An unknown sport code gives {0, 0}; the lap and session messages are still written with that
// pair.
FitSport fitSportOf(int sportCode)
{
    switch (sportCode)
    {
    case 0: return {1, 0};    // running
    case 1: return {2, 0};    // cycling
    case 2: return {5, 17};   // pool swimming
    case 3: return {5, 18};   // open water
    case 5: return {3, 0};    // transition
    case 7: return {1, 1};    // treadmill
    case 10: return {17, 0};  // hiking
    case 11: return {2, 6};   // indoor cycling
    default: return {0, 0};
    }
}

int lapTriggerOf(int trainingType)
{
    if (trainingType == TIMED_LAPS)
        return 1;  // time
    if (trainingType == DISTANCE_LAPS)
        return 2;  // distance
    return 0;      // manual
}

// Rounds toward zero into 0..255 for one-byte fields: 172.9 gives 172, 300.4 gives 255, and
// negatives and NaN fail the test and give 0.
double clampedByte(double value)
{
    if (!(value > 0.0))
        return 0.0;
    return std::trunc(value > 255.0 ? 255.0 : value);
}

// The integer counterpart of clampedByte: -5 gives 0, 300 gives 255, 150 stays 150.
double limitedByte(int value) { return value < 0 ? 0.0 : (value > 255 ? 255.0 : static_cast<double>(value)); }

double fitTime(std::int64_t utcSeconds) { return static_cast<double>(FITCreator::toFitTime(utcSeconds)); }

void setPosition(Mesg& mesg, std::uint8_t latField, std::uint8_t longField, const Position& position)
{
    mesg.setFieldValue(latField, FITCreator::toSemicircles(position.getLatitude()));
    mesg.setFieldValue(longField, FITCreator::toSemicircles(position.getLongitude()));
}

// Accepts at most eight hex digits after an optional 0x or 0X; no digits, too many digits or any
// other character give 0. A value that fits 16 bits is used as it is; a larger one is handed to
// FitnessDeviceInfo, and its swapped value is kept only if that fits 16 bits, else 0.
std::uint16_t parseProductNumber(const std::string& text)
{
    std::string digits = text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 8)
        return 0;
    std::uint32_t value = 0;
    for (char c : digits)
    {
        // By hand: the C library's character classes follow its locale.
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        // With at most eight digits the value never needs more than 32 bits, so no digit is
        // shifted out.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (value <= 0xFFFF)
        return static_cast<std::uint16_t>(value);
    // The watch reports its product number little-endian in eight digits.
    FitnessDeviceInfo device;
    device.setProductId(text);
    const unsigned int swapped = device.getProductIdValue();
    return swapped <= 0xFFFF ? static_cast<std::uint16_t>(swapped) : 0;
}

// The summary fields that laps and sessions share, at their own field numbers.
struct SummaryFields
{
    std::uint8_t startLat, startLong, avgAltitude, maxAltitude, minAltitude;
    std::uint8_t avgSpeed, maxSpeed, avgHeartRate, maxHeartRate, minHeartRate, avgCadence, maxCadence;
    std::uint8_t totalAscent, totalDescent;
};

// The same summaries sit at different field numbers in lap and session messages; each table must
// list them in the struct's member order.
constexpr SummaryFields LAP_SUMMARY{3, 4, 42, 43, 62, 13, 14, 15, 16, 63, 17, 18, 21, 22};
constexpr SummaryFields SESSION_SUMMARY{3, 4, 49, 50, 71, 14, 15, 16, 17, 64, 18, 19, 22, 23};

// Start position and altitudes are written only with a valid start position, so a segment without
// GPS carries none of them.
void setSummary(Mesg& mesg, const SummaryFields& f, const SummaryTracker& tracker)
{
    if (tracker.getStartPosition().isValid())
    {
        setPosition(mesg, f.startLat, f.startLong, tracker.getStartPosition());
        mesg.setFieldValue(f.avgAltitude, tracker.getAverageElevation());
        mesg.setFieldValue(f.maxAltitude, tracker.getMaxElevation());
        mesg.setFieldValue(f.minAltitude, tracker.getMinElevation());
    }
}

// Values the samples never had are left out: a reader shows nothing rather than a 0.
void setTotals(Mesg& mesg, const SummaryFields& f, const SummaryTracker& tracker)
{
    // Distance and calories are written in every lap and session, even as 0; their field numbers
    // are the same in both message kinds, so they are not in the tables.
    mesg.setFieldValue(9, tracker.getDistance());   // total_distance
    mesg.setFieldValue(11, tracker.getCalories());  // total_calories
    if (tracker.hasSpeed())
    {
        mesg.setFieldValue(f.avgSpeed, tracker.getAverageSpeed());
        mesg.setFieldValue(f.maxSpeed, tracker.getMaxSpeed());
    }
    if (tracker.hasHeartRate())
    {
        mesg.setFieldValue(f.avgHeartRate, clampedByte(tracker.getAverageHeartRate()));
        mesg.setFieldValue(f.maxHeartRate, limitedByte(tracker.getMaxHeartRate()));
        mesg.setFieldValue(f.minHeartRate, limitedByte(tracker.getMinHeartRate()));
    }
    if (tracker.hasCadence())
    {
        mesg.setFieldValue(f.avgCadence, clampedByte(tracker.getAverageCadence()));
        mesg.setFieldValue(f.maxCadence, clampedByte(tracker.getMaxCadence()));
    }
    if (tracker.hasElevation())
    {
        mesg.setFieldValue(f.totalAscent, tracker.getAscent());
        mesg.setFieldValue(f.totalDescent, tracker.getDescent());
    }
}

// Writes the messages of one activity; remembers whether every write succeeded.
class ActivityWriter
{
public:
    // Keeps references only: the encoder and the activity must outlive the writer.
    ActivityWriter(fit::Encode& encode, const Workout::WorkoutInfo& activity) : mEncode(encode), mActivity(activity) {}

    bool ok() const { return mOk; }

    // The creation time is the moment of writing, not the activity's start.
    void writeFileId(std::uint16_t productNumber)
    {
        Util::DateTime now;
        now.setNow();
        Mesg mesg(MesgNum::FILE_ID);
        mesg.setFieldValue(0, FILE_TYPE_ACTIVITY);
        mesg.setFieldValue(1, MANUFACTURER);
        mesg.setFieldValue(2, productNumber);
        mesg.setFieldValue(3, SERIAL_NUMBER);
        mesg.setFieldValue(4, fitTime(now.getSeconds()));
        write(mesg);
    }

    void writeSegment(int sportIndex, bool last);
    void writeActivity();

private:
    struct Segment;

    // The encoder is called before && is tested, so every later message is still written after a
    // failure; mOk only remembers that one failed.
    void write(const Mesg& mesg) { mOk = mEncode.write(mesg) && mOk; }
    void writeTimerEvent(std::int64_t utcSeconds, int eventType);
    // Stops the timer when it runs.
    void stopTimer(std::int64_t utcSeconds);
    void writeRecord(const Workout::Sample& sample);
    void writeLength(Segment& segment, double poolLength);
    // Closes the current lap at the sample of time t.
    void writeLap(Segment& segment, std::int64_t t);

    fit::Encode& mEncode;
    const Workout::WorkoutInfo& mActivity;
    bool mOk = true;

    // The lap tracker is replaced after every lap and both trackers at every segment's end.
    std::unique_ptr<SummaryTracker> mLapTracker = std::make_unique<SummaryTracker>();
    std::unique_ptr<SummaryTracker> mSessionTracker = std::make_unique<SummaryTracker>();
    // Sum of the paused seconds of all written sessions; writeActivity subtracts it from the total
    // time.
    std::int64_t mActivityPause = 0;
    std::int64_t mLastTime = 0;

    // The timer as the file's events leave it: running from the first record, stopped by a pause
    // until the first record at or after the resume.
    bool mTimerRunning = true;
    // Once any timer event is written, the last segment ends with the timer stopped.
    bool mTimerEvents = false;  // the file holds a timer event
    std::int64_t mResumeAt = 0;
};

void ActivityWriter::writeTimerEvent(std::int64_t utcSeconds, int eventType)
{
    Mesg mesg(MesgNum::EVENT);
    mesg.setFieldValue(TIMESTAMP, fitTime(utcSeconds));
    mesg.setFieldValue(0, EVENT_TIMER);
    mesg.setFieldValue(1, eventType);
    write(mesg);
    // Any event type but a start leaves the timer counted as stopped.
    mTimerRunning = eventType == EVENT_TYPE_START;
    mTimerEvents = true;
}

void ActivityWriter::stopTimer(std::int64_t utcSeconds)
{
    // The guard keeps two stop events from following each other when pauses meet while the timer
    // is already stopped.
    if (mTimerRunning)
        writeTimerEvent(utcSeconds, EVENT_TYPE_STOP_ALL);
}

void ActivityWriter::writeRecord(const Workout::Sample& sample)
{
    Mesg mesg(MesgNum::RECORD);
    mesg.setFieldValue(TIMESTAMP, fitTime(sample.time.getSeconds()));
    if (sample.position.isValid())
    {
        setPosition(mesg, 0, 1, sample.position);
        mesg.setFieldValue(2, sample.position.getElevation());
    }
    // A heart rate or distance of 0 is taken as no value and the field is left out.
    if (sample.heartRate != 0)
        mesg.setFieldValue(3, limitedByte(sample.heartRate));
    if (sample.cadenceValid)
        mesg.setFieldValue(4, clampedByte(sample.cadence));
    if (sample.distance != 0.0f)
        mesg.setFieldValue(5, sample.distance);
    if (sample.speedValid)
        mesg.setFieldValue(6, sample.speed);
    // Only the low 16 bits of the calorie count are written: 70000 becomes 4464.
    mesg.setFieldValue(33, sample.calories & 0xFFFF);
    write(mesg);
}

// Seconds of the pauses that fall within [from, to].
std::int64_t pausedWithin(const std::vector<Workout::Pause>& pauses, std::int64_t from, std::int64_t to)
{
    std::int64_t paused = 0;
    for (const Workout::Pause& pause : pauses)
        paused += std::max<std::int64_t>(0, std::min(pause.to, to) - std::max(pause.from, from));
    return paused;
}

// One segment as it is written. Its laps follow on from each other: each runs from where the one
// before it ended (the first from the first sample) to the sample that closes it, so that every
// pause of the watch falls in the lap in which it happened.
struct ActivityWriter::Segment
{
    std::vector<Workout::Lap> laps;
    std::vector<Workout::Pause> pauses;
    std::vector<Workout::SwimLength> lengths;
    FitSport sport;
    int lapTrigger = 0;
    std::size_t lapNumber = 0;
    std::size_t lengthNumber = 0;
    int lengthsInLap = 0;
    int strokesBeforeLap = 0;
    std::int64_t lapStart = 0;
    bool lapHasSamples = false;
};

void ActivityWriter::writeLap(Segment& segment, std::int64_t t)
{
    const SummaryTracker& tracker = *mLapTracker;
    // The caller writes a lap only while lapNumber is below the number of collected laps.
    const Workout::Lap& lap = segment.laps[segment.lapNumber];
    const std::int64_t elapsed = t - segment.lapStart;
    // Timer time is elapsed time less the pauses inside the lap: lapStart 1000, t 1600 and a pause
    // from 1200 to 1260 give elapsed 600 and timer 540.
    const std::int64_t timer = elapsed - pausedWithin(segment.pauses, segment.lapStart, t);
    Mesg mesg(MesgNum::LAP);
    mesg.setFieldValue(TIMESTAMP, fitTime(t));
    mesg.setFieldValue(2, fitTime(segment.lapStart));
    mesg.setFieldValue(0, EVENT_LAP);
    mesg.setFieldValue(1, EVENT_TYPE_STOP);
    mesg.setFieldValue(24, segment.lapTrigger);
    mesg.setFieldValue(25, segment.sport.sport);
    mesg.setFieldValue(39, segment.sport.subSport);
    setSummary(mesg, LAP_SUMMARY, tracker);
    if (lap.endPosition.isValid())
        setPosition(mesg, 5, 6, lap.endPosition);
    mesg.setFieldValue(7, static_cast<double>(elapsed));
    mesg.setFieldValue(8, static_cast<double>(timer));
    setTotals(mesg, LAP_SUMMARY, tracker);
    if (segment.sport.sport == SPORT_SWIMMING)
    {
        mesg.setFieldValue(32, segment.lengthsInLap);
        mesg.setFieldValue(40, segment.lengthsInLap);
        // The strokes of the lengths that ended within this lap.
        const int strokesSoFar = segment.lengthNumber > 0 ? segment.lengths[segment.lengthNumber - 1].strokes : 0;
        const int lapStrokes = strokesSoFar - segment.strokesBeforeLap;
        if (lapStrokes > 0)
        {
            mesg.setFieldValue(10, lapStrokes);
            mesg.setFieldValue(37, tracker.getDistance() / static_cast<double>(lapStrokes));
        }
        segment.strokesBeforeLap = strokesSoFar;
        // Average and maximum swim speed both get distance over timer seconds; a lap with no timer
        // time gets neither.
        if (timer != 0)
        {
            const double speed = tracker.getDistance() / static_cast<double>(timer);
            mesg.setFieldValue(13, speed);
            mesg.setFieldValue(14, speed);
        }
        segment.lengthsInLap = 0;
    }
    write(mesg);

    ++segment.lapNumber;
    segment.lapStart = t;
    segment.lapHasSamples = false;
    // The new tracker is built from the old one's pointer before the assignment releases the old
    // object.
    mLapTracker = std::make_unique<SummaryTracker>(mLapTracker.get());
}

void ActivityWriter::writeLength(Segment& segment, double poolLength)
{
    const std::vector<Workout::SwimLength>& lengths = segment.lengths;
    const std::size_t number = segment.lengthNumber;
    const Workout::SwimLength& length = lengths[number];
    // Strokes and calories of the lengths run on over the segment, so each length's own values are
    // differences from the one before.
    const Workout::SwimLength* previous = number > 0 ? &lengths[number - 1] : nullptr;
    const std::int64_t elapsed = length.endTime - length.startTime;
    const int strokes = length.strokes - (previous != nullptr ? previous->strokes : 0);
    Mesg mesg(MesgNum::LENGTH);
    mesg.setFieldValue(2, fitTime(length.startTime));
    mesg.setFieldValue(0, EVENT_LENGTH);
    mesg.setFieldValue(1, EVENT_TYPE_STOP);
    mesg.setFieldValue(3, static_cast<double>(elapsed));
    mesg.setFieldValue(4, static_cast<double>(elapsed - length.paused));
    // The index counts from 0 within each segment, as lengthNumber restarts with every Segment.
    mesg.setFieldValue(MESSAGE_INDEX, static_cast<double>(number));
    mesg.setFieldValue(5, strokes);
    // A length of no time has no speed or cadence (the division gives no number).
    if (poolLength > 0.0 && elapsed != 0)
        mesg.setFieldValue(6, poolLength / static_cast<double>(elapsed));
    mesg.setFieldValue(7, SWIM_STROKE_MIXED);
    if (elapsed != 0)
        mesg.setFieldValue(9, clampedByte(static_cast<double>(strokes) / static_cast<double>(elapsed) * 60.0));
    mesg.setFieldValue(11, length.calories - (previous != nullptr ? previous->calories : 0));
    mesg.setFieldValue(12, LENGTH_TYPE_ACTIVE);
    write(mesg);
    ++segment.lengthNumber;
    ++segment.lengthsInLap;
}

void ActivityWriter::writeSegment(int sportIndex, bool last)
{
    const std::vector<Workout::Sample>& samples = mActivity.getSamples(sportIndex);
    Segment segment;
    // The segment's own copies of laps, pauses and lengths for this sport index; the loop below
    // walks each list in order with its own counter.
    collectLaps(sportIndex, segment.laps, mActivity, true, true);
    collectPauses(sportIndex, segment.pauses, mActivity);
    collectSwimLengths(sportIndex, segment.lengths, mActivity);
    const Workout::SegmentSettings& settings = mActivity.getSettings(sportIndex);
    segment.sport = fitSportOf(mActivity.getSport(sportIndex));
    segment.lapTrigger = lapTriggerOf(settings.trainingType);
    const std::vector<Workout::Lap>& laps = segment.laps;
    const std::vector<Workout::Pause>& pauses = segment.pauses;
    const std::vector<Workout::SwimLength>& lengths = segment.lengths;

    // Without a pool size in the settings the first length's distance stands in; with neither,
    // poolLength stays 0 and lengths get no speed.
    double poolLength = settings.poolSize;
    if (poolLength == 0.0 && !lengths.empty())
        poolLength = lengths.front().distance;

    std::size_t pauseNumber = 0;
    const std::int64_t segmentStart = mActivity.getStartTime(sportIndex).getSeconds();
    // create() has already refused segments without samples, so front() and back() below always
    // have a sample.
    segment.lapStart = samples.front().time.getSeconds();
    // A pause that outlasted the segment before ends where this one begins.
    if (!mTimerRunning)
        mResumeAt = segment.lapStart;

    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        const Workout::Sample& sample = samples[k];
        const std::int64_t t = sample.time.getSeconds();
        mLapTracker->update(sample);
        mSessionTracker->update(sample);
        segment.lapHasSamples = true;

        // The timer starts where the watch resumed, just before the first record from then on: a
        // resume after the segment's last sample starts nothing in it.
        if (!mTimerRunning && t >= mResumeAt)
            writeTimerEvent(mResumeAt, EVENT_TYPE_START);

        // The timer stops where the watch paused, in time order with the records; at most one
        // pause a sample.
        bool stopAfterRecord = false;
        std::int64_t pausedAt = 0;
        if (pauseNumber < pauses.size())
        {
            const Workout::Pause& pause = pauses[pauseNumber];
            // A pause is taken at the sample it starts on or at the last sample before it: with
            // samples at 100 and 110 and a pause from 105, it is taken at 100, and its stop waits
            // until after that record, its length and its lap, keeping events in time order.
            if (pause.from == t || (k + 1 < samples.size() && samples[k + 1].time.getSeconds() > pause.from))
            {
                pausedAt = pause.from;
                stopAfterRecord = pausedAt > t;
                if (!stopAfterRecord)
                    stopTimer(pausedAt);
                // The next start waits for the first sample at or after the pause's end, which may
                // lie in a later segment.
                mResumeAt = pause.to;
                ++pauseNumber;
            }
        }

        writeRecord(sample);

        // A length is written at the sample whose time equals its end time, in list order.
        if (segment.lengthNumber < lengths.size() && t == lengths[segment.lengthNumber].endTime)
            writeLength(segment, poolLength);

        // Lap ends are elapsed seconds from the segment's start: with elapsedTime 600 and a start
        // at 1000, the lap closes at the first sample at or after 1600.
        if (segment.lapNumber < laps.size() && t - segmentStart >= laps[segment.lapNumber].elapsedTime)
            writeLap(segment, t);

        if (stopAfterRecord)
            stopTimer(pausedAt);
    }

    const std::int64_t lastTime = samples.back().time.getSeconds();
    // A file that stopped the timer leaves it stopped at the end, not running on after the
    // activity.
    if (last && mTimerEvents)
        stopTimer(lastTime);
    // A lap that the watch closed after the last sample ends with it.
    if (segment.lapNumber < laps.size() && segment.lapHasSamples)
        writeLap(segment, lastTime);

    const SummaryTracker& tracker = *mSessionTracker;
    const std::int64_t elapsed = lastTime - tracker.getStartTime();
    const std::int64_t paused = pausedWithin(pauses, tracker.getStartTime(), lastTime);
    const std::int64_t timer = elapsed - paused;
    Mesg mesg(MesgNum::SESSION);
    mesg.setFieldValue(TIMESTAMP, fitTime(lastTime));
    mesg.setFieldValue(2, fitTime(tracker.getStartTime()));
    mesg.setFieldValue(0, EVENT_SESSION);
    mesg.setFieldValue(1, EVENT_TYPE_STOP);
    mesg.setFieldValue(5, segment.sport.sport);
    mesg.setFieldValue(6, segment.sport.subSport);
    // The laps the file holds.
    const std::size_t lapCount = segment.lapNumber;
    mesg.setFieldValue(26, static_cast<double>(lapCount));
    mesg.setFieldValue(28, last ? SESSION_TRIGGER_ACTIVITY_END : SESSION_TRIGGER_AUTO_MULTI_SPORT);
    setSummary(mesg, SESSION_SUMMARY, tracker);
    mesg.setFieldValue(7, static_cast<double>(elapsed));
    mesg.setFieldValue(8, static_cast<double>(timer));
    setTotals(mesg, SESSION_SUMMARY, tracker);
    if (segment.sport.sport == SPORT_SWIMMING)
    {
        const int strokes = lengths.empty() ? 0 : lengths.back().strokes;
        mesg.setFieldValue(10, strokes);
        // Stroke averages are written only with strokes, and the per-lap one only with at least
        // one lap, so neither divides by zero.
        if (strokes != 0)
        {
            if (lapCount != 0)
                mesg.setFieldValue(41, static_cast<double>(strokes) / static_cast<double>(lapCount));
            mesg.setFieldValue(42, lengths.back().distance / static_cast<double>(strokes));
        }
        if (timer != 0)
        {
            const double speed = tracker.getDistance() / static_cast<double>(timer);
            mesg.setFieldValue(14, speed);
            mesg.setFieldValue(15, speed);
        }
        mesg.setFieldValue(44, poolLength);
        mesg.setFieldValue(46, 0);  // metric
        // The number of lengths written in this segment.
        mesg.setFieldValue(47, static_cast<double>(segment.lengthNumber));
    }
    write(mesg);

    // Pauses outside the session's own span are not added here.
    mActivityPause += paused;
    // Distance restarts with each segment while calories run on over the activity: the trackers
    // of the next segment count on from a point with the calories so far and no distance.
    Workout::Sample origin;
    // Every other value of the origin sample stays at its default.
    origin.calories = samples.back().calories;
    SummaryTracker bridge;
    bridge.update(origin);
    mLapTracker = std::make_unique<SummaryTracker>(&bridge);
    mSessionTracker = std::make_unique<SummaryTracker>(&bridge);
    // Kept for writeActivity, which stamps the activity with the last segment's last sample.
    mLastTime = lastTime;
}

void ActivityWriter::writeActivity()
{
    Mesg mesg(MesgNum::ACTIVITY);
    mesg.setFieldValue(TIMESTAMP, fitTime(mLastTime));
    const std::int64_t start = mActivity.getStartTime(0).getSeconds();
    // Total timer time over all segments: a start of 1000, a last time of 4600 and 300 paused
    // seconds give 3300.
    mesg.setFieldValue(0, static_cast<double>((mLastTime - mActivityPause) - start));
    mesg.setFieldValue(1, mActivity.getSportCount());
    mesg.setFieldValue(2, 0);  // manual
    mesg.setFieldValue(3, EVENT_ACTIVITY);
    mesg.setFieldValue(4, EVENT_TYPE_STOP);
    // The local timestamp adds the activity's UTC offset to the last time and is written only when
    // the watch reported its time.
    if (!mActivity.getWatchInfo().watchTime.isEmpty())
        mesg.setFieldValue(5, fitTime(mLastTime + mActivity.getUtcOffset()));
    write(mesg);
}
}

FITCreator::FITCreator(const std::string& productIdText) : mProductNumber(parseProductNumber(productIdText)) {}

FITCreator::~FITCreator() = default;

std::int64_t FITCreator::toFitTime(std::int64_t utcSeconds)
{
    // Parsed once, on the first call; later calls only subtract.
    static const std::int64_t epoch = Util::DateTime::parse("1989-12-31 00:00:00").getSeconds();
    return utcSeconds - epoch;
}

std::int32_t FITCreator::toSemicircles(double degrees)
{
    // Rounded through float, multiplied and truncated toward zero: 90 degrees gives 1073741850.
    // NaN fails the first test below and gives the minimum.
    const double semicircles = std::trunc(static_cast<double>(static_cast<float>(degrees)) * 11930465.0);
    if (!(semicircles > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (semicircles > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(semicircles);
}

bool FITCreator::create(const std::string& path, const Workout::WorkoutInfo& constActivity)
{
    // Samples, laps and lengths are built on first request; building them changes no value of
    // the activity.
    const Workout::WorkoutInfo& activity = constActivity;
    const int segments = activity.getSportCount();
    // The session and activity messages end at a segment's last sample.
    if (segments == 0)
        return false;
    for (int s = 0; s < segments; ++s)
        if (activity.getSamples(s).empty())
            return false;

    // The read-write truncating mode creates the file or empties an old one, and hands the encoder
    // a stream it can both read and write.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        return false;
    fit::Encode encode;
    if (!encode.open(file))
        return false;

    ActivityWriter writer(encode, activity);
    // The order of calls is fixed: file id, each segment with the last one flagged, then the
    // activity.
    writer.writeFileId(mProductNumber);
    for (int s = 0; s < segments; ++s)
        writer.writeSegment(s, s == segments - 1);
    writer.writeActivity();

    // The encoder is closed before the writer's result is read; on either failure the stream is
    // closed by its destructor and the partial file stays at the path.
    if (!encode.close() || !writer.ok())
        return false;
    file.close();
    // The explicit close reports a failed final flush that the destructor would hide.
    return !file.fail();
}
