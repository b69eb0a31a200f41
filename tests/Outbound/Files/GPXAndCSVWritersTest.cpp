/*
 * Tests GPXCreator and CSVCreator directly on activities built with ActivityScenario and parsed by
 * ParsedActivity, writing into a fresh temporary folder for each test. GPX files are read back
 * with tinyxml2 and, in one test, by gpsbabel converting them to CSV, and the values are compared
 * with the activity's samples. LocaleWriterTest runs its cases under both the C locale and a
 * German locale that prints a comma as the decimal separator, so a writer that formats numbers
 * through the locale would show up. CSV checks find rows by their leading time, and the last test
 * checks that both writers return false when they cannot open or write a file.
 */
#include "FileTestSupport.h"

#include "Outbound/Files/CSVCreator.h"
#include "Outbound/Files/GPXCreator.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using OutboundTest::contentOf;
using ActivityTest::ActivityScenario;
using ActivityTest::Effort;
using Workout::Sample;
using Workout::WorkoutInfo;

// 2014-05-13 16:53:20 UTC, the scenarios' default start.
const char* const firstPointTime = "2014-05-13T16:53:20.000Z";

// Passed to move() so that those samples carry no heart rate.
Effort withoutHeartRate()
{
    Effort effort;
    effort.heartRate = 0;
    return effort;
}

// 5 s running, a 3 s pause, 3 s running, a lap, 2 s without heart rate.
ActivityScenario runWithPauseAndLap()
{
    ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(5).pause(3).move(3).lap().move(2, withoutHeartRate()).end();
    return run;
}

// The run above, then 3 s on the bike (which records cadence).
ActivityScenario runThenRide()
{
    ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(5).pause(3).move(3).lap().move(2, withoutHeartRate());
    // A second start adds a second sport segment, read back as getSamples(1).
    run.start(ActivityTest::CYCLING).move(3).end();
    return run;
}

ActivityScenario treadmillWithPauseAndLap()
{
    ActivityScenario run;
    run.start(ActivityTest::TREADMILL).treadmill(4).pause(2).treadmill(2).lap().treadmill(2).end();
    return run;
}

// Elevations with more digits than either file keeps: 100.123456 + 1.5 per point.
void applyElevations(WorkoutInfo& activity)
{
    // Makes one altitude for each sample with a valid position, over all sports in sample order:
    // 100.123456, 101.623456, 103.123456 and so on.
    int valid = 0;
    for (int s = 0; s < activity.getSportCount(); ++s)
        for (const Sample& sample : activity.getSamples(s))
            valid += sample.position.isValid() ? 1 : 0;
    std::vector<double> altitudes;
    for (int k = 0; k < valid; ++k)
        altitudes.push_back(100.123456 + 1.5 * k);
    activity.applyAltitudes(altitudes);
}

// A trailing newline leaves an empty last item, which callers filter out where it matters.
QStringList linesOf(const QString& path) { return QString::fromUtf8(contentOf(path)).split('\n'); }

std::vector<Sample> allSamples(WorkoutInfo& activity)
{
    std::vector<Sample> samples;
    for (int s = 0; s < activity.getSportCount(); ++s)
        for (const Sample& sample : activity.getSamples(s))
            samples.push_back(sample);
    return samples;
}

// Collects only direct children with that name; a null parent gives an empty list, so the caller's
// size assertion fails instead of dereferencing null.
std::vector<const tinyxml2::XMLElement*> children(const tinyxml2::XMLElement* parent, const char* name)
{
    std::vector<const tinyxml2::XMLElement*> found;
    for (const tinyxml2::XMLElement* e = parent ? parent->FirstChildElement(name) : nullptr; e;
         e = e->NextSiblingElement(name))
        found.push_back(e);
    return found;
}

