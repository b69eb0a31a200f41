#include "Outbound/Files/TCXCreator.h"

#include "Outbound/Files/CLocaleText.h"
#include "Outbound/Files/XMLTextPrinter.h"

#include "Outbound/Workout/DateTime.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <cmath>
#include <memory>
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

constexpr int TIMED_LAPS = 7;
constexpr int DISTANCE_LAPS = 8;

std::string defaultReal(double value) { return CLocaleText::general(value); }
std::string fixed7(double value) { return CLocaleText::fixed(value, 7); }
std::string integer(long long value) { return CLocaleText::integer(value); }

// The schema's cadence is a byte with 255 meaning "invalid".
std::string cappedCadence(float cadence)
{
    if (cadence > 254.0f)
        return integer(254);
    return integer(static_cast<long long>(cadence + 0.5f));
}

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

TCXCreator::TCXCreator()
    : mDeviceName("Quelto GPS Sport Watch"), mApplicationName("Quelto Stridely Desk desktop application")
{
}

TCXCreator::~TCXCreator() = default;

TCXCreator& TCXCreator::setNotes(const std::string& text)
{
    mNotes = text;
    return *this;
}

bool TCXCreator::create(std::string& out, int sportIndex, const Workout::WorkoutInfo& activity)
{
    // The model builds samples and laps on first request; that fills its caches but does not
    // change the activity.
    const Workout::WorkoutInfo& model = activity;

    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const DocumentScope scope(*this, document);

    document.InsertEndChild(document.NewDeclaration());

    tinyxml2::XMLElement* root = document.NewElement("TrainingCenterDatabase");
    root->SetAttribute("xsi:schemaLocation", TCX_SCHEMA_LOCATION);
    root->SetAttribute("xmlns", TCX_NAMESPACE);
    root->SetAttribute("xmlns:xsi", XSI_NAMESPACE);
    root->SetAttribute("xmlns:xsd", XSD_NAMESPACE);
    root->SetAttribute("xmlns:ns2", EXTENSION_NAMESPACE);
    document.InsertEndChild(root);
    tinyxml2::XMLElement* activities = document.NewElement("Activities");
    root->InsertEndChild(activities);

    if (sportIndex == -1)
    {
        for (int i = 0; i < model.getSportCount(); ++i)
            writeSegment(activities, i, model);
    }
    else
    {
        writeSegment(activities, sportIndex, model);
    }

    XMLTextPrinter::printDocument(document, model, 480, out);
    return true;
}

