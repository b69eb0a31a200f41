// The Nike+ export against a local server: the upload slot shared by all Nike+ requests, the
// response timer, the metric table, and every failure the exporter reports.
#include "WebExportHarness.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Web/ExportRequestNikePlus.h"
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

// Characters that a query must carry encoded.
const QString TOKEN = QStringLiteral("nk+tok/en=1&x%y");
// The default reply set in SetUp: an array whose first object carries the activityId "a-1", which
// appears as the last path element of LINK.
const QByteArray ACCEPTED = R"([{"activityId":"a-1"}])";
const QString LINK = QStringLiteral("https://secure.nike.com/plus/activity/running/detail/a-1");

// Builds the bytes of a running activity that moves for the given number of seconds. The default
// of 245 gives the 25 ten-second rows that EachRowSumsUpABucketOfTenSamples asserts.
std::vector<unsigned char> running(int seconds = 245)
{
    ActivityScenario run;
    run.start(RUNNING).move(seconds).end();
    return run.bytes();
}

// Requests come from make(): a test often holds several, as they share one upload slot.
class NikePlusExport : public WebExportFixture<ExportRequestNikePlus>
{
protected:
    // Hands the fixture the nikePlusUrl member of ExporterConfig::Values and the path where
    // requests are expected; the first test checks that path on the received request.
    NikePlusExport()
        : WebExportFixture(&ExporterConfig::Values::nikePlusUrl, QStringLiteral("/nike/me/sport/activities"))
    {
    }

    void SetUp() override
    {
        WebExportFixture::SetUp();
        // Export is switched on and the token set in SetUp, before any test calls make(), which
        // passes preferences to each request.
        preferences.nikePlusEnabled = true;
        preferences.nikePlusToken = TOKEN;
        // Tests that enqueue nothing get this accepted answer for every request. This is why
        // follow-up exports after skipped or failed ones still end with LINK.
        server.setDefaultReply(Reply::json(ACCEPTED));
    }

    // Rebuilds the config values for the target server and changes only nikePlusAllSports; the
    // sport table uses this to admit sports other than running.
    void startWith(const LocalHttpServer& target, bool allSports)
    {
        ExporterConfig::Values values = valuesFor(target);
        values.nikePlusAllSports = allSports;
        config.setValues(values);
    }

    // A 50 ms recheck keeps retries for a busy slot quick in tests.
    // TheServiceIntervalsAreTheDefaults builds a request without setTimings to see the exporter's
    // own interval.
    std::unique_ptr<ExportRequestNikePlus> make(const Workout::WorkoutInfo& workout, Recorder& into,
                                                int recheckMs = 50, int responseMs = 5000)
    {
        auto made = std::make_unique<ExportRequestNikePlus>(preferences, workout, &config, &network);
        made->setTimings(recheckMs, responseMs);
        // The recorder is attached before doExport can run, so even events emitted during that
        // call are captured.
        into.attach(*made);
        return made;
    }

    // Exports the activity and returns the uploaded document's one activity.
    Json::Value upload(const std::vector<unsigned char>& bytes)
    {
        auto made = make(activity.parse(bytes), recorder);
        made->doExport();
        EXPECT_TRUE(recorder.waitForEvents(1));
        EXPECT_EQ(recorder.done, std::vector<QString>{LINK});
        EXPECT_EQ(server.requests().size(), 1);
        // Indexing requests()[0] on an empty list would be invalid. Returning a null value lets
        // the remaining expectations report instead.
        if (server.requests().size() != 1)
            return Json::Value();
        const Json::Value root = parseJson(server.requests()[0].body);
        EXPECT_TRUE(root.isArray());
        EXPECT_EQ(root.size(), 1u);
        // The body is an array of activities, and one export sends exactly one element.
        return root[0u];
    }
};

