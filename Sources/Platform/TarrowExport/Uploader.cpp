/*
 * Splits the store's pending keys into size-limited batches, starts one UploadFilesRequest per
 * batch, and tracks busy keys so that no file is in two uploads. makeRequest marks a batch's keys
 * busy and records them in iClaims under the request. When the request reports done, onRequestDone
 * releases those keys, emits uploaderResult, then one progress per file id, and schedules the
 * request's deletion. claim and release let an uploader outside this class share the same busy
 * set.
 */
#include "TarrowExport/Uploader.h"

#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/UploadErrorType.h"
#include "TarrowExport/UploadFilesRequest.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"

namespace
{
const char* const REQUEST_LIMIT_KEY = "upload_request_limit_mb";
constexpr qint64 DEFAULT_REQUEST_LIMIT_MB = 10;
constexpr qint64 MAX_REQUEST_LIMIT_MB = 1024;
}

Uploader::Uploader(PendingUploadsStore* aStore, QObject* aParent) : QObject(aParent), iStore(aStore)
{
    qRegisterMetaType<Uploader::Result>("Uploader::Result");
}

Uploader::~Uploader() = default;

PendingUploadsStore* Uploader::getUploadsStore() const { return iStore; }

qint64 Uploader::getRequestLimitBytes(const ConfigService* aConfigService)
{
    bool ok = false;
    const qint64 megabytes =
        aConfigService != nullptr ? aConfigService->getConfigValue(QLatin1String(REQUEST_LIMIT_KEY)).toLongLong(&ok) : 0;
    // A missing service, a value that is not a number, or a value of zero or less gives the 10 MB
    // default; larger values are capped at 1024 MB. For example "25" gives 25 * 1024 * 1024 =
    // 26214400 bytes, and "5000" gives 1024 MB.
    const qint64 limit = ok && megabytes > 0 ? std::min(megabytes, MAX_REQUEST_LIMIT_MB) : DEFAULT_REQUEST_LIMIT_MB;
    return limit * 1024 * 1024;
}

bool Uploader::claim(unsigned long aKey)
{
    // A key that is already busy is refused with nothing changed, so of two claimers only the
    // first wins.
    if (iBusy.contains(aKey))
        return false;
    iBusy.insert(aKey);
    return true;
}

void Uploader::release(unsigned long aKey)
{
    // Only a key that was busy emits keyReleased; releasing a key that is not busy is silent.
    if (iBusy.remove(aKey))
        emit keyReleased(aKey);
}

bool Uploader::isBusy(unsigned long aKey) const { return iBusy.contains(aKey); }

QVector<UploadFilesRequest*> Uploader::uploadPendingFiles(unsigned long aFileType, const ConfigService* aConfigService,
                                                          const FitnessDeviceInfo& aDevice,
                                                          const PreferenceData& aPreferences)
{
    // Without a store there is nothing to list, so no request is made.
    if (iStore == nullptr)
        return {};
    const QString muid = QString::fromStdWString(aDevice.getMUID());
    return uploadBatches(iStore->getKeys(muid, aFileType), aConfigService, aDevice, aPreferences);
}

QVector<UploadFilesRequest*> Uploader::uploadAllPendingFiles(const QString& aMUID, const ConfigService* aConfigService,
                                                             const FitnessDeviceInfo& aDevice,
                                                             const PreferenceData& aPreferences)
{
    if (iStore == nullptr)
        return {};
    return uploadBatches(iStore->getKeys(aMUID), aConfigService, aDevice, aPreferences);
}

UploadFilesRequest* Uploader::uploadPendingFile(unsigned long aKey, const ConfigService* aConfigService,
                                                const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences)
{
    // A busy or unknown key makes a request without files, which reports that nothing was stored.
    const bool usable = iStore != nullptr && iStore->hasFile(aKey) && !isBusy(aKey);
    return makeRequest(usable ? QList<unsigned long>{aKey} : QList<unsigned long>{}, aConfigService, aDevice,
                       aPreferences);
}

