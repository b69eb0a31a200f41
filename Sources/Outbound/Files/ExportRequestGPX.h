#pragma once

#include "Outbound/Files/FileExportRequest.h"

// Writes an activity with GPS to <export folder>/<sport>_<time>.gpx: exportDone(path),
// exportDone("") for an activity without GPS (no file), or
// exportError(ExportErrorType::GPXFile, "Failed to create <path>").
class ExportRequestGPX : public FileExportRequest
{
    Q_OBJECT
public:
    ExportRequestGPX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestGPX() override;

    const char* getName() const override;

private:
    bool write(const QString& temporaryPath) override;
};
