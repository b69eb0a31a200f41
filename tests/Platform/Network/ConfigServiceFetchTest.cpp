// The configuration fetch against the local server: which values are in force after defaults,
// the server's document and the prefs.ini overrides, and that each fetch gets exactly one answer
// for successes, missing documents, an unavailable service and a silent one.
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowBase/IniFile.h"
#include "TarrowBase/SystemConfig.h"
#include "support/LocalHttpServer.h"
#include "support/QtEventWait.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Configuration document served by the local server. It has environment and program names, two
// service addresses on port 1 and three values; use_new_workout_upload is a JSON number (0), not a
// string. minimum_tarrow "1.0" is what the update-slot test compares program versions against.
const QByteArray DOCUMENT = R"({"environment": "prod", "program": "beta",
    "services": {"firmware": "http://127.0.0.1:1/fw", "manifest_upload": "http://127.0.0.1:1/manifest"},
    "values": {"use_new_workout_upload": 0, "upload_request_limit_mb": "25", "minimum_tarrow": "1.0"}})";

// Fixture for the fetch tests: every desktop folder points into a fresh temporary directory, so
// prefs.ini starts empty for each test, and a local HTTP server is started before each test body
// runs.
class ConfigServiceFetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        // All four desktop folders go to the temporary directory before the ini is reloaded, so
        // the preferences that setOverride writes live there and go away with the directory.
        SystemConfig::SetDesktopFolders(data.path(), data.path(), data.path(), data.path());
        TarrowIni::Reload();
        // A one-second time-out and no retries keep the silent and 503 cases short, and make each
        // fetch a single request, which the request counts below depend on.
        ConfigService::setTimeoutSeconds(1);
        ConfigService::setNumNetworkRetries(0);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    }
    void TearDown() override
    {
        // TearDown sets 30 seconds and 3 retries again, so later tests do not inherit the short
        // settings made in SetUp.
        ConfigService::setTimeoutSeconds(30);
        ConfigService::setNumNetworkRetries(3);
        TarrowIni::Reload();
    }

    // Writes key=value into the Config section of the preferences and saves them. A ConfigService
    // built afterwards reads it as an override that beats both the defaults and the server's
    // document. ASSERT_TRUE here only leaves the helper on failure; the calling test goes on.
    void setOverride(const QString& key, const QString& value)
    {
        IniFile prefs = TarrowIni::GetPreferences();
        prefs.SetKeyValue(QStringLiteral("Config"), key, value);
        ASSERT_TRUE(TarrowIni::SetPreferences(prefs));
    }

    QTemporaryDir data;
    LocalHttpServer server;
};

// Shorthands that turn a Latin-1 key, either a CSKey constant or a literal, into the QString the
// two lookups take.
QString value(const ConfigService& service, const char* key) { return service.getConfigValue(QString::fromLatin1(key)); }
QString address(const ConfigService& service, const char* key) { return service.getServiceUrl(QString::fromLatin1(key)); }
}

