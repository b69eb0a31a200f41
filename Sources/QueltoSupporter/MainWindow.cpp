#include "MainWindow.h"

#include "AppNotifier.h"
#include "ApplicationFirstUseDialog.h"
#include "ControllerLinks.h"
#include "CrashLogBundler.h"
#include "DialogFirstUseWatch.h"
#include "GetProgressTimer.h"
#include "KeptActivities.h"
#include "LicensesViewerDialog.h"
#include "RegistryCleanupDialog.h"
#include "SubmitCrashDialog.h"
#include "SystemTestDialog.h"
#include "WatchMainWindow.h"
#include "ui_MainWindow.h"

#include "Drivewatch/Drivewatch.h"
#include "Navprobe/DeviceNav.h"
#include "Netwatch/Netwatch.h"
#include "Ostrel/DeviceStorageMapping.h"
#include "Outbound/Road/ExportHelper.h"
#include "Portwatch/Portwatch.h"
#include "QueltoSupporterBase/RegisteredTimer.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "Stowage/Stowage.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/DownloadAndSaverRequest.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/QNetworkReplyWrapper.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/ExportRequestBramble.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowExport/UploadFilesRequest.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/FirmwareChecker.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GetUserRequestMMF.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/ManifestDownloadCache.h"
#include "TarrowServices/ManifestServiceManager.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/TarrowUpdateChecker.h"
#include "TarrowServices/TarrowUpdateHandler.h"
#include "Tether/Tether.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMenu>
#include <QThread>
#include <QTranslator>
#include <QUrl>

#include <initializer_list>

using namespace ControllerLinks;

namespace
{
const QString ENVIRONMENT = QStringLiteral("Environment");
const QString MENU_ACTIVITIES = QStringLiteral(":/resources/SystemTray/menu/folder_notificationMenu.png");
const QString MENU_WATCH = QStringLiteral(":/resources/SystemTray/menu/watch1_notificationMenu.png");
const QString MENU_SETTINGS = QStringLiteral(":/resources/SystemTray/menu/settings_notificationMenu.png");
const QString MENU_EXIT = QStringLiteral(":/resources/SystemTray/menu/exit_notificationMenu.png");
constexpr int PROGRESS_POLL_MS = 1000;
// The transfer ends this long after the last job, unless an upload still runs.
constexpr int TRANSFER_END_MS = 2000;
constexpr int PING_PERIOD_MS = 15000;
constexpr int PING_TIMEOUT_MS = 10000;
// Pinged when the ping host has no IPv4 address.
const QString FALLBACK_PING_HOST = QStringLiteral("8.8.8.8");

// Removes the object's connections and releases it when the loop next runs.
template <typename T>
void releaseLater(T*& object)
{
    if (object == nullptr)
        return;
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    object->deleteLater();
    object = nullptr;
}

// The same after the event loop: nothing would take a deferred deletion any more.
template <typename T>
void releaseNow(T*& object)
{
    if (object == nullptr)
        return;
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    delete object;
    object = nullptr;
}

}

MainWindow::MainWindow(SupporterManager* supporterManager, QList<QTranslator*> translators,
                       CrashLogBundler* crashLogBundler, QWidget* parent)
    : RoundDialog(false, false, parent), iUi(new Ui::MainWindow), iSupporterManager(supporterManager),
      iTranslators(translators), iDeviceNav(new DeviceNav(DeviceNav::NoDevice())), iCrashLogBundler(crashLogBundler)
{
    iRegistryCleanupDialog = new RegistryCleanupDialog(this);
    iSubmitCrashDialog = new SubmitCrashDialog(crashLogBundler, QStringLiteral(".txt"), this);
    iLicensesViewerDialog = new LicensesViewerDialog(this);
    Logger::LogInformation("MainWindow::MainWindow", QStringLiteral("Enter {"));
    setWindowFlags(Qt::FramelessWindowHint);
    iUi->setupUi(this);
    if (iSupporterManager != nullptr)
        iSupporterManager->setParent(this);
    if (iCrashLogBundler != nullptr)
        iCrashLogBundler->setParent(this);

    connectAll(iRegistryCleanupDialog, this, {{SIGNAL(registryCleanup()), SLOT(onRegistryCleanup())},
                                              {SIGNAL(cancel()), SLOT(onCancelCleanup())}});
    connectAll(iSubmitCrashDialog, this,
               {{SIGNAL(submitCrashReports(QList<QString>)), SLOT(onSubmitCrashReports(QList<QString>))},
                {SIGNAL(cancel(QList<QString>)), SLOT(onCancelSubmitCrashReports(QList<QString>))}});
    connectAll(Locales::instance(), this, {{SIGNAL(localeReady()), SLOT(onLocaleReady())}});
    connectAll(iUi->pushButtonClose, this, {{SIGNAL(clicked()), SLOT(onExitApplication())}});

    if (!QFileInfo::exists(SystemConfig::GetUserDataPath() + QStringLiteral("/StridelyFirstUse")))
    {
        iApplicationFirstUseDialog = new ApplicationFirstUseDialog(this);
        connectAll(iApplicationFirstUseDialog, this, {{SIGNAL(showWebPage(QString)), SLOT(onShowWebPage(QString))}});
        iApplicationFirstUseDialog->show();
    }
    Logger::LogInformation("MainWindow::MainWindow", QStringLiteral("Exit }"));
}

