/*
 * Tests a KML writer and the export request that wraps it. Activities are built as byte streams by
 * a scenario builder and parsed into WorkoutInfo. KMLCreator writes them into a temporary folder,
 * and KmlFile reads the result back with tinyxml2, so element order, styles, marker folders and
 * per-point schema arrays can be compared with values worked out from the parsed samples. The
 * export-request tests call doExport and collect its exportDone and exportError signals to check
 * the file layout under a redirected home path, replacement on a second export, and error 48 when
 * the folder cannot be written. A last test reads the exported file with gpsbabel and compares its
 * points and markers.
 */
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/KMLCreator.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "support/FileOverrides.h"
#include "support/ScopedZone.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using tinyxml2::XMLElement;
using Workout::Sample;
using Workout::WorkoutInfo;

// --- Activities ------------------------------------------------------------------------------

struct RunFacts
{
    // Filled right after the first lap, before the pause, so these describe only the opening 20 s
    // lap.
    std::uint32_t lapSeconds = 0;
    double lapDistance = 0.0;
    std::uint16_t lapCalories = 0;
};

// A lap after 20 s, then a pause of 30 s.
std::vector<unsigned char> runWithPauseAndLap(RunFacts* facts = nullptr, std::uint32_t startUtc = 1400000000)
{
    // The default start 1400000000 is 2014-05-13 16:53:20 UTC, which the tests expect as the first
    // <when>, the day folder and the file's time.
    ActivityTest::ScenarioSettings settings;
    settings.startUtc = startUtc;
    ActivityTest::ActivityScenario run(settings);
    // facts is read here, between lap() and the remaining moves, so later movement does not reach
    // the lap values.
    run.start(ActivityTest::RUNNING).move(20).lap();
    if (facts != nullptr)
        *facts = {run.activeSeconds(), run.segmentDistance(), run.calories()};
    // The 30 s pause between two moves is what later shows up as the Pause-1 and Resume-1 markers.
    run.move(10).pause(30).move(15).end();
    return run.bytes();
}

// 20 s without a fix in the middle: the smoother's window is 10 rejected updates.
std::vector<unsigned char> runWithGpsLoss()
{
    // The 20 s move without a satellite position produces the single gap that the GPS-loss tests
    // expect.
    ActivityTest::Effort noFix;
    noFix.gpsFix = false;
    ActivityTest::ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(20).move(20, noFix).move(15).end();
    return run.bytes();
}

std::vector<unsigned char> runThenRide()
{
    ActivityTest::Effort pedalling;
    pedalling.speed = 7.0;
    pedalling.cadence = 85;
    ActivityTest::ActivityScenario run;
    // Two sports in one activity give two segments, and the gpsbabel test reads their positions as
    // one continuous track.
    run.start(ActivityTest::RUNNING).move(15).start(ActivityTest::CYCLING).move(12, pedalling).end();
    return run.bytes();
}

std::vector<unsigned char> treadmillRun()
{
    ActivityTest::ActivityScenario run;
    // A treadmill run has samples but no positions, so the export is expected to report an empty
    // path.
    run.start(ActivityTest::TREADMILL).treadmill(60).end();
    return run.bytes();
}

// --- Reading our file back ---------------------------------------------------------------------

std::string label(const XMLElement* element)
{
    // Builds a readable label for order checks, e.g. <Style id="track"> becomes "Style#track", and
    // an element without an id is just its name.
    std::string text = element->Name();
    if (const char* id = element->Attribute("id"))
        text += std::string("#") + id;
    return text;
}

std::vector<std::string> childLabels(const XMLElement* parent)
{
    std::vector<std::string> labels;
    // Visits every child element in document order, whatever its name, so the expected vectors
    // also check that no extra elements appear.
    for (const XMLElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement())
        labels.push_back(label(child));
    return labels;
}

std::vector<const XMLElement*> children(const XMLElement* parent, const char* name)
{
    std::vector<const XMLElement*> found;
    // The name filter in FirstChildElement and NextSiblingElement skips siblings with other names,
    // keeping document order.
    for (const XMLElement* child = parent->FirstChildElement(name); child; child = child->NextSiblingElement(name))
        found.push_back(child);
    return found;
}

std::string textOf(const XMLElement* element)
{
    // A missing element or one without text both give "", so a missing node shows up as a mismatch
    // instead of a null dereference.
    return element != nullptr && element->GetText() != nullptr ? element->GetText() : "";
}

