#include "WatchMainWindow.h"

#include "TarrowExporterItem.h"
#include "ui_WatchMainWindow.h"

#include "OstrelUI/MessageDialog.h"
#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/Tether.h"

#include <QIcon>
#include <QMovie>
#include <QPixmap>
#include <QRegExpValidator>
#include <QThread>
#include <QTimer>

namespace
{
const int STRIDELY_EXPORTER = 9;
const int MMF_EXPORTER = 0;
const int TRAINING_PEAKS_EXPORTER = 3;
const int FIRST_FILE_FORMAT = 10;
const int WATCH_NAME_MAX_LENGTH = 17;
const int ACCOUNT_SPINNER_SIZE = 22;
const QString ACCOUNT_SPINNER = QStringLiteral(":/Music/ic-ref-gr-spin-220.gif");
const QString ARROW_DOWN = QStringLiteral(":/resources/general icons/ARROWDOWN.png");
const QString ARROW_UP = QStringLiteral(":/resources/general icons/ARROWUP.png");
const QString PREFERENCES_FILE = QStringLiteral("0x00F20000");

void logEntry(const char* aWhere)
{
    Logger::LogInformation(aWhere, QString());
}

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
    iUploadErrorDialog->setMessage(tr("There was a problem uploading one or more activities"));
    iUploadErrorDialog->setButtons(true, false);

    logEntry("WatchMainWindow::WatchMainWindow");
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
    addExportItem(STRIDELY_EXPORTER);

    makeMusicManager(aStorageMapping);
    connectComponents(aStorageMapping);
    startExporterThread();

    iFullHeight = maximumSize().height();
}

WatchMainWindow::~WatchMainWindow()
{
    logEntry("WatchMainWindow::~WatchMainWindow");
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
    logEntry("WatchMainWindow::~WatchMainWindow");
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
        connect(iExporter, &QueuedTarrowExporter::errorProcessingActivity, this,
                &WatchMainWindow::onErrorProcessingActivity);
        connect(this, &WatchMainWindow::exportWorkout, iExporter, &QueuedTarrowExporter::onExportWorkout);
        connect(this, &WatchMainWindow::watchConfigured, iExporter, &QueuedTarrowExporter::onSetConfigService);
        connect(this, &WatchMainWindow::sendAnonymousData, iExporter, &QueuedTarrowExporter::onSendAnonymousData);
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

void WatchMainWindow::setProgressBar(int aDone, int aTotal)
{
    Logger::LogInformation("WatchMainWindow::setProgressBar", QStringLiteral("%1 of %2").arg(aDone).arg(aTotal));
}

bool WatchMainWindow::isManifestUploadActive() const
{
    return iManifestUploader != nullptr && iManifestUploader->isUploadActive();
}

bool WatchMainWindow::isCourseSummaryUploadActive() const
{
    return iCourseSummaryUploader != nullptr && iCourseSummaryUploader->isUploadActive();
}

void WatchMainWindow::setToExportingMode()
{
    logEntry("WatchMainWindow::setToExportingMode");
}

void WatchMainWindow::setToConfigProblemMode(const ConfigService* aService)
{
    Q_UNUSED(aService);
    logEntry("WatchMainWindow::setToConfigProblemMode");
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
    logEntry("WatchMainWindow::DisableApp");
    ui->tab0Container->setEnabled(iMode == PROBLEM);
    ui->stackedWidget_export->setEnabled(false);
}

void WatchMainWindow::EnableApp()
{
    logEntry("WatchMainWindow::EnableApp");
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

void WatchMainWindow::minimizeWindow()
{
    logEntry("WatchMainWindow::minimizeWindow");
    resize(minimumWidth(), minimumHeight());
    ui->pushButton_expandCollapseToggle->setIcon(QIcon(ARROW_DOWN));
}

void WatchMainWindow::maximizeWindow()
{
    logEntry("WatchMainWindow::maximizeWindow");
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
    logEntry("WatchMainWindow::addExportItem");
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
        const bool signsIn = aExporterType != TRAINING_PEAKS_EXPORTER && aExporterType < FIRST_FILE_FORMAT;
        if (signsIn && row)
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
    if (aExporterType == MMF_EXPORTER && iPreferences->GetMMFUserId().isEmpty())
        RetrieveMMFSettings();
}

void WatchMainWindow::WriteUserPreferences()
{
    const char* where = "WatchMainWindow::WriteUserPreferences";
    logEntry(where);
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
    logEntry("WatchMainWindow::RetrieveMMFSettings");
    WriteUserPreferences();
    updateRetryUploaderDevice();
}

// Slots whose behaviour comes with later work log their entry so far. Those that carry a
// session id answer only their own watch, as every window receives the same broadcasts.

void WatchMainWindow::onUpdatedUserPrefs(SessionID aID, QByteArray aPrefsFile)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aPrefsFile);
    logEntry("WatchMainWindow::onUpdatedUserPrefs");
}

