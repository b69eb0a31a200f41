/*
 * Runs the hub (Stowage) and its per-watch SessionHandler objects end to end: a real Tether reads
 * and writes an emulated watch folder, HubRecorder turns the hub's outgoing signals into text
 * lines, and LogCapture keeps what the code logs. SetUp registers the meta types that queued
 * signals carry, points the tether at the folder, creates the hub and wires the two together. A
 * test usually plugs the watch in, waits for its device information, hands over a configuration,
 * and then checks the recorded lines, the log and the folder's files. Every wait polls with
 * QTest::qWaitFor for up to WAIT_MS, so posted events and queued signals are handled while the
 * test waits. TearDown deletes the hub before the tether and then flushes posted events and
 * deferred deletions.
 */
#include "HubOnTether.h"
#include "HubRecorder.h"

#include "Stowage/SessionHandler.h"
#include "Stowage/Stowage.h"

#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/PreferenceFile.h"
#include "Tether/Tether.h"

#include "support/EmulatedWatchFolder.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/activity/ActivityFileWriter.h"

#include "RestAnswers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The same id goes into the DeviceDetails of plugIn and unplug and into WATCH, so
// findHandler(WATCH) finds the session that the tether opens for the plugged-in watch.
const QString MUID = QStringLiteral("SYSTEST_HUB_1");
const SessionID WATCH(MUID.toStdWString());
// Ten seconds is the most any single wait may take; a wait that runs out makes its ASSERT or
// EXPECT fail.
const int WAIT_MS = 10000;

