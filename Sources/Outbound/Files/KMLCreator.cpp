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

#include <QFile>

#include <cstdint>
#include <locale>
#include <sstream>
#include <vector>

namespace
{
using tinyxml2::XMLElement;

const char* const kmlNamespace = "http://www.opengis.net/kml/2.2";
const char* const gxNamespace = "http://www.google.com/kml/ext/2.2";

const char* const trackIcon = "http://earth.google.com/images/kml-icons/track-directional/track-0.png";
const char* const startEndIcon = "http://maps.google.com/mapfiles/kml/pal5/icon13.png";
const char* const circleIcon = "http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png";
const char* const redPushpin = "http://maps.google.com/mapfiles/kml/pushpin/red-pushpin.png";
const char* const greenPushpin = "http://maps.google.com/mapfiles/kml/pushpin/grn-pushpin.png";
const char* const yellowPushpin = "http://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png";

constexpr int timedLaps = 7;
constexpr int distanceLaps = 8;

// printf's %.<digits>g, but in the C locale whatever the user's: a decimal comma would turn one
// coordinate into two.
std::string generalText(double value, int digits) { return CLocaleText::general(value, digits); }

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
    SeriesCount
};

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
    explicit CarriedValues(std::int64_t segmentStart) : heartRateTime(segmentStart) {}

    int calories = 0;
    float distance = 0.0f;
    float speed = 0.0f;
    int heartRate = 0;
    std::int64_t heartRateTime;
};
}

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

bool KMLCreator::create(const std::string& path, const Workout::WorkoutInfo& activity)
{
    tinyxml2::XMLDocument document;
    const DocumentScope scope(*this, document);

    // Samples and laps are built on first request; reading them changes no recorded value.
    build(activity);

    std::string printed;
    XMLTextPrinter::printDocument(document, activity, 320, printed);
    const QByteArray text = QByteArray::fromRawData(printed.data(), static_cast<int>(printed.size()));

    // Text mode, so that lines end as the platform's text files do.
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    if (file.write(text) != text.size() || !file.flush())
        return false;
    file.close();
    return file.error() == QFileDevice::NoError;
}

