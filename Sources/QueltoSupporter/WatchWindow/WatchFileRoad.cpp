/*
 * Carries the files a watch hands over to their destinations, and counts the activity cycle.
 * Workout, step and lifeQ files are stored through the outlets. Each is deleted from the watch
 * only after the store gave a nonzero key, then queued or uploaded. On the export road, each
 * activity is first kept by KeptActivities and stays kept until an export answers with no
 * exporters left to do. iExportsInFlight is a queue matched to the exporter's answers in the order
 * the exports were emitted. The counters of activities left and errors decide when
 * finishActivityCycle emits uploadErrorsToShow or cycleDone, and errorsAcknowledged resets the
 * error counts for the next cycle.
 */
#include "WatchWindow/WatchFileRoad.h"

#include "ExporterTypes.h"
#include "KeptActivities.h"
#include "WatchWindow/IWatchFileOutlets.h"
#include "WatchWindow/WatchRecord.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowExport/ITarrowExporter.h"
#include "TarrowExport/RetryCopy.h"
#include "TarrowExport/UploadResultParser.h"
#include "Tether/FitnessFileInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <algorithm>

namespace
{

// Only web links: a service's answer must not start whatever handles another scheme.
void openWebLink(const char* aWhere, const QString& aLink)
{
    // Tolerant parsing accepts loosely written links. The scheme is lowered, so "HTTPS" passes but
    // "file" or "mailto" does not.
    const QUrl url(aLink, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    {
        Logger::LogError(0, aWhere, QStringLiteral("Not a web link => not opened: %1").arg(aLink));
        return;
    }
    QDesktopServices::openUrl(url);
}
}

// The outlets are used but never deleted here, so they must outlive this object.
WatchFileRoad::WatchFileRoad(const WatchRecord& aWatch, IWatchFileOutlets* aOutlets, QObject* aParent)
    : QObject(aParent),
      iWatch(aWatch),
      iOutlets(aOutlets)
{
}

WatchFileRoad::~WatchFileRoad() = default;

int WatchFileRoad::activitiesLeft() const { return iActivitiesLeft; }
int WatchFileRoad::activityTotal() const { return iActivityTotal; }
int WatchFileRoad::activityErrors() const { return iActivityErrors; }
int WatchFileRoad::uploadResultsProcessed() const { return iUploadResultsProcessed; }
int WatchFileRoad::stepFilesExpected() const { return iStepFileTotal; }
int WatchFileRoad::stepFilesReceived() const { return iStepFilesReceived; }
// True while any step-file upload request still awaits its result.
bool WatchFileRoad::stepUploadsOpen() const { return !iStepFileUploadRequests.isEmpty(); }
int WatchFileRoad::openUploads() const { return iUploadRequests.size(); }
void WatchFileRoad::setLastResults(ITarrowExporter* aResults) { iLastResults = aResults; }

bool WatchFileRoad::usesUploadRoad() const
{
    // Without a configuration the defaults hold, which upload.
    if (!iWatch.configService)
        return true;
    // Any text that is not a base-10 number reads as 0 and selects the export road. "1" selects
    // the upload road.
    return iWatch.configService->getConfigValue(QLatin1String(CSKey::use_new_workout_upload)).toInt(nullptr, 10) != 0;
}

void WatchFileRoad::GotWorkoutFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotWorkoutFile";
    // On the export road the content hub deals with activity files.
    if (!usesUploadRoad())
        return;
    // Counted before the preferences and store checks, so the log numbers every file the watch
    // sent.
    ++iActivityFilesReceived;
    Logger::LogInformation(where, QStringLiteral("File %1 of %2 (%3 processed)")
                                      .arg(iActivityFilesReceived)
                                      .arg(iActivityTotal)
                                      .arg(iUploadResultsProcessed));
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences to upload workout"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Add workout file %1 to uploads store").arg(aFileId));
    // Key 0 means the store failed. A nonzero key names the stored copy, which is used for the
    // queue and for retries.
    const unsigned long key = iOutlets->store(aFileId, aContents);
    if (key == 0)
    {
        Logger::LogError(0, where, QStringLiteral("Failed to store workout file %1 => leave on watch").arg(aFileId));
        return;
    }
    // Stored durably: the watch's copy may go, whatever becomes of the upload.
    if (aFileId != QString::fromStdString(FitnessFileInfo::getReprocessWorkoutName()))
    {
        Logger::LogInformation(where, QStringLiteral("Delete file from watch: %1").arg(aFileId));
        iOutlets->deleteFromWatch(aFileId);
    }
    Logger::LogInformation(
        where, QStringLiteral("QUEUE UPLOAD: %1 => %2 (%3 bytes)").arg(key).arg(aFileId).arg(aContents.size()));
    // The queue gets a copy of the current preference data, taken at the moment of the call.
    iOutlets->queueActivityUpload(key, iWatch.preferences->getData());
}

