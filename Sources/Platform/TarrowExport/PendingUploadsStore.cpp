/*
 * Keeps upload files on disk in a ".pending" folder, one file per numeric key, each holding a
 * short text header (magic, percent-encoded muid and file id, size, CRC-32 in hex) followed by the
 * contents. An in-memory map from key to Entry mirrors the readable files: load fills it from the
 * folder, addFile and removeFile change the disk first and the map after, and the queries read
 * only the map, except getFile, which rereads and checks the file. Keys come from reserveKey,
 * which claims them in blocks recorded in the keys file, so that stores on one folder do not hand
 * out the same key. The map and key counters are touched only under iMutex, and reserveKey and
 * load expect the caller to hold it.
 */
#include "TarrowExport/PendingUploadsStore.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/TemporaryFiles.h"
#include "TarrowBase/Logger.h"
#include "Tether/Crc32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <limits>

namespace
{
const char* const STORE_FOLDER = ".pending";
const char* const KEYS_FILE = "keys";
const char* const SUFFIX = ".upload";
const QByteArray MAGIC = QByteArrayLiteral("QSDUPLOAD 1");
// Keys are reserved on disk in blocks, so that adding a file costs one durable write, not two.
constexpr unsigned long KEY_BLOCK = 64;
// A header is a few short lines; anything longer is not ours.
constexpr qint64 MAX_HEADER_BYTES = 4096;

QByteArray crcText(const QByteArray& aContents)
{
    // The CRC as lowercase hex without leading zeros; the same text is made on writing and on
    // checking, so the two compare as bytes.
    return QByteArray::number(Crc32::compute(aContents.constData(), static_cast<std::size_t>(aContents.size())), 16);
}

QByteArray header(const PendingUploadsStore::File& aFile)
{
    // Percent-encoding keeps a space or a newline in the muid or file id from breaking the header
    // line; the blank line ends the header.
    return MAGIC + "\nmuid " + aFile.muid.toUtf8().toPercentEncoding() + "\nfile "
           + aFile.fileId.toUtf8().toPercentEncoding() + "\nsize " + QByteArray::number(aFile.contents.size())
           + "\ncrc " + crcText(aFile.contents) + "\n\n";
}

// The header's values by name; false when the file does not start with our header.
bool readHeader(QFile& aFile, QMap<QByteArray, QByteArray>& aValues)
{
    if (aFile.readLine(MAX_HEADER_BYTES).trimmed() != MAGIC)
        return false;
    // The header must end within the first MAX_HEADER_BYTES; a file that reaches its end or that
    // bound without the blank line is not ours.
    while (!aFile.atEnd() && aFile.pos() < MAX_HEADER_BYTES)
    {
        const QByteArray line = aFile.readLine(MAX_HEADER_BYTES);
        if (line == "\n")
            return true;
        const int space = line.indexOf(' ');
        // A line cut by the read limit lacks its newline, and a line that starts with a space has
        // no name.
        if (space <= 0 || !line.endsWith('\n'))
            return false;
        // The name is the text before the first space and the value is the rest without the
        // newline; a repeated name keeps its last value.
        aValues.insert(line.left(space), line.mid(space + 1).chopped(1));
    }
    return false;
}

// The type of "0x" and eight hex digits; false for any other text.
bool fileTypeOf(const QString& aFileId, unsigned long& aType)
{
    // Example: "0x00120034" gives 0x00120034 >> 16 = 0x0012, that is 18.
    if (aFileId.size() != 10 || !aFileId.startsWith(QLatin1String("0x")))
        return false;
    bool ok = false;
    const unsigned long id = aFileId.mid(2).toULong(&ok, 16);
    aType = id >> 16;
    return ok;
}

unsigned long readKeyMark(const QString& aPath)
{
    QFile file(aPath);
    // A missing or unreadable keys file reads as 0, meaning no key has been reserved yet.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const unsigned long mark = file.readLine(64).trimmed().toULong(&ok);
    return ok ? mark : 0;
}
}

PendingUploadsStore::File::File(const QString& aMUID, const QString& aFileId, const QByteArray& aContents)
    : muid(aMUID), fileId(aFileId), contents(aContents)
{
}

PendingUploadsStore::PendingUploadsStore(const QString& aFolder, QObject* aParent)
    : QObject(aParent), iDir(QDir(aFolder).filePath(QLatin1String(STORE_FOLDER)))
{
    // A failed mkpath is only logged, and the store is built anyway.
    if (!QDir().mkpath(iDir))
        Logger::LogError(0, "PendingUploadsStore::PendingUploadsStore", QStringLiteral("Cannot create %1").arg(iDir));
    // What a killed run was writing; another store's writes of this run are left alone.
    TemporaryFiles::removeLeftovers(iDir);
    QMutexLocker lock(&iMutex);
    load();
}

