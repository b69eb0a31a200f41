/*
 * System tests that drive Tether against an EmulatedWatchFolder. Each test adds watch folders with
 * files, plugs a device in by calling onDeviceAdded directly, calls Tether's slots and waits on
 * QSignalSpy counts through waitFor. The fixture points a new Tether at the emulated folder with
 * onSystemTestDir and wraps it in a TetherSignalRelay whose signals most spies watch. The cases
 * cover connecting and describing a watch, listing and reading files, writing, deleting and
 * formatting, settings and reboot, reported failures, refusals for unknown ids, unplug and replug,
 * ephemeris updates, REST requests, and folders spoiled with links, FIFOs and oversized files.
 */
#include "Tether/FitnessFileInfo.h"
#include "Tether/Tether.h"

#include "support/EmulatedWatchFolder.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace
{
// The default watch id; tests that need several watches pass their own.
const QString MUID = QStringLiteral("SYSTEST_1");
// Upper bound in milliseconds for the polling loops below.
const int WAIT_MS = 10000;

// Every test uses the same fixed numeric fields, so only the muid tells devices apart.
DeviceDetails deviceOf(const QString& muid) { return DeviceDetails(muid.toStdWString(), 0x1390, 0x7474, 0); }

// Built from the same wide string as deviceOf, so it matches the id of the session created for
// that device, which the check after plugging in relies on.
SessionID idOf(const QString& muid) { return SessionID(muid.toStdWString()); }

// The errors that are no bookkeeping mismatch, in order.
QList<SessionError> realErrors(const QSignalSpy& spy)
{
    QList<SessionError> errors;
    for (const QList<QVariant>& args : spy)
    {
        const SessionError error = args.at(0).value<SessionError>();
        if (!error.isMinor())
            errors << error;
    }
    return errors;
}

// Needs a non-empty spy. When it is streamed after EXPECT_TRUE(errors.isEmpty()), gtest evaluates
// the message only on failure, that is, only when errors holds something.
SessionError lastError(const QSignalSpy& spy) { return spy.last().at(0).value<SessionError>(); }

class TetherTest : public ::testing::Test
{
protected:
    // Every watch added later lives under watches.path(), which is why onSystemTestDir is given
    // that path before any device is plugged in.
    void SetUp() override
    {
        ASSERT_TRUE(watches.isValid());
        tether = new Tether(nullptr, QString());
        tether->onSystemTestDir(watches.path());
        relay = new TetherSignalRelay(tether);
    }

    // Tether is deleted first so its sessions wind down, and the relay goes last so the events
    // flushed here still reach a live object.
    void TearDown() override
    {
        delete tether;
        // Deliver what the sessions posted while winding down, so nothing is left queued.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete relay;
    }

    void plugIn(const QString& muid = MUID)
    {
        // The direct connection runs onDeviceAdded on the test thread before plugIn returns, so
        // sessionCreated can be counted at once without waiting.
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection, Q_ARG(DeviceDetails, deviceOf(muid)));
    }

    void unplug(const QString& muid = MUID)
    {
        QMetaObject::invokeMethod(tether, "onDeviceRemoved", Qt::DirectConnection, Q_ARG(DeviceDetails, deviceOf(muid)));
    }

    // Plugs the watch in and waits until its device description arrived.
    void connectWatch()
    {
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        plugIn();
        ASSERT_TRUE(waitFor(info, 1));
    }

    EmulatedWatchFolder watches;
    Tether* tether = nullptr;
    TetherSignalRelay* relay = nullptr;
};
}

