/*
 * Tests FITCreator by writing activities built from recorded scenarios into a temporary file and
 * reading them back with the test FIT reader. The checks cover the header and CRCs, the order of
 * messages, the scaling of times, positions and sensor values, sports, pool lengths and multisport
 * sessions. FitOfARun parses one short run in SetUp, and each test writes it through write(),
 * which also keeps the raw bytes for the header and CRC checks. Conversions to semicircles, FIT
 * time and product numbers are checked as tables of parameters, and gpsbabel reads one file as an
 * outside check.
 */
#include "FitTestReader.h"

#include "Outbound/Files/FITCreator.h"
#include "Outbound/Workout/Laps.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace ActivityTest;
using FitTest::Message;

// A file that cannot be opened yields an empty array rather than an error here.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Converts semicircles back to degrees: 2^31 semicircles make 180°, so 1073741824 is 90°.
double degreesOf(std::int64_t semicircles) { return static_cast<double>(semicircles) * 180.0 / 2147483648.0; }

class FITCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the activity and reads the file back.
    FitTest::File write(Workout::WorkoutInfo& activity, const std::string& productId = "0x4c040000")
    {
        FITCreator creator(productId);
        EXPECT_TRUE(creator.create(path().toStdString(), activity));
        // Keeps the bytes in the fixture, so a test can check the header and CRCs of the same file
        // it reads.
        bytes = contentOf(path());
        FitTest::File file = FitTest::read(bytes);
        EXPECT_EQ(file.error, "");
        return file;
    }

    QString path() const { return dir.filePath("activity.fit"); }

    QTemporaryDir dir;
    ParsedActivity parsed;
    QByteArray bytes;
};

// A short run: 40 s, a pause of 30 s, 40 s and a lap, 20 s more.
class FitOfARun : public FITCreatorTest
{
protected:
    void SetUp() override
    {
        // The base SetUp checks the directory before the run is recorded and parsed. parsed.info()
        // then returns this run in every test.
        FITCreatorTest::SetUp();
        run.start(RUNNING).move(40).pause(30).move(40).lap().move(20).end();
        parsed.parse(run.bytes());
    }

    ActivityScenario run;
};

TEST(FitCrcTest, TestRoutineMatchesTheKnownCheckValue)
{
    const std::string text = "123456789";
    // 0xBB3D is the standard check value of CRC-16/ARC over "123456789". It validates the test's
    // own CRC routine before that routine judges the files.
    EXPECT_EQ(FitTest::crc16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0xBB3D);
}

TEST_F(FitOfARun, HeaderSizesAndChecks)
{
    const FitTest::File file = write(parsed.info());
    // At least 16 bytes: the 14-byte header plus the 2-byte file CRC.
    ASSERT_GE(bytes.size(), 16);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.constData());

    EXPECT_EQ(file.headerSize, 14);
    EXPECT_EQ(file.protocol, 0x10);
    EXPECT_EQ(file.profile, 1020);
    EXPECT_EQ(file.dataType, ".FIT");
    // The data size leaves out both the header and the trailing CRC: the file size minus 14 minus
    // 2.
    EXPECT_EQ(static_cast<std::int64_t>(file.dataSize), bytes.size() - 16);
    // The header CRC covers the first 12 bytes of the 14-byte header.
    EXPECT_EQ(file.headerCrc, FitTest::crc16(raw, 12));
    EXPECT_EQ(file.fileCrc, FitTest::crc16(raw, static_cast<std::size_t>(bytes.size()) - 2));
    // A CRC run over the data followed by its own little-endian CRC gives 0. This checks that the
    // stored value sits in the right place and in the right byte order.
    EXPECT_EQ(FitTest::crc16(raw, static_cast<std::size_t>(bytes.size())), 0);
}