TEST_F(NikePlusExport, PostsTheDocumentWithTheTokenInTheQueryAndLinksToTheActivity)
{
    const std::vector<unsigned char> bytes = running();
    const Json::Value document = upload(bytes);
    recorder.settle();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:" + LINK.toStdString()});

    const LocalHttpServer::Request& sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(pathOnly(sent), "/nike/me/sport/activities");
    const QList<QPair<QString, QString>> query = queryItems(sent);
    // Exactly one query item. Its decoded value must equal the raw TOKEN, so every reserved
    // character survived encoding.
    ASSERT_EQ(query.size(), 1);
    EXPECT_EQ(query[0].first, "access_token");
    EXPECT_EQ(query[0].second, TOKEN);
    EXPECT_EQ(sent.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(sent.header("Content-Length"), QByteArray::number(sent.body.size()));
    // The token travels only in the query, never in an Authorization header.
    EXPECT_TRUE(sent.header("Authorization").isEmpty());

    EXPECT_EQ(document["deviceName"].asString(), "Quelto Stridely Watch");
    EXPECT_EQ(document["timeZoneName"].asString(), "Europe/Athens");
    EXPECT_EQ(document["activityType"].asString(), "RUN");
    EXPECT_EQ(document["deviceType"].asString(), "WATCH");
    ASSERT_TRUE(document["startTime"].isIntegral());
    // startTime is an integral count of milliseconds, not a double.
    EXPECT_EQ(document["startTime"].asInt64(), 1400000000000LL);
    const Json::Value& metrics = document["metrics"];
    EXPECT_EQ(metrics["intervalUnit"].asString(), "sec");
    ASSERT_TRUE(metrics["intervalValue"].isIntegral());
    // Running uses ten-second rows; the sport table shows cycling and hiking use five.
    EXPECT_EQ(metrics["intervalValue"].asInt(), 10);
    std::vector<std::string> types;
    for (const Json::Value& type : metrics["metricTypes"])
        types.push_back(type.asString());
    // The column order here matches the index each row is read by in
    // EachRowSumsUpABucketOfTenSamples: 0 is latitude and 9 is heart rate.
    EXPECT_EQ(types, (std::vector<std::string>{"LATITUDE", "LONGITUDE", "ELEVATION", "GRADE", "GPSSIGNALSTRENGTH",
                                               "DISTANCE", "SPEED", "CALORIES", "STEPS", "HEARTRATE"}));
    // The exporter must have released its network reply within PATIENCE_MS.
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

TEST_F(NikePlusExport, EachRowSumsUpABucketOfTenSamples)
{
    const std::vector<unsigned char> bytes = running(245);
    const Json::Value document = upload(bytes);
    const std::vector<Workout::Sample>& samples = activity.info().getSamples(0);
    const Json::Value& data = document["metrics"]["data"];
    // The row count is the ceiling of samples over ten; for example, 245 samples give (245 + 9) /
    // 10 = 25.
    ASSERT_EQ(data.size(), (samples.size() + 9) / 10);

    int previousCalories = 0;
    for (Json::ArrayIndex row = 0; row < data.size(); ++row)
    {
        // Row r covers samples [10r, min(size, 10r + 10)). The last bucket can be short, so
        // averages divide by its real count.
        const std::size_t first = row * 10;
        const std::size_t end = std::min(samples.size(), first + 10);
        const Workout::Sample& last = samples[end - 1];
        float speed = 0.0f;
        int heartRate = 0;
        for (std::size_t i = first; i < end; ++i)
        {
            speed += samples[i].speed;
            heartRate += samples[i].heartRate;
        }
        const float count = static_cast<float>(end - first);
        const Json::Value& values = data[row];
        ASSERT_EQ(values.size(), 10u);
        // Position, elevation and distance come from the bucket's last sample, not from an
        // average.
        EXPECT_NEAR(values[0u].asDouble(), last.position.getLatitude(), 1e-7) << row;
        EXPECT_NEAR(values[1u].asDouble(), last.position.getLongitude(), 1e-7) << row;
        EXPECT_NEAR(values[2u].asDouble(), last.position.getElevation(), 1e-7) << row;
        EXPECT_TRUE(values[3u].isDouble());
        // Signal strength is a fixed 100 in ordinary rows; gap rows carry 0.
        EXPECT_EQ(values[4u], Json::Value(100));
        // Distance is sent in kilometres: a last sample at 1234 m gives 1.234.
        EXPECT_NEAR(values[5u].asDouble(), last.distance / 1000.0, 1e-6) << row;
        EXPECT_NEAR(values[6u].asDouble(), speed / count, 1e-5) << row;
        // Calories per row is the rise since the previous bucket's last sample. Cumulative values
        // 12 then 20 give rows of 12 then 8.
        EXPECT_EQ(values[7u].asInt(), last.calories - previousCalories) << row;
        previousCalories = last.calories;
        EXPECT_TRUE(values[8u].isIntegral());
        // Heart rate is the float mean truncated toward zero: a sum of 1455 over 10 samples gives
        // 145.5, sent as 145.
        EXPECT_EQ(values[9u].asInt(), static_cast<int>(static_cast<float>(heartRate) / count)) << row;
    }
    // 25 rows of ten seconds: 245 s of summary lies inside 240 to 250 s and stays.
    EXPECT_EQ(data.size(), 25u);
    // Duration is in milliseconds, like startTime.
    EXPECT_EQ(document["duration"].asInt64(), 245000);
}

TEST_F(NikePlusExport, TheDurationIsBroughtIntoTheRowsSpan)
{
    // A summary written early declares less time than the samples cover.
    ActivityScenario run;
    // summary() writes a summary after 100 s while samples continue for another 150 s, so the
    // declared duration falls short of the rows.
    run.start(RUNNING).move(100).summary().move(150);
    const std::vector<unsigned char> bytes = run.bytes();
    const Json::Value document = upload(bytes);
    const Json::Int64 rows = document["metrics"]["data"].size();
    Workout::Packet summary;
    activity.info().getPacket(summary, activity.info().getSummaryIndex(0), -1);
    const Json::Int64 declared = Json::Int64(summary.workoutSummary.duration) * 1000;
    // The duration is clamped into [(rows - 1) * 10 s, rows * 10 s]. Declared 100000 with 25 rows
    // gives max(100000, 240000) = 240000, and min(240000, 250000) = 240000.
    const Json::Int64 expected = std::min(std::max(declared, (rows - 1) * 10000), rows * 10000);
    ASSERT_NE(declared, expected);  // the case is one that gets adjusted
    EXPECT_EQ(document["duration"].asInt64(), expected);
}

TEST_F(NikePlusExport, LostGpsClosesTheBucketAndFillsTheLostTimeWithGapRows)
{
    ScenarioSettings settings;
    // With zero noise, gap rows can be compared exactly with the closed row's latitude and
    // longitude.
    settings.gpsNoiseMetres = 0.0;
    ActivityScenario run(settings);
    Effort lost;
    lost.gpsFix = false;
    // The activity has 104 s with a fix, 37 s without, then 59 s with a fix again.
    run.start(RUNNING).move(104).move(37, lost).move(59).end();
    const std::vector<unsigned char> bytes = run.bytes();
    const Json::Value document = upload(bytes);

    Workout::WorkoutInfo& workout = activity.info();
    std::vector<Workout::GpsGap> gaps;
    workout.getGpsGaps(gaps, 0);
    ASSERT_EQ(gaps.size(), 1u);
    ASSERT_EQ(gaps[0].kind, Workout::TRACE_REGAINED);
    const std::vector<Workout::Sample>& samples = workout.getSamples(0);
    const std::int64_t first = samples.front().time.getSeconds();
    const std::int64_t from = gaps[0].from.getSeconds();
    const std::int64_t to = gaps[0].to.getSeconds();
    // The bucket that the break falls into, and its row time.
    const std::int64_t bucketStart = first + (from - first) / 10 * 10;
    const std::int64_t rowTime = bucketStart + 10;
    // Lost time runs from that row's time to the regained fix. With to = first + 141 this is 31 s:
    // three gap rows and a leftover of 1 s.
    const std::int64_t lost_ = to - rowTime;
    ASSERT_GT(lost_, 10);
    // With the break 104 s in, 104 / 10 + 1 = 11 rows come before the gap rows, the closed row
    // included.
    const std::int64_t before = (from - first) / 10 + 1;  // rows up to the closed one
    const std::int64_t gapRows = lost_ / 10;
    const std::int64_t leftover = lost_ % 10;
    const std::int64_t after = static_cast<std::int64_t>(samples.size()) - (from - first);
    // The leftover seconds are carried into the samples from the break onward, and these are
    // bucketed by ten with a ceiling.
    const std::int64_t rest = (leftover + after + 9) / 10;

    const Json::Value& data = document["metrics"]["data"];
    ASSERT_EQ(static_cast<std::int64_t>(data.size()), before + gapRows + rest);
    // Gap rows copy the closed row's position, distance and heart rate, and zero the rest.
    const Json::Value& closed = data[static_cast<Json::ArrayIndex>(before - 1)];
    for (std::int64_t k = 0; k < gapRows; ++k)
    {
        const Json::Value& gap = data[static_cast<Json::ArrayIndex>(before + k)];
        EXPECT_EQ(gap[0u], closed[0u]);
        EXPECT_EQ(gap[1u], closed[1u]);
        EXPECT_EQ(gap[3u].asDouble(), 0.0);  // grade
        EXPECT_EQ(gap[4u].asInt(), 0);       // signal strength
        EXPECT_EQ(gap[5u], closed[5u]);      // distance stays
        EXPECT_EQ(gap[6u].asDouble(), 0.0);  // speed
        EXPECT_EQ(gap[7u].asInt(), 0);       // calories
        EXPECT_EQ(gap[8u].asInt(), 0);       // steps
        EXPECT_EQ(gap[9u], closed[9u]);      // heart rate of the closed bucket
    }
    // Rows stay in distance order.
    for (Json::ArrayIndex i = 1; i < data.size(); ++i)
        EXPECT_LE(data[i - 1][5u].asDouble(), data[i][5u].asDouble());
}

// sent tells whether an upload is expected; activityType and interval are read only when it is.
struct SportCase
{
    const char* name;
    std::uint8_t sport;
    bool allSports;
    bool sent;
    const char* activityType;
    int interval;
};

class NikePlusSports : public NikePlusExport, public ::testing::WithParamInterface<SportCase>
{
};

TEST_P(NikePlusSports, OnlySportsTheServiceTakesAreSent)
{
    const SportCase& c = GetParam();
    startWith(server, c.allSports);
    // sportBytes builds a 60-second activity of the given sport.
    const std::vector<unsigned char> bytes = sportBytes(c.sport, 60);

    auto made = make(activity.parse(bytes), recorder);
    made->doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    recorder.settle();
    if (!c.sent)
    {
        // Skipped: one empty done, nothing sent, and the slot is free again.
        EXPECT_EQ(recorder.events, std::vector<std::string>{"done:"});
        EXPECT_TRUE(server.requests().isEmpty());
        Recorder next;
        const std::vector<unsigned char> run = running(30);
        ParsedActivity other;
        // A second request with its own recorder shows that the skip did not keep the upload slot.
        auto following = make(other.parse(run), next);
        following->doExport();
        ASSERT_TRUE(next.waitForEvents(1));
        EXPECT_EQ(next.events, std::vector<std::string>{"done:" + LINK.toStdString()});
        return;
    }
    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:" + LINK.toStdString()});
    ASSERT_EQ(server.requests().size(), 1);
    const Json::Value document = parseJson(server.requests()[0].body)[0u];
    EXPECT_EQ(document["activityType"].asString(), c.activityType);
    EXPECT_EQ(document["metrics"]["intervalValue"].asInt(), c.interval);
}

// Running and treadmill send RUN at ten seconds whatever allSports is. Cycling and hiking go only
// with allSports, at five seconds. Triathlon is skipped even with allSports.
INSTANTIATE_TEST_SUITE_P(Table, NikePlusSports,
                         ::testing::Values(SportCase{"running", RUNNING, false, true, "RUN", 10},
                                           SportCase{"treadmill", TREADMILL, false, true, "RUN", 10},
                                           SportCase{"cyclingSkipped", CYCLING, false, false, "", 0},
                                           SportCase{"cyclingAllowed", CYCLING, true, true, "CYCLE", 5},
                                           SportCase{"hikingAllowed", HIKING, true, true, "HIKING", 5},
                                           SportCase{"hikingSkipped", HIKING, false, false, "", 0},
                                           SportCase{"triathlonNever", TRIATHLON, true, false, "", 0}),
                         [](const ::testing::TestParamInfo<SportCase>& info) { return std::string(info.param.name); });

TEST_F(NikePlusExport, AnEmptyActivityEndsOnceAndFreesTheSlot)
{
    // The buffer does not parse as an activity; the export ends with an empty done and no request.
    const std::vector<unsigned char> empty(64, 0);
    Workout::WorkoutInfo unparsed(empty.data(), static_cast<unsigned int>(empty.size()));
    auto none = make(unparsed, recorder);
    none->doExport();
    // Checked without waiting: the done is already recorded when doExport returns.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:"});

    ActivityScenario still;
    still.start(RUNNING).end();  // no second of workout: no metric at all
    const std::vector<unsigned char> bytes = still.bytes();
    Recorder noMetrics;
    auto nothing = make(activity.parse(bytes), noMetrics);
    nothing->doExport();
    // An activity with a start and end but no seconds gets as far as building the document, which
    // fails with error 77 before anything is sent.
    EXPECT_EQ(noMetrics.events, std::vector<std::string>{"error:77:Failed to create NikePlus JSON string"});

    recorder.settle();
    EXPECT_TRUE(server.requests().isEmpty());
    const std::vector<unsigned char> run = running(30);
    ParsedActivity other;
    Recorder next;
    // The third request succeeds, so neither early ending kept the slot.
    auto following = make(other.parse(run), next);
    following->doExport();
    ASSERT_TRUE(next.waitForEvents(1));
    EXPECT_EQ(next.events, std::vector<std::string>{"done:" + LINK.toStdString()});
}

struct ReplyCase
{
    const char* name;
    Reply reply;
    std::vector<std::string> events;  // a trailing '*' compares the beginning only
};

class NikePlusReplies : public NikePlusExport, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(NikePlusReplies, EachReplyEndsAsItsExporterSaysAndNeverShowsTheToken)
{
    const ReplyCase& c = GetParam();
    const std::vector<unsigned char> bytes = running(30);
    server.enqueue(c.reply);
    // A short response timer only where the server stays silent, so that slow answers still count.
    auto made = make(activity.parse(bytes), recorder, 50, c.reply.silent ? 400 : 5000);
    made->doExport();
    // settle(600) waits past the 400 ms timer of the silent case, so late extra events would be
    // counted.
    ASSERT_TRUE(recorder.waitForEvents(c.events.size()));
    recorder.settle(600);

    // The exact count means nothing follows the expected events; the last event is printed when
    // they differ.
    ASSERT_EQ(recorder.events.size(), c.events.size()) << recorder.events.back();
    for (std::size_t i = 0; i < c.events.size(); ++i)
    {
        expectEvent(recorder.events[i], c.events[i]);
        // Neither the raw token, nor its percent-encoded form, nor its prefix may appear in any
        // event.
        for (const QString& form : {TOKEN, QString::fromLatin1(QUrl::toPercentEncoding(TOKEN)), QStringLiteral("nk+tok")})
            EXPECT_EQ(recorder.events[i].find(form.toStdString()), std::string::npos) << recorder.events[i];
    }
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));

    // Whatever the outcome, the slot is free for the next upload.
    Recorder next;
    ParsedActivity other;
    // The same bytes go through a fresh ParsedActivity. Empty progress means the new request never
    // had to wait for the slot.
    auto following = make(other.parse(bytes), next);
    following->doExport();
    ASSERT_TRUE(next.waitForEvents(1));
    EXPECT_TRUE(next.progress.empty());
}

