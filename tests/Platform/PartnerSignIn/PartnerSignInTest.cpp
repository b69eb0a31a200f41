// The sign-in layer's own parts: the one-shot listener the browser comes back to, the PKCE
// challenge, the addresses it takes from the settings file, and a partner that is not configured.
#include "PartnerSignIn/PartnerSignIn.h"
#include "PartnerSignIn/LoopbackCallback.h"
#include "PartnerSignIn/OAuth2SignIn.h"
#include "PartnerSignIn/PartnerSignInConfig.h"

#include "TarrowCore/PartnerSignInRun.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const int PATIENCE_MS = 10000;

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
