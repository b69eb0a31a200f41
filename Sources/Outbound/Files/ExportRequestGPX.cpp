/*
 * Exports an activity as a GPX file through FileExportRequest, which takes the .gpx extension, the
 * GPXFile error type and a message whose %1 receives the path. write hands the temporary path to a
 * GPXCreator built with true.
 */
#include "Outbound/Files/ExportRequestGPX.h"

#include "Outbound/Files/GPXCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

namespace
{
const FileExportRequest::Format format{".gpx", true, ExportErrorType::GPXFile, "Failed to create %1"};
}

ExportRequestGPX::ExportRequestGPX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : FileExportRequest(format, preferences, activity, config, parent)
{
}

ExportRequestGPX::~ExportRequestGPX() = default;

const char* ExportRequestGPX::getName() const { return ExporterNames::GPX(); }

bool ExportRequestGPX::write(const QString& temporaryPath)
{
    // QFile::encodeName gives the local 8-bit form of the temporary path, so the std::string-based
    // creator opens the file that Qt named.
    return GPXCreator(true).create(QFile::encodeName(temporaryPath).toStdString(), activity());
}
