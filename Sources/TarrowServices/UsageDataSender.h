#pragma once

#include "TarrowCore/PreferenceData.h"

#include "Tether/FitnessDeviceInfo.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;

// Posts the watch's device parameters and preferences file (UploadMultiPartParams) to the maker's
// activity service, once per sender. The file holds every partner's tokens: the post goes only
// where SecretAddressRule lets it. Each Send ends with exactly one dataSent: 0 on success, 4 when
// no answer came, else the network error code (reported as error type 100 for a failed TLS
// handshake, 39 otherwise; 40 when no answer came). The caller releases the sender then.
class UsageDataSender : public QObject
{
    Q_OBJECT
public:
    // The post's fixed tunables: method number, retries, time-out.
    static constexpr int POST = 1;
    static constexpr int RETRIES = 3;
    static constexpr int TIMEOUT_SECS = 40;

    UsageDataSender(const ConfigService* aConfigService, QObject* parent);
    ~UsageDataSender() override;

    void Send(const QString& aApplicationVersion, const PreferenceData& aPrefs, const FitnessDeviceInfo& aDevice,
              bool aPopulateExporters);

signals:
    void dataSent(int aResult);

private slots:
    void onSentUsageData();

private:
    void doSend();
    void report(int aType, const QString& aInfo) const;

    QPointer<const ConfigService> iConfigService;
    QByteArray iPrefsStream;
    FitnessDeviceInfo iDeviceInfo;
    QString iAppVersion;
    bool iPopulateExporters = false;
};
