/*
 * Builds a CSV file of an activity in two passes per sport segment, then writes the rows sorted by
 * time. addRecords walks the segment's raw records and fills rows keyed by seconds from the first
 * segment's start with speed, calories, distance, heart rate, cycles and lap. Its STATE_CHANGE
 * records switch a paused state that marks rows with activity type -1. addPositions then walks the
 * smoothed GPS trace and adds latitude, longitude and elevation to the row of each accepted fix. A
 * Cursor carries row time, lap and running distance across segments.
 */
#include "Outbound/Files/CSVCreator.h"

#include "Outbound/Files/CLocaleText.h"

#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <cstdint>
#include <iterator>
#include <fstream>
#include <locale>
#include <map>

namespace
{
// Column indices in header order; each also names a bit of Row::mSet, so CellCount must stay at
// most 16.
enum Cell
{
    Time,
    ActivityType,
    LapNumber,
    Distance,
    Speed,
    Calories,
    Latitude,
    Longitude,
    Elevation,
    HeartRate,
    Cycles,
    CellCount
};

// The names must follow the order of the Cell enumerators, since Row::print writes cells by index.
const char* const header = "time,activityType,lapNumber,distance,speed,calories,lat,long,elevation,heartRate,cycles";

// The decimals of the columns printed as fixed-point numbers; the others are integers.
int decimalsOf(int cell)
{
    switch (cell)
    {
    case Distance:
    case Speed:
    case Elevation: return 2;
    case Latitude:
    case Longitude: return 6;
    // -1 tells Row::print to write the cell as an integer.
    default: return -1;
    }
}

// One row's cells, kept as the numbers they print (a long activity has tens of thousands of
// rows) and formatted only when the row is written.
class Row
{
public:
    void setInteger(Cell cell, long long value)
    {
        // print reads the union member chosen by decimalsOf, so integer columns must be set only
        // with setInteger and fixed columns only with setFixed.
        mValues[cell].integer = value;
        mSet |= 1u << cell;
    }
    void setFixed(Cell cell, double value)
    {
        mValues[cell].real = value;
        mSet |= 1u << cell;
    }
    bool empty(Cell cell) const { return (mSet & (1u << cell)) == 0; }
    // The cell of another row, empty or not.
    void copy(Cell cell, const Row& from)
    {
        mValues[cell] = from.mValues[cell];
        // Clears this cell's bit and then takes the source's bit, so copying an empty cell leaves
        // this cell empty too.
        mSet = (mSet & ~(1u << cell)) | (from.mSet & (1u << cell));
    }

    void print(std::string& line) const
    {
        for (int cell = 0; cell < CellCount; ++cell)
        {
            if (cell > 0)
                line += ',';
            // An unset cell prints nothing, which leaves two commas side by side.
            if (mSet & (1u << cell))
            {
                const int decimals = decimalsOf(cell);
                line += decimals < 0 ? CLocaleText::integer(mValues[cell].integer)
                                     : CLocaleText::fixed(mValues[cell].real, decimals);
            }
        }
        line += '\n';
    }

private:
    union Value
    {
        long long integer;
        double real;
    };
    // The set bits, not the values, tell which cells print, because 0 is a valid value.
    Value mValues[CellCount] = {};
    std::uint16_t mSet = 0;
};

// Ordered by row time, so records may arrive in any time order.
using Rows = std::map<std::int64_t, Row>;

// rows[time]; records come mostly in time order, so the last row and a new last row are found
// without a search.
Row& rowAt(Rows& rows, std::int64_t time)
{
    if (!rows.empty())
    {
        // Appending at the end is the common case: an equal time returns the last row and a later
        // time inserts with the end hint. Earlier times fall back to operator[], which creates the
        // row if it is absent.
        const auto last = std::prev(rows.end());
        if (last->first == time)
            return last->second;
        if (last->first < time)
            return rows.emplace_hint(rows.end(), time, Row())->second;
    }
    return rows[time];
}

// Workout states of a STATE_CHANGE record.
constexpr std::uint8_t statePaused = 2;
constexpr std::uint8_t stateEnded = 3;
constexpr std::uint8_t stateAutoPaused = 52;
constexpr std::uint8_t stateAutoEnded = 53;

// The state of the first pass that carries from one segment to the next.
struct Cursor
{
    // Row time in seconds from the first segment's start; STATE_CHANGE times below 0 are clamped
    // to 0.
    std::int64_t rowTime = 0;       // K
    // The row time after the previous record, used by WORKOUT_UPDATE records without a time and
    // for the distance of a paused row.
    std::int64_t previousTime = 0;  // P
    std::int64_t lapNumber = 1;
    double distance = 0.0;          // running distance of WORKOUT_UPDATE records
};

// Gives one segment's records the row at the cursor's time and stamps each row with time, lap and
// activity type. The paused flag lives here, so each segment starts unpaused.
class SegmentRows
{
public:
    SegmentRows(Rows& rows, Cursor& cursor, int sport) : mRows(rows), mCursor(cursor), mSport(sport) {}

    bool paused() const { return mPaused; }
    void setPaused(bool paused) { mPaused = paused; }

