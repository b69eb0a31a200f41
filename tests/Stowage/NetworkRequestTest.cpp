/*
 * Drives DownloadRequest and UploadRequest against a local HTTP server to pin down their retry,
 * timeout and failure behaviour, all seen through the single reply(bool) signal. Each test builds
 * a request, which is sent without any further call, spies on reply and waits with waitForReply.
 * It then checks the request's getReply and getErrorReport against the list of requests the server
 * recorded. That count shows how many attempts were made. A last test checks the process-wide
 * retry and timeout defaults and restores them afterwards.
 */
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/UploadRequest.h"

#include "support/LocalHttpServer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Upper bound for each wait, long enough for every attempt in these tests, for example two silent
// attempts of one second each.
const int WAIT_MS = 15000;

class NetworkRequestTest : public ::testing::Test
{
protected:
    // Every test needs the plain HTTP server listening; if it cannot start, the test stops at once
    // with the server's own error text.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText().toStdString(); }

    // Waits for the first reply(bool), then a little longer so that a second one would show.
    bool waitForReply(QSignalSpy& spy)
    {
        // Returns false when no reply came within WAIT_MS, so the caller's ASSERT fails instead of
        // checking counts that never moved.
        if (!QTest::qWaitFor([&spy] { return spy.count() > 0; }, WAIT_MS))
            return false;
        // The extra 100 ms gives a duplicate emission time to reach the spy, where the callers'
        // count of 1 would then fail.
        QTest::qWait(100);
        return true;
    }

    // Made fresh for each test, so queued replies and recorded requests never carry over from one
    // test to the next.
    LocalHttpServer server;
    ConfigService config;
};
}

TEST_F(NetworkRequestTest, DownloadRetriesServerErrorsAndKeepsTheLastAnswer)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500, "busy"));
    // Two retries and a ten-second timeout; the true last argument goes with the no-cache header
    // checked at the end.
    DownloadRequest request(&config, server.url("/eph"), 2, 10, QString(), QString(), true);
    QSignalSpy reply(&request, &INetworkRequest::reply);
    EXPECT_EQ(reply.count(), 0);  // never from the constructor

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_FALSE(reply.first().at(0).toBool());
    EXPECT_EQ(server.requests().size(), 3);  // first attempt and two retries
    ASSERT_NE(request.getReply(), nullptr);
    // A 500 still leaves a reply object holding the HTTP status and a non-zero error code, unlike
    // the silent case where getReply is null.
    EXPECT_NE(request.getReply()->getErrorCode(), 0);
    EXPECT_EQ(request.getReply()->getHttpStatus(), 500);
    EXPECT_FALSE(request.getErrorReport().isEmpty());
    EXPECT_EQ(server.requests().first().header("Cache-Control"), QByteArray("no-cache"));
}

TEST_F(NetworkRequestTest, DownloadSucceedsOnARetry)
{
    // The 503 answers the first attempt and the payload the second, so success comes after one of
    // the three retries allowed.
    server.enqueue(LocalHttpServer::Reply::withStatus(503));
    server.enqueue(LocalHttpServer::Reply::ok("payload"));
    DownloadRequest request(&config, server.url("/file"), 3, 10, QString(), QString(), false);
    QSignalSpy reply(&request, &INetworkRequest::reply);

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_TRUE(reply.first().at(0).toBool());
    // No attempt follows the success, even though retries remain.
    EXPECT_EQ(server.requests().size(), 2);
    ASSERT_NE(request.getReply(), nullptr);
    EXPECT_EQ(request.getReply()->getErrorCode(), 0);
    EXPECT_EQ(request.getReply()->readAll(), QByteArray("payload"));
    EXPECT_TRUE(request.getErrorReport().isEmpty());
}

TEST_F(NetworkRequestTest, RefusalByTheServerIsNotRetried)
{
    // A 404 is final: unlike 500 and 503 it is not retried, so only one request reaches the
    // server.
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(404));
    DownloadRequest request(&config, server.url("/missing"), 3, 10, QString(), QString(), false);
    QSignalSpy reply(&request, &INetworkRequest::reply);

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_FALSE(reply.first().at(0).toBool());
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_NE(request.getReply(), nullptr);
    EXPECT_EQ(request.getReply()->getHttpStatus(), 404);
}

