#pragma once

#include "TarrowCore/PreferenceData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class PendingUploadsStore;
class UploadFilesRequest;

// Where the watch window's file road sends what it handles: the store that keeps files until they
// are uploaded, the watch's session, and the uploads. The window gives the shell's objects
// (ShellFileOutlets); the tests a fake that records the calls and scripts the store.
//
// What the road relies on:
// - store returns a non-zero key only once the bytes are on disk under it; 0 means the file was
//   not kept, and the watch must keep its copy.
// - The upload requests returned are only compared with the uploader's results, never followed.
// - Every call returns at once; results come later through the window's slots.
class IWatchFileOutlets
{
public:
    virtual ~IWatchFileOutlets() = default;

    virtual unsigned long store(const QString& aFileId, const QByteArray& aContents) = 0;
    // The store, for the reading of upload answers; may be null.
    virtual PendingUploadsStore* pendingUploads() const = 0;
    // Where the activities of the export road are kept, beside the store.
    virtual QString keptActivitiesFolder() const = 0;

    // The watch's session.
    virtual void deleteFromWatch(const QString& aFileId) = 0;
    virtual void readFromWatch(const QString& aFileId) = 0;
    virtual QStringList watchFileIds() const = 0;

    // The uploads: the step files the store holds for the watch, one stored file, and the queue of
    // activity uploads (a no-op until the watch is configured).
    virtual QVector<UploadFilesRequest*> uploadStepFiles(const PreferenceData& aPreferences) = 0;
    virtual UploadFilesRequest* uploadFile(unsigned long aKey, const PreferenceData& aPreferences) = 0;
    virtual void queueActivityUpload(unsigned long aKey, const PreferenceData& aPreferences) = 0;
    // The retry uploader of the watch, when the shell has handed one over.
    virtual bool canRetry() const = 0;
    virtual void retryLater(unsigned long aKey) = 0;
};
