#include "TarrowServices/DeregistrationHandler.h"

#include "TarrowBase/Logger.h"

#include "Tether/Tether.h"

int DeregistrationHandler::sTimeoutSecs = 60;

DeregistrationHandler::DeregistrationHandler(SessionID aID, Tether* aTether, QObject* parent)
    : QObject(parent), iSessionID(aID), iTether(aTether)
{
    if (iTether)
    {
        connect(iTether, &Tether::sessionWroteFile, this, &DeregistrationHandler::onWroteFile);
        connect(iTether, &Tether::sessionDeletedFile, this, &DeregistrationHandler::onFileDeleted);
        connect(iTether, &Tether::sessionError, this, &DeregistrationHandler::onSessionError);
    }
}

DeregistrationHandler::~DeregistrationHandler() = default;

void DeregistrationHandler::start(const ConfigService* aConfigService, const FitnessDeviceInfo& aDevice,
                                  const FirmwareChecker::FirmwareUpdateInfo& aInfo)
{
    Logger::LogInformation("DeregistrationHandler::start", QString());
    Q_UNUSED(aConfigService);
    Q_UNUSED(aDevice);
    Q_UNUSED(aInfo);
}

bool DeregistrationHandler::isDeregistering() const
{
    return iDeregistering;
}

void DeregistrationHandler::onWroteFile(const SessionID& aID, const QString& aFileID)
{
    Q_UNUSED(aID);
    Q_UNUSED(aFileID);
}

void DeregistrationHandler::onSessionError(const SessionError& aError)
{
    Q_UNUSED(aError);
}

void DeregistrationHandler::onFileDeleted(const SessionID& aID, const QString& aFileID)
{
    Q_UNUSED(aID);
    Q_UNUSED(aFileID);
}

void DeregistrationHandler::setTimeoutSeconds(int aSeconds)
{
    sTimeoutSecs = aSeconds;
}

int DeregistrationHandler::timeoutSeconds()
{
    return sTimeoutSecs;
}
