#pragma once

#include "Outbound/Road/IExportRequest.h"
#include "TarrowCore/PreferenceData.h"

class IExporterConfig;

namespace Workout
{
class WorkoutInfo;
}

// Writes the first sport segment of an activity to a PWX file in the watch's export folder.
// The file is placed whole or not at all; a file that could not be placed, or an activity
// without sport segments, is reported as the request's error, never as done.
class ExportRequestPWX : public IExportRequest
{
    Q_OBJECT
public:
    ExportRequestPWX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent);
    ~ExportRequestPWX() override;

    void doExport() override;
    const char* getName() const override;

private:
    PreferenceData mPreferences;
    const Workout::WorkoutInfo& mActivity;
    const IExporterConfig* mConfig;  // not used by file exports
};
