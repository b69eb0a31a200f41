/*
 * Prints an activity as a TCX document: one Activity per sport segment, holding its laps with
 * their tracks, resting laps for manual pauses, optional notes and a Creator device block. Each
 * lap's totals must come before its track, so walkLaps runs twice per segment over the same
 * LapWalk. The first walk has no printer and collects a ClosedLap per closed lap; the second
 * prints each lap from those entries and then the trackpoints. The members mRunningDistance and
 * mLastPosition are reset at the start of every walk and advanced by trackpoint. From the first
 * valid position onward, distances are recomputed from positions rather than taken from the
 * samples.
 */
#include "Outbound/Files/TCXCreator.h"

#include "Outbound/Files/CLocaleText.h"
#include "Outbound/Files/XMLTextPrinter.h"

#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{
const char* const TCX_NAMESPACE = "http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2";
const char* const TCX_SCHEMA_LOCATION =
    "http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2 "
    "http://www.garmin.com/xmlschemas/TrainingCenterDatabasev2.xsd";
const char* const XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";
const char* const XSD_NAMESPACE = "http://www.w3.org/2001/XMLSchema";
const char* const EXTENSION_NAMESPACE = "http://www.garmin.com/xmlschemas/ActivityExtension/v2";

// Training types that triggerText maps to a time or distance trigger; any other type gives
// "Manual".
constexpr int TIMED_LAPS = 7;
constexpr int DISTANCE_LAPS = 8;

std::string defaultReal(double value) { return CLocaleText::general(value); }
std::string fixed7(double value) { return CLocaleText::fixed(value, 7); }
std::string integer(long long value) { return CLocaleText::integer(value); }

// The schema's cadence is a byte with 255 meaning "invalid".
std::string cappedCadence(float cadence)
{
    // Values above 254 are clamped, so the reserved 255 never appears. Others round half up
    // through truncation: 90.5 becomes 91 and 90.4 becomes 90.
    if (cadence > 254.0f)
        return integer(254);
    return integer(static_cast<long long>(cadence + 0.5f));
}

// Only the listed codes get a TCX sport name; all others become "Other".
const char* sportText(int sport)
{
    switch (sport)
    {
    case 0: return "Running";
    case 1:
    case 11: return "Biking";
    default: return "Other";
    }
}

const char* triggerText(int trainingType)
{
    switch (trainingType)
    {
    case TIMED_LAPS: return "Time";
    case DISTANCE_LAPS: return "Distance";
    default: return "Manual";
    }
}

// Version numbers of the header's firmware text "major.minor.build"; missing ones are 0.
std::vector<int> firmwareNumbers(const std::string& firmware)
{
    std::vector<std::string> parts;
    Util::splitText(parts, firmware, ".");
    std::vector<int> numbers(3, 0);
    for (std::size_t i = 0; i < parts.size() && i < numbers.size(); ++i)
    {
        try
        {
            numbers[i] = Util::fromText(parts[i]);
        }
        catch (const std::exception&)
        {
            numbers[i] = 0;
        }
    }
    return numbers;
}
}

// What closing a lap writes: the elements before its track (a text, or a text in a "Value"
// child) and the lap extensions after it.
struct TCXCreator::ClosedLap
{
    // One head element: a plain text element, or, when inValue is set, an element wrapping a
    // "Value" child.
    struct Element
    {
        const char* name;
        std::string text;
        bool inValue;
    };
    // Kept in print order, as openLap writes them in sequence before the Track.
    std::vector<Element> head;
    bool hasExtensions = false;
    // Pairs of element name and text, each printed inside its own LX wrapper after the Track.
    std::vector<std::pair<const char*, std::string>> extensions;
};

// One segment's walk over its samples in laps. The laps' closing elements come before their
// tracks, so a first walk collects them and a second one prints.
struct TCXCreator::LapWalk
{
    const Workout::WorkoutInfo& activity;
    int sportIndex;
    std::int64_t start;
    // The segment's GPS gaps, shared by both walks and by the resting-lap pass in writeSegment.
    std::vector<Workout::GpsGap> gaps;
    std::vector<Workout::Lap> laps;
    std::string trigger;
    // Filled by the first walk, one entry per closed lap, and read by index on the second.
    std::vector<ClosedLap> closed;
};

