/*
 * Uploads stored keys one at a time through ExportRequestBramble. add tries to claim each key with
 * the Uploader as it is queued. The head of the queue starts only while its key is claimed; a key
 * held elsewhere waits for keyReleased. finishCurrent releases the claim, posts the next start and
 * reports a Result, and the destructor releases every claim still held. A non-null iCurrent marks
 * an upload in hand, and iStartQueued keeps at most one start posted.
 */
#include "TarrowExport/QueuedUploader.h"

#include "TarrowExport/ExportRequestBramble.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/Uploader.h"
#include "TarrowBase/Logger.h"

QueuedUploader::QueuedUploader(Uploader* aUploader, const ConfigService* aConfigService,
                               const FitnessDeviceInfo& aDevice, QObject* aParent)
    : QObject(aParent), iUploader(aUploader), iConfigService(aConfigService), iDevice(aDevice)
{
    qRegisterMetaType<QueuedUploader::Result>("QueuedUploader::Result");
    // Without an uploader no key is ever claimed, and each request is given a null store.
    if (aUploader != nullptr)
        connect(aUploader, &Uploader::keyReleased, this, &QueuedUploader::onKeyReleased);
}

QueuedUploader::~QueuedUploader()
{
    if (iCurrent != nullptr)
    {
        disconnect(iCurrent, nullptr, this, nullptr);
        delete iCurrent;
    }
    if (iUploader == nullptr)
        return;
    disconnect(iUploader, nullptr, this, nullptr);
    for (const Item& item : iQueue)
    {
        // Only claimed items are released; an unclaimed one never held its key.
        if (item.claimed)
            iUploader->release(item.key);
    }
}

int QueuedUploader::getPendingCount() const { return iQueue.size(); }

void QueuedUploader::add(unsigned long aKey, const PreferenceData& aPreferences)
{
    PendingUploadsStore* store = iUploader != nullptr ? iUploader->getUploadsStore() : nullptr;
    // The file id is read when the key is queued, so the Result still names the file after the
    // store has dropped the key.
    const QString fileId = store != nullptr ? store->getFileId(aKey) : QString();
    const bool claimed = iUploader != nullptr && iUploader->claim(aKey);
    iQueue.append(Item{aKey, fileId, aPreferences, claimed});
    Logger::LogInformation("QueuedUploader::add",
                           QStringLiteral("Key %1 File %2 (%3 waiting)")
                               .arg(QString::number(aKey), fileId, QString::number(iQueue.size())));
    if (iCurrent == nullptr && !iStartQueued)
    {
        iStartQueued = true;
        QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
    }
}

void QueuedUploader::onKeyReleased(unsigned long aKey)
{
    // Another upload had the first key when its turn came; try again now that it is free.
    if (iCurrent == nullptr && !iStartQueued && !iQueue.isEmpty() && iQueue.first().key == aKey)
    {
        iStartQueued = true;
        QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
    }
}

void QueuedUploader::startNext()
{
    iStartQueued = false;
    if (iCurrent != nullptr || iQueue.isEmpty())
        return;
    Item& item = iQueue.first();
    if (!item.claimed)
    {
        // A failed claim leaves the item unclaimed and posts nothing; the start waits for that
        // key's release.
        if (iUploader != nullptr && !iUploader->claim(item.key))
            return; // keyReleased brings us back
        item.claimed = iUploader != nullptr;
    }
    PendingUploadsStore* store = iUploader != nullptr ? iUploader->getUploadsStore() : nullptr;
    iCurrent = new ExportRequestBramble(item.key, store, iConfigService, iDevice, item.preferences, this);
    connect(iCurrent, &IExportRequest::exportDone, this,
            [this](const QString& aReply) { finishCurrent(0, QString(), aReply); });
    connect(iCurrent, &IExportRequest::exportError, this,
            [this](int aError, const QString& aText) { finishCurrent(aError, aText, QString()); });
    iCurrent->doExport();
}

void QueuedUploader::finishCurrent(int aError, const QString& aText, const QString& aReply)
{
    if (iCurrent == nullptr || iQueue.isEmpty())
        return;
    iCurrent->deleteLater();
    iCurrent = nullptr;
    // The item leaves the queue and the next start is posted before the signal, so a receiver that
    // calls add or getPendingCount sees the finished upload gone.
    const Item item = iQueue.takeFirst();
    if (item.claimed && iUploader != nullptr)
        iUploader->release(item.key);

    Result result;
    result.fileId = item.fileId;
    result.key = item.key;
    result.error = aError;
    // A reply is passed on only for a successful upload; a failure carries just the error code.
    result.reply = aError == 0 ? aReply : QString();
    if (aError != 0)
        Logger::LogWarning("QueuedUploader::finishCurrent",
                           QStringLiteral("Key %1 File %2 failed: %3").arg(QString::number(item.key), item.fileId, aText));
    if (!iQueue.isEmpty() && !iStartQueued)
    {
        iStartQueued = true;
        QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
    }
    emit uploadResult(result);
}
