// The platform layers the controller starts: mounted volumes from a mount table, the volume of
// a watch, registered timers, USB detection that starts and stops cleanly, the reachability
// probe with the internet detector and the supporter's internet test over it, the
// single-instance hand-over (its bounded server and the folder it lies in), and the desktop
// opener that starts a downloaded installer.
#include "ScriptedProbe.h"
#include "ShellFolders.h"

#include "DesktopOpener/DesktopOpener.h"
#include "Drivewatch/Drivewatch.h"
#include "Netwatch/Netwatch.h"
#include "Netwatch/TcpReachabilityProbe.h"
#include "Ostrel/DeviceStorageMapping.h"
#include "Ostrel/MusicManager.h"
#include "OstrelUI/MessageDialog.h"
#include "Portwatch/Portwatch.h"
#include "QtSingleApplication/SingleInstanceFolder.h"
#include "QtSingleApplication/SingleInstanceServer.h"
#include "QueltoSupporterBase/RegisteredTimer.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "TarrowBase/SystemConfig.h"

#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

// The raw mount-table bytes go straight to the parser, so no file or event loop is involved. Of
// the six lines, only the two entries under /dev/sd come back, in table order, and the octal
// escapes of the mount-table format are decoded in their mount points.
TEST(Drivewatch, TheMountTableGivesMountedUsbDisksOnly)
{
    // Each line holds device, mount point, type, options and two numbers. The pseudo filesystem,
    // the root partition, the loop mount and the empty line must all be dropped, and \040 and \011
    // stand for an escaped space and an escaped tab.
    const QByteArray table = "proc /proc proc rw 0 0\n"
                             "/dev/nvme0n1p2 / ext4 rw 0 0\n"
                             "/dev/sdb1 /media/user/QUELTO\\040WATCH vfat rw 0 0\n"
                             "/dev/loop3 /snap/core squashfs ro 0 0\n"
                             "\n"
                             "/dev/sdc /mnt/disk\\011tab ext4 rw 0 0\n";
    const QList<MassStorageInfo> volumes = Drivewatch::parseMountTable(table);
    // ASSERT rather than EXPECT, because the indexing below would read past the list if fewer than
    // two entries came back.
    ASSERT_EQ(volumes.size(), 2);
    EXPECT_EQ(volumes[0].device, QStringLiteral("/dev/sdb1"));
    // The escaped \040 must become one space, or the mount point would not name the folder where
    // the volume is mounted.
    EXPECT_EQ(volumes[0].mountPoint, QStringLiteral("/media/user/QUELTO WATCH"));
    // The same decoding applies to \011, which gives a tab, and the whole-disk entry without a
    // partition number is kept.
    EXPECT_EQ(volumes[1].mountPoint, QStringLiteral("/mnt/disk\ttab"));
}

