#pragma once

#include "Ostrel/IPlaylist.h"

// The one kind of playlist the music manager makes: the values it found, kept as they were.
class Playlist final : public IPlaylist
{
public:
    Playlist(const QString& aName, const QString& aLocation, const QStringList& aTracks, int aMissing, qint64 aBytes,
             bool aOnWatch);

    QString name() const override;
    QString location() const override;
    QStringList tracks() const override;
    int missingTracks() const override;
    qint64 bytes() const override;
    bool onWatch() const override;

private:
    const QString iName;
    const QString iLocation;
    const QStringList iTracks;
    const int iMissing;
    const qint64 iBytes;
    const bool iOnWatch;
};
