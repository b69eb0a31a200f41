// The single-instance hand-over: its bounded server under a flood, a shortage of descriptors,
// connections that send nothing, and a socket that is gone.
#include "QtSingleApplication/SingleInstanceServer.h"

#include "support/QtEventWait.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
// The other end of the hand-over, on a thread of its own: the server answers on this one.
bool sendFromAnotherThread(const QString& path, const QString& message, int timeout = 5000)
{
    // std::launch::async forces a new thread. sendMessage blocks there while this thread keeps
    // running the Qt event loop that the server needs in order to accept and read.
    auto sent = std::async(std::launch::async,
                           [=] { return SingleInstanceServer::sendMessage(path, message, timeout); });
    // qWaitFor processes events while it polls the future with a zero wait. It allows 20 s more
    // than the send's own timeout, so a slow send fails through its result rather than here.
    const bool finished = QTest::qWaitFor(
        [&sent] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout + 20000);
    // get is reached only after the future is ready, so it never blocks the event loop.
    return finished && sent.get();
}

// QDir::System is included so that entries whose links point at sockets or pipes are counted too.
int openDescriptors()
{
    // Less the one that reads the folder.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()) - 1;
}

// Keeps the process's soft descriptor limit where it was.
struct DescriptorLimit
{
    // The soft and hard limits as found at construction. lower changes only the soft limit and
    // keeps the hard one.
    rlimit saved{};
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved); }
    ~DescriptorLimit() { restore(); }
    bool lower(rlim_t to)
    {
        rlimit limit = saved;
        limit.rlim_cur = to;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    // Called on its own before the message is sent, so the client thread and the server have
    // descriptors again. The destructor calls it once more with the same values.
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

}

TEST(SingleInstanceServer, AFloodBeyondTheBoundClosesTheOldestAndTheNextMessageIsStillAnswered)
{
    struct Case
    {
        const char* name;
        // Descriptors the process has left for the server's connections; 0: no shortage.
        int descriptorsLeft;
    };
    for (const Case& c : {Case{"idle connections beyond the bound", 0}, Case{"the process runs out of descriptors", 4}})
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        // The read time-out is not what frees room here.
        SingleInstanceServer server(path, 600000);
        QSignalSpy received(&server, &SingleInstanceServer::messageReceived);
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

        // Queued before the server takes any, so that a shortage hits it in the middle.
        constexpr int flood = 3 * SingleInstanceServer::MAX_CONNECTIONS;
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        // Each local socket connects at once while the listen backlog has room, so all of them are
        // connected before the server has accepted any.
        for (int i = 0; i < flood; ++i)
        {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(path);
            ASSERT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
        }
        // Made after the flood so that saved holds the limit in force now. It is lowered only in
        // the shortage case.
        DescriptorLimit limit;
        if (c.descriptorsLeft > 0)
        {
            // The soft limit becomes the number of descriptors open now plus descriptorsLeft. With
            // 40 open and 4 left the limit is 44, so the server's accepts fail after about four
            // more.
            ASSERT_TRUE(limit.lower(rlim_t(openDescriptors() + c.descriptorsLeft)));
        }

        // With a shortage, only the newest descriptorsLeft connections may survive, for example 4
        // of the 3 * MAX_CONNECTIONS. Without one, the newest MAX_CONNECTIONS survive.
        const int kept = c.descriptorsLeft > 0 ? c.descriptorsLeft : SingleInstanceServer::MAX_CONNECTIONS;
        const auto newest = idle.end() - kept;
        // Every older socket must see the server close it. Of the newest ones, only the very last
        // is checked, below.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(idle.begin(), newest, [](const std::unique_ptr<QLocalSocket>& socket) {
                    return socket->state() == QLocalSocket::UnconnectedState;
                });
            },
            20000));
        EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
        EXPECT_TRUE(server.isListening());
        EXPECT_LE(server.connectionCount(), SingleInstanceServer::MAX_CONNECTIONS);
        limit.restore();

        // After closing the flood, the server must still accept a new connection and deliver a
        // whole message.
        EXPECT_TRUE(sendFromAnotherThread(path, QStringLiteral("/some/activity.bin")));
        // Exactly one message: the idle connections sent nothing, so none of them may produce a
        // signal.
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.first().at(0).toString(), QStringLiteral("/some/activity.bin"));
    }
}

