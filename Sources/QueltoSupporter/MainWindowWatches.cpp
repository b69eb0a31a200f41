// The tray controller's handling of one watch from its session's creation to its end:
// onSessionCreated, makeWatchWindow, onSessionConnected, onSessionDeviceInfo, onTarrowCompatible,
// updateWatchWindow with the first-use rows F1 to F6 and the watch-window rows W1 to W20,
// onWatchConfigured, onFirstUseComplete, onFirstUseClosed, closeFirstUseWindow,
// closeWatchMainWindow, onSessionDisconnected, onFtuConfigServiceReply,
// onFtuConfigServiceUploadError, onPreserveConfigUrl, onUpdatingWatchFirmware,
// onActivitiesExported, onUpdatedUserProfile, onSetUserProfile and onHandleWatchSettings.
#include "MainWindow.h"

#include "ApplicationFirstUseDialog.h"
#include "DialogFirstUseWatch.h"
#include "GetProgressTimer.h"
#include "RegistryCleanupDialog.h"
#include "WatchMainWindow.h"

#include "Navprobe/DeviceNav.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "Stowage/Settings.h"
#include "Stowage/Stowage.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/TarrowUpdateHandler.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

namespace
{
const QString WATCH_TITLE = QStringLiteral("Quelto GPS Watch - ");
const QString WATCH_USER_NAME = QStringLiteral("Quelto GPS Watch");
// The vendor and product ids put into the DeviceDetails that onFirstUseComplete emits when the
// user quits.
constexpr unsigned short QUIT_VENDOR_ID = 0x1390;
constexpr unsigned short QUIT_PRODUCT_ID = 0x7474;
}

void MainWindow::onSessionCreated(const SessionID& aID)
{
    const char* const where = "MainWindow::onSessionCreated";
    Logger::LogEntry(where);
    if (iSupporterManager != nullptr)
        iSupporterManager->TestInternetConnection();
    if (iRegistryCheckEnabled && iRegistryCleanupDialog != nullptr && !iRegistryCleanupDialog->isVisible()
        && iRegistryCleanupDialog->isCleanupNeeded(TarrowIni::GetPreferences()))
        iRegistryCleanupDialog->show();
    // This is skipped while iWaitForWatch is set. The branches are tried in order: an unconfigured
    // service retries its own url; a changed system default url is fetched fresh; otherwise, if
    // neither the config nor the update check is busy, the program update is checked again.
    if (!iWaitForWatch && iConfigService != nullptr)
    {
        if (!iConfigService->isConfigured())
        {
            Logger::LogInformation(where, QStringLiteral("Tarrow not configured => try again"));
            contactConfigService(iConfigService->getConfigUrl());
        }
        else if (SystemConfig::GetDefaultConfigUrl() != iConfigService->getConfigUrl())
        {
            Logger::LogInformation(where, QStringLiteral("System config url changed => get new config"));
            contactConfigService(SystemConfig::GetDefaultConfigUrl());
        }
        else if (!iConfigService->isChecking() && iTarrowUpdateHandler != nullptr && !iTarrowUpdateHandler->isBusy())
        {
            Logger::LogInformation(where, QStringLiteral("Re-check for Stridely update"));
            iTarrowUpdateHandler->checkUpdate();
        }
    }
    // operator[] creates the entry for a new id. Closing next removes any window left over from an
    // earlier session with the same id.
    iWatches[aID].iSessionState = WatchState::Created;
    closeWatchMainWindow(aID);
    // This window has no device info yet. updateWatchWindow later reuses it instead of making a
    // new one.
    WatchMainWindow* window = makeWatchWindow(aID);
    window->setWindowTitle(WATCH_TITLE);
    bringForward(window);
    window->setUserName(WATCH_USER_NAME);
}

WatchMainWindow* MainWindow::makeWatchWindow(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::makeWatchWindow", muidOf(aID));
    // The window owns these from here on; the controller keeps no pointer to them.
    auto* exporter = new QueuedTarrowExporter();
    // Without a RetryExporter, export failures from this watch go nowhere.
    if (iRetryExporter != nullptr)
        connect(exporter, &QueuedTarrowExporter::exportFailed, iRetryExporter, &RetryExporter::onExportFailed);
    auto* courseSummaryUploader = new CourseSummaryUploader(aID, iManifestDownloadCache, nullptr);
    auto* manifestUploader = new ManifestUploader(aID, iTether, nullptr);
    auto* window = new WatchMainWindow(aID, exporter, manifestUploader, courseSummaryUploader, iPendingUploadsStore,
                                       iUploader, iDeviceStorageMapping, iTether, nullptr);
    iWatches[aID].iWatchWindow = window;
    checkCreateRetryUploader(aID);
    // The controller sees this window's events through its own event filter.
    window->installEventFilter(this);
    return window;
}

