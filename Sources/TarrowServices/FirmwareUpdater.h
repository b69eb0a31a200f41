#pragma once

#include "TarrowServices/FirmwareChecker.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>

class ConfigService;
class INetworkReply;
class ISettings;
class QNetworkAccessManagerWrapper;
class QTimer;
class Tether;

// Brings one watch to the firmware a check found: downloads every firmware file at once, keeps
// the watch's settings by merging them into the new settings file, writes everything through
// the session manager and ends each accepted start with one firmwareUpdated (an UpdateResult).
// Only a 2xx answer with a body is written; any other is retried as a failed transfer. It never
// reboots the watch.
class FirmwareUpdater : public QObject
{
    Q_OBJECT
public:
    FirmwareUpdater(SessionID aID, Tether* aTether, QObject* parent);
    ~FirmwareUpdater() override;

    // aSettings (may be null) is copied; without it a REST watch's settings count as known and
    // any other watch's settings file is read first.
    void startUpdate(bool aForceBleUpdate, const ConfigService* aConfigService,
                     const FirmwareChecker::FirmwareUpdateInfo& aInfo, const FitnessDeviceInfo& aDevice,
                     const ISettings* aSettings);
    bool isUpdating() const;

    // Time-out of one download, seconds.
    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();
    // Wait between a failed download and its retry, milliseconds (1000); read at each failure.
    static void setRetryGapMilliseconds(int aMilliseconds);
    static int retryGapMilliseconds();

signals:
    void firmwareUpdated(SessionID aID, int aResult);
    void downloadError(SessionID aID, QString aErrorStr);

private slots:
    void onDownloadReply();
    void onDownloadTimedout();
    void onWroteFile(const SessionID& aID, const QString& aFileID);
    void onReadFile(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void onSessionError(const SessionError& aError);
    void onRetryDownload();

private:
    struct Download
    {
        QString fileId;
        QString url;
        int retriesLeft = 0;
        // A child of the updater; released (stopped, disconnected, deleteLater) with the entry.
        QTimer* timer = nullptr;
    };
    struct Retry
    {
        QString fileId;
        QString url;
        int retriesLeft = 0;
        QDeadlineTimer due;
    };

    bool downloadFile(const QString& aFileId, const QString& aUrl, int aRetriesLeft);
    void checkStartWriteDownloads();
    QByteArray getMergedSettings(const QString& aVersion, const QByteArray& aContents);
    void checkFinished(int aResult);
    void forceFinished(int aResult);
    void takeSettings(ISettings* aSettings);
    void releaseDownloads();
    void clearRetries();
    void reportError(int aType, const QString& aText) const;

    SessionID iSessionID;
    Tether* iTether;
    QNetworkAccessManagerWrapper* iNetworkAccess;
    FirmwareChecker::FirmwareUpdateInfo iUpdateInfo;
    std::unique_ptr<ISettings> iSettings;
    // The watch's settings are known (read, failed to read, or given): writing may start.
    bool iSettingsKnown = false;
    FitnessDeviceInfo iDeviceInfo;
    QPointer<const ConfigService> iConfigService;
    bool iForceBleUpdate = false;
    bool iUpdating = false;
    // Counts accepted starts, so that work of an ended run stops when a new one begins.
    quint64 iRun = 0;
    std::map<INetworkReply*, Download> iDownloads;
    QList<QPair<QString, QByteArray>> iDownloadedFiles;
    QStringList iPendingWrites;
    // Failed downloads waiting for their retry, oldest first; the timer runs for the oldest.
    std::deque<Retry> iRetryDownloads;
    QTimer* iRetryTimer;

    static int sTimeoutSecs;
    static int sRetryCount;
    static int sRetryGapMs;
};
