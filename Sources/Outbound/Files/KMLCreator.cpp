/*
 * Streams an activity to a KML document through XMLOutput. print writes, in order: the styles; one
 * Schema per sport listing the value series its samples have; and one Placemark holding a single
 * gx:Track over every positioned sample of all sports, with per-sport SchemaData value arrays. It
 * then writes a folder of start, end and laps markers, followed by folders of pause and GPS-loss
 * markers. walkPoints fills the value arrays, carrying values forward over samples that lack them.
 * It skips the same unpositioned samples the track skips, so values and points line up. The
 * setters return the creator so calls can be chained before create.
 */
#include "Outbound/Files/KMLCreator.h"

#include "Outbound/Files/CLocaleText.h"
#include "Outbound/Files/XMLTextPrinter.h"

#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Position.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/TextUtil.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Outbound/Workout/WorkoutStrings.h"

#include <cstdint>
#include <vector>

namespace
{
const char* const kmlNamespace = "http://www.opengis.net/kml/2.2";
const char* const gxNamespace = "http://www.google.com/kml/ext/2.2";

const char* const trackIcon = "http://earth.google.com/images/kml-icons/track-directional/track-0.png";
const char* const startEndIcon = "http://maps.google.com/mapfiles/kml/pal5/icon13.png";
const char* const circleIcon = "http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png";
const char* const redPushpin = "http://maps.google.com/mapfiles/kml/pushpin/red-pushpin.png";
const char* const greenPushpin = "http://maps.google.com/mapfiles/kml/pushpin/grn-pushpin.png";
const char* const yellowPushpin = "http://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png";

// Training types that lapsTitle names; any other value reads as manual laps.
constexpr int timedLaps = 7;
constexpr int distanceLaps = 8;

// printf's %.<digits>g, but in the C locale whatever the user's: a decimal comma would turn one
// coordinate into two.
std::string generalText(double value, int digits) { return CLocaleText::general(value, digits); }

// Longitude, latitude and elevation separated by blanks, the order gx:coord takes, each to nine
// significant digits.
std::string coordText(const Position& position)
{
    return generalText(position.getLongitude(), 9) + ' ' + generalText(position.getLatitude(), 9) + ' '
           + generalText(position.getElevation(), 9);
}

// The value series of a segment, in the order they are declared in its schema.
enum Series
{
    Calories,
    Distance,
    Speed,
    HeartRate,
    Cadence,
    Pace,
    Steps,
    // SeriesCount sizes the series table in print and bounds the loops over series; it is not a
    // series itself.
    SeriesCount
};

// Decides both whether a segment's Schema declares a series and whether its SchemaData prints
// values for it, so the two agree.
bool isPresent(Series series, const Workout::SampleFlags& flags)
{
    switch (series)
    {
    case Calories: return flags.hasCalories;
    case Distance: return flags.hasDistance;
    case Speed: return flags.hasSpeed;
    case HeartRate: return flags.hasHeartRate;
    case Cadence: return flags.hasCadence;
    case Pace: return flags.hasPace;
    case Steps: return flags.hasSteps;
    case SeriesCount: break;
    }
    return false;
}

// What a point writes when its sample lacks a value: the last one seen in the segment, points
// without a position included.
struct CarriedValues
{
    // heartRateTime starts at the segment's start, so a segment that begins without a heart rate
    // measures the hold from there.
    explicit CarriedValues(std::int64_t segmentStart) : heartRateTime(segmentStart) {}

