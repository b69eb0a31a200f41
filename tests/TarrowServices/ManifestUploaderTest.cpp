// The manifest uploader: the manifest's own checksum, damaged manifests read again from an
// emulated watch a few times over the uploader's life, a reply carried out on the watch with at
// most five downloads at once, and the watch's token pair sent only where secrets may go.
#include "TarrowServices/ManifestUploader.h"

#include "TarrowCore/Preferences.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include "ManifestExchange.h"

#include "support/EmulatedWatchFolder.h"
#include "support/OutsideProxy.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

using namespace manifest;

namespace
{
using Reply = LocalHttpServer::Reply;

// The watch file the uploader checks; the tests write it into the emulated folder under this name
// and match 'read' events against it.
const QString MANIFEST_FILE = QStringLiteral("0x00020005");
// The session manager serves watches of this prefix from the emulated folder.
const QString WATCH_MUID = QStringLiteral("SYSTEST_MANIFEST_1");

// Each integer is cut to one byte, so checksum cases can spell out exact words, 0xff bytes
// included, without escaped strings.
QByteArray bytes(std::initializer_list<int> aValues)
{
    QByteArray result;
    for (int value : aValues)
        result.append(static_cast<char>(value));
    return result;
}

// A manifest that passes: its words sum to all ones.
const QByteArray GOOD_MANIFEST = bytes({0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe});

// Joins a real Tether to an emulated watch folder; the relay's session signals for the test's
// watch are kept as text lines in events, so each test can compare what was read, written or
// deleted on the watch.
class ManifestUploaderTest : public ExchangeTest
{
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        ASSERT_TRUE(watches.isValid());
        Tether::registerMetaTypes();
        tether = new Tether(nullptr, QString());
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
        QObject::connect(relay, &TetherSignalRelay::sessionFileReady, relay,
                         [this](const SessionID& id, const QString& file) { record(id, "read " + file); });
        QObject::connect(relay, &TetherSignalRelay::sessionWroteFile, relay,
                         [this](const SessionID& id, const QString& file) { record(id, "write " + file); });
        QObject::connect(relay, &TetherSignalRelay::sessionDeletedFile, relay,
                         [this](const SessionID& id, const QString& file) { record(id, "delete " + file); });
        QObject::connect(relay, &TetherSignalRelay::sessionError, relay, [this](const SessionError& error) {
            record(error.getID(),
                   QStringLiteral("error %1 %2 %3").arg(error.getType()).arg(error.getFileID(), error.getInfoStr()));
        });
        config.setServiceUrl(QString::fromLatin1(CSKey::manifest_upload), server.url(QStringLiteral("/manifest")));
    }

    // The uploader, which was given the tether, goes before it. Posted events and deferred
    // deletions left by the tether are then run before the relay is deleted. The read-retry count
    // is class-wide, so it is put back to its default of 3.
    void TearDown() override
    {
        uploader.reset();
        delete tether;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete relay;
        ManifestUploader::setNumReadRetries(3);
        ExchangeTest::TearDown();
    }

    // Drops events from any other session, so counts such as the three re-reads see only the
    // test's watch.
    void record(const SessionID& aID, const QString& aEvent)
    {
        if (aID == watch)
            events << aEvent;
    }

