#include "TarrowServices/ManifestServiceManager.h"

#include "TarrowBase/Logger.h"

#include <QTimer>

int ManifestServiceManager::sTimeoutSecs = 300;
int ManifestServiceManager::sPollGapSecs = 30;
int ManifestServiceManager::sRetryCount = 3;
int ManifestServiceManager::sMaxActiveDownloads = 5;

ManifestServiceManager::ManifestServiceManager(SessionID aID, QString aServiceKey, ManifestDownloadCache* aCache,
                                               QObject* parent)
    : QObject(parent), sessionId(aID), serviceKey(aServiceKey), downloadCache(aCache), pollTimer(new QTimer(this))
{
    pollTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &ManifestServiceManager::onPollManifest);
}

ManifestServiceManager::~ManifestServiceManager() = default;

bool ManifestServiceManager::isUploadActive() const
{
    return uploadActive;
}

void ManifestServiceManager::onPollManifest()
{
    Logger::LogInformation("ManifestServiceManager::onPollManifest", QString());
}

void ManifestServiceManager::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int ManifestServiceManager::timeoutSeconds()
{
    return sTimeoutSecs;
}

void ManifestServiceManager::setPollGapSeconds(int aSeconds)
{
    sPollGapSecs = aSeconds;
}

int ManifestServiceManager::pollGapSeconds()
{
    return sPollGapSecs;
}

void ManifestServiceManager::setNumNetworkRetries(int aRetries)
{
    sRetryCount = aRetries;
}

int ManifestServiceManager::numNetworkRetries()
{
    return sRetryCount;
}

// At least one download has to run, or an exchange would never end.
void ManifestServiceManager::setMaxActiveDownloads(int aDownloads)
{
    sMaxActiveDownloads = qMax(1, aDownloads);
}

int ManifestServiceManager::maxActiveDownloads()
{
    return sMaxActiveDownloads;
}
