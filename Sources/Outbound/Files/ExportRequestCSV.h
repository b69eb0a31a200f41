#pragma once

#include "Outbound/Files/FileExportRequest.h"

// Writes the activity, every sport segment, to <export folder>/<sport>_<time>.csv: exportDone(path)
// or exportError(ExportErrorType::CSVFile, "Failed to create CSV file <path>").
class ExportRequestCSV : public FileExportRequest
{
    Q_OBJECT
public:
    ExportRequestCSV(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestCSV() override;

    const char* getName() const override;

private:
    bool write(const QString& temporaryPath) override;
};
