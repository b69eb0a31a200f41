// Watches served by the real session manager from emulated watch folders arrive at the
// controller: which window each gets (normal use, recovery, first use with or without a
// preserved configuration address), how a first use ends, and what a watch that leaves and
// comes back keeps.
#include "DialogFirstUseWatch.h"
#include "GetProgressTimer.h"
#include "WatchControllerFixture.h"

#include "Navprobe/DeviceNav.h"
#include "TarrowExport/RetryUploader.h"
#include "Tether/Tether.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/EmulatedWatchFolder.h"
#include "support/LocalHttpServer.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace
{
// The emulated watch folder and the session use the same identifier text, so the session that a
// plug-in creates is the one every helper below looks up.
const QString MUID = QStringLiteral("SYSTEST01");
const SessionID WATCH(L"SYSTEST01");
const int NORMAL_PRODUCT = 1200;
// Configuration body that the local server returns when the first-use test's preserved address is
// asked for.
const QByteArray CONFIGURATION = R"({"environment": "test", "program": "release", "services": {}, "values": {}})";

// Copies the bytes of a default activity file into a QByteArray; the size is narrowed to int for
// the QByteArray constructor.
QByteArray smallActivity()
{
    ActivityTest::ActivityFileWriter writer;
    const std::vector<unsigned char>& bytes = writer.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Each test runs against the local HTTP server as the application's configuration address, with
// the tether serving watches from the emulated folders and the configuration marked done unless a
// test calls configure(false).
class WatchArrivalTest : public WatchControllerTest
{
protected:
    void SetUp() override
    {
        WatchControllerTest::SetUp();
        // The retry count is process-wide, so it is saved here and restored in TearDown; at zero,
        // one failing reply, such as the 500 later on, is enough to fail a request.
        retries = ConfigService::getNumNetworkRetries();
        ConfigService::setNumNetworkRetries(0);
        // Without a running server every configuration address below would point nowhere, so setup
        // stops here and prints the server's reason.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        application()->setConfigUrl(server.url(QStringLiteral("/config")));
        configure();
        // From here on, devices the tether is told about are served from these folders instead of
        // real hardware.
        tether()->onSystemTestDir(watches.path());
    }
    void TearDown() override
    {
        // The base teardown disconnects the sessions that still have windows and waits for those
        // windows to be deleted; only after that is the retry count put back.
        WatchControllerTest::TearDown();
        ConfigService::setNumNetworkRetries(retries);
    }

    ConfigService* application() { return MainWindowTestAccess::configService(*controller); }
    Tether* tether() { return controller->findChild<Tether*>(); }
    // A watch that has been set up: its preferences file and one activity.
    void addSetUpWatch(int aRecovery = 0)
    {
        // aRecovery is passed to the folder unchanged; the recovery test passes 1.
        watches.addWatch(MUID, NORMAL_PRODUCT, QStringLiteral("1.2.3"), aRecovery);
        PreferenceData preferences;
        preferences.watchName = QStringLiteral("Evening rider");
        // With this preferences file present the watch counts as set up; the recovery test leaves
        // it out so that the watch reports first use as well, and the normal-use test checks this
        // name once it has been read back.
        watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(preferences));
    }
    void plugIn()
    {
        // Called by name through the meta-object system, as the device layer would call it; unplug
        // sends the same serial and numbers so that the removal matches this device.
        QMetaObject::invokeMethod(tether(), "onDeviceAdded", Q_ARG(DeviceDetails, DeviceDetails(WATCH.getUniqueWString(), 0x1390, 0x7474)));
    }
    void unplug()
    {
        QMetaObject::invokeMethod(tether(), "onDeviceRemoved", Q_ARG(DeviceDetails, DeviceDetails(WATCH.getUniqueWString(), 0x1390, 0x7474)));
    }
    // Polls the controller's state for the watch while events run. The tests wait for 4 in normal
    // use, 3 in first use, 2 for a recovery watch and 1 before configuration; a timeout returns
    // false, so ASSERT_TRUE fails the test instead of hanging.
    bool waitForState(int aState, int aMs = 10000)
    {
        return QTest::qWaitFor([&] { return state(WATCH) == aState; }, aMs);
    }
    bool waitForLog(const LogCapture& aLog, const QString& aWhere, const QString& aText, int aMs = 10000)
    {
        return QTest::qWaitFor([&] { return aLog.contains(aWhere, aText); }, aMs);
    }
    // value() returns an empty record for an unknown watch, so this gives nullptr both when there
    // is no wizard and when there is no record at all.
    DialogFirstUseWatch* wizard() { return MainWindowTestAccess::watches(*controller).value(WATCH).iFirstUseWindow; }
    // Counts wizards across all records, so a second wizard opened under another key would still
    // be seen.
    int wizardCount()
    {
        int count = 0;
        for (const ConnectedWatch& watch : MainWindowTestAccess::watches(*controller))
            count += watch.iFirstUseWindow != nullptr ? 1 : 0;
        return count;
    }
    std::optional<PreferenceData> keptPreferences()
    {
        return MainWindowTestAccess::watches(*controller).value(WATCH).iPreferenceData;
    }
    // Read from the kept records rather than the session records, because the preserved address
    // and its service are kept beside the session.
    std::optional<PreservedConfig> preserved()
    {
        return MainWindowTestAccess::keptWatches(*controller).value(WATCH).iPreservedConfigUrl;
    }

    EmulatedWatchFolder watches;
    LocalHttpServer server;
    int retries = 0;
};
}