std::string textOf(const tinyxml2::XMLElement* element, const char* child)
{
    const tinyxml2::XMLElement* e = element->FirstChildElement(child);
    // "<absent>" for a missing child and "" for an empty one keep the two cases apart in
    // comparisons; element itself must not be null.
    return e == nullptr ? "<absent>" : (e->GetText() ? e->GetText() : "");
}

enum class UserLocale
{
    C,
    German
};

class WriterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    std::string pathOf(const char* name) const { return QFile::encodeName(folder.filePath(name)).toStdString(); }

    QTemporaryDir folder;
    ActivityTest::ParsedActivity parsed;
};

// Runs the writers under the user's locale as Qt and the C library see it.
class LocaleWriterTest : public WriterTest, public ::testing::WithParamInterface<UserLocale>
{
protected:
    void SetUp() override
    {
        WriterTest::SetUp();
        // Copied into a string because setlocale returns a buffer that later calls may overwrite;
        // TearDown restores this name.
        mRuntimeLocale = std::setlocale(LC_ALL, nullptr);
        if (GetParam() == UserLocale::German)
        {
            ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8")) << "tools/install-deps.sh makes this locale";
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            char probe[16];
            // Checks that the C library really prints 1.5 as "1,5", so the German case tests what
            // it is meant to.
            std::snprintf(probe, sizeof probe, "%.1f", 1.5);
            ASSERT_STREQ("1,5", probe) << "the locale would not show a fault";
        }
    }
    void TearDown() override
    {
        // Both locales are restored in every case, including the C parameter.
        std::setlocale(LC_ALL, mRuntimeLocale.c_str());
        QLocale::setDefault(mQtLocale);
    }

private:
    // Default-constructed when the fixture is built, so it holds Qt's default locale from before
    // SetUp changes it.
    QLocale mQtLocale;
    std::string mRuntimeLocale;
};

// Gives the instances readable suffixes, CLocale and GermanLocale, in the test names.
std::string localeName(const ::testing::TestParamInfo<UserLocale>& info)
{
    return info.param == UserLocale::C ? "CLocale" : "GermanLocale";
}

// --- GPX -------------------------------------------------------------------------------------

using GPXCreatorTest = LocaleWriterTest;