void TCXCreator::writeSegment(tinyxml2::XMLElement* activities, int sportIndex, const Workout::WorkoutInfo& activity)
{
    activity.checkSportIndex(sportIndex);

    tinyxml2::XMLElement* activityNode = doc->NewElement("Activity");
    activities->InsertEndChild(activityNode);
    activityNode->SetAttribute("Sport", sportText(activity.getSport(sportIndex)));

    const Util::DateTime startTime = activity.getStartTime(sportIndex);
    activityNode->InsertEndChild(makeTextNode("Id", CLocaleText::isoTime(startTime, true)));

    std::vector<Workout::GpsGap> gaps;
    activity.getGpsGaps(gaps, sportIndex);
    std::vector<Workout::Lap> laps;
    collectLaps(sportIndex, laps, activity, true, true);
    const std::string trigger = triggerText(activity.getSettings(sportIndex).trainingType);

    const std::int64_t start = startTime.getSeconds();
    std::int64_t lapStart = start;
    std::size_t lapNumber = 0;
    std::size_t gapNumber = 0;
    auto tracker = std::make_unique<SummaryTracker>();
    tinyxml2::XMLElement* lap = makeLap(start);
    activityNode->InsertEndChild(lap);
    tinyxml2::XMLElement* track = doc->NewElement("Track");
    mRunningDistance = 0.0;
    mLastPosition = Position();

    const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
    for (const Workout::Sample& original : samples)
    {
        Workout::Sample sample = original;
        const std::int64_t seconds = sample.time.getSeconds();

        if (mRunningDistance == 0.0)
        {
            if (sample.position.isValid())
                mRunningDistance = sample.distance;
        }
        else
        {
            sample.distance = static_cast<float>(mRunningDistance);
        }

        tracker->update(sample);

        tinyxml2::XMLElement* trackpoint = makeTrackpoint(sample.time, sample.position);
        track->InsertEndChild(trackpoint);
        if (sample.distance != 0.0f)
            trackpoint->InsertEndChild(makeTextNode("DistanceMeters", defaultReal(sample.distance)));
        if (sample.heartRate != 0)
            trackpoint->InsertEndChild(makeValueNode("HeartRateBpm", sample.heartRate));
        if (sample.cadenceValid)
            trackpoint->InsertEndChild(makeTextNode("Cadence", cappedCadence(sample.cadence)));

        if (gapNumber < gaps.size())
        {
            const Workout::GpsGap& gap = gaps[gapNumber];
            if (gap.kind == Workout::TRACE_REGAINED)
            {
                if (seconds == gap.to.getSeconds())
                {
                    trackpoint->InsertEndChild(makeTextNode("SensorState", "Present"));
                }
                else if (seconds == gap.from.getSeconds())
                {
                    tinyxml2::XMLElement* lost = makeTrackpoint(sample.time, sample.position);
                    track->InsertEndChild(lost);
                    lost->InsertEndChild(makeTextNode("SensorState", "Absent"));
                }
            }
            if (seconds >= gap.to.getSeconds())
                ++gapNumber;
        }

        if (sample.speedValid)
        {
            tinyxml2::XMLElement* tpx = makeNode("TPX", makeTextNode("Speed", defaultReal(sample.speed)));
            tpx->SetAttribute("xmlns", EXTENSION_NAMESPACE);
            trackpoint->InsertEndChild(makeNode("Extensions", tpx));
        }

        if (lapNumber < laps.size() && seconds - start >= laps[lapNumber].elapsedTime)
        {
            const std::int64_t lapEnd = laps[lapNumber].elapsedTime + start;

            tinyxml2::XMLElement* extensions = nullptr;
            if (tracker->hasSpeed() || tracker->hasCadence())
            {
                extensions = doc->NewElement("Extensions");
                if (tracker->hasCadence())
                {
                    tinyxml2::XMLElement* lx =
                        makeNode("LX", makeTextNode("MaxBikeCadence", cappedCadence(tracker->getMaxCadence())));
                    lx->SetAttribute("xmlns", EXTENSION_NAMESPACE);
                    extensions->InsertEndChild(lx);
                }
                if (tracker->hasSpeed())
                {
                    tinyxml2::XMLElement* lx =
                        makeNode("LX", makeTextNode("AvgSpeed", defaultReal(tracker->getAverageSpeed())));
                    lx->SetAttribute("xmlns", EXTENSION_NAMESPACE);
                    extensions->InsertEndChild(lx);
                }
            }

            lap->InsertEndChild(makeTextNode("TotalTimeSeconds", integer(lapEnd - lapStart)));
            lap->InsertEndChild(makeTextNode("DistanceMeters", defaultReal(tracker->getDistance())));
            if (tracker->hasSpeed())
                lap->InsertEndChild(makeTextNode("MaximumSpeed", defaultReal(tracker->getMaxSpeed())));
            lap->InsertEndChild(makeTextNode("Calories", integer(tracker->getCalories())));
            if (tracker->hasHeartRate())
            {
                lap->InsertEndChild(makeValueNode(
                    "AverageHeartRateBpm", static_cast<int>(tracker->getAverageHeartRate() + 0.5f)));
                lap->InsertEndChild(makeValueNode("MaximumHeartRateBpm", tracker->getMaxHeartRate()));
            }
            lap->InsertEndChild(makeTextNode("Intensity", "Active"));
            if (tracker->hasCadence())
                lap->InsertEndChild(makeTextNode("Cadence", cappedCadence(tracker->getAverageCadence())));
            lap->InsertEndChild(makeTextNode("TriggerMethod", trigger));
            lap->InsertEndChild(track);
            if (extensions != nullptr)
                lap->InsertEndChild(extensions);

            tracker = std::make_unique<SummaryTracker>(tracker.get());
            ++lapNumber;
            lapStart = lapEnd;
            if (lapNumber == laps.size())
                break;
            lap = makeLap(lapEnd);
            activityNode->InsertEndChild(lap);
            track = doc->NewElement("Track");
        }
    }
    tracker.reset();

    // Manual pauses become resting laps after the active ones.
    gapNumber = 0;
    for (std::size_t i = 0; i < samples.size() && gapNumber < gaps.size(); ++i)
    {
        const Workout::GpsGap& gap = gaps[gapNumber];
        const std::int64_t from = gap.from.getSeconds();
        const bool due = from == samples[i].time.getSeconds()
                         || (i + 1 < samples.size() && samples[i + 1].time.getSeconds() > from);
        if (!due)
            continue;
        if (gap.kind == Workout::TRACE_RESUMED)
        {
            tinyxml2::XMLElement* resting = makeLap(from);
            activityNode->InsertEndChild(resting);
            resting->InsertEndChild(makeTextNode("TotalTimeSeconds", integer(gap.to.getSeconds() - from)));
            resting->InsertEndChild(makeTextNode("DistanceMeters", "0"));
            resting->InsertEndChild(makeTextNode("Intensity", "Resting"));
            resting->InsertEndChild(makeTextNode("TriggerMethod", "Manual"));
        }
        ++gapNumber;
    }

    if (!mNotes.empty())
        activityNode->InsertEndChild(makeTextNode("Notes", mNotes));

    if (!mDeviceName.empty())
    {
        const std::vector<int> firmware = firmwareNumbers(activity.getWatchInfo().firmwareVersion);
        tinyxml2::XMLElement* version = makeParentNode(
            "Version", makeTextNode("VersionMajor", integer(firmware[0])),
            makeTextNode("VersionMinor", integer(firmware[1])), makeTextNode("BuildMajor", integer(firmware[2])),
            makeTextNode("BuildMinor", "0"), static_cast<tinyxml2::XMLNode*>(nullptr));
        tinyxml2::XMLElement* creator = makeParentNode(
            "Creator", makeTextNode("Name", mDeviceName), makeTextNode("UnitId", integer(mUnitId)),
            makeTextNode("ProductID", integer(mProductId)), version, static_cast<tinyxml2::XMLNode*>(nullptr));
        creator->SetAttribute("xsi:type", "Device_t");
        activityNode->InsertEndChild(creator);
    }
}

