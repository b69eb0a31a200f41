// The deregistration on an emulated watch through the real session manager, with the settings
// files served by a local firmware service.
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/UpdateResult.h"

#include "TarrowCore/ConfigService.h"
#include "Tether/Tether.h"

#include "support/EmulatedWatchFolder.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include "ErrorReports.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
using Reply = LocalHttpServer::Reply;

const QString MUID = QStringLiteral("SYSTEST_DEREG");
const SessionID WATCH(MUID.toStdWString());
const QString PREFS = QStringLiteral("0x00f20000");
const QString SETTINGS = QStringLiteral("0x00850000");
const QString SETTINGS_1 = QStringLiteral("0x00850001");
const QByteArray OLD_PREFS = "old preferences";
const QByteArray OLD_SETTINGS = "old settings";
const QByteArray OLD_SETTINGS_1 = "old settings one";
// Twenty seconds is the most any single wait may take.
const int WAIT_MS = 20000;
// The log location of reply handling, used to count how the second download of a failed run was
// dealt with.
const char* REPLY_PLACE = "DeregistrationHandler::onDownloadReply";

class DeregistrationHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(watches.isValid());
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        watches.addWatch(MUID);
        // Every file starts with old contents, so a test can tell whether a run deleted or
        // overwrote it.
        watches.writeFile(MUID, PREFS, OLD_PREFS);
        watches.writeFile(MUID, SETTINGS, OLD_SETTINGS);
        watches.writeFile(MUID, SETTINGS_1, OLD_SETTINGS_1);
        Tether::registerMetaTypes();
        tether = new Tether(nullptr, QString());
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
        // The spy exists before the device is added, so the device-info signal cannot be missed.
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(WATCH.getUniqueWString(), 0x1390, 0x7474, 0)));
        ASSERT_TRUE(waitFor(info, 1, WAIT_MS));
        config.setMUID(MUID);
        handler = new DeregistrationHandler(WATCH, tether, nullptr);
        QObject::connect(handler, &DeregistrationHandler::deregisterComplete, handler,
                         [this](SessionID id, int result) {
                             EXPECT_EQ(id, WATCH);
                             results << result;
                         });
        QObject::connect(handler, &DeregistrationHandler::downloadError, handler,
                         [this](SessionID, QString text) { downloadErrors << text; });
    }

    void TearDown() override
    {
        // The timeout is static, and the failure test lowers it to one second, so it is restored
        // for later tests.
        DeregistrationHandler::setTimeoutSeconds(60);
        delete handler;
        delete tether;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The relay goes last, after the tether is gone and the deferred deletions have run.
        delete relay;
    }

    // A valid firmware description whose files lie below the local service's "/fw/".
    FirmwareChecker::FirmwareUpdateInfo description(const QStringList& paths) const
    {
        FirmwareChecker::FirmwareUpdateInfo info;
        // configRead is set and both versions are the same "1.2.3", so only the given file
        // addresses decide what is downloaded.
        info.configRead = true;
        info.watchVersion = info.latestVersion = QStringLiteral("1.2.3");
        for (const QString& path : paths)
            info.firmwareUrls << server.url(QStringLiteral("/fw/") + path);
        return info;
    }

    // Starts a run and waits for its end; the result.
    int run(const FirmwareChecker::FirmwareUpdateInfo& info)
    {
        // Returns the new result, or -1 if none arrived within WAIT_MS. The handler must no longer
        // count as deregistering once the result is in.
        const int before = results.size();
        handler->start(&config, FitnessDeviceInfo(), info);
        EXPECT_TRUE(QTest::qWaitFor([&] { return results.size() > before; }, WAIT_MS));
        EXPECT_FALSE(handler->isDeregistering());
        return results.size() > before ? results.last() : -1;
    }

    // Counts requests whose path matches exactly, across all runs of the test.
    int requestsFor(const QByteArray& path) const
    {
        int count = 0;
        for (const LocalHttpServer::Request& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    EmulatedWatchFolder watches;
    LocalHttpServer server;
    ConfigService config;
    Tether* tether = nullptr;
    TetherSignalRelay* relay = nullptr;
    DeregistrationHandler* handler = nullptr;
    QList<int> results;
    QStringList downloadErrors;
    ErrorReports errors;
};
}  // namespace

