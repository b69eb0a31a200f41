// Requests through our network access against the local server: what reaches the server, and
// what reaches the caller for successes, HTTP errors, odd bodies, redirects and refused addresses.
#include "ReplyRecorder.h"

#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "TarrowCore/TarrowHelper.h"
#include "support/LocalHttpServer.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Each test gets a fresh local server and a fresh network wrapper, so the recorded requests start
// empty.
class HttpExchange : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorText().toStdString(); }

    QNetworkRequest request(const QString& aPath) const { return QNetworkRequest(QUrl(server.url(aPath))); }

    LocalHttpServer server;
    QNetworkAccessManagerWrapper network;
};

// One HTTP method under test: send picks the wrapper call, and expectedBody is what the server
// should receive, which is empty for GET and DELETE.
struct MethodCase
{
    const char* name;
    QByteArray method;
    QByteArray expectedBody;
    std::function<INetworkReply*(INetworkAccessManager&, QNetworkRequest)> send;
};

// Builds a one-part form-data body named "file". The caller owns the returned object; the test
// parents it to the reply so it lives until the upload is done and is freed with the reply.
QHttpMultiPart* makeMultiPart()
{
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"file\""));
    part.setBody("activity-bytes");
    multiPart->append(part);
    return multiPart;
}
}

TEST_F(HttpExchange, EachMethodReachesTheServerWithPathHeadersAndBody)
{
    const QByteArray payload("{\"distance\":1234.5}");
    // The lambdas capture payload by reference; payload outlives the vector and the loop.
    const std::vector<MethodCase> cases = {
        {"get", "GET", QByteArray(), [](INetworkAccessManager& n, QNetworkRequest r) { return n.get(r); }},
        {"post bytes", "POST", payload, [&](INetworkAccessManager& n, QNetworkRequest r) { return n.post(r, payload); }},
        {"put bytes", "PUT", payload, [&](INetworkAccessManager& n, QNetworkRequest r) { return n.put(r, payload); }},
        {"delete", "DELETE", QByteArray(),
         [](INetworkAccessManager& n, QNetworkRequest r) { return n.deleteResource(r); }},
    };
    for (const MethodCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The server keeps requests across loop rounds, so each round compares against the count
        // taken before it.
        const int before = server.requests().size();
        // 201 rather than 200 shows the status is passed through as sent.
        server.enqueue(LocalHttpServer::Reply::json("{\"ok\":true}", 201));
        QNetworkRequest r = request(QStringLiteral("/v1/items/7?sport=run"));
        r.setRawHeader("Authorization", "Bearer test-token");
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        ReplyRecorder recorder(c.send(network, r));
        ASSERT_TRUE(recorder.waitFinished());

        ASSERT_EQ(server.requests().size(), before + 1);
        const LocalHttpServer::Request& got = server.requests().last();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.path, QByteArray("/v1/items/7?sport=run"));
        EXPECT_EQ(got.header("Authorization"), QByteArray("Bearer test-token"));
        EXPECT_EQ(got.body, c.expectedBody);

        // A success produces only "finished", with no error event before it.
        EXPECT_EQ(recorder.events, QStringList{QStringLiteral("finished")});
        EXPECT_EQ(recorder.errorCode, 0);
        EXPECT_EQ(recorder.status, 201);
        EXPECT_EQ(recorder.body, QByteArray("{\"ok\":true}"));
        // The lower-case name still finds Content-Type, so header lookup ignores case.
        EXPECT_EQ(recorder.reply->getRawHeader("content-type"), QByteArray("application/json"));
        EXPECT_TRUE(recorder.reply->getErrorReport().isEmpty());
    }
}

TEST_F(HttpExchange, MultipartPostArrivesWholeWithItsBoundary)
{
    QHttpMultiPart* multiPart = makeMultiPart();
    ReplyRecorder recorder(network.post(request(QStringLiteral("/uploads")), multiPart));
    // QHttpMultiPart must outlive the upload; parenting it to the reply ties its lifetime to the
    // reply's.
    multiPart->setParent(recorder.reply);
    ASSERT_TRUE(recorder.waitFinished());

    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& got = server.requests().first();
    EXPECT_EQ(got.method, QByteArray("POST"));
    const QByteArray contentType = got.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.constData();
    // The boundary is whatever follows '=' with any quotes removed. Each part in the body starts
    // with "--" followed by the boundary.
    QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    EXPECT_TRUE(got.body.contains("--" + boundary));
    EXPECT_TRUE(got.body.contains("name=\"file\""));
    EXPECT_TRUE(got.body.contains("activity-bytes"));
    EXPECT_EQ(recorder.errorCode, 0);
}

