/*
 * Tests the helpers that name and rank watch files by their 32-bit ids: id text written as "0x"
 * plus eight lower-case hex digits and parsed back, fixed names of well-known files, a priority
 * per id, the rules for which files to read, and the classification of an id text into a Kind.
 * Priorities are expected to agree whether asked by number or by id text, and text that is no id
 * gets the lowest priority instead of an error. Classification depends on the letter case of the
 * text, so the same id in upper and lower case can land in different kinds.
 */
#include "Tether/FitnessFileInfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

// GetIdText always pads to eight digits. NumberToText pads only to the width given, where 0 means
// none, and writes base 10 without a prefix.
TEST(FitnessFileInfoTest, WritesIdsAsPaddedLowerCaseHex)
{
    EXPECT_EQ(FitnessFileInfo::GetIdText(0x0091000a), "0x0091000a");
    EXPECT_EQ(FitnessFileInfo::GetIdText(0), "0x00000000");
    EXPECT_EQ(FitnessFileInfo::GetIdText(0xFFFFFFFF), "0xffffffff");
    EXPECT_EQ(FitnessFileInfo::NumberToText(0x4c040000, 16, 0), "0x4c040000");
    EXPECT_EQ(FitnessFileInfo::NumberToText(0, 16, 0), "0x0");
    EXPECT_EQ(FitnessFileInfo::NumberToText(0xB0, 16, 4), "0x00b0");
    EXPECT_EQ(FitnessFileInfo::NumberToText(1100, 10, 0), "1100");
}

TEST(FitnessFileInfoTest, ReadsIdTextsBackAndRefusesOtherTexts)
{
    EXPECT_EQ(FitnessFileInfo::TextToId("0x0091000a"), 0x0091000Au);
    EXPECT_EQ(FitnessFileInfo::TextToId("0x0091000A"), 0x0091000Au);
    EXPECT_EQ(FitnessFileInfo::TextToId("91000a"), 0x0091000Au);
    // Refused: empty text, a bare prefix, a non-hex digit, nine digits, a leading space and a
    // sign. Each throws std::domain_error naming the input.
    for (const char* bad : {"", "0x", "/api/version", "0x12g4", "0x123456789", " 0x1", "-1"})
    {
        try
        {
            FitnessFileInfo::TextToId(bad);
            ADD_FAILURE() << "accepted " << bad;
        }
        catch (const std::domain_error& e)
        {
            EXPECT_EQ(std::string(e.what()), std::string("Failed to convert string to number: ") + bad);
        }
    }
}

TEST(FitnessFileInfoTest, NamesTheWellKnownFiles)
{
    EXPECT_EQ(FitnessFileInfo::getReprocessWorkoutName(), "0x0091ffff");
    EXPECT_EQ(FitnessFileInfo::getDecodedEphemerisName(), "0x00010101");
    EXPECT_EQ(FitnessFileInfo::getCourseSummaryName(), "0x00b00000");
    EXPECT_EQ(FitnessFileInfo::getRecentCoursesName(), QStringLiteral("0x00b00004"));
    EXPECT_EQ(FitnessFileInfo::getGolfFilePrefix(), QStringLiteral("0x00b0"));
    EXPECT_EQ(FitnessFileInfo::getGolfPayloadName(), "0x00b00005");
    EXPECT_EQ(FitnessFileInfo::getGolfFixMapsName(), "0x00f21111");
    EXPECT_EQ(FitnessFileInfo::getManifestName(), "0x00020005");
    EXPECT_EQ(FitnessFileInfo::getRestRequestName(), "0x00890000");
    EXPECT_EQ(FitnessFileInfo::getRestResponseName(), "0x00890001");
    // The preferences name alone is written with upper-case hex digits.
    EXPECT_EQ(FitnessFileInfo::getPreferencesName(), QStringLiteral("0x00F20000"));
}

struct PriorityCase
{
    unsigned int id;
    int priority;
};

std::ostream& operator<<(std::ostream& out, const PriorityCase& c)
{
    return out << FitnessFileInfo::GetIdText(c.id);
}

class FilePriorityTest : public ::testing::TestWithParam<PriorityCase>
{
};