// The window's title and the preference read are checked first; content is processed only after
// the window reports the watch configured.
TEST_F(WatchArrivalTest, AWatchInNormalUseGetsItsWindowAndItsContentReadOnceConfigured)
{
    addSetUpWatch();
    const QByteArray activity = smallActivity();
    watches.writeFile(MUID, QStringLiteral("0x00910001"), activity);
    LogCapture log;
    plugIn();
    ASSERT_TRUE(waitForState(4));
    WatchMainWindow* w = window(WATCH);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quelto GPS Watch - "));
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::updateWatchWindow"), QStringLiteral("Read preferences from watch")));
    EXPECT_EQ(MainWindowTestAccess::sessionCount(*controller), 1);
    EXPECT_EQ(MainWindowTestAccess::deviceNav(*controller)->getState(), 4);
    // The preferences file read from the watch is kept for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptPreferences().has_value(); }, 10000));
    EXPECT_EQ(keptPreferences()->watchName, QStringLiteral("Evening rider"));

    emit w->watchConfigured(WATCH, application());
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onWatchConfigured"), QStringLiteral("Start processing content")));
    // The expected text is built from the activity's size: for an activity of N bytes the log must
    // read "1 activities (N bytes)".
    ASSERT_TRUE(waitForLog(log, QStringLiteral("MainWindow::onSessionConnected file list"),
                           QStringLiteral("1 activities (%1 bytes)").arg(activity.size())));
    ASSERT_TRUE(waitForLog(log, QStringLiteral("MainWindow::onSessionFileReady"),
                           QStringLiteral("Activity: 0x00910001 %1 bytes").arg(activity.size())));
    EXPECT_FALSE(log.texts(QStringLiteral("WatchMainWindow::GotWorkoutFile")).isEmpty());
}

