// The course-summary uploader against a local course service: the golf map files of a good
// exchange, the program's download cache, the deletions it ignores and the exchanges it refuses.
#include "TarrowServices/CourseSummaryUploader.h"

#include "TarrowServices/ManifestDownloadCache.h"

#include "TarrowCore/Preferences.h"

#include "ManifestExchange.h"

#include "support/FormParts.h"

#include <QTemporaryDir>

#include <memory>

using namespace manifest;

namespace
{
using Reply = LocalHttpServer::Reply;
using Payloads = CourseSummaryUploader::GolfMapFiles;

const SessionID WATCH(MUID.toStdWString());

class CourseSummaryUploaderTest : public ExchangeTest
{
protected:
    // The course index points at the local server, and the stored tokens make every POST carry
    // "Basic " followed by base64 of "token:secret".
    void SetUp() override
    {
        ExchangeTest::SetUp();
        ASSERT_TRUE(cacheFolder.isValid());
        config.setServiceUrl(QString::fromLatin1(CSKey::course_index), server.url(QStringLiteral("/courses")));
        prefs.SaveStridelyTokens(QStringLiteral("token"), QStringLiteral("secret"));
        uploader = std::make_unique<CourseSummaryUploader>(WATCH, &cache);
        // Connected after the uploader's own handler, as the window does.
        QObject::connect(uploader.get(), &CourseSummaryUploader::golfMapPayloads, uploader.get(),
                         [this](SessionID id, Payloads files) {
                             EXPECT_EQ(id, WATCH);
                             // Each emission is stored as one payload list and noted in order, so
                             // the tests can check that the payloads come before the processed
                             // result.
                             payloads << files;
                             order << QStringLiteral("payloads");
                         });
        // Record collects the processed results and the download errors that waitForTheEnd waits
        // on.
        result.attach(uploader.get());
        QObject::connect(uploader.get(), &ManifestServiceManager::manifestProcessed, uploader.get(),
                         [this](SessionID, bool) { order << QStringLiteral("processed"); });
    }

    static QStringList idsOf(const Payloads& aFiles)
    {
        QStringList ids;
        for (const CourseSummaryUploader::GolfMapFile& file : aFiles)
            ids << file.fileId;
        return ids;
    }

    // The folder is declared before the cache because members are built in declaration order and
    // the cache is constructed from the folder's path.
    QTemporaryDir cacheFolder;
    ManifestDownloadCache cache{cacheFolder.path()};
    Preferences prefs{WATCH};
    std::unique_ptr<CourseSummaryUploader> uploader;
    Record result;
    QList<Payloads> payloads;
    QStringList order;
};
}

