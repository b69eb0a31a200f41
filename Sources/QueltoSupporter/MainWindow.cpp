// The tray controller's construction and lifetime: the constructor and destructor, Start with the
// connection table it makes (rows C1 to C64), the command line, Stop, onRestartApplication,
// nativeEvent, closeEvent, eventFilter, the exit and housekeeping slots (onExitClient,
// onExitApplication, onGoodbyeExitApplication, onCloseDialogDoubleClick, onMemoryCleanup and the
// empty ones), the notifier's calls and the helpers the other files share.
#include "MainWindow.h"

#include "AppNotifier.h"
#include "ApplicationFirstUseDialog.h"
#include "CrashLogBundler.h"
#include "LicensesViewerDialog.h"
#include "RegistryCleanupDialog.h"
#include "SubmitCrashDialog.h"
#include "SystemTestDialog.h"
#include "TarrowUpdateUI.h"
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
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowExport/Uploader.h"
#include "TarrowServices/ManifestDownloadCache.h"
#include "TarrowServices/TarrowUpdateHandler.h"
#include "Tether/Tether.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QThread>
#include <QTranslator>

namespace
{
// The ini section that Start reads its Environment keys from.
const QString ENVIRONMENT = QStringLiteral("Environment");

// Removes the object's connections and releases it when the loop next runs.
template <typename T>
void releaseLater(T*& object)
{
    if (object == nullptr)
        return;
    // Disconnected first, so no signal reaches the object between now and its deletion.
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    object->deleteLater();
    // The caller's pointer is passed by reference and nulled, so later null checks see the object
    // as gone and Start rebuilds it.
    object = nullptr;
}

// The same after the event loop: nothing would take a deferred deletion any more.
template <typename T>
void releaseNow(T*& object)
{
    if (object == nullptr)
        return;
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    // Deleted at once; the destructor uses this form.
    delete object;
    object = nullptr;
}
}

// Takes ownership of the supporter manager and crash log bundler by reparenting them. The
// translators are removed and deleted in the destructor. iDeviceNav starts with no device.
MainWindow::MainWindow(SupporterManager* supporterManager, QList<QTranslator*> translators,
                       CrashLogBundler* crashLogBundler, QWidget* parent)
    : RoundDialog(false, false, parent), iUi(new Ui::MainWindow), iSupporterManager(supporterManager),
      iTranslators(translators), iDeviceNav(new DeviceNav(DeviceNav::NoDevice())), iCrashLogBundler(crashLogBundler)
{
    // These dialogs are children of this window and are made before setupUi.
    iRegistryCleanupDialog = new RegistryCleanupDialog(this);
    iSubmitCrashDialog = new SubmitCrashDialog(crashLogBundler, QLatin1String(CRASH_TEXT_SUFFIX), this);
    iLicensesViewerDialog = new LicensesViewerDialog(this);
    Logger::LogInformation("MainWindow::MainWindow", QStringLiteral("Enter {"));
    setWindowFlags(Qt::FramelessWindowHint);
    iUi->setupUi(this);
    // A null manager or bundler is simply not reparented.
    if (iSupporterManager != nullptr)
        iSupporterManager->setParent(this);
    if (iCrashLogBundler != nullptr)
        iCrashLogBundler->setParent(this);

    connect(iRegistryCleanupDialog, &RegistryCleanupDialog::registryCleanup, this, &MainWindow::onRegistryCleanup);
    connect(iRegistryCleanupDialog, &RegistryCleanupDialog::cancel, this, &MainWindow::onCancelCleanup);
    connect(iSubmitCrashDialog, &SubmitCrashDialog::submitCrashReports, this, &MainWindow::onSubmitCrashReports);
    connect(iSubmitCrashDialog, &SubmitCrashDialog::cancel, this, &MainWindow::onCancelSubmitCrashReports);
    connect(Locales::instance(), &Locales::localeReady, this, &MainWindow::onLocaleReady);
    connect(iUi->pushButtonClose, &QPushButton::clicked, this, &MainWindow::onExitApplication);

    // The first-use wizard opens only while its marker file is missing from the user data folder.
    // Its web page requests go through onShowWebPage.
    if (!QFileInfo::exists(SystemConfig::GetUserDataPath() + QStringLiteral("/StridelyFirstUse")))
    {
        iApplicationFirstUseDialog = new ApplicationFirstUseDialog(this);
        connect(iApplicationFirstUseDialog, &ApplicationFirstUseDialog::showWebPage, this, &MainWindow::onShowWebPage);
        iApplicationFirstUseDialog->show();
    }
    Logger::LogInformation("MainWindow::MainWindow", QStringLiteral("Exit }"));
}