// Six files are written, one of them empty. The expected order of reads does not follow the order
// of writing: 0x00910002 is written before 0x00910001 but read after it.
TEST_F(TetherTest, ArrivingWatchIsConnectedDescribedListedAndRead)
{
    watches.addWatch(MUID, 1100);
    watches.writeFile(MUID, QStringLiteral("0x00f20000"), QByteArray(40, 'p'));
    watches.writeFile(MUID, QStringLiteral("0x00850000"), QByteArray(60, 's'));
    watches.writeFile(MUID, QStringLiteral("0x00910002"), QByteArray(300, 'b'));
    watches.writeFile(MUID, QStringLiteral("0x00910001"), QByteArray(100, 'a'));
    watches.writeFile(MUID, QStringLiteral("0x00b00001"), QByteArray(10, 'g'));
    watches.writeFile(MUID, QStringLiteral("0x00910003"), QByteArray());

    LogCapture log;
    QSignalSpy created(tether, &Tether::sessionCreated);
    QSignalSpy connected(relay, &TetherSignalRelay::sessionConnected);
    QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
    QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
    QSignalSpy ready(relay, &TetherSignalRelay::sessionFileReady);
    QSignalSpy allRead(relay, &TetherSignalRelay::sessionFilesRead);
    QSignalSpy errors(relay, &TetherSignalRelay::sessionError);

    plugIn();
    // One sessionCreated is already counted right after plugIn returns, before any connection
    // signal has been waited for.
    ASSERT_EQ(created.count(), 1);  // made before its link is open
    EXPECT_EQ(created.first().at(0).value<SessionID>(), idOf(MUID));
    ASSERT_TRUE(waitFor(connected, 1));
    ASSERT_TRUE(waitFor(info, 1));
    // The second argument of sessionDeviceInfo carries the FitnessDeviceInfo.
    const FitnessDeviceInfo device = info.first().at(1).value<FitnessDeviceInfo>();
    EXPECT_EQ(device.getProductId(), "0x4c040000");
    EXPECT_EQ(device.getSwVersion(), "1.2.3");
    EXPECT_TRUE(device.isGolfDevice());
    EXPECT_FALSE(device.isFirstUse());

    tether->onReadFiles(idOf(MUID));
    ASSERT_TRUE(waitFor(listed, 1));
    // Four files are read: the empty file and 0x00b00001 are not read, although 0x00b00001 still
    // shows in the listing checked below.
    ASSERT_TRUE(waitFor(ready, 4));
    ASSERT_TRUE(waitFor(allRead, 1));
    // The wait leaves room for any extra sessionFileReady or sessionFilesRead to arrive before the
    // counts are checked.
    QTest::qWait(200);  // nothing more may come

    QStringList order;
    for (const QList<QVariant>& args : ready)
        order << args.at(1).toString();
    EXPECT_EQ(order, QStringList({QStringLiteral("0x00f20000"), QStringLiteral("0x00850000"),
                                  QStringLiteral("0x00910001"), QStringLiteral("0x00910002")}));
    // Index 2 is 0x00910001 in the order checked above; its third argument is the content, and it
    // must match the 100 bytes written.
    EXPECT_EQ(ready.at(2).at(2).toByteArray(), QByteArray(100, 'a'));
    EXPECT_EQ(allRead.count(), 1);

    const QVector<FitnessFile> files = listed.first().at(1).value<QVector<FitnessFile>>();
    QStringList names;
    for (const FitnessFile& file : files)
        names << file.getName();
    // The listing holds five names, leaving out the empty file, and 0x00b00001 comes first.
    EXPECT_EQ(names, QStringList({QStringLiteral("0x00b00001"), QStringLiteral("0x00f20000"),
                                  QStringLiteral("0x00850000"), QStringLiteral("0x00910001"),
                                  QStringLiteral("0x00910002")}));
    // The log text gives the file number without the 0x00 prefix of the id.
    EXPECT_TRUE(log.contains(QStringLiteral("Tether"), QStringLiteral("Skipping 0 length file 910003")));
    EXPECT_TRUE(errors.isEmpty()) << lastError(errors).toString().toStdString();

    // The manager's own trace, whatever the debug level.
    EXPECT_TRUE(log.contains(QStringLiteral("Tether::onReadFiles"), QStringLiteral("Enter { SYSTEST_1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Tether::onReadFiles"), QStringLiteral("Exit SYSTEST_1 }")));
    EXPECT_TRUE(log.texts(QStringLiteral("KelmarUSBConnection::ReadFile")).isEmpty());
}