// Drivewatch reads its table from the file given to its constructor, so the test can rewrite that
// file and call rescan(). A changed line must come out as one removal of the old volume and one
// addition of the new one, and nothing may come out once detection stops.
TEST(Drivewatch, ChangesOfTheTableAreReportedAsRemovalsAndAdditions)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mounts"));
    // Truncate makes each call replace the whole table. A failed ASSERT inside this lambda returns
    // from the lambda only, and the test then goes on with the old table.
    const auto writeTable = [&path](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeTable("/dev/sdb1 /media/a vfat rw 0 0\n");
    Drivewatch watch(nullptr, path);
    QSignalSpy added(&watch, &Drivewatch::storageAdded);
    QSignalSpy removed(&watch, &Drivewatch::storageRemoved);
    // The first report is awaited with a running event loop below, since detection may deliver the
    // starting volumes only after this call returns.
    ASSERT_TRUE(watch.StartMassStorageDetection(0));
    // Runs events until the spy holds one signal or 3000 ms pass. takeFirst empties the spy, so
    // the checks below see only what the rescan adds.
    ASSERT_TRUE(waitFor(added, 1, 3000));
    EXPECT_EQ(added.takeFirst().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/a"));

    writeTable("/dev/sdc1 /media/b vfat rw 0 0\n");
    // The counts are read right after rescan() without running any events, so the diff and its
    // signals must happen synchronously inside the call.
    watch.rescan();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/a"));
    // At least one addition has to be there, and the first one is /media/b, because /media/a was
    // taken out of the spy earlier.
    ASSERT_GE(added.count(), 1);
    EXPECT_EQ(added.first().at(0).value<MassStorageInfo>().mountPoint, QStringLiteral("/media/b"));
    // After the diff, only the one volume of the current table remains.
    EXPECT_EQ(watch.getVolumes().size(), 1);

    watch.StopMassStorageDetection();
    // An emptied table would remove /media/b if detection were still running.
    writeTable("");
    watch.rescan();
    // Gives any queued signal time to arrive before the count is read. The spy must still hold
    // only the /media/a removal.
    QTest::qWait(100);
    EXPECT_EQ(removed.count(), 1);  // nothing after the stop
}

// A volume is tied to a watch when its serial equals the watch's identifier, compared without
// regard to case: "AB12CD34" and "ab12CD34" both find the "ab12cd34" volume. A volume without a
// serial is kept as a volume but tied to no watch.
TEST(DeviceStorageMapping, AVolumeBelongsToTheWatchWhoseMuidIsItsSerial)
{
    DeviceStorageMapping mapping;
    QSignalSpy mapped(&mapping, &DeviceStorageMapping::deviceStorageAdded);
    const MassStorageInfo watchVolume{QStringLiteral("/dev/sdb1"), QStringLiteral("/media/w"), QStringLiteral("ab12cd34")};
    const MassStorageInfo otherDisk{QStringLiteral("/dev/sdc1"), QStringLiteral("/media/x"), QString()};
    mapping.onStorageAdded(otherDisk);
    mapping.onStorageAdded(watchVolume);
    // The same volume reported a second time must not emit deviceStorageAdded again, so the count
    // stays at the one for the watch's volume.
    mapping.onStorageAdded(watchVolume);  // told twice, mapped once
    EXPECT_EQ(mapped.count(), 1);
    EXPECT_EQ(mapping.getStorageForDevice(QStringLiteral("AB12CD34")), QStringLiteral("/media/w"));
    // An empty identifier must not match the other disk's empty serial.
    EXPECT_TRUE(mapping.getStorageForDevice(QString()).isEmpty());
    MassStorageInfo found;
    // This overload returns whether a volume was found and fills the out parameter with the whole
    // MassStorageInfo, which is then compared with the original.
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("ab12CD34"), found));
    EXPECT_EQ(found, watchVolume);
    QSignalSpy removed(&mapping, &DeviceStorageMapping::storageRemoved);
    // Removal drops the tie to the watch. The other disk stays among the volumes, which is why the
    // size is one.
    mapping.onStorageRemoved(watchVolume);
    EXPECT_TRUE(mapping.getStorageForDevice(QStringLiteral("AB12CD34")).isEmpty());
    EXPECT_FALSE(mapping.getStorageForDevice(QStringLiteral("AB12CD34"), found));
    EXPECT_EQ(mapping.getVolumes().size(), 1);
    ASSERT_EQ(removed.count(), 1);
    // storageRemoved carries the removed volume itself as its first argument.
    EXPECT_EQ(removed.at(0).at(0).value<MassStorageInfo>(), watchVolume);
}

namespace
{
// A failed open returns from this helper only, through the ASSERT. The four bytes written only
// need to make the file non-empty.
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
    // volume plays the watch's disk and elsewhere plays a disk of some other device, whose files
    // must survive every format below.
    QTemporaryDir volume;
    QTemporaryDir elsewhere;
    // The identifier is given in upper case while the volume below reports its serial in lower
    // case, so the match must ignore case.
    MusicManager music(SessionID(L"AB12CD34"));
    QSignalSpy formatted(&music, &MusicManager::formatDone);
    // With no volume known, formatting reports failure at once through formatDone(false). The
    // count is read without waiting, so the report is synchronous.
    music.onFormatStorage();  // no volume yet
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_FALSE(formatted.takeFirst().at(0).toBool());

