// The supporter manager's internet test over the reachability probe.
#include "QueltoSupporterCore/SupporterManager.h"

#include "Netwatch/Netwatch.h"
#include "TarrowBase/SystemConfig.h"
#include "support/LogCapture.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

TEST(ReachabilityProbe, TheSupportersTestReportsTheAnswerOfTheConfiguredHost)
{
    // A local listener only has to accept. Its port becomes the ping port, so the probe reaches it
    // and reports status 0.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    SystemConfig::SetDefaultPingHost(QStringLiteral("127.0.0.1"));
    SystemConfig::SetPingPort(listener.serverPort());
    SupporterManager manager;
    QSignalSpy status(&manager, &SupporterManager::internetConnectionStatus);
    manager.TestInternetConnection();
    manager.TestInternetConnection();  // one test at a time
    ASSERT_TRUE(status.wait(3000));
    // Waits a little longer so that a second report from the duplicate call would be counted.
    QTest::qWait(50);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.first().first().toInt(), 0);

    // Stopped while testing: no report.
    manager.TestInternetConnection();
    // Stop cancels the test started just before, so the count stays at one.
    manager.Stop();
    QTest::qWait(100);
    EXPECT_EQ(status.count(), 1);

    // Without a host there is nothing to test.
    SystemConfig::SetDefaultPingHost(QString());
    // Captures the log so the message of the skipped test can be checked.
    LogCapture log;
    manager.TestInternetConnection();
    QTest::qWait(50);
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SupporterManager::TestInternetConnection"),
                             QStringLiteral("No test host => not tested")));
    // Puts the configured port back for the tests that follow.
    SystemConfig::SetPingPort(Netwatch::DEFAULT_PORT);
}
