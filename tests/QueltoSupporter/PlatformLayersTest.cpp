// The platform layers the controller starts: mounted volumes from a mount table, the volume of
// a watch, registered timers, and USB detection that starts and stops cleanly.
#include "Drivewatch/Drivewatch.h"
#include "Ostrel/DeviceStorageMapping.h"
#include "Portwatch/Portwatch.h"
#include "QueltoSupporterBase/RegisteredTimer.h"

#include "support/QtEventWait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(Drivewatch, TheMountTableGivesMountedUsbDisksOnly)
{
    const QByteArray table = "proc /proc proc rw 0 0\n"
                             "/dev/nvme0n1p2 / ext4 rw 0 0\n"
                             "/dev/sdb1 /media/user/QUELTO\\040WATCH vfat rw 0 0\n"
                             "/dev/loop3 /snap/core squashfs ro 0 0\n"
                             "\n"
                             "/dev/sdc /mnt/disk\\011tab ext4 rw 0 0\n";
    const QList<MassStorageInfo> volumes = Drivewatch::parseMountTable(table);
    ASSERT_EQ(volumes.size(), 2);
    EXPECT_EQ(volumes[0].device, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(volumes[0].mountPoint, QStringLiteral("/media/user/QUELTO WATCH"));
    EXPECT_EQ(volumes[1].mountPoint, QStringLiteral("/mnt/disk\ttab"));
}

TEST(Drivewatch, ChangesOfTheTableAreReportedAsRemovalsAndAdditions)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mounts"));
    const auto writeTable = [&path](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeTable("/dev/sdb1 /media/a vfat rw 0 0\n");
    Drivewatch watch(nullptr, path);
    QSignalSpy added(&watch, &Drivewatch::storageAdded);
    QSignalSpy removed(&watch, &Drivewatch::storageRemoved);
    ASSERT_TRUE(watch.StartMassStorageDetection(0));
    ASSERT_TRUE(waitFor(added, 1, 3000));
    EXPECT_EQ(added.takeFirst().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/a"));

    writeTable("/dev/sdc1 /media/b vfat rw 0 0\n");
    watch.rescan();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/a"));
    ASSERT_GE(added.count(), 1);
    EXPECT_EQ(added.first().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/b"));
    EXPECT_EQ(watch.getVolumes().size(), 1);

    watch.StopMassStorageDetection();
    writeTable("");
    watch.rescan();
    QTest::qWait(100);
    EXPECT_EQ(removed.count(), 1);  // nothing after the stop
}

TEST(DeviceStorageMapping, AVolumeBelongsToTheWatchWhoseMuidIsItsSerial)
{
    DeviceStorageMapping mapping;
    QSignalSpy mapped(&mapping, &DeviceStorageMapping::deviceStorageAdded);
    const MassStorageInfo watchVolume{QStringLiteral("/dev/sdb1"), QStringLiteral("/media/w"), QStringLiteral("ab12cd34")};
    const MassStorageInfo otherDisk{QStringLiteral("/dev/sdc1"), QStringLiteral("/media/x"), QString()};
    mapping.onStorageAdded(otherDisk);
    mapping.onStorageAdded(watchVolume);
    mapping.onStorageAdded(watchVolume);  // told twice, mapped once
    EXPECT_EQ(mapped.count(), 1);
    EXPECT_EQ(mapping.getStorageForDevice(QStringLiteral("AB12CD34")), QStringLiteral("/media/w"));
    EXPECT_TRUE(mapping.getStorageForDevice(QString()).isEmpty());
    mapping.onStorageRemoved(watchVolume);
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("AB12CD34")).isEmpty());
    EXPECT_EQ(mapping.getVolumes().size(), 1);
}

namespace
{
class Ticks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int count = 0;
public slots:
    void onTick() { ++count; }
};
}

TEST(RegisteredTimer, CleanupCancelsTheOwnersAndItsChildrensTimersOnly)
{
    Ticks owner;
    auto* child = new Ticks(&owner);
    Ticks stranger;
    RegisteredTimer::singleShot(50, &owner, "onTick");
    RegisteredTimer::singleShot(50, child, "onTick");
    RegisteredTimer::singleShot(50, &stranger, "onTick");
    EXPECT_EQ(RegisteredTimer::PendingCount(&owner), 1);
    RegisteredTimer::Cleanup(&owner, true);
    EXPECT_EQ(RegisteredTimer::PendingCount(&owner), 0);
    QTest::qWait(200);
    EXPECT_EQ(owner.count, 0);
    EXPECT_EQ(child->count, 0);
    EXPECT_EQ(stranger.count, 1);
}

TEST(Portwatch, StartsAndStopsWithoutAWatchAndConsumesNoNativeEvent)
{
    Portwatch watch;
    QSignalSpy added(&watch, &Portwatch::deviceAdded);
    EXPECT_TRUE(watch.StartNavprobe(0));
    EXPECT_TRUE(watch.isDetecting());
    QTest::qWait(100);
    EXPECT_FALSE(watch.ForwardEvent(nullptr));
    watch.StopNavprobe();
    EXPECT_FALSE(watch.isDetecting());
    EXPECT_TRUE(added.isEmpty());  // no watch of the maker's on the test machine
}

#include "PlatformLayersTest.moc"
