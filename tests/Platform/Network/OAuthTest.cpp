// OAuth 1.0a signing and sending: known answers of the protocol's published examples, the
// percent-encoding, and signed requests checked again by the local server from what it received.
#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ReceivedOAuth.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// Upper bound for each wait; a wait ends early as soon as its signal arrives.
const int PATIENCE_MS = 10000;
// Long enough for a second, wrong signal to show up.
const int QUIET_MS = 150;

// Dummy credentials: no service knows them.
const QString CONSUMER_KEY = QStringLiteral("dummy-consumer-key");
// These two secrets are among the texts the last test searches for in log output.
const QString CONSUMER_SECRET = QStringLiteral("dummy-consumer-secret-5eCr3t");
const QString TOKEN = QStringLiteral("dummy-token");
const QString TOKEN_SECRET = QStringLiteral("dummy-token-secret-t0k3N");

// Sets all four credentials. The sign-in test relies on the token secret being set even for the
// leg that must sign without it.
void setDummyCredentials(KQOAuthRequest& request)
{
    request.setConsumerKey(CONSUMER_KEY);
    request.setConsumerSecretKey(CONSUMER_SECRET);
    request.setToken(TOKEN);
    request.setTokenSecret(TOKEN_SECRET);
}

class OAuthExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        network.setProxy(QNetworkProxy::NoProxy);
        manager.setNetworkManager(&network);
    }

    // Prepares an authorized request to a path on the local server. serverTimeDifference is the
    // number of seconds added to fresh time stamps, as the timestamp checks below show.
    void prepare(KQOAuthRequest& request, const QString& path, qint64 serverTimeDifference = 0) const
    {
        request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(server.url(path)), serverTimeDifference);
        setDummyCredentials(request);
    }

    LocalHttpServer server;
    QNetworkAccessManager network;
    KQOAuthManager manager;
};
}

// A fixed nonce and time stamp make both the base string and the outgoing header deterministic, so
// they can be compared with fixed text.
TEST(OAuthSigning, PublishedExamplesGiveTheirBaseStringsAndSignatures)
{
    struct Case
    {
        const char* name;
        KQOAuthRequest::RequestHttpMethod method;
        const char* url;
        QByteArray formBody;
        const char* consumerKey;
        const char* consumerSecret;
        const char* token;
        const char* tokenSecret;
        QByteArray nonce;
        qint64 timestamp;
        QByteArray baseString;
        QByteArray signature; // empty: the example publishes none for its secrets
    };
    // The second case shows the normalizations. "EXAMPLE.COM:80" becomes "example.com", losing the
    // default port. "c2" without "=" signs as an empty value (c2%3D). The form's "a3=2+q" becomes
    // a3%3D2%2520q: "+" decodes to a space, is encoded as %20, and that "%" is encoded again as
    // %25 in the base string.
    const std::vector<Case> cases = {
        {"photos example", KQOAuthRequest::GET, "http://photos.example.net/photos?file=vacation.jpg&size=original",
         QByteArray(), "dpf43f3p2l4k3l03", "kd94hf93k423kf44", "nnch734d00sl2jdk", "pfkkdhi9sl3r4s00",
         "kllo9940pd9333jh", 1191242096,
         "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
         "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
         "%26oauth_token%3Dnnch734d00sl2jdk%26oauth_version%3D1.0%26size%3Doriginal",
         "tR3+Ty81lMeYAr/Fid0kMTYa/WM="},
        // RFC 5849 3.4.1.1, with the oauth_version that every request of ours carries: repeated
        // names, "+" in a form body, encoded delimiters and a name without "=".
        {"form and query example", KQOAuthRequest::POST, "http://EXAMPLE.COM:80/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
         "c2&a3=2+q", "9dagj38o78pch4q4", "secret", "kkg2d1bg8f75shh5", "secret", "7d8f3e4a", 137131201,
         "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D"
         "%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9dagj38o78pch4q4%26oauth_nonce%3D7d8f3e4a"
         "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5"
         "%26oauth_version%3D1.0",
         QByteArray()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KQOAuthRequest request;
        // The time difference moves fresh time stamps only, never a given one.
        request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QString::fromLatin1(c.url)), 3600);
        request.setHttpMethod(c.method);
        // A form body joins the signed parameters only as form-urlencoded content, which is why
        // the content type is set along with it.
        if (!c.formBody.isEmpty())
        {
            request.setContentType(QStringLiteral("application/x-www-form-urlencoded"));
            request.setRawData(c.formBody);
        }
        request.setConsumerKey(QString::fromLatin1(c.consumerKey));
        request.setConsumerSecretKey(QString::fromLatin1(c.consumerSecret));
        request.setToken(QString::fromLatin1(c.token));
        request.setTokenSecret(QString::fromLatin1(c.tokenSecret));

        EXPECT_EQ(request.signatureBaseString(c.nonce, c.timestamp), c.baseString);
        const KQOAuthRequest::Outgoing outgoing = request.outgoing(c.nonce, c.timestamp);
        EXPECT_TRUE(outgoing.authorization.startsWith("OAuth "));
        if (!c.signature.isEmpty())
        {
            // The base64 signature appears percent-encoded in the header, so "+", "/" and "="
            // appear as %2B, %2F and %3D.
            EXPECT_TRUE(outgoing.authorization.contains("oauth_signature=\"" + c.signature.toPercentEncoding() + '"'))
                << outgoing.authorization.toStdString();
        }
    }
}

