#include "TarrowServices/FirmwareUpdater.h"

#include "TarrowBase/Logger.h"

int FirmwareUpdater::sTimeoutSecs = 240;
int FirmwareUpdater::sRetryCount = 5;

FirmwareUpdater::FirmwareUpdater(SessionID aID, Tether* aTether, QObject* parent)
    : QObject(parent), iSessionID(aID), iTether(aTether)
{
}

FirmwareUpdater::~FirmwareUpdater() = default;

void FirmwareUpdater::startUpdate(bool aForceBleUpdate, const ConfigService* aConfigService,
                                  const FirmwareChecker::FirmwareUpdateInfo& aInfo, const FitnessDeviceInfo& aDevice,
                                  const ISettings* aSettings)
{
    Logger::LogInformation("FirmwareUpdater::startUpdate", QString());
    Q_UNUSED(aForceBleUpdate);
    Q_UNUSED(aConfigService);
    Q_UNUSED(aInfo);
    Q_UNUSED(aDevice);
    Q_UNUSED(aSettings);
}

bool FirmwareUpdater::isUpdating() const
{
    return iUpdating;
}

void FirmwareUpdater::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int FirmwareUpdater::timeoutSeconds()
{
    return sTimeoutSecs;
}
