#pragma once

#include "TarrowCore/PreferenceData.h"
#include "TarrowExport/QueuedUploader.h"
#include "TarrowExport/Uploader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class ITarrowExporter;
class IWatchFileOutlets;
class KeptActivities;
class UploadFilesRequest;
struct WatchRecord;

// The watch window's files: the activity, step and health files the shell routes to it, their
// uploads and the answers to them, the activities of the export road kept until the exporter has
// answered for them, and the counts that end a connection's cycle of activities.
//
// Guarantees the window relies on:
// - A file is deleted from the watch only once the outlets stored it (key not 0); a file that
//   could not be stored stays on the watch. The activity processed again from disk ("0x0091ffff")
//   is never deleted.
// - HandleActivityUpload returns true only once the activity's bytes are kept; they stay kept
//   until the exporter has answered for them and left nothing to do, and what it left to do stays
//   kept, with that list, for the next window of the watch (exportKeptActivities). An activity
//   that cannot be kept is not exported and counts as failed from the event loop, never inside the
//   call.
// - The exporter's answers are taken in the order of the exports; exportsLeftToDo belongs to the
//   failure that follows it. An answer for an activity kept by an earlier window counts nothing.
// - Each answer for an activity takes one from the activities left, never below 0. Once none is
//   left the cycle ends: uploadErrorsToShow when activities failed, else cycleDone (after opening
//   the pages of the exported activities, when the answer asks for it).
// - Upload requests are only compared with the uploader's results, never followed.
// Knows no widget; lives on the GUI thread with the window, which forwards its slots here and
// answers the two end-of-cycle signals. A receiver of uploadErrorsToShow may destroy the road.
class WatchFileRoad : public QObject
{
    Q_OBJECT
public:
    WatchFileRoad(const WatchRecord& aWatch, IWatchFileOutlets* aOutlets, QObject* aParent = nullptr);
    ~WatchFileRoad() override;

    // Files the shell routes here.
    void GotWorkoutFile(const QString& aFileId, const QByteArray& aContents);
    void SetStepFileCount(int aCount);
    void GotStepFile(const QString& aFileId, const QByteArray& aContents);
    void GotLifeQFile(const QString& aFileId, const QByteArray& aContents);
    // Asks the watch once for its health files, when its owner shares data.
    void readHealthFilesOnce();
    // The export road: true when the activity's bytes are kept, so that the watch's copy may go.
    bool HandleActivityUpload(const QByteArray& aContents);
    // Exports again what an earlier window of the watch kept and never heard back about; once.
    void exportKeptActivities();

    // Counts: after each listing; +1 for an activity processed again, minus the ones skipped.
    void SetActivityCount(int aCount);
    void AdjustActivityCount(int aDelta);

    // Answers: the exporter's, the shared uploader's (for this watch) and the upload queue's.
    void onActivityExported();
    void onExportFailed(const QString& aExporter, const QString& aResult);
    void onExportsLeftToDo(const QStringList& aExporters);
    void onUploaderResult(const Uploader::Result& aResult);
    void onQueuedUploadResult(const QueuedUploader::Result& aResult);
    // The answer of an activity upload, read.
    void onWorkoutExported(bool aAllWorked);

    // The error dialog: its text, and its acceptance, which starts the counts of errors afresh.
    QString uploadErrorMessage() const;
    void errorsAcknowledged();

    // Where the last results of the exports are read (the watch's exporter).
    void setLastResults(ITarrowExporter* aResults);

    int activitiesLeft() const;
    int activityTotal() const;
    int activityErrors() const;
    int uploadResultsProcessed() const;
    int stepFilesExpected() const;
    int stepFilesReceived() const;
    bool stepUploadsOpen() const;
    int openUploads() const;

signals:
    void exportWorkout(const PreferenceData aPreferences, const QByteArray& aActivity, const QString& aName);
    void uploadErrorsToShow();
    void cycleDone();

private:
    struct ExportInFlight
    {
        unsigned long key;
        bool again;  // kept by an earlier window
        QStringList leftToDo;  // the failed exporters that no copy of the exporter covers
    };

    void logStepFile(const QString& aFileId, const QByteArray& aContents);
    bool usesUploadRoad() const;
    KeptActivities* keptActivities();
    // True when the answer was for an activity exported again, which counts for nothing here.
    bool exportAnswered();
    void countFailedActivity();
    void takeOneActivity();
    void finishActivityCycle(const char* aWhere, bool aOpenResults);
    void openLastResults();

    const WatchRecord& iWatch;
    IWatchFileOutlets* iOutlets;
    ITarrowExporter* iLastResults = nullptr;

    int iStepFilesReceived = 0;
    int iStepFileTotal = 0;
    QSet<UploadFilesRequest*> iStepFileUploadRequests;
    QSet<UploadFilesRequest*> iUploadRequests;
    bool iHealthTotalsReset = false;
    int iActivityFilesReceived = 0;
    int iUploadResultsProcessed = 0;
    int iActivityTotal = 0;
    int iActivitiesLeft = 0;
    int iActivityErrors = 0;
    // For the error dialog, since it was last answered.
    int iActivitiesLeftOnWatch = 0;
    int iActivitiesKeptForLater = 0;

    std::unique_ptr<KeptActivities> iKeptActivities;
    QList<ExportInFlight> iExportsInFlight;
    bool iKeptActivitiesExported = false;
};
