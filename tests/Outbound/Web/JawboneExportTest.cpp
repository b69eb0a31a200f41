// The Jawbone export against a local server: the workout's query, the reply's ids, and every
// failure the exporter reports.
#include "WebExportHarness.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Web/ExportRequestJawbone.h"
#include "Outbound/Workout/Packet.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

namespace
{
using namespace ActivityTest;
using namespace WebExportTest;
using Reply = LocalHttpServer::Reply;

// The token the fixture's SetUp stores in the preferences; the first test expects it back in the
// Authorization header after "Bearer ".
const QString TOKEN = QStringLiteral("jawbone-token");

// Builds the bytes of one finished run: a straight northward path from latitude 52.3702156 to
// 52.40, started as RUNNING, moved for 1800 seconds and ended. The default offset of 7200 seconds
// is the one the first test expects to be named "Europe/Athens". Zero GPS noise keeps the start
// point exact, so place_lat and place_lon can be compared as fixed strings.
std::vector<unsigned char> running(std::int32_t utcOffset = 7200)
{
    ScenarioSettings settings;
    settings.utcOffset = utcOffset;
    settings.gpsNoiseMetres = 0.0;
    ActivityScenario run(settings);
    run.path({{52.3702156, 4.8951679}, {52.40, 4.8951679}}).start(RUNNING).move(1800).end();
    return run.bytes();
}

// Gives the harness the ExporterConfig::Values member for the Jawbone URL and a base path; the
// first test expects the request at this base path followed by "workouts".
class JawboneExport : public WebExportFixture<ExportRequestJawbone>
{
protected:
    JawboneExport() : WebExportFixture(&ExporterConfig::Values::jawboneUrl, QStringLiteral("/nudge/api/users/@me/")) {}

    void SetUp() override
    {
        // The base SetUp runs before the preferences are touched, so the harness's own set-up
        // comes first and these two settings are the only Jawbone-specific ones.
        WebExportFixture::SetUp();
        preferences.jawboneEnabled = true;
        preferences.jawboneToken = TOKEN;
    }
};

TEST_F(JawboneExport, SendsTheWorkoutAsTheQueryOfOnePostAndLinksToTheWebApplication)
{
    const std::vector<unsigned char> bytes = running();
    Workout::WorkoutInfo& workout = activity.parse(bytes);
    // One reply carrying both ids the exporter reads, meta.user_xid and data.xid; the reply table
    // below shows that without them the export ends in error type 60.
    server.enqueue(Reply::json(R"({"meta":{"user_xid":"u-1"},"data":{"xid":"w-9"}})"));

    request(workout).doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    recorder.settle();

    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:https://jawbone.com/up"});
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& sent = server.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(pathOnly(sent), "/nudge/api/users/@me/workouts");
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + TOKEN.toUtf8());
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    // All workout data travels in the URL's query, so the form-encoded body stays empty.
    EXPECT_TRUE(sent.body.isEmpty());