    int calories = 0;
    float distance = 0.0f;
    float speed = 0.0f;
    int heartRate = 0;
    std::int64_t heartRateTime;
};

// Calls point(sample, carried) for every sample of a segment that has a position, with the
// values that point writes.
template <typename Point>
void walkPoints(const std::vector<Workout::Sample>& samples, std::int64_t segmentStart, int heartRateHoldSeconds,
                Point point)
{
    CarriedValues carried(segmentStart);
    for (const Workout::Sample& sample : samples)
    {
        const std::int64_t time = sample.time.getSeconds();
        // Samples without a position print nothing but still update the carried values. Here speed
        // counts only when non-zero, while a positioned sample takes it whenever speedValid is
        // set, zero included.
        if (!sample.position.isValid())
        {
            if (sample.heartRate != 0)
            {
                carried.heartRate = sample.heartRate;
                carried.heartRateTime = time;
            }
            if (sample.calories != 0)
                carried.calories = sample.calories;
            if (sample.distance != 0.0f)
                carried.distance = sample.distance;
            if (sample.speed != 0.0f)
                carried.speed = sample.speed;
            continue;
        }

        // A zero for calories or distance counts as no reading and keeps the previous value.
        if (sample.calories != 0)
            carried.calories = sample.calories;
        if (sample.distance != 0.0f)
            carried.distance = sample.distance;
        if (sample.speedValid)
            carried.speed = sample.speed;
        // Example with the default hold of 5 s: a reading of 140 at t=100 is kept for points at
        // 103 and 105. A positioned sample at 106 with no reading resets it to 0, since 106 - 100
        // > 5.
        if (sample.heartRate != 0)
        {
            carried.heartRate = sample.heartRate;
            carried.heartRateTime = time;
        }
        else if (time - carried.heartRateTime > heartRateHoldSeconds)
        {
            // A strap that is silent for longer has lost contact.
            carried.heartRate = 0;
        }
        // Called once per positioned sample, in sample order, so each series gets exactly one
        // value per track point of the segment.
        point(sample, carried);
    }
}

// Calories, distance, speed and heart rate are the carried values. Cadence, pace and steps come
// from the sample itself, so they print whatever the sample holds. Steps is reached through
// default.
std::string valueText(Series series, const Workout::Sample& sample, const CarriedValues& carried)
{
    switch (series)
    {
    case Calories: return CLocaleText::integer(carried.calories);
    case Distance: return CLocaleText::general(carried.distance);
    case Speed: return CLocaleText::general(carried.speed);
    case HeartRate: return CLocaleText::integer(carried.heartRate);
    case Cadence: return CLocaleText::general(sample.cadence);
    case Pace: return CLocaleText::general(sample.pace);
    default: return CLocaleText::general(sample.steps);
    }
}
}

// Defaults for every text, colour and width. A heart rate is held for 5 s after its last reading.
KMLCreator::KMLCreator()
    : mName("Converted Workout"),
      mDescription("Converted Workout"),
      mTrackColor("ffbdd731"),
      mTrackWidth("6"),
      mPolyColor("ffbdd731"),
      mCaloriesName("Calories"),
      mDistanceName("Distance"),
      mSpeedName("Speed"),
      mHeartRateName("Heart Rate"),
      mCadenceName("Cadence"),
      mPaceName("Pace"),
      mStepsName("Steps"),
      mMarkersFolderName("Markers"),
      mPausesFolderName("Pauses"),
      mGpsFolderName("GPS Status"),
      mStartColor("ff007f00"),
      mEndColor("ff0000af"),
      mHeartRateHoldSeconds(5)
{
}

KMLCreator::~KMLCreator() = default;

// Each setter returns *this so settings can be chained; the value is printed as given, without
// checking.
KMLCreator& KMLCreator::setName(const std::string& name)
{
    mName = name;
    return *this;
}

KMLCreator& KMLCreator::setDescription(const std::string& description)
{
    mDescription = description;
    return *this;
}

KMLCreator& KMLCreator::setTrackColor(const std::string& color)
{
    mTrackColor = color;
    return *this;
}

KMLCreator& KMLCreator::setTrackWidth(const std::string& width)
{
    mTrackWidth = width;
    return *this;
}

// Returns what XMLOutput::toFile returns.
bool KMLCreator::create(const std::string& path, const Workout::WorkoutInfo& activity)
{
    // Samples and laps are built on first request; reading them changes no recorded value.
    return XMLOutput::toFile(path, [&](XMLOutput& output) { print(output, activity); });
}

