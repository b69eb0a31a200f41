// The Strava export against a local server: the TCX form upload, the status rounds until the
// activity is ready or a duplicate, the link, and every failure the exporter reports.
#include "WebExportHarness.h"

#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Web/ExportRequestStrava.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "support/FormParts.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
using namespace ActivityTest;
using namespace WebExportTest;
using Reply = LocalHttpServer::Reply;

// Tests ExportRequestStrava against a local server under "/strava/". An export posts a multipart
// form holding the activity as TCX to "uploads" and reads the upload id from the reply. It then
// asks "uploads/<id>" once per poll interval until the status shows an activity id, a duplicate of
// an existing activity, or a processing error, or until ten rounds in a row fail. Results arrive
// as recorder events: "done:" with the activity link, or "error:" with a code and text. Replies
// are served in request order. The fixture's request() shortens the poll interval, and the tables
// cover upload replies, status replies and round counting.
const QString TOKEN = QStringLiteral("strava-token");
// Short enough that many rounds take no time; production keeps its own interval.
constexpr int TEST_POLL_MS = 20;

// A status still in progress, with no activity id, so the export keeps asking.
const char* const PROCESSING = R"({"id":42,"status":"Your activity is still being processed.","error":null,"activity_id":null})";
// A ready status whose activity id 777 leads to DONE_777.
const char* const READY_777 = R"({"id":42,"status":"Your activity is ready.","error":null,"activity_id":777})";
const char* const PROCESSING_ERROR = "There was an error processing your activity.";
const std::string DONE_777 = "done:https://www.strava.com/activities/777";

// A 201 upload reply; the id is 64-bit so that tests can send values above 32 bits.
Reply uploaded(std::int64_t id)
{
    return Reply::json("{\"id\":" + QByteArray::number(static_cast<qlonglong>(id)) + ",\"status\":\"Your activity is still being processed.\"}",
                       201);
}

Reply status(const QByteArray& json)
{
    return Reply::json(json);
}

// Built with the JSON writer so the error text is escaped; the status is always the
// processing-error text, and only the error member varies.
Reply failedWith(const QByteArray& error)
{
    Json::Value root;
    root["id"] = 42;
    root["status"] = PROCESSING_ERROR;
    root["error"] = error.toStdString();
    root["activity_id"] = Json::Value();
    return Reply::json(QByteArray::fromStdString(Json::FastWriter().write(root)));
}

QList<Reply> repeated(const Reply& reply, int count)
{
    QList<Reply> replies;
    for (int i = 0; i < count; ++i)
        replies.append(reply);
    return replies;
}

std::vector<std::string> repeated(const std::string& event, int count)
{
    return std::vector<std::string>(static_cast<std::size_t>(count), event);
}

// The form's file part must equal this TCX text exactly.
std::string tcxOf(const Workout::WorkoutInfo& workout)
{
    std::string text;
    EXPECT_TRUE(TCXCreator().create(text, -1, workout));
    return text;
}

class StravaExport : public WebExportFixture<ExportRequestStrava>
{
protected:
    StravaExport() : WebExportFixture(&ExporterConfig::Values::stravaUrl, QStringLiteral("/strava/")) {}

    void SetUp() override
    {
        WebExportFixture::SetUp();
        preferences.stravaEnabled = true;
        preferences.stravaToken = TOKEN;
    }

    // Every request built through the fixture uses the short poll interval unless a test passes
    // its own.
    ExportRequestStrava& request(const Workout::WorkoutInfo& workout, int pollMs = TEST_POLL_MS)
    {
        ExportRequestStrava& strava = WebExportFixture::request(workout);
        strava.setPollInterval(pollMs);
        return strava;
    }

    // Exports the activity, answering the upload with no id, and returns the form's parts.
    std::vector<FormPart> uploadForm(const std::vector<unsigned char>& bytes)
    {
        // An id of 0 stops the export after the upload, so the form is the only request.
        server.enqueue(Reply::json(R"({"id":0})"));
        request(activity.parse(bytes)).doExport();
        EXPECT_TRUE(recorder.waitForEvents(1));
        EXPECT_EQ(server.requests().size(), 1);
        if (server.requests().isEmpty())
            return {};
        return formParts(server.requests()[0]);
    }
};

