/*
 * Exports the first sport segment of an activity as a PWX file. doExport first asks ExportHelper
 * for the target file name. If that throws, it emits a PWXContent error and stops. Otherwise it
 * hands the path, the error text and a writer lambda to ExportHelper::exportFile, which calls the
 * lambda with a temporary path for a PWXCreator to fill.
 */
#include "Outbound/ExportRequestPWX.h"

#include "Outbound/ExportErrorType.h"
#include "Outbound/ExportHelper.h"
#include "Outbound/ExporterNames.h"
#include "Outbound/PWXCreator.h"

#include <QFile>

ExportRequestPWX::ExportRequestPWX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestPWX::~ExportRequestPWX() = default;

const char* ExportRequestPWX::getName() const { return ExporterNames::PWX(); }

void ExportRequestPWX::doExport()
{
    const QString errorText = QStringLiteral("Failed to create PWX content for %1");
    QString path;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".pwx"), 0, mPreferences, mActivity);
    }
    catch (...)
    {
        // path is assigned only when getExportFileName returns, so here it is still empty and the
        // message names no file.
        emit exportError(ExportErrorType::PWXContent, errorText.arg(path));
        return;
    }
    // Printed into the file as it is made. An activity without sport segments (unparsed) has
    // nothing to write: the writer throws and the export fails.
    ExportHelper::exportFile(*this, path, ExportErrorType::PWXContent, errorText.arg(path),
                             [this](const QString& temporary) {
                                 PWXCreator creator;
                                 // QFile::encodeName turns the Qt path into the local 8-bit form,
                                 // so the std::string-based writer opens the file the Qt side
                                 // named.
                                 return creator.createFile(QFile::encodeName(temporary).toStdString(), 0, mActivity);
                             });
}
