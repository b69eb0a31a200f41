/*
 * Tests WorkoutStrings, which maps codes to names in separate tables for record tags, workout
 * states, sports and training types. A code without an entry comes back as "UNKNOWN n" with n in
 * decimal, except sport 99, which is "DEFAULT_SPORT". The tables are static: objects can be
 * created and destroyed without rebuilding them, and lookups also work through static calls. A
 * death test fills the tables for the first time from eight threads at once, inside a fresh child
 * process, and checks that every thread sees the right names.
 */
#include "Outbound/Workout/WorkoutStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Workout::WorkoutStrings;

namespace
{
// Indexed by sport code 0 to 11; code 6 has no name, so it reads "UNKNOWN 6" like any unknown
// code.
const char* const sportNames[] = {"RUNNING",   "CYCLING",  "SWIMMING", "GPS_SWIMMING", "TRIATHLON", "TRIATHLON_TRANSITION",
                                  "UNKNOWN 6", "TREADMILL", "FREESTYLE", "GYM",        "HIKING",    "VELO"};
}

TEST(WorkoutStringsTest, SportNames)
{
    const WorkoutStrings strings;
    for (int code = 0; code <= 11; ++code)
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(strings.sportName(code), sportNames[code]);
    }
    EXPECT_EQ(strings.sportName(99), "DEFAULT_SPORT");
    EXPECT_EQ(strings.sportName(-1), "UNKNOWN -1");
    EXPECT_EQ(strings.sportName(12), "UNKNOWN 12");
    EXPECT_EQ(strings.sportName(100), "UNKNOWN 100");
}

TEST(WorkoutStringsTest, EachTableHasItsOwnNames)
{
    struct Case
    {
        WorkoutStrings::Table table;
        int code;
        const char* name;
    };
    // Codes with no entry fall back to a decimal number: 0x2C gives "UNKNOWN 44" and 0x42 gives
    // "UNKNOWN 66".
    const Case cases[] = {
        {WorkoutStrings::RecordTags, 0x20, "WATCH_INFO"},
        {WorkoutStrings::RecordTags, 0x2B, "WHEEL_SIZE"},
        {WorkoutStrings::RecordTags, 0x2C, "UNKNOWN 44"},
        {WorkoutStrings::RecordTags, 0x2D, "TRAINING"},
        {WorkoutStrings::RecordTags, 0x41, "GYM_PROGRESS_UPDATE"},
        {WorkoutStrings::RecordTags, 0x42, "UNKNOWN 66"},
        {WorkoutStrings::WorkoutStates, 1, "IN_WORKOUT"},
        {WorkoutStrings::WorkoutStates, 51, "AUTO_IN_WORKOUT"},
        {WorkoutStrings::WorkoutStates, 52, "AUTO_PAUSED"},
        {WorkoutStrings::WorkoutStates, 4, "UNKNOWN 4"},
        {WorkoutStrings::Sports, 1, "CYCLING"},
        {WorkoutStrings::TrainingTypes, 0, "DISTANCE_GOAL"},
        {WorkoutStrings::TrainingTypes, 12, "INTERVALS"},
        {WorkoutStrings::TrainingTypes, 13, "UNKNOWN 13"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkoutStrings::lookup(c.code, c.table), c.name);
    }
    // The size counts named entries, not the span of codes; 0x2C lies inside the range but has no
    // entry.
    EXPECT_EQ(WorkoutStrings::table(WorkoutStrings::RecordTags).size(), 33u);
    EXPECT_EQ(WorkoutStrings::table(WorkoutStrings::Sports).size(), 12u);
}

TEST(WorkoutStringsTest, FurtherObjectsShareTheTables)
{
    // The address is taken before any object exists and compared again after two have been
    // destroyed, so rebuilding the table would show up as a changed address or size.
    const auto* sports = &WorkoutStrings::table(WorkoutStrings::Sports);
    {
        const WorkoutStrings first;
        const WorkoutStrings second;
    }
    EXPECT_EQ(&WorkoutStrings::table(WorkoutStrings::Sports), sports);
    EXPECT_EQ(sports->size(), 12u);
    EXPECT_EQ(WorkoutStrings::sportName(8), "FREESTYLE");
}

// The first filling must happen in a fresh process, so this runs in a child of its own.
TEST(WorkoutStringsDeathTest, FirstFillingFromSeveralThreads)
{
    // The threadsafe style re-runs the test binary for the child, so the tables there are still
    // unfilled when the threads start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> go{false};
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([&] {
                    // Every thread spins until go is set, so all eight reach their first lookup
                    // together.
                    while (!go.load())
                        std::this_thread::yield();
                    const WorkoutStrings strings;
                    for (int code = 0; code <= 11; ++code)
                        if (strings.sportName(code) != sportNames[code])
                            ++wrong;
                    // The count of wrong answers becomes the child's exit code; only exit code 0
                    // passes.
                    if (strings.sportName(99) != "DEFAULT_SPORT"
                        || WorkoutStrings::table(WorkoutStrings::RecordTags).size() != 33u)
                        ++wrong;
                });
            go = true;
            for (std::thread& thread : threads)
                thread.join();
            std::exit(wrong.load() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
