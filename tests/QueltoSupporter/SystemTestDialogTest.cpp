// The system-test harness on folders of emulated watches: which folders it lists, what it emits
// at start and on a click, and the reboot cycle that its timer drives.
#include "Screenshots.h"
#include "SystemTestDialog.h"

#include "support/EmulatedWatchFolder.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Every test builds its own folder of emulated watches in the fixture, then a harness on it, and
// checks the signals gathered by record() and the list widget's state.
class SystemTestDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QSignalSpy keeps signal arguments as QVariant, so these two argument types must be
        // registered before any spy is made on the harness's signals.
        qRegisterMetaType<DeviceDetails>("DeviceDetails");
        qRegisterMetaType<MassStorageInfo>("MassStorageInfo");
    }

    // Every signal of the harness in order, as "<signal> <serial>".
    void record(SystemTestDialog& harness)
    {
        // The harness is the context object, so these connections end with it. The lambdas run in
        // emission order, so the events list is the order of the signals. Both added and removed
        // append to devices, so one plug in and out gives two entries.
        QObject::connect(&harness, &SystemTestDialog::deviceAdded, &harness, [this](const DeviceDetails& d) {
            events << QStringLiteral("deviceAdded ") + QString::fromStdWString(d.serialNumber);
            devices << d;
        });
        QObject::connect(&harness, &SystemTestDialog::deviceRemoved, &harness, [this](const DeviceDetails& d) {
            events << QStringLiteral("deviceRemoved ") + QString::fromStdWString(d.serialNumber);
            devices << d;
        });
        QObject::connect(&harness, &SystemTestDialog::storageAdded, &harness, [this](const MassStorageInfo& s) {
            events << QStringLiteral("storageAdded ") + s.serial;
            storages << s;
        });
        QObject::connect(&harness, &SystemTestDialog::storageRemoved, &harness, [this](const MassStorageInfo& s) {
            events << QStringLiteral("storageRemoved ") + s.serial;
            storages << s;
        });
    }
    QString root() const { return QString::fromStdString(watches.path()); }
    // findChild gives the first QTimer child of the harness, or nullptr when it has none.
    static QTimer* timerOf(const SystemTestDialog& harness) { return harness.findChild<QTimer*>(); }

    EmulatedWatchFolder watches;
    QStringList events;
    QList<DeviceDetails> devices;
    QList<MassStorageInfo> storages;
};
}

TEST_F(SystemTestDialogTest, AnAutostartWatchIsPluggedInWithItsVolumeAndOthersAreOnlyListed)
{
    watches.addWatch(QStringLiteral("SYSTEST01"));
    watches.markAutostart(QStringLiteral("SYSTEST01"));
    const QString volume = watches.addMassStorage(QStringLiteral("SYSTEST01"));
    watches.addWatch(QStringLiteral("SYSTEST02"));
    watches.addWatch(QStringLiteral("systest03"));
    // The relative path puts a file, not a folder, in the root, and its name starts with the
    // prefix. The listing below must still leave it out.
    watches.writeFile(QStringLiteral("SYSTEST02"), QStringLiteral("../SYSTEST_file"), QByteArray());

    SystemTestDialog harness(root(), nullptr);
    record(harness);
    QStringList listed;
    for (int row = 0; row < harness.watchList()->count(); ++row)
        listed << harness.watchList()->item(row)->text();
    listed.sort();
    // Only folders whose name begins with the upper-case letters.
    EXPECT_EQ(listed, QStringList({QStringLiteral("SYSTEST01"), QStringLiteral("SYSTEST02")}));
    EXPECT_EQ(harness.watchList()->windowTitle(), QStringLiteral("System Test Watches"));

    // Only the autostart watch is plugged in: device first, then its volume, each signalled once.
    harness.start();
    EXPECT_EQ(events, QStringList({QStringLiteral("deviceAdded SYSTEST01"), QStringLiteral("storageAdded SYSTEST01")}));
    ASSERT_EQ(devices.size(), 1);
    // The last test's music watch differs here only in its product id, 0x7475 instead of 0x7474.
    EXPECT_EQ(devices.at(0), DeviceDetails(L"SYSTEST01", 0x1390, 0x7474, 0));
    ASSERT_EQ(storages.size(), 1);
    // The mount point is the volume folder with a trailing slash, and the device is the name of
    // the root folder.
    EXPECT_EQ(storages.at(0).mountPoint, volume + QLatin1Char('/'));
    EXPECT_EQ(storages.at(0).device, QDir(root()).dirName());
    EXPECT_TRUE(harness.watchList()->isVisible());
    ASSERT_NE(timerOf(harness), nullptr);
    EXPECT_TRUE(timerOf(harness)->isActive());
    // A repeating 5000 ms tick; the reboot test's 7000 ms waits cover one tick with margin.
    EXPECT_EQ(timerOf(harness)->interval(), 5000);
    EXPECT_FALSE(timerOf(harness)->isSingleShot());
    keepScreenshot(*harness.watchList(), QStringLiteral("SystemTestWatches"));
}