    // A volume whose serial belongs to another device is not taken.
    music.onStorageAdded({QStringLiteral("/dev/sdc1"), elsewhere.path(), QStringLiteral("other")});
    EXPECT_TRUE(music.volume().isEmpty());
    music.onStorageAdded({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    ASSERT_EQ(music.volume(), volume.path());

    const QString folder = volume.filePath(QLatin1String(MusicManager::MUSIC_FOLDER));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Playlist 1")));
    writeFile(folder + QStringLiteral("/Playlist 1/track.mp3"));
    // A file at the root of the volume, beside the music folder, which formatting must leave in
    // place.
    writeFile(volume.filePath(QStringLiteral("GPS.DAT")));
    music.onFormatStorage();
    ASSERT_EQ(formatted.count(), 1);
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QDir(folder).isEmpty());
    // Only the music folder's contents go; the rest of the volume is left alone.
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    // A link in the folder's place is removed, never followed.
    writeFile(elsewhere.filePath(QStringLiteral("keep.mp3")));
    // Puts a symbolic link to the other disk where the real folder was, so formatting must delete
    // the link rather than the files it points to.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    music.onFormatStorage();
    EXPECT_TRUE(formatted.takeFirst().at(0).toBool());
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(QStringLiteral("keep.mp3"))));
    // After the format, the folder's place holds no link any more.
    EXPECT_FALSE(QFileInfo(folder).isSymLink());

    QSignalSpy ejected(&music, &MusicManager::ejectDone);
    // Eject answers synchronously through ejectDone and must not delete anything on the volume
    // either.
    music.onEjectStorage();
    ASSERT_EQ(ejected.count(), 1);
    EXPECT_TRUE(ejected.at(0).at(0).toBool());
    EXPECT_TRUE(QFile::exists(volume.filePath(QStringLiteral("GPS.DAT"))));

    // Once its volume is removed, the manager forgets it, so a later format would fail like the
    // first one above.
    music.onStorageRemoved({QStringLiteral("/dev/sdb1"), volume.path(), QStringLiteral("ab12cd34")});
    EXPECT_TRUE(music.volume().isEmpty());
}

// Each case builds a fresh dialog and schedules its answer with a zero-time single shot. That
// timer first fires inside the event loop of exec(), which is why it is set up before exec() is
// called.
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
        // The title is given with bold markup, and the check below expects the window title with
        // the tags stripped.
        dialog.setTitle(QStringLiteral("<b>Activity Error</b>"));
        dialog.setMessage(QStringLiteral("There was a problem"));
        dialog.setButtons(true, true);
        dialog.setButtonsText(QStringLiteral("YES"), QStringLiteral("NO"));
        // c is captured by reference. It outlives the lambda's run because exec() does not return
        // before the lambda has clicked or closed.
        QTimer::singleShot(0, &dialog, [&dialog, &c]() {
            if (c.button)
                dialog.findChild<QPushButton*>(QLatin1String(c.button))->click();
            else
                dialog.close();
        });
        // The streamed text names the case in a failure message, with "closed" for the null
        // button.
        EXPECT_EQ(dialog.exec(), c.answer) << (c.button ? c.button : "closed");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Activity Error"));
        // The first button's label from setButtonsText is checked after every way of ending the
        // dialog.
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_first"))->text(), QStringLiteral("YES"));
    }
    // With only the first button asked for, the second still exists as a child but is hidden.
    MessageDialog single;
    single.setButtons(true, false);
    EXPECT_TRUE(single.findChild<QPushButton*>(QStringLiteral("pushButton_second"))->isHidden());
}