void WatchMainWindow::onConfigServiceReply(bool aOk)
{
    Q_UNUSED(aOk);
    logEntry("WatchMainWindow::onConfigServiceReply");
}

void WatchMainWindow::onConfigServiceUploadError(QString aError)
{
    Logger::LogError(0, "WatchMainWindow::onConfigServiceUploadError", aError);
}

void WatchMainWindow::onUsageDataSent(int aResult)
{
    Q_UNUSED(aResult);
    logEntry("WatchMainWindow::onUsageDataSent");
}

void WatchMainWindow::onPopulateExportersSent(int aResult)
{
    Q_UNUSED(aResult);
    logEntry("WatchMainWindow::onPopulateExportersSent");
}

void WatchMainWindow::onRotateWatchSpinner()
{
    logEntry("WatchMainWindow::onRotateWatchSpinner");
}

void WatchMainWindow::onUploaderProgress(QString aFileId)
{
    Q_UNUSED(aFileId);
    logEntry("WatchMainWindow::onUploaderProgress");
}

void WatchMainWindow::onExpandCollapseSettings()
{
    logEntry("WatchMainWindow::onExpandCollapseSettings");
}

void WatchMainWindow::onHandleWatchSettings(SessionID aID, SessionSettings aSettings)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aSettings);
    logEntry("WatchMainWindow::onHandleWatchSettings");
}

void WatchMainWindow::onGetBatteryInfo()
{
    logEntry("WatchMainWindow::onGetBatteryInfo");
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
    Q_UNUSED(aErrorType);
    Q_UNUSED(aDetails);
    logEntry("WatchMainWindow::onErrorReport");
}

void WatchMainWindow::onActivityProcessingComplete()
{
    logEntry("WatchMainWindow::onActivityProcessingComplete");
}

void WatchMainWindow::onSkipWorkouts(SessionID aID, int aCount)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aCount);
    logEntry("WatchMainWindow::onSkipWorkouts");
}

void WatchMainWindow::onErrorProcessingActivity(QString name, QString result)
{
    Q_UNUSED(name);
    Q_UNUSED(result);
    logEntry("WatchMainWindow::onErrorProcessingActivity");
}

void WatchMainWindow::onWorkoutExported(bool aAllWorked)
{
    Q_UNUSED(aAllWorked);
    logEntry("WatchMainWindow::onWorkoutExported");
}

void WatchMainWindow::onUploaderResult(SessionID aID, Uploader::Result aResult)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aResult);
    logEntry("WatchMainWindow::onUploaderResult");
}

void WatchMainWindow::onQueuedUploadResult(QueuedUploader::Result aResult)
{
    Q_UNUSED(aResult);
    logEntry("WatchMainWindow::onQueuedUploadResult");
}

void WatchMainWindow::onResetWatchSettings()
{
    logEntry("WatchMainWindow::onResetWatchSettings");
}

void WatchMainWindow::onShowWebPage(QString aURL)
{
    logEntry("WatchMainWindow::onShowWebPage");
    emit showWebPage(aURL);
}

void WatchMainWindow::onOpenActivityFolder()
{
    logEntry("WatchMainWindow::onOpenActivityFolder");
}

void WatchMainWindow::onPerformWatchUpdate()
{
    logEntry("WatchMainWindow::onPerformWatchUpdate");
}

void WatchMainWindow::onFirmwareUpdateError(SessionID aID, SessionError aError)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aError);
    logEntry("WatchMainWindow::onFirmwareUpdateError");
}

void WatchMainWindow::onCheckedFirmware(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aFwInfo)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aFwInfo);
    logEntry("WatchMainWindow::onCheckedFirmware");
}

void WatchMainWindow::onFirmwareUpdated(SessionID aID, int aResult)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aResult);
    logEntry("WatchMainWindow::onFirmwareUpdated");
}

