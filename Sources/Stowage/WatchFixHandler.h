#pragma once

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"

#include <QList>
#include <QString>
#include <QVector>

class SessionHandler;

// Keeps the required watch files that the watch lacks and notices when all are written back.
// The owner does the downloading.
class WatchFixHandler
{
public:
    explicit WatchFixHandler(SessionHandler* owner);

    void FilesListed(const QVector<FitnessFile>& files, const FitnessDeviceInfo& info);
    void FileWrittenToDevice(const QString& fileId);
    void ErrorInSession(const SessionError& error);

private:
    SessionHandler* m_owner;
    QList<QString> m_missing_files;
};
