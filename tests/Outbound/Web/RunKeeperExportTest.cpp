// The RunKeeper export against a local server: profile first, then the upload, the link from
// "Location", the document's members, and every failure the exporter reports.
#include "WebExportHarness.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Web/ExportRequestRunKeeper.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace ActivityTest;
using namespace WebExportTest;
using Reply = LocalHttpServer::Reply;

// Tests ExportRequestRunKeeper through WebExportFixture, with the local server standing in for the
// configured RunKeeper URL under "/rk/". An export first reads the profile with a GET and takes
// the user's name from its "profile" member. It then posts the activity as JSON and reports
// through the recorder. On success it reports "done:" plus the user's page, "/activity/" and the
// number from the upload's Location header; on failure it reports "error:" with a code and text.
// Replies are queued in request order, profile first. Parameterised tables cover the sport-to-type
// mapping and each way the profile or upload reply can fail.
const QString TOKEN = QStringLiteral("runkeeper-token");
// The profile member's last path element is the user's name, which makes USER_PAGE the base of
// every link.
const QByteArray PROFILE = R"({"profile":"https://runkeeper.com/user/alice"})";
const QString USER_PAGE = QStringLiteral("https://runkeeper.com/user/alice");

// A 201 with only a Location header and no body, which is the upload reply the exporter reads its
// number from.
Reply created(const QByteArray& location)
{
    return withHeaders(Reply::withStatus(201), {{"Location", location}});
}

class RunKeeperExport : public WebExportFixture<ExportRequestRunKeeper>
{
protected:
    // Points runKeeperUrl at the local server under the "/rk/" prefix.
    RunKeeperExport() : WebExportFixture(&ExporterConfig::Values::runKeeperUrl, QStringLiteral("/rk/")) {}

    void SetUp() override
    {
        WebExportFixture::SetUp();
        preferences.runKeeperEnabled = true;
        // The token is sent as a Bearer Authorization header on both requests.
        preferences.runKeeperToken = TOKEN;
    }

    // Exports the activity and returns the uploaded document.
    Json::Value upload(const std::vector<unsigned char>& bytes)
    {
        // Queue order matches request order: profile reply first, then the upload reply.
        server.enqueue(Reply::json(PROFILE));
        server.enqueue(created("/fitnessActivities/5"));
        request(activity.parse(bytes)).doExport();
        EXPECT_TRUE(recorder.waitForEvents(1));
        EXPECT_EQ(server.requests().size(), 2);
        // Stops the helper from reading a second request that is not there; the expectation above
        // has already failed in that case.
        if (server.requests().size() < 2)
            return Json::Value();
        return parseJson(server.requests()[1].body);
    }
};

std::vector<unsigned char> running()
{
    ActivityScenario run;
    run.start(RUNNING).move(300).end();
    return run.bytes();
}

