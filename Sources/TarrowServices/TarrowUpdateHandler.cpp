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
    // No newer program is known until the update check exists: this one is compatible, and the
    // watches that wait for the answer go on.
    QMetaObject::invokeMethod(this, &TarrowUpdateHandler::tarrowCompatible, Qt::QueuedConnection);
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
