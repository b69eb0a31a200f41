// The signed workout upload to the maker's service and MapMyFitness, against a local server.
#include "JsonTestSupport.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/ExportRequestMMF.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/OAuth/KQOAuthManagerFactory.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/Web/MMFCreator.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ReceivedOAuth.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <json/json.h>

#include <QDateTime>
#include <QNetworkProxy>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using OutboundTest::parseJson;
using namespace ActivityTest;

// Upper bound on upload()'s wait for a report; past it the test fails with "no report" instead of
// hanging.
const int PATIENCE_MS = 10000;
// Seconds the server clock runs ahead, passed to the exporter as serverTimeDiff; verifySignature
// expects oauth_timestamp near local now plus 3600, e.g. 1003600 when the local clock reads
// 1000000.
const qint64 SERVER_AHEAD = 3600;
// The maker's link template; %1 takes the workout id, so id 1234 is expected as "...id=1234".
const QString WORKOUT_LINK = QStringLiteral("https://stridely.example/workout?id=%1");

// One parameter of the suite: the credentials SetUp writes into the consumer-key settings and
// preferences, which the server side then checks in the signature.
struct Service
{
    const char* name;
    // True builds ExportRequestStridely in makeRequest and expects extension_data in the body;
    // false builds ExportRequestMMF.
    bool stridely;
    QString consumerKey;
    QString consumerSecret;
    QString token;
    QString tokenSecret;
    int offset;  // added to the maker's error types
};

// Offset 0, so the maker's expected error types are the ExportErrorType values unchanged.
const Service STRIDELY{"Stridely", true, "stridely-consumer", "stridely-consumer-secret", "stridely-token",
                       "stridely-token-secret", 0};
// Offset 4, so an expected StridelyBody error for this service is StridelyBody + 4.
const Service MMF{"MapMyFitness", false, "mmf-consumer", "mmf-consumer-secret", "mmf-token", "mmf-token-secret", 4};

// Checks the OAuth 1.0a signature the way a service does, from the request it received.
void verifySignature(const LocalHttpServer::Request& request, const Service& service)
{
    const ReceivedOAuth oauth(request);
    // The OAuth parameters must come in the Authorization header; an ASSERT in a void helper
    // returns from the helper only, and the test carries on.
    ASSERT_TRUE(oauth.inHeader()) << request.header("Authorization").toStdString();
    EXPECT_EQ(oauth.value("oauth_consumer_key"), service.consumerKey.toUtf8());
    EXPECT_EQ(oauth.value("oauth_token"), service.token.toUtf8());
    EXPECT_EQ(oauth.value("oauth_signature_method"), QByteArray("HMAC-SHA1"));
    EXPECT_FALSE(oauth.value("oauth_nonce").isEmpty());
    const qint64 stamp = oauth.value("oauth_timestamp").toLongLong();
    // Allows 120 s either way around local now plus SERVER_AHEAD, so a signer that ignored
    // serverTimeDiff would be 3600 s off and fail here.
    EXPECT_LE(std::abs(stamp - (QDateTime::currentSecsSinceEpoch() + SERVER_AHEAD)), 120) << "server clock";
    // The expected signature is recomputed from what was received, using both secrets; on a
    // mismatch the base string is printed to show which parameter differs.
    EXPECT_EQ(oauth.value("oauth_signature"), oauth.expectedSignature(service.consumerSecret, service.tokenSecret))
        << "base string " << oauth.baseString().toStdString();
}

// Every signal the request emitted, in order, so tests can check how many reports arrived as well
// as what they say.
struct Outcome
{
    std::vector<QString> done;
    std::vector<std::pair<int, QString>> errors;
    std::vector<QString> progress;
};