TEST_F(ConfigServiceFetch, DefaultsAndOverridesHoldBeforeAndAfterAFetch)
{
    // One override is for a value the document lacks and one is for an address the document also
    // sets, so both kinds of precedence are checked after the fetch.
    setOverride(QStringLiteral("upload_file_truncation_mb"), QStringLiteral("7"));
    setOverride(QStringLiteral("manifest_upload"), QStringLiteral("http://127.0.0.1:2/mine"));
    // The version and locale given here come back to the server as the app_version and locale
    // query items checked further down.
    ConfigService service(ConfigService::Params(QStringLiteral("2.2.8"), QStringLiteral("en")), nullptr, nullptr);
    // Before any fetch: the resource's defaults with the local overrides.
    EXPECT_EQ(value(service, CSKey::use_new_workout_upload), QStringLiteral("1"));
    EXPECT_EQ(value(service, "upload_request_limit_mb"), QStringLiteral("10"));
    EXPECT_EQ(value(service, "upload_file_truncation_mb"), QStringLiteral("7"));
    // Before any fetch the service is neither configured nor busy.
    EXPECT_FALSE(service.isConfigured());
    EXPECT_FALSE(service.isChecking());

    // The Date header is set one hour ahead of local UTC, so the measured server time difference
    // should be about 3600 seconds. The 5-second tolerance covers whole-second rounding and the
    // time between building the header and reading the answer.
    const QDateTime serverClock = QDateTime::currentDateTimeUtc().addSecs(3600);
    LocalHttpServer::Reply reply = LocalHttpServer::Reply::json(DOCUMENT);
    // The C locale keeps day and month names in English whatever the machine's locale, which the
    // HTTP date format needs.
    reply.headers << LocalHttpServer::Header(
        "Date", QLocale::c().toString(serverClock, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1());
    server.enqueue(reply);
    // The spy is connected before the fetch starts, so an answer emitted at any point after the
    // call is counted.
    QSignalSpy replies(&service, &ConfigService::configServiceReply);
    service.getConfiguration(server.url(QStringLiteral("/config?env=prod")));
    // isChecking is already true when getConfiguration returns, so the answer arrives later
    // through the event loop.
    EXPECT_TRUE(service.isChecking());
    // ASSERT stops the test if no answer comes, before replies.first() is read.
    ASSERT_TRUE(waitFor(replies, 1));

    // The first argument of configServiceReply is the success flag.
    EXPECT_TRUE(replies.first().at(0).toBool());
    EXPECT_TRUE(service.isConfigured());
    EXPECT_FALSE(service.isChecking());
    // The document wins over the defaults, the overrides over both; a number reads as its text.
    EXPECT_EQ(value(service, CSKey::use_new_workout_upload), QStringLiteral("0"));
    // The document's string "25" replaces the default "10".
    EXPECT_EQ(value(service, "upload_request_limit_mb"), QStringLiteral("25"));
    EXPECT_EQ(value(service, "upload_file_truncation_mb"), QStringLiteral("7"));
    EXPECT_EQ(address(service, CSKey::firmware), QStringLiteral("http://127.0.0.1:1/fw"));
    // The override on port 2 beats the document's address on port 1.
    EXPECT_EQ(address(service, CSKey::manifest_upload), QStringLiteral("http://127.0.0.1:2/mine"));
    // The document says "prod", so the environment comparison ignores case.
    EXPECT_TRUE(service.isEnvironment(QStringLiteral("PROD")));
    EXPECT_TRUE(service.isProgram(QStringLiteral("beta")));
    EXPECT_NEAR(service.getServerTimeDiff(), 3600, 5);
    // getConfigUrl gives back the address as passed in, without the app_version and locale items
    // that were added to the request actually sent.
    EXPECT_EQ(service.getConfigUrl(), server.url(QStringLiteral("/config?env=prod")));

    // The server learns who asks, beside its own query.
    ASSERT_EQ(server.requests().size(), 1);
    // The recorded path keeps its query string, for example /config?env=prod plus
    // app_version=2.2.8 and locale=en. It is parsed as a relative QUrl to read the items one by
    // one.
    const QUrlQuery query(QUrl(QString::fromLatin1(server.requests().first().path)));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("env")), QStringLiteral("prod"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("app_version")), QStringLiteral("2.2.8"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("locale")), QStringLiteral("en"));

    // With a null pointer, createOrCloneTo allocates a new service; the test then owns it and
    // deletes it at the end.
    ConfigService* copy = nullptr;
    service.createOrCloneTo(copy);
    ASSERT_NE(copy, nullptr);
    // The clone carries the fetched values, the program version and the configured state.
    EXPECT_EQ(value(*copy, CSKey::use_new_workout_upload), QStringLiteral("0"));
    EXPECT_EQ(copy->getCurTarrowVersion(), QStringLiteral("2.2.8"));
    EXPECT_TRUE(copy->isConfigured());
    delete copy;
}