void WatchFileRoad::SetStepFileCount(int aCount)
{
    Logger::LogInformation("WatchMainWindow::SetStepFileCount", QString::number(aCount));
    // Starts a new batch. GotStepFile compares the received count against this total, and with no
    // total set, the first file starts the upload.
    iStepFileTotal = aCount;
    iStepFilesReceived = 0;
}

void WatchFileRoad::GotStepFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotStepFile";
    // Counted before the store check, so a file that failed to store still moves the batch toward
    // its total.
    ++iStepFilesReceived;
    Logger::LogInformation(where, QStringLiteral("File %1 of %2").arg(iStepFilesReceived).arg(iStepFileTotal));
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences to upload steps"));
        return;
    }
    Logger::LogInformation(where, QStringLiteral("Add step file %1 to uploads store").arg(aFileId));
    if (iOutlets->store(aFileId, aContents) == 0)
    {
        Logger::LogError(0, where, QStringLiteral("Failed to store step file %1 => leave on watch").arg(aFileId));
        return;
    }
    // Logged only once stored, and before the watch's copy is deleted.
    logStepFile(aFileId, aContents);
    iOutlets->deleteFromWatch(aFileId);
    // With a total of 3, the first two files return here, and the third uploads all stored step
    // files in one call.
    if (iStepFilesReceived < iStepFileTotal)
    {
        Logger::LogInformation(
            where, QStringLiteral("%1 of %2 step files received").arg(iStepFilesReceived).arg(iStepFileTotal));
        return;
    }
    // Each request goes into both sets. iUploadRequests lets onUploaderResult accept its result,
    // and the step set feeds stepUploadsOpen.
    for (UploadFilesRequest* request : iOutlets->uploadStepFiles(iWatch.preferences->getData()))
    {
        iUploadRequests.insert(request);
        iStepFileUploadRequests.insert(request);
    }
}

void WatchFileRoad::logStepFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotStepFile";
    // An empty folder turns the logging of step files off.
    const QString folder = SystemConfig::GetStepFileLogDir();
    if (folder.isEmpty())
        return;
    // The watch name and the file id come from the watch: together they name one file in the
    // log folder, never a path of their own.
    const QString name = iWatch.preferences->GetWatchName() + QLatin1Char('_') + aFileId + QLatin1Char('_')
                         + QString::number(QDateTime::currentSecsSinceEpoch());
    const QString path = folder + QLatin1Char('/') + ExportHelper::safePathElement(name);
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        Logger::LogError(0, where,
                         QStringLiteral("Failed to create log step file: %1 (%2)").arg(path).arg(copy.error()));
        return;
    }
    // A failed write is logged, and the partly written file is left in place.
    if (copy.write(aContents) == -1)
        Logger::LogError(0, where,
                         QStringLiteral("Failed to write log step file: %1 (%2)").arg(path).arg(copy.error()));
    else
        Logger::LogInformation(where, QStringLiteral("Logged step file: %1").arg(path));
    copy.close();
}

