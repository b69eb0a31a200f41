#pragma once

#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class ConfigService;
class PendingUploadsStore;
class UploadFilesRequest;

// Uploads the files waiting in the pending-uploads store to the maker's activity service. It
// lives on the GUI thread; every request it returns is its child until the request has reported.
//
// Guarantees the callers rely on:
// - Each returned request ends in exactly one uploaderResult, never inside the call that
//   returned it, and before the request's last uploaderProgress: per file, one progress when
//   the post leaves and one after the result.
// - A file leaves the store only once the service accepted it; every file that is still stored
//   and was not accepted is named in the result's retry keys.
// - No file is in two uploads at once: keys being uploaded are busy, and the uploaders pass
//   them over (the queued uploader claims its keys here too).
// - Files go in batches of at most the configuration value "upload_request_limit_mb" (in MB;
//   a larger single file goes alone), never with two files of the same id in one batch.
class Uploader : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        UploadFilesRequest* request = nullptr; // only to compare with; released after the result
        QList<unsigned long> retryKeys;
        int count = 0;   // files in the request
        int error = 0;   // UploadErrorType; 0 when every file was accepted
        QString text;    // what went wrong
    };

    Uploader(PendingUploadsStore* aStore, QObject* aParent);
    ~Uploader() override;

    PendingUploadsStore* getUploadsStore() const;

    // The watch's (the device's MUID) stored files of one type that are not busy; no request
    // when there are none.
    QVector<UploadFilesRequest*> uploadPendingFiles(unsigned long aFileType, const ConfigService* aConfigService,
                                                    const FitnessDeviceInfo& aDevice,
                                                    const PreferenceData& aPreferences);
    // One stored file. Always a request: a key that is unknown or busy ends in an error result.
    UploadFilesRequest* uploadPendingFile(unsigned long aKey, const ConfigService* aConfigService,
                                          const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);
    // Every stored file of the MUID that is not busy, whatever its type.
    QVector<UploadFilesRequest*> uploadAllPendingFiles(const QString& aMUID, const ConfigService* aConfigService,
                                                       const FitnessDeviceInfo& aDevice,
                                                       const PreferenceData& aPreferences);

    // Marks a key busy for an upload made elsewhere; false when it already is.
    bool claim(unsigned long aKey);
    void release(unsigned long aKey);
    bool isBusy(unsigned long aKey) const;

    // The batch limit in bytes of a configuration service (default 10 MB).
    static qint64 getRequestLimitBytes(const ConfigService* aConfigService);

signals:
    void uploaderResult(const SessionID& aID, const Uploader::Result& aResult);
    void uploaderProgress(const SessionID& aID, const QString& aFileId);
    void keyReleased(unsigned long aKey);

private:
    QVector<UploadFilesRequest*> uploadBatches(const QList<unsigned long>& aKeys, const ConfigService* aConfigService,
                                               const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);
    UploadFilesRequest* makeRequest(const QList<unsigned long>& aKeys, const ConfigService* aConfigService,
                                    const FitnessDeviceInfo& aDevice, const PreferenceData& aPreferences);
    void onRequestDone(UploadFilesRequest* aRequest, int aError, const QString& aText,
                       const QList<unsigned long>& aRetryKeys);

    PendingUploadsStore* iStore;
    QSet<unsigned long> iBusy;
    QHash<UploadFilesRequest*, QList<unsigned long>> iClaims;
};

Q_DECLARE_METATYPE(Uploader::Result)
