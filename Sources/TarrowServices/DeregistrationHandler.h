#pragma once

#include "TarrowServices/FirmwareChecker.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ConfigService;
class INetworkReply;
class QTimer;
class Tether;

// De-registers a watch: deletes its preferences file and, with a valid firmware description,
// replaces its two settings files by the firmware service's copies. Each run ends with one
// deregisterComplete carrying an UpdateResult, once every download, write and deletion is
// confirmed or at the first failure (a download that is no 2xx answer with a body among them).
// There are no retries.
class DeregistrationHandler : public QObject
{
    Q_OBJECT
public:
    DeregistrationHandler(SessionID aID, Tether* aTether, QObject* parent);
    ~DeregistrationHandler() override;

    // aDevice is not read. A start while a run is in progress is refused (logged, no signal).
    void start(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
               const FirmwareChecker::FirmwareUpdateInfo& aInfo);
    bool isDeregistering() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();

signals:
    void deregisterComplete(SessionID aID, int aResult);
    void downloadError(SessionID aID, QString aErrorStr);

private slots:
    void onDownloadReply();
    void onDownloadTimedout();
    void onWroteFile(const SessionID& aID, const QString& aFileID);
    void onSessionError(const SessionError& aError);
    void onFileDeleted(const SessionID& aID, const QString& aFileID);

private:
    struct Download
    {
        QString fileId;
        // Released with the entry: disconnected, stopped and deleted.
        QSharedPointer<QTimer> timer;
    };

    void startDownload(const QString& aFileId, const QString& aUrl);
    void checkStartWriteDownloads();
    void checkFinished(int aResult);
    void forceFinished(int aResult);
    void report(int aType, const QString& aInfo) const;

    SessionID iSessionID;
    Tether* iTether;
    QPointer<const ConfigService> iConfigService;
    bool iDeregistering = false;
    QHash<INetworkReply*, Download> iDownloads;
    QList<QPair<QString, QByteArray>> iDownloadedFiles;
    QStringList iWantedFiles;
    QStringList iPendingWrites;
    QStringList iDeleteFiles;

    static int sTimeoutSecs;
};
