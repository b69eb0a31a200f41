#pragma once

#include "Tether/SessionID.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class INetworkRequest;
class ManifestDownloadCache;
class QTimer;

namespace Json
{
class Value;
}

// One manifest exchange with a service of the maker: post a file read from the watch, poll for as
// long as a reply asks, apply each reply's file list (downloads, deletions) and report exactly one
// manifestProcessed per exchange. The base of the manifest and course-summary uploaders, which
// start the exchange and decide what a downloaded file and a deletion mean. GUI thread only.
//
// A reply is a JSON object: {"manifestId": "<text>", "etaSeconds": <seconds until the next
// poll>, "files": [{"fileIdentifier": <watch file id>, "action": "POLL" | "DOWNLOAD" | "DELETE" |
// "UPLOAD" | "RETAIN", "url": "<address ending in the file's MD5>"}, ...]}.
class ManifestServiceManager : public QObject
{
    Q_OBJECT
public:
    ManifestServiceManager(SessionID aID, QString aServiceKey, ManifestDownloadCache* aCache, QObject* parent);
    // Running downloads are aborted; nothing is emitted any more.
    ~ManifestServiceManager() override;

    bool isUploadActive() const;

    // Read each time a request is made.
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
    // A listed file came as a 2xx answer with a body whose MD5 sum matched, or from the cache.
    virtual void onDownloadedFile(QString aFileId, QByteArray aContents) = 0;
    // A reply asked to delete a watch file.
    virtual void onDeleteFile(QString aFileId) = 0;

    // Posts manifestBytes; the subclass has filled the exchange's fields.
    void onSendManifest();
    void onManifestReply();
    void onPollManifest();
    void onDownloadReply();

private:
    struct ManifestFileAction
    {
        QString action;
        QString url;
    };
    struct ManifestDownload
    {
        QString fileId;
        QString url;
        QString md5;
    };

protected:
    // Starts the post of an exchange that the subclass has begun (uploadActive, configService and
    // the token pair set): the file, a new manifest id, the first poll delay.
    void sendFile(const QByteArray& aBytes);

    SessionID sessionId;
    QString serviceKey;
    ManifestDownloadCache* downloadCache;
    // Not owned; the guard keeps a service released mid-exchange from being used.
    QPointer<const ConfigService> configService;
    QTimer* pollTimer;
    bool uploadActive = false;
    int failedDownloads = 0;
    QString currentManifestId;
    QString serviceToken;
    QString serviceTokenSecret;
    QByteArray manifestBytes;
    bool pollPending = false;
    int pollDelaySecs = 0;
    QMap<QString, ManifestFileAction> lastActions;
    QMap<INetworkRequest*, ManifestDownload> activeDownloads;
    QList<ManifestDownload> queuedDownloads;

private:
    bool processFiles(Json::Value& aFiles);
    void downloadFile(QString aFileId, QString aUrl);
    bool checkComplete(bool aOk);
    void report(int aType, const QString& aDetails) const;

    static int sTimeoutSecs;
    static int sPollGapSecs;
    static int sRetryCount;
    static int sMaxActiveDownloads;
};
