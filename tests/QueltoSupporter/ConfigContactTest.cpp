// The controller asks the configuration service and acts on the answer: a failure shows in the
// tray and stops the watches that wait; the first success of a start runs the deferred work once.
#include "ControllerFixture.h"
#include "SubmitCrashDialog.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/TarrowIni.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
// Log source whose "Config service result:" entries count the answers the controller has handled.
const QString REPLY = QStringLiteral("MainWindow::onConfigServiceReply");
// A minimal configuration with no services or values, which the tests count as a success.
const QByteArray CONFIGURATION = R"({"environment": "test", "program": "release", "services": {}, "values": {}})";

class ConfigContactTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // The current count is saved for TearDown. Zero retries means a failing status is answered
        // once instead of being fetched again.
        retries = ConfigService::getNumNetworkRetries();
        ConfigService::setNumNetworkRetries(0);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        SystemConfig::SetDefaultConfigUrl(server.url(QStringLiteral("/config")));
        // On by default; one test turns it off, and TearDown turns it back on.
        SystemConfig::SetCrashReportingEnabled(true);
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        ConfigService::setNumNetworkRetries(retries);
        SystemConfig::SetCrashReportingEnabled(true);
    }

    // Runs events until the controller has handled this many answers.
    bool waitForReplies(int count)
    {
        // Waits at most ten seconds, running events in 20 ms slices.
        const QDeadlineTimer deadline(10000);
        while (replies() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return replies() >= count;
    }
    int replies() const { return log.texts(REPLY).filter(QStringLiteral("Config service result:")).size(); }
    // Counts the entries that equal text exactly, so QString() counts empty entries such as
    // createRetryUploaders writes.
    int count(const char* where, const QString& text) const { return log.texts(QString::fromLatin1(where)).count(text); }
    QStringList trayEntries() const { return menuEntries(trayIcon() != nullptr ? trayIcon()->contextMenu() : nullptr); }
    void leaveADump()
    {
        // Leaves an empty crash.dmp in the dumps folder and collects the logs, so the success path
        // has a crash report to show or delete.
        QDir().mkpath(dumps());
        QFile dump(dumps() + QStringLiteral("/crash.dmp"));
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly));
        bundler->collectLogs();
    }
    // Null until the controller has made the dialog.
    SubmitCrashDialog* crashDialog() const { return controller->findChild<SubmitCrashDialog*>(); }

    LogCapture log;
    LocalHttpServer server;
    int retries = 0;
};
}

TEST_F(ConfigContactTest, AFailedFetchShowsWhyInTheTrayAndTheAlertIcon)
{
    struct Case
    {
        const char* name;
        int status;
        QString text;
    };
    const Case cases[] = {{"not found", 404, QStringLiteral("We couldn't find our own configuration file")},
                          {"unavailable", 503, QStringLiteral("Configuration service temporarily unavailable")}};
    int answers = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.enqueue(LocalHttpServer::Reply::withStatus(c.status));
        // The first contact comes before the tray icon is made, so only later ones show it.
        if (answers == 0)
        {
            controller->Start();
        }
        else
        {
            // A direct contact gives the second failure, and the tray shows the contacting entry
            // before the answer arrives.
            controller->contactConfigService(server.url(QStringLiteral("/config")));
            EXPECT_TRUE(trayEntries().contains(QStringLiteral("Contacting our servers")));
        }
        // Waits for the running total of answers: 1 in the first case, 2 in the second.
        ASSERT_TRUE(waitForReplies(++answers));
        EXPECT_TRUE(trayEntries().contains(c.text));
        EXPECT_TRUE(showsImage(trayIcon(), Tray::ALERT));
        // The failure log grows by one entry per case.
        EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Failed to init ConfigService from: %1")
                                                               .arg(server.url(QStringLiteral("/config")))),
                  answers);
        EXPECT_TRUE(log.texts(REPLY).filter(QStringLiteral("Was waiting")).isEmpty());
        // A failure runs no update check and makes no retry uploaders.
        EXPECT_EQ(count("TarrowUpdateHandler::checkUpdate", QStringLiteral("Start checking for update")), 0);
        EXPECT_EQ(count("MainWindow::createRetryUploaders", QString()), 0);
    }
    keepScreenshot(*trayIcon()->contextMenu(), QStringLiteral("TrayMenu-ConfigurationFailed"));
}

TEST_F(ConfigContactTest, AFailureStopsOnlyTheWatchesThatWaitAndLeavesTheirState)
{
    const SessionID waiting(L"MUIDWAIT");
    const SessionID charging(L"MUIDCHARGE");
    setState(waiting, 1);
    setState(charging, 4);
    server.enqueue(LocalHttpServer::Reply::withStatus(404));
    controller->Start();
    ASSERT_TRUE(waitForReplies(1));
    // Only the watch in state 1 is logged as waiting, and the failure changes neither watch's
    // state.
    EXPECT_EQ(log.texts(REPLY).filter(QStringLiteral("Was waiting")),
              QStringList({QStringLiteral("MUIDWAIT: Was waiting on tarrow check, but no window")}));
    EXPECT_EQ(state(waiting), 1);
    EXPECT_EQ(state(charging), 4);
}

