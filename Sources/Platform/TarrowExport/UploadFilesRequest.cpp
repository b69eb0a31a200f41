/*
 * Uploads the stored files of one watch as a single UploadExchange and settles their fate. The
 * constructor reads the file ids, copies the configuration and creates the exchange with the
 * tunables current at that moment. start() queues run(), which reads the files back and starts the
 * exchange; the exchange's outcome then removes accepted files from the store and emits done()
 * with the still-stored rest as retry keys.
 */
#include "TarrowExport/UploadFilesRequest.h"

#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/UploadErrorType.h"
#include "TarrowExport/UploadExchange.h"
#include "TarrowBase/Logger.h"

UploadFilesRequest::UploadFilesRequest(PendingUploadsStore* aStore, const QList<unsigned long>& aKeys,
                                       const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                                       const PreferenceData& aPreferences, QObject* aParent)
    : QObject(aParent), iStore(aStore), iKeys(aKeys), iMUID(QString::fromStdWString(aDevice.getMUID())),
      iDevice(aDevice), iToken(aPreferences.stridelyToken)
{
    for (unsigned long key : iKeys)
        iFileIds.append(aStore != nullptr ? aStore->getFileId(key) : QString());
    // Copied now: the caller's configuration service may be gone when the request runs.
    iExchange = new UploadExchange(aConfigService, tunables().get(), this);
    connect(iExchange, &UploadExchange::finished, this, [this](const UploadExchange::Outcome& aOutcome) {
        // iKeys and iFileIds are kept parallel by index, so the id at i belongs to the key at i.
        QList<unsigned long> retry;
        for (int i = 0; i < iKeys.size(); ++i)
        {
            // Accepted files leave the store before anybody hears of the result.
            if (aOutcome.accepted.contains(iFileIds.at(i)) && iStore != nullptr)
                iStore->removeFile(iKeys.at(i));
            else if (iStore != nullptr && iStore->hasFile(iKeys.at(i)))
                retry.append(iKeys.at(i));
        }
        emit done(aOutcome.error, aOutcome.text, retry);
    });
}

UploadFilesRequest::~UploadFilesRequest() = default;

UploadTunables& UploadFilesRequest::tunables()
{
    // Shared by every request; the setters change only requests constructed afterwards, because
    // the constructor copies the values into its exchange.
    static UploadTunables values;
    return values;
}

void UploadFilesRequest::setPollGaps(const QVector<int>& aGaps) { tunables().setPollGaps(aGaps); }
void UploadFilesRequest::setTimeoutSeconds(int aSeconds) { tunables().setTimeoutSeconds(aSeconds); }
void UploadFilesRequest::setRetryCount(int aCount) { tunables().setRetryCount(aCount); }
void UploadFilesRequest::setNumRecoverRetries(int aCount) { tunables().setNumRecoverRetries(aCount); }
UploadTunables::Values UploadFilesRequest::getTunables() { return tunables().get(); }

const QList<unsigned long>& UploadFilesRequest::getKeys() const { return iKeys; }
QStringList UploadFilesRequest::getFileIds() const { return iFileIds; }
QString UploadFilesRequest::getMUID() const { return iMUID; }

void UploadFilesRequest::start()
{
    // A second start() does nothing, so run() and done() happen at most once per request.
    if (iStarted)
        return;
    iStarted = true;
    QMetaObject::invokeMethod(this, [this] { run(); }, Qt::QueuedConnection);
}

void UploadFilesRequest::run()
{
    QList<UploadExchange::Upload> uploads;
    QList<unsigned long> readable;
    for (unsigned long key : iKeys)
    {
        PendingUploadsStore::File file;
        if (iStore != nullptr && iStore->getFile(key, file))
        {
            uploads.append(UploadExchange::Upload{file.fileId, file.contents});
            readable.append(key);
        }
    }
    // Nothing is sent: the exchange is never started, so this done() with no retry keys is the
    // only one.
    if (uploads.isEmpty())
    {
        Logger::LogWarning("UploadFilesRequest::run", QStringLiteral("%1: no stored file to upload").arg(iMUID));
        emit done(UploadErrorType::StoredFile, QStringLiteral("No stored file to upload"), {});
        return;
    }
    // A file that cannot be read back is not sent and not named for a retry: it would fail again.
    iKeys = readable;
    iFileIds.clear();
    for (const UploadExchange::Upload& upload : uploads)
    {
        iFileIds.append(upload.fileId);
        emit progress(upload.fileId);
    }
    iExchange->start(iMUID, iDevice, iToken, uploads);
}
