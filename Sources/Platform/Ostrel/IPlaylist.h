#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// One playlist as the music manager read it: an M3U file on the computer, or one of the program's
// playlists in its music folder on the watch's volume. The manager's thread makes it and the music
// page reads it on the GUI thread: it never changes once made, so both may hold it. The page tells
// playlists apart by the handle (the same object), never by name.
class IPlaylist
{
public:
    virtual ~IPlaylist() = default;

    // The name shown: the list's own title, else its file's or folder's name.
    virtual QString name() const = 0;
    // On the computer the M3U file; on the watch the playlist's folder.
    virtual QString location() const = 0;
    // The tracks found, in the list's order, as full paths.
    virtual QStringList tracks() const = 0;
    // Entries that name no regular file (gone, a stream, a folder).
    virtual int missingTracks() const = 0;
    // The tracks' sizes added up.
    virtual qint64 bytes() const = 0;
    virtual bool onWatch() const = 0;
};

using IPlaylistPtr = QSharedPointer<const IPlaylist>;
Q_DECLARE_METATYPE(IPlaylistPtr)

// Registers the handle for queued signals (the manager does it when it is made).
void registerPlaylistTypes();
// Sorts by name as the user's language orders it, then by location.
void sortPlaylists(QList<IPlaylistPtr>& aPlaylists);