// Builds file contents that hold nothing but an encoded activity header with the given version;
// the dispatch test hands over version 8 and leaves version 9 on the watch.
QByteArray activityOfVersion(int version)
{
    ActivityTest::Header header;
    header.version = version;
    const std::vector<unsigned char> bytes = ActivityTest::ActivityFileWriter::encodeHeader(header);
    // The bytes are copied into a QByteArray; the size is cast to int because that is the size
    // type this QByteArray constructor takes.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The session manager and the hub on emulated watches, wired by signature as the shell wires them.
class StowageSessionTest : public ::testing::Test
{
protected:
    // The meta types must be registered before the tether and the hub exist, because Qt needs them
    // to queue signals with these argument types.
    void SetUp() override
    {
        // The emulated folder is a temporary directory; if it could not be created, nothing else
        // in the fixture can work.
        ASSERT_TRUE(watches.isValid());
        Tether::registerMetaTypes();
        qRegisterMetaType<NamedDevice>("NamedDevice");
        qRegisterMetaType<QList<NamedDevice>>("QList<NamedDevice>");
        qRegisterMetaType<UserProfile>("UserProfile");
        qRegisterMetaType<PreferenceData>("PreferenceData");
        tether = new Tether(nullptr, QString());
        tether->onSystemTestDir(watches.path());
        hub = new Stowage(nullptr);
        // The recorder is attached before any session exists, so the first DeviceListChanged is
        // captured; the first-use test expects it as the very first line.
        recorder.reset(new HubRecorder(*hub));
        wireHubToTether(tether, hub);
    }

    // The flush runs deleteLater on objects whose deletion was posted during the test, so none of
    // them outlive the fixture. Deferred deletes need the explicit DeferredDelete type here
    // because no event loop is running.
    void TearDown() override
    {
        delete hub;
        delete tether;
        // This delivers whatever posted events are still waiting after the two deletions, before
        // the deferred deletes are run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // DirectConnection makes onDeviceAdded run synchronously on this thread, so the tether knows
    // the device by the time plugIn returns. unplug builds identical details for the removal.
    void plugIn()
    {
        const DeviceDetails device(MUID.toStdWString(), 0x1390, 0x7474, 0);
        QMetaObject::invokeMethod(tether, "onDeviceAdded", Qt::DirectConnection, Q_ARG(DeviceDetails, device));
    }

    void unplug()
    {
        const DeviceDetails device(MUID.toStdWString(), 0x1390, 0x7474, 0);
        QMetaObject::invokeMethod(tether, "onDeviceRemoved", Qt::DirectConnection, Q_ARG(DeviceDetails, device));
    }

    // Counts exact matches among the recorded lines and returns true once there are at least count
    // of them, or false after WAIT_MS.
    bool waitForLine(const QString& line, int count = 1)
    {
        return QTest::qWaitFor([&] { return recorder->lines.count(line) >= count; }, WAIT_MS);
    }

    bool waitForLog(LogCapture& log, const QString& where, const QString& text)
    {
        return QTest::qWaitFor([&] { return log.contains(where, text); }, WAIT_MS);
    }

    // Plugs the watch in and waits until the hub has its device information.
    void connectWatch(LogCapture& log)
    {
        plugIn();
        // "REC:0" is the last device-information line in the order the first-use test checks, so
        // once it is logged the hub holds all of the device information.
        ASSERT_TRUE(waitForLog(log, "SessionHandler::SetDeviceInfo", "REC:0"));
    }

    // The ConfigService is a fixture member, so the pointer handed to the hub stays valid for the
    // whole test. Calling configure a second time counts as the configuration arriving again.
    void configure(qint64 serverTimeDiff = 0)
    {
        config.setConfigValue(CSKey::use_new_workout_upload, QStringLiteral("0"));
        config.setServerTimeDiff(serverTimeDiff);
        hub->onWatchConfigured(WATCH, &config);
    }

    EmulatedWatchFolder watches;
    Tether* tether = nullptr;
    Stowage* hub = nullptr;
    std::unique_ptr<HubRecorder> recorder;
    // The hub keeps a pointer to this object. The fixture destroys it only after TearDown has
    // deleted the hub.
    ConfigService config;
};
}

TEST_F(StowageSessionTest, DeviceInformationIsLoggedLineByLineAndAFirstUseWatchIsAskedForItsSettings)
{
    watches.addWatch(MUID, 1100, QStringLiteral("1.8.42"));  // no preferences file: first use
    LogCapture log;
    connectWatch(log);
    // The hub reports a list of one device before it logs the device details.
    EXPECT_EQ(recorder->lines.first(), QStringLiteral("DeviceListChanged 1"));
    const QStringList lines = log.texts("SessionHandler::SetDeviceInfo");
    const QStringList expected({"HW :", "PID:0x4c040000", "SW :1.8.42", "BLE:7", "1st:1", "INT:", "EXT:", "REC:0"});
    // Entry 0 is not part of the compared lines, so the expected entries start at index 1, and at
    // least nine lines are needed for the eight expected ones.
    ASSERT_GE(lines.size(), expected.size() + 1);
    // Only the prefix of each line is compared, because the values after it come from the emulated
    // watch.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines.at(i + 1).startsWith(expected.at(i))) << lines.at(i + 1).toStdString();
    // The hardware line must match, in full, the revision that the handler stores, so the log
    // shows the same data as GetDeviceInfo.
    EXPECT_EQ(lines.at(1), QStringLiteral("HW :%1").arg(QString::fromStdString(hub->findHandler(WATCH)->GetDeviceInfo().getHwRevision())));
    EXPECT_TRUE(log.contains("SessionHandler::SetDeviceInfo", "Device in recovery mode or first use"));
    // A watch on first use has no preferences file, so the hub asks for its settings file,
    // 0x00850000.
    EXPECT_TRUE(recorder->lines.contains(QStringLiteral("ReadFile 0x00850000")));
}

TEST_F(StowageSessionTest, FirstListWaitsForTheConfigurationAndRestartFollowsTheLastFailedUpgradeDeletion)
{
    watches.addWatch(MUID);
    // The 16-byte 0xF0 file is the failed upgrade; the log has to report its size as "16 bytes".
    // The 0x00020001 file makes the handler log that an ephemeris file exists.
    watches.writeFile(MUID, QStringLiteral("0x000000f0"), QByteArray(16, 'u'));
    watches.writeFile(MUID, QStringLiteral("0x00020001"), QByteArray(8, 'e'));
    LogCapture log;
    connectWatch(log);

    // Files listed before any configuration has arrived are only logged; nothing is deleted until
    // configure is called.
    tether->onReadFiles(WATCH);
    ASSERT_TRUE(waitForLog(log, "SessionHandler::FilesListed", "Not configured yet => don't start reading files"));
    EXPECT_FALSE(recorder->lines.contains(QStringLiteral("DeleteFile 0x000000f0")));

    configure();
    ASSERT_TRUE(waitForLine(QStringLiteral("DeleteFile 0x000000f0")));
    EXPECT_TRUE(log.contains("SessionHandler::processInitialFiles", "Found 0xF0 failed upgrade"));
    EXPECT_TRUE(log.contains("SessionHandler::processInitialFiles", "An ephemeris file exists"));
    EXPECT_TRUE(log.contains("SessionHandler::processInitialFiles", "0x000000f0 16 bytes"));
    // The first deletion leaves a second request open (the configuration came again): no restart yet.
    configure();
    ASSERT_TRUE(waitForLog(log, "SessionHandler::FileDeleted", "Found 0xF0 failed upgrade"));
    // The 200 ms wait leaves time for any queued restart signal to be recorded before the test
    // checks that there is none.
    QTest::qWait(200);
    EXPECT_FALSE(recorder->lines.contains(QStringLiteral("RestartFitnessDevice")));

    // The watch reports the second deletion (the file itself is gone already).
    hub->onSessionDeletedFile(WATCH, QStringLiteral("0x000000F0"));
    EXPECT_EQ(recorder->lines.count(QStringLiteral("RestartFitnessDevice")), 1);
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0x000000f0")));
}

TEST_F(StowageSessionTest, FilesAreDispatchedByIdAndTheWatchFolderChangesAccordingly)
{
    PreferenceData prefs;
    prefs.watchName = QStringLiteral("Trail");
    watches.addWatch(MUID);
    // The preferences file sets the watch name to "Trail", which the hub then reports as the
    // device's name.
    watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(prefs));
    watches.writeFile(MUID, QStringLiteral("0x00910001"), activityOfVersion(8));
    watches.writeFile(MUID, QStringLiteral("0x00910002"), activityOfVersion(9));
    watches.writeFile(MUID, QStringLiteral("0x00020005"), QByteArray("manifest"));
    watches.writeFile(MUID, QStringLiteral("0x00b00000"), QByteArray("courses"));
    LogCapture log;
    connectWatch(log);
    configure();

    tether->onReadFiles(WATCH);
    // Three outcomes of a single listing: the supported activity is deleted once it has been
    // handed over, one unsupported workout is skipped, and the new preferences are announced.
    ASSERT_TRUE(waitForLine(QStringLiteral("DeleteFile 0x00910001")));
    ASSERT_TRUE(waitForLine(QStringLiteral("SkipWorkouts 1")));
    ASSERT_TRUE(waitForLine(QStringLiteral("UpdatedUserPrefs")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watches.hasFile(MUID, QStringLiteral("0x00910001")); }, WAIT_MS));
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00910002")));  // unsupported: stays
    // Only the version-8 activity reaches the program, and its bytes arrive unchanged.
    ASSERT_EQ(recorder->activities.size(), 1);
    EXPECT_EQ(recorder->activities.first(), activityOfVersion(8));
    EXPECT_EQ(hub->GetDevices().first().name, QStringLiteral("Trail"));
    ASSERT_TRUE(waitForLine(QStringLiteral("ManifestAvailable")));
    ASSERT_TRUE(waitForLine(QStringLiteral("CourseSummaryAvailable")));
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00020005")));  // handed on, not deleted

    // New preferences from the program: replaced at once, then written to the watch.
    prefs.watchName = QStringLiteral("Road");
    const QByteArray newPrefs = streamPreferenceData(prefs);
    // No connection type is given, so Qt uses AutoConnection, which calls the slot directly
    // because the hub lives on this thread. The id is passed in upper case, so the wait below
    // accepts the file under either spelling.
    QMetaObject::invokeMethod(hub, "onWriteFile", Q_ARG(SessionID, WATCH), Q_ARG(QString, QStringLiteral("0x00F20000")),
                              Q_ARG(QByteArray, newPrefs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->GetDevices().first().name == QStringLiteral("Road"); }, WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watches.readFile(MUID, QStringLiteral("0x00f20000")) == newPrefs
                                                || watches.readFile(MUID, QStringLiteral("0x00F20000")) == newPrefs; },
                                WAIT_MS));
}