    // A watch with these files, its session open and its files listed, and a new uploader for it.
    void connectWatch(const QList<QPair<QString, QByteArray>>& aFiles)
    {
        // The files are in the folder before the device is announced, so the first listing already
        // shows them.
        watches.addWatch(WATCH_MUID, 2002);
        for (const auto& file : aFiles)
            watches.writeFile(WATCH_MUID, file.first, file.second);
        // The spy exists before the device is announced, so a device-info signal sent during the
        // call is still counted.
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(watch.getUniqueWString(), 0x1390, 0x7474, 0)));
        ASSERT_TRUE(waitFor(info, 1, WAIT_MS));
        // The session knows the watch's files once it has listed them; it reads some of them then.
        QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
        tether->onReadFiles(watch);
        ASSERT_TRUE(waitFor(listed, 1, WAIT_MS));
        // Counts the listed files the session reads on its own, as FitnessFileInfo::ShouldRead
        // picks them, and waits for that many read events. Clearing events afterwards leaves later
        // expectations seeing only what the uploader causes.
        int reads = 0;
        for (const FitnessFile& file : listed.first().at(1).value<QVector<FitnessFile>>())
            reads += FitnessFileInfo::ShouldRead(FitnessFileInfo::TextToId(file.getName().toStdString())) ? 1 : 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.filter(QStringLiteral("read ")).size() == reads; }, WAIT_MS));
        events.clear();
        // Made last, so the uploader takes the read-retry count in force at this moment; Record
        // then collects its signals.
        uploader = std::make_unique<ManifestUploader>(watch, tether);
        result.attach(uploader.get());
    }

    // The one id shared by the emulated folder, the tether session and Preferences; record()
    // filters on it.
    const SessionID watch{WATCH_MUID.toStdWString()};
    EmulatedWatchFolder watches;
    Tether* tether = nullptr;
    TetherSignalRelay* relay = nullptr;
    // Owned here and reset in TearDown before the tether is deleted.
    std::unique_ptr<ManifestUploader> uploader;
    Record result;
    Preferences prefs{SessionID(WATCH_MUID.toStdWString())};
    // Session events for the watch in arrival order, each as 'read', 'write', 'delete' or 'error'
    // followed by its details.
    QStringList events;
};
}

// Traces: the words 1 and 0 sum to 1, swapped 0x01000000, complemented 0xfeffffff = 4278190079,
// which fails. 0xffffffff + 2 = 0x100000001; the carry folds back to give 2, swapped 0x02000000,
// complemented 0xfdffffff. Empty input and zero words sum to 0 and complement to all ones. Five
// and three bytes are not whole words and give the same fixed failing value.
TEST(ManifestChecksum, WordsAreSummedBigEndianWithEndAroundCarry)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        quint32 checksum;
        bool passes;
    } cases[] = {
        {"words summing to all ones", bytes({0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe}), 0, true},
        {"one and zero", bytes({0, 0, 0, 1, 0, 0, 0, 0}), 4278190079u, false},
        {"empty", QByteArray(), 0xffffffffu, true},
        {"all zero words", QByteArray(8, '\0'), 0xffffffffu, true},
        {"five bytes", bytes({0, 0, 0, 0, 0}), 305419896u, false},
        {"three bytes", bytes({0xff, 0xff, 0xff}), 305419896u, false},
        // Big-endian words; the sum's bytes swapped, then complemented.
        {"one word", bytes({0x12, 0x34, 0x56, 0x78}), 0x87a9cbedu, false},
        // The carry out of 32 bits comes round into the sum.
        {"a carry making all ones", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), 0, true},
        {"a carry", bytes({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2}), 0xfdffffffu, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const quint32 checksum = ManifestUploader::manifestChecksum(c.bytes);
        EXPECT_EQ(checksum, c.checksum);
        // Among these cases only 0 and all ones pass, so both ones'-complement zeros count as a
        // good sum.
        EXPECT_EQ(ManifestUploader::checksumPasses(checksum), c.passes);
    }
}

