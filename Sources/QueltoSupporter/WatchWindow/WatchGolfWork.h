#pragma once

#include "TarrowServices/CourseSummaryUploader.h"

#include <QObject>

class GolfPayloadsHandler;
class ManifestUploader;
class Tether;
struct WatchRecord;

// The golf course work of a watch: the manifest and course-summary exchanges with the maker's
// service (the two uploaders the shell hands the window), the writing of course payloads to the
// watch, and the state that the window's modes and firmware results read.
//
// Guarantees the window relies on:
// - The two uploaders are owned from construction and released (disconnected, deleted later) with
//   this object; they have no parent, as the shell made them. The payloads handler is a child.
// - writePayloads hands a copy of the pending map files; the list stays until the window's golf
//   work clears it.
// Lives on the GUI thread; talks back only through the components' own signals, which the window
// hears.
class WatchGolfWork : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        bool golfUpdate = false;  // a course update runs
        bool fixMaps = true;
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

private:
    const WatchRecord& iWatch;
    ManifestUploader* iManifestUploader;
    CourseSummaryUploader* iCourseSummaryUploader;
    GolfPayloadsHandler* iPayloadsHandler;
    Tether* iTether;
    State iState;
};
