// The status pages and modes: the page switch with the restart rule, the problem and time-out
// setters and their refusals, the configuration problem pages, charging with the force commands
// of the settings file, the rules after a transfer, the spinner and screenshots of the pages.
#include "Screenshots.h"
#include "WatchWindowFixture.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <memory>

namespace
{
using WatchWindowModes = WatchWindowOnServer;

// Pages on which the window reports itself as not idle and on which a required restart is held
// back; every other page up to page_stridelyNotRegistered counts as idle in these tests.
const int BUSY_PAGES[] = {page_null, page_getting_config, page_transferring, page_prepare_golf, page_rebooting};

bool isBusy(int aPage)
{
    return std::find(std::begin(BUSY_PAGES), std::end(BUSY_PAGES), aPage) != std::end(BUSY_PAGES);
}

// The log keeps growing over a test, so callers compare this count before and after a step rather
// than using its absolute value.
int reboots(const LogCapture& aLog) { return aLog.texts(QStringLiteral("WatchMainWindow::onRebootWatch")).size(); }

// Converting both pixmaps to images compares their pixels and format, so the check holds whichever
// pixmap object the label keeps.
bool showsPicture(const QLabel* aLabel, const QString& aResource)
{
    return aLabel->pixmap(Qt::ReturnByValue).toImage() == QPixmap(aResource).toImage();
}

QString spinnerFrame(int aNumber)
{
    // The number goes after a fixed "0", so frames 1 to 8 give two-digit file names; a number of
    // 10 or more would not.
    return QStringLiteral(":/watchIcon/resources/watchIconL/WatchICO_TRANSFER_0%1.png").arg(aNumber);
}
}

TEST_F(WatchWindowModes, PagesAndTheRestartRule)
{
    makeWindow();
    QSignalSpy states(window, &WatchMainWindow::WatchWindowState);
    // Every page from 0 up to page_stridelyNotRegistered is visited, so the idle rule is checked
    // for each one.
    for (int p = 0; p <= page_stridelyNotRegistered; ++p)
    {
        window->setPage(p);
        EXPECT_EQ(window->isIdle(), !isBusy(p)) << p;
    }
    // One signal per switch, so the expected 23 is the number of pages in the loop; adding a page
    // to the numbering changes it.
    EXPECT_EQ(states.count(), 23);  // without the restart rule every switch shows its page

    // On a busy page the restart waits for the next idle page, which it then replaces, each time.
    window->setPage(page_transferring);
    // Counted after entering the busy page, so only restarts caused by SetRestartRequired are
    // compared.
    const int before = reboots(log);
    // On page_transferring the restart is held back: no reboot is logged yet.
    window->SetRestartRequired();
    EXPECT_EQ(reboots(log), before);
    for (int p = 0; p <= page_stridelyNotRegistered; ++p)
    {
        SCOPED_TRACE(p);
        // Snapshots taken before each switch, so each branch below can check the change caused by
        // one setPage call.
        const int shown = page();
        const int emitted = states.count();
        const int rebooted = reboots(log);
        window->setPage(p);
        // setPage logs the requested page even when an idle page is swallowed by the restart, so
        // the log shows every request.
        EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::setPage")).endsWith(QStringLiteral("Page=%1").arg(p)));
        if (isBusy(p))
        {
            // A busy page is still shown and reported, and does not use up the pending restart.
            EXPECT_EQ(page(), p);
            EXPECT_EQ(states.count(), emitted + 1);
            EXPECT_EQ(reboots(log), rebooted);
        }
        else
        {
            // An idle page is neither shown nor reported; a reboot is logged instead. The rule
            // stays armed, so the next idle page reboots again.
            EXPECT_EQ(page(), shown);
            EXPECT_EQ(states.count(), emitted);
            EXPECT_EQ(reboots(log), rebooted + 1);
        }
    }
    closeWindow();

    // On an idle page the restart is at once.
    makeWindow();
    window->setPage(page_ready_2);
    const int idleBefore = reboots(log);
    window->SetRestartRequired();
    EXPECT_EQ(reboots(log), idleBefore + 1);
    // On the immediate path SetRestartRequired's last log line has empty text.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::SetRestartRequired")).last(), QString());
}