void KMLCreator::build(const Workout::WorkoutInfo& activity)
{
    doc->InsertEndChild(doc->NewDeclaration());
    XMLElement* kml = doc->NewElement("kml");
    kml->SetAttribute("xmlns", kmlNamespace);
    kml->SetAttribute("xmlns:gx", gxNamespace);
    doc->InsertEndChild(kml);

    XMLElement* document = makeParentNode("Document", makeTextNode("name", mName),
                                          makeTextNode("description", mDescription), nullptr);

    // The three styles that carry the summary each get a balloon of their own.
    const std::string summary = summaryText(activity);
    XMLElement* track = makeStyle("track", makeIconStyle(trackIcon, ""));
    track->InsertEndChild(makeBalloon(summary));
    track->InsertEndChild(makeParentNode("LineStyle", makeTextNode("color", mTrackColor),
                                         makeTextNode("width", mTrackWidth), nullptr));
    track->InsertEndChild(makeNode("PolyStyle", makeTextNode("color", mPolyColor)));
    document->InsertEndChild(track);

    XMLElement* start = makeStyle("start-track", makeIconStyle(startEndIcon, mStartColor));
    start->InsertEndChild(makeBalloon(summary));
    document->InsertEndChild(start);

    XMLElement* end = makeStyle("end-track", makeIconStyle(startEndIcon, mEndColor));
    end->InsertEndChild(makeBalloon(summary));
    document->InsertEndChild(end);

    XMLElement* graph = makeStyle("graph", makeIconStyle(circleIcon, ""));
    graph->InsertEndChild(makeBalloon("$[description]"));
    document->InsertEndChild(graph);

    XMLElement* lapsBalloon = makeLapsBalloon(activity);
    if (lapsBalloon != nullptr)
    {
        XMLElement* laps = makeStyle("laps-balloon", makeIconStyle(circleIcon, ""));
        laps->InsertEndChild(lapsBalloon);
        document->InsertEndChild(laps);
    }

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

    XMLElement* gxTrack = makeNode("gx:Track", makeTextNode("altitudeMode", "clamptoground"));
    XMLElement* extendedData = makeNode("ExtendedData", nullptr);
    Position startPosition;
    Position endPosition;
    bool havePositions = false;

    for (int sportIndex = 0; sportIndex < activity.getSportCount(); ++sportIndex)
    {
        const std::string schemaId = Workout::WorkoutStrings::sportName(activity.getSport(sportIndex)) + "-schema";
        XMLElement* schema = makeNode("Schema", nullptr);
        schema->SetAttribute("id", schemaId.c_str());
        document->InsertEndChild(schema);
        XMLElement* schemaData = makeNode("SchemaData", nullptr);
        schemaData->SetAttribute("schemaUrl", ("#" + schemaId).c_str());
        extendedData->InsertEndChild(schemaData);

        // A copy: a segment without samples is built again on the next request.
        const Workout::SampleFlags flags = activity.getSampleFlags(sportIndex);
        const std::vector<Workout::Sample>& samples = activity.getSamples(sportIndex);

        XMLElement* arrays[SeriesCount] = {};
        for (int s = 0; s < SeriesCount; ++s)
        {
            if (!isPresent(static_cast<Series>(s), flags))
                continue;
            arrays[s] = makeSimpleArrayData(series[s].key);
            schemaData->InsertEndChild(arrays[s]);
            schema->InsertEndChild(makeSimpleArrayField(series[s].key, series[s].displayName, series[s].type));
        }

        CarriedValues carried(activity.getStartTime(sportIndex).getSeconds());
        for (const Workout::Sample& sample : samples)
        {
            const std::int64_t time = sample.time.getSeconds();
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

            gxTrack->InsertEndChild(makeTextNode("when", CLocaleText::isoTime(sample.time, true)));
            gxTrack->InsertEndChild(makeTextNode("gx:coord", coordText(sample.position)));
            if (!havePositions)
                startPosition = sample.position;
            endPosition = sample.position;
            havePositions = true;

            if (sample.calories != 0)
                carried.calories = sample.calories;
            if (sample.distance != 0.0f)
                carried.distance = sample.distance;
            if (sample.speedValid)
                carried.speed = sample.speed;
            if (sample.heartRate != 0)
            {
                carried.heartRate = sample.heartRate;
                carried.heartRateTime = time;
            }
            else if (time - carried.heartRateTime > mHeartRateHoldSeconds)
            {
                // A strap that is silent for longer has lost contact.
                carried.heartRate = 0;
            }

            // Only the series the segment declares are formatted.
            const auto valueText = [&](int s) {
                switch (s)
                {
                case Calories: return CLocaleText::integer(carried.calories);
                case Distance: return CLocaleText::general(carried.distance);
                case Speed: return CLocaleText::general(carried.speed);
                case HeartRate: return CLocaleText::integer(carried.heartRate);
                case Cadence: return CLocaleText::general(sample.cadence);
                case Pace: return CLocaleText::general(sample.pace);
                default: return CLocaleText::general(sample.steps);
                }
            };
            for (int s = 0; s < SeriesCount; ++s)
                if (arrays[s] != nullptr)
                    arrays[s]->InsertEndChild(makeTextNode("gx:value", valueText(s)));
        }
    }

    gxTrack->InsertEndChild(extendedData);
    XMLElement* trackPlacemark = makePlacemark("Workout", "Workout", "#track");
    trackPlacemark->InsertEndChild(gxTrack);
    document->InsertEndChild(trackPlacemark);

    XMLElement* markers = makeFolder("start_end", mMarkersFolderName);
    if (havePositions)
    {
        markers->InsertEndChild(makePointPlacemark("Start", "#start-track", formatPoint(startPosition), ""));
        markers->InsertEndChild(makePointPlacemark("End", "#end-track", formatPoint(endPosition), ""));
        if (lapsBalloon != nullptr)
            markers->InsertEndChild(
                makePointPlacemark(lapsTitle(0, activity), "#laps-balloon", formatPoint(endPosition), ""));
    }
    document->InsertEndChild(markers);

    std::vector<Workout::GpsGap> gaps;
    activity.getGpsGaps(gaps, -1);
    XMLElement* pauses = nullptr;
    XMLElement* losses = nullptr;
    int pauseCount = 0;
    int lossCount = 0;
    for (const Workout::GpsGap& gap : gaps)
    {
        const std::string from = gap.from.formatUtc("%H:%M:%S");
        const std::string to = gap.to.formatUtc("%H:%M:%S");
        if (gap.kind == Workout::TRACE_RESUMED)
        {
            if (pauses == nullptr)
                pauses = makeFolder("pause_resume", mPausesFolderName);
            const std::string number = Util::toText(++pauseCount);
            pauses->InsertEndChild(makePointPlacemark("Pause-" + number, "#pause", formatPoint(gap.before), from));
            pauses->InsertEndChild(makePointPlacemark("Resume-" + number, "#resume", formatPoint(gap.after), to));
        }
        else if (gap.kind == Workout::TRACE_REGAINED)
        {
            if (losses == nullptr)
                losses = makeFolder("lost_gps", mGpsFolderName);
            const std::string number = Util::toText(++lossCount);
            losses->InsertEndChild(
                makePointPlacemark("Lost GPS-" + number, "#lost-gps", formatPoint(gap.before), from));
            losses->InsertEndChild(
                makePointPlacemark("Regained GPS-" + number, "#regained-gps", formatPoint(gap.after), to));
        }
    }
    if (pauses != nullptr)
    {
        document->InsertEndChild(makeStyle("pause", makeIconStyle(yellowPushpin, "")));
        document->InsertEndChild(makeStyle("resume", makeIconStyle(greenPushpin, "")));
        document->InsertEndChild(pauses);
    }
    if (losses != nullptr)
    {
        document->InsertEndChild(makeStyle("lost-gps", makeIconStyle(redPushpin, "")));
        document->InsertEndChild(makeStyle("regained-gps", makeIconStyle(greenPushpin, "")));
        document->InsertEndChild(losses);
    }

    kml->InsertEndChild(document);
}