TEST_F(DeregistrationHandlerTest, WithoutADescriptionEveryRunDeletesOnlyThePreferencesFile)
{
    LogCapture log;
    handler->start(&config, FitnessDeviceInfo(), FirmwareChecker::FirmwareUpdateInfo());
    // The second start comes while the first is still running, so it is refused and logged, and
    // only one result follows.
    handler->start(&config, FitnessDeviceInfo(), FirmwareChecker::FirmwareUpdateInfo());
    EXPECT_TRUE(log.contains("DeregistrationHandler::start", "Deregistration already in progress"));
    EXPECT_TRUE(log.contains("DeregistrationHandler::start", "De-registration keeping settings files"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(results, QList<int>{UpdateResult::OK});
    EXPECT_FALSE(watches.hasFile(MUID, PREFS));

    // The same object again, on a watch that has made a new preferences file.
    watches.writeFile(MUID, PREFS, OLD_PREFS);
    EXPECT_EQ(run(FirmwareChecker::FirmwareUpdateInfo()), UpdateResult::OK);
    EXPECT_FALSE(watches.hasFile(MUID, PREFS));
    EXPECT_TRUE(errors.reports.isEmpty());

    // And once more with nothing left to delete: the watch's refusal ends the run.
    EXPECT_EQ(run(FirmwareChecker::FirmwareUpdateInfo()), UpdateResult::WATCH_ERROR);
    ASSERT_EQ(errors.types(), QList<int>{9});
    EXPECT_EQ(errors.reports.first().muid, MUID);
    EXPECT_TRUE(log.contains("DeregistrationHandler::onSessionError",
                             QStringLiteral("Delete error for file: %1 (%2)").arg(PREFS, errors.reports.first().info)));

    EXPECT_EQ(results.size(), 3);
    EXPECT_EQ(watches.readFile(MUID, SETTINGS), OLD_SETTINGS);
    EXPECT_EQ(watches.readFile(MUID, SETTINGS_1), OLD_SETTINGS_1);
    // No description was given, so no download was ever attempted.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(downloadErrors.isEmpty());
}

TEST_F(DeregistrationHandlerTest, UrlsNamingNeitherSettingsFileReportSixAndTheDeletionStillEndsTheRun)
{
    // Only an exact settings file id counts: "0x00850002", "0x00850000.bak" and the 0xF0 file all
    // miss, so a report of type 6 with empty info is made, and the run still ends OK after
    // deleting the preferences.
    EXPECT_EQ(run(description({"0x000000f0", "0x00850002", "0x00850000.bak"})), UpdateResult::OK);
    EXPECT_EQ(errors.types(), QList<int>{6});
    EXPECT_EQ(errors.reports.first().muid, MUID);
    EXPECT_TRUE(errors.reports.first().info.isEmpty());
    EXPECT_FALSE(watches.hasFile(MUID, PREFS));
    EXPECT_EQ(watches.readFile(MUID, SETTINGS), OLD_SETTINGS);
    EXPECT_EQ(watches.readFile(MUID, SETTINGS_1), OLD_SETTINGS_1);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DeregistrationHandlerTest, BothSettingsFilesAreWrittenAsDownloadedInArrivalOrderOnceBothArrived)
{
    // The length of 16 is given explicitly so the embedded zero byte is kept: 2 bytes, then 12 of
    // text, then a zero byte and 0xff.
    const QByteArray settings("\x01\x02new settings\x00\xff", 16);
    const QByteArray settings1("new settings one");
    // The first asked for comes slowly, so the two usually arrive out of request order.
    server.enqueueFor("/fw/v2/0x00850001", Reply::drip(settings1, 30, 4));
    // The upper-case id "0X00850000" still counts as the settings file, yet the file written on
    // the watch is the lower-case 0x00850000.
    server.enqueueFor("/fw/v2/0X00850000", Reply::ok(settings, "application/octet-stream"));
    LogCapture log;

    EXPECT_EQ(run(description({"v2/0x000000f0", "v2/0X00850000", "v2/0x00850001", "v3/0x00850001"})), UpdateResult::OK);
    EXPECT_EQ(watches.readFile(MUID, SETTINGS), settings);
    EXPECT_EQ(watches.readFile(MUID, SETTINGS_1), settings1);
    EXPECT_FALSE(watches.hasFile(MUID, PREFS));
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0X00850000")));
    // The v3 copy of 0x00850001 is not requested, so there are only two downloads.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(errors.reports.isEmpty());
    EXPECT_TRUE(downloadErrors.isEmpty());

    QStringList arrived;
    QStringList written;
    for (const Logger::Entry& entry : log.entries())
    {
        const QString& text = entry.text;
        if (text.startsWith(QLatin1String("Got firmware file ")))
        {
            EXPECT_TRUE(written.isEmpty()) << "written before every download arrived";
            // In "Got firmware file X", X is the fourth space-separated word, section 3; in "Write
            // firmware: X" it is the third, section 2.
            arrived << text.section(QLatin1Char(' '), 3, 3);
        }
        if (text.startsWith(QLatin1String("Write firmware: ")))
            written << text.section(QLatin1Char(' '), 2, 2);
    }
    EXPECT_EQ(arrived.size(), 2);
    // Writing starts only after both files have arrived, and it follows the order of arrival, not
    // the order of the requests.
    EXPECT_EQ(written, arrived);
}

namespace
{
struct FailureCase
{
    const char* name;
    Reply settings;
    Reply settings1;
    // The error type that the single report of this row must have.
    int errorType;
    const char* why;  // in the error's text
};

// A redirect whose body could pass for a settings file.
Reply redirectWithBody(int aStatus)
{
    Reply reply = Reply::redirect(aStatus, "/fw/elsewhere");
    reply.body = "new settings";
    return reply;
}
}  // namespace

TEST_F(DeregistrationHandlerTest, AFailedOrSilentDownloadEndsTheRunAtOnceWithoutRetryAndWritesNothing)
{
    const FailureCase cases[] = {
        {"first file fails", Reply::ok("new settings"), Reply::withStatus(500, "down"), 7, "(HTTP 500)"},
        {"second file fails", Reply::withStatus(404), Reply::ok("new settings one"), 7, "(HTTP 404)"},
        {"redirected", redirectWithBody(302), Reply::ok("new settings one"), 7, "HTTP status 302"},
        {"redirected for a while", redirectWithBody(307), Reply::ok("new settings one"), 7, "HTTP status 307"},
        // Written, it would wipe the watch's settings.
        {"an empty file", Reply::ok(QByteArray()), Reply::ok("new settings one"), 7, "empty body"},
        {"silent", Reply::silence(), Reply::silence(), 8, ""},
    };
    // A one-second timeout lets the silent row end quickly.
    DeregistrationHandler::setTimeoutSeconds(1);
    for (const FailureCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        errors.reports.clear();
        downloadErrors.clear();
        // The preferences file is written again for each row, so every run starts from the same
        // files.
        watches.writeFile(MUID, PREFS, OLD_PREFS);
        // Each row gets its own folder on the server, with spaces turned into dashes ("first file
        // fails" gives "/fw/first-file-fails/"), so the queued replies and request counts of one
        // row do not mix with those of another.
        const QString dir = QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-'))
                            + QLatin1Char('/');
        const QByteArray path = "/fw/" + dir.toLatin1();
        server.enqueueFor(path + SETTINGS.toLatin1(), row.settings);
        server.enqueueFor(path + SETTINGS_1.toLatin1(), row.settings1);
        LogCapture log;

        // The second settings file is listed first; either failure ends the run with
        // NETWORK_ERROR.
        EXPECT_EQ(run(description({dir + SETTINGS_1, dir + SETTINGS})), UpdateResult::NETWORK_ERROR);
        ASSERT_EQ(errors.types(), QList<int>{row.errorType});
        EXPECT_EQ(errors.reports.first().muid, MUID);
        if (row.errorType == 7)
        {
            ASSERT_FALSE(downloadErrors.isEmpty());
            EXPECT_TRUE(downloadErrors.first().startsWith(QLatin1String("Firmware file 0x0085000")))
                << downloadErrors.first().toStdString();
            EXPECT_TRUE(downloadErrors.first().contains(QLatin1String(row.why))) << downloadErrors.first().toStdString();
            EXPECT_TRUE(errors.reports.first().info.contains(QLatin1String(row.why)))
                << errors.reports.first().info.toStdString();
            // The other download is handled too, before or after the end, and is not written.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Exactly one outcome is logged for the other download, whether it was
                    // received or answered as unknown.
                    return log.texts(REPLY_PLACE).filter("Got firmware file").size()
                               + log.texts(REPLY_PLACE).filter("Unknown reply received").size()
                           == 1;
                },
                WAIT_MS));
        }
        else
        {
            EXPECT_TRUE(downloadErrors.isEmpty());
            // A silent download ends through the timeout, which removes its pending entry and
            // raises no download error.
            EXPECT_TRUE(log.contains("DeregistrationHandler::onDownloadTimedout", "Found entry => remove"));
        }
        // One request per file: a failed download is not retried.
        EXPECT_EQ(requestsFor(path + SETTINGS.toLatin1()), 1);
        EXPECT_EQ(requestsFor(path + SETTINGS_1.toLatin1()), 1);
        // The write step never starts, so both settings files keep their old contents.
        EXPECT_TRUE(log.texts("DeregistrationHandler::checkStartWriteDownloads").isEmpty());
        EXPECT_EQ(watches.readFile(MUID, SETTINGS), OLD_SETTINGS);
        EXPECT_EQ(watches.readFile(MUID, SETTINGS_1), OLD_SETTINGS_1);
    }
}

TEST_F(DeregistrationHandlerTest, AWatchThatCannotWriteASettingsFileEndsTheRunWithAWatchError)
{
    // CI runs as root: a folder with content in the file's place makes the write fail.
    QFile::remove(QDir(watches.watchPath(MUID)).filePath(SETTINGS));
    // With a folder in the settings file's place, the write fails after both downloads have
    // arrived.
    QDir(watches.watchPath(MUID)).mkpath(SETTINGS + QStringLiteral("/inside"));
    server.enqueueFor("/fw/0x00850000", Reply::ok("new settings"));
    server.enqueueFor("/fw/0x00850001", Reply::ok("new settings one"));

    // The failed write ends the run with WATCH_ERROR and a single report of type 9.
    EXPECT_EQ(run(description({"0x00850000", "0x00850001"})), UpdateResult::WATCH_ERROR);
    EXPECT_EQ(errors.types(), QList<int>{9});
    EXPECT_EQ(errors.reports.first().muid, MUID);
}
