/*
 * Tests a watchdog that runs on a QThread of its own and reports a watched operation that stays
 * silent past its interval through the IConnectionManager::ITimeoutCallback interface. Each test
 * gets a fresh fixture, which starts the thread, builds the manager on it with a TimeoutRecorder
 * as callback, and calls Release before ending the thread. Work is posted to the watchdog thread
 * through QMetaObject::invokeMethod on the manager, and queued events run in order, so a posted
 * call marks a point in that thread's queue. Every wait is capped at PATIENCE. A call that does
 * not return then ends the whole process, because a stuck watchdog thread cannot be torn down.
 */
#include "Tether/ConnectionManager.h"

#include "support/LogCapture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// The log source and text expected exactly once when a sign of life arrives behind a timer that
// has already expired.
const QString RECHECK_SOURCE = QStringLiteral("ConnectionManager::onTimeout");
const QString RECHECK_TEXT = QStringLiteral("Still using => RECHECK");
// A long interval never fires during a test. A short one of 30 ms would fire about six times in
// QUIET_PERIOD, so a count of exactly one shows the timer does not repeat.
const int LONG_INTERVAL_MS = 60000;
const int SHORT_INTERVAL_MS = 30;
// The one bound on every wait in this file, including the 10000 ms thread wait in the fixture
// destructor.
const auto PATIENCE = std::chrono::seconds(10);
// Long enough for a short interval to have fired several times.
const auto QUIET_PERIOD = std::chrono::milliseconds(200);

// Counts timeouts and records the thread of the last one. The mutex is needed because TimedOut
// runs on the watchdog thread while the test reads on its own thread.
class TimeoutRecorder : public IConnectionManager::ITimeoutCallback
{
public:
    void TimedOut() override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mCount;
            mThread = QThread::currentThread();
        }
        // Notifying after the lock is released lets the woken waiter take the mutex at once.
        mChanged.notify_all();
    }

    bool waitForTimeouts(int count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate guards against spurious wakeups. The result is false when the count is not
        // reached within PATIENCE, which ASSERT_TRUE and EXPECT_TRUE then report.
        return mChanged.wait_for(lock, PATIENCE, [&] { return mCount >= count; });
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }

    QThread* thread()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThread;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mCount = 0;
    QThread* mThread = nullptr;
};

// Runs a call and fails the whole run when it does not return: a stuck watchdog thread cannot
// be torn down.
void bounded(const std::function<void()>& call, const char* what)
{
    // The detached thread shares ownership of the promise, so it may still be finishing after
    // set_value even when bounded has already returned.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([finished, call] {
        call();
        finished->set_value();
    }).detach();
    if (done.wait_for(PATIENCE) != std::future_status::ready)
    {
        ADD_FAILURE() << what << " is still waiting after 10 s";
        std::fflush(stdout);
        // std::_Exit runs no destructors, so the fixture never waits on the stuck thread. It also
        // flushes no stdio buffers, so the fflush before it keeps the failure report.
        std::_Exit(1);
    }
}

// A watchdog on a thread of its own, released and wound down at the end.
class ConnectionManagerTest : public testing::Test
{
protected:
    ConnectionManagerTest()
    {
        mThread.start();
        mManager = new ConnectionManager(&mThread, &mCallback);
    }

    ~ConnectionManagerTest() override
    {
        // Release is called while the watchdog thread's event loop still runs.
        // ReleaseDeletesOnTheWatchdogThread expects the deletion to happen on that thread.
        mManager->Release();
        mThread.quit();
        // A QThread destroyed while still running ends the program anyway, so a thread that will
        // not stop becomes an explicit failure and exit.
        if (!mThread.wait(10000))
        {
            ADD_FAILURE() << "the watchdog thread did not end";
            std::_Exit(1);
        }
    }

    // Returns once the watchdog thread has handled everything posted to it so far.
    void settle()
    {
        // The empty call is queued behind everything posted earlier, so it returns only after they
        // have been handled. A blocking queued call from the watchdog thread itself would
        // deadlock, so settle is meant for the test thread only.
        bounded([this] { QMetaObject::invokeMethod(mManager, [] {}, Qt::BlockingQueuedConnection); }, "settling");
    }

    // Runs a call on the watchdog thread and waits for it.
    void onWatchdogThread(const std::function<void()>& call)
    {
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        // A plain queued call plus a promise, rather than a blocking connection, lets the wait be
        // capped directly by PATIENCE.
        QMetaObject::invokeMethod(mManager, [finished, call] {
            call();
            finished->set_value();
        }, Qt::QueuedConnection);
        if (done.wait_for(PATIENCE) != std::future_status::ready)
        {
            ADD_FAILURE() << "the call on the watchdog thread is still waiting after 10 s";
            std::fflush(stdout);
            std::_Exit(1);
        }
    }

    // The destructor body releases the manager and ends the thread before these members are
    // destroyed, so the callback cannot run after mCallback is gone.
    QThread mThread;
    TimeoutRecorder mCallback;
    ConnectionManager* mManager = nullptr;
};
}

TEST_F(ConnectionManagerTest, SilentOperationTimesOutOnceOnTheWatchdogThread)
{
    mManager->BeginOperation(SHORT_INTERVAL_MS);

    ASSERT_TRUE(mCallback.waitForTimeouts(1));
    // This gives a repeating 30 ms timer room for several more firings that the count would show.
    std::this_thread::sleep_for(QUIET_PERIOD);
    EXPECT_EQ(1, mCallback.count());
    EXPECT_EQ(&mThread, mCallback.thread());
    mManager->EndOperation();
}

