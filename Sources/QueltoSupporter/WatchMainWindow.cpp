#include "WatchMainWindow.h"

#include "ExporterTypes.h"
#include "KeptActivities.h"
#include "TarrowExporterItem.h"
#include "WatchRebootSlot.h"
#include "ui_WatchMainWindow.h"

#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "OstrelUI/MessageDialog.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "Outbound/Workout/DateTime.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/DownloadRequest.h"
#include "TarrowCore/ErrorReportTranslation.h"
#include "TarrowCore/ErrorReportTypeInfo.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/NetworkProxyFactoryTarrow.h"
#include "TarrowCore/Preferences.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryCopy.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowExport/UploadResultParser.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/UpdateResult.h"
#include "TarrowServices/UsageDataSender.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMovie>
#include <QPixmap>
#include <QRegExpValidator>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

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

// The problem page of a volume action: 1 asks for a restart, 2 for a format, 3 cannot be mended.
int volumeProblemPage(FitnessDeviceInfo::VolAction aAction, int aFormatPage)
{
    switch (aAction)
    {
    case FitnessDeviceInfo::VOL_ACTION_1:
        return page_tryReboot;
    case FitnessDeviceInfo::VOL_ACTION_2:
        return aFormatPage;
    case FitnessDeviceInfo::VOL_ACTION_3:
        return page_volBroken;
    default:
        return -1;
    }
}
const char* const ACTIVITY_FILE_PREFIX = "0x0091";
const char* const BLE_FIRMWARE_FILE = "0x00000012";
const int NO_FIRMWARE_ERROR_REPORTED = 29;
// Error types with a treatment of their own.
const int GOLF_COURSE_INDEX_ERROR = 21;
const int FIRST_FIRMWARE_ERROR = 28;
const int LAST_FIRMWARE_ERROR = 34;
const int ANONYMOUS_REPLY_ERROR = 41;
const int ANONYMOUS_SSL_ERROR = 42;
const int CONFIG_ERROR = 111;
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