// The file is read again from the watch, as the window hands each read manifest to the uploader.
TEST_F(ManifestUploaderTest, DamagedManifestsAreReadAgainThreeTimesOverTheUploadersLife)
{
    // Five bytes, not a whole number of words, so the checksum is the fixed failing value of the
    // five-byte checksum case, as the log lines below show.
    const QByteArray damaged = "DAMAG";
    connectWatch({{MANIFEST_FILE, damaged}});
    // Read once, when the uploader was made.
    ManifestUploader::setNumReadRetries(0);
    // Plays the window's part: each time the session reports the manifest read, its contents go
    // back into the uploader, which drives the next check. Setting the count to zero above does
    // not reach this uploader, which still has three re-reads.
    QObject::connect(relay, &TetherSignalRelay::sessionFileReady, relay,
                     [this](const SessionID& id, const QString& file, const QByteArray& contents) {
                         if (id == watch && file == MANIFEST_FILE)
                             uploader->onUploadManifest(&config, &prefs, contents);
                     });

    // Starts the chain: three checks end in RELOAD and a read from the watch, and the fourth logs
    // the error without a reload and reports failure.
    uploader->onUploadManifest(&config, &prefs, damaged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !result.processed.isEmpty(); }, WAIT_MS))
        << events.join('|').toStdString();
    // One failed result for the whole chain, with the upload error 'Checksum invalid'; the checks
    // in between report nothing.
    EXPECT_EQ(result.processed, QList<bool>{false});
    EXPECT_EQ(result.uploadErrors, QStringList{QStringLiteral("Checksum invalid")});
    EXPECT_EQ(events, repeated("read " + MANIFEST_FILE, 3));
    const QString where = QStringLiteral("ManifestUploader::onUploadManifest");
    EXPECT_EQ(log.texts(where).filter(QStringLiteral("Checksum error")),
              repeated(QStringLiteral("Checksum error 305419896 => RELOAD"), 3)
                  << QStringLiteral("Checksum error 305419896"));

    // None left: the next damaged manifest fails at once.
    uploader->onUploadManifest(&config, &prefs, bytes({0, 0, 0, 1, 0, 0, 0, 0}));
    // The new damaged bytes, the words 1 and 0, log checksum 4278190079. No read is started,
    // events stay at three, and no request ever reaches the manifest service.
    EXPECT_EQ(result.processed, (QList<bool>{false, false}));
    EXPECT_EQ(log.texts(where).last(), QStringLiteral("Checksum error 4278190079"));
    EXPECT_FALSE(uploader->isUploadActive());
    EXPECT_EQ(events.size(), 3);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ManifestUploaderTest, TheReplyIsCarriedOutOnTheWatchFiveDownloadsAtATime)
{
    // A good manifest plus an old file that the reply deletes; seven downloads against a limit of
    // five force two of them into the queue.
    connectWatch({{MANIFEST_FILE, GOOD_MANIFEST}, {QStringLiteral("0x00b10001"), "old steps"}});
    QList<QByteArray> files;
    QStringList written;
    // Each entry names file 0x00100000+i by its number in decimal, served by the local server as
    // 'file i'; written holds the matching event text.
    for (int i = 1; i <= 7; ++i)
    {
        const QByteArray contents = "file " + QByteArray::number(i);
        files << entry(QByteArray::number(0x00100000 + i), "DOWNLOAD", serve(server, contents));
        written << QStringLiteral("write 0x0010000%1").arg(i);
    }
    files << entry(QByteArray::number(0x00b10001), "DELETE");
    server.enqueueFor("/manifest", Reply::json(reply("m1", files)));

    uploader->onUploadManifest(&config, &prefs, GOOD_MANIFEST);
    // A second start while one runs changes nothing.
    uploader->onUploadManifest(&config, &prefs, GOOD_MANIFEST);
    // The second call is logged as refused; the single processed result and the single manifest
    // request below show that it started nothing.
    EXPECT_TRUE(log.contains(QStringLiteral("ManifestUploader::onUploadManifest"),
                             QStringLiteral("Manifest processing already in progress")));
    waitForTheEnd(*uploader, result);
    EXPECT_EQ(result.processed, QList<bool>{true});
    EXPECT_EQ(requestsTo("/manifest").size(), 1);
    EXPECT_TRUE(result.uploadErrors.isEmpty());
    EXPECT_TRUE(result.downloadErrors.isEmpty());

    // Five start, two wait; each finished download starts one.
    const QStringList downloads = log.texts(QStringLiteral("ManifestServiceManager::downloadFile"));
    // With 7 downloads and 5 slots, the sixth and seventh are queued as (1) and (2); the active
    // count reaches 5 and never 6.
    EXPECT_EQ(downloads.filter(QStringLiteral("Queue download")),
              (QStringList{QStringLiteral("Queue download (1)"), QStringLiteral("Queue download (2)")}));
    EXPECT_TRUE(downloads.contains(QStringLiteral("5 active downloads")));
    EXPECT_FALSE(downloads.contains(QStringLiteral("6 active downloads")));
    // Each reply that frees a slot starts the head of the queue, logging a count that includes the
    // download being started: 2, then 1.
    EXPECT_EQ(
        log.texts(QStringLiteral("ManifestServiceManager::onDownloadReply")).filter(QStringLiteral("Started queued")),
        (QStringList{QStringLiteral("Started queued download (2 queued)"),
                     QStringLiteral("Started queued download (1 queued)")}));
    // One progress report per download, counting down from 7 to 1.
    EXPECT_EQ(result.progress, (QList<int>{7, 6, 5, 4, 3, 2, 1}));

    // The writes go to the watch as the downloads end; the deletion when the list is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 8; }, WAIT_MS));
    // The deletion must come first. The writes follow the order in which downloads end, which
    // varies, so they are sorted before comparing; single-digit names sort the same way as
    // written.
    QStringList seen = events;
    EXPECT_EQ(seen.takeFirst(), QStringLiteral("delete 0x00b10001"));
    seen.sort();
    EXPECT_EQ(seen, written);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(watches.readFile(WATCH_MUID, QStringLiteral("0x0010000%1").arg(i)), "file " + QByteArray::number(i));
    EXPECT_FALSE(watches.hasFile(WATCH_MUID, QStringLiteral("0x00b10001")));
}