TEST_F(ConfigServiceFetch, EveryFetchIsAnsweredOnceWhateverTheServerDoes)
{
    // ok is the expected success flag and also decides whether exactly one uploadError is
    // expected; unavailable is expected only for the 503 answer.
    struct Case
    {
        const char* name;
        LocalHttpServer::Reply reply;
        bool ok;
        bool unavailable;
    };
    // 404, a non-JSON body and silence all fail without marking the service unavailable; only 503
    // does. The silent case ends through the one-second time-out set in SetUp.
    const Case cases[] = {
        {"document", LocalHttpServer::Reply::json(DOCUMENT), true, false},
        {"not found", LocalHttpServer::Reply::withStatus(404), false, false},
        {"unavailable", LocalHttpServer::Reply::withStatus(503), false, true},
        {"not JSON", LocalHttpServer::Reply::ok("<html/>"), false, false},
        {"silence", LocalHttpServer::Reply::silence(), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The default reply answers every request, so the server gives the same answer however
        // many requests arrive in this round.
        server.setDefaultReply(c.reply);
        // A new service for each case, so the configured or unavailable state of one case cannot
        // carry into the next.
        ConfigService service(ConfigService::Params(QStringLiteral("2.2.8"), QStringLiteral("en")), nullptr, nullptr);
        QSignalSpy replies(&service, &ConfigService::configServiceReply);
        QSignalSpy errors(&service, &ConfigService::uploadError);
        service.getConfiguration(server.url(QStringLiteral("/config")));
        ASSERT_TRUE(waitFor(replies, 1));
        // The 300 ms pause lets a late second emission show up before the count is checked, for
        // example from a time-out firing after the answer.
        QTest::qWait(300);  // nothing more arrives
        ASSERT_EQ(replies.count(), 1);
        EXPECT_EQ(replies.first().at(0).toBool(), c.ok);
        // A failed fetch reports exactly one uploadError and a success reports none.
        EXPECT_EQ(errors.count(), c.ok ? 0 : 1);
        EXPECT_EQ(service.isConfigured(), c.ok);
        EXPECT_EQ(service.configServiceUnavailable(), c.unavailable);
        EXPECT_FALSE(service.isChecking());
    }
}

TEST_F(ConfigServiceFetch, ACallDuringAFetchWaitsAndGetsItsOwnAnswer)
{
    // Queued replies are handed out in order: 503 to the first request and the document to the
    // second.
    server.enqueue(LocalHttpServer::Reply::withStatus(503));
    server.enqueue(LocalHttpServer::Reply::json(DOCUMENT));
    ConfigService service(ConfigService::Params(QStringLiteral("2.2.8"), QStringLiteral("en")), nullptr, nullptr);
    QSignalSpy replies(&service, &ConfigService::configServiceReply);
    service.getConfiguration(server.url(QStringLiteral("/first")));
    // The second call comes while the first request is still in flight. It is expected to be sent
    // after the first finishes, not to replace it, so each call gets its own answer in call order.
    service.getConfiguration(server.url(QStringLiteral("/second")));
    ASSERT_TRUE(waitFor(replies, 2));
    EXPECT_FALSE(replies.at(0).at(0).toBool());
    EXPECT_TRUE(replies.at(1).at(0).toBool());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests().at(0).path.startsWith("/first?"));
    EXPECT_TRUE(server.requests().at(1).path.startsWith("/second?"));
    // The successful second answer clears the unavailability that the first 503 set, and the
    // remembered address is the second one.
    EXPECT_FALSE(service.configServiceUnavailable());
    EXPECT_EQ(service.getConfigUrl(), server.url(QStringLiteral("/second")));
}

namespace
{
// Records each service passed to the update slot. The slot is looked up by name, so it must stay
// under public slots, and the .moc include at the end of the file supplies its meta-object.
class UpdateReceiver : public QObject
{
    Q_OBJECT
public:
    QList<ConfigService*> calls;
public slots:
    void onTarrowUpdateRequired(ConfigService* aService) { calls << aService; }
};
}

TEST_F(ConfigServiceFetch, AMinimumNewerThanTheProgramCallsTheUpdateSlot)
{
    UpdateReceiver receiver;
    // The slot is registered on the class, not on one instance, so it applies to each service
    // built in the loop; it is cleared again after the loop.
    ConfigService::setTarrowUpdateSlot(&receiver, "onTarrowUpdateRequired");
    struct Case
    {
        const char* version;
        int calls;
    };
    // Checked against the document's minimum "1.0": 0.9.9 is older and gives one call, while 1.0
    // (equal) and 2.2.8 (newer) give none, so an equal version does not count as requiring an
    // update.
    for (const Case& c : {Case{"0.9.9", 1}, Case{"1.0", 0}, Case{"2.2.8", 0}})
    {
        SCOPED_TRACE(c.version);
        receiver.calls.clear();
        server.setDefaultReply(LocalHttpServer::Reply::json(DOCUMENT));
        // An empty locale is passed; only the version matters here.
        ConfigService service(ConfigService::Params(QString::fromLatin1(c.version), QString()), nullptr, nullptr);
        QSignalSpy replies(&service, &ConfigService::configServiceReply);
        service.getConfiguration(server.url(QStringLiteral("/config")));
        ASSERT_TRUE(waitFor(replies, 1));
        // The slot has already been called when configServiceReply is caught, so the count can be
        // read right away.
        ASSERT_EQ(receiver.calls.size(), c.calls);
        if (c.calls > 0)
        {
            // The slot receives the very service that did the fetch.
            EXPECT_EQ(receiver.calls.first(), &service);
        }
    }
    ConfigService::setTarrowUpdateSlot(nullptr, nullptr);
}