WatchMainWindow::WatchMainWindow(const SessionID& aID, QueuedTarrowExporter* aExporter, ManifestUploader* aManifestUploader,
                                 CourseSummaryUploader* aCourseSummaryUploader, PendingUploadsStore* aStore,
                                 Uploader* aUploader, DeviceStorageMapping* aStorageMapping, Tether* aTether,
                                 QWidget* parent)
    : QMainWindow(parent), ui(new Ui::WatchMainWindow), iSessionID(aID), iTether(aTether), iExporter(aExporter),
      iStore(aStore), iUploader(aUploader), iManifestUploader(aManifestUploader),
      iCourseSummaryUploader(aCourseSummaryUploader)
{
    iSpinnerTimer = new QTimer(this);
    iFirmwareChecker = new FirmwareChecker(iSessionID, this);
    iFirmwareUpdater = new FirmwareUpdater(iSessionID, iTether, this);
    iGolfPayloadsHandler = new GolfPayloadsHandler(iSessionID, iTether, this);
    iDeregistrationHandler = new DeregistrationHandler(iSessionID, iTether, this);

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
    iUploadErrorDialog->setMessage(uploadErrorMessage());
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
    // The exporter copies the per-watch service on its own thread when a queued watchConfigured
    // reaches it: the service goes only once the exporter's queue has passed that copy.
    if (iExporter && iConfigService)
    {
        ConfigService* service = iConfigService;
        iConfigService = nullptr;
        QObject::disconnect(service, nullptr, nullptr, nullptr);
        QMetaObject::invokeMethod(iExporter, [service]() { service->deleteLater(); }, Qt::QueuedConnection);
    }
    // The exporter's thread quits once the exporter is gone and then deletes itself.
    if (iExporter)
        iExporter->deleteLater();

    release(iManifestUploader);
    release(iCourseSummaryUploader);
    release(iGolfPayloadsHandler);
    release(iFirmwareChecker);
    release(iFirmwareUpdater);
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

    release(iConfigService);
    release(iReRegisterConfigService);

    delete iExporterChooser;

    if (iBatteryTimer)
        iBatteryTimer->stop();
    if (iSpinnerTimer)
        iSpinnerTimer->stop();

    if (iPreferences)
        iPreferences->deleteLater();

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
    connect(ui->pushButton_stridely_account_connect, &QPushButton::clicked, this, &WatchMainWindow::onJoinQueltoStridely);
    connect(ui->pushButton_connect_notRegistered, &QPushButton::clicked, this, &WatchMainWindow::onJoinQueltoStridely);
    connect(ui->pushButton_expandCollapseToggle, &QPushButton::clicked, this, &WatchMainWindow::onExpandCollapseSettings);
    connect(ui->pushButton_13, &QPushButton::clicked, this, &WatchMainWindow::onShowExportList);
    connect(ui->lineEdit_settings_watchName, &QLineEdit::editingFinished, this, &WatchMainWindow::onRenameWatch);
    connect(ui->pushButton_stridelyLink, &QPushButton::clicked, this, &WatchMainWindow::onStridelyURL);
    connect(ui->pushButton_update2, &QPushButton::clicked, this, &WatchMainWindow::onPerformForcedReset);
    connect(ui->pushButton_factoryResetRequest_2, &QPushButton::clicked, this, &WatchMainWindow::onPerformFullReset);
    connect(ui->pushButton_resetConfigUrl, &QPushButton::clicked, this, &WatchMainWindow::onPerformResetConfigUrl);
    connect(ui->pushButton_stridely_account_cancel, &QPushButton::clicked, this, &WatchMainWindow::onCancelStridelyRegistration);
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
    iMusicManager = new MusicManager(iSessionID);
    MassStorageInfo volume;
    if (aStorageMapping
        && aStorageMapping->getStorageForDevice(QString::fromStdWString(iSessionID.getUniqueWString()), volume))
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
    if (iManifestUploader)
    {
        connect(this, &WatchMainWindow::uploadManifest, iManifestUploader, &ManifestUploader::onUploadManifest);
        connect(iManifestUploader, &ManifestServiceManager::manifestProcessed, this, &WatchMainWindow::onManifestProcessed);
        connect(iManifestUploader, &ManifestServiceManager::uploadError, this, &WatchMainWindow::onManifestUploadError);
        connect(iManifestUploader, &ManifestServiceManager::downloadError, this, &WatchMainWindow::onManifestDownloadError);
    }
    if (iCourseSummaryUploader)
    {
        connect(this, &WatchMainWindow::uploadCourseSummary, iCourseSummaryUploader,
                &CourseSummaryUploader::onUploadCourseSummary);
        connect(iCourseSummaryUploader, &ManifestServiceManager::manifestProgress, this,
                &WatchMainWindow::onCourseSummaryProgress);
        connect(iCourseSummaryUploader, &ManifestServiceManager::manifestProcessed, this,
                &WatchMainWindow::onCourseSummaryProcessed);
        connect(iCourseSummaryUploader, &ManifestServiceManager::uploadError, this,
                &WatchMainWindow::onCourseSummaryUploadError);
        connect(iCourseSummaryUploader, &CourseSummaryUploader::golfMapPayloads, this, &WatchMainWindow::onGolfPayloads);
    }
    connect(iGolfPayloadsHandler, &GolfPayloadsHandler::golfPayloadsState, this, &WatchMainWindow::onGolfPayloadsState);
    connect(iGolfPayloadsHandler, &GolfPayloadsHandler::golfPayloadsProcessed, this,
            &WatchMainWindow::onGolfPayloadsProcessed);
    connect(iFirmwareChecker, &FirmwareChecker::firmwareCheck, this, &WatchMainWindow::onCheckedFirmware);
    connect(iFirmwareUpdater, &FirmwareUpdater::firmwareUpdated, this, &WatchMainWindow::onFirmwareUpdated);
    connect(iFirmwareUpdater, &FirmwareUpdater::downloadError, this, &WatchMainWindow::onFirmwareDownloadError);
    connect(iDeregistrationHandler, &DeregistrationHandler::deregisterComplete, this,
            &WatchMainWindow::onDeregistrationComplete);
    connect(iDeregistrationHandler, &DeregistrationHandler::downloadError, this, &WatchMainWindow::onDeregistrationError);
    if (iUploader)
        connect(iUploader, &Uploader::uploaderResult, this, &WatchMainWindow::onUploaderResult);
    if (iExporter)
    {
        connect(iExporter, &QueuedTarrowExporter::exportWorked, this, &WatchMainWindow::onActivityProcessingComplete);
        connect(iExporter, &QueuedTarrowExporter::exportsLeftToDo, this, &WatchMainWindow::onExportsLeftToDo);
        connect(iExporter, &QueuedTarrowExporter::errorProcessingActivity, this,
                &WatchMainWindow::onErrorProcessingActivity);
        connect(this, &WatchMainWindow::exportWorkout, iExporter, &QueuedTarrowExporter::onExportWorkout);
        connect(this, &WatchMainWindow::watchConfigured, iExporter, &QueuedTarrowExporter::onSetConfigService);
        connect(this, &WatchMainWindow::sendAnonymousData, iExporter, &QueuedTarrowExporter::onSendAnonymousData);
        // After the exporter has the configuration, before the content hub hands over new activities.
        connect(this, &WatchMainWindow::watchConfigured, this, [this]() { exportKeptActivities(); });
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

MusicManager* WatchMainWindow::musicManager() const
{
    return iMusicManager;
}

void WatchMainWindow::setUserName(QString aName)
{
    Logger::LogInformation("WatchMainWindow::setUserName", aName);
    const QString shown = aName.trimmed();
    ui->label_watchName->setText(shown);
    ui->lineEdit_settings_watchName->setText(shown);
}

void WatchMainWindow::setStatusText(QString aText)
{
    ui->label_statusName->setText(aText);
}

void WatchMainWindow::releasePreferences()
{
    if (!iPreferences)
        return;
    release(iPreferences);
    iPreferences = nullptr;
}

void WatchMainWindow::DisableApp()
{
    Logger::LogEntry("WatchMainWindow::DisableApp");
    ui->tab0Container->setEnabled(iMode == PROBLEM);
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

bool WatchMainWindow::isBusyPage(int aPage)
{
    return aPage == page_null || aPage == page_getting_config || aPage == page_transferring || aPage == page_prepare_golf
           || aPage == page_rebooting;
}

void WatchMainWindow::setPage(int aPage)
{
    Logger::LogInformation("WatchMainWindow::setPage", QStringLiteral("Page=%1").arg(aPage));
    if (iRestartRequired && !isBusyPage(aPage))
    {
        onRebootWatch();
        return;
    }
    ui->stackedWidget->setCurrentIndex(aPage);
    emit WatchWindowState(iSessionID, aPage);
}

void WatchMainWindow::showPage(int aPage)
{
    Logger::LogInformation("WatchMainWindow::setPage", QStringLiteral("Page=%1").arg(aPage));
    ui->stackedWidget->setCurrentIndex(aPage);
    emit WatchWindowState(iSessionID, aPage);
}

bool WatchMainWindow::isIdle() const
{
    return !isBusyPage(ui->stackedWidget->currentIndex());
}

int WatchMainWindow::mode() const
{
    return iMode;
}

void WatchMainWindow::SetRestartRequired()
{
    Logger::LogEntry("WatchMainWindow::SetRestartRequired");
    iRestartRequired = true;
    if (!isBusyPage(ui->stackedWidget->currentIndex()))
        onRebootWatch();
}

bool WatchMainWindow::refusedInTimedOut(const char* aWhere) const
{
    if (iMode != TIMEDOUT)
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
    iMode = PROBLEM;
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
    iMode = PROBLEM;
    setPage(page_fix_course_index);
    minimizeWindow();
    setSettingsButtonsEnabled(false);
}

void WatchMainWindow::setWatchTimedout()
{
    Logger::LogEntry(" WatchMainWindow::setWatchTimedout");
    iMode = TIMEDOUT;
    setPage(page_watchError);
    DisableApp();
}

void WatchMainWindow::setToNetworkProblemMode(QString aReason)
{
    const char* where = "WatchMainWindow::setToNetworkProblemMode";
    Logger::LogInformation(where, aReason);
    if (refusedInTimedOut(where) || ui->stackedWidget->currentIndex() == page_networkIssue)
        return;
    iMode = PROBLEM;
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
    iMode = PROBLEM;

    if (aService && aService->configServiceUnavailable())
    {
        QString text = url.isEmpty() ? tr("Your watch could not be configured.")
                                     : tr("Your watch could not be configured from <a href=\"%1\">here</a>.").arg(shownUrl);
        text += QLatin1Char(' ') + configUnavailableResolutionText(aService->configServiceRetryTime()) + QLatin1Char(' ')
                + getMoreHelpLink(111);
        ui->label_configUnavailable->setText(text);
        setPage(page_configUnavailable);
    }
    else if (url != SystemConfig::GetDefaultConfigUrl())
    {
        Logger::LogInformation(where, QStringLiteral("Offer reset to: %1").arg(SystemConfig::GetDefaultConfigUrl()));
        setPage(page_configIssue);
    }
    else
    {
        setPage(page_configFatal);
        ui->label_configFatal->setText(ui->label_configFatal->text() + getMoreHelpLink(101));
    }
    DisableApp();
    ui->tab0Container->setEnabled(true);
    ui->pushButton_stridely_account_connect->setEnabled(false);
    setMaximumHeight(iFullHeight);
    setSettingsButtonsEnabled(true);
}

void WatchMainWindow::setToChargingMode()
{
    const char* where = "WatchMainWindow::setToChargingMode";
    Logger::LogEntry(where);
    EnableApp();
    setMaximumHeight(iFullHeight);
    iMode = CHARGING;
    iSpinnerTimer->stop();
    iSpinnerFrame = 0;

    if (iFirmwareInfo.updateAvailable)
    {
        setPage(page_criticalUpdate);
        if (SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")))
            onPerformWatchUpdate();
        return;
    }
    setPage(iBatteryTimer && iBatteryTimer->isActive() ? page_ready : page_ready_2);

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
    // The health files are read once per window, and only for an owner who shares data.
    if (iPreferences && iPreferences->GetSendAnonymousData() && !iHealthTotalsReset)
    {
        Logger::LogInformation(where, QStringLiteral("Check for LifeQ files"));
        iHealthTotalsReset = true;
        SystemConfig::UpdateResetLifeQUploadTotal();
        if (!iTether)
            return;
        for (const FitnessFile& file : iTether->getDirList(iSessionID))
        {
            const QString id = file.getName();
            bool isNumber = false;
            const uint number = id.toUInt(&isNumber, 16);
            if (!isNumber || !FitnessFileInfo::IsLifeQ(number))
                continue;
            Logger::LogInformation(where, QStringLiteral("Read LifeQ file: %1").arg(id));
            iTether->onReadFile(iSessionID, id);
        }
    }
}

bool WatchMainWindow::stepFilesDone() const
{
    return iStepFileUploadRequests.isEmpty() && iStepFilesReceived >= iStepFileTotal;
}

void WatchMainWindow::setToExportingMode()
{
    const char* where = "WatchMainWindow::setToExportingMode";
    Logger::LogEntry(where);
    if (!iConfigService)
    {
        Logger::LogInformation(where, QStringLiteral("Watch not CONFIGURED => dont move to exporting"));
        return;
    }
    if (iMode == TIMEDOUT || iMode == PROBLEM || iMode == NOTREGISTERED)
    {
        Logger::LogInformation(where, QStringLiteral("Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting"));
        return;
    }
    if (iGolfUpdate)
    {
        Logger::LogInformation(where, QStringLiteral("Global update still active => dont move to exporting"));
        return;
    }
    if (!iGolfMapFiles.isEmpty())
    {
        if (iFirmwareChecker->isChecking())
        {
            Logger::LogInformation(where, QStringLiteral("Dont process payloads. Waiting to check firmware update"));
            iSpinnerTimer->start(SPINNER_INTERVAL_MS);
            setPage(page_prepare_golf);
        }
        else if (!iFirmwareInfo.configRead)
        {
            Logger::LogInformation(where, QStringLiteral("Dont process payloads. Don't know if firmware up to date"));
            setToStridelyProblemMode();
        }
        else if (iFirmwareInfo.updateAvailable)
        {
            Logger::LogInformation(where, QStringLiteral("Dont process payloads. Firmware update available"));
            EnableApp();
            setPage(page_criticalUpdate);
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Process golf payloads"));
            iGolfPayloadsHandler->onGolfPayloads(iDeviceInfo, iSessionID, iGolfMapFiles, false);
        }
        return;
    }
    const bool golf = iDeviceInfo.isGolfDevice();
    if (golf && iFixMaps)
    {
        Logger::LogInformation(where, QStringLiteral("Golf maps need fixed"));
        minimizeWindow();
        setSettingsButtonsEnabled(false);
        setPage(page_fix_maps);
        return;
    }
    if (golf && !iFirmwareInfo.configRead)
    {
        Logger::LogInformation(where, QStringLiteral("Can't goto exporting. Don't know if firmware up to date"));
        setToStridelyProblemMode();
        return;
    }
    if (golf && iFirmwareInfo.updateAvailable)
    {
        Logger::LogInformation(where, QStringLiteral("Firmware update => Don't allow golf updates"));
        EnableApp();
        setPage(page_criticalUpdate);
        return;
    }
    if (golf && iPayloadsReceived && SystemConfig::IsForceCourseUpdatesEnabled())
    {
        Logger::LogInformation(where, QStringLiteral("Payloads done => re-read course summary"));
        iPayloadsReceived = false;
        iReReadCourseSummary = true;
        if (iTether)
            iTether->onReadFile(iSessionID, QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
        return;
    }
    if (golf && iReReadCourseSummary)
    {
        Logger::LogInformation(where, QStringLiteral("Still active course summary re-read"));
        return;
    }
    if (stepFilesDone() && iActivitiesLeft <= 0)
    {
        Logger::LogInformation(where, QStringLiteral("Activities and Steps done => switch to CHARGING"));
        setToChargingMode();
        emit activityProcessingComplete(iSessionID);
        return;
    }
    if (stepFilesDone())
    {
        Logger::LogInformation(where, QStringLiteral("%1 activities still exporting").arg(iActivitiesLeft));
        iMode = EXPORTING;
        iSpinnerTimer->start(SPINNER_INTERVAL_MS);
        setPage(page_transferring);
        ui->label_statusName->setText(tr("Exporting activities"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Activities:%1 StepFiles:%2 remaining (%3 uploading)")
                                      .arg(iActivitiesLeft)
                                      .arg(iStepFileTotal - iStepFilesReceived)
                                      .arg(iStepFileUploadRequests.isEmpty() ? QStringLiteral("not") : QStringLiteral("still")));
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
        Logger::LogInformation("WatchMainWindow::addExportItem", QStringLiteral("Export %1 already exported").arg(aExporterType));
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
    if (!iPreferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences not found"));
        return;
    }
    if (!aEnable)
    {
        iPreferences->DisableExporter(aExporterType);
        WriteUserPreferences();
        updateRetryUploaderDevice();
        return;
    }
    TarrowExporterItem* row = iExporterItems.value(aExporterType);
    if (!iPreferences->isExporterEnabled(aExporterType))
    {
        Logger::LogInformation(where, QStringLiteral("Enable item: %1").arg(aExporterType));
        const ExporterTypes::Row* type = ExporterTypes::find(aExporterType);
        if (type && type->kind == ExporterTypes::Kind::Web && row)
        {
            row->disableItem();
            row->startSpinner();
        }
        iPreferences->EnableExporter(aExporterType, iConfigService);
        WriteUserPreferences();
        updateRetryUploaderDevice();
        return;
    }
    if (row)
        row->enableItem();
    if (aExporterType == ExporterTypes::MAP_MY_FITNESS && iPreferences->GetMMFUserId().isEmpty())
        RetrieveMMFSettings();
}

void WatchMainWindow::WriteUserPreferences()
{
    const char* where = "WatchMainWindow::WriteUserPreferences";
    Logger::LogEntry(where);
    if (iMode == PROBLEM)
    {
        Logger::LogInformation(where, QStringLiteral("Tarrow problem => don't write prefs"));
        return;
    }
    if (iConfigService && iConfigService->isConfigured())
    {
        if (iPreferences)
            emit writePreferences(iSessionID, PREFERENCES_FILE, iPreferences->StreamContents());
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Not configured => don't write prefs"));
}

void WatchMainWindow::updateRetryUploaderDevice()
{
    if (iRetryUploader && iPreferences && iConfigService && iConfigService->isConfigured())
        iRetryUploader->setDevice(iConfigService, iDeviceInfo, iPreferences->getData());
}

void WatchMainWindow::RetrieveMMFSettings()
{
    if (!iPreferences)
    {
        Logger::LogInformation("WatchMainWindow::RetrieveMMFSettings", QStringLiteral("No preferences object"));
        return;
    }
    Logger::LogEntry("WatchMainWindow::RetrieveMMFSettings");
    WriteUserPreferences();
    updateRetryUploaderDevice();
}

// Slots whose behaviour comes with later work log their entry so far. Those that carry a
// session id answer only their own watch, as every window receives the same broadcasts.

void WatchMainWindow::watchConnected(bool isRecoveryMode)
{
    const char* where = "WatchMainWindow::watchConnected";
    Logger::LogInformation(where, QStringLiteral("isRecoveryMode=%1").arg(isRecoveryMode ? 1 : 0));
    iRecoveryMode = isRecoveryMode;
    if (iRecoveryMode)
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
    iDeviceInfo = aInfo;
    if (iDeviceInfo.getIntVolStatus() != 0)
        Logger::LogInformation(where, QStringLiteral("Internal volume problem: %1").arg(iDeviceInfo.getIntVolStatus()));
    if (iDeviceInfo.getExtVolStatus() != 0 && iDeviceInfo.hasMassStorage())
        Logger::LogInformation(where, QStringLiteral("External volume problem: %1").arg(iDeviceInfo.getExtVolStatus()));
    if (iExporter)
        iExporter->setDeviceInfo(iDeviceInfo);
    ui->label_settings_productId->setText(QString::fromStdWString(iDeviceInfo.getMUID()));
    ui->label_settings_softwareVersion->setText(QString::fromStdString(iDeviceInfo.getSwVersion()));

    if (iDeviceInfo.isGolfDevice())
    {
        ConfigureGolfUI();
    }
    else if (iDeviceInfo.isMusicDevice() || SystemConfig::HaveForceCommand(QStringLiteral("SHOW-MUSIC")))
    {
        ConfigureMusicUI();
        if (iRecoveryMode)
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
    if (iConfigService)
    {
        Logger::LogInformation(where, QStringLiteral("Keep ConfigService"));
        return;
    }
    iConfigService = new ConfigService(ConfigService::Params(SystemConfig::ApplicationVersion(), iDeviceInfo,
                                                             Locales::instance()->getLocale(),
                                                             ConfigService::getEphemerisDays()),
                                       new NetworkProxyFactoryTarrow(nullptr), nullptr);
    connect(iConfigService, &ConfigService::configServiceReply, this, &WatchMainWindow::onConfigServiceReply);
    connect(iConfigService, &ConfigService::uploadError, this, &WatchMainWindow::onConfigServiceUploadError);
    // Preferences that came first wait for the service.
    if (iPreferences)
        askForConfiguration(iPreferences->getConfigUrl());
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
    Logger::LogInformation("WatchMainWindow::setRetryUploader", QString::fromStdWString(iSessionID.getUniqueWString()));
    iRetryUploader = aRetryUploader;
    updateRetryUploaderDevice();
}

void WatchMainWindow::askForConfiguration(const QString& aUrl)
{
    Logger::LogInformation("WatchMainWindow::onUpdatedUserPrefs", QStringLiteral("Get ConfigService. URL: %1").arg(aUrl));
    iConfigService->getConfiguration(aUrl);
    setPage(page_getting_config);
}

void WatchMainWindow::onUpdatedUserPrefs(SessionID aID, QByteArray aPrefsFile)
{
    if (aID != iSessionID)
        return;
    const char* where = "WatchMainWindow::onUpdatedUserPrefs";
    Logger::LogEntry(where);
    releasePreferences();
    iPreferences = new Preferences(iSessionID, aPrefsFile);

    QString address = iPreferences->getConfigUrl();
    const QString defaultAddress = SystemConfig::GetDefaultConfigUrl();
    const bool empty = address.isEmpty();
    if (empty || (address != defaultAddress && SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-CONFIG-URL"))))
    {
        Logger::LogInformation(where, QStringLiteral("Set default ConfigURL: %1 (%2)")
                                          .arg(defaultAddress, empty ? QStringLiteral("was empty") : QStringLiteral("forced update")));
        iPreferences->setConfigUrl(defaultAddress);
        address = defaultAddress;
        WriteUserPreferences();
    }

    if (!iConfigService)
        Logger::LogInformation(where, QStringLiteral("No ConfigService yet => ask once the watch is described"));
    else if (iConfigService->getConfigUrl().isEmpty())
        askForConfiguration(address);
    else
        updateRetryUploaderDevice();

    if (iRecoveryMode)
    {
        Logger::LogInformation(where, QStringLiteral("In Recovery mode, ignore user preferences"));
        return;
    }
    connect(iPreferences, &Preferences::ShowWebPage, this, &WatchMainWindow::onShowWebPage);
    connect(iPreferences, &Preferences::ErrorRetrievingTokens, this, &WatchMainWindow::onErrorRetrievingTokens);
    connect(iPreferences, &Preferences::RetrievedTokens, this, &WatchMainWindow::onRetrievedTokens);

    Logger::LogInformation(where, QStringLiteral("Watch name: %1").arg(iPreferences->GetWatchName()));
    for (const ExporterTypes::Row& row : ExporterTypes::rows())
    {
        const int type = row.number;
        if (!iPreferences->isExporterEnabled(type))
            continue;
        Logger::LogInformation(where, QStringLiteral("Exporter %1 enabled").arg(type));
        if (iExporterItems.contains(type))
            Logger::LogInformation(where, QStringLiteral("Already exported"));
        else
            addExportItem(type);
    }

    // The radio buttons' slots are connected: a changed choice is written back to the watch.
    if (iPreferences->GetSyncTimeToPC())
    {
        Logger::LogInformation(where, QStringLiteral("Sync with PC"));
        ui->radioButton->setChecked(true);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("Do not sync with PC"));
        ui->radioButton_2->setChecked(true);
    }
    if (iPreferences->GetSendAnonymousData())
        ui->radioButton_anon_1->setChecked(true);
    else
        ui->radioButton_anon_0->setChecked(true);

    setUserName(iPreferences->GetWatchName());

    ui->stridely_account->show();
    if (iPreferences->isExporterEnabled(ExporterTypes::STRIDELY))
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
    Logger::LogInformation(where, QStringLiteral("Config service result: %1").arg(aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (!iPreferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences not set"));
        return;
    }
    if (!iConfigService)
        return;
    if (!aOk)
    {
        Logger::LogError(0, where, QStringLiteral("Failed to init ConfigService from: %1").arg(iConfigService->getConfigUrl()));
        ErrorSignaller::instance()->report(iConfigService->getMUID(), CONFIG_SERVICE_FAILED, iConfigService->getConfigUrl());
        return;
    }
    setGolfLinks();

    QString program;
    const bool beta = iConfigService->isProgram(QStringLiteral("beta"), &program);
    const bool prod = iConfigService->isEnvironment(QStringLiteral("prod"));
    QString flag = QStringLiteral(":/serverFlags/resources/serverFlags/test.png");
    if (prod || iConfigService->isEnvironment(QStringLiteral("preprod")))
        flag = beta ? QStringLiteral(":/serverFlags/resources/serverFlags/beta.png")
                    : QStringLiteral(":/serverFlags/resources/serverFlags/production.png");
    ui->label_serverFlag->setPixmap(QPixmap(flag));
    if (!prod)
        setWindowTitle(QStringLiteral("ENV=%1").arg(iConfigService->getConfigValue(QStringLiteral("env"))));
    else if (beta)
        setWindowTitle(QStringLiteral("(%1)").arg(program));

    int problemPage = -1;
    if (iRecoveryMode)
        problemPage = page_recovery;
    else if (iDeviceInfo.getIntVolAction() != FitnessDeviceInfo::VOL_ACTION_NONE)
        problemPage = volumeProblemPage(iDeviceInfo.getIntVolAction(), page_intVolFormat);
    else if (iDeviceInfo.getExtVolAction() != FitnessDeviceInfo::VOL_ACTION_NONE)
        problemPage = volumeProblemPage(iDeviceInfo.getExtVolAction(), page_extVolFormat);
    else if (!iPreferences->isExporterEnabled(ExporterTypes::STRIDELY))
        problemPage = page_stridelyNotRegistered;

    if (problemPage >= 0)
    {
        ui->label_watchName->hide();
        setPage(problemPage);
        iMode = PROBLEM;
        setFixedSize(minimumSize());
        if (problemPage == page_stridelyNotRegistered)
            iMode = NOTREGISTERED;
        if (problemPage == page_volBroken)
            ui->label_problemText_volBroken->setText(ui->label_problemText_volBroken->text()
                                                     + getMoreHelpLink(VOLUME_BROKEN_HELP));
    }
    else
    {
        setSettingsButtonsEnabled(true);
        setPage(page_transferring);
        if (iDeviceInfo.isGolfDevice())
            ui->stackedWidget_export->setCurrentWidget(ui->page_golf);
        else if (!iConfigService->getConfigValue(QString::fromLatin1(CSKey::exporter_management)).isEmpty())
            ui->stackedWidget_export->setCurrentWidget(ui->page_webExporters);
        else
            ui->stackedWidget_export->setCurrentWidget(ui->page_list);
        ui->stackedWidget_export->setEnabled(true);

        if (iDeviceInfo.updateRTC())
        {
            const int watchTime = static_cast<int>(QDateTime::currentSecsSinceEpoch())
                                  + static_cast<qint32>(iConfigService->getServerTimeDiff());
            if (iTether)
                iTether->onSetTime(iSessionID, watchTime);
            Logger::LogInformation(where, QStringLiteral("Setting UTC to %1 (%2)")
                                              .arg(QString::fromStdString(Util::DateTime(watchTime, 0).toIsoString(false)))
                                              .arg(watchTime));
        }
        emit watchConfigured(iSessionID, iConfigService);
        if (!iQueuedUploader)
        {
            iQueuedUploader = new QueuedUploader(iUploader, iConfigService, iDeviceInfo, this);
            connect(iQueuedUploader, &QueuedUploader::uploadResult, this, &WatchMainWindow::onQueuedUploadResult);
        }
        updateRetryUploaderDevice();
    }

    iFirmwareChecker->checkFirmwareConfig(iConfigService, iDeviceInfo);
    if (!iUsageDataSent)
    {
        auto* usageData = new UsageDataSender(iConfigService, this);
        connect(usageData, &UsageDataSender::dataSent, this, &WatchMainWindow::onUsageDataSent);
        usageData->Send(QCoreApplication::applicationVersion(), iPreferences->getData(), iDeviceInfo, false);
    }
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
    const QPixmap frame(QStringLiteral(":/watchIcon/resources/watchIconL/WatchICO_TRANSFER_0%1.png").arg(iSpinnerFrame + 1));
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
    if (iRecoveryMode)
        return;
    if (height() > minimumHeight())
    {
        Logger::LogInformation(where, QStringLiteral("Minimize"));
        minimizeWindow();
        // A golf course update collapses the window itself: that is no choice of the user's.
        if (iPreferences && !(iGolfUpdate && iDeviceInfo.isQuenwickDevice()))
        {
            iPreferences->SetWatchWindowMinimized(true);
            WriteUserPreferences();
        }
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Maximize"));
    maximizeWindow();
    if (iPreferences)
    {
        iPreferences->SetWatchWindowMinimized(false);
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
    const bool enabled = iPreferences && iPreferences->isExporterEnabled(ExporterTypes::STRIDELY);
    if (!iPreferences || !(enabled || !iUserProfile.isDefault))
        return;
    const bool adult = iUserProfile.dateOfBirth <= QDate::currentDate().addYears(-ADULT_AGE);
    if (adult && !enabled)
    {
        ui->watchTabs->setCurrentIndex(0);
        maximizeWindow();
        return;
    }
    if (iDeviceInfo.isMusicDevice())
    {
        ui->watchTabs->setCurrentIndex(1);
        maximizeWindow();
        return;
    }
    if (!iPreferences->OpenWatchWindowMinimized())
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
    if (aID != iSessionID)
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
        if (iFirmwareUpdater->isUpdating())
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
            emit setTimeOnWatch(iSessionID, 0, static_cast<uint>(static_cast<qint32>(offset)));
    }
}

void WatchMainWindow::onGetBatteryInfo()
{
    Logger::LogEntry("WatchMainWindow::onGetBatteryInfo");
    if (iBatteryTimer)
        iBatteryTimer->start(BATTERY_POLL_MS);
    iBatteryRequest.retreiveBatteryInfo();
    emit getWatchSettings(iSessionID, iBatteryRequest);
}

void WatchMainWindow::onTimePCSyncMode(bool aChecked)
{
    Logger::LogInformation("WatchMainWindow::onTimePCSyncMode", QString::number(aChecked ? 1 : 0));
    if (!iPreferences)
        return;
    iPreferences->SetSyncTimeToPC(aChecked);
    WriteUserPreferences();
}

void WatchMainWindow::onTimeManualSyncMode(bool aChecked)
{
    Logger::LogInformation("WatchMainWindow::onTimeManualSyncMode", QString::number(aChecked ? 1 : 0));
    if (!iPreferences)
        return;
    iPreferences->SetSyncTimeToPC(!aChecked);
    WriteUserPreferences();
}

void WatchMainWindow::onErrorReport(int aErrorType, QString aDetails)
{
    const char* where = "WatchMainWindow::onErrorReport";
    const int type = adjustedErrorType(aErrorType, aDetails);
    const ErrorReportTypeInfo& info = errorReportTypeInfo(type);

    if (!iStopAnonymousReports)
    {
        if (type == ANONYMOUS_REPLY_ERROR || type == ANONYMOUS_SSL_ERROR)
        {
            // The anonymous upload itself fails: sending more would only fail again.
            iStopAnonymousReports = true;
        }
        else if (iPreferences && iPreferences->GetSendAnonymousData() && info.sendAnonymous)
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
        if (type == GOLF_COURSE_INDEX_ERROR)
            setToCourseIndexProblem();
        else if (type == CONFIG_SERVICE_FAILED || type == CONFIG_ERROR)
            setToConfigProblemMode(iConfigService);
        else
            setToStridelyProblemMode();
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("ERROR: %1 => non-fatal").arg(type));
    }

    if (type >= FIRST_FIRMWARE_ERROR && type <= LAST_FIRMWARE_ERROR)
        iLastFirmwareErrorType = type;
}

void WatchMainWindow::onActivityProcessingComplete()
{
    Logger::LogEntry("WatchMainWindow::onActivityProcessingComplete");
    if (exportAnswered())
        return;
    takeOneActivity();
    finishActivityCycle("WatchMainWindow::onActivityProcessingComplete", true);
}

void WatchMainWindow::onSkipWorkouts(SessionID aID, int aCount)
{
    if (aID != iSessionID)
        return;
    AdjustActivityCount(-aCount);
}

void WatchMainWindow::onErrorProcessingActivity(QString name, QString result)
{
    const char* where = "WatchMainWindow::onErrorProcessingActivity";
    Logger::LogInformation(where, QStringLiteral("Cur activities %1 Cur Errors: %2").arg(iActivitiesLeft).arg(iActivityErrors));
    Logger::LogInformation(where, QStringLiteral("Exporter: %1 Error: %2").arg(name, result));
    // The exporter has written its retry copies by now: the kept bytes may go unless it left
    // exporters to do.
    if (exportAnswered())
        return;
    countFailedActivity();
}

void WatchMainWindow::onWorkoutExported(bool aAllWorked)
{
    const char* where = "WatchMainWindow::onWorkoutExported";
    Logger::LogInformation(where, QStringLiteral("All worked: %1").arg(aAllWorked ? QStringLiteral("YES") : QStringLiteral("NO")));
    // The parser goes whatever the dialog below does to the window.
    if (QObject* parser = sender())
        parser->deleteLater();
    if (!aAllWorked)
        ++iActivityErrors;
    takeOneActivity();
    finishActivityCycle(where, false);
}

void WatchMainWindow::onUploaderResult(SessionID aID, Uploader::Result aResult)
{
    if (aID != iSessionID)
        return;
    const char* where = "WatchMainWindow::onUploaderResult";
    // Requests that another window or a retry started are theirs to answer.
    if (!iUploadRequests.remove(aResult.request))
        return;
    const QString muid = muidText();
    if (iStepFileUploadRequests.remove(aResult.request))
        Logger::LogInformation(where, QStringLiteral("%1: Uploaded step files. %2 requests remaining")
                                          .arg(muid)
                                          .arg(iStepFileUploadRequests.size()));
    if (aResult.error == 0)
    {
        Logger::LogInformation(where, QStringLiteral("%1: Uploaded %2 files").arg(muid).arg(aResult.count));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("%1: Failed to upload %2 files. Error %3 (%4)")
                                      .arg(muid)
                                      .arg(aResult.count)
                                      .arg(aResult.error)
                                      .arg(aResult.text));
    if (!iRetryUploader)
        return;
    for (const unsigned long key : aResult.retryKeys)
    {
        Logger::LogInformation(where, QStringLiteral("%1: Retry key %2").arg(muid).arg(key));
        iRetryUploader->addToRetryList(key);
    }
}

void WatchMainWindow::onQueuedUploadResult(QueuedUploader::Result aResult)
{
    const char* where = "WatchMainWindow::onQueuedUploadResult";
    ++iUploadResultsProcessed;
    Logger::LogInformation(where, QStringLiteral("Processed %1 of %2").arg(iUploadResultsProcessed).arg(iActivityTotal));
    if (!iPreferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences => Cant process result"));
        return;
    }
    const QString status = aResult.error == 0 ? QStringLiteral("(OK)") : QStringLiteral("(error:%1)").arg(aResult.error);
    const bool activity = aResult.fileId.startsWith(QLatin1String(ACTIVITY_FILE_PREFIX));
    const QString what = QStringLiteral("Key %1 File %2 UPLOADED %3 => %4").arg(aResult.key).arg(aResult.fileId, status, aResult.reply);
    if (activity)
    {
        Logger::LogInformation(where, QStringLiteral("WORKOUT: ") + what);
        UploadResultParser::Options options;
        options.lastResult = iUploadResultsProcessed == iActivityTotal;
        options.openFolder = options.lastResult && SystemConfig::DoAutoOpenFileExportFolder();
        auto* parser = new UploadResultParser(aResult.key, iStore, aResult.reply, options, iPreferences->getData(),
                                              iConfigService);
        connect(parser, &UploadResultParser::resultParsed, this, &WatchMainWindow::onWorkoutExported);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("FILE: ") + what);
    }
    if (aResult.error == 0)
        return;

    Logger::LogInformation(where, QStringLiteral("UPLOAD: Key %1 File %2 FAILED %3 => %4").arg(aResult.key).arg(aResult.fileId, status, aResult.reply));
    if (iRetryUploader)
        iRetryUploader->addToRetryList(aResult.key);
    if (!activity)
        return;
    takeOneActivity();
    Logger::LogInformation(where, QStringLiteral("%1 workouts left to process").arg(iActivitiesLeft));
    ++iActivityErrors;
    if (iActivitiesLeft == 0)
    {
        Logger::LogInformation(where, QStringLiteral("%1 errors => show error dialog").arg(iActivityErrors));
        runErrorDialogStep();
    }
}

void WatchMainWindow::onResetWatchSettings()
{
    Logger::LogEntry("WatchMainWindow::onResetWatchSettings");
    emit ResetWatchSettings(iSessionID);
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
    if (!iPreferences)
    {
        Logger::LogInformation(where, QStringLiteral("Preferences file unitialised"));
        return;
    }
    // The watch name is typed by the user and stored on the watch: it names one folder below the
    // base folder, the one the exports of this watch go to, and never a path of its own.
    const QString folder = ExportHelper::getBaseDir() + QLatin1Char('/') + ExportHelper::safePathElement(iPreferences->GetWatchName());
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

bool WatchMainWindow::isManifestUploadActive() const
{
    return iManifestUploader && iManifestUploader->isUploadActive();
}

bool WatchMainWindow::isCourseSummaryUploadActive() const
{
    return iCourseSummaryUploader && iCourseSummaryUploader->isUploadActive();
}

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
    Logger::LogInformation("WatchMainWindow::configUnavailableResolutionText", QStringLiteral("Resolution estimate : %1").arg(formatted));
    return tr("The issue should be fixed by %1.").arg(formatted);
}

QString WatchMainWindow::getMoreHelpLink(int aErrorType) const
{
    const QString base = iConfigService && iConfigService->isConfigured()
                             ? iConfigService->getServiceUrl(QString::fromLatin1(CSKey::tarrow_error_info))
                             : QString();
    if (base.isEmpty())
        return QString();
    const QString link = base + QString::fromLatin1(errorReportTypeInfo(aErrorType).helpSuffix);
    return QStringLiteral("<br/><a href=\"") + link.toHtmlEscaped() + QStringLiteral("\"><span style=\"color:#000666\">")
           + tr("Get more help") + QStringLiteral("</span></a>");
}

// The golf and music pages and the factory reset come with their own work.

void WatchMainWindow::ConfigureGolfUI()
{
    Logger::LogEntry("WatchMainWindow::ConfigureGolfUI");
}

void WatchMainWindow::setGolfLinks()
{
    Logger::LogEntry("WatchMainWindow::setGolfLinks");
}

void WatchMainWindow::ConfigureMusicUI()
{
    Logger::LogEntry("WatchMainWindow::ConfigureMusicUI");
}

void WatchMainWindow::onPerformWatchUpdate()
{
    const char* where = "WatchMainWindow::onPerformWatchUpdate";
    Logger::LogEntry(where);
    const int readiness = firmwareReadiness(where);
    if (readiness == FIRMWARE_WINDOW_GONE)
        return;
    if (readiness == FIRMWARE_NOT_READY)
    {
        iFactoryReset = false;
        return;
    }
    startFirmwareUpdate(iFactoryReset);
    if (iFirmwareInfo.isCritical)
        onShowWatchReleaseNotes();
    iFactoryReset = false;
}

void WatchMainWindow::onFirmwareUpdateError(SessionID aID, SessionError aError)
{
    if (aID != iSessionID)
        return;
    Logger::LogInformation(" WatchMainWindow::onFirmwareUpdateError", aError.getInfoStr());
    setWatchTimedout();
}

void WatchMainWindow::onCheckedFirmware(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aFwInfo)
{
    if (aID != iSessionID)
        return;
    const char* where = "WatchMainWindow::onCheckedFirmware";
    iFirmwareInfo = aFwInfo;
    if (iFirmwareInfo.configRead)
        Logger::LogInformation(where, QStringLiteral("Firmware %1 available %2")
                                          .arg(iFirmwareInfo.latestVersion,
                                               iFirmwareInfo.updateAvailable ? QStringLiteral("(NEWER)") : QString()));
    else
        Logger::LogInformation(where, QStringLiteral("Problem checking available firmware"));

    const int page = ui->stackedWidget->currentIndex();
    if (page == page_prepare_golf)
    {
        // A golf course update waited for this answer.
        Logger::LogInformation(where, QStringLiteral("Firmware info available => Check payloads"));
        setToExportingMode();
        return;
    }
    if (!iFirmwareInfo.configRead)
    {
        Logger::LogInformation(where, QStringLiteral("Firmware problem => Ignore until try reset"));
        return;
    }
    if (iFirmwareInfo.updateAvailable)
    {
        if (page == page_ready || page == page_ready_2)
        {
            Logger::LogInformation(where, QStringLiteral("Watch charging => offer update"));
            setPage(page_criticalUpdate);
        }
        else
        {
            Logger::LogInformation(where, QStringLiteral("Watch not charging => wait"));
        }
    }
    else if (iFirmwareInfo.bleUpdateRequired && iFirmwareInfo.watchVersion == iFirmwareInfo.latestVersion)
    {
        startBleUpdateDownload();
    }

    if (!iRecoveryMode)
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
    if (aID != iSessionID)
        return;
    const char* where = "WatchMainWindow::onFirmwareUpdated";
    if (aResult == UpdateResult::OK && iGolfUpdate)
    {
        // A golf course update started the firmware update; its map files go on the watch next.
        if (iGolfMapFiles.isEmpty())
        {
            Logger::LogInformation(where, QStringLiteral("Waiting for payloads before update"));
            return;
        }
        Logger::LogInformation(where, QStringLiteral("Firmware updated => continue fixing maps"));
        iGolfPayloadsHandler->onGolfPayloads(iDeviceInfo, iSessionID, CourseSummaryUploader::GolfMapFiles(iGolfMapFiles), true);
        return;
    }
    if (aResult == UpdateResult::OK)
    {
        Logger::LogInformation(where, QStringLiteral("Firmware updated => REBOOT"));
        DisableApp();
        onRebootWatch();
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Failed to update firmware!!"));
    if (aResult == UpdateResult::WATCH_ERROR)
        setWatchTimedout();
    else if (aResult == UpdateResult::NETWORK_ERROR)
        setToNetworkProblemMode(QString());
    else
        setToStridelyProblemMode();
}

void WatchMainWindow::onFirmwareDownloadError(SessionID aID, QString aErrorStr)
{
    if (aID != iSessionID)
        return;
    Logger::LogInformation("WatchMainWindow::onFirmwareDownloadError", QStringLiteral("Error udating firmware: %1").arg(aErrorStr));
    setToNetworkProblemMode(aErrorStr);
}

void WatchMainWindow::onShowWatchReleaseNotes()
{
    if (!iConfigService || !iConfigService->isConfigured())
        return;
    const QString url = iConfigService->getServiceUrl(QLatin1String(CSKey::release_notes));
    Logger::LogInformation("WatchMainWindow::onShowWatchReleaseNotes", url);
    emit showWebPage(url);
}

void WatchMainWindow::onDownloadBleUpdateReply()
{
    const char* where = "WatchMainWindow::onDownloadBleUpdateReply";
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (!request)
        return;
    request->deleteLater();
    Logger::LogInformation(where, QStringLiteral("Download of %1").arg(request->getUrl()));
    INetworkReply* reply = request->getReply();
    if (!reply)
    {
        Logger::LogError(0, where, QStringLiteral("TIMEOUT download"));
        return;
    }
    if (reply->getErrorCode() != 0)
    {
        Logger::LogError(0, where, request->getErrorReport());
        return;
    }
    const QByteArray firmware = reply->readAll();
    if (firmware.isEmpty())
    {
        // Nothing that could replace the watch's Bluetooth firmware.
        Logger::LogError(0, where, QStringLiteral("Empty Bluetooth firmware => not written"));
        return;
    }
    if (!iTether)
        return;
    connect(iTether, &Tether::sessionWroteFile, this, &WatchMainWindow::onWrittenBleUpdate, Qt::UniqueConnection);
    iTether->onWriteFile(iSessionID, QLatin1String(BLE_FIRMWARE_FILE), firmware);
}

void WatchMainWindow::onWrittenBleUpdate(SessionID aID, QString aFileId)
{
    Q_UNUSED(aID);
    if (aFileId != QLatin1String(BLE_FIRMWARE_FILE))
        return;
    Logger::LogInformation("WatchMainWindow::onWrittenBleUpdate", QStringLiteral("Update written"));
    if (iTether)
        disconnect(iTether, &Tether::sessionWroteFile, this, &WatchMainWindow::onWrittenBleUpdate);
}

void WatchMainWindow::onResetWatch()
{
    Logger::LogEntry("WatchMainWindow::onResetWatch");
    const QString text = iDeviceInfo.isGolfDevice()    ? resetText(RESET_GOLF)
                         : iDeviceInfo.isMusicDevice() ? resetText(RESET_MUSIC)
                                                       : resetText(RESET_DATA);
    if (confirmReset(tr("Factory reset"), text))
        startWatchReset();
}

void WatchMainWindow::onFormatInternalVolume()
{
    Logger::LogEntry("WatchMainWindow::onFormatInternalVolume");
    const QString text = iDeviceInfo.isGolfDevice() ? resetText(RESET_GOLF) : resetText(RESET_DATA);
    if (confirmReset(tr("Factory reset"), text))
        startWatchReset();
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
    const QString text = iDeviceInfo.isGolfDevice()    ? resetText(RESET_GOLF_FULL)
                         : iDeviceInfo.isMusicDevice() ? resetText(RESET_MUSIC)
                                                       : resetText(RESET_DATA_FULL);
    if (confirmReset(tr("Full reset"), text))
        startWatchReset();
}

void WatchMainWindow::onFormatComplete(SessionID aID)
{
    if (aID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onFormatComplete");
    ui->label_statusName->setText(tr("Transferring"));
    ui->progressBar->reset();
    ui->progressBar->show();
    // A format that another component asked for ends here.
    if (!iFactoryReset)
        return;
    // On the next connection the window then offers to install the golf courses again.
    if (iDeviceInfo.isGolfDevice() && iTether)
        iTether->onWriteFile(iSessionID, QString::fromStdString(FitnessFileInfo::getGolfFixMapsName()), QByteArray(1, '\x01'));
    onPerformWatchUpdate();
}

void WatchMainWindow::onRebootWatch()
{
    Logger::LogEntry("WatchMainWindow::onRebootWatch");
    auto* reboot = new WatchRebootSlot(iTether, iSessionID, this);
    if (iDeviceInfo.isMusicDevice() && iMusicThread && iMusicThread->isRunning())
    {
        // The music storage is ejected first, whatever the eject's result.
        connect(iMusicManager, &MusicManager::ejectDone, reboot, &WatchRebootSlot::onReboot);
        emit ejectMusicStorage();
        return;
    }
    if (iTether)
        iTether->onReboot(iSessionID);
    reboot->deleteLater();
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
    if (iFactoryReset)
    {
        if (iTether)
            iTether->onFormat(iSessionID);
        return;
    }
    onRebootWatch();
}

// The manifest and course-summary slots hear only this window's own uploaders.

void WatchMainWindow::onManifestProcessed(SessionID aID, bool ok)
{
    Q_UNUSED(aID);
    Q_UNUSED(ok);
    Logger::LogEntry("WatchMainWindow::onManifestProcessed");
}

void WatchMainWindow::onManifestUploadError(SessionID aID, QString aError)
{
    Q_UNUSED(aID);
    Q_UNUSED(aError);
    Logger::LogEntry("WatchMainWindow::onManifestUploadError");
}

void WatchMainWindow::onManifestDownloadError(SessionID aID, QString aError)
{
    Q_UNUSED(aID);
    Q_UNUSED(aError);
    Logger::LogEntry("WatchMainWindow::onManifestDownloadError");
}

void WatchMainWindow::onCourseSummaryProgress(SessionID aID, int aDownloadCount)
{
    Q_UNUSED(aID);
    Q_UNUSED(aDownloadCount);
    Logger::LogEntry("WatchMainWindow::onCourseSummaryProgress");
}

void WatchMainWindow::onCourseSummaryProcessed(SessionID aID, bool ok)
{
    Q_UNUSED(aID);
    Q_UNUSED(ok);
    Logger::LogEntry("WatchMainWindow::onCourseSummaryProcessed");
}

void WatchMainWindow::onCourseSummaryUploadError(SessionID aID, QString aError)
{
    Q_UNUSED(aID);
    Q_UNUSED(aError);
    Logger::LogEntry("WatchMainWindow::onCourseSummaryUploadError");
}

void WatchMainWindow::onGolfFixMaps()
{
    Logger::LogEntry("WatchMainWindow::onGolfFixMaps");
}

void WatchMainWindow::onGolfFixCourseIndex()
{
    Logger::LogEntry("WatchMainWindow::onGolfFixCourseIndex");
}

void WatchMainWindow::onGolfGlobalUpdate()
{
    Logger::LogEntry("WatchMainWindow::onGolfGlobalUpdate");
}

void WatchMainWindow::onGolfPayloadsState(SessionID aID, int aState)
{
    Q_UNUSED(aID);
    Q_UNUSED(aState);
    Logger::LogEntry("WatchMainWindow::onGolfPayloadsState");
}

void WatchMainWindow::onGolfPayloads(SessionID aID, CourseSummaryUploader::GolfMapFiles aPayloads)
{
    Q_UNUSED(aID);
    Q_UNUSED(aPayloads);
    Logger::LogEntry("WatchMainWindow::onGolfPayloads");
}

void WatchMainWindow::onGolfPayloadsProcessed(SessionID aID, bool ok)
{
    Q_UNUSED(aID);
    Q_UNUSED(ok);
    Logger::LogEntry("WatchMainWindow::onGolfPayloadsProcessed");
}

void WatchMainWindow::onJoinQueltoStridely()
{
    Logger::LogEntry("WatchMainWindow::onJoinQueltoStridely");
}

void WatchMainWindow::onStridelyURL()
{
    Logger::LogEntry("WatchMainWindow::onStridelyURL");
}

void WatchMainWindow::onUpdateWatchSettings(SessionID aID, UserProfile aProfile)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aProfile);
    Logger::LogEntry("WatchMainWindow::onUpdateWatchSettings");
}

void WatchMainWindow::onSaveStridelyTokens(SessionID aID, QString& aToken, QString& aSecret)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aToken);
    Q_UNUSED(aSecret);
    Logger::LogEntry("WatchMainWindow::onSaveStridelyTokens");
}

void WatchMainWindow::onStridelyRegistrationComplete(SessionID aID)
{
    if (aID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelyRegistrationComplete");
}

void WatchMainWindow::onStridelyRegistrationError(SessionID aID)
{
    if (aID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelyRegistrationError");
}

void WatchMainWindow::onStridelyRegistrationCancelled(SessionID aID)
{
    if (aID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelyRegistrationCancelled");
}

void WatchMainWindow::onCancelStridelyRegistration()
{
    Logger::LogEntry("WatchMainWindow::onCancelStridelyRegistration");
}

void WatchMainWindow::onOpenStridelyURL()
{
    Logger::LogEntry("WatchMainWindow::onOpenStridelyURL");
}

void WatchMainWindow::onStridelySettingsRetrieved(SessionID aID, UserProfile aProfile, QString aEmail)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aProfile);
    Q_UNUSED(aEmail);
    Logger::LogEntry("WatchMainWindow::onStridelySettingsRetrieved");
}

void WatchMainWindow::onStridelySettingsFailure(SessionID aSessionID)
{
    if (aSessionID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelySettingsFailure");
}

void WatchMainWindow::onStridelySettingsMissing(SessionID aSessionID)
{
    if (aSessionID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onStridelySettingsMissing");
}

void WatchMainWindow::onMMFSettingsFailure(SessionID aSessionID)
{
    if (aSessionID != iSessionID)
        return;
    Logger::LogEntry("WatchMainWindow::onMMFSettingsFailure");
}

void WatchMainWindow::onMMFSettingsRetrieved(SessionID aID, QString aUserId)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aUserId);
    Logger::LogEntry("WatchMainWindow::onMMFSettingsRetrieved");
}

void WatchMainWindow::onGotCustomUrl()
{
    Logger::LogEntry("WatchMainWindow::onGotCustomUrl");
}

void WatchMainWindow::onCancelCustomUrl()
{
    Logger::LogEntry("WatchMainWindow::onCancelCustomUrl");
}

void WatchMainWindow::onRenameWatch()
{
    Logger::LogEntry("WatchMainWindow::onRenameWatch");
}

void WatchMainWindow::onPerformResetConfigUrl()
{
    Logger::LogEntry("WatchMainWindow::onPerformResetConfigUrl");
}

void WatchMainWindow::onDeregistrationError(SessionID aID, QString aErrorStr)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aErrorStr);
    Logger::LogEntry("WatchMainWindow::onDeregistrationError");
}

void WatchMainWindow::onDeregistrationComplete(SessionID aID, int aResult)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aResult);
    Logger::LogEntry("WatchMainWindow::onDeregistrationComplete");
}

void WatchMainWindow::onReRegisterConfigServiceReply(bool aOk)
{
    Q_UNUSED(aOk);
    Logger::LogEntry("WatchMainWindow::onReRegisterConfigServiceReply");
}

void WatchMainWindow::onReRegisterConfigServiceUploadError(QString aError)
{
    Q_UNUSED(aError);
    Logger::LogEntry("WatchMainWindow::onReRegisterConfigServiceUploadError");
}

void WatchMainWindow::onPushButtonSupportClicked()
{
    Logger::LogEntry("WatchMainWindow::onPushButtonSupportClicked");
}

void WatchMainWindow::onAnonymousTabClicked()
{
    Logger::LogEntry("WatchMainWindow::onAnonymousTabClicked");
}

void WatchMainWindow::onMoreInforAnonUploads()
{
    Logger::LogEntry("WatchMainWindow::onMoreInforAnonUploads");
}

void WatchMainWindow::onOpenWebExporters()
{
    Logger::LogEntry("WatchMainWindow::onOpenWebExporters");
}

void WatchMainWindow::onShowExportList()
{
    Logger::LogEntry("WatchMainWindow::onShowExportList");
}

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

void WatchMainWindow::onRetrievedTokens(int aExporterType)
{
    Q_UNUSED(aExporterType);
    Logger::LogEntry("WatchMainWindow::onRetrievedTokens");
}

void WatchMainWindow::onErrorRetrievingTokens(int aExporterType)
{
    Q_UNUSED(aExporterType);
    Logger::LogEntry("WatchMainWindow::onErrorRetrievingTokens");
}

void WatchMainWindow::onRegisteredDeviceEndomondo(QString aDeviceId)
{
    Q_UNUSED(aDeviceId);
    Logger::LogEntry("WatchMainWindow::onRegisteredDeviceEndomondo");
}

void WatchMainWindow::onRegisterDeviceEndomondoError(QString aErrStr)
{
    Q_UNUSED(aErrStr);
    Logger::LogEntry("WatchMainWindow::onRegisterDeviceEndomondoError");
}

// ---- Files read off the watch, their uploads and exports, and the activity counts ----

QString WatchMainWindow::muidText() const
{
    return QString::fromStdWString(iSessionID.getUniqueWString());
}

bool WatchMainWindow::usesUploadRoad() const
{
    // Without a configuration the defaults hold, which upload.
    if (!iConfigService)
        return true;
    return iConfigService->getConfigValue(QLatin1String(CSKey::use_new_workout_upload)).toInt(nullptr, 10) != 0;
}

unsigned long WatchMainWindow::storeFile(const QString& aFileId, const QByteArray& aContents)
{
    if (!iStore)
        return 0;
    return iStore->addFile(PendingUploadsStore::File(muidText(), aFileId, aContents));
}

void WatchMainWindow::GotWorkoutFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotWorkoutFile";
    // On the export road the content hub deals with activity files.
    if (!usesUploadRoad())
        return;
    ++iActivityFilesReceived;
    Logger::LogInformation(where, QStringLiteral("File %1 of %2 (%3 processed)")
                                      .arg(iActivityFilesReceived)
                                      .arg(iActivityTotal)
                                      .arg(iUploadResultsProcessed));
    if (!iPreferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences to upload workout"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Add workout file %1 to uploads store").arg(aFileId));
    const unsigned long key = storeFile(aFileId, aContents);
    if (key == 0)
    {
        Logger::LogError(0, where, QStringLiteral("Failed to store workout file %1 => leave on watch").arg(aFileId));
        return;
    }
    // Stored durably: the watch's copy may go, whatever becomes of the upload.
    if (aFileId != QString::fromStdString(FitnessFileInfo::getReprocessWorkoutName()))
    {
        Logger::LogInformation(where, QStringLiteral("Delete file from watch: %1").arg(aFileId));
        if (iTether)
            iTether->onDeleteFile(iSessionID, aFileId);
    }
    Logger::LogInformation(where, QStringLiteral("QUEUE UPLOAD: %1 => %2 (%3 bytes)").arg(key).arg(aFileId).arg(aContents.size()));
    if (iQueuedUploader)
        iQueuedUploader->add(key, iPreferences->getData());
}

void WatchMainWindow::SetStepFileCount(int aCount)
{
    Logger::LogInformation("WatchMainWindow::SetStepFileCount", QString::number(aCount));
    iStepFileTotal = aCount;
    iStepFilesReceived = 0;
}

void WatchMainWindow::GotStepFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotStepFile";
    ++iStepFilesReceived;
    Logger::LogInformation(where, QStringLiteral("File %1 of %2").arg(iStepFilesReceived).arg(iStepFileTotal));
    if (!iPreferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences to upload steps"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Add step file %1 to uploads store").arg(aFileId));
    if (storeFile(aFileId, aContents) == 0)
    {
        Logger::LogError(0, where, QStringLiteral("Failed to store step file %1 => leave on watch").arg(aFileId));
        return;
    }
    logStepFile(aFileId, aContents);
    if (iTether)
        iTether->onDeleteFile(iSessionID, aFileId);
    if (iStepFilesReceived < iStepFileTotal)
    {
        Logger::LogInformation(where, QStringLiteral("%1 of %2 step files received").arg(iStepFilesReceived).arg(iStepFileTotal));
        return;
    }
    if (!iUploader)
        return;
    const QVector<UploadFilesRequest*> requests = iUploader->uploadPendingFiles(
        FitnessFileInfo::STEP_FILE_TYPE, iConfigService, iDeviceInfo, iPreferences->getData());
    for (UploadFilesRequest* request : requests)
    {
        iUploadRequests.insert(request);
        iStepFileUploadRequests.insert(request);
    }
}

void WatchMainWindow::logStepFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotStepFile";
    const QString folder = SystemConfig::GetStepFileLogDir();
    if (folder.isEmpty())
        return;
    // The watch name and the file id come from the watch: together they name one file in the
    // log folder, never a path of their own.
    const QString name = iPreferences->GetWatchName() + QLatin1Char('_') + aFileId + QLatin1Char('_')
                         + QString::number(QDateTime::currentSecsSinceEpoch());
    const QString path = folder + QLatin1Char('/') + ExportHelper::safePathElement(name);
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        Logger::LogError(0, where, QStringLiteral("Failed to create log step file: %1 (%2)").arg(path).arg(copy.error()));
        return;
    }
    if (copy.write(aContents) == -1)
        Logger::LogError(0, where, QStringLiteral("Failed to write log step file: %1 (%2)").arg(path).arg(copy.error()));
    else
        Logger::LogInformation(where, QStringLiteral("Logged step file: %1").arg(path));
    copy.close();
}