MainWindow::~MainWindow()
{
    Logger::LogEntry("MainWindow::~MainWindow()");
    QObject::disconnect(ErrorSignaller::instance(), nullptr, nullptr, nullptr);
    releaseNow(iConfigService);
    releaseNow(iTarrowUpdateHandler);
    // The first-use services of watches that left before their wizard opened.
    for (PreservedConfig& preserved : iPreservedConfigUrls)
        releaseNow(preserved.configService);
    if (iManifestDownloadCache != nullptr)
        iManifestDownloadCache->clear();
    releaseNow(iManifestDownloadCache);
    releaseNow(iSubmitCrashDialog);
    releaseNow(iLicensesViewerDialog);

    // The store lives on its own thread: it is deleted there when that thread runs, so that the
    // thread's end takes it; a thread that never ran is deleted here with the store.
    if (iPendingUploadsStore != nullptr && !iPendingUploadsThread.isNull() && iPendingUploadsThread->isRunning())
    {
        QObject::disconnect(iPendingUploadsStore, nullptr, nullptr, nullptr);
        iPendingUploadsStore->deleteLater();
        iPendingUploadsThread->quit();
        iPendingUploadsThread->wait();
        iPendingUploadsStore = nullptr;
    }
    delete iPendingUploadsThread.data();
    releaseNow(iPendingUploadsStore);
    if (!iLeftoverSweep.isNull())
    {
        iLeftoverSweep->requestInterruption();
        iLeftoverSweep->wait();
        delete iLeftoverSweep.data();
    }
    releaseNow(iUploader);

    if (iCurrentDialog != nullptr)
        CloseAndDeleteDialog();
    if (iPortwatch != nullptr)
    {
        QObject::disconnect(iPortwatch, nullptr, nullptr, nullptr);
        iPortwatch->StopNavprobe();
        releaseNow(iPortwatch);
    }
    if (iDrivewatch != nullptr)
    {
        QObject::disconnect(iDrivewatch, nullptr, nullptr, nullptr);
        iDrivewatch->StopMassStorageDetection();
        releaseNow(iDrivewatch);
        releaseNow(iDeviceStorageMapping);
    }
    if (iNetwatch != nullptr)
    {
        QObject::disconnect(iNetwatch, nullptr, nullptr, nullptr);
        iNetwatch->StopDetection();
        releaseNow(iNetwatch);
    }
    releaseNow(iRetryExporter);
    releaseNow(iTether);
    releaseNow(iStowage);
    if (iSupporterManager != nullptr)
    {
        QObject::disconnect(iSupporterManager, nullptr, nullptr, nullptr);
        iSupporterManager->Stop();
        releaseNow(iSupporterManager);
    }
    for (QTranslator* translator : qAsConst(iTranslators))
    {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    iTranslators.clear();
    if (iAppNotifier != nullptr)
    {
        iAppNotifier->Stop();
        delete iAppNotifier;
        iAppNotifier = nullptr;
    }
    releaseNow(iExitAction);
    releaseNow(iSettingsAction);
    releaseNow(iActivitiesAction);
    releaseNow(iDeviceTitleAction);
    releaseNow(iTrayMenu);
    delete iUi;
    delete iDeviceNav;
}

void MainWindow::onStart() { Start(); }

void MainWindow::Start()
{
    Logger::LogEntry("MainWindow::Start");
    Logger::LogInformation("MainWindow::Start", QStringLiteral("Starting"));
    // C1: error reports arrive queued, from any thread.
    connectAll(ErrorSignaller::instance(), this,
               {{SIGNAL(errorReport(QString, int, QString)), SLOT(onErrorReport(QString, int, QString))}},
               Qt::QueuedConnection);
    connectAll(iSupporterManager, this, {{SIGNAL(internetConnectionStatus(int)), SLOT(onInternetConnectionStatus(int))}});
    iSupporterManager->Start();

    if (iConfigService == nullptr)
    {
        applyNumber("ConfigurationServiceTimeoutSecs", {&ConfigService::setTimeoutSeconds});
        applyNumber("ConfigurationServiceRetryCount", {&ConfigService::setNumNetworkRetries});
        ConfigService::setTarrowUpdateSlot(this, "onTarrowUpdateRequired");
        iConfigService = new ConfigService(
            ConfigService::Params(SystemConfig::ApplicationVersion(), Locales::instance()->getLocale()),
            new NetworkProxyFactoryTarrow(nullptr), nullptr);
        connectAll(iConfigService, this, {{SIGNAL(configServiceReply(bool)), SLOT(onConfigServiceReply(bool))},
                                          {SIGNAL(uploadError(QString)), SLOT(onConfigServiceUploadError(QString))}});
    }
    if (iTarrowUpdateHandler == nullptr)
    {
        iTarrowUpdateHandler = new TarrowUpdateHandler(iConfigService, this);
        connectAll(iTarrowUpdateHandler, this,
                   {{SIGNAL(tarrowUpdateDownloaded()), SLOT(onTarrowUpdateDownloaded())},
                    {SIGNAL(tarrowUpdateDownloadFailed(QString)), SLOT(onTarrowUpdateDownloadFailed(QString))},
                    {SIGNAL(tarrowNotCompatible(QString)), SLOT(onTarrowNotCompatible(QString))},
                    {SIGNAL(tarrowCompatible()), SLOT(onTarrowCompatible())}});
    }
    if (iManifestDownloadCache == nullptr)
        iManifestDownloadCache = new ManifestDownloadCache(SystemConfig::GetManifestCachePath());
    if (iPortwatch == nullptr)
        iPortwatch = new Portwatch(this);
    if (iDrivewatch == nullptr)
    {
        iDrivewatch = new Drivewatch(this);
        iDeviceStorageMapping = new DeviceStorageMapping(this);
        QObject::disconnect(iDrivewatch, nullptr, iDeviceStorageMapping, nullptr);
        connectAll(iDrivewatch, iDeviceStorageMapping,
                   {{SIGNAL(storageAdded(MassStorageInfo)), SLOT(onStorageAdded(MassStorageInfo))},
                    {SIGNAL(storageRemoved(MassStorageInfo)), SLOT(onStorageRemoved(MassStorageInfo))}});
    }
    if (iNetwatch == nullptr && !iPingHost.isEmpty())
    {
        createNetwatch();
    }
    else if (iNetwatch == nullptr)
    {
        QString host;
        if (!TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("PingHost"), host))
            host = SystemConfig::GetDefaultPingHost();
        if (host.isEmpty())
        {
            Logger::LogInformation("MainWindow::Start", QStringLiteral("No ping host => no internet detection"));
        }
        else
        {
            Logger::LogInformation("MainWindow::Start", QStringLiteral("Look up ping host: %1").arg(host));
            QHostInfo::lookupHost(host, this, SLOT(onGotPingHost(QHostInfo)));
        }
    }

    applyTunables();

    if (iStowage == nullptr)
    {
        iStowage = new Stowage(this);
        iStowage->SetApplicationVersionNum(QCoreApplication::applicationVersion());
    }
    QObject::disconnect(iStowage, nullptr, this, nullptr);
    connectAll(iStowage, this,
               {{SIGNAL(UpdatedUserProfile(SessionID, UserProfile)), SLOT(onUpdatedUserProfile(SessionID, UserProfile))},
                {SIGNAL(ActivityAvailable(SessionID, QByteArray)), SLOT(onNewActivityAvailable(SessionID, QByteArray))},
                {SIGNAL(ManifestAvailable(SessionID, QByteArray)), SLOT(onManifestAvailable(SessionID, QByteArray))},
                {SIGNAL(CourseSummaryAvailable(SessionID, QByteArray)), SLOT(onCourseSummaryAvailable(SessionID, QByteArray))},
                {SIGNAL(UpdatedUserPrefs(SessionID, QByteArray)), SLOT(onUpdatePrefsData(SessionID, QByteArray))},
                {SIGNAL(showWebPage(QString)), SLOT(onShowWebPage(QString))}});
    connectAll(this, iStowage,
               {{SIGNAL(SetUserProfile(SessionID, UserProfile)), SLOT(onUpdateUserProfile(SessionID, UserProfile))},
                {SIGNAL(ResetWatchSettings(SessionID)), SLOT(onResetFactorySettings(SessionID))}});
    connectAll(iStowage, this,
               {{SIGNAL(watchResetComplete(SessionID)), SLOT(onWatchResetComplete(SessionID))},
                {SIGNAL(DeviceListChanged(QList<NamedDevice>)), SLOT(onDeviceListChanged(QList<NamedDevice>))},
                {SIGNAL(RestartFitnessDevice(SessionID)), SLOT(onRebootFitnessDevice(SessionID))}});

    if (iTether == nullptr)
    {
        iTether = new Tether(this, SystemConfig::GetUserDataPath());
        iTether->InitialiseHIDAPI();
        // The session library's own types first ("size_t" among them), then the hub's and ours.
        Tether::registerMetaTypes();
        qRegisterMetaType<NamedDevice>("NamedDevice");
        qRegisterMetaType<QList<NamedDevice>>("QList<NamedDevice>");
        qRegisterMetaType<UserProfile>("UserProfile");
        qRegisterMetaType<PreferenceData>("PreferenceData");
        QString debugLevel;
        if (TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("DebugLevel"), debugLevel))
            iTether->onDebugLevel(debugLevel.toInt(nullptr, 10));
        readCommandLine();

        connectAll(iPortwatch, iTether, {{SIGNAL(deviceAdded(DeviceDetails)), SLOT(onDeviceAdded(DeviceDetails))},
                                         {SIGNAL(deviceRemoved(DeviceDetails)), SLOT(onDeviceRemoved(DeviceDetails))}});
        connectAll(iTether, iStowage,
                   {{SIGNAL(sessionConnected(SessionID)), SLOT(onNewSession(SessionID))},
                    {SIGNAL(sessionDisconnected(SessionID)), SLOT(onSessionDisconnected(SessionID))}});
        connectAll(iStowage, iTether,
                   {{SIGNAL(WriteFile(SessionID, QString, QByteArray)), SLOT(onWriteFile(SessionID, QString, QByteArray))},
                    {SIGNAL(RestRequest(SessionID, QString, QByteArray)), SLOT(onRestRequest(SessionID, QString, QByteArray))},
                    {SIGNAL(DeleteFile(SessionID, QString)), SLOT(onDeleteFile(SessionID, QString))}});
        connectAll(iTether, iStowage,
                   {{SIGNAL(sessionWroteFile(SessionID, QString)), SLOT(onFileWriteComplete(SessionID, QString))},
                    {SIGNAL(sessionRestResponse(SessionID, QString, QByteArray)),
                     SLOT(onRestResponseReadyToProcess(SessionID, QString, QByteArray))},
                    {SIGNAL(sessionFileReady(SessionID, QString, QByteArray)),
                     SLOT(onFileReadyToProcess(SessionID, QString, QByteArray))},
                    {SIGNAL(sessionError(SessionError)), SLOT(onSessionError(SessionError))}});
        connectAll(iStowage, iTether, {{SIGNAL(setUTCTimeOnWatch(SessionID, int)), SLOT(onSetTime(SessionID, int))},
                                       {SIGNAL(QuickFixUpdate(SessionID)), SLOT(onUpdateEphemeris(SessionID))}});
        connectAll(iTether, iStowage,
                   {{SIGNAL(sessionFilesRead(SessionID)), SLOT(onAllFilesRead(SessionID))},
                    {SIGNAL(sessionDeviceInfo(SessionID, FitnessDeviceInfo)),
                     SLOT(onSessionDeviceInfo(SessionID, FitnessDeviceInfo))}});
        connectAll(iStowage, iTether, {{SIGNAL(ReadFile(SessionID, QString)), SLOT(onReadFile(SessionID, QString))}});
        connectAll(iTether, iStowage,
                   {{SIGNAL(sessionFilesListed(SessionID, QVector<FitnessFile>)),
                     SLOT(onSessionFilesListed(SessionID, QVector<FitnessFile>))},
                    {SIGNAL(sessionDeletedFile(SessionID, QString)), SLOT(onSessionDeletedFile(SessionID, QString))}});
    }
    // Made at every start, as Stop removes what the controller sends: a first-use watch that
    // quits must reach the session manager after a restart too.
    connectAll(this, iTether, {{SIGNAL(deviceRemoved(DeviceDetails)), SLOT(onDeviceRemoved(DeviceDetails))}});

    QObject::disconnect(iTether, nullptr, this, nullptr);
    connectAll(this, iTether, {{SIGNAL(ReadContents(SessionID)), SLOT(onReadFiles(SessionID))}});
    connectAll(iTether, this,
               {{SIGNAL(sessionCreated(SessionID)), SLOT(onSessionCreated(SessionID))},
                {SIGNAL(sessionConnected(SessionID)), SLOT(onSessionConnected(SessionID))},
                {SIGNAL(sessionDeviceInfo(SessionID, FitnessDeviceInfo)), SLOT(onSessionDeviceInfo(SessionID, FitnessDeviceInfo))},
                {SIGNAL(sessionFilesListed(SessionID, QVector<FitnessFile>)),
                 SLOT(onSessionFilesListed(SessionID, QVector<FitnessFile>))},
                {SIGNAL(sessionDisconnected(SessionID)), SLOT(onSessionDisconnected(SessionID))},
                {SIGNAL(sessionFileReady(SessionID, QString, QByteArray)), SLOT(onSessionFileReady(SessionID, QString, QByteArray))},
                {SIGNAL(sessionFilesRead(SessionID)), SLOT(onSessionFilesRead(SessionID))},
                {SIGNAL(sessionWroteFile(SessionID, QString)), SLOT(onSessionWroteFile(SessionID, QString))},
                {SIGNAL(sessionDeletedFile(SessionID, QString)), SLOT(onSessionDeletedFile(SessionID, QString))},
                {SIGNAL(sessionEphemerisUpdated(SessionID)), SLOT(onSessionEphemerisUpdated(SessionID))},
                {SIGNAL(sessionError(SessionError)), SLOT(onSessionError(SessionError))},
                {SIGNAL(sessionStartedJobs(SessionID, size_t)), SLOT(onSessionStartedJobs(SessionID, size_t))},
                {SIGNAL(sessionFinishedJobs(SessionID, size_t)), SLOT(onSessionFinishedJobs(SessionID, size_t))},
                {SIGNAL(sessionJobsProgress(SessionID, size_t, size_t)),
                 SLOT(onSessionJobsProgress(SessionID, size_t, size_t))}});

    if (iRetryExporter == nullptr)
    {
        const QString key = QStringLiteral("RetryExportMinGaps");
        const QVector<int> gaps = readPreferencesNumberList(ENVIRONMENT, key);
        if (gaps.isEmpty())
            Logger::LogInformation("MainWindow::Start", QStringLiteral("No %1 values => disable retries").arg(key));
        else
            iRetryExporter = new RetryExporter(ExportHelper::getRetryDir(QString()), gaps.toList(), this);
    }
    if (!iWaitForWatch)
        contactConfigService(SystemConfig::GetDefaultConfigUrl());
    connectAll(this, this, {{SIGNAL(reprocessFile(SessionID, QString, QString)), SLOT(onReprocessFile(SessionID, QString, QString))}});
    connectAll(this, iStowage,
               {{SIGNAL(reprocessFileReady(SessionID, QString, QByteArray)),
                 SLOT(onFileReadyToProcess(SessionID, QString, QByteArray))}});
    iPortwatch->StartNavprobe(winId());
    iDrivewatch->StartMassStorageDetection(winId());
    CreateTrayIcon();
    iSupporterManager->CheckLastConnectedDevice(0x5151);
    if (iRegistryCheckEnabled && !iRegistryCleanupDialog->isVisible()
        && iRegistryCleanupDialog->isCleanupNeeded(TarrowIni::GetPreferences()))
        iRegistryCleanupDialog->show();
    HandleUILanguageChange();
    if (iConfigService->isChecking())
        SetTrayIconImage(TRAY_TRANSFER);
    if (iSystemTestDialog != nullptr)
    {
        Logger::LogInformation("MainWindow::Start", QStringLiteral("Start SystemTestDialog"));
        iSystemTestDialog->start();
    }
    Logger::LogInformation("MainWindow::Start", QStringLiteral("Started"));
}