void WatchFileRoad::GotLifeQFile(const QString& aFileId, const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::GotLifeQFile";
    const QString muid = iWatch.muid();
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("%1: No preferences to upload file").arg(muid));
        return;
    }
    // When the allowance is used up, the file is deleted from the watch without being stored.
    if (!SystemConfig::CanUploadLifeQ(aContents.size()))
    {
        Logger::LogInformation(where, QStringLiteral("%1: No more lifeQ uploads => delete file").arg(muid));
        iOutlets->deleteFromWatch(aFileId);
        return;
    }
    Logger::LogInformation(where, QStringLiteral("%1: Add file %2 to uploads store").arg(muid, aFileId));
    const unsigned long key = iOutlets->store(aFileId, aContents);
    if (key == 0)
    {
        Logger::LogError(0, where,
                         QStringLiteral("%1: Failed to store lifeQ file %2 => leave on watch").arg(muid, aFileId));
        return;
    }
    // Deleted once stored, before the upload starts, so a failed upload is retried from the stored
    // copy.
    iOutlets->deleteFromWatch(aFileId);
    Logger::LogInformation(where, QStringLiteral("%1: UPLOAD: %2 (%3 bytes)").arg(muid, aFileId).arg(aContents.size()));
    // A null request is not tracked, so onUploaderResult ignores any result for it.
    if (UploadFilesRequest* request = iOutlets->uploadFile(key, iWatch.preferences->getData()))
        iUploadRequests.insert(request);
    // The size is added to the running total even when no request came back.
    SystemConfig::UpdateCurLifeQUploadTotal(aContents.size());
}

void WatchFileRoad::readHealthFilesOnce()
{
    const char* where = "WatchMainWindow::setToChargingMode";
    // Read once per window, and only for an owner who shares data.
    if (!iWatch.preferences || !iWatch.preferences->GetSendAnonymousData() || iHealthTotalsReset)
        return;
    Logger::LogInformation(where, QStringLiteral("Check for LifeQ files"));
    iHealthTotalsReset = true;
    // The upload total is reset before reading, so this session's lifeQ sizes are counted from
    // zero.
    SystemConfig::UpdateResetLifeQUploadTotal();
    for (const QString& id : iOutlets->watchFileIds())
    {
        bool isNumber = false;
        // Ids are read as hexadecimal, so "1A" is 26. Ids that do not parse are skipped.
        const uint number = id.toUInt(&isNumber, 16);
        if (!isNumber || !FitnessFileInfo::IsLifeQ(number))
            continue;
        Logger::LogInformation(where, QStringLiteral("Read LifeQ file: %1").arg(id));
        iOutlets->readFromWatch(id);
    }
}

KeptActivities* WatchFileRoad::keptActivities()
{
    // Created on first use, in the folder the outlets name at that time.
    if (!iKeptActivities)
        iKeptActivities.reset(new KeptActivities(iOutlets->keptActivitiesFolder()));
    return iKeptActivities.get();
}

bool WatchFileRoad::HandleActivityUpload(const QByteArray& aContents)
{
    const char* where = "WatchMainWindow::HandleActivityUpload";
    Logger::LogEntry(where);
    // The watch deletes the activity once this answers true: until the exporter has answered for
    // it, the kept bytes are its only copy.
    const unsigned long key = keptActivities()->keep(iWatch.muid(), aContents);
    if (key == 0)
    {
        Logger::LogError(0, where,
                         QStringLiteral("Failed to keep %1 until it is exported => leave on watch")
                             .arg(KeptActivities::describe(aContents)));
        // Counted for the error message, which reports activities left on the watch.
        ++iActivitiesLeftOnWatch;
        // Counted as a failed activity once the hub's call has returned: the error dialog is modal.
        QMetaObject::invokeMethod(
            this, [this] { countFailedActivity(); }, Qt::QueuedConnection);
        return false;
    }
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences => Cant export workout"));
        // Answers true because the bytes are already kept. No export starts, and nothing enters
        // iExportsInFlight.
        return true;
    }
    // again = false marks an activity from the watch. Its exporters left to do stay empty until
    // onExportsLeftToDo fills them.
    iExportsInFlight.append({key, false, {}});
    emit exportWorkout(iWatch.preferences->getData(), aContents, QString());
    return true;
}

void WatchFileRoad::exportKeptActivities()
{
    const char* where = "WatchMainWindow::exportKeptActivities";
    // Runs once per window. The flag is set before the loop, so a second call returns even if
    // reads fail.
    if (iKeptActivitiesExported || !iWatch.preferences)
        return;
    iKeptActivitiesExported = true;
    for (const unsigned long key : keptActivities()->keys(iWatch.muid()))
    {
        // Skips an activity whose export is still awaiting its answer, such as one kept by
        // HandleActivityUpload in this session.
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
        PreferenceData preferences = iWatch.preferences->getData();
        // The exporters stored after an earlier failure. An empty list exports the activity to
        // every exporter again.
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
        // again = true marks a re-export. Its answer makes the callers return before they touch
        // the activity counts.
        iExportsInFlight.append({key, true, {}});
        emit exportWorkout(preferences, activity, QString());
    }
}

