#pragma once

// Files planted as an earlier run of the program left them: with a modification time of choice.

#include "Outbound/Road/TemporaryFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace PlantedFiles
{
// An hour before this process started: what a killed earlier run leaves.
inline qint64 earlierRun() { return TemporaryFiles::runStartMSecs() - 3600 * 1000; }

// Now: what this run writes.
inline qint64 thisRun() { return QDateTime::currentMSecsSinceEpoch(); }

// Creates the folder and the file, then sets its modification time.
inline bool plant(const QString& path, qint64 modifiedMSecs, const QByteArray& text = QByteArray("half a file"))
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
        return false;
    return file.setFileTime(QDateTime::fromMSecsSinceEpoch(modifiedMSecs), QFileDevice::FileModificationTime);
}

// The log text of TemporaryFiles::removeLeftovers for a removed file.
inline QString removalLine(const QString& path)
{
    return QStringLiteral("Removed %1, left by an earlier run").arg(path);
}

// A temporary named as the writer names one for the target.
inline QString temporaryFor(const QString& targetPath, quint64 number = 0x0123456789abcdefULL)
{
    const QFileInfo target(targetPath);
    return target.path() + QLatin1Char('/') + TemporaryFiles::nameFor(target.fileName(), number);
}
}