// Each case uses its own muid, so the earlier sessions stay registered without touching later
// spies. An empty watch reports type 17, while a watch whose only file is 0x00b00001 or an empty
// file reports type 18, and neither error carries a file id.
TEST_F(TetherTest, ListingsWithNothingToReadAreReported)
{
    struct Case
    {
        const char* muid;
        const char* file;
        int size;
        int type;
        const char* info;
    };
    const Case cases[] = {{"SYSTEST_EMPTY", nullptr, 0, 17, "Device has no files"},
                          {"SYSTEST_GOLF", "0x00b00001", 10, 18, "Nothing to read"},
                          {"SYSTEST_ZERO", "0x00910001", 0, 18, "Nothing to read"}};
    for (const Case& c : cases)
    {
        const QString muid = QString::fromLatin1(c.muid);
        watches.addWatch(muid);
        // A null file name means the watch gets no file at all.
        if (c.file)
            watches.writeFile(muid, QString::fromLatin1(c.file), QByteArray(c.size, 'x'));
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
        QSignalSpy errors(relay, &TetherSignalRelay::sessionError);
        plugIn(muid);
        ASSERT_TRUE(waitFor(info, 1)) << c.muid;
        tether->onReadFiles(idOf(muid));
        ASSERT_TRUE(waitFor(errors, 1)) << c.muid;
        ASSERT_EQ(listed.count(), 1) << "the listing is signalled first";
        EXPECT_EQ(lastError(errors).getType(), c.type) << c.muid;
        EXPECT_EQ(lastError(errors).getInfoStr(), QString::fromLatin1(c.info));
        EXPECT_TRUE(lastError(errors).getFileID().isEmpty());
    }
}

// Uses another model number and software version than the default watch, and expects the watch to
// be reported as a first use and a cardio device.
TEST_F(TetherTest, WatchWithoutPreferencesIsNew)
{
    watches.addWatch(MUID, 2004, QStringLiteral("10.20.30"));
    QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
    plugIn();
    ASSERT_TRUE(waitFor(info, 1));
    const FitnessDeviceInfo device = info.first().at(1).value<FitnessDeviceInfo>();
    EXPECT_TRUE(device.isFirstUse());
    EXPECT_TRUE(device.isCardioDevice());
}

// Files are read first, then a 700-byte write follows and is weighed as 1400 in
// sessionStartedJobs. After the format, both the written file and the deleted one are gone, and
// the directory list is back to the single entry a fresh session starts with.
TEST_F(TetherTest, WritesDeletesAndFormats)
{
    watches.addWatch(MUID);
    watches.writeFile(MUID, QStringLiteral("0x00910001"), QByteArray(10, 'a'));
    connectWatch();
    QSignalSpy allRead(relay, &TetherSignalRelay::sessionFilesRead);
    tether->onReadFiles(idOf(MUID));
    ASSERT_TRUE(waitFor(allRead, 1));

    QSignalSpy wrote(relay, &TetherSignalRelay::sessionWroteFile);
    QSignalSpy started(relay, &TetherSignalRelay::sessionStartedJobs);
    QSignalSpy finished(relay, &TetherSignalRelay::sessionFinishedJobs);
    QSignalSpy errors(relay, &TetherSignalRelay::sessionError);
    const QByteArray settings(700, 'z');
    tether->onWriteFile(idOf(MUID), QStringLiteral("0x00850000"), settings);
    ASSERT_TRUE(waitFor(wrote, 1));
    EXPECT_EQ(wrote.first().at(1).toString(), QStringLiteral("0x00850000"));
    // The written bytes must land unchanged in the watch folder.
    EXPECT_EQ(watches.readFile(MUID, QStringLiteral("0x00850000")), settings);
    ASSERT_TRUE(waitFor(finished, 1));
    EXPECT_EQ(started.first().at(1).value<size_t>(), 1400u);  // verified writes weigh double

    QSignalSpy deleted(relay, &TetherSignalRelay::sessionDeletedFile);
    tether->onDeleteFile(idOf(MUID), QStringLiteral("0x00910001"));
    ASSERT_TRUE(waitFor(deleted, 1));
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0x00910001")));

    QSignalSpy formatted(relay, &TetherSignalRelay::sessionFormatted);
    tether->onFormat(idOf(MUID));
    ASSERT_TRUE(waitFor(formatted, 1));
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0x00850000")));
    const QVector<FitnessFile> afterFormat = tether->getDirList(idOf(MUID));
    ASSERT_EQ(afterFormat.size(), 1);
    EXPECT_EQ(afterFormat.first().getName(), QStringLiteral("EphUpdateAtv"));
    EXPECT_TRUE(errors.isEmpty()) << lastError(errors).toString().toStdString();
}

