#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

class FitnessDeviceInfo;
class IExporterConfig;

namespace Workout
{
class WorkoutInfo;
}

// Writes the activity as a FIT file into the watch's export folder. The activity and the watch's
// description are held by reference: the driver owns both and keeps them past the request.
class ExportRequestFIT : public IExportRequest
{
    Q_OBJECT
public:
    ExportRequestFIT(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, const FitnessDeviceInfo& device, QObject* parent = nullptr);
    ~ExportRequestFIT() override;

    // Reports before it returns: exportDone(path) once the file is in place, else
    // exportError(46, "Failed to create FIT file <path>") with nothing left at the path.
    void doExport() override;
    const char* getName() const override;

private:
    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mActivity;
    const IExporterConfig* mConfig;
    const FitnessDeviceInfo& mDevice;
};