void WatchMainWindow::GotLifeQFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotLifeQFile";
    const QString muid = muidText();
    if (!iPreferences)
    {
        Logger::LogError(0, where, QStringLiteral("%1: No preferences to upload file").arg(muid));
        return;
    }
    if (!SystemConfig::CanUploadLifeQ(aContents.size()))
    {
        Logger::LogInformation(where, QStringLiteral("%1: No more lifeQ uploads => delete file").arg(muid));
        if (iTether)
            iTether->onDeleteFile(iSessionID, aFileId);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("%1: Add file %2 to uploads store").arg(muid, aFileId));
    const unsigned long key = storeFile(aFileId, aContents);
    if (key == 0)
    {
        Logger::LogError(0, where, QStringLiteral("%1: Failed to store lifeQ file %2 => leave on watch").arg(muid, aFileId));
        return;
    }
    if (iTether)
        iTether->onDeleteFile(iSessionID, aFileId);
    Logger::LogInformation(where, QStringLiteral("%1: UPLOAD: %2 (%3 bytes)").arg(muid, aFileId).arg(aContents.size()));
    if (iUploader)
        iUploadRequests.insert(iUploader->uploadPendingFile(key, iConfigService, iDeviceInfo, iPreferences->getData()));
    SystemConfig::UpdateCurLifeQUploadTotal(aContents.size());
}