namespace
{
// Counts calls of its slot. It needs Q_OBJECT and the moc file included further down, because the
// timers find the slot by name at run time.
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

// Three timers of 50 ms each. Cleanup on the owner must cancel the owner's timer and its child's
// but leave the unrelated object's, which then fires once.
TEST(RegisteredTimer, CleanupCancelsTheOwnersAndItsChildrensTimersOnly)
{
    Ticks owner;
    auto* child = new Ticks(&owner);
    Ticks stranger;
    // The slot may be named plainly, as here, or through the SLOT() macro, as for the stranger
    // below; both forms must reach onTick.
    RegisteredTimer::singleShot(50, &owner, "onTick");
    RegisteredTimer::singleShot(50, child, "onTick");
    RegisteredTimer::singleShot(50, &stranger, SLOT(onTick()));
    // PendingCount on the owner counts only its own timer, not the child's, so it gives 1 rather
    // than 2.
    EXPECT_EQ(RegisteredTimer::PendingCount(&owner), 1);
    // With true as the second argument, the child's timer is cancelled as well, as the counts
    // after the wait show.
    RegisteredTimer::Cleanup(&owner, true);
    EXPECT_EQ(RegisteredTimer::PendingCount(&owner), 0);
    // 200 ms is well past the 50 ms timers, so any timer not cancelled has fired by now.
    QTest::qWait(200);
    EXPECT_EQ(owner.count, 0);
    EXPECT_EQ(child->count, 0);
    EXPECT_EQ(stranger.count, 1);
}

// The opener's program is a shell script that records the number of its arguments and the first
// one. The file path is full of shell syntax, so a shell between the opener and the program would
// split it or run parts of it, and the record would differ.
TEST(DesktopOpener, HandsTheFileToItsProgramAsOneArgumentWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("arguments"));
    const QString program = dir.filePath(QStringLiteral("opener"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written beside, then renamed: the test reads it whole or not at all.
        script.write("#!/bin/sh\n{ echo \"$#\"; printf '%s' \"$1\"; } > '" + record.toUtf8() + ".part' && mv '"
                     + record.toUtf8() + ".part' '" + record.toUtf8() + "'\n");
    }
    // Owner read, write and execute only, so the script can be started directly as a program.
    ASSERT_TRUE(
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The path holds a space, a semicolon, both forms of command substitution, quotes and a
    // redirection. Neither the folder nor the file has to exist for this check.
    const QString path = dir.filePath(QStringLiteral("My Downloads/Setup; echo $(id) `id` 'q' \"d\" > x.deb"));

    DesktopOpener opener(program);
    // openFile returns once the program is started. The record appears later, hence the wait of up
    // to 20 s.
    ASSERT_TRUE(opener.openFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 20000));
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // Exactly one argument, byte for byte the path: "1", a newline, then the path with no trailing
    // newline, since printf '%s' adds none.
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), QStringLiteral("1\n") + path);

    // A relative path could pass for an option of the program; a missing program starts nothing.
    EXPECT_FALSE(opener.openFile(QStringLiteral("--help")));
    // A program path where nothing exists makes openFile return false.
    EXPECT_FALSE(DesktopOpener(dir.filePath(QStringLiteral("missing"))).openFile(path));
}

// Portwatch must start and stop with no device attached. ForwardEvent returning false for a null
// event means it consumed nothing.
TEST(Portwatch, StartsAndStopsWithoutAWatchAndConsumesNoNativeEvent)
{
    Portwatch watch;
    QSignalSpy added(&watch, &Portwatch::deviceAdded);
    EXPECT_TRUE(watch.StartNavprobe(0));
    EXPECT_TRUE(watch.isDetecting());
    // Lets detection run for a while; no deviceAdded may arrive in that time.
    QTest::qWait(100);
    EXPECT_FALSE(watch.ForwardEvent(nullptr));
    watch.StopNavprobe();
    EXPECT_FALSE(watch.isDetecting());
    EXPECT_TRUE(added.isEmpty());  // no watch of the maker's on the test machine
}

// Both a port that accepts and a port that refuses count as an answer from the host, so finished
// carries 0 in both cases.
TEST(ReachabilityProbe, AnAcceptedOrRefusedConnectionIsAnAnswer)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    // One port keeps listening. A second server is opened and closed at once, so nothing listens
    // on its port and a connection there is refused.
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
        // Waits up to 3000 ms for the report. Once it has reported, the probe must no longer be
        // running.
        ASSERT_TRUE(finished.wait(3000));
        EXPECT_EQ(finished.first().first().toInt(), 0);
        EXPECT_FALSE(probe.isRunning());
    }

    // A cancelled probe says nothing.
    TcpReachabilityProbe probe;
    QSignalSpy finished(&probe, &IReachabilityProbe::finished);
    probe.probe(QStringLiteral("127.0.0.1"), open, 2000);
    // Cancelled right after the start. The 100 ms wait gives a connection to this host time to
    // complete, so a finished signal would show up if cancel let one through.
    probe.cancel();
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 0);
}

