// The MapMyFitness user against a local API: the signed request, the reply's status and user id,
// the error types, the retries, and the proxy choice taken over from the configuration service.
#include "TarrowServices/GetUserRequestMMF.h"

#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ReceivedOAuth.h"

#include "ErrorReports.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using Reply = LocalHttpServer::Reply;

const int PATIENCE_MS = 15000;
const QString MUID = QStringLiteral("MUID-MMF-1");
const SessionID WATCH(MUID.toStdWString());
// Dummy credentials: no service knows them.
const QString CONSUMER_KEY = QStringLiteral("dummy-mmf-consumer");
const QString CONSUMER_SECRET = QStringLiteral("dummy-mmf-consumer-secret");
const QString TOKEN = QStringLiteral("dummy-mmf-token");
const QString TOKEN_SECRET = QStringLiteral("dummy-mmf-token-secret");
const char* WHERE_PARSE = "GetUserRequestMMF::parseUserData";

// Wraps a status and the members of "output" in the reply envelope. Both go in unquoted, so
// user("1", "") gives {"result":{"status":1,"output":{}}}, and user("\"1\"", ...) makes the status
// a JSON text instead of a number.
QByteArray user(const QByteArray& aStatus, const QByteArray& aUser)
{
    return "{\"result\":{\"status\":" + aStatus + ",\"output\":{" + aUser + "}}}";
}

class MMFUserTest : public ::testing::Test
{
protected:
    // Each test writes consumer keys to a temporary INI file, points the API at the local server
    // and turns off retries and gaps, so a single enqueued reply decides each fetch.
    void SetUp() override
    {
        ASSERT_TRUE(keysFolder.isValid());
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        QSettings keys(keysFolder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
        keys.setValue(QStringLiteral("OAuthConsumers/MapMyFitness/ConsumerKey"), CONSUMER_KEY);
        keys.setValue(QStringLiteral("OAuthConsumers/MapMyFitness/ConsumerSecret"), CONSUMER_SECRET);
        KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(keys));
        GetUserRequestMMF::SetApiUrl(server.url(QStringLiteral("/")));
        // The retry count and gap are static on the request class, so they stay set for later
        // tests unless TearDown puts them back.
        GetUserRequestMMF::SetRetryAttempts(0);
        GetUserRequestMMF::SetRetryGapSeconds(0);
        // The program's own proxy choice: never a proxy for this computer.
        serviceManager.setProxyFactory(new NetworkProxyFactoryTarrow(nullptr));
        config.setMUID(MUID);
        // Sets a server time difference of one hour. The signed oauth_timestamp is later expected
        // near now minus 3600 seconds, which shows the offset is applied when signing.
        config.setServerTimeDiff(-3600);
        preferences.mmfToken = TOKEN;
        preferences.mmfTokenSecret = TOKEN_SECRET;
    }

    // Restores the static state that SetUp changed, using 3 attempts and 5 seconds, and drops the
    // consumer keys so no later test inherits them.
    void TearDown() override
    {
        KeysAndTokens::setConsumerKeys(nullptr);
        GetUserRequestMMF::SetApiUrl(QString());
        GetUserRequestMMF::SetRetryAttempts(3);
        GetUserRequestMMF::SetRetryGapSeconds(5);
    }

    // One fetch to its end: the user id, or "failure".
    QStringList fetch()
    {
        QStringList outcome;
        // The request lives on the stack, so the lambdas that capture outcome by reference end
        // with it when fetch returns.
        GetUserRequestMMF request(false, WATCH, preferences, &config, nullptr);
        QObject::connect(&request, &GetUserRequestMMF::mmfUserRetrieved,
                         [&outcome](const SessionID& aID, QString aUserId) {
                             EXPECT_EQ(aID, WATCH);
                             outcome << aUserId;
                         });
        QObject::connect(&request, &GetUserRequestMMF::mmfUserFailure,
                         [&outcome](const SessionID&) { outcome << QStringLiteral("failure"); });
        request.GetUserSettings();
        // Waits for the first signal of either kind. A timeout leaves outcome empty, so the
        // caller's comparison fails as well.
        EXPECT_TRUE(QTest::qWaitFor([&outcome] { return !outcome.isEmpty(); }, PATIENCE_MS));
        // A short extra wait, so that a second, unwanted signal would also land in outcome and
        // break the one-entry comparison.
        QTest::qWait(50);
        return outcome;
    }

    // Members are built in declaration order. serviceAccess needs serviceManager and config needs
    // serviceAccess, so this order must stay.
    QTemporaryDir keysFolder;
    LocalHttpServer server;
    QNetworkAccessManager serviceManager;
    QNetworkAccessManagerWrapper serviceAccess{&serviceManager, nullptr};
    ConfigService config{&serviceAccess, nullptr};
    PreferenceData preferences;
    // Collects the error reports raised during a test; each table case clears it first.
    ErrorReports errors;
};
}

