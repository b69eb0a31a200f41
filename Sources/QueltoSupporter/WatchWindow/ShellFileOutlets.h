#pragma once

#include "WatchWindow/IWatchFileOutlets.h"

#include <QPointer>

class QueuedUploader;
class Tether;
class Uploader;
struct WatchRecord;

// The file road's outlets on the shell's objects: the pending-uploads store, the session manager
// and the uploader that all windows share, the watch's retry uploader (from the window's record),
// and the queue of activity uploads that the window makes once the watch is configured.
class ShellFileOutlets : public IWatchFileOutlets
{
public:
    ShellFileOutlets(const WatchRecord& aWatch, PendingUploadsStore* aStore, Uploader* aUploader, Tether* aTether);

    // The queue of activity uploads, once there is one; the window owns it.
    void setQueuedUploader(QueuedUploader* aQueue);
    QueuedUploader* queuedUploader() const;

    unsigned long store(const QString& aFileId, const QByteArray& aContents) override;
    PendingUploadsStore* pendingUploads() const override;
    QString keptActivitiesFolder() const override;
    void deleteFromWatch(const QString& aFileId) override;
    void readFromWatch(const QString& aFileId) override;
    QStringList watchFileIds() const override;
    QVector<UploadFilesRequest*> uploadStepFiles(const PreferenceData& aPreferences) override;
    UploadFilesRequest* uploadFile(unsigned long aKey, const PreferenceData& aPreferences) override;
    void queueActivityUpload(unsigned long aKey, const PreferenceData& aPreferences) override;
    bool canRetry() const override;
    void retryLater(unsigned long aKey) override;

private:
    const WatchRecord& iWatch;
    PendingUploadsStore* iStore;
    Uploader* iUploader;
    Tether* iTether;
    QPointer<QueuedUploader> iQueuedUploader;
};
