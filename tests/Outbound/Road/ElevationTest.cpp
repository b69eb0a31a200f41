// The elevation step: what is sent to the service, how its altitudes land in the activity, and
// how each kind of failure is reported.
#include "Outbound/Road/DEMCreator.h"
#include "Outbound/Road/DEMRequest.h"
#include "Outbound/Road/DEMResultProcessor.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTest>

#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using ActivityTest::ActivityScenario;
using ActivityTest::ParsedActivity;

const int PATIENCE_MS = 20000;

// Valid smoothed positions in the order the altitudes are applied: segments, traces, points.
std::vector<Position> validPositions(const Workout::WorkoutInfo& info)
{
    std::vector<Position> positions;
    for (int s = 0; s < info.getSportCount(); ++s)
        for (const auto& result : info.getSegment(s).results)
            for (const Position& p : result.getPositions())
                if (p.isValid())
                    positions.push_back(p);
    return positions;
}

// The current elevation of each valid position, in the same order, used for before-and-after
// comparisons.
std::vector<double> elevations(const Workout::WorkoutInfo& info)
{
    std::vector<double> values;
    for (const Position& p : validPositions(info))
        values.push_back(p.getElevation());
    return values;
}

// A running segment followed by a cycling one, so the altitudes have to run across a segment
// boundary.
std::vector<unsigned char> runThenRide()
{
    ActivityScenario scenario;
    scenario.start(ActivityTest::RUNNING).move(40).start(ActivityTest::CYCLING).move(30, {7.0}).end();
    return scenario.bytes();
}

// A treadmill activity, which the first test asserts has no GPS.
std::vector<unsigned char> treadmillRun()
{
    ActivityScenario scenario;
    scenario.start(ActivityTest::TREADMILL).treadmill(60).end();
    return scenario.bytes();
}

// Counts what the request sends, then lets the real network layer carry it.
class CountingNetwork : public QNetworkAccessManagerWrapper
{
public:
    using QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper;
    // Records the post and its transfer timeout before handing the request to the real wrapper, so
    // a test can check the timeout in milliseconds.
    INetworkReply* post(const QNetworkRequest& request, const QByteArray& data) override
    {
        ++posts;
        lastTimeoutMs = request.transferTimeout();
        return QNetworkAccessManagerWrapper::post(request, data);
    }
    int posts = 0;
    // Stays -1 until the first post, so no post at all can be told apart from a timeout of 0.
    int lastTimeoutMs = -1;
};

struct Outcome
{
    int done = 0;
    // Keeps the pointer from the done signal, so a test can check it is the same activity.
    Workout::WorkoutInfo* doneWith = nullptr;
    std::vector<std::pair<int, QString>> failures;
};

class Elevation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qnam.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    }

    // Starts the request and waits until it has said its last word (its reply is released).
    Outcome run(Workout::WorkoutInfo& activity, int timeoutSecs = 0, LocalHttpServer* target = nullptr)
    {
        Outcome outcome;
        // target lets a test use another server, such as the TLS one, with the same /dem path.
        const QString url = (target != nullptr ? target : &server)->url(QStringLiteral("/dem"));
        auto request = std::make_unique<DEMRequest>(&configService, url, &network, &activity);
        // Seconds. SendsEveryValidPositionAndAppliesTheAltitudes checks that 7 becomes a 7000 ms
        // transfer timeout on the post.
        request->setTimeoutSecs(timeoutSecs);
        QObject::connect(request.get(), &DEMRequest::demRequestDone, [&](Workout::WorkoutInfo* info) {
            ++outcome.done;
            outcome.doneWith = info;
        });
        QObject::connect(request.get(), &DEMRequest::demRequestFailed,
                         [&](int type, const QString& text) { outcome.failures.emplace_back(type, text); });
        request->updateAltitudes();
        // The reply is the request's child, so no children left means the request has finished.
        EXPECT_TRUE(QTest::qWaitFor([&] { return request->findChildren<QObject*>().isEmpty(); }, PATIENCE_MS));
        // A short extra wait lets late signals be counted before the request is destroyed.
        QTest::qWait(20);
        return outcome;
    }

    LocalHttpServer server;
    QNetworkAccessManager qnam;
    CountingNetwork network{&qnam, nullptr};
    ConfigService configService{&network, nullptr};
    ParsedActivity parsed;
};
}