TEST_F(FitOfARun, MessagesComeInTheirOrder)
{
    const std::vector<Workout::Sample>& samples = parsed.info().getSamples(0);
    const FitTest::File file = write(parsed.info());
    ASSERT_GE(file.messages.size(), 4u);

    // Turns each message into one letter, so the whole file's order compares as one string. An
    // event of type 4 (stop_all) becomes P, and any other event becomes G.
    std::string order;
    for (const Message& m : file.messages)
    {
        switch (m.global)
        {
        case FitTest::FILE_ID: order += 'F'; break;
        case FitTest::RECORD: order += 'R'; break;
        case FitTest::EVENT: order += m.at(1) == 4 ? 'P' : 'G'; break;  // stop_all, start
        case FitTest::LAP: order += 'L'; break;
        case FitTest::SESSION: order += 'S'; break;
        case FitTest::ACTIVITY: order += 'A'; break;
        default: order += '?';
        }
    }
    // The timer stops before the record of the second the watch paused and starts before the
    // first record from the resume on; the recorded lap follows the record of its last second,
    // the final lap the last record, and the timer stops there for good.
    std::vector<Workout::Pause> pauses;
    collectPauses(0, pauses, parsed.info());
    std::vector<Workout::Lap> laps;
    collectLaps(0, laps, parsed.info(), true, true);
    ASSERT_EQ(pauses.size(), 1u);
    ASSERT_EQ(laps.size(), 2u);
    // These hold the index of the pause's first sample, the first sample at or after the resume,
    // and the first lap's last sample. samples.size() means not found, which the ASSERTs below
    // reject.
    std::size_t pauseAt = samples.size();
    std::size_t resumeAt = samples.size();
    std::size_t lapAt = samples.size();
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        if (samples[k].time.getSeconds() == pauses[0].from)
            pauseAt = k;
        if (resumeAt == samples.size() && samples[k].time.getSeconds() >= pauses[0].to)
            resumeAt = k;
        if (samples[k].time.getSeconds() == samples[0].time.getSeconds() + laps[0].elapsedTime)
            lapAt = k;
    }
    ASSERT_LT(pauseAt + 1, resumeAt);  // a record of the paused time lies between
    ASSERT_LT(resumeAt, lapAt);
    ASSERT_LT(lapAt, samples.size() - 1);
    // For example, pauseAt 3 and resumeAt 5 make the string begin FRRRPRRG. After the last record
    // come the final lap, the final stop_all, the session and the activity.
    const std::string expected = "F" + std::string(pauseAt, 'R') + "P" + std::string(resumeAt - pauseAt, 'R') + "G"
                                 + std::string(lapAt + 1 - resumeAt, 'R') + "L"
                                 + std::string(samples.size() - lapAt - 1, 'R') + "LPSA";
    EXPECT_EQ(order, expected);

    const Message& fileId = file.messages.front();
    EXPECT_EQ(fileId.at(0), 4);        // activity
    EXPECT_EQ(fileId.at(1), 71);
    EXPECT_EQ(fileId.at(2), 1100);     // the watch's little-endian product id
    EXPECT_EQ(fileId.at(3), 0x12345);
    // time_created must be within 5 s of now, counted in FIT seconds.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) - FitTest::FIT_EPOCH;
    EXPECT_NEAR(static_cast<double>(fileId.at(4)), static_cast<double>(now), 5.0);

    const Message& activity = file.messages.back();
    EXPECT_EQ(activity.at(1), 1);   // num_sessions
    EXPECT_EQ(activity.at(2), 0);   // manual
    EXPECT_EQ(activity.at(3), 26);  // activity
    EXPECT_EQ(activity.at(4), 1);   // stop
    // The activity's timestamp is the last sample's time, not the moment the file was written.
    EXPECT_EQ(activity.at(253), samples.back().time.getSeconds() - FitTest::FIT_EPOCH);
}