void KMLCreator::print(XMLOutput& output, const Workout::WorkoutInfo& activity)
{
    XMLTextPrinter& printer = output.printer();
    printer.declaration();
    printer.OpenElement("kml");
    printer.PushAttribute("xmlns", kmlNamespace);
    printer.PushAttribute("xmlns:gx", gxNamespace);
    printer.OpenElement("Document");
    printer.textElement("name", mName);
    printer.textElement("description", mDescription);

    // The three styles that carry the summary each get a balloon of their own.
    const std::string summary = summaryText(activity);
    // openStyle leaves the Style open; the CloseElement that ends each block closes it.
    openStyle(printer, "track");
    iconStyle(printer, trackIcon, "");
    balloon(printer, summary);
    printer.OpenElement("LineStyle");
    printer.textElement("color", mTrackColor);
    printer.textElement("width", mTrackWidth);
    printer.CloseElement();
    printer.OpenElement("PolyStyle");
    printer.textElement("color", mPolyColor);
    printer.CloseElement();
    printer.CloseElement();

    openStyle(printer, "start-track");
    iconStyle(printer, startEndIcon, mStartColor);
    balloon(printer, summary);
    printer.CloseElement();

    openStyle(printer, "end-track");
    iconStyle(printer, startEndIcon, mEndColor);
    balloon(printer, summary);
    printer.CloseElement();

    // Graph points show their own description in the balloon through the $[description] entity.
    openStyle(printer, "graph");
    iconStyle(printer, circleIcon, "");
    balloon(printer, "$[description]");
    printer.CloseElement();

    // Computed once and reused. An empty text means no sport has laps, which drops both the style
    // here and the laps marker below.
    const std::string lapsBalloon = lapsBalloonText(activity);
    if (!lapsBalloon.empty())
    {
        openStyle(printer, "laps-balloon");
        iconStyle(printer, circleIcon, "");
        balloon(printer, lapsBalloon);
        printer.CloseElement();
    }

    // One row per Series, in the enum's order, so series[s] matches static_cast<Series>(s).
    // displayName refers to member strings, which outlive this call.
    const struct
    {
        const char* key;
        const std::string& displayName;
        const char* type;
    } series[SeriesCount] = {
        {"calories", mCaloriesName, "int"},  {"distance", mDistanceName, "float"},
        {"speed", mSpeedName, "float"},      {"heartrate", mHeartRateName, "int"},
        {"crankrpm", mCadenceName, "float"}, {"pace", mPaceName, "float"},
        {"steps", mStepsName, "float"},
    };

    // Each segment's schema declares the series it has; its data block comes after the track.
    std::vector<Workout::SampleFlags> flags;
    // schemaIds and flags are filled in sport order, so sportIndex in the data loop below finds
    // the same sport's id and flags.
    std::vector<std::string> schemaIds;
    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        schemaIds.push_back(Workout::WorkoutStrings::sportName(activity.getSport(sportIndex)) + "-schema");
        // A copy: a segment without samples is built again on the next request.
        flags.push_back(activity.getSampleFlags(sportIndex));
        activity.getSamples(sportIndex);
        printer.OpenElement("Schema");
        printer.PushAttribute("id", schemaIds.back().c_str());
        for (int s = 0; s < SeriesCount; ++s)
        {
            if (!isPresent(static_cast<Series>(s), flags.back()))
                continue;
            printer.OpenElement("gx:SimpleArrayField");
            printer.PushAttribute("name", series[s].key);
            printer.PushAttribute("type", series[s].type);
            printer.textElement("displayName", series[s].displayName);
            printer.CloseElement();
        }
        printer.CloseElement();
    }

    // One placemark and one gx:Track for the whole activity: the sports follow each other in a
    // single track rather than one track each.
    openPlacemark(printer, "Workout", "Workout", "#track");
    printer.OpenElement("gx:Track");
    printer.textElement("altitudeMode", "clamptoground");
    Position startPosition;
    Position endPosition;
    bool havePositions = false;
    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        for (const Workout::Sample& sample : activity.getSamples(sportIndex))
        {
            // Samples without a fix give no when/coord pair; walkPoints skips the same samples, so
            // the value arrays match the track's length.
            if (!sample.position.isValid())
                continue;
            printer.textElement("when", CLocaleText::isoTime(sample.time, true));
            printer.textElement("gx:coord", coordText(sample.position));
            // startPosition is the first positioned sample across all sports and endPosition the
            // last; havePositions stays false when no sample has a position.
            if (!havePositions)
                startPosition = sample.position;
            endPosition = sample.position;
            havePositions = true;
            output.piece();
        }
    }

    // ExtendedData goes inside gx:Track, after all its when/coord pairs. There is one SchemaData
    // per sport, each pointing at its Schema by #id.
    printer.OpenElement("ExtendedData");
    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        printer.OpenElement("SchemaData");
        printer.PushAttribute("schemaUrl", ("#" + schemaIds[static_cast<std::size_t>(sportIndex)]).c_str());
        const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);
        const std::int64_t segmentStart = activity.getStartTime(sportIndex).getSeconds();
        // Every present series walks the whole segment again, so a segment with three series is
        // walked three times.
        for (int s = 0; s < SeriesCount; ++s)
        {
            if (!isPresent(static_cast<Series>(s), flags[static_cast<std::size_t>(sportIndex)]))
                continue;
            printer.OpenElement("gx:SimpleArrayData");
            printer.PushAttribute("name", series[s].key);
            walkPoints(samples, segmentStart, mHeartRateHoldSeconds,
                       [&](const Workout::Sample& sample, const CarriedValues& carried) {
                           printer.textElement("gx:value", valueText(static_cast<Series>(s), sample, carried));
                           output.piece();
                       });
            printer.CloseElement();
        }
        printer.CloseElement();
    }
    // Closes ExtendedData, gx:Track and the Workout placemark, in that order.
    printer.CloseElement();
    printer.CloseElement();
    printer.CloseElement();

    // The markers folder is always written, and is empty when no sample has a position.
    openFolder(printer, "start_end", mMarkersFolderName);
    if (havePositions)
    {
        pointPlacemark(printer, "Start", "#start-track", formatPoint(startPosition), "");
        pointPlacemark(printer, "End", "#end-track", formatPoint(endPosition), "");
        // The laps marker sits at the end position and takes its title from the first sport's
        // training type.
        if (!lapsBalloon.empty())
            pointPlacemark(printer, lapsTitle(0, activity), "#laps-balloon", formatPoint(endPosition), "");
    }
    printer.CloseElement();

    std::vector<Workout::GpsGap> gaps;
    activity.getGpsGaps(gaps, -1);
    // Two passes over the same gaps: pauses first, then GPS losses, each with its own styles and
    // folder.
    for (const int kind : {Workout::TRACE_RESUMED, Workout::TRACE_REGAINED})
    {
        const bool pauses = kind == Workout::TRACE_RESUMED;
        int count = 0;
        for (const Workout::GpsGap& gap : gaps)
        {
            if (gap.kind != kind)
                continue;
            // Styles and folder are written at the first gap of the kind, so a kind with no gaps
            // leaves no empty folder. These styles end up inside the Document, between folders.
            if (count == 0)
            {
                iconOnlyStyle(printer, pauses ? "pause" : "lost-gps", pauses ? yellowPushpin : redPushpin);
                iconOnlyStyle(printer, pauses ? "resume" : "regained-gps", greenPushpin);
                openFolder(printer, pauses ? "pause_resume" : "lost_gps", pauses ? mPausesFolderName : mGpsFolderName);
            }
            // Numbers run from 1 for each kind, giving Pause-1 and Resume-1, then Pause-2 and
            // Resume-2.
            const std::string number = Util::toText(++count);
            // The before and after positions take the gap's start and end times as descriptions,
            // in UTC hours, minutes and seconds.
            pointPlacemark(printer, (pauses ? "Pause-" : "Lost GPS-") + number, pauses ? "#pause" : "#lost-gps",
                           formatPoint(gap.before), gap.from.formatUtc("%H:%M:%S"));
            pointPlacemark(printer, (pauses ? "Resume-" : "Regained GPS-") + number,
                           pauses ? "#resume" : "#regained-gps", formatPoint(gap.after), gap.to.formatUtc("%H:%M:%S"));
        }
        if (count > 0)
            printer.CloseElement();
    }

    // Closes Document and kml.
    printer.CloseElement();
    printer.CloseElement();
}

