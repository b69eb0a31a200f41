#pragma once

#include "Outbound/Files/FileExportRequest.h"

// Writes the first sport segment of an activity to a PWX file in the watch's export folder:
// exportDone(path), or exportError(ExportErrorType::PWXContent, "Failed to create PWX content for
// <path>") for a file that could not be placed or an activity without sport segments.
class ExportRequestPWX : public FileExportRequest
{
    Q_OBJECT
public:
    ExportRequestPWX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                     const IExporterConfig* config, QObject* parent = nullptr);
    ~ExportRequestPWX() override;

    const char* getName() const override;

private:
    bool write(const QString& temporaryPath) override;
};
