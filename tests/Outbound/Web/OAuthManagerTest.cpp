// The export library's OAuth layer: consumer pairs from configuration, the manager per request,
// and the adapter that sends through the configuration service's prepared request.
#include "Outbound/OAuth/KQOAuthManagerFactory.h"
#include "Outbound/OAuth/KQOAuthManagerWrapper.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "support/LocalHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Tests the OAuth layer of the export library against a LocalHttpServer. Each test starts by
// writing consumer pairs to a temporary INI file and installing them through KeysAndTokens, and
// the pairs are cleared again afterwards. Requests are signed with those pairs plus the user's
// tokens, then sent by managers from KQOAuthManagerFactory. Signatures are compared by building
// the Authorization header with a fixed nonce and timestamp, so equal inputs give equal text.
// Sends are observed through the requestReady signal with QSignalSpy, and the server's recorded
// requests show what actually went out.
const int PATIENCE_MS = 10000;
// Fixed nonce and timestamp make outgoing() deterministic, so two requests signed with the same
// keys and tokens produce identical Authorization headers.
const QByteArray NONCE = "fixed-nonce";
const qint64 STAMP = 1700000000;

// Dummy pairs as an installation would configure them.
std::shared_ptr<const IOAuthConsumerKeys> dummyKeys(const QTemporaryDir& folder)
{
    // The file lives inside the fixture's temporary folder, so it is removed together with the
    // fixture.
    QSettings settings(folder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
    for (const char* name : {"Stridely", "MapMyFitness", "Spare", "Endomondo"})
    {
        const QString exporter = QString::fromLatin1(name);
        // Each key is the exporter name plus "-key", for example "Stridely-key", which is the
        // value the signature test rebuilds.
        settings.setValue(QStringLiteral("OAuthConsumers/%1/ConsumerKey").arg(exporter), exporter + QStringLiteral("-key"));
        // The secret is stored with a leading and a trailing space, but the signature test expects
        // the unpadded "Stridely-secret", so matching signatures show that the key source trims
        // the stored secret.
        settings.setValue(QStringLiteral("OAuthConsumers/%1/ConsumerSecret").arg(exporter),
                          QStringLiteral(" %1-secret ").arg(exporter));
    }
    // sync writes the entries out before the key source is built from these settings.
    settings.sync();
    return std::make_shared<SettingsOAuthConsumerKeys>(settings);
}

// Tokens are set for three services only; no token belongs to the "Spare" pair, so the case that
// falls back to it still signs with the mmf tokens.
PreferenceData tokens()
{
    PreferenceData preferences;
    preferences.stridelyToken = QStringLiteral("stridely-token");
    preferences.stridelyTokenSecret = QStringLiteral("stridely-token-secret");
    preferences.mmfToken = QStringLiteral("mmf-token");
    preferences.mmfTokenSecret = QStringLiteral("mmf-token-secret");
    preferences.endomondoToken = QStringLiteral("endomondo-token");
    preferences.endomondoTokenSecret = QStringLiteral("endomondo-token-secret");
    return preferences;
}

class OAuthLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary folder must exist before the keys file can be written into it.
        ASSERT_TRUE(folder.isValid());
        KeysAndTokens::setConsumerKeys(dummyKeys(folder));
        // If the server cannot start, SetUp stops here and reports the server's own error text.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // Bypassing any system proxy keeps every request on the local server.
        factory.setProxy(QNetworkProxy::NoProxy);
    }
    // Clearing the global key source stops these dummy pairs from leaking into later tests.
    void TearDown() override { KeysAndTokens::setConsumerKeys(nullptr); }

    // Builds a signed JSON POST to the given path on the local server; both flags true select the
    // Stridely pair.
    void prepare(KQOAuthRequest& request, const QString& path)
    {
        request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(server.url(path)), 0);
        request.setHttpMethod(KQOAuthRequest::POST);
        request.setContentType(QStringLiteral("application/json"));
        request.setRawData("{\"sport\":\"run\"}");
        KeysAndTokens::initOAuthRequest(&request, tokens(), true, true);
    }

    QTemporaryDir folder;
    LocalHttpServer server;
    ConfigService config;
    // The brace initialiser takes the address of config, which works only because config is
    // declared, and therefore constructed, before factory.
    KQOAuthManagerFactory factory{&config};
};
}

