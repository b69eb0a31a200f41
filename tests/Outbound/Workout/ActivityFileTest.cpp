/*
 * Checks that Workout::WorkoutFile reads back byte streams built by ActivityFileWriter. The header
 * is tried at versions 0 to 8 and every record tag at every version, with a per-tag loss function
 * for fields an older version cannot carry. Hand-written byte layouts cover the old encodings.
 * Further tests cover the record-length table that lets unknown tags be skipped, the errors and
 * positions reported when data runs out, and the fix-ups the reader applies to calories, heart
 * rates and time changes. Most tests place a state change with time 0x40302010 after the record
 * under test, so a correct time proves the reader stayed aligned.
 */
#include "Outbound/Workout/WorkoutException.h"
#include "Outbound/Workout/WorkoutFile.h"
#include "support/activity/ActivityFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace Tag = Workout::Tag;
using ActivityTest::ActivityFileWriter;
using ActivityTest::Header;
using Bytes = std::vector<unsigned char>;
using Workout::Packet;

// A header with every field left at the Header defaults except the version and the record-length
// table; only versions 7 and up read a table, as the failure cases below show.
Header headerOf(int version, std::vector<ActivityTest::LengthEntry> lengths = {})
{
    Header header;
    header.version = version;
    header.lengths = std::move(lengths);
    return header;
}

