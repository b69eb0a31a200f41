#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

#include <QString>

#include <memory>
#include <vector>

class IExporterConfig;

namespace Workout
{
class WorkoutInfo;
}

// The frame of the six file requests: the export path, the GPS test, the one write beside the
// target that is renamed over it, and the reports. A format gives its data and its writer.
// doExport() reports before it returns: exportDone(path) once the file is in place, exportDone("")
// for a format that needs GPS and an activity without it, else exportError(errorType, errorText
// with the path) and nothing at the path.
class FileExportRequest : public IExportRequest
{
    Q_OBJECT
public:
    struct Format
    {
        const char* extension;  // with its point
        bool needsGps;
        int errorType;  // an ExportErrorType
        const char* errorText;  // %1: the export path (empty when it could not be named)
    };

    ~FileExportRequest() override;

    void doExport() final;

    // Writes the files of the file requests among requests side by side on the shared work pool
    // (one thread on a one-core machine) and returns when all have ended; other requests are
    // left alone. Requests whose files have one path write one after the other, in order, as
    // doExport() in order would. Throws nothing: work that could not run ahead is done by
    // doExport() itself, which also rethrows what the write threw besides its own error.
    static void writeAhead(const std::vector<IExportRequest*>& requests);

protected:
    // The activity must outlive the request; the configuration is not used by file requests.
    FileExportRequest(const Format& format, const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                      const IExporterConfig* config, QObject* parent);

    const Workout::WorkoutInfo& activity() const { return mActivity; }

    // Called once the path is known, before any file is made: what the writer needs. False, or an
    // exception, is the request's error.
    virtual bool prepare() { return true; }
    // Writes the whole file at the temporary path; false or an exception is the request's error.
    virtual bool write(const QString& temporaryPath) = 0;

private:
    struct Outcome;

    // The request's thread: the GPS test and the path (cheap; same paths are found before
    // anything is written). Then on any thread: prepare, write, sync, rename; no signal and no
    // exception leave it.
    std::unique_ptr<Outcome> begin();
    void finish(Outcome& outcome);
    void report(const Outcome& outcome);

    const Format mFormat;
    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mActivity;
    const IExporterConfig* mConfig;
    // Set by writeAhead, taken by the next doExport().
    std::unique_ptr<Outcome> mAhead;
};
