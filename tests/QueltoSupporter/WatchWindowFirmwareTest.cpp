// The window's firmware work (the check's decisions, the update and its results, the Bluetooth-only
// update written to an emulated watch, the firmware dialogs), its error reports, and the factory
// reset, format and reboot, with the checker's and updater's signals emitted by the tests; and,
// with the real checker, what waits while the firmware service is silent.
#include "Screenshots.h"
#include "WatchRebootSlot.h"
#include "WatchWindowOnEmulatedWatch.h"
#include "WatchWindowStandIns.h"

#include "Ostrel/MusicManager.h"
#include "TarrowCore/ErrorReportTranslation.h"
#include "TarrowCore/ErrorReportTypeInfo.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/UpdateResult.h"

#include <QLabel>
#include <QPushButton>
#include <QSemaphore>

namespace
{
using FirmwareInfo = FirmwareChecker::FirmwareUpdateInfo;

// Builds a check result for the watch at version 4.5.6; the latest version differs only when an
// update is offered, so firmwareInfo(true, false) gives 4.5.6 on both sides, which the
// Bluetooth-only test relies on when it compares versions.
FirmwareInfo firmwareInfo(bool aConfigRead, bool aUpdate, const QStringList& aUrls = {})
{
    FirmwareInfo info;
    info.configRead = aConfigRead;
    info.updateAvailable = aUpdate;
    info.watchVersion = QStringLiteral("4.5.6");
    info.latestVersion = aUpdate ? QStringLiteral("4.6.0") : QStringLiteral("4.5.6");
    info.firmwareUrls = aUrls;
    return info;
}

// Each test starts on a plugged-in emulated watch, with a local server that plays the firmware and
// partner services. The network request defaults are captured when the fixture is built, before
// SetUp, so TearDown can restore whatever a test changed.
class WatchWindowFirmware : public WatchWindowOnEmulatedWatch
{
protected:
    // The base SetUp runs first, because plugIn needs the emulated watch it prepares.
    void SetUp() override
    {
        WatchWindowOnEmulatedWatch::SetUp();
        plugIn();
        ASSERT_TRUE(partner.start());
        // Firmware downloads that never end keep the updater busy while a test plays its answers.
        partner.setDefaultReply(LocalHttpServer::Reply::silence());
    }

    // Restores the request defaults before the base teardown, so later tests download with the
    // usual retries and timeout.
    void TearDown() override
    {
        INetworkRequest::setRetryCountDefault(retries);
        INetworkRequest::setTimeoutSecsDefault(timeout);
        WatchWindowOnEmulatedWatch::TearDown();
    }

    // Configures the window with the joined preferences plus any extra configuration text. Because
    // the configuration names no firmware document, the window's own check ends on its own, and
    // the test waits for that before it emits results of its own.
    WatchWindowProbe ready(const QByteArray& aMoreServices = QByteArray())
    {
        EXPECT_TRUE(configureFor("1", joinedPreferences(defaultUrl()), aMoreServices));
        // The window's own check has answered (the configuration names no firmware).
        EXPECT_TRUE(waitFor([this]() { return !checker()->isChecking(); }));
        return WatchWindowProbe(window);
    }

    // Both are found among the window's children, so they are the instances the window connected
    // to, and emitting their signals drives the window's slots.
    FirmwareChecker* checker() const { return window->findChild<FirmwareChecker*>(); }
    FirmwareUpdater* updater() const { return window->findChild<FirmwareUpdater*>(); }
    QStringList lines(const char* aWhere) const { return log.texts(QLatin1String(aWhere)); }