// Each case stops the timer right after BeginOperation. The paused cases end their operation
// afterwards, since a second BeginOperation waits while one is still open (see
// OneWatchedOperationAtATime).
TEST_F(ConnectionManagerTest, StoppedTimerDoesNotTimeOut)
{
    const struct
    {
        const char* name;
        std::function<void(ConnectionManager&)> stop;
        bool ended;
    } cases[] = {
        {"end", [](ConnectionManager& manager) { manager.EndOperation(); }, true},
        {"pause", [](ConnectionManager& manager) { manager.PauseTimer(); }, false},
        // A paused timer stays paused when the interval changes.
        {"pause then new interval",
         [](ConnectionManager& manager) {
             // Changing the interval of a running timer restarts it (see
             // NewIntervalRestartsARunningTimer), but a paused one must stay stopped.
             manager.PauseTimer();
             manager.SetTimeout(SHORT_INTERVAL_MS);
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mManager->BeginOperation(SHORT_INTERVAL_MS);
        c.stop(*mManager);
        std::this_thread::sleep_for(QUIET_PERIOD);
        EXPECT_EQ(0, mCallback.count());
        if (!c.ended)
            mManager->EndOperation();
    }
}

TEST_F(ConnectionManagerTest, NewIntervalRestartsARunningTimer)
{
    mManager->BeginOperation(LONG_INTERVAL_MS);
    mManager->SetTimeout(SHORT_INTERVAL_MS);

    EXPECT_EQ(SHORT_INTERVAL_MS, mManager->GetTimeout());
    EXPECT_TRUE(mCallback.waitForTimeouts(1));
    mManager->EndOperation();
}

TEST_F(ConnectionManagerTest, SignOfLifeBehindAnExpiredTimerIsRechecked)
{
    LogCapture log;
    mManager->BeginOperation(LONG_INTERVAL_MS);
    settle();

    // The timer expires while the watchdog thread is busy, and a sign of life arrives before the
    // thread gets to the restart it asks for.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // This call blocks the watchdog thread until the gate opens, so the queued onTimeout cannot
    // run before StillAlive has been called. Invoking onTimeout by name stands for expiry without
    // waiting the 60 s.
    QMetaObject::invokeMethod(mManager, [opened] { opened.wait_for(PATIENCE); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(mManager, "onTimeout", Qt::QueuedConnection);
    mManager->StillAlive();
    gate.set_value();
    settle();

    EXPECT_EQ(0, mCallback.count());
    EXPECT_EQ(QStringList({RECHECK_TEXT}), log.texts(RECHECK_SOURCE));

    // Without further signs of life it still times out.
    mManager->SetTimeout(SHORT_INTERVAL_MS);
    EXPECT_TRUE(mCallback.waitForTimeouts(1));
    mManager->EndOperation();
}

TEST_F(ConnectionManagerTest, OneWatchedOperationAtATime)
{
    mManager->BeginOperation(LONG_INTERVAL_MS);
    std::promise<void> secondBegun;
    std::future<void> begun = secondBegun.get_future();
    // This thread's BeginOperation must block until the main thread's EndOperation. It captures by
    // reference and is joined before the test's locals go away.
    std::thread second([&] {
        mManager->BeginOperation(LONG_INTERVAL_MS);
        secondBegun.set_value();
        mManager->EndOperation();
    });

    EXPECT_EQ(std::future_status::timeout, begun.wait_for(QUIET_PERIOD));
    mManager->EndOperation();
    EXPECT_EQ(std::future_status::ready, begun.wait_for(PATIENCE));
    second.join();
}

TEST_F(ConnectionManagerTest, CallsFromTheWatchdogThreadDoNotWaitForThemselves)
{
    // These calls run on the watchdog thread itself. If any of them waited for that thread to
    // handle it, it would never return, and onWatchdogThread would end the run.
    onWatchdogThread([this] {
        mManager->BeginOperation(LONG_INTERVAL_MS);
        mManager->StillAlive();
        mManager->SetTimeout(SHORT_INTERVAL_MS);
        mManager->PauseTimer();
        mManager->EndOperation();
    });

    // The last interval set is still reported after EndOperation.
    EXPECT_EQ(SHORT_INTERVAL_MS, mManager->GetTimeout());
    std::this_thread::sleep_for(QUIET_PERIOD);
    EXPECT_EQ(0, mCallback.count());
}

TEST_F(ConnectionManagerTest, ReleaseDeletesOnTheWatchdogThread)
{
    QThread* deletedOn = nullptr;
    std::promise<void> destroyed;
    std::future<void> gone = destroyed.get_future();
    // A functor connected without a context object runs in the emitting thread, so currentThread
    // here is the thread doing the deletion.
    QObject::connect(mManager, &QObject::destroyed, [&] {
        deletedOn = QThread::currentThread();
        destroyed.set_value();
    });
    mManager->Release();
    // A new manager is built so that the fixture destructor still has one to Release.
    mManager = new ConnectionManager(&mThread, &mCallback);

    ASSERT_EQ(std::future_status::ready, gone.wait_for(PATIENCE));
    EXPECT_EQ(&mThread, deletedOn);
}