    Row& current() { return rowAt(mRows, mCursor.rowTime); }

    void tail()
    {
        Row& row = current();
        row.setInteger(Time, mCursor.rowTime);
        row.setInteger(LapNumber, mCursor.lapNumber);
        // Rows written while paused get activity type -1 instead of the sport.
        row.setInteger(ActivityType, mPaused ? -1 : mSport);
        // A paused row with no distance of its own takes the previous row's distance.
        if (mPaused && row.empty(Distance))
        {
            // Looked up before it may be created, so `row` stays valid: map nodes do not move.
            row.copy(Distance, rowAt(mRows, mCursor.previousTime));
        }
    }

private:
    Rows& mRows;
    Cursor& mCursor;
    int mSport;
    bool mPaused = false;
};

// First pass: the records of one segment, in file order.
void addRecords(Rows& rows, Cursor& cursor, const Workout::WorkoutInfo& activity, int sportIndex,
                std::int64_t start, float distanceFactor)
{
    const std::int64_t utcOffset = activity.getUtcOffset();
    // Only file versions 3 and above fill distance and cycles from WORKOUT_UPDATE records.
    const bool hasDistance = activity.getFileVersion() >= 3;
    SegmentRows segment(rows, cursor, activity.getSport(sportIndex));
    std::uint32_t previousSteps = 0;
    // Watch seconds to seconds from the start.
    const auto local = [&](std::uint32_t watchTime) {
        // For example, with a UTC offset of 3600 and a start of 6000, watch time 10000 becomes row
        // 400.
        return static_cast<std::int64_t>(watchTime) - utcOffset - start;
    };
    const auto stepsSince = [&previousSteps](std::uint32_t steps) {
        // The step counts read as running totals, so the column gets the change since the previous
        // reading. The first reading in a segment is taken against 0.
        const std::int64_t since = static_cast<std::int64_t>(steps) - previousSteps;
        previousSteps = steps;
        return since;
    };

    // The segment's records read as records of the file: the same records without the segment's
    // lookup for each.
    const int first = activity.getSegment(sportIndex).firstRecord;
    const int count = activity.getPacketCount(sportIndex);
    for (int n = 0; n < count; ++n)
    {
        Workout::Packet packet;
        activity.getPacket(packet, first + n, -1);
        const std::uint8_t tag = packet.tag();

        if (tag == Workout::Tag::STATE_CHANGE)
        {
            const Workout::Records::StateChange& change = packet.stateChange;
            const std::int64_t time = local(change.time);
            // STATE_CHANGE times before the start land on row 0.
            cursor.rowTime = time < 0 ? 0 : time;
            if (change.state == statePaused || change.state == stateAutoPaused)
            {
                // Only the first pause record of a run writes a paused row; later ones only move
                // the row time.
                if (!segment.paused())
                {
                    segment.setPaused(true);
                    segment.tail();
                }
            }
            else
            {
                // The end states count as paused too, so the segment's later records are skipped
                // until a state change other than a pause or end arrives.
                segment.setPaused(change.state == stateEnded || change.state == stateAutoEnded);
            }
        }
        else if (!segment.paused())
        {
            switch (tag)
            {
            case Workout::Tag::WORKOUT_UPDATE:
            {
                const Workout::Records::WorkoutUpdate& update = packet.workoutUpdate;
                // A time field of all ones takes the second after the previous record. Other
                // WORKOUT_UPDATE times have only the start taken off, with no UTC offset.
                cursor.rowTime = update.time == 0xFFFFFFFFu ? cursor.previousTime + 1
                                                            : static_cast<std::int64_t>(update.time) - start;
                Row& row = segment.current();
                row.setFixed(Speed, update.speed / 102.0);
                row.setInteger(Calories, static_cast<int>(update.calories));
                if (hasDistance)
                {
                    // A nonzero distance replaces the running total; zero adds the increment
                    // divided by 10, e.g. 100.0 plus increment 25 gives 102.5.
                    cursor.distance = update.distance != 0.0f ? static_cast<double>(update.distance)
                                                              : cursor.distance + update.distanceIncrement / 10.0;
                    // The running total stays unscaled; only the written value is multiplied by
                    // distanceFactor.
                    row.setFixed(Distance, cursor.distance * distanceFactor);
                    row.setInteger(Cycles, static_cast<int>(update.cycles));
                }
                segment.tail();
                break;
            }
            case Workout::Tag::HEARTRATE_VALUE:
                // The heart rate belongs to the second of the last timed record.
                segment.current().setInteger(HeartRate, static_cast<int>(packet.heartRateValue.heartRate));
                segment.tail();
                break;
            case Workout::Tag::LAP_COMPLETION:
                // The new lap number reaches a row only through the next tail().
                ++cursor.lapNumber;
                break;
            case Workout::Tag::TREADMILL_UPDATE:
            {
                const Workout::Records::TreadmillUpdate& update = packet.treadmillUpdate;
                cursor.rowTime = local(update.time);
                Row& row = segment.current();
                row.setInteger(Calories, static_cast<int>(update.calories));
                row.setFixed(Distance, static_cast<double>(update.distance * distanceFactor));
                row.setInteger(Cycles, stepsSince(update.steps));
                segment.tail();
                break;
            }
            case Workout::Tag::SWIM_WORKOUT:
            {
                const Workout::Records::SwimWorkout& swim = packet.swimWorkout;
                cursor.rowTime = local(swim.time);
                Row& row = segment.current();
                row.setInteger(Calories, static_cast<int>(swim.calories));
                row.setFixed(Distance, static_cast<double>(swim.distance * distanceFactor));
                row.setInteger(Cycles, static_cast<long long>(swim.strokes) * 60);
                // The lap becomes the length number plus one and replaces any count from
                // LAP_COMPLETION records.
                cursor.lapNumber = static_cast<std::int64_t>(swim.lengthNumber) + 1;
                segment.tail();
                break;
            }
            case Workout::Tag::VELO_PROGRESS_UPDATE:
            {
                const Workout::Records::VeloProgressUpdate& velo = packet.veloProgressUpdate;
                cursor.rowTime = local(velo.time);
                Row& row = segment.current();
                row.setInteger(Calories, static_cast<int>(velo.calories));
                // The bike's own distance is not scaled to the summary.
                row.setFixed(Distance, static_cast<double>(velo.distance));
                row.setInteger(Cycles, static_cast<int>(velo.cadence));
                segment.tail();
                break;
            }
            case Workout::Tag::GYM_PROGRESS_UPDATE:
            {
                const Workout::Records::GymProgressUpdate& gym = packet.gymProgressUpdate;
                cursor.rowTime = local(gym.time);
                Row& row = segment.current();
                row.setInteger(Calories, static_cast<int>(gym.calories));
                row.setInteger(Cycles, stepsSince(gym.steps));
                segment.tail();
                break;
            }
            default:
                break;
            }
        }
        // Every record moves previousTime, paused or not, so the next untimed update follows the
        // latest row time.
        cursor.previousTime = cursor.rowTime;
    }
}

// Second pass: the smoothed positions of the segment's accepted GPS updates.
void addPositions(Rows& rows, std::int64_t& lapNumber, const Workout::WorkoutInfo& activity, int sportIndex,
                  std::int64_t start)
{
    const int sport = activity.getSport(sportIndex);
    // Runs after addRecords for the same segment and may create rows at seconds without a record.
    // Such rows get time, type and lap here, along with the position.
    for (Workout::WorkoutInfo::Iterator it(activity, sportIndex); !it.atEnd(); it.next())
    {
        const Position position = it.getSmoothedPosition();
        if (it.isGpsUpdate() && position.isValid())
        {
            const std::int64_t rowTime = it.getGpsTime().getSeconds() - start;
            Row& row = rowAt(rows, rowTime);
            row.setFixed(Latitude, position.getLatitude());
            row.setFixed(Longitude, position.getLongitude());
            row.setFixed(Elevation, position.getElevation());
            row.setInteger(Time, rowTime);
            row.setInteger(ActivityType, sport);
            row.setInteger(LapNumber, lapNumber);
        }
        else if (it.isInWorkout() && it.getTag() == Workout::Tag::LAP_COMPLETION)
        {
            // Only lap completions inside the workout count, from the lap number the first pass
            // started with.
            ++lapNumber;
        }
    }
}
}