TEST_F(OAuthLayer, EachServiceSignsWithItsConfiguredPairAndTheUsersToken)
{
    struct Case
    {
        const char* name;
        bool endomondo;
        bool stridely;
        bool mapMyFitness;
        QString pair;
        QString token;
    };
    // The Stridely flag wins whatever the second flag says, MapMyFitness needs that flag alone,
    // and with neither flag the Spare pair is used with the mmf tokens; Endomondo goes through its
    // own initialiser.
    const std::vector<Case> cases = {
        {"stridely", false, true, true, QStringLiteral("Stridely"), QStringLiteral("stridely")},
        {"stridely without second flag", false, true, false, QStringLiteral("Stridely"), QStringLiteral("stridely")},
        {"mapmyfitness", false, false, true, QStringLiteral("MapMyFitness"), QStringLiteral("mmf")},
        {"neither flag", false, false, false, QStringLiteral("Spare"), QStringLiteral("mmf")},
        {"endomondo", true, false, false, QStringLiteral("Endomondo"), QStringLiteral("endomondo")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KQOAuthRequest request;
        // The endpoint is never contacted; it only enters the signature base.
        request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(QStringLiteral("https://api.example.invalid/w")), 0);
        if (c.endomondo)
            KeysAndTokens::initOAuthRequestEndomondo(&request, tokens());
        else
            KeysAndTokens::initOAuthRequest(&request, tokens(), c.stridely, c.mapMyFitness);

        // The secrets are not readable back: the signature shows which were used.
        KQOAuthRequest expected;
        // Using the same endpoint and type leaves the keys and tokens as the only inputs that can
        // differ between the two signatures.
        expected.initRequest(KQOAuthRequest::AuthorizedRequest, request.requestEndpoint(), 0);
        expected.setConsumerKey(c.pair + QStringLiteral("-key"));
        expected.setConsumerSecretKey(c.pair + QStringLiteral("-secret"));
        expected.setToken(c.token + QStringLiteral("-token"));
        expected.setTokenSecret(c.token + QStringLiteral("-token-secret"));
        EXPECT_EQ(request.consumerKey(), expected.consumerKey());
        EXPECT_EQ(request.token(), expected.token());
        // Equal headers under the same nonce and stamp show that both secrets match as well as the
        // key and token.
        EXPECT_EQ(request.outgoing(NONCE, STAMP).authorization, expected.outgoing(NONCE, STAMP).authorization);
    }
}

