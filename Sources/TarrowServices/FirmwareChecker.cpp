#include "TarrowServices/FirmwareChecker.h"

#include "TarrowBase/Logger.h"

int FirmwareChecker::sTimeoutSecs = 300;
int FirmwareChecker::sRetryCount = 3;

FirmwareChecker::FirmwareChecker(const SessionID& aID, QObject* parent) : QObject(parent), iSessionID(aID)
{
    static const int registered = qRegisterMetaType<FirmwareChecker::FirmwareUpdateInfo>("FirmwareUpdateInfo");
    Q_UNUSED(registered);
}

FirmwareChecker::~FirmwareChecker() = default;

void FirmwareChecker::checkFirmwareConfig(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice)
{
    Logger::LogInformation("FirmwareChecker::checkFirmwareConfig", QString());
    Q_UNUSED(aConfigService);
    Q_UNUSED(aDevice);
}

bool FirmwareChecker::isChecking() const
{
    return iChecking;
}

void FirmwareChecker::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int FirmwareChecker::timeoutSeconds()
{
    return sTimeoutSecs;
}

void FirmwareChecker::setNumNetworkRetries(int aRetries)
{
    sRetryCount = aRetries;
}

int FirmwareChecker::numNetworkRetries()
{
    return sRetryCount;
}