    // Expected values come from the parsed workout itself: time_completed is the start plus 1800,
    // the length of the move, and calories come from segment 0's summary packet.
    const qint64 start = workout.getStartTime(0).getSeconds();
    Workout::Packet summary;
    workout.getPacket(summary, workout.getSummaryIndex(0), -1);
    // Items are compared position by position, so order matters. place_lat and place_lon are the
    // start point at six significant digits: 52.3702156 becomes 52.3702 and 4.8951679 becomes
    // 4.89517.
    const QList<QPair<QString, QString>> expected = {
        {"sub_type", "2"},
        {"time_created", QString::number(start)},
        {"time_completed", QString::number(start + 1800)},
        {"tz", "Europe/Athens"},
        {"calories", QString::number(summary.workoutSummary.calories)},
        {"distance", QString()},
        {"intensity", "3"},
        {"place_lat", "52.3702"},
        {"place_lon", "4.89517"},
    };
    const QList<QPair<QString, QString>> items = queryItems(sent);
    ASSERT_EQ(items.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(items[i].first, expected[i].first);
        // Only distance's name is checked here; its rounded text is compared as a number below.
        if (expected[i].first != "distance")
        {
            EXPECT_EQ(items[i].second, expected[i].second) << expected[i].first.toStdString();
        }
    }
    // Six significant digits of the summary's distance.
    const double distance = items[5].second.toDouble();
    // Index 5 is distance in the expected order. Above 5000 m, six significant digits leave at
    // most two decimals, e.g. 5123.46, well inside the 1 m tolerance.
    EXPECT_GT(summary.workoutSummary.distance, 5000.0f);
    EXPECT_NEAR(distance, summary.workoutSummary.distance, 1.0);
    EXPECT_LE(items[5].second.count(QRegularExpression("[0-9]")), 6);
    // Every reply object handed out through the network wrapper must be released within
    // PATIENCE_MS.
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

// One row of the sport table: the sport code given to sportBytes, the sub_type text expected for
// it, and whether the start position is sent.
struct SportCase
{
    const char* name;
    std::uint8_t sport;
    const char* subType;
    bool place;  // place_lat and place_lon sent
};

class JawboneSports : public JawboneExport, public ::testing::WithParamInterface<SportCase>
{
};

TEST_P(JawboneSports, SubTypeAndPlaceFollowTheSport)
{
    const SportCase& c = GetParam();
    const std::vector<unsigned char> bytes = sportBytes(c.sport, 120);
    server.enqueue(Reply::json(R"({"meta":{"user_xid":"u"},"data":{"xid":"w"}})"));

    request(activity.parse(bytes)).doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    ASSERT_EQ(server.requests().size(), 1);
    // Collects every query name so the presence of place_lat and place_lon can be checked, keeping
    // the value of sub_type.
    QStringList names;
    QString subType;
    for (const auto& item : queryItems(server.requests().front()))
    {
        names << item.first;
        if (item.first == "sub_type")
            subType = item.second;
    }
    EXPECT_EQ(subType, QString::fromLatin1(c.subType));
    EXPECT_EQ(names.contains("place_lat"), c.place);
    EXPECT_EQ(names.contains("place_lon"), c.place);
}

// Treadmill, indoor cycling and gym are expected without place items, the outdoor sports with
// them; running and treadmill share sub_type 2. Each row's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Table, JawboneSports,
                         ::testing::Values(SportCase{"running", RUNNING, "2", true},
                                           SportCase{"treadmill", TREADMILL, "2", false},
                                           SportCase{"cycling", CYCLING, "14", true},
                                           SportCase{"hiking", HIKING, "24", true},
                                           SportCase{"indoorCycling", VELO, "26", false},
                                           SportCase{"gym", GYM, "8", false}),
                         [](const ::testing::TestParamInfo<SportCase>& info) { return std::string(info.param.name); });

// 1234 seconds is an offset with no zone name, so tz is expected to fall back to "GMT"; the rest
// of the query is not checked here.
TEST_F(JawboneExport, AnOffsetWithoutAZoneNameSendsGmt)
{
    const std::vector<unsigned char> bytes = running(1234);
    server.enqueue(Reply::json(R"({"meta":{"user_xid":"u"},"data":{"xid":"w"}})"));
    request(activity.parse(bytes)).doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(queryItems(server.requests().front()).contains({"tz", "GMT"}));
}

