#include "TarrowServices/TarrowUpdateHandler.h"

#include "TarrowCore/ConfigService.h"

#include "TarrowBase/Logger.h"

TarrowUpdateHandler::TarrowUpdateHandler(ConfigService* aConfigService, QObject* parent)
    : QObject(parent), iConfigService(aConfigService)
{
}

TarrowUpdateHandler::~TarrowUpdateHandler() = default;

void TarrowUpdateHandler::checkUpdate()
{
    Logger::LogInformation("TarrowUpdateHandler::checkUpdate", QString());
}

void TarrowUpdateHandler::updateRequired(QString aMinimum)
{
    Logger::LogInformation("TarrowUpdateHandler::updateRequired", aMinimum);
    iMinimumVersion = aMinimum;
}

bool TarrowUpdateHandler::installUpdate()
{
    Logger::LogInformation("TarrowUpdateHandler::installUpdate", QString());
    return false;
}

bool TarrowUpdateHandler::isBusy() const { return false; }
