// The whole road once, in the program itself: offscreen with "--system-test" and a folder with
// one emulated watch that plugs itself in, its configuration served by the local server. The
// watch arrives, is configured, lists and reads its files; its activity is routed to the window,
// stored for upload and deleted from the watch. With the server failing, the watch's window ends
// on its configuration-problem page (the fatal one: the default address itself fails).
#include "ProgramRun.h"

#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/PreferenceFile.h"
#include "support/EmulatedWatchFolder.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityFileWriter.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{
const QString MUID = QStringLiteral("SYSTEST01");
const QByteArray CONFIGURATION = R"({"environment": "test", "program": "release", "services": {},
                                     "values": {"use_new_workout_upload": "1"}})";

class SystemRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // What nobody scripted fails, so that a stored activity stays stored.
        server.setDefaultReply(LocalHttpServer::Reply::withStatus(503));
        run.folders.write(QStringLiteral("EULAFile"), QByteArray());
        run.folders.write(QStringLiteral("StridelyDesk.ini"),
                          "[System]\nDefaultConfigUrl=" + server.url(QStringLiteral("/config")).toUtf8() + "\n");

        watches.addWatch(MUID, 1200);
        watches.markAutostart(MUID);
        PreferenceData preferences;
        preferences.watchName = QStringLiteral("Evening rider");
        preferences.stridelyEnabled = true;
        preferences.stridelyToken = QStringLiteral("token-of-the-test");
        preferences.stridelyTokenSecret = QStringLiteral("secret-of-the-test");
        watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(preferences));
        ActivityTest::ActivityFileWriter writer;
        activity = QByteArray(reinterpret_cast<const char*>(writer.bytes().data()), int(writer.size()));
        watches.writeFile(MUID, QStringLiteral("0x00910001"), activity);
    }
    void TearDown() override { ProgramRun::stop(program.get()); }

    void start()
    {
        program = run.launch({QStringLiteral("--system-test"), QString::fromStdString(watches.path())});
    }
    QString dump() const { return run.logLines().join(QLatin1Char('\n')); }
    QStringList pendingUploads() const
    {
        return QDir(run.folders.home() + QStringLiteral("/Quelto Stridely/.pending")).entryList({QStringLiteral("*.upload")}, QDir::Files);
    }

    ProgramRun run;
    LocalHttpServer server;
    EmulatedWatchFolder watches;
    QByteArray activity;
    std::unique_ptr<QProcess> program;
};
}

TEST_F(SystemRunTest, AnEmulatedWatchArrivesIsConfiguredAndItsActivityIsStoredForUpload)
{
    // The application's configuration (asked again when the watch arrives before the answer) and
    // the watch's; other requests fail.
    for (int i = 0; i < 4; ++i)
        server.enqueueFor("/config", LocalHttpServer::Reply::json(CONFIGURATION));
    const QString marker = run.folders.userData() + QStringLiteral("/StridelyFirstUse");
    ASSERT_FALSE(QFile::exists(marker));
    start();
    const QString routed = QStringLiteral("MainWindow::onSessionFileReady: Activity: 0x00910001 %1 bytes").arg(activity.size());
    ASSERT_TRUE(run.waitForLog(routed, 30000)) << dump().toStdString();
    const QString folder = QString::fromStdString(watches.path());
    EXPECT_TRUE(inOrder(run.logLines(),
                        {QStringLiteral("MainWindow::Start: Create SystemTestDialog. Dir ") + folder,
                         QStringLiteral("SystemTestDialog::SystemTestDialog: ..ADD SYSTEST01"),
                         QStringLiteral("MainWindow::Start: Start SystemTestDialog"),
                         QStringLiteral("SystemTestDialog::start: AUTOSTART SYSTEST01"),
                         QStringLiteral("SystemTestDialog::onWatchClicked: Item SYSTEST01. ADD"),
                         QStringLiteral("MainWindow::updateWatchWindow: SYSTEST01"),
                         QStringLiteral("MainWindow::updateWatchWindow: Read preferences from watch"),
                         QStringLiteral("MainWindow::onWatchConfigured: CONFIGURED: SYSTEST01"),
                         QStringLiteral("MainWindow::onWatchConfigured: Start processing content"),
                         QStringLiteral("MainWindow::onSessionConnected file list: 1 activities (%1 bytes)").arg(activity.size()),
                         routed}))
        << dump().toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    // The activity leaves the watch only once it is stored for upload.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watches.hasFile(MUID, QStringLiteral("0x00910001")); }, 15000)) << dump().toStdString();
    EXPECT_EQ(pendingUploads().size(), 1) << dump().toStdString();
    EXPECT_GE(server.requests().size(), 2);
}

TEST_F(SystemRunTest, WithTheServerFailingTheWatchWindowEndsOnItsConfigurationProblemPage)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500));
    start();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("MainWindow::onConfigServiceReply: Config service result: ERROR"), 30000))
        << dump().toStdString();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("WatchMainWindow::setToConfigProblemMode: ") + server.url(QStringLiteral("/config")), 30000))
        << dump().toStdString();
    // The default address itself fails: the fatal one of the configuration-problem pages.
    EXPECT_EQ(run.logLines().filter(QStringLiteral("WatchMainWindow::setPage:")).last(), QStringLiteral("WatchMainWindow::setPage: Page=13"));
    // Nothing is read from a watch whose configuration failed.
    EXPECT_TRUE(run.logLines().filter(QStringLiteral("Start processing content")).isEmpty());
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00910001")));
}
