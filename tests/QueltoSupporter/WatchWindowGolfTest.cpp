// The window's golf work on an emulated golf watch: the course summary and its fix-maps marker,
// the golf map files and when they reach the watch (the golf update, the firmware, the checking),
// the payloads handler's states and end, the log copies, the golf tab with its links and buttons,
// and a whole global update against a course service on this computer.
#include "Screenshots.h"
#include "WatchWindowOnEmulatedWatch.h"
#include "WatchWindowStandIns.h"

#include "TarrowCore/Preferences.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GolfPayloadsHandler.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>

// Texts in a failure read as text.
static inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << aText.toStdString(); }

namespace
{
using GolfMapFiles = CourseSummaryUploader::GolfMapFiles;

// The file id whose presence in the watch's listing marks the courses as needing a fix. The rules
// test below shows that any letter case matches, including an upper-case "0X", but a digit too few
// or too many does not.
const QString MARKER = QStringLiteral("0x00f21111");
// A course summary id that gets planted on the watch. The golf tab test expects it to be gone once
// the course index has been fixed.
const QString SUMMARY_FILE = QStringLiteral("0x00b00000");

// Builds aCount map files with ids counting up from 0x00b00010. For example, mapFiles(2) gives
// 0x00b00010 holding "course 0" and 0x00b00011 holding "course 1". The count is used in log lines
// such as "2 payloads to process", so tests compare it directly with the handler's output.
GolfMapFiles mapFiles(int aCount)
{
    GolfMapFiles files;
    for (int i = 0; i < aCount; ++i)
        files.append({QStringLiteral("0x00b0001%1").arg(i), QByteArray("course ") + QByteArray::number(i)});
    return files;
}

// A reply of the course service that offers aContents as the watch file aId (a decimal number),
// served under its MD5 sum as the service does.
QByteArray courseReply(LocalHttpServer& aServer, const QByteArray& aId, const QByteArray& aContents)
{
    // The file's route is its MD5 digest in hex, so "new course" is served at /files/ followed by
    // that digest. The reply is queued for that route before the manifest that names it exists, so
    // the download finds it waiting.
    const QByteArray path = "/files/" + QCryptographicHash::hash(aContents, QCryptographicHash::Md5).toHex();
    aServer.enqueueFor(path, LocalHttpServer::Reply::ok(aContents, "application/octet-stream"));
    // aId goes in without quotes, so the file identifier arrives as a JSON number. The one
    // DOWNLOAD entry points at the route queued above, as a full address on the same server.
    return R"({"manifestId":"c1","files":[{"fileIdentifier":)" + aId + R"(,"action":"DOWNLOAD","url":")"
           + aServer.url(QString::fromLatin1(path)).toUtf8() + R"("}]})";
}

// Adds a second local server, partner, to the emulated golf watch. It stands in for the firmware
// service, so firmware traffic never touches the configuration server. device keeps the
// description that plugIn got from the listing, for ready and for the updater.
class WatchWindowGolf : public EmulatedWatchWindow
{
protected:
    // The base set-up runs first, because the emulated watch, the configuration server and the log
    // capture must exist before the partner server and the type registrations are added.
    void SetUp() override
    {
        EmulatedWatchWindow::SetUp();
        // The window's hand-overs to the uploaders, as the tests record them.
        qRegisterMetaType<const ConfigService*>("const ConfigService*");
        // Without these registrations, queued connections and QSignalSpy cannot carry signals with
        // these pointer arguments.
        qRegisterMetaType<const Preferences*>("const Preferences*");
        // The partner must be listening before ready writes its address into the configuration.
        // The assertion stops the test at once if it cannot start.
        ASSERT_TRUE(partner.start());
        // A firmware service that never answers keeps the checker checking and the updater busy.
        partner.setDefaultReply(LocalHttpServer::Reply::silence());
    }

    void TearDown() override
    {
        // The two log folders are settings for the whole process that some tests change. They are
        // cleared here so that a test failing halfway still leaves the next test with no copies.
        SystemConfig::SetCourseIndexLogDir(QString());
        SystemConfig::SetCoursePayloadLogDir(QString());
        // The base tear-down comes last: it closes any window that is still open and removes the
        // shared objects.
        EmulatedWatchWindow::TearDown();
    }

    // Plugs the golf watch in with these files and has them listed.
    void plugIn(const QStringList& aFiles = {})
    {
        // The product number is passed as an int. Files are written before listing so that the
        // listing the window receives already contains them.
        watches.addWatch(EMULATED, static_cast<int>(GOLF_WATCH));
        for (const QString& file : aFiles)
            watches.writeFile(EMULATED, file, "on the watch");
        // Every test in this file follows golf paths, so the assertion catches a product number
        // that is not read as a golf device.
        device = plugInAndList();
        ASSERT_TRUE(device.isGolfDevice());
    }

