/*
 * Exports the first sport segment of an activity as a TCX file. doExport first asks ExportHelper
 * for the target file name, and a throw there emits a TCXContent error and ends the export.
 * Otherwise ExportHelper::exportFile receives the path, the error text and a lambda that fills a
 * temporary path through TCXCreator.
 */
#include "Outbound/ExportRequestTCX.h"

#include "Outbound/ExportErrorType.h"
#include "Outbound/ExportHelper.h"
#include "Outbound/ExporterNames.h"
#include "Outbound/TCXCreator.h"

#include <QFile>

ExportRequestTCX::ExportRequestTCX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestTCX::~ExportRequestTCX() = default;

const char* ExportRequestTCX::getName() const { return ExporterNames::TCX(); }

void ExportRequestTCX::doExport()
{
    const QString errorText = QStringLiteral("Failed to create TCX content for %1");
    QString path;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".tcx"), 0, mPreferences, mActivity);
    }
    catch (...)
    {
        // getExportFileName threw before path was assigned, so the message is built with an empty
        // path.
        emit exportError(ExportErrorType::TCXContent, errorText.arg(path));
        return;
    }
    // Printed into the file as it is made. An activity without sport segments (unparsed) has
    // nothing to write: the writer throws and the export fails.
    ExportHelper::exportFile(*this, path, ExportErrorType::TCXContent, errorText.arg(path),
                             [this](const QString& temporary) {
                                 TCXCreator creator;
                                 // The temporary path goes through QFile::encodeName so the
                                 // std::string-based writer opens the same file that Qt named.
                                 return creator.createFile(QFile::encodeName(temporary).toStdString(), 0, mActivity);
                             });
}