void WatchFileRoad::onExportsLeftToDo(const QStringList& aExporters)
{
    // Comes just before the failure it belongs to, which answers the oldest export in flight.
    if (!iExportsInFlight.isEmpty())
        iExportsInFlight.first().leftToDo = aExporters;
}

bool WatchFileRoad::exportAnswered()
{
    const char* where = "WatchMainWindow::exportAnswered";
    if (iExportsInFlight.isEmpty())
        return false;
    // Answers pair with exports in the order they were emitted. The first export in the queue is
    // always the one answered.
    const ExportInFlight answered = iExportsInFlight.takeFirst();
    if (answered.leftToDo.isEmpty())
    {
        // No exporters left to do, so the kept copy is dropped.
        keptActivities()->drop(answered.key);
        return answered.again;
    }
    // Safe nowhere else: kept for the user and for a later window.
    QString failure;
    // A failure to record the exporters is logged, but the answer is still consumed and the kept
    // bytes stay.
    if (!keptActivities()->setExporters(answered.key, answered.leftToDo, &failure))
        Logger::LogError(0, where, failure);
    Logger::LogInformation(where, QStringLiteral("Kept activity %1 for a later export to %2")
                                      .arg(answered.key)
                                      .arg(answered.leftToDo.join(QLatin1Char(','))));
    // Only activities from this watch's cycle count toward the message. Re-exports were already
    // kept before.
    if (!answered.again)
        ++iActivitiesKeptForLater;
    return answered.again;
}

void WatchFileRoad::SetActivityCount(int aCount)
{
    Logger::LogInformation("WatchMainWindow::SetActivityCount", QStringLiteral("%1 activties to process").arg(aCount));
    // The left count falls as activities are answered, while the total stays and is compared with
    // the uploads processed.
    iActivitiesLeft = aCount;
    iActivityTotal = aCount;
}

void WatchFileRoad::AdjustActivityCount(int aDelta)
{
    Logger::LogInformation("WatchMainWindow::AdjustActivityCount",
                           QStringLiteral("Cur %1 adjust %2").arg(iActivitiesLeft).arg(aDelta));
    // Clamped at zero. For example, 2 left with a delta of -5 gives 0.
    iActivitiesLeft = std::max(0, iActivitiesLeft + aDelta);
    // Only the test for the end of the cycle: no activity was answered here.
    if (iWatch.mode == EXPORTING)
        finishActivityCycle("WatchMainWindow::onActivityProcessingComplete", true);
}

// Clamped, so extra answers never drive the count below zero.
void WatchFileRoad::takeOneActivity() { iActivitiesLeft = std::max(0, iActivitiesLeft - 1); }

void WatchFileRoad::countFailedActivity()
{
    ++iActivityErrors;
    takeOneActivity();
    // The dialog comes once the last activity is accounted for. Earlier failures only add to the
    // count.
    if (iActivitiesLeft == 0)
        emit uploadErrorsToShow();
}

void WatchFileRoad::onActivityExported()
{
    Logger::LogEntry("WatchMainWindow::onActivityProcessingComplete");
    // A re-export's answer ends here, without changing the counts.
    if (exportAnswered())
        return;
    takeOneActivity();
    // Opens the last results when this answer completes the cycle without errors.
    finishActivityCycle("WatchMainWindow::onActivityProcessingComplete", true);
}

void WatchFileRoad::onExportFailed(const QString& aExporter, const QString& aResult)
{
    const char* where = "WatchMainWindow::onErrorProcessingActivity";
    Logger::LogInformation(
        where, QStringLiteral("Cur activities %1 Cur Errors: %2").arg(iActivitiesLeft).arg(iActivityErrors));
    Logger::LogInformation(where, QStringLiteral("Exporter: %1 Error: %2").arg(aExporter, aResult));
    // The exporter has written its retry copies by now: the kept bytes may go unless it left
    // exporters to do.
    if (exportAnswered())
        return;
    countFailedActivity();
}

