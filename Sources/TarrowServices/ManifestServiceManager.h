#pragma once

#include "Tether/SessionID.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ConfigService;
class ManifestDownloadCache;
class QTimer;

// One manifest exchange with a service of the maker: post a file read from the watch, poll,
// apply the reply's file list. The base of the manifest and course-summary uploaders; the
// exchange itself comes with the golf work.
class ManifestServiceManager : public QObject
{
    Q_OBJECT
public:
    ManifestServiceManager(SessionID aID, QString aServiceKey, ManifestDownloadCache* aCache, QObject* parent);
    ~ManifestServiceManager() override;

    bool isUploadActive() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();
    static void setPollGapSeconds(int aSeconds);
    static int pollGapSeconds();
    static void setNumNetworkRetries(int aRetries);
    static int numNetworkRetries();
    static void setMaxActiveDownloads(int aDownloads);
    static int maxActiveDownloads();

signals:
    void manifestProgress(SessionID aID, int aFiles);
    void manifestProcessed(SessionID aID, bool aOk);
    void uploadError(SessionID aID, QString aErrorStr);
    void downloadError(SessionID aID, QString aErrorStr);

protected slots:
    virtual void onDownloadedFile(QString aFileId, QByteArray aContents) = 0;
    virtual void onDeleteFile(QString aFileId) = 0;

private slots:
    void onPollManifest();

protected:
    SessionID sessionId;
    QString serviceKey;
    ManifestDownloadCache* downloadCache;
    const ConfigService* configService = nullptr;
    QTimer* pollTimer;
    bool uploadActive = false;

private:
    static int sTimeoutSecs;
    static int sPollGapSecs;
    static int sRetryCount;
    static int sMaxActiveDownloads;
};