MainWindow::~MainWindow()
{
    Logger::LogEntry("MainWindow::~MainWindow()");
    // The error signaller's connections are cut first, so no report arrives while members are
    // being deleted.
    QObject::disconnect(ErrorSignaller::instance(), nullptr, nullptr, nullptr);
    releaseNow(iConfigService);
    releaseNow(iTarrowUpdateHandler);
    // Kept for the run without parent.
    releaseNow(iTarrowUpdateUI);
    // The first-use services of watches that left before their wizard opened.
    for (KeptWatch& kept : iKeptWatches)
    {
        // Only a kept watch with a preserved configuration URL holds a service to delete.
        if (kept.iPreservedConfigUrl)
            releaseNow(kept.iPreservedConfigUrl->configService);
    }
    // The cache is cleared before it is deleted.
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
        // wait blocks until the thread's loop has run the deferred deletion and ended.
        iPendingUploadsThread->wait();
        iPendingUploadsStore = nullptr;
    }
    // Deleting a null QPointer target does nothing, when the thread is already gone.
    delete iPendingUploadsThread.data();
    // This covers a store whose thread was not running. It is null if the branch above handled the
    // store.
    releaseNow(iPendingUploadsStore);
    if (!iLeftoverSweep.isNull())
    {
        // Interruption is requested and then awaited, so the sweep thread is never deleted while
        // it runs.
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
        // Each detector is stopped before it is deleted.
        iPortwatch->StopNavprobe();
        releaseNow(iPortwatch);
    }
    if (iDrivewatch != nullptr)
    {
        QObject::disconnect(iDrivewatch, nullptr, nullptr, nullptr);
        iDrivewatch->StopMassStorageDetection();
        releaseNow(iDrivewatch);
        // The volume mapping goes only together with the drive watcher that feeds it.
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
        // The manager is stopped before it is deleted.
        iSupporterManager->Stop();
        releaseNow(iSupporterManager);
    }
    for (QTranslator* translator : qAsConst(iTranslators))
    {
        // Each translator is removed from the application before it is deleted, so Qt never uses
        // one that is gone.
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
    // The tray actions and menu go last, then the form and iDeviceNav.
    releaseNow(iExitAction);
    releaseNow(iSettingsAction);
    releaseNow(iActivitiesAction);
    releaseNow(iDeviceTitleAction);
    releaseNow(iTrayMenu);
    delete iUi;
    delete iDeviceNav;
}

void MainWindow::linkFailed(const char* row)
{
    // Logs at level 0 that the named row's connection failed, for example "C3 not made".
    Logger::LogError(0, "MainWindow::connect", QStringLiteral("%1 not made").arg(QLatin1String(row)));
}

// The session's unique wide-string id, converted to a QString.
QString MainWindow::muidOf(const SessionID& aID) { return QString::fromStdWString(aID.getUniqueWString()); }

void MainWindow::bringForward(QWidget* window)
{
    // A null window is ignored. Otherwise it is raised, activated, shown and given focus, in that
    // order.
    if (window == nullptr)
        return;
    window->raise();
    window->activateWindow();
    window->show();
    window->setFocus(Qt::OtherFocusReason);
}

ConnectedWatch* MainWindow::connected(const SessionID& aID)
{
    const auto watch = iWatches.find(aID);
    // A pointer into iWatches, or null for an unknown session. Hold it no longer than the entry
    // exists.
    return watch != iWatches.end() ? &watch.value() : nullptr;
}

