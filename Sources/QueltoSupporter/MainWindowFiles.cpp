// The tray controller between a watch's session, the content hub and the watch window:
// onSessionFilesListed, onSessionFileReady (the window's files by kind), onSessionFilesRead,
// onSessionWroteFile, onSessionDeletedFile, onSessionEphemerisUpdated, onSessionSettings,
// onSessionError, onSetCharging, onErrorReport, onNewActivityAvailable, onManifestAvailable,
// onCourseSummaryAvailable, onReadManifest, onReadCourseSummary, onManifestProcessed,
// onCourseSummaryProcessed, onResetWatchSettings, onWatchResetComplete, onRebootFitnessDevice,
// onShowWebPage and onDeviceClicked.
#include "MainWindow.h"

#include "DialogFirstUseWatch.h"
#include "GetProgressTimer.h"
#include "ShowWebPageByURLThread.h"
#include "WatchMainWindow.h"

#include "Stowage/Stowage.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

namespace
{
// Given to finishAfter of the watch's progress timer when a processed manifest completes a
// transfer; the course summary's value below goes the same way.
constexpr int MANIFEST_END_MS = 3000;
constexpr int COURSE_SUMMARY_END_MS = 1000;

// The files the watch window takes, by kind; the hub takes the other kinds itself.
struct WindowRoute
{
    // Compared with FitnessFileInfo::kindOf of the file id; each kind is listed once, so a kind
    // reaches at most one window method.
    FitnessFileInfo::Kind kind;
    // Used only in the log line of onSessionFileReady.
    const char* label;
    // Plain function pointer, filled from captureless lambdas, that forwards the id and bytes to
    // the matching WatchMainWindow method.
    void (*hand)(WatchMainWindow& window, const QString& fileId, const QByteArray& bytes);
};

// Walked in order by onSessionFileReady, which stops at the first matching kind; a kind absent
// from the table, such as the manifest, is only logged there as ignored.
const WindowRoute WINDOW_ROUTES[] = {
    {FitnessFileInfo::Kind::Activity, "Activity",
     [](WatchMainWindow& w, const QString& id, const QByteArray& bytes) { w.GotWorkoutFile(id, bytes); }},
    {FitnessFileInfo::Kind::StepFile, "StepFile",
     [](WatchMainWindow& w, const QString& id, const QByteArray& bytes) { w.GotStepFile(id, bytes); }},
    {FitnessFileInfo::Kind::LifeQ, "LifeQFile",
     [](WatchMainWindow& w, const QString& id, const QByteArray& bytes) { w.GotLifeQFile(id, bytes); }},
};

// The first-use marker of the program: once it exists no start shows the connect-your-watch window.
QString firstUseMarker() { return SystemConfig::GetUserDataPath() + QStringLiteral("/StridelyFirstUse"); }
}

// Marks the first use, counts the activity and step files with their total sizes for the log, then
// shows the watch's window with both counts and wires its reset request.
void MainWindow::onSessionFilesListed(const SessionID& aID, const QVector<FitnessFile>& aFiles)
{
    const char* const where = "MainWindow::onSessionConnected file list";
    Logger::LogEntry(where);
    // Opening in WriteOnly creates the empty marker; if the open fails, no marker exists and the
    // next listing tries again.
    QFile marker(firstUseMarker());
    if (!marker.exists() && marker.open(QIODevice::WriteOnly))
        marker.close();

    int activities = 0;
    int stepFiles = 0;
    // Sizes are summed in qint64 so many large files cannot exceed the range of int.
    qint64 activityBytes = 0;
    qint64 stepFileBytes = 0;
    for (const FitnessFile& file : aFiles)
    {
        // The kind comes from the name alone: for two activities of 100 and 250 bytes plus one
        // LifeQ file the log reads 2 activities (350 bytes) and 0 step files.
        const FitnessFileInfo::Kind kind = FitnessFileInfo::kindOf(file.getName());
        if (kind == FitnessFileInfo::Kind::Activity)
        {
            ++activities;
            activityBytes += file.getSize();
        }
        else if (kind == FitnessFileInfo::Kind::StepFile)
        {
            ++stepFiles;
            stepFileBytes += file.getSize();
        }
    }
    Logger::LogInformation(where, QStringLiteral("%1 activities (%2 bytes)").arg(activities).arg(activityBytes));
    Logger::LogInformation(where, QStringLiteral("%1 step files (%2 bytes)").arg(stepFiles).arg(stepFileBytes));

    // The counts are logged even when the watch has no window; only the window part below is
    // skipped.
    WatchMainWindow* window = windowOf(aID);
    if (window == nullptr)
        return;
    window->show();
    window->SetActivityCount(activities);
    window->SetStepFileCount(stepFiles);
    // Every listing of the watch's files would add them again.
    connect(window, &WatchMainWindow::ResetWatchSettings, this, &MainWindow::onResetWatchSettings,
            Qt::UniqueConnection);
    // The reset request also goes straight to the stowage's factory reset slot;
    // Qt::UniqueConnection keeps this to one connection per window as well.
    connect(window, &WatchMainWindow::ResetWatchSettings, iStowage, &Stowage::onResetFactorySettings,
            Qt::UniqueConnection);
}