    LocalHttpServer partner;
    // Initialized at construction, these hold the defaults as they were before the test, for
    // TearDown.
    const int retries = INetworkRequest::getRetryCountDefault();
    const int timeout = INetworkRequest::getTimeoutSecsDefault();
};

// One row of the firmware check table. page is set before the result arrives; force lists the
// force commands given to useSettings; pageAfter is -1 when the page is not checked; recoveryLine
// is the single "Recovery =>" line expected, if any.
struct Check
{
    const char* name;
    int page;
    bool configRead;
    bool update;
    bool recovery;
    QStringList force;
    const char* line;      // logged by the decision
    int pageAfter;
    const char* recoveryLine;  // null: the recovery step does nothing
};

// For example, "recovery resets first" has no update, recovery on and both force commands. It
// expects the plain availability line, the page to move to transferring, and "Recovery => RESET"
// as its only recovery line.
const Check CHECKS[] = {
    {"golf update waits", page_prepare_golf, true, true, true, {"RESET-WATCH"}, "Firmware info available => Check payloads",
     -1, nullptr},
    {"check failed", page_ready, false, false, true, {"UPDATE-WATCH"}, "Firmware problem => Ignore until try reset",
     page_ready, nullptr},
    {"charging", page_ready, true, true, false, {}, "Watch charging => offer update", page_criticalUpdate, nullptr},
    {"charging too", page_ready_2, true, true, false, {}, "Watch charging => offer update", page_criticalUpdate, nullptr},
    {"transferring", page_transferring, true, true, false, {}, "Watch not charging => wait", page_transferring, nullptr},
    {"recovery resets first", page_recovery, true, false, true, {"RESET-WATCH", "UPDATE-WATCH"}, "Firmware 4.5.6 available ",
     page_transferring, "Recovery => RESET"},
    {"recovery reinstalls", page_recovery, true, true, true, {"UPDATE-WATCH"}, "Watch not charging => wait",
     page_transferring, "Recovery => UPDATE"},
};
}

