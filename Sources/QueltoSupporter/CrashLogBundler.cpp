#include "CrashLogBundler.h"

#include <QDir>
#include <QFile>

CrashLogBundler::CrashLogBundler(const QString& minidumpFolder, const QString& userDataFolder, QObject* parent)
    : QObject(parent), iMinidumpFolder(minidumpFolder), iUserDataFolder(userDataFolder)
{
}

CrashLogBundler::~CrashLogBundler() = default;

void CrashLogBundler::gatherFiles()
{
    iDumpFiles.clear();
    iLogFiles.clear();
    const QDir dumps(iMinidumpFolder);
    for (const QString& name : dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name))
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
        if (QFile::copy(source, kept))
            iLogFiles << kept;
    }
}

QStringList CrashLogBundler::getDumpFiles() const { return iDumpFiles; }
QStringList CrashLogBundler::getReportFiles() const { return iDumpFiles + iLogFiles; }