// Leaves the Style element open; the caller adds content and closes it.
void KMLCreator::openStyle(XMLTextPrinter& printer, const std::string& id)
{
    printer.OpenElement("Style");
    printer.PushAttribute("id", id.c_str());
}

// An empty colour leaves out the color element.
void KMLCreator::iconStyle(XMLTextPrinter& printer, const std::string& iconAddress, const std::string& color)
{
    printer.OpenElement("IconStyle");
    printer.OpenElement("Icon");
    printer.textElement("href", iconAddress);
    printer.CloseElement();
    if (!color.empty())
        printer.textElement("color", color);
    printer.CloseElement();
}

void KMLCreator::iconOnlyStyle(XMLTextPrinter& printer, const std::string& id, const std::string& iconAddress)
{
    openStyle(printer, id);
    iconStyle(printer, iconAddress, "");
    printer.CloseElement();
}

// Leaves Folder open for the placemarks that follow. Visibility 1 shows the folder when the file
// is opened.
void KMLCreator::openFolder(XMLTextPrinter& printer, const std::string& id, const std::string& name)
{
    printer.OpenElement("Folder");
    printer.PushAttribute("id", id.c_str());
    printer.textElement("name", name);
    printer.textElement("visibility", "1");
}

// Leaves Placemark open for the geometry that follows.
void KMLCreator::openPlacemark(XMLTextPrinter& printer, const std::string& name, const std::string& description,
                               const std::string& styleUrl)
{
    printer.OpenElement("Placemark");
    printer.textElement("name", name);
    printer.textElement("description", description);
    printer.textElement("styleUrl", styleUrl);
}

