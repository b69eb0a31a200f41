// A watch with its window: the session's job signals move its state and its transfer clock, the
// tray menu brings the window forward, and a failed configuration stops a window that waits.
#include "ControllerFixture.h"
#include "GetProgressTimer.h"
#include "Platform/Netwatch/ScriptedProbe.h"
#include "WatchMainWindow.h"

#include "Ostrel/DeviceStorageMapping.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/Tether.h"
#include "support/LogCapture.h"

#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace
{
// The single session id shared by the window, the clock and the controller's record. Log lines
// carry it as text, for example "MUIDTRANSFER: Was waiting...".
const SessionID WATCH(L"MUIDTRANSFER");

class TransferTest : public ControllerTest
{
protected:
    // Starts the controller before building the window, because the window takes the controller's
    // Tether, Uploader and DeviceStorageMapping through findChild.
    void SetUp() override
    {
        ControllerTest::SetUp();
        startQuietly();
        auto* exporter = new QueuedTarrowExporter();
        auto* tether = controller->findChild<Tether*>();
        window = new WatchMainWindow(WATCH, exporter, new ManifestUploader(WATCH, tether),
                                     new CourseSummaryUploader(WATCH, nullptr), pendingUploads(),
                                     controller->findChild<Uploader*>(), controller->findChild<DeviceStorageMapping*>(),
                                     tether);
        // Kept as a QPointer, so TearDown can wait until the exporter's thread object is destroyed
        // after the window is deleted.
        exporterThread = exporter->thread();
        // The clock is parented to clockOwner, and its inner QTimer ends up as clockOwner's child,
        // which is where inner() finds it.
        clock = new GetProgressTimer(WATCH, &clockOwner);
        // The record ties this watch's session signals to this window and this clock.
        record(WATCH).iWatchWindow = window;
        record(WATCH).iProgressTimer = clock;
    }
    void TearDown() override
    {
        // The controller's watch records are cleared before the window is deleted, so the
        // controller holds no record pointing at a deleted window.
        MainWindowTestAccess::watches(*controller).clear();
        delete window;
        EXPECT_TRUE(waitUntil([this] { return exporterThread.isNull(); }));
        ControllerTest::TearDown();
    }

    int state() const { return ControllerTest::state(WATCH); }
    void setState(int value) { ControllerTest::setState(WATCH, value); }
    QString status() const { return window->findChild<QLabel*>(QStringLiteral("label_statusName"))->text(); }
    QTimer* inner() const { return clockOwner.findChild<QTimer*>(); }

    QObject clockOwner;
    GetProgressTimer* clock = nullptr;
    WatchMainWindow* window = nullptr;
    QPointer<QThread> exporterThread;
};
}

// From state 4, started jobs move the watch to state 6 and "Transferring", and start a repeating
// clock at 1000 ms. Finished jobs turn that clock into a single 2000 ms shot.
TEST_F(TransferTest, JobsOfAChargingWatchRunItThroughTransferToExporting)
{
    setState(4);
    LogCapture log;
    controller->onSessionStartedJobs(WATCH, 3);
    EXPECT_EQ(state(), 6);
    EXPECT_EQ(status(), QStringLiteral("Transferring"));
    EXPECT_TRUE(clock->isActive());
    EXPECT_FALSE(inner()->isSingleShot());
    EXPECT_EQ(inner()->interval(), 1000);

    controller->onSessionJobsProgress(WATCH, 2, 3);
    controller->onSessionFinishedJobs(WATCH, 3);
    // "0 of 3" comes from the started jobs; "2 of 3" and "3 of 3" come from the progress and
    // finished calls.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::setProgressBar")),
              QStringList({QStringLiteral("0 of 3"), QStringLiteral("2 of 3"), QStringLiteral("3 of 3")}));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionFinishedJobs"), QStringLiteral("Transfer complete")));
    EXPECT_EQ(status(), QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(inner()->isSingleShot());
    EXPECT_EQ(inner()->interval(), 2000);

    // The clock's end is the controller's exporting slot.
    controller->onSetExportingActivities(WATCH);
    EXPECT_EQ(state(), 7);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::TRANSFER));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setToExportingMode"), QString()));
}

// In state 7, started jobs still run the clock but change neither the state nor the status;
// finished jobs still set "Transfer Complete".
TEST_F(TransferTest, JobsWhileExportingKeepTheStateAndTheStatus)
{
    setState(7);
    window->setStatusText(QStringLiteral("Exporting"));
    controller->onSessionStartedJobs(WATCH, 2);
    EXPECT_EQ(state(), 7);
    EXPECT_EQ(status(), QStringLiteral("Exporting"));
    EXPECT_TRUE(clock->isActive());
    controller->onSessionFinishedJobs(WATCH, 2);
    EXPECT_EQ(status(), QStringLiteral("Transfer Complete"));
}

TEST_F(TransferTest, FinishedJobsOfAChargingWatchOnlyStopASpuriousClock)
{
    setState(4);
    // Starts a clock that no started-jobs call asked for, so the finished call below has something
    // to stop.
    clock->startPolling(1000);
    LogCapture log;
    controller->onSessionFinishedJobs(WATCH, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionFinishedJobs"), QStringLiteral("Stop spurious progress timer")));
    EXPECT_FALSE(clock->isActive());
    EXPECT_EQ(state(), 4);
    // Without a running clock there is nothing to stop.
    controller->onSessionFinishedJobs(WATCH, 1);
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onSessionFinishedJobs")).count(QStringLiteral("Stop spurious progress timer")), 1);
}

TEST_F(TransferTest, TheMenuEntryBringsTheWindowForwardAndUploadsReachIt)
{
    // With one watch, its menu entry comes third, after Activities and a separator.
    controller->onDeviceListChanged({{QStringLiteral("Evening rider"), QStringLiteral("MUIDTRANSFER")}});
    trayIcon()->contextMenu()->actions().at(2)->trigger();
    EXPECT_TRUE(window->isVisible());
    LogCapture log;
    controller->onUploaderProgress(WATCH, QStringLiteral("0x00940001"));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onUploaderProgress"), QString()));
}

TEST_F(TransferTest, AFailedConfigurationStopsTheWindowThatWaits)
{
    setState(1);
    LogCapture log;
    // A failed reply reaches the watch in state 1: it logs that the watch cannot continue, puts
    // the window in configuration-problem mode, and leaves the state at 1.
    controller->onConfigServiceReply(false);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onConfigServiceReply"),
                             QStringLiteral("MUIDTRANSFER: Was waiting on tarrow check => can't continue")));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setToConfigProblemMode"), QString()));
    EXPECT_EQ(state(), 1);
}