// The time that was set must come back unchanged in the settings answer, together with a battery
// level of 100.
TEST_F(TetherTest, SettingsTimeAndReboot)
{
    watches.addWatch(MUID);
    connectWatch();
    QSignalSpy got(relay, &TetherSignalRelay::sessionGotSettings);
    QSignalSpy errors(relay, &TetherSignalRelay::sessionError);

    tether->onSetTime(idOf(MUID), 1700000000);
    // The builder calls choose which values the answer carries, and hasTime and hasBatteryInfo
    // check that both came back.
    tether->onGetSettings(idOf(MUID), SessionSettings().retreiveTime().retreiveBatteryInfo());
    ASSERT_TRUE(waitFor(got, 1));
    const SessionSettings answer = got.first().at(1).value<SessionSettings>();
    EXPECT_TRUE(answer.hasTime());
    EXPECT_EQ(answer.getTime(), 1700000000);
    EXPECT_TRUE(answer.hasBatteryInfo());
    EXPECT_EQ(answer.getBatteryPercent(), 100);

    tether->onReboot(idOf(MUID));
    QElapsedTimer timer;
    timer.start();
    // The emulation marks a reboot by creating a REBOOT file; qWait keeps events flowing while the
    // loop polls every 20 ms.
    while (!watches.hasFile(MUID, QStringLiteral("REBOOT")) && timer.elapsed() < WAIT_MS)
        QTest::qWait(20);
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("REBOOT")));
    EXPECT_TRUE(errors.isEmpty()) << lastError(errors).toString().toStdString();
}

// "/api/version" is not an id that converts to a file number, so it fails with type 15; 0x00910009
// does convert but is missing, so it fails with type 4 and the open error text.
TEST_F(TetherTest, FailedReadsAreReportedWithTheirTexts)
{
    watches.addWatch(MUID);
    connectWatch();
    QSignalSpy errors(relay, &TetherSignalRelay::sessionError);
    tether->onReadFile(idOf(MUID), QStringLiteral("/api/version"));
    tether->onReadFile(idOf(MUID), QStringLiteral("0x00910009"));  // not on the watch
    QElapsedTimer timer;
    timer.start();
    // The spy also gathers minor errors, so the loop counts only real ones and waits in 50 ms
    // steps.
    while (realErrors(errors).size() < 2 && timer.elapsed() < WAIT_MS)
        errors.wait(50);
    QList<SessionError> failures = realErrors(errors);
    ASSERT_EQ(failures.size(), 2);
    // The scheduler may take the read of the activity file (more urgent) first.
    if (failures[0].getType() != 15)
        std::swap(failures[0], failures[1]);
    EXPECT_EQ(failures[0].getType(), 15);
    EXPECT_EQ(failures[0].getInfoStr(), QStringLiteral("ReadFile failed to convert fileID to file number"));
    EXPECT_EQ(failures[0].getFileID(), QStringLiteral("/api/version"));
    EXPECT_EQ(failures[1].getType(), 4);
    EXPECT_EQ(failures[1].getFileID(), QStringLiteral("0x00910009"));
    EXPECT_TRUE(failures[1].getInfoStr().startsWith(QStringLiteral("FileOpenForRead for read remote")))
        << failures[1].getInfoStr().toStdString();
    EXPECT_TRUE(failures[1].getInfoStr().endsWith(QStringLiteral("FileOpenForRead(file.mNumber)")))
        << failures[1].getInfoStr().toStdString();
}

