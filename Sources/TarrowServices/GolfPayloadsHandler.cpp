#include "TarrowServices/GolfPayloadsHandler.h"

#include "TarrowBase/Logger.h"

#include "Tether/Tether.h"

GolfPayloadsHandler::GolfPayloadsHandler(SessionID aID, Tether* aTether, QObject* parent)
    : QObject(parent), iSessionID(aID), iTether(aTether)
{
    if (iTether)
    {
        connect(iTether, &Tether::sessionWroteFile, this, &GolfPayloadsHandler::onWroteFile);
        connect(iTether, &Tether::sessionFormatted, this, &GolfPayloadsHandler::onSessionFormatted);
        connect(iTether, &Tether::sessionFileReady, this, &GolfPayloadsHandler::onReadFile);
        connect(iTether, &Tether::sessionError, this, &GolfPayloadsHandler::onSessionError);
    }
}

GolfPayloadsHandler::~GolfPayloadsHandler() = default;

void GolfPayloadsHandler::onGolfPayloads(const FitnessDeviceInfo& aDevInfo, SessionID aSessionID,
                                         CourseSummaryUploader::GolfMapFiles aPayloads, bool isGlobal)
{
    if (aSessionID != iSessionID)
        return;
    Logger::LogInformation("GolfPayloadsHandler::onGolfPayloads", QString());
    Q_UNUSED(aDevInfo);
    Q_UNUSED(aPayloads);
    Q_UNUSED(isGlobal);
}

void GolfPayloadsHandler::onReadFile(SessionID aID, QString aFileID, QByteArray aBytes)
{
    Q_UNUSED(aID);
    Q_UNUSED(aFileID);
    Q_UNUSED(aBytes);
}

void GolfPayloadsHandler::onWroteFile(SessionID aID, QString aFileID)
{
    Q_UNUSED(aID);
    Q_UNUSED(aFileID);
}

void GolfPayloadsHandler::onSessionFormatted(SessionID aID)
{
    Q_UNUSED(aID);
}

void GolfPayloadsHandler::onSessionError(SessionError aError)
{
    Q_UNUSED(aError);
}