// parent is dereferenced without a check, so it has to exist.
std::string childText(const XMLElement* parent, const char* name) { return textOf(parent->FirstChildElement(name)); }

std::vector<std::string> texts(const XMLElement* parent, const char* name)
{
    std::vector<std::string> found;
    for (const XMLElement* child : children(parent, name))
        found.push_back(textOf(child));
    return found;
}

// The four texts of one Placemark; equality and PrintTo let EXPECT_EQ compare vectors of markers
// and print them readably on failure.
struct Marker
{
    std::string name;
    std::string description;
    std::string styleUrl;
    std::string coordinates;

    bool operator==(const Marker& other) const
    {
        return name == other.name && description == other.description && styleUrl == other.styleUrl
               && coordinates == other.coordinates;
    }
};

// gtest finds this overload through argument-dependent lookup, because it sits in the same
// namespace as Marker.
void PrintTo(const Marker& m, std::ostream* out)
{
    *out << "{" << m.name << " | " << m.description << " | " << m.styleUrl << " | " << m.coordinates << "}";
}

// Reads every Placemark of a folder in order; the coordinates come from its Point child.
std::vector<Marker> markersOf(const XMLElement* folder)
{
    std::vector<Marker> markers;
    for (const XMLElement* placemark : children(folder, "Placemark"))
        markers.push_back({childText(placemark, "name"), childText(placemark, "description"),
                           childText(placemark, "styleUrl"),
                           childText(placemark->FirstChildElement("Point"), "coordinates")});
    return markers;
}

// Independent of the writer's own number code: Qt formats in the C locale.
std::string general(double value, int digits) { return QString::number(value, 'g', digits).toStdString(); }
// Longitude first, then latitude, joined by a comma as in KML Point coordinates, e.g.
// "13.4000218,52.5000508" for the first sample of the pause run.
std::string point(const Position& p) { return general(p.getLongitude(), 9) + "," + general(p.getLatitude(), 9); }
// A marker's description is its time as UTC HH:mm:ss, e.g. 1400000000 gives "16:53:20".
std::string clock(const Util::DateTime& t)
{
    return QDateTime::fromSecsSinceEpoch(t.getSeconds(), Qt::UTC).toString("HH:mm:ss").toStdString();
}

// Loads a written file and parses it once. The accessors walk kml/Document/Placemark without null
// checks, so they assume a file that loaded() reports as parsed.
class KmlFile
{
public:
    explicit KmlFile(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            mBytes = file.readAll();
        // Parsing also runs when open fails: the bytes are then empty, tinyxml2 rejects an empty
        // document, and loaded() is false.
        mLoaded = mDocument.Parse(mBytes.constData(), static_cast<size_t>(mBytes.size())) == tinyxml2::XML_SUCCESS;
    }

    bool loaded() const { return mLoaded; }
    const QByteArray& bytes() const { return mBytes; }
    const XMLElement* kml() const { return mDocument.FirstChildElement("kml"); }
    const XMLElement* document() const { return kml()->FirstChildElement("Document"); }
    // The two-argument Attribute returns non-null only when the id matches, so this finds the
    // first element with this name and id, or nullptr.
    const XMLElement* child(const char* name, const char* id) const
    {
        for (const XMLElement* e : children(document(), name))
            if (e->Attribute("id", id))
                return e;
        return nullptr;
    }
    const XMLElement* track() const
    {
        // The first Placemark is the workout track, which the tests expect before any marker
        // folder.
        return document()->FirstChildElement("Placemark")->FirstChildElement("gx:Track");
    }
    // "<no style>" tells a missing Style apart from an empty balloon text, which the
    // empty-activity test expects for "track".
    std::string balloonText(const char* styleId) const
    {
        const XMLElement* style = child("Style", styleId);
        return style ? childText(style->FirstChildElement("BalloonStyle"), "text") : "<no style>";
    }
    // name, type and display name of each field of the schema at position n.
    std::vector<std::string> schemaFields(std::size_t n) const
    {
        std::vector<std::string> fields;
        // at(n) throws when there are fewer schemas, which fails the test instead of reading past
        // the end.
        const XMLElement* schema = children(document(), "Schema").at(n);
        for (const XMLElement* f : children(schema, "gx:SimpleArrayField"))
            fields.push_back(std::string(f->Attribute("name")) + " " + f->Attribute("type") + " "
                             + childText(f, "displayName"));
        return fields;
    }
    // name -> values of each array of SchemaData n.
    std::vector<std::pair<std::string, std::vector<std::string>>> arrays(std::size_t n) const
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> result;
        // The n-th SchemaData inside the track's ExtendedData; at(n) throws if there is none.
        const XMLElement* data = children(track()->FirstChildElement("ExtendedData"), "SchemaData").at(n);
        for (const XMLElement* a : children(data, "gx:SimpleArrayData"))
            result.emplace_back(a->Attribute("name"), texts(a, "gx:value"));
        return result;
    }
    // "<no array>" makes a missing array differ from every expected list, including an empty one.
    std::vector<std::string> values(std::size_t n, const std::string& key) const
    {
        for (const auto& a : arrays(n))
            if (a.first == key)
                return a.second;
        return {"<no array>"};
    }