TEST_F(StowageSessionTest, EventsAfterDisconnectFindNoSession)
{
    watches.addWatch(MUID);
    LogCapture log;
    connectWatch(log);
    // QPointer becomes null when the handler is deleted, so the test can see the deletion without
    // holding a dangling pointer.
    QPointer<SessionHandler> handler(hub->findHandler(WATCH));
    ASSERT_FALSE(handler.isNull());

    unplug();
    ASSERT_TRUE(waitForLine(QStringLiteral("DeviceListChanged 0")));
    // The hub drops the session as soon as the list shrinks, but the handler object itself is
    // deleted later, so its disappearance is polled for.
    EXPECT_EQ(hub->findHandler(WATCH), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handler.isNull(); }, WAIT_MS));

    // An event for a session that no longer exists is logged as having no session.
    hub->onFileReadyToProcess(WATCH, QStringLiteral("0x00910001"), activityOfVersion(8));
    EXPECT_TRUE(log.contains("Stowage::onFileReadyToProcess", "No Session for Request"));
    // A write is still passed on as a WriteFile signal even though no session is left.
    hub->WriteFileToDevice(WATCH, QStringLiteral("0x00f20000"), QByteArray("x=1"));
    EXPECT_EQ(recorder->lines.last(), QStringLiteral("WriteFile 0x00f20000"));  // still sent on
}

