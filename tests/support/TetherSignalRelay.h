#pragma once

#include "Tether/Tether.h"

#include <QObject>

// Re-emits the session manager's signals on the thread this object lives on. The manager emits
// most of them on session threads, and a QSignalSpy records in the emitting thread: spy on the
// relay instead, so that a test only reads what its own thread recorded.
class TetherSignalRelay : public QObject
{
    Q_OBJECT
public:
    explicit TetherSignalRelay(Tether* tether);

signals:
    void sessionConnected(const SessionID& aID);
    void sessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo);
    void sessionFilesListed(const SessionID& aID, const QVector<FitnessFile>& aFileList);
    void sessionDisconnected(const SessionID& aID);
    void sessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void sessionFilesRead(const SessionID& aID);
    void sessionStartedJobs(const SessionID& aID, size_t total);
    void sessionFinishedJobs(const SessionID& aID, size_t total);
    void sessionWroteFile(const SessionID& aID, const QString& aFileID);
    void sessionRestResponse(const SessionID& aID, const QString& aUrl, const QByteArray& aResponseBytes);
    void sessionDeletedFile(const SessionID& aID, const QString& aFileID);
    void sessionFormatted(const SessionID& aID);
    void sessionEphemerisUpdated(const SessionID& aID);
    void sessionGotSettings(const SessionID& aID, const SessionSettings& aGot);
    void sessionError(const SessionError& aError);
};
