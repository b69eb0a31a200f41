#include "TarrowServices/GetUserRequestStridely.h"

#include "TarrowBase/Logger.h"

#include <QTimer>

int GetUserRequestStridely::sNumRetryAttempts = 3;
int GetUserRequestStridely::sTimeoutSecs = 40;
int GetUserRequestStridely::sRetryGapSecs = 5;

GetUserRequestStridely::GetUserRequestStridely(const SessionID& aID, const PreferenceData& aPrefs,
                                               const ConfigService* aConfigService, QObject* parent)
    : QObject(parent), iSessionID(aID), iPrefs(aPrefs), iConfigService(aConfigService), iRetryTimer(new QTimer(this))
{
    iRetryTimer->setSingleShot(true);
    connect(iRetryTimer, &QTimer::timeout, this, &GetUserRequestStridely::onDoRetry);
}

GetUserRequestStridely::~GetUserRequestStridely()
{
    iRetryTimer->disconnect();
    iRetryTimer->setParent(nullptr);
    iRetryTimer->deleteLater();
}

void GetUserRequestStridely::GetUserProfile()
{
    Logger::LogInformation("GetUserRequestStridely::GetUserProfile", QStringLiteral("Send userprefs request"));
}

void GetUserRequestStridely::onDoRetry()
{
    Logger::LogInformation("GetUserRequestStridely::onDoRetry", QString());
    GetUserProfile();
}

void GetUserRequestStridely::SetRetryAttempts(int aRetries)
{
    sNumRetryAttempts = aRetries;
    Logger::LogInformation("GetUserRequestStridely::SetRetryAttempts", QStringLiteral("Num retries = %1").arg(aRetries));
}

int GetUserRequestStridely::retryAttempts()
{
    return sNumRetryAttempts;
}

void GetUserRequestStridely::SetTimeoutSecs(int aSeconds)
{
    sTimeoutSecs = aSeconds;
    Logger::LogInformation("GetUserRequestStridely::SetTimeoutSecs", QStringLiteral("Timeout = %1").arg(aSeconds));
}

int GetUserRequestStridely::timeoutSecs()
{
    return sTimeoutSecs;
}

void GetUserRequestStridely::SetRetryGapSeconds(int aSeconds)
{
    sRetryGapSecs = aSeconds;
    Logger::LogInformation("GetUserRequestStridely::SetRetryGapSeconds",
                           QStringLiteral("Retry gap = %1 secs").arg(aSeconds));
}

int GetUserRequestStridely::retryGapSeconds()
{
    return sRetryGapSecs;
}
