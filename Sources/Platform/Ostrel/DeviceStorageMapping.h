#pragma once

#include "Drivewatch/MassStorageInfo.h"

#include <QList>
#include <QObject>
#include <QString>

// Which mounted volume belongs to which watch: a volume whose disk serial number is the watch's
// MUID (compared without case) is that watch's storage.
class DeviceStorageMapping : public QObject
{
    Q_OBJECT
public:
    explicit DeviceStorageMapping(QObject* parent = nullptr);
    ~DeviceStorageMapping() override;

    // The mount point of the watch's volume; empty when none is mounted.
    QString getStorageForDevice(const QString& muid) const;
    // The watch's volume; false when none is mounted.
    bool getStorageForDevice(const QString& muid, MassStorageInfo& volume) const;
    QList<MassStorageInfo> getVolumes() const;

signals:
    void deviceStorageAdded(const QString& muid, const QString& mountPoint);
    void deviceStorageRemoved(const QString& muid, const QString& mountPoint);
    // Every volume that comes or goes, for the music managers that pick their watch's.
    void storageAdded(const MassStorageInfo& aInfo);
    void storageRemoved(const MassStorageInfo& aInfo);

public slots:
    void onStorageAdded(const MassStorageInfo& aInfo);
    void onStorageRemoved(const MassStorageInfo& aInfo);

private:
    QList<MassStorageInfo> iVolumes;
};