TEST_F(FitOfARun, TimesAreInTheFitEpochAndPositionsInSemicircles)
{
    const std::vector<Workout::Sample> samples = parsed.info().getSamples(0);
    const FitTest::File file = write(parsed.info());
    const std::vector<Message> records = file.all(FitTest::RECORD);
    ASSERT_EQ(records.size(), samples.size());

    // 2014-05-13 16:53:20 UTC is 768934400 s after 1989-12-31 00:00:00 UTC.
    EXPECT_EQ(records.front().at(253), 768934400);
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        const Message& r = records[k];
        // Each record's timestamp is its sample's Unix time minus the FIT epoch.
        EXPECT_EQ(r.at(253), samples[k].time.getSeconds() - FitTest::FIT_EPOCH) << k;
        ASSERT_TRUE(r.has(0) && r.has(1) && r.has(2)) << k;
        EXPECT_NEAR(degreesOf(r.at(0)), samples[k].position.getLatitude(), 6e-6) << k;
        EXPECT_NEAR(degreesOf(r.at(1)), samples[k].position.getLongitude(), 6e-6) << k;
        // Altitude is stored as (metres + 500) × 5, so a stored 2600 is 20 m. One step is 0.2 m,
        // hence the 0.11 m tolerance.
        EXPECT_NEAR(static_cast<double>(r.at(2)) / 5.0 - 500.0, samples[k].position.getElevation(), 0.11) << k;
        // Distance is stored in centimetres: 12345 is 123.45 m.
        EXPECT_NEAR(static_cast<double>(r.at(5)) / 100.0, samples[k].distance, 0.006) << k;
        EXPECT_EQ(r.at(33), samples[k].calories) << k;
    }

    // The pause: stop_all where the watch paused, start where it resumed, stop_all at the end;
    // it counts in the elapsed time only.
    std::vector<Workout::Pause> pauses;
    collectPauses(0, pauses, parsed.info());
    ASSERT_EQ(pauses.size(), 1u);
    const std::vector<Message> events = file.all(FitTest::EVENT);
    ASSERT_EQ(events.size(), 3u);
    // All three are timer events, with event field 0.
    for (const Message& event : events)
        EXPECT_EQ(event.at(0), 0);
    EXPECT_EQ(events[0].at(253), pauses[0].from - FitTest::FIT_EPOCH);
    EXPECT_EQ(events[1].at(253), pauses[0].to - FitTest::FIT_EPOCH);
    EXPECT_EQ(events[2].at(253), samples.back().time.getSeconds() - FitTest::FIT_EPOCH);
    const std::int64_t paused = pauses[0].to - pauses[0].from;
    EXPECT_EQ(paused, 30);

    const Message session = file.all(FitTest::SESSION).front();
    // Elapsed time runs from the first to the last sample, in ms. The timer time is 30 × 1000 ms
    // less.
    EXPECT_EQ(session.at(7), (samples.back().time.getSeconds() - samples.front().time.getSeconds()) * 1000);
    EXPECT_EQ(session.at(7) - session.at(8), paused * 1000);
    // The activity message, which is the last message in the file, repeats the session's timer
    // time in its field 0.
    EXPECT_EQ(file.messages.back().at(0), session.at(8));
}

struct SemicircleCase
{
    double degrees;
    std::int32_t semicircles;
};

class Semicircles : public ::testing::TestWithParam<SemicircleCase>
{
};

TEST_P(Semicircles, FromDegrees)
{
    EXPECT_EQ(FITCreator::toSemicircles(GetParam().degrees), GetParam().semicircles);
}

// Expected semicircle values for chosen angles. -180 maps to the lowest 32-bit value.
INSTANTIATE_TEST_SUITE_P(Values, Semicircles,
                         ::testing::Values(SemicircleCase{0.0, 0}, SemicircleCase{52.5, 626349412},
                                           SemicircleCase{-13.4, -159868226}, SemicircleCase{90.0, 1073741850},
                                           // 180 degrees lies just beyond the 32-bit range
                                           SemicircleCase{180.0, 2147483647}, SemicircleCase{-180.0, -2147483647 - 1}));

TEST(FitTime, CountsFromTheLastDayOf1989)
{
    // 631065600 is the Unix time of the FIT epoch, so it maps to 0. 1400000000 − 631065600 =
    // 768934400.
    EXPECT_EQ(FITCreator::toFitTime(631065600), 0);
    EXPECT_EQ(FITCreator::toFitTime(1400000000), 768934400);
}

