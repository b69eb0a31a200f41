#pragma once

#include "TarrowExport/Uploader.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class ConfigService;
class QTimer;
class UploadFilesRequest;

// Sends one watch's stored files to the maker's activity service again until they are accepted.
// One per watch MUID for the whole run (it outlives the watch's sessions and windows); it works
// only once it has been handed the watch's device, preferences and configuration (setDevice),
// and keeps copies of them, so it goes on after the watch is gone.
//
// An attempt sends every stored file of the watch that no other upload is sending (through the
// Uploader, in batches). After an attempt in which a file failed, the next one waits for the
// next gap (see UploadGaps: the n-th retry waits the n-th gap, the last gap repeats; a negative
// gap stops timed retries; an empty list means none). setDevice makes an attempt at once and
// starts the gaps from the beginning; addToRetryList makes one after the current gap.
class RetryUploader : public QObject
{
    Q_OBJECT
public:
    RetryUploader(const QString& aMUID, Uploader* aUploader, const QList<int>& aGaps, QObject* aParent);
    ~RetryUploader() override;

    // The configuration service is copied (with a network access of its own).
    void setDevice(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                   const PreferenceData& aPreferences);
    // False when the key is not stored or already listed.
    bool addToRetryList(const unsigned long& aKey);

    QString getMUID() const;
    const QList<int>& getGaps() const;
    // Listed keys that are still stored.
    QList<unsigned long> getRetryList() const;
    bool hasDevice() const;
    // Attempts made since the last setDevice.
    int getAttempts() const;
    bool isRetryScheduled() const;

signals:
    // After each attempt: how many of its requests failed.
    void attemptFinished(int aFailedRequests);

private:
    void attempt();
    void scheduleRetry();
    void onUploaderResult(const SessionID& aID, const Uploader::Result& aResult);

    QString iMUID;
    QPointer<Uploader> iUploader;
    QList<int> iGaps;
    ConfigService* iConfig = nullptr;
    FitnessDeviceInfo iDevice;
    PreferenceData iPreferences;
    bool iHasDevice = false;
    QList<unsigned long> iRetryList;
    QSet<UploadFilesRequest*> iRunning;
    int iFailedRequests = 0;
    int iFailedAttempts = 0;
    int iAttempts = 0;
    QTimer* iTimer = nullptr;
};
