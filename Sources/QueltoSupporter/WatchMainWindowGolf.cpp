// The watch window's side of its golf courses, manifests and course summaries: the golf tab and
// links (ConfigureGolfUI, setGolfLinks), the shell's hand-overs (HandleCourseSummaryUpload,
// HandleManifestUpload), the exchanges' answers (onGolfPayloads, the course-summary and manifest
// slots), the three repairs (onGolfFixMaps, onGolfGlobalUpdate, onGolfFixCourseIndex) and the
// payloads handler's progress (onGolfPayloadsState, onGolfPayloadsProcessed). The state, the log
// copies and the decisions are the golf work's.
#include "WatchMainWindow.h"

#include "WatchWindow/WatchFirmwareFlow.h"
#include "WatchWindow/WatchGolfWork.h"
#include "ui_WatchMainWindow.h"

#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

namespace
{
// Gives the word that the processed slots below write into their log lines for a result flag.
QString okText(bool aOk) { return aOk ? QStringLiteral("OK") : QStringLiteral("ERROR"); }
}

// Turns the export and link stacks to their golf pages and wires the golf buttons. The tab index
// comes from golfTabIndex and depends on whether the device is a music device.
void WatchMainWindow::ConfigureGolfUI()
{
    Logger::LogEntry("WatchMainWindow::ConfigureGolfUI");
    const int tab = WatchGolfWork::golfTabIndex(iWatch.device.isMusicDevice());
    // The title is set only when that index falls inside the tab count, so a watch with fewer tabs
    // keeps its titles.
    if (tab < ui->watchTabs->count())
        ui->watchTabs->setTabText(tab, tr("GOLF COURSES"));
    ui->stackedWidget_export->setCurrentWidget(ui->page_golf);
    ui->stackedWidget_links->setCurrentWidget(ui->page_golf_links);
    // A second description of the watch must not wire the buttons twice.
    const auto once = Qt::UniqueConnection;
    connect(ui->pushButton_scoreCardLink, &QPushButton::clicked, this, &WatchMainWindow::onOpenActivityFolder, once);
    // The scorecard link is wired here but hidden, and nothing in this file shows it.
    ui->pushButton_scoreCardLink->hide();
    connect(ui->pushButton_fix_maps, &QPushButton::clicked, this, &WatchMainWindow::onGolfFixMaps, once);
    // The two factory-reset buttons lead to different slots: the fix-maps page's goes to
    // onResetWatch, and the course-index page's goes to onPerformFullReset.
    connect(ui->pushButton_factoryResetRequest_fixmaps, &QPushButton::clicked, this, &WatchMainWindow::onResetWatch,
            once);
    connect(ui->pushButton_fix_course_index, &QPushButton::clicked, this, &WatchMainWindow::onGolfFixCourseIndex, once);
    connect(ui->pushButton_factoryResetReq_fixCourseIndex, &QPushButton::clicked, this,
            &WatchMainWindow::onPerformFullReset, once);
    connect(ui->pushButton_golfGlobalUpdate, &QPushButton::clicked, this, &WatchMainWindow::onGolfGlobalUpdate, once);
}

// Fills the two golf link labels from the configuration service. It does nothing for a device that
// is not a golf device, or while there is no configured service.
void WatchMainWindow::setGolfLinks()
{
    const ConfigService* service = iWatch.configService;
    if (!iWatch.device.isGolfDevice() || !service || !service->isConfigured())
        return;
    Logger::LogEntry("WatchMainWindow::setGolfLinks");
    // The addresses come from the configuration: they go into the rich text as text.
    const WatchGolfWork::Links links = WatchGolfWork::links(*service);
    // Each label changes only when its own address is non-empty, so a configuration that lists
    // only the course finder updates one label and leaves the other as it was.
    if (!links.reportIssue.isEmpty())
        ui->golf_link_report_issue->setText(makeLinkHtml(links.reportIssue.toHtmlEscaped(), tr("Report Course Issue")));
    if (!links.courseFinder.isEmpty())
        ui->golf_link_check_courses->setText(
            makeLinkHtml(links.courseFinder.toHtmlEscaped(), tr("See if your course is mapped")));
}