// A non-empty device name makes writeSegment print the Creator block.
TCXCreator::TCXCreator()
    : mDeviceName("Quelto GPS Sport Watch"), mApplicationName("Quelto Stridely Desk desktop application")
{
}

TCXCreator::~TCXCreator() = default;

// Returns the creator so setters can be chained. Empty notes leave the Notes element out.
TCXCreator& TCXCreator::setNotes(const std::string& text)
{
    mNotes = text;
    return *this;
}

bool TCXCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // The model builds samples and laps on first request; that fills its caches but does not
    // change the activity.
    XMLOutput::toText(out, [&](XMLOutput& output) {
        // The result does not depend on toText; model failures reach the caller as exceptions.
        print(output, sportIndex, activity);
    });
    return true;
}

bool TCXCreator::createFile(const std::string& path, int sportIndex, const Workout::WorkoutInfo& activity)
{
    return XMLOutput::toFile(path, [&](XMLOutput& output) {
        print(output, sportIndex, activity);
    });
}

// Activities holds one Activity per segment. The two final CloseElement calls close Activities and
// then the root, the reverse of their opening.
void TCXCreator::print(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity)
{
    XMLTextPrinter& printer = output.printer();
    printer.declaration();
    printer.OpenElement("TrainingCenterDatabase");
    printer.PushAttribute("xsi:schemaLocation", TCX_SCHEMA_LOCATION);
    printer.PushAttribute("xmlns", TCX_NAMESPACE);
    printer.PushAttribute("xmlns:xsi", XSI_NAMESPACE);
    printer.PushAttribute("xmlns:xsd", XSD_NAMESPACE);
    printer.PushAttribute("xmlns:ns2", EXTENSION_NAMESPACE);
    printer.OpenElement("Activities");
    if (sportIndex == -1)
    {
        for (int i = 0; i < activity.getSportCount(); ++i)
            writeSegment(output, i, activity);
    }
    else
    {
        writeSegment(output, sportIndex, activity);
    }
    printer.CloseElement();
    printer.CloseElement();
}

void TCXCreator::writeSegment(XMLOutput& output, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // Throws for a missing segment before the Activity element is opened.
    activity.checkSportIndex(sportIndex);
    XMLTextPrinter& printer = output.printer();

    printer.OpenElement("Activity");
    printer.PushAttribute("Sport", sportText(activity.getSport(sportIndex)));

    const Util::DateTime startTime = activity.getStartTime(sportIndex);
    printer.textElement("Id", CLocaleText::isoTime(startTime, true));

    LapWalk walk{activity, sportIndex, startTime.getSeconds(), {}, {}, {}, {}};
    activity.getGpsGaps(walk.gaps, sportIndex);
    collectLaps(sportIndex, walk.laps, activity, true, true);
    walk.trigger = triggerText(activity.getSettings(sportIndex).trainingType);
    // The order matters: the printing walk reads walk.closed, which only the collecting walk
    // fills.
    walkLaps(walk, nullptr);
    walkLaps(walk, &output);

    // Manual pauses become resting laps after the active ones.
    const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
    const std::vector<Workout::GpsGap>& gaps = walk.gaps;
    std::size_t gapNumber = 0;
    // A gap becomes due at the sample whose time equals its start, or at the last sample before
    // it. For example, with samples at 0, 10 and 20 and a gap from 15, it is due at i = 1. At most
    // one gap is handled per sample. A gap starting after the last sample is never reached unless
    // it starts exactly on that sample.
    for (std::size_t i = 0; i < samples.size() && gapNumber < gaps.size(); ++i)
    {
        const Workout::GpsGap& gap = gaps[gapNumber];
        const std::int64_t from = gap.from.getSeconds();
        const bool due = from == samples[i].time.getSeconds()
                         || (i + 1 < samples.size() && samples[i + 1].time.getSeconds() > from);
        if (!due)
            continue;
        // Only resumed traces become resting laps, with the pause length as their time and zero
        // distance. Other gap kinds just move the index on.
        if (gap.kind == Workout::TRACE_RESUMED)
        {
            printer.OpenElement("Lap");
            printer.PushAttribute("StartTime", CLocaleText::isoTime(Util::DateTime(from), true).c_str());
            printer.textElement("TotalTimeSeconds", integer(gap.to.getSeconds() - from));
            printer.textElement("DistanceMeters", "0");
            printer.textElement("Intensity", "Resting");
            printer.textElement("TriggerMethod", "Manual");
            printer.CloseElement();
        }
        ++gapNumber;
    }

    // The same notes are printed in every segment's Activity.
    if (!mNotes.empty())
        printer.textElement("Notes", mNotes);

    if (!mDeviceName.empty())
    {
        const std::vector<int> firmware = firmwareNumbers(activity.getWatchInfo().firmwareVersion);
        printer.OpenElement("Creator");
        printer.PushAttribute("xsi:type", "Device_t");
        printer.textElement("Name", mDeviceName);
        printer.textElement("UnitId", integer(mUnitId));
        printer.textElement("ProductID", integer(mProductId));
        printer.OpenElement("Version");
        printer.textElement("VersionMajor", integer(firmware[0]));
        printer.textElement("VersionMinor", integer(firmware[1]));
        printer.textElement("BuildMajor", integer(firmware[2]));
        // The firmware text has at most three numbers, so the last version field is always 0.
        printer.textElement("BuildMinor", "0");
        printer.CloseElement();
        printer.CloseElement();
    }
    printer.CloseElement();
}