void WatchMainWindow::onFirmwareDownloadError(SessionID aID, QString aErrorStr)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aErrorStr);
    logEntry("WatchMainWindow::onFirmwareDownloadError");
}

void WatchMainWindow::onShowWatchReleaseNotes()
{
    logEntry("WatchMainWindow::onShowWatchReleaseNotes");
}

void WatchMainWindow::onDownloadBleUpdateReply()
{
    logEntry("WatchMainWindow::onDownloadBleUpdateReply");
}

void WatchMainWindow::onWrittenBleUpdate(SessionID aID, QString aFileId)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aFileId);
    logEntry("WatchMainWindow::onWrittenBleUpdate");
}

void WatchMainWindow::onResetWatch()
{
    logEntry("WatchMainWindow::onResetWatch");
}

void WatchMainWindow::onFormatInternalVolume()
{
    logEntry("WatchMainWindow::onFormatInternalVolume");
}

void WatchMainWindow::onPerformForcedReset()
{
    logEntry("WatchMainWindow::onPerformForcedReset");
}

void WatchMainWindow::onPerformFullReset()
{
    logEntry("WatchMainWindow::onPerformFullReset");
}

void WatchMainWindow::onFormatComplete(SessionID aID)
{
    if (aID != iSessionID)
        return;
    logEntry("WatchMainWindow::onFormatComplete");
}

void WatchMainWindow::onRebootWatch()
{
    logEntry("WatchMainWindow::onRebootWatch");
}

void WatchMainWindow::onFormatMassStorage()
{
    logEntry("WatchMainWindow::onFormatMassStorage");
}

void WatchMainWindow::onFormatMassStorageComplete(bool aOk)
{
    Q_UNUSED(aOk);
    logEntry("WatchMainWindow::onFormatMassStorageComplete");
}

// The manifest and course-summary slots hear only this window's own uploaders.

void WatchMainWindow::onManifestProcessed(SessionID aID, bool ok)
{
    Q_UNUSED(aID);
    Q_UNUSED(ok);
    logEntry("WatchMainWindow::onManifestProcessed");
}

void WatchMainWindow::onManifestUploadError(SessionID aID, QString aError)
{
    Q_UNUSED(aID);
    Q_UNUSED(aError);
    logEntry("WatchMainWindow::onManifestUploadError");
}

void WatchMainWindow::onManifestDownloadError(SessionID aID, QString aError)
{
    Q_UNUSED(aID);
    Q_UNUSED(aError);
    logEntry("WatchMainWindow::onManifestDownloadError");
}

void WatchMainWindow::onCourseSummaryProgress(SessionID aID, int aDownloadCount)
{
    Q_UNUSED(aID);
    Q_UNUSED(aDownloadCount);
    logEntry("WatchMainWindow::onCourseSummaryProgress");
}

void WatchMainWindow::onCourseSummaryProcessed(SessionID aID, bool ok)
{
    Q_UNUSED(aID);
    Q_UNUSED(ok);
    logEntry("WatchMainWindow::onCourseSummaryProcessed");
}

void WatchMainWindow::onCourseSummaryUploadError(SessionID aID, QString aError)
{
    Q_UNUSED(aID);
    Q_UNUSED(aError);
    logEntry("WatchMainWindow::onCourseSummaryUploadError");
}

void WatchMainWindow::onGolfFixMaps()
{
    logEntry("WatchMainWindow::onGolfFixMaps");
}

void WatchMainWindow::onGolfFixCourseIndex()
{
    logEntry("WatchMainWindow::onGolfFixCourseIndex");
}

void WatchMainWindow::onGolfGlobalUpdate()
{
    logEntry("WatchMainWindow::onGolfGlobalUpdate");
}

void WatchMainWindow::onGolfPayloadsState(SessionID aID, int aState)
{
    Q_UNUSED(aID);
    Q_UNUSED(aState);
    logEntry("WatchMainWindow::onGolfPayloadsState");
}

void WatchMainWindow::onGolfPayloads(SessionID aID, CourseSummaryUploader::GolfMapFiles aPayloads)
{
    Q_UNUSED(aID);
    Q_UNUSED(aPayloads);
    logEntry("WatchMainWindow::onGolfPayloads");
}

void WatchMainWindow::onGolfPayloadsProcessed(SessionID aID, bool ok)
{
    Q_UNUSED(aID);
    Q_UNUSED(ok);
    logEntry("WatchMainWindow::onGolfPayloadsProcessed");
}

