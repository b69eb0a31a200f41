#pragma once

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ConfigService;

// Asks the maker's firmware service which firmware is current for one watch and turns its XML
// document into one FirmwareUpdateInfo. Every accepted check ends with exactly one
// firmwareCheck; uploadError comes ahead of it when the request itself failed.
class FirmwareChecker : public QObject
{
    Q_OBJECT
public:
    struct FirmwareUpdateInfo
    {
        bool configRead = false;
        bool updateAvailable = false;
        bool isCritical = false;
        bool bleUpdateRequired = false;
        QString watchVersion;
        QString latestVersion;
        QStringList firmwareUrls;
        QString bleUrl;
    };

    FirmwareChecker(const SessionID& aID, QObject* parent);
    ~FirmwareChecker() override;

    // A call while a check runs is refused (logged, no signal).
    void checkFirmwareConfig(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice);
    bool isChecking() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();
    static void setNumNetworkRetries(int aRetries);
    static int numNetworkRetries();

signals:
    void firmwareCheck(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aInfo);
    void uploadError(SessionID aID, QString aErrorStr);

private slots:
    void onFirmwareConfigReply();

private:
    void doCheck();
    void parseFirmwareConfig(const QByteArray& aBytes);
    void finished(bool aOk);
    bool isBLEUpdateRequired(unsigned aLatestBleVersion) const;
    QString firmwareUrl() const;
    QString firmwareDirectory() const;
    void report(int aType, const QString& aInfo) const;

    SessionID iSessionID;
    FitnessDeviceInfo iDeviceInfo;
    QPointer<const ConfigService> iConfigService;
    bool iChecking = false;
    FirmwareUpdateInfo iUpdateInfo;

    static int sTimeoutSecs;
    static int sRetryCount;
};

Q_DECLARE_METATYPE(FirmwareChecker::FirmwareUpdateInfo)