void MainWindow::applyTunables()
{
    applyNumber("EphemerisDays", {&ConfigService::setEphemerisDays});
    applyNumber("GetUserRetries", {&GetUserRequestStridely::SetRetryAttempts, &GetUserRequestMMF::SetRetryAttempts});
    applyNumber("GetUserTimeoutSecs", {&GetUserRequestStridely::SetTimeoutSecs});
    applyNumber("GetUserRetryGapSecs", {&GetUserRequestStridely::SetRetryGapSeconds, &GetUserRequestMMF::SetRetryGapSeconds});
    // Handed on even when absent, as an empty list; each setter reads the key for itself.
    const QString pollGaps = QStringLiteral("FWSUploadPollGaps");
    ExportRequestBramble::setPollGaps(readPreferencesNumberList(ENVIRONMENT, pollGaps));
    UploadFilesRequest::setPollGaps(readPreferencesNumberList(ENVIRONMENT, pollGaps));
    applyNumber("FWSUploadTimeoutSecs", {&ExportRequestBramble::setTimeoutSeconds, &UploadFilesRequest::setTimeoutSeconds});
    applyNumber("FWSUploadRetryCount", {&UploadFilesRequest::setRetryCount});
    applyNumber("FWSUploadRetryRecoverCount",
                {&ExportRequestBramble::setNumRecoverRetries, &UploadFilesRequest::setNumRecoverRetries});
    applyNumber("FWSManifestPollGapSecs", {&ManifestServiceManager::setPollGapSeconds});
    applyNumber("FWSManifestTimeoutSecs", {&ManifestServiceManager::setTimeoutSeconds});
    applyNumber("FWSManifestRetryNetworkCount", {&ManifestServiceManager::setNumNetworkRetries});
    applyNumber("FWSManifestReReadCount", {&ManifestUploader::setNumReadRetries});
    applyNumber("FWSManifestMaxActiveDownloads", {&ManifestServiceManager::setMaxActiveDownloads});
    applyNumber("RequestResendDelaySecs", {&QNetworkReplyWrapper::setResendDelaySecs});
    applyNumber("RequestResendCount", {&QNetworkReplyWrapper::setResendCount});
    // The pending-uploads store lives under the activity home, so it is made right after.
    QString homePath;
    if (TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("ActivityHomePath"), homePath))
        ExportHelper::setHomePath(homePath);
    createUploadObjects();
    // The golf maps' pair sets the manifests' two settings again, so it wins when both are there.
    applyNumber("FWSGolfMapTimeoutSecs", {&ManifestServiceManager::setTimeoutSeconds});
    applyNumber("FWSGolfMapRetryNetworkCount", {&ManifestServiceManager::setNumNetworkRetries});
    applyNumber("StridelyUpdateCheckTimeoutSecs", {&TarrowUpdateChecker::setTimeoutSeconds});
    applyNumber("StridelyUpdateCheckRetryCount", {&TarrowUpdateChecker::setNumNetworkRetries});
    applyNumber("FirmwareDownloadTimeoutSecs", {&FirmwareUpdater::setTimeoutSeconds});
    applyNumber("FirmwareCheckTimeoutSecs", {&FirmwareChecker::setTimeoutSeconds});
    applyNumber("DASRequestTimeoutSecs", {&DownloadAndSaverRequest::setTimeoutSecs});
    applyNumber("NetworkDefaultTimeoutSecs", {&INetworkRequest::setTimeoutSecsDefault});
    applyNumber("NetworkDefaultRetryCount", {&INetworkRequest::setRetryCountDefault});
}