void WatchMainWindow::onJoinQueltoStridely()
{
    logEntry("WatchMainWindow::onJoinQueltoStridely");
}

void WatchMainWindow::onStridelyURL()
{
    logEntry("WatchMainWindow::onStridelyURL");
}

void WatchMainWindow::onUpdateWatchSettings(SessionID aID, UserProfile aProfile)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aProfile);
    logEntry("WatchMainWindow::onUpdateWatchSettings");
}

void WatchMainWindow::onSaveStridelyTokens(SessionID aID, QString& aToken, QString& aSecret)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aToken);
    Q_UNUSED(aSecret);
    logEntry("WatchMainWindow::onSaveStridelyTokens");
}

void WatchMainWindow::onStridelyRegistrationComplete(SessionID aID)
{
    if (aID != iSessionID)
        return;
    logEntry("WatchMainWindow::onStridelyRegistrationComplete");
}

void WatchMainWindow::onStridelyRegistrationError(SessionID aID)
{
    if (aID != iSessionID)
        return;
    logEntry("WatchMainWindow::onStridelyRegistrationError");
}

void WatchMainWindow::onStridelyRegistrationCancelled(SessionID aID)
{
    if (aID != iSessionID)
        return;
    logEntry("WatchMainWindow::onStridelyRegistrationCancelled");
}

void WatchMainWindow::onCancelStridelyRegistration()
{
    logEntry("WatchMainWindow::onCancelStridelyRegistration");
}

void WatchMainWindow::onOpenStridelyURL()
{
    logEntry("WatchMainWindow::onOpenStridelyURL");
}

void WatchMainWindow::onStridelySettingsRetrieved(SessionID aID, UserProfile aProfile, QString aEmail)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aProfile);
    Q_UNUSED(aEmail);
    logEntry("WatchMainWindow::onStridelySettingsRetrieved");
}

void WatchMainWindow::onStridelySettingsFailure(SessionID aSessionID)
{
    if (aSessionID != iSessionID)
        return;
    logEntry("WatchMainWindow::onStridelySettingsFailure");
}

void WatchMainWindow::onStridelySettingsMissing(SessionID aSessionID)
{
    if (aSessionID != iSessionID)
        return;
    logEntry("WatchMainWindow::onStridelySettingsMissing");
}

void WatchMainWindow::onMMFSettingsFailure(SessionID aSessionID)
{
    if (aSessionID != iSessionID)
        return;
    logEntry("WatchMainWindow::onMMFSettingsFailure");
}

void WatchMainWindow::onMMFSettingsRetrieved(SessionID aID, QString aUserId)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aUserId);
    logEntry("WatchMainWindow::onMMFSettingsRetrieved");
}

void WatchMainWindow::onGotCustomUrl()
{
    logEntry("WatchMainWindow::onGotCustomUrl");
}

void WatchMainWindow::onCancelCustomUrl()
{
    logEntry("WatchMainWindow::onCancelCustomUrl");
}

void WatchMainWindow::onRenameWatch()
{
    logEntry("WatchMainWindow::onRenameWatch");
}

void WatchMainWindow::onPerformResetConfigUrl()
{
    logEntry("WatchMainWindow::onPerformResetConfigUrl");
}

void WatchMainWindow::onDeregistrationError(SessionID aID, QString aErrorStr)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aErrorStr);
    logEntry("WatchMainWindow::onDeregistrationError");
}

void WatchMainWindow::onDeregistrationComplete(SessionID aID, int aResult)
{
    if (aID != iSessionID)
        return;
    Q_UNUSED(aResult);
    logEntry("WatchMainWindow::onDeregistrationComplete");
}

void WatchMainWindow::onReRegisterConfigServiceReply(bool aOk)
{
    Q_UNUSED(aOk);
    logEntry("WatchMainWindow::onReRegisterConfigServiceReply");
}

void WatchMainWindow::onReRegisterConfigServiceUploadError(QString aError)
{
    Q_UNUSED(aError);
    logEntry("WatchMainWindow::onReRegisterConfigServiceUploadError");
}

void WatchMainWindow::onPushButtonSupportClicked()
{
    logEntry("WatchMainWindow::onPushButtonSupportClicked");
}

void WatchMainWindow::onAnonymousTabClicked()
{
    logEntry("WatchMainWindow::onAnonymousTabClicked");
}

void WatchMainWindow::onMoreInforAnonUploads()
{
    logEntry("WatchMainWindow::onMoreInforAnonUploads");
}