// Sensor values as they are written, and a new definition exactly where the fields change.
TEST_F(FitOfARun, SensorValuesAreCappedAndFieldChangesAreDefined)
{
    std::vector<Workout::Sample>& samples = parsed.info().getSamples(0);
    ASSERT_GT(samples.size(), 12u);
    // Sample 5 loses its position, 6 gets a heart rate beyond one byte, 7 a fractional cadence and
    // 8 a heart rate of 0. Each is a change that the records must show.
    samples[5].position = Position();  // no GPS in this second
    samples[6].heartRate = 300;
    samples[7].cadence = 87.9f;
    samples[7].cadenceValid = true;
    samples[8].heartRate = 0;
    const FitTest::File file = write(parsed.info());
    const std::vector<Message> records = file.all(FitTest::RECORD);
    ASSERT_EQ(records.size(), samples.size());

    // Without a position, latitude, longitude and altitude are all left out, while the timestamp,
    // heart rate and calories stay.
    EXPECT_FALSE(records[5].has(0) || records[5].has(1) || records[5].has(2));
    EXPECT_TRUE(records[5].has(253) && records[5].has(3) && records[5].has(33));
    // 300 is capped at 255, the largest value of the byte field.
    EXPECT_EQ(records[6].at(3), 255);
    // 87.9 is cut to 87, not rounded to 88.
    EXPECT_EQ(records[7].at(4), 87);
    // A heart rate of 0 is left out rather than written.
    EXPECT_FALSE(records[8].has(3));

    std::set<int> previous;
    int definitions = 0;
    // A record carries a new definition exactly when its set of fields differs from the record
    // before. The first record always carries one.
    for (std::size_t k = 0; k < records.size(); ++k)
    {
        std::set<int> fields;
        for (const auto& field : records[k].raw)
            fields.insert(field.first);
        EXPECT_EQ(records[k].defined, k == 0 || fields != previous) << k;
        definitions += records[k].defined ? 1 : 0;
        previous = fields;
    }
    EXPECT_GE(definitions, 5);  // the first, and one into and out of each changed second
}

TEST_F(FitOfARun, GpsbabelReadsTheSamePointsAndTimes)
{
    const std::vector<Workout::Sample> samples = parsed.info().getSamples(0);
    write(parsed.info());
    const QString csvPath = dir.filePath("points.csv");

    const QString gpsbabel = QStandardPaths::findExecutable("gpsbabel");
    ASSERT_FALSE(gpsbabel.isEmpty()) << "gpsbabel is a test dependency and must be installed";
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -t: the records as a track; the reader checks both CRCs.
    process.start(gpsbabel, {"-t", "-i", "garmin_fit", "-f", path(), "-o", "unicsv", "-F", csvPath});
    // The process gets 30 s to finish, so a hang fails the test instead of blocking it.
    ASSERT_TRUE(process.waitForFinished(30000)) << "gpsbabel did not finish";
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();

    // unicsv writes a header row naming its columns, so each column is found by name, not by
    // position.
    QList<QByteArray> lines = contentOf(csvPath).trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    const QList<QByteArray> header = lines.takeFirst().trimmed().split(',');
    const int lat = header.indexOf("Latitude");
    const int lon = header.indexOf("Longitude");
    const int date = header.indexOf("Date");
    const int time = header.indexOf("Time");
    const int heart = header.indexOf("Heartrate");
    ASSERT_TRUE(lat >= 0 && lon >= 0 && date >= 0 && time >= 0 && heart >= 0) << header.join(',').toStdString();

    ASSERT_EQ(static_cast<std::size_t>(lines.size()), samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        const QList<QByteArray> cells = lines[static_cast<int>(k)].trimmed().split(',');
        ASSERT_GT(cells.size(), std::max({lat, lon, date, time, heart})) << k;
        EXPECT_NEAR(cells[lat].toDouble(), samples[k].position.getLatitude(), 7e-6) << k;
        EXPECT_NEAR(cells[lon].toDouble(), samples[k].position.getLongitude(), 7e-6) << k;
        // The date and time are read as UTC, then compared with the sample's seconds since the
        // Unix epoch.
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(cells[date] + ' ' + cells[time]), "yyyy/MM/dd HH:mm:ss");
        ASSERT_TRUE(when.isValid()) << k;
        EXPECT_EQ(QDateTime(when.date(), when.time(), Qt::UTC).toSecsSinceEpoch(), samples[k].time.getSeconds()) << k;
        EXPECT_EQ(cells[heart].toInt(), samples[k].heartRate) << k;
    }
}

struct SportCase
{
    const char* name;
    // Records the scenario. sport and subSport are the numbers the session and first lap must
    // carry.
    std::function<void(ActivityScenario&)> record;
    int sport;
    int subSport;
};

class FitSports : public FITCreatorTest, public ::testing::WithParamInterface<SportCase>
{
};