void KMLCreator::pointPlacemark(XMLTextPrinter& printer, const std::string& name, const std::string& styleUrl,
                                const std::string& coordinates, const std::string& description)
{
    // An empty description falls back to the coordinates, so the start and end markers show their
    // position.
    openPlacemark(printer, name, description.empty() ? coordinates : description, styleUrl);
    printer.OpenElement("Point");
    printer.textElement("coordinates", coordinates);
    printer.CloseElement();
    printer.CloseElement();
}

void KMLCreator::balloon(XMLTextPrinter& printer, const std::string& text)
{
    printer.OpenElement("BalloonStyle");
    printer.textElement("text", text);
    printer.CloseElement();
}

// Writes one heading per sport followed by three lines. A sport without a summary record (index
// -1) still gets the lines, with blank values.
std::string KMLCreator::summaryText(const Workout::WorkoutInfo& activity)
{
    std::string text;
    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        text += "<h2>" + Workout::WorkoutStrings::sportName(activity.getSport(sportIndex)) + "</h2>";
        std::string elapsed;
        std::string distance;
        std::string calories;
        const int summaryIndex = activity.getSummaryIndex(sportIndex);
        if (summaryIndex != -1)
        {
            Workout::Packet record;
            activity.getPacket(record, summaryIndex, -1);
            const Workout::Records::WorkoutSummary& summary = record.workoutSummary;
            // The casts decide the printed form: duration as an unsigned integer and calories as
            // unsigned short.
            elapsed = Util::toText(static_cast<unsigned int>(summary.duration));
            distance = Util::toText(summary.distance);
            calories = Util::toText(static_cast<unsigned short>(summary.calories));
        }
        text += "   Elapsed time  : " + elapsed + "<br>";
        text += "   Total distance: " + distance + "<br>";
        text += "   Total calories: " + calories + "<br>";
    }
    return text;
}

// Builds an HTML table of laps for each sport that has any; the text is empty when no sport has
// laps.
std::string KMLCreator::lapsBalloonText(const Workout::WorkoutInfo& activity)
{
    std::string text;
    bool anyLaps = false;
    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        std::vector<Workout::Lap> laps;
        collectLaps(sportIndex, laps, activity, false, false);
        if (laps.empty())
            continue;
        anyLaps = true;

        text += "<h2>" + Workout::WorkoutStrings::sportName(activity.getSport(sportIndex)) + " "
                + lapsTitle(sportIndex, activity) + "</h2>";
        text += "<TABLE BORDER=\"1\">\n<TR>\n";
        text += "<TH>LAP</TH><TH>Time</TH><TH>Distance</TH><TH>Calories</TH><TH>Delta Time</TH>"
                "<TH>Delta Distance</TH><TH>Delta Calories</TH>\n";
        // previous starts default-constructed, so the first row's deltas are taken against it.
        // Each later row subtracts the lap before: active times 300 then 620 give a delta of 320.
        Workout::Lap previous;
        int number = 0;
        for (const Workout::Lap& lap : laps)
        {
            text += "<TR><TH>" + Util::toText(++number) + "</TH>";
            text += "<TD>" + Util::toText(static_cast<long long>(lap.activeTime)) + "</TD>";
            text += "<TD>" + Util::toText(lap.distance) + "</TD>";
            text += "<TD>" + Util::toText(lap.calories) + "</TD>";
            text += "<TD>" + Util::toText(static_cast<long long>(lap.activeTime - previous.activeTime)) + "</TD>";
            text += "<TD>" + Util::toText(lap.distance - previous.distance) + "</TD>";
            text += "<TD>" + Util::toText(lap.calories - previous.calories) + "</TD>";
            text += "</TR>\n";
            previous = lap;
        }
        text += "</TR>\n</TABLE>\n";
    }
    if (!anyLaps)
        return std::string();
    return text;
}

// Longitude and latitude joined by a comma, without elevation, in the form written into Point
// coordinates.
std::string KMLCreator::formatPoint(const Position& position)
{
    return generalText(position.getLongitude(), 9) + ',' + generalText(position.getLatitude(), 9);
}

// Chooses the title from the given sport's training type: 7 gives timed, 8 gives distance,
// anything else manual.
std::string KMLCreator::lapsTitle(int sportIndex, const Workout::WorkoutInfo& activity)
{
    switch (activity.getSettings(sportIndex).trainingType)
    {
    case timedLaps: return "Timed laps";
    case distanceLaps: return "Distance laps";
    default: return "Manual laps";
    }
}
