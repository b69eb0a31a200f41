/*
 * Tests the upload of a workout to the Taiwan Stridely API against a local HTTP server.
 * ExportRequestTaiwanStridely is expected to POST a JSON body holding sport_type and the base64 of
 * gzip-compressed TCX, then report a portal link built from the answer's activityNum, or else an
 * error. The fixture parses a run-then-ride activity once. Each run() builds a fresh config,
 * network wrapper and request, and records exportDone and exportError with QSignalSpy. gunzip
 * inflates with zlib apart from the exporter, so the sent TCX can be compared byte for byte with
 * TCXCreator's output.
 */
#include "JsonTestSupport.h"

#include "Outbound/Web/ExportRequestTaiwanStridely.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Web/TaiwanStridelyCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <json/json.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using OutboundTest::parseJson;
using namespace ActivityTest;

// Polls in 20 ms slices with 2 ms sleeps; returns done() once more at the end, so a condition met
// exactly at the deadline still counts.
bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Flushes deferred deletions too, so objects released with deleteLater are destroyed
        // during the wait rather than left pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return done();
}

// An independent gunzip of one whole stream.
std::string gunzip(const QByteArray& compressed)
{
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer, not a raw zlib stream.
    EXPECT_EQ(Z_OK, inflateInit2(&stream, 16 + MAX_WBITS));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char chunk[16384];
    int result = Z_OK;
    // Each pass appends up to 16 KiB of output; Z_STREAM_END ends the loop on success, and any
    // error code ends it too and fails the check below.
    while (result == Z_OK)
    {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    EXPECT_EQ(Z_STREAM_END, result);
    // Nothing may follow the stream, such as a second gzip member or stray bytes.
    EXPECT_EQ(0u, stream.avail_in) << "one stream, nothing after it";
    inflateEnd(&stream);
    return out;
}

// Reported links and (type, text) errors, each in the order emitted.
struct Report
{
    QStringList done;
    QList<QPair<int, QString>> errors;
};

class TaiwanStridelyExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        preferences.taiwanStridelyEnabled = true;
        preferences.taiwanStridelyToken = "tw-token";
        Effort bike;
        bike.speed = 8.0;
        bike.cadence = 90;
        // Two segments: a run with a lap, then a ride at the bike effort; segment 2 therefore does
        // not exist.
        race.start(RUNNING).move(20).lap().move(10).start(CYCLING).move(20, bike).end();
        // Points into parsed, so it stays valid for the fixture's lifetime.
        activity = &parsed.parse(race.bytes());
    }

    ExporterConfig configFor(const QString& apiBase, bool production = true, int networkTimeoutSecs = 10)
    {
        ExporterConfig::Values values;
        values.taiwanStridelyUrl = apiBase;
        values.production = production;
        values.networkTimeoutSecs = networkTimeoutSecs;
        return ExporterConfig(values);
    }

    // Runs one export until it has reported `reports` times (done and errors together) and its
    // reply has been released.
    Report run(LocalHttpServer& target, const Workout::WorkoutInfo& what, int reports = 1, bool production = true,
               int networkTimeoutSecs = 10)
    {
        // Config, network and request are locals, so the request and all it owns end when the
        // report is returned.
        const ExporterConfig config = configFor(target.url(QStringLiteral("/api/")), production, networkTimeoutSecs);
        QNetworkAccessManagerWrapper network;
        ExportRequestTaiwanStridely request(preferences, what, &config, &network, nullptr);
        QSignalSpy done(&request, &IExportRequest::exportDone);
        QSignalSpy error(&request, &IExportRequest::exportError);
        request.doExport();
        EXPECT_TRUE(waitUntil([&] { return done.count() + error.count() >= reports; }, 20000));
        // Let the reply finish and go; nothing more may be reported.
        waitUntil([] { return false; }, 100);
        Report report;
        // Each spy entry is the signal's argument list: the link, or the type and the text.
        for (const auto& args : done)
            report.done << args.at(0).toString();
        for (const auto& args : error)
            report.errors.append({args.at(0).toInt(), args.at(1).toString()});
        return report;
    }

    LocalHttpServer server;
    PreferenceData preferences;
    ActivityScenario race;
    ParsedActivity parsed;
    Workout::WorkoutInfo* activity = nullptr;
};