void MainWindow::onSessionConnected(const SessionID& aID)
{
    const char* const where = "MainWindow::onSessionConnected";
    Logger::LogEntry(where);
    // Once any watch connects, the application's first-use dialog goes away for good. All its
    // connections, in both directions, are cut before close, so nothing it emits while closing
    // reaches this.
    if (iApplicationFirstUseDialog != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("About to delete Tarrow first use window"));
        QObject::disconnect(iApplicationFirstUseDialog, nullptr, nullptr, nullptr);
        QObject::disconnect(this, nullptr, iApplicationFirstUseDialog, nullptr);
        iApplicationFirstUseDialog->close();
        iApplicationFirstUseDialog->deleteLater();
        iApplicationFirstUseDialog = nullptr;
    }
    // This counts connected sessions. onSessionDisconnected counts down and resets the DeviceNav
    // when it reaches zero.
    ++iSessionCount;
    delete iDeviceNav;
    // The DeviceNav is replaced for the newest watch, so onSetUserProfile always targets the most
    // recently connected muid.
    iDeviceNav = new DeviceNav(muidOf(aID), QStringLiteral("USB"), 0);
    iDeviceNav->setState(4);
    SetTrayIconImage(TRAY_IDLE);
}

void MainWindow::onSessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo)
{
    const char* const where = "MainWindow::onSessionDeviceInfo";
    Logger::LogEntry(where);
    ConnectedWatch& watch = iWatches[aID];
    watch.iDeviceInfo = aInfo;
    watch.iSessionState = WatchState::DeviceInfo;
    const bool configured = iConfigService != nullptr && iConfigService->isConfigured();
    const bool updateBusy = iTarrowUpdateHandler != nullptr && iTarrowUpdateHandler->isBusy();
    // The window is updated now only if the config is ready and no program update is running.
    // Otherwise the watch stays in DeviceInfo until onTarrowCompatible finds it by that state.
    if (configured && !updateBusy)
    {
        updateWatchWindow(aID);
        return;
    }
    // The log names what is still blocking: if the config is ready, the wait is for the Tarrow
    // update.
    Logger::LogInformation(where, QStringLiteral("%1: Still waiting on %2")
                                      .arg(muidOf(aID), configured ? QStringLiteral("Tarrow Update") : QStringLiteral("ConfigService")));
    if (watch.iWatchWindow != nullptr)
        watch.iWatchWindow->WaitingOnConfig();
}

void MainWindow::onTarrowCompatible()
{
    const char* const where = "MainWindow::onTarrowCompatible";
    Logger::LogEntry(where);
    SetTrayIconImage(TRAY_IDLE);
    // The watches that waited for the configuration and the program-update check get their windows.
    const QList<SessionID> ids = iWatches.keys();
    for (const SessionID& id : ids)
    {
        // Watches that already have windows have left DeviceInfo for FirstUse, Recovery or a later
        // state, so they are skipped.
        if (!inState(id, WatchState::DeviceInfo))
            continue;
        Logger::LogInformation(where, QStringLiteral("%1: Was waiting on tarrow check => update").arg(muidOf(id)));
        updateWatchWindow(id);
    }
}