TEST_P(FitSports, SessionAndLapCarryTheMappedSport)
{
    ActivityScenario scenario;
    GetParam().record(scenario);
    const FitTest::File file = write(parsed.parse(scenario.bytes()));
    const std::vector<Message> sessions = file.all(FitTest::SESSION);
    const std::vector<Message> laps = file.all(FitTest::LAP);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_FALSE(laps.empty());
    // The same sport and sub-sport must appear in the session (fields 5 and 6) and in the first
    // lap (fields 25 and 39).
    EXPECT_EQ(sessions[0].at(5), GetParam().sport);
    EXPECT_EQ(sessions[0].at(6), GetParam().subSport);
    EXPECT_EQ(laps[0].at(25), GetParam().sport);
    EXPECT_EQ(laps[0].at(39), GetParam().subSport);
}

// Treadmill shares sport 1 with running but has a different sub-sport. The indoor and outdoor
// cycling cases differ in the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, FitSports,
    ::testing::Values(SportCase{"running", [](ActivityScenario& s) { s.start(RUNNING).move(20).end(); }, 1, 0},
                      SportCase{"cycling", [](ActivityScenario& s) { s.start(CYCLING).move(20).end(); }, 2, 0},
                      SportCase{"treadmill", [](ActivityScenario& s) { s.start(TREADMILL).treadmill(20).end(); }, 1, 1},
                      SportCase{"indoor_cycling", [](ActivityScenario& s) { s.start(VELO).velo(20).end(); }, 2, 6},
                      SportCase{"gym", [](ActivityScenario& s) { s.start(GYM).gym(20).end(); }, 0, 0},
                      SportCase{"hiking", [](ActivityScenario& s) { s.start(HIKING).move(20).end(); }, 17, 0},
                      SportCase{"pool", [](ActivityScenario& s) { s.start(SWIMMING).swim(2, 10, 5).end(); }, 5, 17}),
    [](const ::testing::TestParamInfo<SportCase>& info) { return std::string(info.param.name); });

TEST_F(FITCreatorTest, PoolSwimWritesItsLengths)
{
    ActivityScenario pool;
    pool.poolSize(25).start(SWIMMING).swim(3, 20, 10).end();
    const FitTest::File file = write(parsed.parse(pool.bytes()));

    const std::vector<Message> lengths = file.all(FitTest::LENGTH);
    // Three lengths must come back from a 25 m pool.
    ASSERT_EQ(lengths.size(), 3u);
    for (std::size_t k = 0; k < lengths.size(); ++k)
    {
        const Message& length = lengths[k];
        // The lengths are numbered from 0 in message_index, field 254.
        EXPECT_EQ(length.at(254), static_cast<std::int64_t>(k));
        EXPECT_EQ(length.at(0), 28);
        EXPECT_EQ(length.at(1), 1);
        // Start times are 20 s apart from 1400000000, converted to FIT seconds.
        EXPECT_EQ(length.at(2), 1400000000 + 20 * static_cast<std::int64_t>(k) - FitTest::FIT_EPOCH);
        EXPECT_EQ(length.at(3), 19000);  // 19 s
        EXPECT_EQ(length.at(4), 19000);
        EXPECT_EQ(length.at(5), 10);
        EXPECT_EQ(length.at(6), 1316);   // 25 m / 19 s in mm/s
        EXPECT_EQ(length.at(9), 31);     // 10 strokes in 19 s per minute
        EXPECT_EQ(length.at(11), 3);
        EXPECT_EQ(length.at(12), 1);
    }

    const std::vector<Message> sessions = file.all(FitTest::SESSION);
    ASSERT_EQ(sessions.size(), 1u);
    // The pool length is stored in centimetres: 2500 is 25 m.
    EXPECT_EQ(sessions[0].at(44), 2500);  // 25 m
    EXPECT_EQ(sessions[0].at(46), 0);
    EXPECT_EQ(sessions[0].at(47), 3);
    // The session's 30 is three lengths of 10, the same as the lap's below.
    EXPECT_EQ(sessions[0].at(10), 30);

    const std::vector<Message> laps = file.all(FitTest::LAP);
    ASSERT_EQ(laps.size(), 1u);
    EXPECT_EQ(laps[0].at(32), 3);
    EXPECT_EQ(laps[0].at(40), 3);
    EXPECT_EQ(laps[0].at(10), 30);  // strokes of the lap's lengths
}

