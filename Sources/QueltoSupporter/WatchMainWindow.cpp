#include "WatchMainWindow.h"

#include "ExporterTypes.h"
#include "TarrowExporterItem.h"
#include "WatchWindow/ShellFileOutlets.h"
#include "WatchWindow/WatchFileRoad.h"
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"
#include "WatchWindow/WatchPageRules.h"
#include "ui_WatchMainWindow.h"

#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "OstrelUI/MessageDialog.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Workout/DateTime.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorReportTranslation.h"
#include "TarrowCore/ErrorReportTypeInfo.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/Preferences.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/UsageDataSender.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMovie>
#include <QPixmap>
#include <QRegExpValidator>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <memory>

namespace
{
const int WATCH_NAME_MAX_LENGTH = 17;
const int ACCOUNT_SPINNER_SIZE = 22;
const QString ACCOUNT_SPINNER = QStringLiteral(":/Music/ic-ref-gr-spin-220.gif");
const QString ARROW_DOWN = QStringLiteral(":/resources/general icons/ARROWDOWN.png");
const QString ARROW_UP = QStringLiteral(":/resources/general icons/ARROWUP.png");
const QString PREFERENCES_FILE = QStringLiteral("0x00F20000");
const int SPINNER_INTERVAL_MS = 100;
const int SPINNER_FRAMES = 8;
const int BATTERY_POLL_MS = 60000;
const int BATTERY_FULL_WIDTH = 24;
const int ADULT_AGE = 13;
// The resolution estimate is never sooner than this.
const int MIN_RESOLUTION_SECS = 300;
// The configuration service could not configure the watch.
const int CONFIG_SERVICE_FAILED = 101;
// The help page of a watch whose storage is broken.
const int VOLUME_BROKEN_HELP = 105;
// The anonymous upload itself failed: sending more would only fail again.
const int ANONYMOUS_REPLY_ERROR = 41;
const int ANONYMOUS_SSL_ERROR = 42;
const char* const ANONYMOUS_ERROR_UPLOAD = "0x00DDBA11";

// Removes every connection of the object and deletes it once control is back in its event loop.
void release(QObject* aObject)
{
    if (!aObject)
        return;
    QObject::disconnect(aObject, nullptr, nullptr, nullptr);
    aObject->deleteLater();
}
}