// Without output it collects the closed laps; with it, it prints the laps with their tracks. A
// lap that no sample reaches holds only its start time.
void TCXCreator::walkLaps(LapWalk& walk, XMLOutput* output)
{
    // A null output means the collecting walk, which needs a tracker. Otherwise the first lap is
    // opened at once, from closed[0] if any lap closed, or as a bare start-time lap.
    XMLTextPrinter* printer = output != nullptr ? &output->printer() : nullptr;
    const std::int64_t start = walk.start;
    std::int64_t lapStart = start;
    std::size_t lapNumber = 0;
    std::size_t gapNumber = 0;
    std::unique_ptr<SummaryTracker> tracker;
    if (printer == nullptr)
        tracker = std::make_unique<SummaryTracker>();
    else
        openLap(*printer, start, walk.closed.empty() ? nullptr : &walk.closed[0]);
    // Both walks must start from the same distance state, or the distances they total and print
    // would differ.
    mRunningDistance = 0.0;
    mLastPosition = Position();

    bool lapHasSamples = false;
    // Ends the current lap at lapEnd: its totals on the first walk, its track and extensions on the
    // second.
    const auto close = [&](std::int64_t lapEnd, XMLTextPrinter* shown) {
        if (tracker)
        {
            walk.closed.push_back(closeLap(*tracker, lapEnd - lapStart, walk.trigger));
            tracker = std::make_unique<SummaryTracker>(tracker.get());
        }
        if (shown != nullptr)
        {
            shown->CloseElement(); // the track
            const ClosedLap& lap = walk.closed[lapNumber];
            if (lap.hasExtensions)
            {
                shown->OpenElement("Extensions");
                for (const auto& extension : lap.extensions)
                {
                    shown->OpenElement("LX");
                    shown->PushAttribute("xmlns", EXTENSION_NAMESPACE);
                    shown->textElement(extension.first, extension.second);
                    shown->CloseElement();
                }
                shown->CloseElement();
            }
            shown->CloseElement(); // the lap
        }
        ++lapNumber;
        lapStart = lapEnd;
        lapHasSamples = false;
    };

    const std::vector<Workout::Sample>& samples = walk.activity.getSamples(walk.sportIndex);
    for (const Workout::Sample& original : samples)
    {
        Workout::Sample sample = original;
        const std::int64_t seconds = sample.time.getSeconds();
        lapHasSamples = true;

        // Until a position has been seen, the sample's own distance is kept; the first sample with
        // a valid position seeds the running total. For example, A is valid with distance 500: the
        // total becomes 500. Sample B is written with 500, and trackpoint then adds the A-to-B
        // distance for the samples after it.
        if (mRunningDistance == 0.0)
        {
            if (sample.position.isValid())
                mRunningDistance = sample.distance;
        }
        else
        {
            sample.distance = static_cast<float>(mRunningDistance);
        }

        // The tracker sees the rewritten distance, so lap distances match the printed ones.
        if (tracker)
            tracker->update(sample);

        // Only the tracks of laps that close are written.
        XMLTextPrinter* shown = printer != nullptr && lapNumber < walk.closed.size() ? printer : nullptr;
        // Called even without a printer, so the running distance grows the same way on both walks.
        trackpoint(shown, sample.time, sample.position);
        if (shown != nullptr)
        {
            if (sample.distance != 0.0f)
                shown->textElement("DistanceMeters", defaultReal(sample.distance));
            if (sample.heartRate != 0)
            {
                shown->OpenElement("HeartRateBpm");
                shown->textElement("Value", defaultReal(sample.heartRate));
                shown->CloseElement();
            }
            if (sample.cadenceValid)
                shown->textElement("Cadence", cappedCadence(sample.cadence));
        }

        bool lost = false;
        if (gapNumber < walk.gaps.size())
        {
            const Workout::GpsGap& gap = walk.gaps[gapNumber];
            // Only regained traces mark the sensor: Present on the sample at the gap's end, and a
            // loss on the sample at its start.
            if (gap.kind == Workout::TRACE_REGAINED)
            {
                if (seconds == gap.to.getSeconds())
                {
                    if (shown != nullptr)
                        shown->textElement("SensorState", "Present");
                }
                else if (seconds == gap.from.getSeconds())
                {
                    lost = true;
                }
            }
            // Any gap kind is passed once a sample reaches its end, one gap per sample at most.
            if (seconds >= gap.to.getSeconds())
                ++gapNumber;
        }

        if (shown != nullptr)
        {
            if (sample.speedValid)
            {
                shown->OpenElement("Extensions");
                shown->OpenElement("TPX");
                shown->PushAttribute("xmlns", EXTENSION_NAMESPACE);
                shown->textElement("Speed", defaultReal(sample.speed));
                shown->CloseElement();
                shown->CloseElement();
            }
            // Closes the Trackpoint that trackpoint opened.
            shown->CloseElement();
        }
        if (lost)
        {
            // A trackpoint of its own after the one that lost the fix.
            trackpoint(shown, sample.time, sample.position);
            if (shown != nullptr)
            {
                shown->textElement("SensorState", "Absent");
                shown->CloseElement();
            }
        }

        // The lap ends at its own boundary, start plus elapsedTime, not at the sample's time, so
        // the next lap starts exactly there.
        if (lapNumber < walk.laps.size() && seconds - start >= walk.laps[lapNumber].elapsedTime)
        {
            const std::int64_t lapEnd = walk.laps[lapNumber].elapsedTime + start;
            close(lapEnd, shown);
            // Samples past the last lap are neither totalled nor printed.
            if (lapNumber == walk.laps.size())
                break;
            if (printer != nullptr)
                openLap(*printer, lapEnd, lapNumber < walk.closed.size() ? &walk.closed[lapNumber] : nullptr);
        }
        if (output != nullptr)
            output->piece();
    }

    // The watch closes its last lap a second after the last sample: the lap ends with the samples
    // it holds, at the end of the last one's second at the latest.
    if (lapNumber < walk.laps.size() && lapHasSamples)
    {
        // For example, with start 1000, lap elapsedTime 600 and the last sample at 1450, lapEnd is
        // min(1600, 1451) = 1451.
        const std::int64_t lastEnd = samples.back().time.getSeconds() + 1;
        const std::int64_t lapEnd = std::min(walk.laps[lapNumber].elapsedTime + start, lastEnd);
        close(lapEnd, printer != nullptr && lapNumber < walk.closed.size() ? printer : nullptr);
    }
}

