// The manifest exchange against a local service: the post, each way a reply ends the exchange,
// polls, which listed files are acted on, downloads checked against their MD5 sums, at most a few
// at once, and an exchange released while it runs.
#include "TarrowServices/ManifestServiceManager.h"

#include "ManifestExchange.h"

#include "support/FormParts.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

using namespace manifest;

namespace
{
using Reply = LocalHttpServer::Reply;

// The session every exchange here reports under is built from the MUID the fixture stores in the
// config. The recorded signals carry it but are not checked against it.
const SessionID WATCH(MUID.toStdWString());

// The exchange itself, with the subclass's part recorded.
class RecordingExchange : public ManifestServiceManager
{
public:
    // Signals are connected in the constructor, so nothing emitted between start and the end of
    // the exchange is lost.
    RecordingExchange() : ManifestServiceManager(WATCH, QString::fromLatin1(CSKey::manifest_upload), nullptr, nullptr)
    {
        record.attach(this);
    }

    // start() does what an owner would do before posting: it hands over the config and marks the
    // upload active, then sends. waitForTheEnd later expects the exchange to have cleared the
    // active flag itself.
    void start(const ConfigService* aConfig, const QByteArray& aBytes)
    {
        configService = aConfig;
        uploadActive = true;
        sendFile(aBytes);
    }

    // What the exchange reported: signals in record, and the subclass hooks below in deleted and
    // downloaded, in the order they came.
    Record record;
    QStringList deleted;
    QList<QPair<QString, QByteArray>> downloaded;

protected:
    // Both hooks only record. Tests compare file identifiers in their eight-digit hex form, e.g.
    // 170 becomes "0x000000aa".
    void onDownloadedFile(QString aFileId, QByteArray aContents) override { downloaded.append({aFileId, aContents}); }
    void onDeleteFile(QString aFileId) override { deleted << aFileId; }
};

class ManifestExchangeTest : public ExchangeTest
{
protected:
    // A new exchange posting to aPath.
    std::unique_ptr<RecordingExchange> exchange(const QByteArray& aPath,
                                                const QByteArray& aBytes = QByteArray("MANIFEST"))
    {
        // The upload key's service address is pointed at this test's own path on the local server
        // before each new exchange starts. Replies queued for other paths cannot reach it.
        config.setServiceUrl(QString::fromLatin1(CSKey::manifest_upload), server.url(QString::fromLatin1(aPath)));
        auto manager = std::make_unique<RecordingExchange>();
        manager->start(&config, aBytes);
        return manager;
    }
};
}

// One binary manifest and one empty manifest, each posted to its own path, so the requests of the
// two never mix.
TEST_F(ManifestExchangeTest, TheFileIsPostedAsOneFormPartAndAnEmptyFileAsAnEmptyBody)
{
    const struct
    {
        const char* path;
        QByteArray bytes;
    } cases[] = {{"/manifest", QByteArray("MANI\0\1\2\3", 8)}, {"/global", QByteArray()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        server.enqueueFor(c.path, Reply::json(reply("m1")));
        // The count of earlier lines lets only this iteration's lines be compared, since the log
        // capture spans the whole test.
        const int before = logged("ManifestServiceManager::onSendManifest").size();
        auto manager = exchange(c.path, c.bytes);
        waitForTheEnd(*manager, manager->record);
        EXPECT_EQ(manager->record.processed, QList<bool>{true});
        EXPECT_TRUE(manager->record.uploadErrors.isEmpty());

        const QList<LocalHttpServer::Request> posts = requestsTo(c.path);
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts[0].method, QByteArray("POST"));
        EXPECT_TRUE(posts[0].header("Authorization").isEmpty());
        const QStringList lines = logged("ManifestServiceManager::onSendManifest", before);
        if (c.bytes.isEmpty())
        {
            // An empty manifest goes out as a bare empty body typed application/octet-stream, not
            // as a form, and logs that a global update is asked for.
            EXPECT_TRUE(posts[0].body.isEmpty());
            EXPECT_EQ(posts[0].header("Content-Type"), QByteArray("application/octet-stream"));
            EXPECT_EQ(lines, QStringList{QStringLiteral("Empty manifest => global update")});
        }
        else
        {
            // A non-empty manifest is one form part named "manifest" with exactly two headers. Its
            // body must be byte-for-byte the input, NUL included.
            const std::vector<FormPart> parts = formParts(posts[0]);
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].header("Content-Disposition"), QByteArray("form-data;name=\"manifest\""));
            EXPECT_EQ(parts[0].header("Content-Type"), QByteArray("application/octet-stream"));
            EXPECT_EQ(parts[0].headers.size(), 2);
            EXPECT_EQ(parts[0].body, c.bytes);
            EXPECT_EQ(lines, QStringList{QStringLiteral("Upload manifest (8 bytes)")});
        }
    }
    EXPECT_TRUE(errors.reports.isEmpty());
}

