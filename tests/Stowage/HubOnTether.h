#pragma once

#include "Stowage/Stowage.h"
#include "Tether/Tether.h"

#include <QObject>

#include <gtest/gtest.h>

// Connects the session manager and the hub by signature, as the shell wires them.
inline void wireHubToTether(Tether* tether, Stowage* hub)
{
    const struct
    {
        const char* signal;
        const char* slot;
    } inbound[] = {
        {SIGNAL(sessionConnected(SessionID)), SLOT(onNewSession(SessionID))},
        {SIGNAL(sessionDeviceInfo(SessionID, FitnessDeviceInfo)), SLOT(onSessionDeviceInfo(SessionID, FitnessDeviceInfo))},
        {SIGNAL(sessionFilesListed(SessionID, QVector<FitnessFile>)),
         SLOT(onSessionFilesListed(SessionID, QVector<FitnessFile>))},
        {SIGNAL(sessionFileReady(SessionID, QString, QByteArray)), SLOT(onFileReadyToProcess(SessionID, QString, QByteArray))},
        {SIGNAL(sessionWroteFile(SessionID, QString)), SLOT(onFileWriteComplete(SessionID, QString))},
        {SIGNAL(sessionDeletedFile(SessionID, QString)), SLOT(onSessionDeletedFile(SessionID, QString))},
        {SIGNAL(sessionRestResponse(SessionID, QString, QByteArray)),
         SLOT(onRestResponseReadyToProcess(SessionID, QString, QByteArray))},
        {SIGNAL(sessionFilesRead(SessionID)), SLOT(onAllFilesRead(SessionID))},
        {SIGNAL(sessionError(SessionError)), SLOT(onSessionError(SessionError))},
        {SIGNAL(sessionDisconnected(SessionID)), SLOT(onSessionDisconnected(SessionID))},
    };
    for (const auto& c : inbound)
        ASSERT_TRUE(QObject::connect(tether, c.signal, hub, c.slot)) << c.signal;
    const struct
    {
        const char* signal;
        const char* slot;
    } outbound[] = {
        {SIGNAL(WriteFile(SessionID, QString, QByteArray)), SLOT(onWriteFile(SessionID, QString, QByteArray))},
        {SIGNAL(RestRequest(SessionID, QString, QByteArray)), SLOT(onRestRequest(SessionID, QString, QByteArray))},
        {SIGNAL(DeleteFile(SessionID, QString)), SLOT(onDeleteFile(SessionID, QString))},
        {SIGNAL(ReadFile(SessionID, QString)), SLOT(onReadFile(SessionID, QString))},
        {SIGNAL(setUTCTimeOnWatch(SessionID, int)), SLOT(onSetTime(SessionID, int))},
        {SIGNAL(QuickFixUpdate(SessionID)), SLOT(onUpdateEphemeris(SessionID))},
    };
    for (const auto& c : outbound)
        ASSERT_TRUE(QObject::connect(hub, c.signal, tether, c.slot)) << c.signal;
}
