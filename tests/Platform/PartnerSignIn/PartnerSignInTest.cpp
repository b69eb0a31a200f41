// The sign-in layer's own parts: the one-shot listener the browser comes back to, the PKCE
// challenge, the addresses it takes from the settings file, and a partner that is not configured;
// and both protocols against a local partner: idle connections at the listener, endless answers.
#include "PartnerSignIn/PartnerSignIn.h"
#include "PartnerSignIn/LoopbackCallback.h"
#include "PartnerSignIn/OAuth1SignIn.h"
#include "PartnerSignIn/OAuth2SignIn.h"
#include "PartnerSignIn/PartnerSignInConfig.h"

#include "TarrowCore/PartnerSignInRun.h"
#include "TarrowCore/TransferWatch.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/PartnerBrowser.h"
#include "support/QtEventWait.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const int PATIENCE_MS = 10000;

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// Connections that another program opens to the listener and leaves idle, oldest first; the
// oldest sends half a request head.
Sockets openIdle(quint16 aPort, int aCount)
{
    Sockets sockets;
    for (int i = 0; i < aCount; ++i)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, aPort);
        EXPECT_TRUE(socket->waitForConnected(PATIENCE_MS));
        if (i == 0)
            socket->write("GET /signin?code=1 HTTP/1.1\r\n");
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

int closedOf(const Sockets& aSockets)
{
    int closed = 0;
    for (const auto& socket : aSockets)
        closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
    return closed;
}

// Sends raw bytes to the listener and reads the whole answer, until the listener closes. The
// client blocks on a thread of its own while the listener's thread runs its events.
QByteArray exchange(quint16 aPort, const QByteArray& aRequest)
{
    QByteArray answer;
    std::atomic<bool> done{false};
    std::thread client([&]() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, aPort);
        if (!socket.waitForConnected(PATIENCE_MS))
        {
            answer = "no connection";
        }
        else
        {
            socket.write(aRequest);
            socket.waitForBytesWritten(PATIENCE_MS);
            while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(PATIENCE_MS))
                answer += socket.readAll();
            answer += socket.readAll();
        }
        done = true;
    });
    waitFor([&]() { return done.load(); }, 3 * PATIENCE_MS);
    client.join();
    return answer;
}

QByteArray get(const QByteArray& aTarget, const QByteArray& aMethod = "GET")
{
    return aMethod + ' ' + aTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}
}

TEST(LoopbackCallback, TakesOneCallbackOnItsPathAndThenStopsListening)
{
    LoopbackCallback callback;
    ASSERT_TRUE(callback.listen());
    const QUrl url = callback.callbackUrl();
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.path(), QStringLiteral("/signin"));
    const auto port = quint16(url.port());
    QList<QUrlQuery> received;
    QObject::connect(&callback, &LoopbackCallback::received,
                     [&received](const QUrlQuery& aQuery) { received << aQuery; });

    // Whatever else a browser or another program asks for is not the answer.
    struct Stray
    {
        const char* name;
        QByteArray request;
    };
    const Stray strays[] = {
        {"another path", get("/favicon.ico")},
        {"a longer path", get("/signin/x?code=1")},
        {"another method", get("/signin?code=1", "POST")},
        {"a head too large", "GET /signin?code=" + QByteArray(LoopbackCallback::MAX_HEAD_BYTES, 'a')},
    };
    for (const Stray& stray : strays)
    {
        SCOPED_TRACE(stray.name);
        const QByteArray answer = exchange(port, stray.request);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 4")) << answer.left(40).toStdString();
        EXPECT_TRUE(callback.isListening());
    }
    EXPECT_EQ(received.size(), 0);

    const QByteArray answer = exchange(port, get("/signin?state=s%2B1&code=c%20d"));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(40).toStdString();
    EXPECT_TRUE(answer.contains("You can close this page"));
    ASSERT_TRUE(waitFor([&]() { return received.size() == 1; }, PATIENCE_MS));
    const QUrlQuery query = received.first();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("s+1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("c d"));

    // One only: a second answer finds nobody, and the address stays what the partner was told.
    EXPECT_FALSE(callback.isListening());
    EXPECT_EQ(exchange(port, get("/signin?code=2")), QByteArray("no connection"));
    EXPECT_EQ(callback.callbackUrl(), url);
    EXPECT_EQ(received.size(), 1);
}