// A watch without a window drops the file without a log line; a kind with no route is logged as
// ignored.
void MainWindow::onSessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes)
{
    const char* const where = "MainWindow::onSessionFileReady";
    WatchMainWindow* window = windowOf(aID);
    if (window == nullptr)
        return;
    // Converted once because both log branches use it.
    const QString size = QString::number(aBytes.size());
    const FitnessFileInfo::Kind kind = FitnessFileInfo::kindOf(aFileID);
    for (const WindowRoute& route : WINDOW_ROUTES)
    {
        if (route.kind != kind)
            continue;
        Logger::LogInformation(where, QStringLiteral("%1: %2 %3 bytes").arg(QLatin1String(route.label), aFileID, size));
        route.hand(*window, aFileID, aBytes);
        // Return after the first match, so the fallback log below is reached only for an unrouted
        // kind.
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Ignore: %1 (%2 bytes)").arg(aFileID, size));
}

void MainWindow::onSessionFilesRead(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onSessionFilesRead");
    // The tray goes idle as soon as reading ends, even when the watch has no window and no
    // settings are asked for.
    SetTrayIconImage(TRAY_IDLE);
    if (windowOf(aID) == nullptr)
        return;
    // The settings request carries the time item flagged by retreiveTime and goes to the tether
    // for this session.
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

// Battery and time only reach debug output; the controller's state is not touched.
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
    // All four details are logged first, minor errors included.
    Logger::LogInformation(where, aError.getFileID());
    Logger::LogInformation(where, aError.getInfoStr());
    Logger::LogInformation(where, QString::number(aError.getType()));
    Logger::LogInformation(where, aError.getTypeString());
    if (aError.isMinor())
        return;
    const int type = aError.getType();
    // Timeout, connect, format and device-info errors are fatal; another type counts only when its
    // file id contains the preferences file name, case-insensitively, and every other error ends
    // here.
    const bool fatal = type == SessionError::TIMEOUT || type == SessionError::CONNECT || type == SessionError::FORMAT
                       || type == SessionError::DEVICE_INFO;
    const bool preferencesError = !fatal
                                  && aError.getFileID().contains(FitnessFileInfo::getPreferencesName(),
                                                                 Qt::CaseInsensitive);
    if (!fatal && !preferencesError)
        return;

    const SessionID& id = aError.getID();
    WatchMainWindow* window = windowOf(id);
    // In recovery the state is not set to Fatal, and a fatal error that is not about preferences
    // is only logged.
    if (inState(id, WatchState::Recovery))
    {
        Logger::LogInformation(where,
                               QStringLiteral("Fatal: %1 (%2), but in RECOVERY").arg(type).arg(aError.getInfoStr()));
        if (preferencesError && window != nullptr)
        {
            // A recovery goes on as if the watch had an empty preferences file.
            Logger::LogInformation(where, QStringLiteral("Preferences error => trigger fake update"));
            window->onUpdatedUserPrefs(id, QByteArray());
        }
        return;
    }
    // operator[] inserts a default record for an id the map does not hold, so the Fatal state is
    // stored even then.
    iWatches[id].iSessionState = WatchState::Fatal;
    if (window == nullptr)
        return;
    Logger::LogError(0, where, QStringLiteral("Fatal: %1 (%2) => TIMEOUT").arg(type).arg(aError.getInfoStr()));
    // Every fatal type and the preferences case end in the window's timed-out display.
    window->setWatchTimedout();
}

// Logging and the idle tray happen before the record check; only a watch with a window becomes
// Charging, and then the pending program update, which waits for every watch to be free, is tried
// again.
void MainWindow::onSetCharging(const SessionID& aID)
{
    const char* const where = "MainWindow::onSetCharging";
    Logger::LogInformation(where, muidOf(aID));
    Logger::LogEntry(where);
    SetTrayIconImage(TRAY_IDLE);
    ConnectedWatch* watch = connected(aID);
    if (watch == nullptr || watch->iWatchWindow == nullptr)
        return;
    watch->iSessionState = WatchState::Charging;
    watch->iWatchWindow->setToChargingMode();
    HandleStridelyUpdate();
}

void MainWindow::onErrorReport(const QString& aMUID, int aType, const QString& aDetails)
{
    // Logged even when the MUID is empty; an empty MUID then reaches no window.
    Logger::LogError(0, "ERROR_REPORT", QStringLiteral("%1: Type=%2 Details=%3").arg(aMUID).arg(aType).arg(aDetails));
    if (aMUID.isEmpty())
        return;
    // The MUID becomes a SessionID through its wide string, the same way as in onDeviceClicked, so
    // it matches the session keyed by that MUID.
    if (WatchMainWindow* window = windowOf(SessionID(aMUID.toStdWString())))
        window->onErrorReport(aType, aDetails);
}

void MainWindow::onNewActivityAvailable(const SessionID& aID, const QByteArray& aBytes)
{
    Logger::LogEntry("MainWindow::onNewActivityAvailable");
    // Stays false when no window takes the bytes, and the stowage is told in either case.
    bool kept = false;
    if (WatchMainWindow* window = windowOf(aID))
        kept = window->HandleActivityUpload(aBytes);
    // Without a window nobody has the bytes: the watch keeps its copy.
    if (iStowage)
        iStowage->onActivityKept(aID, kept);
    // The tray shows a transfer whether or not a window took the bytes.
    SetTrayIconImage(TRAY_TRANSFER);
}

void MainWindow::onManifestAvailable(const SessionID& aID, const QByteArray& aBytes)
{
    Logger::LogEntry("MainWindow::onManifestAvailable");
    if (WatchMainWindow* window = windowOf(aID))
        window->HandleManifestUpload(aBytes);
    SetTrayIconImage(TRAY_TRANSFER);
}

void MainWindow::onCourseSummaryAvailable(const SessionID& aID, const QByteArray& aBytes)
{
    Logger::LogEntry("MainWindow::onCourseSummaryAvailable");
    if (WatchMainWindow* window = windowOf(aID))
        window->HandleCourseSummaryUpload(aBytes);
    SetTrayIconImage(TRAY_TRANSFER);
}

void MainWindow::onReadManifest(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onReadManifest", QStringLiteral("Read manifest for: %1").arg(muidOf(aID)));
    // Only a request: the manifest is asked for by its fixed file name for this session.
    iTether->onReadFile(aID, QString::fromStdString(FitnessFileInfo::getManifestName()));
}

void MainWindow::onReadCourseSummary(const SessionID& aID)
{
    Logger::LogInformation("MainWindow::onReadCourseSummary",
                           QStringLiteral("Read course summary for: %1").arg(muidOf(aID)));
    iTether->onReadFile(aID, QString::fromStdString(FitnessFileInfo::getCourseSummaryName()));
}

void MainWindow::onManifestProcessed(const SessionID& aID, bool aOk)
{
    // false: a manifest completes the transfer only while the watch is in Jobs.
    finishTransferAfterUpload("MainWindow::onManifestProcessed", aID, aOk, false, MANIFEST_END_MS);
}

void MainWindow::onCourseSummaryProcessed(const SessionID& aID, bool aOk)
{
    // true: a course summary also completes it while the watch is exporting.
    finishTransferAfterUpload("MainWindow::onCourseSummaryProcessed", aID, aOk, true, COURSE_SUMMARY_END_MS);
}

// Shows completion on the window only when the watch is in Jobs, or in Exporting if
// aWhileExporting, and its progress timer is absent or stopped; a running timer leaves everything
// to the timer.
void MainWindow::finishTransferAfterUpload(const char* aWhere, const SessionID& aID, bool aOk, bool aWhileExporting,
                                           int aEndMs)
{
    const ConnectedWatch* watch = connected(aID);
    if (watch == nullptr || watch->iWatchWindow == nullptr)
        return;
    Logger::LogInformation(aWhere, QStringLiteral("%1 %2").arg(muidOf(aID),
                                                               aOk ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    const WatchState state = watch->iSessionState;
    // For a watch in Exporting, the manifest (aWhileExporting false) returns here while the course
    // summary goes on.
    if (state != WatchState::Jobs && !(aWhileExporting && state == WatchState::Exporting))
        return;
    GetProgressTimer* timer = watch->iProgressTimer;
    if (timer != nullptr && timer->isActive())
    {
        Logger::LogInformation(aWhere, QStringLiteral("Still transferring"));
        return;
    }
    Logger::LogInformation(aWhere, QStringLiteral("Progress now complete"));
    watch->iWatchWindow->setProgressBar(100, 100);
    watch->iWatchWindow->setStatusText(tr("Transfer Complete"));
    // Without a timer the window shows completion but nothing here schedules the end.
    if (timer != nullptr)
        timer->finishAfter(aEndMs);
}

void MainWindow::onResetWatchSettings(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onResetWatchSettings");
    // Status text only; the stowage gets the same reset request through the connection made in
    // onSessionFilesListed.
    if (WatchMainWindow* window = windowOf(aID))
        window->setStatusText(tr("Resetting watch"));
}

void MainWindow::onWatchResetComplete(const SessionID& aID)
{
    Logger::LogEntry("MainWindow::onWatchResetComplete");
    if (WatchMainWindow* window = windowOf(aID))
        window->setStatusText(tr("Reset complete"));
}

void MainWindow::onRebootFitnessDevice(const SessionID& aID)
{
    if (WatchMainWindow* window = windowOf(aID))
        window->onRebootWatch();
}

void MainWindow::onShowWebPage(const QString& aUrl)
{
    if (aUrl.isEmpty())
        return;
    // The text is taken as already encoded, so percent escapes stay as given.
    const QUrl url = QUrl::fromEncoded(aUrl.toUtf8());
    // Addresses come from services and partner pages: only web pages go to the desktop.
    if (!ConfigService::isAcceptableUrl(url))
    {
        Logger::LogWarning("MainWindow::onShowWebPage",
                           QStringLiteral("Refused to open an address with scheme \"%1\"").arg(url.scheme()));
        return;
    }
    // A new opener is made for each accepted address, parented to this, and its finished signal
    // runs onMemoryCleanup.
    auto* opener = new ShowWebPageByURLThread(this);
    connect(opener, &QThread::finished, this, &MainWindow::onMemoryCleanup);
    opener->ShowURL(url);
}

void MainWindow::onDeviceClicked(const NamedDevice& aDevice)
{
    Logger::LogEntry("MainWindow::onDeviceClicked");
    // An unknown device is ignored; a known one has both of its windows passed to bringForward,
    // the watch window first.
    const ConnectedWatch* watch = connected(SessionID(aDevice.muid.toStdWString()));
    if (watch == nullptr)
        return;
    bringForward(watch->iWatchWindow);
    bringForward(watch->iFirstUseWindow);
}
