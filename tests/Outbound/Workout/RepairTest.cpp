#include "Outbound/Workout/RepairWorkout.h"
#include "Outbound/Workout/TimeLayer.h"
#include "Outbound/Workout/WorkoutException.h"
#include "Outbound/Workout/WorkoutFile.h"
#include "support/activity/ActivityScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace Tag = Workout::Tag;
using ActivityTest::ActivityFileWriter;
using ActivityTest::ActivityScenario;
using ActivityTest::ScenarioSettings;
using Bytes = std::vector<unsigned char>;

// The repair compares times with "now"; a month after the scenarios' default start.
constexpr std::int64_t NOW = 1400000000 + 30 * 86400;
constexpr std::uint32_t START_2013 = 1356998400;  // 2013-01-01 00:00:00 UTC

// Bytes that no record starts with.
const Bytes GARBAGE = {0x99, 0x98, 0x00};

void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t getU32(const Bytes& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[offset + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

void putFloat(Bytes& bytes, std::size_t offset, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(bytes, offset, bits);
}

Bytes& operator+=(Bytes& left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Bytes operator+(Bytes left, const Bytes& right) { return left += right; }

// A file cut into its records by the writer's record sizes, so that a case can change, damage
// or leave out whole records. Only files without length entries are cut.
struct Image
{
    Bytes header;
    std::vector<Bytes> records;

    static Image of(const Bytes& file, int version)
    {
        Image image;
        std::size_t position = ActivityFileWriter::recordSize(Tag::WATCH_INFO, version);
        image.header.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(position));
        while (position < file.size())
        {
            const std::size_t size = ActivityFileWriter::recordSize(file[position], version);
            image.records.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(position),
                                       file.begin() + static_cast<std::ptrdiff_t>(position + size));
            position += size;
        }
        return image;
    }

    // The file without the records from..to-1.
    Bytes without(std::size_t from, std::size_t to) const
    {
        Bytes bytes = header;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (i < from || i >= to)
                bytes += records[i];
        return bytes;
    }
    Bytes bytes() const { return without(0, 0); }

    // The file with raw bytes in front of a record.
    Bytes with(std::size_t before, const Bytes& inserted) const
    {
        Bytes bytes = without(before, records.size());
        bytes += inserted;
        for (std::size_t i = before; i < records.size(); ++i)
            bytes += records[i];
        return bytes;
    }

    std::size_t offsetOf(std::size_t record) const { return without(record, records.size()).size(); }

    std::vector<std::size_t> indicesOf(std::uint8_t tag) const
    {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i][0] == tag)
                indices.push_back(i);
        return indices;
    }
};

// Twelve seconds of running: record 0 starts the workout, then each second an update, its
// accuracy and a heart rate; the file ends with the ENDED change and the summary.
Image runningImage(int version = 8)
{
    ScenarioSettings settings;
    settings.version = version;
    ActivityScenario run(settings);
    run.start(ActivityTest::RUNNING).move(12).end();
    return Image::of(run.bytes(), version);
}

std::size_t update(std::size_t second) { return 1 + 3 * second; }
std::size_t accuracy(std::size_t second) { return update(second) + 1; }

// Offsets in a version 8 WORKOUT_UPDATE.
constexpr std::size_t UPDATE_TIME = 13;
constexpr std::size_t UPDATE_DISTANCE = 23;

struct Outcome
{
    bool repaired;
    Bytes bytes;  // the file the repair describes
    std::ptrdiff_t offset;
};

Outcome repairOf(Bytes& buffer)
{
    Workout::RepairWorkout repair(buffer.data(), static_cast<unsigned int>(buffer.size()));
    Outcome outcome;
    outcome.repaired = repair.repair();
    outcome.offset = repair.getData() - buffer.data();
    outcome.bytes.assign(repair.getData(), repair.getData() + repair.getStream().getSize());
    return outcome;
}

class RepairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Util::TimeLayer::setClock([] { return NOW; });
    }
    void TearDown() override { Util::TimeLayer::setClock(nullptr); }

    // The repair succeeds, gives exactly the expected file, and that file reads again.
    static void expectRepaired(Bytes damaged, const Bytes& expected, std::ptrdiff_t offset = 0)
    {
        const Outcome outcome = repairOf(damaged);
        ASSERT_TRUE(outcome.repaired);
        EXPECT_EQ(outcome.offset, offset);
        EXPECT_EQ(outcome.bytes.size(), expected.size());
        EXPECT_EQ(outcome.bytes, expected);
        EXPECT_NO_THROW(Workout::WorkoutFile(outcome.bytes.data(), static_cast<unsigned int>(outcome.bytes.size())));
    }
};
}

TEST_F(RepairTest, CutsEachKindOfDamageBackToThePlausibleRecords)
{
    struct Case
    {
        const char* name;
        // Changes records (the expected file keeps such changes) and returns the damaged bytes.
        std::function<Bytes(Image&)> damage;
        std::size_t dropFrom;  // records the repair must leave out: dropFrom..dropTo-1
        std::size_t dropTo;
        std::ptrdiff_t offset;
    };
    const std::size_t end = 39;
    const Case cases[] = {
        {"undamaged", [](Image& f) { return f.bytes(); }, 0, 0, 0},
        {"stray leading byte", [](Image& f) { return Bytes{0x5A} + f.bytes(); }, 0, 0, 1},
        {"truncated last record",
         [](Image& f) {
             Bytes bytes = f.bytes();
             bytes.resize(bytes.size() - 3);
             return bytes;
         },
         end - 1, end, 0},
        {"garbage with decoy tags",
         [](Image& f) {
             // A record-shaped update with a plausible time but no accuracy after it, and lone
             // update and accuracy tags.
             auto decoy = ActivityFileWriter::packet(Tag::WORKOUT_UPDATE);
             decoy.workoutUpdate.time = getU32(f.records[update(6)], UPDATE_TIME);
             const Bytes garbage = Bytes{0x99, Tag::WORKOUT_UPDATE, 0x00, Tag::LOCATION_ACCURACY}
                                   + ActivityFileWriter::encode(decoy, 8) + Bytes{0x99};
             return f.with(update(6), garbage);
         },
         0, 0, 0},
        {"overwritten bytes",
         [](Image& f) {
             // From the accuracy of second 4 into the head of the update of second 5.
             Bytes bytes = f.bytes();
             const std::size_t from = f.offsetOf(accuracy(4));
             std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(f.offsetOf(update(5)) + 5), 0xEE);
             return bytes;
         },
         accuracy(4), update(6), 0},
        // The first update, so that no earlier time hides the bounds.
        {"time at the current second",
         [](Image& f) {
             putU32(f.records[update(0)], UPDATE_TIME, static_cast<std::uint32_t>(NOW));
             return f.bytes();
         },
         update(0), update(1), 0},
        {"time at the start of 2013",
         [](Image& f) {
             putU32(f.records[update(0)], UPDATE_TIME, START_2013);
             return f.bytes();
         },
         update(0), update(1), 0},
        {"times jump by an hour for good",
         [](Image& f) {
             // The update of second 6 comes exactly one hour after that of second 5.
             for (std::size_t second = 6; second < 12; ++second)
                 putU32(f.records[update(second)], UPDATE_TIME,
                        getU32(f.records[update(second)], UPDATE_TIME) + 3599);
             return f.bytes();
         },
         update(6), end, 0},
        {"negative distance",
         [](Image& f) {
             putFloat(f.records[update(6)], UPDATE_DISTANCE, -1.0f);
             return f.bytes();
         },
         update(6), update(7), 0},
        {"distance not a number",
         [](Image& f) {
             putFloat(f.records[update(6)], UPDATE_DISTANCE, std::numeric_limits<float>::quiet_NaN());
             return f.bytes();
         },
         update(6), update(7), 0},
        {"update without a time",
         [](Image& f) {
             putU32(f.records[update(6)], UPDATE_TIME, 0xFFFFFFFF);
             return f.bytes();
         },
         0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image = runningImage();
        ASSERT_EQ(image.records.size(), end);
        const Bytes damaged = c.damage(image);
        expectRepaired(damaged, image.without(c.dropFrom, c.dropTo), c.offset);
    }
}