// A redirect carrying the file's bytes and an empty body both match the sum in their address; the
// watch keeps its files, and only the good download of the same reply is written.
TEST_F(ManifestUploaderTest, ARedirectOrAnEmptyDownloadLeavesTheWatchFileAsItWas)
{
    const QString redirected = QStringLiteral("0x00100001");
    const QString emptied = QStringLiteral("0x00100002");
    connectWatch({{MANIFEST_FILE, GOOD_MANIFEST}, {redirected, "old one"}, {emptied, "old two"}});
    const QByteArray newOne = "new one";
    // The redirect is served at the MD5 of its own body, so its refusal can only come from the 307
    // status.
    const QByteArray redirectPath = "/files/" + md5Hex(newOne);
    // The redirect's target is never fetched; the download fails with status 307.
    Reply redirect = Reply::redirect(307, "/files/elsewhere");
    redirect.body = newOne;
    server.enqueueFor(redirectPath, redirect);
    const QByteArray emptyPath = "/files/" + md5Hex(QByteArray());
    // The path is the MD5 of empty bytes, so only the emptiness of the body can cause its refusal.
    server.enqueueFor(emptyPath, Reply::ok(QByteArray(), "application/octet-stream"));
    server.enqueueFor("/manifest",
                      Reply::json(reply("m1", {entry(QByteArray::number(0x00100001), "DOWNLOAD",
                                                     server.url(QString::fromLatin1(redirectPath))),
                                               entry(QByteArray::number(0x00100002), "DOWNLOAD",
                                                     server.url(QString::fromLatin1(emptyPath))),
                                               entry(QByteArray::number(0x00100003), "DOWNLOAD",
                                                     serve(server, "new three"))})));

    // One at a time and the good one last: a refused file written at all would be written first.
    ManifestServiceManager::setMaxActiveDownloads(1);
    uploader->onUploadManifest(&config, &prefs, GOOD_MANIFEST);
    waitForTheEnd(*uploader, result);
    // Two failed downloads make the whole result fail, even though the third file was written.
    EXPECT_EQ(result.processed, QList<bool>{false});
    // The errors come in reply order because only one download runs at a time.
    EXPECT_EQ(result.downloadErrors, (QStringList{QStringLiteral("Download 0x00100001. Failed HTTP status 307"),
                                                  QStringLiteral("Download 0x00100002. Failed empty body")}));
    EXPECT_TRUE(log.contains(QStringLiteral("ManifestServiceManager::checkComplete"),
                             QStringLiteral("2 downloads failed => ERROR")));

    // Waits for the good write, then requires it to be the only event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("write 0x00100003")); }, WAIT_MS));
    EXPECT_EQ(events, QStringList{QStringLiteral("write 0x00100003")});
    EXPECT_EQ(watches.readFile(WATCH_MUID, QStringLiteral("0x00100003")), QByteArray("new three"));
    // Both refused files keep their old contents.
    EXPECT_EQ(watches.readFile(WATCH_MUID, redirected), QByteArray("old one"));
    EXPECT_EQ(watches.readFile(WATCH_MUID, emptied), QByteArray("old two"));
}