void MainWindow::updateWatchWindow(const SessionID& aID)
{
    const char* const where = "MainWindow::updateWatchWindow";
    Logger::LogInformation(where, muidOf(aID));
    // Without stored info, a default FitnessDeviceInfo is used. Recovery wins over first use: a
    // watch reporting both becomes Recovery.
    const FitnessDeviceInfo info = iWatches[aID].iDeviceInfo.value_or(FitnessDeviceInfo());
    const WatchState state = info.inRecoveryMode() ? WatchState::Recovery
                             : info.isFirstUse()   ? WatchState::FirstUse
                                                   : WatchState::Charging;
    iWatches[aID].iSessionState = state;

    if (state == WatchState::FirstUse)
    {
        ConfigService* service = nullptr;
        // False means a preserved url's own config service is still being fetched. The watch stays
        // in FirstUse, and onFtuConfigServiceReply calls back into this method when the reply
        // arrives.
        if (!chooseFirstUseConfigService(aID, info, service))
            return;
        closeWatchMainWindow(aID);
        openFirstUseWindow(aID, info, service);
        return;
    }
    if (state == WatchState::Recovery)
    {
        // Recovery closes both windows, so a fresh watch window is made below.
        closeWatchMainWindow(aID);
        closeFirstUseWindow(aID);
    }

    ConnectedWatch& watch = iWatches[aID];
    // An existing window is reused, which is why most of linkWatchWindow's rows are unique.
    WatchMainWindow* window = watch.iWatchWindow != nullptr ? watch.iWatchWindow : makeWatchWindow(aID);
    window->watchConnected(info.inRecoveryMode());
    window->setWindowTitle(WATCH_TITLE);
    window->setDeviceInfo(info);

    // The old timer's connections are cut first, so a late transferComplete from it cannot reach
    // onSetExportingActivities.
    if (GetProgressTimer* old = watch.iProgressTimer)
    {
        QObject::disconnect(old, nullptr, nullptr, nullptr);
        old->deleteLater();
    }
    watch.iProgressTimer = new GetProgressTimer(aID, this);
    linkWatchWindow(window, watch.iProgressTimer);

    bringForward(window);
    window->setUserName(WATCH_USER_NAME);
    // value() returns an empty KeptWatch for an unknown id, so no profile is passed.
    const KeptWatch kept = iKeptWatches.value(aID);
    if (kept.iUserProfile)
    {
        Logger::LogInformation(where, QStringLiteral("Pass current profile to watch window"));
        window->onUpdateWatchSettings(aID, *kept.iUserProfile);
    }
    Logger::LogInformation(where, QStringLiteral("Read preferences from watch"));
    // Asks the watch for its preferences file; the reply is handled elsewhere.
    iTether->onReadFile(aID, FitnessFileInfo::getPreferencesName());
}

// A window chosen again keeps its connections once: rows W3 to W20 are unique.
// clang-format off
void MainWindow::linkWatchWindow(WatchMainWindow* w, GetProgressTimer* t)
{
    using W = WatchMainWindow;
    using M = MainWindow;
    // W1 and W2 need no uniqueness because the timer is new on every call. The window may be old,
    // so W3 to W20 are unique.
    const auto once = Qt::UniqueConnection;
    link("W1",  t,        &GetProgressTimer::getJobsProgress,  iTether,  &Tether::onGetJobsProgress);
    link("W2",  t,        &GetProgressTimer::transferComplete, this,     &M::onSetExportingActivities);
    link("W3",  w,        &W::watchConfigured,                 this,     &M::onWatchConfigured, once);
    link("W4",  iTether,  &Tether::sessionGotSettings,         w,        &W::onHandleWatchSettings, once);
    link("W5",  w,        &W::setTimeOnWatch,                  iStowage, &Stowage::onSetTimeOnWatch, once);
    link("W6",  w,        &W::getWatchSettings,                iTether,  &Tether::onGetSettings, once);
    link("W7",  w,        &W::showWebPage,                     this,     &M::onShowWebPage, once);
    link("W8",  w,        &W::updatingWatchFirmware,           this,     &M::onUpdatingWatchFirmware, once);
    link("W9",  w,        &W::readManifest,                    this,     &M::onReadManifest, once);
    link("W10", w,        &W::manifestProcessed,               this,     &M::onManifestProcessed, once);
    link("W11", w,        &W::readCourseSummary,               this,     &M::onReadCourseSummary, once);
    link("W12", w,        &W::courseSummaryProcessed,          this,     &M::onCourseSummaryProcessed, once);
    link("W13", iStowage, &Stowage::UpdatedUserProfile,        w,        &W::onUpdateWatchSettings, once);
    link("W14", w,        &W::activityProcessingComplete,      this,     &M::onActivitiesExported, once);
    link("W15", iStowage, &Stowage::SkipWorkouts,              w,        &W::onSkipWorkouts, once);
    link("W16", w,        &W::saveStridelyProfile,             iStowage, &Stowage::onUpdateUserProfile, once);
    // W17 and W18 both carry writePreferences: to the Stowage to be written, and to the retry
    // exporter's preference data.
    link("W17", w,        &W::writePreferences,                iStowage, &Stowage::onWriteFile, once);
    link("W18", w,        &W::writePreferences,                this,     &M::onUpdateRetryExporterPrefsData, once);
    link("W19", iStowage, &Stowage::UpdatedUserPrefs,          w,        &W::onUpdatedUserPrefs, once);
    link("W20", w,        &W::preserveConfigUrl,               this,     &M::onPreserveConfigUrl, once);
}
// clang-format on