TEST_F(WatchArrivalTest, AWindowChosenAgainKeepsOneConnectionOfEachRow)
{
    addSetUpWatch();
    LogCapture log;
    plugIn();
    ASSERT_TRUE(waitForState(4));
    WatchMainWindow* w = window(WATCH);
    GetProgressTimer* firstClock = record(WATCH).iProgressTimer;
    // A second device info for the same watch picks the window again; it must reuse the window and
    // replace the progress clock.
    controller->onSessionDeviceInfo(WATCH, deviceInfo(WATCH));
    ASSERT_EQ(window(WATCH), w);
    EXPECT_NE(record(WATCH).iProgressTimer, firstClock);

    emit w->preserveConfigUrl(WATCH, QStringLiteral("http://127.0.0.1:9/config"));
    emit w->updatingWatchFirmware(WATCH);
    // Exactly one log entry per signal shows that the window's signals were connected once, not
    // once per choice.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onPreserveConfigUrl")).size(), 1);
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onUpdatingWatchFirmware")).size(), 1);
    // The new clock ends the transfer in the controller.
    emit record(WATCH).iProgressTimer->transferComplete(WATCH);
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onSetExportingActivities")).size(), 1);
    EXPECT_TRUE(log.texts(QStringLiteral("MainWindow::connect")).isEmpty());
}

TEST_F(WatchArrivalTest, ARecoveryWatchGetsARecoveryWindowAndNoFileListingEvenInFirstUse)
{
    // No preferences file: the watch reports first use as well.
    watches.addWatch(MUID, NORMAL_PRODUCT, QStringLiteral("1.2.3"), 1);
    LogCapture log;
    plugIn();
    // Recovery wins over first use: state 2 with a window and no wizard.
    ASSERT_TRUE(waitForState(2));
    ASSERT_NE(window(WATCH), nullptr);
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::watchConnected"), QStringLiteral("isRecoveryMode=1")));
    emit window(WATCH)->watchConfigured(WATCH, application());
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onWatchConfigured"), QStringLiteral("CONFIGURED: SYSTEST01")));
    // In recovery, configuration is logged but no content is read.
    EXPECT_FALSE(log.contains(QStringLiteral("MainWindow::onWatchConfigured"), QStringLiteral("Start processing content")));
}

TEST_F(WatchArrivalTest, AFirstUseWithoutOrWithTheSamePreservedAddressOpensTheWizardAtOnce)
{
    // Both cases run in one fixture, so each pass starts by adding the watch again; the first pass
    // leaves the record removed with state -1.
    for (const bool preserved : {false, true})
    {
        SCOPED_TRACE(preserved ? "same preserved address" : "no preserved address");
        watches.addWatch(MUID, NORMAL_PRODUCT);
        if (preserved)
            controller->onPreserveConfigUrl(WATCH, application()->getConfigUrl());
        LogCapture log;
        plugIn();
        ASSERT_TRUE(waitForState(3));
        ASSERT_NE(wizard(), nullptr);
        EXPECT_TRUE(wizard()->isVisible());
        EXPECT_EQ(window(WATCH), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::updateWatchWindow"),
                                 (preserved ? QStringLiteral("FIRSTUSE with saved == default config url: %1")
                                            : QStringLiteral("FIRSTUSE with default config url: %1"))
                                     .arg(application()->getConfigUrl())));
        EXPECT_NE(record(WATCH).iProgressTimer, nullptr);

        // A second choice raises the same wizard.
        DialogFirstUseWatch* first = wizard();
        controller->onSessionDeviceInfo(WATCH, deviceInfo(WATCH));
        EXPECT_EQ(wizard(), first);
        EXPECT_EQ(wizardCount(), 1);

        // The watch's tray entry brings its wizard back.
        first->hide();
        // Rebuilds the tray menu with one entry that names the watch by its folder identifier;
        // triggering the entry with that name must show the hidden wizard again.
        controller->onDeviceListChanged({{QStringLiteral("Wizard watch"), MUID}});
        QMenu* menu = trayIcon()->contextMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->text() == QStringLiteral("Wizard watch"))
                entry->trigger();
        EXPECT_TRUE(first->isVisible());

        // Quitting the first use drops the session as if the watch had been unplugged.
        QPointer<QObject> gone(first);
        QSignalSpy removed(controller, &MainWindow::deviceRemoved);
        // true here ends first use as a quit, unlike the false in the completion test, which keeps
        // the watch.
        emit first->firstUseComplete(WATCH, true);
        ASSERT_EQ(removed.count(), 1);
        const auto device = removed.at(0).at(0).value<DeviceDetails>();
        // The removal signal carries the plugged device's serial and numbers with 0 in the last
        // field.
        EXPECT_EQ(device, DeviceDetails(WATCH.getUniqueWString(), 0x1390, 0x7474, 0));
        ASSERT_TRUE(waitForLog(log, QStringLiteral("MainWindow::onSessionDisconnected"), QStringLiteral("Window cleanup complete")));
        EXPECT_TRUE(waitForDeletion(gone, 5000));
        EXPECT_EQ(state(WATCH), -1);
        EXPECT_EQ(wizardCount(), 0);
    }
}

