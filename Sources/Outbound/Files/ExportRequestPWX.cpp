#include "Outbound/Files/ExportRequestPWX.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Files/PWXCreator.h"

#include <QByteArray>

#include <exception>
#include <string>

ExportRequestPWX::ExportRequestPWX(const PreferenceData& preferences, const Workout::WorkoutInfo& activity,
                                   const IExporterConfig* config, QObject* parent)
    : IExportRequest(parent), mPreferences(preferences), mActivity(activity), mConfig(config)
{
}

ExportRequestPWX::~ExportRequestPWX() = default;

const char* ExportRequestPWX::getName() const { return ExporterNames::PWX(); }

void ExportRequestPWX::doExport()
{
    QString path;
    std::string text;
    bool built = false;
    try
    {
        path = ExportHelper::getExportFileName(QStringLiteral(".pwx"), 0, mPreferences, mActivity);
        PWXCreator creator;
        built = creator.create(text, 0, mActivity);
    }
    catch (...)
    {
        // An activity without sport segments (unparsed) has nothing to write.
        built = false;
    }

    const QString errorText = QStringLiteral("Failed to create PWX content for %1").arg(path);
    if (!built)
    {
        emit exportError(ExportErrorType::PWXContent, errorText);
        return;
    }
    ExportHelper::exportFile(*this, path, ExportErrorType::PWXContent, errorText,
                             QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
}