TEST_F(StowageSessionTest, DestroyedHubDeletesItsHandlersAndSendsOneEmptyList)
{
    watches.addWatch(MUID);
    LogCapture log;
    connectWatch(log);
    // A second session is added directly by its id, without any device behind it; the list then
    // shows this id first.
    hub->onNewSession(SessionID(L"SYSTEST_HUB_0"));
    hub->onNewSession(WATCH);  // already there
    EXPECT_TRUE(log.contains("Stowage::onNewSession", "Session already created"));
    EXPECT_EQ(hub->GetDevices().size(), 2);
    EXPECT_EQ(hub->GetDevices().first().muid, QStringLiteral("SYSTEST_HUB_0"));
    // Lines and lists are cleared so that only the signals caused by deleting the hub remain.
    recorder->lines.clear();
    recorder->deviceLists.clear();

    QPointer<SessionHandler> handler(hub->findHandler(WATCH));
    delete hub;
    // Setting the pointer to null makes TearDown's delete do nothing.
    hub = nullptr;
    // The handlers are destroyed inside the hub's destructor, so no event flush is needed. Both of
    // them log their destruction, and a single empty device list is emitted.
    EXPECT_TRUE(handler.isNull());  // at once, not deferred
    EXPECT_EQ(recorder->lines, QStringList({"DeviceListChanged 0"}));
    EXPECT_EQ(log.texts("SessionHandler::~SessionHandler").size(), 2);
}

TEST_F(StowageSessionTest, QuickFixDataAndFactorySettingsReachTheWatchFolder)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QByteArray quickFix(300, 'q');
    // A whole settings file: 8-bit keys, two entries.
    const QByteArray factory = QByteArray::fromHex("0100020005" "0a000000" "06" "14000000");
    // The server answers in the order the replies were queued: the quick-fix file first, the
    // factory settings second.
    server.enqueue(LocalHttpServer::Reply::ok(quickFix, "application/octet-stream"));
    server.enqueue(LocalHttpServer::Reply::ok(factory, "application/octet-stream"));

    PreferenceData prefs;
    watches.addWatch(MUID, 1100, QStringLiteral("1.8.42"));
    watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(prefs));
    watches.writeFile(MUID, QStringLiteral("0x00850000"), QByteArray::fromHex("01000100050b000000"));
    LogCapture log;
    connectWatch(log);
    // The firmware service address is only the base: the settings request goes to
    // /fw/1_8_42/0x00850000, with the dots of the watch's version "1.8.42" turned into
    // underscores.
    config.setServiceUrl(QString::fromLatin1(CSKey::ephemeris), server.url(QStringLiteral("/gps/quickfix.ept")));
    config.setServiceUrl(QString::fromLatin1(CSKey::firmware), server.url(QStringLiteral("/fw/list.xml")));
    configure();

    // The quick-fix file is written first; the ephemeris update is asked only once it is there.
    ASSERT_TRUE(waitForLine(QStringLiteral("QuickFixUpdate")));
    // The downloaded quick-fix bytes end up unchanged in the watch's file 0x00010100.
    EXPECT_EQ(watches.readFile(MUID, QStringLiteral("0x00010100")), quickFix);

    QMetaObject::invokeMethod(hub, "onResetFactorySettings", Q_ARG(SessionID, WATCH));
    ASSERT_TRUE(waitForLine(QStringLiteral("watchResetComplete")));
    // The reset replaces the settings file with the downloaded factory bytes and removes the
    // preferences file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watches.readFile(MUID, QStringLiteral("0x00850000")) == factory; }, WAIT_MS));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watches.hasFile(MUID, QStringLiteral("0x00f20000")); }, WAIT_MS));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).path, QByteArray("/fw/1_8_42/0x00850000"));
}

