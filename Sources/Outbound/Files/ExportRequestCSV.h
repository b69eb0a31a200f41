#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

class IExporterConfig;

namespace Workout
{
class WorkoutInfo;
}

// Writes the activity, every sport segment, to <export folder>/<sport>_<time>.csv. The file is
// replaced in one step and only reported once it is wholly written.
class ExportRequestCSV : public IExportRequest
{
    Q_OBJECT
public:
    // The activity is held by reference and must outlive the request; the configuration is kept
    // but not used.
    ExportRequestCSV(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestCSV() override;

    // Emits exportDone(path) or exportError(45, ...) before it returns.
    void doExport() override;
    const char* getName() const override;

private:
    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mActivity;
    const IExporterConfig* mConfig;
};
