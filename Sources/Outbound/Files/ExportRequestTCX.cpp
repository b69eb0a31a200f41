#include "Outbound/Files/ExportRequestTCX.h"

#include "Outbound/Files/TCXCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

namespace
{
const FileExportRequest::Format format{".tcx", false, ExportErrorType::TCXContent,
                                       "Failed to create TCX content for %1"};
}

ExportRequestTCX::ExportRequestTCX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : FileExportRequest(format, preferences, activity, config, parent)
{
}

ExportRequestTCX::~ExportRequestTCX() = default;

const char* ExportRequestTCX::getName() const { return ExporterNames::TCX(); }

bool ExportRequestTCX::write(const QString& temporaryPath)
{
    // Printed into the file as it is made. An activity without sport segments (unparsed) has
    // nothing to write: the writer throws and the export fails.
    return TCXCreator().createFile(QFile::encodeName(temporaryPath).toStdString(), 0, activity());
}