TEST_F(ManifestExchangeTest, EveryReplyEndsTheExchangeOnceWithItsError)
{
    const QByteArray numberId = "{\"manifestId\":7}";
    const QByteArray textEta = "{\"manifestId\":\"m1\",\"etaSeconds\":\"soon\"}";
    // DELETE under identifier -5 parses as JSON but must end the exchange with a parse error.
    const QByteArray negativeId = reply("m1", {entry("-5", "DELETE")});
    const struct
    {
        const char* path;
        QList<Reply> replies;
        bool ok;
        // attempts is how many POSTs the server saw. reports lists the error report types
        // expected, in order.
        QString error;  // the uploadError's text, or its start when it ends in "..."
        QList<int> reports;
        int attempts;
    } cases[] = {
        {"/no-files", {Reply::json(reply("m1"))}, true, QString(), {}, 1},
        {"/null-files", {Reply::json("{\"manifestId\":\"m1\",\"files\":null}")}, true, QString(), {}, 1},
        // A comment in the reply is no fault.
        {"/comment", {Reply::json("// the service's note\n" + reply("m1"))}, true, QString(), {}, 1},
        // The retry count is read at each request.
        {"/one-retry", {Reply::withStatus(500), Reply::json(reply("m1"))}, true, QString(), {}, 2},
        {"/refused", {Reply::withStatus(404)}, false, QStringLiteral("..."), {18}, 1},
        {"/silent", {Reply::silence()}, false, QStringLiteral("Request timedout"), {20}, 1},
        {"/not-json",
         {Reply::json("{\"manifestId\":")},
         false,
         QStringLiteral("Invalid JSON reply: {\"manifestId\":"),
         {},
         1},
        {"/number-id", {Reply::json(numberId)}, false, QStringLiteral("No manifestId. reply: ") + numberId, {}, 1},
        {"/no-id",
         {Reply::json("{\"files\":[]}")},
         false,
         QStringLiteral("No manifestId. reply: {\"files\":[]}"),
         {},
         1},
        {"/text-eta", {Reply::json(textEta)}, false, QStringLiteral("Parse Exception ..."), {}, 1},
        {"/list", {Reply::json("[1,2]")}, false, QStringLiteral("Parse Exception ..."), {}, 1},
        {"/negative-id", {Reply::json(negativeId)}, false, QStringLiteral("Parse Exception ..."), {}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        errors.reports.clear();
        for (const Reply& r : c.replies)
            server.enqueueFor(c.path, r);
        // Only /one-retry allows a retry, so its 500 is followed by a second POST that succeeds.
        // Every other case fails or succeeds on its single attempt.
        ManifestServiceManager::setNumNetworkRetries(QByteArray(c.path) == "/one-retry" ? 1 : 0);
        // A one-second timeout lets the silent case end quickly, and the others keep the long
        // default so that slowness cannot fail them.
        ManifestServiceManager::setTimeoutSeconds(QByteArray(c.path) == "/silent" ? 1 : 300);
        auto manager = exchange(c.path);
        waitForTheEnd(*manager, manager->record);

        EXPECT_EQ(manager->record.processed, QList<bool>{c.ok});
        EXPECT_EQ(requestsTo(c.path).size(), c.attempts);
        if (c.error.isEmpty())
        {
            EXPECT_TRUE(manager->record.uploadErrors.isEmpty()) << manager->record.uploadErrors.join('|').toStdString();
        }
        else
        {
            ASSERT_EQ(manager->record.uploadErrors.size(), 1);
            const QString got = manager->record.uploadErrors.first();
            if (c.error.endsWith(QLatin1String("...")))
                EXPECT_TRUE(got.startsWith(c.error.chopped(3))) << got.toStdString();
            else
                EXPECT_EQ(got, c.error);
            // Every failing reply must also reach the completion check's error line, not only the
            // uploadError signal.
            EXPECT_TRUE(log.contains(QStringLiteral("ManifestServiceManager::checkComplete"),
                                     QStringLiteral("Manifest processing COMPLETE: ERROR")));
        }
        // Reports from an upload failure carry the MUID and no info. Download failures further
        // down are expected to carry info.
        EXPECT_EQ(errors.types(), c.reports);
        for (const ErrorReports::Report& report : errors.reports)
        {
            EXPECT_EQ(report.muid, MUID);
            EXPECT_TRUE(report.info.isEmpty());
        }
        // None of these replies lists a file that is acted on, so nothing may be deleted, not even
        // the DELETE behind the negative identifier.
        EXPECT_TRUE(manager->deleted.isEmpty());
    }
}

// A service answering with megabytes that are no JSON: the log file gets the start of the reply
// and how much was left out, not the reply itself once for every line that names it.
namespace
{
class ManifestExchangeLogFile : public ManifestExchangeTest
{
protected:
    // One exchange, answered first by aReply, with the program's own log file open in a folder
    // of the test's; what it wrote to the log is in `written` afterwards.
    std::unique_ptr<RecordingExchange> runLogged(const Reply& aReply)
    {
        // The folder and the log file in it exist only while runLogged runs. The log is closed and
        // read back before the folder is removed.
        QTemporaryDir folder;
        EXPECT_TRUE(folder.isValid() && Logger::Open(folder.path()));
        QFile file(QDir(folder.path()).filePath(QStringLiteral("Log.txt")));
        // Reading starts from the size seen right after Open, so only what this exchange wrote
        // lands in written.
        const qint64 before = file.size();
        // No retries, so the one queued reply is the only answer and the exchange fails on it.
        server.enqueueFor("/manifest", aReply);
        ManifestServiceManager::setNumNetworkRetries(0);
        auto manager = exchange("/manifest");
        waitForTheEnd(*manager, manager->record);
        Logger::Close();
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(before);
        written = file.readAll();
        return manager;
    }

    QByteArray written;
};
}  // namespace

TEST_F(ManifestExchangeLogFile, AHugeReplyThatIsNoJsonReachesItCutShort)
{
    // The body is 8 MiB of x between the tags, 8388621 bytes in all. That is far more than the
    // limit of 3 excerpts checked below.
    const QByteArray body = "<html>" + QByteArray(8 * 1024 * 1024, 'x') + "</html>";
    auto manager = runLogged(Reply::ok(body, "text/html"));

    EXPECT_EQ(manager->record.processed, QList<bool>{false});
    // Two excerpts and the exchange's own short lines.
    EXPECT_LT(written.size(), 3 * Logger::EXCERPT_BYTES);
    const QString text = QString::fromUtf8(written);
    const QString start = QStringLiteral("<html>xxxxxxxx");
    // The marker states how much of the body was cut, the body's size minus one excerpt. It is
    // expected in exactly two places: after the logged response and after the logged JSON error.
    const QString leftOut = QStringLiteral("... (%1 more bytes not logged)").arg(body.size() - Logger::EXCERPT_BYTES);
    for (const QString& line : {QStringLiteral("Response: ") + start, QStringLiteral("Invalid JSON reply: ") + start})
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    EXPECT_EQ(text.count(leftOut), 2) << text.left(400).toStdString();
    // The owner logs the error again: it gets the same excerpt.
    ASSERT_EQ(manager->record.uploadErrors.size(), 1);
    EXPECT_TRUE(manager->record.uploadErrors.first().startsWith(QStringLiteral("Invalid JSON reply: ") + start));
    // The uploadError text is cut the same way, so an owner that logs it again adds one more
    // excerpt of the same size, not the whole body.
    EXPECT_TRUE(manager->record.uploadErrors.first().endsWith(leftOut));
}

TEST_F(ManifestExchangeLogFile, HugeFieldsOfAReplyReachItCutShort)
{
    // An action no one knows and an address that names no file of ours, each of 1 MiB.
    const QByteArray huge(1024 * 1024, 'x');
    // The address has a 1 MiB last segment under /files/. Nothing is queued there, and the sum
    // check cannot pass, so the exchange fails.
    const QString hugeUrl = server.url(QStringLiteral("/files/")) + QString::fromLatin1(huge);
    auto manager = runLogged(Reply::json(reply("m1", {entry("16", huge), entry("17", "DOWNLOAD", hugeUrl)})));

    EXPECT_EQ(manager->record.processed, QList<bool>{false});
    // The reply, the action three times, the address and its sum once each, and short lines.
    EXPECT_LT(written.size(), 8 * Logger::EXCERPT_BYTES);
}

TEST_F(ManifestExchangeTest, PollsFollowTheRepliesAndTheirEtaSeconds)
{
    // etaSeconds 0 polls at once; a reply without it keeps the delay; POLL always polls again.
    server.enqueueFor("/manifest", Reply::json(reply("m1", {entry("16", "POLL")}, "0")));
    server.enqueueFor("/manifest/m1", Reply::json(reply("m1", {entry("16", "POLL")})));
    // A POLL entry polls again even when it carries an address.
    server.enqueueFor("/manifest/m1", Reply::json(reply("m1", {entry("16", "POLL", QStringLiteral("u"))})));
    // RETAIN ends the polling, and the exchange succeeds after three GETs.
    server.enqueueFor("/manifest/m1", Reply::json(reply("m1", {entry("16", "RETAIN")})));
    auto manager = exchange("/manifest");
    waitForTheEnd(*manager, manager->record);
    EXPECT_EQ(manager->record.processed, QList<bool>{true});

    QList<QByteArray> seen;
    for (const LocalHttpServer::Request& request : server.requests())
        seen << request.method + ' ' + request.path;
    // Polls are GETs to the posted address plus "/" and the manifest id, after the single POST.
    EXPECT_EQ(seen, (QList<QByteArray>{"POST /manifest", "GET /manifest/m1", "GET /manifest/m1", "GET /manifest/m1"}));
    EXPECT_EQ(logged("ManifestServiceManager::onManifestReply").filter(QStringLiteral("Polling")),
              repeated(QStringLiteral("Polling => GET manifest in 0 seconds"), 3));
    EXPECT_EQ(logged("ManifestServiceManager::onPollManifest"), repeated(QStringLiteral("Poll Manifest"), 3));

    // The next exchange starts at the poll gap again, whatever the last one's replies said.
    server.enqueueFor("/manifest", Reply::json(reply("m2", {entry("16", "POLL")})));
    // The same object starts a second exchange. Its reply has no etaSeconds, and the delay logged
    // is the 30-second poll gap again, not the 0 of the run before.
    manager->start(&config, "MANIFEST");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.contains(QStringLiteral("ManifestServiceManager::onManifestReply"),
                                QStringLiteral("Polling => GET manifest in 30 seconds"));
        },
        WAIT_MS));
    // Releasing the manager here stops the poll due in 30 seconds, so it never reaches the server.
    manager.reset();

    // The id from the server stays one segment of the poll's address.
    ManifestServiceManager::setPollGapSeconds(0);
    server.enqueueFor("/manifest", Reply::json(reply("m/3?x", {entry("16", "POLL")})));
    // The id is percent-encoded as one path segment: "/" becomes %2F and "?" becomes %3F. It must
    // not open a new segment or a query.
    server.enqueueFor("/manifest/m%2F3%3Fx", Reply::json(reply("m/3?x")));
    auto next = exchange("/manifest");
    waitForTheEnd(*next, next->record);
    EXPECT_EQ(next->record.processed, QList<bool>{true});
    EXPECT_EQ(server.requests().last().path, QByteArray("/manifest/m%2F3%3Fx"));

    // A delay below zero polls at once rather than never.
    server.enqueueFor("/manifest", Reply::json(reply("m4", {entry("16", "POLL")}, "-5")));
    server.enqueueFor("/manifest/m4", Reply::json(reply("m4")));
    auto last = exchange("/manifest");
    waitForTheEnd(*last, last->record);
    EXPECT_EQ(last->record.processed, QList<bool>{true});
    EXPECT_EQ(server.requests().last().path, QByteArray("/manifest/m4"));
}

