// The platform layers the controller starts: mounted volumes from a mount table, the volume of
// a watch, registered timers, USB detection that starts and stops cleanly, and the reachability
// probe with the internet detector and the supporter's internet test over it.
#include "ScriptedProbe.h"

#include "Drivewatch/Drivewatch.h"
#include "Netwatch/Netwatch.h"
#include "Netwatch/TcpReachabilityProbe.h"
#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "OstrelUI/MessageDialog.h"
#include "Portwatch/Portwatch.h"
#include "QueltoSupporterBase/RegisteredTimer.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "TarrowBase/SystemConfig.h"

#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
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
    MassStorageInfo found;
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("ab12CD34"), found));
    EXPECT_EQ(found, watchVolume);
    QSignalSpy removed(&mapping, &DeviceStorageMapping::storageRemoved);
    mapping.onStorageRemoved(watchVolume);
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("AB12CD34")).isEmpty());
    EXPECT_FALSE(mapping.getStorageForDevice(QStringLiteral("AB12CD34"), found));
    EXPECT_EQ(mapping.getVolumes().size(), 1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<MassStorageInfo>(), watchVolume);
}

namespace
{
void writeFile(const QString& aPath)
{
    QFile file(aPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("song");
}
}

// Format and eject touch only the program's own music folder of the watch's own volume.
TEST(MusicManager, FormatEmptiesOnlyTheProgramsMusicFolder)
{
    QTemporaryDir volume;
    QTemporaryDir elsewhere;
    MusicManager music(SessionID(L"AB12CD34"));
    QSignalSpy formatted(&music, &MusicManager::formatDone);
    music.onFormatStorage();  // no volume yet
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_FALSE(formatted.takeFirst().at(0).toBool());

    music.onStorageAdded({QStringLiteral("/dev/sdc1"), elsewhere.path(), QStringLiteral("other")});
    EXPECT_TRUE(music.volume().isEmpty());
    music.onStorageAdded({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    ASSERT_EQ(music.volume(), volume.path());

    const QString folder = volume.filePath(QLatin1String(MusicManager::MUSIC_FOLDER));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Playlist 1")));
    writeFile(folder + QStringLiteral("/Playlist 1/track.mp3"));
    writeFile(volume.filePath(QStringLiteral("GPS.DAT")));
    music.onFormatStorage();
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    // A link in the folder's place is removed, never followed.
    writeFile(elsewhere.filePath(QStringLiteral("keep.mp3")));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    music.onFormatStorage();
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(QStringLiteral("keep.mp3"))));
    EXPECT_FALSE(QFileInfo(folder).isSymLink());

    QSignalSpy ejected(&music, &MusicManager::ejectDone);
    music.onEjectStorage();
    ASSERT_EQ(ejected.count(), 1);
    EXPECT_TRUE(ejected.at(0).at(0).toBool());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    music.onStorageRemoved({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    EXPECT_TRUE(music.volume().isEmpty());
}

TEST(MessageDialog, AnswersOneForTheFirstButtonAndZeroOtherwise)
{
    struct Case
    {
        const char* button;  // null: the dialog is closed
        int answer;
    };
    for (const Case& c : {Case{"pushButton_first", 1}, Case{"pushButton_second", 0}, Case{nullptr, 0}})
    {
        MessageDialog dialog;
        dialog.setTitle(QStringLiteral("<b>Activity Error</b>"));
        dialog.setMessage(QStringLiteral("There was a problem"));
        dialog.setButtons(true, true);
        dialog.setButtonsText(QStringLiteral("YES"), QStringLiteral("NO"));
        QTimer::singleShot(0, &dialog, [&dialog, &c]() {
            if (c.button)
                dialog.findChild<QPushButton*>(QLatin1String(c.button))->click();
            else
                dialog.close();
        });
        EXPECT_EQ(dialog.exec(), c.answer) << (c.button ? c.button : "closed");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Activity Error"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_first"))->text(), QStringLiteral("YES"));
    }
    MessageDialog single;
    single.setButtons(true, false);
    EXPECT_TRUE(single.findChild<QPushButton*>(QStringLiteral("pushButton_second"))->isHidden());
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
    RegisteredTimer::singleShot(50, &stranger, SLOT(onTick()));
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

TEST(ReachabilityProbe, AnAcceptedOrRefusedConnectionIsAnAnswer)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const quint16 open = listener.serverPort();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusing = closed.serverPort();
    closed.close();

