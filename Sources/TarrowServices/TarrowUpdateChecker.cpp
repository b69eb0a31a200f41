#include "TarrowServices/TarrowUpdateChecker.h"

#include "TarrowBase/Logger.h"

int TarrowUpdateChecker::sTimeoutSecs = 20;
int TarrowUpdateChecker::sRetryCount = 3;

TarrowUpdateChecker::TarrowUpdateChecker(QObject* parent) : QObject(parent)
{
    static const int registered = qRegisterMetaType<TarrowUpdateChecker::UpdateInfo>("TarrowUpdateInfo");
    Q_UNUSED(registered);
}

TarrowUpdateChecker::~TarrowUpdateChecker() = default;

void TarrowUpdateChecker::checkTarrowUpdate(ConfigService* aConfigService)
{
    Logger::LogInformation("TarrowUpdateChecker::checkTarrowUpdate", QString());
    Q_UNUSED(aConfigService);
}

bool TarrowUpdateChecker::isChecking() const
{
    return iChecking;
}

void TarrowUpdateChecker::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int TarrowUpdateChecker::timeoutSeconds()
{
    return sTimeoutSecs;
}

void TarrowUpdateChecker::setNumNetworkRetries(int aRetries)
{
    sRetryCount = aRetries;
}

int TarrowUpdateChecker::numNetworkRetries()
{
    return sRetryCount;
}
