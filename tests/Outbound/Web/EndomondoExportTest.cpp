// The Endomondo upload against a local server: the workout document, its pieces sent one after
// another with every other member repeated, the workout number, the deletion of a partial
// workout, every error, and the OAuth signature of every request checked by the server side.
#include "JsonTestSupport.h"

#include "Outbound/Web/EndomondoCreator.h"
#include "Outbound/Web/ExportRequestEndomondo.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/OAuth/IOAuthManager.h"
#include "Outbound/OAuth/KQOAuthManagerFactory.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"

#include "KQOAuth/KQOAuthManager.h"
#include "KQOAuth/KQOAuthRequest.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "support/LocalHttpServer.h"
#include "support/ReceivedOAuth.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <json/json.h>

#include <QNetworkProxy>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using OutboundTest::parseJson;
// How long exportOnce polls for an ending signal, in steps of 50 ms.
const int PATIENCE_MS = 15000;
// Longer than the 1 s request time-out, so that a repeated deletion or error would show.
const int SETTLE_MS = 1500;

// Dummy credentials: no service knows them.
const QString CONSUMER_KEY = QStringLiteral("dummy-endomondo-consumer");
const QString CONSUMER_SECRET = QStringLiteral("dummy-endomondo-consumer-secret");
const QString TOKEN = QStringLiteral("dummy-endomondo-token");
const QString TOKEN_SECRET = QStringLiteral("dummy-endomondo-token-secret");
const QString DEVICE_ID = QStringLiteral("DEV42");

// Passes everything on to the real manager and counts the requests on their way at once.
class CountingOAuthManager : public IOAuthManager
{
public:
    // Takes ownership of the inner manager and forwards its requestReady, marking the request
    // finished and answered first.
    explicit CountingOAuthManager(IOAuthManager* inner)
        : mInner(inner)
    {
        connect(inner, &IOAuthManager::requestReady, this, [this](const QByteArray& reply) {
            --inFlight;
            answered = true;
            emit requestReady(reply);
        });
    }
    // Records each request's HTTP method and the peak number outstanding; the tests expect a peak
    // of 1, showing requests go one after another.
    void executeRequest(KQOAuthRequest* request) override
    {
        // A request dropped at its own time-out gets no reply: it is over all the same.
        if (!answered && inFlight > 0 && mInner->lastError() == KQOAuthManager::TimeoutError)
            --inFlight;
        answered = false;
        methods.push_back(request->httpMethod());
        maxInFlight = std::max(maxInFlight, ++inFlight);
        mInner->executeRequest(request);
    }
    int lastError() const override { return mInner->lastError(); }
    QString lastErrorString() const override { return mInner->lastErrorString(); }
    int httpStatus() const override { return mInner->httpStatus(); }

    int inFlight = 0;
    int maxInFlight = 0;
    std::vector<int> methods;

private:
    // Starts true, so the first request is never taken as following a timed-out one.
    bool answered = true;
    std::unique_ptr<IOAuthManager> mInner;
};

struct Outcome
{
    // Texts of each export signal, in the order they arrive.
    std::vector<QString> progress;
    std::vector<std::pair<int, QString>> errors;
    std::vector<QString> done;
};

class EndomondoExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The consumer keys go to an ini file in the temporary folder and are installed globally;
        // TearDown clears them so no other test sees them.
        QSettings keys(folder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
        keys.setValue(QStringLiteral("OAuthConsumers/Endomondo/ConsumerKey"), CONSUMER_KEY);
        keys.setValue(QStringLiteral("OAuthConsumers/Endomondo/ConsumerSecret"), CONSUMER_SECRET);
        keys.sync();
        KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(keys));
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // No proxy, so requests go straight to the local server.
        factory.setProxy(QNetworkProxy::NoProxy);

        ExporterConfig::Values values;
        values.endomondoUrl = server.url(QStringLiteral("/api/"));
        // A 1 s time-out lets the silence cases end quickly; SETTLE_MS waits longer than this.
        values.endomondoTimeoutSecs = 1;
        config.setValues(values);

        preferences.endomondoEnabled = true;
        preferences.endomondoToken = TOKEN;
        preferences.endomondoTokenSecret = TOKEN_SECRET;
        preferences.endomondoDeviceId = DEVICE_ID;
    }
    void TearDown() override { KeysAndTokens::setConsumerKeys(nullptr); }

    Workout::WorkoutInfo& run(int seconds)
    {
        ActivityTest::ActivityScenario scenario;
        scenario.start(0).move(seconds).end();
        // The returned reference belongs to the fixture's ParsedActivity.
        return activity.parse(scenario.bytes());
    }

    // The document the upload sends, written by the creator on its own.
    Json::Value document(const Workout::WorkoutInfo& workout)
    {
        std::string text;
        // The creator is called directly with index 0, giving the reference for what the upload
        // must send.
        EXPECT_TRUE(EndomondoCreator(DEVICE_ID.toStdString()).create(text, 0, workout));
        return parseJson(QByteArray::fromStdString(text));
    }

    // Runs one export until it ends and the time-outs have had their chance to add anything.
    Outcome exportOnce(const Workout::WorkoutInfo& workout)
    {
        // The counting wrapper sits between the request and a real manager from the factory;
        // parenting it to the request ties its lifetime to the request, which is deleted at the
        // end.
        auto* manager = new CountingOAuthManager(factory.create("Endomondo"));
        // A QPointer, so the later delete sees null if the request has already been destroyed.
        QPointer<ExportRequestEndomondo> request(
            new ExportRequestEndomondo(preferences, workout, &config, manager, nullptr));
        manager->setParent(request);
        Outcome outcome;
        QObject::connect(request, &IExportRequest::exportProgress,
                         [&outcome](const QString& text) { outcome.progress.push_back(text); });
        QObject::connect(request, &IExportRequest::exportError, [&outcome](int type, const QString& text) {
            outcome.errors.emplace_back(type, text);
        });
        QObject::connect(request, &IExportRequest::exportDone,
                         [&outcome](const QString& text) { outcome.done.push_back(text); });
        QSignalSpy errors(request.data(), &IExportRequest::exportError);
        QSignalSpy done(request.data(), &IExportRequest::exportDone);

        request->doExport();
        // Polls until an error or done signal arrives or PATIENCE_MS passes, letting the event
        // loop deliver replies and timers.
        for (int waited = 0; errors.isEmpty() && done.isEmpty() && waited < PATIENCE_MS; waited += 50)
            QTest::qWait(50);
        EXPECT_FALSE(errors.isEmpty() && done.isEmpty()) << "the export never ended";
        // Waits on after the end so that a late second error, a repeated deletion or an extra
        // request is recorded before anything is counted.
        QTest::qWait(SETTLE_MS);
        // Copied before deleting the request, which also deletes the manager it owns.
        lastMaxInFlight = manager->maxInFlight;
        lastMethods = manager->methods;
        delete request.data();
        return outcome;
    }

    std::vector<LocalHttpServer::Request> deletions() const
    {
        std::vector<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request& request : server.requests())
            if (request.method == "DELETE")
                found.push_back(request);
        return found;
    }

    void expectSignedAndClean(const Outcome& outcome)
    {
        for (const LocalHttpServer::Request& request : server.requests())
        {
            SCOPED_TRACE(request.path.toStdString());
            // Each request the server kept must carry its OAuth parameters in the header, have no
            // query string, and bear a signature matching one recomputed from the two secrets.
            const ReceivedOAuth oauth(request);
            EXPECT_TRUE(oauth.inHeader());
            EXPECT_EQ(request.route(), request.path) << "no query expected";
            EXPECT_EQ(oauth.value("oauth_signature"), oauth.expectedSignature(CONSUMER_SECRET, TOKEN_SECRET))
                << request.method.toStdString() << " " << request.path.toStdString();
        }
        // Every text the export emitted is gathered and must contain no credential and no fragment
        // of the OAuth header.
        std::vector<QString> texts = outcome.progress;
        for (const auto& error : outcome.errors)
            texts.push_back(error.second);
        texts.insert(texts.end(), outcome.done.begin(), outcome.done.end());
        for (const QString& text : texts)
        {
            for (const QString& secret : {TOKEN, TOKEN_SECRET, CONSUMER_SECRET, CONSUMER_KEY,
                                          QStringLiteral("Authorization"), QStringLiteral("oauth_")})
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        }
    }

    QTemporaryDir folder;
    LocalHttpServer server;
    ConfigService configService;
    KQOAuthManagerFactory factory{&configService};
    ExporterConfig config;
    PreferenceData preferences;
    ActivityTest::ParsedActivity activity;
    int lastMaxInFlight = 0;
    std::vector<int> lastMethods;
};

QString replyText(const LocalHttpServer::Reply& reply) { return QString::fromUtf8(reply.body); }
}

