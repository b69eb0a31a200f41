#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

class IExporterConfig;

namespace Workout
{
class WorkoutInfo;
}

// Writes an activity with GPS to <export folder>/<sport>_<time>.gpx. The file is replaced in
// one step and only reported once it is wholly written.
class ExportRequestGPX : public IExportRequest
{
    Q_OBJECT
public:
    // The activity is held by reference and must outlive the request; the configuration is kept
    // but not used.
    ExportRequestGPX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestGPX() override;

    // Emits exportDone(path), exportDone("") for an activity without GPS (no file), or
    // exportError(47, ...) before it returns.
    void doExport() override;
    const char* getName() const override;

private:
    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mActivity;
    const IExporterConfig* mConfig;
};
