#include "TarrowServices/UsageDataSender.h"

#include "TarrowBase/Logger.h"

UsageDataSender::UsageDataSender(const ConfigService* aConfigService, QObject* parent)
    : QObject(parent), iConfigService(aConfigService)
{
}

UsageDataSender::~UsageDataSender() = default;

void UsageDataSender::Send(const QString& aApplicationVersion, const PreferenceData& aPrefs,
                           const FitnessDeviceInfo& aDevice, bool aPopulateExporters)
{
    Logger::LogInformation("UsageDataSender::Send", QString());
    Q_UNUSED(aApplicationVersion);
    Q_UNUSED(aPrefs);
    Q_UNUSED(aDevice);
    Q_UNUSED(aPopulateExporters);
}
