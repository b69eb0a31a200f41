/*
 * Reads, writes and removes the playlists in the program's music folder on a watch's volume.
 * playlists() first clears temporaries left by writes that were cut short. It then turns each
 * plain subfolder into a Playlist through readPlaylist(), which counts list entries that name no
 * real file of that folder as missing. write() builds numbered, safe track names and checks the
 * space in volume blocks. It then copies everything into a hidden temporary folder, removes the
 * replaced playlist, renames the temporary to a free name and reads the result back. remove() and
 * empty() rely on the same link and name checks as reading.
 */
#include "Ostrel/WatchMusicFolder.h"

#include "Ostrel/M3uFile.h"
#include "Ostrel/Playlist.h"

#include "TarrowBase/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

namespace
{
// Temporary folders begin with a dot, so isPlainName refuses them as playlists and the listing
// without QDir::Hidden skips them. removeLeftovers() finds them by this prefix.
const QString LEFTOVER_PREFIX = QStringLiteral(".partial-");
// A longer suffix is no file type: it is cut with the rest of the name.
const int MAX_SUFFIX_LENGTH = 8;
// Tracks are copied a mebibyte at a time, so a large file is never held whole in memory.
const qint64 COPY_CHUNK = 1024 * 1024;

// A name of the folder's own: one element, not hidden, not "." or "..".
bool isPlainName(const QString& aName)
{
    // For example, "Mix" passes, while ".partial-ab12", "a/b", "a\\b" and "" fail; "." and ".."
    // fail through the leading-dot test.
    return !aName.isEmpty() && !aName.startsWith(QLatin1Char('.')) && !aName.contains(QLatin1Char('/'))
           && !aName.contains(QLatin1Char('\\'));
}

// A track of a playlist's list: a plain name, never the list itself.
bool isTrackName(const QString& aName)
{
    // The list file is never counted, copied or removed as a track, even if a list names itself.
    return isPlainName(aName) && aName != QLatin1String(WatchMusicFolder::PLAYLIST_FILE);
}

// Is the entry itself a file or a folder (a link is neither)?
bool isRealFile(const QString& aPath)
{
    const QFileInfo info(aPath);
    // QFileInfo::isFile follows links, so the link test comes first: a link to a file counts as
    // neither a file nor a folder.
    return !info.isSymLink() && info.isFile();
}

bool isRealFolder(const QString& aPath)
{
    const QFileInfo info(aPath);
    return !info.isSymLink() && info.isDir();
}

// The file in a playlist's folder that an entry of its list names as a track (the only files a
// removal takes); empty when the entry names none.
QString ownTrack(const QString& aFolder, const QString& aEntry)
{
    const QString track = aFolder + QLatin1Char('/') + aEntry;
    // For example, entry "x.mp3" in folder F gives "F/x.mp3" only when that is a regular file and
    // not a link. Entries like "../y" or "sub/z", or a link, give empty, which readPlaylist counts
    // as missing and remove() skips.
    return isTrackName(aEntry) && isRealFile(track) ? track : QString();
}

// Anything at all there, a dangling link too.
bool isTaken(const QString& aPath)
{
    const QFileInfo info(aPath);
    // exists() follows links and is false for a broken one, so the link test is added: freeName
    // never picks a name held by a dangling link.
    return info.exists() || info.isSymLink();
}

QString cutEnds(QString aName)
{
    // Dots and white space are stripped from both ends, so " ..Mix. " becomes "Mix". A name of
    // only dots becomes empty, which safeName turns into its fallback.
    const auto trimmable = [](QChar c) { return c == QLatin1Char('.') || c.isSpace(); };
    int start = 0;
    while (start < aName.size() && trimmable(aName.at(start)))
        ++start;
    int end = aName.size();
    while (end > start && trimmable(aName.at(end - 1)))
        --end;
    return aName.mid(start, end - start);
}

// At most aLength characters, never half of a surrogate pair.
QString leftOf(const QString& aText, int aLength)
{
    if (aText.size() <= aLength)
        return aText;
    // For example, with a, b, then a surrogate pair, and aLength 3, index 2 is a high surrogate,
    // so the cut is at 2 and gives "ab".
    if (aLength > 0 && aText.at(aLength - 1).isHighSurrogate())
        --aLength;
    return aText.left(aLength);
}

// For example, 5000 bytes in 4096-byte blocks gives 8192, and 0 bytes gives 0.
qint64 roundUp(qint64 aBytes, qint64 aBlock) { return (aBytes + aBlock - 1) / aBlock * aBlock; }

// Creates the target: it must not exist, so a link planted there is never written through.
bool copyFile(const QString& aFrom, const QString& aTo, QString& aError)
{
    QFile in(aFrom);
    QFile out(aTo);
    if (!in.open(QIODevice::ReadOnly))
    {
        aError = in.errorString();
        return false;
    }
    // NewOnly fails when anything is already at the target, a link included, so an existing file
    // is never overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    {
        aError = out.errorString();
        return false;
    }
    while (!in.atEnd())
    {
        const QByteArray chunk = in.read(COPY_CHUNK);
        // An empty read counts as a failure only when the file reports an error.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
        {
            aError = in.errorString();
            return false;
        }
        // A short write, as on a full volume, fails the copy; the caller's temporary folder then
        // removes the partial file.
        if (out.write(chunk) != chunk.size())
        {
            aError = out.errorString();
            return false;
        }
    }
    // Flushing pushes Qt's buffer to the file here, so a write that fails at the end is reported
    // instead of lost at close.
    if (!out.flush())
    {
        aError = out.errorString();
        return false;
    }
    return true;
}