TEST_F(SystemTestDialogTest, ClicksPlugAMusicWatchInAndOut)
{
    watches.addWatch(QStringLiteral("SYSTEST_music-1"));
    watches.markMusicWatch(QStringLiteral("SYSTEST_music-1"));
    SystemTestDialog harness(root(), nullptr);
    record(harness);
    harness.start();
    // A watch without the autostart mark stays silent at start until it is clicked.
    EXPECT_TRUE(events.isEmpty());

    QListWidgetItem* entry = harness.watchList()->item(0);
    // Each click toggles the check state: the first plugs the watch in, the second unplugs it.
    harness.onWatchClicked(entry);
    EXPECT_EQ(entry->checkState(), Qt::Checked);
    harness.onWatchClicked(entry);
    EXPECT_EQ(entry->checkState(), Qt::Unchecked);
    // No volume folder: no storage signals, and an eject does nothing.
    harness.onWatchStorageEject(entry);
    EXPECT_EQ(events, QStringList({QStringLiteral("deviceAdded SYSTEST_music-1"), QStringLiteral("deviceRemoved SYSTEST_music-1")}));
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices.at(0).productId, 0x7475);
    EXPECT_EQ(devices.at(1).productId, 0x7475);
}

TEST_F(SystemTestDialogTest, AnEjectRemovesTheVolumeButLeavesTheWatchPluggedIn)
{
    watches.addWatch(QStringLiteral("SYSTEST07"));
    watches.addMassStorage(QStringLiteral("SYSTEST07"));
    SystemTestDialog harness(root(), nullptr);
    record(harness);
    QListWidgetItem* entry = harness.watchList()->item(0);
    // One click plugs in the device and its volume; the eject then signals only storageRemoved.
    harness.onWatchClicked(entry);
    harness.onWatchStorageEject(entry);
    EXPECT_EQ(entry->checkState(), Qt::Checked);
    EXPECT_EQ(events, QStringList({QStringLiteral("deviceAdded SYSTEST07"), QStringLiteral("storageAdded SYSTEST07"),
                                   QStringLiteral("storageRemoved SYSTEST07")}));
}

TEST_F(SystemTestDialogTest, FoldersWithoutWatchesShowNothingAndRunNoTimer)
{
    // A folder that does not exist and an empty one both behave the same. The events list is
    // shared by both passes, so it stays empty only if neither pass emitted anything.
    for (const QString& folder : {root() + QStringLiteral("/missing"), root()})
    {
        SystemTestDialog harness(folder, nullptr);
        record(harness);
        harness.start();
        EXPECT_EQ(harness.watchList()->count(), 0);
        EXPECT_FALSE(harness.watchList()->isVisible());
        EXPECT_FALSE(timerOf(harness)->isActive());
        // A direct tick, outside the timer, still finds no watch to plug or unplug.
        harness.onCheckUpdate();
        EXPECT_TRUE(events.isEmpty());
    }
}

TEST_F(SystemTestDialogTest, ARebootUnplugsAtTheNextTickAndPlugsInAtTheOneAfter)
{
    watches.addWatch(QStringLiteral("SYSTEST09"));
    watches.markAutostart(QStringLiteral("SYSTEST09"));
    watches.addMassStorage(QStringLiteral("SYSTEST09"));
    SystemTestDialog harness(root(), nullptr);
    record(harness);
    QSignalSpy added(&harness, &SystemTestDialog::deviceAdded);
    QSignalSpy removed(&harness, &SystemTestDialog::deviceRemoved);
    harness.start();
    ASSERT_EQ(added.count(), 1);

    // A tick without a reboot changes nothing.
    harness.onCheckUpdate();
    EXPECT_EQ(removed.count(), 0);

    // The emulated watch writes this when it is told to reboot.
    watches.writeFile(QStringLiteral("SYSTEST09"), QStringLiteral("REBOOT"), QByteArray());
    // The next tick sees the REBOOT file and unplugs the watch, so the wait ends within one 5000
    // ms interval.
    ASSERT_TRUE(waitFor(removed, 1, 7000));
    QListWidgetItem* entry = harness.watchList()->item(0);
    EXPECT_EQ(entry->checkState(), Qt::Unchecked);
    // While rebooting, the entry cannot be checked or clicked, and the REBOOT file has been
    // consumed.
    EXPECT_EQ(entry->flags(), Qt::NoItemFlags);
    EXPECT_FALSE(watches.hasFile(QStringLiteral("SYSTEST09"), QStringLiteral("REBOOT")));
    EXPECT_EQ(added.count(), 1);

    // The tick after that plugs the watch back in and makes its entry checkable again.
    ASSERT_TRUE(waitFor(added, 2, 7000));
    EXPECT_EQ(entry->checkState(), Qt::Checked);
    EXPECT_EQ(entry->flags(), Qt::ItemIsUserCheckable);
    // Each unplug and each plug pairs the device signal with the storage signal, the device first
    // both ways.
    EXPECT_EQ(events, QStringList({QStringLiteral("deviceAdded SYSTEST09"), QStringLiteral("storageAdded SYSTEST09"),
                                   QStringLiteral("deviceRemoved SYSTEST09"), QStringLiteral("storageRemoved SYSTEST09"),
                                   QStringLiteral("deviceAdded SYSTEST09"), QStringLiteral("storageAdded SYSTEST09")}));
}