const ConnectedWatch* MainWindow::connected(const SessionID& aID) const
{
    const auto watch = iWatches.constFind(aID);
    return watch != iWatches.constEnd() ? &watch.value() : nullptr;
}

WatchMainWindow* MainWindow::windowOf(const SessionID& aID) const
{
    const ConnectedWatch* watch = connected(aID);
    return watch != nullptr ? watch->iWatchWindow : nullptr;
}

bool MainWindow::inState(const SessionID& aID, WatchState aState) const
{
    const ConnectedWatch* watch = connected(aID);
    // False for an unknown session as well as for a different state.
    return watch != nullptr && watch->iSessionState == aState;
}

void MainWindow::onStart() { Start(); }

// Objects are made only when missing, so a later Start rebuilds only what Stop released. The
// connections are the rows C1 to C64, one line a row in row order: the rows of the objects
// made in a Start are made with them, the others ("every") at every Start. Rows C11 to C13 are
// made with the upload objects (MainWindowTunables.cpp), C25 to C28 with the system-test harness.
void MainWindow::Start()
{
    using M = MainWindow;
    Logger::LogEntry("MainWindow::Start");
    Logger::LogInformation("MainWindow::Start", QStringLiteral("Starting"));
    // every: error reports arrive queued, from any thread.
    ErrorSignaller* const errors = ErrorSignaller::instance();
    SupporterManager* const supporter = iSupporterManager;
    // clang-format off
    link("C1", errors,    &ErrorSignaller::errorReport,               this, &M::onErrorReport, Qt::QueuedConnection);
    // Made before the manager's Start, so any status it reports from Start reaches the window.
    link("C2", supporter, &SupporterManager::internetConnectionStatus, this, &M::onInternetConnectionStatus);
    // clang-format on
    iSupporterManager->Start();

    if (iConfigService == nullptr)
    {
        // The preference tunables are applied before the first service is built.
        applyNumber("ConfigurationServiceTimeoutSecs", {&ConfigService::setTimeoutSeconds});
        applyNumber("ConfigurationServiceRetryCount", {&ConfigService::setNumNetworkRetries});
        ConfigService::setTarrowUpdateSlot(this, "onTarrowUpdateRequired");
        iConfigService = new ConfigService(
            ConfigService::Params(SystemConfig::ApplicationVersion(), Locales::instance()->getLocale()),
            new NetworkProxyFactoryTarrow(nullptr), nullptr);
        // clang-format off
        link("C3", iConfigService, &ConfigService::configServiceReply, this, &M::onConfigServiceReply);
        link("C4", iConfigService, &ConfigService::uploadError,        this, &M::onConfigServiceUploadError);
        // clang-format on
    }
    if (iTarrowUpdateHandler == nullptr)
    {
        using U = TarrowUpdateHandler;
        // The update handler works through the configuration service, so it is made after it.
        U* const updates = iTarrowUpdateHandler = new TarrowUpdateHandler(iConfigService, this);
        // clang-format off
        link("C5", updates, &U::tarrowUpdateDownloaded,     this, &M::onTarrowUpdateDownloaded);
        link("C6", updates, &U::tarrowUpdateDownloadFailed, this, &M::onTarrowUpdateDownloadFailed);
        link("C7", updates, &U::tarrowNotCompatible,        this, &M::onTarrowNotCompatible);
        link("C8", updates, &U::tarrowCompatible,           this, &M::onTarrowCompatible);
        // clang-format on
    }
    if (iManifestDownloadCache == nullptr)
        iManifestDownloadCache = new ManifestDownloadCache(SystemConfig::GetManifestCachePath());
    if (iPortwatch == nullptr)
        iPortwatch = new Portwatch(this);
    if (iDrivewatch == nullptr)
    {
        iDrivewatch = new Drivewatch(this);
        iDeviceStorageMapping = new DeviceStorageMapping(this);
        // Any connection the new drive watcher already has to the mapping is cut, so C9 and C10
        // exist once each.
        QObject::disconnect(iDrivewatch, nullptr, iDeviceStorageMapping, nullptr);
        DeviceStorageMapping* const volumes = iDeviceStorageMapping;
        // clang-format off
        link("C9",  iDrivewatch, &Drivewatch::storageAdded,   volumes, &DeviceStorageMapping::onStorageAdded);
        link("C10", iDrivewatch, &Drivewatch::storageRemoved, volumes, &DeviceStorageMapping::onStorageRemoved);
        // clang-format on
    }
    // Netwatch needs a ping host. Without one, lookUpPingHost runs instead.
    if (iNetwatch == nullptr && !iPingHost.isEmpty())
        createNetwatch();
    else if (iNetwatch == nullptr)
        lookUpPingHost();

    // Makes the upload objects (C11 to C13) among the tunables.
    applyTunables();

    if (iStowage == nullptr)
    {
        iStowage = new Stowage(this);
        iStowage->SetApplicationVersionNum(QCoreApplication::applicationVersion());
    }
    // The hub's connections to this window are cut before linkHub remakes them, so a repeated
    // Start does not deliver C14 to C24 twice.
    QObject::disconnect(iStowage, nullptr, this, nullptr);
    linkHub();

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
        // DebugLevel is read as a decimal number; a value that is not a number gives 0.
        if (TarrowIni::GetKeyValue(ENVIRONMENT, QStringLiteral("DebugLevel"), debugLevel))
            iTether->onDebugLevel(debugLevel.toInt(nullptr, 10));
        // Makes C25 to C28 for a system test.
        readCommandLine();
        // These rows join objects that Stop keeps, so they are made once, together with the
        // session manager.
        linkSessionManagerAndHub();
    }
    // C47 is made at every start, as Stop removes what the controller sends: a first-use watch
    // that quits must reach the session manager after a restart too.
    link("C47", this, &MainWindow::deviceRemoved, iTether, &Tether::onDeviceRemoved);

    // Same as for the hub: the session manager's connections to this window are cut so that C49 to
    // C62 exist once each.
    QObject::disconnect(iTether, nullptr, this, nullptr);
    linkSessionManager();

    if (iRetryExporter == nullptr)
    {
        const QString key = QStringLiteral("RetryExportMinGaps");
        // An empty list leaves iRetryExporter null, so retries stay off. Each later Start tries
        // again.
        const QVector<int> gaps = readPreferencesNumberList(ENVIRONMENT, key);
        if (gaps.isEmpty())
            Logger::LogInformation("MainWindow::Start", QStringLiteral("No %1 values => disable retries").arg(key));
        else
            iRetryExporter = new RetryExporter(ExportHelper::getRetryDir(QString()), gaps.toList(), this);
    }
    // With --wait-for-watch, the default configuration URL is not contacted at start.
    if (!iWaitForWatch)
        contactConfigService(SystemConfig::GetDefaultConfigUrl());
    // every
    // clang-format off
    link("C63", this, &M::reprocessFile,      this,     &M::onReprocessFile);
    // C63 loops back into this window, and C64 hands a file that is ready to the hub.
    link("C64", this, &M::reprocessFileReady, iStowage, &Stowage::onFileReadyToProcess);
    // clang-format on
    iPortwatch->StartNavprobe(winId());
    iDrivewatch->StartMassStorageDetection(winId());
    CreateTrayIcon();
    iSupporterManager->CheckLastConnectedDevice(0x5151);
    // The cleanup dialog opens only when its check is enabled, it is not already showing and the
    // preferences need it.
    if (iRegistryCheckEnabled && !iRegistryCleanupDialog->isVisible()
        && iRegistryCleanupDialog->isCleanupNeeded(TarrowIni::GetPreferences()))
        iRegistryCleanupDialog->show();
    HandleUILanguageChange();
    // The tray shows the transfer image while a configuration check is running.
    if (iConfigService->isChecking())
        SetTrayIconImage(TRAY_TRANSFER);
    // The system test starts last, once every row, C25 to C28 included, is made.
    if (iSystemTestDialog != nullptr)
    {
        Logger::LogInformation("MainWindow::Start", QStringLiteral("Start SystemTestDialog"));
        iSystemTestDialog->start();
    }
    Logger::LogInformation("MainWindow::Start", QStringLiteral("Started"));
}