    // The configuration names the course service on this computer (and aMore); with aChecking
    // the firmware description too, on the silent service.
    void ready(bool aChecking = false, const QByteArray& aMore = QByteArray(),
               const PreferenceData& aPreferences = joinedPreferences(QString()))
    {
        // The course index sits at /courses on the configuration server itself. aMore is appended
        // as it is, so a non-empty value must begin with a comma.
        QByteArray services = R"("course_index": ")" + server.url(QStringLiteral("/courses")).toUtf8() + '"' + aMore;
        if (aChecking)
            services += R"(, "firmware": ")" + partner.url(QStringLiteral("/fw/firmware.xml")).toUtf8() + '"';
        // From now on every configuration request gets this document. Unlike configDocument it has
        // empty "values" and no error service.
        server.setDefaultReply(LocalHttpServer::Reply::json(
            R"({"environment": "prod", "program": "release", "services": {)" + services + R"(}, "values": {}})"));
        PreferenceData preferences = aPreferences;
        // The configuration address is always this server's /config, whatever aPreferences held.
        preferences.configUrl = defaultUrl();
        // configure makes a new window when none is open, which is what the loop tests rely on
        // after closeWindow. It returns once one more "Config service result" line has been
        // logged.
        ASSERT_TRUE(configure(device, preferences));
        // The wait matches the configuration. With a firmware address on the silent partner the
        // checker stays busy; without one it must be idle before the test goes on.
        if (aChecking)
            ASSERT_TRUE(waitFor([this]() { return checker()->isChecking(); }));
        else
            ASSERT_TRUE(waitFor([this]() { return !checker()->isChecking(); }));
    }

    // Firmware files that never arrive.
    FirmwareChecker::FirmwareUpdateInfo silentFirmware() const
    {
        // The watch version and the latest version are equal, so nothing newer is offered. The
        // single firmware address is on the silent partner, so an update started with this info
        // never finishes and the updater stays busy.
        FirmwareChecker::FirmwareUpdateInfo info;
        info.configRead = true;
        info.watchVersion = info.latestVersion = QStringLiteral("4.5.6");
        info.firmwareUrls = QStringList{partner.url(QStringLiteral("/fw/0x00810000"))};
        return info;
    }

    // These read through window directly, not through child, so they need an open window.
    FirmwareChecker* checker() const { return window->findChild<FirmwareChecker*>(); }
    FirmwareUpdater* updater() const { return window->findChild<FirmwareUpdater*>(); }
    GolfPayloadsHandler* handler() const { return window->findChild<GolfPayloadsHandler*>(); }
    // Every captured log text of the named function, oldest first, so tests can take counts before
    // and after a step.
    QStringList lines(const char* aWhere) const { return log.texts(QLatin1String(aWhere)); }
    QStringList handlerCalls() const
    {
        // Each run of the payloads handler logs one "N payloads to process (GLOBAL)" or
        // "(non-global)" line, and these texts are what the case tables compare against.
        return lines("GolfPayloadsHandler::onGolfPayloads").filter(QStringLiteral("payloads to process"));
    }
    // Each reboot the tether is asked for logs one "Enter" line, so a difference in this count
    // shows whether a restart was requested.
    int reboots() const { return lines("Tether::onReboot").filter(QStringLiteral("Enter")).size(); }
    // Goes through child, so asking a closed window fails the test instead of reading through
    // null.
    QString text(const char* aLabel) const { return child<QLabel>(aLabel)->text(); }

    LocalHttpServer partner;
    FitnessDeviceInfo device;
};
}

// Table test of the marker check alone; no window or watch is involved.
TEST(WatchGolfRules, TheFixMapsMarkerIsFoundWhateverItsCase)
{
    const struct
    {
        QStringList ids;
        bool marker;
    } cases[] = {
        // clang-format off
        {{QStringLiteral("0x00b00000"), QStringLiteral("0x00f21111")}, true},
        {{QStringLiteral("0x00F21111")}, true},
        {{QStringLiteral("0X00F21111"), QStringLiteral("0x00b00004")}, true},
        {{QStringLiteral("0x00f2111")}, false},
        {{QStringLiteral("0x00f211110"), QStringLiteral("0x00f20000")}, false},
        {{}, false},
        // clang-format on
    };
    for (const auto& c : cases)
    {
        QVector<FitnessFile> files;
        // The size of 1 plays no part; only the ids are looked at.
        for (const QString& id : c.ids)
            files.append(FitnessFile(id, 1));
        // The ids are joined into the failure message so that a failing row names itself.
        EXPECT_EQ(WatchGolfWork::listsFixMapsMarker(files), c.marker) << c.ids.join(',').toStdString();
    }
}

