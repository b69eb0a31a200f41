// The single-instance guard: one claim per user, a later claim pulses the first, the waiting
// thread sees a pulse once per wake, destruction wakes and joins it, its files are the user's
// alone, and a socket it cannot make is said, not taken for another instance.
#include "ApplicationMutex.h"
#include "ApplicationIdentity.h"
#include "ShellFolders.h"

#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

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
    {
        EXPECT_EQ(unhide.count(), 1);
    }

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

TEST_F(ApplicationMutexTest, TheClaimsFilesAreTheUsersAloneWhateverTheUmask)
{
    const QString base = folders.runtime() + QLatin1Char('/') + singleInstanceEventName();
    struct Case
    {
        const char* name;
        bool leftOpenByAnOlderRun;
    };
    for (const Case& c : {Case{"made now", false}, Case{"left 0644 by an older run", true}})
    {
        SCOPED_TRACE(c.name);
        QFile::remove(base + QStringLiteral(".lock"));
        if (c.leftOpenByAnOlderRun)
        {
            QFile old(base + QStringLiteral(".lock"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther);
        }
        const mode_t oldMask = ::umask(022);
        {
            ApplicationMutex guard(nullptr);
            ASSERT_TRUE(guard.IsFirstInstance());
            EXPECT_EQ(permissionBits(base + QStringLiteral(".lock")), 0600);
            EXPECT_EQ(permissionBits(base), 0600);
        }
        ::umask(oldMask);
    }
}

TEST_F(ApplicationMutexTest, ASocketThatCannotBeMadeIsSaidAndNotTakenForAnotherInstance)
{
    // Something in the way of the socket: the claim holds, only pulses go unseen.
    const QString socket = folders.runtime() + QLatin1Char('/') + singleInstanceEventName();
    ASSERT_TRUE(QDir().mkpath(socket + QStringLiteral("/in-the-way")));
    LogCapture log;
    ApplicationMutex first(nullptr);
    ASSERT_TRUE(first.IsFirstInstance());
    const QStringList said = log.texts(QStringLiteral("ApplicationMutex"));
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("cannot listen on %1: ").arg(socket)))
        << said.first().toStdString();
    EXPECT_TRUE(said.first().endsWith(QStringLiteral("; a later start cannot make this one show itself")));
    ApplicationMutex second(nullptr);
    EXPECT_FALSE(second.IsFirstInstance());
}
