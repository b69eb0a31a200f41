// The tray controller's work for each watch: arrival and windows, the files read from it, its
// errors and jobs, its retry uploader and preferences, and stored activities processed again.
#include "MainWindow.h"

#include "ApplicationFirstUseDialog.h"
#include "ControllerLinks.h"
#include "DialogFirstUseWatch.h"
#include "GetProgressTimer.h"
#include "RegistryCleanupDialog.h"
#include "ShowWebPageByURLThread.h"
#include "WatchMainWindow.h"

#include "Navprobe/DeviceNav.h"
#include "Ostrel/DeviceStorageMapping.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "Stowage/Settings.h"
#include "Stowage/Stowage.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/PreferenceFile.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/TarrowUpdateHandler.h"
#include "Tether/DirListTracker.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

using namespace ControllerLinks;

namespace
{
const QString PREFERENCES_FILE = QStringLiteral("0x00F20000");
const QString WATCH_TITLE = QStringLiteral("Quelto GPS Watch - ");
const QString WATCH_USER_NAME = QStringLiteral("Quelto GPS Watch");
constexpr unsigned short QUIT_VENDOR_ID = 0x1390;
constexpr unsigned short QUIT_PRODUCT_ID = 0x7474;
constexpr int MANIFEST_END_MS = 3000;
constexpr int COURSE_SUMMARY_END_MS = 1000;

// Each warning of a re-processing request shows once at a time: its box runs a nested loop in
// which a further request may arrive.
bool sNotReadyWarningOpen = false;
bool sNoWatchWarningOpen = false;

void showWarningOnce(bool& aOpen, QWidget* aParent, const QString& aTitle, const QString& aText)
{
    if (aOpen)
        return;
    aOpen = true;
    QMessageBox box(QMessageBox::Warning, aTitle, aText, QMessageBox::Ok, aParent);
    box.exec();
    aOpen = false;
}

// The first-use marker of the program: once it exists no start shows the connect-your-watch window.
QString firstUseMarker() { return SystemConfig::GetUserDataPath() + QStringLiteral("/StridelyFirstUse"); }
}

// Watch arrival and windows.

void MainWindow::onSessionCreated(const SessionID& aID)
{
    const char* const where = "MainWindow::onSessionCreated";
    Logger::LogEntry(where);
    if (iSupporterManager != nullptr)
        iSupporterManager->TestInternetConnection();
    if (iRegistryCheckEnabled && iRegistryCleanupDialog != nullptr && !iRegistryCleanupDialog->isVisible()
        && iRegistryCleanupDialog->isCleanupNeeded(TarrowIni::GetPreferences()))
        iRegistryCleanupDialog->show();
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
    iSessionStates[aID] = STATE_CREATED;
    closeWatchMainWindow(aID);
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
    if (iRetryExporter != nullptr)
        connectAll(exporter, iRetryExporter,
                   {{SIGNAL(exportFailed(QString, FitnessDeviceInfo, PreferenceData)),
                     SLOT(onExportFailed(QString, FitnessDeviceInfo, PreferenceData))}});
    auto* courseSummaryUploader = new CourseSummaryUploader(aID, iManifestDownloadCache, nullptr);
    auto* manifestUploader = new ManifestUploader(aID, iTether, nullptr);
    auto* window = new WatchMainWindow(aID, exporter, manifestUploader, courseSummaryUploader, iPendingUploadsStore,
                                       iUploader, iDeviceStorageMapping, iTether, nullptr);
    iWatchWindows[aID] = window;
    checkCreateRetryUploader(aID);
    window->installEventFilter(this);
    return window;
}

void MainWindow::onSessionConnected(const SessionID& aID)
{
    const char* const where = "MainWindow::onSessionConnected";
    Logger::LogEntry(where);
    if (iApplicationFirstUseDialog != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("About to delete Tarrow first use window"));
        QObject::disconnect(iApplicationFirstUseDialog, nullptr, nullptr, nullptr);
        QObject::disconnect(this, nullptr, iApplicationFirstUseDialog, nullptr);
        iApplicationFirstUseDialog->close();
        iApplicationFirstUseDialog->deleteLater();
        iApplicationFirstUseDialog = nullptr;
    }
    ++iSessionCount;
    delete iDeviceNav;
    iDeviceNav = new DeviceNav(muidOf(aID), QStringLiteral("USB"), 0);
    iDeviceNav->setState(4);
    SetTrayIconImage(TRAY_IDLE);
}