TEST_F(EndomondoExport, LongWorkoutGoesInPiecesOneAfterAnotherWithEveryOtherMemberRepeated)
{
    // 7300 s gives more than 7200 points, so three pieces: two of 3600 and the remainder.
    Workout::WorkoutInfo& workout = run(7300);
    const Json::Value whole = document(workout);
    const Json::ArrayIndex count = whole["points"].size();
    ASSERT_GT(count, 7200u);
    ASSERT_LE(count, 10800u);
    // Above 2^32: a number cut to 32 bits would name another workout.
    const QByteArray number = "5000000000123";
    // Replies in order: the first gives the workout number, the second an id of 7 that must not
    // replace it, the third none.
    server.enqueue(LocalHttpServer::Reply::json("{\"id\":" + number + ",\"ok\":true}"));
    server.enqueue(LocalHttpServer::Reply::json("{\"id\":7}"));
    server.enqueue(LocalHttpServer::Reply::json("{}"));

    const Outcome outcome = exportOnce(workout);

    ASSERT_EQ(outcome.errors.size(), 0u) << outcome.errors.front().second.toStdString();
    ASSERT_EQ(outcome.done.size(), 1u);
    EXPECT_EQ(outcome.done.front(), QStringLiteral("https://www.endomondo.com/workouts/") + QString::fromLatin1(number));
    // One request at a time: each piece waits for the reply to the one before.
    EXPECT_EQ(lastMaxInFlight, 1);
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(deletions().empty());

    Json::Value sentPoints(Json::arrayValue);
    QString path;
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        const LocalHttpServer::Request& request = server.requests().at(k);
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
        if (k == 0)
            path = QString::fromLatin1(request.path);
        EXPECT_EQ(QString::fromLatin1(request.path), path) << "every piece goes to the same workout";
        const Json::Value piece = parseJson(request.body);
        for (const std::string& name : whole.getMemberNames())
        {
            if (name != "points")
            {
                EXPECT_EQ(piece[name], whole[name]) << name;
            }
        }
        EXPECT_EQ(piece.getMemberNames(), whole.getMemberNames());
        // Pieces 0 and 1 carry 3600 points each, the last piece the remaining count - 7200.
        const Json::ArrayIndex expectedSize = k < 2 ? 3600u : count - 7200u;
        EXPECT_EQ(piece["points"].size(), expectedSize);
        for (const Json::Value& point : piece["points"])
            sentPoints.append(point);
    }
    // Joining the pieces' points must give the whole document's array, so no point is dropped,
    // repeated or reordered.
    EXPECT_EQ(sentPoints, whole["points"]) << "every point once, in order";
    // The same path for all three pieces shows they go to one workout, named after the device id
    // and the start.
    EXPECT_TRUE(path.startsWith(QStringLiteral("/api/workouts/DEV42-1400000000-")));

    const QString total = QString::number(count);
    std::vector<QString> copies;
    for (const QString& text : outcome.progress)
        if (text.startsWith(QStringLiteral("Copy ")))
            copies.push_back(text);
    // Progress names inclusive index ranges, e.g. 0...3599 for the first 3600 points, with the
    // total count.
    EXPECT_EQ(copies, (std::vector<QString>{QStringLiteral("Copy 0...3599 of ") + total,
                                            QStringLiteral("Copy 3600...7199 of ") + total,
                                            QStringLiteral("Copy 7200...%1 of %2").arg(count - 1).arg(total)}));
    expectSignedAndClean(outcome);
}