// The head order is fixed: TotalTimeSeconds, DistanceMeters, MaximumSpeed, Calories, heart rates,
// Intensity, Cadence, TriggerMethod. Optional ones appear only when the tracker saw the value.
TCXCreator::ClosedLap TCXCreator::closeLap(const SummaryTracker& tracker, std::int64_t seconds,
                                           const std::string& trigger)
{
    ClosedLap lap;
    if (tracker.hasSpeed() || tracker.hasCadence())
    {
        lap.hasExtensions = true;
        if (tracker.hasCadence())
            lap.extensions.emplace_back("MaxBikeCadence", cappedCadence(tracker.getMaxCadence()));
        if (tracker.hasSpeed())
            lap.extensions.emplace_back("AvgSpeed", defaultReal(tracker.getAverageSpeed()));
    }
    lap.head.push_back({"TotalTimeSeconds", integer(seconds), false});
    lap.head.push_back({"DistanceMeters", defaultReal(tracker.getDistance()), false});
    if (tracker.hasSpeed())
        lap.head.push_back({"MaximumSpeed", defaultReal(tracker.getMaxSpeed()), false});
    lap.head.push_back({"Calories", integer(tracker.getCalories()), false});
    if (tracker.hasHeartRate())
    {
        // The average heart rate is rounded half up before printing: 142.6 becomes 143.
        lap.head.push_back({"AverageHeartRateBpm",
                            defaultReal(static_cast<int>(tracker.getAverageHeartRate() + 0.5f)), true});
        lap.head.push_back({"MaximumHeartRateBpm", defaultReal(tracker.getMaxHeartRate()), true});
    }
    lap.head.push_back({"Intensity", "Active", false});
    if (tracker.hasCadence())
        lap.head.push_back({"Cadence", cappedCadence(tracker.getAverageCadence()), false});
    lap.head.push_back({"TriggerMethod", trigger, false});
    return lap;
}

