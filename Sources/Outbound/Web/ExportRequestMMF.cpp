/*
 * Points the upload shared with Stridely at MapMyFitness by passing false to
 * ExportRequestStridelyOrMMF. It also converts between a workout id and the site's page for it,
 * and that page is the link the base asks for through createWorkoutUrl.
 */
#include "Outbound/Web/ExportRequestMMF.h"

#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/TextUtil.h"

#include <string>
#include <vector>

// A page link opened in the user's browser: over TLS like the rest of the site.
const char* const ExportRequestMMF::SITE = "https://www.mapmyfitness.com";

ExportRequestMMF::ExportRequestMMF(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                   const IExporterConfig* config, IOAuthManager* oauthManager, QObject* parent)
    : ExportRequestStridelyOrMMF(false, preferences, workout, config, oauthManager, parent)
{
}

ExportRequestMMF::~ExportRequestMMF() = default;

void ExportRequestMMF::doExport() { ExportRequestStridelyOrMMF::doExport(); }

const char* ExportRequestMMF::getName() const { return ExporterNames::MapMyFitness(); }

QString ExportRequestMMF::createWorkoutUrl(long id) { return getWorkoutUrl(id); }

QString ExportRequestMMF::getWorkoutUrl(long id)
{
    return QStringLiteral("%1/workout/%2").arg(QLatin1String(SITE), QString::number(id));
}

int ExportRequestMMF::getWorkoutId(const QString& url)
{
    std::vector<std::string> pieces;
    if (Util::splitText(pieces, url.toUtf8().toStdString(), "/") == 0)
        return 0;
    // For ".../workout/123" the last piece is "123", read in base 10, giving 123.
    return Util::fromText(pieces.back(), 10);
}
