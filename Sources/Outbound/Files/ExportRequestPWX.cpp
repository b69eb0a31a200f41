#include "Outbound/Files/ExportRequestPWX.h"

#include "Outbound/Files/PWXCreator.h"
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <QByteArray>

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

bool ExportRequestPWX::prepare() { return PWXCreator().create(mText, 0, activity()); }

bool ExportRequestPWX::write(const QString& temporaryPath)
{
    return ExportHelper::writeBytes(temporaryPath,
                                    QByteArray::fromRawData(mText.data(), static_cast<int>(mText.size())));
}
