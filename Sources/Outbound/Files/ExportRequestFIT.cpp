#include "Outbound/Files/ExportRequestFIT.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Files/FITCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QFile>

#include <exception>

ExportRequestFIT::ExportRequestFIT(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, const FitnessDeviceInfo& device, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config), mDevice(device)
{
}

ExportRequestFIT::~ExportRequestFIT() = default;

void ExportRequestFIT::doExport()
{
    QString path;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".fit"), 0, mPreferences, mActivity);
        FITCreator creator(mDevice.getProductId());
        // The file is written beside its target and only renamed over it once complete.
        ExportHelper::exportFile(*this, path, ExportErrorType::FITFile,
                                 QStringLiteral("Failed to create FIT file %1").arg(path),
                                 [this, &creator](const QString& temporaryPath) {
                                     return creator.create(QFile::encodeName(temporaryPath).toStdString(), mActivity);
                                 });
    }
    catch (const std::exception&)
    {
        // The activity lacks what its export name needs; no file was made.
        emit exportError(ExportErrorType::FITFile, QStringLiteral("Failed to create FIT file %1").arg(path));
    }
}

const char* ExportRequestFIT::getName() const { return ExporterNames::FIT(); }
