#include "CrashLogBundler.h"

#include <QDir>
#include <QFile>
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

CrashLogBundler::CrashLogBundler(const QString& minidumpFolder, const QString& userDataFolder, QObject* parent)
    : QObject(parent), iMinidumpFolder(minidumpFolder), iUserDataFolder(userDataFolder)
{
}

CrashLogBundler::~CrashLogBundler() = default;

void CrashLogBundler::setMaxLogCopyBytes(qint64 bytes) { iMaxLogCopyBytes = std::max<qint64>(0, bytes); }

void CrashLogBundler::gatherFiles()
{
    iDumpFiles.clear();
    iLogFiles.clear();
    const QDir dumps(iMinidumpFolder);
    const QStringList names = dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        iDumpFiles << dumps.filePath(name);
    if (iDumpFiles.isEmpty())
        return;
    for (const QString& name : {QStringLiteral("Log.txt"), QStringLiteral("Log.prev.txt")})
    {
        const QString source = QDir(iUserDataFolder).filePath(name);
        const QString kept = dumps.filePath(name);
        if (!QFile::exists(source))
            continue;
        QFile::remove(kept);
        if (copyTail(source, kept, iMaxLogCopyBytes))
            iLogFiles << kept;
    }
}

QStringList CrashLogBundler::getDumpFiles() const { return iDumpFiles; }
QStringList CrashLogBundler::getReportFiles() const { return iDumpFiles + iLogFiles; }