void WatchFileRoad::onWorkoutExported(bool aAllWorked)
{
    const char* where = "WatchMainWindow::onWorkoutExported";
    Logger::LogInformation(
        where, QStringLiteral("All worked: %1").arg(aAllWorked ? QStringLiteral("YES") : QStringLiteral("NO")));
    // A partial failure counts as an error, but the activity is still taken off the count.
    if (!aAllWorked)
        ++iActivityErrors;
    takeOneActivity();
    // Results are not opened on this path.
    finishActivityCycle(where, false);
}

void WatchFileRoad::onUploaderResult(const Uploader::Result& aResult)
{
    const char* where = "WatchMainWindow::onUploaderResult";
    // Requests that another window or a retry started are theirs to answer.
    if (!iUploadRequests.remove(aResult.request))
        return;
    const QString muid = iWatch.muid();
    if (iStepFileUploadRequests.remove(aResult.request))
        Logger::LogInformation(where, QStringLiteral("%1: Uploaded step files. %2 requests remaining")
                                          .arg(muid)
                                          .arg(iStepFileUploadRequests.size()));
    // A result with no error needs no retry.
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
    // When retries are not possible, the failed keys are only logged.
    if (!iOutlets->canRetry())
        return;
    for (const unsigned long key : aResult.retryKeys)
    {
        Logger::LogInformation(where, QStringLiteral("%1: Retry key %2").arg(muid).arg(key));
        iOutlets->retryLater(key);
    }
}

void WatchFileRoad::onQueuedUploadResult(const QueuedUploader::Result& aResult)
{
    const char* where = "WatchMainWindow::onQueuedUploadResult";
    // Counted before the preferences check, so the lastResult comparison stays aligned with the
    // total.
    ++iUploadResultsProcessed;
    Logger::LogInformation(where,
                           QStringLiteral("Processed %1 of %2").arg(iUploadResultsProcessed).arg(iActivityTotal));
    if (!iWatch.preferences)
    {
        Logger::LogError(0, where, QStringLiteral("No preferences => Cant process result"));
        return;
    }
    // An error of 5, for example, shows as "(error:5)".
    const QString status = aResult.error == 0 ? QStringLiteral("(OK)")
                                              : QStringLiteral("(error:%1)").arg(aResult.error);
    const bool activity = FitnessFileInfo::kindOf(aResult.fileId) == FitnessFileInfo::Kind::Activity;
    // The service's whole answer goes to the parser; the log gets the start of it.
    const QString what = QStringLiteral("Key %1 File %2 UPLOADED %3 => %4")
                             .arg(aResult.key)
                             .arg(aResult.fileId, status, Logger::Excerpt(aResult.reply));
    if (activity)
    {
        Logger::LogInformation(where, QStringLiteral("WORKOUT: ") + what);
        UploadResultParser::Options options;
        // True on the answer that matches the activity total, for example the third of 3.
        options.lastResult = iUploadResultsProcessed == iActivityTotal;
        options.openFolder = options.lastResult && SystemConfig::DoAutoOpenFileExportFolder();
        auto* parser = new UploadResultParser(aResult.key, iOutlets->pendingUploads(), aResult.reply, options,
                                              iWatch.preferences->getData(), iWatch.configService);
        // With this as context, the connection is dropped if this object goes first.
        connect(parser, &UploadResultParser::resultParsed, this, [this, parser](bool aAllWorked) {
            // The parser goes whatever the error dialog does to the window.
            parser->deleteLater();
            onWorkoutExported(aAllWorked);
        });
    }
    else
    {
        Logger::LogInformation(where, QStringLiteral("FILE: ") + what);
    }
    if (aResult.error == 0)
        return;

    // On failure the whole reply is logged, not just its start.
    Logger::LogInformation(where, QStringLiteral("UPLOAD: Key %1 File %2 FAILED %3 => %4")
                                      .arg(aResult.key)
                                      .arg(aResult.fileId, status, aResult.reply));
    // Every failed file is retried, activity or not, when retries are possible.
    iOutlets->retryLater(aResult.key);
    if (!activity)
        return;
    // A failed activity upload is counted here as both done and an error.
    takeOneActivity();
    Logger::LogInformation(where, QStringLiteral("%1 workouts left to process").arg(iActivitiesLeft));
    ++iActivityErrors;
    if (iActivitiesLeft == 0)
    {
        Logger::LogInformation(where, QStringLiteral("%1 errors => show error dialog").arg(iActivityErrors));
        emit uploadErrorsToShow();
    }
}