// The numeric and textual lookups must agree. A listed id beats its neighbours: 0x00A10000 gives
// 7010 while 0x00A10001 gives 7000, and 0x00F20000 gives 1000 while 0x00F20001 gives 8020.
// Unlisted ids such as 0x00420000 get 10000000.
TEST_P(FilePriorityTest, ExactIdBeforeTypeBeforeDefault)
{
    EXPECT_EQ(FitnessFileInfo::GetPriority(GetParam().id), GetParam().priority);
    EXPECT_EQ(FitnessFileInfo::GetPriority(FitnessFileInfo::GetIdText(GetParam().id)), GetParam().priority);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilePriorityTest,
    ::testing::Values(PriorityCase{0x00010099, 1000}, PriorityCase{0x00013000, 1000}, PriorityCase{0x00F20000, 1000},
                      PriorityCase{0x00850000, 1100}, PriorityCase{0x00020005, 1100}, PriorityCase{0x00020001, 1200},
                      PriorityCase{0x00000012, 1300}, PriorityCase{0x00F21111, 2000}, PriorityCase{0x00B00005, 2020},
                      PriorityCase{0x00B00000, 2030}, PriorityCase{0x00010100, 2100}, PriorityCase{0x00010104, 2104},
                      PriorityCase{0x00A10000, 7010}, PriorityCase{0x00A20000, 7020}, PriorityCase{0x00B00007, 2010},
                      PriorityCase{0x00910005, 4100}, PriorityCase{0x00B10003, 4101}, PriorityCase{0x00830001, 4500},
                      PriorityCase{0x00840001, 4600}, PriorityCase{0x00F00001, 7050}, PriorityCase{0x00710000, 9000},
                      PriorityCase{0x00810100, 9110}, PriorityCase{0x00A60001, 10000000},
                      PriorityCase{0x00F10100, 10000000}, PriorityCase{0x00A30000, 7000},
                      PriorityCase{0x00A10001, 7000}, PriorityCase{0x00C20000, 8020}, PriorityCase{0x00FF0000, 8020},
                      PriorityCase{0x00F20001, 8020}, PriorityCase{0x00420000, 10000000},
                      PriorityCase{0x00800000, 10000000}, PriorityCase{0x00010101, 10000000},
                      PriorityCase{0x01000000, 10000000}));

TEST(FitnessFileInfoTest, TextThatIsNoIdHasTheLowestPriority)
{
    // Text that TextToId would refuse gets the default 10000000 here instead of an exception.
    EXPECT_EQ(FitnessFileInfo::GetPriority(std::string("/api/version")), 10000000);
    EXPECT_EQ(FitnessFileInfo::GetPriority(std::string("0x00910005")), 4100);
}

TEST(FitnessFileInfoTest, PrioritiesAreSoundWhenFirstAskedFromManyThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> results(8, 0);
    // Each thread writes only its own element, and all are joined before the results are read.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = FitnessFileInfo::GetPriority(0x00B00005); });
    for (std::thread& t : threads)
        t.join();
    for (int r : results)
        EXPECT_EQ(r, 2020);
}

struct ReadCase
{
    unsigned int id;
    bool read;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << FitnessFileInfo::GetIdText(c.id); }

class ShouldReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ShouldReadTest, FollowsTheReadRules)
{
    // Several blocks switch at 0x100: 0x00810000 to 0x008100FF are not read but 0x00810100 is, and
    // the same holds for 0x0083, 0x0084 and 0x00F1. The 0x00B0 block is read only for 0x00B00000.
    EXPECT_EQ(FitnessFileInfo::ShouldRead(GetParam().id), GetParam().read) << std::hex << GetParam().id;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShouldReadTest,
    ::testing::Values(ReadCase{0x00020001, true}, ReadCase{0x00013000, true}, ReadCase{0x00010099, true},
                      ReadCase{0x00020005, true}, ReadCase{0x00010100, false}, ReadCase{0x0080FFFF, false},
                      ReadCase{0x00810000, false}, ReadCase{0x00810001, false}, ReadCase{0x008100FF, false},
                      ReadCase{0x00810100, true}, ReadCase{0x00830001, false}, ReadCase{0x00830100, true},
                      ReadCase{0x00840010, false}, ReadCase{0x00840100, true}, ReadCase{0x00F10005, false},
                      ReadCase{0x00F10100, true}, ReadCase{0x00860000, false}, ReadCase{0x0087FFFF, false},
                      ReadCase{0x00880001, false}, ReadCase{0x00F00001, false}, ReadCase{0x00B00000, true},
                      ReadCase{0x00B00001, false}, ReadCase{0x00B00005, false}, ReadCase{0x00B20000, false},
                      ReadCase{0x00B3FFFF, false}, ReadCase{0x00BAF00D, false}, ReadCase{0x00BCBAF0, false},
                      ReadCase{0x00CAF00D, false}, ReadCase{0x00DAF00D, false}, ReadCase{0x00A60000, false},
                      ReadCase{0x00A6FFFF, false}, ReadCase{0x00A80001, false}, ReadCase{0x00910003, true},
                      ReadCase{0x00B10000, true}, ReadCase{0x00F20000, true}, ReadCase{0x00850000, true},
                      ReadCase{0x00890001, true}, ReadCase{0x00A70000, true}));

