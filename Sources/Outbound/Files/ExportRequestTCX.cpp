#include "Outbound/Files/ExportRequestTCX.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Files/TCXCreator.h"

#include <QByteArray>

#include <exception>
#include <string>

ExportRequestTCX::ExportRequestTCX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestTCX::~ExportRequestTCX() = default;

const char* ExportRequestTCX::getName() const { return ExporterNames::TCX(); }

void ExportRequestTCX::doExport()
{
    QString path;
    std::string text;
    bool built = false;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".tcx"), 0, mPreferences, mActivity);
        TCXCreator creator;
        built = creator.create(text, 0, mActivity);
    }
    catch (...)
    {
        // An activity without sport segments (unparsed) has nothing to write.
        built = false;
    }

    const QString errorText = QStringLiteral("Failed to create TCX content for %1").arg(path);
    if (!built)
    {
        emit exportError(ExportErrorType::TCXContent, errorText);
        return;
    }
    ExportHelper::exportFile(*this, path, ExportErrorType::TCXContent, errorText,
                             QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
}
