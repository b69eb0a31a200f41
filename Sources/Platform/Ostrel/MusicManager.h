#pragma once

#include "Drivewatch/MassStorageInfo.h"
#include "Tether/SessionID.h"

#include <QObject>
#include <QString>

// One watch's music volume, driven from the watch window over queued connections (the manager
// lives on a thread of its own). The playlist side comes later; so far it follows the watch's
// volume, flushes it before the watch is ejected, and empties the program's own music folder on
// it. It never unmounts a volume or makes a file system.
class MusicManager : public QObject
{
    Q_OBJECT
public:
    // The folder on the watch's volume that holds the music this program put there.
    static const char* const MUSIC_FOLDER;

    explicit MusicManager(const SessionID& aID, QObject* parent = nullptr);
    ~MusicManager() override;

    // The watch's volume's mount point; empty while none is known.
    QString volume() const;

public slots:
    void onStart();
    void onStorageAdded(const MassStorageInfo& aInfo);
    void onStorageRemoved(const MassStorageInfo& aInfo);
    // Writes what is pending to the volume, then ejectDone.
    void onEjectStorage();
    // Empties the music folder on the volume, then formatDone.
    void onFormatStorage();

signals:
    void ejectDone(bool aOk);
    void formatDone(bool aOk);

private:
    bool isOurs(const MassStorageInfo& aInfo) const;

    SessionID iSessionID;
    QString iMUID;
    QString iMountPoint;
};