TEST_F(TaiwanStridelyExportTest, PostsTheCompressedTcxAndReportsThePortalLink)
{
    const struct
    {
        bool production;
        const char* site;
    } cases[] = {{true, ExportRequestTaiwanStridely::PRODUCTION_WEB_SITE},
                 {false, ExportRequestTaiwanStridely::TEST_WEB_SITE}};
    // Both cases share one server, so the request count is taken before each run.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.production);
        server.enqueue(LocalHttpServer::Reply::json(R"({"activityNum":"W-42","status":"ok"})"));
        const int before = server.requests().size();
        const Report report = run(server, *activity, 1, c.production);

        EXPECT_TRUE(report.errors.isEmpty());
        EXPECT_EQ(QStringList{QString(c.site) + "/mHealthWebportal/forward?actionRedirect=workoutList&workoutGuid=W-42"},
                  report.done);
        ASSERT_EQ(before + 1, server.requests().size());
        const LocalHttpServer::Request& sent = server.requests().last();
        EXPECT_EQ("POST", sent.method);
        EXPECT_EQ("/api/newActivity", sent.path);
        EXPECT_EQ("Bearer tw-token", sent.header("Authorization"));
        EXPECT_EQ("application/json;charset=UTF-8", sent.header("Content-Type"));
        // Content-Length must equal the bytes actually received.
        EXPECT_EQ(QByteArray::number(sent.body.size()), sent.header("Content-Length"));
        // The only newline is the last byte: the JSON is one line with a trailing newline.
        EXPECT_EQ(sent.body.indexOf('\n'), sent.body.size() - 1) << "one compact line";

        const Json::Value body = parseJson(sent.body);
        // jsoncpp returns member names sorted, so this checks that exactly these two are present.
        EXPECT_EQ((std::vector<std::string>{"sport_type", "tcx_data"}), body.getMemberNames())
            << "never a title or notes";
        // Only the first segment's sport, even though the TCX carries every segment.
        EXPECT_EQ(3, body["sport_type"].asInt()) << "the first segment runs";
        const QByteArray gzip = QByteArray::fromBase64(QByteArray::fromStdString(body["tcx_data"].asString()),
                                                       QByteArray::AbortOnBase64DecodingErrors);
        // A gzip stream has a 10-byte header and an 8-byte trailer, so 18 bytes is its minimum;
        // 0x1f 0x8b are its magic bytes.
        ASSERT_GE(gzip.size(), 18);
        EXPECT_EQ('\x1f', gzip[0]);
        EXPECT_EQ('\x8b', gzip[1]);
        std::string tcx;
        // Index -1 asks for every segment; the Biking check below proves the ride is included.
        TCXCreator().create(tcx, -1, *activity);
        EXPECT_EQ(tcx, gunzip(gzip)) << "every segment, byte for byte";
        EXPECT_NE(std::string::npos, tcx.find("Sport=\"Biking\""));
    }
}

// The activity number comes from the server: it is one query value of the link, whatever it holds.
TEST_F(TaiwanStridelyExportTest, TheActivityNumberIsOneQueryValue)
{
    // Any characters in the number are percent-encoded as one query value, and a JSON number is
    // turned into its decimal text.
    const struct
    {
        QByteArray answer;
        QString value;
    } cases[] = {
        {R"({"activityNum":"a b&c=d/../e?#%"})", "a%20b%26c%3Dd%2F..%2Fe%3F%23%25"},
        {R"({"activityNum":12345})", "12345"},
    };
    for (const auto& c : cases)
    {
        server.enqueue(LocalHttpServer::Reply::json(c.answer));
        const Report report = run(server, *activity);
        EXPECT_TRUE(report.errors.isEmpty());
        EXPECT_EQ(QStringList{QString(ExportRequestTaiwanStridely::PRODUCTION_WEB_SITE)
                              + "/mHealthWebportal/forward?actionRedirect=workoutList&workoutGuid=" + c.value},
                  report.done)
            << c.answer.toStdString();
    }
}

// Answers without a usable number are error 1 with the answer as the text; failed replies are
// error 92 with the reply's error report; never a link.
TEST_F(TaiwanStridelyExportTest, AnswersWithoutANumberAndFailedRepliesAreErrors)
{
    const struct
    {
        const char* label;
        LocalHttpServer::Reply reply;
        int type;
        QString text;  // "" : "Reply error = " and a non-empty report
    } cases[] = {
        {"no number", LocalHttpServer::Reply::json(R"({"status":"ok"})"), 1,
         R"(Activity Num not found: {"status":"ok"})"},
        {"null", LocalHttpServer::Reply::json(R"({"activityNum":null})"), 1,
         R"(Activity Num not found: {"activityNum":null})"},
        {"empty text", LocalHttpServer::Reply::json(R"({"activityNum":""})"), 1,
         R"(Activity Num not found: {"activityNum":""})"},
        {"array", LocalHttpServer::Reply::json(R"({"activityNum":[1]})"), 1,
         R"(Activity Num not found: {"activityNum":[1]})"},
        {"object", LocalHttpServer::Reply::json(R"({"activityNum":{"id":1}})"), 1,
         R"(Activity Num not found: {"activityNum":{"id":1}})"},
        {"not an object", LocalHttpServer::Reply::json(R"(["activityNum"])"), 1,
         R"(Activity Num not found: ["activityNum"])"},
        {"not JSON", LocalHttpServer::Reply::ok("<html>busy</html>"), 1, "Activity Num not found: <html>busy</html>"},
        {"HTTP 500", LocalHttpServer::Reply::json(R"({"activityNum":"W-1"})", 500), 92, ""},
    };
    // Every non-usable answer keeps its raw text in the error, even non-JSON; a 500 is a reply
    // error even with a valid number in its body.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        server.enqueue(c.reply);
        const Report report = run(server, *activity);
        EXPECT_TRUE(report.done.isEmpty());
        ASSERT_EQ(1, report.errors.size());
        EXPECT_EQ(c.type, report.errors[0].first);
        if (c.text.isEmpty())
        {
            EXPECT_TRUE(report.errors[0].second.startsWith("Reply error = "));
            // Longer than the prefix, so the reply's error report is not empty.
            EXPECT_GT(report.errors[0].second.size(), QString("Reply error = ").size());
        }
        else
        {
            EXPECT_EQ(c.text, report.errors[0].second);
        }
    }
}

