// Internet reachability: the ping host from the look-up, the detector's settings, the probe of
// our layer, and how the supporter's test and the detector move the controller's flag and icon.
#include "ControllerFixture.h"
#include "Platform/Netwatch/ScriptedProbe.h"

#include "Netwatch/Netwatch.h"
#include "TarrowCore/TarrowIni.h"
#include "support/LogCapture.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace
{
// Fakes a look-up answer that holds the given addresses in their order.
QHostInfo answerOf(const QStringList& addresses)
{
    QHostInfo info;
    QList<QHostAddress> list;
    for (const QString& address : addresses)
        list << QHostAddress(address);
    info.setAddresses(list);
    return info;
}

class ReachabilityTest : public ControllerTest
{
protected:
    Netwatch* detector() const
    {
        // Flushes deferred deletions first, so a replaced detector still waiting for deleteLater
        // is not counted; the result is nullptr unless exactly one detector remains.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<Netwatch*> all = controller->findChildren<Netwatch*>();
        return all.size() == 1 ? all.first() : nullptr;
    }
    SupporterManager* supporter() const { return controller->findChild<SupporterManager*>(); }
    bool online() const { return MainWindowTestAccess::isOnline(*controller); }
    void setEnvironment(const char* key, const char* value)
    {
        // Writes into the "Environment" section of TarrowIni, where the detector's settings are
        // read.
        TarrowIni::SetKeyValue(QStringLiteral("Environment"), QLatin1String(key), QLatin1String(value));
    }
};
}

TEST_F(ReachabilityTest, TheFirstIPv4AddressOfTheLookUpIsPingedElseTheFallback)
{
    struct Case
    {
        const char* name;
        QStringList addresses;
        QString host;
        QString line; // empty: none
    };
    const Case cases[] = {
        {"IPv6 first, two IPv4", {"2001:db8::1", "192.0.2.10", "192.0.2.20"}, "192.0.2.10", "Got 3 addresses. Using 192.0.2.10"},
        {"one IPv4", {"198.51.100.7"}, "198.51.100.7", "Got 1 addresses. Using 198.51.100.7"},
        {"IPv6 only", {"2001:db8::1", "::1"}, "8.8.8.8", ""},
        {"empty answer", {}, "8.8.8.8", ""},
    };
    startQuietly();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Cleared before each case, so the fallback of one case is not mistaken for a host left
        // over from the one before.
        MainWindowTestAccess::setPingHost(*controller, QString());
        controller->onGotPingHost(answerOf(c.addresses));
        EXPECT_EQ(MainWindowTestAccess::pingHost(*controller), c.host);
        ASSERT_NE(detector(), nullptr);
        EXPECT_EQ(detector()->getHost(), c.host);
        EXPECT_FALSE(detector()->isDetecting());
        const QStringList lines = log.texts(QStringLiteral("MainWindow::onGotPingHost"));
        EXPECT_EQ(lines, c.line.isEmpty() ? QStringList() : QStringList({c.line}));
    }
    // A later answer without IPv4 keeps the host already known.
    controller->onGotPingHost(answerOf({}));
    EXPECT_EQ(detector()->getHost(), QStringLiteral("8.8.8.8"));
}

TEST_F(ReachabilityTest, ThePeriodAndTimeOutComeFromThePreferencesWhenTheyAreNumbers)
{
    struct Case
    {
        const char* period;
        const char* timeout;
        int expectedPeriod;
        int expectedTimeout;
    };
    // An absent value gives the defaults of 15000 and 10000 ms; a value that is not a number, or
    // is empty, falls back on its own, and the other value is still taken.
    const Case cases[] = {{nullptr, nullptr, 15000, 10000},
                          {"abc", "2500", 15000, 2500},
                          {"3000", "soon", 3000, 10000},
                          {"4000", "", 4000, 10000}};
    startQuietly();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period != nullptr ? c.period : "absent");
        TarrowIni::Reload();
        if (c.period != nullptr)
        {
            setEnvironment("PingMSec", c.period);
            setEnvironment("PingTimeoutMSec", c.timeout);
        }
        // Each look-up answer makes a detector that reads the current settings.
        controller->onGotPingHost(answerOf({"127.0.0.1"}));
        ASSERT_NE(detector(), nullptr);
        EXPECT_EQ(detector()->getPeriodMs(), c.expectedPeriod);
        EXPECT_EQ(detector()->getTimeoutMs(), c.expectedTimeout);
    }
}

TEST_F(ReachabilityTest, ARestartReusesTheKnownPingHostWithoutANewLookUp)
{
    SystemConfig::SetDefaultPingHost(QStringLiteral("localhost"));
    LogCapture log;
    startQuietly();
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::Start")).filter(QStringLiteral("Look up ping host: localhost")).size(), 1);
    controller->onGotPingHost(answerOf({"127.0.0.1"}));
    controller->onRestartApplication();
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::Start")).filter(QStringLiteral("Look up ping host")).size(), 1);
    ASSERT_NE(detector(), nullptr);
    EXPECT_EQ(detector()->getHost(), QStringLiteral("127.0.0.1"));
}

