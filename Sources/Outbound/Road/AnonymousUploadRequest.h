#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>

class ConfigService;
class FitnessDeviceInfo;
class IExporterConfig;
class INetworkAccessManager;

// Sends one raw activity file, as the watch wrote it (or as the repair left it), to the maker's
// anonymous-data service. The last path element of the address names the watch, the file and the
// program; the static operations that build those names are shared with other anonymous uploads.
class AnonymousUploadRequest : public QObject
{
    Q_OBJECT
public:
    // The device is not copied: the caller keeps it alive for the request's lifetime.
    AnonymousUploadRequest(const ConfigService* configService, const IExporterConfig* config,
                           INetworkAccessManager* network, const FitnessDeviceInfo& device, const QString& name,
                           const QByteArray& bytes, bool parsed, QObject* parent = nullptr);
    ~AnonymousUploadRequest() override;

    // Posts the bytes; the outcome comes as anonymousUploadDone or anonymousUploadFailed.
    void upload();

    // The last five characters.
    static QString getOSVersion(const QString& osVersion);
    static QString getOSVersion(const IExporterConfig* config);
    // "a.b.c" as six digits, two per number ("000000" for fewer than three numbers).
    static QString getAppVersion(const QString& appVersion);
    static QString getAppVersion(const IExporterConfig* config);
    // A random decimal followed by the milliseconds of the local time.
    static QString makeBatchId();
    // Upper case without "0X", left-padded with "0" to eight characters.
    static QString getProductId(const FitnessDeviceInfo& device);
    static QString getHardwareId(const FitnessDeviceInfo& device);
    // "XXXXXX" in recovery mode, else the firmware version as six digits.
    static QString getSoftwareVersion(const FitnessDeviceInfo& device);

    // The file id and the address that upload() uses (the address is empty until then).
    QString getFileId() const;
    QString getFileName() const;
    QString getUrl() const;

signals:
    void anonymousUploadDone(QString aUrl);
    void anonymousUploadFailed(QString aError, QString aUrl);

private slots:
    void onUploadDone();
    void onReplyError(QNetworkReply::NetworkError aCode);
    void onSslErrors(QList<QSslError> aErrors);

private:
    QString makeDevInfoPrefixString() const;
    QString muid() const;
    void fail(int errorType, const QString& text);

    const ConfigService* mConfigService;
    const IExporterConfig* mConfig;
    INetworkAccessManager* mNetwork;
    const FitnessDeviceInfo* mDevice;
    QString mDevInfoPrefix;
    QString mAppVersion;
    QString mOSVersion;
    QString mBatchId;
    QString mName;
    QByteArray mBytes;
    bool mParsed;
    QString mUrl;
};