TEST_F(TaiwanStridelyExportTest, ASilentServerEndsInAReplyErrorAfterTheTimeOut)
{
    server.setDefaultReply(LocalHttpServer::Reply::silence());
    // A network timeout of 1 s, so the silent server ends the export quickly.
    const Report report = run(server, *activity, 1, true, 1);
    EXPECT_TRUE(report.done.isEmpty());
    ASSERT_EQ(1, report.errors.size());
    EXPECT_EQ(92, report.errors[0].first);
    EXPECT_TRUE(report.errors[0].second.startsWith("Reply error = ")) << report.errors[0].second.toStdString();
    // The timeout produces no second request.
    EXPECT_EQ(1, server.requests().size());
}

// Nothing to upload: done with an empty link, and the export stops there.
TEST_F(TaiwanStridelyExportTest, AnActivityWithoutSegmentsIsDoneAndNothingIsSent)
{
    const std::vector<unsigned char> bytes = race.bytes();
    Workout::WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    const Report report = run(server, unparsed);
    EXPECT_EQ(QStringList{QString()}, report.done);
    EXPECT_TRUE(report.errors.isEmpty());
    // Even after waiting 300 ms, no request reaches the server.
    EXPECT_FALSE(server.waitForRequests(1, 300));
}

TEST_F(TaiwanStridelyExportTest, RequestNameAndSportTypes)
{
    // The URL only has to exist; nothing is sent in this test.
    const ExporterConfig config = configFor(server.url());
    QNetworkAccessManagerWrapper network;
    EXPECT_STREQ("TaiwanStridely",
                 ExportRequestTaiwanStridely(preferences, *activity, &config, &network, nullptr).getName());

    // Each row pairs a sport code with the expected partner number; -1 rows are codes with no
    // number, and 99 checks an unknown code.
    const int table[][2] = {{0, 3},  {1, 8},   {2, 21},  {3, 21},  {4, -1},  {5, -1}, {6, -1},
                            {7, 30}, {8, 15},  {9, 15},  {10, 13}, {11, 31}, {99, -1}};
    for (const auto& row : table)
        EXPECT_EQ(row[1], TaiwanStridelyCreator::taiwanSportType(row[0])) << row[0];
}

TEST_F(TaiwanStridelyExportTest, BodiesOfOneSegmentAndOfAMissingOne)
{
    std::string body;
    // Segment 1 is the ride, expected as 8, and its TCX holds that segment alone.
    ASSERT_TRUE(TaiwanStridelyCreator().create(body, 1, *activity));
    const Json::Value root = parseJson(QByteArray::fromStdString(body));
    EXPECT_EQ(8, root["sport_type"].asInt()) << "the ride";
    std::string tcx;
    TCXCreator().create(tcx, 1, *activity);
    EXPECT_EQ(tcx, gunzip(QByteArray::fromBase64(QByteArray::fromStdString(root["tcx_data"].asString()))));

    // A body is never built from a segment the activity lacks.
    EXPECT_FALSE(TaiwanStridelyCreator().create(body, 2, *activity));
}

// Sports without a partner number leave the member out.
TEST_F(TaiwanStridelyExportTest, ASportWithoutANumberLeavesSportTypeOut)
{
    ActivityScenario other;
    // A sport expected to map to no partner number, so the body may hold tcx_data only.
    other.start(TRIATHLON_TRANSITION).move(10).end();
    ParsedActivity transition;
    std::string body;
    ASSERT_TRUE(TaiwanStridelyCreator().create(body, -1, transition.parse(other.bytes())));
    EXPECT_EQ((std::vector<std::string>{"tcx_data"}), parseJson(QByteArray::fromStdString(body)).getMemberNames());
}
}