// The user's id from the reply, or the log line and error type of what was wrong with it.
TEST_F(MMFUserTest, RepliesGiveTheUserIdOrAnError)
{
    // Each case gives one reply and what it must produce: the signalled user id or "failure", the
    // reported error types and the start of a parse log line.
    struct Case
    {
        const char* what;
        Reply reply;
        QString outcome;
        QList<int> types;
        QString logged;  // a line of the parse, "" for none
    };
    // A boolean user id comes back as the text "true", while a number is rejected. A missing
    // user_id still succeeds, with an empty id. Comments around the JSON are accepted. HTTP 401
    // and 500 each give their own type, and every bad body shares one.
    const std::vector<Case> cases = {
        {"user id", Reply::json(user("1", "\"user\":{\"user_id\":\"u-42\"}")), QStringLiteral("u-42"), {}, QString()},
        {"user id a boolean",
         Reply::json(user("1", "\"user\":{\"user_id\":true}")),
         QStringLiteral("true"),
         {},
         QString()},
        {"no user id", Reply::json(user("1", "\"user\":{}")), QString(), {}, QString()},
        {"comments",
         Reply::json("/* v3.1 */ " + user("1", "\"user\":{\"user_id\":\"u-7\"}")),
         QStringLiteral("u-7"),
         {},
         QString()},
        {"no user",
         Reply::json(user("1", "")),
         QStringLiteral("failure"),
         {12},
         QStringLiteral("Could not access user info: ")},
        {"status 0",
         Reply::json(user("0", "\"user\":{\"user_id\":\"u-42\"}")),
         QStringLiteral("failure"),
         {12},
         QStringLiteral("Error Status 0 in reply: ")},
        {"status a text",
         Reply::json(user("\"1\"", "\"user\":{\"user_id\":\"u-42\"}")),
         QStringLiteral("failure"),
         {12},
         QStringLiteral("Invalid reply: ")},
        {"user id a number",
         Reply::json(user("1", "\"user\":{\"user_id\":42}")),
         QStringLiteral("failure"),
         {12},
         QStringLiteral("Invalid reply: ")},
        {"not JSON",
         Reply::ok("<html>"),
         QStringLiteral("failure"),
         {12},
         QStringLiteral("Could not parse JSON content")},
        // Megabytes of page: the log and the report get its start.
        {"a huge page",
         Reply::ok("<html>" + QByteArray(1024 * 1024, 'x')),
         QStringLiteral("failure"),
         {12},
         QStringLiteral("Could not parse JSON content")},
        {"refused credentials", Reply::withStatus(401, "bad token"), QStringLiteral("failure"), {99}, QString()},
        {"server error", Reply::withStatus(500, "down"), QStringLiteral("failure"), {13}, QString()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        errors.reports.clear();
        server.enqueueFor(GetUserRequestMMF::USER_PATH, c.reply);
        // Counting the requests before the fetch lets the check below demand exactly one new
        // request, which also proves that no retry happened.
        const int before = server.requests().size();
        // The capture only holds lines logged while it exists, so each case makes its own.
        LogCapture log;
        EXPECT_EQ(fetch(), QStringList({c.outcome}));
        EXPECT_EQ(errors.types(), c.types);
        if (!c.logged.isEmpty())
        {
            const QStringList lines = log.texts(QLatin1String(WHERE_PARSE));
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&c](const QString& line) {
                return line.startsWith(c.logged);
            })) << lines.join(QLatin1Char('\n')).toStdString();
        }
        if (!errors.reports.isEmpty())
        {
            // Reports are filed under the MUID that SetUp gave the configuration service.
            EXPECT_EQ(errors.reports.first().muid, MUID);
            EXPECT_LT(errors.reports.first().info.size(), 2 * Logger::EXCERPT_BYTES);
        }
        // Even the megabyte page must be cut below twice the excerpt size, both in the report and
        // in every log line.
        EXPECT_LT(log.longestText().size(), 2 * Logger::EXCERPT_BYTES) << log.longestText().left(200).toStdString();

        ASSERT_EQ(server.requests().size(), before + 1);
        const LocalHttpServer::Request& sent = server.requests().last();
        EXPECT_EQ(sent.method, QByteArray("GET"));
        EXPECT_EQ(sent.path, QByteArray(GetUserRequestMMF::USER_PATH));
        // Reads the OAuth parameters from the received request, which must carry them in the
        // Authorization header.
        const ReceivedOAuth oauth(sent);
        EXPECT_TRUE(oauth.inHeader());
        EXPECT_EQ(oauth.value("oauth_consumer_key"), CONSUMER_KEY.toUtf8());
        EXPECT_EQ(oauth.value("oauth_token"), TOKEN.toUtf8());
        // Allows 60 seconds of drift between signing and this check, around the time shifted back
        // an hour in SetUp.
        EXPECT_LE(std::llabs(oauth.value("oauth_timestamp").toLongLong() - (QDateTime::currentSecsSinceEpoch() - 3600)),
                  60);
        // Recomputes the signature from the received request with both secrets. On a mismatch the
        // base string is printed for comparison.
        EXPECT_TRUE(oauth.verifies(CONSUMER_SECRET, TOKEN_SECRET)) << oauth.baseString().toStdString();
    }
}