std::vector<unsigned char> running()
{
    ActivityScenario run;
    run.start(RUNNING).move(120).end();
    return run.bytes();
}

TEST_F(StravaExport, UploadsThenAsksUntilReadyAndLinksToTheActivity)
{
    const std::vector<unsigned char> bytes = running();
    server.enqueue(uploaded(42));
    // Two processing rounds before the ready one make four requests in all.
    server.enqueue(status(PROCESSING));
    server.enqueue(status(PROCESSING));
    server.enqueue(status(READY_777));

    request(activity.parse(bytes)).doExport();
    ASSERT_TRUE(recorder.waitForEvents(1));
    recorder.settle();

    EXPECT_EQ(recorder.events, std::vector<std::string>{DONE_777});
    ASSERT_EQ(server.requests().size(), 4);
    const LocalHttpServer::Request& upload = server.requests()[0];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.path, "/strava/uploads");
    EXPECT_EQ(upload.header("Authorization"), "Bearer " + TOKEN.toUtf8());
    for (int i = 1; i < 4; ++i)
    {
        const LocalHttpServer::Request& poll = server.requests()[i];
        EXPECT_EQ(poll.method, "GET");
        EXPECT_EQ(poll.path, "/strava/uploads/42");
        EXPECT_EQ(poll.header("Authorization"), "Bearer " + TOKEN.toUtf8());
        // Status rounds are bodiless GETs to the upload's own path with the same Bearer token.
        EXPECT_TRUE(poll.body.isEmpty());
    }
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));

    // Built directly, without setPollInterval, an export keeps the production interval of 3000 ms.
    ExportRequestStrava production(preferences, activity.info(), &config, &network);
    EXPECT_EQ(production.getPollInterval(), 3000);
}

struct SportCase
{
    const char* name;
    std::uint8_t sport;
    const char* activityType;  // "" when the form has no activity_type part
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SportCase& c, std::ostream* os)
{
    *os << c.name;
}

class StravaForm : public StravaExport, public ::testing::WithParamInterface<SportCase>
{
};

TEST_P(StravaForm, PartsAreTypeFileAndDataTypeWithTheActivityAsTcx)
{
    const SportCase& c = GetParam();
    const std::vector<unsigned char> bytes = sportBytes(c.sport, 60);

    const std::vector<FormPart> parts = uploadForm(bytes);

    std::vector<QByteArray> dispositions;
    for (const FormPart& part : parts)
    {
        dispositions.push_back(part.header("Content-Disposition"));
        // No form part carries its own Content-Type.
        EXPECT_TRUE(part.header("Content-Type").isEmpty()) << part.header("Content-Type").toStdString();
    }
    std::vector<QByteArray> expected;
    // The activity_type part exists only for sports that map to a type, and it always comes first.
    if (*c.activityType != '\0')
        expected.push_back(R"(form-data; name="activity_type")");
    // The file part always uses this fixed file name, whatever the sport.
    expected.push_back(R"(form-data; name="file"; filename="QueltoGPSActivity.tcx")");
    expected.push_back(R"(form-data; name="data_type")");
    ASSERT_EQ(dispositions, expected);

    std::size_t at = 0;
    if (*c.activityType != '\0')
    {
        EXPECT_EQ(parts[at++].body, QByteArray(c.activityType));
    }
    EXPECT_EQ(parts[at++].body.toStdString(), tcxOf(activity.info()));
    // The parts come in a fixed order: the optional type, then the file, then data_type "tcx".
    EXPECT_EQ(parts[at].body, "tcx");
}