// clang-format off
void MainWindow::linkHub()
{
    // every
    link("C14", iStowage, &Stowage::UpdatedUserProfile,     this,     &MainWindow::onUpdatedUserProfile);
    link("C15", iStowage, &Stowage::ActivityAvailable,      this,     &MainWindow::onNewActivityAvailable);
    link("C16", iStowage, &Stowage::ManifestAvailable,      this,     &MainWindow::onManifestAvailable);
    link("C17", iStowage, &Stowage::CourseSummaryAvailable, this,     &MainWindow::onCourseSummaryAvailable);
    link("C18", iStowage, &Stowage::UpdatedUserPrefs,       this,     &MainWindow::onUpdatePrefsData);
    link("C19", iStowage, &Stowage::showWebPage,            this,     &MainWindow::onShowWebPage);
    link("C20", this,     &MainWindow::SetUserProfile,      iStowage, &Stowage::onUpdateUserProfile);
    link("C21", this,     &MainWindow::ResetWatchSettings,  iStowage, &Stowage::onResetFactorySettings);
    link("C22", iStowage, &Stowage::watchResetComplete,     this,     &MainWindow::onWatchResetComplete);
    link("C23", iStowage, &Stowage::DeviceListChanged,      this,     &MainWindow::onDeviceListChanged);
    link("C24", iStowage, &Stowage::RestartFitnessDevice,   this,     &MainWindow::onRebootFitnessDevice);
}

