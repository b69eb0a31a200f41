/*
 * Turns a read activity file into sport segments with smoothed GPS tracks and answers queries
 * about them. The constructor runs a SegmentWalk over all records. The walk cuts a segment at each
 * change of sport and carries pending pool, wheel, training and race settings into the next
 * segment. Once a WORKOUT_UPDATE's LOCATION_ACCURACY arrives, it screens the update's fix into
 * traces separated by GPS gaps, and each trace is then smoothed on the shared WorkPool. Queries
 * take a segment index, several of them accepting -1 for the whole activity, and samples are built
 * lazily under a mutex. The second constructor leaves the bytes unparsed and only gives them a
 * creation time.
 */
#include "Outbound/Workout/WorkoutInfo.h"

#include "Outbound/Smooth/CoordConverterApproxFactory.h"
#include "Outbound/Smooth/DummySmoother.h"
#include "Outbound/Smooth/SimpleSmoother.h"
#include "Outbound/Smooth/SmoothParameters.h"
#include "Outbound/Smooth/TracePoint.h"
#include "Outbound/Smooth/TraceSample.h"
#include "Outbound/Smooth/WorkPool.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutException.h"
#include "Outbound/Workout/WorkoutFile.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace Workout
{
namespace
{
constexpr std::uint8_t STATE_IN_WORKOUT = 1;
constexpr std::uint8_t STATE_AUTO_IN_WORKOUT = 51;
constexpr int SPORT_CYCLING = 1;
constexpr int SPORT_TREADMILL = 7;

// A header offset beyond a year is garbage from the watch.
constexpr int MAX_PLAUSIBLE_UTC_OFFSET = 31536000;

// Within this box, or this many metres, of the last accepted fix an update counts as plausible.
constexpr double NEAR_DEGREES = 0.005;
constexpr std::uint32_t NEAR_METRES = 448;

constexpr double PI = 3.14159265358979323846;

// Shared by every export thread; the milliseconds of an unparsed activity's creation time.
std::atomic<int> unparsedCounter{0};

int takeUnparsedNumber()
{
    int current = unparsedCounter.load();
    int next = 0;
    do
    {
        // The counter cycles through 0..999: the value read is returned and its successor stored,
        // and the compare-exchange retries if another thread moved the counter first, so
        // concurrent callers get different numbers; 998 returns 998 and stores 999, 999 returns
        // 999 and stores 0.
        next = current >= 999 ? 0 : current + 1;
    } while (!unparsedCounter.compare_exchange_weak(current, next));
    return current;
}

bool isInWorkoutState(std::uint8_t state) { return state == STATE_IN_WORKOUT || state == STATE_AUTO_IN_WORKOUT; }

// A WORKOUT_UPDATE waiting for the LOCATION_ACCURACY that closes its group, with the segment it
// was recorded in: a sport change may come between the two.
struct WaitingUpdate
{
    std::size_t segment;
    int record;
};

// One pass over the records: cuts the segments, collects their settings and screens the GPS
// fixes into traces.
class SegmentWalk
{
public:
    SegmentWalk(const WorkoutFile& file, int utcOffset, int window, std::vector<int>& stateChanges,
                std::vector<SportSegment>& segments)
        : mFile(file), mOffset(utcOffset), mWindow(window), mStateChanges(stateChanges), mSegments(segments)
    {
    }

    void run()
    {
        const int count = mFile.getPacketCount();
        // Counted down before each record is visited, so during a visit it holds the
        // WORKOUT_UPDATE records still to come.
        mUpdatesLeft = static_cast<std::size_t>(mFile.getTagCount(Tag::WORKOUT_UPDATE));
        mSegmentUpdates.reserve(mUpdatesLeft);
        for (int n = 0; n < count; ++n)
        {
            const Packet packet = mFile.getPacket(n);
            if (packet.tag() == Tag::WORKOUT_UPDATE)
                --mUpdatesLeft;
            visit(n, packet);
        }
        // The last segment ends after the last record; while no fix has set its start, that falls
        // back to the first in-workout time.
        if (!mSegments.empty())
        {
            SportSegment& last = mSegments.back();
            last.endRecord = count;
            if (last.startTime == 0)
                last.startTime = mFirstInWorkout;
        }
    }

private:
    void visit(int n, const Packet& packet)
    {
        switch (packet.tag())
        {
        case Tag::STATE_CHANGE:
            onStateChange(n, packet.stateChange);
            break;
        case Tag::WORKOUT_UPDATE:
            // Updates and accuracies outside a workout state are ignored, so they neither wait nor
            // get screened.
            if (mInWorkout)
                onUpdate(n, packet.workoutUpdate);
            break;
        case Tag::LOCATION_ACCURACY:
            if (mInWorkout)
                onAccuracy(packet.locationAccuracy);
            break;
        case Tag::WORKOUT_SUMMARY:
            if (!mSegments.empty())
                mSegments.back().summaryIndex = n;
            break;
        case Tag::POOL_SIZE:
            // Pool, wheel and training settings are pending: they go to the next segment opened,
            // not the current one.
            mPending.poolSize = static_cast<int>(packet.poolSize.size);
            break;
        case Tag::WHEEL_SIZE:
            mPending.wheelSize = static_cast<int>(packet.wheelSize.size);
            break;
        case Tag::TRAINING:
            mPending.trainingType = packet.training.type;
            mPending.lowerBound = packet.training.lowerBound;
            mPending.upperBound = packet.training.upperBound;
            break;
        case Tag::GOAL_PROGRESS:
            if (!mSegments.empty())
                mSegments.back().settings.goalProgress.push_back(
                    GoalProgress{packet.goalProgress.byte, packet.goalProgress.word});
            break;
        case Tag::RACE_START:
            onRaceStart(packet.raceStart);
            break;
        case Tag::RACE_END:
            if (!mSegments.empty())
            {
                RaceBlock& race = mSegments.back().race;
                race.actualDuration = packet.raceEnd.duration;
                race.endValue = packet.raceEnd.value;
                race.endWord = packet.raceEnd.word;
            }
            break;
        default:
            break;
        }
    }

    void onStateChange(int n, const Records::StateChange& change)
    {
        mStateChanges.push_back(n);
        // The record's time is local; subtracting the offset, local minus UTC, gives UTC: 7200
        // with an offset of 3600 gives 3600.
        const std::int64_t time = static_cast<std::int64_t>(change.time) - mOffset;

        // mSport starts at -1, so the first state change with any other sport opens the first
        // segment.
        if (change.sport != mSport)
        {
            openSegment(n, change.sport);
        }

        if (isInWorkoutState(change.state))
        {
            mInWorkout = true;
            if (mFirstInWorkout == 0)
                mFirstInWorkout = time;
            // While GPS is lost no trace starts here; the next accepted fix starts a
            // TRACE_REGAINED one instead.
            if (!mGpsLost)
            {
                // The resumed trace spans from the last accepted fix, or from the last state
                // change if there was none, to now; closeTraceStart later rewrites its end with
                // the time of the next accepted fix.
                startTrace(mSegments.back(), TRACE_RESUMED, mLastGpsTime != 0 ? mLastGpsTime : mLastStateTime, time);
                mTraceStartOpen = true;
            }
            mLastStateTime = time;
        }
        else
        {
            mLastStateTime = time;
            mInWorkout = false;
        }
    }

    void openSegment(int n, int sport)
    {
        if (!mSegments.empty())
        {
            SportSegment& old = mSegments.back();
            // The old segment's vectors were reserved for every remaining update, so they are
            // trimmed once the segment can grow no more.
            fitToSize(old.acceptedUpdates);
            if (!old.traces.empty())
                fitToSize(old.traces.back().getPoints());
            old.endRecord = n;
            if (old.startTime == 0)
            {
                // Reset so that the new segment takes its own first in-workout time, not the old
                // one's.
                old.startTime = mFirstInWorkout;
                mFirstInWorkout = 0;
            }
        }
        mSport = sport;
        mSegments.emplace_back(sport, n);
        SportSegment& segment = mSegments.back();
        segment.settings.poolSize = mPending.poolSize;
        segment.settings.wheelSize = mPending.wheelSize;
        segment.settings.trainingType = mPending.trainingType;
        segment.settings.lowerBound = mPending.lowerBound;
        segment.settings.upperBound = mPending.upperBound;
        // mPendingRace is not cleared, so later segments get the same race block until the next
        // RACE_START.
        segment.race = mPendingRace;
        mCyclingWithCadence = false;
        // Cadence and the list of earlier updates are kept per segment; backFill walks only the
        // new segment's updates.
        mSegmentUpdates.clear();
    }

    void onUpdate(int n, const Records::WorkoutUpdate& update)
    {
        // The segment index is taken now, since a sport change may open a new segment before the
        // accuracy arrives.
        mWaiting.push_back(WaitingUpdate{mSegments.size() - 1, n});
        if (!mCyclingWithCadence && mSport == SPORT_CYCLING && update.cycles != 0)
            mCyclingWithCadence = true;
        mSegmentUpdates.push_back(n);
    }

    void onAccuracy(const Records::LocationAccuracy& accuracy)
    {
        for (const WaitingUpdate& waiting : mWaiting)
        {
            if (waiting.segment + 1 == mSegments.size())
                screen(mSegments.back(), waiting.record, accuracy);
            else
                screenIntoEarlierSegment(mSegments[waiting.segment], waiting.record, accuracy);
        }
        // Every waiting update is screened against the same accuracy record, and then the group is
        // done.
        mWaiting.clear();
    }

    struct Fix
    {
        double latitude;
        double longitude;
        double heading;
        double speed;
        double horizontalError;
        double verticalError;
        std::uint32_t value;
        std::int32_t quality;
        std::int64_t time;

        Smooth::TraceSample sampleAt(const Position& position) const
        {
            return Smooth::TraceSample(Smooth::TraceSample::KIND_GPS, position, heading, speed, horizontalError,
                                       verticalError, value, quality);
        }
        Smooth::TraceSample sample() const
        {
            return sampleAt(Position(latitude, longitude, 0.0, 0.0));
        }
    };

    static Fix makeFix(const Records::WorkoutUpdate& update, const Records::LocationAccuracy& accuracy)
    {
        Fix fix;
        // Degrees times 10^7: 525000000 gives 52.5.
        fix.latitude = update.latitude / 1e7;
        fix.longitude = update.longitude / 1e7;
        // Compass hundredths of a degree, clockwise from north -> radians, counter-clockwise from east.
        fix.heading = 2.0 * PI - update.heading * PI / 18000.0 + PI / 2.0;
        fix.speed = update.speed / 102.0;
        fix.horizontalError = accuracy.horizontalError / 100.0;
        fix.verticalError = accuracy.verticalError / 100.0;
        fix.value = accuracy.value;
        fix.quality = accuracy.second[3];
        fix.time = update.time;
        return fix;
    }

    // Moves the reference as a side effect, as the screening of a jump must.
    bool isPlausible(const Fix& fix)
    {
        // A reference with either coordinate exactly 0 counts as none, and any fix is then
        // plausible.
        if (mLastLatitude == 0.0 || mLastLongitude == 0.0)
            return true;
        // A fix with a zero coordinate clears the reference; hasNoFix then rejects it only when
        // both of its coordinates are 0.
        if (fix.latitude == 0.0 || fix.longitude == 0.0)
        {
            mLastLatitude = 0.0;
            mLastLongitude = 0.0;
            return true;
        }
        // The box test spares the trigonometry for small moves: a fix 0.003 degrees off on both
        // axes is plausible at once.
        if (std::fabs(mLastLatitude - fix.latitude) <= NEAR_DEGREES
            && std::fabs(mLastLongitude - fix.longitude) <= NEAR_DEGREES)
            return true;
        if (Util::greatCircleDistance(mLastLatitude, mLastLongitude, fix.latitude, fix.longitude) < NEAR_METRES)
            return true;
        // A jump: the next fix is judged against this one.
        mLastLatitude = fix.latitude;
        mLastLongitude = fix.longitude;
        return false;
    }

    static bool hasNoFix(const Fix& fix) { return fix.latitude == 0.0 && fix.longitude == 0.0; }

    void screen(SportSegment& segment, int record, const Records::LocationAccuracy& accuracy)
    {
        const Packet packet = mFile.getPacket(record);
        const Records::WorkoutUpdate& update = packet.workoutUpdate;
        const Fix fix = makeFix(update, accuracy);

        // isPlausible runs first, so a fix with no position still resets the reference before it
        // is rejected.
        if (!isPlausible(fix) || hasNoFix(fix))
        {
            reject(segment, record);
            return;
        }

        // The regained trace spans from the last accepted fix to this one.
        if (mGpsLost)
        {
            startTrace(segment, TRACE_REGAINED, mLastGpsTime, fix.time);
            mGpsLost = false;
        }
        if (segment.startTime == 0)
        {
            // earlier is one less than the updates of the segment seen so far: five seen gives
            // four.
            const std::size_t earlier = mSegmentUpdates.empty() ? 0 : mSegmentUpdates.size() - 1;
            if (!mCyclingWithCadence || earlier == 0)
                segment.startTime = fix.time;
            else
                backFill(segment, update, fix, static_cast<int>(earlier));
        }
        closeTraceStart(segment, fix.time);
        addPoint(segment, record, Smooth::TracePoint(fix.sample()));
        accepted(fix);
    }

    // An update recorded before a sport change whose accuracy came after it: it belongs at the end
    // of its own segment's last trace, never in the new segment, whose update list would then be
    // out of step with its records. A trace start pending at the change is the new segment's and
    // stays pending; while GPS is lost, or without a trace to join, the update is dropped.
    void screenIntoEarlierSegment(SportSegment& segment, int record, const Records::LocationAccuracy& accuracy)
    {
        // Nothing is added while GPS is lost or before the old segment has a trace, since addPoint
        // needs one.
        if (mGpsLost || segment.traces.empty())
            return;
        const Packet packet = mFile.getPacket(record);
        const Fix fix = makeFix(packet.workoutUpdate, accuracy);
        if (!isPlausible(fix) || hasNoFix(fix))
        {
            reject(segment, record);
            return;
        }
        if (segment.startTime == 0)
            segment.startTime = fix.time;
        addPoint(segment, record, Smooth::TracePoint(fix.sample()));
        accepted(fix);
    }

    void accepted(const Fix& fix)
    {
        mLastLatitude = fix.latitude;
        mLastLongitude = fix.longitude;
        mLastGpsTime = fix.time;
        // Any accepted fix ends a run of rejects.
        mBadUpdates = 0;
    }

    void reject(SportSegment& segment, int record)
    {
        // While GPS is lost, rejected updates leave no point and are not counted.
        if (mGpsLost)
            return;
        ++mBadUpdates;
        // With a window of 3, the first three rejects in a row become empty points, and the fourth
        // marks GPS lost without a point and restarts the count at 0.
        if (mBadUpdates <= mWindow)
        {
            addPoint(segment, record, Smooth::TracePoint());
        }
        else
        {
            mGpsLost = true;
            mBadUpdates = 0;
        }
    }

    void closeTraceStart(SportSegment& segment, std::int64_t time)
    {
        if (!mTraceStartOpen)
            return;
        if (!segment.traceTimes.empty())
            segment.traceTimes.back().second = Util::DateTime(time);
        mTraceStartOpen = false;
    }

    // A bike with a cadence sensor records updates before the first fix; they get positions
    // walked back from that fix along its parallel.
    void backFill(SportSegment& segment, const Records::WorkoutUpdate& update, const Fix& fix, int earlier)
    {
        // One second earlier per earlier update: a fix at 1000 with four earlier updates starts
        // the segment at 996.
        segment.startTime = fix.time - earlier;
        segment.hasGps = true;

        // Metres in one degree of longitude at the fix's latitude, as a great-circle distance,
        // used to turn steps in metres into degrees.
        const double metresPerDegree = static_cast<double>(
            Util::greatCircleDistance(fix.latitude, fix.longitude, fix.latitude, fix.longitude + 1.0));
        Position current(fix.latitude, fix.longitude, 0.0);
        double lastDistance = update.distance;
        double sign = 1.0;
        std::vector<Position> positions(static_cast<std::size_t>(earlier));
        for (int j = earlier - 1; j >= 0; --j)
        {
            const Packet packet = mFile.getPacket(mSegmentUpdates[static_cast<std::size_t>(j)]);
            const Records::WorkoutUpdate& earlierUpdate = packet.workoutUpdate;
            double step = 0.0;
            // An update with no cumulative distance steps by its increment; otherwise the step is
            // the difference to the next later distance.
            if (earlierUpdate.distance == 0.0f)
            {
                step = earlierUpdate.distanceIncrement / 10.0;
            }
            else
            {
                step = lastDistance - earlierUpdate.distance;
                lastDistance = earlierUpdate.distance;
            }
            // The sign flips after each nonzero step, so the points zigzag east and west of the
            // fix instead of drifting one way: steps of 5 m and 5 m go out and come back to the
            // fix's longitude.
            current = Position(current.getLatitude(), current.getLongitude() + step / metresPerDegree * sign, 0.0);
            positions[static_cast<std::size_t>(j)] = current;
            if (step != 0.0)
                sign = sign >= 0.0 ? -1.0 : 1.0;
        }

        // The back-filled points open a TRACE_REGAINED trace from the computed start to the fix,
        // and each point carries the fix's heading, speed and errors.
        startTrace(segment, TRACE_REGAINED, segment.startTime, fix.time);
        for (int j = 0; j < earlier; ++j)
        {
            const std::size_t entry = static_cast<std::size_t>(j);
            addPoint(segment, mSegmentUpdates[entry], Smooth::TracePoint(fix.sampleAt(positions[entry])));
        }
        // Closes a pending start with the segment start, so the closeTraceStart call in screen
        // afterwards finds nothing open.
        closeTraceStart(segment, segment.startTime);
    }

    void onRaceStart(const Records::RaceStart& start)
    {
        mPendingRace = RaceBlock();
        std::memcpy(mPendingRace.activityId.data(), start.activityId, mPendingRace.activityId.size());
        mPendingRace.targetDistance = start.targetDistance;
        mPendingRace.targetDuration = start.targetDuration;
        // The description ends at its first zero, or fills the whole field when there is none.
        const char* end = static_cast<const char*>(std::memchr(start.description, 0, sizeof start.description));
        mPendingRace.description.assign(start.description, end ? end : start.description + sizeof start.description);
    }

    void startTrace(SportSegment& segment, int kind, std::int64_t from, std::int64_t to)
    {
        if (!segment.traces.empty())
        {
            // Trailing gaps lead nowhere: the next trace takes over.
            std::vector<Smooth::TracePoint>& points = segment.traces.back().getPoints();
            std::size_t gaps = 0;
            // Counts the points without a sample at the end of the last trace; the same number is
            // taken off acceptedUpdates, whose tail holds their records because addPoint pushes to
            // both.
            while (gaps < points.size() && points[points.size() - 1 - gaps].getSample() == nullptr)
                ++gaps;
            if (gaps > segment.acceptedUpdates.size())
                throw InternalErrorException("Removing too many entries from workout update list");
            segment.acceptedUpdates.resize(segment.acceptedUpdates.size() - gaps);
            points.resize(points.size() - gaps);
            fitToSize(points);
        }

        Smooth::Trace trace;
        trace.setStartTime(0);
        trace.setInterval(1000);
        trace.getPoints().reserve(expectedPoints());
        const std::pair<Util::DateTime, Util::DateTime> times{Util::DateTime(from), Util::DateTime(to)};
        // Once the segment has GPS, an empty last trace is replaced, kind and times included,
        // instead of a new trace being added.
        if (!segment.traces.empty() && segment.traces.back().size() == 0 && segment.hasGps)
        {
            segment.traces.back() = std::move(trace);
            segment.traceKinds.back() = kind;
            segment.traceTimes.back() = times;
        }
        else
        {
            segment.traces.push_back(std::move(trace));
            segment.traceKinds.push_back(kind);
            segment.traceTimes.push_back(times);
        }
    }

    void addPoint(SportSegment& segment, int record, Smooth::TracePoint point)
    {
        if (segment.traces.empty())
            throw InternalErrorException("Add sample to empty Trace");
        // Reserved once, on the segment's first point.
        if (segment.acceptedUpdates.capacity() == 0)
            segment.acceptedUpdates.reserve(expectedPoints());
        // Taken before the point is moved into the trace.
        const bool validFix = point.getSample() && point.getSample()->getPosition().isValid();
        segment.traces.back().addPoint(std::move(point));
        segment.acceptedUpdates.push_back(record);
        if (!segment.hasGps && validFix)
            segment.hasGps = true;
    }

    // A trace or segment takes at most the updates still to come and those of its segment seen
    // before its first fix: reserved, untouched memory costs nothing, and regrowing would touch
    // it twice over. Only the newest trace and segment hold more than they use.
    std::size_t expectedPoints() const { return mUpdatesLeft + mSegmentUpdates.size() + 1; }

    template <typename T>
    static void fitToSize(std::vector<T>& entries)
    {
        // shrink_to_fit is only a request; the capacity may stay as it is.
        if (entries.capacity() > entries.size())
            entries.shrink_to_fit();
    }

    const WorkoutFile& mFile;
    // Local minus UTC, in seconds.
    const std::int64_t mOffset;
    // The number of rejected updates in a row kept as gaps before GPS counts as lost.
    const int mWindow;
    std::vector<int>& mStateChanges;
    std::vector<SportSegment>& mSegments;

    // Applied to the next segment created.
    SegmentSettings mPending;
    RaceBlock mPendingRace;

    int mSport = -1;
    bool mInWorkout = false;
    bool mGpsLost = false;
    int mBadUpdates = 0;
    std::int64_t mFirstInWorkout = 0;
    std::int64_t mLastGpsTime = 0;
    std::int64_t mLastStateTime = 0;
    double mLastLatitude = 0.0;
    double mLastLongitude = 0.0;
    // True at the start so that the first trace's end time comes from the first accepted fix.
    bool mTraceStartOpen = true;
    bool mCyclingWithCadence = false;
    std::vector<WaitingUpdate> mWaiting;
    std::vector<int> mSegmentUpdates;
    std::size_t mUpdatesLeft = 0;  // WORKOUT_UPDATE records after the current one
};

// The updates after a trace's last fix have no place of their own, and a fit would carry the track
// on beyond the fix: they keep no position.
void dropPositionsAfterLastFix(const Smooth::Trace& trace, Smooth::Structures::TraceProcessingResult& result)
{
    const std::vector<Smooth::TracePoint>& points = trace.getPoints();
    // Points and positions share indices: with 10 points of which the last 2 have no sample,
    // positions 8 and 9 are cleared.
    std::size_t fixes = points.size();
    while (fixes > 0 && points[fixes - 1].getSample() == nullptr)
        --fixes;
    std::vector<Position>& positions = result.getPositions();
    for (std::size_t k = fixes; k < positions.size(); ++k)
        positions[k] = Position();
}

void passThrough(const Smooth::Trace& trace, Smooth::Structures::TraceProcessingResult& result)
{
    Smooth::DummySmoother smoother;
    smoother.smooth(trace, result);
}

void smoothTrace(const Smooth::Trace& trace, Smooth::Structures::TraceProcessingResult& result,
                 const SmoothingOptions& options, int sport)
{
    // Splines need a few points to fit anything.
    if (options.getMode() == SmoothingOptions::PASS_THROUGH || trace.size() < 4)
    {
        passThrough(trace, result);
        return;
    }
    try
    {
        Smooth::SmoothParameters parameters(false);
        parameters.setSpeedLimit(options.getSpeedLimit(sport));
        const Smooth::CoordConverterApproxFactory factory;
        Smooth::SimpleSmoother smoother(parameters, factory.create(trace));
        smoother.setSnakeEnabled(options.getMode() == SmoothingOptions::SPLINES_AND_SNAKE);
        smoother.smooth(trace, result);
    }
    catch (const std::exception&)
    {
        // A trace the splines cannot take is exported as recorded.
        result = Smooth::Structures::TraceProcessingResult(0, 0);
        passThrough(trace, result);
    }
}
}

// Each segment owns its SampleFlags through the pointer made here.
SportSegment::SportSegment(int sport, int firstRecord)
    : sport(sport), firstRecord(firstRecord), sampleFlags(std::make_unique<SampleFlags>())
{
}

SportSegment::~SportSegment() = default;
SportSegment::SportSegment(SportSegment&& other) noexcept = default;
SportSegment& SportSegment::operator=(SportSegment&& other) noexcept = default;

WorkoutInfo::WorkoutInfo(const unsigned char* bytes, unsigned int length, const SmoothingOptions& options)
    : mFile(std::make_unique<WorkoutFile>(bytes, length)), mOptions(options), mUnparsed(false), mBytes(bytes),
      mLength(length)
{
    // The offset is read after WorkoutFile has applied every TIME_CHANGE record.
    SegmentWalk walk(*mFile, getUtcOffset(), mOptions.getWindow(), mStateChanges, mSegments);
    walk.run();

    // Every trace is smoothed on its own, so they are smoothed side by side.
    struct Job
    {
        const Smooth::Trace* trace;
        Smooth::Structures::TraceProcessingResult* result;
        int sport;
    };
    std::vector<Job> jobs;
    for (SportSegment& segment : mSegments)
    {
        // One result per trace at the same index; neither mSegments nor these vectors are resized
        // afterwards, so the pointers taken below stay valid.
        segment.results.assign(segment.traces.size(), Smooth::Structures::TraceProcessingResult(0, 0));
        for (std::size_t k = 0; k < segment.traces.size(); ++k)
            jobs.push_back(Job{&segment.traces[k], &segment.results[k], segment.sport});
    }
    // Each job writes only its own result and reads the shared options.
    Smooth::WorkPool::instance().run(jobs.size(), [this, &jobs](std::size_t i) {
        smoothTrace(*jobs[i].trace, *jobs[i].result, mOptions, jobs[i].sport);
        dropPositionsAfterLastFix(*jobs[i].trace, *jobs[i].result);
    });
}

// Reads nothing from the bytes: the file has no records and version -1, and smoothing passes
// through.
WorkoutInfo::WorkoutInfo(const unsigned char* bytes, unsigned int length)
    : mFile(std::make_unique<WorkoutFile>(nullptr, 0)), mOptions(SmoothingOptions::PASS_THROUGH, 10),
      mUnparsed(true), mBytes(bytes), mLength(length)
{
    mCreationTime.setLocalNow();
    // Milliseconds from 0 to 999 keep apart unparsed activities created in the same second.
    mCreationTime.addMilliseconds(takeUnparsedNumber());
}

WorkoutInfo::~WorkoutInfo() = default;

int WorkoutInfo::getFileVersion() const { return mFile->getVersion(); }

const WatchInfo& WorkoutInfo::getWatchInfo() const { return mFile->getWatchInfo(); }

int WorkoutInfo::getUtcOffset() const
{
    const int offset = mFile->getWatchInfo().utcOffset;
    // Offsets above a year fall back to one computed from the machine's UTC bias.
    if (offset <= MAX_PLAUSIBLE_UTC_OFFSET)
        return offset;
    return -Util::DateTime::getUtcBias();
}

void WorkoutInfo::throwSportIndex() { throw std::out_of_range("Sport index"); }

SportSegment& WorkoutInfo::segment(int sportIndex)
{
    checkSportIndex(sportIndex);
    return mSegments[static_cast<std::size_t>(sportIndex)];
}

int WorkoutInfo::getSport(int sportIndex) const { return getSegment(sportIndex).sport; }

Util::DateTime WorkoutInfo::getStartTime(int sportIndex) const
{
    // The creation time is local, and adding the UTC bias gives UTC; the sport index is not
    // checked on this path.
    if (mUnparsed)
    {
        Util::DateTime utc = mCreationTime;
        utc.addSeconds(Util::DateTime::getUtcBias());
        return utc;
    }
    return Util::DateTime(getSegment(sportIndex).startTime);
}

Util::DateTime WorkoutInfo::getLocalStartTime(int sportIndex) const
{
    if (mUnparsed)
        return mCreationTime;
    // The local start is the UTC start plus the offset from getUtcOffset.
    return Util::DateTime(getSegment(sportIndex).startTime + getUtcOffset());
}

bool WorkoutInfo::hasGps(int sportIndex) const
{
    // -1 asks whether any segment has GPS.
    if (sportIndex == -1)
    {
        for (const SportSegment& segment : mSegments)
            if (segment.hasGps)
                return true;
        return false;
    }
    return getSegment(sportIndex).hasGps;
}

int WorkoutInfo::getSummaryIndex(int sportIndex) const { return getSegment(sportIndex).summaryIndex; }

namespace
{
void appendGaps(std::vector<GpsGap>& gaps, const SportSegment& segment)
{
    // Without smoothed positions, a gap carries only its kind and times.
    const bool smoothed = !segment.results.empty() && !segment.results.front().getPositions().empty();
    // The first trace is no gap; every later trace began after one, and that gap is reported with
    // the positions on either side of it.
    for (std::size_t k = 1; k < segment.traces.size(); ++k)
    {
        GpsGap gap;
        gap.kind = segment.traceKinds[k];
        gap.from = segment.traceTimes[k].first;
        gap.to = segment.traceTimes[k].second;
        if (smoothed)
        {
            const std::vector<Position>& after = segment.results[k].getPositions();
            // In smoothed output, a trace with no positions gives no gap.
            if (after.empty())
                continue;
            const std::vector<Position>& before = segment.results[k - 1].getPositions();
            if (!before.empty())
                gap.before = before.back();
            gap.after = after.front();
        }
        gaps.push_back(gap);
    }
}
}

void WorkoutInfo::getGpsGaps(std::vector<GpsGap>& gaps, int sportIndex) const
{
    if (sportIndex == -1)
    {
        for (const SportSegment& segment : mSegments)
            appendGaps(gaps, segment);
        return;
    }
    appendGaps(gaps, getSegment(sportIndex));
}

const SportSegment& WorkoutInfo::segmentWithSamples(int sportIndex) const
{
    const SportSegment& target = getSegment(sportIndex);
    // The lock makes concurrent callers build the samples only once; the reference taken before it
    // stays valid, since mSegments is not resized after construction.
    std::lock_guard<std::mutex> lock(mSamplesMutex);
    if (target.samples.empty())
        buildSamples(sportIndex);
    return target;
}

const std::vector<Sample>& WorkoutInfo::getSamples(int sportIndex) const
{
    return segmentWithSamples(sportIndex).samples;
}

std::vector<Sample>& WorkoutInfo::getSamples(int sportIndex)
{
    // The samples are built under the lock, but the mutable reference returned is used outside it.
    segmentWithSamples(sportIndex);
    return segment(sportIndex).samples;
}

const SampleFlags& WorkoutInfo::getSampleFlags(int sportIndex) const
{
    return *segmentWithSamples(sportIndex).sampleFlags;
}

SegmentSettings& WorkoutInfo::getSettings(int sportIndex) { return segment(sportIndex).settings; }

const SegmentSettings& WorkoutInfo::getSettings(int sportIndex) const { return getSegment(sportIndex).settings; }

RaceBlock& WorkoutInfo::getExtraBlock(int sportIndex) { return segment(sportIndex).race; }

const RaceBlock& WorkoutInfo::getExtraBlock(int sportIndex) const { return getSegment(sportIndex).race; }

int WorkoutInfo::getPacketCount(int sportIndex) const
{
    if (sportIndex == -1)
        return mFile->getPacketCount();
    const SportSegment& target = getSegment(sportIndex);
    // Records from the segment's first record up to, but not including, its end record.
    return target.endRecord - target.firstRecord;
}

void WorkoutInfo::getPacket(Packet& record, int n, int sportIndex) const
{
    if (sportIndex == -1)
    {
        record = mFile->getPacket(n);
        return;
    }
    // n counts from the segment's first record.
    record = mFile->getPacket(getSegment(sportIndex).firstRecord + n);
}

Position WorkoutInfo::getSmoothedPosition(int sportIndex, int k) const
{
    const SportSegment& target = getSegment(sportIndex);
    if (k < 0)
        return Position();
    // k runs across the segment's results end to end: with sizes 3 and 5, k = 4 gives position 1
    // of the second, and any k past the end gives an empty Position.
    std::size_t remaining = static_cast<std::size_t>(k);
    for (const Smooth::Structures::TraceProcessingResult& result : target.results)
    {
        const std::vector<Position>& positions = result.getPositions();
        if (remaining < positions.size())
            return positions[remaining];
        remaining -= positions.size();
    }
    return Position();
}

void WorkoutInfo::applyAltitudes(const std::vector<double>& altitudes)
{
    std::size_t next = 0;
    for (SportSegment& target : mSegments)
    {
        // Samples are cleared so that the next getSamples rebuilds them with the new elevations;
        // segments not reached before the altitudes run out keep theirs.
        target.samples.clear();
        for (Smooth::Structures::TraceProcessingResult& result : target.results)
        {
            for (Position& position : result.getPositions())
            {
                // Altitudes are consumed in order, one per valid position, across all segments and
                // results.
                if (!position.isValid())
                    continue;
                if (next == altitudes.size())
                    return;
                position.setElevation(altitudes[next++]);
            }
        }
    }
}

float WorkoutInfo::getDistanceFactor(int sportIndex, float lastDistance) const
{
    const SportSegment& target = getSegment(sportIndex);
    // Only treadmill segments with a summary are scaled: a summary distance of 5000 against a last
    // distance of 4000 gives 1.25.
    if (target.summaryIndex < 0 || lastDistance == 0.0f || target.sport != SPORT_TREADMILL)
        return 1.0f;
    const float summaryDistance = mFile->getPacket(target.summaryIndex).workoutSummary.distance;
    if (summaryDistance == lastDistance)
        return 1.0f;
    return summaryDistance / lastDistance;
}
}