private:
    QByteArray mBytes;
    tinyxml2::XMLDocument mDocument;
    bool mLoaded = false;
};

// Keeps the order of the sample vector and points into it, so the pointers stay valid only while
// that vector is not resized. These are the samples the writer is expected to turn into track
// points.
std::vector<const Sample*> samplesWithPosition(WorkoutInfo& activity, int sportIndex)
{
    std::vector<const Sample*> found;
    for (const Sample& s : activity.getSamples(sportIndex))
        if (s.position.isValid())
            found.push_back(&s);
    return found;
}

std::vector<Workout::GpsGap> gapsOf(const WorkoutInfo& activity)
{
    std::vector<Workout::GpsGap> gaps;
    // Gaps as getGpsGaps reports them for -1 as its second argument; the GPS-loss test expects
    // exactly one.
    activity.getGpsGaps(gaps, -1);
    return gaps;
}

class KMLCreatorTest : public ::testing::Test
{
protected:
    // Creating a QTemporaryDir can fail; asserting here stops the test before any write.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Writes with a fresh creator and reads the file back.
    std::unique_ptr<KmlFile> write(const WorkoutInfo& activity, KMLCreator* configured = nullptr)
    {
        KMLCreator fresh;
        KMLCreator& creator = configured != nullptr ? *configured : fresh;
        // Every write uses the same out.kml, so repeated writes in one test replace it, and each
        // KmlFile reads it at once.
        const QString path = folder.filePath("out.kml");
        // encodeName turns the path into the local file-name encoding for the std::string API.
        // EXPECT rather than ASSERT lets the read-back still report what was written.
        EXPECT_TRUE(creator.create(QFile::encodeName(path).toStdString(), activity));
        auto file = std::make_unique<KmlFile>(path);
        EXPECT_TRUE(file->loaded());
        return file;
    }

    QTemporaryDir folder;
};

const std::vector<std::string> runningFields = {
    "calories int Calories", "distance float Distance", "speed float Speed",
    "heartrate int Heart Rate", "pace float Pace",       "steps float Steps",
};

// --- The document ------------------------------------------------------------------------------

TEST_F(KMLCreatorTest, TrackPointsAreTheSamplesWithAPositionWithOneValuePerPointAndSeries)
{
    ActivityTest::ParsedActivity parsed;
    WorkoutInfo& activity = parsed.parse(runWithPauseAndLap());
    const auto kml = write(activity);

    const XMLElement* placemark = kml->document()->FirstChildElement("Placemark");
    // The workout Placemark must hold exactly these four children in this order.
    EXPECT_EQ((std::vector<std::string>{"name", "description", "styleUrl", "gx:Track"}), childLabels(placemark));
    EXPECT_EQ("Workout", childText(placemark, "name"));
    EXPECT_EQ("#track", childText(placemark, "styleUrl"));

    const std::vector<const Sample*> points = samplesWithPosition(activity, 0);
    // For three positioned samples the expected list is altitudeMode, when, gx:coord, when,
    // gx:coord, when, gx:coord, ExtendedData: one interleaved pair per point.
    std::vector<std::string> expected{"altitudeMode"};
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        expected.push_back("when");
        expected.push_back("gx:coord");
    }
    expected.push_back("ExtendedData");
    EXPECT_EQ(expected, childLabels(kml->track()));
    EXPECT_EQ("clamptoground", childText(kml->track(), "altitudeMode"));

    const std::vector<std::string> whens = texts(kml->track(), "when");
    const std::vector<std::string> coords = texts(kml->track(), "gx:coord");
    ASSERT_EQ(points.size(), whens.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const Position& p = points[i]->position;
        // Times are UTC with milliseconds and a Z, e.g. 1400000000 gives
        // "2014-05-13T16:53:20.000Z".
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(points[i]->time.getSeconds(), Qt::UTC)
                          .toString("yyyy-MM-ddTHH:mm:ss.zzzZ")
                          .toStdString(),
                  whens[i]);
        // gx:coord is longitude, latitude and elevation separated by spaces, each with nine
        // significant digits.
        EXPECT_EQ(general(p.getLongitude(), 9) + " " + general(p.getLatitude(), 9) + " " + general(p.getElevation(), 9),
                  coords[i]);
    }
    EXPECT_EQ("2014-05-13T16:53:20.000Z", whens.front());
    // A fixed literal also catches an error that general() and the writer would share.
    EXPECT_EQ("13.4000218 52.5000508 0", coords.front()) << "nine significant digits";

    std::vector<std::string> calories;
    std::vector<std::string> paces;
    for (const Sample* s : points)
    {
        calories.push_back(std::to_string(s->calories));
        // Calories are compared as integers and pace with six significant digits.
        paces.push_back(general(s->pace, 6));
    }
    EXPECT_EQ(calories, kml->values(0, "calories"));
    EXPECT_EQ(paces, kml->values(0, "pace"));
    // Every array has one value per positioned sample, so samples without a position add no
    // values.
    for (const auto& a : kml->arrays(0))
        EXPECT_EQ(points.size(), a.second.size()) << a.first;
    // The SchemaData refers to the running schema by its id with a leading '#'.
    EXPECT_STREQ("#RUNNING-schema",
                 kml->track()->FirstChildElement("ExtendedData")->FirstChildElement("SchemaData")->Attribute("schemaUrl"));
}

