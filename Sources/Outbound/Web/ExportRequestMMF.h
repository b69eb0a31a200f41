#pragma once

#include "Outbound/Web/ExportRequestStridelyOrMMF.h"

// Upload to MapMyFitness, without the extension data.
class ExportRequestMMF : public ExportRequestStridelyOrMMF
{
    Q_OBJECT
public:
    ExportRequestMMF(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                     const IExporterConfig* config, IOAuthManager* oauthManager, QObject* parent = nullptr);
    ~ExportRequestMMF() override;

    void doExport() override;
    const char* getName() const override;

    // The site's page of the workout: SITE, "/workout/" and the id.
    static QString getWorkoutUrl(long id);
    // The number that the link's last non-empty "/" piece starts with; 0 for a link without
    // pieces. Throws std::domain_error when that piece does not start with a number.
    static int getWorkoutId(const QString& url);

    static const char* const SITE;

protected:
    QString createWorkoutUrl(long id) override;
};