WatchMainWindow::WatchMainWindow(const SessionID& aID, QueuedTarrowExporter* aExporter,
                                 ManifestUploader* aManifestUploader, CourseSummaryUploader* aCourseSummaryUploader,
                                 PendingUploadsStore* aStore, Uploader* aUploader,
                                 DeviceStorageMapping* aStorageMapping, Tether* aTether, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::WatchMainWindow),
      iWatch(aID),
      iTether(aTether),
      iExporter(aExporter),
      iUploader(aUploader),
      iFileOutlets(new ShellFileOutlets(iWatch, aStore, aUploader, aTether))
{
    iSpinnerTimer = new QTimer(this);
    iFirmware = new WatchFirmwareFlow(iWatch, iTether, this);
    iGolf = new WatchGolfWork(iWatch, aManifestUploader, aCourseSummaryUploader, iTether, this);
    iDeregistrationHandler = new DeregistrationHandler(iWatch.session, iTether, this);
    iFileRoad = new WatchFileRoad(iWatch, iFileOutlets.get(), this);
    iFileRoad->setLastResults(iExporter);

    ui->setupUi(this);

    ui->lineEdit_settings_watchName->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[-a-zA-Z0-9_ ']+"), Qt::CaseSensitive, QRegExp::RegExp), this));
    ui->pushButton_stridelyLink->setEnabled(false);
    setPage(page_null);
    ui->pushButton_expandCollapse->setEnabled(false);
    ui->pushButton_expandCollapseToggle->setEnabled(false);
    ui->label_timeRemain->hide();

    iUploadErrorDialog = new MessageDialog(window());
    iUploadErrorDialog->setTitle(tr("Activity Error"));
    iUploadErrorDialog->setMessage(iFileRoad->uploadErrorMessage());
    iUploadErrorDialog->setButtons(true, false);

    Logger::LogEntry("WatchMainWindow::WatchMainWindow");
    minimizeWindow();
    ui->lineEdit_settings_watchName->setMaxLength(WATCH_NAME_MAX_LENGTH);

    connectWidgets();

    ui->label_serverFlag->setPixmap(QPixmap(QStringLiteral(":/serverFlags/resources/serverFlags/production.png")));
    ui->watchTabs->setCurrentIndex(0);
    showAccountState(0);
    // Checked before its signal is connected: no slot runs for the form's own choice.
    ui->radioButton->setChecked(true);
    ui->label_batteryFill->setScaledContents(false);
    ui->label_batteryFill->setPixmap(QPixmap(QStringLiteral(":/battery/resources/watchWindow/watchBattery_0.png")));

    connect(ui->radioButton, &QRadioButton::toggled, this, &WatchMainWindow::onTimePCSyncMode);
    connect(ui->radioButton_2, &QRadioButton::toggled, this, &WatchMainWindow::onTimeManualSyncMode);

    ui->widget_exportList_body->setSizeConstraint(QLayout::SetNoConstraint);
    ui->label_6->hide();
    ui->widget_exportList_empty->hide();
    ui->stackedWidget_export->setCurrentIndex(0);

    DisableApp();
    addExportItem(ExporterTypes::STRIDELY);

    makeMusicManager(aStorageMapping);
    connectComponents(aStorageMapping);
    startExporterThread();

    iFullHeight = maximumSize().height();
}

WatchMainWindow::~WatchMainWindow()
{
    Logger::LogEntry("WatchMainWindow::~WatchMainWindow");
    // The exporter's thread quits once the exporter is gone and then deletes itself.
    if (iExporter)
        iExporter->deleteLater();

    // The golf work releases the two uploaders and its payloads handler, the firmware flow its
    // checker and updater.
    delete iGolf;
    iGolf = nullptr;
    delete iFirmware;
    iFirmware = nullptr;
    release(iDeregistrationHandler);

    if (iMusicThread && !iMusicThread->isRunning())
    {
        // A deferred delete would wait for an event loop that never runs on that thread.
        delete iMusicManager;
        delete iMusicThread;
    }
    else if (iMusicManager)
    {
        iMusicManager->deleteLater();
    }
    iMusicManager = nullptr;
    iMusicThread = nullptr;

    // The exporter has a copy of its own of the configuration service.
    release(iWatch.configService);
    release(iReRegisterConfigService);

    delete iExporterChooser;

    if (iBatteryTimer)
        iBatteryTimer->stop();
    if (iSpinnerTimer)
        iSpinnerTimer->stop();

    if (iWatch.preferences)
        iWatch.preferences->deleteLater();

    delete iAccountSpinner;
    delete ui;
    ui = nullptr;
    Logger::LogEntry("WatchMainWindow::~WatchMainWindow");
}

void WatchMainWindow::connectWidgets()
{
    connect(iSpinnerTimer, &QTimer::timeout, this, &WatchMainWindow::onRotateWatchSpinner);
    connect(ui->pushButton_factoryResetRequest, &QPushButton::clicked, this, &WatchMainWindow::onResetWatch);
    connect(ui->pushButton_update0, &QPushButton::clicked, this, &WatchMainWindow::onPerformWatchUpdate);
    connect(ui->pushButton_update1, &QPushButton::clicked, this, &WatchMainWindow::onPerformWatchUpdate);
    connect(ui->pushButton_expandCollapse, &QPushButton::clicked, this, &WatchMainWindow::onExpandCollapseSettings);
    connect(ui->pushButton_stridely_account_connect, &QPushButton::clicked, this,
            &WatchMainWindow::onJoinQueltoStridely);
    connect(ui->pushButton_connect_notRegistered, &QPushButton::clicked, this, &WatchMainWindow::onJoinQueltoStridely);
    connect(ui->pushButton_expandCollapseToggle, &QPushButton::clicked, this,
            &WatchMainWindow::onExpandCollapseSettings);
    connect(ui->pushButton_13, &QPushButton::clicked, this, &WatchMainWindow::onShowExportList);
    connect(ui->lineEdit_settings_watchName, &QLineEdit::editingFinished, this, &WatchMainWindow::onRenameWatch);
    connect(ui->pushButton_stridelyLink, &QPushButton::clicked, this, &WatchMainWindow::onStridelyURL);
    connect(ui->pushButton_update2, &QPushButton::clicked, this, &WatchMainWindow::onPerformForcedReset);
    connect(ui->pushButton_factoryResetRequest_2, &QPushButton::clicked, this, &WatchMainWindow::onPerformFullReset);
    connect(ui->pushButton_resetConfigUrl, &QPushButton::clicked, this, &WatchMainWindow::onPerformResetConfigUrl);
    connect(ui->pushButton_stridely_account_cancel, &QPushButton::clicked, this,
            &WatchMainWindow::onCancelStridelyRegistration);
    connect(ui->pushButton_folderLink, &QPushButton::clicked, this, &WatchMainWindow::onOpenActivityFolder);
    connect(ui->pushButton_support, &QPushButton::clicked, this, &WatchMainWindow::onPushButtonSupportClicked);
    connect(ui->radioButton_anon_1, &QRadioButton::clicked, this, &WatchMainWindow::onAnonymousTabClicked);
    connect(ui->radioButton_anon_0, &QRadioButton::clicked, this, &WatchMainWindow::onAnonymousTabClicked);
    connect(ui->pushButton_moreInfoAnonUploads, &QPushButton::clicked, this, &WatchMainWindow::onMoreInforAnonUploads);
    connect(ui->pushButton_whatsNew, &QPushButton::clicked, this, &WatchMainWindow::onShowWatchReleaseNotes);
    connect(ui->pushButton_openWebExporters, &QPushButton::clicked, this, &WatchMainWindow::onOpenWebExporters);
    connect(ui->pushButton_intVolFormat_format, &QPushButton::clicked, this, &WatchMainWindow::onFormatInternalVolume);
    connect(ui->pushButton_extVolFormat_format, &QPushButton::clicked, this, &WatchMainWindow::onFormatMassStorage);
    connect(ui->pushButton_tryReboot_reboot, &QPushButton::clicked, this, &WatchMainWindow::onRebootWatch);
}

void WatchMainWindow::makeMusicManager(DeviceStorageMapping* aStorageMapping)
{
    iMusicManager = new MusicManager(iWatch.session);
    MassStorageInfo volume;
    if (aStorageMapping && aStorageMapping->getStorageForDevice(iWatch.muid(), volume))
        iMusicManager->onStorageAdded(volume);
    iMusicThread = new QThread();
    iMusicManager->moveToThread(iMusicThread);
    connect(iMusicManager, &QObject::destroyed, iMusicThread, &QThread::quit);
    connect(iMusicThread, &QThread::finished, iMusicThread, &QObject::deleteLater);

    if (aStorageMapping)
    {
        connect(aStorageMapping, &DeviceStorageMapping::storageAdded, iMusicManager, &MusicManager::onStorageAdded);
        connect(aStorageMapping, &DeviceStorageMapping::storageRemoved, iMusicManager, &MusicManager::onStorageRemoved);
    }
    connect(this, &WatchMainWindow::ejectMusicStorage, iMusicManager, &MusicManager::onEjectStorage);
    connect(this, &WatchMainWindow::formatMassStorage, iMusicManager, &MusicManager::onFormatStorage);
    connect(iMusicManager, &MusicManager::formatDone, this, &WatchMainWindow::onFormatMassStorageComplete);
    connect(iMusicThread, &QThread::started, iMusicManager, &MusicManager::onStart);
}

void WatchMainWindow::connectComponents(DeviceStorageMapping* aStorageMapping)
{
    Q_UNUSED(aStorageMapping);
    if (iTether)
        connect(iTether, &Tether::sessionFormatted, this, &WatchMainWindow::onFormatComplete);
    if (ManifestUploader* manifest = iGolf->manifestUploader())
    {
        connect(this, &WatchMainWindow::uploadManifest, manifest, &ManifestUploader::onUploadManifest);
        connect(manifest, &ManifestServiceManager::manifestProcessed, this, &WatchMainWindow::onManifestProcessed);
        connect(manifest, &ManifestServiceManager::uploadError, this, &WatchMainWindow::onManifestUploadError);
        connect(manifest, &ManifestServiceManager::downloadError, this, &WatchMainWindow::onManifestDownloadError);
    }
    if (CourseSummaryUploader* summary = iGolf->courseSummaryUploader())
    {
        connect(this, &WatchMainWindow::uploadCourseSummary, summary, &CourseSummaryUploader::onUploadCourseSummary);
        connect(summary, &ManifestServiceManager::manifestProgress, this, &WatchMainWindow::onCourseSummaryProgress);
        connect(summary, &ManifestServiceManager::manifestProcessed, this, &WatchMainWindow::onCourseSummaryProcessed);
        connect(summary, &ManifestServiceManager::uploadError, this, &WatchMainWindow::onCourseSummaryUploadError);
        connect(summary, &CourseSummaryUploader::golfMapPayloads, this, &WatchMainWindow::onGolfPayloads);
    }
    GolfPayloadsHandler* payloads = iGolf->payloadsHandler();
    connect(payloads, &GolfPayloadsHandler::golfPayloadsState, this, &WatchMainWindow::onGolfPayloadsState);
    connect(payloads, &GolfPayloadsHandler::golfPayloadsProcessed, this, &WatchMainWindow::onGolfPayloadsProcessed);
    connect(iFirmware->checker(), &FirmwareChecker::firmwareCheck, this, &WatchMainWindow::onCheckedFirmware);
    connect(iFirmware->updater(), &FirmwareUpdater::firmwareUpdated, this, &WatchMainWindow::onFirmwareUpdated);
    connect(iFirmware->updater(), &FirmwareUpdater::downloadError, this, &WatchMainWindow::onFirmwareDownloadError);
    connect(iDeregistrationHandler, &DeregistrationHandler::deregisterComplete, this,
            &WatchMainWindow::onDeregistrationComplete);
    connect(iDeregistrationHandler, &DeregistrationHandler::downloadError, this,
            &WatchMainWindow::onDeregistrationError);
    if (iUploader)
        connect(iUploader, &Uploader::uploaderResult, this, &WatchMainWindow::onUploaderResult);
    connect(iFileRoad, &WatchFileRoad::exportWorkout, this, &WatchMainWindow::exportWorkout);
    connect(iFileRoad, &WatchFileRoad::uploadErrorsToShow, this, &WatchMainWindow::runErrorDialogStep);
    connect(iFileRoad, &WatchFileRoad::cycleDone, this, &WatchMainWindow::endActivityCycle);
    if (iExporter)
    {
        connect(iExporter, &QueuedTarrowExporter::exportWorked, this, &WatchMainWindow::onActivityProcessingComplete);
        connect(iExporter, &QueuedTarrowExporter::exportsLeftToDo, iFileRoad, &WatchFileRoad::onExportsLeftToDo);
        connect(iExporter, &QueuedTarrowExporter::errorProcessingActivity, this,
                &WatchMainWindow::onErrorProcessingActivity);
        connect(this, &WatchMainWindow::exportWorkout, iExporter, &QueuedTarrowExporter::onExportWorkout);
        connect(this, &WatchMainWindow::sendAnonymousData, iExporter, &QueuedTarrowExporter::onSendAnonymousData);
        // The exporter has its configuration by then (handed over before the signal), and the
        // content hub hands over new activities only after it.
        connect(this, &WatchMainWindow::watchConfigured, iFileRoad, &WatchFileRoad::exportKeptActivities);
    }
}

void WatchMainWindow::startExporterThread()
{
    if (!iExporter)
        return;
    auto* thread = new QThread();
    iExporter->moveToThread(thread);
    connect(iExporter, &QObject::destroyed, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

MusicManager* WatchMainWindow::musicManager() const { return iMusicManager; }

void WatchMainWindow::setUserName(QString aName)
{
    Logger::LogInformation("WatchMainWindow::setUserName", aName);
    const QString shown = aName.trimmed();
    ui->label_watchName->setText(shown);
    ui->lineEdit_settings_watchName->setText(shown);
}

void WatchMainWindow::setStatusText(QString aText) { ui->label_statusName->setText(aText); }

void WatchMainWindow::releasePreferences()
{
    if (!iWatch.preferences)
        return;
    release(iWatch.preferences);
    iWatch.preferences = nullptr;
}

void WatchMainWindow::DisableApp()
{
    Logger::LogEntry("WatchMainWindow::DisableApp");
    ui->tab0Container->setEnabled(iWatch.mode == PROBLEM);
    ui->stackedWidget_export->setEnabled(false);
}

void WatchMainWindow::EnableApp()
{
    Logger::LogEntry("WatchMainWindow::EnableApp");
    ui->tab0Container->setEnabled(true);
    ui->stackedWidget_export->setEnabled(true);
    ui->pushButton_expandCollapse->setEnabled(true);
    ui->pushButton_expandCollapseToggle->setEnabled(true);
}

void WatchMainWindow::setSettingsButtonsEnabled(bool aEnabled)
{
    ui->pushButton_expandCollapse->setEnabled(aEnabled);
    ui->pushButton_expandCollapseToggle->setEnabled(aEnabled);
}

void WatchMainWindow::showAccountState(int aState)
{
    ui->stridely_account->setVisible(aState != 1);
    ui->stackedWidget_stridely_account->setCurrentIndex(aState == 0 ? 1 : aState == 2 ? 2 : 0);
    if (aState == 2)
    {
        if (!iAccountSpinner)
        {
            iAccountSpinner = new QMovie(ACCOUNT_SPINNER, QByteArray(), this);
            if (iAccountSpinner->loopCount() != -1)
                connect(iAccountSpinner, &QMovie::finished, iAccountSpinner, &QMovie::start);
            iAccountSpinner->setScaledSize(QSize(ACCOUNT_SPINNER_SIZE, ACCOUNT_SPINNER_SIZE));
            ui->label_stridely_account_connect_spinner->setMovie(iAccountSpinner);
        }
        iAccountSpinner->start();
    }
    else if (iAccountSpinner && iAccountSpinner->state() == QMovie::Running)
    {
        iAccountSpinner->stop();
    }
}

void WatchMainWindow::setPage(int aPage)
{
    Logger::LogInformation("WatchMainWindow::setPage", QStringLiteral("Page=%1").arg(aPage));
    if (iRestartRequired && !WatchPageRules::isBusyPage(aPage))
    {
        onRebootWatch();
        return;
    }
    ui->stackedWidget->setCurrentIndex(aPage);
    emit WatchWindowState(iWatch.session, aPage);
}

void WatchMainWindow::showPage(int aPage)
{
    Logger::LogInformation("WatchMainWindow::setPage", QStringLiteral("Page=%1").arg(aPage));
    ui->stackedWidget->setCurrentIndex(aPage);
    emit WatchWindowState(iWatch.session, aPage);
}

bool WatchMainWindow::isIdle() const { return !WatchPageRules::isBusyPage(ui->stackedWidget->currentIndex()); }

int WatchMainWindow::mode() const { return iWatch.mode; }

void WatchMainWindow::SetRestartRequired()
{
    Logger::LogEntry("WatchMainWindow::SetRestartRequired");
    iRestartRequired = true;
    if (!WatchPageRules::isBusyPage(ui->stackedWidget->currentIndex()))
        onRebootWatch();
}

bool WatchMainWindow::refusedInTimedOut(const char* aWhere) const
{
    if (iWatch.mode != TIMEDOUT)
        return false;
    Logger::LogInformation(aWhere, QStringLiteral("Watch already in TIMEDOUT"));
    return true;
}

// Each setter sets the mode before the page: a page switch turned into a reboot still leaves the
// mode, and DisableApp sees the new one.

void WatchMainWindow::setToStridelyProblemMode()
{
    const char* where = "WatchMainWindow::setToStridelyProblemMode";
    if (refusedInTimedOut(where))
        return;
    Logger::LogEntry(where);
    iWatch.mode = PROBLEM;
    setPage(page_stridelyIssue);
    DisableApp();
    ui->tab0Container->setEnabled(true);
    setMaximumHeight(iFullHeight);
    setSettingsButtonsEnabled(true);
}

void WatchMainWindow::setToCourseIndexProblem()
{
    const char* where = "WatchMainWindow::setToCourseIndexProblem";
    if (refusedInTimedOut(where))
        return;
    Logger::LogEntry(where);
    iWatch.mode = PROBLEM;
    setPage(page_fix_course_index);
    minimizeWindow();
    setSettingsButtonsEnabled(false);
}

void WatchMainWindow::setWatchTimedout()
{
    Logger::LogEntry(" WatchMainWindow::setWatchTimedout");
    iWatch.mode = TIMEDOUT;
    setPage(page_watchError);
    DisableApp();
}

void WatchMainWindow::setToNetworkProblemMode(QString aReason)
{
    const char* where = "WatchMainWindow::setToNetworkProblemMode";
    Logger::LogInformation(where, aReason);
    if (refusedInTimedOut(where) || ui->stackedWidget->currentIndex() == page_networkIssue)
        return;
    iWatch.mode = PROBLEM;
    setPage(page_networkIssue);
    setMaximumHeight(iFullHeight);
    EnableApp();
}

namespace
{
// The form's texts of the two configuration pages, each with "%1" for the address; the first
// window that shows one of the pages keeps them for every window of the program.
bool configTemplatesSet = false;
QString configIssueTemplate;
QString configFatalTemplate;
}

void WatchMainWindow::setToConfigProblemMode(const ConfigService* aService)
{
    const char* where = "WatchMainWindow::setToConfigProblemMode";
    if (refusedInTimedOut(where))
        return;
    if (!configTemplatesSet)
    {
        configIssueTemplate = ui->label_configIssue->text();
        configFatalTemplate = ui->label_configFatal->text();
        configTemplatesSet = true;
    }
    const QString url = aService ? aService->getConfigUrl() : QString();
    Logger::LogInformation(where, url);
    // The address comes from the watch or the service: it goes into the rich text as text.
    const QString shownUrl = url.toHtmlEscaped();
    ui->label_configIssue->setText(configIssueTemplate.arg(shownUrl));
    ui->label_configFatal->setText(configFatalTemplate.arg(shownUrl));
    iWatch.mode = PROBLEM;

    const QString defaultUrl = SystemConfig::GetDefaultConfigUrl();
    const int page = WatchPageRules::configProblemPage(aService && aService->configServiceUnavailable(), url,
                                                       defaultUrl);
    if (page == page_configUnavailable)
    {
        QString text = url.isEmpty()
                           ? tr("Your watch could not be configured.")
                           : tr("Your watch could not be configured from <a href=\"%1\">here</a>.").arg(shownUrl);
        text += QLatin1Char(' ') + configUnavailableResolutionText(aService->configServiceRetryTime())
                + QLatin1Char(' ') + getMoreHelpLink(111);
        ui->label_configUnavailable->setText(text);
    }
    else if (page == page_configIssue)
    {
        Logger::LogInformation(where, QStringLiteral("Offer reset to: %1").arg(defaultUrl));
    }
    setPage(page);
    if (page == page_configFatal)
        ui->label_configFatal->setText(ui->label_configFatal->text() + getMoreHelpLink(CONFIG_SERVICE_FAILED));
    DisableApp();
    ui->tab0Container->setEnabled(true);
    ui->pushButton_stridely_account_connect->setEnabled(false);
    setMaximumHeight(iFullHeight);
    setSettingsButtonsEnabled(true);
}

void WatchMainWindow::setToChargingMode()
{
    Logger::LogEntry("WatchMainWindow::setToChargingMode");
    EnableApp();
    setMaximumHeight(iFullHeight);
    iWatch.mode = CHARGING;
    iSpinnerTimer->stop();
    iSpinnerFrame = 0;

    const bool updateAvailable = iFirmware->info().updateAvailable;
    setPage(WatchPageRules::chargingPage(updateAvailable, iBatteryTimer && iBatteryTimer->isActive()));
    if (updateAvailable)
    {
        if (SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")))
            onPerformWatchUpdate();
        return;
    }
    if (SystemConfig::HaveForceCommand(QStringLiteral("RESET-WATCH")))
    {
        startWatchReset();
        return;
    }
    if (SystemConfig::HaveForceCommand(QStringLiteral("GLOBAL-UPDATE")))
    {
        SystemConfig::RemoveForceCommand(QStringLiteral("GLOBAL-UPDATE"));
        onGolfGlobalUpdate();
        return;
    }
    iFileRoad->readHealthFilesOnce();
}

void WatchMainWindow::setToExportingMode()
{
    const char* where = "WatchMainWindow::setToExportingMode";
    Logger::LogEntry(where);
    const WatchGolfWork::State& golf = iGolf->state();
    WatchPageRules::Transfer transfer;
    transfer.configured = iWatch.configService != nullptr;
    transfer.mode = iWatch.mode;
    transfer.golfUpdate = golf.golfUpdate;
    transfer.golfMapsPending = !golf.mapFiles.isEmpty();
    transfer.checkingFirmware = iFirmware->checker()->isChecking();
    transfer.firmwareKnown = iFirmware->info().configRead;
    transfer.updateAvailable = iFirmware->info().updateAvailable;
    transfer.golfWatch = iWatch.device.isGolfDevice();
    transfer.fixMaps = golf.fixMaps;
    transfer.payloadsReceived = golf.payloadsReceived;
    transfer.forceCourseUpdates = SystemConfig::IsForceCourseUpdatesEnabled();
    transfer.reReadingCourseSummary = golf.reReadCourseSummary;
    transfer.stepFilesExpected = iFileRoad->stepFilesExpected();
    transfer.stepFilesReceived = iFileRoad->stepFilesReceived();
    transfer.stepUploadsOpen = iFileRoad->stepUploadsOpen();
    transfer.activitiesLeft = iFileRoad->activitiesLeft();
    const WatchPageRules::Decision decision = WatchPageRules::afterTransfer(transfer);
    Logger::LogInformation(where, decision.line);
    switch (decision.step)
    {
    case WatchPageRules::WAIT_FOR_FIRMWARE_CHECK:
        iSpinnerTimer->start(SPINNER_INTERVAL_MS);
        setPage(page_prepare_golf);
        break;
    case WatchPageRules::PAYLOADS_FIRMWARE_UNKNOWN:
    case WatchPageRules::GOLF_FIRMWARE_UNKNOWN: setToStridelyProblemMode(); break;
    case WatchPageRules::PAYLOADS_UPDATE_OFFERED:
    case WatchPageRules::GOLF_UPDATE_OFFERED:
        EnableApp();
        setPage(page_criticalUpdate);
        break;
    case WatchPageRules::WRITE_PAYLOADS: iGolf->writePayloads(false); break;
    case WatchPageRules::FIX_MAPS:
        minimizeWindow();
        setSettingsButtonsEnabled(false);
        setPage(page_fix_maps);
        break;
    case WatchPageRules::READ_COURSE_SUMMARY_AGAIN: iGolf->readCourseSummaryAgain(); break;
    case WatchPageRules::ALL_DONE: endActivityCycle(); break;
    case WatchPageRules::STILL_EXPORTING:
        iWatch.mode = EXPORTING;
        iSpinnerTimer->start(SPINNER_INTERVAL_MS);
        setPage(page_transferring);
        ui->label_statusName->setText(tr("Exporting activities"));
        break;
    default:
        // Refused, or waiting for the golf work or the step files: nothing changes.
        break;
    }
}

void WatchMainWindow::endActivityCycle()
{
    setToChargingMode();
    emit activityProcessingComplete(iWatch.session);
}

void WatchMainWindow::minimizeWindow()
{
    Logger::LogEntry("WatchMainWindow::minimizeWindow");
    resize(minimumWidth(), minimumHeight());
    ui->pushButton_expandCollapseToggle->setIcon(QIcon(ARROW_DOWN));
}

void WatchMainWindow::maximizeWindow()
{
    Logger::LogEntry("WatchMainWindow::maximizeWindow");
    resize(minimumWidth(), maximumHeight());
    ui->pushButton_expandCollapseToggle->setIcon(QIcon(ARROW_UP));
}

void WatchMainWindow::resizeExportList(int aHeightChange)
{
    QWidget* contents = ui->scrollAreaWidgetContents;
    contents->resize(contents->width(), contents->height() + aHeightChange);
}

void WatchMainWindow::addExportItem(int aExporterType)
{
    Logger::LogEntry("WatchMainWindow::addExportItem");
    if (iExporterItems.isEmpty())
    {
        ui->label_6->hide();
        resizeExportList(-ui->label_6->height());
    }
    if (iExporterItems.contains(aExporterType))
    {
        Logger::LogInformation("WatchMainWindow::addExportItem",
                               QStringLiteral("Export %1 already exported").arg(aExporterType));
        return;
    }
    auto* row = new TarrowExporterItem(aExporterType, this);
    iExporterItems.insert(aExporterType, row);
    UpdateExporterOnWatch(aExporterType, true);
    connect(row, &TarrowExporterItem::deleteExportItem, this, &WatchMainWindow::onDeleteAnExportItem);
    connect(row, &TarrowExporterItem::showWebPage, this, &WatchMainWindow::onShowWebPage);
    ui->widget_exportList_body->addWidget(row);
    resizeExportList(row->height());
}

void WatchMainWindow::UpdateExporterOnWatch(int aExporterType, bool aEnable)
{
    const char* where = "WatchMainWindow::UpdateExporterOnWatch";
    Logger::LogInformation(where, QString::number(aEnable ? 1 : 0));
    Preferences* preferences = iWatch.preferences;
    if (!preferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences not found"));
        return;
    }
    if (!aEnable)
    {
        preferences->DisableExporter(aExporterType);
        WriteUserPreferences();
        updateRetryUploaderDevice();
        return;
    }
    TarrowExporterItem* row = iExporterItems.value(aExporterType);
    if (!preferences->isExporterEnabled(aExporterType))
    {
        Logger::LogInformation(where, QStringLiteral("Enable item: %1").arg(aExporterType));
        // A web service shows its spinner while the user signs in.
        const ExporterTypes::Row* type = ExporterTypes::find(aExporterType);
        if (type && type->kind == ExporterTypes::Kind::Web && row)
        {
            row->disableItem();
            row->startSpinner();
        }
        preferences->EnableExporter(aExporterType, iWatch.configService);
        WriteUserPreferences();
        updateRetryUploaderDevice();
        return;
    }
    if (row)
        row->enableItem();
    if (aExporterType == ExporterTypes::MAP_MY_FITNESS && preferences->GetMMFUserId().isEmpty())
        RetrieveMMFSettings();
}

void WatchMainWindow::WriteUserPreferences()
{
    const char* where = "WatchMainWindow::WriteUserPreferences";
    Logger::LogEntry(where);
    if (iWatch.mode == PROBLEM)
    {
        Logger::LogInformation(where, QStringLiteral("Tarrow problem => don't write prefs"));
        return;
    }
    if (iWatch.configService && iWatch.configService->isConfigured())
    {
        if (iWatch.preferences)
            emit writePreferences(iWatch.session, PREFERENCES_FILE, iWatch.preferences->StreamContents());
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Not configured => don't write prefs"));
}

void WatchMainWindow::updateRetryUploaderDevice()
{
    if (iWatch.retryUploader && iWatch.preferences && iWatch.configService && iWatch.configService->isConfigured())
        iWatch.retryUploader->setDevice(iWatch.configService, iWatch.device, iWatch.preferences->getData());
}

void WatchMainWindow::RetrieveMMFSettings()
{
    if (!iWatch.preferences)
    {
        Logger::LogInformation("WatchMainWindow::RetrieveMMFSettings", QStringLiteral("No preferences object"));
        return;
    }
    Logger::LogEntry("WatchMainWindow::RetrieveMMFSettings");
    WriteUserPreferences();
    updateRetryUploaderDevice();
}

// Slots whose behaviour comes with later work log their entry so far. Those that carry a session
// id answer only their own watch, as every window receives the same broadcasts.

void WatchMainWindow::watchConnected(bool isRecoveryMode)
{
    const char* where = "WatchMainWindow::watchConnected";
    Logger::LogInformation(where, QStringLiteral("isRecoveryMode=%1").arg(isRecoveryMode ? 1 : 0));
    iWatch.recoveryMode = isRecoveryMode;
    if (iWatch.recoveryMode)
        return;
    showPage(page_transferring);
    ui->frame_footer->installEventFilter(this);
    // A second call polls with the timer of the first.
    if (!iBatteryTimer)
    {
        iBatteryTimer = new QTimer(this);
        connect(iBatteryTimer, &QTimer::timeout, this, &WatchMainWindow::onGetBatteryInfo);
    }
    iBatteryTimer->start(0);
}

void WatchMainWindow::setDeviceInfo(const FitnessDeviceInfo& aInfo)
{
    const char* where = "WatchMainWindow::setDeviceInfo";
    Logger::LogInformation(where, QString::fromStdWString(aInfo.getMUID()));
    iWatch.device = aInfo;
    const FitnessDeviceInfo& device = iWatch.device;
    if (device.getIntVolStatus() != 0)
        Logger::LogInformation(where, QStringLiteral("Internal volume problem: %1").arg(device.getIntVolStatus()));
    if (device.getExtVolStatus() != 0 && device.hasMassStorage())
        Logger::LogInformation(where, QStringLiteral("External volume problem: %1").arg(device.getExtVolStatus()));
    if (iExporter)
        iExporter->setDeviceInfo(device);
    ui->label_settings_productId->setText(QString::fromStdWString(device.getMUID()));
    ui->label_settings_softwareVersion->setText(QString::fromStdString(device.getSwVersion()));

    if (device.isGolfDevice())
    {
        ConfigureGolfUI();
    }
    else if (device.isMusicDevice() || SystemConfig::HaveForceCommand(QStringLiteral("SHOW-MUSIC")))
    {
        ConfigureMusicUI();
        if (iWatch.recoveryMode)
            Logger::LogInformation(where, QStringLiteral("Recovery => don't start MusicManager"));
        else if (iMusicManager)
            iMusicManager->thread()->start(QThread::InheritPriority);
    }
    else
    {
        ui->stackedWidget_links->setCurrentWidget(ui->page_stridely_links);
    }
    ui->stackedWidget_export->setEnabled(false);

    // A second call keeps the service of the first: it may already hold the configuration.
    if (iWatch.configService)
    {
        Logger::LogInformation(where, QStringLiteral("Keep ConfigService"));
        return;
    }
    iWatch.configService = new ConfigService(ConfigService::Params(SystemConfig::ApplicationVersion(), device,
                                                                   Locales::instance()->getLocale(),
                                                                   ConfigService::getEphemerisDays()),
                                             new NetworkProxyFactoryTarrow(nullptr), nullptr);
    connect(iWatch.configService, &ConfigService::configServiceReply, this, &WatchMainWindow::onConfigServiceReply);
    connect(iWatch.configService, &ConfigService::uploadError, this, &WatchMainWindow::onConfigServiceUploadError);
    // Preferences that came first wait for the service.
    if (iWatch.preferences)
        askForConfiguration(iWatch.preferences->getConfigUrl());
}

void WatchMainWindow::WaitingOnConfig()
{
    const char* where = "WatchMainWindow::WaitingOnConfig";
    const int page = ui->stackedWidget->currentIndex();
    if (page != page_null)
    {
        Logger::LogInformation(where, QStringLiteral("Stay in state %1").arg(page));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Connecting => Waiting on config"));
    setPage(page_getting_config);
}

void WatchMainWindow::setRetryUploader(RetryUploader* aRetryUploader)
{
    Logger::LogInformation("WatchMainWindow::setRetryUploader", iWatch.muid());
    iWatch.retryUploader = aRetryUploader;
    updateRetryUploaderDevice();
}

void WatchMainWindow::askForConfiguration(const QString& aUrl)
{
    Logger::LogInformation("WatchMainWindow::onUpdatedUserPrefs",
                           QStringLiteral("Get ConfigService. URL: %1").arg(aUrl));
    iWatch.configService->getConfiguration(aUrl);
    setPage(page_getting_config);
}

void WatchMainWindow::onUpdatedUserPrefs(SessionID aID, QByteArray aPrefsFile)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onUpdatedUserPrefs";
    Logger::LogEntry(where);
    releasePreferences();
    iWatch.preferences = new Preferences(iWatch.session, aPrefsFile);
    Preferences* preferences = iWatch.preferences;

    QString address = preferences->getConfigUrl();
    const QString defaultAddress = SystemConfig::GetDefaultConfigUrl();
    const bool empty = address.isEmpty();
    if (empty || (address != defaultAddress && SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-CONFIG-URL"))))
    {
        Logger::LogInformation(where, QStringLiteral("Set default ConfigURL: %1 (%2)")
                                          .arg(defaultAddress,
                                               empty ? QStringLiteral("was empty") : QStringLiteral("forced update")));
        preferences->setConfigUrl(defaultAddress);
        address = defaultAddress;
        WriteUserPreferences();
    }

    if (!iWatch.configService)
        Logger::LogInformation(where, QStringLiteral("No ConfigService yet => ask once the watch is described"));
    else if (iWatch.configService->getConfigUrl().isEmpty())
        askForConfiguration(address);
    else
        updateRetryUploaderDevice();

    if (iWatch.recoveryMode)
    {
        Logger::LogInformation(where, QStringLiteral("In Recovery mode, ignore user preferences"));
        return;
    }
    connect(preferences, &Preferences::ShowWebPage, this, &WatchMainWindow::onShowWebPage);
    connect(preferences, &Preferences::ErrorRetrievingTokens, this, &WatchMainWindow::onErrorRetrievingTokens);
    connect(preferences, &Preferences::RetrievedTokens, this, &WatchMainWindow::onRetrievedTokens);

    Logger::LogInformation(where, QStringLiteral("Watch name: %1").arg(preferences->GetWatchName()));
    for (const ExporterTypes::Row& row : ExporterTypes::rows())
    {
        if (!preferences->isExporterEnabled(row.number))
            continue;
        Logger::LogInformation(where, QStringLiteral("Exporter %1 enabled").arg(row.number));
        if (iExporterItems.contains(row.number))
            Logger::LogInformation(where, QStringLiteral("Already exported"));
        else
            addExportItem(row.number);
    }

    // The radio buttons' slots are connected: a changed choice is written back to the watch.
    if (preferences->GetSyncTimeToPC())
    {
        Logger::LogInformation(where, QStringLiteral("Sync with PC"));
        ui->radioButton->setChecked(true);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("Do not sync with PC"));
        ui->radioButton_2->setChecked(true);
    }
    if (preferences->GetSendAnonymousData())
        ui->radioButton_anon_1->setChecked(true);
    else
        ui->radioButton_anon_0->setChecked(true);

    setUserName(preferences->GetWatchName());

    ui->stridely_account->show();
    if (preferences->isExporterEnabled(ExporterTypes::STRIDELY))
    {
        Logger::LogInformation(where, QStringLiteral("StridelyActivity enabled"));
        ui->stackedWidget_stridely_account->setCurrentIndex(0);
    }
    else
    {
        ui->stackedWidget_stridely_account->setCurrentIndex(1);
    }
    if (iAccountSpinner)
        iAccountSpinner->stop();

    ChooseStartTab();
}

void WatchMainWindow::onConfigServiceReply(bool aOk)
{
    const char* where = "WatchMainWindow::onConfigServiceReply";
    Logger::LogInformation(
        where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (!iWatch.preferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences not set"));
        return;
    }
    ConfigService* service = iWatch.configService;
    if (!service)
        return;
    if (!aOk)
    {
        Logger::LogError(0, where,
                         QStringLiteral("Failed to init ConfigService from: %1").arg(service->getConfigUrl()));
        ErrorSignaller::instance()->report(service->getMUID(), CONFIG_SERVICE_FAILED, service->getConfigUrl());
        return;
    }
    setGolfLinks();

    WatchPageRules::Server server;
    server.beta = service->isProgram(QStringLiteral("beta"), &server.program);
    server.prod = service->isEnvironment(QStringLiteral("prod"));
    server.preprod = service->isEnvironment(QStringLiteral("preprod"));
    server.environment = service->getConfigValue(QStringLiteral("env"));
    const WatchPageRules::ServerLook look = WatchPageRules::serverLook(server);
    ui->label_serverFlag->setPixmap(QPixmap(look.flag));
    if (!look.title.isEmpty())
        setWindowTitle(look.title);

    WatchPageRules::Configured watch;
    watch.recovery = iWatch.recoveryMode;
    watch.internalVolume = iWatch.device.getIntVolAction();
    watch.externalVolume = iWatch.device.getExtVolAction();
    watch.stridelyEnabled = iWatch.preferences->isExporterEnabled(ExporterTypes::STRIDELY);
    const WatchPageRules::Stop stop = WatchPageRules::afterConfiguration(watch);
    if (stop.page >= 0)
    {
        ui->label_watchName->hide();
        setPage(stop.page);
        iWatch.mode = PROBLEM;
        setFixedSize(minimumSize());
        iWatch.mode = stop.mode;
        if (stop.page == page_volBroken)
            ui->label_problemText_volBroken->setText(ui->label_problemText_volBroken->text()
                                                     + getMoreHelpLink(VOLUME_BROKEN_HELP));
    }
    else
    {
        setSettingsButtonsEnabled(true);
        setPage(page_transferring);
        const bool webExporters = !service->getConfigValue(QString::fromLatin1(CSKey::exporter_management)).isEmpty();
        switch (WatchPageRules::exportPage(iWatch.device.isGolfDevice(), webExporters))
        {
        case WatchPageRules::GOLF_EXPORTS: ui->stackedWidget_export->setCurrentWidget(ui->page_golf); break;
        case WatchPageRules::WEB_EXPORTERS: ui->stackedWidget_export->setCurrentWidget(ui->page_webExporters); break;
        case WatchPageRules::EXPORTER_LIST: ui->stackedWidget_export->setCurrentWidget(ui->page_list); break;
        }
        ui->stackedWidget_export->setEnabled(true);

        if (iWatch.device.updateRTC())
        {
            const int watchTime = static_cast<int>(QDateTime::currentSecsSinceEpoch())
                                  + static_cast<qint32>(service->getServerTimeDiff());
            if (iTether)
                iTether->onSetTime(iWatch.session, watchTime);
            Logger::LogInformation(where,
                                   QStringLiteral("Setting UTC to %1 (%2)")
                                       .arg(QString::fromStdString(Util::DateTime(watchTime, 0).toIsoString(false)))
                                       .arg(watchTime));
        }
        handConfigurationToExporter();
        emit watchConfigured(iWatch.session, service);
        if (!iFileOutlets->queuedUploader())
        {
            auto* queue = new QueuedUploader(iUploader, service, iWatch.device, this);
            connect(queue, &QueuedUploader::uploadResult, this, &WatchMainWindow::onQueuedUploadResult);
            iFileOutlets->setQueuedUploader(queue);
        }
        updateRetryUploaderDevice();
    }

    iFirmware->check();
    if (!iUsageDataSent)
    {
        auto* usageData = new UsageDataSender(service, this);
        connect(usageData, &UsageDataSender::dataSent, this, &WatchMainWindow::onUsageDataSent);
        usageData->Send(QCoreApplication::applicationVersion(), iWatch.preferences->getData(), iWatch.device, false);
    }
}

void WatchMainWindow::handConfigurationToExporter()
{
    if (!iExporter)
        return;
    // Made here, read there once, and released back here: the window's own service may change
    // meanwhile without the exporter's thread seeing it.
    ConfigService* copy = nullptr;
    iWatch.configService->createOrCloneTo(copy);
    const std::shared_ptr<ConfigService> handed(copy, [](ConfigService* aCopy) { aCopy->deleteLater(); });
    QueuedTarrowExporter* exporter = iExporter;
    const SessionID id = iWatch.session;
    QMetaObject::invokeMethod(
        iExporter, [exporter, id, handed]() { exporter->onSetConfigService(id, handed.get()); }, Qt::QueuedConnection);
}

void WatchMainWindow::onConfigServiceUploadError(QString aError)
{
    Logger::LogError(0, "WatchMainWindow::onConfigServiceUploadError", aError);
}

void WatchMainWindow::onUsageDataSent(int aResult)
{
    Logger::LogInformation("WatchMainWindow::onUsageDataSent", QString::number(aResult));
    release(qobject_cast<UsageDataSender*>(sender()));
    if (aResult == 0)
        iUsageDataSent = true;
}

void WatchMainWindow::onPopulateExportersSent(int aResult)
{
    Logger::LogInformation("WatchMainWindow::onPopulateExportersSent", QStringLiteral("Reply %1").arg(aResult));
    release(qobject_cast<UsageDataSender*>(sender()));
    SetRestartRequired();
}

void WatchMainWindow::onRotateWatchSpinner()
{
    // Ten frames a second: no log line.
    const QPixmap frame(
        QStringLiteral(":/watchIcon/resources/watchIconL/WatchICO_TRANSFER_0%1.png").arg(iSpinnerFrame + 1));
    ui->label_watchIcon->setPixmap(frame);
    ui->label_watchIcon_prepare_golf->setPixmap(frame);
    iSpinnerFrame = (iSpinnerFrame + 1) % SPINNER_FRAMES;
}

void WatchMainWindow::onUploaderProgress(QString aFileId)
{
    Logger::LogEntry("WatchMainWindow::onUploaderProgress");
    if (FitnessFileInfo::isStepFile(aFileId))
        setToExportingMode();
}

void WatchMainWindow::onExpandCollapseSettings()
{
    const char* where = "WatchMainWindow::onExpandCollapseSettings";
    Logger::LogEntry(where);
    if (iWatch.recoveryMode)
        return;
    Preferences* preferences = iWatch.preferences;
    if (height() > minimumHeight())
    {
        Logger::LogInformation(where, QStringLiteral("Minimize"));
        minimizeWindow();
        // A golf course update collapses the window itself: that is no choice of the user's.
        if (preferences && !(iGolf->state().golfUpdate && iWatch.device.isQuenwickDevice()))
        {
            preferences->SetWatchWindowMinimized(true);
            WriteUserPreferences();
        }
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Maximize"));
    maximizeWindow();
    if (preferences)
    {
        preferences->SetWatchWindowMinimized(false);
        WriteUserPreferences();
    }
}

bool WatchMainWindow::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (!aWatched || !aEvent)
    {
        Logger::LogInformation("WatchMainWindow::eventFilter", QStringLiteral("Invalid parameters passed"));
        return false;
    }
    if (aWatched == ui->frame_footer && aEvent->type() == QEvent::MouseButtonPress)
    {
        onExpandCollapseSettings();
        return true;
    }
    return false;
}

void WatchMainWindow::ChooseStartTab()
{
    Logger::LogEntry("WatchMainWindow::ChooseStartTab");
    Preferences* preferences = iWatch.preferences;
    const bool enabled = preferences && preferences->isExporterEnabled(ExporterTypes::STRIDELY);
    if (!preferences || !(enabled || !iUserProfile.isDefault))
        return;
    const bool adult = iUserProfile.dateOfBirth <= QDate::currentDate().addYears(-ADULT_AGE);
    if (adult && !enabled)
    {
        ui->watchTabs->setCurrentIndex(0);
        maximizeWindow();
        return;
    }
    if (iWatch.device.isMusicDevice())
    {
        ui->watchTabs->setCurrentIndex(1);
        maximizeWindow();
        return;
    }
    if (!preferences->OpenWatchWindowMinimized())
        maximizeWindow();
}

void WatchMainWindow::showBatteryFill(int aWidth)
{
    const QPixmap fill(QStringLiteral(":/battery/resources/watchWindow/watchBattery_fillTemplate.png"));
    if (aWidth <= 0 || fill.isNull())
    {
        ui->label_batteryFill->setPixmap(QPixmap());
        return;
    }
    // Height in proportion, but a sliver of charge stays one pixel high rather than vanishing.
    const int height = qMax(1, fill.height() * aWidth / fill.width());
    ui->label_batteryFill->setPixmap(fill.scaled(aWidth, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void WatchMainWindow::onHandleWatchSettings(SessionID aID, SessionSettings aSettings)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onHandleWatchSettings";
    Logger::LogEntry(where);
    if (aSettings.hasBatteryInfo())
    {
        const int percent = aSettings.getBatteryPercent();
        Logger::LogInformation(where, QString::number(percent));
        Logger::LogInformation(where, QString::number(aSettings.getBatteryCharging() ? 1 : 0));
        if (aSettings.getBatteryCharging())
        {
            // percent × 0.24 in whole pixels, without the rounding of a binary fraction.
            const int width = qBound(0, percent, 100) * BATTERY_FULL_WIDTH / 100;
            Logger::LogInformation(where, QString::number(width));
            showBatteryFill(width);
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Battery fully charged"));
            if (iBatteryTimer)
                iBatteryTimer->stop();
            if (ui->stackedWidget->currentIndex() == page_ready)
                setPage(page_ready_2);
            showBatteryFill(BATTERY_FULL_WIDTH);
        }
    }
    if (aSettings.hasTime())
    {
        if (iFirmware->isUpdating())
        {
            Logger::LogInformation(where, QStringLiteral("Firmware update in progress => don't update time"));
            return;
        }
        const qint64 watchSecs = aSettings.getTime();
        Logger::LogInformation(where, QString::number(watchSecs));
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime watch = QDateTime::fromSecsSinceEpoch(watchSecs);
        Logger::LogInformation(where, now.toString(Qt::TextDate));
        Logger::LogInformation(where, watch.toString(Qt::TextDate));
        // The computer's wall clock read as UTC, less the watch's UTC clock: the offset that makes
        // the watch show the computer's time.
        const QDateTime nowFieldsAsUtc(now.date(), now.time(), Qt::UTC);
        const qint64 offset = nowFieldsAsUtc.toSecsSinceEpoch() - watchSecs;
        Logger::LogInformation(where, QString::number(offset));
        if (ui->radioButton->isChecked())
            emit setTimeOnWatch(iWatch.session, 0, static_cast<uint>(static_cast<qint32>(offset)));
    }
}

void WatchMainWindow::onGetBatteryInfo()
{
    Logger::LogEntry("WatchMainWindow::onGetBatteryInfo");
    if (iBatteryTimer)
        iBatteryTimer->start(BATTERY_POLL_MS);
    iBatteryRequest.retreiveBatteryInfo();
    emit getWatchSettings(iWatch.session, iBatteryRequest);
}

void WatchMainWindow::onTimePCSyncMode(bool aChecked)
{
    Logger::LogInformation("WatchMainWindow::onTimePCSyncMode", QString::number(aChecked ? 1 : 0));
    if (!iWatch.preferences)
        return;
    iWatch.preferences->SetSyncTimeToPC(aChecked);
    WriteUserPreferences();
}

void WatchMainWindow::onTimeManualSyncMode(bool aChecked)
{
    Logger::LogInformation("WatchMainWindow::onTimeManualSyncMode", QString::number(aChecked ? 1 : 0));
    if (!iWatch.preferences)
        return;
    iWatch.preferences->SetSyncTimeToPC(!aChecked);
    WriteUserPreferences();
}

void WatchMainWindow::onErrorReport(int aErrorType, QString aDetails)
{
    const char* where = "WatchMainWindow::onErrorReport";
    const int type = WatchPageRules::adjustedErrorType(aErrorType, iWatch.device.isGolfDevice(),
                                                       ExportHelper::isAuthenicationErrorReport(aDetails));
    const ErrorReportTypeInfo& info = errorReportTypeInfo(type);

    if (!iStopAnonymousReports)
    {
        if (type == ANONYMOUS_REPLY_ERROR || type == ANONYMOUS_SSL_ERROR)
        {
            // The anonymous upload itself fails: sending more would only fail again.
            iStopAnonymousReports = true;
        }
        else if (iWatch.preferences && iWatch.preferences->GetSendAnonymousData() && info.sendAnonymous)
        {
            Logger::LogInformation(where, QStringLiteral("ERROR: %1 => send to anonymous").arg(type));
            emit sendAnonymousData(QLatin1String(ANONYMOUS_ERROR_UPLOAD),
                                   (QString::number(type) + QStringLiteral(": ") + aDetails).toUtf8());
        }
    }

    const QString text = ErrorReportTranslation::get(type);
    if (!text.isEmpty())
        ui->label_stridelyIssue->setText(QStringLiteral("%1: %2").arg(type).arg(text) + getMoreHelpLink(type));

    if (info.fatal)
    {
        Logger::LogInformation(where, QStringLiteral("ERROR: %1 => FATAL").arg(type));
        switch (WatchPageRules::fatalProblem(type))
        {
        case WatchPageRules::COURSE_INDEX_PROBLEM: setToCourseIndexProblem(); break;
        case WatchPageRules::CONFIG_PROBLEM: setToConfigProblemMode(iWatch.configService); break;
        case WatchPageRules::STRIDELY_PROBLEM: setToStridelyProblemMode(); break;
        }
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("ERROR: %1 => non-fatal").arg(type));
    }
    iFirmware->noteErrorReport(type);
}

// ---- Files read off the watch, their uploads and exports, and the activity counts: the road's ----

void WatchMainWindow::GotWorkoutFile(const QString& aFileId, const QByteArray& aContents)
{
    iFileRoad->GotWorkoutFile(aFileId, aContents);
}
void WatchMainWindow::GotStepFile(const QString& aFileId, const QByteArray& aContents)
{
    iFileRoad->GotStepFile(aFileId, aContents);
}
void WatchMainWindow::GotLifeQFile(const QString& aFileId, const QByteArray& aContents)
{
    iFileRoad->GotLifeQFile(aFileId, aContents);
}
void WatchMainWindow::SetStepFileCount(int aCount) { iFileRoad->SetStepFileCount(aCount); }
void WatchMainWindow::SetActivityCount(int aCount) { iFileRoad->SetActivityCount(aCount); }
void WatchMainWindow::AdjustActivityCount(int aDelta) { iFileRoad->AdjustActivityCount(aDelta); }
bool WatchMainWindow::HandleActivityUpload(const QByteArray& aContents)
{
    return iFileRoad->HandleActivityUpload(aContents);
}
void WatchMainWindow::onActivityProcessingComplete() { iFileRoad->onActivityExported(); }
void WatchMainWindow::onErrorProcessingActivity(QString name, QString result)
{
    iFileRoad->onExportFailed(name, result);
}
void WatchMainWindow::onQueuedUploadResult(QueuedUploader::Result aResult) { iFileRoad->onQueuedUploadResult(aResult); }

void WatchMainWindow::onSkipWorkouts(SessionID aID, int aCount)
{
    if (aID == iWatch.session)
        iFileRoad->AdjustActivityCount(-aCount);
}

void WatchMainWindow::onUploaderResult(SessionID aID, Uploader::Result aResult)
{
    if (aID == iWatch.session)
        iFileRoad->onUploaderResult(aResult);
}

void WatchMainWindow::onWorkoutExported(bool aAllWorked)
{
    // A parser of an upload's answer: it goes whatever the error dialog does to the window.
    if (QObject* parser = sender())
        parser->deleteLater();
    iFileRoad->onWorkoutExported(aAllWorked);
}

bool WatchMainWindow::runErrorDialogStep()
{
    if (iUploadErrorDialog->isVisible())
        return true;
    const QString message = iFileRoad->uploadErrorMessage();
    Logger::LogInformation("WatchMainWindow::runErrorDialogStep", message);
    iUploadErrorDialog->setMessage(message);
    // The watch may be unplugged while the dialog is open, and the window destroyed with it.
    QPointer<WatchMainWindow> self(this);
    const int answer = iUploadErrorDialog->exec();
    if (!self)
        return false;
    if (answer != 0)
    {
        iFileRoad->errorsAcknowledged();
        endActivityCycle();
    }
    return true;
}

void WatchMainWindow::onResetWatchSettings()
{
    Logger::LogEntry("WatchMainWindow::onResetWatchSettings");
    emit ResetWatchSettings(iWatch.session);
}

void WatchMainWindow::onShowWebPage(QString aURL)
{
    Logger::LogEntry("WatchMainWindow::onShowWebPage");
    emit showWebPage(aURL);
}

void WatchMainWindow::onOpenActivityFolder()
{
    const char* where = "WatchMainWindow::onOpenActivityFolder";
    Logger::LogEntry(where);
    if (!iWatch.preferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences file unitialised"));
        return;
    }
    // The watch name is typed by the user and stored on the watch: it names one folder below the
    // base folder, the one the exports of this watch go to, and never a path of its own.
    const QString folder = ExportHelper::getBaseDir() + QLatin1Char('/')
                           + ExportHelper::safePathElement(iWatch.preferences->GetWatchName());
    Logger::LogInformation(where, folder);
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void WatchMainWindow::setProgressBar(unsigned aDone, unsigned aTotal)
{
    const char* where = "WatchMainWindow::setProgressBar";
    Logger::LogInformation(where, QStringLiteral("%1 of %2").arg(aDone).arg(aTotal));
    unsigned total = aTotal;
    if (isManifestUploadActive())
    {
        total = total + total / 5 + 1;
        Logger::LogInformation(where, QStringLiteral("Processing manifest => inc max to %1").arg(total));
    }
    if (isCourseSummaryUploadActive())
    {
        total = total + total / 5 + 1;
        Logger::LogInformation(where, QStringLiteral("Processing course summary => inc max to %1").arg(total));
    }
    // The bar counts in int: a total beyond its range is shown as full scale.
    ui->progressBar->setMaximum(static_cast<int>(qMin<unsigned>(total, std::numeric_limits<int>::max())));

    int remainingSecs = 0;
    if (aDone == 0)
    {
        iSpinnerTimer->start(SPINNER_INTERVAL_MS);
        iTransferClock.restart();
    }
    else
    {
        const double elapsed = iTransferClock.isValid() ? iTransferClock.elapsed() / 1000.0 : 0.0;
        if (elapsed != 0.0)
        {
            const double rate = aDone / elapsed;
            if (rate != 0.0)
            {
                // More done than the total wraps to a long time, never past an int.
                const double left = (total - aDone) / rate;
                remainingSecs = left < std::numeric_limits<int>::max() ? static_cast<int>(left)
                                                                       : std::numeric_limits<int>::max();
            }
        }
    }
    ui->progressBar->setValue(static_cast<int>(qMin<unsigned>(aDone, std::numeric_limits<int>::max())));

    if (remainingSecs != 0)
    {
        const int minutes = remainingSecs / 60;
        if (minutes > 1)
            ui->label_timeRemain->setText(tr("%1 Minutes Remaining").arg(minutes));
        else if (minutes == 1)
            ui->label_timeRemain->setText(tr("1 minute remaining"));
        else
            ui->label_timeRemain->setText(tr("Less than a minute remaining"));
    }
    else if (ui->label_timeRemain->isVisible() && aDone != 0)
    {
        ui->label_timeRemain->hide();
    }
}

bool WatchMainWindow::isManifestUploadActive() const { return iGolf->isManifestUploadActive(); }

bool WatchMainWindow::isCourseSummaryUploadActive() const { return iGolf->isCourseSummaryUploadActive(); }

QString WatchMainWindow::makeLinkHtml(const QString& aLink, const QString& aText)
{
    return QStringLiteral("<a href=\"") + aLink + QStringLiteral("\">")
           + QStringLiteral("<span style=\" text-decoration: underline; color:#0057ae;\">") + aText
           + QStringLiteral("</span></a>");
}

QString WatchMainWindow::configUnavailableResolutionText(int aRetrySecs) const
{
    if (aRetrySecs < 0)
        return tr("This should be a temporary issue, but there is no estimate on when it will be resolved.");
    const QDateTime when = QDateTime::currentDateTime().addSecs(qMax(aRetrySecs, MIN_RESOLUTION_SECS));
    QString localeName;
    TarrowIni::GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), localeName);
    const QString formatted = QLocale(localeName).toString(when, QLocale::ShortFormat);
    Logger::LogInformation("WatchMainWindow::configUnavailableResolutionText",
                           QStringLiteral("Resolution estimate : %1").arg(formatted));
    return tr("The issue should be fixed by %1.").arg(formatted);
}

QString WatchMainWindow::getMoreHelpLink(int aErrorType) const
{
    const ConfigService* service = iWatch.configService;
    const QString base = service && service->isConfigured()
                             ? service->getServiceUrl(QString::fromLatin1(CSKey::tarrow_error_info))
                             : QString();
    if (base.isEmpty())
        return QString();
    const QString link = base + QString::fromLatin1(errorReportTypeInfo(aErrorType).helpSuffix);
    return QStringLiteral("<br/><a href=\"") + link.toHtmlEscaped()
           + QStringLiteral("\"><span style=\"color:#000666\">") + tr("Get more help") + QStringLiteral("</span></a>");
}

// ---- Firmware, reset, format and restart: the firmware flow's state, this window's pages and dialogs ----

int WatchMainWindow::firmwareReadiness(const char* aWhere)
{
    switch (iFirmware->readiness(aWhere))
    {
    case WatchFirmwareFlow::CHECKING: return FIRMWARE_NOT_READY;
    case WatchFirmwareFlow::UNKNOWN: return showFirmwareErrorDialog() ? FIRMWARE_NOT_READY : FIRMWARE_WINDOW_GONE;
    default: return FIRMWARE_READY;
    }
}

void WatchMainWindow::startFirmwareUpdate(bool aWithBluetooth)
{
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Transferring"));
    iFirmware->startUpdate(aWithBluetooth);
    DisableApp();
    iWatch.mode = UPDATING;
    emit updatingWatchFirmware(iWatch.session);
}

void WatchMainWindow::onPerformWatchUpdate()
{
    const char* where = "WatchMainWindow::onPerformWatchUpdate";
    Logger::LogEntry(where);
    const int readiness = firmwareReadiness(where);
    if (readiness == FIRMWARE_WINDOW_GONE)
        return;
    if (readiness == FIRMWARE_READY)
    {
        // A factory reset reinstalls with the Bluetooth memory cleared.
        startFirmwareUpdate(iFirmware->factoryReset());
        if (iFirmware->info().isCritical)
            onShowWatchReleaseNotes();
    }
    iFirmware->setFactoryReset(false);
}

void WatchMainWindow::onFirmwareUpdateError(SessionID aID, SessionError aError)
{
    if (aID != iWatch.session)
        return;
    Logger::LogInformation(" WatchMainWindow::onFirmwareUpdateError", aError.getInfoStr());
    setWatchTimedout();
}

void WatchMainWindow::onCheckedFirmware(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aFwInfo)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onCheckedFirmware";
    iFirmware->setInfo(aFwInfo);
    Logger::LogInformation(where, WatchFirmwareFlow::describe(aFwInfo));
    const WatchFirmwareFlow::Checked checked = WatchFirmwareFlow::afterCheck(aFwInfo,
                                                                             ui->stackedWidget->currentIndex());
    if (!checked.line.isEmpty())
        Logger::LogInformation(where, checked.line);
    if (checked.step == WatchFirmwareFlow::CHECK_PAYLOADS)
        setToExportingMode();
    else if (checked.step == WatchFirmwareFlow::OFFER_UPDATE)
        setPage(page_criticalUpdate);
    else if (checked.step == WatchFirmwareFlow::BLUETOOTH_UPDATE)
        iFirmware->startBleUpdateDownload();

    if (!checked.recoveryStepNext || !iWatch.recoveryMode)
        return;
    if (SystemConfig::HaveForceCommand(QStringLiteral("RESET-WATCH")))
    {
        Logger::LogInformation(where, QStringLiteral("Recovery => RESET"));
        startWatchReset();
    }
    else if (SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")))
    {
        Logger::LogInformation(where, QStringLiteral("Recovery => UPDATE"));
        onPerformForcedReset();
    }
}

void WatchMainWindow::onFirmwareUpdated(SessionID aID, int aResult)
{
    if (aID != iWatch.session)
        return;
    const WatchGolfWork::State& golf = iGolf->state();
    const WatchFirmwareFlow::Updated updated = WatchFirmwareFlow::afterUpdate(aResult, golf.golfUpdate,
                                                                              !golf.mapFiles.isEmpty());
    Logger::LogInformation("WatchMainWindow::onFirmwareUpdated", updated.line);
    switch (updated.step)
    {
    case WatchFirmwareFlow::WAIT_FOR_PAYLOADS: break;
    case WatchFirmwareFlow::CONTINUE_MAPS: iGolf->writePayloads(true); break;
    case WatchFirmwareFlow::REBOOT:
        DisableApp();
        onRebootWatch();
        break;
    case WatchFirmwareFlow::WATCH_LOST: setWatchTimedout(); break;
    case WatchFirmwareFlow::NETWORK_PROBLEM: setToNetworkProblemMode(QString()); break;
    case WatchFirmwareFlow::OTHER_PROBLEM: setToStridelyProblemMode(); break;
    }
}

void WatchMainWindow::onFirmwareDownloadError(SessionID aID, QString aErrorStr)
{
    if (aID != iWatch.session)
        return;
    Logger::LogInformation("WatchMainWindow::onFirmwareDownloadError",
                           QStringLiteral("Error udating firmware: %1").arg(aErrorStr));
    setToNetworkProblemMode(aErrorStr);
}

void WatchMainWindow::onShowWatchReleaseNotes()
{
    if (!iWatch.configService || !iWatch.configService->isConfigured())
        return;
    const QString url = iWatch.configService->getServiceUrl(QLatin1String(CSKey::release_notes));
    Logger::LogInformation("WatchMainWindow::onShowWatchReleaseNotes", url);
    emit showWebPage(url);
}

void WatchMainWindow::onDownloadBleUpdateReply()
{
    iFirmware->onDownloadBleUpdateReply(qobject_cast<INetworkRequest*>(sender()));
}

void WatchMainWindow::onWrittenBleUpdate(SessionID aID, QString aFileId)
{
    iFirmware->onWrittenBleUpdate(aID, aFileId);
}

void WatchMainWindow::confirmAndReset(int aRequest, const QString& aTitle)
{
    const QString text = WatchFirmwareFlow::resetText(WatchFirmwareFlow::ResetRequest(aRequest), iWatch.device);
    if (confirmReset(aTitle, text))
        startWatchReset();
}

void WatchMainWindow::onResetWatch()
{
    Logger::LogEntry("WatchMainWindow::onResetWatch");
    confirmAndReset(WatchFirmwareFlow::WATCH_TAB_RESET, tr("Factory reset"));
}

void WatchMainWindow::onFormatInternalVolume()
{
    Logger::LogEntry("WatchMainWindow::onFormatInternalVolume");
    confirmAndReset(WatchFirmwareFlow::INTERNAL_VOLUME_FORMAT, tr("Factory reset"));
}

void WatchMainWindow::onPerformForcedReset()
{
    const char* where = "WatchMainWindow::onPerformForcedReset";
    Logger::LogEntry(where);
    ui->label_watchName->hide();
    ui->label_batteryFill->hide();
    ui->label_batteryBg->hide();
    if (firmwareReadiness(where) != FIRMWARE_READY)
        return;
    // The firmware files of the last check, whatever their version said.
    startFirmwareUpdate(false);
}

void WatchMainWindow::onPerformFullReset()
{
    Logger::LogEntry("WatchMainWindow::onPerformFullReset");
    ui->label_watchName->hide();
    ui->label_batteryBg->hide();
    ui->label_batteryFill->hide();
    confirmAndReset(WatchFirmwareFlow::FULL_RESET, tr("Full reset"));
}

void WatchMainWindow::startWatchReset()
{
    const char* where = "WatchMainWindow::startWatchReset";
    Logger::LogEntry(where);
    if (iFirmware->factoryReset() || !iWatch.configService)
        return;
    // Without the firmware files the watch could not be reinstalled after the format.
    if (firmwareReadiness(where) != FIRMWARE_READY)
        return;
    iFirmware->setFactoryReset(true);
    emit preserveConfigUrl(iWatch.session, iWatch.configService->getConfigUrl());
    // The watch forgets its preferences; nothing uses these any more.
    releasePreferences();
    Logger::LogInformation(where, QStringLiteral("Format the watch - mass storage: %1").arg(QStringLiteral("NO")));
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Formatting"));
    iFirmware->format();
    iSpinnerTimer->start(SPINNER_INTERVAL_MS);
    ui->progressBar->hide();
    DisableApp();
    emit updatingWatchFirmware(iWatch.session);
}

void WatchMainWindow::onFormatComplete(SessionID aID)
{
    if (aID != iWatch.session)
        return;
    Logger::LogEntry("WatchMainWindow::onFormatComplete");
    ui->label_statusName->setText(tr("Transferring"));
    ui->progressBar->reset();
    ui->progressBar->show();
    if (iFirmware->formatted())
        onPerformWatchUpdate();
}

void WatchMainWindow::onRebootWatch()
{
    Logger::LogEntry("WatchMainWindow::onRebootWatch");
    const bool musicInUse = iWatch.device.isMusicDevice() && iMusicThread && iMusicThread->isRunning();
    if (iFirmware->reboot(musicInUse ? iMusicManager : nullptr))
        emit ejectMusicStorage();
}

void WatchMainWindow::onFormatMassStorage()
{
    Logger::LogEntry("WatchMainWindow::onFormatMassStorage");
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Formatting"));
    DisableApp();
    emit formatMassStorage();
}

void WatchMainWindow::onFormatMassStorageComplete(bool aOk)
{
    Logger::LogInformation("WatchMainWindow::onFormatMassStorage",
                           QStringLiteral("Result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (iFirmware->factoryReset())
        iFirmware->format();
    else
        onRebootWatch();
}

int WatchMainWindow::runMessageDialog(const QString& aTitle, const QString& aMessage, const QString& aSecondButton)
{
    // The watch may be unplugged while the dialog is open, and the window and dialog destroyed.
    QPointer<MessageDialog> dialog = new MessageDialog(window());
    dialog->setTitle(aTitle);
    dialog->setMessage(aMessage);
    dialog->setButtons(true, !aSecondButton.isEmpty());
    if (!aSecondButton.isEmpty())
        dialog->setButtonsText(tr("Reset"), aSecondButton);
    const int answer = dialog->exec();
    if (!dialog)
        return DIALOG_GONE;
    delete dialog;
    return answer;
}

bool WatchMainWindow::showMessageDialog(QString aTitle, QString aMessage)
{
    return runMessageDialog(aTitle, aMessage, QString()) != DIALOG_GONE;
}

bool WatchMainWindow::showFirmwareErrorDialog()
{
    const int type = iFirmware->errorTypeToShow();
    Logger::LogInformation("WatchMainWindow::showFirmwareErrorDialog",
                           QStringLiteral("Firmware not available: %1").arg(type));
    return showMessageDialog(tr("Firmware Problem"), ErrorReportTranslation::get(type));
}

bool WatchMainWindow::showDeregistrationFirmwareErrorDialog()
{
    const QString message = ErrorReportTranslation::get(iFirmware->errorTypeToShow()) + QLatin1Char(' ')
                            + tr("We'll de-register your watch, but keep the settings.");
    return showMessageDialog(tr("Firmware Problem"), message);
}

bool WatchMainWindow::confirmReset(QString aTitle, QString aMessage)
{
    return runMessageDialog(aTitle, aMessage, tr("Cancel")) == 1;
}

// ---- Work still to come: golf courses, music, the sports-service account, rename and
// deregistration, help and links, the exporter chooser. Its slots log their entry so far. ----

void WatchMainWindow::logEntryFor(const SessionID& aID, const char* aWhere) const
{
    if (aID == iWatch.session)
        Logger::LogEntry(aWhere);
}

void WatchMainWindow::ConfigureGolfUI() { Logger::LogEntry("WatchMainWindow::ConfigureGolfUI"); }
void WatchMainWindow::setGolfLinks() { Logger::LogEntry("WatchMainWindow::setGolfLinks"); }
void WatchMainWindow::ConfigureMusicUI() { Logger::LogEntry("WatchMainWindow::ConfigureMusicUI"); }

// The manifest and course-summary slots hear only this window's own uploaders.
void WatchMainWindow::onManifestProcessed(SessionID, bool) { Logger::LogEntry("WatchMainWindow::onManifestProcessed"); }
void WatchMainWindow::onManifestUploadError(SessionID, QString)
{
    Logger::LogEntry("WatchMainWindow::onManifestUploadError");
}
void WatchMainWindow::onManifestDownloadError(SessionID, QString)
{
    Logger::LogEntry("WatchMainWindow::onManifestDownloadError");
}
void WatchMainWindow::onCourseSummaryProgress(SessionID, int)
{
    Logger::LogEntry("WatchMainWindow::onCourseSummaryProgress");
}
void WatchMainWindow::onCourseSummaryProcessed(SessionID, bool)
{
    Logger::LogEntry("WatchMainWindow::onCourseSummaryProcessed");
}
void WatchMainWindow::onCourseSummaryUploadError(SessionID, QString)
{
    Logger::LogEntry("WatchMainWindow::onCourseSummaryUploadError");
}
void WatchMainWindow::onGolfFixMaps() { Logger::LogEntry("WatchMainWindow::onGolfFixMaps"); }
void WatchMainWindow::onGolfFixCourseIndex() { Logger::LogEntry("WatchMainWindow::onGolfFixCourseIndex"); }
void WatchMainWindow::onGolfGlobalUpdate() { Logger::LogEntry("WatchMainWindow::onGolfGlobalUpdate"); }
void WatchMainWindow::onGolfPayloadsState(SessionID, int) { Logger::LogEntry("WatchMainWindow::onGolfPayloadsState"); }
void WatchMainWindow::onGolfPayloads(SessionID, CourseSummaryUploader::GolfMapFiles)
{
    Logger::LogEntry("WatchMainWindow::onGolfPayloads");
}
void WatchMainWindow::onGolfPayloadsProcessed(SessionID, bool)
{
    Logger::LogEntry("WatchMainWindow::onGolfPayloadsProcessed");
}

void WatchMainWindow::HandleManifestUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleManifestUpload", QString::number(aBytes.size()));
}

void WatchMainWindow::HandleCourseSummaryUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleCourseSummaryUpload", QString::number(aBytes.size()));
}

void WatchMainWindow::onJoinQueltoStridely() { Logger::LogEntry("WatchMainWindow::onJoinQueltoStridely"); }
void WatchMainWindow::onStridelyURL() { Logger::LogEntry("WatchMainWindow::onStridelyURL"); }
void WatchMainWindow::onUpdateWatchSettings(SessionID aID, UserProfile)
{
    logEntryFor(aID, "WatchMainWindow::onUpdateWatchSettings");
}
void WatchMainWindow::onSaveStridelyTokens(SessionID aID, QString&, QString&)
{
    logEntryFor(aID, "WatchMainWindow::onSaveStridelyTokens");
}
void WatchMainWindow::onStridelyRegistrationComplete(SessionID aID)
{
    logEntryFor(aID, "WatchMainWindow::onStridelyRegistrationComplete");
}
void WatchMainWindow::onStridelyRegistrationError(SessionID aID)
{
    logEntryFor(aID, "WatchMainWindow::onStridelyRegistrationError");
}
void WatchMainWindow::onStridelyRegistrationCancelled(SessionID aID)
{
    logEntryFor(aID, "WatchMainWindow::onStridelyRegistrationCancelled");
}
void WatchMainWindow::onCancelStridelyRegistration()
{
    Logger::LogEntry("WatchMainWindow::onCancelStridelyRegistration");
}
void WatchMainWindow::onOpenStridelyURL() { Logger::LogEntry("WatchMainWindow::onOpenStridelyURL"); }
void WatchMainWindow::onStridelySettingsRetrieved(SessionID aID, UserProfile, QString)
{
    logEntryFor(aID, "WatchMainWindow::onStridelySettingsRetrieved");
}
void WatchMainWindow::onStridelySettingsFailure(SessionID aID)
{
    logEntryFor(aID, "WatchMainWindow::onStridelySettingsFailure");
}
void WatchMainWindow::onStridelySettingsMissing(SessionID aID)
{
    logEntryFor(aID, "WatchMainWindow::onStridelySettingsMissing");
}
void WatchMainWindow::onMMFSettingsFailure(SessionID aID) { logEntryFor(aID, "WatchMainWindow::onMMFSettingsFailure"); }
void WatchMainWindow::onMMFSettingsRetrieved(SessionID aID, QString)
{
    logEntryFor(aID, "WatchMainWindow::onMMFSettingsRetrieved");
}

void WatchMainWindow::onGotCustomUrl() { Logger::LogEntry("WatchMainWindow::onGotCustomUrl"); }
void WatchMainWindow::onCancelCustomUrl() { Logger::LogEntry("WatchMainWindow::onCancelCustomUrl"); }
void WatchMainWindow::onRenameWatch() { Logger::LogEntry("WatchMainWindow::onRenameWatch"); }
void WatchMainWindow::onPerformResetConfigUrl() { Logger::LogEntry("WatchMainWindow::onPerformResetConfigUrl"); }
void WatchMainWindow::onDeregistrationError(SessionID aID, QString)
{
    logEntryFor(aID, "WatchMainWindow::onDeregistrationError");
}
void WatchMainWindow::onDeregistrationComplete(SessionID aID, int)
{
    logEntryFor(aID, "WatchMainWindow::onDeregistrationComplete");
}
void WatchMainWindow::onReRegisterConfigServiceReply(bool)
{
    Logger::LogEntry("WatchMainWindow::onReRegisterConfigServiceReply");
}
void WatchMainWindow::onReRegisterConfigServiceUploadError(QString)
{
    Logger::LogEntry("WatchMainWindow::onReRegisterConfigServiceUploadError");
}

void WatchMainWindow::onPushButtonSupportClicked() { Logger::LogEntry("WatchMainWindow::onPushButtonSupportClicked"); }
void WatchMainWindow::onAnonymousTabClicked() { Logger::LogEntry("WatchMainWindow::onAnonymousTabClicked"); }
void WatchMainWindow::onMoreInforAnonUploads() { Logger::LogEntry("WatchMainWindow::onMoreInforAnonUploads"); }
void WatchMainWindow::onOpenWebExporters() { Logger::LogEntry("WatchMainWindow::onOpenWebExporters"); }
void WatchMainWindow::onShowExportList() { Logger::LogEntry("WatchMainWindow::onShowExportList"); }

void WatchMainWindow::onAddExporter(int aExporterType)
{
    Logger::LogEntry("WatchMainWindow::onAddExporter");
    addExportItem(aExporterType);
}

void WatchMainWindow::onDeleteAnExportItem(int aExportItem)
{
    const char* where = "WatchMainWindow::onDeleteAnExportItem";
    TarrowExporterItem* row = iExporterItems.value(aExportItem);
    if (!row)
    {
        Logger::LogInformation(where, QStringLiteral("Exporter item %1 does not exist").arg(aExportItem));
        return;
    }
    Logger::LogInformation(where, QString::number(aExportItem));
    const int height = row->height();
    // The row is inside its own button's click: it leaves the list now and is deleted once
    // that click has returned.
    ui->widget_exportList_body->removeWidget(row);
    row->hide();
    release(row);
    iExporterItems.remove(aExportItem);
    UpdateExporterOnWatch(aExportItem, false);
    resizeExportList(-height);
}

void WatchMainWindow::onRetrievedTokens(int) { Logger::LogEntry("WatchMainWindow::onRetrievedTokens"); }
void WatchMainWindow::onErrorRetrievingTokens(int) { Logger::LogEntry("WatchMainWindow::onErrorRetrievingTokens"); }
void WatchMainWindow::onRegisteredDeviceEndomondo(QString)
{
    Logger::LogEntry("WatchMainWindow::onRegisteredDeviceEndomondo");
}
void WatchMainWindow::onRegisterDeviceEndomondoError(QString)
{
    Logger::LogEntry("WatchMainWindow::onRegisterDeviceEndomondoError");
}