// These spies watch Tether itself, not the relay, because no session exists for the id. Every call
// but onCheckEphemeris gives one type 23 error, in call order, carrying the unknown id; no
// progress signal is emitted and the directory list stays empty.
TEST_F(TetherTest, RequestsForUnknownWatchesAreRefused)
{
    QSignalSpy errors(tether, &Tether::sessionError);
    QSignalSpy progress(tether, &Tether::sessionJobsProgress);
    const SessionID nobody(L"NOBODY");
    const QString file = QStringLiteral("0x00910001");
    tether->onReadFile(nobody, file);
    tether->onWriteFile(nobody, file, QByteArray("x"));
    tether->onRestRequest(nobody, QStringLiteral("/api/version"), QByteArray());
    tether->onDeleteFile(nobody, file);
    tether->onSetTime(nobody, 5);
    tether->onReboot(nobody);
    tether->onUpdateEphemeris(nobody);
    tether->onReadFiles(nobody);
    tether->onFormat(nobody);
    tether->onCheckEphemeris(nobody);  // ignored without an error
    tether->onGetSettings(nobody, SessionSettings());
    tether->onGetJobsProgress(nobody);
    unplug(QStringLiteral("NOBODY"));

    // Twelve texts for thirteen calls, because onCheckEphemeris adds no error; the strings are
    // compared exactly as the errors report them.
    const QStringList infos = {"ReadFile", "WritrFile", "RestRequest", "DeleteFile", "SetTime", "Reboot",
                               "UpadteEphemeris", "ReadFiles", "Format", "GetSettings", "GetJobsProgress",
                               "DeviceRemoved"};
    // Only calls that name a file or URL carry a file id; for the REST request it is the URL.
    const QStringList fileIds = {file, file, "/api/version", file, "", "", "", "", "", "", "", ""};
    ASSERT_EQ(errors.count(), infos.size());
    for (int i = 0; i < infos.size(); ++i)
    {
        const SessionError error = errors.at(i).at(0).value<SessionError>();
        EXPECT_EQ(error.getType(), 23);
        EXPECT_EQ(error.getInfoStr(), infos.at(i));
        EXPECT_EQ(error.getFileID(), fileIds.at(i));
        EXPECT_EQ(error.getID(), nobody);
    }
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(tether->getDirList(nobody).isEmpty());
}

// The progress answer is counted straight after the call with no waiting, and with nothing queued
// it reports 0 and 0. A fresh session lists one entry of 5000 bytes.
TEST_F(TetherTest, JobsProgressIsAnsweredAtOnce)
{
    watches.addWatch(MUID);
    connectWatch();
    QSignalSpy progress(tether, &Tether::sessionJobsProgress);
    tether->onGetJobsProgress(idOf(MUID));
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.first().at(1).value<size_t>(), 0u);
    EXPECT_EQ(progress.first().at(2).value<size_t>(), 0u);
    const QVector<FitnessFile> files = tether->getDirList(idOf(MUID));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().getName(), QStringLiteral("EphUpdateAtv"));
    EXPECT_EQ(files.first().getSize(), 5000u);
}

// After reading, the list holds two entries: the one file plus the entry a fresh session starts
// with. Unplugging empties the list before the call returns, while sessionDisconnected comes later
// through the relay.
TEST_F(TetherTest, UnpluggedWatchIsDisconnectedAndComesBackFresh)
{
    watches.addWatch(MUID);
    watches.writeFile(MUID, QStringLiteral("0x00910001"), QByteArray(10, 'a'));
    connectWatch();
    QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
    tether->onReadFiles(idOf(MUID));
    ASSERT_TRUE(waitFor(listed, 1));
    EXPECT_EQ(tether->getDirList(idOf(MUID)).size(), 2);

    QSignalSpy disconnected(relay, &TetherSignalRelay::sessionDisconnected);
    unplug();
    EXPECT_TRUE(tether->getDirList(idOf(MUID)).isEmpty());
    ASSERT_TRUE(waitFor(disconnected, 1));
    EXPECT_EQ(disconnected.first().at(0).value<SessionID>(), idOf(MUID));

    QSignalSpy created(tether, &Tether::sessionCreated);
    QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
    plugIn();
    ASSERT_EQ(created.count(), 1);
    ASSERT_TRUE(waitFor(info, 1));
    // A count of 1 after replugging shows that the new session starts from the initial list
    // instead of the old one.
    EXPECT_EQ(tether->getDirList(idOf(MUID)).size(), 1);  // a fresh state, not the old listing
    QTest::qWait(100);
    // The extra wait checks that the old session reports its end only once.
    EXPECT_EQ(disconnected.count(), 1);
}

