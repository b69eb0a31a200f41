// The MyFitnessPal diary entry against a local server: the request body member by member, the
// exercise table, the answer's entry id and every error.
#include "JsonTestSupport.h"

#include "Outbound/Web/ExportRequestMyFitnessPal.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Web/MyFitnessPalCreator.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SummaryTracker.h"

#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <json/json.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using OutboundTest::parseJson;
// Upper bound for the wait on the first report in exportOnce, polled in 20 ms steps.
const int PATIENCE_MS = 15000;
// Long enough for a second, wrong report to show up.
const int SETTLE_MS = 300;
// Put in the preferences; it must appear as the body's access_token and never in an error text.
const QString TOKEN = QStringLiteral("dummy-mfp-access-token");

// Every report one request emits, in order, so a second report or a done beside an error shows up.
struct Outcome
{
    std::vector<std::pair<int, QString>> errors;
    std::vector<QString> done;
};

class MyFitnessPalExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be running before its URL is used for myFitnessPalUrl. The proxy is
        // switched off so Qt sends to the local server directly.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        qtNetwork.setProxy(QNetworkProxy::NoProxy);
        ExporterConfig::Values values;
        values.myFitnessPalUrl = server.url(QStringLiteral("/v2/diary"));
        values.networkTimeoutSecs = 1;
        config.setValues(values);
        preferences.myFitnessPalEnabled = true;
        preferences.myFitnessPalToken = TOKEN;
    }

    Workout::WorkoutInfo& parse(ActivityTest::ActivityScenario& scenario) { return activity.parse(scenario.bytes()); }

    // Builds one request per call and connects both signals before doExport, so reports emitted
    // during doExport itself are kept. It then polls every 20 ms until a first report or
    // PATIENCE_MS, and waits SETTLE_MS more so a late second report is still counted. The request
    // and its connections end when the call returns.
    Outcome exportOnce(const Workout::WorkoutInfo& workout)
    {
        ExportRequestMyFitnessPal request(preferences, workout, &config, &network);
        Outcome outcome;
        QObject::connect(&request, &IExportRequest::exportError,
                         [&outcome](int type, const QString& text) { outcome.errors.emplace_back(type, text); });
        QObject::connect(&request, &IExportRequest::exportDone,
                         [&outcome](const QString& text) { outcome.done.push_back(text); });
        request.doExport();
        for (int waited = 0; outcome.errors.empty() && outcome.done.empty() && waited < PATIENCE_MS; waited += 20)
            QTest::qWait(20);
        QTest::qWait(SETTLE_MS);
        return outcome;
    }

    LocalHttpServer server;
    QNetworkAccessManager qtNetwork;
    // qtNetwork is declared before network because the wrapper is built from its address and
    // members are constructed in declaration order.
    QNetworkAccessManagerWrapper network{&qtNetwork, nullptr};
    ExporterConfig config;
    PreferenceData preferences;
    ActivityTest::ParsedActivity activity;
};
}

