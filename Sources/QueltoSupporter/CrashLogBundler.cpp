#include "CrashLogBundler.h"

#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace
{
// Copies the last maxBytes of the source, a block at a time; false leaves no copy.
bool copyTail(const QString& source, const QString& copy, qint64 maxBytes)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 start = std::max<qint64>(0, in.size() - maxBytes);
    if (!in.seek(start))
        return false;
    QSaveFile out(copy);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const qint64 blockBytes = 64 * 1024;
    qint64 left = maxBytes;
    while (left > 0)
    {
        const QByteArray block = in.read(std::min(left, blockBytes));
        if (block.isEmpty())
            break;
        if (out.write(block) != block.size())
        {
            out.cancelWriting();
            return false;
        }
        left -= block.size();
    }
    if (in.error() != QFileDevice::NoError)
    {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
}

CrashLogBundler::CrashLogBundler(const QString& dumpFolder, const QString& logFolder, QObject* parent)
    : QObject(parent),
      iDumpFolder(dumpFolder),
      iLogFolder(logFolder),
      iLogNames({QStringLiteral("Log.txt"), QStringLiteral("Log.prev.txt")})
{
}

CrashLogBundler::~CrashLogBundler() = default;

void CrashLogBundler::setMaxLogCopyBytes(qint64 bytes) { iMaxLogCopyBytes = std::max<qint64>(0, bytes); }

QString CrashLogBundler::dumpFolder() const { return iDumpFolder; }

QList<QString> CrashLogBundler::dumpFiles() const
{
    QList<QString> files;
    const QDir dumps(iDumpFolder);
    if (iDumpFolder.isEmpty() || !dumps.exists())
        return files;
    // QDir's name filters ignore case: the suffix is compared here.
    for (const QFileInfo& entry : dumps.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
    {
        if (entry.fileName().endsWith(QLatin1String(".dmp"), Qt::CaseSensitive) && entry.isFile())
            files << iDumpFolder + QLatin1Char('/') + entry.fileName();
    }
    return files;
}

QList<QString> CrashLogBundler::logCopies() const
{
    QList<QString> copies;
    for (const QString& name : iLogNames)
    {
        const QString copy = iDumpFolder + QLatin1Char('/') + name;
        if (QFileInfo(copy).isFile())
            copies << copy;
    }
    return copies;
}

bool CrashLogBundler::hasReports() const { return !dumpFiles().isEmpty(); }

QList<QString> CrashLogBundler::getFiles() const { return dumpFiles() + logCopies(); }

void CrashLogBundler::collectLogs()
{
    if (!hasReports())
        return;
    for (const QString& name : iLogNames)
    {
        const QString source = iLogFolder + QLatin1Char('/') + name;
        const QString copy = iDumpFolder + QLatin1Char('/') + name;
        if (!QFileInfo(source).isFile())
            continue;
        QFile::remove(copy);
        copyTail(source, copy, iMaxLogCopyBytes);
    }
}

void CrashLogBundler::deleteReports(const QList<QString>& files, const QString& textSuffix, const char* where) const
{
    const QString folder = QDir(iDumpFolder).absolutePath();
    for (const QString& path : files)
    {
        const QFileInfo file(path);
        if (iDumpFolder.isEmpty() || file.absolutePath() != folder)
        {
            Logger::LogWarning(where, QStringLiteral("Not a report file: %1").arg(path));
            continue;
        }
        Logger::LogInformation(where, QStringLiteral("Remove: %1").arg(path));
        QFile::remove(path);
        if (QFileInfo::exists(path + textSuffix))
        {
            Logger::LogInformation(where, QStringLiteral("..and text version"));
            QFile::remove(path + textSuffix);
        }
    }
}