KeptActivities* WatchMainWindow::keptActivities()
{
    if (!iKeptActivities)
    {
        iKeptActivities.reset(new KeptActivities(KeptActivities::folderBeside(iStore)));
    }
    return iKeptActivities.get();
}

bool WatchMainWindow::HandleActivityUpload(const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::HandleActivityUpload";
    Logger::LogEntry(where);
    // The watch deletes the activity once this answers true: until the exporter has answered for
    // it, the kept bytes are its only copy.
    const unsigned long key = keptActivities()->keep(muidText(), aContents);
    if (key == 0)
    {
        Logger::LogError(0, where,
                         QStringLiteral("Failed to keep %1 until it is exported => leave on watch")
                             .arg(KeptActivities::describe(aContents)));
        ++iActivitiesLeftOnWatch;
        // Counted as a failed activity once the hub's call has returned: the error dialog is modal.
        QMetaObject::invokeMethod(
            this, [this] { countFailedActivity(); }, Qt::QueuedConnection);
        return false;
    }
    if (!iPreferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences => Cant export workout"));
        return true;
    }
    iExportsInFlight.append({key, false, {}});
    emit exportWorkout(iPreferences->getData(), aContents, QString());
    return true;
}

void WatchMainWindow::exportKeptActivities()
{
    const char* where = "WatchMainWindow::exportKeptActivities";
    if (iKeptActivitiesExported || !iPreferences)
        return;
    iKeptActivitiesExported = true;
    for (const unsigned long key : keptActivities()->keys(muidText()))
    {
        const bool inFlight = std::any_of(iExportsInFlight.cbegin(), iExportsInFlight.cend(),
                                          [key](const ExportInFlight& aExport) { return aExport.key == key; });
        if (inFlight)
            continue;
        QByteArray activity;
        if (!keptActivities()->read(key, activity))
        {
            Logger::LogError(0, where, QStringLiteral("Cannot read kept activity %1").arg(key));
            continue;
        }
        PreferenceData preferences = iPreferences->getData();
        const QStringList exporters = keptActivities()->exporters(key);
        if (exporters.isEmpty())
        {
            Logger::LogInformation(where,
                                   QStringLiteral("Export kept %1 again").arg(KeptActivities::describe(activity)));
        }
        else
        {
            // Only what failed: the others have it already.
            RetryCopy::restrictTo(preferences, exporters);
            Logger::LogInformation(where,
                                   QStringLiteral("Export kept %1 again to %2")
                                       .arg(KeptActivities::describe(activity), exporters.join(QLatin1Char(','))));
        }
        iExportsInFlight.append({key, true, {}});
        emit exportWorkout(preferences, activity, QString());
    }
}