// The token pair goes as basic authentication: over https, or over plain http to this computer.
TEST_F(ManifestUploaderTest, TheTokenPairGoesOnlyWhereSecretsMay)
{
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    const QString token = QStringLiteral("watch-token-7");
    const QString secret = QStringLiteral("watch-secret-9");
    // The header a local request must carry. basic.mid(6) below drops the six characters of 'Basic
    // ' to leave only the base64 pair.
    const QByteArray basic = "Basic " + (token + ':' + secret).toUtf8().toBase64();
    const struct
    {
        const char* name;
        QString url;
        // Whether the exporter stays enabled; when false, DisableExporter(9) turns it off and the
        // manifest goes without tokens.
        bool stridely;
        // Whether the request is refused before it is sent, with one error report and one refusal
        // log line.
        bool refused;
        bool leaves;  // reaches the stand-in for other computers
        QByteArray authorization;
    } cases[] = {
        {"plain http to another computer", QStringLiteral("http://192.0.2.1/manifest"), true, true, false, {}},
        {"the local service", server.url(QStringLiteral("/manifest")), true, false, false, basic},
        // Without the maker's service the manifest goes without tokens, to any address.
        {"no tokens to another computer", QStringLiteral("http://192.0.2.1/manifest"), false, false, true, {}},
        {"no tokens to the local service", server.url(QStringLiteral("/manifest")), false, false, false, {}},
    };
    giveUpQuickly();
    // Every manifest request to the local server gets the same reply, which lists no files.
    server.setDefaultReply(Reply::json(reply("m1")));
    // With no files to write, the uploader needs no tether, and one uploader serves all cases in
    // turn.
    uploader = std::make_unique<ManifestUploader>(watch, nullptr);
    result.attach(uploader.get());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Preferences preferences(watch);
        // The tokens are saved anew in each case before the exporter is turned off or left on.
        preferences.SaveStridelyTokens(token, secret);
        if (!c.stridely)
            preferences.DisableExporter(9);
        config.setServiceUrl(QString::fromLatin1(CSKey::manifest_upload), c.url);
        // Counts taken before the call, so each expectation looks only at what this case added.
        const int outsideBefore = outside.requests().size();
        const int serverBefore = server.requests().size();
        const int refusals = log.texts(QStringLiteral("INetworkRequest::onAttempt")).size();
        const int resultsBefore = result.processed.size();
        const QString where = QStringLiteral("ManifestUploader::onUploadManifest");
        const QString noTokens = QStringLiteral("No Stridely => Get default raceme's");
        const int noTokensBefore = log.texts(where).count(noTokens);
        errors.reports.clear();

        uploader->onUploadManifest(&config, &preferences, GOOD_MANIFEST);
        // Waits for the new result and for settled(*uploader), so nothing from this case is still
        // running when the next case starts.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return result.processed.size() > resultsBefore && settled(*uploader); }, WAIT_MS));

        const bool local = c.url.startsWith(server.url());
        // Only a request to the local server gets the manifest reply, so only those cases end as
        // processed; refused requests and requests sent away end as failed.
        EXPECT_EQ(result.processed.last(), local);
        EXPECT_EQ(outside.requests().size() > outsideBefore, c.leaves);
        ASSERT_EQ(server.requests().size(), serverBefore + (local ? 1 : 0));
        if (local)
        {
            // With the exporter off, the local request must carry no Authorization header at all.
            EXPECT_EQ(server.requests().last().header("Authorization"), c.authorization);
        }
        const QStringList refusal = log.texts(QStringLiteral("INetworkRequest::onAttempt")).mid(refusals);
        if (c.refused)
        {
            // One error report of type 18, and one refusal log line that names the host but not
            // the service's path.
            EXPECT_EQ(errors.types(), QList<int>{18});
            ASSERT_EQ(refusal.size(), 1);
            EXPECT_TRUE(refusal.first().contains(QStringLiteral("192.0.2.1"))) << refusal.first().toStdString();
            EXPECT_FALSE(refusal.first().contains(QStringLiteral("manifest"))) << refusal.first().toStdString();
        }
        else
        {
            EXPECT_TRUE(refusal.isEmpty());
        }
        // The no-token path logs its message exactly once per call, and never when tokens are in
        // use.
        EXPECT_EQ(log.texts(where).count(noTokens) - noTokensBefore, c.stridely ? 0 : 1);
    }
    // No log line holds the token pair in any form.
    for (const Logger::Entry& entry : log.entries())
    {
        // Checks the token, the secret and their base64 pair from the header against every
        // captured log line.
        for (const QString& secretText : {token, secret, QString::fromLatin1(basic.mid(6))})
            EXPECT_FALSE(entry.text.contains(secretText)) << entry.text.toStdString();
    }
}