TEST(OAuthSigning, PercentEncodingKeepsOnlyTheUnreservedCharacters)
{
    // Only letters, digits and - . _ ~ pass unchanged. Everything else becomes %XX of its UTF-8
    // bytes in upper-case hex, a space becomes %20 and not "+", and an empty string gives an empty
    // result.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("AZaz09-._~"), "AZaz09-._~"},
        {QStringLiteral(" "), "%20"},
        {QStringLiteral("*"), "%2A"},
        {QStringLiteral("+/=&%?#"), "%2B%2F%3D%26%25%3F%23"},
        {QStringLiteral("!'()"), "%21%27%28%29"},
        {QString::fromUtf8("\xC3\xA9"), "%C3%A9"},                  // é, two bytes
        {QString::fromUtf8("\xE2\x82\xAC"), "%E2%82%AC"},           // euro sign, three bytes
        {QString::fromUtf8("\xF0\x9F\x8F\x83"), "%F0%9F%8F%83"},    // runner, four bytes
        {QString(), QByteArray()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQOAuthRequest::percentEncode(c.first), c.second) << c.first.toStdString();
}

TEST_F(OAuthExchange, SignedRequestsVerifyOnTheServerFromWhatArrived)
{
    struct Case
    {
        const char* name;
        KQOAuthRequest::RequestHttpMethod method;
        QString path;
        QString contentType;
        QByteArray rawData;
        KQOAuthParameters parameters;
        QByteArray expectedBody;
    };
    KQOAuthParameters form;
    // The note value mixes a space, a plus and a non-ASCII letter, and "sport" is inserted under
    // the same name twice, so encoding and repeated names are both exercised.
    form.insert(QStringLiteral("note"), QString::fromUtf8("a b+c \xC3\xA9"));
    form.insert(QStringLiteral("sport"), QStringLiteral("run"));
    form.insert(QStringLiteral("sport"), QStringLiteral("ride"));
    KQOAuthParameters query;
    // "%" and "&" inside a value have to be encoded to stay part of the value.
    query.insert(QStringLiteral("q"), QStringLiteral("50% & more"));
    const QByteArray json("{\"distance\":5012.5,\"name\":\"Morning run\"}");
    const QByteArray rawForm("a=1&b=x+y%21");
    const std::vector<Case> cases = {
        {"json upload", KQOAuthRequest::POST, QStringLiteral("/v7.0/workout/"), QStringLiteral("application/json"), json,
         {}, json},
        {"form from parameters", KQOAuthRequest::POST, QStringLiteral("/form"), QString(), QByteArray(), form,
         QByteArray()},
        {"raw form with charset", KQOAuthRequest::POST, QStringLiteral("/form"),
         QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"), rawForm, {}, rawForm},
        {"get with query", KQOAuthRequest::GET, QStringLiteral("/photos?file=vacation.jpg&size=original"), QString(),
         QByteArray(), query, QByteArray()},
        {"deletion", KQOAuthRequest::DELETE, QStringLiteral("/workouts/42"), QString(), QByteArray(), {}, QByteArray()},
    };
    // The server is 400 days ahead: 400 × 24 × 3600 = 34,560,000 seconds added to each time stamp.
    const qint64 serverAhead = 400LL * 24 * 3600;
    server.setDefaultReply(LocalHttpServer::Reply::json("{\"ok\":true}", 201));

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int before = server.requests().size();
        KQOAuthRequest request;
        prepare(request, c.path, serverAhead);
        request.setHttpMethod(c.method);
        if (!c.contentType.isEmpty())
            request.setContentType(c.contentType);
        request.setRawData(c.rawData);
        request.setAdditionalParameters(c.parameters);
        QSignalSpy ready(&manager, &KQOAuthManager::requestReady);

        manager.executeRequest(&request);

        ASSERT_TRUE(ready.wait(PATIENCE_MS));
        EXPECT_EQ(ready.takeFirst().at(0).toByteArray(), QByteArray("{\"ok\":true}"));
        EXPECT_EQ(manager.lastError(), KQOAuthManager::NoError) << manager.lastErrorString().toStdString();
        EXPECT_EQ(manager.httpStatusOfNetworkError(), 201);
        ASSERT_EQ(server.requests().size(), before + 1);

        const LocalHttpServer::Request& received = server.requests().last();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The method that arrived is the verb the outgoing request says it used.
        EXPECT_EQ(received.method, request.outgoing().verb);
        // Bodies built by the library from parameters are not known in advance, so only a given
        // body is compared; a POST made from parameters must simply not be empty.
        if (!c.expectedBody.isEmpty())
        {
            EXPECT_EQ(received.body, c.expectedBody);
        }
        if (c.method == KQOAuthRequest::POST && c.rawData.isEmpty())
        {
            EXPECT_FALSE(received.body.isEmpty());
        }
        const ReceivedOAuth oauth(received);
        // The oauth parameters arrive in the Authorization header.
        EXPECT_TRUE(oauth.inHeader());
        EXPECT_EQ(oauth.value("oauth_consumer_key"), CONSUMER_KEY.toUtf8());
        EXPECT_EQ(oauth.value("oauth_token"), TOKEN.toUtf8());
        EXPECT_EQ(oauth.value("oauth_signature_method"), QByteArray("HMAC-SHA1"));
        const qint64 stamp = oauth.value("oauth_timestamp").toLongLong();
        // The time stamp must lie within a minute of local time plus serverAhead.
        EXPECT_LE(std::llabs(stamp - (now + serverAhead)), 60);
        // The signature recomputed from what actually arrived must match the one that was sent.
        EXPECT_EQ(oauth.value("oauth_signature"), oauth.expectedSignature(CONSUMER_SECRET, TOKEN_SECRET))
            << received.path.toStdString();
    }
}

