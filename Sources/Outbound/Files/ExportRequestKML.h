#pragma once

#include "Outbound/Files/FileExportRequest.h"

#include <string>

// Writes an activity with GPS as a KML file into the watch's export folder of the day, titled by
// sport and local start: exportDone(path), exportDone("") for an activity without GPS (no file),
// or exportError(ExportErrorType::KMLFile, "Failed to create <path>").
class ExportRequestKML : public FileExportRequest
{
    Q_OBJECT
public:
    ExportRequestKML(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestKML() override;

    const char* getName() const override;

private:
    bool prepare() override;
    bool write(const QString& temporaryPath) override;

    std::string mTitle;
};
