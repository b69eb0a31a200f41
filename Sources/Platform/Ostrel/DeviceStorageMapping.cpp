/*
 * Keeps the list of mounted volumes and matches a watch's MUID to one of them by serial number.
 * onStorageAdded and onStorageRemoved update the list, ignoring a repeated add or the removal of a
 * volume the list does not hold. They emit the per-device signal only for a volume that has a
 * serial, and the general signal for every change.
 */
#include "Ostrel/DeviceStorageMapping.h"

#include "TarrowBase/Logger.h"

DeviceStorageMapping::DeviceStorageMapping(QObject* parent) : QObject(parent)
{
    // Registered under this name so that MassStorageInfo can travel through queued signals between
    // threads.
    qRegisterMetaType<MassStorageInfo>("MassStorageInfo");
}

DeviceStorageMapping::~DeviceStorageMapping() = default;

QString DeviceStorageMapping::getStorageForDevice(const QString& muid) const
{
    MassStorageInfo volume;
    return getStorageForDevice(muid, volume) ? volume.mountPoint : QString();
}

bool DeviceStorageMapping::getStorageForDevice(const QString& muid, MassStorageInfo& volume) const
{
    // Without this check, an empty MUID would match any volume that has no serial.
    if (muid.isEmpty())
        return false;
    for (const MassStorageInfo& info : iVolumes)
    {
        if (info.serial.compare(muid, Qt::CaseInsensitive) == 0)
        {
            volume = info;
            return true;
        }
    }
    return false;
}

QList<MassStorageInfo> DeviceStorageMapping::getVolumes() const { return iVolumes; }

void DeviceStorageMapping::onStorageAdded(const MassStorageInfo& aInfo)
{
    if (iVolumes.contains(aInfo))
        return;
    iVolumes << aInfo;
    Logger::LogInformation("DeviceStorageMapping::onStorageAdded", QStringLiteral("%1 => %2").arg(aInfo.serial, aInfo.mountPoint));
    if (!aInfo.serial.isEmpty())
        emit deviceStorageAdded(aInfo.serial, aInfo.mountPoint);
    emit storageAdded(aInfo);
}

void DeviceStorageMapping::onStorageRemoved(const MassStorageInfo& aInfo)
{
    if (!iVolumes.removeOne(aInfo))
        return;
    Logger::LogInformation("DeviceStorageMapping::onStorageRemoved", aInfo.mountPoint);
    if (!aInfo.serial.isEmpty())
        emit deviceStorageRemoved(aInfo.serial, aInfo.mountPoint);
    emit storageRemoved(aInfo);
}
