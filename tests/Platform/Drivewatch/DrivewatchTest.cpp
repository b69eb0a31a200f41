// Mounted volumes from a mount table, and the changes of the table told as removals and additions.
#include "Drivewatch/Drivewatch.h"

#include "support/QtEventWait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Of the six lines only the two block devices outside the root and snap mounts come back: proc,
// the root partition on /dev/nvme0n1p2 and the squashfs loop mount are left out, and the blank
// line is skipped.
TEST(Drivewatch, TheMountTableGivesMountedUsbDisksOnly)
{
    const QByteArray table = "proc /proc proc rw 0 0\n"
                             "/dev/nvme0n1p2 / ext4 rw 0 0\n"
                             "/dev/sdb1 /media/user/QUELTO\\040WATCH vfat rw 0 0\n"
                             "/dev/loop3 /snap/core squashfs ro 0 0\n"
                             "\n"
                             "/dev/sdc /mnt/disk\\011tab ext4 rw 0 0\n";
    // parseMountTable is static, so the table can be read without a watcher running.
    const QList<MassStorageInfo> volumes = Drivewatch::parseMountTable(table);
    ASSERT_EQ(volumes.size(), 2);
    EXPECT_EQ(volumes[0].device, QStringLiteral("/dev/sdb1"));
    // In the source, "\\040" is a backslash and three octal digits, as the mount table writes a
    // space; the parser must decode it, and "\\011" into a tab likewise.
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
    // The watcher reads its table from the given file, so the test can rewrite it between scans.
    Drivewatch watch(nullptr, path);
    QSignalSpy added(&watch, &Drivewatch::storageAdded);
    QSignalSpy removed(&watch, &Drivewatch::storageRemoved);
    ASSERT_TRUE(watch.StartMassStorageDetection(0));
    // The first report comes later from the event loop after the start, hence the wait of up to
    // three seconds.
    ASSERT_TRUE(waitFor(added, 1, 3000));
    EXPECT_EQ(added.takeFirst().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/a"));

    writeTable("/dev/sdc1 /media/b vfat rw 0 0\n");
    // rescan reports at once: the counts are checked right after it with no wait, one removal for
    // /media/a and an addition for /media/b.
    watch.rescan();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/a"));
    ASSERT_GE(added.count(), 1);
    EXPECT_EQ(added.first().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/b"));
    EXPECT_EQ(watch.getVolumes().size(), 1);

    watch.StopMassStorageDetection();
    writeTable("");
    watch.rescan();
    // The wait gives a late signal time to show, so the count proves the stop ended all reports.
    QTest::qWait(100);
    EXPECT_EQ(removed.count(), 1);  // nothing after the stop
}