TEST(ConfigServiceDate, ServerTimeDifferenceFromTheDateHeader)
{
    qint64 diff = 0;
    // Unreadable or empty text gives false.
    EXPECT_FALSE(ConfigService::serverTimeDiffFromDate("yesterday", diff));
    EXPECT_FALSE(ConfigService::serverTimeDiffFromDate("", diff));
    // For a valid HTTP date, diff is server time minus local time in seconds, so a date long past
    // gives a large negative value. The tolerance of 2 covers the clock moving between the parse
    // and the read.
    ASSERT_TRUE(ConfigService::serverTimeDiffFromDate("Sun, 06 Nov 1994 08:49:37 GMT", diff));
    EXPECT_NEAR(double(diff), double(784111777 - QDateTime::currentSecsSinceEpoch()), 2.0);
}


TEST(ConfigServiceRetryAfter, SecondsOrADateAgainstTheAnswersClock)
{
    const QString format = QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    // The server clock here is two hours behind. A date-form Retry-After of serverNow+600 lies
    // 6600 seconds before local time, so it would count as past (0) if measured against the local
    // clock; it gives 600 only when measured against the answer's Date.
    const QDateTime serverNow = QDateTime::currentDateTimeUtc().addSecs(-7200);  // a server two hours behind
    const QByteArray serverDate = QLocale::c().toString(serverNow, format).toLatin1();
    struct Case
    {
        const char* name;
        QByteArray retryAfter;
        QByteArray date;
        int seconds;
    };
    // Seconds are read with surrounding blanks trimmed. -1 means there is no usable estimate: the
    // header is missing, negative or unreadable. A date already past clamps to 0. A number beyond
    // the int range saturates at INT_MAX instead of wrapping.
    const Case cases[] = {
        {"seconds", "120", QByteArray(), 120},
        {"seconds with blanks", " 45 ", serverDate, 45},
        {"none", QByteArray(), serverDate, -1},
        {"negative", "-3", QByteArray(), -1},
        {"not readable", "soon", QByteArray(), -1},
        {"date on the server's clock", QLocale::c().toString(serverNow.addSecs(600), format).toLatin1(), serverDate, 600},
        {"date past", QLocale::c().toString(serverNow.addSecs(-600), format).toLatin1(), serverDate, 0},
        {"huge", "99999999999", QByteArray(), std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfigService::retryAfterSeconds(c.retryAfter, c.date), c.seconds) << c.name;
}

TEST_F(ConfigServiceFetch, AnUnavailableServiceSaysWhenToComeBack)
{
    ConfigService service(ConfigService::Params(QStringLiteral("2.2.8"), QStringLiteral("en")), nullptr, nullptr);
    // -1 before any fetch means no retry estimate is known; the environment is also empty until a
    // document arrives.
    EXPECT_EQ(service.configServiceRetryTime(), -1);
    EXPECT_TRUE(service.getEnvironment().isEmpty());
    LocalHttpServer::Reply busy = LocalHttpServer::Reply::withStatus(503);
    // Three answers in order: a 503 with Retry-After 900, a plain 503, then the document.
    busy.headers << LocalHttpServer::Header("Retry-After", "900");
    server.enqueue(busy);
    server.enqueue(LocalHttpServer::Reply::withStatus(503));
    server.enqueue(LocalHttpServer::Reply::json(DOCUMENT));
    QSignalSpy replies(&service, &ConfigService::configServiceReply);
    service.getConfiguration(server.url(QStringLiteral("/config")));
    ASSERT_TRUE(waitFor(replies, 1));
    EXPECT_TRUE(service.configServiceUnavailable());
    EXPECT_EQ(service.configServiceRetryTime(), 900);
    ConfigService* copy = nullptr;
    service.createOrCloneTo(copy);
    // The clone keeps the retry estimate too.
    EXPECT_EQ(copy->configServiceRetryTime(), 900);
    delete copy;

    // Each new 503 replaces the estimate, so an answer without Retry-After resets it to -1 instead
    // of keeping 900.
    service.getConfiguration(server.url(QStringLiteral("/config")));
    ASSERT_TRUE(waitFor(replies, 2));
    EXPECT_TRUE(service.configServiceUnavailable());
    EXPECT_EQ(service.configServiceRetryTime(), -1);  // no estimate this time

    service.getConfiguration(server.url(QStringLiteral("/config")));
    ASSERT_TRUE(waitFor(replies, 3));
    EXPECT_EQ(service.configServiceRetryTime(), -1);
    // A successful fetch clears the estimate and brings in the document's environment.
    EXPECT_EQ(service.getEnvironment(), QStringLiteral("prod"));
}

#include "ConfigServiceFetchTest.moc"