// Unplugging and plugging in straight after must leave a working session, which is shown by
// onGetJobsProgress being answered.
TEST_F(TetherTest, UnplugAndReplugInOneGoKeepsTheWatch)
{
    watches.addWatch(MUID);
    connectWatch();
    QSignalSpy disconnected(relay, &TetherSignalRelay::sessionDisconnected);
    QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
    // Whichever way the old session's wind-down falls, the new one must work and the old
    // one's end may only be reported while no new session is registered.
    unplug();
    plugIn();
    ASSERT_TRUE(waitFor(info, 1));
    QTest::qWait(200);
    EXPECT_LE(disconnected.count(), 1);
    QSignalSpy progress(tether, &Tether::sessionJobsProgress);
    tether->onGetJobsProgress(idOf(MUID));
    EXPECT_EQ(progress.count(), 1);
}

// The wait allows 15000 ms because the first check comes six seconds in. Equal progress values
// afterwards mean the update finished, and the answer itself shows the session is still
// registered.
TEST_F(TetherTest, EphemerisUpdateEndsWhenTheWatchHasDecodedIt)
{
    watches.addWatch(MUID);
    watches.writeFile(MUID, QStringLiteral("0x00010101"), QByteArray(16, 'e'));
    watches.writeFile(MUID, QStringLiteral("0x00910001"), QByteArray(16, 'a'));
    connectWatch();
    // The decoded file must have been listed for the emulation to open it.
    QSignalSpy allRead(relay, &TetherSignalRelay::sessionFilesRead);
    tether->onReadFiles(idOf(MUID));
    ASSERT_TRUE(waitFor(allRead, 1));

    QSignalSpy updated(relay, &TetherSignalRelay::sessionEphemerisUpdated);
    QSignalSpy errors(relay, &TetherSignalRelay::sessionError);
    tether->onUpdateEphemeris(idOf(MUID));
    // The first check comes six seconds after the update was accepted.
    ASSERT_TRUE(waitFor(updated, 1, 15000));
    EXPECT_TRUE(errors.isEmpty()) << lastError(errors).toString().toStdString();
    QSignalSpy progress(tether, &Tether::sessionJobsProgress);
    tether->onGetJobsProgress(idOf(MUID));
    ASSERT_EQ(progress.count(), 1) << "the watch is still known";
    EXPECT_EQ(progress.first().at(1).value<size_t>(), progress.first().at(2).value<size_t>()) << "nothing outstanding";
}

// The lengths are given explicitly so the embedded zero byte stays part of the data. The request
// must land in 0x00890000, the answer file must be gone once read, and the URL must come back in
// the response.
TEST_F(TetherTest, RestRequestIsWrittenProcessedAndAnsweredWithTheSameUrl)
{
    watches.addWatch(MUID, 2001);
    watches.addRestAnswer(MUID, QStringLiteral("1"), QByteArray("answer bytes\x00\xff", 14));
    connectWatch();

    QSignalSpy answered(relay, &TetherSignalRelay::sessionRestResponse);
    QSignalSpy errors(relay, &TetherSignalRelay::sessionError);
    const QByteArray request("request\x00\x01", 9);
    tether->onRestRequest(idOf(MUID), QStringLiteral("/api/version"), request);
    ASSERT_TRUE(waitFor(answered, 1));
    EXPECT_EQ(answered.first().at(1).toString(), QStringLiteral("/api/version"));
    EXPECT_EQ(answered.first().at(2).toByteArray(), QByteArray("answer bytes\x00\xff", 14));
    EXPECT_EQ(watches.readFile(MUID, QStringLiteral("0x00890000")), request);
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0x00890001"))) << "the answer is deleted once read";
    EXPECT_TRUE(errors.isEmpty()) << lastError(errors).toString().toStdString();

    // With no answer left the watch never reports: the prod ends in its time-out.
    tether->onRestRequest(idOf(MUID), QStringLiteral("/api/settings"), request);
    ASSERT_TRUE(waitFor(errors, 1));
    EXPECT_EQ(lastError(errors).getType(), 16);
    EXPECT_EQ(lastError(errors).getFileID(), QStringLiteral("/api/settings"));
    EXPECT_EQ(answered.count(), 1);
}