TEST_F(FITCreatorTest, MultisportWritesOneSessionPerSegment)
{
    ActivityScenario race;
    race.start(RUNNING).move(20).summary();
    race.start(CYCLING).move(20).summary();
    race.start(RUNNING).move(20).end();
    Workout::WorkoutInfo& activity = parsed.parse(race.bytes());
    // Run, ride and run again: three segments, so three sessions are expected.
    ASSERT_EQ(activity.getSportCount(), 3);
    const FitTest::File file = write(activity);

    const std::vector<Message> sessions = file.all(FitTest::SESSION);
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].at(28), 2);
    EXPECT_EQ(sessions[1].at(28), 2);
    EXPECT_EQ(sessions[2].at(28), 0);
    EXPECT_EQ(sessions[1].at(5), 2);
    // Each segment's own distance (it restarts per segment) and calories (they run on).
    int caloriesBefore = 0;
    for (int s = 0; s < 3; ++s)
    {
        const Workout::Sample& last = activity.getSamples(s).back();
        ASSERT_GT(last.distance, 50.0f) << s;
        // Distance restarts in each segment, so the last sample's metres × 100, rounded, make the
        // session's distance.
        EXPECT_EQ(sessions[static_cast<std::size_t>(s)].at(9), std::lround(last.distance * 100.0f)) << s;
        EXPECT_EQ(sessions[static_cast<std::size_t>(s)].at(11), last.calories - caloriesBefore) << s;
        caloriesBefore = last.calories;
    }
    EXPECT_EQ(file.messages.back().global, FitTest::ACTIVITY);
    // num_sessions is 3, and the activity ends at the last sample of the last segment.
    EXPECT_EQ(file.messages.back().at(1), 3);
    EXPECT_EQ(file.messages.back().at(253), activity.getSamples(2).back().time.getSeconds() - FitTest::FIT_EPOCH);
}

// The session and activity end at a segment's last sample: without one nothing is written.
TEST_F(FITCreatorTest, ActivityWithoutSamplesIsRefused)
{
    ActivityScenario idle;
    idle.start(RUNNING);
    // The activity ends with a summary and no samples in between, so segment 0 exists but is
    // empty.
    idle.writer().stateChange(ENDED, RUNNING, idle.watchNow()).workoutSummary(42.0f, 0, 7);
    Workout::WorkoutInfo& activity = parsed.parse(idle.bytes());
    ASSERT_EQ(activity.getSportCount(), 1);
    ASSERT_TRUE(activity.getSamples(0).empty());

    FITCreator creator("0x4c040000");
    // create must refuse, and must leave no file behind.
    EXPECT_FALSE(creator.create(path().toStdString(), activity));
    EXPECT_FALSE(QFileInfo::exists(path()));

    const std::vector<unsigned char> bytes = idle.bytes();
    // The same must hold for a WorkoutInfo built directly from the bytes, without ParsedActivity.
    const Workout::WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_FALSE(creator.create(path().toStdString(), unparsed));
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(FitOfARun, UnopenablePathGivesFalse)
{
    FITCreator creator("0x4c040000");
    // The missing subdirectory makes the file impossible to open, so create must report false.
    EXPECT_FALSE(creator.create(dir.filePath("missing/activity.fit").toStdString(), parsed.info()));
}

struct ProductCase
{
    const char* text;
    int number;
};

class FitProductNumber : public ::testing::TestWithParam<ProductCase>
{
};

TEST_P(FitProductNumber, FromTheWatchsText)
{
    EXPECT_EQ(FITCreator(GetParam().text).getProductNumber(), GetParam().number) << GetParam().text;
}

// Hex with or without 0x. Eight digits are read as little-endian bytes: 4c 04 00 00 gives 0x044c =
// 1100, and e9 03 00 00 gives 0x03e9 = 1001. Empty, bare-prefix, non-hex and negative texts all
// give 0, as does any value beyond 16 bits.
INSTANTIATE_TEST_SUITE_P(Texts, FitProductNumber,
                         ::testing::Values(ProductCase{"0x4c040000", 1100},  // the watch's little-endian form
                                           ProductCase{"0xe9030000", 1001}, ProductCase{"0x044c", 1100},
                                           ProductCase{"44C", 1100}, ProductCase{"0xffff", 65535},
                                           ProductCase{"0x12345678", 0},     // 0x7856 3412: too large either way
                                           ProductCase{"0x123456789", 0}, ProductCase{"", 0}, ProductCase{"0x", 0},
                                           ProductCase{"0x12g4", 0}, ProductCase{"-1", 0}));
}
