// Where a request that carries a token, a secret or the preferences file may go: https anywhere,
// plain http to this computer only; the refusal's log line, and the roads of the core library that
// ask the rule (basic authentication, requests marked as carrying secrets, OAuth): a refused
// address is never connected to, a loopback one is sent.
#include "TarrowCore/SecretAddressRule.h"
#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/UploadRequest.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/OutsideProxy.h"
#include "support/QtEventWait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Upper bound in milliseconds for waiting on the OAuth manager's requestReady signal.
const int PATIENCE_MS = 10000;
}

TEST(SecretAddressRule, HttpsAnywherePlainHttpOnlyToThisComputer)
{
    const struct
    {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://192.0.2.1/usage", true},
        {"HTTPS://Service.Example.invalid:8443/x", true},
        {"http://192.0.2.1/usage", false},
        {"http://service.example.invalid/usage", false},
        {"http://127.0.0.1:8080/usage", true},
        {"http://127.0.0.2/usage", true},
        {"http://localhost/usage", true},
        {"HTTP://LOCALHOST:81/usage", true},
        {"http://[::1]:8080/usage", true},
        // Names that only begin or end like this computer's are other computers.
        {"http://localhost.example.invalid/usage", false},
        {"http://127.0.0.1.example.invalid/usage", false},
        {"http://127.0.0.1@192.0.2.1/usage", false},
        {"ftp://127.0.0.1/usage", false},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SecretAddressRule::allows(QUrl(QString::fromLatin1(c.address), QUrl::StrictMode)), c.allowed);
    }
}

// admits() logs under the given category only when it refuses, so two calls leave one line; that
// line quotes scheme and host and must leave out user, password, port, path and query.
TEST(SecretAddressRule, ARefusalNamesTheSchemeAndHostOnly)
{
    LogCapture log;
    EXPECT_FALSE(SecretAddressRule::admits(QUrl(QStringLiteral("http://user:pw@192.0.2.1:8080/path/42?token=abc")),
                                           "SecretAddressRuleTest"));
    EXPECT_TRUE(SecretAddressRule::admits(QUrl(QStringLiteral("https://192.0.2.1/path")), "SecretAddressRuleTest"));
    const QStringList lines = log.texts(QStringLiteral("SecretAddressRuleTest"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"http\"")) && lines[0].contains(QStringLiteral("\"192.0.2.1\"")))
        << lines[0].toStdString();
    // Each hidden piece is checked as a substring, so none of them may appear anywhere in the
    // line.
    for (const char* hidden : {"user", "pw", "8080", "path", "42", "token", "abc"})
        EXPECT_FALSE(lines[0].contains(QLatin1String(hidden))) << hidden;
}

// getRequest marks a refused address by returning a request with an empty URL; with an empty user
// the address is kept, since there are no credentials to send, and no Authorization header is
// added.
TEST(SecretAddressRule, BasicAuthenticationGoesOnlyWhereTheRuleAllows)
{
    const struct
    {
        const char* address;
        const char* user;
        bool kept;
        bool credentials;
    } cases[] = {
        {"http://192.0.2.1/prefs", "user", false, false},
        {"https://192.0.2.1/prefs", "user", true, true},
        {"http://127.0.0.1/prefs", "user", true, true},
        {"http://192.0.2.1/prefs", "", true, false},
        // The caller would set the address later, unchecked: no credentials then.
        {"", "user", false, false},
    };
    ConfigService service;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.address) + " " + c.user);
        const QNetworkRequest request = service.getRequest(QString::fromLatin1(c.address), QString::fromLatin1(c.user),
                                                           QStringLiteral("pw"), false);
        // An emptied URL marks the refusal; Authorization is present only where the address was
        // kept and a user was given.
        EXPECT_EQ(request.url().isEmpty(), !c.kept);
        EXPECT_EQ(request.hasRawHeader("Authorization"), c.credentials);
    }
}