void MainWindow::onSessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo)
{
    const char* const where = "MainWindow::onSessionDeviceInfo";
    Logger::LogEntry(where);
    iDeviceInfos[aID] = aInfo;
    iSessionStates[aID] = STATE_DEVICE_INFO;
    const bool configured = iConfigService != nullptr && iConfigService->isConfigured();
    const bool updateBusy = iTarrowUpdateHandler != nullptr && iTarrowUpdateHandler->isBusy();
    if (configured && !updateBusy)
    {
        updateWatchWindow(aID);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("%1: Still waiting on %2")
                                      .arg(muidOf(aID), configured ? QStringLiteral("Tarrow Update") : QStringLiteral("ConfigService")));
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->WaitingOnConfig();
}

void MainWindow::onTarrowCompatible()
{
    Logger::LogEntry("MainWindow::onTarrowCompatible");
    // The watches that waited for the configuration and the program-update check get their windows.
    for (const SessionID& id : iSessionStates.keys())
    {
        if (iSessionStates.value(id) == STATE_DEVICE_INFO)
            updateWatchWindow(id);
    }
}

void MainWindow::updateWatchWindow(const SessionID& aID)
{
    const char* const where = "MainWindow::updateWatchWindow";
    Logger::LogInformation(where, muidOf(aID));
    FitnessDeviceInfo info = iDeviceInfos.value(aID);
    const int state = info.inRecoveryMode() ? STATE_RECOVERY : info.isFirstUse() ? STATE_FIRST_USE : STATE_CHARGING;
    iSessionStates[aID] = state;

    if (state == STATE_FIRST_USE)
    {
        ConfigService* service = nullptr;
        if (!chooseFirstUseConfigService(aID, info, service))
            return;
        closeWatchMainWindow(aID);
        Logger::LogInformation(where, QStringLiteral("First use window"));
        DialogFirstUseWatch* dialog = iFirstUseWindows.value(aID, nullptr);
        if (dialog == nullptr)
        {
            dialog = new DialogFirstUseWatch(aID, info, service, nullptr);
            iFirstUseWindows[aID] = dialog;
            dialog->installEventFilter(this);
            // Nothing drives this clock: a first-use watch shows no transfer.
            iProgressTimers[aID] = new GetProgressTimer(aID, this);
            // F1 to F6.
            connectAll(dialog, this,
                       {{SIGNAL(showWebPage(QString)), SLOT(onShowWebPage(QString))},
                        {SIGNAL(firstUseComplete(SessionID, bool)), SLOT(onFirstUseComplete(SessionID, bool))}});
            connectAll(iStowage, dialog, {{SIGNAL(UpdatedUserProfile(SessionID, UserProfile)), SLOT(onUpdateWatchSettings(SessionID, UserProfile))}});
            connectAll(dialog, iStowage,
                       {{SIGNAL(setUserProfile(SessionID, UserProfile)), SLOT(onUpdateUserProfile(SessionID, UserProfile))},
                        {SIGNAL(writePreferences(SessionID, QString, QByteArray)), SLOT(onWriteFile(SessionID, QString, QByteArray))}});
            connectAll(dialog, this, {{SIGNAL(firstUseClosed(SessionID)), SLOT(onFirstUseClosed(SessionID))}});
        }
        bringForward(dialog);
        Logger::LogInformation(where, QStringLiteral("end of first use window"));
        return;
    }
    if (state == STATE_RECOVERY)
    {
        closeWatchMainWindow(aID);
        closeFirstUseWindow(aID);
    }

    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        window = makeWatchWindow(aID);
    window->watchConnected(info.inRecoveryMode());
    window->setWindowTitle(WATCH_TITLE);
    window->setDeviceInfo(info);

    if (GetProgressTimer* old = iProgressTimers.take(aID))
    {
        QObject::disconnect(old, nullptr, nullptr, nullptr);
        old->deleteLater();
    }
    auto* timer = new GetProgressTimer(aID, this);
    iProgressTimers[aID] = timer;
    // W1, W2: the transfer clock.
    connectAll(timer, iTether, {{SIGNAL(getJobsProgress(SessionID)), SLOT(onGetJobsProgress(SessionID))}});
    connectAll(timer, this, {{SIGNAL(transferComplete(SessionID)), SLOT(onSetExportingActivities(SessionID))}});
    // W3 to W20: the window, the session manager, the content hub and the controller; a window
    // chosen again keeps its connections once.
    connectAll(window, this, {{SIGNAL(watchConfigured(SessionID, const ConfigService*)),
                               SLOT(onWatchConfigured(SessionID, const ConfigService*))}}, Qt::UniqueConnection);
    connectAll(iTether, window, {{SIGNAL(sessionGotSettings(SessionID, SessionSettings)),
                                  SLOT(onHandleWatchSettings(SessionID, SessionSettings))}}, Qt::UniqueConnection);
    connectAll(window, iStowage, {{SIGNAL(setTimeOnWatch(SessionID, uint, uint)), SLOT(onSetTimeOnWatch(SessionID, uint, uint))}}, Qt::UniqueConnection);
    connectAll(window, iTether, {{SIGNAL(getWatchSettings(SessionID, SessionSettings)), SLOT(onGetSettings(SessionID, SessionSettings))}}, Qt::UniqueConnection);
    connectAll(window, this,
               {{SIGNAL(showWebPage(QString)), SLOT(onShowWebPage(QString))},
                {SIGNAL(updatingWatchFirmware(SessionID)), SLOT(onUpdatingWatchFirmware(SessionID))},
                {SIGNAL(readManifest(SessionID)), SLOT(onReadManifest(SessionID))},
                {SIGNAL(manifestProcessed(SessionID, bool)), SLOT(onManifestProcessed(SessionID, bool))},
                {SIGNAL(readCourseSummary(SessionID)), SLOT(onReadCourseSummary(SessionID))},
                {SIGNAL(courseSummaryProcessed(SessionID, bool)), SLOT(onCourseSummaryProcessed(SessionID, bool))}}, Qt::UniqueConnection);
    connectAll(iStowage, window, {{SIGNAL(UpdatedUserProfile(SessionID, UserProfile)), SLOT(onUpdateWatchSettings(SessionID, UserProfile))}}, Qt::UniqueConnection);
    connectAll(window, this, {{SIGNAL(activityProcessingComplete(SessionID)), SLOT(onActivitiesExported(SessionID))}}, Qt::UniqueConnection);
    connectAll(iStowage, window, {{SIGNAL(SkipWorkouts(SessionID, int)), SLOT(onSkipWorkouts(SessionID, int))}}, Qt::UniqueConnection);
    connectAll(window, iStowage,
               {{SIGNAL(saveStridelyProfile(SessionID, UserProfile)), SLOT(onUpdateUserProfile(SessionID, UserProfile))},
                {SIGNAL(writePreferences(SessionID, QString, QByteArray)), SLOT(onWriteFile(SessionID, QString, QByteArray))}}, Qt::UniqueConnection);
    connectAll(window, this, {{SIGNAL(writePreferences(SessionID, QString, QByteArray)),
                               SLOT(onUpdateRetryExporterPrefsData(SessionID, QString, QByteArray))}}, Qt::UniqueConnection);
    connectAll(iStowage, window, {{SIGNAL(UpdatedUserPrefs(SessionID, QByteArray)), SLOT(onUpdatedUserPrefs(SessionID, QByteArray))}}, Qt::UniqueConnection);
    connectAll(window, this, {{SIGNAL(preserveConfigUrl(SessionID, QString)), SLOT(onPreserveConfigUrl(SessionID, QString))}}, Qt::UniqueConnection);

    bringForward(window);
    window->setUserName(WATCH_USER_NAME);
    if (iUserProfiles.contains(aID))
    {
        Logger::LogInformation(where, QStringLiteral("Pass current profile to watch window"));
        window->onUpdateWatchSettings(aID, iUserProfiles.value(aID));
    }
    Logger::LogInformation(where, QStringLiteral("Read preferences from watch"));
    iTether->onReadFile(aID, PREFERENCES_FILE);
}