TEST(SingleInstanceServer, AConnectionWithoutAWholeMessageIsClosedAndItsDescriptorFreed)
{
    struct Case
    {
        const char* name;
        QByteArray sent;
    };
    const QByteArray lengthOfTen("\x00\x00\x00\x0a", 4);
    const QByteArray tooLong("\x00\x01\x00\x01", 4);  // 64 KiB + 1
    for (const Case& c : {Case{"nothing", QByteArray()}, Case{"half a length", lengthOfTen.left(2)},
                          Case{"part of the message", lengthOfTen + "abc"}, Case{"a length over the limit", tooLong}})
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        // A read time-out of 300 ms, so connections that never finish a message are closed
        // quickly.
        SingleInstanceServer server(path, 300);
        QSignalSpy received(&server, &SingleInstanceServer::messageReceived);
        ASSERT_TRUE(server.listen());
        QLocalSocket client;
        QSignalSpy disconnected(&client, &QLocalSocket::disconnected);
        client.connectToServer(path);
        ASSERT_EQ(client.state(), QLocalSocket::ConnectedState);
        client.write(c.sent);
        client.flush();
        // Waits until the server has accepted the connection, so the later count of zero shows a
        // close and not a connection that was never taken.
        ASSERT_TRUE(QTest::qWaitFor([&server] { return server.connectionCount() == 1; }, 10000));
        // The client sees the end only when the server closed its descriptor.
        ASSERT_TRUE(waitFor(disconnected, 1, 20000));
        EXPECT_EQ(server.connectionCount(), 0);
        // Neither an incomplete message nor an over-long length may be delivered.
        EXPECT_EQ(received.count(), 0);
    }
}

TEST(SingleInstanceServer, ListensAgainWhenItsSocketIsGoneOrCouldNotBeMade)
{
    struct Case
    {
        const char* name;
        bool blockedAtStart;
    };
    for (const Case& c : {Case{"something in the way at start", true}, Case{"the socket file removed", false}})
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        // A folder at the socket's own path, with something inside, so that listen cannot make the
        // socket there.
        const QString inTheWay = path + QStringLiteral("/in-the-way");
        if (c.blockedAtStart)
        {
            ASSERT_TRUE(QDir().mkpath(inTheWay));
        }
        SingleInstanceServer server(path);
        QSignalSpy notices(&server, &SingleInstanceServer::notice);
        QSignalSpy received(&server, &SingleInstanceServer::messageReceived);
        if (c.blockedAtStart)
        {
            ASSERT_FALSE(server.listen());
            EXPECT_TRUE(server.errorString().startsWith(QStringLiteral("cannot listen on ") + path))
                << server.errorString().toStdString();
            ASSERT_EQ(notices.count(), 1);
            EXPECT_EQ(notices.first().at(0).toString(), server.errorString());
            // Once the path is free, the server's periodic check can listen again without being
            // told.
            ASSERT_TRUE(QDir(path).removeRecursively());
        }
        else
        {
            ASSERT_TRUE(server.listen());
            // The server's descriptor stays open but the name is gone, so new clients cannot
            // connect until it listens again.
            ASSERT_TRUE(QFile::remove(path));
        }
        // Allows three check intervals plus 20 s for the server to notice and make the socket file
        // again.
        EXPECT_TRUE(QTest::qWaitFor([&server, &path] { return server.isListening() && QFileInfo::exists(path); },
                                    3 * SingleInstanceServer::CHECK_INTERVAL_MS + 20000));
        // The last notice rather than the first, because in the blocked case the first was the
        // failure checked above.
        EXPECT_TRUE(notices.last().at(0).toString() == QStringLiteral("listening again on ") + path);
        // A message after the recovery shows the new socket accepts connections.
        EXPECT_TRUE(sendFromAnotherThread(path, QStringLiteral("again")));
        EXPECT_EQ(received.count(), 1);
    }
}