void MainWindow::openFirstUseWindow(const SessionID& aID, const FitnessDeviceInfo& aInfo, ConfigService* aService)
{
    const char* const where = "MainWindow::updateWatchWindow";
    Logger::LogInformation(where, QStringLiteral("First use window"));
    ConnectedWatch& watch = iWatches[aID];
    DialogFirstUseWatch* d = watch.iFirstUseWindow;
    // The dialog is made once per watch. A second call only brings the existing one forward.
    if (d == nullptr)
    {
        d = new DialogFirstUseWatch(aID, aInfo, aService, nullptr);
        watch.iFirstUseWindow = d;
        d->installEventFilter(this);
        // Nothing drives this clock: a first-use watch shows no transfer.
        watch.iProgressTimer = new GetProgressTimer(aID, this);
        using D = DialogFirstUseWatch;
        using M = MainWindow;
        // clang-format off
        link("F1", d,        &D::showWebPage,             this,     &M::onShowWebPage);
        // The F rows are connected only when the dialog is created, so they need no uniqueness.
        link("F2", d,        &D::firstUseComplete,        this,     &M::onFirstUseComplete);
        link("F3", iStowage, &Stowage::UpdatedUserProfile, d,       &D::onUpdateWatchSettings);
        link("F4", d,        &D::setUserProfile,          iStowage, &Stowage::onUpdateUserProfile);
        link("F5", d,        &D::writePreferences,        iStowage, &Stowage::onWriteFile);
        link("F6", d,        &D::firstUseClosed,          this,     &M::onFirstUseClosed);
        // clang-format on
    }
    bringForward(d);
    Logger::LogInformation(where, QStringLiteral("end of first use window"));
}

bool MainWindow::chooseFirstUseConfigService(const SessionID& aID, const FitnessDeviceInfo& aInfo, ConfigService*& aService)
{
    const char* const where = "MainWindow::updateWatchWindow";
    // There are four outcomes. No preserved url gives the default service and true. A preserved
    // url that already has a service gives that service and true. A preserved url equal to the
    // default gives the default service and true. Any other preserved url starts a fetch and gives
    // false.
    aService = iConfigService;
    const auto kept = iKeptWatches.find(aID);
    if (kept == iKeptWatches.end() || !kept->iPreservedConfigUrl)
    {
        Logger::LogInformation(where, QStringLiteral("FIRSTUSE with default config url: %1").arg(iConfigService->getConfigUrl()));
        return true;
    }
    PreservedConfig& preserved = *kept->iPreservedConfigUrl;
    if (preserved.configService != nullptr)
    {
        Logger::LogInformation(where,
                               QStringLiteral("FIRSTUSE now have config service for saved url: %1").arg(preserved.url));
        aService = preserved.configService;
        return true;
    }
    if (preserved.url == iConfigService->getConfigUrl())
    {
        Logger::LogInformation(where, QStringLiteral("FIRSTUSE with saved == default config url: %1").arg(iConfigService->getConfigUrl()));
        return true;
    }
    // The watch was set up against another configuration: the wizard waits for that one.
    Logger::LogInformation(where, QStringLiteral("FIRSTUSE with saved config url: %1").arg(preserved.url));
    // This service belongs to the preserved entry. It is freed by closeFirstUseWindow, or by
    // onFtuConfigServiceReply if the fetch fails.
    auto* service = new ConfigService(ConfigService::Params(SystemConfig::ApplicationVersion(), aInfo,
                                                            Locales::instance()->getLocale(), ConfigService::getEphemerisDays()),
                                      new NetworkProxyFactoryTarrow(nullptr), nullptr);
    preserved.configService = service;
    connect(service, &ConfigService::configServiceReply, this, &MainWindow::onFtuConfigServiceReply);
    connect(service, &ConfigService::uploadError, this, &MainWindow::onFtuConfigServiceUploadError);
    service->getConfiguration(preserved.url);
    return false;
}