TEST_F(KMLCreatorTest, LostAndRegainedGpsGetTheirStylesAndFolderAndNoLapsWithoutLaps)
{
    ActivityTest::ParsedActivity parsed;
    WorkoutInfo& activity = parsed.parse(runWithGpsLoss());
    const auto kml = write(activity);

    // With a gap, its two styles and the lost_gps folder come after start_end; no lap folder
    // appears because the run has no laps.
    EXPECT_EQ((std::vector<std::string>{"name", "description", "Style#track", "Style#start-track", "Style#end-track",
                                        "Style#graph", "Schema#RUNNING-schema", "Placemark", "Folder#start_end",
                                        "Style#lost-gps", "Style#regained-gps", "Folder#lost_gps"}),
              childLabels(kml->document()));
    // The lambda only collects names, so this checks the Start and End markers and their order,
    // not their content.
    EXPECT_EQ((std::vector<std::string>{"Start", "End"}), [&] {
        std::vector<std::string> names;
        for (const Marker& m : markersOf(kml->child("Folder", "start_end")))
            names.push_back(m.name);
        return names;
    }());

    const std::vector<Workout::GpsGap> gaps = gapsOf(activity);
    // The ASSERTs stop the test before gaps[0] is read when no gap, or a gap of another kind, is
    // found.
    ASSERT_EQ(1u, gaps.size());
    ASSERT_EQ(Workout::TRACE_REGAINED, gaps[0].kind);
    // The lost marker stands at the last position before the gap with the gap's start time, the
    // regained marker at the first position after it with its end time; the numbering starts at 1.
    EXPECT_EQ((std::vector<Marker>{{"Lost GPS-1", clock(gaps[0].from), "#lost-gps", point(gaps[0].before)},
                                   {"Regained GPS-1", clock(gaps[0].to), "#regained-gps", point(gaps[0].after)}}),
              markersOf(kml->child("Folder", "lost_gps")));
    EXPECT_EQ("GPS Status", childText(kml->child("Folder", "lost_gps"), "name"));
    const XMLElement* red = kml->child("Style", "lost-gps")->FirstChildElement("IconStyle")->FirstChildElement("Icon");
    // Only the end of the icon URL is checked, so the host part is not pinned down.
    EXPECT_TRUE(QString::fromStdString(childText(red, "href")).endsWith("/mapfiles/kml/pushpin/red-pushpin.png"));
}