    for (const quint16 port : {open, refusing})
    {
        SCOPED_TRACE(port);
        TcpReachabilityProbe probe;
        QSignalSpy finished(&probe, &IReachabilityProbe::finished);
        probe.probe(QStringLiteral("127.0.0.1"), port, 2000);
        EXPECT_TRUE(probe.isRunning());
        EXPECT_EQ(finished.count(), 0);  // never from inside probe()
        ASSERT_TRUE(finished.wait(3000));
        EXPECT_EQ(finished.first().first().toInt(), 0);
        EXPECT_FALSE(probe.isRunning());
    }

    // A cancelled probe says nothing.
    TcpReachabilityProbe probe;
    QSignalSpy finished(&probe, &IReachabilityProbe::finished);
    probe.probe(QStringLiteral("127.0.0.1"), open, 2000);
    probe.cancel();
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 0);
}

TEST(ReachabilityProbe, TheSupportersTestReportsTheAnswerOfTheConfiguredHost)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    SystemConfig::SetDefaultPingHost(QStringLiteral("127.0.0.1"));
    SystemConfig::SetPingPort(listener.serverPort());
    SupporterManager manager;
    QSignalSpy status(&manager, &SupporterManager::internetConnectionStatus);
    manager.TestInternetConnection();
    manager.TestInternetConnection();  // one test at a time
    ASSERT_TRUE(status.wait(3000));
    QTest::qWait(50);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.first().first().toInt(), 0);

    // Stopped while testing: no report.
    manager.TestInternetConnection();
    manager.Stop();
    QTest::qWait(100);
    EXPECT_EQ(status.count(), 1);

    // Without a host there is nothing to test.
    SystemConfig::SetDefaultPingHost(QString());
    LogCapture log;
    manager.TestInternetConnection();
    QTest::qWait(50);
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SupporterManager::TestInternetConnection"), QStringLiteral("No test host => not tested")));
    SystemConfig::SetPingPort(Netwatch::DEFAULT_PORT);
}

TEST(Netwatch, ProbesOncePerPeriodToldOnlyOnChangesAndNothingAfterStop)
{
    QObject owner;
    Netwatch detector(&owner, "192.0.2.1", 30, 5000);
    auto* probe = new ScriptedProbe();
    detector.setProbe(probe);
    QSignalSpy states(&detector, &Netwatch::onlineStateChanged);

    detector.StartDetection(0);
    ASSERT_EQ(probe->calls.size(), 1);
    EXPECT_EQ(probe->calls.first().host, QStringLiteral("192.0.2.1"));
    EXPECT_EQ(probe->calls.first().port, Netwatch::DEFAULT_PORT);
    EXPECT_EQ(probe->calls.first().timeoutMs, 5000);
    // A probe slower than the period is not started again.
    QTest::qWait(100);
    EXPECT_EQ(probe->calls.size(), 1);

    probe->answer(QAbstractSocket::SocketTimeoutError);
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 2; }));
    probe->answer(QAbstractSocket::SocketTimeoutError);
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 3; }));
    probe->answer(0);
    EXPECT_EQ(states.count(), 2);
    EXPECT_FALSE(states.at(0).first().toBool());
    EXPECT_TRUE(states.at(1).first().toBool());

    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 4; }));
    detector.StopDetection();
    EXPECT_FALSE(probe->isRunning());
    probe->answer(QAbstractSocket::SocketTimeoutError);
    const int calls = probe->calls.size();
    QTest::qWait(100);
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(probe->calls.size(), calls);
    EXPECT_FALSE(detector.ForwardEvent(nullptr));
}

#include "PlatformLayersTest.moc"