TEST_F(MyFitnessPalExport, RunIsLoggedAsOneCardioExercise)
{
    ActivityTest::ActivityScenario scenario;
    scenario.start(0).move(600).end();
    Workout::WorkoutInfo& workout = parse(scenario);
    server.enqueue(LocalHttpServer::Reply::json("{\"exercise_entry_id\": 987654321012}"));

    const Outcome outcome = exportOnce(workout);

    EXPECT_TRUE(outcome.errors.empty());
    // Success is reported once, with the site's address as the done text.
    ASSERT_EQ(outcome.done, std::vector<QString>{QStringLiteral("http://www.myfitnesspal.com")});
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& sent = server.requests().front();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    // The exporter adds the client_id query to the /v2/diary path set in SetUp.
    EXPECT_EQ(sent.path, QByteArray("/v2/diary?client_id=quelto"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The length header must match the body actually sent.
    EXPECT_EQ(sent.header("Content-Length"), QByteArray::number(sent.body.size()));

    // The expectations from the samples, added up here on their own.
    const std::vector<Workout::Sample>& samples = workout.getSamples(0);
    ASSERT_FALSE(samples.empty());
    // SummaryTracker fed with every sample of segment 0 gives the totals the creator is expected
    // to send.
    SummaryTracker tracker;
    for (const Workout::Sample& sample : samples)
        tracker.update(sample);
    const Json::Value body = parseJson(sent.body);
    // getMemberNames returns names in jsoncpp's sorted order, so this compares the exact set:
    // nothing extra, nothing missing.
    EXPECT_EQ(body.getMemberNames(),
              (std::vector<std::string>{"access_token", "action", "avg_heart_rate", "distance", "duration",
                                        "elevation_change", "energy_expended", "exercise_id", "max_heart_rate",
                                        "max_speed", "start_time", "status_update_message", "units"}));
    EXPECT_EQ(body["action"].asString(), "log_cardio_exercise");
    EXPECT_EQ(body["access_token"].asString(), TOKEN.toStdString());
    // The exercise follows the sport and the average speed turned from metres per second into
    // miles per hour: 2.0 m/s becomes about 4.47 mph.
    EXPECT_EQ(body["exercise_id"].asUInt64(),
              MyFitnessPalCreator::myFitnessPalExerciseId(0, tracker.getAverageSpeed() * 2.236936330795288f));
    // duration is the whole seconds between the first and last sample, in milliseconds: a span of
    // 600 s gives 600000.
    EXPECT_EQ(body["duration"].asUInt64(),
              static_cast<Json::UInt64>(samples.back().time.getSeconds() - samples.front().time.getSeconds()) * 1000u);
    // 0.006 covers rounding to two decimals, at most 0.005, plus float error.
    EXPECT_NEAR(body["distance"].asDouble(), tracker.getDistance(), 0.006);
    EXPECT_GT(body["distance"].asDouble(), 1000.0);
    EXPECT_NEAR(body["max_speed"].asDouble(), tracker.getMaxSpeed(), 1e-6);
    EXPECT_EQ(body["avg_heart_rate"].asInt(), static_cast<int>(tracker.getAverageHeartRate()));
    EXPECT_EQ(body["max_heart_rate"].asInt(), tracker.getMaxHeartRate());
    // start_time and the time in status_update_message show the same start two hours apart, and
    // the %QUANTITY% and %CALORIES% placeholders stay in the message as written.
    EXPECT_EQ(body["start_time"].asString(), "2014-05-13 16:53:20");
    EXPECT_EQ(body["elevation_change"].asInt(), tracker.getAscent());
    EXPECT_EQ(body["status_update_message"].asString(),
              "Quelto Stridely RUNNING on 2014-05-13 18:53:20. %QUANTITY% minutes %CALORIES% calories");
    EXPECT_EQ(body["units"].asString(), "metric");
    EXPECT_EQ(body["energy_expended"].asInt(), tracker.getCalories());
    EXPECT_GT(tracker.getCalories(), 0);
    // At most two places for the distance in the text itself.
    const QByteArray distance = "\"distance\" : ";
    // The raw text is read because the parsed double no longer shows how many decimals were
    // written: "1234.57" has size 7 and its point at 4, so 7 - 4 - 1 = 2 decimals.
    const int at = sent.body.indexOf(distance);
    ASSERT_GE(at, 0);
    const QByteArray written = sent.body.mid(at + distance.size()).split(',').front().trimmed();
    EXPECT_LE(written.size() - written.indexOf('.') - 1, 2) << written.toStdString();
}

TEST_F(MyFitnessPalExport, ShortAndCaloriesFreeSegmentsKeepTheirTotalsHonest)
{
    struct Case
    {
        const char* name;
        int seconds;
        double kcalPerSecond;
        Json::UInt64 duration;
        bool hasEnergy;
        int energy;
    };
    // A zero-length move at 0.2 kcal/s must still give a duration of 1 and an energy_expended of
    // 1. Without calories the member is left out, and since such a row's duration is 0, the test
    // only checks that the sent duration exceeds 1000.
    const std::vector<Case> cases = {
        {"one second only", 0, 0.2, 1u, true, 1},
        {"no calories", 120, 0.0, 0u, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActivityTest::ActivityScenario scenario;
        ActivityTest::Effort effort;
        effort.kcalPerSecond = c.kcalPerSecond;
        scenario.start(0).move(c.seconds, effort).end();
        ActivityTest::ParsedActivity parsed;
        Workout::WorkoutInfo& workout = parsed.parse(scenario.bytes());
        std::string text;
        ASSERT_TRUE(MyFitnessPalCreator(TOKEN.toStdString()).create(text, workout, 0));
        const Json::Value body = parseJson(QByteArray::fromStdString(text));
        if (c.duration != 0u)
        {
            EXPECT_EQ(body["duration"].asUInt64(), c.duration);
        }
        else
        {
            EXPECT_GT(body["duration"].asUInt64(), 1000u);
        }
        EXPECT_EQ(body.isMember("energy_expended"), c.hasEnergy);
        if (c.hasEnergy)
        {
            EXPECT_EQ(body["energy_expended"].asInt(), c.energy);
        }
        std::string unused;
        // The scenario has a single segment, so indexes 1 and -1 must make create fail.
        EXPECT_FALSE(MyFitnessPalCreator("t").create(unused, workout, 1));
        EXPECT_FALSE(MyFitnessPalCreator("t").create(unused, workout, -1));
    }
}

TEST_F(MyFitnessPalExport, EveryFailureIsReportedOnceWithItsNumber)
{
    // Built before the table because its body is part of the expected text.
    const LocalHttpServer::Reply notJson = LocalHttpServer::Reply::malformedJson();
    struct Case
    {
        const char* name;
        LocalHttpServer::Reply reply;
        int type;
        QString text;  // the start of the error text
    };
    // Type 64 when an answer arrives with no usable entry id: unreadable, zero, missing, a text,
    // an object, too large, or not an object at all. Type 66 when HTTP fails or nothing comes
    // back, even when the 500 body holds an id.
    const std::vector<Case> cases = {
        {"not JSON", notJson, 64, QStringLiteral("Exercise Entry Id not found: ") + QString::fromUtf8(notJson.body)},
        {"entry id 0", LocalHttpServer::Reply::json("{\"exercise_entry_id\":0}"), 64,
         QStringLiteral("Exercise Entry Id not found: {\"exercise_entry_id\":0}")},
        {"no entry id", LocalHttpServer::Reply::json("{\"id\":5}"), 64,
         QStringLiteral("Exercise Entry Id not found: {\"id\":5}")},
        {"entry id a text", LocalHttpServer::Reply::json("{\"exercise_entry_id\":\"77\"}"), 64,
         QStringLiteral("Exercise Entry Id not found: {\"exercise_entry_id\":\"77\"}")},
        {"entry id an object", LocalHttpServer::Reply::json("{\"exercise_entry_id\":{\"a\":1}}"), 64,
         QStringLiteral("Exercise Entry Id not found: ")},
        {"entry id beyond 64 bits", LocalHttpServer::Reply::json("{\"exercise_entry_id\":18446744073709551615}"), 64,
         QStringLiteral("Exercise Entry Id not found: ")},
        {"answer an array", LocalHttpServer::Reply::json("[1]"), 64, QStringLiteral("Exercise Entry Id not found: [1]")},
        {"HTTP 500", LocalHttpServer::Reply::withStatus(500, "{\"exercise_entry_id\":5}"), 66,
         QStringLiteral("Reply error = Network error ")},
        {"silence", LocalHttpServer::Reply::silence(), 66, QStringLiteral("Reply error = Network error ")},
    };
    ActivityTest::ActivityScenario scenario;
    scenario.start(0).move(120).end();
    Workout::WorkoutInfo& workout = parse(scenario);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row queues exactly one reply before running its own request on the same workout.
        server.enqueue(c.reply);

        const Outcome outcome = exportOnce(workout);

        EXPECT_TRUE(outcome.done.empty());
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors.front().first, c.type);
        EXPECT_TRUE(outcome.errors.front().second.startsWith(c.text)) << outcome.errors.front().second.toStdString();
        // The token sent in the body must never show up in an error text.
        EXPECT_FALSE(outcome.errors.front().second.contains(TOKEN));
    }
    // Across all rows, every request that reached the server was a POST.
    EXPECT_TRUE(std::all_of(server.requests().begin(), server.requests().end(),
                            [](const LocalHttpServer::Request& r) { return r.method == "POST"; }));
}

TEST_F(MyFitnessPalExport, ActivityWithoutSegmentsIsDoneWithNothingSent)
{
    const std::vector<unsigned char> junk(64, 0);
    Workout::WorkoutInfo unparsed(junk.data(), static_cast<unsigned int>(junk.size()));

    const Outcome outcome = exportOnce(unparsed);

    // An activity with no segment is done with an empty text, reports no error and sends nothing.
    EXPECT_EQ(outcome.done, std::vector<QString>{QString()});
    EXPECT_TRUE(outcome.errors.empty()) << "an empty activity is not a failure";
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(MyFitnessPalCreator, ExerciseFollowsSportAndSpeed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int sport;
        float milesPerHour;
        std::uint64_t id;
    };
    // For sport 0, 2.0 and 0.0 share an id while 2.0001 does not, so 2.0 mph still belongs to the
    // lowest band; 10.0 and 10.01 lie on either side of another border. NaN takes the id of the
    // highest speed listed for sports 0 and 1 and sport 3's only id. Sports 4 and 99 share one id,
    // 7 and 9 share one whatever the speed, and 6 and 42 give 0.
    const std::vector<Case> cases = {
        {0, 2.7f * 2.236936330795288f, 134028375027693ULL},  // 2.7 m/s: 6.04 mph
        {0, 2.0f, 133476467502445ULL},
        {0, 0.0f, 133476467502445ULL},
        {0, 2.0001f, 134026223316333ULL},
        {0, 5.2f, 134028375027565ULL},
        {0, 10.0f, 133478610825197ULL},
        {0, 10.01f, 134028366639085ULL},
        {0, nan, 134028366639085ULL},
        {1, 9.0f, 133478648541037ULL},
        {1, 16.0f, 133478656929645ULL},
        {1, 25.0f, 134028404354925ULL},
        {1, nan, 134028404354925ULL},
        {2, 1.0f, 134026261097837ULL},
        {3, 2.5f, 133476505283949ULL},
        {3, nan, 133476505283949ULL},
        {4, 30.0f, 133476501056877ULL},
        {99, 1.0f, 133476501056877ULL},
        {7, 8.0f, 134026252709229ULL},
        {9, 0.0f, 134026252709229ULL},
        {10, 3.0f, 134026231738221ULL},
        {11, 20.0f, 134028412743661ULL},
        {6, 5.0f, 0ULL},
        {42, 5.0f, 0ULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyFitnessPalCreator::myFitnessPalExerciseId(c.sport, c.milesPerHour), c.id)
            << "sport " << c.sport << " at " << c.milesPerHour;
}

TEST(MyFitnessPalCreator, ReplaceAllGoesLeftToRightWithoutOverlaps)
{
    struct Case
    {
        std::string text, token, replacement, expected;
    };
    // Matches are found left to right and the search resumes after each replacement: "aaa" with
    // "aa" gives "ba" because the second pair overlaps the first, and a replacement holding the
    // token is not searched again. An empty token or an empty text leaves the text unchanged.
    const std::vector<Case> cases = {
        {"%A% and %A%", "%A%", "x", "x and x"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "abc", "abcabc", "abcabc"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"%B%", "%A%", "x", "%B%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyFitnessPalCreator::replaceAll(c.text, c.token, c.replacement), c.expected) << c.text;
}