void WatchMainWindow::onExportsLeftToDo(const QStringList& aExporters)
{
    // Comes just before the failure it belongs to, which answers the oldest export in flight.
    if (!iExportsInFlight.isEmpty())
        iExportsInFlight.first().leftToDo = aExporters;
}

bool WatchMainWindow::exportAnswered()
{
    const char* where = "WatchMainWindow::exportAnswered";
    if (iExportsInFlight.isEmpty())
        return false;
    const ExportInFlight answered = iExportsInFlight.takeFirst();
    if (answered.leftToDo.isEmpty())
    {
        keptActivities()->drop(answered.key);
        return answered.again;
    }
    // Safe nowhere else: kept for the user and for a later window.
    QString failure;
    if (!keptActivities()->setExporters(answered.key, answered.leftToDo, &failure))
        Logger::LogError(0, where, failure);
    Logger::LogInformation(where, QStringLiteral("Kept activity %1 for a later export to %2")
                                      .arg(answered.key)
                                      .arg(answered.leftToDo.join(QLatin1Char(','))));
    if (!answered.again)
        ++iActivitiesKeptForLater;
    return answered.again;
}

void WatchMainWindow::countFailedActivity()
{
    ++iActivityErrors;
    takeOneActivity();
    if (iActivitiesLeft == 0)
        runErrorDialogStep();
}