TEST_F(CourseSummaryUploaderTest, WithoutTheMakersServiceNothingIsSent)
{
    // With the exporter disabled, the upload ends at once with a false result and sends no request
    // to the server.
    prefs.DisableExporter(9);
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    EXPECT_EQ(result.processed, QList<bool>{false});
    EXPECT_TRUE(payloads.isEmpty());
    EXPECT_FALSE(uploader->isUploadActive());
    EXPECT_TRUE(log.contains(QStringLiteral("CourseSummaryUploader::onUploadCourseSummary"),
                             QStringLiteral("No Stridely => done")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CourseSummaryUploaderTest, AGoodExchangeHandsOverItsFilesBeforeItsResult)
{
    const QByteArray mapA = "map A";
    const QByteArray mapB = "map B";
    const struct
    {
        const char* name;
        QByteArray summary;
        QList<QByteArray> files;
        QList<QPair<QString, QByteArray>> expected;
    } cases[] = {
        {"no files", "SUMMARY", {}, {}},
        {"a global update", QByteArray(), {entry("11534353", "DOWNLOAD", serve(server, mapA))}, {{"0x00b00011", mapA}}},
        // Deletions are not the course service's to ask for.
        {"a deletion among the files",
         "SUMMARY",
         {entry("11534336", "DELETE"), entry("11534354", "DOWNLOAD", serve(server, mapB))},
         {{"0x00b00012", mapB}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        payloads.clear();
        order.clear();
        result.processed.clear();
        // Each case queues its own course reply, and the shared lists are cleared, so every case
        // checks a single exchange.
        server.enqueueFor("/courses", Reply::json(reply("c1", c.files)));
        uploader->onUploadCourseSummary(&config, &prefs, c.summary);
        waitForTheEnd(*uploader, result);
        EXPECT_EQ(result.processed, QList<bool>{true});
        EXPECT_EQ(order, (QStringList{QStringLiteral("payloads"), QStringLiteral("processed")}));
        ASSERT_EQ(payloads.size(), 1);
        ASSERT_EQ(payloads[0].size(), c.expected.size());
        for (int i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(payloads[0][i].fileId, c.expected[i].first);
            EXPECT_EQ(payloads[0][i].contents, c.expected[i].second);
        }
        // The POST comes before the file downloads. With one expected file it is the second
        // request from the end, at index size - 2; with none it is the last one. Deletions
        // download nothing.
        const LocalHttpServer::Request& post = server.requests().at(server.requests().size() - 1 - c.expected.size());
        EXPECT_EQ(post.path, QByteArray("/courses"));
        EXPECT_EQ(post.header("Authorization"), "Basic " + QByteArray("token:secret").toBase64());
        // The global-update case has an empty summary and sends a POST with an empty body instead
        // of a form.
        if (c.summary.isEmpty())
            EXPECT_TRUE(post.body.isEmpty());
        else
            EXPECT_EQ(formParts(post).at(0).body, c.summary);
        EXPECT_TRUE(log.contains(QStringLiteral("CourseSummaryUploader::onCourseSummaryProcessed"),
                                 QStringLiteral("Processed OK => emit %1 payloads").arg(c.expected.size())));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("CourseSummaryUploader::onDeleteFile"),
                             QStringLiteral("ERROR! Got DELETE for file 0x00b00000")));
}

// A cached address is handed over without a request and without a sum check; an empty cache
// file counts as not cached.
TEST_F(CourseSummaryUploaderTest, CachedFilesComeWithoutARequest)
{
    // The address's last part is no sum of the cached bytes, yet they are handed over, so cached
    // bytes are not checked against it.
    const QString cached = server.url(QStringLiteral("/files/not-a-sum"));
    ASSERT_TRUE(cache.put(cached, "cached map"));
    const QByteArray fresh = "fresh map";
    const QString emptyInCache = serve(server, fresh);
    // An empty cache entry counts as a miss: the file is downloaded, and the cache then holds the
    // fresh bytes.
    ASSERT_TRUE(cache.put(emptyInCache, QByteArray()));
    server.enqueueFor("/courses", Reply::json(reply("c1", {entry("11534353", "DOWNLOAD", emptyInCache),
                                                           entry("11534354", "DOWNLOAD", cached)})));
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{true});
    ASSERT_EQ(payloads.size(), 1);
    // The cached file is handed over first, even though the reply lists it second.
    EXPECT_EQ(idsOf(payloads[0]), (QStringList{QStringLiteral("0x00b00012"), QStringLiteral("0x00b00011")}));
    EXPECT_EQ(payloads[0][0].contents, QByteArray("cached map"));
    EXPECT_EQ(payloads[0][1].contents, fresh);
    EXPECT_TRUE(requestsTo("/files/not-a-sum").isEmpty());
    QByteArray stored;
    EXPECT_TRUE(cache.get(emptyInCache, stored));
    EXPECT_EQ(stored, fresh);
}

// Queued entries that the cache serves start no request: the rest of the queue still runs.
TEST_F(CourseSummaryUploaderTest, CacheHitsTakenFromTheQueueLetTheExchangeEnd)
{
    // With one download at a time, three entries on the same address wait in the queue; the cache,
    // filled by the first download, serves the other two.
    ManifestServiceManager::setMaxActiveDownloads(1);
    const QByteArray map = "shared map";
    const QString url = serve(server, map);
    const QByteArray other = "other map";
    server.enqueueFor("/courses",
                      Reply::json(reply("c1", {entry("11534353", "DOWNLOAD", url), entry("11534354", "DOWNLOAD", url),
                                               entry("11534355", "DOWNLOAD", url),
                                               entry("11534356", "DOWNLOAD", serve(server, other))})));
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{true});
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(idsOf(payloads[0]), (QStringList{QStringLiteral("0x00b00011"), QStringLiteral("0x00b00012"),
                                               QStringLiteral("0x00b00013"), QStringLiteral("0x00b00014")}));
    EXPECT_EQ(payloads[0][2].contents, map);
    EXPECT_EQ(payloads[0][3].contents, other);
    // The shared address is fetched only once for its three entries.
    EXPECT_EQ(requestsTo("/files/" + md5Hex(map)).size(), 1);
}

TEST_F(CourseSummaryUploaderTest, AFailedExchangeHandsOverNothingAndTheNextStartsAfresh)
{
    const QByteArray good = "good map";
    server.enqueueFor("/courses",
                      Reply::json(reply("c1", {entry("11534353", "DOWNLOAD", serve(server, good)),
                                               entry("11534354", "DOWNLOAD",
                                                     server.url(QStringLiteral("/files/") + md5Hex("promised")))})));
    server.enqueueFor("/files/" + md5Hex("promised"), Reply::ok("delivered"));
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    // A second start while one runs is refused.
    uploader->onUploadCourseSummary(&config, &prefs, "OTHER");
    EXPECT_TRUE(log.contains(QStringLiteral("CourseSummaryUploader::onUploadCourseSummary"),
                             QStringLiteral("Course Summary processing already in progress")));
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{false});
    EXPECT_TRUE(payloads.isEmpty());
    // The refused second start sent no course request of its own.
    EXPECT_EQ(requestsTo("/courses").size(), 1);

    // What the failed exchange collected is not handed over with the next one.
    result.processed.clear();
    // Reply "c2" lists no files, so the exchange hands over an empty list, with nothing left over
    // from the failed one.
    server.enqueueFor("/courses", Reply::json(reply("c2")));
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{true});
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_TRUE(payloads[0].isEmpty());
}

