// The uploaders against the activity service played by the local server: what each answer of
// the service makes of the result, the retry keys and the store; the order of the signals; the
// batches; the queued uploader; the retry uploader's attempts as the server counts them.
#include "UploadTestSupport.h"

#include "TarrowExport/QueuedUploader.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowExport/UploadErrorType.h"
#include "TarrowExport/Uploader.h"
#include "support/LogCapture.h"
#include "support/OutsideProxy.h"

#include <string>
#include <vector>

using namespace UploadTest;
using Reply = LocalHttpServer::Reply;

namespace
{
// The watch's two step files, which the tests expect to travel together in the one 0xB1 request.
const QString STEPS_A = QStringLiteral("0x00b10000");
const QString STEPS_B = QStringLiteral("0x00b10001");

class Uploads : public UploadFixture
{
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        // The uploader works on the fixture's store. As a member of the derived fixture it is
        // destroyed before the store it points at.
        uploader = std::make_unique<Uploader>(store.get(), nullptr);
        // Results are pushed into events too, so their order against the progress signals can be
        // checked.
        QObject::connect(uploader.get(), &Uploader::uploaderResult,
                         [this](const SessionID& aID, const Uploader::Result& aResult) {
                             events.push_back("result");
                             results.push_back(aResult);
                             ids.push_back(aID);
                         });
        QObject::connect(uploader.get(), &Uploader::uploaderProgress, [this](const SessionID&, const QString& aFileId) {
            events.push_back("progress:" + aFileId.toStdString());
        });
    }

    // Runs the event loop until aCount results have arrived. It returns false on timeout so the
    // caller's ASSERT ends the test.
    bool waitForResults(std::size_t aCount, int aMilliseconds = PATIENCE_MS)
    {
        return QTest::qWaitFor([&] { return results.size() >= aCount; }, aMilliseconds);
    }

    std::unique_ptr<Uploader> uploader;
    std::vector<std::string> events;
    std::vector<Uploader::Result> results;
    std::vector<SessionID> ids;
};

// One row of the table: the replies the server gives in turn, the UploadFilesRequest timeout and
// retry count, and the error, store outcome and request counts the upload must end with.
struct Script
{
    const char* name;
    QList<Reply> replies;
    int timeoutSecs;
    int retryCount;
    int error;
    bool filesStay;  // both files still stored and named for retry
    // Every POST the server must see, counting resends.
    int posts;
    // Every other request the server must see; each must go to the poll path.
    int polls;
};

class UploadScripts : public Uploads, public ::testing::WithParamInterface<Script>
{
};

// Names each instantiated test after its row.
std::string scriptName(const ::testing::TestParamInfo<Script>& aInfo) { return aInfo.param.name; }
}

TEST_P(UploadScripts, ServiceAnswerDecidesResultRetryKeysAndStore)
{
    const Script& script = GetParam();
    // Set before the upload starts; TearDown's resetTunables puts both back.
    UploadFilesRequest::setTimeoutSeconds(script.timeoutSecs);
    UploadFilesRequest::setRetryCount(script.retryCount);
    for (const Reply& reply : script.replies)
        server.enqueue(reply);
    const unsigned long a = add(STEPS_A, "steps a");
    const unsigned long b = add(STEPS_B, "steps b");
    // An activity file and another watch's file with the same id as STEPS_A. Whatever the answer,
    // neither may be sent or removed.
    const unsigned long activity = add("0x00910000", "an activity");
    const unsigned long otherWatch = add(STEPS_A, "another watch", QStringLiteral("QL0002"));

    // Captures the log from here on, so the end of the test can check that the token never reaches
    // it.
    LogCapture log;
    const QVector<UploadFilesRequest*> requests = uploader->uploadPendingFiles(0xB1, &configService, device, preferences);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(events.empty()) << "nothing is reported inside the call";
    ASSERT_TRUE(waitForResults(1));
    // Gives the two progress signals that come after the result time to arrive before the checks.
    QTest::qWait(100);

    ASSERT_EQ(results.size(), 1u);
    const Uploader::Result& result = results[0];
    EXPECT_EQ(result.request, requests[0]);
    // Only the two step files are counted.
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.error, script.error);
    // The text is empty exactly when there is no error.
    EXPECT_EQ(result.text.isEmpty(), script.error == 0) << result.text.toStdString();
    EXPECT_EQ(ids[0], SessionID(MUID.toStdWString()));
    // A failed script leaves both step keys in the store and hands them back as retryKeys; a
    // success leaves neither.
    const QList<unsigned long> stays = script.filesStay ? QList<unsigned long>{a, b} : QList<unsigned long>{};
    EXPECT_EQ(result.retryKeys, stays);
    EXPECT_EQ(store->getKeys(MUID, 0xB1), stays);
    EXPECT_TRUE(store->hasFile(activity));
    EXPECT_TRUE(store->hasFile(otherWatch));
    // Each file's progress is signalled before the result and once more after it.
    EXPECT_EQ(events, (std::vector<std::string>{"progress:0x00b10000", "progress:0x00b10001", "result",
                                                "progress:0x00b10000", "progress:0x00b10001"}));

    int posts = 0;
    int polls = 0;
    for (const LocalHttpServer::Request& request : server.requests())
    {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + TOKEN.toUtf8());
        if (request.method == "POST")
        {
            ++posts;
            EXPECT_EQ(request.path, "/upload");
            EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data"));
            // Only the first file's part name is checked; both files' contents are checked two
            // lines down.
            EXPECT_TRUE(request.body.contains("filename=\"0x00b10000\""));
            EXPECT_TRUE(request.body.contains("Content-Type: application/octet-stream"));
            EXPECT_TRUE(request.body.contains("steps a") && request.body.contains("steps b"));
            EXPECT_FALSE(request.body.contains("an activity") || request.body.contains("another watch"));
            EXPECT_TRUE(request.body.contains(MUID.toUtf8()));
        }
        else
        {
            // Any request that is not a POST counts as a poll and must use the path named by the
            // processing answer.
            ++polls;
            EXPECT_EQ(request.path, "/status/7");
        }
    }
    EXPECT_EQ(posts, script.posts);
    EXPECT_EQ(polls, script.polls);
    // No log entry may contain the token, whatever the outcome.
    for (const Logger::Entry& entry : log.entries())
        EXPECT_FALSE(entry.text.contains(TOKEN)) << entry.text.toStdString();
}