TEST_F(OAuthLayer, WithoutAConfiguredPairNothingIsSent)
{
    // This file is never written, so a source built from it holds no pairs.
    QSettings empty(folder.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    // Covers both ways a pair can be missing: no key source at all, or a source without the
    // Stridely entries.
    for (const bool withSource : {false, true})
    {
        SCOPED_TRACE(withSource ? "source without the pair" : "no source");
        KeysAndTokens::setConsumerKeys(withSource ? std::make_shared<SettingsOAuthConsumerKeys>(empty) : nullptr);
        // The factory still returns a manager; the failure only shows up when the request is
        // validated.
        std::unique_ptr<IOAuthManager> manager(factory.create("Stridely"));
        KQOAuthRequest request;
        prepare(request, QStringLiteral("/v7.0/workout/"));
        QSignalSpy ready(manager.get(), &IOAuthManager::requestReady);

        manager->executeRequest(&request);

        // requestReady is still emitted, so a caller waiting on it is released, with a validation
        // error and nothing sent.
        ASSERT_TRUE(ready.wait(PATIENCE_MS));
        EXPECT_EQ(manager->lastError(), KQOAuthManager::RequestValidationError);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(OAuthLayer, ManagerSendsThePreparedRequestAndPassesTheReplyOnUnchanged)
{
    // The user agent set on the configuration service is checked on the first recorded request
    // below.
    config.setUserAgent(QStringLiteral("OAuthLayerTest/1.0"));
    const QByteArray created("{\"_links\":{\"self\":[{\"id\":\"4711\"}]}}");
    // Replies are served in queue order: the first request gets 201 with a body, the second gets
    // 401.
    server.enqueue(LocalHttpServer::Reply::json(created, 201));
    server.enqueue(LocalHttpServer::Reply::withStatus(401, "expired"));

    std::unique_ptr<IOAuthManager> first(factory.create("Stridely"));
    std::unique_ptr<IOAuthManager> second(factory.create("Stridely"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // One network manager each, owned with it.
    auto* firstNetwork = static_cast<KQOAuthManagerWrapper*>(first.get())->oauthManager()->networkManager();
    auto* secondNetwork = static_cast<KQOAuthManagerWrapper*>(second.get())->oauthManager()->networkManager();
    ASSERT_NE(firstNetwork, nullptr);
    // Each manager has its own network manager, parented to the wrapper so that deleting the
    // wrapper deletes it as well.
    EXPECT_NE(firstNetwork, secondNetwork);
    EXPECT_EQ(firstNetwork->parent(), first.get());

    // Each entry pairs a manager with the body and HTTP status it should pass on.
    const std::vector<std::pair<IOAuthManager*, std::pair<QByteArray, int>>> sends = {
        {first.get(), {created, 201}}, {second.get(), {"expired", 401}}};
    for (const auto& send : sends)
    {
        KQOAuthRequest request;
        prepare(request, QStringLiteral("/v7.0/workout/"));
        QSignalSpy ready(send.first, &IOAuthManager::requestReady);

        send.first->executeRequest(&request);

        ASSERT_TRUE(ready.wait(PATIENCE_MS));
        // The signal's first argument is the reply body, expected byte for byte as the server sent
        // it.
        EXPECT_EQ(ready.first().at(0).toByteArray(), send.second.first);
        EXPECT_EQ(send.first->httpStatus(), send.second.second);
        // lastError is zero exactly when the status is 201.
        EXPECT_EQ(send.first->lastError() == 0, send.second.second == 201) << send.first->lastErrorString().toStdString();
    }
    // A 401 reply is reported as RequestUnauthorized.
    EXPECT_EQ(second->lastError(), KQOAuthManager::RequestUnauthorized);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().first().header("User-Agent"), QByteArray("OAuthLayerTest/1.0"));
    EXPECT_TRUE(server.requests().first().header("Authorization").startsWith("OAuth "));
}

TEST_F(OAuthLayer, ReleasingTheManagerDuringARequestEndsItQuietly)
{
    // Silence means the server accepts the request and never answers, so it stays open.
    server.setDefaultReply(LocalHttpServer::Reply::silence());
    // QPointer becomes null once the manager is deleted, which the check below relies on.
    QPointer<IOAuthManager> manager(factory.create("Endomondo"));
    KQOAuthRequest request;
    prepare(request, QStringLiteral("/workouts/1"));
    // The 200 ms timeout is shorter than the 400 ms wait below, so a timer still alive after
    // deletion would fire within that wait.
    request.setTimeout(200);
    QSignalSpy ready(manager.data(), &IOAuthManager::requestReady);
    QSignalSpy timedOut(&request, &KQOAuthRequest::requestTimedout);

    manager->executeRequest(&request);
    // Waiting until the server has the request makes the deletion happen while the request is in
    // flight.
    ASSERT_TRUE(server.waitForRequests(1, PATIENCE_MS));
    delete manager.data();
    // Running the event loop past the timeout gives any leftover reply or timer the chance to
    // signal.
    QTest::qWait(400);

    EXPECT_TRUE(manager.isNull());
    // Neither the manager's signal nor the request's timeout may fire after the manager is gone.
    EXPECT_EQ(ready.size(), 0);
    EXPECT_EQ(timedOut.size(), 0);
}

TEST_F(OAuthLayer, ErrorTextsKeepTheAddressButNotItsQuery)
{
    // Every request gets a 500, so the error path is taken.
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500, "down"));
    std::unique_ptr<IOAuthManager> manager(factory.create("Stridely"));
    KQOAuthRequest request;
    // The query carries a token-like value; the error text must keep the path but drop the query.
    prepare(request, QStringLiteral("/v7.0/workout/?access_token=SECRET123"));
    QSignalSpy ready(manager.get(), &IOAuthManager::requestReady);

    manager->executeRequest(&request);

    ASSERT_TRUE(ready.wait(PATIENCE_MS));
    EXPECT_NE(manager->lastError(), 0);
    const QString text = manager->lastErrorString();
    EXPECT_TRUE(text.contains(QStringLiteral("/v7.0/workout/"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET123"))) << text.toStdString();
}