// The size is narrowed to unsigned int, the reader's length type, so each test stays within that
// range.
Workout::WorkoutFile readFile(const Bytes& bytes)
{
    return Workout::WorkoutFile(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// what() of the InvalidWorkoutException that reading raises; "" when it reads.
std::string failureOf(const Bytes& bytes)
{
    // Only InvalidWorkoutException is caught. A std::range_error or std::out_of_range passes
    // through to the test, so those cases use EXPECT_THROW or their own catch instead of this
    // helper.
    try
    {
        readFile(bytes);
    }
    catch (const Workout::InvalidWorkoutException& error)
    {
        return error.what();
    }
    return "";
}

// Two lowercase digits and a space per byte, for example {0x21, 0x01} gives "21 01 ". The buffer
// of 4 holds "xx " plus the terminator. Comparing these strings makes gtest show which bytes
// differ instead of an opaque struct mismatch.
std::string hex(const Packet& packet)
{
    std::string text;
    char digits[4];
    for (unsigned char byte : packet.bytes)
    {
        std::snprintf(digits, sizeof digits, "%02x ", byte);
        text += digits;
    }
    return text;
}

// The header is packet 0, so the first entry is always WATCH_INFO when the file has a header.
std::vector<int> tagsOf(const Workout::WorkoutFile& file)
{
    std::vector<int> tags;
    for (int i = 0; i < file.getPacketCount(); ++i)
        tags.push_back(file.getPacket(i).tag());
    return tags;
}

// The last four bytes are read little-endian as a time of 0x40302010, the value the tests check to
// prove the next record began at the right byte.
Bytes stateChangeBytes() { return {Tag::STATE_CHANGE, 1, 0, 0x10, 0x20, 0x30, 0x40}; }

// --- Header -------------------------------------------------------------------------------

class HeaderVersion : public ::testing::TestWithParam<int>
{
};

// Each field gets a value unlike its default, and the text fills all 16 bytes, so a field read
// from the wrong offset or with the wrong width shows up.
TEST_P(HeaderVersion, ReadsBackEveryFieldAndTheRecordAfterIt)
{
    Header header = headerOf(GetParam());
    // The three firmware bytes are joined with dots as "2.0.255"; 255 checks that a byte is not
    // read as signed.
    header.firmware[0] = 2;
    header.firmware[1] = 0;
    header.firmware[2] = 255;
    header.productId = 0xBEEF;
    header.firstTimeStamp = -5;
    header.text = "ABCDEFGHIJKLMNOP";  // all 16 bytes used: the record adds the zero
    header.gpsVersion = std::string(80, 'g');
    header.watchTime = 1400007200;
    header.utcOffset = -3600;
    // The byte is split into nibbles: low 0xA becomes sgeeAge and high 0x5 becomes cgeeAge, per
    // the checks below.
    header.ephemerisAges = 0x5A;
    ActivityFileWriter writer(header);
    writer.raw(stateChangeBytes());

    const auto file = readFile(writer.bytes());

    EXPECT_EQ(file.getVersion(), GetParam());
    const Workout::WatchInfo& info = file.getWatchInfo();
    EXPECT_EQ(info.version, GetParam());
    EXPECT_EQ(info.firmwareVersion, "2.0.255");
    EXPECT_EQ(info.productId, 0xBEEF);
    EXPECT_EQ(info.firstTimeStamp.getSeconds(), -5);
    EXPECT_EQ(info.text, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(info.gpsVersion, std::string(80, 'g'));
    EXPECT_EQ(info.watchTime.getSeconds(), 1400007200);
    EXPECT_EQ(info.utcOffset, -3600);
    EXPECT_EQ(info.sgeeAge, 0xA);
    EXPECT_EQ(info.cgeeAge, 0x5);

    // Two packets: the header counts as a record of its own, followed by the state change.
    ASSERT_EQ(file.getPacketCount(), 2);
    const Packet record0 = file.getPacket(0);
    EXPECT_EQ(record0.tag(), Tag::WATCH_INFO);
    EXPECT_EQ(record0.watchInfo.text[16], '\0');
    EXPECT_EQ(record0.watchInfo.gpsVersion[80], '\0');
    // No length entries were given, so the count stays 0 at every version.
    EXPECT_EQ(record0.watchInfo.lengthCount, 0);
    // The record after the header lands on its first byte only if the header was read whole.
    const Packet record1 = file.getPacket(1);
    EXPECT_EQ(record1.tag(), Tag::STATE_CHANGE);
    EXPECT_EQ(record1.stateChange.time, 0x40302010u);
}

// Range is half-open, so this runs versions 0 through 8.
INSTANTIATE_TEST_SUITE_P(ActivityFile, HeaderVersion, ::testing::Range(0, 9));

TEST(ActivityFileHeader, ShortTextsEndAtTheirFirstZero)
{
    Header header = headerOf(8);
    header.text = "W1";
    header.gpsVersion = "GPS 3.1";
    const auto file = readFile(ActivityFileWriter(header).bytes());
    EXPECT_EQ(file.getWatchInfo().text, "W1");
    EXPECT_EQ(file.getWatchInfo().gpsVersion, "GPS 3.1");
}

// Both a version just past the last supported one and the largest 16-bit value fail with the
// number in the message.
TEST(ActivityFileHeader, RefusesVersionsAboveEight)
{
    for (int version : {9, 65535})
    {
        ActivityFileWriter writer(headerOf(version));
        writer.raw(stateChangeBytes());
        EXPECT_EQ(failureOf(writer.bytes()), "Workout invalid. Version " + std::to_string(version) + " not supported");
    }
}

// Only the first byte changes, from the header tag to a state-change tag, which is enough for the
// reader to reject the file.
TEST(ActivityFileHeader, RefusesAFileThatDoesNotStartWithTheHeader)
{
    Bytes bytes = ActivityFileWriter(headerOf(8)).bytes();
    bytes[0] = Tag::STATE_CHANGE;
    EXPECT_EQ(failureOf(bytes), "Workout invalid. No WATCH INFO found");
}

// A header cut short throws std::range_error rather than the workout error, so failureOf would not
// catch it.
TEST(ActivityFileHeader, AHeaderCutShortRaisesTheStreamError)
{
    const Bytes v6 = ActivityFileWriter(headerOf(6)).bytes();
    const Bytes v7 = ActivityFileWriter(headerOf(7, {{0x50, 3}, {0x51, 4}})).bytes();
    const std::vector<Bytes> cut = {
        Bytes(v6.begin(), v6.end() - 1),  // no ephemeris byte
        Bytes(v7.begin(), v7.end() - 1),  // last length entry short by a byte
        Bytes(v7.begin(), v7.begin() + 117),  // no length count
    };
    for (const Bytes& bytes : cut)
        EXPECT_THROW(readFile(bytes), std::range_error) << bytes.size() << " bytes";
}

// A null pointer with zero length, a real pointer with zero length, and a null pointer with a
// nonzero length all read as an empty file with version -1, not as an error.
TEST(ActivityFileHeader, NoBytesReadNothing)
{
    const unsigned char one = Tag::WATCH_INFO;
    const std::vector<std::pair<const unsigned char*, unsigned int>> inputs = {{nullptr, 0}, {&one, 0}, {nullptr, 10}};
    for (const auto& input : inputs)
    {
        const Workout::WorkoutFile file(input.first, input.second);
        EXPECT_EQ(file.getVersion(), -1);
        EXPECT_EQ(file.getPacketCount(), 0);
        EXPECT_EQ(file.getWatchInfo().productId, 0);
        EXPECT_TRUE(file.getWatchInfo().firmwareVersion.empty());
    }
}

// Indexes -1 and 2 both fall outside the two packets 0 and 1.
TEST(ActivityFileHeader, GetPacketOutsideTheListThrows)
{
    ActivityFileWriter writer(headerOf(8));
    writer.raw(stateChangeBytes());
    const auto file = readFile(writer.bytes());
    for (int index : {-1, 2})
    {
        try
        {
            file.getPacket(index);
            ADD_FAILURE() << index;
        }
        catch (const std::out_of_range& error)
        {
            // The upper bound in the message is the packet count, 2, not the last valid index.
            EXPECT_STREQ(error.what(), ("Index " + std::to_string(index) + " 0..2").c_str());
        }
    }
}

// --- Every record in every version --------------------------------------------------------

struct TagCase
{
    std::uint8_t tag;
    // Sets the fields of a blank packet for this tag; the filled packet is both written and, after
    // loss, expected back.
    std::function<void(Packet&)> fill;
    // What an older version cannot carry: applied to the expected record.
    std::function<void(Packet&, int version)> loss;
};

// For tags whose every field survives every version, so expected equals written.
void noLoss(Packet&, int) {}

// Built once on first call and shared by every RecordVersion instance.
const std::vector<TagCase>& tagCases()
{
    static const std::vector<TagCase> cases = {
        {Tag::STATE_CHANGE,
         [](Packet& p) {
             p.stateChange.state = 51;
             p.stateChange.sport = 10;
             p.stateChange.time = 1400007200;
         },
         noLoss},
        {Tag::WORKOUT_UPDATE,
         [](Packet& p) {
             auto& r = p.workoutUpdate;
             r.latitude = -338561234;
             r.longitude = 1512345678;
             r.heading = 27000;
             r.speed = 306;
             r.legacy = 0xBEEF;
             r.time = 1400000123;
             r.calories = 321;
             r.speedValue = 3.5f;
             r.distance = 1234.5f;
             r.cycles = 88;
             r.distanceIncrement = 35;
         },
         [](Packet& p, int v) {
             auto& r = p.workoutUpdate;
             if (v >= 7)
             {
                 r.legacy = 0;
                 r.distanceIncrement = 0;
                 return;
             }
             r.distance = 0.0f;
             if (v < 3)
             {
                 r.speedValue = static_cast<float>(306 / 102.0);
                 r.cycles = 0;
                 r.distanceIncrement = 0;
             }
         }},
        {Tag::LOCATION_ACCURACY,
         [](Packet& p) {
             auto& r = p.locationAccuracy;
             r.horizontalError = 350;
             r.verticalError = 525;
             r.value = 9;
             for (int i = 0; i < 4; ++i)
             {
                 r.first[i] = static_cast<std::uint8_t>(0x10 + i);
                 r.second[i] = static_cast<std::uint8_t>(0x20 + i);
                 r.third[i] = static_cast<std::uint8_t>(0x30 + i);
             }
             r.extra = 0x1234;
         },
         [](Packet& p, int v) {
             // The trailing extra word exists only from version 4, matching the version 3
             // hand-written case below.
             if (v < 4)
                 p.locationAccuracy.extra = 0;
         }},
        {Tag::GPS_STATUS_CHANGE,
         [](Packet& p) {
             p.gpsStatusChange.byte = 2;
             p.gpsStatusChange.word = 1400007000;
         },
         noLoss},
        {Tag::HEARTRATE_VALUE,
         [](Packet& p) {
             p.heartRateValue.heartRate = 150;
             p.heartRateValue.second = 7;
             p.heartRateValue.time = 1400007201;
         },
         [](Packet& p, int v) {
             // The second field is read only from version 7; version 6 reads a 16-bit heart rate
             // instead.
             if (v < 7)
                 p.heartRateValue.second = 0;
         }},
        {Tag::CADENCE_SENSOR_VALUE,
         [](Packet& p) {
             p.cadenceSensorValue.value = 0xA55A;
             p.cadenceSensorValue.time = 1400007202;
         },
         noLoss},
        {Tag::WORKOUT_SUMMARY,
         [](Packet& p) {
             auto& r = p.workoutSummary;
             r.value = 3;
             r.distance = 4321.0f;
             r.duration = 3600;
             r.calories = 700;
             r.extra = 0x0102;
         },
         [](Packet& p, int v) {
             // The trailing word of the summary appears only in version 8.
             if (v < 8)
                 p.workoutSummary.extra = 0;
         }},
        {Tag::LOC_SAT_INFO,
         [](Packet& p) {
             for (int a = 0; a < 5; ++a)
                 for (int b = 0; b < 12; ++b)
                     p.locSatInfo.arrays[a][b] = static_cast<std::uint8_t>(a * 16 + b + 1);
         },
         noLoss},
        {Tag::SWIM_STROKES,
         [](Packet& p) {
             p.swimStrokes.byte = 4;
             p.swimStrokes.word = 0x01020304;
             p.swimStrokes.calories = 45;
         },
         noLoss},
        {Tag::POOL_SIZE, [](Packet& p) { p.poolSize.size = 25; }, noLoss},
        {Tag::WHEEL_SIZE, [](Packet& p) { p.wheelSize.size = 2096; }, noLoss},
        {Tag::TRAINING,
         [](Packet& p) {
             p.training.type = 4;
             p.training.lowerBound = 100.0f;
             p.training.upperBound = 140.0f;
         },
         noLoss},
        {Tag::LAPS,
         [](Packet& p) {
             p.laps.first = 8;
             p.laps.second = 2;
             p.laps.value = 1000.0f;
         },
         noLoss},
        {Tag::LAP_COMPLETION,
         [](Packet& p) {
             p.lapCompletion.activeTime = 600;
             p.lapCompletion.distance = 2500.0f;
             p.lapCompletion.calories = 150;
         },
         noLoss},
        {Tag::FIRST_FIX_SUMMARY, [](Packet& p) { p.firstFixSummary.value = 42; }, noLoss},
        {Tag::CADENCE_SENSOR_UPDATE,
         [](Packet& p) {
             p.cadenceSensorUpdate.time = 1400007203;
             p.cadenceSensorUpdate.values[0] = 1;
             p.cadenceSensorUpdate.values[1] = 0x200;
             p.cadenceSensorUpdate.values[2] = 0xFFFF;
         },
         noLoss},
        {Tag::TREADMILL_UPDATE,
         [](Packet& p) {
             auto& r = p.treadmillUpdate;
             r.time = 1400007204;
             r.distance = 1500.25f;
             r.calories = 99;
             r.steps = 2100;
             r.value = 7;
         },
         noLoss},
        {Tag::SPEED_LOG,
         [](Packet& p) {
             p.speedLog.speed = 2.75f;
             p.speedLog.distance = 321.5f;
         },
         noLoss},
        {Tag::SWIM_WORKOUT,
         [](Packet& p) {
             auto& r = p.swimWorkout;
             r.time = 1400007205;
             r.distance = 75.0f;
             r.a = 1;
             r.b = 3;
             r.strokes = 6;
             r.lengthNumber = 3;
             r.calories = 31;
         },
         noLoss},
        {Tag::GOAL_PROGRESS,
         [](Packet& p) {
             p.goalProgress.byte = 50;
             p.goalProgress.word = 5000;
         },
         noLoss},
        {Tag::RACE_OFFSET, [](Packet& p) { p.raceOffset.value = 0x8001; }, noLoss},
        {Tag::EE_AGE, [](Packet& p) { p.eeAge.value = 35; }, noLoss},
        {Tag::TIME_CHANGE,
         [](Packet& p) {
             p.timeChange.first = 1400010800;
             p.timeChange.second = -18000;
         },
         noLoss},
        {Tag::INTERVAL_TRAINING_PATTERN,
         [](Packet& p) {
             auto& r = p.intervalTrainingPattern;
             r.value = 5;
             for (unsigned int i = 0; i < 4; ++i)
             {
                 r.steps[i].value = 1000u * (i + 1);
                 r.steps[i].kind = static_cast<std::uint8_t>(i);
             }
         },
         noLoss},
        {Tag::INTERVAL_STAGE_START, [](Packet& p) { p.intervalStageStart.value = 2; }, noLoss},
        {Tag::INTERVAL_STAGE_END,
         [](Packet& p) {
             auto& r = p.intervalStageEnd;
             r.stage = 2;
             r.value = 240;
             r.distance = 800.0f;
             r.calories = 55;
         },
         noLoss},
        {Tag::RACE_START,
         [](Packet& p) {
             auto& r = p.raceStart;
             for (int i = 0; i < 16; ++i)
                 r.activityId[i] = static_cast<std::uint8_t>(0xF0 - i);
             r.targetDistance = 10000.0f;
             r.targetDuration = 3000;
             // Exactly 16 characters, so the loop fills the array with no terminating zero.
             const char description[] = "MY 10K RACE TEST";
             for (int i = 0; i < 16; ++i)
                 r.description[i] = description[i];
         },
         noLoss},
        {Tag::RACE_END,
         [](Packet& p) {
             p.raceEnd.duration = 2950;
             p.raceEnd.value = 9999.5f;
             p.raceEnd.word = 3;
         },
         noLoss},
        {Tag::ALTITUDE_UPDATE,
         [](Packet& p) {
             p.altitudeUpdate.word = 0x0203;
             p.altitudeUpdate.value = -12.5f;
             p.altitudeUpdate.byte = 9;
         },
         noLoss},
        {Tag::HEART_RATE_RECOVERY,
         [](Packet& p) {
             p.heartRateRecovery.first = 160;
             p.heartRateRecovery.second = 120;
         },
         noLoss},
        {Tag::VELO_PROGRESS_UPDATE,
         [](Packet& p) {
             auto& r = p.veloProgressUpdate;
             r.time = 1400007206;
             r.distance = 12345.5f;
             r.calories = 400;
             r.cadence = 92;
         },
         noLoss},
        {Tag::GYM_PROGRESS_UPDATE,
         [](Packet& p) {
             p.gymProgressUpdate.time = 1400007207;
             p.gymProgressUpdate.calories = 210;
             p.gymProgressUpdate.steps = 70000;
         },
         noLoss},
    };
    return cases;
}

class RecordVersion : public ::testing::TestWithParam<int>
{
};

// For each tag, the bytes of packet 2 must equal the filled packet after removing what this
// version loses, compared as hex so every byte counts.
TEST_P(RecordVersion, EveryTagRoundTripsThroughWriterAndReader)
{
    const int version = GetParam();
    for (const TagCase& c : tagCases())
    {
        Packet written = ActivityFileWriter::packet(c.tag);
        c.fill(written);
        Packet expected = written;
        c.loss(expected, version);

        // A record on each side shows that exactly the record's bytes were taken.
        ActivityFileWriter writer(headerOf(version));
        // Packets come out as 0 header, 1 state change, 2 the record under test, 3 state change.
        writer.raw(stateChangeBytes()).record(written).raw(stateChangeBytes());
        const auto file = readFile(writer.bytes());

        ASSERT_EQ(file.getPacketCount(), 4) << "tag " << int(c.tag);
        EXPECT_EQ(hex(file.getPacket(2)), hex(expected)) << "tag " << int(c.tag);
        EXPECT_EQ(file.getPacket(3).stateChange.time, 0x40302010u) << "tag " << int(c.tag);
    }
}

// A WATCH_INFO tag after the first record is parsed as a record in the packet list, with its own
// product id and watch time.
TEST_P(RecordVersion, AMidFileHeaderIsReadAsARecord)
{
    const int version = GetParam();
    Header inner = headerOf(version, {{0x50, 2}});
    inner.productId = 77;
    inner.watchTime = 1400009999;
    ActivityFileWriter writer(headerOf(version));
    writer.header(inner).raw(stateChangeBytes());
    const auto file = readFile(writer.bytes());

    ASSERT_EQ(tagsOf(file), (std::vector<int>{Tag::WATCH_INFO, Tag::WATCH_INFO, Tag::STATE_CHANGE}));
    EXPECT_EQ(file.getPacket(1).watchInfo.productId, 77);
    EXPECT_EQ(file.getPacket(1).watchInfo.watchTime, 1400009999);
    // It does not replace the file's header.
    EXPECT_EQ(file.getWatchInfo().productId, 1001);
}

// Versions 0 through 8 again.
INSTANTIATE_TEST_SUITE_P(ActivityFile, RecordVersion, ::testing::Range(0, 9));

// Byte layouts written out by hand, for the fields an old version stores differently.
TEST(ActivityFileRecords, OldVersionsConvertTheirFields)
{
    // Each record follows the header directly, so it is packet 1.
    struct Case
    {
        const char* name;
        int version;
        Bytes record;
        std::function<void(const Packet&)> check;
    };
    // Multi-byte fields are little-endian. For example, in the version 2 update 0x10 0x27 is
    // heading 10000, 0x32 0x01 is speed 306, and 0x2C 0x01 is calories 300, so speedValue comes
    // out as 306 / 102 = 3.0.
    const std::vector<Case> cases = {
        {"version 2 update: speed value from the speed, no distance", 2,
         {0x22, 1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x27, 0x32, 0x01, 0xEF, 0xBE, 0x40, 0x30, 0x20, 0x10, 0x2C, 0x01, 0, 0},
         [](const Packet& p) {
             EXPECT_EQ(p.workoutUpdate.latitude, 1);
             EXPECT_EQ(p.workoutUpdate.longitude, 2);
             EXPECT_EQ(p.workoutUpdate.heading, 10000);
             EXPECT_EQ(p.workoutUpdate.speed, 306);
             EXPECT_EQ(p.workoutUpdate.legacy, 0xBEEF);
             EXPECT_EQ(p.workoutUpdate.time, 0x10203040u);
             EXPECT_EQ(p.workoutUpdate.calories, 300);
             EXPECT_FLOAT_EQ(p.workoutUpdate.speedValue, 3.0f);
             EXPECT_EQ(p.workoutUpdate.distance, 0.0f);
         }},
        {"version 5 update: speed value in tenths, distance increment", 5,
         {0x22, 1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x27, 0x32, 0x01, 0xEF, 0xBE, 0x40, 0x30, 0x20, 0x10,
          0x2C, 0x01, 0xFF, 0xFF, 0x23, 0x00, 0x78, 0x00, 0x55},
         [](const Packet& p) {
             // The four bytes 0x2C 0x01 0xFF 0xFF give 300 because only the low 16 bits are kept.
             // The next two bytes, 0x23 0x00, are 35 tenths, or 3.5.
             EXPECT_EQ(p.workoutUpdate.calories, 300);  // high half of the 32 bits dropped
             EXPECT_FLOAT_EQ(p.workoutUpdate.speedValue, 3.5f);
             EXPECT_EQ(p.workoutUpdate.distanceIncrement, 120);
             EXPECT_EQ(p.workoutUpdate.cycles, 0x55);
             EXPECT_EQ(p.workoutUpdate.distance, 0.0f);
         }},
        {"version 7 update: float speed and distance, time at offset 13", 7,
         {0x22, 1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x27, 0x32, 0x01, 0x40, 0x30, 0x20, 0x10, 0x2C, 0x01,
          0x00, 0x00, 0x60, 0x40, 0x00, 0x00, 0x7A, 0x44, 0x55},
         [](const Packet& p) {
             EXPECT_EQ(p.workoutUpdate.time, 0x10203040u);
             EXPECT_EQ(p.workoutUpdate.calories, 300);
             EXPECT_EQ(p.workoutUpdate.speedValue, 3.5f);
             EXPECT_EQ(p.workoutUpdate.distance, 1000.0f);
             EXPECT_EQ(p.workoutUpdate.cycles, 0x55);
         }},
        {"version 6 heart rate: low byte of 16 bits", 6, {0x25, 0x96, 0x03, 1, 0, 0, 0},
         [](const Packet& p) {
             EXPECT_EQ(p.heartRateValue.heartRate, 150);
             EXPECT_EQ(p.heartRateValue.second, 0);
             EXPECT_EQ(p.heartRateValue.time, 1u);
         }},
        {"version 6 summary: three bytes skipped, unsigned distance", 6,
         {0x27, 9, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x0E, 0, 0, 0x45, 0x23, 0x01, 0},
         [](const Packet& p) {
             EXPECT_EQ(p.workoutSummary.value, 9);
             EXPECT_EQ(p.workoutSummary.distance, 4294967296.0f);
             EXPECT_EQ(p.workoutSummary.duration, 3600u);
             EXPECT_EQ(p.workoutSummary.calories, 0x2345);
         }},
        {"version 8 summary: float distance and a trailing word", 8,
         {0x27, 9, 0x00, 0x00, 0x7A, 0x44, 0x10, 0x0E, 0, 0, 0x45, 0x23, 0x02, 0x01},
         [](const Packet& p) {
             EXPECT_EQ(p.workoutSummary.distance, 1000.0f);
             EXPECT_EQ(p.workoutSummary.calories, 0x2345);
             EXPECT_EQ(p.workoutSummary.extra, 0x0102);
         }},
        {"version 6 lap: signed distance", 6, {0x2F, 60, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 1, 0},
         [](const Packet& p) {
             EXPECT_EQ(p.lapCompletion.activeTime, 60u);
             EXPECT_EQ(p.lapCompletion.distance, -1.0f);
             EXPECT_EQ(p.lapCompletion.calories, 5);
         }},
        {"version 6 training: centre and half-width", 6, {0x2D, 3, 0x00, 0x00, 0xF0, 0x42, 20, 0, 0, 0},
         [](const Packet& p) {
             EXPECT_EQ(p.training.type, 3);
             EXPECT_EQ(p.training.lowerBound, 100.0f);
             EXPECT_EQ(p.training.upperBound, 140.0f);
         }},
        {"version 6 stage end: unsigned distance, calories from 32 bits", 6,
         {0x3B, 2, 240, 0, 0, 0, 0x20, 0x03, 0, 0, 0x37, 0, 9, 0},
         [](const Packet& p) {
             EXPECT_EQ(p.intervalStageEnd.value, 240u);
             EXPECT_EQ(p.intervalStageEnd.distance, 800.0f);
             EXPECT_EQ(p.intervalStageEnd.calories, 0x37);
         }},
        {"version 3 location accuracy: no trailing word", 3,
         {0x23, 0x5E, 0x01, 0x0D, 0x02, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         [](const Packet& p) {
             EXPECT_EQ(p.locationAccuracy.horizontalError, 350);
             EXPECT_EQ(p.locationAccuracy.verticalError, 525);
             EXPECT_EQ(p.locationAccuracy.second[3], 8);
             EXPECT_EQ(p.locationAccuracy.third[3], 12);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActivityFileWriter writer(headerOf(c.version));
        writer.raw(c.record);
        const auto file = readFile(writer.bytes());
        ASSERT_EQ(file.getPacketCount(), 2);
        c.check(file.getPacket(1));
    }
}

// --- Record-length table ------------------------------------------------------------------

TEST(ActivityFileLengths, UnknownTagsAreSkippedByTheirLength)
{
    struct Case
    {
        const char* name;
        std::vector<ActivityTest::LengthEntry> lengths;
        Bytes unknown;
    };
    const std::vector<Case> cases = {
        {"tag above the range", {{0x50, 4}}, {0x50, 0x21, 0x21, 0x21}},
        {"tag below the range", {{0x05, 3}}, {0x05, 0x22, 0x22}},
        {"the unnamed tag", {{0x2C, 2}}, {0x2C, 0x21}},
        {"an entry of one skips the tag alone", {{0x60, 1}}, {0x60}},
        {"a later entry wins", {{0x50, 2}, {0x51, 9}, {0x50, 5}}, {0x50, 0x21, 0x21, 0x21, 0x21}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int version : {7, 8})
        {
            ActivityFileWriter writer(headerOf(version, c.lengths));
            writer.raw(stateChangeBytes()).raw(c.unknown).raw(stateChangeBytes());
            const auto file = readFile(writer.bytes());

            ASSERT_EQ(tagsOf(file),
                      (std::vector<int>{Tag::WATCH_INFO, Tag::STATE_CHANGE, c.unknown[0], Tag::STATE_CHANGE}));
            // A default Packet with just the tag set; equal hex shows that the skipped body bytes
            // were dropped, not stored.
            Packet tagOnly;
            tagOnly.bytes[0] = c.unknown[0];
            EXPECT_EQ(hex(file.getPacket(2)), hex(tagOnly));
            EXPECT_EQ(file.getPacket(3).stateChange.time, 0x40302010u);
        }
    }
}

TEST(ActivityFileLengths, KnownTagsKeepTheirLayoutWhateverTheTableSays)
{
    // The entries 3 and 40 would misalign the stream if applied; the final state change still
    // reading 0x40302010 shows that known tags ignore them.
    ActivityFileWriter writer(headerOf(8, {{Tag::STATE_CHANGE, 3}, {Tag::HEARTRATE_VALUE, 40}}));
    writer.raw(stateChangeBytes()).heartRate(120, 5).raw(stateChangeBytes());
    const auto file = readFile(writer.bytes());
    EXPECT_EQ(tagsOf(file),
              (std::vector<int>{Tag::WATCH_INFO, Tag::STATE_CHANGE, Tag::HEARTRATE_VALUE, Tag::STATE_CHANGE}));
    EXPECT_EQ(file.getPacket(3).stateChange.time, 0x40302010u);
}

TEST(ActivityFileLengths, AMidFileHeaderLeavesTheFileTableAlone)
{
    ActivityFileWriter writer(headerOf(8, {{0x50, 3}}));
    // The file table says 0x50 is 3 bytes long. The mid-file header's table, which gives 0x50 six
    // bytes and 0x51 two, is not applied. So {0x50, 0, 0} reads as one record, and 0x51 has no
    // entry and fails.
    writer.header(headerOf(8, {{0x50, 6}, {0x51, 2}})).raw({0x50, 0, 0}).raw(stateChangeBytes()).raw({0x51, 0});
    // The 0x51 record starts at size - 2, and the position is reported one before the tag, hence
    // size - 3.
    EXPECT_EQ(failureOf(writer.bytes()),
              "Workout invalid. Unknown packet type 81 at " + std::to_string(writer.size() - 3) + " of "
                  + std::to_string(writer.size()));

    // Dropping the two-byte 0x51 record leaves a file that parses, so the table can be inspected.
    const Bytes bytes(writer.bytes().begin(), writer.bytes().end() - 2);
    const auto file = readFile(bytes);
    EXPECT_EQ(tagsOf(file), (std::vector<int>{Tag::WATCH_INFO, Tag::WATCH_INFO, 0x50, Tag::STATE_CHANGE}));
    EXPECT_EQ(file.getLengthTable()[0x50], 3);
    EXPECT_EQ(file.getLengthTable()[0x51], 0);
}

// The reported position is one before the tag byte.
TEST(ActivityFileLengths, AnUnknownTagWithoutALengthFailsAtItsPosition)
{
    struct Case
    {
        const char* name;
        int version;
        std::vector<ActivityTest::LengthEntry> lengths;
        std::uint8_t tag;
    };
    // An unknown tag without a usable length fails in each of these cases: no table before version
    // 7, no entry for the tag, an entry of 0, 0x2C without an entry (with one it is skipped
    // above), the byte 0, and 0x42.
    const std::vector<Case> cases = {
        {"no table before version 7", 6, {}, 0x50},
        {"no entry for the tag", 8, {{0x51, 2}}, 0x50},
        {"an entry of 0", 8, {{0x50, 0}}, 0x50},
        {"the unnamed tag", 7, {}, 0x2C},
        {"a zero byte", 8, {}, 0x00},
        {"the tag after the last", 8, {}, 0x42},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActivityFileWriter writer(headerOf(c.version, c.lengths));
        writer.raw(stateChangeBytes());
        // The tag is written at this position, and the expected message reports position - 1.
        const unsigned int position = writer.position();
        writer.raw({c.tag, 0x21, 0x21, 0x21}).raw(stateChangeBytes());
        EXPECT_EQ(failureOf(writer.bytes()), "Workout invalid. Unknown packet type " + std::to_string(c.tag) + " at "
                                                 + std::to_string(position - 1) + " of "
                                                 + std::to_string(writer.size()));
    }
}

// --- End of data --------------------------------------------------------------------------

TEST(ActivityFileEnd, ARecordEndingExactlyAtTheEndOfTheDataParses)
{
    // A known record ending on the last byte gives 3 packets, not a failure.
    ActivityFileWriter known(headerOf(8));
    known.raw(stateChangeBytes()).heartRate(130, 9);
    EXPECT_EQ(readFile(known.bytes()).getPacketCount(), 3);

    for (std::uint16_t length : {1, 2, 5})
    {
        ActivityFileWriter unknown(headerOf(8, {{0x50, length}}));
        // The tag 0x50 is followed by length - 1 filler bytes, so the record ends exactly at the
        // end of the data for lengths 1, 2 and 5.
        unknown.raw(stateChangeBytes()).raw(Bytes(length, 0x50));
        EXPECT_EQ(tagsOf(readFile(unknown.bytes())), (std::vector<int>{Tag::WATCH_INFO, Tag::STATE_CHANGE, 0x50}))
            << length;
    }
}

// A record cut off fails at the field that ran out, reported one byte before it; a record
// skipped by its length fails just after its tag.
TEST(ActivityFileEnd, ARecordCutShortFailsAtTheFieldThatRanOut)
{
    struct Case
    {
        const char* name;
        int version;
        std::vector<ActivityTest::LengthEntry> lengths;
        Bytes record;           // as far as the data goes
        std::uint8_t tag;
        unsigned int fieldOffset;  // in the record, of the field that could not be read
    };
    // The expected position is start + fieldOffset - 1. For example, the state change has 5 bytes,
    // so its 4-byte time at offset 3 cannot be read, and the failure is reported at start + 2. The
    // unknown record longer than the data has offset 1 and is reported at start itself.
    const std::vector<Case> cases = {
        {"state change without its time", 8, {}, {0x21, 1, 0, 0x10, 0x20}, 0x21, 3},
        {"update in the middle of its speed value", 7, {}, Bytes(20, 0x22), 0x22, 19},
        {"version 6 update in its increment", 6, {}, Bytes(24, 0x22), 0x22, 23},
        {"summary in its skipped bytes", 5, {}, {0x27, 0, 0}, 0x27, 3},
        {"summary without its version 8 word", 8, {}, {0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7}, 0x27, 12},
        {"location accuracy without its version 4 word", 4, {}, Bytes(19, 0x23), 0x23, 18},
        {"a header in the middle, in its texts", 8, {}, Bytes(60, 0x20), 0x20, 60},
        {"the tag alone", 8, {}, {0x41}, 0x41, 1},
        {"an unknown record longer than the data", 8, {{0x50, 6}}, {0x50, 1, 2, 3, 4}, 0x50, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActivityFileWriter writer(headerOf(c.version, c.lengths));
        writer.raw(stateChangeBytes());
        const unsigned int start = writer.position();
        writer.raw(c.record);
        EXPECT_EQ(failureOf(writer.bytes()), "Workout invalid. Unknown packet type " + std::to_string(c.tag) + " at "
                                                 + std::to_string(start + c.fieldOffset - 1) + " of "
                                                 + std::to_string(writer.size()));
    }
}

// --- Fix-ups ------------------------------------------------------------------------------

Bytes caloriesRecord(std::uint8_t tag, std::uint16_t calories)
{
    Packet p = ActivityFileWriter::packet(tag);
    switch (tag)
    {
    case Tag::WORKOUT_UPDATE: p.workoutUpdate.calories = calories; break;
    case Tag::SWIM_STROKES: p.swimStrokes.calories = calories; break;
    case Tag::GYM_PROGRESS_UPDATE: p.gymProgressUpdate.calories = calories; break;
    case Tag::LAP_COMPLETION: p.lapCompletion.calories = calories; break;
    case Tag::TREADMILL_UPDATE: p.treadmillUpdate.calories = calories; break;
    case Tag::INTERVAL_STAGE_END: p.intervalStageEnd.calories = calories; break;
    case Tag::VELO_PROGRESS_UPDATE: p.veloProgressUpdate.calories = calories; break;
    case Tag::SWIM_WORKOUT: p.swimWorkout.calories = calories; break;
    case Tag::WORKOUT_SUMMARY: p.workoutSummary.calories = calories; break;
    }
    return ActivityFileWriter::encode(p, 8);
}

// Returns 0 for tags without a calories field, so the two switches must list the same tags.
std::uint16_t caloriesOf(const Packet& p)
{
    switch (p.tag())
    {
    case Tag::WORKOUT_UPDATE: return p.workoutUpdate.calories;
    case Tag::SWIM_STROKES: return p.swimStrokes.calories;
    case Tag::GYM_PROGRESS_UPDATE: return p.gymProgressUpdate.calories;
    case Tag::LAP_COMPLETION: return p.lapCompletion.calories;
    case Tag::TREADMILL_UPDATE: return p.treadmillUpdate.calories;
    case Tag::INTERVAL_STAGE_END: return p.intervalStageEnd.calories;
    case Tag::VELO_PROGRESS_UPDATE: return p.veloProgressUpdate.calories;
    case Tag::SWIM_WORKOUT: return p.swimWorkout.calories;
    case Tag::WORKOUT_SUMMARY: return p.workoutSummary.calories;
    }
    return 0;
}

// Starts at 1 to skip the header packet.
std::vector<int> caloriesRead(const Bytes& bytes)
{
    std::vector<int> calories;
    const auto file = readFile(bytes);
    for (int i = 1; i < file.getPacketCount(); ++i)
        calories.push_back(caloriesOf(file.getPacket(i)));
    return calories;
}

TEST(ActivityFileFixUps, CaloriesOfUpdatesNeverGoDown)
{
    ActivityFileWriter writer(headerOf(8));
    for (std::uint16_t calories : {100, 90, 120})
        writer.raw(caloriesRecord(Tag::WORKOUT_UPDATE, calories));
    writer.raw(caloriesRecord(Tag::LAP_COMPLETION, 95));
    // 90 after 100 is raised to 100. The lap's 95 comes after 120 and is read as 120, so laps
    // share the maximum with updates.
    EXPECT_EQ(caloriesRead(writer.bytes()), (std::vector<int>{100, 100, 120, 120}));
}

// One running maximum is shared by some tags and not by others.
TEST(ActivityFileFixUps, CaloriesShareOneMaximumAcrossTags)
{
    struct Case
    {
        std::uint8_t tag;
        bool shared;
    };
    // Shared tags read 200, 200, 250, 250: the tag's 150 is raised to the update's 200, and the
    // later update's 220 is raised to the tag's 250. Unshared tags read back unchanged as 200,
    // 150, 250, 220.
    const std::vector<Case> cases = {
        {Tag::SWIM_STROKES, true},       {Tag::GYM_PROGRESS_UPDATE, true}, {Tag::LAP_COMPLETION, true},
        {Tag::TREADMILL_UPDATE, true},   {Tag::INTERVAL_STAGE_END, true},  {Tag::VELO_PROGRESS_UPDATE, true},
        {Tag::SWIM_WORKOUT, false},      {Tag::WORKOUT_SUMMARY, false},
    };
    for (const Case& c : cases)
    {
        ActivityFileWriter writer(headerOf(8));
        writer.raw(caloriesRecord(Tag::WORKOUT_UPDATE, 200))
            .raw(caloriesRecord(c.tag, 150))
            .raw(caloriesRecord(c.tag, 250))
            .raw(caloriesRecord(Tag::WORKOUT_UPDATE, 220));
        const std::vector<int> expected =
            c.shared ? std::vector<int>{200, 200, 250, 250} : std::vector<int>{200, 150, 250, 220};
        EXPECT_EQ(caloriesRead(writer.bytes()), expected) << "tag " << int(c.tag);
    }
}

TEST(ActivityFileFixUps, ImpossibleHeartRatesHoldTheLastGoodOne)
{
    ActivityFileWriter writer(headerOf(8));
    for (std::uint8_t rate : {0, 80, 255, 0, 90, 250, 251})
        writer.heartRate(rate, 1);
    const auto file = readFile(writer.bytes());
    std::vector<int> rates;
    for (int i = 1; i < file.getPacketCount(); ++i)
        rates.push_back(file.getPacket(i).heartRateValue.heartRate);
    // 255, 251 and the 0 after 80 are replaced by the last accepted rate. 250 is kept. The first 0
    // stays 0 because no earlier rate exists to hold.
    EXPECT_EQ(rates, (std::vector<int>{0, 80, 80, 80, 90, 250, 250}));
}

TEST(ActivityFileFixUps, TimeChangesMoveTheHeaderClock)
{
    Header header = headerOf(8);
    header.firstTimeStamp = 1400000000;
    header.watchTime = 1400000000;
    header.utcOffset = 7200;
    ActivityFileWriter writer(header);
    writer.raw(stateChangeBytes()).timeChange(1400003600, 3600).raw(stateChangeBytes()).timeChange(-10, -18000);
    const auto file = readFile(writer.bytes());

    // Only the last time change counts here: its time of -10 and offset of -18000 replace the
    // header's, while firstTimeStamp is left alone.
    EXPECT_EQ(file.getWatchInfo().watchTime.getSeconds(), -10);
    EXPECT_EQ(file.getWatchInfo().utcOffset, -18000);
    EXPECT_EQ(file.getWatchInfo().firstTimeStamp.getSeconds(), 1400000000);
    EXPECT_EQ(tagsOf(file), (std::vector<int>{Tag::WATCH_INFO, Tag::STATE_CHANGE, Tag::TIME_CHANGE,
                                               Tag::STATE_CHANGE, Tag::TIME_CHANGE}));
    // Packet 0 keeps the written offset of 7200; only the file's watch info is moved.
    EXPECT_EQ(file.getPacket(0).watchInfo.utcOffset, 7200);
}
}