TEST_F(HttpExchange, HttpErrorsReachTheCallerWithStatusBodyAndReport)
{
    struct Case
    {
        int status;
        QNetworkReply::NetworkError code;
        bool authentication;
    };
    // Qt maps these statuses to their NetworkError codes. Only 401 should make the report count as
    // an authentication error.
    const Case cases[] = {
        {500, QNetworkReply::InternalServerError, false},
        {404, QNetworkReply::ContentNotFoundError, false},
        {401, QNetworkReply::AuthenticationRequiredError, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        server.enqueue(LocalHttpServer::Reply::withStatus(c.status, "service says no"));
        ReplyRecorder recorder(network.get(request(QStringLiteral("/fail"))));
        ASSERT_TRUE(recorder.waitFinished());

        // The error comes first and once; finished always follows.
        EXPECT_EQ(recorder.events,
                  (QStringList{QStringLiteral("error:%1").arg(int(c.code)), QStringLiteral("finished")}));
        EXPECT_EQ(recorder.errorCode, int(c.code));
        EXPECT_EQ(recorder.status, c.status);
        EXPECT_EQ(recorder.body, QByteArray("service says no"));
        const QString report = recorder.reply->getErrorReport();
        // The report names the status in the form "HTTP 404".
        EXPECT_TRUE(report.contains(QStringLiteral("HTTP %1").arg(c.status))) << report.toStdString();
        EXPECT_EQ(TarrowHelper::isAuthenicationErrorReport(report), c.authentication) << report.toStdString();
    }
}

// A body that is not valid JSON still arrives as a plain 200 success; parsing is left to the
// caller.
TEST_F(HttpExchange, MalformedJsonBodyReachesTheCallerUnchanged)
{
    const LocalHttpServer::Reply malformed = LocalHttpServer::Reply::malformedJson();
    server.enqueue(malformed);
    ReplyRecorder recorder(network.get(request(QStringLiteral("/workout"))));
    ASSERT_TRUE(recorder.waitFinished());

    EXPECT_EQ(recorder.errorCode, 0);
    EXPECT_EQ(recorder.status, 200);
    EXPECT_EQ(recorder.body, malformed.body);
    QJsonParseError parseError;
    QJsonDocument::fromJson(recorder.body, &parseError);
    EXPECT_NE(parseError.error, QJsonParseError::NoError);
}

// If a redirect were followed, the default reply "followed" would answer a second request. The
// single request to /start and the body "moved" show that it is not followed, even when the
// request itself asks for NoLessSafeRedirectPolicy.
TEST_F(HttpExchange, RedirectsAreNotFollowed)
{
    struct Case
    {
        int status;
        bool callerAsksToFollow;
    };
    const Case cases[] = {{301, false}, {302, false}, {307, false}, {302, true}, {308, true}};
    // A followed redirect would land here and show up as a second request.
    server.setDefaultReply(LocalHttpServer::Reply::ok("followed"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.status << (c.callerAsksToFollow ? " asked to follow" : ""));
        const int before = server.requests().size();
        // The redirect target is an absolute address on the same local server, so following it
        // would be recorded there.
        const QByteArray target = server.url(QStringLiteral("/elsewhere")).toLatin1();
        server.enqueue(LocalHttpServer::Reply::redirect(c.status, target));
        QNetworkRequest r = request(QStringLiteral("/start"));
        if (c.callerAsksToFollow)
            r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        ReplyRecorder recorder(network.get(r));
        ASSERT_TRUE(recorder.waitFinished());

        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(server.requests().last().path, QByteArray("/start"));
        EXPECT_EQ(recorder.status, c.status);
        EXPECT_EQ(recorder.body, QByteArray("moved"));
        EXPECT_EQ(recorder.reply->getRawHeader("Location"), target);
    }
}

// Plain QNetworkAccessManager serves file and data URLs itself. Here every non-http scheme must
// end in ProtocolUnknownError with an empty body, and no request may reach the server.
TEST_F(HttpExchange, AddressesOutsideHttpAreRefusedWithoutTouchingThem)
{
    const char* const addresses[] = {"file:///etc/hostname", "data:text/plain,hello", "ftp://127.0.0.1/x"};
    for (const char* address : addresses)
    {
        SCOPED_TRACE(address);
        ReplyRecorder recorder(network.get(QNetworkRequest(QUrl(QString::fromLatin1(address)))));
        ASSERT_TRUE(recorder.waitFinished());
        EXPECT_EQ(recorder.errorCode, int(QNetworkReply::ProtocolUnknownError));
        EXPECT_TRUE(recorder.body.isEmpty());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// The access_token value in the query must not appear in the error report.
TEST_F(HttpExchange, ErrorReportKeepsTokensOfTheAddressOut)
{
    server.enqueue(LocalHttpServer::Reply::withStatus(404));
    ReplyRecorder recorder(network.get(request(QStringLiteral("/athlete?access_token=sEcReT123"))));
    ASSERT_TRUE(recorder.waitFinished());
    const QString report = recorder.reply->getErrorReport();
    EXPECT_FALSE(report.isEmpty());
    EXPECT_FALSE(report.contains(QStringLiteral("sEcReT123"))) << report.toStdString();
}

// A silent answer keeps the reply open. Deleting it before any answer must emit neither finished
// nor error.
TEST_F(HttpExchange, ReplyReleasedBeforeTheAnswerEndsQuietly)
{
    server.enqueue(LocalHttpServer::Reply::silence());
    INetworkReply* reply = network.get(request(QStringLiteral("/slow")));
    QPointer<INetworkReply> watched(reply);
    bool signalled = false;
    QObject::connect(reply, &INetworkReply::finished, [&signalled] { signalled = true; });
    QObject::connect(reply, &INetworkReply::error, [&signalled] { signalled = true; });
    // Waiting until the server has recorded the request makes sure the reply is really in flight
    // when it is deleted.
    ASSERT_TRUE(server.waitForRequests(1, 10000));

    reply->deleteLater();
    // The QPointer becomes null once deleteLater takes effect in the event loop that qWaitFor
    // runs.
    ASSERT_TRUE(QTest::qWaitFor([&watched] { return watched.isNull(); }, 5000));
    EXPECT_FALSE(signalled);
}