void MainWindow::linkSessionManagerAndHub()
{
    // The USB detector feeds the session manager in a system test too.
    link("C29", iPortwatch, &Portwatch::deviceAdded,          iTether,  &Tether::onDeviceAdded);
    link("C30", iPortwatch, &Portwatch::deviceRemoved,        iTether,  &Tether::onDeviceRemoved);
    // C31 to C46 tie the session manager and the hub in both directions. The hub's requests
    // (write, REST, delete, read, time, ephemeris) go one way and their results come back the
    // other.
    link("C31", iTether,    &Tether::sessionConnected,        iStowage, &Stowage::onNewSession);
    link("C32", iTether,    &Tether::sessionDisconnected,     iStowage, &Stowage::onSessionDisconnected);
    link("C33", iStowage,   &Stowage::WriteFile,              iTether,  &Tether::onWriteFile);
    link("C34", iStowage,   &Stowage::RestRequest,            iTether,  &Tether::onRestRequest);
    link("C35", iStowage,   &Stowage::DeleteFile,             iTether,  &Tether::onDeleteFile);
    link("C36", iTether,    &Tether::sessionWroteFile,        iStowage, &Stowage::onFileWriteComplete);
    link("C37", iTether,    &Tether::sessionRestResponse,     iStowage, &Stowage::onRestResponseReadyToProcess);
    link("C38", iTether,    &Tether::sessionFileReady,        iStowage, &Stowage::onFileReadyToProcess);
    link("C39", iTether,    &Tether::sessionError,            iStowage, &Stowage::onSessionError);
    link("C40", iStowage,   &Stowage::setUTCTimeOnWatch,      iTether,  &Tether::onSetTime);
    link("C41", iStowage,   &Stowage::QuickFixUpdate,         iTether,  &Tether::onUpdateEphemeris);
    link("C42", iTether,    &Tether::sessionFilesRead,        iStowage, &Stowage::onAllFilesRead);
    link("C43", iTether,    &Tether::sessionDeviceInfo,       iStowage, &Stowage::onSessionDeviceInfo);
    link("C44", iStowage,   &Stowage::ReadFile,               iTether,  &Tether::onReadFile);
    link("C45", iTether,    &Tether::sessionFilesListed,      iStowage, &Stowage::onSessionFilesListed);
    link("C46", iTether,    &Tether::sessionDeletedFile,      iStowage, &Stowage::onSessionDeletedFile);
}

