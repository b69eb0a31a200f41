// The single-instance guard: one claim per user, a later claim pulses the first, the waiting
// thread sees a pulse once per wake, and destruction wakes and joins it.
#include "ApplicationMutex.h"
#include "ShellFolders.h"

#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ApplicationMutexTest : public ::testing::Test
{
protected:
    void SetUp() override { folders.useInThisProcess(); }
    ShellFolders folders;
};
}

TEST_F(ApplicationMutexTest, ASecondClaimFailsAndWakesTheFirst)
{
    ApplicationMutex first(nullptr);
    ASSERT_TRUE(first.IsFirstInstance());
    EXPECT_TRUE(first.IsFirstInstance());  // once claimed, always true
    QSignalSpy unhide(&first, &ApplicationMutex::unhide);
    first.start(QThread::InheritPriority);
    QTest::qWait(100);

    QElapsedTimer sincePulse;
    sincePulse.start();
    ApplicationMutex second(nullptr);
    EXPECT_FALSE(second.IsFirstInstance());
    ASSERT_TRUE(waitFor(unhide, 1, 3000));

    // A pulse in the pause after a wake goes unseen (when this machine is quick enough to pulse
    // again inside the pause).
    ApplicationMutex third(nullptr);
    EXPECT_FALSE(third.IsFirstInstance());
    const bool insidePause = sincePulse.elapsed() < 900;
    QTest::qWait(1500);
    if (insidePause)
        EXPECT_EQ(unhide.count(), 1);

    // Once the pause is over, the next pulse is seen.
    ApplicationMutex fourth(nullptr);
    EXPECT_FALSE(fourth.IsFirstInstance());
    ASSERT_TRUE(waitFor(unhide, 2, 3000));
}

TEST_F(ApplicationMutexTest, DestructionWakesAndJoinsTheWaitingThreadThenFreesTheName)
{
    LogCapture log;
    auto guard = std::make_unique<ApplicationMutex>(nullptr);
    ASSERT_TRUE(guard->IsFirstInstance());
    guard->start(QThread::InheritPriority);
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    guard.reset();  // the thread must not outlive the handle it waits on
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("ApplicationMutex::run"),
                             QStringLiteral("iApplicationMutex is signaled and Stop() was called.")));
    ApplicationMutex next(nullptr);
    EXPECT_TRUE(next.IsFirstInstance());
}

TEST_F(ApplicationMutexTest, AGuardThatNeverRanClosesItsClaim)
{
    {
        ApplicationMutex guard(nullptr);
        ASSERT_TRUE(guard.IsFirstInstance());
    }
    ApplicationMutex next(nullptr);
    EXPECT_TRUE(next.IsFirstInstance());
}