// The state signal follows every page the window shows, in order, with the window's watch.
TEST_F(WatchWindowModes, TheStateSignalFollowsEveryPage)
{
    makeWindow();
    QSignalSpy states(window, &WatchMainWindow::WatchWindowState);
    window->WaitingOnConfig();
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    window->setToExportingMode();
    window->setToNetworkProblemMode(QStringLiteral("offline"));
    window->setWatchTimedout();
    // A stridely problem while timed out is refused and adds no entry to the expected list below.
    window->setToStridelyProblemMode();  // refused
    // Charging is accepted after the time-out and shows page_ready here.
    window->setToChargingMode();
    QList<int> pages;
    for (const QList<QVariant>& state : states)
    {
        // Each signal carries the window's session as its first argument and the shown page as its
        // second.
        EXPECT_EQ(state.at(0).value<SessionID>(), WATCH);
        pages << state.at(1).toInt();
    }
    EXPECT_EQ(pages, QList<int>({page_getting_config, page_transferring, page_getting_config, page_transferring, page_ready,
                                 page_networkIssue, page_watchError, page_ready}));
}

TEST_F(WatchWindowModes, ProblemSettersAndTheirRefusalsWhileTimedOut)
{
    struct Case
    {
        // Log tag that the setter writes under; its lines are compared after the refused second
        // call.
        const char* where;
        std::function<void(WatchMainWindow*)> call;
        int page;
        bool tabEnabled;
        bool buttonsEnabled;
        // Whether the page lifts the maximum height to 480 or leaves it at the fixed minimum of
        // 189.
        bool fullHeight;
    };
    const Case cases[] = {
        {"WatchMainWindow::setToStridelyProblemMode", [](WatchMainWindow* w) { w->setToStridelyProblemMode(); }, page_stridelyIssue, true, true, true},
        {"WatchMainWindow::setToCourseIndexProblem", [](WatchMainWindow* w) { w->setToCourseIndexProblem(); }, page_fix_course_index, false, false, false},
        {"WatchMainWindow::setToNetworkProblemMode", [](WatchMainWindow* w) { w->setToNetworkProblemMode(QStringLiteral("no route")); }, page_networkIssue, true, true, true},
        {"WatchMainWindow::setToConfigProblemMode", [](WatchMainWindow* w) { w->setToConfigProblemMode(nullptr); }, page_configIssue, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        const QString where = QLatin1String(c.where);
        makeWindow();
        // A problem page fixed to the minimum is given its full height again.
        window->setFixedSize(window->minimumSize());
        c.call(window);
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(window->mode(), PROBLEM);
        EXPECT_EQ(child<QWidget>("tab0Container")->isEnabled(), c.tabEnabled);
        EXPECT_EQ(child<QWidget>("pushButton_expandCollapse")->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ(window->maximumHeight(), c.fullHeight ? 480 : 189);

        // Timing out replaces any problem page with page_watchError and disables the tab, whatever
        // the problem was.
        window->setWatchTimedout();
        EXPECT_EQ(page(), page_watchError);
        EXPECT_EQ(window->mode(), TIMEDOUT);
        EXPECT_TRUE(log.texts(QStringLiteral(" WatchMainWindow::setWatchTimedout")).endsWith(QString()));
        EXPECT_FALSE(child<QWidget>("tab0Container")->isEnabled());
        // Counted here, so that only the lines of the refused second call are compared.
        const int lines = log.texts(where).size();
        c.call(window);
        EXPECT_EQ(page(), page_watchError);
        EXPECT_EQ(window->mode(), TIMEDOUT);
        QStringList expected;
        // Only the network setter logs its reason; it does so even when the call is then refused.
        if (c.page == page_networkIssue)
            expected << QStringLiteral("no route");  // the reason comes before the refusal
        expected << QStringLiteral("Watch already in TIMEDOUT");
        EXPECT_EQ(log.texts(where).mid(lines), expected);

        // Charging is never refused.
        window->setToChargingMode();
        EXPECT_EQ(window->mode(), CHARGING);
        // A fresh window has no battery timer running, so charging shows page_ready_2 rather than
        // page_ready.
        EXPECT_EQ(page(), page_ready_2);  // no battery timer
        closeWindow();
    }
}

TEST_F(WatchWindowModes, ASecondNetworkProblemChangesNothing)
{
    makeWindow();
    // An empty reason is accepted and still gives the network problem page.
    window->setToNetworkProblemMode(QString());
    // The mode is forced behind the window's back, so the refused second call can be told apart by
    // the mode staying CHARGING.
    WatchWindowProbe(window).setMode(CHARGING);
    QSignalSpy states(window, &WatchMainWindow::WatchWindowState);
    window->setToNetworkProblemMode(QStringLiteral("again"));
    EXPECT_EQ(window->mode(), CHARGING);
    // The refused call emits no state signal.
    EXPECT_EQ(states.count(), 0);
    // Problem pages replace each other.
    window->setToStridelyProblemMode();
    EXPECT_EQ(page(), page_stridelyIssue);
}

TEST_F(WatchWindowModes, TheConfigurationProblemPages)
{
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    // Services of their own, configured from the default address, from another one, and from one
    // that is unavailable for an hour.
    ConfigService fromDefault(ConfigService::Params(QStringLiteral("1.0"), QStringLiteral("en")), nullptr, nullptr);
    ConfigService fromOther(ConfigService::Params(QStringLiteral("1.0"), QStringLiteral("en")), nullptr, nullptr);
    ConfigService unavailable(ConfigService::Params(QStringLiteral("1.0"), QStringLiteral("en")), nullptr, nullptr);
    QSignalSpy defaultReply(&fromDefault, &ConfigService::configServiceReply);
    // Fetching once, and waiting for the reply, makes this service's address the default one.
    fromDefault.getConfiguration(defaultUrl());
    ASSERT_TRUE(waitFor([&]() { return defaultReply.count() == 1; }));
    // Set only, never fetched; the query's "&" is there to test escaping in the label.
    fromOther.setConfigUrl(server.url(QStringLiteral("/other?a=1&b=2")));
    LocalHttpServer::Reply busy = LocalHttpServer::Reply::withStatus(503);
    // A 503 reply with Retry-After makes the next service report itself unavailable.
    busy.headers << LocalHttpServer::Header("Retry-After", "3600");
    server.enqueue(busy);
    QSignalSpy unavailableReply(&unavailable, &ConfigService::configServiceReply);
    unavailable.getConfiguration(server.url(QStringLiteral("/busy")));
    ASSERT_TRUE(waitFor([&]() { return unavailableReply.count() == 1; }));
    ASSERT_TRUE(unavailable.configServiceUnavailable());
    ConfigService* unavailableWithoutAddress = nullptr;
    // The test relies on this call filling the null pointer with a clone, which is dereferenced
    // below.
    unavailable.createOrCloneTo(unavailableWithoutAddress);
    unavailableWithoutAddress->setConfigUrl(QString());
    // Takes ownership of the clone, so it is deleted when the test ends.
    std::unique_ptr<ConfigService> cloneOwner(unavailableWithoutAddress);

    const QString where = QStringLiteral("WatchMainWindow::setToConfigProblemMode");
    // Shown so that the screenshots below capture the rendered pages.
    window->show();
    window->setToConfigProblemMode(&fromDefault);
    // A service whose address already is the default gets the fatal page: there is no other
    // address to reset to.
    EXPECT_EQ(page(), page_configFatal);
    EXPECT_TRUE(child<QLabel>("label_configFatal")->text().contains(defaultUrl()));
    EXPECT_TRUE(child<QLabel>("label_configFatal")->text().endsWith(window->getMoreHelpLink(101)));
    EXPECT_FALSE(window->getMoreHelpLink(101).isEmpty());
    EXPECT_EQ(log.texts(where).last(), defaultUrl());
    keepScreenshot(*window, QStringLiteral("WatchMainWindow_page13"));

    // Any other address gives the issue page, and the log records the offer to reset to the
    // default.
    window->setToConfigProblemMode(&fromOther);
    EXPECT_EQ(page(), page_configIssue);
    EXPECT_EQ(log.texts(where).last(), QStringLiteral("Offer reset to: %1").arg(defaultUrl()));
    const QString issue = child<QLabel>("label_configIssue")->text();
    // The address is shown as text: its "&" is escaped, and the first window's address is gone.
    EXPECT_TRUE(issue.contains(server.url(QStringLiteral("/other?a=1&amp;b=2")))) << issue.toStdString();
    // The earlier address no longer appears followed by a quote, so the label text was rebuilt and
    // not appended to.
    EXPECT_FALSE(issue.contains(defaultUrl() + QLatin1Char('"')));
    keepScreenshot(*window, QStringLiteral("WatchMainWindow_page12"));

    window->setToConfigProblemMode(&unavailable);
    EXPECT_EQ(page(), page_configUnavailable);
    const QString text = child<QLabel>("label_configUnavailable")->text();
    // The unavailable page links to the address the failing request was sent to.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Your watch could not be configured from <a href=\"%1\">here</a>. The issue should be fixed by ")
                                    .arg(server.url(QStringLiteral("/busy")))))
        << text.toStdString();
    keepScreenshot(*window, QStringLiteral("WatchMainWindow_page14"));
    window->setToConfigProblemMode(unavailableWithoutAddress);
    // Without an address the sentence drops the link and reads straight on to "The issue".
    EXPECT_TRUE(child<QLabel>("label_configUnavailable")->text().startsWith(QStringLiteral("Your watch could not be configured. The issue")));

    // In every case the watch panel stays open and the account's button closed.
    EXPECT_EQ(window->mode(), PROBLEM);
    EXPECT_TRUE(child<QWidget>("tab0Container")->isEnabled());
    EXPECT_FALSE(child<QWidget>("stackedWidget_export")->isEnabled());
    EXPECT_FALSE(child<QWidget>("pushButton_stridely_account_connect")->isEnabled());
    EXPECT_TRUE(child<QWidget>("pushButton_expandCollapseToggle")->isEnabled());
    EXPECT_EQ(window->maximumHeight(), 480);

    // Without a service the address is empty: the default is not empty here, so the reset is offered.
    window->setToConfigProblemMode(nullptr);
    EXPECT_EQ(page(), page_configIssue);
    // The second-to-last line is the logged address, here empty; the last line is the reset offer,
    // as in the earlier call.
    EXPECT_EQ(log.texts(where).mid(log.texts(where).size() - 2, 1), QStringList({QString()}));
}