// Without GPS there is nothing to send. done fires within updateAltitudes with the same activity,
// no post is made, and DEMCreator returns false, leaving its output string untouched.
TEST_F(Elevation, ActivityWithoutGpsIsDoneAtOnceWithoutTraffic)
{
    Workout::WorkoutInfo& activity = parsed.parse(treadmillRun());
    ASSERT_FALSE(activity.hasGps(-1));
    DEMRequest request(&configService, server.url(QStringLiteral("/dem")), &network, &activity);
    int done = 0;
    QObject::connect(&request, &DEMRequest::demRequestDone, [&](Workout::WorkoutInfo* info) {
        EXPECT_EQ(info, &activity);
        ++done;
    });
    request.updateAltitudes();
    EXPECT_EQ(done, 1); // inside the call
    EXPECT_EQ(network.posts, 0);

    std::string body = "untouched";
    EXPECT_FALSE(DEMCreator().create(body, activity));
    EXPECT_EQ(body, "untouched");
}

// Each valid position is sent as a [latitude, longitude] pair in validPositions order. The reply's
// altitudes must land on those positions in the same order.
TEST_F(Elevation, SendsEveryValidPositionAndAppliesTheAltitudes)
{
    Workout::WorkoutInfo& activity = parsed.parse(runThenRide(), 2);
    ASSERT_EQ(activity.getSportCount(), 2);
    const std::vector<Position> sent = validPositions(activity);
    ASSERT_GT(sent.size(), 40u);

    Json::Value altitudes(Json::arrayValue);
    for (std::size_t i = 0; i < sent.size(); ++i)
        altitudes.append(100.0 + 0.5 * static_cast<double>(i));
    server.enqueue(LocalHttpServer::Reply::json(QByteArray::fromStdString(Json::FastWriter().write(altitudes))));

    const Outcome outcome = run(activity, 7);
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& seen = server.requests().first();
    EXPECT_EQ(QByteArray("POST"), seen.method);
    EXPECT_EQ(QByteArray("/dem"), seen.path);
    EXPECT_EQ(QByteArray("text/plain"), seen.header("Content-Type"));
    // The 7 seconds passed to run reached the posted request as a 7000 ms transfer timeout.
    EXPECT_EQ(7000, network.lastTimeoutMs);

    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(seen.body.toStdString(), body)) << seen.body.constData();
    ASSERT_TRUE(body.isArray());
    ASSERT_EQ(body.size(), sent.size());
    for (Json::ArrayIndex i = 0; i < body.size(); ++i)
    {
        ASSERT_TRUE(body[i].isArray() && body[i].size() == 2u) << i;
        EXPECT_NEAR(body[i][0].asDouble(), sent[i].getLatitude(), 1e-12) << i;
        EXPECT_NEAR(body[i][1].asDouble(), sent[i].getLongitude(), 1e-12) << i;
    }

    EXPECT_EQ(outcome.done, 1);
    EXPECT_EQ(outcome.doneWith, &activity);
    EXPECT_TRUE(outcome.failures.empty());
    const std::vector<double> corrected = elevations(activity);
    for (std::size_t i = 0; i < corrected.size(); ++i)
        EXPECT_DOUBLE_EQ(corrected[i], 100.0 + 0.5 * static_cast<double>(i)) << i;
}