void WatchMainWindow::SetActivityCount(int aCount)
{
    Logger::LogInformation("WatchMainWindow::SetActivityCount", QStringLiteral("%1 activties to process").arg(aCount));
    iActivitiesLeft = aCount;
    iActivityTotal = aCount;
}

void WatchMainWindow::AdjustActivityCount(int aDelta)
{
    Logger::LogInformation("WatchMainWindow::AdjustActivityCount", QStringLiteral("Cur %1 adjust %2").arg(iActivitiesLeft).arg(aDelta));
    iActivitiesLeft = std::max(0, iActivitiesLeft + aDelta);
    // Only the test for the end of the cycle: no activity was answered here.
    if (iMode == EXPORTING)
        finishActivityCycle("WatchMainWindow::onActivityProcessingComplete", true);
}

void WatchMainWindow::takeOneActivity()
{
    iActivitiesLeft = std::max(0, iActivitiesLeft - 1);
}

void WatchMainWindow::finishActivityCycle(const char* aWhere, bool aOpenResults)
{
    if (iActivitiesLeft > 0)
    {
        Logger::LogInformation(aWhere, QStringLiteral("Still exporting %1 activities").arg(iActivitiesLeft));
        return;
    }
    if (iActivityErrors != 0)
    {
        Logger::LogInformation(aWhere, QStringLiteral("%1 errors => show error dialog").arg(iActivityErrors));
        runErrorDialogStep();
        return;
    }
    if (aOpenResults)
    {
        if (!iPreferences)
        {
            Logger::LogError(0, aWhere, QStringLiteral("No preferences!"));
            return;
        }
        openLastResults();
        if (ITarrowExporter* results = lastResults())
            results->clearLastResults();
        Logger::LogInformation(aWhere, QStringLiteral("Activity processing complete"));
    }
    setToChargingMode();
    emit activityProcessingComplete(iSessionID);
}