namespace
{
// Picks which calls each hostile case makes on the spoiled watch.
enum class Probe
{
    ReadAndWrite,  // list and read everything, read and write the bad file id
    Connect,       // only the device description
    Rest           // one REST request
};

// One spoiled-folder case: how the folder is spoiled, how it is probed, and the end of the log
// line that must report the refusal.
struct HostileFolder
{
    const char* name;
    // Spoils the watch's folder; `outside` is a folder beside it with a file "secret" in it.
    std::function<void(const QString& watch, const QString& outside)> spoil;
    Probe probe;
    // The refusal logged: the entry's name and why.
    QString refusal;
};

// Makes a FIFO readable and writable only by its owner; true only when mkfifo returns 0.
bool makeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// The lines logged under the emulated client's category, where the refusal lines are expected.
QStringList refusals(const LogCapture& log) { return log.texts(QStringLiteral("KelmarTestClient")); }
}

// Each round uses fresh numbered muids so earlier sessions cannot answer for the new watches. A
// second, good watch is plugged in beside the hostile one to show that both still connect, and
// every round checks that the file outside is unchanged and that nothing new appears beside it.
TEST_F(TetherTest, EmulatedWatchServesRegularFilesOnlyAndStaysOutOfOtherFolders)
{
    const QString badId = QStringLiteral("0x00910001");
    const QString goodId = QStringLiteral("0x00910009");
    const HostileFolder cases[] = {
        {"link to a file inside",
         [&](const QString& watch, const QString&) {
             ASSERT_TRUE(QFile::link(QDir(watch).filePath(goodId), QDir(watch).filePath(badId)));
         },
         Probe::ReadAndWrite, badId + QStringLiteral(": a symbolic link")},
        {"link to a file outside",
         [&](const QString& watch, const QString& outside) {
             ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("secret")), QDir(watch).filePath(badId)));
         },
         Probe::ReadAndWrite, badId + QStringLiteral(": a symbolic link")},
        {"dangling link",
         [&](const QString& watch, const QString& outside) {
             ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("made")), QDir(watch).filePath(badId)));
         },
         Probe::ReadAndWrite, badId + QStringLiteral(": a symbolic link")},
        {"FIFO as a file id",
         [&](const QString& watch, const QString&) { ASSERT_TRUE(makeFifo(QDir(watch).filePath(badId))); },
         Probe::ReadAndWrite, badId + QStringLiteral(": not a regular file")},
        {"file larger than a watch holds",
         [&](const QString& watch, const QString&) {
             QFile huge(QDir(watch).filePath(badId));
             ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
             // The resize makes the file one byte over FitnessFileInfo::MAX_FILE_SIZE without
             // writing any data.
             ASSERT_TRUE(huge.resize(qint64(FitnessFileInfo::MAX_FILE_SIZE) + 1));  // sparse: nothing is written
         },
         Probe::ReadAndWrite, badId + QStringLiteral(": larger than a watch holds")},
        {"FIFO as devinfo",
         [](const QString& watch, const QString&) {
             const QString devinfo = QDir(watch).filePath(QStringLiteral("devinfo"));
             ASSERT_TRUE(QFile::remove(devinfo));
             ASSERT_TRUE(makeFifo(devinfo));
         },
         Probe::Connect, QStringLiteral("devinfo: not a regular file")},
        {"devinfo linked to an endless device",
         [](const QString& watch, const QString&) {
             const QString devinfo = QDir(watch).filePath(QStringLiteral("devinfo"));
             ASSERT_TRUE(QFile::remove(devinfo));
             // Linked to a device that never ends, devinfo tests that a symbolic link is refused
             // before anything is read.
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), devinfo));
         },
         Probe::Connect, QStringLiteral("devinfo: a symbolic link")},
        {"rest folder as a link",
         [](const QString& watch, const QString& outside) {
             ASSERT_TRUE(QDir(outside).mkpath(QStringLiteral("answers")));
             QFile answer(QDir(outside).filePath(QStringLiteral("answers/1")));
             ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
             answer.write("outside answer");
             answer.close();
             ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("answers")),
                                     QDir(watch).filePath(QStringLiteral("rest"))));
         },
         Probe::Rest, QStringLiteral("rest: not a folder")},
    };
    int round = 0;
    for (const HostileFolder& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++round;
        const QString hostile = QStringLiteral("SYSTEST_HOSTILE_%1").arg(round);
        const QString good = QStringLiteral("SYSTEST_GOOD_%1").arg(round);
        QTemporaryDir outside;
        ASSERT_TRUE(outside.isValid());
        QFile secret(QDir(outside.path()).filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("outside the watch");
        secret.close();
        watches.addWatch(hostile);
        watches.addWatch(good);
        watches.writeFile(hostile, goodId, QByteArray(20, 'g'));
        // Only badId, devinfo or the rest folder is spoiled, so goodId stays a normal 20-byte file
        // in the hostile watch.
        c.spoil(watches.watchPath(hostile), outside.path());

        LogCapture log;
        QSignalSpy info(relay, &TetherSignalRelay::sessionDeviceInfo);
        QSignalSpy ready(relay, &TetherSignalRelay::sessionFileReady);
        QSignalSpy allRead(relay, &TetherSignalRelay::sessionFilesRead);
        QSignalSpy wrote(relay, &TetherSignalRelay::sessionWroteFile);
        QSignalSpy errors(relay, &TetherSignalRelay::sessionError);
        plugIn(hostile);
        plugIn(good);
        ASSERT_TRUE(waitFor(info, 2)) << "both watches connect";

        if (c.probe == Probe::ReadAndWrite)
        {
            tether->onReadFiles(idOf(hostile));
            ASSERT_TRUE(waitFor(allRead, 1));
            tether->onReadFile(idOf(hostile), badId);
            tether->onWriteFile(idOf(hostile), badId, QByteArray("written by the session"));
            // The wait ends early once a write is reported, so an accepted write fails the checks
            // below instead of running into the time-out.
            ASSERT_TRUE(QTest::qWaitFor([&] { return realErrors(errors).size() >= 2 || !wrote.isEmpty(); }, WAIT_MS));
            QStringList readIds;
            for (const QList<QVariant>& args : ready)
                readIds << args.at(1).toString();
            // Only goodId may be read, so the spoiled entry must not be served during the full
            // read.
            EXPECT_EQ(readIds, QStringList{goodId});
            EXPECT_TRUE(wrote.isEmpty());
            const QList<SessionError> failed = realErrors(errors);
            ASSERT_EQ(failed.size(), 2);
            // The read of the bad id fails with type 4 and the write with type 5, in the order
            // they were asked for.
            EXPECT_EQ(failed.at(0).getType(), 4);
            EXPECT_EQ(failed.at(1).getType(), 5);
        }
        else if (c.probe == Probe::Rest)
        {
            tether->onRestRequest(idOf(hostile), QStringLiteral("/api/version"), QByteArray("request"));
            ASSERT_TRUE(waitFor(errors, 1));
            EXPECT_EQ(lastError(errors).getType(), 16);
            // No answer file may appear in the watch, and the answer in the linked folder outside
            // must stay where it was.
            EXPECT_FALSE(watches.hasFile(hostile, QStringLiteral("0x00890001")));
            EXPECT_TRUE(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("answers/1"))));
        }

        const QStringList refused = refusals(log);
        // Some refusal line must start with "Refused " and end with the entry's name and the
        // reason.
        EXPECT_TRUE(std::any_of(refused.begin(), refused.end(), [&](const QString& text) {
            return text.startsWith(QStringLiteral("Refused ")) && text.endsWith(c.refusal);
        })) << refused.join(QLatin1Char('|')).toStdString();
        // Reads the outside file back to show that nothing was written through a link.
        secret.open(QIODevice::ReadOnly);
        EXPECT_EQ(secret.readAll(), QByteArray("outside the watch"));
        secret.close();
        // QDir::System makes the listing include FIFOs and dangling links too, so anything made
        // outside would show up here; the REST case adds only its own answers folder.
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  c.probe == Probe::Rest ? (QStringList{QStringLiteral("answers"), QStringLiteral("secret")})
                                         : QStringList{QStringLiteral("secret")})
            << "nothing made or moved outside";
    }
}
