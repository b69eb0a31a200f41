#include "TarrowServices/GetUserRequestMMF.h"

#include "TarrowBase/Logger.h"

#include <QTimer>

int GetUserRequestMMF::sNumRetryAttempts = 3;
int GetUserRequestMMF::sRetryGapSecs = 5;

GetUserRequestMMF::GetUserRequestMMF(bool aUnused, const SessionID& aID, const PreferenceData& aPrefs,
                                     const ConfigService* aConfigService, QObject* parent)
    : QObject(parent), iSessionID(aID), iPrefs(aPrefs), iConfigService(aConfigService), iRetryTimer(new QTimer(this))
{
    Q_UNUSED(aUnused);
    iRetryTimer->setSingleShot(true);
    connect(iRetryTimer, &QTimer::timeout, this, &GetUserRequestMMF::onDoRetry);
}

GetUserRequestMMF::~GetUserRequestMMF()
{
    iRetryTimer->disconnect();
    iRetryTimer->setParent(nullptr);
    iRetryTimer->deleteLater();
}

void GetUserRequestMMF::GetUserSettings()
{
    Logger::LogInformation("GetUserRequestMMF::GetUserSettings", QString());
}

void GetUserRequestMMF::onDoRetry()
{
    Logger::LogInformation("GetUserRequestMMF::onDoRetry", QString());
    GetUserSettings();
}

void GetUserRequestMMF::SetRetryAttempts(int aRetries)
{
    sNumRetryAttempts = aRetries;
    Logger::LogInformation("GetUserRequestMMF::SetRetryAttempts", QStringLiteral("Num retries = %1").arg(aRetries));
}

int GetUserRequestMMF::retryAttempts()
{
    return sNumRetryAttempts;
}

void GetUserRequestMMF::SetRetryGapSeconds(int aSeconds)
{
    sRetryGapSecs = aSeconds;
    Logger::LogInformation("GetUserRequestMMF::SetRetryGapSeconds", QStringLiteral("Retry gap = %1 secs").arg(aSeconds));
}

int GetUserRequestMMF::retryGapSeconds()
{
    return sRetryGapSecs;
}