bool WatchMainWindow::runErrorDialogStep()
{
    if (iUploadErrorDialog->isVisible())
        return true;
    const QString message = uploadErrorMessage();
    Logger::LogInformation("WatchMainWindow::runErrorDialogStep", message);
    iUploadErrorDialog->setMessage(message);
    // The watch may be unplugged while the dialog is open, and the window destroyed with it.
    QPointer<WatchMainWindow> self(this);
    const int answer = iUploadErrorDialog->exec();
    if (!self)
        return false;
    if (answer != 0)
    {
        iActivityErrors = 0;
        iActivitiesLeftOnWatch = 0;
        iActivitiesKeptForLater = 0;
        setToChargingMode();
        emit activityProcessingComplete(iSessionID);
    }
    return true;
}

QString WatchMainWindow::uploadErrorMessage() const
{
    QString message = tr("There was a problem uploading one or more activities");
    if (iActivitiesLeftOnWatch > 0)
        message += QStringLiteral("<br><br>")
                   + tr("Activities left on the watch, as they could not be kept on this computer: %1")
                         .arg(iActivitiesLeftOnWatch);
    if (iActivitiesKeptForLater > 0)
        message += QStringLiteral("<br><br>")
                   + tr("Activities kept on this computer, to be exported again when the watch next connects: %1")
                         .arg(iActivitiesKeptForLater);
    return message;
}