TEST_F(ManifestExchangeTest, APollForAnotherManifestActsOnNothing)
{
    server.enqueueFor("/manifest", Reply::json(reply("m1", {entry("16", "POLL")}, "0")));
    // The poll's reply names m2 and lists a DELETE. The exchange must fail on the id mismatch, and
    // the DELETE must not be carried out.
    const QByteArray other = reply("m2", {entry("32", "DELETE")});
    server.enqueueFor("/manifest/m1", Reply::json(other));
    auto manager = exchange("/manifest");
    waitForTheEnd(*manager, manager->record);
    EXPECT_EQ(manager->record.processed, QList<bool>{false});
    EXPECT_EQ(manager->record.uploadErrors,
              QStringList{QStringLiteral("Wrong manifestId. Expected m1. reply: ") + QString::fromUtf8(other)});
    EXPECT_TRUE(manager->deleted.isEmpty());
}

// Which entries of a poll's reply are acted on, after what the exchange's first reply did.
TEST_F(ManifestExchangeTest, AListedFileIsActedOnAgainOnlyWhenItsActionOrAddressChanged)
{
    // Port 1 addresses are never fetched. Only DELETE, POLL, RETAIN and unknown actions appear, so
    // only the address comparison is tested.
    const QString u1 = QStringLiteral("http://127.0.0.1:1/files/u1");
    const QString u2 = QStringLiteral("http://127.0.0.1:1/files/u2");
    const struct
    {
        const char* name;
        QByteArray earlier;  // the entry of file 0xaa in the first reply, if any
        QByteArray later;  // its entry in the poll's reply
        QStringList logged;  // what the poll's reply logged for it
        // deletions counts onDeleteFile calls for 0x000000aa over both replies. A DELETE in the
        // first reply gives one, and a second comes only when the poll acts again, as in "a
        // changed address".
        int deletions;  // over both replies
        // polls is the number of GETs. "POLL again" makes 2, because the repeated POLL asks once
        // more and the default reply then ends it.
        int polls;
    } cases[] = {
        {"first listed in a poll",
         {},
         entry("170", "DELETE", u1),
         {QStringLiteral("..First process of file => do DELETE")},
         1,
         1},
        {"the same action and address",
         entry("170", "DELETE", u1),
         entry("170", "DELETE", u1),
         {QStringLiteral("..Nothing to do for file")},
         1,
         1},
        {"another action",
         entry("170", "UPLOAD", u1),
         entry("170", "DELETE", u1),
         {QStringLiteral("..Prev was UPLOAD => do DELETE")},
         1,
         1},
        {"a changed address",
         entry("170", "DELETE", u1),
         entry("170", "DELETE", u2),
         {QStringLiteral("..Url has changed from previous")},
         2,
         1},
        {"an address now empty",
         entry("170", "DELETE", u1),
         entry("170", "DELETE"),
         {QStringLiteral("..Nothing to do for file")},
         1,
         1},
        {"an address empty before",
         entry("170", "DELETE"),
         entry("170", "DELETE", u2),
         {QStringLiteral("..Nothing to do for file")},
         1,
         1},
        {"POLL again", entry("170", "POLL"), entry("170", "POLL"), {QStringLiteral("..Always do POLLING")}, 0, 2},
        {"RETAIN again",
         entry("170", "RETAIN"),
         entry("170", "RETAIN"),
         {QStringLiteral("..Nothing to do for file")},
         0,
         1},
        // An unknown action is recorded like any other.
        {"an unknown action again",
         entry("170", "FETCH"),
         entry("170", "FETCH"),
         {QStringLiteral("..Nothing to do for file")},
         0,
         1},
        {"an unknown action after another",
         entry("170", "RETAIN"),
         entry("170", "FETCH"),
         {QStringLiteral("..Prev was RETAIN => do FETCH"), QStringLiteral("Unknown action FETCH")},
         0,
         1},
        {"lower case",
         entry("170", "DELETE"),
         entry("170", "delete"),
         {QStringLiteral("..Prev was DELETE => do delete"), QStringLiteral("Unknown action delete")},
         1,
         1},
    };
    // Polls the exchange's first reply asks for are answered by the case; later ones end it.
    server.setDefaultReply(Reply::json(reply("m1")));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own path, made from its name with hyphens, so the replies queued for
        // one case cannot answer another.
        const QByteArray path = QByteArray("/case/") + QByteArray(c.name).replace(' ', '-');
        // The first reply always holds a POLL for 187 with etaSeconds 0, which makes one poll
        // certain. The case's earlier entry is put first so that it is files[0], like the later
        // one.
        QList<QByteArray> first{entry("187", "POLL")};
        if (!c.earlier.isEmpty())
            first.prepend(c.earlier);
        server.enqueueFor(path, Reply::json(reply("m1", first, "0")));
        server.enqueueFor(path + "/m1", Reply::json(reply("m1", {c.later})));
        const int before = logged("ManifestServiceManager::processFiles").size();
        auto manager = exchange(path);
        waitForTheEnd(*manager, manager->record);
        EXPECT_EQ(manager->record.processed, QList<bool>{true});
        EXPECT_EQ(manager->deleted, repeated(QStringLiteral("0x000000aa"), c.deletions));
        EXPECT_EQ(requestsTo(path + "/m1").size(), c.polls);

        const QStringList lines = logged("ManifestServiceManager::processFiles", before);
        // With an earlier entry, files[0] is logged for both replies. The last such line belongs
        // to the poll, and the lines after it are what the poll logged for the file.
        int last = -1;
        for (int i = 0; i < lines.size(); ++i)
        {
            if (lines[i].startsWith(QLatin1String("files[0] = 0x000000aa action ")))
                last = i;
        }
        ASSERT_GE(last, 0);
        EXPECT_EQ(lines.mid(last + 1), c.logged);
    }
}