QVector<UploadFilesRequest*> Uploader::uploadBatches(const QList<unsigned long>& aKeys,
                                                     const ConfigService* aConfigService,
                                                     const FitnessDeviceInfo& aDevice,
                                                     const PreferenceData& aPreferences)
{
    // Walks the keys in order, skipping busy ones, and closes the open batch before a key that
    // would push it past the limit or repeat a file id already in it. A batch is never closed
    // while empty, so a single file larger than the limit goes alone. With a 10 MB limit and files
    // of 6, 3 and 4 MB, the first two share a batch (9 MB) and the third starts a new one. Callers
    // check iStore before calling; this method reads the store without a check.
    const qint64 limit = getRequestLimitBytes(aConfigService);
    QVector<UploadFilesRequest*> requests;
    QList<unsigned long> batch;
    QStringList batchIds;
    qint64 batchBytes = 0;
    const auto flush = [&] {
        if (!batch.isEmpty())
            requests.append(makeRequest(batch, aConfigService, aDevice, aPreferences));
        batch.clear();
        batchIds.clear();
        batchBytes = 0;
    };
    for (unsigned long key : aKeys)
    {
        if (isBusy(key))
            continue;
        const qint64 size = iStore->getFileSize(key);
        const QString fileId = iStore->getFileId(key);
        if (!batch.isEmpty() && (batchBytes + size > limit || batchIds.contains(fileId)))
            flush();
        batch.append(key);
        batchIds.append(fileId);
        batchBytes += size;
    }
    // Sends the last open batch; when no key was usable nothing is added and the returned vector
    // stays empty.
    flush();
    return requests;
}

UploadFilesRequest* Uploader::makeRequest(const QList<unsigned long>& aKeys, const ConfigService* aConfigService,
                                          const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences)
{
    // Keys are marked busy before the request starts, so a listing made while it runs skips them.
    for (unsigned long key : aKeys)
        iBusy.insert(key);
    auto* request = new UploadFilesRequest(iStore, aKeys, aConfigService, aDevice, aPreferences, this);
    // Kept by request so that onRequestDone frees exactly the keys claimed here.
    iClaims.insert(request, aKeys);
    const SessionID id = aDevice.getSessionID();
    connect(request, &UploadFilesRequest::progress, this,
            [this, id](const QString& aFileId) { emit uploaderProgress(id, aFileId); });
    connect(request, &UploadFilesRequest::done, this,
            [this, request](int aError, const QString& aText, const QList<unsigned long>& aRetryKeys) {
                onRequestDone(request, aError, aText, aRetryKeys);
            });
    Logger::LogInformation("Uploader::makeRequest",
                           QStringLiteral("%1: upload of %2 files")
                               .arg(QString::fromStdWString(aDevice.getMUID()), QString::number(aKeys.size())));
    // Started only after both connections exist, so no signal of the request is missed.
    request->start();
    return request;
}

void Uploader::onRequestDone(UploadFilesRequest* aRequest, int aError, const QString& aText,
                             const QList<unsigned long>& aRetryKeys)
{
    // Free the keys first: whoever hears of the result may send them again at once.
    for (unsigned long key : iClaims.take(aRequest))
        release(key);

    Result result;
    result.request = aRequest;
    result.retryKeys = aRetryKeys;
    // The request's own key count, which is 0 for a request made for a busy or unknown key.
    result.count = aRequest->getKeys().size();
    result.error = aError;
    result.text = aText;
    const SessionID id(aRequest->getMUID().toStdWString());
    emit uploaderResult(id, result);
    // Last, so that a window that counts uploads sees the result before this step.
    for (const QString& fileId : aRequest->getFileIds())
        emit uploaderProgress(id, fileId);
    // Deleted later rather than now, because this slot runs from inside the request's own done
    // emission.
    aRequest->deleteLater();
}
