/*
 * Holds the values a playlist was made with and hands them back unchanged. Nothing is computed or
 * checked, so callers get exactly the name, location, tracks, missing count, size and watch flag
 * that were passed in.
 */
#include "Ostrel/Playlist.h"

Playlist::Playlist(const QString& aName, const QString& aLocation, const QStringList& aTracks, int aMissing,
                   qint64 aBytes, bool aOnWatch)
    : iName(aName),
      iLocation(aLocation),
      iTracks(aTracks),
      iMissing(aMissing),
      iBytes(aBytes),
      iOnWatch(aOnWatch)
{
}

QString Playlist::name() const { return iName; }
QString Playlist::location() const { return iLocation; }
QStringList Playlist::tracks() const { return iTracks; }
int Playlist::missingTracks() const { return iMissing; }
qint64 Playlist::bytes() const { return iBytes; }
bool Playlist::onWatch() const { return iOnWatch; }
