/*
 * Parses the numeric workout id out of a link for the Stridely upload, which is otherwise the
 * shared upload run with the Stridely flag set and its own exporter name and workout link.
 */
#include "Outbound/Web/ExportRequestStridely.h"

#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"

#include <QStringList>

ExportRequestStridely::ExportRequestStridely(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                             const IExporterConfig* config, IOAuthManager* oauthManager,
                                             QObject* parent)
    : ExportRequestStridelyOrMMF(true, preferences, workout, config, oauthManager, parent)
{
}

ExportRequestStridely::~ExportRequestStridely() = default;

void ExportRequestStridely::doExport() { ExportRequestStridelyOrMMF::doExport(); }

const char* ExportRequestStridely::getName() const { return ExporterNames::Stridely(); }

QString ExportRequestStridely::createWorkoutUrl(long id) { return config()->getStridelyWorkoutUrl(id); }

// Only the first item whose key is "id" counts: "a=1&id=42&id=7" gives 42, while "id=4x2&id=7"
// gives 0 without looking at the later item.
int ExportRequestStridely::getWorkoutId(const QString& url)
{
    for (const QString& item : url.split(QLatin1Char('&')))
    {
        const int equals = item.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? item : item.left(equals);
        if (key != QLatin1String("id"))
            continue;
        // An "id" item with no "=" has an empty value, which equals digitsFrom 0 and gives 0; a
        // lone "-" or "+" gives 0 the same way.
        const QString value = equals < 0 ? QString() : item.mid(equals + 1);
        // Wholly a decimal number: an optional sign and digits, nothing around them.
        const int digitsFrom = value.startsWith(QLatin1Char('-')) || value.startsWith(QLatin1Char('+')) ? 1 : 0;
        if (value.size() == digitsFrom)
            return 0;
        for (int k = digitsFrom; k < value.size(); ++k)
            if (value.at(k) < QLatin1Char('0') || value.at(k) > QLatin1Char('9'))
                return 0;
        bool ok = false;
        // A digit string too large for an int leaves ok false, so it also gives 0.
        const int id = value.toInt(&ok, 10);
        return ok ? id : 0;
    }
    return 0;
}