// Example rows: Http500SentAgainThenGivenUp has retryCount 1, so the first 500 is sent once more,
// giving two posts, two 500s and error Reply with both files kept. Http400NotSentAgain has
// retryCount 3 but expects one post, so a 400 is not resent. PollElsewhereRefused names a poll
// address on another host and expects no poll at all.
INSTANTIATE_TEST_SUITE_P(
    Uploader, UploadScripts,
    ::testing::Values(
        Script{"Accept", {Reply::json(accepted({STEPS_A, STEPS_B}))}, 5, 0, UploadErrorType::None, false, 1, 0},
        Script{"AcceptAfterAPoll",
               {Reply::json(processing("/status/7"), 202), Reply::json(processing("/status/7")),
                Reply::json(accepted({STEPS_B, STEPS_A}))},
               5, 0, UploadErrorType::None, false, 1, 2},
        Script{"Http500SentAgainThenGivenUp",
               {Reply::withStatus(500), Reply::withStatus(500)}, 5, 1, UploadErrorType::Reply, true, 2, 0},
        Script{"Http400NotSentAgain", {Reply::withStatus(400)}, 5, 3, UploadErrorType::Reply, true, 1, 0},
        Script{"Malformed", {Reply::malformedJson()}, 5, 1, UploadErrorType::NotAccepted, true, 1, 0},
        Script{"PollElsewhereRefused", {Reply::json(processing("http://example.invalid/status/7"))}, 5, 0,
               UploadErrorType::NotAccepted, true, 1, 0},
        Script{"SilenceWithOneSecondTimeOut", {Reply::silence()}, 1, 0, UploadErrorType::Timeout, true, 1, 0}),
    scriptName);

TEST_F(Uploads, OnlyTheFileTheServiceDidNotAcceptStaysForARetry)
{
    // The script table checks both files; here the one accepted leaves and the other stays.
    const unsigned long a = add(STEPS_A, "steps a");
    const unsigned long b = add(STEPS_B, "steps b");
    // The answer lists only STEPS_B, so b leaves the store and a comes back as the only retry key.
    server.enqueue(Reply::json(accepted({STEPS_B})));
    uploader->uploadPendingFiles(0xB1, &configService, device, preferences);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results[0].retryKeys, QList<unsigned long>{a});
    EXPECT_FALSE(store->hasFile(b));
    EXPECT_TRUE(store->hasFile(a));
}

TEST_F(Uploads, AnUntrustedCertificateFailsTheUploadAndIsNotTriedAgain)
{
    // A TLS server whose certificate the uploader refuses, so the handshake fails before any
    // request is read.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();
    configService.setServiceUrl(QLatin1String(CSKey::activity_upload), tls.url(QStringLiteral("/upload")));
    // Two resends would be allowed, yet the single failed handshake below shows an Ssl error is
    // not sent again.
    UploadFilesRequest::setRetryCount(2);
    const unsigned long key = add(STEPS_A, "steps a");

    uploader->uploadPendingFiles(0xB1, &configService, device, preferences);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results[0].error, UploadErrorType::Ssl) << results[0].text.toStdString();
    EXPECT_EQ(results[0].retryKeys, QList<unsigned long>{key});
    EXPECT_TRUE(tls.requests().isEmpty());
    // Leaves time for a resend to show up as a second failed handshake.
    QTest::qWait(300);
    EXPECT_EQ(tls.failedHandshakes(), 1);
}

