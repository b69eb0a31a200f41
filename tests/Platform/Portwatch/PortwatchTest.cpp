// The USB detector starts and stops cleanly.
#include "Portwatch/Portwatch.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(Portwatch, StartsAndStopsWithoutAWatchAndConsumesNoNativeEvent)
{
    Portwatch watch;
    QSignalSpy added(&watch, &Portwatch::deviceAdded);
    EXPECT_TRUE(watch.StartNavprobe(0));
    EXPECT_TRUE(watch.isDetecting());
    QTest::qWait(100);
    EXPECT_FALSE(watch.ForwardEvent(nullptr));
    watch.StopNavprobe();
    EXPECT_FALSE(watch.isDetecting());
    EXPECT_TRUE(added.isEmpty());  // no watch of the maker's on the test machine
}
