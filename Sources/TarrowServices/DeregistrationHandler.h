#pragma once

#include "TarrowServices/FirmwareChecker.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

class ConfigService;
class Tether;

// De-registers a watch: deletes its preferences file and puts fresh settings files on it. The
// run itself comes with the deregistration work; for now a start is only logged.
class DeregistrationHandler : public QObject
{
    Q_OBJECT
public:
    DeregistrationHandler(SessionID aID, Tether* aTether, QObject* parent);
    ~DeregistrationHandler() override;

    void start(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
               const FirmwareChecker::FirmwareUpdateInfo& aInfo);
    bool isDeregistering() const;

    static void setTimeoutSeconds(int aSeconds);
    static int timeoutSeconds();

signals:
    void deregisterComplete(SessionID aID, int aResult);
    void downloadError(SessionID aID, QString aErrorStr);

private slots:
    void onWroteFile(const SessionID& aID, const QString& aFileID);
    void onSessionError(const SessionError& aError);
    void onFileDeleted(const SessionID& aID, const QString& aFileID);

private:
    SessionID iSessionID;
    Tether* iTether;
    bool iDeregistering = false;

    static int sTimeoutSecs;
};