// The two legs of a three-legged sign-in: temporary credentials with the callback and no token,
// signed without a token secret (whatever the request still holds); then the trade with the
// temporary pair and the verifier. The service checks each from what arrived.
TEST_F(OAuthExchange, SignInLegsCarryTheCallbackOrTheVerifierAndVerify)
{
    struct Case
    {
        const char* name;
        KQOAuthRequest::RequestType type;
        const char* present;  // the leg's own protocol parameter
        const char* absent;
        // The token secret the server verifies with: it is empty for the temporary leg even though
        // the request holds TOKEN_SECRET.
        QString tokenSecretSigned;
    };
    const std::vector<Case> cases = {
        {"temporary credentials", KQOAuthRequest::TemporaryCredentialsRequest, "oauth_callback", "oauth_token", QString()},
        {"access token", KQOAuthRequest::AccessTokenRequest, "oauth_verifier", "oauth_callback", TOKEN_SECRET},
    };
    // The callback has a space in its query; the server must see it exactly as
    // callback.toEncoded() gives it.
    const QUrl callback(QStringLiteral("http://127.0.0.1:5123/signin?x=a b"));
    server.setDefaultReply(LocalHttpServer::Reply::ok("oauth_token=t&oauth_token_secret=s"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KQOAuthRequest request;
        request.initRequest(c.type, QUrl(server.url(QStringLiteral("/oauth/leg"))));
        request.setHttpMethod(KQOAuthRequest::POST);
        setDummyCredentials(request);
        request.setCallbackUrl(callback);
        // Both legs are given a callback and a verifier; the request type decides which one is
        // sent.
        request.setVerifier(QStringLiteral("verifier 7/x"));
        QSignalSpy ready(&manager, &KQOAuthManager::requestReady);

        manager.executeRequest(&request);

        ASSERT_TRUE(ready.wait(PATIENCE_MS));
        EXPECT_EQ(manager.lastError(), KQOAuthManager::NoError) << manager.lastErrorString().toStdString();
        const ReceivedOAuth oauth(server.requests().last());
        EXPECT_FALSE(oauth.value(c.present).isEmpty());
        // The temporary leg must send no oauth_token, and the access leg must send no
        // oauth_callback.
        EXPECT_TRUE(oauth.value(c.absent).isEmpty());
        if (c.type == KQOAuthRequest::TemporaryCredentialsRequest)
        {
            EXPECT_EQ(oauth.value("oauth_callback"), callback.toEncoded());
        }
        else
        {
            EXPECT_EQ(oauth.value("oauth_verifier"), QByteArray("verifier 7/x"));
            EXPECT_EQ(oauth.value("oauth_token"), TOKEN.toUtf8());
        }
        EXPECT_TRUE(oauth.verifies(CONSUMER_SECRET, c.tokenSecretSigned)) << oauth.baseString().toStdString();
    }

    // A trade without its verifier is refused unsent.
    const int before = server.requests().size();
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AccessTokenRequest, QUrl(server.url(QStringLiteral("/oauth/leg"))));
    setDummyCredentials(request);
    QSignalSpy ready(&manager, &KQOAuthManager::requestReady);
    // Without a verifier the request is refused before sending. requestReady still fires, carrying
    // RequestValidationError, and the server count does not change.
    manager.executeRequest(&request);
    ASSERT_TRUE(ready.wait(PATIENCE_MS));
    EXPECT_EQ(manager.lastError(), KQOAuthManager::RequestValidationError);
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(OAuthExchange, EachSendingHasAFreshNonceAndTheServerClock)
{
    server.setDefaultReply(LocalHttpServer::Reply::ok("done"));
    // The server clock is two hours behind, equal, or 365 days ahead (31,536,000 seconds).
    for (const qint64 difference : {qint64(-7200), qint64(0), qint64(31536000)})
    {
        SCOPED_TRACE(difference);
        const int before = server.requests().size();
        KQOAuthRequest request;
        prepare(request, QStringLiteral("/twice"), difference);
        QSignalSpy ready(&manager, &KQOAuthManager::requestReady);

        manager.executeRequest(&request);
        // The same request object is sent twice in a row; each sending must get its own nonce of
        // at least 16 characters.
        manager.executeRequest(&request);

        ASSERT_TRUE(QTest::qWaitFor([&ready] { return ready.size() == 2; }, PATIENCE_MS));
        ASSERT_EQ(server.requests().size(), before + 2);
        const ReceivedOAuth first(server.requests().at(before));
        const ReceivedOAuth second(server.requests().at(before + 1));
        EXPECT_GE(first.value("oauth_nonce").size(), 16);
        EXPECT_NE(first.value("oauth_nonce"), second.value("oauth_nonce"));
        const qint64 expected = QDateTime::currentSecsSinceEpoch() + difference;
        // The first sending's time stamp lies within a minute of local time plus the difference.
        EXPECT_LE(std::llabs(first.value("oauth_timestamp").toLongLong() - expected), 60);
    }
}

TEST_F(OAuthExchange, EveryFailureEndsInOneReadyWithANonZeroError)
{
    QTcpServer closed;
    // Listening on port 0 takes a free port; closing it right away leaves nothing there, so a
    // connection to it is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();

    struct Case
    {
        const char* name;
        LocalHttpServer::Reply reply;
        QString url; // empty: the local server
        bool withSecret;
        KQOAuthManager::KQOAuthError error;
        int status;
        QByteArray body;
        int requestsSeen;
    };
    // requestsSeen is 0 where the request is refused before sending or never connects. body is the
    // answer's body, which is passed on even on failure, for example "token rejected" with 401.
    const std::vector<Case> cases = {
        {"credentials refused", LocalHttpServer::Reply::withStatus(401, "token rejected"), QString(), true,
         KQOAuthManager::RequestUnauthorized, 401, "token rejected", 1},
        {"server error", LocalHttpServer::Reply::withStatus(500, "down"), QString(), true, KQOAuthManager::RequestError,
         500, "down", 1},
        {"redirect not followed", LocalHttpServer::Reply::redirect(302, server.url("/elsewhere").toUtf8()), QString(),
         true, KQOAuthManager::RequestError, 302, "moved", 1},
        {"connection refused", LocalHttpServer::Reply::ok("unused"), refusedUrl, true, KQOAuthManager::NetworkError, 0,
         QByteArray(), 0},
        {"no consumer secret", LocalHttpServer::Reply::ok("unused"), QString(), false,
         KQOAuthManager::RequestValidationError, 0, QByteArray(), 0},
        {"not a web address", LocalHttpServer::Reply::ok("unused"), QStringLiteral("ftp://127.0.0.1/x"), true,
         KQOAuthManager::RequestEndpointError, 0, QByteArray(), 0},
        {"silent without own time-out", LocalHttpServer::Reply::silence(), QString(), true,
         KQOAuthManager::TimeoutError, 0, QByteArray(), 1},
    };
    // The manager's 300 ms idle time-out ends the silent case. It comes as a single ready with
    // TimeoutError, never as requestTimedout, which the timedOut count of 0 checks.
    manager.setIdleTimeout(300);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.setDefaultReply(c.reply);
        const int before = server.requests().size();
        KQOAuthRequest request;
        prepare(request, QStringLiteral("/fail"));
        if (!c.url.isEmpty())
            request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(c.url), 0);
        setDummyCredentials(request);
        if (!c.withSecret)
            request.setConsumerSecretKey(QString());
        QSignalSpy ready(&manager, &KQOAuthManager::requestReady);
        QSignalSpy timedOut(&request, &KQOAuthRequest::requestTimedout);

        manager.executeRequest(&request);

        ASSERT_TRUE(ready.wait(PATIENCE_MS));
        // The pause lets a second, wrong ready show up before the count is checked.
        QTest::qWait(QUIET_MS);
        EXPECT_EQ(ready.size(), 1);
        EXPECT_EQ(timedOut.size(), 0);
        EXPECT_EQ(ready.first().at(0).toByteArray(), c.body);
        EXPECT_EQ(manager.lastError(), c.error) << manager.lastErrorString().toStdString();
        EXPECT_FALSE(manager.lastErrorString().isEmpty());
        EXPECT_EQ(manager.httpStatusOfNetworkError(), c.status);
        EXPECT_EQ(server.requests().size(), before + c.requestsSeen);
    }
}