TEST_F(Uploads, PlainHttpGoesToThisComputerOnly)
{
    // Any request routed through this proxy would appear in its requests; neither case may reach
    // it.
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    UploadFilesRequest::setRetryCount(2);
    const struct
    {
        QString url;
        bool refused;
    } cases[] = {{QStringLiteral("http://192.0.2.1/upload"), true},
                 {QStringLiteral("http://127.0.0.1:%1/upload").arg(QUrl(server.url()).port()), false}};
    // The first address is plain http off this computer and must be refused unsent. The second is
    // loopback with the server's port and must go through.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url.toStdString());
        // Cleared so that each case waits for its own result.
        results.clear();
        configService.setServiceUrl(QLatin1String(CSKey::activity_upload), c.url);
        const unsigned long key = add(STEPS_A, "steps a");
        // Counted beforehand so the check after the upload sees only this case's requests.
        const int received = server.requests().size();
        if (!c.refused)
            server.enqueue(Reply::json(accepted({STEPS_A})));

        uploader->uploadPendingFiles(0xB1, &configService, device, preferences);
        ASSERT_TRUE(waitForResults(1));

        EXPECT_TRUE(outside.requests().isEmpty());
        EXPECT_EQ(server.requests().size(), received + (c.refused ? 0 : 1));
        if (c.refused)
        {
            EXPECT_EQ(results[0].error, UploadErrorType::Reply);
            EXPECT_TRUE(results[0].text.contains("Refused")) << results[0].text.toStdString();
            EXPECT_FALSE(results[0].text.contains(TOKEN));
            EXPECT_EQ(results[0].retryKeys, QList<unsigned long>{key});
            // Removes the refused file, so the loopback case has one pending STEPS_A file rather
            // than two with the same id.
            store->removeFile(key);
        }
        else
        {
            EXPECT_EQ(results[0].error, UploadErrorType::None) << results[0].text.toStdString();
        }
    }
}

TEST_F(Uploads, BatchesStopAtTheRequestLimitAndNeverHoldOneFileIdTwice)
{
    configService.setConfigValue(QStringLiteral("upload_request_limit_mb"), QStringLiteral("1"));
    // Two of these together exceed the 1 MB limit, so each starts its own request, and the small
    // file fits beside the second. A later file with an id already in a batch goes to a third
    // request.
    const QByteArray big(600 * 1024, 'x');
    add("0x00b10000", big);
    add("0x00b10001", big);
    add("0x00b10002", "small");
    add("0x00b10002", "same id, later");
    // Every request gets the same answer accepting all three ids, so each batch empties its files
    // from the store.
    server.setDefaultReply(Reply::json(accepted({"0x00b10000", "0x00b10001", "0x00b10002"})));

    const QVector<UploadFilesRequest*> requests = uploader->uploadPendingFiles(0xB1, &configService, device, preferences);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0]->getFileIds(), QStringList{"0x00b10000"});
    EXPECT_EQ(requests[1]->getFileIds(), (QStringList{"0x00b10001", "0x00b10002"}));
    EXPECT_EQ(requests[2]->getFileIds(), QStringList{"0x00b10002"});
    ASSERT_TRUE(waitForResults(3));
    // No file of the watch is left, including the duplicate id.
    EXPECT_TRUE(store->getKeys(MUID).isEmpty());
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(Uploads, AKeyInAnotherUploadIsPassedOverAndAnUnknownKeyStillGetsItsResult)
{
    const unsigned long busy = add(STEPS_A, "steps a");
    // A claimed key counts as part of another upload, so no request is made for it.
    ASSERT_TRUE(uploader->claim(busy));
    EXPECT_TRUE(uploader->uploadPendingFiles(0xB1, &configService, device, preferences).isEmpty());

    // busy + 100 is not in the store. A request still comes back and reports StoredFile through
    // the signal, with no retry keys and nothing sent.
    UploadFilesRequest* request = uploader->uploadPendingFile(busy + 100, &configService, device, preferences);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results[0].request, request);
    EXPECT_EQ(results[0].error, UploadErrorType::StoredFile);
    EXPECT_TRUE(results[0].retryKeys.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(store->hasFile(busy));
}

