#pragma once

#include "Outbound/Files/FileExportRequest.h"

// Writes the first sport segment of an activity to a TCX file in the watch's export folder:
// exportDone(path), or exportError(ExportErrorType::TCXContent, "Failed to create TCX content for
// <path>") for a file that could not be placed or an activity without sport segments.
class ExportRequestTCX : public FileExportRequest
{
    Q_OBJECT
public:
    ExportRequestTCX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestTCX() override;

    const char* getName() const override;

private:
    bool write(const QString& temporaryPath) override;
};