TEST_F(WatchWindowGolf, TheCourseSummaryWaitsWhileTheWatchListsTheFixMapsMarker)
{
    plugIn({MARKER, SUMMARY_FILE});
    // The window has no preferences until it has been configured, so this first upload is refused
    // and only logged.
    makeWindow();
    QSignalSpy sent(window, &WatchMainWindow::uploadCourseSummary);
    window->HandleCourseSummaryUpload("summary");
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::HandleCourseSummaryUpload"),
                             QStringLiteral("No preferences => Cant upload course summary")));

    // A summary has not been looked at yet, so the exporting mode shows the fix-maps page.
    ready();
    // Until a summary has been looked at, the courses count as needing a fix.
    window->setToExportingMode();
    EXPECT_EQ(page(), page_fix_maps);
    // The page is moved away first so that the second setToExportingMode call has to set the
    // fix-maps page again for the check to pass.
    window->setPage(page_transferring);
    window->HandleCourseSummaryUpload("summary");
    // The marker is still in the listing, so nothing is sent, and the reason is the last line
    // logged.
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(lines("WatchMainWindow::HandleCourseSummaryUpload").last(),
              QStringLiteral("Golf maps need fixed => don't upload summary"));
    window->setToExportingMode();
    EXPECT_EQ(page(), page_fix_maps);

    // The marker gone, the summary goes to the course service.
    QSignalSpy deleted(relay, &TetherSignalRelay::sessionDeletedFile);
    // The delete and the new listing run asynchronously. The test waits for the relay's signal
    // after each one so that the window sees a listing without the marker.
    tether->onDeleteFile(watchId, MARKER);
    ASSERT_TRUE(waitFor([&]() { return deleted.count() == 1; }));
    QSignalSpy listed(relay, &TetherSignalRelay::sessionFilesListed);
    tether->onReadFiles(watchId);
    ASSERT_TRUE(waitFor([&]() { return listed.count() == 1; }));
    // A silent reply keeps the course request open, so no answer can change the window's state
    // while the test checks the signal.
    server.enqueueFor("/courses", LocalHttpServer::Reply::silence());
    window->HandleCourseSummaryUpload("summary");
    ASSERT_EQ(sent.count(), 1);
    // Argument 2 of uploadCourseSummary carries the summary bytes.
    EXPECT_EQ(sent.first().at(2).toByteArray(), QByteArray("summary"));
    // Waits for one request more than those already served, for up to ten seconds, then checks
    // that it went to the course route.
    ASSERT_TRUE(server.waitForRequests(server.requests().size() + 1, 10000));
    EXPECT_EQ(server.requests().last().route(), QByteArray("/courses"));
}