// After garbage the repair resumes at the first record that fits the sport's pattern; here the
// first candidate is spoilt so that it must be passed over, the next is at the pattern's limits.
TEST_F(RepairTest, ResumesAtTheNextRecordThatFitsTheSportsPattern)
{
    using Alter = std::function<void(Image&, std::size_t)>;
    const Alter gpsSpoil = [](Image& f, std::size_t candidate) { f.records[candidate + 1][17] = 4; };
    // The accuracy three records after its update, two bytes at the ends of the range.
    const Alter gpsEdge = [](Image& f, std::size_t candidate) {
        const Bytes heartRate = f.records[candidate + 2];
        f.records.insert(f.records.begin() + static_cast<std::ptrdiff_t>(candidate + 1), 2, heartRate);
        f.records[candidate + 3][14] = 0xFF;  // -1
        f.records[candidate + 3][17] = 3;
    };
    // A time no later than the last kept one.
    const Alter timeSpoil = [](Image& f, std::size_t candidate) {
        const auto timed = f.indicesOf(f.records[candidate][0]);
        putU32(f.records[candidate], 1, getU32(f.records[timed[2]], 1));
    };
    struct Case
    {
        const char* name;
        std::function<void(ActivityScenario&)> record;
        std::uint8_t tag;  // of the records the pattern resumes at
        Alter spoil;
        Alter edge;
    };
    const auto outdoor = [](std::uint8_t sport) {
        return [sport](ActivityScenario& s) { s.start(sport).move(8).end(); };
    };
    const Case cases[] = {
        {"running", outdoor(ActivityTest::RUNNING), Tag::WORKOUT_UPDATE, gpsSpoil, gpsEdge},
        {"cycling", outdoor(ActivityTest::CYCLING), Tag::WORKOUT_UPDATE, gpsSpoil, gpsEdge},
        {"freestyle", outdoor(ActivityTest::FREESTYLE), Tag::WORKOUT_UPDATE, gpsSpoil, gpsEdge},
        {"hiking", outdoor(ActivityTest::HIKING), Tag::WORKOUT_UPDATE, gpsSpoil, gpsEdge},
        {"swimming", [](ActivityScenario& s) { s.start(ActivityTest::SWIMMING).swim(3, 3, 12).end(); },
         Tag::SWIM_WORKOUT, [](Image& f, std::size_t candidate) { f.records[candidate][10] = 6; },
         [](Image& f, std::size_t candidate) { f.records[candidate][10] = 5; }},
        {"treadmill", [](ActivityScenario& s) { s.start(ActivityTest::TREADMILL).treadmill(8).end(); },
         Tag::TREADMILL_UPDATE, timeSpoil, nullptr},
        {"gym", [](ActivityScenario& s) { s.start(ActivityTest::GYM).gym(8).end(); }, Tag::GYM_PROGRESS_UPDATE,
         timeSpoil, nullptr},
        {"indoor bike", [](ActivityScenario& s) { s.start(ActivityTest::VELO).velo(8).end(); },
         Tag::VELO_PROGRESS_UPDATE, timeSpoil, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActivityScenario scenario;
        c.record(scenario);
        Image image = Image::of(scenario.bytes(), 8);
        const auto timed = image.indicesOf(c.tag);
        ASSERT_GE(timed.size(), 5u);
        c.spoil(image, timed[3]);
        if (c.edge)
            c.edge(image, timed[4]);
        expectRepaired(image.with(timed[3], GARBAGE), image.without(timed[3], timed[4]));
    }
}

TEST_F(RepairTest, GivesUpWithTheBytesUntouched)
{
    const auto damagedOutdoor = [](std::uint8_t sport) {
        ActivityScenario s;
        s.start(sport).move(3);
        s.writer().raw(GARBAGE);
        s.move(3).end();
        return s.bytes();
    };
    struct Case
    {
        const char* name;
        Bytes file;
    };
    ActivityScenario noStart;
    noStart.ready(ActivityTest::RUNNING).move(3);
    noStart.writer().raw(GARBAGE);
    noStart.move(3);
    ActivityScenario damagedBeforeStart;
    damagedBeforeStart.ready(ActivityTest::RUNNING);
    damagedBeforeStart.writer().raw(GARBAGE);
    damagedBeforeStart.start(ActivityTest::RUNNING).move(3);
    Bytes shortHeader = ActivityFileWriter::encodeHeader(ActivityTest::Header());
    shortHeader.resize(100);

    const Case cases[] = {
        {"GPS swimming", damagedOutdoor(ActivityTest::GPS_SWIMMING)},
        {"triathlon", damagedOutdoor(ActivityTest::TRIATHLON)},
        {"triathlon transition", damagedOutdoor(ActivityTest::TRIATHLON_TRANSITION)},
        {"sport 6", damagedOutdoor(6)},
        {"sport 12", damagedOutdoor(12)},
        {"no workout start", noStart.bytes()},
        {"damaged before the workout start", damagedBeforeStart.bytes()},
        {"header cut short", shortHeader},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.file;
        EXPECT_FALSE(repairOf(buffer).repaired);
        EXPECT_EQ(buffer, c.file);
    }
}

TEST_F(RepairTest, RefusesAFileWithoutAHeaderOrOfAnUnknownVersion)
{
    ScenarioSettings newer;
    newer.version = 9;
    ActivityScenario future(newer);
    future.start(ActivityTest::RUNNING).move(2);
    struct Case
    {
        const char* name;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"two stray bytes", Bytes{0x5A, 0x5A} + runningImage().bytes(), "Workout invalid. No WATCH INFO found"},
        {"version 9", future.bytes(), "Workout invalid. Version 9 not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.file;
        try
        {
            repairOf(buffer);
            ADD_FAILURE() << "no exception";
        }
        catch (const Workout::InvalidWorkoutException& error)
        {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(buffer, c.file);
    }
}

// Indoor records carry the watch's local time: east of UTC a file finished minutes ago holds
// local times later than UTC "now", which must not make them look like times to come.
TEST_F(RepairTest, KeepsTheRecordsOfARecentTreadmillRunEastOfUtc)
{
    ScenarioSettings settings;
    settings.startUtc = static_cast<std::uint32_t>(NOW - 900);
    settings.utcOffset = 7200;
    ActivityScenario scenario(settings);
    scenario.start(ActivityTest::TREADMILL).treadmill(600).end();
    const Image image = Image::of(scenario.bytes(), 8);
    const auto timed = image.indicesOf(Tag::TREADMILL_UPDATE);

    expectRepaired(image.with(timed[300], GARBAGE), image.bytes());
}

// The swim's records carry local time, the bike's and run's GPS updates UTC; with the watch
// east of, at or west of UTC the GPS updates must still follow the swim.
TEST_F(RepairTest, KeepsTheBikeAndRunOfATriathlonThatStartsWithASwim)
{
    for (const std::int32_t offset : {7200, 0, -18000})
    {
        SCOPED_TRACE(offset);
        ScenarioSettings settings;
        settings.utcOffset = offset;
        ActivityScenario scenario(settings);
        scenario.start(ActivityTest::SWIMMING).swim(4, 3, 12);
        scenario.start(ActivityTest::CYCLING).move(10);
        scenario.start(ActivityTest::RUNNING).move(10).end();
        const Image image = Image::of(scenario.bytes(), 8);
        const auto swims = image.indicesOf(Tag::SWIM_WORKOUT);

        expectRepaired(image.with(swims[2], GARBAGE), image.bytes());
    }
}

// Below version 7 a 16-bit field sits in front of the update's time; the GPS pattern must read
// the time where the file's version puts it.
TEST_F(RepairTest, ResumesAtAGpsUpdateInEveryLayout)
{
    for (const int version : {2, 5, 6, 7, 8})
    {
        SCOPED_TRACE(version);
        const Image image = runningImage(version);
        expectRepaired(image.with(update(6), GARBAGE), image.bytes());
    }
}

// The lower time bound is made on first use; two exports may get there at once.
TEST_F(RepairTest, TwoRepairsAtOnceBothSucceed)
{
    const Image image = runningImage();
    const Bytes damaged = image.with(update(6), GARBAGE);
    Outcome outcomes[2];
    std::thread first([&] {
        Bytes buffer = damaged;
        outcomes[0] = repairOf(buffer);
    });
    std::thread second([&] {
        Bytes buffer = damaged;
        outcomes[1] = repairOf(buffer);
    });
    first.join();
    second.join();
    for (const Outcome& outcome : outcomes)
    {
        EXPECT_TRUE(outcome.repaired);
        EXPECT_EQ(outcome.bytes, image.bytes());
    }
}