// process applies altitudes by index, as far as the shorter of the two lists reaches.
TEST(ElevationReply, ShortOrLongListsCorrectAsFarAsTheyReach)
{
    ParsedActivity parsed;
    Workout::WorkoutInfo& activity = parsed.parse(runThenRide());
    const std::vector<double> before = elevations(activity);
    ASSERT_GT(before.size(), 10u);

    // Fewer altitudes than points: only the first three change.
    ASSERT_TRUE(DEMResultProcessor().process("[1000, 1001.5, 1002]", &activity));
    std::vector<double> after = elevations(activity);
    EXPECT_EQ(after[0], 1000.0);
    EXPECT_EQ(after[1], 1001.5);
    EXPECT_EQ(after[2], 1002.0);
    for (std::size_t i = 3; i < after.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << i;

    // More altitudes than points: the extra ones are ignored.
    std::string longList = "[";
    for (std::size_t i = 0; i < before.size() + 5; ++i)
        longList += (i > 0 ? "," : "") + std::to_string(i);
    longList += "]";
    ASSERT_TRUE(DEMResultProcessor().process(longList, &activity));
    after = elevations(activity);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back(), static_cast<double>(before.size() - 1));
}

// Each reply is rejected whole, leaving every elevation as it was. This includes a list with one
// string among numbers, two lists in a row and a list of a boolean.
TEST(ElevationReply, RefusesWhatIsNotAListOfNumbers)
{
    ParsedActivity parsed;
    Workout::WorkoutInfo& activity = parsed.parse(runThenRide());
    const std::vector<double> before = elevations(activity);
    for (const char* reply : {"<html>busy</html>", "", "[1, 2", "{\"altitudes\": [1, 2]}", "[1, \"2\"]", "[1] [2]",
                              "[true]"})
    {
        EXPECT_FALSE(DEMResultProcessor().process(reply, &activity)) << reply;
        EXPECT_EQ(elevations(activity), before) << reply;
    }
}

// A reply that is not JSON gives one failure of type 1 with fixed text and changes no elevation.
TEST_F(Elevation, ReplyThatIsNotJsonFailsWithTypeOne)
{
    Workout::WorkoutInfo& activity = parsed.parse(runThenRide());
    const std::vector<double> before = elevations(activity);
    server.enqueue(LocalHttpServer::Reply::malformedJson());
    const Outcome outcome = run(activity);
    EXPECT_EQ(outcome.done, 0);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].first, 1);
    EXPECT_EQ(outcome.failures[0].second, QString("Failed to update altitudes"));
    EXPECT_EQ(elevations(activity), before);
}

// A 500 status and a silent service both report type 43 with a non-empty text.
TEST_F(Elevation, NetworkFailuresReportTheirTypes)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Reply reply;
        int timeoutSecs;
    };
    const Case cases[] = {
        {"server error", LocalHttpServer::Reply::withStatus(500, "down"), 0},
        // No timer of the request's own: the network layer ends the silent reply.
        {"silent service", LocalHttpServer::Reply::silence(), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The activity is parsed again in each case, so one case's outcome cannot carry into the
        // next.
        Workout::WorkoutInfo& activity = parsed.parse(runThenRide());
        server.enqueue(c.reply);
        const Outcome outcome = run(activity, c.timeoutSecs);
        EXPECT_EQ(outcome.done, 0);
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].first, 43);
        EXPECT_FALSE(outcome.failures[0].second.isEmpty());
    }
}

// With a self-signed certificate, a type 44 failure starting with "SSL errors:" comes first, then
// a type 43 network error. No HTTP request reaches the server, and the elevations stay unchanged.
TEST_F(Elevation, SelfSignedCertificateReportsSslThenNetworkError)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend";
    LocalHttpServer tlsServer(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tlsServer.start()) << tlsServer.errorText().toStdString();
    Workout::WorkoutInfo& activity = parsed.parse(runThenRide());
    const std::vector<double> before = elevations(activity);
    const Outcome outcome = run(activity, 0, &tlsServer);
    EXPECT_EQ(outcome.done, 0);
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].first, 44);
    EXPECT_TRUE(outcome.failures[0].second.startsWith("SSL errors:"));
    EXPECT_EQ(outcome.failures[1].first, 43);
    EXPECT_TRUE(tlsServer.requests().isEmpty());
    EXPECT_EQ(elevations(activity), before);
}
