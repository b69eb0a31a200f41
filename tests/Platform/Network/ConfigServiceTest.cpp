// Prepared requests of the configuration service: what they carry, which addresses they refuse,
// and that what they carry actually reaches a server.
#include "ReplyRecorder.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

// getRequest keeps the address only for http or https URLs with a host. For any other address,
// including an empty one, the request's URL is empty. Every request has the manual redirect
// policy.
TEST(ConfigServiceRequest, AcceptsOnlyHttpAddressesAndKeepsRedirectsManual)
{
    struct Case
    {
        const char* address;
        bool kept;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8443/v7.0/workout/", true},
        {"http://127.0.0.1/dem?x=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/file", false},
        {"https:///no-host", false},
        {"", false},
    };
    // A default-constructed service is enough; preparing a request needs no configuration fetch.
    ConfigService service;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        // With an empty user and password and the flag false, neither an Authorization nor an
        // Accept header is set.
        const QNetworkRequest request = service.getRequest(QString::fromLatin1(c.address), QString(), QString(), false);
        EXPECT_EQ(request.url().toString(), c.kept ? QString::fromLatin1(c.address) : QString());
        EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                  int(QNetworkRequest::ManualRedirectPolicy));
        EXPECT_FALSE(request.hasRawHeader("Authorization"));
        EXPECT_FALSE(request.hasRawHeader("Accept"));
    }
}

TEST(ConfigServiceRequest, PreparedHeadersAndTimeoutReachTheServer)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ConfigService service;
    service.setUserAgent(QStringLiteral("TestDesk/1.2.3"));
    // The time-out is set in seconds and shows up on the request in milliseconds: 7 gives 7000.
    service.setRequestTimeoutSecs(7);

    const QNetworkRequest request =
        service.getRequest(server.url(QStringLiteral("/prefs")), QStringLiteral("user"), QStringLiteral("pa:ss"), true);
    EXPECT_EQ(request.transferTimeout(), 7000);
    // The request is sent through the service's own network access, so the server sees the headers
    // exactly as getRequest prepared them.
    ReplyRecorder recorder(service.getNetworkAccess()->get(request));
    ASSERT_TRUE(recorder.waitFinished());

    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& got = server.requests().first();
    EXPECT_EQ(got.header("Accept"), QByteArray("application/json"));
    // Basic authorization encodes "user:pa:ss" in base64 as it stands; the extra colon in the
    // password is kept.
    EXPECT_EQ(got.header("Authorization"), "Basic " + QByteArray("user:pa:ss").toBase64());
    EXPECT_EQ(got.header("User-Agent"), QByteArray("TestDesk/1.2.3"));
}

TEST(ConfigServiceClone, CopyIsIndependentOfTheOriginal)
{
    ConfigService original;
    original.setServiceUrl(QString::fromLatin1(CSKey::anon_upload), QStringLiteral("http://127.0.0.1:1/anon/"));
    original.setConfigValue(QString::fromLatin1(CSKey::use_new_workout_upload), QStringLiteral("0"));
    original.setServerTimeDiff(-42);
    original.setMUID(QStringLiteral("1234ABCD"));

    ConfigService* copy = nullptr;
    original.createOrCloneTo(copy);
    ASSERT_NE(copy, nullptr);
    // The original is changed after cloning; the copy must keep the old address, so the clone
    // holds its own service table.
    original.setServiceUrl(QString::fromLatin1(CSKey::anon_upload), QStringLiteral("http://127.0.0.1:2/changed/"));

    EXPECT_EQ(copy->getServiceUrl(QString::fromLatin1(CSKey::anon_upload)), QStringLiteral("http://127.0.0.1:1/anon/"));
    EXPECT_EQ(copy->getConfigValue(QString::fromLatin1(CSKey::use_new_workout_upload)), QStringLiteral("0"));
    EXPECT_EQ(copy->getServerTimeDiff(), -42);
    EXPECT_EQ(copy->getMUID(), QStringLiteral("1234ABCD"));
    EXPECT_NE(copy->getNetworkAccess(), nullptr);
    // The clone gets a network access object of its own, not the original's.
    EXPECT_NE(copy->getNetworkAccess(), original.getNetworkAccess());
    delete copy;
}