// Entries whose identifier is missing are skipped; one of the wrong JSON type ends the list.
TEST_F(ManifestExchangeTest, AnEntryWithoutAUsableIdentifierIsSkippedOrEndsTheList)
{
    // Each entry sits between DELETEs for 1 and 2. A skipped entry lets 2 be deleted, and an entry
    // that breaks parsing stops the list after 1 and fails the exchange.
    const struct
    {
        const char* name;
        QByteArray entry;
        QStringList deleted;
        bool ok;
    } cases[] = {
        {"identifier 0", entry("0", "DELETE"), {"0x00000001", "0x00000002"}, true},
        {"identifier null", entry("null", "DELETE"), {"0x00000001", "0x00000002"}, true},
        {"no identifier", "{\"action\":\"DELETE\"}", {"0x00000001", "0x00000002"}, true},
        {"null entry", "null", {"0x00000001", "0x00000002"}, true},
        {"above 32 bits", entry("4294967296", "DELETE"), {"0x00000001", "0x100000000", "0x00000002"}, true},
        {"a negative identifier", entry("-1", "DELETE"), {"0x00000001"}, false},
        {"an identifier as text", entry("\"0x10\"", "DELETE"), {"0x00000001"}, false},
        {"an entry that is a number", "5", {"0x00000001"}, false},
        {"an action that is a list", "{\"fileIdentifier\":3,\"action\":[]}", {"0x00000001"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/entry/") + QByteArray(c.name).replace(' ', '-');
        server.enqueueFor(path, Reply::json(reply("m1", {entry("1", "DELETE"), c.entry, entry("2", "DELETE")})));
        const int before = log.texts(QStringLiteral("ManifestServiceManager::processFiles")).size();
        auto manager = exchange(path);
        waitForTheEnd(*manager, manager->record);
        EXPECT_EQ(manager->record.processed, QList<bool>{c.ok});
        EXPECT_EQ(manager->deleted, c.deleted);
        // Only the cases that skip have ok set and exactly two deletions. "above 32 bits" deletes
        // three, so it must log no skip line.
        const bool skipped = c.ok && c.deleted.size() == 2;
        EXPECT_EQ(logged("ManifestServiceManager::processFiles", before)
                      .contains(QStringLiteral("Missing/Invalid fileIdentifier")),
                  skipped);
        if (c.ok)
        {
            EXPECT_TRUE(manager->record.uploadErrors.isEmpty());
        }
        else
        {
            ASSERT_EQ(manager->record.uploadErrors.size(), 1);
            EXPECT_TRUE(manager->record.uploadErrors.first().startsWith(QLatin1String("Parse Exception ")));
        }
    }
}

// Each way one download ends, and what it does to the exchange.
TEST_F(ManifestExchangeTest, ADownloadIsHandedOverOnlyWithItsSum)
{
    // The TLS server's certificate is not accepted by the download, and its count of failed
    // handshakes must end at exactly 1.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();
    const QByteArray contents = "golf course 17";
    const QString sum = QString::fromLatin1(md5Hex(contents));
    // One-second timeout and no retries, so the silent case ends after about a second with one
    // request.
    giveUpQuickly();
    // Identifier 11534353 is 0x00b00011. The sum must be the address's last path segment, in
    // lower-case hex, and must match the bytes received.
    const struct
    {
        const char* name;
        QString url;
        Reply served;  // at the address, when it is the local server's
        bool handedOver;
        QString error;  // the downloadError, or its start when it ends in "..."
        QList<int> reports;
    } cases[] = {
        {"its sum", server.url("/a/" + sum), Reply::ok(contents), true, QString(), {}},
        {"another sum",
         server.url("/b/" + QString::fromLatin1(md5Hex("other"))),
         Reply::ok(contents),
         false,
         QStringLiteral("Download of 0x00b00011 MD5 sum incorrect"),
         {}},
        {"its sum in upper case",
         server.url("/c/" + sum.toUpper()),
         Reply::ok(contents),
         false,
         QStringLiteral("Download of 0x00b00011 MD5 sum incorrect"),
         {}},
        {"a query after its sum",
         server.url("/d/" + sum + "?v=1"),
         Reply::ok(contents),
         false,
         QStringLiteral("Download of 0x00b00011 MD5 sum incorrect"),
         {}},
        {"not found",
         server.url("/e/" + sum),
         Reply::withStatus(404),
         false,
         QStringLiteral("Download 0x00b00011. Failed ..."),
         {18}},
        {"silence", server.url("/f/" + sum), Reply::silence(), false, QStringLiteral("Request timeout"), {}},
        // Both would pass the sum: only a 2xx answer with a body is a file.
        {"a redirect carrying the file",
         server.url("/h/" + sum),
         Reply::withStatus(302, contents),
         false,
         QStringLiteral("Download 0x00b00011. Failed HTTP status 302"),
         {}},
        {"an empty body under its sum",
         server.url("/i/" + QString::fromLatin1(md5Hex(QByteArray()))),
         Reply::ok(QByteArray()),
         false,
         QStringLiteral("Download 0x00b00011. Failed empty body"),
         {}},
        {"an untrusted certificate",
         tls.url("/g/" + sum),
         Reply(),
         false,
         QStringLiteral("Download 0x00b00011. Failed ..."),
         {19}},
        // Nothing to fetch is no failure.
        {"no address", QString(), Reply(), false, QString(), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        errors.reports.clear();
        // path() leaves out the query, so "/d/<sum>?v=1" is served at /d/<sum>. The mismatch then
        // comes from the query alone, not from a missing reply.
        const QByteArray filePath = QUrl(c.url).path(QUrl::FullyEncoded).toLatin1();
        // Only addresses on the local server get a reply queued. The TLS and empty-address cases
        // have nothing to serve.
        if (!c.url.isEmpty() && c.url.startsWith(server.url()))
            server.enqueueFor(filePath, c.served);
        const QByteArray path = QByteArray("/download/") + QByteArray(c.name).replace(' ', '-');
        server.enqueueFor(path, Reply::json(reply("m1", {entry("11534353", "DOWNLOAD", c.url)})));
        auto manager = exchange(path);
        waitForTheEnd(*manager, manager->record);

        // A failed download fails the whole exchange, but an entry without an address is no
        // failure, and the exchange succeeds.
        const bool failed = !c.handedOver && !c.url.isEmpty();
        EXPECT_EQ(manager->record.processed, QList<bool>{!failed});
        if (c.handedOver)
        {
            ASSERT_EQ(manager->downloaded.size(), 1);
            EXPECT_EQ(manager->downloaded[0].first, QStringLiteral("0x00b00011"));
            EXPECT_EQ(manager->downloaded[0].second, contents);
        }
        else
        {
            EXPECT_TRUE(manager->downloaded.isEmpty());
        }
        if (c.error.isEmpty())
        {
            EXPECT_TRUE(manager->record.downloadErrors.isEmpty());
        }
        else
        {
            ASSERT_EQ(manager->record.downloadErrors.size(), 1);
            const QString got = manager->record.downloadErrors.first();
            if (c.error.endsWith(QLatin1String("...")))
                EXPECT_TRUE(got.startsWith(c.error.chopped(3))) << got.toStdString();
            else
                EXPECT_EQ(got, c.error);
        }
        EXPECT_EQ(errors.types(), c.reports);
        for (const ErrorReports::Report& report : errors.reports)
            EXPECT_FALSE(report.info.isEmpty());
        EXPECT_TRUE(manager->record.uploadErrors.isEmpty());
    }
    EXPECT_EQ(tls.failedHandshakes(), 1);
    // The upper-case case logs the address's sum first and the computed sum second.
    EXPECT_TRUE(log.contains(QStringLiteral("ManifestServiceManager::onDownloadReply"),
                             QStringLiteral("MD5 ERROR: %1 != %2").arg(sum.toUpper(), sum)));
    EXPECT_TRUE(
        log.contains(QStringLiteral("ManifestServiceManager::downloadFile"), QStringLiteral("ERROR: Empty URL")));
}

// A reply that fails while downloads run is polled again; the exchange ends after them.
TEST_F(ManifestExchangeTest, AnErrorWhileDownloadsRunPollsAgainAndEndsAfterThem)
{
    // A separate file server answers nothing, so the download stays open until that server is
    // destroyed.
    auto files = std::make_unique<LocalHttpServer>();
    ASSERT_TRUE(files->start());
    files->setDefaultReply(Reply::silence());
    const QString url = files->url("/files/" + QString::fromLatin1(md5Hex("never")));
    ManifestServiceManager::setNumNetworkRetries(0);
    server.enqueueFor("/manifest", Reply::json(reply("m1", {entry("64", "DOWNLOAD", url), entry("65", "POLL")}, "0")));
    // The first poll gets a 500, and with retries at 0 the second GET is a new poll, not a retry.
    // Its reply with no files ends the polling.
    server.enqueueFor("/manifest/m1", Reply::withStatus(500));
    server.enqueueFor("/manifest/m1", Reply::json(reply("m1")));
    auto manager = exchange("/manifest");

    // The progress signal marks the point where the polling is over and only the download is still
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->record.progress.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(requestsTo("/manifest/m1").size(), 2);
    ASSERT_EQ(manager->record.uploadErrors.size(), 1);
    EXPECT_TRUE(manager->record.uploadErrors.first().contains(QLatin1String("500")))
        << manager->record.uploadErrors.first().toStdString();
    // The poll's 500 raises one report, yet the exchange neither succeeds nor fails while a
    // download remains.
    EXPECT_EQ(errors.types(), QList<int>{18});
    EXPECT_TRUE(log.contains(QStringLiteral("ManifestServiceManager::onManifestReply"),
                             QStringLiteral("Manifest sending failed: Waiting for 1 downloads")));
    EXPECT_EQ(manager->record.progress, QList<int>{1});
    EXPECT_TRUE(manager->record.processed.isEmpty());
    EXPECT_TRUE(manager->isUploadActive());

    // The file server goes away: the download fails, and with it the exchange.
    files.reset();
    waitForTheEnd(*manager, manager->record);
    EXPECT_EQ(manager->record.processed, QList<bool>{false});
    ASSERT_EQ(manager->record.downloadErrors.size(), 1);
    EXPECT_TRUE(manager->record.downloadErrors.first().startsWith(QLatin1String("Download 0x00000040. Failed ")));
}

TEST_F(ManifestExchangeTest, AnExchangeReleasedWhileItRunsTakesItsRequestsAlong)
{
    LocalHttpServer files;
    ASSERT_TRUE(files.start());
    files.setDefaultReply(Reply::silence());
    const struct
    {
        const char* name;
        // With no files, the post is answered with silence and stays in flight. With two, both
        // downloads to the silent file server stay open.
        QList<QByteArray> files;  // in the reply to the post; none: the post gets no answer
        int requests;
    } cases[] = {
        {"the post in flight", {}, 1},
        {"downloads running",
         {entry("1", "DOWNLOAD", files.url("/one/x")), entry("2", "DOWNLOAD", files.url("/two/y"))},
         2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("/release/") + QByteArray(c.name).replace(' ', '-');
        server.enqueueFor(path, c.files.isEmpty() ? Reply::silence() : Reply::json(reply("m1", c.files)));
        const int filesBefore = files.requests().size();
        const int before = server.requests().size();
        auto manager = exchange(path);
        // A second Record is attached after start. It outlives the manager and shows that nothing
        // is emitted while the exchange is torn down.
        Record record;
        record.attach(manager.get());
        if (c.files.isEmpty())
            ASSERT_TRUE(server.waitForRequests(before + 1, WAIT_MS));
        else
            ASSERT_TRUE(files.waitForRequests(filesBefore + c.requests, WAIT_MS));
        // Requests are looked for among all descendants, and only those not yet done are kept.
        // QPointer turns null once a request is deleted.
        QList<QPointer<QObject>> requests;
        for (INetworkRequest* request : manager->findChildren<INetworkRequest*>())
        {
            if (!request->isDone())
                requests << request;
        }
        ASSERT_EQ(requests.size(), c.requests);

        // Releasing the manager must delete every open request, with no result, no download error
        // and no report on the way.
        manager.reset();
        for (const QPointer<QObject>& request : requests)
            EXPECT_TRUE(waitForDeletion(request, WAIT_MS));
        EXPECT_TRUE(record.processed.isEmpty());
        EXPECT_TRUE(record.downloadErrors.isEmpty());
        EXPECT_TRUE(errors.reports.isEmpty());
    }
}