CSVCreator::~CSVCreator() = default;

bool CSVCreator::create(const std::string& path, int sportIndex, const Workout::WorkoutInfo& activity,
                        std::size_t* rowCount)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open())
        return false;
    file.imbue(std::locale::classic());

    // A negative sportIndex writes segments 0 to getSportCount() - 1 in order.
    const int first = sportIndex < 0 ? 0 : sportIndex;
    const int last = sportIndex < 0 ? activity.getSportCount() - 1 : sportIndex;
    // Every segment's row times are taken from this one start, so later segments continue the same
    // time axis.
    const std::int64_t start = activity.getStartTime(first).getSeconds();
    // The sample flags are built on first request and kept in the activity; nothing else changes.
    const Workout::WorkoutInfo& samples = activity;

    Rows rows;
    Cursor cursor;
    for (int segment = first; segment <= last; ++segment)
    {
        // Both passes of a segment start from the same lap number; the count left by addPositions
        // carries on to the next segment.
        const std::int64_t firstLap = cursor.lapNumber;
        addRecords(rows, cursor, activity, segment, start, samples.getSampleFlags(segment).distanceFactor);
        cursor.lapNumber = firstLap;
        addPositions(rows, cursor.lapNumber, activity, segment, start);
    }

    if (rowCount != nullptr)
        *rowCount = rows.size();
    std::string lines = header;
    lines += '\n';
    for (const auto& entry : rows)
    {
        entry.second.print(lines);
        // Lines go to the stream in chunks of about 64 KiB, so a long activity's text is never
        // held whole.
        if (lines.size() >= 1 << 16)
        {
            file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
            lines.clear();
        }
    }
    // The rest is written here; with no rows, that is only the header line.
    file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    file.close();
    // Buffered lines may only fail to reach the disk when the file is closed.
    return !file.fail();
}
