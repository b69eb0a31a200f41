/*
 * Exports an activity as a FIT file through FileExportRequest, which takes the .fit extension,
 * FITFile error type and message from the Format. write gives FITCreator the product id of the
 * watch description held by reference.
 */
#include "Outbound/Files/ExportRequestFIT.h"

#include "Outbound/Files/FITCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QFile>

namespace
{
const FileExportRequest::Format format{".fit", false, ExportErrorType::FITFile, "Failed to create FIT file %1"};
}

ExportRequestFIT::ExportRequestFIT(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, const FitnessDeviceInfo& device, QObject* parent)
    : FileExportRequest(format, preferences, activity, config, parent),
      mDevice(device)
{
}

ExportRequestFIT::~ExportRequestFIT() = default;

const char* ExportRequestFIT::getName() const { return ExporterNames::FIT(); }

bool ExportRequestFIT::write(const QString& temporaryPath)
{
    // The product id is read when write runs, from the device description as it is at that time.
    return FITCreator(mDevice.getProductId()).create(QFile::encodeName(temporaryPath).toStdString(), activity());
}
