#include "Outbound/Files/ExportRequestCSV.h"

#include "Outbound/Files/CSVCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

ExportRequestCSV::ExportRequestCSV(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestCSV::~ExportRequestCSV() = default;

const char* ExportRequestCSV::getName() const { return ExporterNames::CSV(); }

void ExportRequestCSV::doExport()
{
    const QString errorText = QStringLiteral("Failed to create CSV file %1");
    QString path;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".csv"), 0, mPreferences, mActivity);
    }
    catch (...)
    {
        // An activity without its first segment has no file name; it is still one outcome.
        emit exportError(ExportErrorType::CSVFile, errorText.arg(path));
        return;
    }

    ExportHelper::exportFile(*this, path, ExportErrorType::CSVFile, errorText.arg(path),
                             [this](const QString& temporary) {
                                 CSVCreator writer;
                                 // A header without a row is no export.
                                 std::size_t rows = 0;
                                 return writer.create(QFile::encodeName(temporary).toStdString(), -1, mActivity, &rows)
                                        && rows > 0;
                             });
}
