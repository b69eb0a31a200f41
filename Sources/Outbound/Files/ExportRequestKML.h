#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

class IExporterConfig;

namespace Workout
{
class WorkoutInfo;
}

// Writes the activity as a KML file into the watch's export folder of the day. An activity
// without GPS in any segment makes no file and reports an empty result.
class ExportRequestKML : public IExportRequest
{
    Q_OBJECT
public:
    // The activity must outlive the request; the configuration is not used by file requests.
    ExportRequestKML(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent);
    ~ExportRequestKML() override;

    // Synchronous: emits exportDone(path), exportDone("") or exportError(48, ...) before returning.
    void doExport() override;
    const char* getName() const override;

private:
    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mActivity;
    const IExporterConfig* mConfig;
};