// Receives the course summary from the shell. Without preferences the bytes are neither given to
// the golf work nor uploaded.
void WatchMainWindow::HandleCourseSummaryUpload(QByteArray aBytes)
{
    const char* where = "WatchMainWindow::HandleCourseSummaryUpload";
    Logger::LogEntry(where);
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences => Cant upload course summary"));
        return;
    }
    // With the fix-maps marker listed, the exporting rule offers to install the courses instead.
    if (iGolf->takeCourseSummary(aBytes))
        emit uploadCourseSummary(iWatch.configService, iWatch.preferences, aBytes);
}

// Gives the map files to the golf work together with whether a firmware update is running. Answers
// for another watch's session are dropped.
void WatchMainWindow::onGolfPayloads(SessionID aID, CourseSummaryUploader::GolfMapFiles aPayloads)
{
    if (aID != iWatch.session)
        return;
    iGolf->takePayloads(aPayloads, iFirmware->isUpdating());
}

// Shows the running download count in the prepare label. There is no session test, for the reason
// given above the manifest slots.
void WatchMainWindow::onCourseSummaryProgress(SessionID, int aDownloadCount)
{
    Logger::LogInformation("WatchMainWindow::onCourseSummaryProgress",
                           QStringLiteral("Downloads: %1").arg(aDownloadCount));
    ui->label_prepare_status->setText(WatchGolfWork::downloadsText(aDownloadCount));
}

// Tells the golf work before the result is emitted again to listeners. A failure switches to
// network-problem mode with no message, and the prepare label is cleared in either case.
void WatchMainWindow::onCourseSummaryProcessed(SessionID aID, bool ok)
{
    Logger::LogInformation("WatchMainWindow::onCourseSummaryProcessed", okText(ok));
    iGolf->courseSummaryProcessed();
    if (!ok)
        setToNetworkProblemMode(QString());
    ui->label_prepare_status->clear();
    emit courseSummaryProcessed(aID, ok);
}

// An upload error goes straight to network-problem mode with the exchange's own message. Unlike a
// processed answer, the golf work is not told.
void WatchMainWindow::onCourseSummaryUploadError(SessionID, QString aError)
{
    Logger::LogInformation("WatchMainWindow::onCourseSummaryUploadError",
                           QStringLiteral("%1 Error = %2").arg(iWatch.muid(), aError));
    setToNetworkProblemMode(aError);
}

// Starts the fix-maps repair: disables the window, starts the golf work's course update, and then
// either starts a firmware update or, when a check is already running, waits on that check. Either
// way the prepare page is shown with a spinner.
void WatchMainWindow::onGolfFixMaps()
{
    const char* where = "WatchMainWindow::onGolfFixMaps";
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Starting fix maps update"));
    DisableApp();
    iGolf->startCourseUpdate(iWatch.configService);
    // The courses go to the watch once its firmware is current: the firmware's result hands them
    // over when they came first.
    if (!iFirmware->checker()->isChecking())
    {
        Logger::LogInformation(where, QStringLiteral("First update firmware"));
        iFirmware->startUpdate(false);
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("Waiting on available firmware"));
    }
    startSpinner();
    setPage(page_prepare_golf);
}

// Does the same as the fix-maps repair but without any firmware step. The button's text changes to
// show the update is running, and nothing in this file sets it back.
void WatchMainWindow::onGolfGlobalUpdate()
{
    const char* where = "WatchMainWindow::onGolfGlobalUpdate";
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Starting global update"));
    DisableApp();
    ui->pushButton_golfGlobalUpdate->setText(tr("Updating Courses"));
    iGolf->startCourseUpdate(iWatch.configService);
    startSpinner();
    setPage(page_prepare_golf);
}

