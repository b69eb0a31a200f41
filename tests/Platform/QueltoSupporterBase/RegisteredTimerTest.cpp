// Single-shot timers registered by receiver, cancelled all at once by their owner.
#include "QueltoSupporterBase/RegisteredTimer.h"

#include <QObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Counts the calls to onTick and records whether the latest one came from a QTimer.
class Ticks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int count = 0;
    bool fromTimer = false;
public slots:
    void onTick()
    {
        ++count;
        // A receiver may release its sender, as a slot connected to the timer would.
        fromTimer = qobject_cast<QTimer*>(sender()) != nullptr;
    }
};
}

TEST(RegisteredTimer, CleanupCancelsTheOwnersAndItsChildrensTimersOnly)
{
    Ticks owner;
    auto* child = new Ticks(&owner);
    Ticks byName;
    Ticks byMember;
    // Four timers of 50 ms. Those for owner and its child must be cancelled; those for the other
    // two objects must fire. Both a slot name and a member pointer are used.
    RegisteredTimer::singleShot(50, &owner, "onTick");
    RegisteredTimer::singleShot(50, child, &Ticks::onTick);
    RegisteredTimer::singleShot(50, &byName, SLOT(onTick()));
    RegisteredTimer::singleShot(50, &byMember, &Ticks::onTick);
    EXPECT_EQ(RegisteredTimer::PendingCount(&owner), 1);
    EXPECT_EQ(RegisteredTimer::PendingCount(child), 1);
    // With true, Cleanup reaches owner's children too, so both pending counts drop to zero while
    // the other two timers keep running.
    RegisteredTimer::Cleanup(&owner, true);
    EXPECT_EQ(RegisteredTimer::PendingCount(&owner), 0);
    EXPECT_EQ(RegisteredTimer::PendingCount(child), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return byName.count == 1 && byMember.count == 1; }, 5000));
    EXPECT_EQ(owner.count, 0);
    EXPECT_EQ(child->count, 0);
    // Both surviving timers called their slot through a QTimer, so sender() inside the slot was
    // the timer.
    EXPECT_TRUE(byName.fromTimer);
    EXPECT_TRUE(byMember.fromTimer);
    // A timer that has fired no longer counts as pending for its receiver.
    EXPECT_EQ(RegisteredTimer::PendingCount(&byMember), 0);
}

#include "RegisteredTimerTest.moc"