void MainWindow::applyNumber(const char* key, std::initializer_list<void (*)(int)> setters)
{
    QString text;
    if (!TarrowIni::GetKeyValue(ENVIRONMENT, QLatin1String(key), text))
        return;
    bool ok = false;
    int value = text.toInt(&ok, 10);
    if (!ok)
    {
        // Counts as 0, as it always has; the user is told which key it was.
        Logger::LogWarning(
            "MainWindow::applyNumber",
            QStringLiteral("prefs.ini [Environment] %1 is not a number: counts as 0").arg(QLatin1String(key)));
        value = 0;
    }
    for (const auto setter : setters)
        setter(value);
}

void MainWindow::createUploadObjects()
{
    if (iPendingUploadsStore == nullptr)
    {
        iPendingUploadsStore = new PendingUploadsStore(ExportHelper::getBaseDir());
        auto* thread = new QThread();
        iPendingUploadsThread = thread;
        iPendingUploadsStore->moveToThread(thread);
        connectAll(iPendingUploadsStore, thread, {{SIGNAL(destroyed()), SLOT(quit())}});
        connectAll(thread, thread, {{SIGNAL(finished()), SLOT(deleteLater())}});
    }
    if (iLeftoverSweep.isNull())
    {
        // Thousands of day folders must not hold up the window.
        const QString kept = KeptActivities::folderBeside(iPendingUploadsStore);
        iLeftoverSweep = QThread::create([kept] {
            // Opening the kept activities' store sweeps it; a watch window may open it later.
            const KeptActivities opened(kept);
            ExportHelper::removeLeftoverTemporaries();
        });
        iLeftoverSweep->start(QThread::LowPriority);
    }
    if (iUploader == nullptr)
    {
        iUploader = new Uploader(iPendingUploadsStore, this);
        connectAll(iUploader, this, {{SIGNAL(uploaderProgress(SessionID, QString)), SLOT(onUploaderProgress(SessionID, QString))}});
    }
}

