#pragma once

#include "Drivewatch/MassStorageInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qwindowdefs.h>

class QFileSystemWatcher;
class QSocketNotifier;
struct udev;

// Mass-storage volumes coming and going, read from the mount table: USB disks ("/dev/sd*") that
// are mounted. Start reports the volumes already mounted; then every change of the table (the
// kernel marks the table file, watched by a socket notifier, no polling) is compared with the
// last reading and reported as removals, then additions, from the event loop.
class Drivewatch : public QObject
{
    Q_OBJECT
public:
    // aMountTable: the table to read, "/proc/self/mounts" unless a test gives its own file.
    explicit Drivewatch(QObject* parent = nullptr, const QString& aMountTable = QStringLiteral("/proc/self/mounts"));
    ~Drivewatch() override;

    bool StartMassStorageDetection(WId window);
    void StopMassStorageDetection();
    bool isDetecting() const;
    bool ForwardEvent(void* message);
    QList<MassStorageInfo> getVolumes() const;

    // The volumes of a mount table's text (octal escapes of the mount point decoded).
    static QList<MassStorageInfo> parseMountTable(const QByteArray& aText);

signals:
    void storageAdded(const MassStorageInfo& aInfo);
    void storageRemoved(const MassStorageInfo& aInfo);

public slots:
    // Reads the table again and reports what changed.
    void rescan();

private:
    QString serialOf(const QString& device) const;

    QString iMountTable;
    QList<MassStorageInfo> iVolumes;
    QSocketNotifier* iNotifier = nullptr;
    QFileSystemWatcher* iWatcher = nullptr;
    int iTableFd = -1;
    struct udev* iUdev = nullptr;
    bool iDetecting = false;
};