void MainWindow::onWatchConfigured(const SessionID& aID, const ConfigService* aConfigService)
{
    const char* const where = "MainWindow::onWatchConfigured";
    Logger::LogInformation(where, QStringLiteral("CONFIGURED: %1").arg(muidOf(aID)));
    // The Stowage is told about every configured watch. Reading the contents starts only outside
    // Recovery.
    iStowage->onWatchConfigured(aID, aConfigService);
    if (inState(aID, WatchState::Recovery))
        return;
    Logger::LogInformation(where, QStringLiteral("Start processing content"));
    emit ReadContents(aID);
}

void MainWindow::onFirstUseComplete(const SessionID& aID, bool didQuit)
{
    Logger::LogInformation("MainWindow::onFirstUseComplete", didQuit ? QStringLiteral("QUIT") : QStringLiteral("OK"));
    if (didQuit)
    {
        // The session manager drops the watch as if it had been unplugged.
        emit deviceRemoved(DeviceDetails(aID.getUniqueWString(), QUIT_VENDOR_ID, QUIT_PRODUCT_ID, 0));
        return;
    }
    ConnectedWatch* watch = connected(aID);
    // Clearing the first-use flag sends updateWatchWindow down the watch-window path instead of
    // reopening the wizard.
    if (watch != nullptr && watch->iDeviceInfo)
        watch->iDeviceInfo->setIsFirstUse(false);
    updateWatchWindow(aID);
}

void MainWindow::onFirstUseClosed(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onFirstUseClosed", QStringLiteral("%1 closed").arg(muidOf(aID)));
    closeFirstUseWindow(aID);
}

// The pointer is cleared and every connection in both directions is cut before close, so nothing
// the dialog sends while closing reaches this. Any preserved config service is dropped with its
// url, so the next first use starts again from the default or from a newly preserved url.
void MainWindow::closeFirstUseWindow(const SessionID& aID)
{
    const char* const where = "MainWindow::closeFirstUseWindow";
    ConnectedWatch* watch = connected(aID);
    if (watch == nullptr || watch->iFirstUseWindow == nullptr)
        return;
    DialogFirstUseWatch* dialog = watch->iFirstUseWindow;
    Logger::LogInformation(where, QStringLiteral("Disconnecting first use dialog"));
    watch->iFirstUseWindow = nullptr;
    QObject::disconnect(dialog, nullptr, nullptr, nullptr);
    QObject::disconnect(this, nullptr, dialog, nullptr);
    dialog->close();
    dialog->deleteLater();
    const auto kept = iKeptWatches.find(aID);
    if (kept != iKeptWatches.end() && kept->iPreservedConfigUrl && kept->iPreservedConfigUrl->configService != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("Delete FTU config service"));
        kept->iPreservedConfigUrl->configService->deleteLater();
        kept->iPreservedConfigUrl.reset();
    }
}

// The window releases its preferences before it is disconnected. The progress timer goes too, so a
// transfer still running stops reporting.
void MainWindow::closeWatchMainWindow(const SessionID& aID)
{
    ConnectedWatch* watch = connected(aID);
    if (watch == nullptr || watch->iWatchWindow == nullptr)
        return;
    WatchMainWindow* window = watch->iWatchWindow;
    Logger::LogInformation("MainWindow::closeWatchMainWindow", QStringLiteral("Disconnecting normal use window"));
    window->releasePreferences();
    watch->iWatchWindow = nullptr;
    QObject::disconnect(window, nullptr, nullptr, nullptr);
    QObject::disconnect(this, nullptr, window, nullptr);
    window->close();
    window->deleteLater();
    if (GetProgressTimer* timer = watch->iProgressTimer)
    {
        watch->iProgressTimer = nullptr;
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        timer->deleteLater();
    }
}

void MainWindow::onSessionDisconnected(const SessionID& aID)
{
    const char* const where = "MainWindow::onSessionDisconnected";
    Logger::LogEntry(where);
    closeFirstUseWindow(aID);
    closeWatchMainWindow(aID);
    // The first-use window's clock is all that can be left; what is kept for the run stays.
    const ConnectedWatch gone = iWatches.take(aID);
    if (gone.iProgressTimer != nullptr)
        gone.iProgressTimer->deleteLater();
    Logger::LogInformation(where, QStringLiteral("Window cleanup complete"));
    // With two watches, one leaving drops the count to 1 and the DeviceNav stays. The last one
    // leaving brings it to 0, and a DeviceNav is made afresh with the leaving muid.
    if (--iSessionCount <= 0)
    {
        iSessionCount = 0;
        delete iDeviceNav;
        iDeviceNav = new DeviceNav(muidOf(aID), QStringLiteral("USB"), 0);
        iDeviceNav->setState(0);
    }
    SetTrayIconImage(TRAY_IDLE);
}

