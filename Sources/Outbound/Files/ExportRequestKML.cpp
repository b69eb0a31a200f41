#include "Outbound/Files/ExportRequestKML.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Files/KMLCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

#include <exception>
#include <string>

ExportRequestKML::ExportRequestKML(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestKML::~ExportRequestKML() = default;

void ExportRequestKML::doExport()
{
    if (!mActivity.hasGps(-1))
    {
        emit exportDone(QString());
        return;
    }

    QString path;
    std::string title;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".kml"), 0, mPreferences, mActivity);
        // The time layer formats in the C locale: AM/PM and the month stay English.
        title = std::string(ExportHelper::getSportName(mActivity.getSport(0)))
                + mActivity.getLocalStartTime(0).formatUtc("_%I:%M:%S %p_%d-%b-%Y");
    }
    catch (const std::exception&)
    {
        // Only a model without a first segment gets here, and it has no GPS; nothing to name.
        emit exportError(ExportErrorType::KMLFile, QStringLiteral("Failed to create %1").arg(path));
        return;
    }

    KMLCreator creator;
    creator.setName(title).setDescription("Quelto GPS Watch activity").setTrackWidth("8").setTrackColor("ff31d7bd");

    // The file is written beside the target and renamed over it only when it is whole, so a
    // failed export leaves neither a partial file nor a success report behind.
    ExportHelper::exportFile(*this, path, ExportErrorType::KMLFile, QStringLiteral("Failed to create %1").arg(path),
                             [&](const QString& temporaryPath) {
                                 return creator.create(QFile::encodeName(temporaryPath).toStdString(), mActivity);
                             });
}

const char* ExportRequestKML::getName() const { return ExporterNames::KML(); }