// Four failing attempts with the default count: one report, of the last failure, and one signal.
TEST_F(MMFUserTest, RetriedFailuresEndInOneReport)
{
    // Overrides the zero from SetUp with the usual count; TearDown sets it back to 3 as well.
    GetUserRequestMMF::SetRetryAttempts(3);
    for (int i = 0; i < 3; ++i)
        server.enqueueFor(GetUserRequestMMF::USER_PATH, Reply::withStatus(500, "down"));
    // The fourth answer is a well-formed envelope with status 0, so the reported failure differs
    // from the three server errors before it.
    server.enqueueFor(GetUserRequestMMF::USER_PATH, Reply::json(user("0", "")));
    LogCapture log;
    EXPECT_EQ(fetch(), QStringList({QStringLiteral("failure")}));
    // Three retries after the first attempt make four requests in all.
    EXPECT_EQ(server.requests().size(), 4);
    ASSERT_EQ(errors.types(), QList<int>({12}));
    // The report holds the whole body of the last reply, not anything from the earlier 500
    // answers.
    EXPECT_EQ(errors.reports.first().info, QString::fromLatin1(user("0", "")));
    // Retry lines give the retry number and the count. With a zero gap, the schedule says 0
    // seconds.
    EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestMMF::retryQuery"),
                             QStringLiteral("Schedule retry 3 of 3 in 0 seconds")));
    EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestMMF::onDoRetry"),
                             QStringLiteral("Retry 3 of 3 for getting user info")));

    // A success at a later attempt reports nothing.
    errors.reports.clear();
    // The retry count is still 3 here, so one failure followed by a success ends in the user id.
    server.enqueueFor(GetUserRequestMMF::USER_PATH, Reply::withStatus(500, "down"));
    server.enqueueFor(GetUserRequestMMF::USER_PATH, Reply::json(user("1", "\"user\":{\"user_id\":\"u-9\"}")));
    EXPECT_EQ(fetch(), QStringList({QStringLiteral("u-9")}));
    EXPECT_TRUE(errors.reports.isEmpty());
}

// The request's own network manager takes a copy of the service's proxy choice; a service without
// one of ours leaves Qt's default, with a warning at construction.
TEST_F(MMFUserTest, ProxyChoiceComesFromTheService)
{
    const char* where = "GetUserRequestMMF::GetUserRequestMMF";
    // The manual choice that the service's factory is built from; the request's factory must
    // answer with the same host and port.
    const TarrowProxy manual(TarrowProxy::Manual, QStringLiteral("proxy.example.invalid"), 3128);
    auto* serviceFactory = new NetworkProxyFactoryTarrow(&manual);
    // QNetworkAccessManager takes ownership of the factory, so the test keeps only the raw
    // pointer, for comparison.
    serviceManager.setProxyFactory(serviceFactory);
    {
        LogCapture log;
        GetUserRequestMMF request(false, WATCH, preferences, &config, nullptr);
        request.GetUserSettings();
        // With a factory of ours on the service, construction logs nothing under the constructor's
        // name.
        EXPECT_TRUE(log.texts(QLatin1String(where)).isEmpty());
        // Only direct children are searched, so the manager found must belong to the request
        // itself.
        const QList<QNetworkAccessManager*> own = request.findChildren<QNetworkAccessManager*>(
            QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(own.size(), 1);
        auto* factory = dynamic_cast<NetworkProxyFactoryTarrow*>(own.first()->proxyFactory());
        ASSERT_NE(factory, nullptr);
        // A separate factory object giving the same answer shows that the request holds a copy and
        // does not share the service's factory.
        EXPECT_NE(factory, serviceFactory);
        const QList<QNetworkProxy> proxies = factory->queryProxy(
            QNetworkProxyQuery(QUrl(QStringLiteral("https://api.example.invalid/"))));
        ASSERT_EQ(proxies.size(), 1);
        EXPECT_EQ(proxies.first().type(), QNetworkProxy::HttpProxy);
        EXPECT_EQ(proxies.first().hostName(), QStringLiteral("proxy.example.invalid"));
        EXPECT_EQ(proxies.first().port(), 3128);
    }
    {
        LogCapture log;
        // A ConfigService built without arguments has no network access of ours to copy from,
        // which the request logs once.
        ConfigService plain;
        GetUserRequestMMF request(false, WATCH, preferences, &plain, nullptr);
        request.GetUserSettings();
        EXPECT_EQ(log.texts(QLatin1String(where)), QStringList({QStringLiteral("Using default ProxyFactory")}));
    }
}