void WatchMainWindow::onOpenWebExporters()
{
    logEntry("WatchMainWindow::onOpenWebExporters");
}

void WatchMainWindow::onShowExportList()
{
    logEntry("WatchMainWindow::onShowExportList");
}

void WatchMainWindow::onAddExporter(int aExporterType)
{
    logEntry("WatchMainWindow::onAddExporter");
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
    logEntry("WatchMainWindow::onRetrievedTokens");
}

void WatchMainWindow::onErrorRetrievingTokens(int aExporterType)
{
    Q_UNUSED(aExporterType);
    logEntry("WatchMainWindow::onErrorRetrievingTokens");
}

void WatchMainWindow::onRegisteredDeviceEndomondo(QString aDeviceId)
{
    Q_UNUSED(aDeviceId);
    logEntry("WatchMainWindow::onRegisteredDeviceEndomondo");
}

void WatchMainWindow::onRegisterDeviceEndomondoError(QString aErrStr)
{
    Q_UNUSED(aErrStr);
    logEntry("WatchMainWindow::onRegisterDeviceEndomondoError");
}

// The tray controller's calls, in their least form.

void WatchMainWindow::watchConnected(bool aRecoveryMode)
{
    Logger::LogInformation("WatchMainWindow::watchConnected", aRecoveryMode ? QStringLiteral("RECOVERY") : QString());
    iRecoveryMode = aRecoveryMode;
    setPage(page_transferring);
}

void WatchMainWindow::setDeviceInfo(const FitnessDeviceInfo& aInfo)
{
    logEntry("WatchMainWindow::setDeviceInfo");
    iDeviceInfo = aInfo;
}

void WatchMainWindow::WaitingOnConfig()
{
    Logger::LogInformation("WatchMainWindow::WaitingOnConfig", QStringLiteral("Connecting => Waiting on config"));
    setPage(page_getting_config);
}

void WatchMainWindow::setRetryUploader(RetryUploader* aRetryUploader)
{
    Logger::LogInformation("WatchMainWindow::setRetryUploader", aRetryUploader != nullptr ? QStringLiteral("set") : QStringLiteral("none"));
    iRetryUploader = aRetryUploader;
    updateRetryUploaderDevice();
}

bool WatchMainWindow::isIdle() const { return !isBusyPage(ui->stackedWidget->currentIndex()); }

void WatchMainWindow::setWatchTimedout()
{
    logEntry("WatchMainWindow::setWatchTimedout");
    iMode = TIMEDOUT;
    setPage(page_watchError);
}

void WatchMainWindow::setToChargingMode()
{
    logEntry("WatchMainWindow::setToChargingMode");
    iMode = CHARGING;
    setPage(page_ready);
}

void WatchMainWindow::SetActivityCount(int aCount)
{
    Logger::LogInformation("WatchMainWindow::SetActivityCount", QStringLiteral("%1 activties to process").arg(aCount));
    iActivityTotal = aCount;
}

void WatchMainWindow::SetStepFileCount(int aCount)
{
    Logger::LogInformation("WatchMainWindow::SetStepFileCount", QString::number(aCount));
    iStepFileTotal = aCount;
}

void WatchMainWindow::AdjustActivityCount(int aChange)
{
    Logger::LogInformation("WatchMainWindow::AdjustActivityCount", QStringLiteral("Cur %1 adjust %2").arg(iActivitiesLeft).arg(aChange));
    iActivitiesLeft += aChange;
}

void WatchMainWindow::GotWorkoutFile(QString aId, QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::GotWorkoutFile", QStringLiteral("%1 %2 bytes").arg(aId).arg(aBytes.size()));
}

void WatchMainWindow::GotStepFile(QString aId, QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::GotStepFile", QStringLiteral("%1 %2 bytes").arg(aId).arg(aBytes.size()));
}

void WatchMainWindow::GotLifeQFile(QString aId, QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::GotLifeQFile", QStringLiteral("%1 %2 bytes").arg(aId).arg(aBytes.size()));
}

void WatchMainWindow::HandleActivityUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleActivityUpload", QString::number(aBytes.size()));
}

void WatchMainWindow::HandleManifestUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleManifestUpload", QString::number(aBytes.size()));
}

void WatchMainWindow::HandleCourseSummaryUpload(QByteArray aBytes)
{
    Logger::LogInformation("WatchMainWindow::HandleCourseSummaryUpload", QString::number(aBytes.size()));
}