TEST_F(EndomondoExport, WorkoutNumberIsTakenFromTheFirstReplyThatGivesOne)
{
    Workout::WorkoutInfo& workout = run(3700);
    // An id of 0 counts as no number, so it comes from the second reply; 4294967297 is 2^32 + 1,
    // beyond 32 bits.
    server.enqueue(LocalHttpServer::Reply::json("{\"id\":0}"));
    server.enqueue(LocalHttpServer::Reply::json("{\"id\":4294967297}"));

    const Outcome outcome = exportOnce(workout);

    ASSERT_EQ(outcome.done.size(), 1u);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(outcome.done.front(), QStringLiteral("https://www.endomondo.com/workouts/4294967297"));
    // 3700 s gives two pieces, hence two requests.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(EndomondoExport, FailuresReportTheirNumberAndDeleteAPartialWorkoutExactlyOnce)
{
    const QByteArray number = "8589934593";  // 2^33 + 1
    const LocalHttpServer::Reply created = LocalHttpServer::Reply::json("{\"id\":" + number + "}");
    const LocalHttpServer::Reply failed = LocalHttpServer::Reply::withStatus(500, "server trouble");
    const LocalHttpServer::Reply notJson = LocalHttpServer::Reply::malformedJson();
    struct Case
    {
        const char* name;
        int seconds;  // 3700: two pieces
        std::vector<LocalHttpServer::Reply> replies;  // then silence
        int type;
        QString text;  // the start of the error text
        int deletions;
    };
    // A deletion is expected only where a workout number came back on the first piece and a later
    // piece then failed.
    const std::vector<Case> cases = {
        {"first reply not JSON", 100, {notJson}, 56,
         QStringLiteral("onWorkoutCreated Failed to parse reply=") + replyText(notJson), 0},
        {"id of the wrong type", 100, {LocalHttpServer::Reply::json("{\"id\":\"12\"}")}, 56,
         QStringLiteral("onWorkoutCreated Invalid JSON. Reply={\"id\":\"12\"}"), 0},
        {"id true", 100, {LocalHttpServer::Reply::json("{\"id\":true}")}, 56,
         QStringLiteral("onWorkoutCreated Invalid JSON. Reply={\"id\":true}"), 0},
        {"root not an object", 100, {LocalHttpServer::Reply::json("[1]")}, 56,
         QStringLiteral("onWorkoutCreated Invalid JSON. Reply=[1]"), 0},
        {"id beyond 64 bits", 100, {LocalHttpServer::Reply::json("{\"id\":1e30}")}, 56,
         QStringLiteral("onWorkoutCreated Invalid JSON. Reply={\"id\":1e30}"), 0},
        {"no reply gives a number", 3700, {LocalHttpServer::Reply::json("{}"), LocalHttpServer::Reply::json("{\"id\":0}")},
         56, QStringLiteral("onWorkoutCreated No workout number came back. Reply={\"id\":0}"), 0},
        {"HTTP 500 on the first piece", 100, {failed}, 58, QStringLiteral("onWorkoutCreated OAUTH Error 4 (HTTP=500), "), 0},
        {"silence on the first piece", 100, {}, 59, QStringLiteral("Request timedout"), 0},
        {"HTTP 500 on the second piece", 3700, {created, failed}, 58,
         QStringLiteral("onWorkoutCreated OAUTH Error 4 (HTTP=500), "), 1},
        {"silence on the second piece, and on the deletion", 3700, {created}, 59, QStringLiteral("Request timedout"), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The server keeps every request: this case's come after these.
        const int before = server.requests().size();
        for (const LocalHttpServer::Reply& reply : c.replies)
            server.enqueue(reply);
        // Once the queued replies run out the server stays silent, so any further request times
        // out.
        server.setDefaultReply(LocalHttpServer::Reply::silence());

        const Outcome outcome = exportOnce(run(c.seconds));

        EXPECT_TRUE(outcome.done.empty());
        // Exactly one error, even when the failure is followed by a deletion that fails or gets no
        // answer.
        ASSERT_EQ(outcome.errors.size(), 1u) << "one error, never repeated";
        EXPECT_EQ(outcome.errors.front().first, c.type);
        EXPECT_TRUE(outcome.errors.front().second.startsWith(c.text)) << outcome.errors.front().second.toStdString();
        if (c.type == 58)
        {
            EXPECT_TRUE(outcome.errors.front().second.endsWith(QStringLiteral(": server trouble")));
        }
        // The error text must never name a workout 0.
        EXPECT_FALSE(outcome.errors.front().second.endsWith(QStringLiteral("/workouts/0")));

        int deleted = 0;
        for (int k = before; k < server.requests().size(); ++k)
        {
            const LocalHttpServer::Request& request = server.requests().at(k);
            if (request.method != "DELETE")
                continue;
            ++deleted;
            // The deletion must use the number in full: 8589934593 cut to 32 bits would be 1.
            EXPECT_EQ(request.path, "/api/workouts/" + number) << "the whole number names the workout";
            EXPECT_TRUE(request.body.isEmpty());
        }
        EXPECT_EQ(deleted, c.deletions);
        // The client-side method log must agree with the server, which also counts a deletion that
        // got no answer.
        EXPECT_EQ(std::count(lastMethods.begin(), lastMethods.end(), static_cast<int>(KQOAuthRequest::DELETE)),
                  c.deletions);
        const auto announced = std::count_if(outcome.progress.begin(), outcome.progress.end(), [](const QString& text) {
            return text.startsWith(QStringLiteral("Deleting partial workout "));
        });
        EXPECT_EQ(announced, c.deletions);
        if (c.deletions > 0)
        {
            EXPECT_TRUE(std::find(outcome.progress.begin(), outcome.progress.end(),
                                  QStringLiteral("Deleting partial workout ") + QString::fromLatin1(number))
                        != outcome.progress.end());
        }
        EXPECT_EQ(lastMaxInFlight, 1);
        expectSignedAndClean(outcome);
        // Puts the ordinary default reply back for the next case.
        server.setDefaultReply(LocalHttpServer::Reply::json("{}"));
    }
}

TEST_F(EndomondoExport, NothingIsSentWithoutAWorkoutToSend)
{
    const std::vector<unsigned char> junk(64, 0);
    // 64 zero bytes form no workout; the export then ends with done and an empty text, sending
    // nothing.
    Workout::WorkoutInfo unparsed(junk.data(), static_cast<unsigned int>(junk.size()));
    const Outcome empty = exportOnce(unparsed);
    ASSERT_EQ(empty.done.size(), 1u);
    EXPECT_EQ(empty.done.front(), QString());
    EXPECT_TRUE(empty.errors.empty());

    // A run of 0 s gives a workout the creator fails on, reported as error 57 before any request
    // is made.
    const Outcome single = exportOnce(run(0));
    EXPECT_TRUE(single.done.empty());
    ASSERT_EQ(single.errors.size(), 1u);
    EXPECT_EQ(single.errors.front(), std::make_pair(57, QStringLiteral("EndomondoCreator failed")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EndomondoExport, DeviceIdFromTheWatchStaysOnePathElement)
{
    // A device id with path, query and fragment characters must be percent-encoded into one path
    // element, while the document keeps it as given.
    preferences.endomondoDeviceId = QStringLiteral("../../admin?x=1#y");
    server.enqueue(LocalHttpServer::Reply::json("{\"id\":31}"));

    const Outcome outcome = exportOnce(run(60));

    ASSERT_EQ(outcome.done.size(), 1u);
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray path = server.requests().front().path;
    EXPECT_TRUE(path.startsWith("/api/workouts/..%2F..%2Fadmin%3Fx%3D1%23y-1400000000-")) << path.toStdString();
    EXPECT_EQ(parseJson(server.requests().front().body)["device_id"].asString(), "../../admin?x=1#y");
    expectSignedAndClean(outcome);
}

TEST(EndomondoCreator, PauseIsMarkedAndThePointsInsideItLeftOut)
{
    ActivityTest::ActivityScenario scenario;
    ActivityTest::Effort effort;
    effort.speed = 10.0;
    scenario.start(0).move(30, effort).pause(40).move(30, effort).end();
    ActivityTest::ParsedActivity parsed;
    Workout::WorkoutInfo& workout = parsed.parse(scenario.bytes());

    std::string text;
    ASSERT_TRUE(EndomondoCreator("D").create(text, 0, workout));
    const Json::Value root = parseJson(QByteArray::fromStdString(text));

    std::vector<std::string> marks;
    std::vector<std::string> times;
    for (const Json::Value& point : root["points"])
    {
        times.push_back(point["time"].asString());
        if (point.isMember("inst"))
            marks.push_back(point["inst"].asString());
        // Every point carries more than a single member.
        EXPECT_GT(point.size(), 1u);
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"start", "pause", "resume", "stop"}));
    // Nothing between the pause and the resume.
    const auto pause = std::find_if(root["points"].begin(), root["points"].end(),
                                    [](const Json::Value& p) { return p["inst"] == "pause"; });
    ASSERT_NE(pause, root["points"].end());
    auto next = pause;
    ++next;
    EXPECT_EQ((*next)["inst"].asString(), "resume");
    EXPECT_EQ(root["start_time"].asString(), "2014-05-13 16:53:20 UTC");
    EXPECT_EQ(root["sport"].asString(), "running");
    EXPECT_EQ(root["device_id"].asString(), "D");
    ASSERT_TRUE(root["speed_max"].isDouble());
    EXPECT_GT(root["speed_max"].asDouble(), 30.0);
    EXPECT_TRUE(root.isMember("distance_total"));
    EXPECT_TRUE(root.isMember("duration_total"));
    // The first point's time is the workout's start time, in the same format.
    EXPECT_EQ(times.front(), "2014-05-13 16:53:20 UTC");
}