bool MainWindow::chooseFirstUseConfigService(const SessionID& aID, const FitnessDeviceInfo& aInfo, ConfigService*& aService)
{
    const char* const where = "MainWindow::updateWatchWindow";
    aService = iConfigService;
    const auto preserved = iPreservedConfigUrls.find(aID);
    if (preserved == iPreservedConfigUrls.end())
    {
        Logger::LogInformation(where, QStringLiteral("FIRSTUSE with default config url: %1").arg(iConfigService->getConfigUrl()));
        return true;
    }
    if (preserved->configService != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("FIRSTUSE now have config service for saved url: %1").arg(preserved->url));
        aService = preserved->configService;
        return true;
    }
    if (preserved->url == iConfigService->getConfigUrl())
    {
        Logger::LogInformation(where, QStringLiteral("FIRSTUSE with saved == default config url: %1").arg(iConfigService->getConfigUrl()));
        return true;
    }
    // The watch was set up against another configuration: the wizard waits for that one.
    Logger::LogInformation(where, QStringLiteral("FIRSTUSE with saved config url: %1").arg(preserved->url));
    auto* service = new ConfigService(ConfigService::Params(SystemConfig::ApplicationVersion(), aInfo,
                                                            Locales::instance()->getLocale(), ConfigService::getEphemerisDays()),
                                      new NetworkProxyFactoryTarrow(nullptr), nullptr);
    preserved->configService = service;
    connectAll(service, this, {{SIGNAL(configServiceReply(bool)), SLOT(onFtuConfigServiceReply(bool))},
                               {SIGNAL(uploadError(QString)), SLOT(onFtuConfigServiceUploadError(QString))}});
    service->getConfiguration(preserved->url);
    return false;
}