// Each test runs once per Service through the INSTANTIATE below; SetUp prepares keys, server,
// config, preferences and the activity that every upload uses.
class StridelyUpload : public ::testing::TestWithParam<Service>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QSettings settings(folder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
        // Both services' consumer pairs are written whatever the parameter, under
        // OAuthConsumers/<name>/, so the name given to factory.create selects its own pair.
        for (const Service* service : {&STRIDELY, &MMF})
        {
            const QString group = QStringLiteral("OAuthConsumers/%1/").arg(QLatin1String(service->name));
            settings.setValue(group + QStringLiteral("ConsumerKey"), service->consumerKey);
            settings.setValue(group + QStringLiteral("ConsumerSecret"), service->consumerSecret);
        }
        settings.sync();
        // The keys are installed process-wide; TearDown resets them to null so no later test
        // inherits them.
        KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(settings));

        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // No proxy, so requests go straight to the local server.
        factory.setProxy(QNetworkProxy::NoProxy);

        ExporterConfig::Values values;
        values.serverTimeDiff = SERVER_AHEAD;
        // The base ends in /api/, so the expected path /api/v7.0/workout/ shows the request
        // appends its path to this base.
        values.stridelyOrMMFUrl = server.url(QStringLiteral("/api/"));
        values.stridelyWorkoutUrl = WORKOUT_LINK;
        // 30 s is above PATIENCE_MS, so only a test that lowers it through setTimeoutSecs can see
        // a timeout report.
        values.stridelyTimeoutSecs = 30;
        values.mmfTimeoutSecs = 30;
        config.setValues(values);

        preferences.watchName = QStringLiteral("Ann's watch");
        preferences.stridelyToken = STRIDELY.token;
        preferences.stridelyTokenSecret = STRIDELY.tokenSecret;
        preferences.mmfToken = MMF.token;
        preferences.mmfTokenSecret = MMF.tokenSecret;

        // A run with a lap and a pause; the parsed form feeds most uploads, while run.bytes()
        // unparsed serves as a workout without segments.
        run.start(RUNNING).move(60).lap().move(30).pause(20).move(30).end();
        activity.parse(run.bytes());
    }

    void TearDown() override { KeysAndTokens::setConsumerKeys(nullptr); }

    // Read, change, write back, so the other SetUp values stay; both timeouts are set so the test
    // holds for either service.
    void setTimeoutSecs(int seconds)
    {
        ExporterConfig::Values values = config.getValues();
        values.stridelyTimeoutSecs = seconds;
        values.mmfTimeoutSecs = seconds;
        config.setValues(values);
    }

    std::unique_ptr<ExportRequestStridelyOrMMF> makeRequest(const Workout::WorkoutInfo& workout)
    {
        IOAuthManager* oauth = factory.create(GetParam().name);
        std::unique_ptr<ExportRequestStridelyOrMMF> request;
        if (GetParam().stridely)
            request = std::make_unique<ExportRequestStridely>(preferences, workout, &config, oauth);
        else
            request = std::make_unique<ExportRequestMMF>(preferences, workout, &config, oauth);
        // As the requests factory does: the manager dies with its request.
        oauth->setParent(request.get());
        // QPointer turns null once the request, the manager's parent, is destroyed at the end of
        // upload; the reads in upload happen before that.
        manager = oauth;
        return request;
    }

    Outcome upload(const Workout::WorkoutInfo& workout)
    {
        Outcome outcome;
        std::unique_ptr<ExportRequestStridelyOrMMF> request = makeRequest(workout);
        // The lambdas capture outcome by reference; this is sound because the request dies at the
        // end of upload, so no signal reaches them afterwards.
        QObject::connect(request.get(), &IExportRequest::exportDone, [&](QString link) { outcome.done.push_back(link); });
        QObject::connect(request.get(), &IExportRequest::exportError,
                         [&](int type, QString text) { outcome.errors.emplace_back(type, text); });
        QObject::connect(request.get(), &IExportRequest::exportProgress,
                         [&](QString text) { outcome.progress.push_back(text); });
        request->doExport();
        // Spins the event loop until the first done or error report, or until PATIENCE_MS passes.
        const bool ended =
            QTest::qWaitFor([&] { return !outcome.done.empty() || !outcome.errors.empty(); }, PATIENCE_MS);
        EXPECT_TRUE(ended) << "no report";
        // One more event pass, so a second, late report still lands in outcome and tests expecting
        // exactly one can see it.
        QCoreApplication::processEvents();
        // -1 and an empty report mark a manager already gone.
        lastHttpStatus = manager ? manager->httpStatus() : -1;
        // The same error report the request is expected to embed in its error text;
        // FailedRequestReportsTheOAuthErrorAndTheReply builds its expected text from it.
        lastOAuthReport = manager ? ExportHelper::getErrorReport(manager.data()) : QString();
        return outcome;
    }

    // Maps a maker error type to the one expected for the current service by adding its offset,
    // e.g. StridelyTimeout + 4 for MapMyFitness.
    int type(int stridelyType) const { return stridelyType + GetParam().offset; }

    QTemporaryDir folder;
    LocalHttpServer server;
    ConfigService configService;
    KQOAuthManagerFactory factory{&configService};
    ExporterConfig config;
    PreferenceData preferences;
    ActivityScenario run;
    ParsedActivity activity;
    QPointer<IOAuthManager> manager;
    int lastHttpStatus = 0;
    QString lastOAuthReport;
};

