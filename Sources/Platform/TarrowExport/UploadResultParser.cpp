/*
 * Reads a successful upload reply for one stored key after the fact: parse() runs from the event
 * loop, logs whether every file and export worked, removes the key's file from the store if the
 * reply accepted it, and optionally opens the watch's export folder. The folder opener is one
 * callback shared by all parsers behind a mutex, so it can be set from another thread.
 */
#include "TarrowExport/UploadResultParser.h"

#include "Outbound/Road/ExportHelper.h"
#include "TarrowExport/PendingUploadsStore.h"
#include "TarrowBase/Logger.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

namespace
{
struct Opener
{
    QMutex mutex;
    // Empty until setFolderOpener is called; parse() then only logs.
    UploadResultParser::FolderOpener open;
};

Opener& opener()
{
    // A function-local static, built on first use, so the mutex exists before any caller locks it.
    static Opener instance;
    return instance;
}

bool exportsWorked(const QJsonObject& aFile)
{
    for (const QJsonValue& row : aFile.value(QLatin1String("exports")).toArray())
    {
        // A row without "error" counts as worked; only an explicit true fails the file.
        if (row.toObject().value(QLatin1String("error")).toBool(false))
            return false;
    }
    return true;
}
}

UploadResultParser::UploadResultParser(const unsigned long& aKey, PendingUploadsStore* aStore, const QString& aReply,
                                       const Options& aOptions, const PreferenceData& aPreferences,
                                       const ConfigService* /*aConfigService*/)
    : QObject(nullptr), iKey(aKey), iStore(aStore), iReply(aReply), iOptions(aOptions),
      iWatchName(aPreferences.watchName)
{
    // The caller connects resultParsed after the constructor returns.
    QMetaObject::invokeMethod(this, [this] { parse(); }, Qt::QueuedConnection);
}

UploadResultParser::~UploadResultParser() = default;

void UploadResultParser::setFolderOpener(const FolderOpener& aOpener)
{
    QMutexLocker lock(&opener().mutex);
    opener().open = aOpener;
}

bool UploadResultParser::allWorked(const QString& aReply)
{
    const QJsonObject answer = QJsonDocument::fromJson(aReply.toUtf8()).object();
    if (answer.value(QLatin1String("status")).toString() != QLatin1String("done"))
        return false;
    const QJsonArray files = answer.value(QLatin1String("files")).toArray();
    // An empty or missing files list counts as not worked, even with status "done".
    if (files.isEmpty())
        return false;
    for (const QJsonValue& entry : files)
    {
        const QJsonObject file = entry.toObject();
        if (file.value(QLatin1String("status")).toString() != QLatin1String("accepted") || !exportsWorked(file))
            return false;
    }
    return true;
}

void UploadResultParser::parse()
{
    if (iReply.isEmpty())
    {
        Logger::LogInformation("UploadResultParser::parse", QStringLiteral("Key %1 failed => no result").arg(iKey));
        // This is the only path that deletes the parser itself, and it emits no resultParsed.
        deleteLater();
        return;
    }
    const bool worked = allWorked(iReply);
    Logger::LogInformation("UploadResultParser::parse",
                           QStringLiteral("Key %1 all worked: %2").arg(QString::number(iKey), worked ? "YES" : "NO"));
    // Normally gone already: the upload removes what the service accepted.
    if (iStore != nullptr && iStore->hasFile(iKey))
    {
        const QJsonObject answer = QJsonDocument::fromJson(iReply.toUtf8()).object();
        const QString fileId = iStore->getFileId(iKey);
        for (const QJsonValue& entry : answer.value(QLatin1String("files")).toArray())
        {
            const QJsonObject file = entry.toObject();
            // Removed only when the entry's file_id matches the key's id and says "accepted";
            // other entries are ignored.
            if (file.value(QLatin1String("file_id")).toString() == fileId
                && file.value(QLatin1String("status")).toString() == QLatin1String("accepted"))
                iStore->removeFile(iKey);
        }
    }
    if (iOptions.openFolder)
    {
        const QString folder = ExportHelper::getBaseDir() + QDir::separator() + ExportHelper::safePathElement(iWatchName);
        FolderOpener open;
        {
            QMutexLocker lock(&opener().mutex);
            // Copied under the lock and called after it is released, so the callback may itself
            // call setFolderOpener without blocking on the non-recursive mutex.
            open = opener().open;
        }
        if (open)
            open(folder);
        else
            Logger::LogInformation("UploadResultParser::parse", QStringLiteral("No folder opener for %1").arg(folder));
    }
    emit resultParsed(worked);
}
