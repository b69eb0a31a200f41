#pragma once

#include "Outbound/Web/ExportRequestStridelyOrMMF.h"

// Upload to the maker's sports service, with the extension data; the link comes from the
// exporter configuration.
class ExportRequestStridely : public ExportRequestStridelyOrMMF
{
    Q_OBJECT
public:
    ExportRequestStridely(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                          const IExporterConfig* config, IOAuthManager* oauthManager, QObject* parent = nullptr);
    ~ExportRequestStridely() override;

    void doExport() override;
    const char* getName() const override;

    // The value of the first "id" item when the whole link is read as a query string (items
    // split at "&", key and value at the first "="); 0 when there is none or it is not wholly a
    // decimal int.
    static int getWorkoutId(const QString& url);

protected:
    QString createWorkoutUrl(long id) override;
};