XMLElement* KMLCreator::makeStyle(const std::string& id, tinyxml2::XMLNode* child)
{
    XMLElement* style = makeNode("Style", child);
    style->SetAttribute("id", id.c_str());
    return style;
}

XMLElement* KMLCreator::makeIconStyle(const std::string& iconAddress, const std::string& color)
{
    XMLElement* iconStyle = makeNode("IconStyle", makeNode("Icon", makeTextNode("href", iconAddress)));
    if (!color.empty())
        iconStyle->InsertEndChild(makeTextNode("color", color));
    return iconStyle;
}

XMLElement* KMLCreator::makeFolder(const std::string& id, const std::string& name)
{
    XMLElement* folder = makeParentNode("Folder", makeTextNode("name", name), makeTextNode("visibility", "1"), nullptr);
    folder->SetAttribute("id", id.c_str());
    return folder;
}

XMLElement* KMLCreator::makePlacemark(const std::string& name, const std::string& description,
                                      const std::string& styleUrl)
{
    return makeParentNode("Placemark", makeTextNode("name", name), makeTextNode("description", description),
                          makeTextNode("styleUrl", styleUrl), nullptr);
}

XMLElement* KMLCreator::makePointPlacemark(const std::string& name, const std::string& styleUrl,
                                           const std::string& coordinates, const std::string& description)
{
    XMLElement* placemark = makePlacemark(name, description.empty() ? coordinates : description, styleUrl);
    placemark->InsertEndChild(makeNode("Point", makeTextNode("coordinates", coordinates)));
    return placemark;
}

XMLElement* KMLCreator::makeSimpleArrayField(const std::string& name, const std::string& displayName,
                                             const std::string& type)
{
    XMLElement* field = makeNode("gx:SimpleArrayField", makeTextNode("displayName", displayName));
    field->SetAttribute("name", name.c_str());
    field->SetAttribute("type", type.c_str());
    return field;
}

XMLElement* KMLCreator::makeSimpleArrayData(const std::string& name)
{
    XMLElement* data = makeNode("gx:SimpleArrayData", nullptr);
    data->SetAttribute("name", name.c_str());
    return data;
}

XMLElement* KMLCreator::makeBalloon(const std::string& text)
{
    return makeNode("BalloonStyle", makeTextNode("text", text));
}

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

XMLElement* KMLCreator::makeLapsBalloon(const Workout::WorkoutInfo& activity)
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
        return nullptr;
    return makeBalloon(text);
}

std::string KMLCreator::formatPoint(const Position& position)
{
    return generalText(position.getLongitude(), 9) + ',' + generalText(position.getLatitude(), 9);
}

std::string KMLCreator::lapsTitle(int sportIndex, const Workout::WorkoutInfo& activity)
{
    switch (activity.getSettings(sportIndex).trainingType)
    {
    case timedLaps: return "Timed laps";
    case distanceLaps: return "Distance laps";
    default: return "Manual laps";
    }
}