PendingUploadsStore::~PendingUploadsStore() = default;

QString PendingUploadsStore::getStorageDir() const { return iDir; }

QString PendingUploadsStore::pathOf(unsigned long aKey) const
{
    return iDir + QLatin1Char('/') + QString::number(aKey) + QLatin1String(SUFFIX);
}

unsigned long PendingUploadsStore::reserveKey()
{
    // 0 is the failure value, because no key is left past the largest unsigned long.
    if (iLastKey == std::numeric_limits<unsigned long>::max())
        return 0;
    unsigned long key = iLastKey + 1;
    // Past the reserved block, the next block starts after both this store's last key and the keys
    // file's mark.
    if (key > iReservedUpTo)
    {
        // Another store on the folder may have reserved keys meanwhile.
        const QString marks = iDir + QLatin1Char('/') + QLatin1String(KEYS_FILE);
        key = std::max(key, readKeyMark(marks) + 1);
        // Example: last key 10, reserved up to 10 and mark 70 give key 71 and mark 134, so keys 72
        // to 134 come later without a write. Near the top of the range, a block that would wrap
        // shrinks to the one key.
        const unsigned long mark = key + KEY_BLOCK - 1 >= key ? key + KEY_BLOCK - 1 : key;
        QString failure;
        if (!ExportHelper::writeFileAtomically(marks, QByteArray::number(static_cast<qulonglong>(mark)) + '\n', &failure))
        {
            Logger::LogError(0, "PendingUploadsStore::reserveKey", failure);
            // Nothing changes in memory on failure, so the next call tries the write again.
            return 0;
        }
        iReservedUpTo = mark;
    }
    iLastKey = key;
    return key;
}

unsigned long PendingUploadsStore::addFile(const File& aFile)
{
    QMutexLocker lock(&iMutex);
    unsigned long key = reserveKey();
    // A file under the key can only be another store's; never write over it.
    while (key != 0 && QFileInfo::exists(pathOf(key)))
        key = reserveKey();
    if (key == 0)
        return 0;

    QString failure;
    const QByteArray bytes = header(aFile) + aFile.contents;
    if (!ExportHelper::writeFileAtomically(pathOf(key), bytes, &failure))
    {
        Logger::LogError(0, "PendingUploadsStore::addFile",
                         QStringLiteral("%1 %2 not stored: %3").arg(aFile.muid, aFile.fileId, failure));
        return 0;
    }
    // The key enters the map only after the write succeeded; on failure the reserved key is left
    // unused.
    iEntries.insert(key, Entry{aFile.muid, aFile.fileId, aFile.contents.size()});
    Logger::LogInformation("PendingUploadsStore::addFile",
                           QStringLiteral("%1 %2 stored as %3 (%4 bytes)")
                               .arg(aFile.muid, aFile.fileId, QString::number(key),
                                    QString::number(aFile.contents.size())));
    return key;
}

bool PendingUploadsStore::readEntry(const QString& aPath, Entry& aEntry, QByteArray* aContents) const
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QMap<QByteArray, QByteArray> values;
    if (!readHeader(file, values))
        return false;
    bool sizeOk = false;
    const qint64 size = values.value("size").toLongLong(&sizeOk);
    // The bytes after the header must be exactly the recorded size and both names must be present,
    // so a truncated or padded file is refused here.
    if (!sizeOk || size < 0 || file.size() - file.pos() != size || !values.contains("muid") || !values.contains("file"))
        return false;
    aEntry.muid = QString::fromUtf8(QByteArray::fromPercentEncoding(values.value("muid")));
    aEntry.fileId = QString::fromUtf8(QByteArray::fromPercentEncoding(values.value("file")));
    aEntry.size = size;
    // Without aContents only the header and the length are checked, as load needs; the CRC is
    // checked only when the contents are read.
    if (aContents == nullptr)
        return true;
    *aContents = file.readAll();
    return aContents->size() == size && crcText(*aContents) == values.value("crc");
}