TEST_F(ReachabilityTest, TheSupportersTestAndTheDetectorMoveTheFlagTheIconAndTheDetection)
{
    // A 20 ms period makes the repeated pings below come quickly.
    setEnvironment("PingMSec", "20");
    startQuietly();
    // Only now: Start would look the host up and make a detector of its own.
    SystemConfig::SetDefaultPingHost(QStringLiteral("127.0.0.1"));
    auto* tests = new ScriptedProbe();
    supporter()->setProbe(tests);
    controller->onGotPingHost(answerOf({"127.0.0.1"}));
    // Making a detector triggers one supporter test at once.
    ASSERT_EQ(tests->calls.size(), 1);  // a new detector asks the supporter for a test
    auto* pings = new ScriptedProbe();
    detector()->setProbe(pings);
    QSystemTrayIcon* icon = trayIcon();
    LogCapture log;

    // Online and the test passes: nothing happens.
    tests->answer(0);
    EXPECT_TRUE(online());
    EXPECT_FALSE(detector()->isDetecting());
    EXPECT_TRUE(log.texts(QStringLiteral("MainWindow::onOnlineStateChanged")).isEmpty());

    // The test fails: offline, the offline image, the detector pings at once.
    supporter()->TestInternetConnection();
    // QAbstractSocket::SocketTimeoutError is 5, as the logged "error code=5" shows.
    tests->answer(QAbstractSocket::SocketTimeoutError);
    EXPECT_FALSE(online());
    EXPECT_TRUE(showsImage(icon, Tray::OFFLINE));
    EXPECT_TRUE(detector()->isDetecting());
    ASSERT_EQ(pings->calls.size(), 1);
    EXPECT_EQ(pings->calls.first().host, QStringLiteral("127.0.0.1"));
    // Only the period was set, so the timeout stays at its default of 10000 ms.
    EXPECT_EQ(pings->calls.first().timeoutMs, 10000);
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onInternetConnectionStatus")),
              QStringList({QStringLiteral("ONLINE and error code=0"), QStringLiteral("ONLINE and error code=5"),
                           QStringLiteral("ONLINE => OFFLINE")}));

    // Offline and the test fails again: nothing more.
    controller->onInternetConnectionStatus(5);
    EXPECT_FALSE(online());
    EXPECT_TRUE(detector()->isDetecting());

    // The host does not answer: still offline, detection goes on once per period.
    pings->answer(QAbstractSocket::SocketTimeoutError);
    EXPECT_FALSE(online());
    EXPECT_TRUE(detector()->isDetecting());
    // After the failed ping the detector pings again one period later.
    ASSERT_TRUE(waitUntil([pings] { return pings->calls.size() == 2; }));

    // The host answers: online, the idle image, detection stopped and the probe dropped.
    pings->answer(0);
    EXPECT_TRUE(online());
    EXPECT_TRUE(showsImage(icon, Tray::IDLE));
    EXPECT_FALSE(detector()->isDetecting());
    const int calls = pings->calls.size();
    // Five periods pass with no new ping, which shows that detection stopped.
    QTest::qWait(100);
    EXPECT_EQ(pings->calls.size(), calls);
    // The later test result that agrees adds nothing to these three logged changes.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onOnlineStateChanged")),
              QStringList({QStringLiteral("OFFLINE"), QStringLiteral("OFFLINE"), QStringLiteral("ONLINE")}));

    // A late test result that agrees with the detector changes nothing.
    controller->onInternetConnectionStatus(0);
    EXPECT_TRUE(online());
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onOnlineStateChanged")).size(), 3);
}

TEST_F(ReachabilityTest, TheIconKeepsTheOfflineImageWhileOffline)
{
    startQuietly();
    QSystemTrayIcon* icon = trayIcon();
    LogCapture log;
    controller->SetTrayIconImage(Tray::TRANSFER);
    EXPECT_TRUE(showsImage(icon, Tray::TRANSFER));
    controller->onOnlineStateChanged(false);
    EXPECT_TRUE(showsImage(icon, Tray::OFFLINE));
    // While offline, another image request is logged with its file, but the icon keeps the OFFLINE
    // image.
    controller->SetTrayIconImage(Tray::ALERT);
    EXPECT_TRUE(showsImage(icon, Tray::OFFLINE));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::SetTrayIconImage"), QStringLiteral("Keep OFFLINE icon")));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::SetTrayIconImage"), QStringLiteral("TRAY_ICO_alert.png")));

    // A restart while offline makes a new icon, which shows the offline image at once.
    controller->onRestartApplication();
    EXPECT_TRUE(showsImage(trayIcon(), Tray::OFFLINE));
    // Without a detector an offline report still moves the flag and the icon.
    controller->onOnlineStateChanged(true);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
}

TEST_F(ReachabilityTest, ARealListeningPortBringsTheControllerBackOnline)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    // The detector's port points at a real listening socket on localhost, so its connection
    // attempt succeeds.
    SystemConfig::SetPingPort(listener.serverPort());
    setEnvironment("PingMSec", "50");
    setEnvironment("PingTimeoutMSec", "2000");
    startQuietly();
    controller->onGotPingHost(answerOf({"127.0.0.1"}));
    ASSERT_NE(detector(), nullptr);
    EXPECT_EQ(detector()->getPort(), listener.serverPort());

    // The failed supporter test puts the controller offline and starts detection; the detector's
    // connection then brings it back online.
    controller->onInternetConnectionStatus(QAbstractSocket::HostNotFoundError);
    EXPECT_FALSE(online());
    EXPECT_TRUE(waitUntil([this] { return online(); }));
    // Proves the detector really connected to the listener.
    EXPECT_TRUE(listener.hasPendingConnections() || listener.waitForNewConnection(0));
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
    EXPECT_FALSE(detector()->isDetecting());
    // Restores the default port for the tests that follow.
    SystemConfig::SetPingPort(Netwatch::DEFAULT_PORT);
}
