/*
 * Checks the text TCXCreator writes for activities built with ActivityScenario and parsed by
 * ParsedActivity. Each test parses a scenario, write() runs a fresh creator on the parsed info,
 * and the result is checked either as trimmed lines, where element order and escaping matter, or
 * as a tinyxml2 tree, where values inside laps and trackpoints are read. The cases cover where
 * notes go, how cadence is rounded, how a GPS loss is marked, which segments a sport index
 * selects, and the out_of_range thrown for a missing segment. A last test converts the file with
 * gpsbabel and reads the GPX back with QXmlStreamReader.
 */
#include "XmlTextTestSupport.h"

#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <tinyxml2.h>

#include <cstdint>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using OutboundTest::childNames;
using OutboundTest::fullMatch;
using OutboundTest::textOf;
using OutboundTest::trimmedLines;
using namespace ActivityTest;

// The TCX root element on one line; the ns2 prefix binds the activity extension namespace that
// holds LX values such as MaxBikeCadence.
const char* const ROOT_LINE =
    "<TrainingCenterDatabase xsi:schemaLocation=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2 "
    "http://www.garmin.com/xmlschemas/TrainingCenterDatabasev2.xsd\" "
    "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns2=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\">";
// The same URI that ROOT_LINE binds to the ns2 prefix.
const char* const EXTENSION_NAMESPACE = "http://www.garmin.com/xmlschemas/ActivityExtension/v2";

// Index of the first line equal to `line` at or after `from`, -1 when there is none.
int findLine(const std::vector<std::string>& lines, const std::string& line, int from = 0)
{
    // Linear scan from `from`; a start at or past the end returns -1 at once, so chained searches
    // that run off the end simply fail.
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)] == line)
            return i;
    return -1;
}

// ISO text of a UTC second count in the form the tests expect inside TCX Id and Time elements (the
// true argument).
std::string iso(std::int64_t seconds) { return Util::DateTime(seconds).toIsoString(true); }

// Trackpoints of the lap's first Track element in document order; a lap without a Track gives an
// empty list.
std::vector<const tinyxml2::XMLElement*> trackpointsOf(const tinyxml2::XMLElement* lap)
{
    std::vector<const tinyxml2::XMLElement*> points;
    const tinyxml2::XMLElement* track = lap->FirstChildElement("Track");
    if (track == nullptr)
        return points;
    for (const tinyxml2::XMLElement* p = track->FirstChildElement("Trackpoint"); p != nullptr;
         p = p->NextSiblingElement("Trackpoint"))
        points.push_back(p);
    return points;
}

// Default settings with zero GPS noise, so positions come from the scenario alone.
ScenarioSettings noiseless()
{
    ScenarioSettings settings;
    settings.gpsNoiseMetres = 0.0;
    return settings;
}

// A short run without GPS noise: 30 s, a lap, 20 s, a 30 s pause, 20 s.
struct RunWithLapAndPause
{
    // pauseFrom is one second before the clock when the pause begins, pauseTo the clock when it
    // ends.
    RunWithLapAndPause() : run(noiseless())
    {
        run.start(RUNNING).move(30).lap().move(20);
        pauseFrom = run.utcNow() - 1;
        run.pause(30);
        pauseTo = run.utcNow();
        run.move(20).end();
    }
    ActivityScenario run;
    // Same start as the run's, since noiseless() only changes the noise setting.
    std::uint32_t start = ScenarioSettings().startUtc;
    std::uint32_t pauseFrom = 0;
    std::uint32_t pauseTo = 0;
};

class TCXCreatorTest : public ::testing::Test
{
protected:
    // out starts as "stale", so a creator that appended instead of replacing would leave text
    // before the XML declaration and fail the parse and line checks; the output is returned even
    // when create fails, with the failure recorded.
    std::string write(int sportIndex = 0, const std::string& notes = std::string())
    {
        TCXCreator creator;
        if (!notes.empty())
            creator.setNotes(notes);
        std::string out = "stale";
        // parsed.info() is only meaningful after parsed.parse(), which every test calls before
        // writing.
        EXPECT_TRUE(creator.create(out, sportIndex, parsed.info()));
        return out;
    }

    // Built anew for each test; it becomes an activity only when a test parses its bytes.
    RunWithLapAndPause fixture;
    ParsedActivity parsed;
};

TEST_F(TCXCreatorTest, NotesComeLastBeforeTheCreatorAndAreEscaped)
{
    parsed.parse(fixture.run.bytes());
    const std::vector<std::string> lines = trimmedLines(write(0, "Tempo & <hills>"));
    // &, < and > must appear as entities in the Notes text.
    const int notes = findLine(lines, "<Notes>Tempo &amp; &lt;hills&gt;</Notes>");
    ASSERT_GE(notes, 0);
    // The line right after Notes must open the Creator, so Notes is the last element before it.
    EXPECT_EQ("<Creator xsi:type=\"Device_t\">", lines[static_cast<std::size_t>(notes) + 1]);
}