TEST_F(WatchWindowModes, ChargingActsOnTheForceCommandsOfTheSettingsFile)
{
    struct Case
    {
        const char* name;
        // Keys written to the Force group of the settings file before the window is made.
        QStringList commands;
        bool updateAvailable;
        // When true, the watch is reported disconnected first, which runs the battery timer and
        // turns page_ready_2 into page_ready.
        bool batteryRunning;
        int page;
        const char* call; // the operation the command starts; null for none
        // Sorted keys left in the Force group afterwards; only the "global update" case loses its
        // command.
        QStringList commandsAfter;
    };
    const QString update = QStringLiteral("UPDATE-WATCH");
    const QString reset = QStringLiteral("RESET-WATCH");
    const QString global = QStringLiteral("GLOBAL-UPDATE");
    const Case cases[] = {
        {"update offered", {}, true, false, page_criticalUpdate, nullptr, {}},
        {"update forced", {update, reset}, true, true, page_criticalUpdate, "WatchMainWindow::onPerformWatchUpdate", {reset, update}},
        {"charging", {}, false, true, page_ready, nullptr, {}},
        {"charged", {update}, false, false, page_ready_2, nullptr, {update}},
        {"reset forced", {reset, global}, false, false, page_ready_2, "WatchMainWindow::startWatchReset", {global, reset}},
        {"global update", {global}, false, true, page_ready, "WatchMainWindow::onGolfGlobalUpdate", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The commands are written before makeWindow, so the window finds them when charging
        // starts.
        useSettings(c.commands);
        makeWindow();
        if (c.batteryRunning)
            window->watchConnected(false);
        // The firmware information is marked known, so only the update flag decides between the
        // update page and the ready pages.
        WatchWindowProbe(window).setFirmwareInfo(true, c.updateAvailable);
        // Counted before charging, so exactly one new call is expected.
        const int calls = c.call ? log.texts(QLatin1String(c.call)).size() : 0;
        window->setToChargingMode();
        // A forced update starts at once: the window then shows the transfer while it updates.
        const bool updates = c.call && QLatin1String(c.call) == QLatin1String("WatchMainWindow::onPerformWatchUpdate");
        EXPECT_EQ(window->mode(), updates ? UPDATING : CHARGING);
        EXPECT_EQ(page(), updates ? int(page_transferring) : c.page);
        if (c.call)
        {
            EXPECT_EQ(log.texts(QLatin1String(c.call)).size(), calls + 1);
        }
        // Reads the file directly, so the check does not depend on the window's own view of the
        // commands.
        QSettings file(SystemConfig::GetSettingsFileName(), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("Force"));
        QStringList after = file.childKeys();
        // Sorted because childKeys makes no order promise; the expected lists are written sorted.
        after.sort();
        EXPECT_EQ(after, c.commandsAfter);
        for (const QString& command : c.commands)
            EXPECT_EQ(SystemConfig::HaveForceCommand(command), c.commandsAfter.contains(command)) << command.toStdString();
        closeWindow();
    }
}

TEST_F(WatchWindowModes, TheRulesAfterATransfer)
{
    struct Case
    {
        const char* name;
        unsigned product;
        std::function<void(WatchWindowProbe&)> prepare;
        // Text of the second line setToExportingMode logs; the first is always empty.
        const char* line;
        int mode; // -1: as it was
        int page; // -1: as it was
    };
    // Cases using this keep the state that configure left.
    const auto none = [](WatchWindowProbe&) {};
    const Case cases[] = {
        {"timed out", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setMode(TIMEDOUT); },
         "Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting", TIMEDOUT, -1},
        {"problem", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setMode(PROBLEM); },
         "Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting", PROBLEM, -1},
        {"not registered", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setMode(NOTREGISTERED); },
         "Watch TIMEDOUT/PROBLEM/NOTREGISTERED => dont move to exporting", NOTREGISTERED, -1},
        {"global update", GOLF_WATCH, [](WatchWindowProbe& p) { p.setGolf(true, true, false, false); },
         "Global update still active => dont move to exporting", -1, -1},
        {"payloads, firmware unknown", PLAIN_WATCH, [](WatchWindowProbe& p) { p.addGolfMapFile(); },
         "Dont process payloads. Don't know if firmware up to date", PROBLEM, page_stridelyIssue},
        {"payloads, update offered", PLAIN_WATCH,
         [](WatchWindowProbe& p) {
             p.addGolfMapFile();
             p.setFirmwareInfo(true, true);
         },
         "Dont process payloads. Firmware update available", -1, page_criticalUpdate},
        // No watch is behind the session manager here: the handler's first write fails at once,
        // and the window takes the watch for lost.
        {"payloads processed", PLAIN_WATCH,
         [](WatchWindowProbe& p) {
             p.addGolfMapFile();
             p.setFirmwareInfo(true, false);
         },
         "Process golf payloads", TIMEDOUT, page_watchError},
        {"maps to fix", GOLF_WATCH, none, "Golf maps need fixed", -1, page_fix_maps},
        {"golf, firmware unknown", GOLF_WATCH, [](WatchWindowProbe& p) { p.setGolf(false, false, false, false); },
         "Can't goto exporting. Don't know if firmware up to date", PROBLEM, page_stridelyIssue},
        {"golf, update offered", GOLF_WATCH,
         [](WatchWindowProbe& p) {
             p.setGolf(false, false, false, false);
             p.setFirmwareInfo(true, true);
         },
         "Firmware update => Don't allow golf updates", -1, page_criticalUpdate},
        {"golf, payloads written", GOLF_WATCH,
         [](WatchWindowProbe& p) {
             p.setGolf(false, false, true, false);
             p.setFirmwareInfo(true, false);
         },
         "Payloads done => re-read course summary", -1, -1},
        {"golf, summary read again", GOLF_WATCH,
         [](WatchWindowProbe& p) {
             p.setGolf(false, false, false, true);
             p.setFirmwareInfo(true, false);
         },
         "Still active course summary re-read", -1, -1},
        // The battery is polled: the watch charges.
        {"all done", PLAIN_WATCH, none, "Activities and Steps done => switch to CHARGING", CHARGING, page_ready},
        {"updating, all done", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setMode(UPDATING); },
         "Activities and Steps done => switch to CHARGING", CHARGING, page_ready},
        {"activities left", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setTransfers(2, 0); },
         "2 activities still exporting", EXPORTING, page_transferring},
        {"step files left", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setTransfers(2, 1); },
         "Activities:2 StepFiles:1 remaining (not uploading)", -1, -1},
        {"step files not read", PLAIN_WATCH, [](WatchWindowProbe& p) { p.setTransfers(0, 2); },
         "Activities:0 StepFiles:2 remaining (not uploading)", -1, -1},
    };
    // Enabled for every case in the loop and disabled afterwards, so later tests start with it
    // off.
    SystemConfig::SetForceCourseUpdatesEnabled(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case configures a new window with its own product, so one case's state does not
        // carry into the next.
        ASSERT_TRUE(configure(deviceOf(c.product), joinedPreferences(defaultUrl())));
        WatchWindowProbe probe(window);
        c.prepare(probe);
        const int mode = window->mode();
        const int shown = page();
        QSignalSpy complete(window, &WatchMainWindow::activityProcessingComplete);
        const QString where = QStringLiteral("WatchMainWindow::setToExportingMode");
        const int lines = log.texts(where).size();
        window->setToExportingMode();
        // Each call logs an empty line and then exactly one rule line, so the rule that fired is
        // identified by its text.
        EXPECT_EQ(log.texts(where).mid(lines), QStringList({QString(), QLatin1String(c.line)}));
        EXPECT_EQ(window->mode(), c.mode < 0 ? mode : c.mode);
        EXPECT_EQ(page(), c.page < 0 ? shown : c.page);
        // The completion signal is sent only when the rules switch to CHARGING.
        EXPECT_EQ(complete.count(), c.mode == CHARGING ? 1 : 0);
        if (c.mode == EXPORTING)
        {
            EXPECT_EQ(child<QLabel>("label_statusName")->text(), QStringLiteral("Exporting activities"));
            // Entering EXPORTING starts the spinner timer at 100 ms.
            EXPECT_TRUE(probe.spinnerTimer()->isActive());
            EXPECT_EQ(probe.spinnerTimer()->interval(), 100);
        }
        if (QLatin1String(c.line) == QLatin1String("Payloads done => re-read course summary"))
        {
            // After payloads are written the flag is cleared and a re-read of the course summary
            // is requested instead.
            EXPECT_FALSE(probe.payloadsReceived());
            EXPECT_TRUE(probe.reReadCourseSummary());
        }
        if (QLatin1String(c.line) == QLatin1String("Process golf payloads"))
        {
            // The payloads handler is invoked once, even though its write fails and the watch is
            // taken as lost.
            EXPECT_EQ(log.texts(QStringLiteral("GolfPayloadsHandler::onGolfPayloads")).size(), 1);
        }
        closeWindow();
    }
    SystemConfig::SetForceCourseUpdatesEnabled(false);

    // Before the watch is described there is no service to export with.
    makeWindow();
    window->setToExportingMode();
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::setToExportingMode")).last(),
              QStringLiteral("Watch not CONFIGURED => dont move to exporting"));
    EXPECT_EQ(window->mode(), INITIAL);
}