// An error 76 occurs whenever the first array element lacks a string activityId, and its text
// quotes the reply. Error statuses give 78, with the body only in a progress text. Silence gives
// 80. An accepted id is percent-encoded into one path element.
INSTANTIATE_TEST_SUITE_P(
    Table, NikePlusReplies,
    ::testing::Values(
        ReplyCase{"accepted", Reply::json(ACCEPTED), {"done:https://secure.nike.com/plus/activity/running/detail/a-1"}},
        // The id is one path element of the link, whatever the server sends.
        ReplyCase{"idIsEncoded", Reply::json(R"([{"activityId":"../x?y"}])"),
                  {"done:https://secure.nike.com/plus/activity/running/detail/..%2Fx%3Fy"}},
        ReplyCase{"emptyArray", Reply::json("[]"), {"error:76:Activity Id not found: []"}},
        ReplyCase{"notJson", Reply::malformedJson(), {"error:76:Activity Id not found: *"}},
        ReplyCase{"notAnArray", Reply::json(R"({"activityId":"a"})"), {R"(error:76:Activity Id not found: {"activityId":"a"})"}},
        ReplyCase{"idIsANumber", Reply::json(R"([{"activityId":5}])"), {R"(error:76:Activity Id not found: [{"activityId":5}])"}},
        ReplyCase{"idIsAnObject", Reply::json(R"([{"activityId":{"a":1}}])"),
                  {R"(error:76:Activity Id not found: [{"activityId":{"a":1}}])"}},
        ReplyCase{"firstIsNotAnObject", Reply::json(R"([1,{"activityId":"a"}])"),
                  {R"(error:76:Activity Id not found: [1,{"activityId":"a"}])"}},
        // A failed reply is not read: its body only shows in a progress text.
        ReplyCase{"serverErrorWithBody", Reply::json(ACCEPTED, 500),
                  {"error:78:Reply error = Network error *", "progress:Error response = " + ACCEPTED.toStdString()}},
        ReplyCase{"serverErrorEmpty", Reply::withStatus(500),
                  {"error:78:Reply error = Network error *", "progress:Error response = "}},
        ReplyCase{"unauthorized", Reply::withStatus(401, "bad token"),
                  {"error:78:Reply error = Network error *", "progress:Error response = bad token"}},
        // The response timer speaks first; nothing follows it.
        ReplyCase{"silence", Reply::silence(), {"error:80:Response timedout"}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(NikePlusExport, TheNetworkErrorTextKeepsTheAddressButNotTheToken)
{
    const std::vector<unsigned char> bytes = running(30);
    server.enqueue(Reply::withStatus(500));
    auto made = make(activity.parse(bytes), recorder);
    made->doExport();
    // Two events are expected: the error, and the progress text with the response body.
    ASSERT_TRUE(recorder.waitForEvents(2));
    // A status of 500 is reported as ExportErrorType::NikePlusReply, the type the reply table
    // shows as 78.
    ASSERT_EQ(recorder.errorTypes, std::vector<int>{ExportErrorType::NikePlusReply});
    const QString text = recorder.errorTexts[0];
    // Qt quotes the address; only its query is dropped.
    EXPECT_TRUE(text.contains("/nike/me/sport/activities")) << text.toStdString();
    EXPECT_FALSE(text.contains("access_token")) << text.toStdString();
    // "tok" is part of TOKEN but not of the path, so any whole or partial token in the text is
    // caught.
    EXPECT_FALSE(text.contains("tok")) << text.toStdString();
}

TEST_F(NikePlusExport, ASecondExportWaitsUntilTheFirstReleasesTheSlot)
{
    const std::vector<unsigned char> bytes = running(30);
    ParsedActivity otherActivity;
    const std::vector<unsigned char> otherBytes = running(40);
    Recorder second;
    // The first upload gets no answer until its response timer gives up.
    server.enqueue(Reply::silence());
    // Only the first request has a short 500 ms timer; the waiting one keeps 5000 ms so it is not
    // cut off while it retries.
    auto first = make(activity.parse(bytes), recorder, 50, 500);
    auto waiting = make(otherActivity.parse(otherBytes), second, 50, 5000);
    int requestsWhenReleased = -1;
    // Connected before doExport, this records how many requests the server holds when the first
    // reports its error. A value of 1 shows the second was not yet sent.
    QObject::connect(first.get(), &IExportRequest::exportError,
                     [&](int, const QString&) { requestsWhenReleased = server.requests().size(); });

    first->doExport();
    // The second starts while the first holds the slot, so it reports waiting at once instead of
    // sending.
    waiting->doExport();
    ASSERT_TRUE(second.waitForEvents(1));
    EXPECT_EQ(second.events.front(), "progress:Already exporting => Recheck in 1 secs");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.done.empty(); }, PATIENCE_MS));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error:80:Response timedout"});
    // The second upload was sent only once the first had let go.
    EXPECT_EQ(requestsWhenReleased, 1);
    ASSERT_EQ(server.requests().size(), 2);
    // The 40-second activity fills four ten-second rows.
    EXPECT_EQ(parseJson(server.requests()[1].body)[0u]["metrics"]["data"].size(), 4u);
    EXPECT_GE(std::count(second.progress.begin(), second.progress.end(), "Recheck if can now export"), 1);
    EXPECT_EQ(second.events.back(), "done:" + LINK.toStdString());

    // Once uploaded it is not started again.
    second.settle(300);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(second.done.size(), 1u);
}