// The host and port go into the global SystemConfig, so the supporter's test connects to the local
// listener. The port is set back to Netwatch's default at the end.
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
    // After the first report, 50 ms more would let a second report arrive if the second call had
    // started another test. There must be only one.
    QTest::qWait(50);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.first().first().toInt(), 0);

    // Stopped while testing: no report.
    manager.TestInternetConnection();
    // Stop() is called while the third test is running, and no report may follow it.
    manager.Stop();
    QTest::qWait(100);
    EXPECT_EQ(status.count(), 1);

    // Without a host there is nothing to test.
    SystemConfig::SetDefaultPingHost(QString());
    // LogCapture collects log lines by function name; the exact text is checked below.
    LogCapture log;
    manager.TestInternetConnection();
    QTest::qWait(50);
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SupporterManager::TestInternetConnection"), QStringLiteral("No test host => not tested")));
    SystemConfig::SetPingPort(Netwatch::DEFAULT_PORT);
}

// ScriptedProbe records each call (host, port, time-out) and finishes only when answer() is
// called. The detector's timing is therefore driven entirely from this test.
TEST(Netwatch, ProbesOncePerPeriodToldOnlyOnChangesAndNothingAfterStop)
{
    QObject owner;
    Netwatch detector(&owner, "192.0.2.1", 30, 5000);
    auto* probe = new ScriptedProbe();
    detector.setProbe(probe);
    QSignalSpy states(&detector, &Netwatch::onlineStateChanged);

    // The first probe starts inside StartDetection itself, with the configured host, the default
    // port and the 5000 ms time-out given to the constructor.
    detector.StartDetection(0);
    ASSERT_EQ(probe->calls.size(), 1);
    EXPECT_EQ(probe->calls.first().host, QStringLiteral("192.0.2.1"));
    EXPECT_EQ(probe->calls.first().port, Netwatch::DEFAULT_PORT);
    EXPECT_EQ(probe->calls.first().timeoutMs, 5000);
    // A probe slower than the period is not started again.
    QTest::qWait(100);
    EXPECT_EQ(probe->calls.size(), 1);

    // A timed-out probe is followed by a new one; waitUntil runs events until the next call is
    // recorded.
    probe->answer(QAbstractSocket::SocketTimeoutError);
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 2; }));
    probe->answer(QAbstractSocket::SocketTimeoutError);
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 3; }));
    // Two time-outs and a success give just two states: offline after the first time-out, nothing
    // for the second one (it repeats the same state), and online after the success.
    probe->answer(0);
    EXPECT_EQ(states.count(), 2);
    EXPECT_FALSE(states.at(0).first().toBool());
    EXPECT_TRUE(states.at(1).first().toBool());

    // One more probe starts after the success, so a probe is in flight when detection stops.
    ASSERT_TRUE(waitUntil([probe] { return probe->calls.size() == 4; }));
    // Stopping cancels the probe in flight. A late answer to it changes no state and starts no new
    // probe, as the counts after 100 ms show.
    detector.StopDetection();
    EXPECT_FALSE(probe->isRunning());
    probe->answer(QAbstractSocket::SocketTimeoutError);
    const int calls = probe->calls.size();
    QTest::qWait(100);
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(probe->calls.size(), calls);
    // Like Portwatch, the detector consumes no native event.
    EXPECT_FALSE(detector.ForwardEvent(nullptr));
}

#include "PlatformLayersTest.moc"