TEST_F(RunKeeperExport, ReadsTheProfileThenPostsTheActivityAndLinksToIt)
{
    const std::vector<unsigned char> bytes = running();
    server.enqueue(Reply::json(PROFILE));
    // Only the number after the last slash of Location is used, so this absolute URL yields
    // ".../activity/123".
    server.enqueue(created("https://api.runkeeper.com/fitnessActivities/123"));

    request(activity.parse(bytes)).doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    // settle lets any late events arrive, so the exact comparison below sees all of them.
    recorder.settle();

    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:" + USER_PAGE.toStdString() + "/activity/123"});
    ASSERT_EQ(server.requests().size(), 2);
    const LocalHttpServer::Request& profile = server.requests()[0];
    EXPECT_EQ(profile.method, "GET");
    EXPECT_EQ(profile.path, "/rk/profile");
    EXPECT_EQ(profile.header("Authorization"), "Bearer " + TOKEN.toUtf8());
    // The profile GET carries the profile media type as its Content-Type.
    EXPECT_EQ(profile.header("Content-Type"), "application/vnd.com.runkeeper.Profile+json");

    const LocalHttpServer::Request& post = server.requests()[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/rk/fitnessActivities");
    EXPECT_EQ(post.header("Authorization"), "Bearer " + TOKEN.toUtf8());
    EXPECT_EQ(post.header("Content-Type"), "application/vnd.com.runkeeper.NewFitnessActivity+json");
    // Content-Length must equal the actual body size.
    EXPECT_EQ(post.header("Content-Length"), QByteArray::number(post.body.size()));
    // Every network reply object must have been freed after the export ends.
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

TEST_F(RunKeeperExport, TheDocumentCarriesTheSegmentMemberByMember)
{
    const std::vector<unsigned char> bytes = running();
    const Json::Value document = upload(bytes);
    Workout::WorkoutInfo& workout = activity.info();
    const std::vector<Workout::Sample>& samples = workout.getSamples(0);
    Workout::Packet summary;
    // The summary packet supplies the totals the document is expected to carry.
    workout.getPacket(summary, workout.getSummaryIndex(0), -1);

    EXPECT_EQ(document["type"].asString(), "Running");
    // Running has no secondary type, so the member is left out rather than sent empty.
    EXPECT_FALSE(document.isMember("secondary_type"));
    // 1400000000 UTC seen on a watch two hours east of UTC.
    EXPECT_EQ(document["start_time"].asString(), "Tue, 13 May 2014 18:53:20");
    EXPECT_EQ(document["equipment"].asString(), "None");
    EXPECT_EQ(document["notes"].asString(), "");
    EXPECT_EQ(document["post_to_facebook"], Json::Value(false));
    EXPECT_EQ(document["post_to_twitter"], Json::Value(false));
    // Calories must be an unsigned integer member, not a double.
    ASSERT_TRUE(document["total_calories"].isUInt());
    EXPECT_EQ(document["total_calories"].asUInt(), summary.workoutSummary.calories);
    EXPECT_EQ(document["total_distance"].asUInt(), static_cast<unsigned>(summary.workoutSummary.distance));
    EXPECT_EQ(document["duration"].asUInt(), summary.workoutSummary.duration);
    ASSERT_TRUE(document["average_heart_rate"].isInt());
    EXPECT_NEAR(document["average_heart_rate"].asInt(), 140, 3);

    // Every timestamp in the document is seconds since the segment's start time.
    const std::int64_t start = workout.getStartTime(0).getSeconds();
    const Json::Value& path = document["path"];
    // The path has exactly one point per sample; the first is "start", the last is "end", and all
    // others are "gps".
    ASSERT_EQ(path.size(), samples.size());
    EXPECT_EQ(path[0u]["type"].asString(), "start");
    EXPECT_EQ(path[path.size() - 1]["type"].asString(), "end");
    for (Json::ArrayIndex i = 0; i < path.size(); ++i)
    {
        const Workout::Sample& sample = samples[i];
        EXPECT_EQ(path[i]["timestamp"].asDouble(), static_cast<double>(sample.time.getSeconds() - start));
        if (i != 0 && i + 1 != path.size())
        {
            EXPECT_EQ(path[i]["type"].asString(), "gps");
        }
        EXPECT_NEAR(path[i]["latitude"].asDouble(), sample.position.getLatitude(), 1e-9);
        EXPECT_NEAR(path[i]["longitude"].asDouble(), sample.position.getLongitude(), 1e-9);
        EXPECT_NEAR(path[i]["altitude"].asDouble(), sample.position.getElevation(), 1e-9);
        // The calories, heart_rate and distance arrays are indexed like the path, and distance
        // entries repeat the path's timestamps.
        EXPECT_EQ(document["calories"][i]["calories"].asDouble(), sample.calories);
        EXPECT_EQ(document["heart_rate"][i]["heart_rate"].asDouble(), sample.heartRate);
        EXPECT_NEAR(document["distance"][i]["distance"].asDouble(), sample.distance, 1e-3);
        EXPECT_EQ(document["distance"][i]["timestamp"], path[i]["timestamp"]);
    }
}

TEST_F(RunKeeperExport, APauseIsClosedUpWithoutPausePoints)
{
    ActivityScenario run;
    run.start(RUNNING).move(100).pause(60).move(100).end();
    const std::vector<unsigned char> bytes = run.bytes();
    const Json::Value document = upload(bytes);
    Workout::WorkoutInfo& workout = activity.info();

    std::vector<Workout::GpsGap> gaps;
    workout.getGpsGaps(gaps, 0);
    ASSERT_EQ(gaps.size(), 1u);
    // The pause must be recorded as one TRACE_RESUMED gap, or the checks below do not exercise it.
    ASSERT_EQ(gaps[0].kind, Workout::TRACE_RESUMED);
    const std::int64_t start = workout.getStartTime(0).getSeconds();
    const std::int64_t from = gaps[0].from.getSeconds() - start;
    const std::int64_t to = gaps[0].to.getSeconds() - start;
    // A gap of over 50 s makes a closed-up timeline clearly different from clock time.
    ASSERT_GT(to - from, 50);

    const Json::Value& path = document["path"];
    double previous = -1.0;
    bool sawResume = false;
    for (const Json::Value& point : path)
    {
        // Timestamps must rise strictly, so no point may repeat the gap's time.
        EXPECT_GT(point["timestamp"].asDouble(), previous);
        previous = point["timestamp"].asDouble();
        EXPECT_NE(point["type"].asString(), "pause");
        EXPECT_NE(point["type"].asString(), "resume");
        // A point one second after the gap's start shows that the resumed trace follows directly
        // instead of after the pause.
        if (previous == static_cast<double>(from + 1))
            sawResume = true;
    }
    EXPECT_TRUE(sawResume);
    // The last point lies the pause's length minus one second earlier than on the clock.
    const std::vector<Workout::Sample>& samples = workout.getSamples(0);
    // Every later point is shifted back by the gap minus one second; a gap from 100 s to 161 s,
    // for example, shifts the last point by 60 s.
    EXPECT_EQ(path[path.size() - 1]["timestamp"].asDouble(),
              static_cast<double>(samples.back().time.getSeconds() - start - (to - from - 1)));
}

// Expected document fields for one sport.
struct SportCase
{
    const char* name;
    std::uint8_t sport;
    const char* type;
    const char* secondaryType;  // "" for none
    const char* equipment;
};

class RunKeeperSports : public RunKeeperExport, public ::testing::WithParamInterface<SportCase>
{
};

TEST_P(RunKeeperSports, TypeAndEquipmentFollowTheSport)
{
    const SportCase& c = GetParam();
    // Builds a one-segment activity of the given sport.
    const std::vector<unsigned char> bytes = sportBytes(c.sport, 60);
    const Json::Value document = upload(bytes);

    EXPECT_EQ(document["type"].asString(), c.type);
    // get with a default of "" lets a missing secondary_type compare equal to an empty
    // expectation.
    EXPECT_EQ(document.get("secondary_type", "").asString(), c.secondaryType);
    EXPECT_EQ(document["equipment"].asString(), c.equipment);
    // Indoors nothing has a position, so there is no path.
    EXPECT_EQ(document.isMember("path"), activity.info().hasGps(0));
}

// The name generator uses each case's name, so failures show the sport.
INSTANTIATE_TEST_SUITE_P(Table, RunKeeperSports,
                         ::testing::Values(SportCase{"running", RUNNING, "Running", "", "None"},
                                           SportCase{"treadmill", TREADMILL, "Running", "", "Treadmill"},
                                           SportCase{"cycling", CYCLING, "Cycling", "", "None"},
                                           SportCase{"indoorCycling", VELO, "Cycling", "", "Stationary Bike"},
                                           SportCase{"gym", GYM, "Other", "Stridely Gym", "None"},
                                           SportCase{"hiking", HIKING, "Hiking", "", "None"},
                                           SportCase{"triathlon", TRIATHLON, "Other", "", "None"}),
                         [](const ::testing::TestParamInfo<SportCase>& info) { return std::string(info.param.name); });

// A single sample gives no path, but the other series still carry one entry each.
TEST_F(RunKeeperExport, OneGpsPointMakesNoPath)
{
    ActivityScenario run;
    run.start(RUNNING).move(1).end();
    const std::vector<unsigned char> bytes = run.bytes();
    const Json::Value document = upload(bytes);
    ASSERT_EQ(activity.info().getSamples(0).size(), 1u);
    EXPECT_FALSE(document.isMember("path"));
    EXPECT_EQ(document["heart_rate"].size(), 1u);
}

TEST_F(RunKeeperExport, NothingIsSentWithoutASegment)
{
    // Sixty-four zero bytes parse into a WorkoutInfo with no segment.
    const std::vector<unsigned char> empty(64, 0);
    Workout::WorkoutInfo unparsed(empty.data(), static_cast<unsigned int>(empty.size()));
    request(unparsed).doExport();
    recorder.settle();
    // Without a segment the export ends with an empty "done:" and sends nothing.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:"});
    EXPECT_TRUE(server.requests().isEmpty());
}

// One reply scenario: the queued replies, the expected request count and the expected events.
struct ReplyCase
{
    const char* name;
    QList<Reply> replies;               // profile, then upload when there is one
    int requests;                       // requests that reach the server
    std::vector<std::string> events;    // "" in an error text stands for the profile body
};

class RunKeeperReplies : public RunKeeperExport, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(RunKeeperReplies, EachReplyEndsAsItsExporterSays)
{
    const ReplyCase& c = GetParam();
    const std::vector<unsigned char> bytes = running();
    serve(c.replies);

    request(activity.parse(bytes)).doExport();
    // Waits for as many events as the case expects before comparing them.
    ASSERT_TRUE(recorder.waitForEvents(c.events.size()));
    recorder.settle();

    ASSERT_EQ(recorder.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i)
        expectEvent(recorder.events[i], c.events[i]);
    EXPECT_EQ(server.requests().size(), c.requests);
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

// Profile failures report code 81 with the raw profile body appended.
std::string profileError(const char* body)
{
    return std::string("error:81:Profile URL not found: ") + body;
}

const std::string DONE_123 = "done:https://runkeeper.com/user/alice/activity/123";

// The profile member must be a string containing a slash; the name after its last slash is
// percent-encoded, so "x/a?b#c d" gives "a%3Fb%23c%20d", and a trailing slash gives an empty name.
// A failing upload with no Location reports both the reply error and code 81.
INSTANTIATE_TEST_SUITE_P(
    Table, RunKeeperReplies,
    ::testing::Values(
        ReplyCase{"profileWithoutProfile", {Reply::json(R"({"name":"a"})")}, 1, {profileError(R"({"name":"a"})")}},
        ReplyCase{"profileWithoutSlash", {Reply::json(R"({"profile":"alice"})")}, 1, {profileError(R"({"profile":"alice"})")}},
        ReplyCase{"profileNotJson", {Reply::json("{profile")}, 1, {profileError("{profile")}},
        ReplyCase{"profileRootIsAnArray", {Reply::json(R"(["a/b"])")}, 1, {profileError(R"(["a/b"])")}},
        ReplyCase{"profileIsAnObject", {Reply::json(R"({"profile":{"a":"/b"}})")}, 1,
                  {profileError(R"({"profile":{"a":"/b"}})")}},
        ReplyCase{"profileEndsInSlash",
                  {Reply::json(R"({"profile":"https://runkeeper.com/user/"})"), created("/fitnessActivities/7")},
                  2,
                  {"done:https://runkeeper.com/user//activity/7"}},
        // The user's name is one path element of the web site, whatever the server sends.
        ReplyCase{"profileNameIsEncoded",
                  {Reply::json(R"({"profile":"x/a?b#c d"})"), created("/fitnessActivities/7")},
                  2,
                  {"done:https://runkeeper.com/user/a%3Fb%23c%20d/activity/7"}},
        // A failed profile reply is not read, even when its body holds a profile.
        ReplyCase{"profileServerErrorWithBody", {Reply::json(PROFILE, 500)}, 1, {"error:83:Reply error = Network error *"}},
        ReplyCase{"profileServerErrorEmpty", {Reply::withStatus(500)}, 1, {"error:83:Reply error = Network error *"}},
        ReplyCase{"profileSilence", {Reply::silence()}, 1, {"error:83:Reply error = Network error 4 (HTTP 0): No data*"}},
        ReplyCase{"uploadWithoutLocation", {Reply::json(PROFILE), Reply::withStatus(201)}, 2,
                  {"error:81:Failed to get location of activity from reply"}},
        ReplyCase{"uploadServerErrorEmpty", {Reply::json(PROFILE), Reply::withStatus(500)}, 2,
                  {"error:83:Reply error = Network error *", "error:81:Failed to get location of activity from reply"}},
        // The upload's headers are read whatever its status.
        ReplyCase{"uploadServerErrorWithLocation",
                  {Reply::json(PROFILE), withHeaders(Reply::withStatus(500, "oops"), {{"Location", "/fitnessActivities/123"}})},
                  2,
                  {"error:83:Reply error = Network error *", DONE_123}},
        ReplyCase{"uploadSilence", {Reply::json(PROFILE), Reply::silence()}, 2,
                  {"error:83:Reply error = Network error 4 (HTTP 0): No data*",
                   "error:81:Failed to get location of activity from reply"}},
        ReplyCase{"locationNameIsCaseSensitive",
                  {Reply::json(PROFILE), withHeaders(Reply::withStatus(201), {{"location", "/fitnessActivities/123"}})},
                  2,
                  {"error:81:Failed to get location of activity from reply"}},
        // The number is read as a stream reads it: white space first, anything after it ignored.
        ReplyCase{"locationNumberReadLikeAStream",
                  {Reply::json(PROFILE), withHeaders(Reply::withStatus(201), {{"Location", "/a/ 123abc"}})},
                  2,
                  {DONE_123}},
        ReplyCase{"locationWithoutNumber",
                  {Reply::json(PROFILE), withHeaders(Reply::withStatus(201), {{"Location", "/a/xyz"}})},
                  2,
                  {"error:81:Failed to get location of activity from reply"}},
        ReplyCase{"locationWithoutSlash",
                  {Reply::json(PROFILE), withHeaders(Reply::withStatus(201), {{"Location", "123"}})},
                  2,
                  {"error:81:Failed to get location of activity from reply"}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });
}