TEST_F(NikePlusExport, TheServiceIntervalsAreTheDefaults)
{
    const std::vector<unsigned char> bytes = running(30);
    server.enqueue(Reply::silence());
    auto first = make(activity.parse(bytes), recorder);
    first->doExport();

    Recorder second;
    // Built without setTimings, this request shows the exporter's own recheck interval in its
    // progress text.
    auto waiting = std::make_unique<ExportRequestNikePlus>(preferences, activity.info(), &config, &network);
    second.attach(*waiting);
    waiting->doExport();
    // The silent reply keeps the first holding the slot, so the only event is the wait notice.
    EXPECT_EQ(second.events, std::vector<std::string>{"progress:Already exporting => Recheck in 10 secs"});
}

TEST_F(NikePlusExport, ARequestDestroyedWhileUploadingFreesTheSlot)
{
    const std::vector<unsigned char> bytes = running(30);
    server.enqueue(Reply::silence());
    auto first = make(activity.parse(bytes), recorder);
    first->doExport();
    // Waiting until the server has the request ensures the slot is held mid-upload when the
    // request is destroyed.
    ASSERT_TRUE(server.waitForRequests(1, PATIENCE_MS));
    // Destroying the request mid-upload must release its network reply and the slot.
    first.reset();
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));

    Recorder next;
    // The next request reuses activity.info(), since the first request no longer exists.
    auto following = make(activity.info(), next);
    following->doExport();
    ASSERT_TRUE(next.waitForEvents(1));
    EXPECT_EQ(next.events, std::vector<std::string>{"done:" + LINK.toStdString()});
    // The destroyed request emitted nothing, neither an error nor a done.
    EXPECT_TRUE(recorder.events.empty());
}
}
