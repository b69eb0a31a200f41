/*
 * Sends again the stored uploads of one watch through the shared Uploader, at the gaps.
 * addToRetryList records keys whose files are still in the uploader's store. setDevice supplies
 * the configuration, device and preferences an upload needs and asks for an attempt at once.
 * attempt hands all pending files of the watch to the uploader and tracks the returned requests in
 * iRunning. onUploaderResult counts failures until the last of those requests ends. It then tries
 * again straight away after an attempt with no failures, or waits the next gap after a failed one.
 */
#include "TarrowExport/RetryUploader.h"

#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/UploadGaps.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"

#include <QTimer>

RetryUploader::RetryUploader(const QString& aMUID, Uploader* aUploader, const QList<int>& aGaps, QObject* aParent)
    : QObject(aParent), iMUID(aMUID), iUploader(aUploader), iGaps(aGaps), iTimer(new QTimer(this))
{
    iTimer->setSingleShot(true);
    connect(iTimer, &QTimer::timeout, this, &RetryUploader::attempt);
    if (aUploader != nullptr)
        connect(aUploader, &Uploader::uploaderResult, this, &RetryUploader::onUploaderResult);
    QStringList gaps;
    for (int gap : aGaps)
        gaps << QString::number(gap);
    Logger::LogInformation("RetryUploader::RetryUploader", QStringLiteral("%1: gaps %2").arg(aMUID, gaps.join(',')));
}

RetryUploader::~RetryUploader()
{
    // iConfig is owned here; setDevice creates it.
    delete iConfig;
}

QString RetryUploader::getMUID() const { return iMUID; }
const QList<int>& RetryUploader::getGaps() const { return iGaps; }
bool RetryUploader::hasDevice() const { return iHasDevice; }
int RetryUploader::getAttempts() const { return iAttempts; }
bool RetryUploader::isRetryScheduled() const { return iTimer->isActive(); }

QList<unsigned long> RetryUploader::getRetryList() const
{
    QList<unsigned long> keys;
    PendingUploadsStore* store = iUploader != nullptr ? iUploader->getUploadsStore() : nullptr;
    // Keys whose files have left the store are left out, but the list itself is not changed.
    for (unsigned long key : iRetryList)
    {
        if (store != nullptr && store->hasFile(key))
            keys.append(key);
    }
    return keys;
}

void RetryUploader::setDevice(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                              const PreferenceData& aPreferences)
{
    if (aConfigService == nullptr)
        return;
    // The service is created once; each later setDevice clones into the same object.
    if (iConfig == nullptr)
        iConfig = new ConfigService(nullptr, nullptr);
    aConfigService->createOrCloneTo(iConfig);
    iDevice = aDevice;
    iPreferences = aPreferences;
    iHasDevice = true;
    // New device data starts the gaps over from the first.
    iFailedAttempts = 0;
    iAttempts = 0;
    // A zero timer runs attempt on the next event-loop pass, not inside this call. While requests
    // are running, nothing is started here.
    if (iRunning.isEmpty())
        iTimer->start(0);
}

bool RetryUploader::addToRetryList(const unsigned long& aKey)
{
    PendingUploadsStore* store = iUploader != nullptr ? iUploader->getUploadsStore() : nullptr;
    // Returns false when there is no store, when the file is unknown, or when the key is already
    // listed.
    if (store == nullptr || !store->hasFile(aKey) || iRetryList.contains(aKey))
        return false;
    iRetryList.append(aKey);
    Logger::LogInformation("RetryUploader::addToRetryList", QStringLiteral("%1: key %2").arg(iMUID).arg(aKey));
    // Without a device nothing is scheduled; setDevice starts the attempts later.
    if (iHasDevice && iRunning.isEmpty() && !iTimer->isActive())
        scheduleRetry();
    return true;
}

void RetryUploader::scheduleRetry()
{
    // A negative gap stops timed retries until setDevice resets the count. A later addToRetryList
    // gets the same negative gap.
    const int gap = UploadGaps::retryGap(iGaps, iFailedAttempts);
    if (gap < 0)
    {
        Logger::LogInformation("RetryUploader::scheduleRetry", QStringLiteral("%1: no further timed retry").arg(iMUID));
        return;
    }
    Logger::LogInformation("RetryUploader::scheduleRetry", QStringLiteral("%1: retry in %2 s").arg(iMUID).arg(gap));
    iTimer->start(gap * 1000);
}

void RetryUploader::attempt()
{
    if (!iHasDevice || !iRunning.isEmpty() || iUploader == nullptr)
        return;
    PendingUploadsStore* store = iUploader->getUploadsStore();
    for (auto it = iRetryList.begin(); it != iRetryList.end();)
        it = store != nullptr && store->hasFile(*it) ? it + 1 : iRetryList.erase(it);

    // With no requests, no attempt is counted and nothing is scheduled. Only setDevice or a later
    // addToRetryList starts again.
    const QVector<UploadFilesRequest*> requests = iUploader->uploadAllPendingFiles(iMUID, iConfig, iDevice, iPreferences);
    if (requests.isEmpty())
        return;
    ++iAttempts;
    iFailedRequests = 0;
    for (UploadFilesRequest* request : requests)
        iRunning.insert(request);
    Logger::LogInformation("RetryUploader::attempt",
                           QStringLiteral("%1: attempt %2 with %3 requests").arg(iMUID).arg(iAttempts).arg(requests.size()));
}

void RetryUploader::onUploaderResult(const SessionID& /*aID*/, const Uploader::Result& aResult)
{
    // The uploader is shared, so results for requests that are not from this attempt are ignored.
    if (!iRunning.remove(aResult.request))
        return;
    if (aResult.error != 0)
        ++iFailedRequests;
    if (!iRunning.isEmpty())
        return;
    emit attemptFinished(iFailedRequests);
    if (iFailedRequests == 0)
    {
        iFailedAttempts = 0;
        // Files stored while this attempt ran that nobody else is sending: one more attempt.
        QMetaObject::invokeMethod(this, [this] { attempt(); }, Qt::QueuedConnection);
        return;
    }
    // scheduleRetry reads the count before the increment. The first failed attempt waits gap 0,
    // the second gap 1.
    scheduleRetry();
    ++iFailedAttempts;
}
