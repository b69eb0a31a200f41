// Which volume belongs to which watch.
#include "Ostrel/DeviceStorageMapping.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(DeviceStorageMapping, AVolumeBelongsToTheWatchWhoseMuidIsItsSerial)
{
    // The spy is attached before any volume is added so that every mapping signal is counted.
    DeviceStorageMapping mapping;
    QSignalSpy mapped(&mapping, &DeviceStorageMapping::deviceStorageAdded);
    const MassStorageInfo watchVolume{QStringLiteral("/dev/sdb1"), QStringLiteral("/media/w"),
                                      QStringLiteral("ab12cd34")};
    const MassStorageInfo otherDisk{QStringLiteral("/dev/sdc1"), QStringLiteral("/media/x"), QString()};
    // otherDisk has an empty serial, so no device can claim it. It still counts as a volume, which
    // is why one volume is left after the watch's is removed.
    mapping.onStorageAdded(otherDisk);
    mapping.onStorageAdded(watchVolume);
    mapping.onStorageAdded(watchVolume);  // told twice, mapped once
    EXPECT_EQ(mapped.count(), 1);
    // The serial is lower-case and the device id upper or mixed case, so the match must ignore
    // case. An empty id must never match the serial-less disk.
    EXPECT_EQ(mapping.getStorageForDevice(QStringLiteral("AB12CD34")), QStringLiteral("/media/w"));
    EXPECT_TRUE(mapping.getStorageForDevice(QString()).isEmpty());
    MassStorageInfo found;
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("ab12CD34"), found));
    EXPECT_EQ(found, watchVolume);
    QSignalSpy removed(&mapping, &DeviceStorageMapping::storageRemoved);
    // Removal must drop the mapping and emit storageRemoved exactly once, carrying the removed
    // volume's whole info.
    mapping.onStorageRemoved(watchVolume);
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("AB12CD34")).isEmpty());
    EXPECT_FALSE(mapping.getStorageForDevice(QStringLiteral("AB12CD34"), found));
    EXPECT_EQ(mapping.getVolumes().size(), 1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<MassStorageInfo>(), watchVolume);
}