void MainWindow::onWatchConfigured(const SessionID& aID, const ConfigService* aConfigService)
{
    const char* const where = "MainWindow::onWatchConfigured";
    Logger::LogInformation(where, QStringLiteral("CONFIGURED: %1").arg(muidOf(aID)));
    iStowage->onWatchConfigured(aID, aConfigService);
    if (iSessionStates.value(aID) == STATE_RECOVERY)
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
    if (iDeviceInfos.contains(aID))
        iDeviceInfos[aID].setIsFirstUse(false);
    updateWatchWindow(aID);
}

void MainWindow::onFirstUseClosed(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onFirstUseClosed", QStringLiteral("%1 closed").arg(muidOf(aID)));
    closeFirstUseWindow(aID);
}

void MainWindow::closeFirstUseWindow(const SessionID& aID)
{
    const char* const where = "MainWindow::closeFirstUseWindow";
    DialogFirstUseWatch* dialog = iFirstUseWindows.value(aID, nullptr);
    if (dialog == nullptr)
        return;
    Logger::LogInformation(where, QStringLiteral("Disconnecting first use dialog"));
    iFirstUseWindows.remove(aID);
    QObject::disconnect(dialog, nullptr, nullptr, nullptr);
    QObject::disconnect(this, nullptr, dialog, nullptr);
    dialog->close();
    dialog->deleteLater();
    auto preserved = iPreservedConfigUrls.find(aID);
    if (preserved != iPreservedConfigUrls.end() && preserved->configService != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("Delete FTU config service"));
        preserved->configService->deleteLater();
        iPreservedConfigUrls.erase(preserved);
    }
}

