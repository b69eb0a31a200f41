#pragma once

#include "Outbound/Smooth/Trace.h"
#include "Outbound/Smooth/TraceProcessingResult.h"
#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Position.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WatchInfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Workout
{
class WorkoutFile;

// Declared in Outbound/Workout/Sample.h. The samples of a segment are built on first request by
// WorkoutInfo::buildSamples, which lives with the sample builder, not in WorkoutInfo.cpp.
struct Sample;
struct SampleFlags;

struct GoalProgress
{
    int progress = 0;  // byte 1 of GOAL_PROGRESS
    std::uint32_t value = 0;
};

// Settings recorded before a segment started; records written after its start do not count.
struct SegmentSettings
{
    int poolSize = 0;
    int wheelSize = 0;
    int trainingType = -1;  // -1: no training
    float lowerBound = 0.0f;
    float upperBound = 0.0f;
    std::vector<GoalProgress> goalProgress;
};

// The race of a segment (RACE_START, RACE_END); all zero and empty without one.
struct RaceBlock
{
    std::array<std::uint8_t, 16> activityId{};
    float targetDistance = 0.0f;       // metres
    std::int64_t targetDuration = 0;   // seconds
    std::string description;           // at most 16 characters
    std::int64_t actualDuration = 0;   // seconds, from RACE_END
    float endValue = 0.0f;             // RACE_END's float
    int endWord = 0;                   // RACE_END's 16-bit value
};

// One break between two GPS traces of a segment.
struct GpsGap
{
    Position before;  // last smoothed position of the earlier trace
    Position after;   // first smoothed position of the later trace
    int kind = 0;     // TRACE_RESUMED or TRACE_REGAINED
    Util::DateTime from;
    Util::DateTime to;
};

// Kinds of a trace's beginning.
constexpr int TRACE_REGAINED = 0;  // GPS came back, or back-filled positions
constexpr int TRACE_RESUMED = 1;   // the workout was resumed

// One sport of an activity. Record indexes count the file's records, header included.
struct SportSegment
{
    SportSegment(int sport, int firstRecord);
    ~SportSegment();
    SportSegment(SportSegment&& other) noexcept;
    SportSegment& operator=(SportSegment&& other) noexcept;
    SportSegment(const SportSegment&) = delete;
    SportSegment& operator=(const SportSegment&) = delete;

    int sport;
    int firstRecord;      // the STATE_CHANGE that opened the segment
    int endRecord = 0;    // exclusive
    std::int64_t startTime = 0;  // UTC seconds, 0 until known
    bool hasGps = false;
    int summaryIndex = -1;  // the WORKOUT_SUMMARY record, -1 for none

    // A cache, empty until first requested (filled under the model's lock, so a const model can
    // fill it); emptied again by applyAltitudes.
    mutable std::vector<Sample> samples;
    std::unique_ptr<SampleFlags> sampleFlags;

    SegmentSettings settings;
    RaceBlock race;

    // In time order; results[k] holds one smoothed position per point of traces[k].
    std::vector<Smooth::Trace> traces;
    std::vector<Smooth::Structures::TraceProcessingResult> results;
    // The WORKOUT_UPDATE record of every trace point (gaps included), counted across the traces.
    std::vector<int> acceptedUpdates;
    std::vector<int> traceKinds;
    std::vector<std::pair<Util::DateTime, Util::DateTime>> traceTimes;
};

// A parsed activity, cut into one segment per sport, with its GPS screened and smoothed; or an
// unparsed one that only carries the bytes. The bytes are not copied and must outlive it.
// Every per-segment query throws std::out_of_range "Sport index" for an index outside
// 0..getSportCount()-1, except where -1 (all segments, or the whole file) is allowed.
class WorkoutInfo
{
public:
    class Iterator;

    // Throws what WorkoutFile throws, and InternalErrorException from the trace bookkeeping.
    WorkoutInfo(const unsigned char* bytes, unsigned int length, const SmoothingOptions& options);
    // Unparsed: no records, no segments; its creation time is unique to the millisecond for the
    // first thousand made within one second.
    WorkoutInfo(const unsigned char* bytes, unsigned int length);
    virtual ~WorkoutInfo();

    WorkoutInfo(const WorkoutInfo&) = delete;
    WorkoutInfo& operator=(const WorkoutInfo&) = delete;

    bool isUnparsed() const { return mUnparsed; }
    const unsigned char* getBytes() const { return mBytes; }
    unsigned int getLength() const { return mLength; }
    const SmoothingOptions& getSmoothingOptions() const { return mOptions; }
    // -1 for an unparsed activity.
    int getFileVersion() const;

    const std::vector<int>& getStateChangeIndexes() const { return mStateChanges; }
    const WatchInfo& getWatchInfo() const;
    // Local minus UTC in seconds; the PC's own offset when the file's is implausible.
    int getUtcOffset() const;

    int getSportCount() const { return static_cast<int>(mSegments.size()); }
    // Inline: the iterators and sample builders ask at every record.
    void checkSportIndex(int sportIndex) const
    {
        if (sportIndex < 0 || sportIndex >= getSportCount())
            throwSportIndex();
    }
    const SportSegment& getSegment(int sportIndex) const
    {
        checkSportIndex(sportIndex);
        return mSegments[static_cast<std::size_t>(sportIndex)];
    }

    int getSport(int sportIndex) const;
    // UTC, milliseconds 0. Unparsed: the creation time in UTC, whatever the index.
    Util::DateTime getStartTime(int sportIndex) const;
    // Unparsed: the creation time, whatever the index.
    Util::DateTime getLocalStartTime(int sportIndex) const;
    // -1: any segment.
    bool hasGps(int sportIndex) const;
    int getSummaryIndex(int sportIndex) const;
    // Appends the breaks between the segment's traces; -1: of every segment in order.
    void getGpsGaps(std::vector<GpsGap>& gaps, int sportIndex) const;

    // Built on first call (WorkoutInfo::buildSamples) and kept; several threads may ask at once.
    const std::vector<Sample>& getSamples(int sportIndex) const;
    const SampleFlags& getSampleFlags(int sportIndex) const;
    // The same samples for the model's owner to change before they are written.
    std::vector<Sample>& getSamples(int sportIndex);

    SegmentSettings& getSettings(int sportIndex);
    const SegmentSettings& getSettings(int sportIndex) const;
    RaceBlock& getExtraBlock(int sportIndex);
    const RaceBlock& getExtraBlock(int sportIndex) const;

    // Records of the segment; -1: of the whole file.
    int getPacketCount(int sportIndex) const;
    // Record n of the segment; -1: record n of the file. std::out_of_range past the file's end.
    void getPacket(Packet& record, int n, int sportIndex) const;

    // The smoothed position of the segment's k-th accepted GPS update; zero when there is none.
    Position getSmoothedPosition(int sportIndex, int k) const;

    // One altitude per valid smoothed position, in segment, trace and point order. The samples
    // are dropped so that they are built again with the new elevations.
    void applyAltitudes(const std::vector<double>& altitudes);

    // Scales a treadmill's sample distances to its summary: summary distance / last distance,
    // 1.0 when that does not apply.
    float getDistanceFactor(int sportIndex, float lastDistance) const;

private:
    // Fills the segment's samples and flags; defined with the sample builder. Called under
    // mSamplesMutex.
    void buildSamples(int sportIndex) const;
    // The segment with its samples built.
    const SportSegment& segmentWithSamples(int sportIndex) const;

    SportSegment& segment(int sportIndex);
    [[noreturn]] static void throwSportIndex();

    std::unique_ptr<WorkoutFile> mFile;
    mutable std::mutex mSamplesMutex;
    std::vector<int> mStateChanges;
    std::vector<SportSegment> mSegments;
    SmoothingOptions mOptions;
    bool mUnparsed;
    Util::DateTime mCreationTime;
    const unsigned char* mBytes;
    unsigned int mLength;
};

// Walks the records of one segment in file order and tells, for the current record, whether
// the workout is running, whether it is an accepted GPS update, its smoothed position and the
// time. Reads the model only; the model must outlive it. The operations call each other
// through the virtual slots, so an override changes the answers of the others.
class WorkoutInfo::Iterator
{
public:
    Iterator(const WorkoutInfo& info, int sportIndex);
    virtual ~Iterator();

    virtual bool atEnd() const;
    // Does nothing at the end.
    virtual void next();
    // 0 at the end.
    virtual int getTag() const;
    // A zero record at the end.
    virtual Packet getPacket() const;
    virtual bool isInWorkout() const;
    // Gap points of the screening count as GPS updates; updates dropped while GPS was lost do not.
    virtual bool isGpsUpdate() const;
    // Zero unless the current record is a GPS update.
    virtual Position getSmoothedPosition() const;
    // 0 unless the current record is a GPS update.
    virtual Util::DateTime getGpsTime() const;
    // UTC: the last GPS time once a GPS update has been passed, else the last sensor time.
    virtual Util::DateTime getTime() const;
    virtual void updateState();

protected:
    const WorkoutInfo& getWorkoutInfo() const { return mInfo; }
    int getSportIndex() const { return mSportIndex; }
    int getRecordIndex() const { return mRecord; }
    int getGpsUpdateCount() const { return mGpsUpdates; }

private:
    const WorkoutInfo& mInfo;
    int mSportIndex;
    // Reads the current record once; the slots ask for it several times a step.
    void load();

    // The model's segments stay where they are once it is built.
    const SportSegment& mSegment;
    int mRecord;
    Packet mPacket;  // the current record, a zero record at the end
    int mGpsUpdates = 0;
    std::int64_t mLastGpsTime;     // UTC
    std::int64_t mLastSensorTime;  // watch time
    bool mInWorkout = false;
};
}
