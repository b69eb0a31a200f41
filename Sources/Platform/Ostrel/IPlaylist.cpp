#include "Ostrel/IPlaylist.h"

void registerPlaylistTypes()
{
    qRegisterMetaType<IPlaylistPtr>("IPlaylistPtr");
    qRegisterMetaType<qint64>("qint64");
}
