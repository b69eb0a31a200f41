/*
 * Exports every sport segment of an activity as a CSV file through FileExportRequest. The base
 * class takes the .csv extension, the CSVFile error type and the message from the Format, and
 * calls write with a temporary path.
 */
#include "Outbound/Files/ExportRequestCSV.h"

#include "Outbound/Files/CSVCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

namespace
{
const FileExportRequest::Format format{".csv", false, ExportErrorType::CSVFile, "Failed to create CSV file %1"};
}

ExportRequestCSV::ExportRequestCSV(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : FileExportRequest(format, preferences, activity, config, parent)
{
}

ExportRequestCSV::~ExportRequestCSV() = default;

const char* ExportRequestCSV::getName() const { return ExporterNames::CSV(); }

bool ExportRequestCSV::write(const QString& temporaryPath)
{
    std::size_t rows = 0;
    // A header without a row is no export.
    return CSVCreator().create(QFile::encodeName(temporaryPath).toStdString(), -1, activity(), &rows) && rows > 0;
}
