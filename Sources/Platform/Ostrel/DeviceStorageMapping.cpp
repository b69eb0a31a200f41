#include "Ostrel/DeviceStorageMapping.h"

#include "TarrowBase/Logger.h"

DeviceStorageMapping::DeviceStorageMapping(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<MassStorageInfo>("MassStorageInfo");
}

DeviceStorageMapping::~DeviceStorageMapping() = default;

QString DeviceStorageMapping::getStorageForDevice(const QString& muid) const
{
    if (muid.isEmpty())
        return QString();
    for (const MassStorageInfo& info : iVolumes)
    {
        if (info.serial.compare(muid, Qt::CaseInsensitive) == 0)
            return info.mountPoint;
    }
    return QString();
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
}

void DeviceStorageMapping::onStorageRemoved(const MassStorageInfo& aInfo)
{
    if (!iVolumes.removeOne(aInfo))
        return;
    Logger::LogInformation("DeviceStorageMapping::onStorageRemoved", aInfo.mountPoint);
    if (!aInfo.serial.isEmpty())
        emit deviceStorageRemoved(aInfo.serial, aInfo.mountPoint);
}
