// Self-starting requests of the core library: a multipart upload keeps Qt's boundary type and is
// sent again whole on every retry, both method numbers post, an aborted request stays silent, and
// the download-and-save request leaves whole files only.
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadAndSaverRequest.h"
#include "TarrowCore/UploadRequest.h"
#include "support/FormParts.h"
#include "support/LocalHttpServer.h"
#include "support/QtEventWait.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Each test gets a freshly started local server and its own ConfigService; SetUp stops the test
// with the server's error text if the server cannot listen.
class Requests : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText().toStdString(); }

    LocalHttpServer server;
    ConfigService config;
};

// Builds a new form-data multipart with one octet-stream part named manifest; the upload test
// passes it through a factory, so each attempt gets a multipart built for that attempt rather than
// one already sent.
QHttpMultiPart* manifestPart()
{
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data;name=\"manifest\"");
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setBody("manifest-bytes");
    multiPart->append(part);
    return multiPart;
}
}

TEST_F(Requests, EveryAttemptOfAMultipartUploadSendsAWholeBodyOfItsOwn)
{
    // Three retries: up to three failures ahead of a success still end well.
    const struct
    {
        const char* path;
        // Number of 500 answers queued ahead of the success for this path.
        int failures;
        // Expected attempts and factory calls: one per failure plus the success, capped at four by
        // the three retries, so /one-more stops at 4 and never reaches its queued success.
        int attempts;
        bool ok;
    } cases[] = {{"/first", 0, 1, true}, {"/last-retry", 3, 4, true}, {"/one-more", 4, 4, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Answers are queued per path, so the cases do not use up each other's replies even though
        // they share one server.
        for (int i = 0; i < c.failures; ++i)
            server.enqueueFor(c.path, LocalHttpServer::Reply::withStatus(500, "{}"));
        server.enqueueFor(c.path, LocalHttpServer::Reply::json("{}"));
        int made = 0;
        UploadRequest request(
            &config, server.url(QLatin1String(c.path)),
            [&made] {
                ++made;
                return manifestPart();
            },
            0, 3, 10, QString(), QString());
        QSignalSpy reply(&request, &INetworkRequest::reply);
        ASSERT_TRUE(waitFor(reply, 1));
        // The first argument of the reply signal is the success flag.
        EXPECT_EQ(reply.first().at(0).toBool(), c.ok);
        EXPECT_EQ(request.getAttempts(), c.attempts);
        EXPECT_EQ(made, c.attempts);
        int seen = 0;
        // The server keeps every request of the whole test, so only those to this case's path are
        // counted; each must be a POST whose multipart parses into the single manifest part, which
        // shows no attempt sent an emptied or partial body.
        for (const LocalHttpServer::Request& got : server.requests())
        {
            if (got.path != c.path)
                continue;
            ++seen;
            EXPECT_EQ(got.method, QByteArray("POST"));
            const std::vector<FormPart> parts = formParts(got);
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].header("Content-Disposition"), QByteArray("form-data;name=\"manifest\""));
            EXPECT_EQ(parts[0].body, QByteArray("manifest-bytes"));
        }
        EXPECT_EQ(seen, c.attempts);
    }
}

// Method numbers 0 and 1 both give POST, and UploadRequest::Put gives PUT.
TEST_F(Requests, MethodNumbersZeroAndOnePostTwoPuts)
{
    const struct
    {
        int method;
        QByteArray expected;
    } cases[] = {{0, "POST"}, {1, "POST"}, {UploadRequest::Put, "PUT"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        UploadRequest request(&config, server.url(QStringLiteral("/up")), QByteArray("x"), c.method, 0, 10, QString(), QString());
        QSignalSpy reply(&request, &INetworkRequest::reply);
        ASSERT_TRUE(waitFor(reply, 1));
        // requests().last() is this case's request because each case waits for its reply before
        // the next case starts; a raw QByteArray body goes out as octet-stream.
        EXPECT_EQ(server.requests().last().method, c.expected);
        EXPECT_EQ(server.requests().last().header("Content-Type"), QByteArray("application/octet-stream"));
    }
}

// A silent default reply keeps the request open, and waiting until the server has seen it means
// abort() hits a request in flight rather than one not yet sent.
TEST_F(Requests, AnAbortedRequestNeverReplies)
{
    server.setDefaultReply(LocalHttpServer::Reply::silence());
    UploadRequest request(&config, server.url(QStringLiteral("/slow")), QByteArray("x"), 1, 0, 1, QString(), QString());
    QSignalSpy reply(&request, &INetworkRequest::reply);
    ASSERT_TRUE(server.waitForRequests(1, 5000));
    request.abort();
    EXPECT_TRUE(request.isDone());
    EXPECT_EQ(request.getReply(), nullptr);
    // The pause gives a late reply signal time to arrive; the spy must still be empty afterwards.
    QTest::qWait(1500);
    EXPECT_EQ(reply.count(), 0);
}

// Replies are queued in arrival order, so /a gets the payload, /b a 404 and /c a 302; the results
// keep the order of the pairs given to the request.
TEST_F(Requests, DownloadAndSaveReportsEachPairInOrder)
{
    QTemporaryDir folder;
    // The sub folder does not exist yet, so a successful save has to create it.
    const QString good = folder.filePath(QStringLiteral("sub/good.bin"));
    const QString missing = folder.filePath(QStringLiteral("missing.bin"));
    server.enqueue(LocalHttpServer::Reply::ok("payload"));
    server.enqueue(LocalHttpServer::Reply::withStatus(404));
    // The body of a redirect that is not followed is no copy of the file.
    const QString moved = folder.filePath(QStringLiteral("moved.bin"));
    server.enqueue(LocalHttpServer::Reply::redirect(302, "http://elsewhere.invalid/c"));
    DownloadAndSaverRequest request(&config, {{server.url(QStringLiteral("/a")), good},
                                              {server.url(QStringLiteral("/b")), missing},
                                              {server.url(QStringLiteral("/c")), moved}});
    QSignalSpy done(&request, &DownloadAndSaverRequest::saveDone);
    ASSERT_TRUE(waitFor(done, 1));
    const auto results = done.first().at(0).value<DownloadAndSaverRequest::Results>();
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].file, good);
    EXPECT_FALSE(results[1].ok);
    EXPECT_FALSE(results[1].error.isEmpty());
    EXPECT_FALSE(results[2].ok);
    EXPECT_EQ(results[2].error, QStringLiteral("HTTP 302 without the file"));
    QFile saved(good);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("payload"));
    // Neither failed pair leaves a file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(moved));
}

#include "TarrowCore/VersionChecker.h"

// Parts are compared as numbers, so 2.2.10 is newer than 2.2.8 although it sorts lower as text;
// 2.2 is not older than 2.2.0 but is older than 2.2.1, and an empty version is older than 0.0.1.
TEST(VersionChecker, ComparesNumberByNumber)
{
    const struct
    {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {{"2.2.8", "2.2.10", true}, {"2.2.10", "2.2.8", false}, {"2.2", "2.2.0", false},
                 {"2.2", "2.2.1", true},    {"10.0", "9.9.9", false},  {"", "0.0.1", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(VersionChecker::isOlder(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.older);
    }
}