void MainWindow::readCommandLine()
{
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() <= 1)
        return;
    const int systemTest = arguments.indexOf(QStringLiteral("--system-test"));
    if (systemTest >= 0 && arguments.size() > 2 && systemTest + 1 < arguments.size())
    {
        const QString folder = arguments.at(systemTest + 1);
        Logger::LogInformation("MainWindow::Start", QStringLiteral("Create SystemTestDialog. Dir %1").arg(folder));
        iSystemTestDialog = new SystemTestDialog(folder, this);
        connectAll(iSystemTestDialog, iTether, {{SIGNAL(deviceAdded(DeviceDetails)), SLOT(onDeviceAdded(DeviceDetails))},
                                                {SIGNAL(deviceRemoved(DeviceDetails)), SLOT(onDeviceRemoved(DeviceDetails))}});
        connectAll(iSystemTestDialog, iDeviceStorageMapping,
                   {{SIGNAL(storageAdded(MassStorageInfo)), SLOT(onStorageAdded(MassStorageInfo))},
                    {SIGNAL(storageRemoved(MassStorageInfo)), SLOT(onStorageRemoved(MassStorageInfo))}});
        iTether->onSystemTestDir(folder.toStdString());
        arguments.removeAt(systemTest + 1);
        arguments.removeAt(systemTest);
    }
    if (arguments.removeAll(QStringLiteral("--wait-for-watch")) > 0)
        iWaitForWatch = true;
    if (arguments.size() > 1)
    {
        bool number = false;
        arguments.at(1).toInt(&number, 10);
        if (!number)
            onReloadWorkout(arguments.at(1));
    }
}

QVector<int> MainWindow::readPreferencesNumberList(const QString& section, const QString& key) const
{
    QVector<int> numbers;
    QString text;
    if (!TarrowIni::GetKeyValue(section, key, text))
        return numbers;
    for (const QString& part : text.split(QLatin1Char(',')))
    {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        if (ok && number != 0)
        {
            Logger::LogInformation("MainWindow::readPreferencesNumberList", QStringLiteral("Adding %1 value %2").arg(key).arg(number));
            numbers << number;
        }
        else
        {
            Logger::LogInformation("MainWindow::readPreferencesNumberList", QStringLiteral("Ignoring %1 value %2").arg(key, part));
        }
    }
    return numbers;
}

void MainWindow::Stop()
{
    Logger::LogEntry("MainWindow::Stop");
    RegisteredTimer::Cleanup(this, true);
    QObject::disconnect(this, nullptr, nullptr, nullptr);
    QObject::disconnect(ErrorSignaller::instance(), nullptr, nullptr, nullptr);
    CloseAndDeleteDialog();
    if (iNetwatch != nullptr)
    {
        iNetwatch->StopDetection();
        releaseLater(iNetwatch);
    }
    if (iSupporterManager != nullptr)
    {
        SupporterManager* manager = iSupporterManager;
        iSupporterManager = nullptr;
        manager->Stop();
        releaseLater(manager);
    }
    releaseLater(iRetryExporter);
    releaseLater(iTarrowUpdateHandler);
    releaseLater(iConfigService);
    releaseLater(iTrayMenu);
    releaseLater(iExitAction);
    releaseLater(iSettingsAction);
    releaseLater(iActivitiesAction);
    if (iDeviceTitleAction != nullptr)
    {
        iDeviceTitleAction->deleteLater();
        iDeviceTitleAction = nullptr;
    }
    iConfigReplied = false;
}

void MainWindow::onRestartApplication()
{
    Logger::LogEntry("MainWindow::onRestartApplication");
    if (iTrayIcon != nullptr)
    {
        iTrayIcon->hide();
        QObject::disconnect(iTrayIcon, nullptr, nullptr, nullptr);
        iTrayIcon->deleteLater();
        iTrayIcon = nullptr;
    }
    Stop();
    iSupporterManager = new SupporterManager(this);
    iSupporterManager->InitPreferences();
    Start();
}