// gtest uses this to print a Service by its name in failure messages instead of as raw bytes.
void PrintTo(const Service& service, std::ostream* out) { *out << service.name; }

// Test-name suffix, giving names such as Services/StridelyUpload.X/Stridely and .../MapMyFitness.
std::string serviceName(const ::testing::TestParamInfo<Service>& info) { return info.param.name; }
}

TEST_P(StridelyUpload, SignedDocumentGivesTheWorkoutsLink)
{
    const QByteArray created("{\"_links\":{\"self\":[{\"href\":\"/v7.0/workout/1234/\",\"id\":\"1234\"}]}}");
    server.enqueue(LocalHttpServer::Reply::json(created, 201));

    const Outcome outcome = upload(activity.info());

    // The streamed message is evaluated only when the expectation fails, that is when errors is
    // non-empty, so front() is never called on an empty vector.
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front().second.toStdString();
    ASSERT_EQ(outcome.done.size(), 1u);
    // Same id 1234, but MapMyFitness is expected to give its own workout URL rather than
    // WORKOUT_LINK.
    EXPECT_EQ(outcome.done.front(), GetParam().stridely ? WORKOUT_LINK.arg(1234)
                                                        : QStringLiteral("https://www.mapmyfitness.com/workout/1234"));
    EXPECT_EQ(outcome.progress, std::vector<QString>{QStringLiteral("Creating workout")});

    // Exactly one request: no retry and no follow-up call after the 201.
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.path, QByteArray("/api/v7.0/workout/"));
    EXPECT_TRUE(sent.header("Content-Type").startsWith("application/json")) << sent.header("Content-Type").toStdString();
    verifySignature(sent, GetParam());

    // The body is the creator's document of segment 0, the extension data for the maker only.
    MMFCreator creator(preferences.watchName.toStdString());
    // Mirrors the request: extension data only when the parameter is the maker.
    creator.setExtensionData(GetParam().stridely);
    std::string document;
    ASSERT_TRUE(creator.create(document, activity.info(), 0));
    const Json::Value body = parseJson(sent.body);
    const Json::Value expected = parseJson(QByteArray::fromStdString(document));
    // Identical member names, so the body may have neither extra nor missing fields.
    EXPECT_EQ(body.getMemberNames(), expected.getMemberNames());
    for (const std::string& name : expected.getMemberNames())
    {
        // extension_data is a JSON document held in a string; comparing it parsed keeps key order
        // and spacing from mattering.
        if (name == "extension_data")
            EXPECT_EQ(parseJson(QByteArray::fromStdString(body[name].asString())),
                      parseJson(QByteArray::fromStdString(expected[name].asString())));
        else
            EXPECT_EQ(body[name], expected[name]) << name;
    }
    EXPECT_EQ(body.isMember("extension_data"), GetParam().stridely);
}

