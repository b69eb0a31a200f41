#pragma once

#include "TarrowServices/CourseSummaryUploader.h"

#include <QObject>
#include <QString>

class ConfigService;
class FitnessFile;
class GolfPayloadsHandler;
class ManifestUploader;
class Tether;
struct WatchRecord;

// The golf course work of a watch: the manifest and course-summary exchanges with the maker's
// service (the two uploaders the shell hands the window), the writing of course payloads to the
// watch, the local log copies of summaries and payloads, and the state that the window's modes and
// firmware results read.
//
// Guarantees the window relies on:
// - The two uploaders are owned from construction and released (disconnected, deleted later) with
//   this object; they have no parent, as the shell made them. The payloads handler is a child.
// - writePayloads hands a copy of the pending map files; the list stays until payloadsProcessed.
// - Log copies are written only when their folder is set, always inside it: the watch name (stored
//   on the watch) and the file id (sent by the server) make one file name, never a path, and a
//   payload whose id is not a watch file id ("0x" and 8 hexadecimal digits) gets no copy. A copy
//   that fails is logged and changes nothing else.
// - The golf update flag, once set by startCourseUpdate, stays: every golf update ends with a
//   restart of the watch, a problem page, or the watch leaving.
// Lives on the GUI thread and knows no widget; the pure decisions (the handler's states, its end,
// the links, the golf tab) are static. Talks back only through the components' own signals, which
// the window hears.
class WatchGolfWork : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        bool golfUpdate = false;  // a fix-maps or global course update runs
        bool fixMaps = true;  // the watch lists the fix-maps marker; until its first summary, assumed
        bool payloadsReceived = false;
        bool reReadCourseSummary = false;
        CourseSummaryUploader::GolfMapFiles mapFiles;  // waiting to be written
    };

    WatchGolfWork(const WatchRecord& aWatch, ManifestUploader* aManifestUploader,
                  CourseSummaryUploader* aCourseSummaryUploader, Tether* aTether, QObject* aParent);
    ~WatchGolfWork() override;

    ManifestUploader* manifestUploader() const;
    CourseSummaryUploader* courseSummaryUploader() const;
    GolfPayloadsHandler* payloadsHandler() const;
    bool isManifestUploadActive() const;
    bool isCourseSummaryUploadActive() const;

    State& state();
    const State& state() const;
    // Writes the pending map files to the watch; after a firmware update they finish a fix.
    void writePayloads(bool aAfterFirmwareUpdate);
    // The payloads are on the watch: its course summary is read again.
    void readCourseSummaryAgain();

    // The course summary read off the watch (the window has the watch's preferences): false while
    // the watch lists the fix-maps marker, in any case, since its courses must be installed first;
    // otherwise its log copy is written and the summary may go.
    bool takeCourseSummary(const QByteArray& aSummary);
    // The map files of an exchange. During a golf update they go to the watch as a global update
    // unless the firmware is still being updated (the firmware's result hands them over then);
    // otherwise each gets its log copy and they wait for the window's exporting rule.
    void takePayloads(const CourseSummaryUploader::GolfMapFiles& aPayloads, bool aFirmwareUpdating);
    // Asks the course service for every course (an empty summary) and marks the golf update.
    void startCourseUpdate(const ConfigService* aConfigService);
    void courseSummaryProcessed();
    void payloadsProcessed();

    // Whether a watch's file list holds the fix-maps marker; ids compared without case.
    static bool listsFixMapsMarker(const QVector<FitnessFile>& aFiles);
    // The golf tab's index: the upload and export tab, behind the music tab of a music watch.
    static int golfTabIndex(bool aMusicWatch);

    // The two golf links: the service's addresses, else the configuration's fall-backs; only web
    // addresses. Empty when neither is one.
    struct Links
    {
        QString reportIssue;
        QString courseFinder;
    };
    static Links links(const ConfigService& aConfigService);

    // What the window shows for a state of the payloads handler.
    struct StateView
    {
        int page = -1;  // -1: nothing changes
        bool exporting = false;  // the window's mode becomes exporting
        bool setsPrepareStatus = false;
        QString prepareStatus;
        QString statusName;  // empty: not set
        bool showTimeRemaining = false;
    };
    static StateView stateView(int aState, bool aGolfUpdate);

    // What the window does once the payloads handler has finished.
    enum FinishedStep
    {
        REBOOT,
        TIMED_OUT,
        CARRY_ON
    };
    struct Finished
    {
        FinishedStep step;
        QString line;  // empty: none
    };
    static Finished afterPayloads(bool aOk, bool aFixMaps, bool aGolfUpdate);

    // The progress text of an exchange's downloads.
    static QString downloadsText(int aCount);
    // A watch file id: "0x" and 8 hexadecimal digits.
    static bool isWatchFileId(const QString& aFileId);

private:
    // The log copy's path in aFolder: the watch name and the parts, joined by '_', as one name.
    QString logCopyPath(const QString& aFolder, const QString& aMiddle) const;
    void writePayloadCopies(const CourseSummaryUploader::GolfMapFiles& aPayloads) const;

    const WatchRecord& iWatch;
    ManifestUploader* iManifestUploader;
    CourseSummaryUploader* iCourseSummaryUploader;
    GolfPayloadsHandler* iPayloadsHandler;
    Tether* iTether;
    State iState;
};
