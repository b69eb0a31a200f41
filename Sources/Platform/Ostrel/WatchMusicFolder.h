#pragma once

#include "Ostrel/IPlaylist.h"

#include <QList>
#include <QString>

// The program's music folder, "Quelto Music" at the top of a watch's volume, and the only place
// on the volume that the program writes to or removes from. Each playlist is a folder of its own
// in it, holding the copied tracks and "playlist.m3u8", which names them.
//
// The rules that keep a user's playlist (a file that may name anything) from reaching elsewhere:
// - every name written is made safe: no "/" or "\", no name that is hidden or only dots, no
//   characters a FAT volume refuses, at most MAX_NAME_LENGTH characters;
// - a link is never followed: the music folder, a playlist's folder or a file in it that is a
//   link is not the program's, is never written through and never removed;
// - a removal takes only the files that the playlist's own list names in its own folder, then the
//   list, then the folder when nothing else is left in it;
// - a playlist is written whole into a hidden temporary folder and renamed into place, so a
//   write cut short leaves no half playlist; such a temporary is removed at the next listing;
// - nothing is written when the volume lacks the space, counted in the volume's blocks.
class WatchMusicFolder
{
public:
    static constexpr const char* FOLDER_NAME = "Quelto Music";
    static constexpr const char* PLAYLIST_FILE = "playlist.m3u8";
    static constexpr int MAX_NAME_LENGTH = 64;

    enum class Result
    {
        Written,
        NoVolume,
        NoTracks,
        NoSpace,
        Failed
    };

    explicit WatchMusicFolder(const QString& aVolume);

    // The folder's path; empty without a volume.
    QString path() const;
    // The program's playlists in the folder, sorted by name.
    QList<IPlaylistPtr> playlists() const;
    // Copies the playlist and the regular files it names. A playlist of the watch that is replaced
    // is removed once the new one is whole. aWritten is the playlist as it now is on the watch.
    Result write(const IPlaylist& aPlaylist, const IPlaylistPtr& aReplaced, IPlaylistPtr& aWritten) const;
    // Removes one of the folder's playlists (see the rules above); false when any of the files
    // that are the program's stays.
    bool remove(const IPlaylist& aWatchPlaylist) const;
    // Everything in the folder goes and the folder is made anew; a link in its place is removed.
    bool empty() const;

    // A name that is safe on the volume; the fallback when nothing of the name is left.
    static QString safeName(const QString& aName, const QString& aFallback);

private:
    bool folderUsable(bool aCreate) const;
    void removeLeftovers() const;
    IPlaylistPtr readPlaylist(const QString& aFolderName) const;
    QString freeName(const QString& aBase) const;

    QString iVolume;
    QString iFolder;
};