// Each row gets a fresh window from ready() and closes it at the end, so no decision carries over
// between rows.
TEST_F(WatchWindowFirmware, CheckResultsDecideWhatHappens)
{
    for (const Check& check : CHECKS)
    {
        SCOPED_TRACE(check.name);
        useSettings(check.force);
        WatchWindowProbe probe = ready();
        probe.setRecovery(check.recovery);
        window->setPage(check.page);
        // Another watch's result is not even kept.
        emit checker()->firmwareCheck(SessionID(L"MUID-OTHER"), firmwareInfo(true, true));
        EXPECT_FALSE(probe.firmwareInfo().updateAvailable);

        // Counts the decision lines logged so far, so mid(seen) compares only what this row's
        // result produced.
        const int seen = lines("WatchMainWindow::onCheckedFirmware").size();
        FirmwareInfo info = firmwareInfo(check.configRead, check.update, {partner.url(QStringLiteral("/fw/0x00810000"))});
        emit checker()->firmwareCheck(watchId, info);
        const QStringList decided = lines("WatchMainWindow::onCheckedFirmware").mid(seen);
        EXPECT_EQ(probe.firmwareInfo().configRead, check.configRead);
        EXPECT_TRUE(decided.contains(QLatin1String(check.line))) << decided.join('\n').toStdString();
        if (check.pageAfter >= 0)
        {
            EXPECT_EQ(page(), check.pageAfter);
        }
        // Compares whole lists, so a row expects exactly one recovery line or none at all.
        EXPECT_EQ(decided.filter(QStringLiteral("Recovery =>")),
                  check.recoveryLine ? QStringList{QLatin1String(check.recoveryLine)} : QStringList());
        closeWindow();
    }
    // The force commands stay.
    EXPECT_TRUE(SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")));
}

TEST_F(WatchWindowFirmware, WhileTheFirmwareServiceIsSilentGolfFilesWaitAndNoUpdateStarts)
{
    // The window's own check goes to a firmware service that never answers.
    const QString document = partner.url(QStringLiteral("/fw/firmware.xml"));
    // The firmware entry points the checker at the partner server, whose default reply is silence,
    // so the request stays open for the rest of the test.
    ASSERT_TRUE(configureFor("1", joinedPreferences(defaultUrl()), R"(, "firmware": ")" + document.toUtf8() + '"'));
    ASSERT_TRUE(partner.waitForRequests(1, 10000));
    EXPECT_EQ(partner.requests().first().path, QByteArray("/fw/firmware.xml"));
    // A check still pending is what makes the window hold payloads and refuse the update below.
    ASSERT_TRUE(checker()->isChecking());

    WatchWindowProbe probe(window);
    probe.addGolfMapFile();
    window->setToExportingMode();
    EXPECT_EQ(page(), page_prepare_golf);
    // Also pins the numeric value of the golf preparation page.
    EXPECT_EQ(page(), 5);
    EXPECT_EQ(lines("WatchMainWindow::setToExportingMode").last(),
              QStringLiteral("Dont process payloads. Waiting to check firmware update"));
    EXPECT_TRUE(lines("GolfPayloadsHandler::onGolfPayloads").isEmpty());

    // Asking for the update while the check is pending only logs. The single request on the server
    // shows that no firmware was fetched.
    window->onPerformWatchUpdate();
    EXPECT_EQ(lines("WatchMainWindow::onPerformWatchUpdate").last(),
              QStringLiteral("Still checking for firmware info"));
    EXPECT_FALSE(updater()->isUpdating());
    EXPECT_EQ(page(), page_prepare_golf);
    EXPECT_TRUE(checker()->isChecking());
    EXPECT_EQ(partner.requests().size(), 1);  // nothing downloaded
}

TEST_F(WatchWindowFirmware, TheBluetoothOnlyUpdateIsDownloadedAndWrittenOnce)
{
    WatchWindowProbe probe = ready();
    // Exactly one reply is queued, the Bluetooth file itself; any later request gets the default
    // silence.
    partner.enqueue(LocalHttpServer::Reply::ok("BLUETOOTH-FIRMWARE", "application/octet-stream"));
    FirmwareInfo info = firmwareInfo(true, false);
    // The watch is current (4.5.6 on both sides) but needs its Bluetooth part, so the window
    // downloads bleUrl and writes it under the id at the end of that URL.
    info.bleUpdateRequired = true;
    info.bleUrl = partner.url(QStringLiteral("/ble/0x00000012"));
    // Counts every file the session writes, including writes the window did not ask for.
    QSignalSpy wrote(relay, &TetherSignalRelay::sessionWroteFile);
    emit checker()->firmwareCheck(watchId, info);
    ASSERT_TRUE(waitFor([&]() { return log.contains(QStringLiteral("WatchMainWindow::onWrittenBleUpdate"), QStringLiteral("Update written")); }));
    EXPECT_EQ(watches.readFile(EMULATED, QStringLiteral("0x00000012")), QByteArray("BLUETOOTH-FIRMWARE"));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onDownloadBleUpdateReply"), QStringLiteral("Download of %1").arg(info.bleUrl)));
    // Only while the write is pending does the window listen to the watch's writes.
    tether->onWriteFile(watchId, QStringLiteral("0x00000012"), "again");
    ASSERT_TRUE(waitFor([&]() { return wrote.count() == 2; }));
    EXPECT_EQ(lines("WatchMainWindow::onWrittenBleUpdate").size(), 1);
    EXPECT_EQ(partner.requests().size(), 1);

    // A newer firmware carries the Bluetooth file itself; a version that differs waits for it.
    info.updateAvailable = true;
    // With an update on offer the firmware carries the Bluetooth file, and with 4.6.0 against
    // 4.5.6 the window waits. Neither result adds a request.
    emit checker()->firmwareCheck(watchId, info);
    info.updateAvailable = false;
    info.latestVersion = QStringLiteral("4.6.0");
    emit checker()->firmwareCheck(watchId, info);
    QTest::qWait(200);
    EXPECT_EQ(partner.requests().size(), 1);

    // A download that times out writes nothing.
    INetworkRequest::setRetryCountDefault(0);
    INetworkRequest::setTimeoutSecsDefault(1);
    partner.setDefaultReply(LocalHttpServer::Reply::silence());
    // Equal versions again, so a download starts. It times out, and the write count stays at 2.
    info.latestVersion = info.watchVersion;
    emit checker()->firmwareCheck(watchId, info);
    ASSERT_TRUE(waitFor([&]() { return log.contains(QStringLiteral("WatchMainWindow::onDownloadBleUpdateReply"), QStringLiteral("TIMEOUT download")); }));
    EXPECT_EQ(wrote.count(), 2);
    (void)probe;
}

TEST_F(WatchWindowFirmware, AnUpdateStartsAndItsResultDecidesThePage)
{
    // The release notes address in the configuration is what the window asks to show when the
    // update starts.
    WatchWindowProbe probe = ready(R"(, "release_notes": "https://notes.example/watch")");
    QSignalSpy updating(window, &WatchMainWindow::updatingWatchFirmware);
    QSignalSpy pages(window, &WatchMainWindow::showWebPage);
    FirmwareInfo info = firmwareInfo(true, true, {partner.url(QStringLiteral("/fw/0x00810000"))});
    // A critical update arriving on the ready page moves the window to the critical update page.
    info.isCritical = true;
    window->setPage(page_ready);
    emit checker()->firmwareCheck(watchId, info);
    ASSERT_EQ(page(), page_criticalUpdate);
    keepScreenshot(*window, QStringLiteral("watch-window-page-critical-update"));
    // Set before the click so the test can see the update take the flag down.
    probe.setFactoryReset(true);

    // The button starts the update: transferring page, UPDATING mode, one updatingWatchFirmware
    // signal and the release notes page.
    window->findChild<QPushButton*>(QStringLiteral("pushButton_update1"))->click();
    EXPECT_EQ(page(), page_transferring);
    EXPECT_EQ(child<QLabel>("label_statusName")->text(), QStringLiteral("Transferring"));
    EXPECT_EQ(window->mode(), UPDATING);
    EXPECT_EQ(updating.count(), 1);
    EXPECT_EQ(pages.value(0).value(0).toString(), QStringLiteral("https://notes.example/watch"));
    EXPECT_FALSE(probe.factoryReset());

    // Expected handling of one updater result; a mode or page of -1 is not checked.
    struct Outcome
    {
        int result;
        bool golf;
        int mode;
        int page;
        const char* line;
    };
    const Outcome outcomes[] = {
        {UpdateResult::WATCH_ERROR, false, TIMEDOUT, page_watchError, "Failed to update firmware!!"},
        {UpdateResult::NETWORK_ERROR, false, PROBLEM, page_networkIssue, "Failed to update firmware!!"},
        {UpdateResult::OTHER_ERROR, false, PROBLEM, page_stridelyIssue, "Failed to update firmware!!"},
        {UpdateResult::OK, true, -1, -1, "Waiting for payloads before update"},
        {UpdateResult::OK, false, -1, -1, "Firmware updated => REBOOT"},
    };
    for (const Outcome& outcome : outcomes)
    {
        SCOPED_TRACE(outcome.result);
        // Each row puts the mode and golf flag back, since the previous row's result changed them.
        probe.setMode(UPDATING);
        probe.setGolfUpdate(outcome.golf);
        const int reboots = lines("WatchMainWindow::onRebootWatch").size();
        // The other session's result comes first. The last logged line must still be the one for
        // this watch's result.
        emit updater()->firmwareUpdated(SessionID(L"MUID-OTHER"), outcome.result);
        emit updater()->firmwareUpdated(watchId, outcome.result);
        EXPECT_EQ(lines("WatchMainWindow::onFirmwareUpdated").last(), QLatin1String(outcome.line));
        if (outcome.mode >= 0)
        {
            EXPECT_EQ(window->mode(), outcome.mode);
        }
        if (outcome.page >= 0)
        {
            EXPECT_EQ(page(), outcome.page);
        }
        if (outcome.page == page_stridelyIssue)
            keepScreenshot(*window, QStringLiteral("watch-window-page-stridely-issue"));
        if (outcome.page == page_watchError)
            keepScreenshot(*window, QStringLiteral("watch-window-page-watch-error"));
        // A reboot is expected only for a row whose line starts with 'F' and whose result is 0.
        // The failure rows also start with 'F', so the result test separates them, and the golf
        // row's "Waiting" line never counts.
        EXPECT_EQ(lines("WatchMainWindow::onRebootWatch").size(), reboots + (outcome.line[0] == 'F' && outcome.result == 0 ? 1 : 0));
    }
}

TEST_F(WatchWindowFirmware, WithoutFirmwareInformationTheDialogNamesTheLastFirmwareError)
{
    WatchWindowProbe probe = ready();
    // ready() names no firmware document, so the check leaves configRead false.
    ASSERT_FALSE(probe.firmwareInfo().configRead);
    {
        // Answers 1 to each dialog in this block; the answerer ends with the block.
        DialogAnswerer answerer([](MessageDialog&) { return 1; });
        probe.setFactoryReset(true);
        // Without firmware information the update request shows error 29. Error 31 is then the
        // last error, and the deregistration dialog shows it with its added sentence. Neither
        // dialog leaves the factory reset flag set or an update running.
        window->onPerformWatchUpdate();
        window->onErrorReport(31, QStringLiteral("timed out"));
        EXPECT_TRUE(window->showDeregistrationFirmwareErrorDialog());
        EXPECT_EQ(answerer.titles, (QStringList{"Firmware Problem", "Firmware Problem"}));
        EXPECT_EQ(answerer.messages.value(0), ErrorReportTranslation::get(29));
        EXPECT_EQ(answerer.messages.value(1),
                  ErrorReportTranslation::get(31) + QStringLiteral(" We'll de-register your watch, but keep the settings."));
        EXPECT_FALSE(probe.factoryReset());
        EXPECT_FALSE(updater()->isUpdating());
        EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::showFirmwareErrorDialog"), QStringLiteral("Firmware not available: 29")));
    }
    // The watch is unplugged while the dialog is open.
    QPointer<WatchMainWindow> gone(window);
    // Deletes the window while its dialog is open and returns -1. The dialog call must then report
    // false without touching the window again.
    DialogAnswerer closer([&](MessageDialog&) {
        delete window;
        window = nullptr;
        return -1;
    });
    EXPECT_FALSE(gone->showFirmwareErrorDialog());
    EXPECT_TRUE(gone.isNull());
    // Closing the window this way also ends the exporter thread.
    EXPECT_TRUE(waitFor([this]() { return exporterThread.isNull(); }));
}

namespace
{
// One error report row: type is what is reported, adjusted the type the window is expected to turn
// it into, and page the page it should end on.
struct Report
{
    const char* name;
    int type;
    bool golf;
    bool authentication;
    bool timedOut;
    int adjusted;
    int page;  // -1: stays; CONFIG_PAGE: one of the configuration problem pages
};

// A second marker beside -1: the page must be one of the configuration problem pages, from
// page_configIssue to page_configUnavailable.
const int CONFIG_PAGE = -2;

// For example, type 18 on a golf watch becomes 21 and the course index page, while on a plain
// watch it stays 18 and the page stays. A refused sign-in turns 18, 11 and 15 into 97, 94 and 96.
const Report REPORTS[] = {
    {"golf exchange error", 18, true, false, false, 21, page_fix_course_index},
    {"exchange error", 18, false, false, false, 18, -1},
    {"golf sign-in refused", 18, true, true, false, 97, page_stridelyIssue},
    {"settings sign-in refused", 11, false, true, false, 94, page_stridelyIssue},
    {"joining sign-in refused", 15, false, true, false, 96, -1},
    {"settings not read", 11, false, false, false, 11, -1},
    {"configuration", 101, false, false, false, 101, CONFIG_PAGE},
    {"configuration unavailable", 111, false, false, false, 111, CONFIG_PAGE},
    {"firmware", 30, false, false, false, 30, -1},
    {"fatal while timed out", 21, false, false, true, 21, page_watchError},
};

// Details that carry an HTTP 401, which the rows marked authentication report.
QString authenticationFailure() { return QStringLiteral("Network error 204 (HTTP 401): sign-in refused"); }
}

TEST_F(WatchWindowFirmware, ErrorReportsAreAdjustedShownAndSent)
{
    for (const Report& report : REPORTS)
    {
        SCOPED_TRACE(report.name);
        PreferenceData preferences = joinedPreferences(defaultUrl());
        preferences.sendAnonymousData = true;
        ASSERT_TRUE(configureFor("1", preferences, R"(, "tarrow_error_info": "https://help.example/")"));
        WatchWindowProbe probe(window);
        // The watch model is what separates the golf rows from the others.
        probe.setDevice(deviceOf(report.golf ? GOLF_WATCH : PLAIN_WATCH));
        window->setPage(page_ready);
        // Only the last row marks the watch timed out, which sends fatal type 21 to the watch
        // error page.
        if (report.timedOut)
            window->setWatchTimedout();
        const int pageBefore = page();
        QSignalSpy anonymous(window, &WatchMainWindow::sendAnonymousData);
        const QString details = report.authentication ? authenticationFailure() : QStringLiteral("reply 500");
        window->onErrorReport(report.type, details);

        // The adjusted type's table entry decides the fatal wording and whether an anonymous
        // report goes out.
        const ErrorReportTypeInfo& info = errorReportTypeInfo(report.adjusted);
        const QString label = child<QLabel>("label_stridelyIssue")->text();
        const QString text = ErrorReportTranslation::get(report.adjusted);
        // The label's prefix is checked only where the type has a translation, e.g. "94: "
        // followed by the text for 94.
        if (!text.isEmpty())
        {
            EXPECT_TRUE(label.startsWith(QStringLiteral("%1: %2").arg(report.adjusted).arg(text))) << label.toStdString();
        }
        if (report.page == CONFIG_PAGE)
        {
            EXPECT_TRUE(page() >= page_configIssue && page() <= page_configUnavailable) << page();
        }
        else
        {
            EXPECT_EQ(page(), report.page >= 0 ? report.page : pageBefore);
        }
        EXPECT_TRUE(lines("WatchMainWindow::onErrorReport")
                        .contains(QStringLiteral("ERROR: %1 => %2").arg(report.adjusted).arg(info.fatal ? "FATAL" : "non-fatal")));
        // At most one anonymous report per error. Its id is fixed and its data is "adjusted:
        // details", e.g. "94: Network error 204 (HTTP 401): sign-in refused".
        ASSERT_EQ(anonymous.count(), info.sendAnonymous ? 1 : 0);
        if (info.sendAnonymous)
        {
            EXPECT_EQ(anonymous.first().at(0).toString(), QStringLiteral("0x00DDBA11"));
            EXPECT_EQ(anonymous.first().at(1).toByteArray(), QByteArray::number(report.adjusted) + ": " + details.toUtf8());
        }
        // Only type 30 is kept as the last firmware error; every other row leaves it at 0.
        EXPECT_EQ(probe.lastFirmwareErrorType(), report.adjusted == 30 ? 30 : 0);
        if (report.page == page_stridelyIssue && report.type == 11)
            keepScreenshot(*window, QStringLiteral("watch-window-page-stridely-issue-report"));
        closeWindow();
    }
}

TEST_F(WatchWindowFirmware, AnonymousUploadFailuresStopAnonymousReportsForGood)
{
    PreferenceData preferences = joinedPreferences(defaultUrl());
    preferences.sendAnonymousData = true;
    ASSERT_TRUE(configureFor("1", preferences));
    WatchWindowProbe probe(window);
    QSignalSpy anonymous(window, &WatchMainWindow::sendAnonymousData);
    // Type 29 is reported while anonymous reports are still on.
    window->onErrorReport(29, QStringLiteral("first"));
    EXPECT_EQ(anonymous.count(), 1);
    // After type 41, no later report is sent, and the type 35 report does not replace 29 as the
    // last firmware error.
    window->onErrorReport(41, QStringLiteral("anonymous upload failed"));
    window->onErrorReport(29, QStringLiteral("second"));
    window->onErrorReport(35, QStringLiteral("not firmware"));
    EXPECT_EQ(anonymous.count(), 1);
    EXPECT_TRUE(probe.anonymousReportsStopped());
    EXPECT_EQ(probe.lastFirmwareErrorType(), 29);
}

namespace
{
// Which of the three reset entry points a row uses.
enum ResetKind { WatchTab, InternalVolume, Recovery };

struct ResetRequest
{
    const char* name;
    unsigned product;
    ResetKind request;
    const char* title;
    const char* textStart;
};

// Calls the slot that matches the kind; each one shows its confirmation dialog before doing
// anything.
void ask(WatchMainWindow& aWindow, ResetKind aKind)
{
    switch (aKind)
    {
    case WatchTab: aWindow.onResetWatch(); break;
    case InternalVolume: aWindow.onFormatInternalVolume(); break;
    case Recovery: aWindow.onPerformFullReset(); break;
    }
}

// Only the start of each message is compared. A golf watch gets this text from all three entry
// points.
const char* const G1 = "Important: A factory reset removes all golf courses and settings from your watch and then reinstalls the software. To reinstall golf courses after a reset, connect your watch to your computer and follow the instructions to link it to a Stridely account.";
const char* const M = "This will remove all personal data and settings from your watch. Your playlists will stay where they are.";
const char* const D1 = "This will remove all personal data and settings from your watch. This action cannot be undone";
const char* const D2 = "This will remove all data from your watch and re-install the software. To keep your settings and preferences, cancel and choose update";

// The text follows both model and entry point: a music watch gets the playlist text from the watch
// tab and recovery but the plain text from the internal volume, and a plain watch's recovery text
// differs from its watch tab text.
const ResetRequest RESETS[] = {
    {"golf, watch tab", GOLF_WATCH, WatchTab, "Factory reset", G1},
    {"music, watch tab", MUSIC_WATCH, WatchTab, "Factory reset", M},
    {"plain, watch tab", PLAIN_WATCH, WatchTab, "Factory reset", D1},
    {"golf, internal volume", GOLF_WATCH, InternalVolume, "Factory reset", G1},
    {"music, internal volume", MUSIC_WATCH, InternalVolume, "Factory reset", D1},
    {"golf, recovery", GOLF_WATCH, Recovery, "Full reset", G1},
    {"music, recovery", MUSIC_WATCH, Recovery, "Full reset", M},
    {"plain, recovery", PLAIN_WATCH, Recovery, "Full reset", D2},
};
}

TEST_F(WatchWindowFirmware, ResetTextsFollowTheWatchModelAndCancelResetsNothing)
{
    WatchWindowProbe probe = ready();
    // A result with no update gives the window firmware information before the dialogs open.
    emit checker()->firmwareCheck(watchId, firmwareInfo(true, false));
    for (const ResetRequest& reset : RESETS)
    {
        SCOPED_TRACE(reset.name);
        probe.setDevice(deviceOf(reset.product));
        // Answering 0 cancels. Only the first dialog of the golf watch tab row is captured as a
        // screenshot.
        DialogAnswerer answerer([&](MessageDialog& aDialog) {
            if (answerer.titles.size() == 1 && reset.product == GOLF_WATCH && reset.request == WatchTab)
                keepScreenshot(aDialog, QStringLiteral("watch-window-reset-dialog"));
            return 0;
        });
        ask(*window, reset.request);
        ASSERT_EQ(answerer.titles.size(), 1);
        EXPECT_EQ(answerer.titles[0], QLatin1String(reset.title));
        EXPECT_TRUE(answerer.messages[0].startsWith(QLatin1String(reset.textStart))) << answerer.messages[0].toStdString();
        // Only a golf watch's recovery text ends by pointing to Update.
        EXPECT_EQ(answerer.messages[0].endsWith(QStringLiteral("select Cancel and then select Update instead.")),
                  reset.request == Recovery && reset.product == GOLF_WATCH);
        // A cancelled dialog leaves no reset pending and the preferences in place.
        EXPECT_FALSE(probe.factoryReset());
        EXPECT_TRUE(probe.hasPreferences());
    }
}

TEST_F(WatchWindowFirmware, AFactoryResetFormatsMarksGolfAndReinstallsWithBluetooth)
{
    WatchWindowProbe probe = ready();
    probe.setDevice(deviceOf(GOLF_WATCH));
    // The firmware URL is what the reinstall after the format will use.
    emit checker()->firmwareCheck(watchId, firmwareInfo(true, false, {partner.url(QStringLiteral("/fw/0x00810000"))}));
    QSignalSpy preserved(window, &WatchMainWindow::preserveConfigUrl);
    QSignalSpy updating(window, &WatchMainWindow::updatingWatchFirmware);
    QStringList watchEvents;
    // Records the session's format, write and delete events in the order they happen.
    QObject::connect(relay, &TetherSignalRelay::sessionFormatted, [&](const SessionID&) { watchEvents << "formatted"; });
    QObject::connect(relay, &TetherSignalRelay::sessionWroteFile, [&](const SessionID&, const QString& aId) { watchEvents << "wrote " + aId; });
    QObject::connect(relay, &TetherSignalRelay::sessionDeletedFile, [&](const SessionID&, const QString& aId) { watchEvents << "deleted " + aId; });

    // A format that nobody's reset asked for goes no further.
    emit tether->sessionFormatted(watchId);
    EXPECT_TRUE(waitFor([&]() { return watchEvents.contains(QStringLiteral("formatted")); }));
    EXPECT_TRUE(lines("WatchMainWindow::onPerformWatchUpdate").isEmpty());
    watchEvents.clear();

    // Answering 1 confirms the reset.
    DialogAnswerer answerer([](MessageDialog&) { return 1; });
    window->onResetWatch();
    ASSERT_EQ(answerer.titles.size(), 1);
    // Confirming marks the reset, drops the preferences and asks to keep the configuration
    // address.
    EXPECT_TRUE(probe.factoryReset());
    EXPECT_FALSE(probe.hasPreferences());
    ASSERT_EQ(preserved.count(), 1);
    EXPECT_EQ(preserved.first().at(1).toString(), defaultUrl());
    EXPECT_EQ(page(), page_transferring);
    EXPECT_EQ(child<QLabel>("label_statusName")->text(), QStringLiteral("Formatting"));
    EXPECT_EQ(updating.count(), 1);

    // The marker file holds the single byte 0x01.
    ASSERT_TRUE(waitFor([&]() { return watchEvents.contains(QStringLiteral("wrote 0x00f21111")); }));
    EXPECT_EQ(watches.readFile(EMULATED, QStringLiteral("0x00f21111")), QByteArray(1, '\x01'));
    // The marker is the first thing written after the format, before the reinstall touches the watch.
    EXPECT_EQ(watchEvents.mid(0, 2), (QStringList{"formatted", "wrote 0x00f21111"})) << watchEvents.join(',').toStdString();
    // The reinstall started with the Bluetooth file's clearing id and took the flag down.
    EXPECT_TRUE(lines("WatchMainWindow::onPerformWatchUpdate").contains(QString()));
    EXPECT_FALSE(probe.factoryReset());
    // One updatingWatchFirmware signal came with the format and a second with the reinstall.
    EXPECT_EQ(updating.count(), 2);
}

TEST_F(WatchWindowFirmware, TheRecoveryReinstallPassesNoBluetoothClear)
{
    WatchWindowProbe probe = ready();
    probe.setRecovery(true);
    emit checker()->firmwareCheck(watchId, firmwareInfo(true, false, {partner.url(QStringLiteral("/fw/0x00810000"))}));
    // The second update button starts the forced reset, which logs one empty line and passes no
    // Bluetooth clear to the updater.
    window->findChild<QPushButton*>(QStringLiteral("pushButton_update2"))->click();
    EXPECT_EQ(lines("WatchMainWindow::onPerformForcedReset"), QStringList{QString()});
    EXPECT_EQ(page(), page_transferring);
    EXPECT_FALSE(log.contains(QStringLiteral("FirmwareUpdater::startUpdate"), QStringLiteral("Clear BT memory")));
    // The watch name label is hidden once the reinstall starts.
    EXPECT_TRUE(child<QLabel>("label_watchName")->isHidden());
}

TEST_F(WatchWindowFirmware, AMusicWatchRebootsOnlyAfterItsStorageIsEjected)
{
    WatchWindowProbe probe = ready();
    // The session manager logs each request it takes.
    const auto rebootsAsked = [this]() { return log.texts(QStringLiteral("Tether::onReboot")).size(); };

    // The music manager is busy: the reboot waits for its eject.
    probe.setDevice(deviceOf(MUSIC_WATCH));
    // The eject can only wait on a music manager whose thread is running.
    probe.startMusicThread();
    ASSERT_TRUE(waitFor([&]() { return probe.musicThreadRunning(); }));
    // The semaphore starts at zero, so the queued acquire blocks the music manager's thread until
    // the test releases it.
    QSemaphore busy;
    QMetaObject::invokeMethod(window->musicManager(), [&busy]() { busy.acquire(); }, Qt::QueuedConnection);
    // The reboot waits in a WatchRebootSlot child while the eject cannot run; the 300 ms pause
    // shows that no reboot request reached the session.
    window->onRebootWatch();
    QTest::qWait(300);
    EXPECT_EQ(rebootsAsked(), 0);
    EXPECT_EQ(window->findChildren<WatchRebootSlot*>().size(), 1);
    // Releasing lets the eject run. The reboot follows, and the slot removes itself.
    busy.release();
    ASSERT_TRUE(waitFor([&]() { return rebootsAsked() > 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("MusicManager::onEjectStorage"), QString()));
    EXPECT_TRUE(waitFor([&]() { return window->findChildren<WatchRebootSlot*>().isEmpty(); }));
}

TEST_F(WatchWindowFirmware, AWatchWithoutRunningMusicRebootsAtOnce)
{
    WatchWindowProbe probe = ready();
    probe.setDevice(deviceOf(MUSIC_WATCH));  // its music manager's thread never started
    // The session manager logs each request it takes.
    const auto rebootsAsked = [this]() { return log.texts(QStringLiteral("Tether::onReboot")).size(); };
    // With no music thread running there is nothing to eject, so the reboot is asked for at once
    // and the eject is never logged.
    window->onRebootWatch();
    ASSERT_TRUE(waitFor([&]() { return rebootsAsked() > 0; }));
    EXPECT_TRUE(waitFor([&]() { return window->findChildren<WatchRebootSlot*>().isEmpty(); }));
    EXPECT_FALSE(log.contains(QStringLiteral("MusicManager::onEjectStorage"), QString()));
}
