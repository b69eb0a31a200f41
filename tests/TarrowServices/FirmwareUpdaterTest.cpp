// The firmware update end to end: files served by a local server, written by the real session
// manager to emulated watches.
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/UpdateResult.h"

#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "Tether/Tether.h"

#include "ErrorReports.h"

#include "support/EmulatedWatchFolder.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// The version every emulated watch starts with and every test record reports as the watch's.
const char* const OLD_VERSION = "1.2.3";
// Target version; the settings log lines show the new file being read "from ver 2.0.0".
const char* const NEW_VERSION = "2.0.0";
// Six attempts one second apart, with room for a loaded machine.
const int RETRIES_WAIT_MS = 30000;

using Entries = std::vector<std::pair<quint8, quint32>>;

// A settings file as a watch without REST keeps it: little-endian id and count, then 8-bit keys
// with 32-bit values.
QByteArray settingsImage(quint16 aFileId, const Entries& aEntries)
{
    // Layout size is 4 + 5n bytes: two quint16 headers, then a one-byte key and a four-byte value
    // per entry. The four-entry images used below are 24 bytes.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // The count is written as quint16, so it only holds lists shorter than 65536 entries.
    out << aFileId << static_cast<quint16>(aEntries.size());
    for (const auto& entry : aEntries)
        out << entry.first << entry.second;
    return bytes;
}

class FirmwareUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(watches.isValid());
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // Meta types are registered before the Tether exists, so its queued signals can carry
        // them.
        Tether::registerMetaTypes();
        tether = new Tether(nullptr, QString());
        // Points the tether at the emulated watch folder instead of real devices.
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
        // Keeps only the current watch's reports of types 32 to 34, the types these tests expect;
        // plugIn clears the list for each watch.
        QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &reports,
                         [this](const QString& aMUID, int aType, const QString&) {
                             if (aMUID == muid && aType >= 32 && aType <= 34)
                                 reportedTypes << aType;
                         });
    }

    void TearDown() override
    {
        // The updater was built on the tether and goes first. Flushing posted and deferred-delete
        // events lets objects released with deleteLater finish before the relay they may signal
        // through is deleted.
        updater.reset();
        delete tether;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete relay;
        // Restores the static timeout and retry gap saved when the fixture was built, and turns
        // both REST switches off, even if a loop stopped early on a failed ASSERT.
        FirmwareUpdater::setTimeoutSeconds(timeout);
        FirmwareUpdater::setRetryGapMilliseconds(retryGap);
        SystemConfig::SetTaviRestEnabled(false);
        SystemConfig::SetPellamRestEnabled(false);
    }

    // Plugs in a watch already added to the folder, lists its files and makes its updater.
    void plugIn(const QString& aMUID)
    {
        // The previous watch's updater and its spies go before the id changes.
        updater.reset();
        muid = aMUID;
        id = SessionID(aMUID.toStdWString());
        reportedTypes.clear();
        // The spy exists before the device is added, so the signal cannot be missed. The direct
        // call only starts the session; its device info arrives later.
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(id.getUniqueWString(), 0x1390, 0x7474, 0)));
        ASSERT_TRUE(waitFor(info, 1));
        // The device info is the signal's second argument; start() hands it to the updater.
        device = info.first().at(1).value<FitnessDeviceInfo>();
        // A listing gives the emulated watch its files' handles, so that they can be deleted.
        QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
        tether->onReadFiles(id);
        ASSERT_TRUE(waitFor(listed, 1));

        // The spies are made right after the updater, so they see every firmwareUpdated and
        // downloadError of this run.
        updater = std::make_unique<FirmwareUpdater>(id, tether, nullptr);
        updated = std::make_unique<QSignalSpy>(updater.get(), &FirmwareUpdater::firmwareUpdated);
        errors = std::make_unique<QSignalSpy>(updater.get(), &FirmwareUpdater::downloadError);
    }

    // A record like a successful check's, with the given paths turned into URLs on the local
    // server; the BLE URL and flag are left to the caller.
    FirmwareChecker::FirmwareUpdateInfo infoFor(const QStringList& aPaths) const
    {
        FirmwareChecker::FirmwareUpdateInfo info;
        info.configRead = true;
        info.updateAvailable = true;
        info.watchVersion = QLatin1String(OLD_VERSION);
        info.latestVersion = QLatin1String(NEW_VERSION);
        for (const QString& path : aPaths)
            info.firmwareUrls << server.url(path);
        return info;
    }

    void start(const FirmwareChecker::FirmwareUpdateInfo& aInfo, bool aForceBle = false)
    {
        updater->startUpdate(aForceBle, &config, aInfo, device, nullptr);
    }

    // The one result of the run.
    int result(int aMilliseconds = 10000)
    {
        // -1 when no result arrived in time. Expecting exactly one result catches a second
        // firmwareUpdated from the same run.
        if (!waitFor(*updated, 1, aMilliseconds))
            return -1;
        EXPECT_EQ(updated->count(), 1);
        EXPECT_EQ(updated->first().at(0).value<SessionID>(), id);
        return updated->first().at(1).toInt();
    }

    int attempts(const QByteArray& aPath) const
    {
        int count = 0;
        for (const LocalHttpServer::Request& request : server.requests())
            count += request.path == aPath ? 1 : 0;
        return count;
    }

    // Matches on the start of each logged text, for messages whose tail varies.
    bool logged(const char* aWhere, const QString& aStart) const
    {
        const QStringList texts = log.texts(QLatin1String(aWhere));
        return std::any_of(texts.begin(), texts.end(), [&](const QString& aText) { return aText.startsWith(aStart); });
    }

    QByteArray onWatch(const char* aFile) const { return watches.readFile(muid, QLatin1String(aFile)); }
    bool hasOnWatch(const char* aFile) const { return watches.hasFile(muid, QLatin1String(aFile)); }
    // The update does not wait for its deletions, and the watch takes its tasks by priority:
    // a deletion may come after the result.
    bool goneFromWatch(const char* aFile) const
    {
        return QTest::qWaitFor([&] { return !hasOnWatch(aFile); }, 10000);
    }

    EmulatedWatchFolder watches;
    LocalHttpServer server;
    LogCapture log;
    ConfigService config;
    Tether* tether = nullptr;
    TetherSignalRelay* relay = nullptr;
    QString muid;
    SessionID id;
    FitnessDeviceInfo device;
    std::unique_ptr<FirmwareUpdater> updater;
    std::unique_ptr<QSignalSpy> updated;
    std::unique_ptr<QSignalSpy> errors;
    QObject reports;
    QList<int> reportedTypes;
    const int timeout = FirmwareUpdater::timeoutSeconds();
    const int retryGap = FirmwareUpdater::retryGapMilliseconds();
};
}  // namespace

TEST_F(FirmwareUpdaterTest, WritesEachFileUnderItsIdAfterClearingTheBluetoothFiles)
{
    watches.addWatch(QStringLiteral("SYSTEST_FW_FILES"));
    // Both Bluetooth ids start with content, so the test can see each one deleted.
    for (const QString& name : {QStringLiteral("0x00000012"), QStringLiteral("0x00000112")})
        watches.writeFile(QStringLiteral("SYSTEST_FW_FILES"), name, "old bluetooth image");
    plugIn(QStringLiteral("SYSTEST_FW_FILES"));
    server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::ok("main image", "application/octet-stream"));
    server.enqueueFor("/fw/more/0X0081ABCD", LocalHttpServer::Reply::ok("upper-case id", "application/octet-stream"));

    // The third path ends in "0x0081000g", whose last character is not a hex digit, so it is
    // skipped and only two requests reach the server.
    FirmwareChecker::FirmwareUpdateInfo info = infoFor({"/fw/0x00810000", "/fw/more/0X0081ABCD", "/fw/0x0081000g"});
    // Current Bluetooth firmware without the flag: not downloaded.
    info.bleUrl = server.url(QStringLiteral("/fw/0x00000012"));
    start(info);
    EXPECT_TRUE(updater->isUpdating());
    // A second start while updating is refused and only logged.
    start(info);
    EXPECT_TRUE(log.contains("FirmwareUpdater::startUpdate", "Update already in progress"));

    ASSERT_EQ(result(), UpdateResult::OK);
    EXPECT_FALSE(updater->isUpdating());
    EXPECT_EQ(onWatch("0x00810000"), QByteArray("main image"));
    // Written under the id as the address spells it; the watch names its files in lower case.
    EXPECT_EQ(onWatch("0x0081abcd"), QByteArray("upper-case id"));
    EXPECT_TRUE(log.contains("FirmwareUpdater::onWroteFile", "Wrote firmware file: 0X0081ABCD"));
    EXPECT_TRUE(log.contains("FirmwareUpdater::startUpdate", "Skip file 0x0081000g"));
    // Both Bluetooth ids are cleared even though the Bluetooth image is not downloaded.
    EXPECT_TRUE(goneFromWatch("0x00000012"));
    EXPECT_TRUE(goneFromWatch("0x00000112"));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(errors->isEmpty());
    EXPECT_TRUE(reportedTypes.isEmpty());
}

