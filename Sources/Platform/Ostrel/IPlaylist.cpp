/*
 * Registers the playlist handle for queued signals and orders lists for display.
 */
#include "Ostrel/IPlaylist.h"

#include <algorithm>

void registerPlaylistTypes() { qRegisterMetaType<IPlaylistPtr>("IPlaylistPtr"); }

void sortPlaylists(QList<IPlaylistPtr>& aPlaylists)
{
    std::sort(aPlaylists.begin(), aPlaylists.end(), [](const IPlaylistPtr& a, const IPlaylistPtr& b) {
        const int byName = QString::localeAwareCompare(a->name(), b->name());
        // Equal names fall back to location, so two lists with the same title keep a fixed order.
        return byName != 0 ? byName < 0 : a->location() < b->location();
    });
}
