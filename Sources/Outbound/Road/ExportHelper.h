#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class IExporterConfig;
class INetworkReply;
class IOAuthManager;
class KQOAuthManager;
class KQOAuthRequest;
class QNetworkReply;
class QNetworkRequest;
class QObject;
class QSslError;
struct PreferenceData;

namespace Workout
{
class SmoothingOptions;
class WorkoutInfo;
}

// Shared operations of the export road: the folders and names of exported, unprocessed and
// retry files, sport names, tests on the exporter switches, parsing, and error-report texts.
//
// Layout under the home path H:
//   H/Quelto Stridely                      base folder
//   base/<watch>/<yyyy-MM-dd>/<file>       exports of one day
//   base/<watch>/ActiveUploads/<file>      exports of activities that did not parse
//   base/<watch>/Unprocessed               activities not processed yet
//   base/.retry/<watch>/...                retry data, outside the watch's folder
// Every element below the base folder goes through safePathElement. Numbers and dates in names
// are written in the C locale whatever the user's locale.
class ExportHelper
{
public:
    ExportHelper() = delete;

    // May be called from any thread.
    static void setHomePath(const QString& path);
    // The stored home path, else the user's home folder.
    static QString getHomePath();
    static QString getBaseDir();

    // The watch name is typed by the user and stored on the watch, so it is mapped to one path
    // element of its own: '/', '\\' and control characters become '_', as does a leading '.'
    // (no ".", "..", hidden folder or clash with ".retry"); "" becomes "_". Safe names stay
    // unchanged and the mapping is idempotent.
    static QString safePathElement(const QString& name);

    // Folders below the base folder are created (with parents) when missing; a failure to
    // create one is not reported here: writing into it fails instead.
    static QString getAndCreateWatchFolder(const QString& watchName, const QString& subFolder);
    static QString getUnprocessedDir(const PreferenceData& preferences);
    // The empty name stands for the retry root itself (base/.retry).
    static QString getRetryDir(const QString& watchName);
    // The export folder of the day of the activity's local start time. This and the activity's
    // getExportFileName throw std::out_of_range for a sport segment that a parsed activity lacks.
    static QString getActivityDir(const PreferenceData& preferences, const Workout::WorkoutInfo& activity);

    // <export folder of the local date of utcSeconds>/<name>_<HH-mm-ss local><extension>.
    static QString getExportFileName(const QString& extension, const PreferenceData& preferences,
                                     const QString& name, qint64 utcSeconds);
    // The form above with the segment's sport name and the first segment's start; an unparsed
    // activity goes to ActiveUploads as Workout_<yyyy-MM-dd_HH-mm-ss local>-<milliseconds>.
    static QString getExportFileName(const QString& extension, int sportIndex, const PreferenceData& preferences,
                                     const Workout::WorkoutInfo& activity);

    // The first element below the base folder; empty when the path is not longer than the base
    // folder and one character.
    static QString getWatchNameFromExportName(const QString& path);
    // base/W/D/F becomes base/.retry/W/D/F; the folder is created.
    static QString getRetryExportName(const QString& exportPath);
    // Beside the retry folder of the watch: the grandparent folder of the retry export.
    static QString getRetryPreferencesName(const QString& retryExportPath);
    static QString getRetryDeviceInfoName(const QString& retryExportPath);
    static QString getRetryPreferencesPathForWatch(const QString& folder, const QString& watchName);
    static QString getRetryDeviceInfoPathForWatch(const QString& folder, const QString& watchName);

    // Writes a file so that the target holds either its old content or the whole new one, and
    // keeps it through a crash: the writer fills a temporary file made exclusively in the
    // target's folder (TemporaryFiles), which is synced to the disk, renamed over the target,
    // and then the folder is synced. Every step is checked; on failure the temporary file is
    // removed, the target is untouched and `failure` (when given) says which step failed. A
    // writer that throws counts as failed. A crash leaves the temporary behind for the next
    // start's sweep. Only a folder that cannot be synced after the rename leaves the new content in
    // place and still fails: the caller must not count on it surviving a crash.
    using FileWriter = std::function<bool(const QString& temporaryPath)>;
    // The plain writer of whole contents: false when the file cannot be opened, written or closed.
    static bool writeBytes(const QString& path, const QByteArray& content);
    static bool writeFileAtomically(const QString& targetPath, const FileWriter& writer, QString* failure = nullptr);
    // Tests: called before each sync with the path and whether it is the folder; false fails it.
    // Called on the writing thread, which may be a worker writing beside others: it must be safe
    // to call from several threads at once.
    using SyncHook = std::function<bool(const QString& path, bool folder)>;
    static void setSyncHook(SyncHook hook);
    static bool writeFileAtomically(const QString& targetPath, const QByteArray& content, QString* failure = nullptr);
    // Once at start, off the GUI thread: removes the temporaries (see TemporaryFiles) that an
    // earlier run left in the export folders of every watch (days, ActiveUploads, Unprocessed)
    // and anywhere below the retry folder; the stores sweep their own folders. Stops early when
    // the calling thread is asked to; the number removed.
    static int removeLeftoverTemporaries();
    // Names of the watch's sport codes as export file names and titles use them.
    static const char* getSportName(int sport);
    // Empty for a sport without a Strava type.
    static QString getStravaActivityType(int sport);

    static bool isFileExporter(const QString& exporterName);
    static bool hasFileExporter(const PreferenceData& preferences);
    // Web switches count without looking at their tokens.
    static bool hasAnyExporter(const PreferenceData& preferences);
    // Clears the file-format switches only.
    static void removeAllFileExporters(PreferenceData& preferences);
    static bool isMMFAccountShared(const PreferenceData& preferences);

    // Made once per process, safe when several exports start at once: mode 2, window 10 and
    // the default speed limits.
    static const Workout::SmoothingOptions& smoothingOptions();
    // smooth: parsed with smoothingOptions(), null when parsing fails; else an unparsed
    // activity. The caller owns the result; the bytes must outlive it.
    static Workout::WorkoutInfo* getSmoothedWorkout(const char* bytes, unsigned long size, bool smooth);

    // Network time-outs of the requests: seconds as milliseconds, capped so that a large
    // configured value does not overflow.
    static int timeoutMilliseconds(int seconds);
    // Every export request goes with the configured network time-out ([Exporter]
    // NetworkTimeoutSecs) as its transfer time-out, not the network layer's far longer default;
    // 0 configured (or no configuration) leaves the request as it is.
    static void applyNetworkTimeout(const IExporterConfig* config, QNetworkRequest& request);
    static void applyNetworkTimeout(const IExporterConfig* config, KQOAuthRequest& request);
    // For a finished() handler: takes the body of the sending reply and releases the reply.
    // False when the sender is no reply or the reply failed (its error() has reported that).
    static bool takeFinishedReply(QObject* sender, QByteArray& body);
    // For an error() handler: "Reply error = " and the sending reply's error report.
    static QString getReplyErrorReport(QObject* sender);

    static QString getErrorReport(QNetworkReply* reply);
    static QString getErrorReport(INetworkReply* reply);
    static QString getErrorReport(IOAuthManager* manager);
    static QString getErrorReport(KQOAuthManager* manager);
    // "SSL errors", then ":<code> <text>" per error.
    static QString getSslErrorReport(QList<QSslError>& errors);
    static bool isAuthenicationErrorReport(QString report);

    // For what holds for the whole run (an address that is not configured): the line goes to
    // the log at its first use only. Safe from any thread.
    static void logOncePerRun(const char* where, const QString& text);
};