TEST_F(FirmwareUpdaterTest, OnlyAWatchFileIdNamesAFileToDownload)
{
    struct Case
    {
        const char* name;
        const char* path;  // null: the Bluetooth address of a document without one, with the flag
        const char* skipped;
    };
    // skipped is the text logged after "Skip file". In every row it is the path's last ten
    // characters: "/fw/0x0081000" logs "/0x0081000", and ".bin" leaves "810000.bin".
    const Case cases[] = {
        {"a letter beyond f", "/fw/0x0081000g", "0x0081000g"},
        {"seven digits", "/fw/0x0081000", "/0x0081000"},
        {"an extension", "/fw/0x00810000.bin", "810000.bin"},
        {"no 0x", "/fw/1x00810000", "1x00810000"},
        {"a sign among the digits", "/fw/0x+0810000", "0x+0810000"},
        {"a dot among the digits", "/fw/0x0.810000", "0x0.810000"},
        {"no Bluetooth address", nullptr, ""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString watch = QStringLiteral("SYSTEST_FW_SKIP_%1").arg(n++);
        watches.addWatch(watch);
        plugIn(watch);
        FirmwareChecker::FirmwareUpdateInfo info = infoFor(c.path ? QStringList{QLatin1String(c.path)} : QStringList());
        // The flag is forced only in the row without a Bluetooth URL, so that row skips an empty
        // name.
        start(info, c.path == nullptr);
        // Nothing to download: the run ends at once, though never inside the caller's start.
        EXPECT_TRUE(updated->isEmpty());
        EXPECT_EQ(result(), UpdateResult::OTHER_ERROR);
        EXPECT_TRUE(
            log.contains("FirmwareUpdater::startUpdate", QStringLiteral("Skip file %1").arg(QLatin1String(c.skipped))));
        // A skipped name is never requested.
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(FirmwareUpdaterTest, TheSettingsFileIsMergedForTheLatestVersionOrWrittenAsItCame)
{
    // Keys 5, 6, 9 and 200 on the watch; the download has 5, 6, 7 and 200. The merged image keeps
    // the download's id 2, takes 5 and 6 from the watch and 7 and 200 from the download, and drops
    // 9.
    const QByteArray watchSettings = settingsImage(1, {{5, 80000}, {6, 1800}, {9, 7}, {200, 4}});
    const QByteArray downloaded = settingsImage(2, {{5, 75000}, {6, 1650}, {7, 1}, {200, 9}});
    struct Case
    {
        const char* name;
        bool watchHasSettings;
        QByteArray written;
    };
    const Case cases[] = {
        // The watch's values win for the keys its model keeps; the rest is the new file's.
        {"merged", true, settingsImage(2, {{5, 80000}, {6, 1800}, {7, 1}, {200, 9}})},
        {"unreadable settings", false, downloaded},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString watch = QStringLiteral("SYSTEST_FW_MERGE_%1").arg(n++);
        // Each watch is added with OLD_VERSION, which the merge log reports as "with 1.2.3
        // version".
        watches.addWatch(watch, 1100, QLatin1String(OLD_VERSION));
        if (c.watchHasSettings)
            watches.writeFile(watch, QStringLiteral("0x00850000"), watchSettings);
        plugIn(watch);
        server.enqueueFor("/fw/0x00850000", LocalHttpServer::Reply::ok(downloaded, "application/octet-stream"));
        start(infoFor({"/fw/0x00850000"}));
        // Counted before the run; the count must rise by exactly one, for the downloaded file read
        // as 2.0.0.
        const int built = log.texts("Settings::SettingsFile").count("Created 4 keys (16bit:0) from ver 2.0.0 file");
        ASSERT_EQ(result(), UpdateResult::OK);
        EXPECT_EQ(onWatch("0x00850000").toHex(), c.written.toHex());
        // The new file is read for the new firmware, not for the one on the watch.
        EXPECT_EQ(log.texts("Settings::SettingsFile").count("Created 4 keys (16bit:0) from ver 2.0.0 file"), built + 1);
        // The read failure is logged only in the row whose watch has no settings file.
        EXPECT_EQ(logged("FirmwareUpdater::onSessionError", "Failed to read settings ("), !c.watchHasSettings);
    }
    // Only the merged row reads the watch's settings: 24 bytes by the 4 + 5n layout.
    EXPECT_TRUE(log.contains("FirmwareUpdater::onReadFile",
                             QStringLiteral("Got settings file (%1 bytes)").arg(watchSettings.size())));
    // The downloaded image is also 24 bytes.
    EXPECT_TRUE(log.contains("FirmwareUpdater::getMergedSettings",
                             QStringLiteral("Merge 2.0.0 (%1 bytes) with 1.2.3 version").arg(downloaded.size())));
}

TEST_F(FirmwareUpdaterTest, ARestWatchGetsTheSettingsFileByteForByte)
{
    struct Case
    {
        const char* name;
        int product;
        void (*enable)(bool);
    };
    const Case cases[] = {
        {"Tavi", 2001, &SystemConfig::SetTaviRestEnabled},
        {"Pellam", 3001, &SystemConfig::SetPellamRestEnabled},
    };
    // The settings file as the service sends it for a REST watch; the test compares it to the
    // watch's file in hex.
    const QByteArray downloaded("\x0a\x04\x08\x01\x10\x02 settings message", 23);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each product's REST switch is on only for its own row; TearDown turns both off if an
        // ASSERT stops the loop.
        c.enable(true);
        const QString watch = QStringLiteral("SYSTEST_FW_REST_%1").arg(n++);
        watches.addWatch(watch, c.product, QLatin1String(OLD_VERSION));
        watches.writeFile(watch, QStringLiteral("0x00850000"), settingsImage(1, {{5, 80000}, {6, 1800}}));
        plugIn(watch);
        ASSERT_TRUE(device.hasRestInterface());
        server.enqueueFor("/fw/0x00850000", LocalHttpServer::Reply::ok(downloaded, "application/octet-stream"));
        start(infoFor({"/fw/0x00850000"}));
        ASSERT_EQ(result(), UpdateResult::OK);
        EXPECT_EQ(onWatch("0x00850000").toHex(), downloaded.toHex());
        c.enable(false);
    }
    EXPECT_EQ(log.texts("FirmwareUpdater::getMergedSettings").count("REST interface => no change to contents"), 2);
    EXPECT_TRUE(log.texts("FirmwareUpdater::onReadFile").isEmpty()) << "a REST watch's settings are never read";
}

TEST_F(FirmwareUpdaterTest, TheBluetoothImageGoesToItsClearingIdWhenTheFlagIsSet)
{
    struct Case
    {
        const char* name;
        bool force;
        bool required;
        const char* writtenTo;
        const char* cleared;
    };
    // With the flag and a current image, the image goes to 0x00000112 and 0x00000012 is cleared.
    // When the image is required without the flag, it goes to 0x00000012 and 0x00000112 is
    // cleared.
    const Case cases[] = {
        {"flag, image current", true, false, "0x00000112", "0x00000012"},
        {"image out of date", false, true, "0x00000012", "0x00000112"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString watch = QStringLiteral("SYSTEST_FW_BLE_%1").arg(n++);
        watches.addWatch(watch);
        for (const QString& name : {QStringLiteral("0x00000012"), QStringLiteral("0x00000112")})
            watches.writeFile(watch, name, "old bluetooth image");
        plugIn(watch);
        server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::ok("main image", "application/octet-stream"));
        server.enqueueFor("/fw/0x00000012", LocalHttpServer::Reply::ok("bluetooth image", "application/octet-stream"));
        FirmwareChecker::FirmwareUpdateInfo info = infoFor({"/fw/0x00810000"});
        info.bleUpdateRequired = c.required;
        info.bleUrl = server.url(QStringLiteral("/fw/0x00000012"));
        // "Clear BT memory" is counted before the run; it must rise only in the flagged row.
        const int cleared = log.texts("FirmwareUpdater::checkStartWriteDownloads").count("Clear BT memory");
        start(info, c.force);
        ASSERT_EQ(result(), UpdateResult::OK);
        EXPECT_EQ(onWatch(c.writtenTo), QByteArray("bluetooth image"));
        EXPECT_TRUE(goneFromWatch(c.cleared));
        EXPECT_EQ(onWatch("0x00810000"), QByteArray("main image"));
        EXPECT_EQ(log.texts("FirmwareUpdater::checkStartWriteDownloads").count("Clear BT memory"),
                  cleared + (c.force ? 1 : 0));
    }
}

TEST_F(FirmwareUpdaterTest, AFailedDownloadIsTriedSixTimesInAll)
{
    struct Case
    {
        int failures;
        int result;
        bool written;
    };
    // Five failures and then success on the sixth try; six failures use up every attempt, so the
    // queued good reply is never requested.
    const Case cases[] = {
        {5, UpdateResult::OK, true},
        {6, UpdateResult::NETWORK_ERROR, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failures);
        const QString watch = QStringLiteral("SYSTEST_FW_RETRY_%1").arg(n);
        // Each row has its own path, because the second row leaves its unused good reply queued on
        // its path.
        const QByteArray path = QStringLiteral("/fw/%1/0x00810000").arg(n++).toLatin1();
        watches.addWatch(watch);
        plugIn(watch);
        for (int i = 0; i < c.failures; ++i)
            server.enqueueFor(path, LocalHttpServer::Reply::withStatus(500, "busy"));
        server.enqueueFor(path, LocalHttpServer::Reply::ok("main image", "application/octet-stream"));
        start(infoFor({QString::fromLatin1(path)}));
        ASSERT_EQ(result(RETRIES_WAIT_MS), c.result);
        EXPECT_EQ(attempts(path), 6);
        EXPECT_EQ(hasOnWatch("0x00810000"), c.written);
        // Report type 32 and a single downloadError come only when the retries run out.
        EXPECT_EQ(reportedTypes, c.written ? QList<int>() : QList<int>{32});
        ASSERT_EQ(errors->count(), c.written ? 0 : 1);
        if (!c.written)
        {
            EXPECT_TRUE(errors->first().at(1).toString().startsWith("Firmware file 0x00810000. Failed "))
                << errors->first().at(1).toString().toStdString();
        }
    }
    // The first retry is logged once in each of the two rows.
    EXPECT_EQ(log.texts("FirmwareUpdater::onDownloadReply").count("Retrying (1) 0x00810000"), 2);
}

// Only what the service really sent reaches the watch: any other answer is retried like a failed
// transfer and then ends the update, the watch's file as it was.
TEST_F(FirmwareUpdaterTest, OnlyA2xxAnswerWithABodyIsWrittenAndAnyOtherFailsAfterItsRetries)
{
    using Reply = LocalHttpServer::Reply;
    // Redirects carry a body, so the test shows they are neither followed nor written: every
    // attempt goes to the same path.
    const auto redirect = [](int aStatus) {
        Reply reply = Reply::redirect(aStatus, "/fw/elsewhere/0x00810000");
        reply.body = "not the image";
        return reply;
    };
    struct Case
    {
        const char* name;
        Reply reply;
        const char* why;  // the start of the error's text; null: written
    };
    const Case cases[] = {
        {"302 with a body", redirect(302), "HTTP status 302"},
        {"307 with a body", redirect(307), "HTTP status 307"},
        {"200 without a body", Reply::ok(QByteArray(), "application/octet-stream"), "empty body"},
        {"404", Reply::withStatus(404, "not here"), "Network error 203 (HTTP 404)"},
        {"200 with the image", Reply::ok("new image", "application/octet-stream"), nullptr},
    };
    // A 10 ms gap lets the six attempts of each failing row pass quickly; TearDown restores the
    // saved gap.
    FirmwareUpdater::setRetryGapMilliseconds(10);
    const QByteArray oldImage = "old image";
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString watch = QStringLiteral("SYSTEST_FW_ANSWER_%1").arg(n);
        const QByteArray path = QStringLiteral("/fw/%1/0x00810000").arg(n++).toLatin1();
        watches.addWatch(watch);
        watches.writeFile(watch, QStringLiteral("0x00810000"), oldImage);
        plugIn(watch);
        // Made after plugIn and kept for this row only; unlike reportedTypes it keeps every type
        // and the report's text.
        ErrorReports reports;
        // Every attempt gets the same answer; the success row uses only the first.
        for (int i = 0; i < 6; ++i)
            server.enqueueFor(path, c.reply);
        start(infoFor({QString::fromLatin1(path)}));

        if (c.why == nullptr)
        {
            ASSERT_EQ(result(), UpdateResult::OK);
            EXPECT_EQ(attempts(path), 1);
            EXPECT_EQ(onWatch("0x00810000"), QByteArray("new image"));
            EXPECT_TRUE(reportedTypes.isEmpty());
            EXPECT_TRUE(errors->isEmpty());
            continue;
        }
        ASSERT_EQ(result(RETRIES_WAIT_MS), UpdateResult::NETWORK_ERROR);
        EXPECT_EQ(attempts(path), 6);
        // A failed update leaves the watch's old file as it was.
        EXPECT_EQ(onWatch("0x00810000"), oldImage);
        ASSERT_EQ(reports.types(), QList<int>{32});
        EXPECT_TRUE(reports.reports.first().info.startsWith(QLatin1String(c.why)))
            << reports.reports.first().info.toStdString();
        ASSERT_EQ(errors->count(), 1);
        const QString error = errors->first().at(1).toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Firmware file 0x00810000. Failed %1").arg(QLatin1String(c.why))))
            << error.toStdString();
        EXPECT_TRUE(logged("FirmwareUpdater::onDownloadReply",
                           QStringLiteral("Firmware file 0x00810000 failed: %1").arg(QLatin1String(c.why))));
    }
}

TEST_F(FirmwareUpdaterTest, AWaitingRetryHoldsTheUpdateOpen)
{
    watches.addWatch(QStringLiteral("SYSTEST_FW_HOLD"));
    plugIn(QStringLiteral("SYSTEST_FW_HOLD"));
    server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::withStatus(500, "busy"));
    server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::ok("main image", "application/octet-stream"));
    // Arrives after the other's failure, so it is written while that one waits for its retry.
    server.enqueueFor("/fw/0x00820000", LocalHttpServer::Reply::drip("second image", 30, 1));
    start(infoFor({"/fw/0x00810000", "/fw/0x00820000"}));
    ASSERT_EQ(result(), UpdateResult::OK);
    EXPECT_EQ(onWatch("0x00810000"), QByteArray("main image"));
    EXPECT_EQ(onWatch("0x00820000"), QByteArray("second image"));
    // The failed first request and its retry.
    EXPECT_EQ(attempts("/fw/0x00810000"), 2);
}