tinyxml2::XMLElement* TCXCreator::makeLap(std::int64_t seconds)
{
    tinyxml2::XMLElement* lap = doc->NewElement("Lap");
    lap->SetAttribute("StartTime", CLocaleText::isoTime(Util::DateTime(seconds), true).c_str());
    return lap;
}

tinyxml2::XMLElement* TCXCreator::makeTrackpoint(const Util::DateTime& time, const Position& position)
{
    tinyxml2::XMLElement* trackpoint = makeNode("Trackpoint", makeTextNode("Time", CLocaleText::isoTime(time, true)));
    if (position.isValid())
    {
        trackpoint->InsertEndChild(makeParentNode("Position",
                                                  makeTextNode("LatitudeDegrees", fixed7(position.getLatitude())),
                                                  makeTextNode("LongitudeDegrees", fixed7(position.getLongitude())),
                                                  static_cast<tinyxml2::XMLNode*>(nullptr)));
        trackpoint->InsertEndChild(makeTextNode("AltitudeMeters", defaultReal(position.getElevation())));
        if (mLastPosition.isValid())
            mRunningDistance += distanceBetween(mLastPosition, position);
        mLastPosition = position;
    }
    return trackpoint;
}

tinyxml2::XMLElement* TCXCreator::makeValueNode(const std::string& name, double value)
{
    return makeNode(name, makeTextNode("Value", defaultReal(value)));
}

double TCXCreator::distanceBetween(const Position& a, const Position& b)
{
    constexpr double RADIANS = 3.14159265358979323846 / 180.0;
    const double latitudeA = a.getLatitude() * RADIANS;
    const double latitudeB = b.getLatitude() * RADIANS;
    const double halfLatitude = std::sin((latitudeB - latitudeA) / 2.0);
    const double halfLongitude = std::sin((b.getLongitude() - a.getLongitude()) * RADIANS / 2.0);
    const double h = halfLatitude * halfLatitude + std::cos(latitudeA) * std::cos(latitudeB) * halfLongitude * halfLongitude;
    return 2.0 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * 6371.0 * 1000.0;
}