bool MainWindow::nativeEvent(const QByteArray&, void* message, long*)
{
    Logger::LogInformation("MAIN", QStringLiteral("WIN EVENT"));
    bool consumed = false;
    if (iPortwatch != nullptr)
        consumed = iPortwatch->ForwardEvent(message);
    if (iDrivewatch != nullptr)
        consumed = iDrivewatch->ForwardEvent(message);
    if (!consumed && iNetwatch != nullptr)
        consumed = iNetwatch->ForwardEvent(message);
    return consumed;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    Logger::LogEntry("MainWindow::closeEvent");
    if (iTrayIcon != nullptr && iTrayIcon->isVisible())
        iTrayIcon->hide();
    event->accept();
}

bool MainWindow::eventFilter(QObject*, QEvent*) { return false; }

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

void MainWindow::getTaskbarPosition(QRect& rect, int& edge)
{
    // No taskbar to ask on this platform.
    rect = QRect();
    edge = -1;
}

void MainWindow::CreateAppNotifier()
{
    iAppNotifier = new AppNotifier(this);
    iAppNotifier->Start();
}

void MainWindow::SleepSignal() { Logger::LogEntry("MainWindow::SleepSignal"); }
void MainWindow::WakeSignal() { Logger::LogEntry("MainWindow::WakeSignal"); }

void MainWindow::CreateTrayIcon()
{
    Logger::LogEntry("MainWindow::CreateTrayIcon");
    if (SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")))
    {
        Logger::LogInformation("MainWindow::CreateTrayIcon", QStringLiteral("NO-TRAY-ICON set => don't create"));
        return;
    }
    // A restart drops the icon before it starts again, so only a second Start finds one.
    if (iTrayIcon == nullptr)
        iTrayIcon = new QSystemTrayIcon(this);
    CreateTrayIconMenu();
    SetTrayIconImage(TRAY_IDLE);
    connect(iTrayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated, Qt::UniqueConnection);
    iTrayIcon->show();
}

void MainWindow::CreateTrayIconMenu()
{
    Logger::LogEntry("MainWindow::CreateTrayIconMenu");
    iExitAction = new QAction(QIcon(MENU_EXIT), tr("Exit"), this);
    iSettingsAction = new QAction(QIcon(MENU_SETTINGS), tr("Settings"), this);
    iActivitiesAction = new QAction(QIcon(MENU_ACTIVITIES), tr("Activities"), this);
    iDeviceTitleAction = new QAction(this);
    iDeviceTitleAction->setEnabled(false);
    iDeviceTitleAction->setMenuRole(QAction::ApplicationSpecificRole);
    connectAll(iExitAction, this, {{SIGNAL(triggered()), SLOT(onExitClient())}});
    connectAll(iSettingsAction, this, {{SIGNAL(triggered()), SLOT(onShowSettings())}});
    connectAll(iActivitiesAction, this, {{SIGNAL(triggered()), SLOT(onShowActivitiesDir())}});
    onDeviceListChanged(devices());
}

QList<NamedDevice> MainWindow::devices() const
{
    return iStowage != nullptr ? iStowage->GetDevices() : QList<NamedDevice>();
}

void MainWindow::onDeviceListChanged(const QList<NamedDevice>& aDevices)
{
    Logger::LogEntry("MainWindow::onDeviceListChanged");
    iDeviceNames.clear();
    // Stop releases the entries and keeps the icon until the next start makes them again.
    if (iTrayIcon == nullptr || iExitAction == nullptr)
        return;
    // The device entries are the old menu's children and go with it.
    if (iTrayMenu != nullptr)
        iTrayMenu->deleteLater();
    iTrayMenu = new QMenu();
    iTrayMenu->addAction(iActivitiesAction);
    iTrayMenu->addSeparator();
    for (const NamedDevice& device : aDevices)
    {
        Logger::LogInformation("MainWindow::onDeviceListChanged", device.name);
        auto* entry = new QAction(QIcon(MENU_WATCH), device.name, iTrayMenu);
        iDeviceNames.insert(entry, device);
        connectAll(entry, this, {{SIGNAL(triggered()), SLOT(onMenuDeviceSelected())}});
        iTrayMenu->addAction(entry);
    }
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
    iTrayIcon->setContextMenu(iTrayMenu);
}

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
    case QSystemTrayIcon::DoubleClick:
        if (iCurrentDialog == nullptr)
            RegisteredTimer::singleShot(1000, this, SLOT(onCloseDialogDoubleClick()));
        break;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        if (iTrayMenu != nullptr)
        {
            Logger::LogInformation("MainWindow::iconActivated", QStringLiteral("iDialog"));
            iTrayMenu->popup(QCursor::pos());
            iTrayMenu->setFocus(Qt::OtherFocusReason);
        }
        break;
    default:
        break;
    }
}

void MainWindow::onShowSettings()
{
    Logger::LogEntry("MainWindow::onShowSettings");
    onEditPreferences();
}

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
    auto* entry = qobject_cast<QAction*>(sender());
    if (entry == nullptr)
        return;
    Logger::LogInformation("MainWindow::onMenuDeviceSelected", entry->text());
    const auto device = iDeviceNames.constFind(entry);
    if (device == iDeviceNames.constEnd())
        return;
    const SessionID id(device->muid.toStdWString());
    bringForward(iFirstUseWindows.value(id, nullptr));
    bringForward(iWatchWindows.value(id, nullptr));
}

// Transfer progress of a watch.

void MainWindow::onSessionStartedJobs(const SessionID& aID, size_t aTotal)
{
    const char* const where = "MainWindow::onSessionStartedJobs";
    Logger::LogInformation(where, muidOf(aID) + QStringLiteral(": Started Jobs %1").arg(aTotal));
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
    {
        Logger::LogInformation(where, QStringLiteral("MainWindow"));
        window->setProgressBar(0, int(aTotal));
        // Jobs of a watch already exporting leave it exporting.
        if (iSessionStates.value(aID) == STATE_CHARGING)
        {
            iSessionStates[aID] = STATE_JOBS;
            window->setStatusText(tr("Transferring"));
        }
    }
    if (GetProgressTimer* timer = iProgressTimers.value(aID, nullptr))
        timer->startPolling(PROGRESS_POLL_MS);
}