void MainWindow::closeWatchMainWindow(const SessionID& aID)
{
    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    Logger::LogInformation("MainWindow::closeWatchMainWindow", QStringLiteral("Disconnecting normal use window"));
    window->releasePreferences();
    iWatchWindows.remove(aID);
    QObject::disconnect(window, nullptr, nullptr, nullptr);
    QObject::disconnect(this, nullptr, window, nullptr);
    window->close();
    window->deleteLater();
    if (GetProgressTimer* timer = iProgressTimers.take(aID))
    {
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
    iSessionStates.remove(aID);
    iDeviceInfos.remove(aID);
    iPreferenceData.remove(aID);
    Logger::LogInformation(where, QStringLiteral("Window cleanup complete"));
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
    auto* service = qobject_cast<ConfigService*>(sender());
    if (service == nullptr)
        return;
    const SessionID session(service->getMUID().toStdWString());
    if (aOk)
    {
        // A watch that left meanwhile gets no window; its service waits for its return.
        if (!iDeviceInfos.contains(session))
        {
            Logger::LogInformation(where, QStringLiteral("%1: Not connected => no window").arg(muidOf(session)));
            return;
        }
        updateWatchWindow(session);
        return;
    }
    for (auto entry = iPreservedConfigUrls.begin(); entry != iPreservedConfigUrls.end(); ++entry)
    {
        if (entry->configService != service)
            continue;
        Logger::LogError(0, where, QStringLiteral("Removing preserved url %1. Fallback to default").arg(entry->url));
        iPreservedConfigUrls.erase(entry);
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

void MainWindow::onPreserveConfigUrl(const SessionID& aID, const QString& aUrl)
{
    Logger::LogInformation("MainWindow::onPreserveConfigUrl", QStringLiteral("%1: url=%2").arg(muidOf(aID), aUrl));
    PreservedConfig preserved;
    preserved.url = aUrl;
    iPreservedConfigUrls[aID] = preserved;
}

void MainWindow::onUpdatingWatchFirmware(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onUpdatingWatchFirmware");
    if (iWatchWindows.value(aID, nullptr) != nullptr)
        iSessionStates[aID] = STATE_UPDATING;
}

void MainWindow::onActivitiesExported(const SessionID& aID)
{
    const char* const where = "MainWindow::onActivitiesExported";
    Logger::LogInformation(where, muidOf(aID));
    GetProgressTimer* timer = iProgressTimers.value(aID, nullptr);
    if (timer != nullptr && timer->isActive())
    {
        Logger::LogInformation(where, QStringLiteral("Jobs still active"));
        return;
    }
    onSetCharging(aID);
}

void MainWindow::onUpdatedUserProfile(const SessionID& aID, const UserProfile& aProfile)
{
    Settings::LogProfile("MainWindow::onUpdatedUserProfile", aProfile);
    iUserProfiles[aID] = aProfile;
}

void MainWindow::onSetUserProfile(const UserProfile& aProfile)
{
    Logger::LogEntry("MainWindow::onSetUserProfile");
    if (iDeviceNav != nullptr)
        emit SetUserProfile(SessionID(iDeviceNav->getMUID().toStdWString()), aProfile);
}

void MainWindow::onHandleWatchSettings(const SessionID&, const SessionSettings&)
{
    Logger::LogEntry("MainWindow::onHandleWatchSettings");
}

// Files, jobs and errors of a watch.

void MainWindow::onSessionFilesListed(const SessionID& aID, const QVector<FitnessFile>& aFiles)
{
    const char* const where = "MainWindow::onSessionConnected file list";
    Logger::LogEntry(where);
    QFile marker(firstUseMarker());
    if (!marker.exists() && marker.open(QIODevice::WriteOnly))
        marker.close();

    int activities = 0;
    int stepFiles = 0;
    qint64 activityBytes = 0;
    qint64 stepFileBytes = 0;
    for (const FitnessFile& file : aFiles)
    {
        if (file.getName().startsWith(QLatin1String("0x0091")))
        {
            ++activities;
            activityBytes += file.getSize();
        }
        else if (FitnessFileInfo::isStepFile(file.getName()))
        {
            ++stepFiles;
            stepFileBytes += file.getSize();
        }
    }
    Logger::LogInformation(where, QStringLiteral("%1 activities (%2 bytes)").arg(activities).arg(activityBytes));
    Logger::LogInformation(where, QStringLiteral("%1 step files (%2 bytes)").arg(stepFiles).arg(stepFileBytes));

    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    window->show();
    window->SetActivityCount(activities);
    window->SetStepFileCount(stepFiles);
    // Every listing of the watch's files would add them again.
    connectAll(window, this, {{SIGNAL(ResetWatchSettings(SessionID)), SLOT(onResetWatchSettings(SessionID))}},
               Qt::UniqueConnection);
    connectAll(window, iStowage, {{SIGNAL(ResetWatchSettings(SessionID)), SLOT(onResetFactorySettings(SessionID))}},
               Qt::UniqueConnection);
}

void MainWindow::onSessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes)
{
    const char* const where = "MainWindow::onSessionFileReady";
    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    const QString size = QString::number(aBytes.size());
    // The first test that matches decides; ids are compared as they are (case counts).
    if (aFileID.startsWith(QLatin1String("0x0091")))
    {
        Logger::LogInformation(where, QStringLiteral("Activity: %1 %2 bytes").arg(aFileID, size));
        window->GotWorkoutFile(aFileID, aBytes);
    }
    else if (FitnessFileInfo::isStepFile(aFileID))
    {
        Logger::LogInformation(where, QStringLiteral("StepFile: %1 %2 bytes").arg(aFileID, size));
        window->GotStepFile(aFileID, aBytes);
    }
    else if (aFileID.startsWith(QLatin1String("0x00a6")))
    {
        Logger::LogInformation(where, QStringLiteral("LifeQFile: %1 %2 bytes").arg(aFileID, size));
        window->GotLifeQFile(aFileID, aBytes);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("Ignore: %1 (%2 bytes)").arg(aFileID, size));
    }
}

void MainWindow::onSessionFilesRead(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onSessionFilesRead");
    SetTrayIconImage(TRAY_IDLE);
    if (iWatchWindows.value(aID, nullptr) == nullptr)
        return;
    SessionSettings settings;
    settings.retreiveTime();
    iTether->onGetSettings(aID, settings);
}

void MainWindow::onSessionWroteFile(const SessionID&, const QString& aFileID)
{
    Logger::LogInformation("MainWindow::onSessionWroteFile", aFileID);
}

void MainWindow::onSessionDeletedFile(const SessionID&, const QString& aFileID)
{
    Logger::LogInformation("MainWindow::onSessionDeletedFile", aFileID);
}

void MainWindow::onSessionEphemerisUpdated(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onSessionEphemerisUpdated", muidOf(aID));
}

void MainWindow::onSessionSettings(const SessionID&, const SessionSettings& aSettings)
{
    if (aSettings.hasBatteryInfo())
        qDebug() << "Battery" << aSettings.getBatteryPercent() << "charging" << aSettings.getBatteryCharging()
                 << "error" << aSettings.getBatteryError();
    if (aSettings.hasTime())
        qDebug() << "Watch time" << aSettings.getTime();
}

void MainWindow::onSessionError(const SessionError& aError)
{
    const char* const where = "MainWindow::onSessionError";
    Logger::LogInformation(where, aError.getFileID());
    Logger::LogInformation(where, aError.getInfoStr());
    Logger::LogInformation(where, QString::number(aError.getType()));
    Logger::LogInformation(where, aError.getTypeString());
    if (aError.isMinor())
        return;
    const int type = aError.getType();
    const bool fatal = type == SessionError::TIMEOUT || type == SessionError::CONNECT || type == SessionError::FORMAT
                       || type == SessionError::DEVICE_INFO;
    const bool preferencesError = !fatal && aError.getFileID().contains(PREFERENCES_FILE, Qt::CaseInsensitive);
    if (!fatal && !preferencesError)
        return;

    const SessionID& id = aError.getID();
    WatchMainWindow* window = iWatchWindows.value(id, nullptr);
    if (iSessionStates.value(id, -1) == STATE_RECOVERY)
    {
        Logger::LogInformation(where, QStringLiteral("Fatal: %1 (%2), but in RECOVERY").arg(type).arg(aError.getInfoStr()));
        if (preferencesError && window != nullptr)
        {
            // A recovery goes on as if the watch had an empty preferences file.
            Logger::LogInformation(where, QStringLiteral("Preferences error => trigger fake update"));
            window->onUpdatedUserPrefs(id, QByteArray());
        }
        return;
    }
    iSessionStates[id] = STATE_FATAL;
    if (window == nullptr)
        return;
    Logger::LogError(0, where, QStringLiteral("Fatal: %1 (%2) => TIMEOUT").arg(type).arg(aError.getInfoStr()));
    window->setWatchTimedout();
}

void MainWindow::onSetCharging(const SessionID& aID)
{
    const char* const where = "MainWindow::onSetCharging";
    Logger::LogInformation(where, muidOf(aID));
    Logger::LogEntry(where);
    SetTrayIconImage(TRAY_IDLE);
    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    iSessionStates[aID] = STATE_CHARGING;
    window->setToChargingMode();
    HandleStridelyUpdate();
}

void MainWindow::onErrorReport(const QString& aMUID, int aType, const QString& aDetails)
{
    Logger::LogError(0, "ERROR_REPORT", QStringLiteral("%1: Type=%2 Details=%3").arg(aMUID).arg(aType).arg(aDetails));
    if (aMUID.isEmpty())
        return;
    if (WatchMainWindow* window = iWatchWindows.value(SessionID(aMUID.toStdWString()), nullptr))
        window->onErrorReport(aType, aDetails);
}

void MainWindow::onNewActivityAvailable(const SessionID& aID, const QByteArray& aBytes)
{
    Logger::LogEntry("MainWindow::onNewActivityAvailable");
    bool kept = false;
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        kept = window->HandleActivityUpload(aBytes);
    // Without a window nobody has the bytes: the watch keeps its copy.
    if (iStowage)
        iStowage->onActivityKept(aID, kept);
    SetTrayIconImage(TRAY_TRANSFER);
}

void MainWindow::onManifestAvailable(const SessionID& aID, const QByteArray& aBytes)
{
    Logger::LogEntry("MainWindow::onManifestAvailable");
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->HandleManifestUpload(aBytes);
    SetTrayIconImage(TRAY_TRANSFER);
}

void MainWindow::onCourseSummaryAvailable(const SessionID& aID, const QByteArray& aBytes)
{
    Logger::LogEntry("MainWindow::onCourseSummaryAvailable");
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->HandleCourseSummaryUpload(aBytes);
    SetTrayIconImage(TRAY_TRANSFER);
}

void MainWindow::onReadManifest(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onReadManifest", QStringLiteral("Read manifest for: %1").arg(muidOf(aID)));
    iTether->onReadFile(aID, QString::fromStdString(FitnessFileInfo::getManifestName()));
}

void MainWindow::onReadCourseSummary(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onReadCourseSummary", QStringLiteral("Read course summary for: %1").arg(muidOf(aID)));
    iTether->onReadFile(aID, QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
}

void MainWindow::onManifestProcessed(const SessionID& aID, bool aOk)
{
    finishTransferAfterUpload("MainWindow::onManifestProcessed", aID, aOk, false, MANIFEST_END_MS);
}

void MainWindow::onCourseSummaryProcessed(const SessionID& aID, bool aOk)
{
    finishTransferAfterUpload("MainWindow::onCourseSummaryProcessed", aID, aOk, true, COURSE_SUMMARY_END_MS);
}

void MainWindow::finishTransferAfterUpload(const char* aWhere, const SessionID& aID, bool aOk, bool aWhileExporting,
                                           int aEndMs)
{
    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    Logger::LogInformation(aWhere, QStringLiteral("%1 %2").arg(muidOf(aID), aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    const int state = iSessionStates.value(aID, -1);
    if (state != STATE_JOBS && !(aWhileExporting && state == STATE_EXPORTING))
        return;
    GetProgressTimer* timer = iProgressTimers.value(aID, nullptr);
    if (timer != nullptr && timer->isActive())
    {
        Logger::LogInformation(aWhere, QStringLiteral("Still transferring"));
        return;
    }
    Logger::LogInformation(aWhere, QStringLiteral("Progress now complete"));
    window->setProgressBar(100, 100);
    window->setStatusText(tr("Transfer Complete"));
    if (timer != nullptr)
        timer->finishAfter(aEndMs);
}

void MainWindow::onResetWatchSettings(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onResetWatchSettings");
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->setStatusText(tr("Resetting watch"));
}

void MainWindow::onWatchResetComplete(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onWatchResetComplete");
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->setStatusText(tr("Reset complete"));
}

void MainWindow::onRebootFitnessDevice(const SessionID& aID)
{
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->onRebootWatch();
}

void MainWindow::onShowWebPage(const QString& aUrl)
{
    if (aUrl.isEmpty())
        return;
    const QUrl url = QUrl::fromEncoded(aUrl.toUtf8());
    // Addresses come from services and partner pages: only web pages go to the desktop.
    if (!ConfigService::isAcceptableUrl(url))
    {
        Logger::LogWarning("MainWindow::onShowWebPage", QStringLiteral("Refused to open an address with scheme \"%1\"").arg(url.scheme()));
        return;
    }
    auto* opener = new ShowWebPageByURLThread(this);
    connectAll(opener, this, {{SIGNAL(finished()), SLOT(onMemoryCleanup())}});
    opener->ShowURL(url);
}

void MainWindow::onDeviceClicked(const NamedDevice& aDevice)
{
    Logger::LogEntry("MainWindow::onDeviceClicked");
    const SessionID id(aDevice.muid.toStdWString());
    bringForward(iWatchWindows.value(id, nullptr));
    bringForward(iFirstUseWindows.value(id, nullptr));
}

// Retry uploaders and preferences.

void MainWindow::createRetryUploaders()
{
    Logger::LogEntry("MainWindow::createRetryUploaders");
    QList<SessionID> watches;
    if (iUploader != nullptr && iUploader->getUploadsStore() != nullptr)
    {
        for (const QString& muid : iUploader->getUploadsStore()->getMUIDs())
            watches << SessionID(muid.toStdWString());
    }
    for (auto window = iWatchWindows.constBegin(); window != iWatchWindows.constEnd(); ++window)
    {
        if (!watches.contains(window.key()))
            watches << window.key();
    }
    for (const SessionID& id : qAsConst(watches))
        checkCreateRetryUploader(id);
}

void MainWindow::checkCreateRetryUploader(const SessionID& aID)
{
    const char* const where = "MainWindow::checkCreateRetryUploader";
    const QString muid = muidOf(aID);
    if (iRetryUploaders.contains(aID))
    {
        Logger::LogInformation(where, QStringLiteral("%1: Already have RetryUploader").arg(muid));
    }
    else if (iConfigService != nullptr && iConfigService->isConfigured())
    {
        Logger::LogInformation(where, QStringLiteral("%1: Create RetryUploader").arg(muid));
        const QVector<int> gaps = readPreferencesNumberList(QStringLiteral("Environment"), QStringLiteral("RetryUploadMinGaps"));
        iRetryUploaders[aID] = new RetryUploader(muid, iUploader, gaps.toList(), this);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("%1: Will create RetryUploader once configured").arg(muid));
    }
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->setRetryUploader(iRetryUploaders.value(aID, nullptr));
}

void MainWindow::onUpdatePrefsData(const SessionID& aID, const QByteArray& aPrefsFile)
{
    const char* const where = "MainWindow::onUpdatePrefsData";
    Logger::LogEntry(where);
    if (aPrefsFile.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("Got a NULL preference"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("The preferences read successfully"));
    PreferenceData preferences;
    populatePreferenceData(preferences, aPrefsFile);
    iPreferenceData[aID] = preferences;
}

void MainWindow::onUpdateRetryExporterPrefsData(const SessionID& aID, const QString&, const QByteArray& aPrefsFile)
{
    if (iRetryExporter == nullptr)
        return;
    PreferenceData preferences;
    populatePreferenceData(preferences, aPrefsFile);
    if (!iDeviceInfos.contains(aID))
        iDeviceInfos[aID] = FitnessDeviceInfo();
    iRetryExporter->onUpdatePreferenceData(iDeviceInfos.value(aID), preferences);
}

// Stored activity files processed again.

void MainWindow::onReloadWorkout(const QString& aFilename)
{
    const char* const where = "MainWindow::onReloadWorkout";
    Logger::LogInformation(where, aFilename);
    if (aFilename.isEmpty())
    {
        Logger::LogInformation(where, QStringLiteral("no file name specified"));
        return;
    }
    bool found = false;
    SessionID watch;
    if (iPreferenceData.size() == 1)
    {
        watch = iPreferenceData.firstKey();
        found = true;
    }
    else if (iPreferenceData.size() > 1)
    {
        // A stored activity lies in <watch name>/<date>/<file> under the activities home.
        const QStringList parts = aFilename.split(QLatin1Char('/'));
        if (parts.size() > 2)
        {
            const QString name = parts.at(parts.size() - 3);
            Logger::LogInformation(where, QStringLiteral("Search for watch: %1").arg(name));
            for (auto entry = iPreferenceData.constBegin(); entry != iPreferenceData.constEnd() && !found; ++entry)
            {
                if (entry.value().watchName == name)
                {
                    watch = entry.key();
                    found = true;
                }
            }
        }
    }

    WatchMainWindow* window = found ? iWatchWindows.value(watch, nullptr) : nullptr;
    if (window == nullptr)
    {
        if (!sNoWatchWarningOpen)
            Logger::LogInformation(where, tr("No watch found"));
        showWarningOnce(sNoWatchWarningOpen, this, tr("Re-process Activity"),
                        tr("One watch must be connected to re-process an activity file"));
        return;
    }
    if (iDeviceInfos.value(watch).isGolfDevice())
    {
        Logger::LogInformation(where, QStringLiteral("Can't reprocess QLBIN using Golf watch"));
        return;
    }
    if (!window->isIdle())
    {
        Logger::LogInformation(where, QStringLiteral("Not charging"));
        showWarningOnce(sNotReadyWarningOpen, this, tr("Re-process Activity"),
                        tr("Watch not ready to re-process. Please wait until it is charging."));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Signal reprocess"));
    window->AdjustActivityCount(1);
    onSetExportingActivities(watch);
    emit reprocessFile(watch, QString::fromStdString(FitnessFileInfo::getReprocessWorkoutName()), aFilename);
}

void MainWindow::onReprocessFile(const SessionID& aID, const QString& aFileID, const QString& aFilename)
{
    const char* const where = "MainWindow::onReprocessFile";
    QFile file(aFilename);
    if (!file.open(QIODevice::ReadOnly))
    {
        Logger::LogInformation(where, QStringLiteral("Failed to open %1 (id %2)").arg(aFilename, aFileID));
        onSetCharging(aID);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Reprocess %1 (id %2)").arg(aFilename, aFileID));
    const QByteArray bytes = file.readAll();
    DirListTracker::store(aID.getUniqueWString(), bytes);
    onSessionFileReady(aID, aFileID, bytes);
    emit reprocessFileReady(aID, aFileID, bytes);
}