void WatchFileRoad::finishActivityCycle(const char* aWhere, bool aOpenResults)
{
    // Waits until every activity has been accounted for.
    if (iActivitiesLeft > 0)
    {
        Logger::LogInformation(aWhere, QStringLiteral("Still exporting %1 activities").arg(iActivitiesLeft));
        return;
    }
    // With errors, the dialog is shown instead. Neither the results nor cycleDone follow.
    if (iActivityErrors != 0)
    {
        Logger::LogInformation(aWhere, QStringLiteral("%1 errors => show error dialog").arg(iActivityErrors));
        emit uploadErrorsToShow();
        return;
    }
    if (aOpenResults)
    {
        if (!iWatch.preferences)
        {
            Logger::LogError(0, aWhere, QStringLiteral("No preferences!"));
            return;
        }
        // Results are opened before they are cleared, so the last ones can still be read.
        openLastResults();
        if (iLastResults)
            iLastResults->clearLastResults();
        Logger::LogInformation(aWhere, QStringLiteral("Activity processing complete"));
    }
    // Reached only when nothing is left and there are no errors.
    emit cycleDone();
}

void WatchFileRoad::openLastResults()
{
    const char* where = "WatchMainWindow::onActivityProcessingComplete";
    // Null until setLastResults has given a source of results.
    if (!iLastResults)
        return;
    // Dereferenced without a check, because finishActivityCycle returns before this when the
    // preferences are missing.
    const Preferences& preferences = *iWatch.preferences;
    for (const ExporterTypes::Row* row : ExporterTypes::autoOpenRows())
    {
        if (!preferences.isAutoOpenEnabled(row->number))
            continue;
        // A shared MapMyFitness account is not opened.
        if (row->number == ExporterTypes::MAP_MY_FITNESS && ExportHelper::isMMFAccountShared(preferences.getData()))
            continue;
        QString result = iLastResults->getLastResult(QLatin1String(row->exportName()));
        if (result.isEmpty())
            continue;
        // The sports service's link is rewritten from the workout id read out of its own result.
        if (row->number == ExporterTypes::STRIDELY)
            result = SystemConfig::GetStridelyActivityUrlOverride(result, ExportRequestStridely::getWorkoutId(result));
        Logger::LogInformation(where, QString::fromLatin1(row->autoOpenLog).arg(result));
        // A KML result is a local file. Every other result goes through the check for web links.
        if (row->number == ExporterTypes::KML)
            QDesktopServices::openUrl(QUrl::fromLocalFile(result));
        else
            openWebLink(where, result);
    }
}

QString WatchFileRoad::uploadErrorMessage() const
{
    QString message = QCoreApplication::translate("WatchMainWindow",
                                                  "There was a problem uploading one or more activities");
    // Each extra count adds its own paragraph, separated by two line breaks, and only when it is
    // nonzero.
    if (iActivitiesLeftOnWatch > 0)
        message += QStringLiteral("<br><br>")
                   + QCoreApplication::translate(
                         "WatchMainWindow",
                         "Activities left on the watch, as they could not be kept on this computer: %1")
                         .arg(iActivitiesLeftOnWatch);
    if (iActivitiesKeptForLater > 0)
        message += QStringLiteral("<br><br>")
                   + QCoreApplication::translate(
                         "WatchMainWindow",
                         "Activities kept on this computer, to be exported again when the watch next connects: %1")
                         .arg(iActivitiesKeptForLater);
    return message;
}

// Only the counts behind the dialog are reset. The activities left and the total are kept.
void WatchFileRoad::errorsAcknowledged()
{
    iActivityErrors = 0;
    iActivitiesLeftOnWatch = 0;
    iActivitiesKeptForLater = 0;
}