TEST_F(WatchWindowGolf, LogCopiesStayInsideTheirFolders)
{
    plugIn();
    // Both copy folders are under the test's root so that the checks below can show nothing was
    // created beside them.
    const QString summaries = folders.root.filePath(QStringLiteral("summaries"));
    const QString payloads = folders.root.filePath(QStringLiteral("payloads"));
    ASSERT_TRUE(QDir().mkpath(summaries) && QDir().mkpath(payloads));
    SystemConfig::SetCourseIndexLogDir(summaries);
    SystemConfig::SetCoursePayloadLogDir(payloads);
    PreferenceData preferences = joinedPreferences(QString());
    // The name is stored on the watch, the ids come from the server: neither may lead out.
    preferences.watchName = QStringLiteral("../../escaped/x");
    // ready takes these preferences, with the configuration address replaced by the local
    // server's.
    ready(false, QByteArray(), preferences);
    server.enqueueFor("/courses", LocalHttpServer::Reply::silence());

    window->HandleCourseSummaryUpload("summary");
    // Hidden files are listed too, so a copy whose name begins with a dot would still be counted.
    const QStringList summaryCopies = QDir(summaries).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(summaryCopies.size(), 1);
    // Expected name: each slash and the leading dot become underscores, then an underscore and
    // digits follow. "../../escaped/x" therefore gives "_._.._escaped_x_" followed by digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^_\\._\\.\\._escaped_x_\\d+$")).match(summaryCopies[0]).hasMatch())
        << summaryCopies[0].toStdString();
    QFile summary(QDir(summaries).filePath(summaryCopies[0]));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_EQ(summary.readAll(), QByteArray("summary"));
    // The log line names the full path of the copy, so it is compared with the file's own name.
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::HandleCourseSummaryUpload"),
                             QStringLiteral("Wrote course index: %1").arg(summary.fileName())));

    // Only the first id is well formed, and its upper-case hex letters are accepted. The others
    // hold a path, one digit too many, or a letter that is not hex.
    const GolfMapFiles files = {{QStringLiteral("0x00B00011"), "good"},
                                {QStringLiteral("../../evil"), "bad"},
                                {QStringLiteral("0x00b00012/../../evil"), "bad"},
                                {QStringLiteral("0x00b000123"), "bad"},
                                {QStringLiteral("0x00b0001g"), "bad"}};
    // Emitted directly, as if the exchange had handed the files over. This happens outside a golf
    // update, so the files are copied and not processed.
    emit courseUploader->golfMapPayloads(watchId, files);
    const QStringList payloadCopies = QDir(payloads).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(payloadCopies.size(), 1) << payloadCopies.join(',').toStdString();
    // The copy's name is the cleaned watch name, then the id exactly as it was given, then a
    // suffix.
    EXPECT_TRUE(payloadCopies[0].startsWith(QStringLiteral("_._.._escaped_x_0x00B00011_")))
        << payloadCopies[0].toStdString();
    // Each of the four rejected ids logs its own line.
    EXPECT_EQ(lines("WatchMainWindow::onGolfPayloads").filter(QStringLiteral("Not a watch file id")).size(), 4)
        << lines("WatchMainWindow::onGolfPayloads").join('\n').toStdString();
    EXPECT_EQ(lines("WatchMainWindow::onGolfPayloads").filter(QStringLiteral("Wrote payload: ")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folders.root.filePath(QStringLiteral("escaped"))));
    EXPECT_FALSE(QFileInfo::exists(folders.root.filePath(QStringLiteral("evil"))));
    // Nothing whose name contains "evil" exists anywhere in the root, at any depth the listing
    // shows.
    EXPECT_TRUE(QDir(folders.root.path()).entryList({QStringLiteral("*evil*")}, QDir::AllEntries).isEmpty());
    // The delivery still marks payloads as received, even though four of its five files were
    // rejected.
    EXPECT_TRUE(WatchWindowProbe(window).payloadsReceived());

    // Copies that cannot be made change nothing else.
    SystemConfig::SetCourseIndexLogDir(folders.root.filePath(QStringLiteral("no/such/folder")));
    SystemConfig::SetCoursePayloadLogDir(folders.root.filePath(QStringLiteral("no/such/folder")));
    QSignalSpy sent(window, &WatchMainWindow::uploadCourseSummary);
    // A copy that cannot be written does not stop the upload: the signal is still sent, and one
    // failure is logged.
    window->HandleCourseSummaryUpload("summary");
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(lines("WatchMainWindow::HandleCourseSummaryUpload")
                  .filter(QStringLiteral("Failed to create course index: "))
                  .size(),
              1);
    emit courseUploader->golfMapPayloads(watchId, mapFiles(2));
    // The failure is logged once per file, so two files give two lines.
    EXPECT_EQ(lines("WatchMainWindow::onGolfPayloads").filter(QStringLiteral("Failed to create payload: ")).size(), 2);

    // During a golf update the files go to the watch and get no copy.
    SystemConfig::SetCoursePayloadLogDir(payloads);
    // The golf update is set through the probe without starting an exchange.
    WatchWindowProbe(window).setGolfUpdate(true);
    emit courseUploader->golfMapPayloads(watchId, mapFiles(1));
    // With the update on, the single file goes straight to the handler as a global run.
    EXPECT_EQ(handlerCalls(), QStringList{QStringLiteral("1 payloads to process (GLOBAL)")});
    // No new copy is made: the folder still holds only the one written earlier.
    EXPECT_EQ(QDir(payloads).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace
{
// What happens after the map files are handed over, which decides where the window sends them.
enum Trigger
{
    PAYLOADS,  // the exchange hands its map files over
    FIRMWARE_DONE,  // the files first, then the firmware update ends well
    FIX_MAPS,  // "INSTALL COURSES"
    GLOBAL_UPDATE  // "GET NEW MAPS"
};

// Which handler line, if any, must follow the trigger.
enum HandlerCall
{
    NO_CALL,
    GLOBAL_CALL,
    PLAIN_CALL
};

// One row of the table below: the state set up before the trigger, then what the window must log
// and show.
struct GolfCase
{
    const char* name;
    // Set on the golf state through the probe before anything is handed over.
    bool golfUpdate;
    int mapFiles;  // handed over by the exchange before the trigger's own step
    // Starts the updater on the silent firmware, so it stays busy for the whole case.
    bool firmwareUpdating;
    // The configuration then names a firmware description on the silent partner, so the checker
    // never finishes.
    bool checking;
    Trigger trigger;
    // The function whose log must contain line once the trigger has run.
    const char* where;
    const char* line;
    int page;  // -1: not looked at (the handler runs on)
    HandlerCall handler;
    // Checked only when firmwareUpdating is false, since otherwise the test itself started the
    // updater.
    bool updaterStarts;
};

// Each row starts on a new window. For example, "the firmware before the files" ends the update
// with no files yet, so the window waits and the handler is not called.
const GolfCase GOLF_CASES[] = {
    {"files outside an update wait", false, 2, false, false, PAYLOADS, "WatchMainWindow::onGolfPayloads", "2 payloads ",
     page_transferring, NO_CALL, false},
    {"no files", false, 0, false, false, PAYLOADS, "WatchMainWindow::onGolfPayloads", "0 payloads ", page_transferring,
     NO_CALL, false},
    {"files of an update go at once", true, 2, false, false, PAYLOADS, "WatchMainWindow::onGolfPayloads",
     "Start processings payloads", -1, GLOBAL_CALL, false},
    {"files of an update wait for the firmware", true, 2, true, false, PAYLOADS, "WatchMainWindow::onGolfPayloads",
     "Still fixing firmware => don't process payloads yet", page_transferring, NO_CALL, false},
    {"the firmware hands them over", true, 2, true, false, FIRMWARE_DONE, "WatchMainWindow::onFirmwareUpdated",
     "Firmware updated => continue fixing maps", -1, GLOBAL_CALL, false},
    {"the firmware before the files", true, 0, true, false, FIRMWARE_DONE, "WatchMainWindow::onFirmwareUpdated",
     "Waiting for payloads before update", page_transferring, NO_CALL, false},
    {"install courses while the firmware is checked", false, 0, false, true, FIX_MAPS, "WatchMainWindow::onGolfFixMaps",
     "Waiting on available firmware", page_prepare_golf, NO_CALL, false},
    {"install courses", false, 0, false, false, FIX_MAPS, "WatchMainWindow::onGolfFixMaps", "First update firmware",
     page_prepare_golf, NO_CALL, true},
    {"new maps", false, 0, false, false, GLOBAL_UPDATE, "WatchMainWindow::onGolfGlobalUpdate", "Starting global update",
     page_prepare_golf, NO_CALL, false},
};
}

TEST_F(WatchWindowGolf, WhenTheGolfMapFilesReachTheWatch)
{
    plugIn();
    for (const GolfCase& c : GOLF_CASES)
    {
        SCOPED_TRACE(c.name);
        // The previous case closed its window, so configure makes a new one with a fresh golf
        // state.
        ready(c.checking);
        // The course service keeps the exchanges that the repairs start open.
        server.enqueueFor("/courses", LocalHttpServer::Reply::silence());
        WatchWindowProbe probe(window);
        probe.setGolfUpdate(c.golfUpdate);
        // Installing courses without a firmware check in progress needs a finished check result. A
        // result with nothing newer lets the button start the updater, which the row expects.
        if (c.trigger == FIX_MAPS && !c.checking)
            emit checker()->firmwareCheck(watchId, silentFirmware());
        if (c.firmwareUpdating)
        {
            // Started with this fixture's device and the window's configuration service. The
            // silent firmware keeps it updating.
            updater()->startUpdate(false, probe.configService(), silentFirmware(), device, nullptr);
            ASSERT_TRUE(updater()->isUpdating());
        }
        const int calls = handlerCalls().size();
        if (c.trigger == PAYLOADS || c.trigger == FIRMWARE_DONE)
            emit courseUploader->golfMapPayloads(watchId, mapFiles(c.mapFiles));
        // Payloads count as received only when at least one file came over.
        EXPECT_EQ(probe.payloadsReceived(), c.mapFiles > 0);

        // For PAYLOADS the expected line was logged during the emit above, before this count was
        // taken. That trigger therefore searches every line, and the other triggers search only
        // what follows.
        const int before = lines(c.where).size();
        switch (c.trigger)
        {
        case PAYLOADS: break;
        // Emitted as if the updater had finished well, which the window takes as the end of the
        // firmware update.
        case FIRMWARE_DONE: emit updater()->firmwareUpdated(watchId, 0); break;
        case FIX_MAPS: child<QPushButton>("pushButton_fix_maps")->click(); break;
        case GLOBAL_UPDATE: child<QPushButton>("pushButton_golfGlobalUpdate")->click(); break;
        }
        // Only new lines are searched for the other triggers, so a line left by an earlier case
        // cannot satisfy this one.
        const QStringList logged = c.trigger == PAYLOADS ? lines(c.where) : lines(c.where).mid(before);
        EXPECT_TRUE(logged.contains(QLatin1String(c.line))) << logged.join('\n').toStdString();
        if (c.page >= 0)
        {
            EXPECT_EQ(page(), c.page);
        }
        // Only the handler calls made during this case are compared.
        const QStringList called = handlerCalls().mid(calls);
        switch (c.handler)
        {
        case NO_CALL: EXPECT_TRUE(called.isEmpty()); break;
        case GLOBAL_CALL:
            EXPECT_EQ(called, QStringList{QStringLiteral("%1 payloads to process (GLOBAL)").arg(c.mapFiles)});
            break;
        case PLAIN_CALL:
            EXPECT_EQ(called, QStringList{QStringLiteral("%1 payloads to process (non-global)").arg(c.mapFiles)});
            break;
        }
        if (!c.firmwareUpdating)
        {
            EXPECT_EQ(updater()->isUpdating(), c.updaterStarts);
        }
        // Both repairs ask the course service for every course with an empty body. While that
        // global update runs, the window refuses to move to exporting and disables the export
        // pages.
        if (c.trigger == FIX_MAPS || c.trigger == GLOBAL_UPDATE)
        {
            // Every course is asked for with an empty summary; the update holds the window.
            ASSERT_TRUE(waitFor(
                [this]() { return !server.requests().isEmpty() && server.requests().last().route() == "/courses"; }));
            EXPECT_TRUE(server.requests().last().body.isEmpty());
            window->setToExportingMode();
            EXPECT_EQ(lines("WatchMainWindow::setToExportingMode").last(),
                      QStringLiteral("Global update still active => dont move to exporting"));
            EXPECT_FALSE(child<QStackedWidget>("stackedWidget_export")->isEnabled());
        }
        if (c.trigger == GLOBAL_UPDATE)
        {
            EXPECT_EQ(child<QPushButton>("pushButton_golfGlobalUpdate")->text(), QStringLiteral("Updating Courses"));
        }
        // Closing waits for the exporter thread to wind down, so the next case starts with no
        // leftovers.
        closeWindow();
    }
}

TEST_F(WatchWindowGolf, TheHandlersStatesShowTheirPageAndTexts)
{
    plugIn();
    ready();
    // The state numbers are the handler's own. The rows only record what the window shows for
    // each, for example state 4 in an update shows "Updating courses..." and the remaining time.
    const struct
    {
        int state;
        bool golfUpdate;
        int page;
        int mode;
        const char* prepareStatus;
        const char* statusName;
        bool timeRemaining;
    } cases[] = {
        {0, true, page_ready, CHARGING, "before", "before", false},
        {1, false, page_prepare_golf, CHARGING, "", "before", false},
        {2, true, page_prepare_golf, CHARGING, "Formatting", "before", false},
        {3, false, page_prepare_golf, CHARGING, "", "before", false},
        {5, true, page_prepare_golf, CHARGING, "", "before", false},
        {4, false, page_transferring, EXPORTING, "before", "Updating recent/nearby courses...", false},
        {4, true, page_transferring, EXPORTING, "before", "Updating courses...", true},
        {9, true, page_ready, CHARGING, "before", "before", false},
    };
    WatchWindowProbe probe(window);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "state " << c.state << (c.golfUpdate ? " in an update" : ""));
        probe.setGolfUpdate(c.golfUpdate);
        probe.setMode(CHARGING);
        probe.spinnerTimer()->stop();
        window->setPage(page_ready);
        child<QLabel>("label_prepare_status")->setText(QStringLiteral("before"));
        child<QLabel>("label_statusName")->setText(QStringLiteral("before"));
        child<QLabel>("label_timeRemain")->hide();
        // Another watch's handler is not this window's.
        emit handler()->golfPayloadsState(SessionID(L"MUID-OTHER"), c.state);
        EXPECT_EQ(page(), page_ready);
        emit handler()->golfPayloadsState(watchId, c.state);
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(window->mode(), c.mode);
        EXPECT_EQ(text("label_prepare_status"), QLatin1String(c.prepareStatus));
        EXPECT_EQ(text("label_statusName"), QLatin1String(c.statusName));
        EXPECT_EQ(child<QLabel>("label_timeRemain")->isVisibleTo(window), c.timeRemaining);
        // The spinner runs exactly when the state moved the window away from the ready page.
        EXPECT_EQ(probe.spinnerTimer()->isActive(), c.page != page_ready);
    }
    // One "State " line per case, so the other watch's signals logged nothing.
    EXPECT_EQ(lines("WatchMainWindow::onGolfPayloadsState").filter(QStringLiteral("State ")).size(), 8);
}