void MainWindow::linkSessionManager()
{
    // every: the session manager's signals come from each watch's scheduler thread, so these
    // deliver them queued, in the order the session sent them.
    link("C48", this,    &MainWindow::ReadContents,        iTether, &Tether::onReadFiles);
    // Several of these signals, such as connected, device info, files listed and file ready, also
    // reach the hub through C31 to C46.
    link("C49", iTether, &Tether::sessionCreated,          this,    &MainWindow::onSessionCreated);
    link("C50", iTether, &Tether::sessionConnected,        this,    &MainWindow::onSessionConnected);
    link("C51", iTether, &Tether::sessionDeviceInfo,       this,    &MainWindow::onSessionDeviceInfo);
    link("C52", iTether, &Tether::sessionFilesListed,      this,    &MainWindow::onSessionFilesListed);
    link("C53", iTether, &Tether::sessionDisconnected,     this,    &MainWindow::onSessionDisconnected);
    link("C54", iTether, &Tether::sessionFileReady,        this,    &MainWindow::onSessionFileReady);
    link("C55", iTether, &Tether::sessionFilesRead,        this,    &MainWindow::onSessionFilesRead);
    link("C56", iTether, &Tether::sessionWroteFile,        this,    &MainWindow::onSessionWroteFile);
    link("C57", iTether, &Tether::sessionDeletedFile,      this,    &MainWindow::onSessionDeletedFile);
    link("C58", iTether, &Tether::sessionEphemerisUpdated, this,    &MainWindow::onSessionEphemerisUpdated);
    link("C59", iTether, &Tether::sessionError,            this,    &MainWindow::onSessionError);
    link("C60", iTether, &Tether::sessionStartedJobs,      this,    &MainWindow::onSessionStartedJobs);
    link("C61", iTether, &Tether::sessionFinishedJobs,     this,    &MainWindow::onSessionFinishedJobs);
    link("C62", iTether, &Tether::sessionJobsProgress,     this,    &MainWindow::onSessionJobsProgress);
}

// clang-format on

void MainWindow::readCommandLine()
{
    QStringList arguments = QCoreApplication::arguments();
    // With only the program's name there is nothing to read.
    if (arguments.size() <= 1)
        return;
    const int systemTest = arguments.indexOf(QStringLiteral("--system-test"));
    // For "app --system-test dir" the size is 3, the flag's index is 1 and the folder is "dir". A
    // flag with no argument after it is ignored.
    if (systemTest >= 0 && arguments.size() > 2 && systemTest + 1 < arguments.size())
    {
        const QString folder = arguments.at(systemTest + 1);
        Logger::LogInformation("MainWindow::Start", QStringLiteral("Create SystemTestDialog. Dir %1").arg(folder));
        iSystemTestDialog = new SystemTestDialog(folder, this);
        SystemTestDialog* const harness = iSystemTestDialog;
        DeviceStorageMapping* const volumes = iDeviceStorageMapping;
        // clang-format off
        link("C25", harness, &SystemTestDialog::deviceAdded,    iTether, &Tether::onDeviceAdded);
        link("C26", harness, &SystemTestDialog::deviceRemoved,  iTether, &Tether::onDeviceRemoved);
        link("C27", harness, &SystemTestDialog::storageAdded,   volumes, &DeviceStorageMapping::onStorageAdded);
        link("C28", harness, &SystemTestDialog::storageRemoved, volumes, &DeviceStorageMapping::onStorageRemoved);
        // clang-format on
        iTether->onSystemTestDir(folder.toStdString());
        // The folder is removed before the flag, so the flag's index still holds.
        arguments.removeAt(systemTest + 1);
        arguments.removeAt(systemTest);
    }
    // removeAll returns how many copies of the flag were removed.
    if (arguments.removeAll(QStringLiteral("--wait-for-watch")) > 0)
        iWaitForWatch = true;
    // After the removals, "app file.fit" reloads "file.fit", while "app 42" is ignored because its
    // argument parses as a number.
    if (arguments.size() > 1)
    {
        bool number = false;
        arguments.at(1).toInt(&number, 10);
        if (!number)
            onReloadWorkout(arguments.at(1));
    }
}

