/*
 * Exports an activity as a KML file through FileExportRequest. prepare builds the track title from
 * the first segment's sport name and local start time. write then gives a KMLCreator that title, a
 * fixed description, track width and colour before creating the temporary file.
 */
#include "Outbound/Files/ExportRequestKML.h"

#include "Outbound/Files/KMLCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QFile>

namespace
{
const FileExportRequest::Format format{".kml", true, ExportErrorType::KMLFile, "Failed to create %1"};
}

ExportRequestKML::ExportRequestKML(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : FileExportRequest(format, preferences, activity, config, parent)
{
}

ExportRequestKML::~ExportRequestKML() = default;

const char* ExportRequestKML::getName() const { return ExporterNames::KML(); }

bool ExportRequestKML::prepare()
{
    // The time layer formats in the C locale: AM/PM and the month stay English.
    mTitle = std::string(ExportHelper::getSportName(activity().getSport(0)))
             + activity().getLocalStartTime(0).formatUtc("_%I:%M:%S %p_%d-%b-%Y");
    return true;
}

bool ExportRequestKML::write(const QString& temporaryPath)
{
    KMLCreator creator;
    // Each setter returns the creator, so the four calls chain before create.
    creator.setName(mTitle).setDescription("Quelto GPS Watch activity").setTrackWidth("8").setTrackColor("ff31d7bd");
    return creator.create(QFile::encodeName(temporaryPath).toStdString(), activity());
}
