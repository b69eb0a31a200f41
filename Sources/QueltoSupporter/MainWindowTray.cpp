// What the user sees of the tray controller besides the watch windows: SetTrayIconImage,
// CreateTrayIcon, CreateTrayIconMenu, onDeviceListChanged, setSysTrayStatus, iconActivated,
// onShowSettings, onShowActivitiesDir, onMenuDeviceSelected, and a watch's transfer progress:
// onSessionStartedJobs, onSessionJobsProgress, onSessionFinishedJobs, onSetExportingActivities
// and onUploaderProgress.
#include "MainWindow.h"

#include "DialogFirstUseWatch.h"
#include "GetProgressTimer.h"
#include "WatchMainWindow.h"

#include "QueltoSupporterBase/RegisteredTimer.h"
#include "Stowage/Stowage.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

namespace
{
const QString MENU_ACTIVITIES = QStringLiteral(":/resources/SystemTray/menu/folder_notificationMenu.png");
const QString MENU_WATCH = QStringLiteral(":/resources/SystemTray/menu/watch1_notificationMenu.png");
const QString MENU_SETTINGS = QStringLiteral(":/resources/SystemTray/menu/settings_notificationMenu.png");
const QString MENU_EXIT = QStringLiteral(":/resources/SystemTray/menu/exit_notificationMenu.png");
constexpr int PROGRESS_POLL_MS = 1000;
// The transfer ends this long after the last job, unless an upload still runs.
constexpr int TRANSFER_END_MS = 2000;
}

// While iOnline is false, any image other than TRAY_OFFLINE is refused and the offline image
// stays. For example, onSessionConnected asking for TRAY_IDLE while offline leaves the offline
// icon in place. TRAY_OFFLINE itself always passes through to setIcon. With no tray icon
// (NO-TRAY-ICON set, or the icon not made yet) the method only logs.
void MainWindow::SetTrayIconImage(const QString& resourcePath)
{
    Logger::LogInformation("MainWindow::SetTrayIconImage", QFileInfo(resourcePath).fileName());
    if (iTrayIcon == nullptr)
        return;
    if (!iOnline && resourcePath != TRAY_OFFLINE)
    {
        Logger::LogInformation("MainWindow::SetTrayIconImage", QStringLiteral("Keep OFFLINE icon"));
        // An icon made while offline (a restart) has no image to keep yet.
        if (iTrayIcon->icon().isNull())
            iTrayIcon->setIcon(QIcon(TRAY_OFFLINE));
        return;
    }
    iTrayIcon->setIcon(QIcon(resourcePath));
}

