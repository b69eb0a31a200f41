/*
 * Stores downloaded bodies as files in one folder and keeps an in-memory index from each address
 * to its file name. File names are a per-run prefix (the start second) plus a running counter. put
 * writes or rewrites the file and records it in the index only after a full write and flush, get
 * reads the file back, and clear deletes every matching file in the folder. Each call holds the
 * mutex for its whole run.
 */
#include "TarrowServices/ManifestDownloadCache.h"

#include "TarrowBase/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace
{
const QString EXTENSION = QStringLiteral(".cache");
}

// The prefix is the construction second plus '_', so this run's names start at "<seconds>_0.cache"
// and differ from those of runs started in another second.
ManifestDownloadCache::ManifestDownloadCache(QString folder)
    : QObject(nullptr), cacheFolder(folder + QLatin1Char('/')),
      filePrefix(QString::number(QDateTime::currentSecsSinceEpoch()) + QLatin1Char('_'))
{
}

ManifestDownloadCache::~ManifestDownloadCache() = default;

bool ManifestDownloadCache::put(QString url, const QByteArray& bytes)
{
    QMutexLocker lock(&mutex);
    // take removes the address first. A known address rewrites its old file, and a failed write
    // leaves the address out of the index, so later gets miss instead of reading a partial file.
    // The counter advances even when a new name's write fails.
    QString name = urlIndex.take(url);
    if (name.isEmpty())
        name = filePrefix + QString::number(fileCounter++) + EXTENSION;

    QFile file(cacheFolder + name);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok)
        ok = file.write(bytes) == bytes.size() && file.flush();
    if (ok)
        urlIndex.insert(url, name);
    Logger::LogInformation("ManifestDownloadCache::put", QStringLiteral("Put %1 => %2 %3")
                                                             .arg(url, ok ? QStringLiteral("YES") : QStringLiteral("NO"),
                                                                  ok ? name : file.errorString()));
    return ok;
}

bool ManifestDownloadCache::get(QString url, QByteArray& bytes) const
{
    QMutexLocker lock(&mutex);
    const auto found = urlIndex.constFind(url);
    if (found != urlIndex.cend())
    {
        QFile file(cacheFolder + *found);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // A hit is judged only by the bytes being non-empty, so a stored empty body reads as a miss.
    const bool hit = !bytes.isEmpty();
    Logger::LogInformation("ManifestDownloadCache::get",
                           QStringLiteral("Get %1 => %2").arg(url, hit ? QStringLiteral("YES") : QStringLiteral("NO")));
    return hit;
}

bool ManifestDownloadCache::contains(QString url) const
{
    QMutexLocker lock(&mutex);
    return urlIndex.contains(url);
}

void ManifestDownloadCache::clear()
{
    QMutexLocker lock(&mutex);
    Logger::LogInformation("ManifestDownloadCache::clear", QStringLiteral("Remove all %1 files in %2").arg(EXTENSION, cacheFolder));
    QDir folder(cacheFolder);
    const QStringList names = folder.entryList({QLatin1Char('*') + EXTENSION}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names)
    {
        Logger::LogInformation("ManifestDownloadCache::clear", QStringLiteral("...remove %1").arg(name));
        folder.remove(name);
    }
    urlIndex.clear();
}