// Deletes the course summary file from the watch and then asks for a restart. The delete is
// requested first, so the watch starts up without an index.
void WatchMainWindow::onGolfFixCourseIndex()
{
    Logger::LogInformation("WatchMainWindow::onGolfFixCourseIndex", QStringLiteral("Starting fix of course index"));
    DisableApp();
    // The watch builds a new course index when it starts without one.
    if (!iTether)
        return;
    iTether->onDeleteFile(iWatch.session, QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
    iTether->onReboot(iWatch.session);
}

// Turns the handler's numeric state, read together with the golf-update flag, into what the window
// shows. A negative page means this state changes nothing on screen.
void WatchMainWindow::onGolfPayloadsState(SessionID aID, int aState)
{
    if (aID != iWatch.session)
        return;
    Logger::LogInformation("WatchMainWindow::onGolfPayloadsState", QStringLiteral("State %1").arg(aState));
    const bool golfUpdate = iGolf->state().golfUpdate;
    const WatchGolfWork::StateView view = WatchGolfWork::stateView(aState, golfUpdate);
    if (view.page < 0)
        return;
    // Only an exporting view switches the watch record to EXPORTING; other views leave the mode as
    // it was.
    if (view.exporting)
        iWatch.mode = EXPORTING;
    startSpinner();
    setPage(view.page);
    // Each label is touched only when the view asks for it, so text left by an earlier state stays
    // until a later state replaces it.
    if (view.setsPrepareStatus)
        ui->label_prepare_status->setText(view.prepareStatus);
    if (!view.statusName.isEmpty())
        ui->label_statusName->setText(view.statusName);
    if (view.showTimeRemaining)
        ui->label_timeRemain->show();
}

void WatchMainWindow::onGolfPayloadsProcessed(SessionID aID, bool ok)
{
    if (aID != iWatch.session)
        return;
    const char* where = "WatchMainWindow::onGolfPayloadsProcessed";
    Logger::LogInformation(where, QStringLiteral("Golf payloads finished: %1").arg(okText(ok)));
    // The golf work records the end first, so the fixMaps and golfUpdate flags read next already
    // carry whatever payloadsProcessed changed.
    iGolf->payloadsProcessed();
    const WatchGolfWork::State& golf = iGolf->state();
    const WatchGolfWork::Finished finished = WatchGolfWork::afterPayloads(ok, golf.fixMaps, golf.golfUpdate);
    if (!finished.line.isEmpty())
        Logger::LogInformation(where, finished.line);
    switch (finished.step)
    {
    // REBOOT disables the window before asking the watch to restart. CARRY_ON leaves the window as
    // it is.
    case WatchGolfWork::REBOOT:
        DisableApp();
        onRebootWatch();
        break;
    case WatchGolfWork::TIMED_OUT: setWatchTimedout(); break;
    case WatchGolfWork::CARRY_ON: break;
    }
}

// Manifest bytes go straight to the uploader once preferences exist. Unlike the course summary,
// there is no golf-work gate.
void WatchMainWindow::HandleManifestUpload(QByteArray aBytes)
{
    const char* where = "WatchMainWindow::HandleManifestUpload";
    Logger::LogEntry(where);
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences => Cant upload manifest"));
        return;
    }
    emit uploadManifest(iWatch.configService, iWatch.preferences, aBytes);
}

// The manifest and course-summary slots hear only this window's own uploaders: no session test.

void WatchMainWindow::onManifestProcessed(SessionID aID, bool ok)
{
    // Only logs the result and emits it again; the window itself does not change.
    Logger::LogInformation("WatchMainWindow::onManifestProcessed", okText(ok));
    emit manifestProcessed(aID, ok);
}

// Manifest errors are only logged, with the watch's identifier. Unlike a course-summary upload
// error, they cause no mode change.
void WatchMainWindow::onManifestUploadError(SessionID, QString aError)
{
    Logger::LogInformation("WatchMainWindow::onManifestUploadError",
                           QStringLiteral("%1 Error = %2").arg(iWatch.muid(), aError));
}

void WatchMainWindow::onManifestDownloadError(SessionID, QString aError)
{
    Logger::LogInformation("WatchMainWindow::onManifestDownloadError",
                           QStringLiteral("%1 Error = %2").arg(iWatch.muid(), aError));
}