TEST_F(WatchArrivalTest, AFirstUseWithAnotherPreservedAddressWaitsForThatServiceAndFallsBackWhenItFails)
{
    watches.addWatch(MUID, NORMAL_PRODUCT);
    const QString saved = server.url(QStringLiteral("/other-config"));
    controller->onPreserveConfigUrl(WATCH, saved);
    // Queued before the plug-in so that the request to the saved address gets this reply.
    server.enqueue(LocalHttpServer::Reply::json(CONFIGURATION));
    LogCapture log;
    plugIn();
    ASSERT_TRUE(waitForState(3));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::updateWatchWindow"), QStringLiteral("FIRSTUSE with saved config url: %1").arg(saved)));
    // Until the saved address's service answers, first use shows no wizard.
    EXPECT_EQ(wizard(), nullptr);
    ASSERT_TRUE(waitForLog(log, QStringLiteral("MainWindow::onFtuConfigServiceReply"), QStringLiteral("Config service result: OK")));
    ASSERT_NE(wizard(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::updateWatchWindow"),
                             QStringLiteral("FIRSTUSE now have config service for saved url: %1").arg(saved)));
    // The request went to the saved path with a query appended.
    EXPECT_TRUE(server.requests().last().path.startsWith("/other-config?"));

    // The wizard closed: its service goes with it, the address stays for the next time.
    controller->onFirstUseClosed(WATCH);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::closeFirstUseWindow"), QStringLiteral("Delete FTU config service")));
    EXPECT_FALSE(preserved().has_value());

    // Now the preserved address fails: error 101 with it, and no wizard.
    controller->onPreserveConfigUrl(WATCH, saved);
    server.enqueue(LocalHttpServer::Reply::withStatus(500));
    // Choosing the window again starts a new request to the saved address, which now gets the
    // queued 500.
    controller->onSessionDeviceInfo(WATCH, deviceInfo(WATCH));
    ASSERT_TRUE(waitForLog(log, QStringLiteral("ERROR_REPORT"), QStringLiteral("SYSTEST01: Type=101 Details=%1").arg(saved)));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onFtuConfigServiceReply"),
                             QStringLiteral("Removing preserved url %1. Fallback to default").arg(saved)));
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_FALSE(preserved().has_value());

    // The next choice uses the application's service.
    controller->onSessionDeviceInfo(WATCH, deviceInfo(WATCH));
    // No wait is needed: the application's service is already configured, so the wizard opens
    // within the call.
    EXPECT_NE(wizard(), nullptr);
}

TEST_F(WatchArrivalTest, AFirstUseServiceThatAnswersAfterTheWatchLeftOpensNothing)
{
    watches.addWatch(MUID, NORMAL_PRODUCT);
    controller->onPreserveConfigUrl(WATCH, server.url(QStringLiteral("/slow-config")));
    // silence() keeps the request unanswered, so the reply can be sent by hand after the watch has
    // gone.
    server.enqueueFor("/slow-config", LocalHttpServer::Reply::silence());
    plugIn();
    ASSERT_TRUE(waitForState(3));
    ASSERT_TRUE(preserved().has_value());
    // The service pointer is taken while the preserved record still holds it; the test later emits
    // its reply directly.
    ConfigService* service = preserved()->configService;
    ASSERT_NE(service, nullptr);
    LogCapture log;
    unplug();
    ASSERT_TRUE(waitForLog(log, QStringLiteral("MainWindow::onSessionDisconnected"), QStringLiteral("Window cleanup complete")));
    // A late successful reply must find the watch disconnected and open neither a window nor a
    // wizard.
    emit service->configServiceReply(true);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onFtuConfigServiceReply"), QStringLiteral("SYSTEST01: Not connected => no window")));
    EXPECT_EQ(window(WATCH), nullptr);
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_FALSE(connected(WATCH));
}

