/*
 * Checks the shared smoothing pool in four ways: the smoothed model of one parsed ride must be
 * bit-identical at 1, 2 and 8 threads; every job of a batch runs exactly once even when some
 * throw; batches started from inside jobs finish; and the thread count is clamped. ThreadCount is
 * a scope guard around the process-wide WorkPool::instance(), so each test changes the count only
 * for its own scope and puts the earlier value back on exit, even when an assertion returns early.
 * modelBits flattens the model into raw bytes so that the comparison is exact rather than within a
 * tolerance.
 */
#include "Outbound/Smooth/WorkPool.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/BenchActivities.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Smooth::WorkPool;

// Sets the pool's thread count for one test and puts the machine's back.
class ThreadCount
{
public:
    // Reads the current count before changing it, so the destructor restores exactly what was
    // there, even a value set by an enclosing guard.
    explicit ThreadCount(int threads) : mBefore(WorkPool::instance().getThreadCount())
    {
        WorkPool::instance().setThreadCount(threads);
    }
    ~ThreadCount() { WorkPool::instance().setThreadCount(mBefore); }

private:
    int mBefore;
};

// Every smoothed position of every trace, as bits.
std::vector<unsigned char> modelBits(const Workout::WorkoutInfo& activity)
{
    std::vector<unsigned char> bits;
    for (int segment = 0; segment < activity.getSportCount(); ++segment) {
        for (const auto& result : activity.getSegment(segment).results) {
            for (const Position& position : result.getPositions()) {
                const double values[] = {position.getLatitude(), position.getLongitude(), position.getElevation(),
                                         position.getWeight()};
                // Appends the object representation of the four doubles, so two models compare
                // equal only if every bit matches; a last-place difference from a changed
                // summation order would show here.
                const auto* bytes = reinterpret_cast<const unsigned char*>(values);
                bits.insert(bits.end(), bytes, bytes + sizeof values);
            }
        }
    }
    return bits;
}

TEST(ParallelSmoothing, TheModelIsTheSameWithOneTwoAndEightThreads)
{
    // Six traces of a ride with pauses and GPS losses, each fitted in two coordinates, and the
    // snake.
    const std::vector<unsigned char>& ride = BenchActivities::cyclingFile(1);
    std::vector<std::vector<unsigned char>> models;
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        // The guard is built before parsing, so the pool has its new size for the whole parse, and
        // a fresh ParsedActivity per count keeps results from one count out of the next.
        const ThreadCount count(threads);
        ActivityTest::ParsedActivity parsed;
        models.push_back(modelBits(parsed.parse(ride, 2)));
        // An empty model would make the equality checks below pass with nothing compared.
        ASSERT_FALSE(models.back().empty());
    }
    EXPECT_TRUE(models[0] == models[1]) << "2 threads";
    EXPECT_TRUE(models[0] == models[2]) << "8 threads";
}

TEST(WorkPoolTest, RunsEveryJobOnceAndRethrowsTheFirstFailureAfterAllHaveRun)
{
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const ThreadCount count(threads);
        // Atomic counters because with 4 threads several jobs increment at once; of the 40 jobs,
        // those with i % 10 == 7 throw, that is 7, 17, 27 and 37.
        std::vector<std::atomic<int>> runs(40);
        try {
            WorkPool::instance().run(runs.size(), [&runs](std::size_t i) {
                ++runs[i];
                if (i % 10 == 7)
                    throw std::runtime_error("job " + std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            // Only "job 7" is accepted at both counts, so of the four failures the one rethrown
            // must be that of index 7, whatever order the threads hit them in.
            EXPECT_STREQ(error.what(), "job 7");
        }
        // Each counter must be exactly 1: jobs after a failing one still ran, and none ran twice.
        for (std::size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(WorkPoolTest, BatchesNestWithoutWaitingForEachOther)
{
    const ThreadCount count(3);
    std::atomic<int> inner{0};
    // Every outer job waits for a batch of its own, more of them than there are threads.
    WorkPool::instance().run(8, [&inner](std::size_t) {
        // With 3 threads and 8 outer jobs each waiting on its own inner batch, a pool whose
        // waiting callers did no work would stall; 8 × 8 = 64 increments show every inner job ran.
        WorkPool::instance().run(8, [&inner](std::size_t) { ++inner; });
    });
    EXPECT_EQ(inner.load(), 64);
}

TEST(WorkPoolTest, TheThreadCountStaysWithinOneAndTheBound)
{
    const ThreadCount count(1);
    // 0 is raised to 1 and 1000 lowered to kMostThreads; the guard puts the earlier count back
    // afterwards.
    WorkPool::instance().setThreadCount(0);
    EXPECT_EQ(WorkPool::instance().getThreadCount(), 1);
    WorkPool::instance().setThreadCount(1000);
    EXPECT_EQ(WorkPool::instance().getThreadCount(), WorkPool::kMostThreads);
}
}