namespace
{
// The other end of the hand-over, on a thread of its own: the server answers on this one.
bool sendFromAnotherThread(const QString& path, const QString& message, int timeout = 5000)
{
    // sendMessage blocks until it is answered or times out, and the server answers only through
    // this thread's event loop. So the client runs on another thread while qWaitFor keeps this one
    // running events.
    auto sent = std::async(std::launch::async,
                           [=] { return SingleInstanceServer::sendMessage(path, message, timeout); });
    // Polls the future with a zero wait. The 20 s added to the client's own time-out leave the
    // client room to give up first.
    const bool finished = QTest::qWaitFor(
        [&sent] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout + 20000);
    // get() is reached only when the future is ready. A future from std::async blocks in its
    // destructor until its task ends, so even after a time-out this function returns only once the
    // client thread has finished.
    return finished && sent.get();
}

// Counts the entries of /proc/self/fd, which holds one entry per open descriptor of the process,
// so this works on Linux only.
int openDescriptors()
{
    // Less the one that reads the folder.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()) - 1;
}

// Keeps the process's soft descriptor limit where it was.
struct DescriptorLimit
{
    // The limits as they were when the object was constructed.
    rlimit saved{};
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &saved); }
    ~DescriptorLimit() { restore(); }
    // Only the soft limit changes and the hard limit stays as saved, so restore() can raise the
    // soft limit back up without privileges.
    bool lower(rlim_t to)
    {
        rlimit limit = saved;
        limit.rlim_cur = to;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    // Called both explicitly and from the destructor; setting the saved limits a second time
    // changes nothing further.
    void restore() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// Restores an environment variable.
struct ScopedVariable
{
    QByteArray name;
    QByteArray saved;
    bool wasSet;
    // saved and wasSet are read in the initializer list, before qputenv replaces the value,
    // because members initialize in declaration order.
    ScopedVariable(const char* variable, const QString& value)
        : name(variable),
          saved(qgetenv(variable)),
          wasSet(qEnvironmentVariableIsSet(variable))
    {
        qputenv(variable, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        // A variable that was unset before is unset again, not left set to an empty value.
        if (wasSet)
            qputenv(name.constData(), saved);
        else
            qunsetenv(name.constData());
    }
};
}

// Clients are queued beyond what the server keeps. The server must close the oldest so that at
// most MAX_CONNECTIONS stay open, keep listening, and still answer a new message, both with
// descriptors to spare and with the process almost out of them.
TEST(SingleInstanceServer, AFloodBeyondTheBoundClosesTheOldestAndTheNextMessageIsStillAnswered)
{
    struct Case
    {
        const char* name;
        // Descriptors the process has left for the server's connections; 0: no shortage.
        int descriptorsLeft;
    };
    for (const Case& c : {Case{"idle connections beyond the bound", 0}, Case{"the process runs out of descriptors", 4}})
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        // The read time-out is not what frees room here.
        SingleInstanceServer server(path, 600000);
        QSignalSpy received(&server, &SingleInstanceServer::messageReceived);
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

        // Queued before the server takes any, so that a shortage hits it in the middle.
        constexpr int flood = 3 * SingleInstanceServer::MAX_CONNECTIONS;
        // All connections are made before any event runs, so the server accepts none of them until
        // the wait below.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < flood; ++i)
        {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(path);
            // A local socket must report itself connected on return from connectToServer, even
            // though the server has not yet run an event to accept it.
            ASSERT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
        }
        DescriptorLimit limit;
        if (c.descriptorsLeft > 0)
        {
            // The soft limit becomes what is open now plus the case's four, so the server's
            // accepts can open at most four more descriptors. For example, with 40 open, the limit
            // becomes 44.
            ASSERT_TRUE(limit.lower(rlim_t(openDescriptors() + c.descriptorsLeft)));
        }

        // The newest kept connections number four under the shortage and the bound otherwise.
        // Every older client must end up unconnected, and the newest must still be connected.
        const int kept = c.descriptorsLeft > 0 ? c.descriptorsLeft : SingleInstanceServer::MAX_CONNECTIONS;
        const auto newest = idle.end() - kept;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The range up to newest holds the idle.size() - kept oldest clients.
                return std::all_of(idle.begin(), newest, [](const std::unique_ptr<QLocalSocket>& socket) {
                    return socket->state() == QLocalSocket::UnconnectedState;
                });
            },
            20000));
        EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
        EXPECT_TRUE(server.isListening());
        EXPECT_LE(server.connectionCount(), SingleInstanceServer::MAX_CONNECTIONS);
        // Restored before the send, so the client thread and the server can open the descriptors
        // the message needs.
        limit.restore();

        EXPECT_TRUE(sendFromAnotherThread(path, QStringLiteral("/some/activity.bin")));
        // Exactly one message, checked right after the send has returned true.
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.first().at(0).toString(), QStringLiteral("/some/activity.bin"));
    }
}