TEST_F(OAuthExchange, SilentServerEndsInTimedOutAndTheRequestCanBeSentAgainFromThere)
{
    // The first request meets silence; any later request gets "deleted".
    server.enqueue(LocalHttpServer::Reply::silence());
    server.setDefaultReply(LocalHttpServer::Reply::ok("deleted"));
    KQOAuthRequest request;
    prepare(request, QStringLiteral("/workouts/7"));
    request.setHttpMethod(KQOAuthRequest::POST);
    request.setRawData("{}");
    request.setContentType(QStringLiteral("application/json"));
    // The request's own 300 ms time-out ends in requestTimedout, not in ready.
    request.setTimeout(300);
    QSignalSpy ready(&manager, &KQOAuthManager::requestReady);
    QSignalSpy timedOut(&request, &KQOAuthRequest::requestTimedout);
    int errorAtTimeout = 0;
    // As a deletion after a time-out does: the same request, prepared again and sent from the slot.
    QObject::connect(&request, &KQOAuthRequest::requestTimedout, &request, [&] {
        errorAtTimeout = manager.lastError();
        prepare(request, QStringLiteral("/workouts/7"));
        request.setHttpMethod(KQOAuthRequest::DELETE);
        manager.executeRequest(&request);
    });

    manager.executeRequest(&request);

    ASSERT_TRUE(timedOut.wait(PATIENCE_MS));
    EXPECT_EQ(errorAtTimeout, KQOAuthManager::TimeoutError);
    ASSERT_TRUE(ready.wait(PATIENCE_MS));
    QTest::qWait(QUIET_MS);
    EXPECT_EQ(timedOut.size(), 1);
    ASSERT_EQ(ready.size(), 1) << "the timed-out request must not report a reply too";
    EXPECT_EQ(ready.first().at(0).toByteArray(), QByteArray("deleted"));
    EXPECT_EQ(manager.lastError(), KQOAuthManager::NoError);
    // Two requests reach the server: the silent POST and then the DELETE.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).method, QByteArray("DELETE"));
}

