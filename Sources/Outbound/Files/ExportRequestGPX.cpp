#include "Outbound/Files/ExportRequestGPX.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Files/GPXCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

ExportRequestGPX::ExportRequestGPX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestGPX::~ExportRequestGPX() = default;

const char* ExportRequestGPX::getName() const { return ExporterNames::GPX(); }

void ExportRequestGPX::doExport()
{
    // A track needs positions: without GPS there is nothing to write, and that is no error.
    if (!mActivity.hasGps(-1))
    {
        emit exportDone(QString());
        return;
    }

    const QString path = ExportHelper::getExportFileName(QStringLiteral(".gpx"), 0, mPreferences, mActivity);
    ExportHelper::exportFile(*this, path, ExportErrorType::GPXFile, QStringLiteral("Failed to create %1").arg(path),
                             [this](const QString& temporary) {
                                 GPXCreator writer(true);
                                 return writer.create(QFile::encodeName(temporary).toStdString(), mActivity);
                             });
}
