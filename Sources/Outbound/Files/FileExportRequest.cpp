#include "Outbound/Files/FileExportRequest.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Workout/WorkoutInfo.h"

FileExportRequest::FileExportRequest(const Format& format, const PreferenceData& preferences,
                                     const Workout::WorkoutInfo& activity, const IExporterConfig* config,
                                     QObject* parent)
    : IExportRequest(parent),
      mFormat(format),
      mPreferences(preferences),
      mActivity(activity),
      mConfig(config)
{
}

FileExportRequest::~FileExportRequest() = default;

void FileExportRequest::doExport()
{
    // A track needs positions: without GPS there is nothing to write, and that is no error.
    if (mFormat.needsGps && !mActivity.hasGps(-1))
    {
        emit exportDone(QString());
        return;
    }

    QString path;
    bool prepared = false;
    try
    {
        path = ExportHelper::getExportFileName(QString::fromLatin1(mFormat.extension), 0, mPreferences, mActivity);
        prepared = prepare();
    }
    catch (...)
    {
        // An activity without sport segments (unparsed) has no name and nothing to write.
        prepared = false;
    }
    const QString errorText = QString::fromLatin1(mFormat.errorText).arg(path);
    if (!prepared)
    {
        emit exportError(mFormat.errorType, errorText);
        return;
    }
    // The file is written beside its target and only renamed over it once complete.
    ExportHelper::exportFile(*this, path, mFormat.errorType, errorText,
                             [this](const QString& temporaryPath) { return write(temporaryPath); });
}