TEST(FitnessFileInfoTest, RecognisesHealthAndStepFiles)
{
    // The LifeQ range is 0x00A60000 to 0x00A6FFFF inclusive. Step files are recognised only from
    // lower-case text.
    EXPECT_FALSE(FitnessFileInfo::IsLifeQ(0x00A5FFFF));
    EXPECT_TRUE(FitnessFileInfo::IsLifeQ(0x00A60000));
    EXPECT_TRUE(FitnessFileInfo::IsLifeQ(0x00A6FFFF));
    EXPECT_FALSE(FitnessFileInfo::IsLifeQ(0x00A70000));

    EXPECT_TRUE(FitnessFileInfo::isStepFile(QStringLiteral("0x00b10000")));
    EXPECT_TRUE(FitnessFileInfo::isStepFile(QStringLiteral("0x00b1ffff")));
    EXPECT_FALSE(FitnessFileInfo::isStepFile(QStringLiteral("0x00B10000")));
    EXPECT_FALSE(FitnessFileInfo::isStepFile(QStringLiteral("0x00b00000")));
}

struct KindCase
{
    const char* id;
    FitnessFileInfo::Kind kind;
};

std::ostream& operator<<(std::ostream& out, const KindCase& c) { return out << c.id; }

class KindTest : public ::testing::TestWithParam<KindCase>
{};

TEST_P(KindTest, TellsAFileByItsIdAndItsCase)
{
    // The text is classified as given. An upper-case "0X" prefix gives Other, upper-case digits
    // still give UnknownFile and Preferences but Other for steps and LifeQ, and the four-digit
    // "0x0091" still counts as Activity.
    EXPECT_EQ(FitnessFileInfo::kindOf(QString::fromLatin1(GetParam().id)), GetParam().kind);
}

using K = FitnessFileInfo::Kind;
INSTANTIATE_TEST_SUITE_P(Ids, KindTest,
                         ::testing::Values(KindCase{"0x00910001", K::Activity}, KindCase{"0x0091ffff", K::Activity},
                                           KindCase{"0X00910001", K::Other}, KindCase{"0x00920001", K::DiagnosticsFile},
                                           KindCase{"0x00ffffff", K::UnknownFile},
                                           KindCase{"0x00FFFFFF", K::UnknownFile}, KindCase{"0x00020001", K::Ephemeris},
                                           KindCase{"0x00850000", K::Settings}, KindCase{"0x00f20000", K::Preferences},
                                           KindCase{"0x00F20000", K::Preferences}, KindCase{"0x00f21111", K::Other},
                                           KindCase{"0x00013000", K::CrashReport}, KindCase{"0x00ab0001", K::WatchLog},
                                           KindCase{"0x00010099", K::Diagnostics}, KindCase{"0x00020005", K::Manifest},
                                           KindCase{"0x00b00000", K::CourseSummary}, KindCase{"0x00b00004", K::Other},
                                           KindCase{"0x00b10002", K::StepFile}, KindCase{"0x00B10002", K::Other},
                                           KindCase{"0x00a60007", K::LifeQ}, KindCase{"0x00A60007", K::Other},
                                           KindCase{"", K::Other}, KindCase{"0x0091", K::Activity}));