bool PendingUploadsStore::getFile(unsigned long aKey, File& aFile) const
{
    QMutexLocker lock(&iMutex);
    // Only keys in the map are read, so a file that load skipped cannot be reached here.
    if (!iEntries.contains(aKey))
        return false;
    Entry entry;
    QByteArray contents;
    if (!readEntry(pathOf(aKey), entry, &contents))
    {
        Logger::LogError(0, "PendingUploadsStore::getFile", QStringLiteral("Cannot read key %1").arg(aKey));
        return false;
    }
    aFile = File(entry.muid, entry.fileId, contents);
    return true;
}

bool PendingUploadsStore::hasFile(unsigned long aKey) const
{
    QMutexLocker lock(&iMutex);
    return iEntries.contains(aKey);
}

qint64 PendingUploadsStore::getFileSize(unsigned long aKey) const
{
    QMutexLocker lock(&iMutex);
    return iEntries.value(aKey).size;
}

QString PendingUploadsStore::getFileId(unsigned long aKey) const
{
    QMutexLocker lock(&iMutex);
    return iEntries.value(aKey).fileId;
}

QString PendingUploadsStore::getMUID(unsigned long aKey) const
{
    QMutexLocker lock(&iMutex);
    return iEntries.value(aKey).muid;
}

bool PendingUploadsStore::removeFile(unsigned long aKey)
{
    QMutexLocker lock(&iMutex);
    if (!iEntries.contains(aKey))
        return false;
    QFile file(pathOf(aKey));
    // A file that is already gone still counts as removed; only a failed delete keeps the key in
    // the map.
    if (file.exists() && !file.remove())
    {
        Logger::LogError(0, "PendingUploadsStore::removeFile",
                         QStringLiteral("Cannot remove key %1: %2").arg(QString::number(aKey), file.errorString()));
        return false;
    }
    iEntries.remove(aKey);
    return true;
}

QStringList PendingUploadsStore::getMUIDs() const
{
    QMutexLocker lock(&iMutex);
    QStringList muids;
    for (const Entry& entry : iEntries)
    {
        // Each muid appears once, in the map's key order of its first entry.
        if (!muids.contains(entry.muid))
            muids.append(entry.muid);
    }
    return muids;
}

QList<unsigned long> PendingUploadsStore::getKeys(const QString& aMUID) const
{
    QMutexLocker lock(&iMutex);
    QList<unsigned long> keys;
    for (auto it = iEntries.cbegin(); it != iEntries.cend(); ++it)
    {
        if (it->muid == aMUID)
            keys.append(it.key());
    }
    return keys;
}

QList<unsigned long> PendingUploadsStore::getKeys(const QString& aMUID, unsigned long aFileType) const
{
    QMutexLocker lock(&iMutex);
    QList<unsigned long> keys;
    for (auto it = iEntries.cbegin(); it != iEntries.cend(); ++it)
    {
        unsigned long type = 0;
        // A file id that is not "0x" followed by eight hex digits never matches any type.
        if (it->muid == aMUID && fileTypeOf(it->fileId, type) && type == aFileType)
            keys.append(it.key());
    }
    return keys;
}

void PendingUploadsStore::reload()
{
    QMutexLocker lock(&iMutex);
    load();
}

void PendingUploadsStore::load()
{
    // The map is rebuilt from disk alone, so entries whose files vanished drop out.
    iEntries.clear();
    unsigned long highest = readKeyMark(iDir + QLatin1Char('/') + QLatin1String(KEYS_FILE));
    const QStringList names =
        QDir(iDir).entryList({QLatin1Char('*') + QLatin1String(SUFFIX)}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names)
    {
        bool ok = false;
        // The name without ".upload" must be a number, and 0 is skipped because it is never a key.
        const unsigned long key = name.chopped(static_cast<int>(qstrlen(SUFFIX))).toULong(&ok);
        if (!ok || key == 0)
            continue;
        // Counted before the read, so this store never hands out the key of even an unreadable
        // file again.
        highest = std::max(highest, key);
        Entry entry;
        // Left on disk: it may be all that is left of a watch file.
        if (!readEntry(pathOf(key), entry, nullptr))
        {
            Logger::LogWarning("PendingUploadsStore::load", QStringLiteral("Skipping unreadable %1").arg(name));
            continue;
        }
        iEntries.insert(key, entry);
    }
    // Never lowered, so a reload cannot reuse a key this store handed out.
    iLastKey = std::max(iLastKey, highest);
    // The next key reserves a block anew, after whatever is on disk now.
    iReservedUpTo = iLastKey;
    Logger::LogInformation("PendingUploadsStore::load",
                           QStringLiteral("%1 files waiting in %2").arg(QString::number(iEntries.size()), iDir));
}