TEST_F(WatchWindowGolf, TheHandlersEndRestartsTheWatchAfterAnUpdate)
{
    // No watch is plugged in: the restarts asked for reach no watch.
    const struct
    {
        const char* name;
        bool ok;
        bool fixMaps;
        bool golfUpdate;
        const char* line;  // after "Golf payloads finished: ..."; null for none
        bool reboot;
        int mode;
    } cases[] = {
        {"fixed maps", true, true, true, "Fixed maps => REBOOT", true, CHARGING},
        {"global update", true, false, true, "Global Update done => REBOOT", true, CHARGING},
        {"recent courses", true, false, false, nullptr, false, CHARGING},
        {"failed", false, true, true, nullptr, false, TIMEDOUT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No watch is plugged in, so the device description is handed to the window directly.
        makeWindow();
        window->setDeviceInfo(deviceOf(GOLF_WATCH));
        WatchWindowProbe probe(window);
        probe.setMode(CHARGING);
        // The arguments are the golf update, the fix-maps flag, whether payloads were received,
        // and the re-read flag.
        probe.setGolf(c.golfUpdate, c.fixMaps, false, false);
        probe.setFirmwareInfo(true, false);
        // Leaves one map file in the golf state as already delivered.
        probe.addGolfMapFile();
        const int rebootsBefore = reboots();
        const int before = lines("WatchMainWindow::onGolfPayloadsProcessed").size();
        // An end reported for another watch logs nothing in this window.
        emit handler()->golfPayloadsProcessed(SessionID(L"MUID-OTHER"), c.ok);
        EXPECT_EQ(lines("WatchMainWindow::onGolfPayloadsProcessed").size(), before);
        emit handler()->golfPayloadsProcessed(watchId, c.ok);
        QStringList expected{QStringLiteral("Golf payloads finished: %1").arg(c.ok ? "OK" : "ERROR")};
        if (c.line)
            expected << QLatin1String(c.line);
        // The lines must match exactly: the result line, then the restart reason when the row has
        // one.
        EXPECT_EQ(lines("WatchMainWindow::onGolfPayloadsProcessed").mid(before), expected);
        // A restart is requested only where the row names a reason.
        EXPECT_EQ(reboots(), rebootsBefore + (c.reboot ? 1 : 0));
        EXPECT_EQ(window->mode(), c.mode);
        // Success leaves the null page. A failure shows the watch-error page and sets the
        // timed-out mode.
        EXPECT_EQ(page(), c.ok ? page_null : page_watchError);
        // For recent courses, the files already written must not be processed again when exporting
        // starts.
        if (c.ok && !c.golfUpdate)
        {
            // The written files are not written again.
            probe.setGolf(false, false, false, false);
            window->setToExportingMode();
            EXPECT_NE(lines("WatchMainWindow::setToExportingMode").last(), QStringLiteral("Process golf payloads"));
        }
        closeWindow();
    }
}

TEST_F(WatchWindowGolf, TheExchangesAnswersReachThePagesAndTheShell)
{
    plugIn();
    ready();
    QSignalSpy courses(window, &WatchMainWindow::courseSummaryProcessed);
    QSignalSpy manifests(window, &WatchMainWindow::manifestProcessed);
    QSignalSpy uploads(window, &WatchMainWindow::uploadManifest);
    // One file gives the singular text; zero and three give the plural.
    for (const auto& progress : {std::make_pair(1, "Downloading 1 file"), std::make_pair(0, "Downloading 0 files"),
                                 std::make_pair(3, "Downloading 3 files")})
    {
        emit courseUploader->manifestProgress(watchId, progress.first);
        EXPECT_EQ(text("label_prepare_status"), QLatin1String(progress.second));
    }
    // The re-read flag is set first so that the successful answer can be seen to clear it.
    WatchWindowProbe(window).setGolf(false, false, false, true);
    emit courseUploader->manifestProcessed(watchId, true);
    EXPECT_FALSE(WatchWindowProbe(window).reReadCourseSummary());
    EXPECT_EQ(page(), page_transferring);
    EXPECT_TRUE(text("label_prepare_status").isEmpty());
    emit courseUploader->manifestProcessed(watchId, false);
    EXPECT_EQ(page(), page_networkIssue);
    // The signal is sent for both answers, and argument 1 carries the result.
    ASSERT_EQ(courses.count(), 2);
    EXPECT_FALSE(courses.last().at(1).toBool());

    window->setPage(page_transferring);
    // An upload error from the course exchange shows the network-issue page and logs the watch's
    // id together with the error text.
    emit courseUploader->uploadError(watchId, QStringLiteral("no course service"));
    EXPECT_EQ(page(), page_networkIssue);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onCourseSummaryUploadError"),
                             QStringLiteral("%1 Error = no course service").arg(EMULATED)));

    // The manifest goes to its uploader; its errors are only logged.
    server.enqueueFor("/manifest", LocalHttpServer::Reply::silence());
    window->HandleManifestUpload("manifest");
    ASSERT_EQ(uploads.count(), 1);
    // Argument 2 of uploadManifest carries the manifest bytes.
    EXPECT_EQ(uploads.first().at(2).toByteArray(), QByteArray("manifest"));
    window->setPage(page_transferring);
    // The manifest exchange's errors are only logged and leave the page as it was.
    emit manifestUploader->uploadError(watchId, QStringLiteral("up"));
    emit manifestUploader->downloadError(watchId, QStringLiteral("down"));
    EXPECT_EQ(page(), page_transferring);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onManifestDownloadError"),
                             QStringLiteral("%1 Error = down").arg(EMULATED)));
    emit manifestUploader->manifestProcessed(watchId, false);
    ASSERT_EQ(manifests.count(), 1);
    EXPECT_FALSE(manifests.first().at(1).toBool());
    // The failed result is logged as a single "ERROR" line.
    EXPECT_EQ(lines("WatchMainWindow::onManifestProcessed"), QStringList{QStringLiteral("ERROR")});

    // Once the preferences are released, the manifest upload is refused and the signal count stays
    // at one.
    window->releasePreferences();
    window->HandleManifestUpload("manifest");
    EXPECT_EQ(uploads.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::HandleManifestUpload"),
                             QStringLiteral("No preferences => Cant upload manifest")));
}