TEST_F(KMLCreatorTest, AnActivityWithoutSegmentsHasTheFourStylesAnEmptyTrackAndAnEmptyMarkersFolder)
{
    // Three bytes that do not parse as an activity give a WorkoutInfo without segments.
    const std::vector<unsigned char> bytes{1, 2, 3};
    const WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    const auto kml = write(unparsed);

    // Without segments there is no Schema and no GPS folder, only the four base styles, the
    // Placemark and start_end.
    EXPECT_EQ((std::vector<std::string>{"name", "description", "Style#track", "Style#start-track", "Style#end-track",
                                        "Style#graph", "Placemark", "Folder#start_end"}),
              childLabels(kml->document()));
    EXPECT_EQ("Converted Workout", childText(kml->document(), "name"));
    // The track line width is "6" and its balloon text is empty.
    EXPECT_EQ("6", childText(kml->child("Style", "track")->FirstChildElement("LineStyle"), "width"));
    EXPECT_EQ("", kml->balloonText("track"));
    // An empty track keeps altitudeMode and an ExtendedData without any SchemaData.
    EXPECT_EQ((std::vector<std::string>{"altitudeMode", "ExtendedData"}), childLabels(kml->track()));
    EXPECT_TRUE(childLabels(kml->track()->FirstChildElement("ExtendedData")).empty());
    // The start_end folder is still written, but holds only its name and visibility.
    EXPECT_EQ((std::vector<std::string>{"name", "visibility"}), childLabels(kml->child("Folder", "start_end")));
}

// --- Values that a sample lacks ------------------------------------------------------------------

TEST_F(KMLCreatorTest, MissingValuesAreCarriedAndAHeartRateIsHeldForFiveSeconds)
{
    // One sample's overrides; only positioned points appear in the expected arrays.
    struct Point
    {
        int second;  // after the segment start
        bool position;
        int heartRate;
        int calories;
        float distance;
        float speed;
        bool speedValid;
    };
    struct Expected
    {
        std::vector<std::string> heartRate, calories, distance, speed;
    };
    // Case one: heart rate 120 at 0 s is held at 3 s, is 0 at 6 s (more than 5 s) and 7 s, and 131
    // at 8 s is new. Case two: 99 read at 2 s still holds at 7 s, exactly 5 s later, and is 0 at 8
    // s. In case five, the point at 4 s has no position, yet its 140 holds at 9 s (5 s) and drops
    // at 10 s.
    const struct
    {
        const char* label;
        std::vector<Point> points;
        Expected expected;
    } cases[] = {
        {"held for 5 s, then 0 until a new reading",
         {{0, true, 120, 1, 1, 1, true}, {3, true, 0, 1, 1, 1, true}, {6, true, 0, 1, 1, 1, true},
          {7, true, 0, 1, 1, 1, true}, {8, true, 131, 1, 1, 1, true}},
         {{"120", "120", "0", "0", "131"}, {"1", "1", "1", "1", "1"}, {"1", "1", "1", "1", "1"},
          {"1", "1", "1", "1", "1"}}},
        {"exactly 5 s still holds",
         {{2, true, 99, 1, 1, 1, true}, {7, true, 0, 1, 1, 1, true}, {8, true, 0, 1, 1, 1, true}},
         {{"99", "99", "0"}, {"1", "1", "1"}, {"1", "1", "1"}, {"1", "1", "1"}}},
        {"zeros carry the last non-zero value; a clear speed flag carries the last speed",
         {{0, true, 0, 15, 100.5f, 2.5f, true}, {1, true, 0, 0, 0, 9.0f, false}, {2, true, 0, 16, 102.25f, 0, true}},
         {{"0", "0", "0"}, {"15", "15", "16"}, {"100.5", "100.5", "102.25"}, {"2.5", "2.5", "0"}}},
        {"at the segment start nothing is carried yet",
         {{0, true, 0, 0, 0, 4.0f, false}, {9, true, 0, 0, 0, 0, false}},
         {{"0", "0"}, {"0", "0"}, {"0", "0"}, {"0", "0"}}},
        {"points without a position pass their values on, whatever the speed flag",
         {{0, true, 120, 5, 10, 1, true}, {4, false, 140, 7, 20, 3.5f, false}, {9, true, 0, 0, 0, 0, false},
          {10, true, 0, 0, 0, 0, false}},
         {{"120", "140", "0"}, {"5", "7", "7"}, {"10", "20", "20"}, {"1", "3.5", "3.5"}}},
    };
    // Case three shows that zero calories and distance carry the last non-zero value, while a
    // valid speed of 0 is written as "0". A clear speed flag carries 2.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ActivityTest::ActivityScenario run;
        // The 12 s run only has to supply enough samples for the longest case; ASSERT_GE checks
        // that before resize cuts the vector down.
        run.start(ActivityTest::RUNNING).move(12).end();
        ActivityTest::ParsedActivity parsed;
        WorkoutInfo& activity = parsed.parse(run.bytes());
        std::vector<Sample>& samples = activity.getSamples(0);
        ASSERT_GE(samples.size(), c.points.size());
        samples.resize(c.points.size());
        // Offsets are added to segment 0's start, so a point at second 0 sits exactly at the
        // segment start.
        const std::int64_t start = activity.getStartTime(0).getSeconds();
        for (std::size_t i = 0; i < c.points.size(); ++i)
        {
            const Point& p = c.points[i];
            Sample& s = samples[i];
            s.time = Util::DateTime(start + p.second);
            if (!p.position)
                s.position = Position();
            s.heartRate = p.heartRate;
            s.calories = p.calories;
            s.distance = p.distance;
            s.speed = p.speed;
            s.speedValid = p.speedValid;
        }

        // Each case overwrites out.kml and reads it back.
        const auto kml = write(activity);
        EXPECT_EQ(c.expected.heartRate, kml->values(0, "heartrate"));
        EXPECT_EQ(c.expected.calories, kml->values(0, "calories"));
        EXPECT_EQ(c.expected.distance, kml->values(0, "distance"));
        EXPECT_EQ(c.expected.speed, kml->values(0, "speed"));
    }
}