TEST_F(TCXCreatorTest, CadenceIsRoundedAndCappedAt254)
{
    Workout::WorkoutInfo& info = parsed.parse(fixture.run.bytes());
    std::vector<Workout::Sample>& samples = info.getSamples(0);
    const struct
    {
        float cadence;
        const char* text;
    } cases[] = {{300.0f, "254"}, {254.6f, "254"}, {87.5f, "88"}, {87.4f, "87"}, {0.0f, "0"}};
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // Edits the first five samples of segment 0 in place through the reference; the 30 s first
        // lap holds more than five, so all of them fall in the first lap's track.
        samples[i].cadence = cases[i].cadence;
        samples[i].cadenceValid = true;
    }
    tinyxml2::XMLDocument document;
    ASSERT_EQ(tinyxml2::XML_SUCCESS, document.Parse(write().c_str()));
    const tinyxml2::XMLElement* lap = document.RootElement()->FirstChildElement("Activities")->FirstChildElement(
        "Activity")->FirstChildElement("Lap");
    const auto points = trackpointsOf(lap);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].text, textOf(points[i], "Cadence")) << cases[i].cadence;
    // The lap maximum comes from the capped values, so the 300 sample counts as 254.
    EXPECT_EQ("254", textOf(lap->FirstChildElement("Extensions")->FirstChildElement("LX"), "MaxBikeCadence"));
}

// Losing GPS: the last fix before the loss is written twice, the copy saying the sensor went
// away; the first fix after it says the sensor is back.
TEST_F(TCXCreatorTest, LostGpsMarksTheSensorAbsentAndPresent)
{
    ActivityScenario run;
    Effort noFix;
    noFix.gpsFix = false;
    // 20 s with a fix, 12 s without, 20 s with: exactly one gap that ends with the fix regained.
    run.start(RUNNING).move(20).move(12, noFix).move(20).end();
    Workout::WorkoutInfo& info = parsed.parse(run.bytes());
    std::vector<Workout::GpsGap> gaps;
    info.getGpsGaps(gaps, 0);
    ASSERT_EQ(1u, gaps.size());
    ASSERT_EQ(Workout::TRACE_REGAINED, gaps[0].kind);

    const std::vector<std::string> lines = trimmedLines(write());
    const std::string fromTime = "<Time>" + gaps[0].from.toIsoString(true) + "</Time>";
    const int firstCopy = findLine(lines, fromTime);
    ASSERT_GE(firstCopy, 0);
    // The second search starts past the first hit, so it finds the repeated copy.
    const int secondCopy = findLine(lines, fromTime, firstCopy + 1);
    ASSERT_GE(secondCopy, 0) << "the last fix before the loss is written twice";
    const std::vector<std::string> absent = {"<Position>", "<LatitudeDegrees>", "<LongitudeDegrees>", "</Position>",
                                             "<AltitudeMeters>", "<SensorState>Absent</SensorState>",
                                             "</Trackpoint>"};
    // rfind(prefix, 0) == 0 tests that each line after the copy starts with the expected text, in
    // this exact order.
    for (std::size_t i = 0; i < absent.size(); ++i)
        EXPECT_EQ(0u, lines[static_cast<std::size_t>(secondCopy) + 1 + i].rfind(absent[i], 0)) << absent[i];

    const int regained = findLine(lines, "<Time>" + gaps[0].to.toIsoString(true) + "</Time>");
    ASSERT_GE(regained, 0);
    const int present = findLine(lines, "<SensorState>Present</SensorState>", regained);
    ASSERT_GT(present, regained);
    // The first closing tag after the regained time must come after Present, so Present sits
    // inside that trackpoint and not a later one.
    EXPECT_GT(findLine(lines, "</Trackpoint>", regained), present) << "Present belongs to the regained trackpoint";
}