TEST_F(WatchWindowGolf, TheGolfTabItsLinksAndItsButtons)
{
    plugIn({SUMMARY_FILE});
    // The service's own address, escaped into the link; an address that is no web address gives
    // way to the configuration's fall-back.
    ready(
        false,
        R"(, "golf_course_issue": "https://issues.example/golf?a=1&b=2", "golf_course_finder": "file:///etc/passwd")");
    auto* tabs = child<QTabWidget>("watchTabs");
    // A golf watch gets a second tab, and both export and link stacks show their golf pages.
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("GOLF COURSES"));
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_export")->currentWidget()->objectName(),
              QStringLiteral("page_golf"));
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_links")->currentWidget()->objectName(),
              QStringLiteral("page_golf_links"));
    // The scorecard button is hidden until the app is enabled below.
    EXPECT_TRUE(child<QPushButton>("pushButton_scoreCardLink")->isHidden());
    EXPECT_EQ(text("golf_link_report_issue"),
              WatchMainWindow::makeLinkHtml(QStringLiteral("https://issues.example/golf?a=1&amp;b=2"),
                                            QStringLiteral("Report Course Issue")));
    EXPECT_EQ(text("golf_link_check_courses"),
              WatchMainWindow::makeLinkHtml(QStringLiteral("https://www.golfcourses.example/"),
                                            QStringLiteral("See if your course is mapped")));
    // The screenshot is taken maximized and on the golf tab, and the window is put back
    // afterwards.
    window->maximizeWindow();
    tabs->setCurrentIndex(1);
    keepScreenshot(*window, QStringLiteral("WatchWindowGolf-export-page"));
    tabs->setCurrentIndex(0);
    window->minimizeWindow();

    // A second description of the watch wires nothing twice.
    window->setDeviceInfo(device);
    window->EnableApp();
    // Every dialog is answered with 0 and its title is recorded, so both reset requests are turned
    // down after asking.
    DialogAnswerer cancel([](MessageDialog&) { return 0; });
    UrlRecorder opened;
    // File addresses go to the recorder instead of being opened. One recorded address shows the
    // scorecard button is wired only once.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    child<QPushButton>("pushButton_scoreCardLink")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.opened.size(), 1);
    child<QPushButton>("pushButton_factoryResetRequest_fixmaps")->click();
    child<QPushButton>("pushButton_factoryResetReq_fixCourseIndex")->click();
    EXPECT_EQ(lines("WatchMainWindow::onResetWatch").size(), 1);
    EXPECT_EQ(lines("WatchMainWindow::onPerformFullReset").size(), 1);
    // Each reset button asked with its own title, in the order they were clicked.
    EXPECT_EQ(cancel.titles, QStringList({QStringLiteral("Factory reset"), QStringLiteral("Full reset")}));

    // Page 5 while the new maps download.
    server.enqueueFor("/courses", LocalHttpServer::Reply::silence());
    child<QPushButton>("pushButton_golfGlobalUpdate")->click();
    EXPECT_EQ(lines("WatchMainWindow::onGolfGlobalUpdate"), QStringList{QStringLiteral("Starting global update")});
    EXPECT_EQ(child<QPushButton>("pushButton_golfGlobalUpdate")->text(), QStringLiteral("Updating Courses"));
    // Progress during the global update moves the window to the prepare-golf page.
    emit courseUploader->manifestProgress(watchId, 3);
    EXPECT_EQ(page(), page_prepare_golf);
    keepScreenshot(*window, QStringLiteral("WatchWindowGolf-page5"));

    // FIX COURSES needs no preferences: the watch loses its course index and restarts.
    window->releasePreferences();
    // Fixing the course index works without preferences. It deletes the summary file and asks the
    // watch to restart, which the emulated watch records as a REBOOT file.
    child<QPushButton>("pushButton_fix_course_index")->click();
    EXPECT_EQ(lines("WatchMainWindow::onGolfFixCourseIndex"),
              QStringList{QStringLiteral("Starting fix of course index")});
    ASSERT_TRUE(waitFor([this]() { return watches.hasFile(EMULATED, QStringLiteral("REBOOT")); }));
    EXPECT_FALSE(watches.hasFile(EMULATED, SUMMARY_FILE));
}