void MainWindow::onSessionJobsProgress(const SessionID& aID, size_t aDone, size_t aTotal)
{
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->setProgressBar(int(aDone), int(aTotal));
}

void MainWindow::onSessionFinishedJobs(const SessionID& aID, size_t aTotal)
{
    const char* const where = "MainWindow::onSessionFinishedJobs";
    Logger::LogInformation(where, muidOf(aID) + QStringLiteral(": Finished Jobs %1").arg(aTotal));
    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    window->setProgressBar(int(aTotal), int(aTotal));
    GetProgressTimer* timer = iProgressTimers.value(aID, nullptr);
    const int state = iSessionStates.value(aID);
    if (state == STATE_JOBS || state == STATE_EXPORTING)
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
            if (timer != nullptr)
                timer->finishAfter(TRANSFER_END_MS);
        }
    }
    else if (state == STATE_CHARGING && timer != nullptr && timer->isActive())
    {
        Logger::LogInformation(where, QStringLiteral("Stop spurious progress timer"));
        timer->finishAfter(0);
    }
}

void MainWindow::onSetExportingActivities(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onSetExportingActivities", muidOf(aID));
    WatchMainWindow* window = iWatchWindows.value(aID, nullptr);
    if (window == nullptr)
        return;
    SetTrayIconImage(TRAY_TRANSFER);
    iSessionStates[aID] = STATE_EXPORTING;
    window->setToExportingMode();
}

void MainWindow::onUploaderProgress(const SessionID& aID, const QString& aFileID)
{
    Logger::LogEntry("MainWindow::onUploaderProgress");
    if (WatchMainWindow* window = iWatchWindows.value(aID, nullptr))
        window->onUploaderProgress(aFileID);
}

void MainWindow::HandleUILanguageChange() { Logger::LogEntry("MainWindow::HandleUILanguageChange"); }

void MainWindow::CloseAndDeleteDialog()
{
    if (iCurrentDialog == nullptr)
        return;
    iCurrentDialog->close();
    iCurrentDialog->deleteLater();
    iCurrentDialog = nullptr;
}

void MainWindow::contactConfigService(const QString& url)
{
    Logger::LogInformation("MainWindow::contactConfigService", QStringLiteral("Get config: %1").arg(url));
    iConfigService->getConfiguration(url);
    setSysTrayStatus(tr("Contacting our servers"));
}

