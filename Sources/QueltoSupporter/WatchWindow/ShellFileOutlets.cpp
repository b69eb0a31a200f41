/*
 * Implements the file outlets on the shell's objects. Each call first checks its target and, when
 * it is missing, does nothing or returns an empty, null or zero result. Files are stored under the
 * muid of the window's record, and uploads take that record's configuration service and device.
 * The record is held by reference, so it must outlive this object, and each call sees the record's
 * current values. The activity queue is held in a QPointer, so once the window deletes the queue
 * it reads as null and queued uploads are dropped.
 */
#include "WatchWindow/ShellFileOutlets.h"

#include "KeptActivities.h"
#include "WatchWindow/WatchRecord.h"

#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowExport/QueuedUploader.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowExport/Uploader.h"
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

ShellFileOutlets::ShellFileOutlets(const WatchRecord& aWatch, PendingUploadsStore* aStore, Uploader* aUploader,
                                   Tether* aTether)
    : iWatch(aWatch),
      iStore(aStore),
      iUploader(aUploader),
      iTether(aTether)
{
}

void ShellFileOutlets::setQueuedUploader(QueuedUploader* aQueue) { iQueuedUploader = aQueue; }
QueuedUploader* ShellFileOutlets::queuedUploader() const { return iQueuedUploader; }

// Returns 0 without a store, which the road reads as not kept, so the watch keeps its copy.
unsigned long ShellFileOutlets::store(const QString& aFileId, const QByteArray& aContents)
{
    if (!iStore)
        return 0;
    return iStore->addFile(PendingUploadsStore::File(iWatch.muid(), aFileId, aContents));
}

PendingUploadsStore* ShellFileOutlets::pendingUploads() const { return iStore; }

QString ShellFileOutlets::keptActivitiesFolder() const { return KeptActivities::folderBeside(iStore); }

void ShellFileOutlets::deleteFromWatch(const QString& aFileId)
{
    if (iTether)
        iTether->onDeleteFile(iWatch.session, aFileId);
}

void ShellFileOutlets::readFromWatch(const QString& aFileId)
{
    if (iTether)
        iTether->onReadFile(iWatch.session, aFileId);
}

// The list is empty when there is no session manager.
QStringList ShellFileOutlets::watchFileIds() const
{
    QStringList ids;
    if (iTether)
        for (const FitnessFile& file : iTether->getDirList(iWatch.session))
            ids << file.getName();
    return ids;
}

QVector<UploadFilesRequest*> ShellFileOutlets::uploadStepFiles(const PreferenceData& aPreferences)
{
    if (!iUploader)
        return {};
    return iUploader->uploadPendingFiles(FitnessFileInfo::STEP_FILE_TYPE, iWatch.configService, iWatch.device,
                                         aPreferences);
}

UploadFilesRequest* ShellFileOutlets::uploadFile(unsigned long aKey, const PreferenceData& aPreferences)
{
    if (!iUploader)
        return nullptr;
    return iUploader->uploadPendingFile(aKey, iWatch.configService, iWatch.device, aPreferences);
}

void ShellFileOutlets::queueActivityUpload(unsigned long aKey, const PreferenceData& aPreferences)
{
    if (iQueuedUploader)
        iQueuedUploader->add(aKey, aPreferences);
}

bool ShellFileOutlets::canRetry() const { return iWatch.retryUploader != nullptr; }

// Retry keys are dropped when the record has no retry uploader; callers can ask canRetry first.
void ShellFileOutlets::retryLater(unsigned long aKey)
{
    if (iWatch.retryUploader)
        iWatch.retryUploader->addToRetryList(aKey);
}