TEST_F(WatchArrivalTest, ACompletedFirstUseOpensTheWatchWindowBesideTheWizardUntilItCloses)
{
    watches.addWatch(MUID, NORMAL_PRODUCT);
    plugIn();
    ASSERT_TRUE(waitForState(3));
    ASSERT_NE(wizard(), nullptr);
    // false completes first use: the watch moves to state 4 and gets its window while the wizard
    // stays open.
    emit wizard()->firstUseComplete(WATCH, false);
    EXPECT_EQ(state(WATCH), 4);
    EXPECT_NE(window(WATCH), nullptr);
    EXPECT_NE(wizard(), nullptr);
    EXPECT_FALSE(deviceInfo(WATCH).isFirstUse());
    // Only the wizard's own close removes it from the record.
    emit wizard()->firstUseClosed(WATCH);
    EXPECT_EQ(wizard(), nullptr);
}

TEST_F(WatchArrivalTest, AWatchThatLeavesDropsItsStateAndBackAgainKeepsItsProfileAndUploader)
{
    addSetUpWatch();
    plugIn();
    ASSERT_TRUE(waitForState(4));
    UserProfile profile;
    // Any value works; the test checks only that a profile is passed to the new window on return.
    profile.height = 1812;
    controller->onUpdatedUserProfile(WATCH, profile);
    // The retry uploader lives in the kept record, so it must outlast the unplug.
    RetryUploader* uploader = MainWindowTestAccess::keptWatches(*controller).value(WATCH).iRetryUploader;
    ASSERT_NE(uploader, nullptr);
    QPointer<QObject> oldWindow(window(WATCH));

    LogCapture log;
    unplug();
    ASSERT_TRUE(waitForLog(log, QStringLiteral("MainWindow::onSessionDisconnected"), QStringLiteral("Window cleanup complete")));
    EXPECT_TRUE(waitForDeletion(oldWindow, 5000));
    // Its record, with state, description, preferences, window and clock, is gone whole.
    EXPECT_FALSE(connected(WATCH));
    EXPECT_EQ(MainWindowTestAccess::sessionCount(*controller), 0);
    // With no session left the navigation state drops to 0 and the tray shows idle.
    EXPECT_EQ(MainWindowTestAccess::deviceNav(*controller)->getState(), 0);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));

    plugIn();
    ASSERT_TRUE(waitForState(4));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::updateWatchWindow"), QStringLiteral("Pass current profile to watch window")));
    // On return the controller finds the kept uploader instead of making one, and the pointer
    // check confirms that it is the same object.
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::checkCreateRetryUploader"), QStringLiteral("SYSTEST01: Already have RetryUploader")));
    EXPECT_EQ(MainWindowTestAccess::keptWatches(*controller).value(WATCH).iRetryUploader, uploader);
}

TEST_F(WatchArrivalTest, BeforeTheConfigurationTheWatchWaitsInItsWindow)
{
    // Marks the configuration not done after SetUp marked it done, so the watch arrives before any
    // configuration.
    configure(false);
    addSetUpWatch();
    LogCapture log;
    plugIn();
    // Without a configuration the watch stops at state 1 but still gets its window, which shows it
    // waiting.
    ASSERT_TRUE(waitForState(1));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionDeviceInfo"), QStringLiteral("SYSTEST01: Still waiting on ConfigService")));
    ASSERT_NE(window(WATCH), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::WaitingOnConfig"), QStringLiteral("Connecting => Waiting on config")));
}