INSTANTIATE_TEST_SUITE_P(Table, StravaForm,
                         ::testing::Values(SportCase{"running", RUNNING, "run"}, SportCase{"treadmill", TREADMILL, "run"},
                                           SportCase{"cycling", CYCLING, "ride"}, SportCase{"hiking", HIKING, "hike"},
                                           SportCase{"triathlon", TRIATHLON, ""},
                                           SportCase{"transition", TRIATHLON_TRANSITION, ""}),
                         [](const ::testing::TestParamInfo<SportCase>& info) { return std::string(info.param.name); });

// Two segments go into one TCX file, while the form's type comes from the first segment alone.
TEST_F(StravaExport, EverySegmentGoesInOneFileTypedByTheFirst)
{
    ActivityScenario multisport;
    multisport.start(RUNNING).move(60).start(CYCLING).move(60).end();
    const std::vector<unsigned char> bytes = multisport.bytes();

    const std::vector<FormPart> parts = uploadForm(bytes);

    ASSERT_EQ(activity.info().getSportCount(), 2);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].body, "run");
    EXPECT_EQ(parts[1].body.toStdString(), tcxOf(activity.info()));
    // The file holds one Activity element per segment.
    EXPECT_EQ(parts[1].body.count("<Activity Sport="), 2);
}

TEST_F(StravaExport, NothingIsSentWithoutASegment)
{
    const std::vector<unsigned char> empty(64, 0);
    Workout::WorkoutInfo unparsed(empty.data(), static_cast<unsigned int>(empty.size()));
    request(unparsed).doExport();
    recorder.settle();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"done:"});
    EXPECT_TRUE(server.requests().isEmpty());
}