TEST(OAuthTls, UntrustedCertificateFailsWithoutSendingAnything)
{
    // The TLS server's certificate is not trusted by the client, so the handshake fails before any
    // HTTP request is recorded, and the error is SslError.
    LocalHttpServer server(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    KQOAuthManager manager;
    manager.setNetworkManager(&network);
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(server.url(QStringLiteral("/secure"))), 0);
    setDummyCredentials(request);
    QSignalSpy ready(&manager, &KQOAuthManager::requestReady);

    manager.executeRequest(&request);

    ASSERT_TRUE(ready.wait(PATIENCE_MS));
    EXPECT_EQ(manager.lastError(), KQOAuthManager::SslError) << manager.lastErrorString().toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
}

namespace
{
// The handler is a plain function pointer that cannot capture, so the messages go to a
// namespace-level list.
QStringList qtMessages;
void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) { qtMessages << text; }
}

TEST_F(OAuthExchange, NeitherSecretsNorTheHeaderReachAnyLog)
{
    LogCapture log;
    qtMessages.clear();
    // The previous handler is kept so it can be put back after the loop.
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    server.enqueue(LocalHttpServer::Reply::withStatus(401, "no"));
    server.enqueue(LocalHttpServer::Reply::silence());
    QStringList texts;
    QByteArray authorization;
    // The first round meets a 401 answer and ends in ready. The second meets silence with a 200 ms
    // request time-out and ends in requestTimedout. So both error paths leave texts to search.
    for (int timeout : {0, 200})
    {
        KQOAuthRequest request;
        prepare(request, QStringLiteral("/log"));
        request.setTimeout(timeout);
        QSignalSpy ready(&manager, &KQOAuthManager::requestReady);
        QSignalSpy timedOut(&request, &KQOAuthRequest::requestTimedout);
        manager.executeRequest(&request);
        // The wait ends on whichever of the two signals comes first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !timedOut.isEmpty(); }, PATIENCE_MS));
        texts << manager.lastErrorString();
    }
    qInstallMessageHandler(previous);
    ASSERT_EQ(server.requests().size(), 2);
    // The first request's Authorization header and signature, as the server received them, are
    // searched for along with both secrets. The signature is searched both raw and
    // percent-encoded, because the header carries it encoded.
    authorization = server.requests().first().header("Authorization");
    const QByteArray signature = ReceivedOAuth(server.requests().first()).value("oauth_signature");

    // Each log entry is searched together with its location text.
    for (const Logger::Entry& entry : log.entries())
        texts << entry.where + QLatin1Char(' ') + entry.text;
    texts << qtMessages;
    for (const QString& text : texts)
    {
        for (const QString& secret : {CONSUMER_SECRET, TOKEN_SECRET, QString::fromLatin1(authorization),
                                      QString::fromLatin1(signature), QString::fromLatin1(signature.toPercentEncoding())})
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        // The header's "OAuth oauth_" opening must not appear either, which also catches a header
        // that is only partly logged.
        EXPECT_FALSE(text.contains(QLatin1String("OAuth oauth_"))) << text.toStdString();
    }
}
