#pragma once

#include "Outbound/Files/FileExportRequest.h"

class FitnessDeviceInfo;

// Writes the activity as a FIT file into the watch's export folder, with the watch's product
// number: exportDone(path), or exportError(ExportErrorType::FITFile, "Failed to create FIT file
// <path>") with nothing left at the path. The watch's description is held by reference: the
// driver owns it and keeps it past the request.
class ExportRequestFIT : public FileExportRequest
{
    Q_OBJECT
public:
    ExportRequestFIT(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, const FitnessDeviceInfo& device, QObject* parent = nullptr);
    ~ExportRequestFIT() override;

    const char* getName() const override;

private:
    bool write(const QString& temporaryPath) override;

    const FitnessDeviceInfo& mDevice;
};