TEST_P(StridelyUpload, RepliesWithoutAUsableIdAreErrors)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        const char* text;  // empty: success with id 1234
    };
    // A numeric 1234 is expected to fail as invalid JSON while "1234abc" succeeds, so the id must
    // be a JSON string; true instead counts as no ID.
    const std::vector<Case> cases = {
        {"id with trailing text", R"({"_links":{"self":[{"id":"1234abc"}]}})", ""},
        {"id zero", R"({"_links":{"self":[{"id":"0"}]}})", "onWorkoutCreated Failed get workout id. reply=%1"},
        {"id as a number", R"({"_links":{"self":[{"id":1234}]}})", "onWorkoutCreated Invalid JSON. Reply=%1"},
        {"id as an object", R"({"_links":{"self":[{"id":{}}]}})", "onWorkoutCreated Invalid JSON. Reply=%1"},
        {"empty object", "{}", "onWorkoutCreated No ID. Reply=%1"},
        {"links as a text", R"({"_links":"1234"})", "onWorkoutCreated No ID. Reply=%1"},
        {"self empty", R"({"_links":{"self":[]}})", "onWorkoutCreated No ID. Reply=%1"},
        {"id true", R"({"_links":{"self":[{"id":true}]}})", "onWorkoutCreated No ID. Reply=%1"},
        {"not JSON", "{\"id\": 17, \"name\": \"unterminated", "onWorkoutCreated Failed to parse reply=%1"},
        {"empty reply", "", "onWorkoutCreated Failed to parse reply=%1"},
    };
    // All cases share one server; each enqueues one reply just before its own upload.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.enqueue(LocalHttpServer::Reply::json(c.reply, 200));
        const Outcome outcome = upload(activity.info());
        // An empty text marks the case that is expected to succeed.
        if (*c.text == '\0')
        {
            EXPECT_TRUE(outcome.errors.empty());
            ASSERT_EQ(outcome.done.size(), 1u);
            // endsWith fits both the maker's and the MapMyFitness link forms.
            EXPECT_TRUE(outcome.done.front().endsWith(QStringLiteral("1234"))) << outcome.done.front().toStdString();
            continue;
        }
        // One report per reply, never a second one after it.
        EXPECT_TRUE(outcome.done.empty());
        // An ASSERT, so the loop stops at the first case with a missing or doubled report.
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors.front().first, type(ExportErrorType::StridelyBody));
        // %1 takes the raw reply, e.g. "{}" gives "onWorkoutCreated No ID. Reply={}", and the
        // empty reply leaves the text ending at "reply=".
        EXPECT_EQ(outcome.errors.front().second, QString::fromLatin1(c.text).arg(QString::fromUtf8(c.reply)));
    }
}

TEST_P(StridelyUpload, FailedRequestReportsTheOAuthErrorAndTheReply)
{
    server.enqueue(LocalHttpServer::Reply::withStatus(500, "database down"));

    const Outcome outcome = upload(activity.info());

    EXPECT_TRUE(outcome.done.empty());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors.front().first, type(ExportErrorType::StridelyOAuth));
    EXPECT_EQ(lastHttpStatus, 500);
    // The text is "onWorkoutCreated ", the manager's error report, ": " and the reply body.
    EXPECT_EQ(outcome.errors.front().second, QStringLiteral("onWorkoutCreated %1: database down").arg(lastOAuthReport));
    // Also pins the report's opening, so a change in getErrorReport's wording shows up here.
    EXPECT_TRUE(outcome.errors.front().second.startsWith(QStringLiteral("onWorkoutCreated OAUTH Error 4 (HTTP=500)")));
}

TEST_P(StridelyUpload, SilentServerTimesOutOnce)
{
    // 1 s, well under PATIENCE_MS, so the timeout fires inside the wait.
    setTimeoutSecs(1);
    server.setDefaultReply(LocalHttpServer::Reply::silence());

    const Outcome outcome = upload(activity.info());

    EXPECT_TRUE(outcome.done.empty());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors.front().first, type(ExportErrorType::StridelyTimeout));
    EXPECT_EQ(outcome.errors.front().second, QStringLiteral("Request timedout"));
    // One request only: a timeout is not followed by a resend.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_P(StridelyUpload, ActivityWithoutSegmentsIsDoneWithoutARequest)
{
    // The raw bytes go into WorkoutInfo without parsing, which leaves zero sports, as the ASSERT
    // confirms.
    const std::vector<unsigned char> bytes = run.bytes();
    Workout::WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    ASSERT_EQ(unparsed.getSportCount(), 0);

    const Outcome outcome = upload(unparsed);

    // Done exactly once, with an empty link, and the server never hears from the request.
    EXPECT_EQ(outcome.done, std::vector<QString>{QString()});
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The body goes out as Latin-1; the writer escapes every character beyond ASCII, so a watch name
// outside Latin-1 still arrives whole.
TEST_P(StridelyUpload, WatchNameOutsideLatin1ArrivesWhole)
{
    preferences.watchName = QStringLiteral("Ann\u2019s w\u00e4tch");
    server.enqueue(LocalHttpServer::Reply::json(R"({"_links":{"self":[{"id":"7"}]}})", 201));

    upload(activity.info());

    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray sent = server.requests().first().body;
    // Every byte below 0x80, so both characters must have gone out as escapes rather than raw
    // bytes.
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](char c) { return (c & 0x80) == 0; }));
    const Json::Value body = parseJson(sent);
    // The name travels in the maker's extension data only.
    ASSERT_EQ(body.isMember("extension_data"), GetParam().stridely);
    if (!GetParam().stridely)
        return;
    const Json::Value extension = parseJson(QByteArray::fromStdString(body["extension_data"].asString()));
    // After parsing undoes the escapes, the name equals the one in preferences.
    EXPECT_EQ(QString::fromStdString(extension["watch"]["name"].asString()), preferences.watchName);
}