void MainWindow::onFtuConfigServiceReply(bool aOk)
{
    const char* const where = "MainWindow::onFtuConfigServiceReply";
    Logger::LogInformation(where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    // The sender is a first-use service made by chooseFirstUseConfigService, and its muid names
    // the watch.
    auto* service = qobject_cast<ConfigService*>(sender());
    if (service == nullptr)
        return;
    const SessionID session(service->getMUID().toStdWString());
    if (aOk)
    {
        // A watch that left meanwhile gets no window; its service waits for its return.
        const ConnectedWatch* watch = connected(session);
        if (watch == nullptr || !watch->iDeviceInfo)
        {
            Logger::LogInformation(where, QStringLiteral("%1: Not connected => no window").arg(muidOf(session)));
            return;
        }
        updateWatchWindow(session);
        return;
    }
    // On failure, the preserved url that owns this service is removed, so the next
    // updateWatchWindow falls back to the default service. The service is then disconnected, freed
    // later and reported.
    for (KeptWatch& kept : iKeptWatches)
    {
        if (!kept.iPreservedConfigUrl || kept.iPreservedConfigUrl->configService != service)
            continue;
        Logger::LogError(
            0, where,
            QStringLiteral("Removing preserved url %1. Fallback to default").arg(kept.iPreservedConfigUrl->url));
        kept.iPreservedConfigUrl.reset();
        break;
    }
    QObject::disconnect(service, nullptr, this, nullptr);
    service->deleteLater();
    ErrorSignaller::instance()->report(service->getMUID(), 101, service->getConfigUrl());
}

void MainWindow::onFtuConfigServiceUploadError(const QString& aError)
{
    Logger::LogInformation("MainWindow::onFtuConfigServiceUploadError", QStringLiteral("Error %1").arg(aError));
}

// Any earlier preserved url is replaced, with no service yet. The service is made by
// chooseFirstUseConfigService at the next first use.
void MainWindow::onPreserveConfigUrl(const SessionID& aID, const QString& aUrl)
{
    Logger::LogInformation("MainWindow::onPreserveConfigUrl", QStringLiteral("%1: url=%2").arg(muidOf(aID), aUrl));
    iKeptWatches[aID].iPreservedConfigUrl = PreservedConfig{aUrl, nullptr};
}

void MainWindow::onUpdatingWatchFirmware(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onUpdatingWatchFirmware");
    ConnectedWatch* watch = connected(aID);
    // The state becomes Updating only for a watch that has a watch window.
    if (watch != nullptr && watch->iWatchWindow != nullptr)
        watch->iSessionState = WatchState::Updating;
}

void MainWindow::onActivitiesExported(const SessionID& aID)
{
    const char* const where = "MainWindow::onActivitiesExported";
    Logger::LogInformation(where, muidOf(aID));
    const ConnectedWatch* watch = connected(aID);
    // A running progress timer means jobs are still going, so the move back to Charging waits.
    if (watch != nullptr && watch->iProgressTimer != nullptr && watch->iProgressTimer->isActive())
    {
        Logger::LogInformation(where, QStringLiteral("Jobs still active"));
        return;
    }
    onSetCharging(aID);
}

void MainWindow::onUpdatedUserProfile(const SessionID& aID, const UserProfile& aProfile)
{
    Settings::LogProfile("MainWindow::onUpdatedUserProfile", aProfile);
    // The profile is kept per watch id across disconnects, and updateWatchWindow hands it to the
    // next window.
    iKeptWatches[aID].iUserProfile = aProfile;
}

void MainWindow::onSetUserProfile(const UserProfile& aProfile)
{
    Logger::LogEntry("MainWindow::onSetUserProfile");
    // The profile goes to the watch named by the current DeviceNav, which is the most recently
    // connected one.
    if (iDeviceNav != nullptr)
        emit SetUserProfile(SessionID(iDeviceNav->getMUID().toStdWString()), aProfile);
}

void MainWindow::onHandleWatchSettings(const SessionID&, const SessionSettings&)
{
    Logger::LogEntry("MainWindow::onHandleWatchSettings");
}
