#pragma once

#include "TarrowServices/FirmwareChecker.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class ConfigService;
class ISettings;
class Tether;

// Brings one watch to the firmware a check found: downloads, settings merge, writes. The update
// itself comes with the firmware work; for now a start is only logged.
class FirmwareUpdater : public QObject
{
    Q_OBJECT
public:
    FirmwareUpdater(SessionID aID, Tether* aTether, QObject* parent);
    ~FirmwareUpdater() override;

    void startUpdate(bool aForceBleUpdate, const ConfigService* aConfigService,
                     const FirmwareChecker::FirmwareUpdateInfo& aInfo, const FitnessDeviceInfo& aDevice,
                     const ISettings* aSettings);
    bool isUpdating() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();

signals:
    void firmwareUpdated(SessionID aID, int aResult);
    void downloadError(SessionID aID, QString aErrorStr);

private:
    SessionID iSessionID;
    Tether* iTether;
    FirmwareChecker::FirmwareUpdateInfo iUpdateInfo;
    FitnessDeviceInfo iDeviceInfo;
    const ConfigService* iConfigService = nullptr;
    bool iForceBleUpdate = false;
    bool iUpdating = false;

    static int sTimeoutSecs;
    static int sRetryCount;
};