TEST_F(NetworkRequestTest, SilentServerGivesANullReplyAfterEveryAttemptTimedOut)
{
    server.setDefaultReply(LocalHttpServer::Reply::silence());
    // One retry and a one-second timeout give two silent attempts, about two seconds in all, well
    // inside WAIT_MS.
    DownloadRequest request(&config, server.url("/slow"), 1, 1, QString(), QString(), false);
    QSignalSpy reply(&request, &INetworkRequest::reply);

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_FALSE(reply.first().at(0).toBool());
    EXPECT_EQ(server.requests().size(), 2);
    // With no answer at all there is no reply object, yet the error report is still filled in.
    EXPECT_EQ(request.getReply(), nullptr);
    EXPECT_FALSE(request.getErrorReport().isEmpty());
}

TEST_F(NetworkRequestTest, UploadPostsTheBodyOnce)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500));
    // Zero retries, and a body with non-printable bytes given with an explicit size of 4, so the
    // server must receive it byte for byte.
    UploadRequest request(&config, server.url("/anon"), QByteArray("\x01\x02zz", 4), UploadRequest::Post, 0, 10,
                          QString(), QString());
    QSignalSpy reply(&request, &INetworkRequest::reply);

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_FALSE(reply.first().at(0).toBool());
    ASSERT_EQ(server.requests().size(), 1);  // no retries asked for
    EXPECT_EQ(server.requests().first().method, QByteArray("POST"));
    EXPECT_EQ(server.requests().first().body, QByteArray("\x01\x02zz", 4));
}

TEST_F(NetworkRequestTest, UploadPutSucceeds)
{
    // Nothing is set on the server, so its default answer serves this PUT; with two retries
    // allowed, a single recorded request shows that success ended it.
    UploadRequest request(&config, server.url("/put"), QByteArray("abc"), UploadRequest::Put, 2, 10, QString(),
                          QString());
    QSignalSpy reply(&request, &INetworkRequest::reply);

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_TRUE(reply.first().at(0).toBool());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QByteArray("PUT"));
}

TEST_F(NetworkRequestTest, RequestsThatCannotBeSentReplyFalseOnce)
{
    struct Case
    {
        const char* name;
        bool withConfig;
        QString url;
    };
    // Each case fails before anything is sent, yet the reply must still come later rather than
    // from the constructor, and only once although two retries are allowed.
    const Case cases[] = {
        {"no configuration service", false, server.url("/x")},
        {"address that is not http", true, QStringLiteral("file:///etc/passwd")},
        {"empty address", true, QString()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DownloadRequest request(c.withConfig ? &config : nullptr, c.url, 2, 1, QString(), QString(), false);
        QSignalSpy reply(&request, &INetworkRequest::reply);
        EXPECT_EQ(reply.count(), 0);
        ASSERT_TRUE(waitForReply(reply));
        EXPECT_EQ(reply.count(), 1);
        EXPECT_FALSE(reply.first().at(0).toBool());
        EXPECT_EQ(request.getReply(), nullptr);
    }
    // None of the three cases reached the server.
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(NetworkRequestTest, SelfSignedCertificateIsRefusedAndNotRetried)
{
    // A separate TLS server; if it cannot start on this machine, the test is skipped rather than
    // failed.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    if (!tls.start())
        GTEST_SKIP() << tls.errorText().toStdString();
    DownloadRequest request(&config, tls.url("/secure"), 2, 10, QString(), QString(), true);
    QSignalSpy reply(&request, &INetworkRequest::reply);

    ASSERT_TRUE(waitForReply(reply));
    EXPECT_EQ(reply.count(), 1);
    EXPECT_FALSE(reply.first().at(0).toBool());
    // The handshake fails before any HTTP request is read, and only one handshake is seen although
    // two retries were allowed.
    EXPECT_TRUE(tls.requests().isEmpty());
    EXPECT_EQ(tls.failedHandshakes(), 1);
}

TEST(NetworkRequestDefaults, DefaultsAreUsableAndSettable)
{
    const int retries = INetworkRequest::getRetryCountDefault();
    const int timeout = INetworkRequest::getTimeoutSecsDefault();
    EXPECT_GE(retries, 0);
    EXPECT_GT(timeout, 0);
    // A negative count is clamped to 0.
    INetworkRequest::setRetryCountDefault(-4);
    EXPECT_EQ(INetworkRequest::getRetryCountDefault(), 0);
    // Puts back the process-wide defaults so later tests see the original values.
    INetworkRequest::setRetryCountDefault(retries);
    INetworkRequest::setTimeoutSecsDefault(timeout);
}