// A client that never completes a message is closed by the server after the 300 ms read time-out,
// for each way the message can fall short, and nothing is delivered.
TEST(SingleInstanceServer, AConnectionWithoutAWholeMessageIsClosedAndItsDescriptorFreed)
{
    struct Case
    {
        const char* name;
        QByteArray sent;
    };
    const QByteArray lengthOfTen("\x00\x00\x00\x0a", 4);
    const QByteArray tooLong("\x00\x01\x00\x01", 4);  // 64 KiB + 1
    // Four cases: nothing at all, two of the four prefix bytes, the full prefix followed by only
    // three message bytes, and a prefix above the limit.
    for (const Case& c : {Case{"nothing", QByteArray()}, Case{"half a length", lengthOfTen.left(2)},
                          Case{"part of the message", lengthOfTen + "abc"}, Case{"a length over the limit", tooLong}})
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        SingleInstanceServer server(path, 300);
        QSignalSpy received(&server, &SingleInstanceServer::messageReceived);
        ASSERT_TRUE(server.listen());
        QLocalSocket client;
        QSignalSpy disconnected(&client, &QLocalSocket::disconnected);
        client.connectToServer(path);
        ASSERT_EQ(client.state(), QLocalSocket::ConnectedState);
        client.write(c.sent);
        client.flush();
        // Waits until the server has accepted the client, so the later close is the server's own
        // doing and the count can be seen dropping to zero.
        ASSERT_TRUE(QTest::qWaitFor([&server] { return server.connectionCount() == 1; }, 10000));
        // The client sees the end only when the server closed its descriptor.
        ASSERT_TRUE(waitFor(disconnected, 1, 20000));
        // Once disconnected, the server holds no connection and has delivered no message.
        EXPECT_EQ(server.connectionCount(), 0);
        EXPECT_EQ(received.count(), 0);
    }
}

// The server retries listening on a timer. The first case starts with a folder occupying the
// socket's path; the second deletes the socket file while the server listens. Both times it must
// end up listening, with the file present, and must answer a message.
TEST(SingleInstanceServer, ListensAgainWhenItsSocketIsGoneOrCouldNotBeMade)
{
    struct Case
    {
        const char* name;
        bool blockedAtStart;
    };
    for (const Case& c : {Case{"something in the way at start", true}, Case{"the socket file removed", false}})
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance.socket"));
        // A folder with content at the socket's path, which makes listen() fail.
        const QString inTheWay = path + QStringLiteral("/in-the-way");
        if (c.blockedAtStart)
        {
            ASSERT_TRUE(QDir().mkpath(inTheWay));
        }
        SingleInstanceServer server(path);
        QSignalSpy notices(&server, &SingleInstanceServer::notice);
        QSignalSpy received(&server, &SingleInstanceServer::messageReceived);
        if (c.blockedAtStart)
        {
            // The failure is reported both by errorString() and by one notice signal carrying the
            // same text.
            ASSERT_FALSE(server.listen());
            EXPECT_TRUE(server.errorString().startsWith(QStringLiteral("cannot listen on ") + path))
                << server.errorString().toStdString();
            ASSERT_EQ(notices.count(), 1);
            EXPECT_EQ(notices.first().at(0).toString(), server.errorString());
            // Clearing the way lets the next periodic check succeed.
            ASSERT_TRUE(QDir(path).removeRecursively());
        }
        else
        {
            ASSERT_TRUE(server.listen());
            // Deletes the socket file out from under a listening server, which must notice and
            // make the file again.
            ASSERT_TRUE(QFile::remove(path));
        }
        EXPECT_TRUE(QTest::qWaitFor([&server, &path] { return server.isListening() && QFileInfo::exists(path); },
                                    3 * SingleInstanceServer::CHECK_INTERVAL_MS + 20000));
        // The last notice names the path on which the server listens again.
        EXPECT_TRUE(notices.last().at(0).toString() == QStringLiteral("listening again on ") + path);
        EXPECT_TRUE(sendFromAnotherThread(path, QStringLiteral("again")));
        EXPECT_EQ(received.count(), 1);
    }
}