TEST_F(KMLCreatorTest, ACreateThatCannotWriteReportsFailure)
{
    ActivityTest::ParsedActivity parsed;
    WorkoutInfo& activity = parsed.parse(runWithPauseAndLap());
    KMLCreator creator;
    // Neither the missing subfolder nor /dev/full can hold the file; /dev/full opens but fails
    // every write, so create must check the write as well as the open.
    EXPECT_FALSE(creator.create(QFile::encodeName(folder.filePath("missing/out.kml")).toStdString(), activity));
    EXPECT_FALSE(creator.create("/dev/full", activity)) << "a write that fails is a failure";
}

// --- The export request --------------------------------------------------------------------------

class ExportRequestKMLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Exports land below the temporary home, under base and then a folder named after
        // watchName "W".
        ExportHelper::setHomePath(home.path());
        base = home.path() + "/Quelto Stridely";
        preferences.watchName = "W";
    }
    // The home path is reset because home is deleted together with the fixture.
    void TearDown() override { ExportHelper::setHomePath(QString()); }

    struct Outcome
    {
        QList<QString> done;
        QList<QPair<int, QString>> errors;
    };

    // The spies are attached before doExport and read right after it, so the reports are expected
    // before doExport returns. done carries a path, which is empty when nothing was written, and
    // error carries a code and a message. No progress signal and exactly one report are expected.
    Outcome exportOnce(const WorkoutInfo& activity)
    {
        ExportRequestKML request(preferences, activity, nullptr, nullptr);
        QSignalSpy done(&request, &IExportRequest::exportDone);
        QSignalSpy error(&request, &IExportRequest::exportError);
        QSignalSpy progress(&request, &IExportRequest::exportProgress);
        request.doExport();
        EXPECT_EQ(0, progress.count());
        Outcome outcome;
        for (const QList<QVariant>& d : done)
            outcome.done.append(d.at(0).toString());
        for (const QList<QVariant>& e : error)
            outcome.errors.append({e.at(0).toInt(), e.at(1).toString()});
        EXPECT_EQ(1, outcome.done.size() + outcome.errors.size()) << "exactly one report";
        return outcome;
    }

    QStringList filesBelow(const QString& folder) const
    {
        QStringList files;
        // Hidden and system files are included and subfolders are walked, so a leftover temporary
        // file is listed too; only files, not folders, are returned.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // The PC's zone names the folder and the file: UTC keeps them readable.
    ScopedZone zone{"UTC0"};
    QTemporaryDir home;
    QString base;
    PreferenceData preferences;
};

TEST_F(ExportRequestKMLTest, NameIsKML)
{
    ActivityTest::ParsedActivity parsed;
    const ExportRequestKML request(preferences, parsed.parse(treadmillRun()), nullptr, nullptr);
    EXPECT_STREQ("KML", request.getName());
}

TEST_F(ExportRequestKMLTest, WithoutGpsTheResultIsEmptyAndNoFileIsMade)
{
    ActivityTest::ParsedActivity parsed;
    const std::vector<unsigned char> bytes{1, 2, 3};
    const WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    const WorkoutInfo& treadmill = parsed.parse(treadmillRun());
    // A single sport means the empty result comes from the missing positions, not from missing
    // segments.
    ASSERT_EQ(1, treadmill.getSportCount());

    for (const WorkoutInfo* activity : {&treadmill, &unparsed})
    {
        const Outcome outcome = exportOnce(*activity);
        // Exactly one done report with an empty path, and no error.
        EXPECT_EQ(QList<QString>{QString()}, outcome.done);
        EXPECT_TRUE(outcome.errors.isEmpty());
    }
    // Not even the base folder is created.
    EXPECT_FALSE(QFileInfo::exists(base)) << filesBelow(base).join(", ").toStdString();
}