TEST_F(Uploads, QueuedUploaderAnswersEachAddInOrderWithTheServiceReplyOnlyOnSuccess)
{
    const unsigned long first = add("0x00910000", "first activity");
    const unsigned long second = add("0x00910001", "second activity");
    server.enqueue(Reply::json(accepted({"0x00910000"})));
    server.enqueue(Reply::withStatus(500));

    // The queue drives the fixture's uploader for this watch and answers each add through
    // uploadResult.
    QueuedUploader queue(uploader.get(), &configService, device, nullptr);
    std::vector<QueuedUploader::Result> answers;
    QObject::connect(&queue, &QueuedUploader::uploadResult,
                     [&](const QueuedUploader::Result& aResult) { answers.push_back(aResult); });
    queue.add(first, preferences);
    queue.add(second, preferences);
    // Answers only come from the event loop.
    EXPECT_TRUE(answers.empty());
    // Both keys are claimed as soon as they are queued, before either is sent.
    EXPECT_TRUE(uploader->isBusy(first) && uploader->isBusy(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() >= 2; }, PATIENCE_MS));
    QTest::qWait(100);

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].fileId, "0x00910000");
    EXPECT_EQ(answers[0].key, first);
    EXPECT_EQ(answers[0].error, 0);
    // On success the answer carries the service's body unchanged; on failure the reply is empty.
    EXPECT_EQ(answers[0].reply, QString::fromUtf8(accepted({"0x00910000"})));
    EXPECT_EQ(answers[1].fileId, "0x00910001");
    EXPECT_EQ(answers[1].key, second);
    EXPECT_EQ(answers[1].error, UploadErrorType::Reply);
    EXPECT_TRUE(answers[1].reply.isEmpty());
    // The first file left after being accepted, and the second stays after its 500.
    EXPECT_EQ(store->getKeys(MUID), QList<unsigned long>{second});
    // The claims are released once the answers are out.
    EXPECT_FALSE(uploader->isBusy(first) || uploader->isBusy(second));
    // One at a time: the second post left after the first answer.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(Uploads, RetryUploaderSendsAgainAtTheGapsUntilTheServiceAccepts)
{
    const unsigned long key = add("0x00910000", "an activity");
    server.enqueue(Reply::withStatus(500));
    server.enqueue(Reply::withStatus(503));
    server.enqueue(Reply::json(accepted({"0x00910000"})));

    RetryUploader retry(MUID, uploader.get(), {1}, nullptr);
    EXPECT_TRUE(retry.addToRetryList(key));
    // The same key cannot go on the list twice.
    EXPECT_FALSE(retry.addToRetryList(key));
    EXPECT_FALSE(retry.isRetryScheduled()) << "nothing happens without the watch's device";
    std::vector<int> attempts;
    // Each attempt reports its number of failed files: 1 for the 500, 1 for the 503 and 0 for the
    // accepted reply.
    QObject::connect(&retry, &RetryUploader::attemptFinished, [&](int aFailed) { attempts.push_back(aFailed); });
    retry.setDevice(&configService, device, preferences);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->hasFile(key); }, PATIENCE_MS));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(attempts, (std::vector<int>{1, 1, 0}));
    EXPECT_TRUE(retry.getRetryList().isEmpty());
    // Waits past the gap to show that an empty retry list sends nothing more.
    QTest::qWait(1500);
    EXPECT_EQ(server.requests().size(), 3) << "nothing left to send";
}

TEST_F(Uploads, RetryUploaderWithoutGapsSendsOnlyWhenHandedTheDevice)
{
    add("0x00910000", "an activity");
    server.setDefaultReply(Reply::withStatus(500));
    // With an empty gap list, one attempt runs per setDevice and nothing is scheduled after it
    // fails.
    RetryUploader retry(MUID, uploader.get(), {}, nullptr);
    retry.setDevice(&configService, device, preferences);
    ASSERT_TRUE(server.waitForRequests(1, PATIENCE_MS));
    QTest::qWait(1500);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(retry.isRetryScheduled());

    // Handing over the device again is what starts the next attempt.
    retry.setDevice(&configService, device, preferences);
    ASSERT_TRUE(server.waitForRequests(2, PATIENCE_MS));
}

TEST_F(Uploads, RetryUploaderStopsAtANegativeGap)
{
    add("0x00910000", "an activity");
    server.setDefaultReply(Reply::withStatus(500));
    // Two posts and no schedule are expected, so the -1 ends the retries and the gap after it is
    // never used.
    RetryUploader retry(MUID, uploader.get(), {1, -1, 1}, nullptr);
    retry.setDevice(&configService, device, preferences);
    ASSERT_TRUE(server.waitForRequests(2, PATIENCE_MS));
    QTest::qWait(2500);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(retry.isRetryScheduled());
}