// When the socket path under XDG_RUNTIME_DIR would be too long, forSocket turns to a folder named
// fallbackName() in TMPDIR. It accepts that folder only as a real folder of this user with mode
// 700, and it records each step in notes.
TEST(SingleInstanceFolder, AFolderTooDeepForASocketMovesItToAShortFolderOfTheUsersOwnOnlyWhenThatIsSafe)
{
    ShellFolders folders;
    // 100 characters are added to the runtime folder, so the socket path exceeds what a local
    // socket address can hold on Linux.
    const QString deep = folders.runtime() + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // TMPDIR points at the test's root, so the fallback lands at a known place inside the test's
    // folders.
    ScopedVariable temporary("TMPDIR", folders.root.path());
    const QString fallback = folders.root.filePath(SingleInstanceFolder::fallbackName());
    const QString elsewhere = folders.root.filePath(QStringLiteral("elsewhere"));
    QDir().mkdir(elsewhere);
    // A private folder for a link to point at, so the link case differs from a valid folder only
    // in being a link.
    QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    struct Case
    {
        const char* name;
        QString runtime;
        std::function<bool()> prepare;  // what is at the fallback's place beforehand
        QString expected;  // the folder given, empty for none
        QString saidLast;
    };
    const QString tooLong = QStringLiteral("the runtime folder's path is too long for a local socket: ") + deep
                            + QStringLiteral("/app.socket");
    // Used by the cases that have nothing at the fallback's place beforehand.
    const auto nothing = [] { return true; };
    const QList<Case> cases = {
        {"the runtime folder fits", folders.runtime(), nothing, folders.runtime(), QString()},
        {"too deep: a new folder", deep, nothing, fallback,
         QStringLiteral("the single-instance lock and socket are in %1 instead").arg(fallback)},
        {"too deep: the user's folder from before", deep,
         [&] {
             return QDir().mkdir(fallback)
                    && QFile::setPermissions(fallback,
                                             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         fallback, QStringLiteral("the single-instance lock and socket are in %1 instead").arg(fallback)},
        {"too deep: a folder open to others", deep,
         [&] { return QDir().mkdir(fallback) && ::chmod(QFile::encodeName(fallback).constData(), 0755) == 0; },
         QString(), QStringLiteral("the folder %1 is open to others (mode 755, not 700)").arg(fallback)},
        {"too deep: a symbolic link to a private folder", deep, [&] { return QFile::link(elsewhere, fallback); },
         QString(), QStringLiteral("%1 is not a folder (or is a symbolic link)").arg(fallback)},
        {"too deep: a file", deep, [&] { return QFile(fallback).open(QIODevice::WriteOnly); }, QString(),
         QStringLiteral("%1 is not a folder (or is a symbolic link)").arg(fallback)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both removals are needed, since an earlier case may have left a file, link or folder
        // there. QFile::remove deletes a link itself, not its target.
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
        // Set for each case and restored at the end of each iteration.
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        ASSERT_TRUE(c.prepare());
        QStringList notes;
        EXPECT_EQ(SingleInstanceFolder::forSocket(QStringLiteral("app.socket"), &notes), c.expected);
        // A runtime folder that fits gives no notes at all.
        if (c.saidLast.isEmpty())
        {
            EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        // Two notes, in order: the path is too long, then what was done at the fallback.
        EXPECT_EQ(notes, QStringList({tooLong, c.saidLast}));
        if (!c.expected.isEmpty())
        {
            // A folder that is given, whether new or reused, must end with mode 700.
            EXPECT_EQ(permissionBits(c.expected), 0700);
        }
    }
    // A folder of another user's in that place (only root can make one here).
    QFile::remove(fallback);
    // The file left by the last case was removed just above, so mkdir can succeed.
    ASSERT_TRUE(QDir().mkdir(fallback));
    ::chmod(QFile::encodeName(fallback).constData(), 0700);
    // Only root can give the folder another owner, so the case runs only under root. There, the
    // folder must then be refused.
    if (::geteuid() == 0 && ::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0)
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", deep);
        QStringList notes;
        EXPECT_TRUE(SingleInstanceFolder::forSocket(QStringLiteral("app.socket"), &notes).isEmpty());
        EXPECT_EQ(notes.last(), QStringLiteral("the folder %1 belongs to another user").arg(fallback));
    }
}