// Neither the user's token nor a secret reaches a log line or a reported text, even when a
// server echoes them back.
TEST_P(StridelyUpload, SecretsStayOutOfLogsAndReports)
{
    LogCapture log;
    // A 500 whose body holds the token and its secret, as a server echoing the request might send.
    const QByteArray echo = "refused: oauth_token=\"" + GetParam().token.toUtf8() + "\" secret "
                            + GetParam().tokenSecret.toUtf8();
    server.enqueue(LocalHttpServer::Reply::withStatus(500, echo));
    // A 200 echoing them in JSON without an id, so the second upload also fails, through the body
    // path.
    server.enqueue(LocalHttpServer::Reply::json(
        "{\"echo\":\"" + GetParam().token.toUtf8() + " " + GetParam().tokenSecret.toUtf8() + "\"}", 200));

    std::vector<QString> reported;
    // The two uploads use the two queued replies in order: the OAuth failure first, the body error
    // second.
    for (int k = 0; k < 2; ++k)
    {
        const Outcome outcome = upload(activity.info());
        ASSERT_EQ(outcome.errors.size(), 1u);
        reported.push_back(outcome.errors.front().second);
    }
    for (const Logger::Entry& entry : log.entries())
        reported.push_back(entry.where + QLatin1Char(' ') + entry.text);
    ASSERT_EQ(server.requests().size(), 2);
    // The first request's whole Authorization header, which no report or log line may contain.
    const QString authorization = QString::fromLatin1(server.requests().first().header("Authorization"));

    for (const QString& text : reported)
    {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(GetParam().token));
        EXPECT_FALSE(text.contains(GetParam().tokenSecret));
        EXPECT_FALSE(text.contains(authorization));
    }
}

// Runs every TEST_P above twice, once per service, under the prefix Services.
INSTANTIATE_TEST_SUITE_P(Services, StridelyUpload, ::testing::Values(STRIDELY, MMF), serviceName);

TEST(StridelyWorkoutLinks, IdsAreFoundInTheirLinkForms)
{
    // Later id keys are not shadowed by idx: "x=1&idx=5&id=6" gives 6; the first of two ids wins;
    // -3 is kept; a whole URL or 99999999999 gives 0.
    const std::pair<const char*, int> stridely[] = {
        {"a=1&id=42", 42}, {"id=42", 42},         {"id=4x", 0},       {"https://s.example/w?id=42", 0},
        {"x=1&id=", 0},    {"x=1&idx=5&id=6", 6}, {"id=7&id=8", 7},   {"", 0},
        {"id=-3", -3},     {"id=99999999999", 0}, {"x=1&id=42&y", 42}};
    for (const auto& c : stridely)
        EXPECT_EQ(ExportRequestStridely::getWorkoutId(QString::fromLatin1(c.first)), c.second) << c.first;

    // The number after workout/ is taken, trailing slash or text allowed ("55abc" gives 55); empty
    // or "///" gives 0, while "new" throws.
    const std::pair<const char*, int> mmf[] = {{"https://www.mapmyfitness.com/workout/123", 123},
                                               {"http://x/workout/987/", 987},
                                               {"", 0},
                                               {"///", 0},
                                               {"/workout/55abc", 55}};
    for (const auto& c : mmf)
        EXPECT_EQ(ExportRequestMMF::getWorkoutId(QString::fromLatin1(c.first)), c.second) << c.first;
    EXPECT_THROW(ExportRequestMMF::getWorkoutId(QStringLiteral("http://x/workout/new")), std::domain_error);

    EXPECT_EQ(ExportRequestMMF::getWorkoutUrl(31337), QStringLiteral("https://www.mapmyfitness.com/workout/31337"));
    // A round trip: the id read back from a built URL is the id that went in.
    EXPECT_EQ(ExportRequestMMF::getWorkoutId(ExportRequestMMF::getWorkoutUrl(31337)), 31337);
}
