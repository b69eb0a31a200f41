// The internet detector over a scripted probe: one probe per period, told only on changes.
#include "Netwatch/Netwatch.h"
#include "Platform/Netwatch/ScriptedProbe.h"

#include <QAbstractSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(Netwatch, ProbesOncePerPeriodToldOnlyOnChangesAndNothingAfterStop)
{
    QObject owner;
    // The 5000 is passed on to each probe as its timeout, as the recorded call shows.
    Netwatch detector(&owner, "192.0.2.1", 30, 5000);
    auto* probe = new ScriptedProbe();
    detector.setProbe(probe);
    QSignalSpy states(&detector, &Netwatch::onlineStateChanged);

    // The first probe starts at once, inside StartDetection.
    detector.StartDetection(0);
    ASSERT_EQ(probe->calls.size(), 1);
    EXPECT_EQ(probe->calls.first().host, QStringLiteral("192.0.2.1"));
    EXPECT_EQ(probe->calls.first().port, Netwatch::DEFAULT_PORT);
    EXPECT_EQ(probe->calls.first().timeoutMs, 5000);
    // A probe slower than the period is not started again.
    QTest::qWait(100);
    EXPECT_EQ(probe->calls.size(), 1);

    probe->answer(QAbstractSocket::SocketTimeoutError);
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 2; }));
    probe->answer(QAbstractSocket::SocketTimeoutError);
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 3; }));
    probe->answer(0);
    // Two timeouts and then a success give exactly two reports: offline on the first timeout,
    // nothing for the second, which changes nothing, then online.
    EXPECT_EQ(states.count(), 2);
    EXPECT_FALSE(states.at(0).first().toBool());
    EXPECT_TRUE(states.at(1).first().toBool());

    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 4; }));
    // Stopping cancels the probe that is running; an answer that comes after the stop starts no
    // new probe and reports nothing.
    detector.StopDetection();
    EXPECT_FALSE(probe->isRunning());
    probe->answer(QAbstractSocket::SocketTimeoutError);
    const int calls = probe->calls.size();
    QTest::qWait(100);
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(probe->calls.size(), calls);
    // With no event to forward, ForwardEvent returns false.
    EXPECT_FALSE(detector.ForwardEvent(nullptr));
}
