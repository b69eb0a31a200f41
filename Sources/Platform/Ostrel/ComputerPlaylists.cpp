/*
 * Finds the M3U files under a folder and turns each into a Playlist of the tracks that exist. scan
 * walks the tree within bounds on the entries visited and the lists found, calls read for each M3U
 * file, and sorts the result. read parses the file with M3uFile and resolves each entry through
 * entryPath against the list's folder. It counts every entry that does not lead to a regular file
 * as missing.
 */
#include "Ostrel/ComputerPlaylists.h"

#include "Ostrel/M3uFile.h"
#include "Ostrel/Playlist.h"

#include "TarrowBase/Logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

namespace
{
bool isPlaylistFile(const QFileInfo& aInfo)
{
    // The suffix is lowercased, so "LIST.M3U" counts too.
    const QString suffix = aInfo.suffix().toLower();
    return aInfo.isFile() && (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8"));
}

// The local path an entry names: a path first (a file name may hold a colon), else a "file:"
// address. A stream's address gives a path that names nothing.
QString entryPath(const QString& aEntry, const QDir& aListFolder)
{
    // absoluteFilePath leaves an absolute entry as it is and joins a relative one to the list's
    // folder. cleanPath then folds "." and ".." steps.
    const QString path = QDir::cleanPath(aListFolder.absoluteFilePath(aEntry));
    if (QFileInfo::exists(path))
        return path;
    // Lists made on Windows separate folders with backslashes.
    if (aEntry.contains(QLatin1Char('\\')))
    {
        QString converted = aEntry;
        converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString convertedPath = QDir::cleanPath(aListFolder.absoluteFilePath(converted));
        if (QFileInfo::exists(convertedPath))
            return convertedPath;
    }
    // An entry that only resolves as a "file:" address is turned into its local path. Anything
    // else, such as an http stream, keeps the unresolved path, which read then counts as missing.
    const QUrl url(aEntry);
    return url.isLocalFile() ? url.toLocalFile() : path;
}
}

IPlaylistPtr ComputerPlaylists::read(const QString& aPath)
{
    M3uFile list;
    QString error;
    if (!list.read(aPath, error))
    {
        Logger::LogWarning("ComputerPlaylists::read", QStringLiteral("%1: %2").arg(aPath, error));
        return IPlaylistPtr();
    }
    const QFileInfo file(aPath);
    const QDir folder = file.absoluteDir();
    QStringList tracks;
    int missing = 0;
    qint64 bytes = 0;
    for (const QString& entry : list.entries)
    {
        const QString path = entryPath(entry, folder);
        const QFileInfo track(path);
        // Folders and paths that do not exist fail isFile, so they are counted as missing and not
        // as tracks.
        if (!track.isFile())
        {
            ++missing;
            continue;
        }
        tracks << path;
        bytes += track.size();
    }
    // With no #PLAYLIST title, the file name up to its last dot is used after shownText cleans it:
    // "songs.old.m3u" shows as "songs.old".
    const QString name = list.title.isEmpty() ? M3uFile::shownText(file.completeBaseName()) : list.title;
    return IPlaylistPtr(new Playlist(name, file.absoluteFilePath(), tracks, missing, bytes, false));
}

QList<IPlaylistPtr> ComputerPlaylists::scan(const QString& aRoot)
{
    QList<IPlaylistPtr> playlists;
    if (aRoot.isEmpty() || !QFileInfo(aRoot).isDir())
        return playlists;
    QDirIterator it(aRoot, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int visited = 0;
    while (it.hasNext())
    {
        it.next();
        // visited counts folders as well as files. Once it passes MAX_ENTRIES_VISITED, or
        // MAX_PLAYLISTS lists are held, the walk stops and keeps what it found. The logged count
        // leaves out the entry that tripped the check.
        if (++visited > MAX_ENTRIES_VISITED || playlists.size() >= MAX_PLAYLISTS)
        {
            Logger::LogWarning("ComputerPlaylists::scan",
                               QStringLiteral("Stopped looking in %1 after %2 playlists and %3 entries")
                                   .arg(aRoot)
                                   .arg(playlists.size())
                                   .arg(visited - 1));
            break;
        }
        if (!isPlaylistFile(it.fileInfo()))
            continue;
        if (IPlaylistPtr playlist = read(it.filePath()))
            playlists << playlist;
    }
    sortPlaylists(playlists);
    return playlists;
}