TEST_P(GPXCreatorTest, HeartRateAndCadenceGoIntoTrackPointExtensions)
{
    WorkoutInfo& activity = parsed.parse(runThenRide().bytes());
    const std::string path = pathOf("run.gpx");
    ASSERT_TRUE(GPXCreator(true).create(path, activity));
    tinyxml2::XMLDocument document;
    ASSERT_EQ(tinyxml2::XML_SUCCESS, document.LoadFile(path.c_str()));

    // One trk element for each sport segment: the run, then the ride.
    const std::vector<const tinyxml2::XMLElement*> tracks = children(document.RootElement(), "trk");
    ASSERT_EQ(2u, tracks.size());
    for (int s = 0; s < 2; ++s)
    {
        const std::vector<Sample>& samples = activity.getSamples(s);
        const std::vector<const tinyxml2::XMLElement*> points = children(tracks[s]->FirstChildElement("trkseg"), "trkpt");
        // Every sample in this scenario has a position, so there is one point per sample.
        ASSERT_EQ(samples.size(), points.size());
        for (std::size_t k = 0; k < points.size(); ++k)
        {
            SCOPED_TRACE(testing::Message() << "segment " << s << " point " << k);
            const tinyxml2::XMLElement* extension = points[k]->FirstChildElement("extensions");
            ASSERT_NE(nullptr, extension);
            extension = extension->FirstChildElement("gpxtpx:TrackPointExtension");
            ASSERT_NE(nullptr, extension);
            std::vector<std::string> names;
            for (const tinyxml2::XMLElement* e = extension->FirstChildElement(); e; e = e->NextSiblingElement())
                names.push_back(e->Name());
            // Only the bike records a cadence; the run's heart rate carries over its last seconds.
            ASSERT_NE(0, samples[k].heartRate);
            EXPECT_EQ(std::to_string(samples[k].heartRate), textOf(extension, "gpxtpx:hr"));
            // In the ride the order is heart rate, then cadence, and the expected cadence for
            // every point is 170.
            if (s == 1)
            {
                EXPECT_EQ((std::vector<std::string>{"gpxtpx:hr", "gpxtpx:cad"}), names);
                EXPECT_EQ("170", textOf(extension, "gpxtpx:cad"));
            }
            else
            {
                EXPECT_EQ((std::vector<std::string>{"gpxtpx:hr"}), names);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UserLocales, GPXCreatorTest, ::testing::Values(UserLocale::C, UserLocale::German),
                         localeName);

class GPXCreatorShapeTest : public WriterTest
{
};

TEST_F(GPXCreatorShapeTest, WithoutHeartRateOrCadenceThereAreNoExtensions)
{
    ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(4, withoutHeartRate()).end();
    const std::string path = pathOf("quiet.gpx");
    ASSERT_TRUE(GPXCreator(true).create(path, parsed.parse(run.bytes())));
    const QByteArray content = contentOf(QString::fromStdString(path));
    // The four points of move(4), none of them with an extensions element.
    EXPECT_EQ(4, content.count("<trkpt "));
    EXPECT_FALSE(content.contains("<extensions>"));
}

// A track point needs a place: samples without one are left out, never written at 0,0.
TEST_F(GPXCreatorShapeTest, SamplesWithoutAPositionAreLeftOut)
{
    const std::string path = pathOf("treadmill.gpx");
    WorkoutInfo& activity = parsed.parse(treadmillWithPauseAndLap().bytes());
    ASSERT_FALSE(activity.getSamples(0).empty());
    ASSERT_TRUE(GPXCreator(true).create(path, activity));
    tinyxml2::XMLDocument document;
    ASSERT_EQ(tinyxml2::XML_SUCCESS, document.LoadFile(path.c_str()));
    const tinyxml2::XMLElement* track = document.RootElement()->FirstChildElement("trk");
    EXPECT_EQ("TREADMILL", textOf(track, "name"));
    ASSERT_NE(nullptr, track->FirstChildElement("trkseg"));
    // The segment element is still written, but it contains no points.
    EXPECT_TRUE(children(track->FirstChildElement("trkseg"), "trkpt").empty());
}

TEST_F(GPXCreatorShapeTest, WithoutTheGarminSwitchTheRootIsPlainGpx)
{
    const std::string path = pathOf("plain.gpx");
    ASSERT_TRUE(GPXCreator(false).create(path, parsed.parse(runWithPauseAndLap().bytes())));
    const QStringList lines = linesOf(QString::fromStdString(path));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(R"(<gpx xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
              R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" )"
              R"(xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd" )"
              R"(version="1.1" creator="Quelto" xmlns="http://www.topografix.com/GPX/1/1">)",
              lines[1]);
    EXPECT_FALSE(contentOf(QString::fromStdString(path)).contains("extensions"));
}

TEST_F(GPXCreatorShapeTest, MetadataNameIsTheFoldersAndTheFilesName)
{
    WorkoutInfo& activity = parsed.parse(runWithPauseAndLap().bytes());
    ASSERT_TRUE(QDir(folder.path()).mkdir("day"));
    const QString savedCurrent = QDir::currentPath();
    // Makes the relative "bare.tmp" land inside the temporary folder; the saved directory is set
    // back after the loop.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The metadata name is the last folder and the file name joined by a space, as in
    // ".../day/run.gpx" giving "day run.gpx", and just the file name when no folder is given.
    const struct
    {
        std::string path;
        std::string name;
    } cases[] = {
        {pathOf("day") + "/run.gpx", "day run.gpx"},
        // Either separator counts; on this system the backslashes stay inside one file name.
        {pathOf("C:\\Temp\\abc.tmp"), "Temp abc.tmp"},
        {"bare.tmp", "bare.tmp"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(GPXCreator(true).create(c.path, activity));
        tinyxml2::XMLDocument document;
        ASSERT_EQ(tinyxml2::XML_SUCCESS, document.LoadFile(c.path.c_str()));
        EXPECT_EQ(c.name, textOf(document.RootElement()->FirstChildElement("metadata"), "name"));
    }
    QDir::setCurrent(savedCurrent);
}

// gpsbabel, a GPX reader of its own, must find the same track: points, heart rates, cadences and
// times as the activity has them, positions to the six written decimals.
TEST_F(GPXCreatorShapeTest, GpsbabelReadsTheSamePoints)
{
    const QString gpsbabel = QStandardPaths::findExecutable("gpsbabel");
    ASSERT_FALSE(gpsbabel.isEmpty()) << "gpsbabel is a test dependency (tools/install-deps.sh)";

    WorkoutInfo& activity = parsed.parse(runThenRide().bytes());
    applyElevations(activity);
    const std::string gpx = pathOf("run.gpx");
    const QString csv = folder.filePath("out.csv");
    ASSERT_TRUE(GPXCreator(true).create(gpx, activity));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // gpsbabel then prints dates and times in UTC, the same as the QDateTime built below.
    environment.insert("TZ", "UTC");
    process.setProcessEnvironment(environment);
    // -t: read tracks, not only waypoints.
    process.start(gpsbabel, {"-t", "-i", "gpx", "-f", QString::fromStdString(gpx), "-o", "unicsv", "-F", csv});
    // Waits up to 30 s for gpsbabel to finish.
    ASSERT_TRUE(process.waitForFinished(30000)) << "gpsbabel did not finish";
    ASSERT_EQ(QProcess::NormalExit, process.exitStatus());
    ASSERT_EQ(0, process.exitCode()) << process.readAllStandardError().toStdString();

    QStringList rows = linesOf(csv);
    // Drops empty lines, including the one after the trailing newline.
    rows.removeAll(QString());
    ASSERT_FALSE(rows.isEmpty());
    // The header row gives the column positions; column returns -1 for a missing name, which the
    // loop below rejects.
    const QStringList columns = rows.takeFirst().trimmed().split(',');
    const auto column = [&columns](const char* name) { return columns.indexOf(name); };
    for (const char* name : {"Latitude", "Longitude", "Altitude", "Heartrate", "Cadence", "Date", "Time"})
        ASSERT_GE(column(name), 0) << name << " in " << columns.join(',').toStdString();

    const std::vector<Sample> samples = allSamples(activity);
    // One row per sample across both sports, so no sample was dropped.
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(rows.size()));
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        SCOPED_TRACE(rows[static_cast<int>(k)].toStdString());
        const QStringList cells = rows[static_cast<int>(k)].trimmed().split(',');
        const Sample& sample = samples[k];
        // Half a unit in the sixth decimal, plus a little room for double rounding.
        EXPECT_NEAR(sample.position.getLatitude(), cells[column("Latitude")].toDouble(), 0.5e-6 + 1e-12);
        EXPECT_NEAR(sample.position.getLongitude(), cells[column("Longitude")].toDouble(), 0.5e-6 + 1e-12);
        // The looser bound leaves room for elevations written with fewer decimals than
        // applyElevations gives them.
        EXPECT_NEAR(sample.position.getElevation(), cells[column("Altitude")].toDouble(), 0.05);
        EXPECT_EQ(QString::number(sample.heartRate), cells[column("Heartrate")]);
        // A sample without a valid cadence must give an empty cell.
        EXPECT_EQ(sample.cadenceValid ? QString::number(sample.cadence) : QString(), cells[column("Cadence")]);
        const QDateTime time = QDateTime::fromSecsSinceEpoch(sample.time.getSeconds(), Qt::UTC);
        EXPECT_EQ(time.toString("yyyy/MM/dd"), cells[column("Date")]);
        EXPECT_EQ(time.toString("HH:mm:ss"), cells[column("Time")]);
    }
}

// --- CSV -------------------------------------------------------------------------------------

const char* const csvHeader = "time,activityType,lapNumber,distance,speed,calories,lat,long,elevation,heartRate,cycles";

// The row that starts with "<time>,", or "<absent>".
QString rowAt(const QStringList& lines, int time)
{
    for (const QString& line : lines)
        if (line.startsWith(QString::number(time) + ','))
            return line;
    return "<absent>";
}

class CSVCreatorRecordsTest : public WriterTest
{
};

TEST_F(CSVCreatorRecordsTest, OldFilesHaveNoDistanceOrCyclesInWorkoutUpdateRows)
{
    // Version 8 fills distance (6.00) in the update row at time 1, while version 2 leaves it
    // empty; cycles, the last column, are written only from version 3.
    const struct
    {
        int version;
        QString row;
    } cases[] = {
        {8, "1,0,1,6.00,3.00,0,"},
        {2, "1,0,1,,3.00,0,"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        ActivityTest::ScenarioSettings settings;
        settings.version = c.version;
        ActivityScenario run(settings);
        run.start(ActivityTest::RUNNING).move(3, withoutHeartRate()).end();
        const std::string path = pathOf("old.csv");
        ASSERT_TRUE(CSVCreator().create(path, -1, parsed.parse(run.bytes())));
        const QString row = rowAt(linesOf(QString::fromStdString(path)), 1);
        EXPECT_TRUE(row.startsWith(c.row)) << row.toStdString();
        EXPECT_EQ(c.version >= 3, !row.endsWith(',')) << "cycles only from version 3";
    }
}

TEST_F(CSVCreatorRecordsTest, AnUntimedUpdateFollowsThePreviousRowAndEarlyRecordsComeFirst)
{
    ActivityTest::ScenarioSettings settings;
    ActivityScenario run(settings);
    run.start(ActivityTest::GYM).gym(2);
    // A step record dated 5 s before the segment began, then an update without a time.
    run.writer().gymProgress(settings.startUtc + settings.utcOffset - 5, 7, 400);
    Workout::Packet untimed = ActivityTest::ActivityFileWriter::packet(Workout::Tag::WORKOUT_UPDATE);
    // A time of all one bits marks the update as untimed.
    untimed.workoutUpdate.time = 0xFFFFFFFFu;
    untimed.workoutUpdate.speed = 204;
    untimed.workoutUpdate.calories = 9;
    run.writer().workoutUpdate(untimed.workoutUpdate);
    run.end();

    const std::string path = pathOf("gym.csv");
    ASSERT_TRUE(CSVCreator().create(path, -1, parsed.parse(run.bytes())));
    const QStringList lines = linesOf(QString::fromStdString(path));
    ASSERT_GE(lines.size(), 3);
    // The early step record comes first, at -5: activity type 9, lap 1, empty distance and speed,
    // calories 7.
    EXPECT_TRUE(lines[1].startsWith("-5,9,1,,,7,")) << lines[1].toStdString();
    // The untimed update takes time -4, one second after the row before it, and shows speed 2.00
    // and calories 9.
    EXPECT_TRUE(rowAt(lines, -4).startsWith("-4,9,1,") && rowAt(lines, -4).contains(",2.00,9,"))
        << rowAt(lines, -4).toStdString();
}

// --- Both writers ----------------------------------------------------------------------------

TEST_F(CSVCreatorRecordsTest, WritersReportFilesTheyCouldNotOpenOrWrite)
{
    // The missing folder makes opening fail; /dev/full opens, but every write to it fails.
    ASSERT_TRUE(QFileInfo::exists("/dev/full"));
    WorkoutInfo& activity = parsed.parse(runWithPauseAndLap().bytes());
    for (const std::string& path : {pathOf("missing-folder") + "/a.out", std::string("/dev/full")})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(GPXCreator(true).create(path, activity));
        EXPECT_FALSE(CSVCreator().create(path, -1, activity));
    }
}
}
