#include "Outbound/Road/TemporaryFiles.h"

#include "TarrowBase/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

namespace
{
const QLatin1String SUFFIX(".tmp");
constexpr int NUMBER_DIGITS = 16;

// Names, not paths: 64 random bits make a name unique, and a folder spelt another way (a link, a
// relative path) cannot hide a held file from a sweep.
struct Held
{
    QMutex mutex;
    QSet<QString> names;
};

Held& held()
{
    static Held instance;
    return instance;
}

bool isHeld(const QString& name)
{
    Held& h = held();
    QMutexLocker lock(&h.mutex);
    return h.names.contains(name);
}

qint64& runStart()
{
    static qint64 start = QDateTime::currentMSecsSinceEpoch();
    return start;
}

// Taken when the library loads, before this run can have written anything.
[[maybe_unused]] const qint64 loadTime = runStart();

bool isLowerHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}
}

QString TemporaryFiles::nameFor(const QString& targetName, quint64 number)
{
    return QLatin1Char('.') + targetName + QLatin1Char('.')
           + QString::number(number, 16).rightJustified(NUMBER_DIGITS, QLatin1Char('0')) + SUFFIX;
}

bool TemporaryFiles::isTemporaryName(const QString& fileName)
{
    // "." + at least one character of the target + "." + the digits + ".tmp"
    const int numberAt = fileName.size() - SUFFIX.size() - NUMBER_DIGITS;
    if (numberAt < 3 || !fileName.startsWith(QLatin1Char('.')) || !fileName.endsWith(SUFFIX)
        || fileName.at(numberAt - 1) != QLatin1Char('.'))
        return false;
    for (int i = numberAt; i < numberAt + NUMBER_DIGITS; ++i)
    {
        if (!isLowerHexDigit(fileName.at(i)))
            return false;
    }
    return true;
}

QString TemporaryFiles::create(const QString& folder, const QString& targetName, QString& error)
{
    const QDir dir(folder);
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const QString name = nameFor(targetName, QRandomGenerator::global()->generate64());
        {
            // Held before it exists, so that no sweep ever sees it unheld.
            Held& h = held();
            QMutexLocker lock(&h.mutex);
            if (h.names.contains(name))
                continue;
            h.names.insert(name);
        }
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        release(path);
        error = file.errorString();
        // Only a name taken by chance is worth another try.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return QString();
    }
    return QString();
}

void TemporaryFiles::release(const QString& temporaryPath)
{
    Held& h = held();
    QMutexLocker lock(&h.mutex);
    h.names.remove(QFileInfo(temporaryPath).fileName());
}

qint64 TemporaryFiles::runStartMSecs() { return runStart(); }

int TemporaryFiles::removeLeftovers(const QString& folder)
{
    const QFileInfoList candidates = QDir(folder).entryInfoList({QLatin1String(".*") + SUFFIX},
                                                                QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    int removed = 0;
    for (const QFileInfo& candidate : candidates)
    {
        // A file of this run, even one a coarse or skewed clock stamps too early, is held.
        if (!isTemporaryName(candidate.fileName()) || isHeld(candidate.fileName())
            || candidate.lastModified().toMSecsSinceEpoch() >= runStart())
            continue;
        QFile file(candidate.absoluteFilePath());
        if (file.remove())
        {
            ++removed;
            Logger::LogInformation("TemporaryFiles::removeLeftovers",
                                   QStringLiteral("Removed %1, left by an earlier run").arg(file.fileName()));
        }
        else
        {
            Logger::LogWarning("TemporaryFiles::removeLeftovers",
                               QStringLiteral("Cannot remove %1: %2").arg(file.fileName(), file.errorString()));
        }
    }
    return removed;
}