bool writeNewFile(const QString& aPath, const QByteArray& aBytes)
{
    QFile file(aPath);
    // Each step runs only if the one before succeeded; NewOnly refuses an existing path here too.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(aBytes) == aBytes.size() && file.flush();
}
}

// Both paths are cleaned so remove() can compare a playlist's parent folder with iFolder as
// strings. An empty volume leaves both empty, which the other methods treat as no volume.
WatchMusicFolder::WatchMusicFolder(const QString& aVolume)
    : iVolume(aVolume.isEmpty() ? QString() : QDir::cleanPath(aVolume)),
      iFolder(iVolume.isEmpty() ? QString() : iVolume + QLatin1Char('/') + QLatin1String(FOLDER_NAME))
{
}

QString WatchMusicFolder::path() const { return iFolder; }

QString WatchMusicFolder::safeName(const QString& aName, const QString& aFallback)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString safe = aName;
    for (QChar& c : safe)
    {
        // Control characters are replaced as well as the characters a FAT volume refuses, so
        // "a:b?.mp3" becomes "a_b_.mp3".
        if (refused.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    safe = cutEnds(safe);
    if (safe.size() > MAX_NAME_LENGTH)
    {
        // A dot at index 0 gives no suffix, so a name like ".mp3xyz…" is cut as a whole.
        const int dot = safe.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot > 0 ? safe.mid(dot) : QString();
        // The suffix counts its dot, so at most 9 characters, for example ".mp3": a 70-character
        // "….mp3" keeps ".mp3" and its stem is cut to 60 characters. A bare trailing dot cannot
        // occur, since cutEnds removed it.
        if (suffix.size() > 1 && suffix.size() <= MAX_SUFFIX_LENGTH + 1)
            safe = cutEnds(leftOf(safe.left(dot), MAX_NAME_LENGTH - suffix.size())) + suffix;
        else
            safe = cutEnds(leftOf(safe, MAX_NAME_LENGTH));
    }
    // A name made only of dots or spaces ends up empty here and becomes the fallback.
    return safe.isEmpty() ? aFallback : safe;
}

bool WatchMusicFolder::folderUsable(bool aCreate) const
{
    // A volume path that is not a folder, such as one already unmounted, makes the folder
    // unusable.
    if (iFolder.isEmpty() || !QFileInfo(iVolume).isDir())
        return false;
    const QFileInfo folder(iFolder);
    // A link or a file where the folder should be is not the program's, so nothing is created or
    // read there.
    if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
    {
        Logger::LogWarning("WatchMusicFolder", QStringLiteral("%1 is not a folder of ours: left alone").arg(iFolder));
        return false;
    }
    // Without aCreate this only reports whether the folder exists; with it, a missing folder is
    // made.
    if (folder.exists() || !aCreate)
        return folder.exists();
    return QDir(iVolume).mkdir(QLatin1String(FOLDER_NAME));
}

void WatchMusicFolder::removeLeftovers() const
{
    // The prefix starts with a dot, so QDir::Hidden is needed to list these folders; NoSymLinks
    // leaves out links of that name.
    const QFileInfoList entries = QDir(iFolder).entryInfoList({LEFTOVER_PREFIX + QLatin1Char('*')},
                                                              QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries)
    {
        // Our own temporary: what is in it was written by us, and a link in it is removed as a link.
        if (isRealFolder(entry.filePath()) && QDir(entry.filePath()).removeRecursively())
            Logger::LogInformation("WatchMusicFolder",
                                   QStringLiteral("Removed %1, left by a write cut short").arg(entry.filePath()));
    }
}

QList<IPlaylistPtr> WatchMusicFolder::playlists() const
{
    QList<IPlaylistPtr> found;
    // A missing folder gives an empty list, and reading never creates the folder.
    if (!folderUsable(false))
        return found;
    removeLeftovers();
    // Without QDir::Hidden, the dot-named temporaries are not listed; links to folders are
    // skipped.
    const QStringList folders = QDir(iFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : folders)
    {
        if (IPlaylistPtr playlist = readPlaylist(name))
            found << playlist;
    }
    sortPlaylists(found);
    return found;
}

IPlaylistPtr WatchMusicFolder::readPlaylist(const QString& aFolderName) const
{
    const QString folder = iFolder + QLatin1Char('/') + aFolderName;
    const QString listPath = folder + QLatin1Char('/') + QLatin1String(PLAYLIST_FILE);
    // A folder that is not a plain name, is a link, or lacks a real list file is not a playlist of
    // the program's and is passed over silently.
    if (!isPlainName(aFolderName) || !isRealFolder(folder) || !isRealFile(listPath))
        return IPlaylistPtr();
    M3uFile list;
    QString error;
    if (!list.read(listPath, error))
    {
        Logger::LogWarning("WatchMusicFolder", QStringLiteral("%1: %2").arg(listPath, error));
        return IPlaylistPtr();
    }
    QStringList tracks;
    int missing = 0;
    qint64 bytes = 0;
    // For example, a list of three entries where one file was deleted from the watch gives two
    // tracks, one missing, and the bytes of the two.
    for (const QString& entry : list.entries)
    {
        const QString track = ownTrack(folder, entry);
        if (track.isEmpty())
        {
            ++missing;
            continue;
        }
        tracks << track;
        bytes += QFileInfo(track).size();
    }
    // The title stored in the list wins, so a playlist placed as "Mix 2" by freeName still shows
    // as "Mix".
    const QString name = list.title.isEmpty() ? aFolderName : list.title;
    return IPlaylistPtr(new Playlist(name, folder, tracks, missing, bytes, true));
}

QString WatchMusicFolder::freeName(const QString& aBase) const
{
    // Tries "Mix", then "Mix 2" up to "Mix 1000". The base is shortened so that base plus suffix
    // stays within MAX_NAME_LENGTH; after 1000 taken names it returns empty and write() fails.
    const int maxTries = 1000;
    for (int n = 1; n <= maxTries; ++n)
    {
        const QString suffix = n == 1 ? QString() : QStringLiteral(" %1").arg(n);
        const QString name = cutEnds(leftOf(aBase, MAX_NAME_LENGTH - suffix.size())) + suffix;
        if (!isTaken(iFolder + QLatin1Char('/') + name))
            return name;
    }
    return QString();
}

WatchMusicFolder::Result WatchMusicFolder::write(const IPlaylist& aPlaylist, const IPlaylistPtr& aReplaced,
                                                 IPlaylistPtr& aWritten) const
{
    const char* where = "WatchMusicFolder::write";
    // Cleared first, so any failure leaves the caller with a null playlist, never one from before.
    aWritten.reset();
    if (iFolder.isEmpty() || !QFileInfo(iVolume).isDir())
        return Result::NoVolume;

    struct Copy
    {
        QString from;
        QString name;
        qint64 bytes;
    };
    QList<Copy> copies;
    for (const QString& track : aPlaylist.tracks())
    {
        const QFileInfo source(track);
        // Tracks that are no longer regular files are skipped, not failed, so the rest of the
        // playlist still goes.
        if (!source.isFile())
        {
            Logger::LogWarning(where, QStringLiteral("%1: skipped %2, no longer a file").arg(aPlaylist.name(), track));
            continue;
        }
        // The number keeps the list's order and two tracks of the same name apart.
        const QString name = QStringLiteral("%1 %2")
                                 .arg(copies.size() + 1, 3, 10, QLatin1Char('0'))
                                 .arg(safeName(source.fileName(), QStringLiteral("Track")));
        // The number comes from copies.size(), so skipped tracks leave no gap, for example "001
        // Song.mp3" and "002 Song.mp3". safeName runs again because the "NNN " prefix can push the
        // name past MAX_NAME_LENGTH.
        copies << Copy{track, safeName(name, QStringLiteral("Track")), source.size()};
    }
    // Checked before folderUsable(true), so a playlist with no copyable track never creates the
    // music folder.
    if (copies.isEmpty())
        return Result::NoTracks;
    if (!folderUsable(true))
        return Result::Failed;

    M3uFile list;
    list.title = aPlaylist.name();
    for (const Copy& copy : copies)
        list.entries << copy.name;
    // The list text is built before the space check, because its size is part of what is needed.
    const QByteArray listText = list.toText();

    QStorageInfo storage(iFolder);
    // When the volume's block size is unknown, 4096 is assumed.
    const qint64 block = storage.blockSize() > 0 ? storage.blockSize() : 4096;
    // The folder and the list take a block each at least.
    qint64 needed = 2 * block + roundUp(listText.size(), block);
    for (const Copy& copy : copies)
        needed += roundUp(copy.bytes, block);
    // When the storage information is not valid, the check is skipped and the copies themselves
    // find out.
    if (storage.isValid() && storage.bytesAvailable() < needed)
    {
        Logger::LogWarning(where, QStringLiteral("%1 needs %2 bytes, %3 free")
                                      .arg(aPlaylist.name())
                                      .arg(needed)
                                      .arg(storage.bytesAvailable()));
        return Result::NoSpace;
    }

    // Removed on any failure below; renamed into place when whole.
    QTemporaryDir partial(iFolder + QLatin1Char('/') + LEFTOVER_PREFIX + QStringLiteral("XXXXXX"));
    if (!partial.isValid())
    {
        Logger::LogError(0, where,
                         QStringLiteral("Cannot make a folder in %1: %2").arg(iFolder, partial.errorString()));
        return Result::Failed;
    }
    for (const Copy& copy : copies)
    {
        QString error;
        if (!copyFile(copy.from, partial.filePath(copy.name), error))
        {
            Logger::LogError(0, where, QStringLiteral("Cannot copy %1: %2").arg(copy.from, error));
            return Result::Failed;
        }
    }
    if (!writeNewFile(partial.filePath(QLatin1String(PLAYLIST_FILE)), listText))
    {
        Logger::LogError(0, where, QStringLiteral("Cannot write the list of %1").arg(aPlaylist.name()));
        return Result::Failed;
    }

    // The replaced playlist goes only after the new one is whole in the temporary. It goes before
    // a name is chosen, so the new one can take the freed folder name. If its removal fails, the
    // write goes on under a numbered name.
    if (aReplaced && !remove(*aReplaced))
        Logger::LogWarning(where, QStringLiteral("%1 kept a part of the playlist it replaces").arg(aPlaylist.name()));
    const QString name = freeName(safeName(aPlaylist.name(), QStringLiteral("Playlist")));
    const QString partialName = QFileInfo(partial.path()).fileName();
    // QDir::rename takes both names relative to iFolder, so the move stays inside the music
    // folder.
    if (name.isEmpty() || !QDir(iFolder).rename(partialName, name))
    {
        Logger::LogError(0, where, QStringLiteral("Cannot place %1 in %2").arg(aPlaylist.name(), iFolder));
        return Result::Failed;
    }
    // Once renamed, the folder is the playlist, so the destructor must not try to remove it.
    partial.setAutoRemove(false);
    // The playlist is read back so the caller gets the tracks and sizes as they are on the watch.
    // If that read fails, the result is Failed even though the files are in place.
    aWritten = readPlaylist(name);
    Logger::LogInformation(where,
                           QStringLiteral("%1: %2 tracks in %3").arg(aPlaylist.name()).arg(copies.size()).arg(name));
    return aWritten ? Result::Written : Result::Failed;
}

bool WatchMusicFolder::remove(const IPlaylist& aWatchPlaylist) const
{
    const char* where = "WatchMusicFolder::remove";
    const QFileInfo location(aWatchPlaylist.location());
    const QString folderName = location.fileName();
    const QString folder = iFolder + QLatin1Char('/') + folderName;
    const QString listPath = folder + QLatin1Char('/') + QLatin1String(PLAYLIST_FILE);
    // The location must sit directly in iFolder: for example, "<volume>/Quelto Music/Mix" passes,
    // while a path elsewhere, a link, or a folder without a real list is refused.
    if (!folderUsable(false) || QDir::cleanPath(location.path()) != iFolder || !isPlainName(folderName)
        || !isRealFolder(folder) || !isRealFile(listPath))
    {
        Logger::LogWarning(where,
                           QStringLiteral("%1 is not a playlist of ours: left alone").arg(aWatchPlaylist.location()));
        return false;
    }
    M3uFile list;
    QString error;
    if (!list.read(listPath, error))
    {
        Logger::LogError(0, where, QStringLiteral("%1: %2").arg(listPath, error));
        return false;
    }
    bool ok = true;
    // Only files that the folder's own list names inside that folder are removed. The loop goes on
    // after a failure, so as many files as possible go.
    for (const QString& entry : list.entries)
    {
        const QString track = ownTrack(folder, entry);
        if (track.isEmpty())
            continue;
        if (!QFile::remove(track))
        {
            Logger::LogError(0, where, QStringLiteral("Cannot remove %1").arg(track));
            ok = false;
        }
    }
    // The list is kept while any of its tracks stays, so the playlist is still found and can be
    // removed again.
    if (!ok || !QFile::remove(listPath))
        return false;
    // Files that are not the playlist's keep the folder.
    if (!QDir(iFolder).rmdir(folderName))
        Logger::LogInformation(where, QStringLiteral("Kept %1: it holds files of others").arg(folder));
    return true;
}

bool WatchMusicFolder::empty() const
{
    if (iFolder.isEmpty() || !QFileInfo(iVolume).isDir())
        return false;
    // Only our own folder: a link in its place is removed, never followed.
    const QFileInfo info(iFolder);
    bool ok = true;
    // A regular file where the folder should be is not removed; ok stays true, and the mkdir below
    // then fails, so false is returned.
    if (info.isSymLink())
        ok = QFile::remove(iFolder);
    else if (info.isDir())
        ok = QDir(iFolder).removeRecursively();
    // A missing folder leaves ok true and is simply created.
    return ok && QDir(iVolume).mkdir(QLatin1String(FOLDER_NAME));
}