TEST_F(WatchWindowModes, StepFileProgressAndTheSpinner)
{
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    WatchWindowProbe(window).setTransfers(1, 0);
    const QString where = QStringLiteral("WatchMainWindow::setToExportingMode");
    // This progress value does not re-run the export rules: nothing is logged under
    // setToExportingMode.
    window->onUploaderProgress(QStringLiteral("0x00910001"));
    EXPECT_TRUE(log.texts(where).isEmpty());
    // This one does; with one activity left the rules log that it is still exporting.
    window->onUploaderProgress(QStringLiteral("0x00b10003"));
    EXPECT_EQ(log.texts(where).last(), QStringLiteral("1 activities still exporting"));

    auto* icon = child<QLabel>("label_watchIcon");
    auto* golfIcon = child<QLabel>("label_watchIcon_prepare_golf");
    // Ten rotations over eight frames show that the spinner wraps: rotation 9 shows frame 1 and
    // rotation 10 frame 2.
    for (int frame = 1; frame <= 10; ++frame)
    {
        window->onRotateWatchSpinner();
        const QString expected = spinnerFrame((frame - 1) % 8 + 1);
        EXPECT_TRUE(showsPicture(icon, expected)) << frame;
        // Both watch icons are given the same frame on every rotation.
        EXPECT_TRUE(showsPicture(golfIcon, expected)) << frame;
    }
    // Charging stops the spinner and turns it back to its first frame.
    window->setToChargingMode();
    EXPECT_FALSE(WatchWindowProbe(window).spinnerTimer()->isActive());
    // One rotation after charging shows frame 1, so charging resets the frame counter as well as
    // stopping the timer.
    window->onRotateWatchSpinner();
    EXPECT_TRUE(showsPicture(icon, spinnerFrame(1)));
}

TEST_F(WatchWindowModes, ScreenshotsOfTheStatusPages)
{
    struct Case
    {
        int page;
        // Describes the device as being in recovery, which leads to page_recovery.
        bool recovery;
        // With the stridely preference off, configuring ends on page_stridelyNotRegistered.
        bool stridely;
        std::function<void(WatchMainWindow*)> then;
    };
    const auto none = [](WatchMainWindow*) {};
    const Case cases[] = {
        {page_transferring, false, true, [](WatchMainWindow* w) { w->setProgressBar(0, 2000); }},
        {page_ready, false, true, [](WatchMainWindow* w) { w->setToChargingMode(); }},
        {page_recovery, true, true, none},
        {page_stridelyNotRegistered, false, false, none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        PreferenceData preferences = joinedPreferences(defaultUrl());
        preferences.stridelyEnabled = c.stridely;
        ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH, c.recovery), preferences));
        c.then(window);
        // Checked before the screenshot, so each file name matches the page it shows.
        ASSERT_EQ(page(), c.page);
        window->show();
        // Named by page number, as in the configuration problem test, so screenshots from both
        // tests sort together.
        keepScreenshot(*window, QStringLiteral("WatchMainWindow_page%1").arg(c.page));
        closeWindow();
    }
}