TEST_F(StowageSessionTest, RestWatchGivesItsSettingsAsAProfileAndTakesAChangedOneBack)
{
    using namespace RestAnswers;
    using protobuf::http::HttpMessage;
    using protobuf::http::settings::SettingsV1;
    // RestOff switches REST support off again when it leaves scope, even when a failed ASSERT
    // returns from the test early, so later tests are not affected.
    SystemConfig::SetTaviRestEnabled(true);
    struct RestOff
    {
        ~RestOff() { SystemConfig::SetTaviRestEnabled(false); }
    } restOff;

    // The settings on the watch carry a height of 1820 mm and female gender; the patch test later
    // checks that the gender survives.
    SettingsV1 onWatch = settingsWithHeight(1820);
    onWatch.mutable_userprofile()->set_gender(protobuf::sport::GENDER_FEMALE);
    watches.addWatch(MUID, 2001, QStringLiteral("2.1.7"));
    // One answer is given for each REST exchange: the API version listing, the settings read and
    // the acknowledgement of the patch.
    watches.addRestAnswer(MUID, QStringLiteral("1-version"), answerOf({apiVersionResponse({{6, "/api/settings"}})}));
    watches.addRestAnswer(MUID, QStringLiteral("2-settings"), answerOf({settingsResponse(onWatch)}));
    watches.addRestAnswer(MUID, QStringLiteral("3-patched"), answerOf({okResponse()}));

    UserProfile read;
    // The lambda is connected with this context object, so the connection ends when context goes
    // out of scope at the end of the test.
    QObject context;
    QObject::connect(hub, &Stowage::UpdatedUserProfile, &context,
                     [&](const SessionID&, const UserProfile& profile) { read = profile; });
    LogCapture log;
    // A bare plugIn is used instead of connectWatch, and the test waits for the profile that the
    // REST settings produce.
    plugIn();
    ASSERT_TRUE(waitForLine(QStringLiteral("UpdatedUserProfile")));
    EXPECT_EQ(read.height, 1820);
    EXPECT_FALSE(read.isMale);
    // Only the version request and the settings request are sent while connecting; no patch goes
    // out before the program hands a profile back.
    EXPECT_EQ(recorder->lines.filter(QStringLiteral("RestRequest")),
              QStringList({QStringLiteral("RestRequest /api/version"), QStringLiteral("RestRequest /api/settings")}));

    // The main program hands the changed settings back with the profile.
    UserProfile changed = read;
    // The returned settings carry only a height of 1750 mm; the patch has to combine this with the
    // watch's other values.
    changed.settingsSync = bytesOf(settingsWithHeight(1750));
    QMetaObject::invokeMethod(hub, "onUpdateUserProfile", Q_ARG(SessionID, WATCH), Q_ARG(UserProfile, changed));
    // All three queued answers are used up once the patch has been answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watches.restAnswersLeft(MUID) == 0; }, WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !log.texts(QStringLiteral("SessionHandler::RestResponseReadyToProcess"))
                        .filter(QStringLiteral("Ignore OK REST response - url=/api/settings,"))
                        .isEmpty();
        },
        WAIT_MS));

    // The outgoing REST message is written to the watch as file 0x00890000. The second of its two
    // wrappers holds the PATCH request, and no second request file is made.
    const QByteArray sent = watches.readFile(MUID, QStringLiteral("0x00890000"));
    HttpMessage message;
    ASSERT_TRUE(message.ParseFromArray(sent.constData(), sent.size()));
    ASSERT_EQ(message.wrapper_size(), 2);
    const auto& request = message.wrapper(1).packet().contents().request();
    EXPECT_EQ(request.method(), HttpMessage::HTTP_METHOD_PATCH);
    EXPECT_EQ(request.url(), "/api/settings");
    ASSERT_TRUE(request.HasExtension(SettingsV1::request));
    const SettingsV1& patched = request.GetExtension(SettingsV1::request);
    EXPECT_EQ(patched.userprofile().heightinmm(), 1750);
    EXPECT_EQ(patched.userprofile().gender(), protobuf::sport::GENDER_FEMALE) << "what the change leaves alone is kept";
    EXPECT_FALSE(watches.hasFile(MUID, QStringLiteral("0x00890001")));
}
