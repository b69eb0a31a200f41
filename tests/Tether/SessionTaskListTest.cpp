/*
 * Tests for SessionTaskList and FitnessTaskScheduler that use CountedTask, a task which records
 * its id in a shared TaskLog when run and counts its own destruction, so each test can tell tasks
 * that ran from tasks that were only deleted. The tests check the order in which the scheduler
 * takes tasks, that Clear and the list's destructor delete queued tasks without running them, that
 * tasks added from several threads each run once, and what onExit leaves to run.
 */
#include "Tether/FitnessTaskScheduler.h"
#include "Tether/ISessionTask.h"
#include "Tether/SessionTaskList.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// What happened to the test tasks: which ran (in order) and how many were deleted.
struct TaskLog
{
    // Guards ran, because Run is called on the scheduler's thread while the test reads the log on
    // its own; deleted is atomic because the test polls it while tasks are being destroyed.
    QMutex mutex;
    std::vector<int> ran;
    std::atomic<int> deleted{0};
};

class CountedTask : public ISessionTask
{
public:
    CountedTask(TaskLog& log, int id, int priority) : mLog(log), mId(id), mPriority(priority) {}
    ~CountedTask() override { ++mLog.deleted; }
    int GetPriority() const override { return mPriority; }
    // Only Run appends to ran, so an id in ran means the task was run and not just taken or
    // deleted.
    void Run() override
    {
        QMutexLocker lock(&mLog.mutex);
        mLog.ran.push_back(mId);
    }
    int id() const { return mId; }

private:
    TaskLog& mLog;
    int mId;
    int mPriority;
};

// Takes ownership of whatever Take returns, so the task is deleted here without running; returns
// -1 when Take gives null. The cast holds only because these tests add nothing but CountedTask.
int takeId(SessionTaskList& list, SessionTaskList::IScheduleStrategy* strategy)
{
    std::unique_ptr<ISessionTask> task(list.Take(strategy));
    return task ? static_cast<CountedTask*>(task.get())->id() : -1;
}
}

// The smaller priority value is taken first and ties keep the order of Add: for priorities {3, 1,
// 2} the ids come out as 1, 2, 0.
TEST(SessionTaskListTest, SchedulerTakesLowestPriorityValueAndEarliestAmongEquals)
{
    struct Case
    {
        const char* name;
        std::vector<int> priorities;  // in the order added; a task's id is its index
        std::vector<int> expected;    // ids in the order taken
    };
    // In the REST case the value 1 (id 3) goes first, then 4100 (id 1), then the three 10000000
    // tasks in queue order 0, 2, 4.
    const Case cases[] = {
        {"read, listing, reboot", {4100, 1, 999999}, {1, 0, 2}},
        {"equal priorities keep queue order", {4100, 4100, 4100}, {0, 1, 2}},
        {"the first task is not chosen just for being first", {3, 1, 2}, {1, 2, 0}},
        {"REST waits behind lower values and keeps its place among equals",
         {10000000, 4100, 10000000, 1, 10000000},
         {3, 1, 0, 2, 4}},
        {"exit and link tasks before everything", {1, 0, 2105, 0}, {1, 3, 0, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TaskLog log;
        auto* list = new SessionTaskList();
        // onStart is never called here, so the scheduler serves only as the strategy passed to
        // Take, and every Take runs on the test thread.
        FitnessTaskScheduler scheduler(list, nullptr);
        for (std::size_t i = 0; i < c.priorities.size(); ++i)
            list->Add(new CountedTask(log, static_cast<int>(i), c.priorities[i]));
        std::vector<int> taken;
        for (std::size_t i = 0; i < c.priorities.size(); ++i)
            taken.push_back(takeId(*list, &scheduler));
        EXPECT_EQ(taken, c.expected);
    }
}

TEST(SessionTaskListTest, ClearDeletesQueuedTasksAndTakeThenWaitsForTheNextOne)
{
    TaskLog log;
    SessionTaskList list;
    for (int i = 0; i < 3; ++i)
        list.Add(new CountedTask(log, i, 1));
    list.Clear();
    EXPECT_EQ(log.deleted, 3);

    // A count left over from the cleared tasks would make Take return at once with nothing.
    int taken = -2;
    // With a null strategy Take must block while the list is empty; the 20 ms sleep lets the
    // thread reach that wait before task 7 arrives, and a bad count would show up as -1.
    std::thread taker([&] { taken = takeId(list, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    list.Add(new CountedTask(log, 7, 1));
    taker.join();
    // join orders the thread's write to taken before this read.
    EXPECT_EQ(taken, 7);
    EXPECT_TRUE(log.ran.empty());
}

TEST(SessionTaskListTest, DestructorDeletesQueuedTasks)
{
    TaskLog log;
    {
        SessionTaskList list;
        list.Add(new CountedTask(log, 0, 1));
        list.Add(new CountedTask(log, 1, 4100));
    }
    EXPECT_EQ(log.deleted, 2);
    EXPECT_TRUE(log.ran.empty());
}

// Four producers add 250 tasks each, 1000 in all, while onStart runs on its own thread; onStart
// must return after onExit so that runner.join ends.
TEST(FitnessTaskSchedulerTest, ConcurrentQueuingLosesNothingAndRunsEachTaskOnce)
{
    const int producers = 4;
    const int perProducer = 250;
    const int total = producers * perProducer;
    TaskLog log;
    auto* list = new SessionTaskList();
    auto* scheduler = new FitnessTaskScheduler(list, nullptr);

    std::thread runner([scheduler] { scheduler->onStart(); });
    std::vector<std::thread> adders;
    for (int p = 0; p < producers; ++p)
    {
        adders.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                list->Add(new CountedTask(log, p * perProducer + i, 1 + (i % 7) * 1000));
        });
    }
    for (std::thread& adder : adders)
        adder.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls the deletion count for up to 10 seconds, so onExit comes only after all 1000 tasks are
    // done with, or after the time-out.
    while (log.deleted < total && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scheduler->onExit();
    runner.join();
    delete scheduler;

    // Equal totals for ran and for distinct ids, with every count at 1, together mean no task was
    // lost or run twice.
    std::map<int, int> runs;
    for (int id : log.ran)
        ++runs[id];
    EXPECT_EQ(static_cast<int>(log.ran.size()), total);
    EXPECT_EQ(static_cast<int>(runs.size()), total);
    for (const auto& entry : runs)
        ASSERT_EQ(entry.second, 1) << "task " << entry.first;
    EXPECT_EQ(log.deleted, total);
}

// Of the two tasks queued before onExit only the one with priority 0 runs; the two added after it
// and the 4100 task never run, and deleting the scheduler destroys all four.
TEST(FitnessTaskSchedulerTest, ExitRunsPriorityZeroTasksQueuedBeforeItAndDeletesTheRest)
{
    TaskLog log;
    auto* list = new SessionTaskList();
    auto* scheduler = new FitnessTaskScheduler(list, nullptr);
    list->Add(new CountedTask(log, 0, 4100));
    list->Add(new CountedTask(log, 1, 0));
    scheduler->onExit();
    list->Add(new CountedTask(log, 2, 0));
    list->Add(new CountedTask(log, 3, 1));

    std::thread runner([scheduler] { scheduler->onStart(); });
    runner.join();
    EXPECT_EQ(log.ran, std::vector<int>({1}));
    delete scheduler;
    EXPECT_EQ(log.deleted, 4);
}