ITarrowExporter* WatchMainWindow::lastResults() const
{
    return iLastResults ? iLastResults : iExporter;
}

void WatchMainWindow::openLastResults()
{
    const char* where = "WatchMainWindow::onActivityProcessingComplete";
    ITarrowExporter* results = lastResults();
    if (!results)
        return;
    for (const ExporterTypes::Row* row : ExporterTypes::autoOpenRows())
    {
        if (!iPreferences->isAutoOpenEnabled(row->number))
            continue;
        const bool mmf = row->number == ExporterTypes::MAP_MY_FITNESS;
        if (mmf && ExportHelper::isMMFAccountShared(iPreferences->getData()))
            continue;
        QString result = results->getLastResult(QLatin1String(row->exportName()));
        if (result.isEmpty())
            continue;
        if (row->number == ExporterTypes::STRIDELY)
            result = SystemConfig::GetStridelyActivityUrlOverride(result, ExportRequestStridely::getWorkoutId(result));
        Logger::LogInformation(where, QString::fromLatin1(row->autoOpenLog).arg(result));
        if (row->number == ExporterTypes::KML)
            QDesktopServices::openUrl(QUrl::fromLocalFile(result));
        else
            openWebLink(where, result);
    }
}

void WatchMainWindow::openWebLink(const char* aWhere, const QString& aLink)
{
    // The link is a service's answer: the desktop would start whatever handles its scheme.
    const QUrl url(aLink, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    {
        Logger::LogError(0, aWhere, QStringLiteral("Not a web link => not opened: %1").arg(aLink));
        return;
    }
    QDesktopServices::openUrl(url);
}

// ---- Firmware dialogs and the Bluetooth-only update ----

int WatchMainWindow::firmwareReadiness(const char* aWhere)
{
    if (iFirmwareChecker->isChecking())
    {
        Logger::LogInformation(aWhere, QStringLiteral("Still checking for firmware info"));
        return FIRMWARE_NOT_READY;
    }
    if (!iFirmwareInfo.configRead)
        return showFirmwareErrorDialog() ? FIRMWARE_NOT_READY : FIRMWARE_WINDOW_GONE;
    return FIRMWARE_READY;
}

void WatchMainWindow::startFirmwareUpdate(bool aWithBluetooth)
{
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Transferring"));
    iFirmwareUpdater->startUpdate(aWithBluetooth, iConfigService, iFirmwareInfo, iDeviceInfo, nullptr);
    DisableApp();
    iMode = UPDATING;
    emit updatingWatchFirmware(iSessionID);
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

int WatchMainWindow::firmwareErrorType() const
{
    return iLastFirmwareErrorType == 0 ? NO_FIRMWARE_ERROR_REPORTED : iLastFirmwareErrorType;
}

bool WatchMainWindow::showFirmwareErrorDialog()
{
    const int type = firmwareErrorType();
    Logger::LogInformation("WatchMainWindow::showFirmwareErrorDialog", QStringLiteral("Firmware not available: %1").arg(type));
    return showMessageDialog(tr("Firmware Problem"), ErrorReportTranslation::get(type));
}

bool WatchMainWindow::showDeregistrationFirmwareErrorDialog()
{
    const QString message = ErrorReportTranslation::get(firmwareErrorType()) + QLatin1Char(' ')
                            + tr("We'll de-register your watch, but keep the settings.");
    return showMessageDialog(tr("Firmware Problem"), message);
}

void WatchMainWindow::startBleUpdateDownload()
{
    // The request starts itself and is released once it has answered.
    auto* request = new DownloadRequest(iConfigService, iFirmwareInfo.bleUrl, INetworkRequest::getRetryCountDefault(),
                                        INetworkRequest::getTimeoutSecsDefault(), QString(), QString(), false);
    connect(request, &INetworkRequest::reply, this, &WatchMainWindow::onDownloadBleUpdateReply);
}

// ---- Factory reset ----

QString WatchMainWindow::resetText(int aText)
{
    switch (aText)
    {
    case RESET_GOLF:
        return tr("Important: A factory reset removes all golf courses and settings from your watch and then reinstalls "
                  "the software. To reinstall golf courses after a reset, connect your watch to your computer and follow "
                  "the instructions to link it to a Stridely account.");
    case RESET_GOLF_FULL:
        return tr("Important: A factory reset removes all golf courses and settings from your watch and then reinstalls "
                  "the software. To reinstall golf courses after a reset, connect your watch to your computer and follow "
                  "the instructions to link it to a Stridely account. If you don't want to do a factory reset now, "
                  "select Cancel and then select Update instead.");
    case RESET_MUSIC:
        return tr("This will remove all personal data and settings from your watch. Your playlists will stay where they are.");
    case RESET_DATA:
        return tr("This will remove all personal data and settings from your watch. This action cannot be undone");
    default:
        return tr("This will remove all data from your watch and re-install the software. To keep your settings and "
                  "preferences, cancel and choose update");
    }
}

bool WatchMainWindow::confirmReset(QString aTitle, QString aMessage)
{
    return runMessageDialog(aTitle, aMessage, tr("Cancel")) == 1;
}

void WatchMainWindow::startWatchReset()
{
    const char* where = "WatchMainWindow::startWatchReset";
    Logger::LogEntry(where);
    if (iFactoryReset || !iConfigService)
        return;
    // Without the firmware files the watch could not be reinstalled after the format.
    if (firmwareReadiness(where) != FIRMWARE_READY)
        return;
    iFactoryReset = true;
    emit preserveConfigUrl(iSessionID, iConfigService->getConfigUrl());
    // The watch forgets its preferences; nothing uses these any more.
    releasePreferences();
    Logger::LogInformation(where, QStringLiteral("Format the watch - mass storage: %1").arg(QStringLiteral("NO")));
    setPage(page_transferring);
    ui->label_statusName->setText(tr("Formatting"));
    if (iTether)
        iTether->onFormat(iSessionID);
    iSpinnerTimer->start(100);
    ui->progressBar->hide();
    DisableApp();
    emit updatingWatchFirmware(iSessionID);
}

// ---- Error reports ----

int WatchMainWindow::adjustedErrorType(int aErrorType, const QString& aDetails) const
{
    int type = aErrorType;
    // The manifest and course-summary errors have golf types of their own.
    if (iDeviceInfo.isGolfDevice() && type >= 18 && type <= 20)
        type += 3;
    if (ExportHelper::isAuthenicationErrorReport(aDetails))
    {
        switch (type)
        {
        case 11:
            return 94;
        case 13:
            return 95;
        case 15:
            return 96;
        case 21:
            return 97;
        default:
            break;
        }
    }
    return type;
}

// The manifest and course-summary hand-overs of the tray controller, in their least form until the
// window's golf work takes them.

void WatchMainWindow::HandleManifestUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleManifestUpload", QString::number(aBytes.size()));
}

void WatchMainWindow::HandleCourseSummaryUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleCourseSummaryUpload", QString::number(aBytes.size()));
}