void MainWindow::CreateTrayIcon()
{
    Logger::LogEntry("MainWindow::CreateTrayIcon");
    // With this forced command iTrayIcon stays null, and every tray method here returns early on
    // that.
    if (SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")))
    {
        Logger::LogInformation("MainWindow::CreateTrayIcon", QStringLiteral("NO-TRAY-ICON set => don't create"));
        return;
    }
    // A restart drops the icon before it starts again, so only a second Start finds one.
    if (iTrayIcon == nullptr)
        iTrayIcon = new QSystemTrayIcon(this);
    // The menu is built and handed to the icon before show(), so an activation from the visible
    // icon already finds iTrayMenu.
    CreateTrayIconMenu();
    SetTrayIconImage(TRAY_IDLE);
    // UniqueConnection stops a second Start from connecting activated again, which would run
    // iconActivated twice per click.
    connect(iTrayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated, Qt::UniqueConnection);
    iTrayIcon->show();
}

// Each call makes fresh shared actions parented to this. onDeviceListChanged does nothing until
// iExitAction is set, so the actions must exist before the menu is built at the end.
void MainWindow::CreateTrayIconMenu()
{
    Logger::LogEntry("MainWindow::CreateTrayIconMenu");
    iExitAction = new QAction(QIcon(MENU_EXIT), tr("Exit"), this);
    iSettingsAction = new QAction(QIcon(MENU_SETTINGS), tr("Settings"), this);
    iActivitiesAction = new QAction(QIcon(MENU_ACTIVITIES), tr("Activities"), this);
    // A disabled status line whose text setSysTrayStatus sets. The menu shows it only while that
    // text is non-empty.
    iDeviceTitleAction = new QAction(this);
    iDeviceTitleAction->setEnabled(false);
    iDeviceTitleAction->setMenuRole(QAction::ApplicationSpecificRole);
    connect(iExitAction, &QAction::triggered, this, &MainWindow::onExitClient);
    connect(iSettingsAction, &QAction::triggered, this, &MainWindow::onShowSettings);
    connect(iActivitiesAction, &QAction::triggered, this, &MainWindow::onShowActivitiesDir);
    onDeviceListChanged(devices());
}

QList<NamedDevice> MainWindow::devices() const
{
    // Without a Stowage the list is empty, so an early rebuild shows only the fixed entries.
    return iStowage != nullptr ? iStowage->GetDevices() : QList<NamedDevice>();
}

// The whole menu is rebuilt on every call, in this order: Activities, a separator, one entry per
// device, a separator if there are any devices, Settings, the status line between separators if it
// has text, and Exit.
void MainWindow::onDeviceListChanged(const QList<NamedDevice>& aDevices)
{
    Logger::LogEntry("MainWindow::onDeviceListChanged");
    // The map is cleared before the early return, so onMenuDeviceSelected never matches an action
    // pointer from a menu that is gone.
    iDeviceNames.clear();
    // Stop releases the entries and keeps the icon until the next start makes them again.
    if (iTrayIcon == nullptr || iExitAction == nullptr)
        return;
    // The device entries are the old menu's children and go with it.
    if (iTrayMenu != nullptr)
        iTrayMenu->deleteLater();
    // The menu has no parent. It is reached only through iTrayMenu and is freed at the next
    // rebuild.
    iTrayMenu = new QMenu();
    iTrayMenu->addAction(iActivitiesAction);
    iTrayMenu->addSeparator();
    for (const NamedDevice& device : aDevices)
    {
        Logger::LogInformation("MainWindow::onDeviceListChanged", device.name);
        // The map is keyed on the action pointer, so the sender() of a click can be matched back
        // to its device.
        auto* entry = new QAction(QIcon(MENU_WATCH), device.name, iTrayMenu);
        iDeviceNames.insert(entry, device);
        connect(entry, &QAction::triggered, this, &MainWindow::onMenuDeviceSelected);
        iTrayMenu->addAction(entry);
    }
    // With two devices the menu reads Activities | sep | A | B | sep | Settings. With none it
    // reads Activities | sep | Settings, so no two separators sit together.
    if (!aDevices.isEmpty())
        iTrayMenu->addSeparator();
    iTrayMenu->addAction(iSettingsAction);
    if (!iDeviceTitleAction->text().isEmpty())
    {
        iTrayMenu->addSeparator();
        iTrayMenu->addAction(iDeviceTitleAction);
        iTrayMenu->addSeparator();
    }
    iTrayMenu->addAction(iExitAction);
    // QSystemTrayIcon does not take ownership of its context menu, which is why the old menu is
    // freed by hand in each rebuild.
    iTrayIcon->setContextMenu(iTrayMenu);
}

// Changing the text means rebuilding the menu, because whether the status line appears depends on
// its text. An empty text removes the line and its separators.
void MainWindow::setSysTrayStatus(const QString& text)
{
    Logger::LogInformation("MainWindow::setSysTrayStatus", QStringLiteral("Text: %1").arg(text));
    if (iDeviceTitleAction == nullptr)
        return;
    iDeviceTitleAction->setText(text);
    onDeviceListChanged(devices());
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason aReason)
{
    Logger::LogInformation("MainWindow::iconActivated", QString::number(int(aReason)));
    if (iTrayIcon == nullptr)
        return;
    switch (aReason)
    {
    // A double click does nothing while a dialog is open. Otherwise onCloseDialogDoubleClick runs
    // after 1000 ms.
    case QSystemTrayIcon::DoubleClick:
        if (iCurrentDialog == nullptr)
            RegisteredTimer::singleShot(1000, this, &MainWindow::onCloseDialogDoubleClick);
        break;
    // A right click, a single click and a middle click all pop up the same menu at the cursor.
    // Before the menu exists they do nothing.
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        if (iTrayMenu != nullptr)
        {
            Logger::LogInformation("MainWindow::iconActivated", QStringLiteral("iDialog"));
            iTrayMenu->popup(QCursor::pos());
            // The menu takes focus so that keyboard navigation goes to it.
            iTrayMenu->setFocus(Qt::OtherFocusReason);
        }
        break;
    default: break;
    }
}

void MainWindow::onShowSettings()
{
    Logger::LogEntry("MainWindow::onShowSettings");
    onEditPreferences();
}

// The folder is created if it is missing, so the desktop's file handler always has something to
// open.
void MainWindow::onShowActivitiesDir()
{
    Logger::LogEntry("MainWindow::onShowActivitiesDir");
    // The user's own activities folder, whatever home the export library was given.
    const QString folder = QDir::homePath() + QStringLiteral("/Quelto Stridely/");
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::onMenuDeviceSelected()
{
    Logger::LogEntry("MainWindow::onMenuDeviceSelected");
    // Only device entries are connected here, so sender() is expected to be one of them. A call
    // with no action as sender is ignored.
    auto* entry = qobject_cast<QAction*>(sender());
    if (entry == nullptr)
        return;
    Logger::LogInformation("MainWindow::onMenuDeviceSelected", entry->text());
    const auto device = iDeviceNames.constFind(entry);
    // An action that is not in the current map, or a watch that is no longer connected, ends the
    // call quietly.
    if (device == iDeviceNames.constEnd())
        return;
    // The device's muid is turned into the SessionID that keys the connected watch.
    const ConnectedWatch* watch = connected(SessionID(device->muid.toStdWString()));
    if (watch == nullptr)
        return;
    bringForward(watch->iFirstUseWindow);
    bringForward(watch->iWatchWindow);
}

// Transfer progress of a watch.

void MainWindow::onSessionStartedJobs(const SessionID& aID, size_t aTotal)
{
    // The bar is reset to 0 of aTotal. Polling starts every PROGRESS_POLL_MS even when the watch
    // has no window, as long as it has a timer.
    const char* const where = "MainWindow::onSessionStartedJobs";
    Logger::LogInformation(where, muidOf(aID) + QStringLiteral(": Started Jobs %1").arg(aTotal));
    ConnectedWatch* watch = connected(aID);
    if (watch == nullptr)
        return;
    if (WatchMainWindow* window = watch->iWatchWindow)
    {
        Logger::LogInformation(where, QStringLiteral("MainWindow"));
        window->setProgressBar(0, int(aTotal));
        // Jobs of a watch already exporting leave it exporting.
        if (watch->iSessionState == WatchState::Charging)
        {
            watch->iSessionState = WatchState::Jobs;
            window->setStatusText(tr("Transferring"));
        }
    }
    if (watch->iProgressTimer != nullptr)
        watch->iProgressTimer->startPolling(PROGRESS_POLL_MS);
}

// A watch with no window drops the update. Otherwise 3 done of 10 sets the bar to 3/10.
void MainWindow::onSessionJobsProgress(const SessionID& aID, size_t aDone, size_t aTotal)
{
    if (WatchMainWindow* window = windowOf(aID))
        window->setProgressBar(int(aDone), int(aTotal));
}

// The bar is filled, for example to 10/10, and then the method chooses how soon the timer
// finishes. When it does, the timer's transferComplete signal (row W2) leads to
// onSetExportingActivities.
void MainWindow::onSessionFinishedJobs(const SessionID& aID, size_t aTotal)
{
    const char* const where = "MainWindow::onSessionFinishedJobs";
    Logger::LogInformation(where, muidOf(aID) + QStringLiteral(": Finished Jobs %1").arg(aTotal));
    const ConnectedWatch* watch = connected(aID);
    if (watch == nullptr || watch->iWatchWindow == nullptr)
        return;
    WatchMainWindow* window = watch->iWatchWindow;
    window->setProgressBar(int(aTotal), int(aTotal));
    GetProgressTimer* timer = watch->iProgressTimer;
    const WatchState state = watch->iSessionState;
    // Jobs and Exporting end the transfer here. Charging only stops a timer that is still running.
    // Any other state leaves the timer alone.
    if (state == WatchState::Jobs || state == WatchState::Exporting)
    {
        // A manifest or course summary still on its way ends the transfer when it is processed.
        if (window->isManifestUploadActive())
        {
            Logger::LogInformation(where, QStringLiteral("Still processing manifest"));
            if (timer != nullptr)
                timer->finishAfter(0);
        }
        else if (window->isCourseSummaryUploadActive())
        {
            Logger::LogInformation(where, QStringLiteral("Still processing course Summary"));
            if (timer != nullptr)
                timer->finishAfter(0);
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Transfer complete"));
            window->setStatusText(tr("Transfer Complete"));
            // After TRANSFER_END_MS (2000 ms) the timer reports transferComplete.
            if (timer != nullptr)
                timer->finishAfter(TRANSFER_END_MS);
        }
    }
    else if (state == WatchState::Charging && timer != nullptr && timer->isActive())
    {
        Logger::LogInformation(where, QStringLiteral("Stop spurious progress timer"));
        timer->finishAfter(0);
    }
}

// This is reached from the timer's transferComplete signal. It needs a window: without one,
// neither the tray image nor the state changes.
void MainWindow::onSetExportingActivities(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onSetExportingActivities", muidOf(aID));
    ConnectedWatch* watch = connected(aID);
    if (watch == nullptr || watch->iWatchWindow == nullptr)
        return;
    // Because this goes through SetTrayIconImage, the offline image stays while iOnline is false.
    SetTrayIconImage(TRAY_TRANSFER);
    watch->iSessionState = WatchState::Exporting;
    watch->iWatchWindow->setToExportingMode();
}

// Row C13 connects this to the Uploader. The file id goes to the watch's window and is dropped if
// the watch has none.
void MainWindow::onUploaderProgress(const SessionID& aID, const QString& aFileID)
{
    Logger::LogEntry("MainWindow::onUploaderProgress");
    if (WatchMainWindow* window = windowOf(aID))
        window->onUploaderProgress(aFileID);
}