void MainWindow::onConfigServiceReply(bool aOk)
{
    const char* const where = "MainWindow::onConfigServiceReply";
    Logger::LogInformation(where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (!aOk)
    {
        // The service that answered is the one that was asked.
        auto* service = qobject_cast<ConfigService*>(sender());
        if (service == nullptr)
            service = iConfigService;
        Logger::LogError(0, where, QStringLiteral("Failed to init ConfigService from: %1")
                                       .arg(service != nullptr ? service->getConfigUrl() : QString()));
        setSysTrayStatus(service != nullptr && service->configServiceUnavailable()
                             ? tr("Configuration service temporarily unavailable")
                             : tr("We couldn't find our own configuration file"));
        SetTrayIconImage(TRAY_ALERT);
        for (auto state = iSessionStates.constBegin(); state != iSessionStates.constEnd(); ++state)
        {
            if (state.value() != 1)
                continue;
            const QString muid = muidOf(state.key());
            WatchMainWindow* window = iWatchWindows.value(state.key(), nullptr);
            if (window == nullptr)
            {
                Logger::LogInformation(where, QStringLiteral("%1: Was waiting on tarrow check, but no window").arg(muid));
                continue;
            }
            Logger::LogInformation(where, QStringLiteral("%1: Was waiting on tarrow check => can't continue").arg(muid));
            window->setToConfigProblemMode(service);
        }
        return;
    }

    setSysTrayStatus(QString());
    if (!iWaitForWatch && iTarrowUpdateHandler != nullptr)
        iTarrowUpdateHandler->checkUpdate();
    if (iConfigReplied)
    {
        Logger::LogInformation(where, QStringLiteral("Not initial config => done"));
        return;
    }
    iConfigReplied = true;

    // The work that waits until the program knows its servers, once per start.
    if (iSubmitCrashDialog != nullptr && iSubmitCrashDialog->hasReports())
    {
        if (SystemConfig::IsCrashReportingEnabled())
        {
            Logger::LogInformation(where, QStringLiteral("Show crash report dialog"));
            iSubmitCrashDialog->show();
        }
        else
        {
            deleteCrashReports(iSubmitCrashDialog->getReportFiles());
        }
    }
    if (iRetryExporter != nullptr)
    {
        Logger::LogInformation(where, QStringLiteral("Start RetryExporter"));
        iRetryExporter->start(iConfigService);
    }
    if (iUploader != nullptr && iPendingUploadsStore != nullptr)
    {
        iPendingUploadsStore->reload();
        createRetryUploaders();
    }
}

void MainWindow::onConfigServiceUploadError(const QString& aError)
{
    Logger::LogInformation("MainWindow::onConfigServiceUploadError", QStringLiteral("Error %1").arg(aError));
    setSysTrayStatus(tr("Contacting our servers"));
}

// Exit and housekeeping.

void MainWindow::onExitClient()
{
    Logger::LogEntry("MainWindow::onExitClient");
    QCoreApplication::quit();
}

void MainWindow::onExitApplication()
{
    iExiting = true;
    stopAndExit();
}

void MainWindow::onGoodbyeExitApplication()
{
    if (iExiting)
        stopAndExit();
}

void MainWindow::stopAndExit()
{
    CloseAndDeleteDialog();
    if (iTrayIcon != nullptr)
        iTrayIcon->hide();
    Stop();
    close();
    QCoreApplication::exit(0);
}

void MainWindow::onCloseDialogDoubleClick()
{
    QObject* from = sender();
    CloseAndDeleteDialog();
    if (from != nullptr)
        from->deleteLater();
}

void MainWindow::onMemoryCleanup()
{
    if (sender() != nullptr)
        sender()->deleteLater();
}

void MainWindow::onStorePreferences()
{
    Logger::LogEntry("MainWindow::onStorePreferences");
    CloseAndDeleteDialog();
    onRestartApplication();
}

void MainWindow::onCancelCleanup()
{
    iRegistryCheckEnabled = false;
    iRegistryCleanupDialog->close();
}

void MainWindow::onFlashPortTestDone(ushort) {}
void MainWindow::onDragAndDrop() {}
void MainWindow::onMacDockUpdateTimer() {}
void MainWindow::StartMacDockUpdateTimer() {}

void MainWindow::onMessageReceived(const QString& aMessage)
{
    Logger::LogInformation("MainWindow::onMessageReceived", aMessage);
    onReloadWorkout(aMessage);
}

// Internet reachability.

void MainWindow::onGotPingHost(const QHostInfo& aInfo)
{
    const QList<QHostAddress> addresses = aInfo.addresses();
    for (const QHostAddress& address : addresses)
    {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        iPingHost = address.toString();
        Logger::LogInformation("MainWindow::onGotPingHost",
                               QStringLiteral("Got %1 addresses. Using %2").arg(addresses.size()).arg(iPingHost));
        break;
    }
    if (iPingHost.isEmpty())
        iPingHost = FALLBACK_PING_HOST;
    createNetwatch();
}

void MainWindow::createNetwatch()
{
    if (iNetwatch != nullptr)
    {
        QObject::disconnect(iNetwatch, nullptr, nullptr, nullptr);
        iNetwatch->StopDetection();
        releaseLater(iNetwatch);
    }
    const int period = readMilliseconds(QStringLiteral("PingMSec"), PING_PERIOD_MS);
    const int timeout = readMilliseconds(QStringLiteral("PingTimeoutMSec"), PING_TIMEOUT_MS);
    iNetwatch = new Netwatch(this, iPingHost.toStdString(), period, timeout);
    iNetwatch->setPort(quint16(SystemConfig::GetPingPort()));
    connectAll(iNetwatch, this, {{SIGNAL(onlineStateChanged(bool)), SLOT(onOnlineStateChanged(bool))}});
    if (iSupporterManager != nullptr)
        iSupporterManager->TestInternetConnection();
}

int MainWindow::readMilliseconds(const QString& key, int fallback)
{
    QString text;
    if (!TarrowIni::GetKeyValue(ENVIRONMENT, key, text))
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

void MainWindow::onInternetConnectionStatus(int aStatus)
{
    const char* const where = "MainWindow::onInternetConnectionStatus";
    Logger::LogInformation(where, QStringLiteral("%1 and error code=%2").arg(iOnline ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE")).arg(aStatus));
    if (iOnline && aStatus != 0)
    {
        Logger::LogInformation(where, QStringLiteral("ONLINE => OFFLINE"));
        onOnlineStateChanged(false);
    }
    else if (!iOnline && aStatus == 0)
    {
        Logger::LogInformation(where, QStringLiteral("OFFLINE => ONLINE"));
        onOnlineStateChanged(true);
    }
}

void MainWindow::onOnlineStateChanged(bool aOnline)
{
    Logger::LogInformation("MainWindow::onOnlineStateChanged", aOnline ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    const bool wasOnline = iOnline;
    iOnline = aOnline;
    if (aOnline)
    {
        if (!wasOnline)
            SetTrayIconImage(TRAY_IDLE);
        if (iNetwatch != nullptr)
            iNetwatch->StopDetection();
        return;
    }
    // Only an offline controller watches for the internet coming back.
    SetTrayIconImage(TRAY_OFFLINE);
    if (iNetwatch != nullptr)
        iNetwatch->StartDetection(long(winId()));
}

void MainWindow::onStartMainDialog() { onUnhide(); }

void MainWindow::onUnhide()
{
    Logger::LogEntry("MainWindow::onUnhide");
    if (iTrayIcon != nullptr && !iTrayIcon->isVisible())
        iTrayIcon->show();
}

// Slots whose work comes later: each only marks the call.

void MainWindow::deleteCrashReports(const QList<QString>& aFiles)
{
    Logger::LogInformation("MainWindow::deleteCrashReports", QStringLiteral("%1 files").arg(aFiles.size()));
}

void MainWindow::HandleStridelyUpdate() { Logger::LogEntry("MainWindow::HandleStridelyUpdate"); }
void MainWindow::onTarrowUpdateRequired(ConfigService*) { Logger::LogEntry("MainWindow::onTarrowUpdateRequired"); }
void MainWindow::onTarrowUpdateDownloaded() { Logger::LogEntry("MainWindow::onTarrowUpdateDownloaded"); }
void MainWindow::onTarrowUpdateDownloadFailed(const QString& aError) { Logger::LogInformation("MainWindow::onTarrowUpdateDownloadFailed", aError); }
void MainWindow::onTarrowNotCompatible(const QString& aMinimum) { Logger::LogInformation("MainWindow::onTarrowNotCompatible", aMinimum); }
void MainWindow::onInstallTarrowUpdate() { Logger::LogEntry("MainWindow::onInstallTarrowUpdate"); }
void MainWindow::onEditPreferences() { Logger::LogEntry("MainWindow::onEditPreferences"); }
void MainWindow::onCloseDialog() { CloseAndDeleteDialog(); }
void MainWindow::onClosePreferencesDialog() { CloseAndDeleteDialog(); }
void MainWindow::onPreferencesLinkClicked(const QString&) { Logger::LogEntry("MainWindow::onPreferencesLinkClicked"); }
void MainWindow::onLocaleReady() { Logger::LogEntry("MainWindow::onLocaleReady"); }
void MainWindow::onLinkClicked(const QString&) { Logger::LogEntry("MainWindow::onLinkClicked"); }
void MainWindow::onRegistryCleanup() { Logger::LogEntry("MainWindow::onRegistryCleanup"); }
void MainWindow::onSubmitCrashReports(QList<QString>) { Logger::LogEntry("MainWindow::onSubmitCrashReports"); }
void MainWindow::onCancelSubmitCrashReports(QList<QString>) { Logger::LogEntry("MainWindow::onCancelSubmitCrashReports"); }
void MainWindow::onMinidumpUploadFinished(QList<QString>) { Logger::LogEntry("MainWindow::onMinidumpUploadFinished"); }

