#include "Outbound/Files/ExportRequestPWX.h"

#include "Outbound/Files/PWXCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

namespace
{
const FileExportRequest::Format format{".pwx", false, ExportErrorType::PWXContent,
                                       "Failed to create PWX content for %1"};
}

ExportRequestPWX::ExportRequestPWX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : FileExportRequest(format, preferences, activity, config, parent)
{
}

ExportRequestPWX::~ExportRequestPWX() = default;

const char* ExportRequestPWX::getName() const { return ExporterNames::PWX(); }

bool ExportRequestPWX::write(const QString& temporaryPath)
{
    // Printed into the file as it is made. An activity without sport segments (unparsed) has
    // nothing to write: the writer throws and the export fails.
    return PWXCreator().createFile(QFile::encodeName(temporaryPath).toStdString(), 0, activity());
}