struct ReplyCase
{
    const char* name;
    QList<Reply> replies;             // the upload's, then one per status round
    int requests;                     // requests that reach the server
    std::vector<std::string> events;  // a trailing '*' matches any rest
    QByteArray lastPath;              // the last request's path; empty: not checked
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class StravaReplies : public StravaExport, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(StravaReplies, EachReplyEndsAsItsExporterSays)
{
    const ReplyCase& c = GetParam();
    const std::vector<unsigned char> bytes = running();
    serve(c.replies);

    request(activity.parse(bytes)).doExport();
    ASSERT_TRUE(recorder.waitForEvents(c.events.size()));
    recorder.settle();

    ASSERT_EQ(recorder.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i)
        expectEvent(recorder.events[i], c.events[i]);
    EXPECT_EQ(server.requests().size(), c.requests);
    // An empty lastPath skips the check, as does a case with no requests.
    if (!c.lastPath.isEmpty() && !server.requests().isEmpty())
    {
        EXPECT_EQ(server.requests().back().path, c.lastPath);
    }
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

// Upload failures report code 85 with the reply body appended.
std::string noIds(const std::string& body)
{
    return "error:85:Failed to get ids: " + body;
}

std::string invalid(const std::string& body)
{
    return "error:85:Invalid JSON: " + body;
}

// Status failures report code 87 with the status text.
std::string statusError(const std::string& text)
{
    return "error:87:Status error: " + text;
}

const std::string REPLY_ERROR = "error:87:Reply error = Network error *";
// A silent server ends in a timeout, reported as network error 4 with HTTP 0.
const std::string TIMED_OUT = "error:87:Reply error = Network error 4 (HTTP 0): No data*";
// Five thousand opening brackets nest deeper than the JSON reader goes.
const QByteArray DEEP(5000, '[');

// Concatenates event lists so the tables can build long expectations from pieces.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An id must be a positive number; text, non-object roots and out-of-range values also log
// "Invalid JSON". Only the low 32 bits are kept, so 4294967338 (2^32 + 42) polls ".../42", while
// 4294967296 becomes 0 and counts as no id.
INSTANTIATE_TEST_SUITE_P(
    Upload, StravaReplies,
    ::testing::Values(
        ReplyCase{"idZero", {Reply::json(R"({"id":0})")}, 1, {noIds(R"({"id":0})")}, {}},
        ReplyCase{"withoutId", {Reply::json(R"({"error":"x"})")}, 1, {noIds(R"({"error":"x"})")}, {}},
        ReplyCase{"idIsText", {Reply::json(R"({"id":"42"})")}, 1, {invalid(R"({"id":"42"})"), noIds(R"({"id":"42"})")}, {}},
        ReplyCase{"rootIsAnArray", {Reply::json("[42]")}, 1, {invalid("[42]"), noIds("[42]")}, {}},
        ReplyCase{"idOutOfRange", {Reply::json(R"({"id":1e300})")}, 1, {invalid(R"({"id":1e300})"), noIds(R"({"id":1e300})")}, {}},
        ReplyCase{"notJson", {Reply::ok("<html>busy</html>", "text/html")}, 1, {noIds("<html>busy</html>")}, {}},
        // Deeper than the JSON reader goes: read as not JSON, nothing thrown; the error text, which
        // the log gets, keeps the start of the body.
        ReplyCase{"nestedTooDeep",
                  {Reply::json(DEEP)},
                  1,
                  {noIds(std::string(Logger::EXCERPT_BYTES, '[') + "... ("
                         + std::to_string(DEEP.size() - Logger::EXCERPT_BYTES) + " more bytes not logged)")},
                  {}},
        ReplyCase{"serverErrorEmpty", {Reply::withStatus(500)}, 1, {REPLY_ERROR, noIds("")}, {}},
        // A failed upload's body is still read.
        ReplyCase{"serverErrorWithId", {Reply::json(R"({"id":42})", 500), status(READY_777)}, 2, {REPLY_ERROR, DONE_777},
                  "/strava/uploads/42"},
        // An unclassified client status reports only through its body.
        ReplyCase{"rejectedWithReason", {Reply::json(R"({"error":"bad file"})", 422)}, 1, {noIds(R"({"error":"bad file"})")}, {}},
        ReplyCase{"silence", {Reply::silence()}, 1, {TIMED_OUT, noIds("")}, {}},
        // Only the low 32 bits of the id are kept.
        ReplyCase{"idCutToLowBits", {uploaded(4294967338LL), status(READY_777)}, 2, {DONE_777}, "/strava/uploads/42"},
        ReplyCase{"idLowBitsZero", {Reply::json(R"({"id":4294967296})")}, 1, {noIds(R"({"id":4294967296})")}, {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// "ready" is matched without regard to case, and the activity id must be a number that is non-zero
// in its low 32 bits; 4294967297 gives 1. A duplicate's number must fit in 32-bit signed range. A
// non-string status reports empty text.
INSTANTIATE_TEST_SUITE_P(
    Status, StravaReplies,
    ::testing::Values(
        ReplyCase{"readyInOtherCase",
                  {uploaded(42), status(R"({"status":"YOUR ACTIVITY IS READY.","activity_id":777})")}, 2, {DONE_777}, {}},
        ReplyCase{"readyWithoutActivityId", {uploaded(42), status(R"({"status":"Your activity is ready."})")}, 2,
                  {statusError("Your activity is ready.")}, {}},
        ReplyCase{"readyActivityIdZero", {uploaded(42), status(R"({"status":"Your activity is ready.","activity_id":0})")},
                  2, {statusError("Your activity is ready.")}, {}},
        ReplyCase{"readyActivityIdLowBitsZero",
                  {uploaded(42), status(R"({"status":"Your activity is ready.","activity_id":4294967296})")}, 2,
                  {statusError("Your activity is ready.")}, {}},
        ReplyCase{"readyActivityIdCutToLowBits",
                  {uploaded(42), status(R"({"status":"Your activity is ready.","activity_id":4294967297})")}, 2,
                  {"done:https://www.strava.com/activities/1"}, {}},
        ReplyCase{"readyActivityIdIsText",
                  {uploaded(42), status(R"({"status":"Your activity is ready.","activity_id":"777"})")}, 2,
                  {statusError("Your activity is ready.")}, {}},
        ReplyCase{"failedProcessing", {uploaded(42), failedWith("Unrecognized file type")}, 2, {statusError(PROCESSING_ERROR)}, {}},
        ReplyCase{"duplicate", {uploaded(42), failedWith("QueltoGPSActivity.tcx duplicate of activity 12345")}, 2,
                  {"done:https://www.strava.com/activities/12345"}, {}},
        // Found without regard to case, but the number is taken only after the exact marker.
        ReplyCase{"duplicateMarkerInOtherCase", {uploaded(42), failedWith("a.tcx Duplicate Of Activity 12345")}, 2,
                  {statusError(PROCESSING_ERROR)}, {}},
        ReplyCase{"duplicateAboveInt32", {uploaded(42), failedWith("a.tcx duplicate of activity 2147483648")}, 2,
                  {statusError(PROCESSING_ERROR)}, {}},
        ReplyCase{"statusIsNumber", {uploaded(42), status(R"({"status":5})")}, 2, {statusError("")}, {}},
        ReplyCase{"statusRootIsAnArray", {uploaded(42), status(R"(["Your activity is ready."])")}, 2, {statusError("")}, {}},
        ReplyCase{"errorIsAnObject", {uploaded(42), status(R"({"status":"Oops","error":{"a":"duplicate of activity 1"}})")},
                  2, {statusError("Oops")}, {}},
        // Unreadable or failed rounds ask again.
        ReplyCase{"notJsonAsksAgain", {uploaded(42), Reply::ok("<html>busy</html>", "text/html"), status(READY_777)}, 3,
                  {DONE_777}, "/strava/uploads/42"},
        ReplyCase{"nestedTooDeepAsksAgain", {uploaded(42), Reply::json(DEEP), status(READY_777)}, 3, {DONE_777}, {}},
        ReplyCase{"serverErrorAsksAgain", {uploaded(42), Reply::withStatus(500), status(READY_777)}, 3,
                  {REPLY_ERROR, DONE_777}, {}},
        ReplyCase{"silenceAsksAgain", {uploaded(42), Reply::silence(), status(READY_777)}, 3, {TIMED_OUT, DONE_777}, {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A server that keeps failing ends the rounds after ten in a row; a round that reads a status
// starts the count again, and a long processing time is waited out.
INSTANTIATE_TEST_SUITE_P(
    Rounds, StravaReplies,
    ::testing::Values(
        ReplyCase{"tenServerErrorsEndIt", QList<Reply>{uploaded(42)} + repeated(Reply::withStatus(500), 10), 11,
                  repeated(REPLY_ERROR, 10) + std::vector<std::string>{statusError("")}, {}},
        ReplyCase{"tenPagesThatAreNotJsonEndIt",
                  QList<Reply>{uploaded(42)} + repeated(Reply::ok("<html>busy</html>", "text/html"), 10), 11,
                  {statusError("")}, {}},
        ReplyCase{"aStatusStartsTheCountAgain",
                  QList<Reply>{uploaded(42)} + repeated(Reply::withStatus(500), 9) + QList<Reply>{status(PROCESSING)} +
                      repeated(Reply::withStatus(500), 9) + QList<Reply>{status(READY_777)},
                  21, repeated(REPLY_ERROR, 18) + std::vector<std::string>{DONE_777}, {}},
        ReplyCase{"longProcessingIsWaitedOut",
                  QList<Reply>{uploaded(42)} + repeated(status(PROCESSING), 15) + QList<Reply>{status(READY_777)}, 17,
                  {DONE_777}, {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A 500 ms interval keeps the export waiting between rounds when it is destroyed.
TEST_F(StravaExport, DestroyingTheRequestEndsTheRounds)
{
    const std::vector<unsigned char> bytes = running();
    server.setDefaultReply(status(PROCESSING));
    server.enqueue(uploaded(42));

    // Destroyed while it waits for its next round.
    request(activity.parse(bytes), 500).doExport();
    ASSERT_TRUE(server.waitForRequests(1, PATIENCE_MS));
    // Waiting until the upload's reply is released makes the destruction happen during the wait,
    // not during a reply.
    ASSERT_TRUE(network.allRepliesReleased(PATIENCE_MS));
    // Destroying the request must cancel its pending round, so no further request or event
    // follows.
    made.reset();
    recorder.settle(1000);

    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(server.requests().size(), 1);
}
}