TEST_F(JawboneExport, NothingIsSentWithoutASegmentOrASummary)
{
    // A buffer that yields a WorkoutInfo with no segment ends the export with done and an empty
    // text. The events are checked right after doExport with no wait, so both outcomes in this
    // test must be reported before doExport returns.
    const std::vector<unsigned char> empty(64, 0);
    Workout::WorkoutInfo unparsed(empty.data(), static_cast<unsigned int>(empty.size()));
    request(unparsed).doExport();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:"});

    ActivityScenario unfinished;
    unfinished.start(RUNNING).move(60);  // never ended: no WORKOUT_SUMMARY
    const std::vector<unsigned char> bytes = unfinished.bytes();
    // A fresh recorder keeps the second case's events apart; an unended run has no summary, so no
    // parameters can be built and error type 61 is reported.
    recorder = Recorder();
    request(activity.parse(bytes)).doExport();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error:61:Failed to create Jawbone parameters"});

    recorder.settle();
    // Neither case may have reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// One row of the reply table; errorType is the error type expected, 0 for success.
struct ReplyCase
{
    const char* name;
    Reply reply;
    int errorType;        // 0: success
    bool textIsBody;      // the error text ends with the reply body
    // The prefix every error text must have; with textIsBody it is the whole text minus the reply
    // body.
    const char* textStart;
};

class JawboneReplies : public JawboneExport, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(JawboneReplies, EachReplyEndsInOneOutcome)
{
    const ReplyCase& c = GetParam();
    const std::vector<unsigned char> bytes = running();
    serve({c.reply});

    request(activity.parse(bytes)).doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    recorder.settle();

    // A reply must end the export in exactly one report, done or error; on failure the last event
    // is printed.
    ASSERT_EQ(recorder.events.size(), 1u) << recorder.events.back();
    if (c.errorType == 0)
    {
        EXPECT_EQ(recorder.done, std::vector<QString>{"https://jawbone.com/up"});
    }
    else
    {
        ASSERT_EQ(recorder.errorTypes, std::vector<int>{c.errorType});
        const QString text = recorder.errorTexts.front();
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.textStart))) << text.toStdString();
        if (c.textIsBody)
        {
            EXPECT_EQ(text, QString::fromLatin1(c.textStart) + QString::fromUtf8(c.reply.body));
        }
    }
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

// A reply with both ids, shared by the success row and the HTTP 500 row.
const char* const IDS = R"({"meta":{"user_xid":"u-1"},"data":{"xid":"w-9"}})";

// Type 60 rows: the reply arrived but an id is empty, missing or not a string, or the JSON is
// malformed or shaped otherwise, and the text ends with the body. Type 62 rows: an HTTP 500 or no
// reply at all; the network error text is reported without the body.
INSTANTIATE_TEST_SUITE_P(
    Table, JawboneReplies,
    ::testing::Values(
        ReplyCase{"ids", Reply::json(IDS), 0, false, ""},
        ReplyCase{"emptyUserId", Reply::json(R"({"meta":{"user_xid":""},"data":{"xid":"w"}})"), 60, true, "XIDs not found: "},
        ReplyCase{"noWorkoutId", Reply::json(R"({"meta":{"user_xid":"u"}})"), 60, true, "XIDs not found: "},
        ReplyCase{"notJson", Reply::malformedJson(), 60, true, "XIDs not found: "},
        ReplyCase{"metaIsAnArray", Reply::json(R"({"meta":[1],"data":{"xid":"w"}})"), 60, true, "XIDs not found: "},
        ReplyCase{"idIsAnObject", Reply::json(R"({"meta":{"user_xid":"u"},"data":{"xid":{"a":1}}})"), 60, true,
                  "XIDs not found: "},
        ReplyCase{"rootIsAnArray", Reply::json(R"([{"meta":{"user_xid":"u"}}])"), 60, true, "XIDs not found: "},
        // A failed reply is not parsed, even when its body holds both ids.
        ReplyCase{"serverErrorWithIds", Reply::json(IDS, 500), 62, false, "Reply error = Network error "},
        ReplyCase{"serverErrorEmpty", Reply::withStatus(500), 62, false, "Reply error = Network error "},
        ReplyCase{"silence", Reply::silence(), 62, false, "Reply error = Network error 4 (HTTP 0): No data"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });
}