namespace
{
using Send = std::function<INetworkRequest*(const ConfigService*, const QString&)>;

// One way of building a request that has to ask the rule; Send takes the service and address and
// returns a new request that the test then owns through a unique_ptr.
struct Road
{
    const char* name;
    Send send;
};

const Road ROADS[] = {
    {"basic authentication",
     [](const ConfigService* aService, const QString& aUrl) -> INetworkRequest* {
         return new DownloadRequest(aService, aUrl, 2, 10, QStringLiteral("user"), QStringLiteral("pw"), false);
     }},
    {"marked as carrying secrets",
     [](const ConfigService* aService, const QString& aUrl) -> INetworkRequest* {
         auto* request = new UploadRequest(aService, aUrl, QByteArray("prefs"), UploadRequest::Post, 2, 10, QString(),
                                           QString());
         // Marks the upload as carrying secrets, which makes it the second road that consults the
         // rule.
         request->setCarriesSecrets(true);
         return request;
     }},
};
}

// Every road is tried against another computer and against the loopback server; OutsideProxy must
// record no request in either case, so a refusal happens before any connection.
TEST(SecretAddressRule, ARefusedRequestFailsAsItsOwnErrorWithoutAConnection)
{
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    LocalHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ConfigService service;
    for (const Road& road : ROADS)
    {
        for (const bool loopback : {false, true})
        {
            SCOPED_TRACE(std::string(road.name) + (loopback ? ", loopback" : ", another computer"));
            // The server is shared across iterations, so its count before this request is the
            // baseline for the one request a loopback send adds.
            const int received = server.requests().size();
            const QString url = loopback ? server.url(QStringLiteral("/secret"))
                                         : QStringLiteral("http://192.0.2.1/secret");
            std::unique_ptr<INetworkRequest> request(road.send(&service, url));
            QSignalSpy reply(request.get(), &INetworkRequest::reply);
            ASSERT_TRUE(waitFor(reply, 1));

            EXPECT_TRUE(outside.requests().isEmpty());
            EXPECT_EQ(reply.first().at(0).toBool(), loopback);
            EXPECT_EQ(server.requests().size(), received + (loopback ? 1 : 0));
            if (!loopback)
            {
                // Refused once, not tried again, and answered as a failed reply of its own.
                EXPECT_EQ(request->getAttempts(), 1);
                // A refused request still has a reply object, so a handler reading getReply()
                // finds an error code instead of null.
                ASSERT_NE(request->getReply(), nullptr);
                EXPECT_EQ(request->getReply()->getErrorCode(), int(QNetworkReply::ProtocolUnknownError));
                EXPECT_TRUE(request->getErrorReport().contains(QStringLiteral("Refused")))
                    << request->getErrorReport().toStdString();
            }
        }
    }
}

// The manager uses a QNetworkAccessManager of its own; plain http to another computer ends with
// RequestEndpointError and reaches no server, while the loopback server receives exactly one
// request.
TEST(SecretAddressRule, OAuthRequestsGoOverPlainHttpToThisComputerOnly)
{
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    LocalHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    server.setDefaultReply(LocalHttpServer::Reply::ok("signed"));
    QNetworkAccessManager network;  // the application's proxy, as the exporters' managers have it
    KQOAuthManager manager;
    manager.setNetworkManager(&network);
    const struct
    {
        QString url;
        KQOAuthManager::KQOAuthError error;
        int received;
    } cases[] = {{QStringLiteral("http://192.0.2.1/workout"), KQOAuthManager::RequestEndpointError, 0},
                 {server.url(QStringLiteral("/workout")), KQOAuthManager::NoError, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url.toStdString());
        const int before = server.requests().size();
        KQOAuthRequest request;
        request.initRequest(KQOAuthRequest::AuthorizedRequest, QUrl(c.url), 0);
        request.setConsumerKey(QStringLiteral("dummy-key"));
        request.setConsumerSecretKey(QStringLiteral("dummy-secret"));
        request.setToken(QStringLiteral("dummy-token"));
        request.setTokenSecret(QStringLiteral("dummy-token-secret"));
        // requestReady fires for the refused case too, so the wait ends in both cases.
        QSignalSpy ready(&manager, &KQOAuthManager::requestReady);

        manager.executeRequest(&request);

        ASSERT_TRUE(ready.wait(PATIENCE_MS));
        EXPECT_EQ(manager.lastError(), c.error) << manager.lastErrorString().toStdString();
        EXPECT_EQ(server.requests().size(), before + c.received);
        EXPECT_TRUE(outside.requests().isEmpty());
    }
}