// Any program on the computer can find the port and hold connections open: they must not keep
// the browser out for the length of the sign-in.
TEST(LoopbackCallback, ConnectionsLeftIdleMakeRoomForTheCallback)
{
    const struct
    {
        const char* name;
        int idle;
        int headTimeoutMs;
        // How many of the oldest the listener closes before the callback comes.
        int closedFirst;
    } cases[] = {
        {"closed at the head time-out", LoopbackCallback::MAX_CONNECTIONS, 200, LoopbackCallback::MAX_CONNECTIONS},
        {"the oldest closed beyond the bound", LoopbackCallback::MAX_CONNECTIONS + 3, 60000, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackCallback callback;
        callback.setHeadTimeout(c.headTimeoutMs);
        ASSERT_TRUE(callback.listen());
        int received = 0;
        QObject::connect(&callback, &LoopbackCallback::received, [&received]() { ++received; });
        const auto port = quint16(callback.callbackUrl().port());

        const Sockets idle = openIdle(port, c.idle);
        ASSERT_TRUE(waitFor([&]() { return closedOf(idle) >= c.closedFirst; }, PATIENCE_MS));
        for (int i = 0; i < c.idle; ++i)
            EXPECT_EQ(idle[size_t(i)]->state() == QAbstractSocket::UnconnectedState, i < c.closedFirst) << i;
        EXPECT_TRUE(callback.isListening());

        const QByteArray answer = exchange(port, get("/signin?state=s&code=c"));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(40).toStdString();
        EXPECT_TRUE(waitFor([&]() { return received == 1; }, PATIENCE_MS));
    }
}

TEST(OAuth2SignIn, TheCodeChallengeIsThePublishedS256Example)
{
    EXPECT_EQ(OAuth2SignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(PartnerSignInConfig, AddressesAndTheTimeOutComeFromTheExporterGroup)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    {
        QSettings file(path, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("Exporter"));
        file.setValue(QStringLiteral("StravaAuthorizeUrl"), QStringLiteral("https://partner.test/oauth/authorize"));
        file.setValue(QStringLiteral("StravaTokenUrl"), QStringLiteral("https://partner.test/oauth/token"));
        file.setValue(QStringLiteral("StravaScope"), QStringLiteral("activity:write"));
        // Secrets go over https, or to this computer only.
        file.setValue(QStringLiteral("MapMyFitnessRequestTokenUrl"), QStringLiteral("http://partner.test/request"));
        file.setValue(QStringLiteral("MapMyFitnessTokenUrl"), QStringLiteral("http://127.0.0.1:8080/access"));
        file.setValue(QStringLiteral("MapMyFitnessAuthorizeUrl"), QStringLiteral("javascript:alert(1)"));
        file.setValue(QStringLiteral("SignInTimeoutSecs"), 45);
        file.endGroup();
    }
    QSettings settings(path, QSettings::IniFormat);
    PartnerSignInConfig config;
    LogCapture log;
    config.load(settings);

    const PartnerSignInConfig::Endpoints strava = config.endpoints(QStringLiteral("Strava"));
    EXPECT_EQ(strava.authorizeUrl, QUrl(QStringLiteral("https://partner.test/oauth/authorize")));
    EXPECT_EQ(strava.tokenUrl, QUrl(QStringLiteral("https://partner.test/oauth/token")));
    EXPECT_EQ(strava.scope, QStringLiteral("activity:write"));
    const PartnerSignInConfig::Endpoints mmf = config.endpoints(QStringLiteral("MapMyFitness"));
    EXPECT_TRUE(mmf.requestTokenUrl.isEmpty());
    EXPECT_EQ(mmf.tokenUrl, QUrl(QStringLiteral("http://127.0.0.1:8080/access")));
    EXPECT_TRUE(mmf.authorizeUrl.isEmpty());
    EXPECT_EQ(config.timeoutSecs(), 45);
    EXPECT_EQ(log.texts(QStringLiteral("SettingsFile")).size(), 2);

    EXPECT_EQ(PartnerSignInConfig::partner(2)->protocol, PartnerSignInConfig::Protocol::OAuth2);
    EXPECT_EQ(PartnerSignInConfig::partner(4)->protocol, PartnerSignInConfig::Protocol::OAuth1);
    for (int noSignIn : {3, 9, 10, 14, 17})
        EXPECT_EQ(PartnerSignInConfig::partner(noSignIn), nullptr) << noSignIn;
}

// A partner without addresses or credentials fails its sign-in, after the call, without asking
// anyone; a file format has no sign-in at all.
TEST(PartnerSignIn, APartnerThatIsNotConfiguredFailsWithoutContactingAnyone)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    PartnerSignInConfig config;
    config.setEndpoints(QStringLiteral("MapMyFitness"),
                        {QUrl(server.url(QStringLiteral("/request"))), QUrl(server.url(QStringLiteral("/authorize"))),
                         QUrl(server.url(QStringLiteral("/access"))), QString()});
    PartnerSignIn signIn(config, nullptr);  // no consumer pairs
    QObject owner;
    EXPECT_EQ(signIn.start(14, &owner), nullptr);
    for (int type : {0, 2})
    {
        SCOPED_TRACE(type);
        PartnerSignInRun* run = signIn.start(type, &owner);
        ASSERT_NE(run, nullptr);
        QSignalSpy finished(run, &PartnerSignInRun::finished);
        QSignalSpy pages(run, &PartnerSignInRun::showWebPage);
        EXPECT_EQ(finished.size(), 0);
        ASSERT_TRUE(waitFor(finished, 1, PATIENCE_MS));
        EXPECT_FALSE(finished.first().at(0).toBool());
        EXPECT_EQ(pages.size(), 0);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

namespace
{
// Dummy credentials: no partner knows them.
const QString CLIENT_ID = QStringLiteral("dummy-client-id");
const QString CLIENT_SECRET = QStringLiteral("dummy-client-secret");
const QString CONSUMER_KEY = QStringLiteral("dummy-consumer-key");
const QString CONSUMER_SECRET = QStringLiteral("dummy-consumer-secret");
const QByteArray TEMPORARY_SECRET = "dummy-temporary-secret";

enum class Protocol
{
    OAuth1,
    OAuth2
};

// A sign-in against the local server as the partner, the browser answering as the user.
class SignInAgainstPartner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        browser.oauth1Callback = [this]() { return PartnerBrowser::lastOAuth1Callback(server); };
    }

    // The partner's answers to one sign-in in their order, up to the one at aEndless, an endless
    // body: the sign-in asks for nothing after it.
    void partnerAnswers(Protocol aProtocol, const QByteArray& aEndless = QByteArray())
    {
        const QByteArray form = "application/x-www-form-urlencoded";
        QList<QPair<QByteArray, LocalHttpServer::Reply>> answers;
        if (aProtocol == Protocol::OAuth2)
        {
            answers << qMakePair(QByteArray("/token"),
                                 LocalHttpServer::Reply::json("{\"access_token\":\"user-token\"}"));
        }
        else
        {
            answers << qMakePair(QByteArray("/request_token"),
                                 LocalHttpServer::Reply::ok("oauth_token=temporary-token&oauth_token_secret="
                                                                + TEMPORARY_SECRET + "&oauth_callback_confirmed=true",
                                                            form))
                    << qMakePair(QByteArray("/access_token"),
                                 LocalHttpServer::Reply::ok("oauth_token=user-token&oauth_token_secret=user-secret",
                                                            form));
        }
        for (const auto& answer : answers)
        {
            if (answer.first == aEndless)
            {
                server.enqueueFor(answer.first, LocalHttpServer::Reply::hugeBody(false));
                return;
            }
            server.enqueueFor(answer.first, answer.second);
        }
    }

    // Under way from the event loop; its pages go to the browser.
    PartnerSignInRun* start(Protocol aProtocol)
    {
        PartnerSignInRun* run = nullptr;
        if (aProtocol == Protocol::OAuth2)
        {
            OAuth2SignIn::Settings settings;
            settings.partner = QStringLiteral("Partner");
            settings.authorizeUrl = QUrl(server.url(QStringLiteral("/authorize")));
            settings.tokenUrl = QUrl(server.url(QStringLiteral("/token")));
            settings.clientId = CLIENT_ID;
            settings.clientSecret = CLIENT_SECRET;
            run = new OAuth2SignIn(settings, &owner);
        }
        else
        {
            OAuth1SignIn::Settings settings;
            settings.partner = QStringLiteral("Partner");
            settings.requestTokenUrl = QUrl(server.url(QStringLiteral("/request_token")));
            settings.authorizeUrl = QUrl(server.url(QStringLiteral("/authorize")));
            settings.tokenUrl = QUrl(server.url(QStringLiteral("/access_token")));
            settings.consumerKey = CONSUMER_KEY;
            settings.consumerSecret = CONSUMER_SECRET;
            run = new OAuth1SignIn(settings, &owner);
        }
        QObject::connect(run, &PartnerSignInRun::showWebPage, &browser,
                         [this](const QString& aUrl) { browser.open(QUrl::fromEncoded(aUrl.toUtf8())); });
        return run;
    }

    LocalHttpServer server;
    PartnerBrowser browser;
    QObject owner;
};
}

TEST_F(SignInAgainstPartner, IdleConnectionsAtTheListenerDoNotKeepTheBrowserOut)
{
    const struct
    {
        const char* name;
        Protocol protocol;
        int idle;
    } cases[] = {
        {"OAuth 2, as many as the listener holds", Protocol::OAuth2, LoopbackCallback::MAX_CONNECTIONS},
        {"OAuth 2, more than it holds", Protocol::OAuth2, LoopbackCallback::MAX_CONNECTIONS + 4},
        {"OAuth 1, as many as the listener holds", Protocol::OAuth1, LoopbackCallback::MAX_CONNECTIONS},
        {"OAuth 1, more than it holds", Protocol::OAuth1, LoopbackCallback::MAX_CONNECTIONS + 4},
    };
    // Before any idle one reaches the head time-out: only the room they make lets the browser in.
    const int withinHeadTimeoutMs = LoopbackCallback::HEAD_TIMEOUT_MS * 4 / 5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        partnerAnswers(c.protocol);
        browser.idleConnectionsFirst = c.idle;
        browser.idleOpened = 0;
        browser.returned = 0;
        PartnerSignInRun* run = start(c.protocol);
        QSignalSpy finished(run, &PartnerSignInRun::finished);

        ASSERT_TRUE(waitFor(finished, 1, withinHeadTimeoutMs));
        EXPECT_EQ(browser.idleOpened, c.idle);
        EXPECT_TRUE(finished.first().at(0).toBool());
        EXPECT_EQ(run->tokens().token, QStringLiteral("user-token"));
        EXPECT_TRUE(waitFor([&]() { return browser.returned == 1; }, PATIENCE_MS));
        EXPECT_TRUE(browser.lastPage.contains("You can close this page"));
        delete run;
    }
}

