#pragma once

#include "Ostrel/IPlaylist.h"

#include <QList>
#include <QString>

// The playlists on the computer: the M3U files (".m3u", ".m3u8", in any case) in a folder and
// its sub-folders, links to folders not followed. An entry names a file by its path (relative to
// the list's folder, or absolute) or by a "file:" address; a playlist may name files anywhere the
// user can read. Streams and entries that name no regular file count as missing.
class ComputerPlaylists
{
public:
    // Bounds of one scan: a root such as the home folder holds a great many files.
    static constexpr int MAX_PLAYLISTS = 1000;
    static constexpr int MAX_ENTRIES_VISITED = 100000;

    // The playlists under the folder, sorted by name (then location); none when it is missing.
    static QList<IPlaylistPtr> scan(const QString& aRoot);
    // One M3U file; null when it cannot be read.
    static IPlaylistPtr read(const QString& aPath);
};
