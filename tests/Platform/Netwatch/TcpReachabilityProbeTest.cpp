// The reachability probe: a TCP connection accepted or refused is an answer.
#include "Netwatch/TcpReachabilityProbe.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

// A port whose listener was closed refuses the connection; that counts as an answer of 0, just
// like an accepted connection.
TEST(ReachabilityProbe, AnAcceptedOrRefusedConnectionIsAnAnswer)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const quint16 open = listener.serverPort();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusing = closed.serverPort();
    // Closing after listen frees the port that was bound, so a connection to it is refused.
    closed.close();

    for (const quint16 port : {open, refusing})
    {
        SCOPED_TRACE(port);
        TcpReachabilityProbe probe;
        QSignalSpy finished(&probe, &IReachabilityProbe::finished);
        probe.probe(QStringLiteral("127.0.0.1"), port, 2000);
        EXPECT_TRUE(probe.isRunning());
        // The answer comes later from the event loop, never within the call that started the
        // probe.
        EXPECT_EQ(finished.count(), 0);  // never from inside probe()
        ASSERT_TRUE(finished.wait(3000));
        EXPECT_EQ(finished.first().first().toInt(), 0);
        EXPECT_FALSE(probe.isRunning());
    }

    // A cancelled probe says nothing.
    TcpReachabilityProbe probe;
    QSignalSpy finished(&probe, &IReachabilityProbe::finished);
    probe.probe(QStringLiteral("127.0.0.1"), open, 2000);
    // Cancelling at once must keep the signal quiet; the wait of 100 ms gives a stray signal time
    // to arrive.
    probe.cancel();
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 0);
}