TEST_F(TCXCreatorTest, MultisportWritesOneActivityPerSegment)
{
    ActivityScenario race;
    Effort bike;
    bike.speed = 8.0;
    bike.cadence = 90;
    race.start(RUNNING).move(20);
    const std::uint32_t bikeStart = race.utcNow();
    race.start(CYCLING).move(20, bike).end();
    parsed.parse(race.bytes());

    const struct
    {
        int index;
        std::vector<std::string> activities;
    } cases[] = {
        {-1, {"<Activity Sport=\"Running\">", "<Id>" + iso(ScenarioSettings().startUtc) + "</Id>",
              "<Activity Sport=\"Biking\">", "<Id>" + iso(bikeStart) + "</Id>"}},
        {0, {"<Activity Sport=\"Running\">", "<Id>" + iso(ScenarioSettings().startUtc) + "</Id>"}},
        {1, {"<Activity Sport=\"Biking\">", "<Id>" + iso(bikeStart) + "</Id>"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        const std::vector<std::string> lines = trimmedLines(write(c.index));
        std::vector<std::string> seen;
        int creators = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (lines[i].rfind("<Activity ", 0) == 0)
            {
                seen.push_back(lines[i]);
                // The line after an Activity's opening tag is its Id.
                seen.push_back(lines[i + 1]);
            }
            // Adds 1 for each Creator line; one is expected per Activity.
            creators += lines[i] == "<Creator xsi:type=\"Device_t\">";
        }
        EXPECT_EQ(c.activities, seen);
        // Each activity contributes two entries, an opening tag and an Id, so half the expected
        // list is the activity count.
        EXPECT_EQ(static_cast<int>(c.activities.size() / 2), creators);
    }
}

TEST_F(TCXCreatorTest, AMissingSegmentThrowsSportIndex)
{
    parsed.parse(fixture.run.bytes());
    TCXCreator creator;
    std::string out;
    // The run has a single segment, so index 1 throws.
    EXPECT_THROW(creator.create(out, 1, parsed.info()), std::out_of_range);

    const std::vector<unsigned char> bytes = fixture.run.bytes();
    // Built from raw bytes without parsing, so it holds no segment, and even index 0 throws.
    Workout::WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_THROW(creator.create(out, 0, unparsed), std::out_of_range);
    // The writer is usable again after a failed build.
    EXPECT_TRUE(creator.create(out, 0, parsed.info()));
    EXPECT_NE(std::string::npos, out.find("<Activity Sport=\"Running\">"));
}

// --- Read back by an independent decoder -------------------------------------------------------

struct DecodedPoint
{
    double latitude;
    double longitude;
    QString time;
};

// Reads every trkpt's lat and lon attributes, then reads forward to that trkpt's end tag, taking
// the text of any time element inside it; a point without time keeps an empty string.
std::vector<DecodedPoint> trackPointsOfGpx(const QByteArray& gpx)
{
    std::vector<DecodedPoint> points;
    QXmlStreamReader xml(gpx);
    while (!xml.atEnd())
    {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("trkpt"))
            continue;
        DecodedPoint point{xml.attributes().value("lat").toDouble(), xml.attributes().value("lon").toDouble(), {}};
        // Stops at the trkpt's closing tag, or at the end of input if the document is cut short.
        while (!(xml.isEndElement() && xml.name() == QLatin1String("trkpt")) && !xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("time"))
                point.time = xml.readElementText();
        points.push_back(point);
    }
    return points;
}

TEST_F(TCXCreatorTest, GpsbabelReadsBackEveryPointAndTime)
{
    Workout::WorkoutInfo& info = parsed.parse(fixture.run.bytes());
    // A copy, so the samples stay fixed while write() runs the creator on the same info.
    const std::vector<Workout::Sample> samples = info.getSamples(0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString tcx = folder.filePath("run.tcx");
    const QString gpx = folder.filePath("run.gpx");
    {
        const std::string text = write();
        QFile file(tcx);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The whole text must reach the file before gpsbabel reads it; the scope closes the file
        // first.
        ASSERT_EQ(static_cast<qint64>(text.size()), file.write(text.data(), static_cast<qint64>(text.size())));
    }

    QProcess babel;
    // gtrnctr is gpsbabel's TCX reader; the output is GPX 1.1, read below by trackPointsOfGpx.
    babel.start("/usr/bin/gpsbabel", {"-i", "gtrnctr", "-f", tcx, "-o", "gpx,gpxver=1.1", "-F", gpx});
    ASSERT_TRUE(babel.waitForStarted(10000)) << "gpsbabel is a test dependency (tools/install-deps.sh)";
    ASSERT_TRUE(babel.waitForFinished(30000));
    ASSERT_EQ(QProcess::NormalExit, babel.exitStatus());
    ASSERT_EQ(0, babel.exitCode()) << babel.readAllStandardError().toStdString();

    QFile decoded(gpx);
    ASSERT_TRUE(decoded.open(QIODevice::ReadOnly));
    const std::vector<DecodedPoint> points = trackPointsOfGpx(decoded.readAll());
    // One GPX point per sample: none dropped or merged by the writer or the reader.
    ASSERT_EQ(samples.size(), points.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Seven decimals are written: the read-back lies within half a unit of the last one.
        EXPECT_NEAR(samples[i].position.getLatitude(), points[i].latitude, 0.5e-7 + 1e-12);
        EXPECT_NEAR(samples[i].position.getLongitude(), points[i].longitude, 0.5e-7 + 1e-12);
        // Times must match the sample's toIsoString(false) text exactly.
        EXPECT_EQ(QString::fromStdString(samples[i].time.toIsoString(false)), points[i].time);
    }
}
}