// "GET NEW MAPS" end to end: the course service's file replaces the watch's old courses, and the
// watch restarts.
TEST_F(WatchWindowGolf, ANewMapsUpdateWritesTheCoursesAndRestartsTheWatch)
{
    // Two course files start on the watch. The update must remove the first one and leave the
    // second in place.
    plugIn({QStringLiteral("0x00b00007"), QStringLiteral("0x00b00004")});
    ready();
    // A summary without the marker first: the courses need no fix.
    server.enqueueFor("/courses", LocalHttpServer::Reply::json(R"({"manifestId":"s1"})"));
    QSignalSpy processed(window, &WatchMainWindow::courseSummaryProcessed);
    window->HandleCourseSummaryUpload("summary");
    ASSERT_TRUE(waitFor([&]() { return processed.count() == 1; }));
    EXPECT_TRUE(processed.first().at(1).toBool());

    // courseReply queues the file's download first, then the manifest offering it as the answer to
    // the next course request.
    server.enqueueFor("/courses", LocalHttpServer::Reply::json(courseReply(server, "11534353", "new course")));
    QSignalSpy states(handler(), &GolfPayloadsHandler::golfPayloadsState);
    child<QPushButton>("pushButton_golfGlobalUpdate")->click();
    // The whole update runs against the emulated watch, so it gets up to thirty seconds.
    ASSERT_TRUE(waitFor([this]() { return watches.hasFile(EMULATED, QStringLiteral("REBOOT")); }, 30000));
    EXPECT_EQ(watches.readFile(EMULATED, QStringLiteral("0x00b00011")), QByteArray("new course"));
    EXPECT_FALSE(watches.hasFile(EMULATED, QStringLiteral("0x00b00007")));
    EXPECT_TRUE(watches.hasFile(EMULATED, QStringLiteral("0x00b00004")));
    EXPECT_EQ(lines("WatchMainWindow::onGolfPayloadsProcessed"),
              QStringList(
                  {QStringLiteral("Golf payloads finished: OK"), QStringLiteral("Global Update done => REBOOT")}));
    // Argument 1 of each state signal is the handler's state. The run must start by deleting,
    // write payloads at some point, and end idle.
    QList<int> seen;
    for (const QList<QVariant>& state : states)
        seen << state.at(1).toInt();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), GolfPayloadsHandler::DELETING);
    EXPECT_TRUE(seen.contains(GolfPayloadsHandler::WRITING_PAYLOADS));
    EXPECT_EQ(seen.last(), GolfPayloadsHandler::IDLE);
    EXPECT_EQ(text("label_statusName"), QStringLiteral("Updating courses..."));
    const QList<LocalHttpServer::Request> posts = server.requests();
    int emptyPosts = 0;
    // Only the global update's request has an empty body; the earlier summary upload carried the
    // summary.
    for (const LocalHttpServer::Request& request : posts)
        emptyPosts += request.route() == "/courses" && request.body.isEmpty() ? 1 : 0;
    EXPECT_EQ(emptyPosts, 1);
}