TEST_F(ExportRequestKMLTest, ExportingTwiceReplacesTheFile)
{
    ActivityTest::ParsedActivity parsed;
    const WorkoutInfo& activity = parsed.parse(runWithPauseAndLap());
    const Outcome first = exportOnce(activity);
    ASSERT_EQ(1, first.done.size());
    const QString path = first.done.at(0);
    QByteArray written;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is overwritten with 200000 'x' bytes; any filler left behind the new content
        // would fail the comparison below.
        file.write(QByteArray(200000, 'x'));
    }

    const Outcome second = exportOnce(activity);
    EXPECT_EQ(QList<QString>{path}, second.done);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(written, file.readAll());
    // The replaced file is the only file below base.
    EXPECT_EQ(QStringList{path}, filesBelow(base)) << "no temporary file is left";
}

TEST_F(ExportRequestKMLTest, AnExportFolderThatCannotBeWrittenGivesError48AndLeavesNoFile)
{
    ActivityTest::ParsedActivity parsed;
    const WorkoutInfo& activity = parsed.parse(runWithPauseAndLap());
    const QString day = base + "/W/2014-05-13";
    // The path is built as base/watchName/day/Sport_HH-mm-ss.kml; with start 1400000000 in UTC
    // that gives 2014-05-13 and Running_16-53-20.
    const QString path = day + "/Running_16-53-20.kml";

    // The day's folder is taken by a file, so neither folder nor file can be made.
    ASSERT_TRUE(QDir().mkpath(base + "/W"));
    {
        // Opening for writing creates an empty file with the day folder's name, and it is closed
        // at the end of the scope.
        QFile blocker(day);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Outcome outcome = exportOnce(activity);
    EXPECT_TRUE(outcome.done.isEmpty());
    EXPECT_EQ((QList<QPair<int, QString>>{{48, "Failed to create " + path}}), outcome.errors);
    // The blocker is the only entry below base, so nothing else was created.
    EXPECT_EQ(QStringList{day}, filesBelow(base));
    ASSERT_TRUE(QFile::remove(day));

    // The day's folder exists but is read-only.
    ASSERT_TRUE(QDir().mkpath(day));
    // Owner read and execute only, so nothing can be created inside the folder.
    ASSERT_TRUE(QFile::setPermissions(day, QFile::ReadOwner | QFile::ExeOwner));
    // Permission checks are ignored where the process can override file permissions, so the export
    // runs with that ability dropped; false means it could not be dropped.
    const bool ran = runWithoutFileOverrides([&] { outcome = exportOnce(activity); });
    // Write permission is restored before a possible skip so the temporary folder can still be
    // removed.
    QFile::setPermissions(day, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ran)
        GTEST_SKIP() << "could not drop the capabilities that override file permissions";
    EXPECT_TRUE(outcome.done.isEmpty());
    EXPECT_EQ((QList<QPair<int, QString>>{{48, "Failed to create " + path}}), outcome.errors);
    // filesBelow lists only files, so the empty day folder does not count.
    EXPECT_TRUE(filesBelow(base).isEmpty()) << filesBelow(base).join(", ").toStdString();
}

// --- Read back by an independent decoder ---------------------------------------------------------

// Rows of gpsbabel's unicsv output as column -> text; fails the test when gpsbabel is missing.
std::vector<std::map<QString, QString>> readWithGpsbabel(const QString& kmlPath, bool tracks, const QString& outPath)
{
    // gpsbabel is looked up on PATH; an empty result fails the test and returns no rows.
    const QString program = QStandardPaths::findExecutable("gpsbabel");
    EXPECT_FALSE(program.isEmpty()) << "gpsbabel is a test dependency";
    if (program.isEmpty())
        return {};
    QStringList arguments;
    // With -t gpsbabel reads the track points; without it, it reads the Placemark points as
    // waypoints.
    if (tracks)
        arguments << "-t";
    arguments << "-i" << "kml" << "-f" << kmlPath << "-o" << "unicsv" << "-F" << outPath;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");  // unicsv writes times in the local zone
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Up to 10 s to start and 60 s to finish; on a timeout the process is killed and briefly
    // awaited before QProcess is destroyed.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(60000);
    if (!finished)
    {
        process.kill();
        process.waitForFinished(5000);
    }
    EXPECT_TRUE(finished) << "gpsbabel did not finish in time";
    EXPECT_EQ(QProcess::NormalExit, process.exitStatus());
    EXPECT_EQ(0, process.exitCode()) << process.readAllStandardError().toStdString();

    QFile csv(outPath);
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Text mode drops carriage returns, and SkipEmptyParts drops the trailing empty line.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> rows;
    if (lines.isEmpty())
        return rows;
    // The first line names the columns, such as Latitude, Name, Date or Time.
    const QStringList header = lines.front().split(',');
    // Quoted fields here hold a comma at most inside the description, which comes last.
    for (int i = 1; i < lines.size(); ++i)
    {
        const QStringList fields = lines[i].split(',');
        std::map<QString, QString> row;
        for (int k = 0; k < header.size() && k < fields.size(); ++k)
            row[header[k]] = k + 1 == header.size() ? fields.mid(k).join(',') : fields[k];
        for (auto& entry : row)
            if (entry.second.startsWith('"') && entry.second.endsWith('"'))
                entry.second = entry.second.mid(1, entry.second.size() - 2);
        rows.push_back(row);
    }
    return rows;
}

TEST_F(ExportRequestKMLTest, GpsbabelReadsTheSamePointsTimesAndMarkers)
{
    const struct
    {
        const char* label;
        std::vector<unsigned char> bytes;
        std::vector<std::string> markers;
    } cases[] = {
        {"pause and lap", runWithPauseAndLap(), {"Start", "End", "Manual laps", "Pause-1", "Resume-1"}},
        {"GPS loss", runWithGpsLoss(), {"Start", "End", "Lost GPS-1", "Regained GPS-1"}},
        {"two segments", runThenRide(), {"Start", "End"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ActivityTest::ParsedActivity parsed;
        WorkoutInfo& activity = parsed.parse(c.bytes);
        const Outcome outcome = exportOnce(activity);
        ASSERT_EQ(1, outcome.done.size());

        std::vector<const Sample*> points;
        // Positioned samples of all segments in order, as gpsbabel lists them in one track.
        for (int segment = 0; segment < activity.getSportCount(); ++segment)
        {
            const std::vector<const Sample*> more = samplesWithPosition(activity, segment);
            points.insert(points.end(), more.begin(), more.end());
        }

        const auto track = readWithGpsbabel(outcome.done.at(0), true, home.filePath("track.csv"));
        ASSERT_EQ(points.size(), track.size());
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            SCOPED_TRACE(i);
            auto row = track[i];
            // Positions must agree within 1e-6 degrees and elevation within 0.05.
            EXPECT_NEAR(points[i]->position.getLatitude(), row["Latitude"].toDouble(), 1e-6);
            EXPECT_NEAR(points[i]->position.getLongitude(), row["Longitude"].toDouble(), 1e-6);
            EXPECT_NEAR(points[i]->position.getElevation(), row["Altitude"].toDouble(), 0.05);
            // Both sides are in UTC, since gpsbabel runs with TZ=UTC, and are compared to the
            // second.
            const QDateTime time = QDateTime::fromSecsSinceEpoch(points[i]->time.getSeconds(), Qt::UTC);
            EXPECT_EQ(time.toString("yyyy/MM/dd"), row["Date"]);
            EXPECT_EQ(time.toString("HH:mm:ss"), row["Time"]);
        }

        const auto waypoints = readWithGpsbabel(outcome.done.at(0), false, home.filePath("markers.csv"));
        std::vector<std::string> names;
        for (auto row : waypoints)
            names.push_back(row["Name"].toStdString());
        // Markers come in document order: Start and End first, then the lap, pause or GPS markers.
        EXPECT_EQ(c.markers, names);
        ASSERT_FALSE(waypoints.empty());
        // The first two waypoints, Start and End, must sit at the first and last positioned
        // samples.
        auto start = waypoints.front();
        EXPECT_NEAR(points.front()->position.getLatitude(), start["Latitude"].toDouble(), 1e-6);
        EXPECT_NEAR(points.front()->position.getLongitude(), start["Longitude"].toDouble(), 1e-6);
        auto end = waypoints.at(1);
        EXPECT_NEAR(points.back()->position.getLatitude(), end["Latitude"].toDouble(), 1e-6);
        EXPECT_NEAR(points.back()->position.getLongitude(), end["Longitude"].toDouble(), 1e-6);
    }
}
}