// A redirect carrying the map and an empty body match the sums in their addresses, yet neither is
// handed over nor kept in the cache: the next exchange fetches both again.
TEST_F(CourseSummaryUploaderTest, ARedirectOrAnEmptyBodyIsNeitherHandedOverNorCached)
{
    const QByteArray map = "map A";
    const QByteArray mapPath = "/files/" + md5Hex(map);
    const QString mapUrl = server.url(QString::fromLatin1(mapPath));
    const QByteArray emptyPath = "/files/" + md5Hex(QByteArray());
    const QString emptyUrl = server.url(QString::fromLatin1(emptyPath));
    Reply redirect = Reply::redirect(302, "/files/elsewhere");
    // The redirect's body is the map itself, which would pass the sum check if redirects were
    // accepted.
    redirect.body = map;
    server.enqueueFor(mapPath, redirect);
    server.enqueueFor(emptyPath, Reply::ok(QByteArray(), "application/octet-stream"));
    const Reply listing = Reply::json(
        reply("c1", {entry("11534353", "DOWNLOAD", mapUrl), entry("11534354", "DOWNLOAD", emptyUrl)}));
    server.enqueueFor("/courses", listing);
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{false});
    // One download error each for the redirect and the empty body.
    EXPECT_EQ(result.downloadErrors.size(), 2);
    EXPECT_TRUE(payloads.isEmpty());
    EXPECT_FALSE(cache.contains(mapUrl));
    EXPECT_FALSE(cache.contains(emptyUrl));

    result.processed.clear();
    // On the second exchange the map arrives normally and is cached; the empty body is still
    // refused, so the result stays false and both addresses are requested a second time.
    server.enqueueFor(mapPath, Reply::ok(map, "application/octet-stream"));
    server.enqueueFor(emptyPath, Reply::ok(QByteArray(), "application/octet-stream"));
    server.enqueueFor("/courses", listing);
    uploader->onUploadCourseSummary(&config, &prefs, "SUMMARY");
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{false});
    EXPECT_EQ(requestsTo(mapPath).size(), 2);
    EXPECT_EQ(requestsTo(emptyPath).size(), 2);
    QByteArray stored;
    EXPECT_TRUE(cache.get(mapUrl, stored));
    EXPECT_EQ(stored, map);
    EXPECT_FALSE(cache.contains(emptyUrl));
}
