/*
 * Keeps the previous run's crash reports together in the dump folder. collectLogs copies the tail
 * of each named log from the log folder into that folder, and dumpFiles and logCopies list what
 * lies there on each call. getFiles joins the two lists, and deleteReports removes listed files
 * that lie directly in that folder. Between calls only the two folders, the two log names and the
 * byte limit are kept, so the lists follow whatever changed in the folder meanwhile.
 */
#include "CrashLogBundler.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace
{
// Copies the last maxBytes of the source, a block at a time, into a new file at the copy's name;
// false leaves no copy.
bool copyTail(QFile& in, const QString& copy, qint64 maxBytes, QString& error)
{
    // Only the tail is kept. A 5,000,000-byte log with the 4 MiB limit (4,194,304) starts at byte
    // 805,696. A log no longer than the limit starts at 0 and is copied whole.
    const qint64 start = std::max<qint64>(0, in.size() - maxBytes);
    if (!in.seek(start))
    {
        error = in.errorString();
        return false;
    }
    QFile out;
    if (!RegularFile::createNew(out, copy, &error))
        return false;
    const qint64 blockBytes = 64 * 1024;
    qint64 left = maxBytes;
    bool written = true;
    // Each read asks for at most the bytes still owed, in 64 KiB blocks. An empty read ends the
    // loop at end of file or on a read error, and the check after the loop tells the two apart.
    while (written && left > 0)
    {
        const QByteArray block = in.read(std::min(left, blockBytes));
        if (block.isEmpty())
            break;
        written = out.write(block) == block.size();
        left -= block.size();
    }
    if (written && in.error() == QFileDevice::NoError)
        return true;
    // A failed write reports the copy's error; otherwise the read error is reported. The partial
    // copy is then removed.
    error = written ? in.errorString() : out.errorString();
    out.close();
    QFile::remove(copy);
    return false;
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

// A negative limit becomes 0, which makes each copy an empty file: the seek goes to the end and
// the loop never reads.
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
        const QString path = iDumpFolder + QLatin1Char('/') + entry.fileName();
        if (entry.fileName().endsWith(QLatin1String(".dmp"), Qt::CaseSensitive) && RegularFile::isRegular(path))
            files << path;
    }
    return files;
}

QList<QString> CrashLogBundler::logCopies() const
{
    QList<QString> copies;
    for (const QString& name : iLogNames)
    {
        const QString copy = iDumpFolder + QLatin1Char('/') + name;
        if (RegularFile::isRegular(copy))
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
        QFile in;
        // A log that cannot be opened is skipped before the removal below, so an older copy at
        // that name stays.
        if (RegularFile::openForReading(in, source) != RegularFile::Opened)
            continue;
        // Whatever lies at the copy's name goes first: a link itself, never what it points at.
        QFile::remove(copy);
        QString error;
        if (!copyTail(in, copy, iMaxLogCopyBytes, error))
            Logger::LogWarning("CrashLogBundler::collectLogs", QStringLiteral("No copy of %1: %2").arg(name, error));
    }
}

void CrashLogBundler::deleteReports(const QList<QString>& files, const QString& textSuffix, const char* where) const
{
    // Paths are compared by absolute folder, so relative and absolute spellings of the dump folder
    // match. The empty check keeps an unset dump folder, which QDir would read as the current
    // directory, from matching.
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
        // QFile::remove unlinks the name: a link goes, never the file it points at.
        QFile::remove(path);
        const QFileInfo text(path + textSuffix);
        // exists() follows a link, so a link whose target is gone reads as missing; isSymLink
        // still catches it so that it is removed.
        if (text.exists() || text.isSymLink())
        {
            Logger::LogInformation(where, QStringLiteral("..and text version"));
            QFile::remove(path + textSuffix);
        }
    }
}
