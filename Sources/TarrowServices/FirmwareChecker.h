#pragma once

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class ConfigService;

// Asks the maker's firmware service which firmware is current for one watch. The check itself
// comes with the firmware work; for now a call is only logged.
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

    void checkFirmwareConfig(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice);
    bool isChecking() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();
    static void setNumNetworkRetries(int aRetries);
    static int numNetworkRetries();

signals:
    void firmwareCheck(SessionID aID, FirmwareChecker::FirmwareUpdateInfo aInfo);
    void uploadError(SessionID aID, QString aErrorStr);

private:
    SessionID iSessionID;
    FitnessDeviceInfo iDeviceInfo;
    const ConfigService* iConfigService = nullptr;
    bool iChecking = false;
    FirmwareUpdateInfo iUpdateInfo;

    static int sTimeoutSecs;
    static int sRetryCount;
};

Q_DECLARE_METATYPE(FirmwareChecker::FirmwareUpdateInfo)
