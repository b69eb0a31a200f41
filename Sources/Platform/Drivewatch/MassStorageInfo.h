#pragma once

#include <QMetaType>
#include <QString>

// A mounted mass-storage volume as the volume detector reports it.
struct MassStorageInfo
{
    QString device;     // "/dev/sdb1"
    QString mountPoint; // where its files are
    QString serial;     // the USB serial number of the disk (a watch's MUID); empty when unknown

    bool operator==(const MassStorageInfo& other) const
    {
        return device == other.device && mountPoint == other.mountPoint && serial == other.serial;
    }
    bool operator!=(const MassStorageInfo& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(MassStorageInfo)