void MainWindow::Stop()
{
    Logger::LogEntry("MainWindow::Stop");
    // Clears the timers registered for this window.
    RegisteredTimer::Cleanup(this, true);
    // Cuts every connection from this window's signals, C20, C21, C47, C48, C63 and C64 among
    // them, which Start remakes.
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
        // iSupporterManager is already null while the old manager stops; onRestartApplication
        // makes a new one.
        iSupporterManager = nullptr;
        manager->Stop();
        releaseLater(manager);
    }
    // With deferred deletion, each object stays alive until the loop runs again, so Stop may be
    // reached from one of these objects' own signals.
    releaseLater(iRetryExporter);
    releaseLater(iTarrowUpdateHandler);
    releaseLater(iConfigService);
    releaseLater(iTrayMenu);
    releaseLater(iExitAction);
    releaseLater(iSettingsAction);
    releaseLater(iActivitiesAction);
    if (iDeviceTitleAction != nullptr)
    {
        // The title action gets a deferred deletion without being disconnected first.
        iDeviceTitleAction->deleteLater();
        iDeviceTitleAction = nullptr;
    }
    // Reset so the next Start begins with no configuration reply counted.
    iConfigReplied = false;
}

void MainWindow::onRestartApplication()
{
    Logger::LogEntry("MainWindow::onRestartApplication");
    // The tray icon is removed here; Start builds a new one through CreateTrayIcon.
    if (iTrayIcon != nullptr)
    {
        iTrayIcon->hide();
        QObject::disconnect(iTrayIcon, nullptr, nullptr, nullptr);
        iTrayIcon->deleteLater();
        iTrayIcon = nullptr;
    }
    Stop();
    // Stop released the old manager, so a new one is made and its preferences initialised before
    // Start.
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
    // Netwatch sees the message only when it was not consumed before it.
    if (!consumed && iNetwatch != nullptr)
        consumed = iNetwatch->ForwardEvent(message);
    return consumed;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    Logger::LogEntry("MainWindow::closeEvent");
    // The tray icon is hidden along with the window.
    if (iTrayIcon != nullptr && iTrayIcon->isVisible())
        iTrayIcon->hide();
    event->accept();
}

// Every event passes on unfiltered.
bool MainWindow::eventFilter(QObject*, QEvent*) { return false; }

void MainWindow::getTaskbarPosition(QRect& rect, int& edge)
{
    // No taskbar to ask on this platform.
    rect = QRect();
    edge = -1;
}

void MainWindow::CreateAppNotifier()
{
    iAppNotifier = new AppNotifier(this);
    // Started right after it is made.
    iAppNotifier->Start();
}

void MainWindow::SleepSignal() { Logger::LogEntry("MainWindow::SleepSignal"); }
void MainWindow::WakeSignal() { Logger::LogEntry("MainWindow::WakeSignal"); }

// Exit and housekeeping.

void MainWindow::onExitClient()
{
    Logger::LogEntry("MainWindow::onExitClient");
    // Quits without Stop.
    QCoreApplication::quit();
}

void MainWindow::onExitApplication()
{
    // iExiting marks an exit asked for by the user; onGoodbyeExitApplication proceeds only once it
    // is set.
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
    // In order: the dialog is closed, the tray hidden, the objects stopped, the window closed, and
    // the loop ended with code 0.
    CloseAndDeleteDialog();
    if (iTrayIcon != nullptr)
        iTrayIcon->hide();
    Stop();
    close();
    QCoreApplication::exit(0);
}

void MainWindow::onCloseDialogDoubleClick()
{
    // The sender is taken first; a direct call gives null and only closes the dialog.
    QObject* from = sender();
    CloseAndDeleteDialog();
    if (from != nullptr)
        from->deleteLater();
}

void MainWindow::onMemoryCleanup()
{
    // Deletes the signalling object later; a direct call does nothing.
    if (sender() != nullptr)
        sender()->deleteLater();
}

// These slots do nothing.
void MainWindow::onFlashPortTestDone(ushort) {}
void MainWindow::onDragAndDrop() {}
void MainWindow::onMacDockUpdateTimer() {}
void MainWindow::StartMacDockUpdateTimer() {}
