// The watch window: its construction, wiring and teardown, the operations its parts share, the
// status pages and modes, and the forwarding of the watch's files, upload answers, error reports
// and transfer progress to its helpers. Its configuration and settings panel, and its firmware and
// reset work, are in WatchMainWindowConfiguration.cpp and WatchMainWindowFirmware.cpp; its golf
// work in WatchMainWindowGolf.cpp, its rename and re-registration in WatchMainWindowRename.cpp;
// the account, help and links in WatchMainWindowAccount.cpp; adding exporters (the chooser,
// sign-in outcomes) in WatchMainWindowExporters.cpp.
#include "WatchMainWindow.h"

#include "ExporterTypes.h"
#include "TarrowExporters.h"
#include "WatchWindow/ReleaseObject.h"
#include "WatchWindow/ShellFileOutlets.h"
#include "WatchWindow/TransferEstimate.h"
#include "WatchWindow/WatchAccount.h"
#include "WatchWindow/WatchErrorReports.h"
#include "WatchWindow/WatchFileRoad.h"
#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"
#include "WatchWindow/WatchMusicTab.h"
#include "WatchWindow/WatchPageRules.h"
#include "ui_WatchMainWindow.h"

#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "OstrelUI/MessageDialog.h"
#include "Outbound/Road/ExportHelper.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorReportTranslation.h"
#include "TarrowCore/ErrorReportTypeInfo.h"
#include "TarrowCore/Preferences.h"
#include "TarrowCore/TarrowIni.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GolfPayloadsHandler.h"
#include "TarrowServices/ManifestUploader.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QMovie>
#include <QPixmap>
#include <QRegExpValidator>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace
{
// Also the editor's maximum length: together with the validator, a name is at most 17 of the
// allowed characters.
const int WATCH_NAME_MAX_LENGTH = 17;
// The account spinner GIF is scaled to a 22 by 22 square.
const int ACCOUNT_SPINNER_SIZE = 22;
const QString ACCOUNT_SPINNER = QStringLiteral(":/Music/ic-ref-gr-spin-220.gif");
const QString ARROW_DOWN = QStringLiteral(":/resources/general icons/ARROWDOWN.png");
const QString ARROW_UP = QStringLiteral(":/resources/general icons/ARROWUP.png");
// The transfer spinner shows 8 frames at 100 ms each, so one turn takes 0.8 s.
const int SPINNER_INTERVAL_MS = 100;
const int SPINNER_FRAMES = 8;
// The resolution estimate is never sooner than this.
const int MIN_RESOLUTION_SECS = 300;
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
    // Made before connectWidgets, which connects its timeout.
    iSpinnerTimer = new QTimer(this);
    // The helpers are made before setupUi and all work on the shared watch record iWatch; the file
    // road reaches the shell through the file outlets made in the initialiser list.
    iFirmware = new WatchFirmwareFlow(iWatch, iTether, this);
    iGolf = new WatchGolfWork(iWatch, aManifestUploader, aCourseSummaryUploader, iTether, this);
    iDeregistrationHandler = new DeregistrationHandler(iWatch.session, iTether, this);
    iFileRoad = new WatchFileRoad(iWatch, iFileOutlets.get(), this);
    iFileRoad->setLastResults(iExporter);
    iErrorReports = new WatchErrorReports(iWatch, this);
    iAccount = new WatchAccount(iWatch, this);

    ui->setupUi(this);

    // Accepts letters, digits, hyphen, underscore, space and apostrophe: "Run 5'K" passes, while
    // "Run/5" is refused at the keyboard.
    ui->lineEdit_settings_watchName->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[-a-zA-Z0-9_ ']+"), Qt::CaseSensitive, QRegExp::RegExp), this));
    ui->pushButton_stridelyLink->setEnabled(false);
    // Goes through setPage, so it also emits WatchWindowState for the empty page.
    setPage(page_null);
    ui->pushButton_expandCollapse->setEnabled(false);
    ui->pushButton_expandCollapseToggle->setEnabled(false);
    ui->label_timeRemain->hide();

    // The dialog's parent is the top-level window; runErrorDialogStep replaces its message before
    // each showing.
    iUploadErrorDialog = new MessageDialog(window());
    iUploadErrorDialog->setTitle(tr("Activity Error"));
    iUploadErrorDialog->setMessage(iFileRoad->uploadErrorMessage());
    iUploadErrorDialog->setButtons(true, false);

    Logger::LogEntry("WatchMainWindow::WatchMainWindow");
    // The window starts collapsed, at minimum height with the down arrow on the toggle.
    minimizeWindow();
    ui->lineEdit_settings_watchName->setMaxLength(WATCH_NAME_MAX_LENGTH);

    connectWidgets();

    ui->label_serverFlag->setPixmap(QPixmap(QStringLiteral(":/serverFlags/resources/serverFlags/production.png")));
    ui->watchTabs->setCurrentIndex(0);
    // State 0 shows the account panel on its stack page 1, with no spinner.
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

    // Until a mode enables them, only PROBLEM mode leaves the first tab usable, and the export
    // list is off.
    DisableApp();
    // Every window starts with a Stridely row in its export list.
    addExportItem(ExporterTypes::STRIDELY);

    // The music manager and its thread exist before connectComponents, and the exporter moves to
    // its thread only after its signals are connected; automatic connections pick queued delivery
    // when emitted, so they cross the threads.
    makeMusicManager(aStorageMapping);
    connectComponents(aStorageMapping);
    startExporterThread();

    // The form's maximum height, read after setupUi, is the expanded height that the problem modes
    // restore with setMaximumHeight.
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
    releaseObject(iDeregistrationHandler);

    // When the music thread is not running, the manager and the thread are deleted here at once.
    // Otherwise the manager is deleted on its own thread, and the chain made in makeMusicManager
    // quits and deletes the thread.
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
    // Both pointers are dropped either way; the running thread deletes itself.
    iMusicManager = nullptr;
    iMusicThread = nullptr;

    // The exporter has a copy of its own of the configuration service.
    releaseObject(iWatch.configService);
    releaseObject(iReRegisterConfigService);

    // Null when no chooser was made; deleting null does nothing.
    delete iExporterChooser;

    if (iBatteryTimer)
        iBatteryTimer->stop();
    if (iSpinnerTimer)
        iSpinnerTimer->stop();

    if (iWatch.preferences)
        iWatch.preferences->deleteLater();

    // A child of this window deleted early; Qt removes it from the children, so it is not deleted
    // a second time.
    delete iAccountSpinner;
    delete ui;
    ui = nullptr;
    Logger::LogEntry("WatchMainWindow::~WatchMainWindow");
}

void WatchMainWindow::connectWidgets()
{
    connect(iSpinnerTimer, &QTimer::timeout, this, &WatchMainWindow::onRotateWatchSpinner);
    connect(ui->pushButton_factoryResetRequest, &QPushButton::clicked, this, &WatchMainWindow::onResetWatch);
    // Both update buttons, both join buttons and both expand buttons each share one slot.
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
    // A volume already mapped to this watch is handed over by a direct call while the manager
    // still lives on this thread.
    if (aStorageMapping && aStorageMapping->getStorageForDevice(iWatch.muid(), volume))
        iMusicManager->onStorageAdded(volume);
    iMusicThread = new QThread();
    // From here on the manager's slots run on the music thread. The thread is not started here;
    // onStart runs once it is.
    iMusicManager->moveToThread(iMusicThread);
    // Manager destroyed, thread quits, finished deletes the thread: the thread never needs
    // deleting by hand while it runs.
    connect(iMusicManager, &QObject::destroyed, iMusicThread, &QThread::quit);
    connect(iMusicThread, &QThread::finished, iMusicThread, &QObject::deleteLater);

    // Without a storage mapping the manager gets no volumes at all, neither the initial one nor
    // later ones.
    if (aStorageMapping)
    {
        connect(aStorageMapping, &DeviceStorageMapping::storageAdded, iMusicManager, &MusicManager::onStorageAdded);
        connect(aStorageMapping, &DeviceStorageMapping::storageRemoved, iMusicManager, &MusicManager::onStorageRemoved);
    }
    // Eject and format requests go out as signals, so they run on the music thread; formatDone
    // comes back to this window.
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
    // The two golf uploaders are optional, while the payloads handler, the firmware checker and
    // updater and the deregistration handler are connected unconditionally.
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
    // The road's exportWorkout is forwarded as this window's own signal, which reaches the
    // exporter's thread when there is an exporter.
    connect(iFileRoad, &WatchFileRoad::exportWorkout, this, &WatchMainWindow::exportWorkout);
    connect(iErrorReports, &WatchErrorReports::sendAnonymousData, this, &WatchMainWindow::sendAnonymousData);
    connect(iFileRoad, &WatchFileRoad::uploadErrorsToShow, this, &WatchMainWindow::runErrorDialogStep);
    connect(iFileRoad, &WatchFileRoad::cycleDone, this, &WatchMainWindow::endActivityCycle);
    // Without an exporter nothing is exported, and kept activities are never handed on at
    // configuration.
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
    // The thread has no parent and deletes itself once the exporter is gone; it starts at once
    // with this thread's priority.
    auto* thread = new QThread();
    iExporter->moveToThread(thread);
    connect(iExporter, &QObject::destroyed, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

MusicManager* WatchMainWindow::musicManager() const { return iMusicManager; }

void WatchMainWindow::ConfigureMusicUI()
{
    Logger::LogInformation("WatchMainWindow::ConfigureMusicUI", QString());
    // The music watch is recorded as seen before the tab is installed.
    SystemConfig::SetSeenMusicWatch();
    WatchMusicTab::install(ui->watchTabs, tr("MUSIC"), iMusicManager);
    // A direct call: the manager sends the page its state from its own thread once that runs.
    if (iMusicManager)
        iMusicManager->connectedView();
}

void WatchMainWindow::setUserName(QString aName)
{
    Logger::LogInformation("WatchMainWindow::setUserName", aName);
    // Example: " Run " is shown and edited as "Run".
    const QString shown = aName.trimmed();
    ui->label_watchName->setText(shown);
    ui->lineEdit_settings_watchName->setText(shown);
}

void WatchMainWindow::setStatusText(QString aText) { ui->label_statusName->setText(aText); }

void WatchMainWindow::releasePreferences()
{
    if (!iWatch.preferences)
        return;
    // Nulled after release, so the destructor does not queue the preferences for deletion a second
    // time.
    releaseObject(iWatch.preferences);
    iWatch.preferences = nullptr;
}

void WatchMainWindow::DisableApp()
{
    Logger::LogEntry("WatchMainWindow::DisableApp");
    // Only PROBLEM mode keeps the first tab usable; the settings buttons are left as they are.
    ui->tab0Container->setEnabled(iWatch.mode == PROBLEM);
    ui->stackedWidget_export->setEnabled(false);
}

void WatchMainWindow::EnableApp()
{
    Logger::LogEntry("WatchMainWindow::EnableApp");
    ui->tab0Container->setEnabled(true);
    ui->stackedWidget_export->setEnabled(true);
    // Unlike DisableApp, this also enables both settings buttons.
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
    // State 1 hides the panel (stack page 0); state 0 shows page 1, state 2 shows page 2 with the
    // spinner, and any other value shows page 0.
    ui->stridely_account->setVisible(aState != 1);
    ui->stackedWidget_stridely_account->setCurrentIndex(aState == 0 ? 1 : aState == 2 ? 2 : 0);
    if (aState == 2)
    {
        if (!iAccountSpinner)
        {
            iAccountSpinner = new QMovie(ACCOUNT_SPINNER, QByteArray(), this);
            // A GIF whose loop count is not -1 (forever) is restarted each time it finishes, so it
            // keeps turning.
            if (iAccountSpinner->loopCount() != -1)
                connect(iAccountSpinner, &QMovie::finished, iAccountSpinner, &QMovie::start);
            iAccountSpinner->setScaledSize(QSize(ACCOUNT_SPINNER_SIZE, ACCOUNT_SPINNER_SIZE));
            ui->label_stridely_account_connect_spinner->setMovie(iAccountSpinner);
        }
        // The movie is made once and restarted on every state 2.
        iAccountSpinner->start();
    }
    else if (iAccountSpinner && iAccountSpinner->state() == QMovie::Running)
    {
        // Any state other than 2 stops a running spinner.
        iAccountSpinner->stop();
    }
}

void WatchMainWindow::setPage(int aPage)
{
    Logger::LogInformation("WatchMainWindow::setPage", QStringLiteral("Page=%1").arg(aPage));
    // With a restart pending, any page that is not busy becomes a reboot: the page is not shown
    // and no WatchWindowState is sent.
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
    // Skips the pending-restart check, so a busy flow can still show its pages; the log line
    // carries setPage's name.
    ui->stackedWidget->setCurrentIndex(aPage);
    emit WatchWindowState(iWatch.session, aPage);
}

bool WatchMainWindow::isIdle() const { return !WatchPageRules::isBusyPage(ui->stackedWidget->currentIndex()); }

int WatchMainWindow::mode() const { return iWatch.mode; }

void WatchMainWindow::SetRestartRequired()
{
    Logger::LogEntry("WatchMainWindow::SetRestartRequired");
    iRestartRequired = true;
    // Idle now means reboot now; otherwise the next setPage to a page that is not busy triggers
    // the reboot.
    if (!WatchPageRules::isBusyPage(ui->stackedWidget->currentIndex()))
        onRebootWatch();
}

bool WatchMainWindow::refusedInTimedOut(const char* aWhere) const
{
    // TIMEDOUT is kept: the problem-mode setters return early in it, while setWatchTimedout,
    // charging and exporting do not call this check.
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
    // Turns the export list off; the first tab stays on because the mode is already PROBLEM.
    DisableApp();
    ui->tab0Container->setEnabled(true);
    // Expanded to full height with the settings buttons on, unlike the course index problem, which
    // collapses the window and locks them.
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
    // No refusal check here, since this is the mode the others refuse to leave; DisableApp then
    // also disables the first tab, as the mode is not PROBLEM.
    iWatch.mode = TIMEDOUT;
    setPage(page_watchError);
    DisableApp();
}

void WatchMainWindow::setToNetworkProblemMode(QString aReason)
{
    const char* where = "WatchMainWindow::setToNetworkProblemMode";
    Logger::LogInformation(where, aReason);
    // A second report while the network page is showing is only logged, so neither setPage nor
    // EnableApp runs again.
    if (refusedInTimedOut(where) || ui->stackedWidget->currentIndex() == page_networkIssue)
        return;
    iWatch.mode = PROBLEM;
    setPage(page_networkIssue);
    setMaximumHeight(iFullHeight);
    // Unlike the other problem modes, the whole window stays enabled.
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
    // Captured once, before any substitution, so every later call fills the original "%1" and
    // never a text already filled.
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
    // The rules pick the page from whether the service reports itself unavailable, the watch's
    // address and the default address.
    const int page = WatchPageRules::configProblemPage(aService && aService->configServiceUnavailable(), url,
                                                       defaultUrl);
    if (page == page_configUnavailable)
    {
        QString text = url.isEmpty()
                           ? tr("Your watch could not be configured.")
                           : tr("Your watch could not be configured from <a href=\"%1\">here</a>.").arg(shownUrl);
        // The reason, the retry estimate and the help link are joined with single spaces.
        text += QLatin1Char(' ') + configUnavailableResolutionText(aService->configServiceRetryTime())
                + QLatin1Char(' ') + getMoreHelpLink(111);
        ui->label_configUnavailable->setText(text);
    }
    else if (page == page_configIssue)
    {
        Logger::LogInformation(where, QStringLiteral("Offer reset to: %1").arg(defaultUrl));
    }
    // setPage may turn into a reboot when a restart is pending; the label texts are set either
    // way.
    setPage(page);
    // The help link is appended after setPage; the label was refilled from the template above, so
    // repeated calls do not stack links.
    if (page == page_configFatal)
        ui->label_configFatal->setText(ui->label_configFatal->text() + getMoreHelpLink(CONFIG_SERVICE_FAILED));
    DisableApp();
    ui->tab0Container->setEnabled(true);
    // Joining the sports service is not offered while the configuration is broken.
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
    // The transfer spinner stops and will start again from its first frame.
    iSpinnerTimer->stop();
    iSpinnerFrame = 0;

    const bool updateAvailable = iFirmware->info().updateAvailable;
    // The charging page depends on whether a firmware update is available and whether the battery
    // timer is running.
    setPage(WatchPageRules::chargingPage(updateAvailable, iBatteryTimer && iBatteryTimer->isActive()));
    // An available update wins over the other force commands. UPDATE-WATCH and RESET-WATCH are not
    // removed here, while GLOBAL-UPDATE is removed before it runs, so it runs once.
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
    // A snapshot of the watch, golf, firmware and file-road state; WatchPageRules alone decides
    // the next step and the line that is logged.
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
        // While the firmware check runs, the golf preparation page shows with the transfer
        // spinner.
        startSpinner();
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
    // Ends the cycle: charging mode, then activityProcessingComplete.
    case WatchPageRules::ALL_DONE: endActivityCycle(); break;
    case WatchPageRules::STILL_EXPORTING:
        iWatch.mode = EXPORTING;
        startSpinner();
        setPage(page_transferring);
        ui->label_statusName->setText(tr("Exporting activities"));
        break;
    default:
        // Refused, or waiting for the golf work or the step files: nothing changes.
        break;
    }
}

// QTimer::start restarts a running timer, so repeated calls do not speed up the spinner.
void WatchMainWindow::startSpinner() { iSpinnerTimer->start(SPINNER_INTERVAL_MS); }

void WatchMainWindow::endActivityCycle()
{
    // Charging mode comes first, so the window is on its resting page when the shell hears that
    // the cycle is done.
    setToChargingMode();
    emit activityProcessingComplete(iWatch.session);
}

void WatchMainWindow::minimizeWindow()
{
    Logger::LogEntry("WatchMainWindow::minimizeWindow");
    // The width stays at the minimum; only the height switches between minimum and maximum, and
    // the toggle's arrow points the way it would move.
    resize(minimumWidth(), minimumHeight());
    ui->pushButton_expandCollapseToggle->setIcon(QIcon(ARROW_DOWN));
}

void WatchMainWindow::maximizeWindow()
{
    Logger::LogEntry("WatchMainWindow::maximizeWindow");
    resize(minimumWidth(), maximumHeight());
    ui->pushButton_expandCollapseToggle->setIcon(QIcon(ARROW_UP));
}

void WatchMainWindow::onRotateWatchSpinner()
{
    // Ten frames a second: no log line.
    const QPixmap frame(
        QStringLiteral(":/watchIcon/resources/watchIconL/WatchICO_TRANSFER_0%1.png").arg(iSpinnerFrame + 1));
    ui->label_watchIcon->setPixmap(frame);
    ui->label_watchIcon_prepare_golf->setPixmap(frame);
    // Frames 0 to 7 load files _01 to _08; the main icon and the golf preparation icon turn
    // together.
    iSpinnerFrame = (iSpinnerFrame + 1) % SPINNER_FRAMES;
}

void WatchMainWindow::onUploaderProgress(QString aFileId)
{
    Logger::LogEntry("WatchMainWindow::onUploaderProgress");
    // Only step-file progress leads to the exporting decision; progress on other files changes
    // nothing here.
    if (FitnessFileInfo::isStepFile(aFileId))
        setToExportingMode();
}

void WatchMainWindow::onErrorReport(int aErrorType, QString aDetails)
{
    const char* where = "WatchMainWindow::onErrorReport";
    // The type returned by the error reports helper, not aErrorType, is used for the text, the
    // help link, the fatal check and the firmware note.
    const int type = iErrorReports->take(aErrorType, aDetails);
    const ErrorReportTypeInfo& info = errorReportTypeInfo(type);

    const QString text = ErrorReportTranslation::get(type);
    // Example: type 42 with text "No data" shows "42: No data" followed by the help link; a type
    // without text leaves the label as it was.
    if (!text.isEmpty())
        ui->label_stridelyIssue->setText(QStringLiteral("%1: %2").arg(type).arg(text) + getMoreHelpLink(type));

    if (info.fatal)
    {
        Logger::LogInformation(where, QStringLiteral("ERROR: %1 => FATAL").arg(type));
        // A fatal type outside the three listed problems leaves the mode and the page alone.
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
    // Every report, fatal or not, reaches the firmware flow.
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
    // Only this watch's session counts; skipping 3 workouts lowers the activity count by 3.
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
    // An open dialog is left to finish, and a second request does not start another exec on top of
    // it.
    if (iUploadErrorDialog->isVisible())
        return true;
    const QString message = iFileRoad->uploadErrorMessage();
    Logger::LogInformation("WatchMainWindow::runErrorDialogStep", message);
    iUploadErrorDialog->setMessage(message);
    // The watch may be unplugged while the dialog is open, and the window destroyed with it.
    QPointer<WatchMainWindow> self(this);
    // exec runs a nested event loop, and anything can happen during it, including this window's
    // deletion.
    const int answer = iUploadErrorDialog->exec();
    if (!self)
        return false;
    // Only a non-zero answer acknowledges the errors and ends the cycle; with 0 the cycle stays
    // open. The result is false only when the window was destroyed meanwhile.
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
    // mkpath also creates the base folder when it is missing.
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void WatchMainWindow::setProgressBar(unsigned aDone, unsigned aTotal)
{
    // TransferEstimate turns done and total, together with whether the golf uploads are active,
    // into the bar's maximum and value, the spinner start and the remaining time.
    const TransferEstimate::Shown shown = iTransfer.update(aDone, aTotal, isManifestUploadActive(),
                                                           isCourseSummaryUploadActive());
    ui->progressBar->setMaximum(shown.maximum);
    if (shown.started)
        startSpinner();
    ui->progressBar->setValue(shown.value);
    // A zero estimate hides the label only once something is done; at 0 done the label is left as
    // it is.
    if (shown.remainingSecs != 0)
        ui->label_timeRemain->setText(TransferEstimate::remainingText(shown.remainingSecs));
    else if (ui->label_timeRemain->isVisible() && aDone != 0)
        ui->label_timeRemain->hide();
}

bool WatchMainWindow::isManifestUploadActive() const { return iGolf->isManifestUploadActive(); }

bool WatchMainWindow::isCourseSummaryUploadActive() const { return iGolf->isCourseSummaryUploadActive(); }

QString WatchMainWindow::makeLinkHtml(const QString& aLink, const QString& aText)
{
    // The link and the text are inserted as given, underlined in blue.
    return QStringLiteral("<a href=\"") + aLink + QStringLiteral("\">")
           + QStringLiteral("<span style=\" text-decoration: underline; color:#0057ae;\">") + aText
           + QStringLiteral("</span></a>");
}

QString WatchMainWindow::configUnavailableResolutionText(int aRetrySecs) const
{
    // A negative retry time means there is no estimate.
    if (aRetrySecs < 0)
        return tr("This should be a temporary issue, but there is no estimate on when it will be resolved.");
    // Example: a retry of 60 s is shown as now plus 300 s, and one of 900 s as now plus 900 s.
    const QDateTime when = QDateTime::currentDateTime().addSecs(qMax(aRetrySecs, MIN_RESOLUTION_SECS));
    QString localeName;
    // The date is formatted in the locale named under Environment/Locale in the ini file.
    TarrowIni::GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), localeName);
    const QString formatted = QLocale(localeName).toString(when, QLocale::ShortFormat);
    Logger::LogInformation("WatchMainWindow::configUnavailableResolutionText",
                           QStringLiteral("Resolution estimate : %1").arg(formatted));
    return tr("The issue should be fixed by %1.").arg(formatted);
}

QString WatchMainWindow::getMoreHelpLink(int aErrorType) const
{
    const ConfigService* service = iWatch.configService;
    // Without a configured service there is no base address, and the result is an empty string.
    const QString base = service && service->isConfigured()
                             ? service->getServiceUrl(QString::fromLatin1(CSKey::tarrow_error_info))
                             : QString();
    if (base.isEmpty())
        return QString();
    // The type's help suffix is appended to the error-information address, and the whole link is
    // escaped for the href attribute.
    const QString link = base + QString::fromLatin1(errorReportTypeInfo(aErrorType).helpSuffix);
    return QStringLiteral("<br/><a href=\"") + link.toHtmlEscaped()
           + QStringLiteral("\"><span style=\"color:#000666\">") + tr("Get more help") + QStringLiteral("</span></a>");
}