// The partner's token answer never ends: the sign-in fails with a clear reason the moment the
// answer passes its cap, and the partner got no further than the cap allows.
TEST_F(SignInAgainstPartner, AnEndlessTokenAnswerEndsTheSignInAtItsCap)
{
    const struct
    {
        const char* name;
        Protocol protocol;
        QByteArray endless;
        const char* why;
    } cases[] = {
        {"OAuth 2 token", Protocol::OAuth2, "/token", "token answer refused"},
        {"OAuth 1 temporary credentials", Protocol::OAuth1, "/request_token", "temporary credentials request failed"},
        {"OAuth 1 access token", Protocol::OAuth1, "/access_token", "token request failed"},
    };
    // The test's thread is held once the body flows, as a busy program's would be: a client that
    // reads without bound meanwhile takes far past the cap.
    const int holdMs = 300;
    QObject::connect(&server, &LocalHttpServer::hugeBodyStarted, [holdMs] { QThread::msleep(holdMs); });
    const qint64 cap = PartnerSignInRun::MAX_REPLY_BYTES;
    const QString secrets[] = {CLIENT_SECRET, CONSUMER_SECRET, QString::fromLatin1(TEMPORARY_SECRET),
                               QStringLiteral("dummy-code"), QStringLiteral("dummy-verifier")};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        partnerAnswers(c.protocol, c.endless);
        LogCapture log;
        const qint64 sentBefore = server.hostileBytesSent();
        PartnerSignInRun* run = start(c.protocol);
        QSignalSpy finished(run, &PartnerSignInRun::finished);

        ASSERT_TRUE(waitFor(finished, 1, PATIENCE_MS));
        EXPECT_FALSE(finished.first().at(0).toBool());
        EXPECT_TRUE(server.waitForHostileReplies(PATIENCE_MS));
        const qint64 sent = server.hostileBytesSent() - sentBefore;
        EXPECT_GT(sent, cap);
        EXPECT_LE(sent, cap + TransferWatch::READ_BUFFER_BYTES + LocalHttpServer::hugeBodySlack());

        const QString where = QLatin1String(c.protocol == Protocol::OAuth2 ? "OAuth2SignIn" : "OAuth1SignIn");
        const QStringList texts = log.texts(where);
        ASSERT_FALSE(texts.isEmpty());
        const QString failure = texts.last();
        EXPECT_TRUE(failure.contains(QLatin1String(c.why))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QStringLiteral("exceeds %1 bytes").arg(cap))) << failure.toStdString();
        for (const Logger::Entry& entry : log.entries())
            for (const QString& secret : secrets)
                EXPECT_FALSE(entry.text.contains(secret)) << entry.text.toStdString();
        delete run;
    }
}