void TCXCreator::openLap(XMLTextPrinter& printer, std::int64_t seconds, const ClosedLap* lap)
{
    printer.OpenElement("Lap");
    printer.PushAttribute("StartTime", CLocaleText::isoTime(Util::DateTime(seconds), true).c_str());
    // With no entry the Lap closes at once and no Track is opened, so the caller must not print
    // trackpoints into it.
    if (lap == nullptr)
    {
        printer.CloseElement();
        return;
    }
    for (const ClosedLap::Element& element : lap->head)
    {
        if (element.inValue)
        {
            printer.OpenElement(element.name);
            printer.textElement("Value", element.text);
            printer.CloseElement();
        }
        else
        {
            printer.textElement(element.name, element.text);
        }
    }
    printer.OpenElement("Track");
}

// Opens a Trackpoint that the caller closes, and only when a printer is given. The distance state
// moves either way, and only for valid positions.
void TCXCreator::trackpoint(XMLTextPrinter* printer, const Util::DateTime& time, const Position& position)
{
    if (printer != nullptr)
    {
        printer->OpenElement("Trackpoint");
        printer->textElement("Time", CLocaleText::isoTime(time, true));
    }
    if (position.isValid())
    {
        if (printer != nullptr)
        {
            printer->OpenElement("Position");
            printer->textElement("LatitudeDegrees", fixed7(position.getLatitude()));
            printer->textElement("LongitudeDegrees", fixed7(position.getLongitude()));
            printer->CloseElement();
            printer->textElement("AltitudeMeters", defaultReal(position.getElevation()));
        }
        // The first valid position after a reset only sets mLastPosition and adds nothing.
        if (mLastPosition.isValid())
            mRunningDistance += distanceBetween(mLastPosition, position);
        mLastPosition = position;
    }
}

// The great-circle (haversine) distance in metres on a sphere of radius 6371 km; elevation is
// ignored.
double TCXCreator::distanceBetween(const Position& a, const Position& b)
{
    constexpr double RADIANS = 3.14159265358979323846 / 180.0;
    const double latitudeA = a.getLatitude() * RADIANS;
    const double latitudeB = b.getLatitude() * RADIANS;
    const double halfLatitude = std::sin((latitudeB - latitudeA) / 2.0);
    const double halfLongitude = std::sin((b.getLongitude() - a.getLongitude()) * RADIANS / 2.0);
    const double h = halfLatitude * halfLatitude + std::cos(latitudeA) * std::cos(latitudeB) * halfLongitude * halfLongitude;
    // For example, 0.001 degrees of latitude gives about 111.2 m.
    return 2.0 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * 6371.0 * 1000.0;
}