TEST_F(ConfigContactTest, TwoSuccessesRunTheDeferredWorkOnceAndTheUpdateCheckTwice)
{
    // A retry gap in the ini lets a success start the retry exporter; the test without one expects
    // no start.
    TarrowIni::SetKeyValue(QStringLiteral("Environment"), QStringLiteral("RetryExportMinGaps"), QStringLiteral("60"));
    leaveADump();
    server.setDefaultReply(LocalHttpServer::Reply::json(CONFIGURATION));
    controller->Start();
    // The start shows the transfer image while the service is asked.
    EXPECT_TRUE(showsImage(trayIcon(), Tray::TRANSFER));
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Config service result: OK")), 1);
    EXPECT_EQ(trayEntries().filter(QStringLiteral("Contacting")).size(), 0);
    // The answer leaves it to the program-update check it starts, which ends with the idle image
    // (here without an update address: the running version is judged alone).
    const QDeadlineTimer deadline(10000);
    // Runs events until the compatibility check has logged, after which the idle image is
    // expected.
    while (log.texts(QStringLiteral("MainWindow::onTarrowCompatible")).isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
    ASSERT_NE(crashDialog(), nullptr);
    EXPECT_TRUE(crashDialog()->isVisible());
    // The crash dialog appears without blocking, and is hidden so the second answer can show
    // whether it reappears.
    EXPECT_FALSE(crashDialog()->isModal());
    crashDialog()->hide();

    controller->contactConfigService(server.url(QStringLiteral("/config")));
    ASSERT_TRUE(waitForReplies(2));
    // The second success is logged as not initial. It runs the update check again, but the crash
    // dialog and retry work happen only once.
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Not initial config => done")), 1);
    EXPECT_EQ(count("TarrowUpdateHandler::checkUpdate", QStringLiteral("Start checking for update")), 2);
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Show crash report dialog")), 1);
    EXPECT_FALSE(crashDialog()->isVisible());
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Start RetryExporter")), 1);
    EXPECT_EQ(count("MainWindow::createRetryUploaders", QString()), 1);
    // With reporting on, the dump stays on disk after the dialog.
    EXPECT_TRUE(QFile::exists(dumps() + QStringLiteral("/crash.dmp")));

    // A restart of the services is a new phase: the next success runs the deferred work again.
    controller->onRestartApplication();
    // The restart's own contact gives the third answer and runs the retry exporter, uploaders and
    // update check once more.
    ASSERT_TRUE(waitForReplies(3));
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Start RetryExporter")), 2);
    EXPECT_EQ(count("MainWindow::createRetryUploaders", QString()), 2);
    EXPECT_EQ(count("TarrowUpdateHandler::checkUpdate", QStringLiteral("Start checking for update")), 3);
}

TEST_F(ConfigContactTest, AFailureBeforeTheFirstSuccessLeavesTheDeferredWorkToIt)
{
    // The first answer fails with 503, and every later one succeeds.
    server.enqueue(LocalHttpServer::Reply::withStatus(503));
    server.setDefaultReply(LocalHttpServer::Reply::json(CONFIGURATION));
    controller->Start();
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_EQ(count("MainWindow::createRetryUploaders", QString()), 0);
    controller->contactConfigService(server.url(QStringLiteral("/config")));
    ASSERT_TRUE(waitForReplies(2));
    EXPECT_EQ(count("MainWindow::createRetryUploaders", QString()), 1);
    // The first success here is the initial one, so it is not logged as not initial.
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Not initial config => done")), 0);
    // No retry gaps: no retry exporter to start.
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Start RetryExporter")), 0);
}

TEST_F(ConfigContactTest, WithoutCrashReportingTheReportsAreDeletedAndNoDialogShows)
{
    // With reporting off, a success deletes the dump and logs its path instead of showing the
    // dialog.
    SystemConfig::SetCrashReportingEnabled(false);
    leaveADump();
    server.setDefaultReply(LocalHttpServer::Reply::json(CONFIGURATION));
    controller->Start();
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_EQ(count("MainWindow::deleteCrashReports",
                    QStringLiteral("Remove: %1").arg(dumps() + QStringLiteral("/crash.dmp"))),
              1);
    EXPECT_FALSE(QFile::exists(dumps() + QStringLiteral("/crash.dmp")));
    EXPECT_FALSE(crashDialog()->isVisible());
    EXPECT_EQ(count("MainWindow::onConfigServiceReply", QStringLiteral("Show crash report dialog")), 0);
}

TEST_F(ConfigContactTest, WaitingForAWatchNoContactAtStartAndNoUpdateCheckAfterASuccess)
{
    server.setDefaultReply(LocalHttpServer::Reply::json(CONFIGURATION));
    // Starting quietly contacts nothing: the server sees no request and no Get config line is
    // logged.
    startQuietly();
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(count("MainWindow::contactConfigService", QStringLiteral("Get config: %1").arg(server.url(QStringLiteral("/config")))), 0);

    controller->contactConfigService(server.url(QStringLiteral("/config")));
    ASSERT_TRUE(waitForReplies(1));
    // A success after a quiet start makes the retry uploaders but runs no update check.
    EXPECT_EQ(count("TarrowUpdateHandler::checkUpdate", QStringLiteral("Start checking for update")), 0);
    EXPECT_EQ(count("MainWindow::createRetryUploaders", QString()), 1);
}

TEST_F(ConfigContactTest, AnUploadErrorPutsBackTheContactingStatus)
{
    startQuietly();
    // The status is cleared first, so the contacting entry must come from the error handler.
    controller->setSysTrayStatus(QString());
    controller->onConfigServiceUploadError(QStringLiteral("Connection refused"));
    EXPECT_TRUE(trayEntries().contains(QStringLiteral("Contacting our servers")));
    EXPECT_EQ(count("MainWindow::onConfigServiceUploadError", QStringLiteral("Error Connection refused")), 1);
}