TEST_F(FirmwareUpdaterTest, ASilentServerIsATimeOutEvenUnderAShorterTransferLimit)
{
    watches.addWatch(QStringLiteral("SYSTEST_FW_TIMEOUT"));
    plugIn(QStringLiteral("SYSTEST_FW_TIMEOUT"));
    // The configuration's own transfer limit is shorter than the download's timer.
    config.setRequestTimeoutSecs(1);
    // The download timer is two seconds, longer than the configuration's one-second limit; the
    // expected result is still a time-out (type 33), not a retried failure.
    FirmwareUpdater::setTimeoutSeconds(2);
    server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::silence());
    start(infoFor({"/fw/0x00810000"}));
    ASSERT_EQ(result(), UpdateResult::NETWORK_ERROR);
    EXPECT_EQ(reportedTypes, QList<int>{33});
    EXPECT_EQ(attempts("/fw/0x00810000"), 1) << "a time-out is never retried";
    EXPECT_TRUE(log.contains("FirmwareUpdater::onDownloadTimedout", "Found entry => remove (0x00810000)"));
    EXPECT_TRUE(log.contains("FirmwareUpdater::forceFinished", "NETWORK_ERROR => give up"));
    EXPECT_TRUE(errors->isEmpty());
}

TEST_F(FirmwareUpdaterTest, AfterGivingUpNothingStartsAndLateRepliesChangeNothing)
{
    watches.addWatch(QStringLiteral("SYSTEST_FW_LATE"));
    plugIn(QStringLiteral("SYSTEST_FW_LATE"));
    FirmwareUpdater::setTimeoutSeconds(1);
    server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::silence());
    // Fails before the time-out, so its retry waits when the update gives up.
    LocalHttpServer::Reply failing = LocalHttpServer::Reply::drip("busy", 100, 1);
    failing.status = 500;
    server.enqueueFor("/fw/0x00820000", failing);
    // Completes well after the time-out.
    server.enqueueFor("/fw/0x00830000", LocalHttpServer::Reply::drip(QByteArray(25, 'l'), 100, 1));
    server.setDefaultReply(LocalHttpServer::Reply::ok("retried", "application/octet-stream"));
    start(infoFor({"/fw/0x00810000", "/fw/0x00820000", "/fw/0x00830000"}));
    ASSERT_EQ(result(), UpdateResult::NETWORK_ERROR);
    EXPECT_EQ(reportedTypes, QList<int>{33});

    // The late file has been sent whole, long after the dropped retry would have started.
    ASSERT_TRUE(server.waitForHostileReplies(20000));
    ASSERT_TRUE(waitFor(*errors, 1));
    // The late reply arrives after the result and only produces a downloadError; firmwareUpdated
    // stays at one.
    EXPECT_EQ(errors->first().at(1).toString(), QStringLiteral("Unknown reply received"));
    EXPECT_TRUE(log.contains("FirmwareUpdater::onDownloadReply", "Unknown reply received"));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(updated->count(), 1);
    // Nothing was written after giving up, neither the late file nor any retry.
    for (const char* file : {"0x00810000", "0x00820000", "0x00830000"})
        EXPECT_FALSE(hasOnWatch(file)) << file;
}

TEST_F(FirmwareUpdaterTest, AWriteTheWatchRefusesEndsTheUpdate)
{
    watches.addWatch(QStringLiteral("SYSTEST_FW_WRITE"));
    // A folder with something in it stands where the file would go; not even root replaces it.
    ASSERT_TRUE(QDir(watches.watchPath(QStringLiteral("SYSTEST_FW_WRITE"))).mkpath(QStringLiteral("0x00810000/kept")));
    plugIn(QStringLiteral("SYSTEST_FW_WRITE"));
    server.enqueueFor("/fw/0x00810000", LocalHttpServer::Reply::ok("main image", "application/octet-stream"));
    start(infoFor({"/fw/0x00810000"}));
    // The refused write ends the run with WATCH_ERROR and report type 34.
    ASSERT_EQ(result(), UpdateResult::WATCH_ERROR);
    EXPECT_EQ(reportedTypes, QList<int>{34});
    EXPECT_TRUE(logged("FirmwareUpdater::onSessionError", "Write error for file: 0x00810000 ("));
}
