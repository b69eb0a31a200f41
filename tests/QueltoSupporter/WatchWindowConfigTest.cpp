// The configuration of a connected watch: the device description, the preferences file and the
// per-watch configuration service on this computer; the problem page or the normal start that
// follows, the address the watch is configured from, and when the preferences go back to the watch.
#include "TarrowExporterItem.h"
#include "WatchWindowFixture.h"

#include "Ostrel/MusicManager.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowExport/RetryUploader.h"
#include "TarrowServices/UsageDataSender.h"
#include "TarrowServices/FirmwareChecker.h"

#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QRadioButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace
{
// The fixture only adds a helper that lists the paths the local server was asked, so a test can
// compare routes without their query strings, such as muid=MUID-WINDOW-1.
class WatchWindowConfig : public WatchWindowOnServer
{
protected:
    // Builds the list in request order and cuts each path at its first '?', so
    // "/config?muid=MUID-WINDOW-1" becomes "/config". When a path has no '?', indexOf returns -1
    // and the path is kept whole.
    QStringList paths() const
    {
        QStringList result;
        for (const LocalHttpServer::Request& request : server.requests())
        {
            const int query = request.path.indexOf('?');
            result << QString::fromLatin1(query < 0 ? request.path : request.path.left(query));
        }
        return result;
    }
};

// These are Qt resource paths of the three server-flag pictures; showsPicture compares the flag
// label with them by image content.
const char* const PRODUCTION_FLAG = ":/serverFlags/resources/serverFlags/production.png";
const char* const BETA_FLAG = ":/serverFlags/resources/serverFlags/beta.png";
const char* const TEST_FLAG = ":/serverFlags/resources/serverFlags/test.png";
// The window title set before each configuration. Where a case expects TITLE, the title must stay
// unchanged; otherwise the whole title must become the case's text, for example "(beta)" or
// "ENV=env-7".
const char* const TITLE = "Quelto GPS Watch - ";

// Converts both sides to QImage because QPixmap itself has no operator==.
bool showsPicture(const QLabel* aLabel, const char* aResource)
{
    return aLabel->pixmap(Qt::ReturnByValue).toImage() == QPixmap(QString::fromLatin1(aResource)).toImage();
}
}

// Each row of the table makes a fresh window, configures it and checks the page, mode, fixed size,
// flag and title it gets, and which follow-ups start.
TEST_F(WatchWindowConfig, TheReplyChoosesPageModeSizeFlagAndTitle)
{
    struct Case
    {
        const char* name;
        // recovery, product, intVol and extVol go into deviceOf; stridely sets
        // preferences.stridelyEnabled; environment and program go into the configuration reply.
        bool recovery;
        unsigned product;
        unsigned intVol;
        unsigned extVol;
        bool stridely;
        const char* environment;
        const char* program;
        // page and mode are the expected outcome, flag and title the expected picture and window
        // title.
        int page;
        int mode;
        const char* flag;
        const char* title;
    };
    // Volume status codes: 18 asks for a restart, 3 for a format, 1 cannot be mended.
    const Case cases[] = {
        {"normal start", false, PLAIN_WATCH, 0, 0, true, "prod", "release", page_transferring, INITIAL, PRODUCTION_FLAG, TITLE},
        {"recovery", true, PLAIN_WATCH, 3, 0, true, "prod", "release", page_recovery, PROBLEM, PRODUCTION_FLAG, TITLE},
        {"internal restart", false, PLAIN_WATCH, 18, 3, true, "prod", "release", page_tryReboot, PROBLEM, PRODUCTION_FLAG, TITLE},
        {"internal format", false, PLAIN_WATCH, 3, 0, true, "prod", "release", page_intVolFormat, PROBLEM, PRODUCTION_FLAG, TITLE},
        {"internal broken", false, MUSIC_WATCH, 1, 3, true, "prod", "release", page_volBroken, PROBLEM, PRODUCTION_FLAG, TITLE},
        {"external format", false, MUSIC_WATCH, 0, 3, true, "prod", "release", page_extVolFormat, PROBLEM, PRODUCTION_FLAG, TITLE},
        {"external of a watch without one", false, PLAIN_WATCH, 0, 3, true, "prod", "release", page_transferring, INITIAL, PRODUCTION_FLAG, TITLE},
        {"not joined", false, PLAIN_WATCH, 0, 0, false, "prod", "release", page_stridelyNotRegistered, NOTREGISTERED, PRODUCTION_FLAG, TITLE},
        {"prod beta", false, PLAIN_WATCH, 0, 0, true, "prod", "beta", page_transferring, INITIAL, BETA_FLAG, "(beta)"},
        {"preprod beta", false, PLAIN_WATCH, 0, 0, true, "preprod", "beta", page_transferring, INITIAL, BETA_FLAG, "ENV=env-7"},
        {"preprod", false, PLAIN_WATCH, 0, 0, true, "preprod", "release", page_transferring, INITIAL, PRODUCTION_FLAG, "ENV=env-7"},
        {"test", false, PLAIN_WATCH, 0, 0, false, "test", "beta", page_stridelyNotRegistered, NOTREGISTERED, TEST_FLAG, "ENV=env-7"},
    };
    // The cases are independent because closeWindow ends each round. In "internal restart",
    // internal 18 wins over external 3. In "external of a watch without one", a PLAIN_WATCH
    // ignores extVol 3 and starts normally.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before makeWindow, so the configuration request of this round's window gets this
        // environment and program.
        server.setDefaultReply(LocalHttpServer::Reply::json(configDocument(c.environment, c.program)));
        makeWindow();
        // The title is reset every round so the last check sees only what this configuration
        // changed.
        window->setWindowTitle(QString::fromLatin1(TITLE));
        int configured = 0;
        QObject::connect(window, &WatchMainWindow::watchConfigured, [&]() { ++configured; });
        // The log is kept across rounds, so the firmware and usage counts are compared with these
        // baselines rather than with absolute numbers.
        const int firmwareChecks = log.texts(QStringLiteral("FirmwareChecker::checkFirmwareConfig")).size();
        const int usagePosts = log.texts(QStringLiteral("UsageDataSender::Send")).size();
        PreferenceData preferences = joinedPreferences(defaultUrl());
        // stridelyEnabled false is what gives page_stridelyNotRegistered and NOTREGISTERED in the
        // "not joined" and "test" rows.
        preferences.stridelyEnabled = c.stridely;
        // An ASSERT stops the whole test, including the remaining cases, if configure reports
        // failure.
        ASSERT_TRUE(configure(deviceOf(c.product, c.recovery, c.intVol, c.extVol), preferences));

        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(window->mode(), c.mode);
        // Every page other than page_transferring counts as a problem here,
        // page_stridelyNotRegistered included. A watch that is not joined therefore also gets a
        // fixed size, a hidden name and no watchConfigured.
        const bool problem = c.page != page_transferring;
        // A fixed size is detected as minimumSize equal to maximumSize.
        EXPECT_EQ(window->minimumSize() == window->maximumSize(), problem);
        EXPECT_EQ(child<QLabel>("label_watchName")->isHidden(), problem);
        EXPECT_TRUE(showsPicture(child<QLabel>("label_serverFlag"), c.flag));
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.title));
        // On a problem page there is no watchConfigured, no queued uploader and the export stack
        // is disabled; on a normal start there is exactly one of each and the stack is enabled.
        EXPECT_EQ(configured, problem ? 0 : 1);
        EXPECT_EQ(WatchWindowProbe(window).queuedUploader() != nullptr, !problem);
        EXPECT_EQ(child<QWidget>("stackedWidget_export")->isEnabled(), !problem);
        // Firmware check and usage data in both cases.
        EXPECT_EQ(log.texts(QStringLiteral("FirmwareChecker::checkFirmwareConfig")).size(), firmwareChecks + 1);
        EXPECT_EQ(log.texts(QStringLiteral("UsageDataSender::Send")).size(), usagePosts + 1);
        // Only the broken-volume page is checked for text that ends with the help link built from
        // 105.
        if (c.page == page_volBroken)
        {
            EXPECT_TRUE(child<QLabel>("label_problemText_volBroken")->text().endsWith(window->getMoreHelpLink(105)));
        }
        // Closing before the next round means the next makeWindow starts with no window left over.
        closeWindow();
    }
}

TEST_F(WatchWindowConfig, ANormalStartConfiguresTheWatch)
{
    makeWindow();
    // Keeps every service pointer emitted by watchConfigured; the lambda also checks that the
    // session is WATCH on each emission.
    QList<const ConfigService*> configured;
    QObject::connect(window, &WatchMainWindow::watchConfigured,
                     [&](const SessionID& aID, const ConfigService* aService) {
                         EXPECT_EQ(aID, WATCH);
                         configured << aService;
                     });
    // WatchWindowState carries the page as its second argument, read below with at(1).
    QSignalSpy states(window, &WatchMainWindow::WatchWindowState);
    PreferenceData preferences = joinedPreferences(defaultUrl());
    // These three values are what the radio buttons and the "Do not sync with PC" log line checked
    // below reflect.
    preferences.gpxEnabled = true;
    preferences.syncTimeToPC = false;
    preferences.sendAnonymousData = true;
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), preferences));

    ASSERT_EQ(configured.size(), 1);
    // The service handed out must be the window's own, read through WatchWindowProbe.
    EXPECT_EQ(configured.first(), WatchWindowProbe(window).configService());
    QList<int> pages;
    for (const QList<QVariant>& state : states)
        pages << state.at(1).toInt();
    // The page goes to page_getting_config while the service is asked, then back to
    // page_transferring.
    EXPECT_EQ(pages, QList<int>({page_transferring, page_getting_config, page_transferring}));
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_export")->currentWidget()->objectName(), QStringLiteral("page_list"));
    EXPECT_TRUE(child<QWidget>("pushButton_expandCollapse")->isEnabled());
    // The preferences shown.
    EXPECT_EQ(child<QLabel>("label_watchName")->text(), QStringLiteral("Blue watch"));
    EXPECT_EQ(child<QLabel>("label_settings_softwareVersion")->text(), QStringLiteral("4.5.6"));
    EXPECT_EQ(child<QLabel>("label_settings_productId")->text(), QStringLiteral("MUID-WINDOW-1"));
    // For these preferences, radioButton_2 and radioButton_anon_1 are expected to be checked; the
    // object names are used as they stand in the form.
    EXPECT_TRUE(child<QRadioButton>("radioButton_2")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("radioButton_anon_1")->isChecked());
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_stridely_account")->currentIndex(), 0);
    // The rows are sorted so that the check does not depend on the order findChildren returns.
    QList<int> rows;
    for (TarrowExporterItem* row : window->findChildren<TarrowExporterItem*>())
        rows << row->exporterType();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, QList<int>({9, 14}));
    const QString where = QStringLiteral("WatchMainWindow::onUpdatedUserPrefs");
    EXPECT_TRUE(log.contains(where, QStringLiteral("Watch name: Blue watch")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Exporter 9 enabled")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Already exported")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("StridelyActivity enabled")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Do not sync with PC")));
    // The service was asked for this watch.
    ASSERT_EQ(server.requests().size(), 1);
    // The single request names the watch by its muid query item.
    EXPECT_TRUE(server.requests().first().path.contains("muid=MUID-WINDOW-1"));

    // A later preferences file asks nothing, adds rows and removes none.
    preferences.gpxEnabled = false;
    preferences.csvEnabled = true;
    // Streaming the preferences and passing them straight in stands for a second preferences file
    // arriving from the watch.
    window->onUpdatedUserPrefs(WATCH, streamPreferenceData(preferences));
    rows.clear();
    for (TarrowExporterItem* row : window->findChildren<TarrowExporterItem*>())
        rows << row->exporterType();
    std::sort(rows.begin(), rows.end());
    // Turning gpxEnabled off removed no row, while csvEnabled added 13 next to the earlier 9 and
    // 14.
    EXPECT_EQ(rows, QList<int>({9, 13, 14}));
    // Waits 100 ms so that any request started by the second file would have arrived before the
    // count is checked.
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(WatchWindowConfig, TheAddressTheWatchIsConfiguredFrom)
{
    struct Case
    {
        const char* name;
        const char* stored; // path on the server; null for none
        bool forced;
        const char* reason; // of the "Set default ConfigURL" line; null for none
        // asked is the server path expected in the one request of the round.
        const char* asked;
    };
    const Case cases[] = {
        {"none stored", nullptr, false, "was empty", "/config"},
        {"none stored, forced", nullptr, true, "was empty", "/config"},
        {"another", "/other", false, nullptr, "/other"},
        {"another, forced", "/other", true, "forced update", "/config"},
        {"the default, forced", "/config", true, nullptr, "/config"},
    };
    // For example, in "another, forced" the stored /other is overridden by the force command, the
    // log gives the reason "forced update" and /config is asked. In "the default, forced" the
    // stored address is already the default, so no line is logged.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Installs the force-command list for the next window; an empty list means no force
        // command.
        useSettings(c.forced ? QStringList({QStringLiteral("UPDATE-CONFIG-URL")}) : QStringList());
        const int requests = server.requests().size();
        const QString where = QStringLiteral("WatchMainWindow::onUpdatedUserPrefs");
        // Baseline of "Set default ConfigURL" lines, so that mid(setLines) below keeps only this
        // round's lines.
        const int setLines = log.texts(where).filter(QStringLiteral("Set default ConfigURL")).size();
        makeWindow();
        // The stored address is built on the local server so that a non-default path is still
        // answered. A null stored path gives an empty QString, meaning no address.
        const QString stored = c.stored ? server.url(QLatin1String(c.stored)) : QString();
        ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(stored)));

        const QStringList lines = log.texts(where).filter(QStringLiteral("Set default ConfigURL")).mid(setLines);
        if (c.reason)
            EXPECT_EQ(lines, QStringList({QStringLiteral("Set default ConfigURL: %1 (%2)").arg(defaultUrl(), QLatin1String(c.reason))}));
        else
            EXPECT_TRUE(lines.isEmpty());
        // Every case makes exactly one request, whichever address is chosen.
        ASSERT_EQ(server.requests().size(), requests + 1);
        EXPECT_EQ(paths().last(), QLatin1String(c.asked));
        // The log line names the full URL that was asked, not only its path.
        EXPECT_TRUE(log.contains(where, QStringLiteral("Get ConfigService. URL: %1").arg(server.url(QLatin1String(c.asked)))));
        // The force command is only read, never removed.
        EXPECT_EQ(SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-CONFIG-URL")), c.forced);
        closeWindow();
    }
}

TEST_F(WatchWindowConfig, ThePreferencesGoBackToTheWatchOnlyWhenConfiguredAndWithoutAProblem)
{
    const QString where = QStringLiteral("WatchMainWindow::WriteUserPreferences");
    // Without an address: set to the default, but not written before the configuration.
    makeWindow();
    // writePreferences carries the session, a string and the serialized preferences, which are
    // read back below with populatePreferenceData.
    QSignalSpy writes(window, &WatchMainWindow::writePreferences);
    // An empty configUrl is replaced by defaultUrl, as written.configUrl shows below, but the
    // write attempted during configuration is refused and logged.
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(QString())));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Not configured => don't write prefs")));
    EXPECT_EQ(writes.count(), 0);
    // Once configured, an explicit call emits exactly one write.
    window->WriteUserPreferences();
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.first().at(0).value<SessionID>(), WATCH);
    // The second argument is expected to be exactly "0x00F20000".
    EXPECT_EQ(writes.first().at(1).toString(), QStringLiteral("0x00F20000"));
    PreferenceData written;
    ASSERT_TRUE(populatePreferenceData(written, writes.first().at(2).toByteArray()));
    EXPECT_EQ(written.configUrl, defaultUrl());
    EXPECT_EQ(written.watchName, QStringLiteral("Blue watch"));
    EXPECT_TRUE(written.stridelyEnabled);
    closeWindow();

    // A problem page keeps them in memory; a watch that must join still writes.
    struct Case
    {
        const char* name;
        bool recovery;
        bool stridely;
        bool writes;
    };
    // Recovery refuses the write and logs it. A watch that is not joined still writes, although
    // the first test counts its page as a problem.
    const Case cases[] = {{"recovery", true, true, false}, {"not joined", false, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeWindow();
        // A new spy is needed each round because each round has a new window.
        QSignalSpy problemWrites(window, &WatchMainWindow::writePreferences);
        PreferenceData preferences = joinedPreferences(defaultUrl());
        preferences.stridelyEnabled = c.stridely;
        ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH, c.recovery), preferences));
        // Baseline of refusal lines, so exactly one more is expected only when no write happens.
        const int refusals = log.texts(where).count(QStringLiteral("Tarrow problem => don't write prefs"));
        window->WriteUserPreferences();
        EXPECT_EQ(problemWrites.count(), c.writes ? 1 : 0);
        EXPECT_EQ(log.texts(where).count(QStringLiteral("Tarrow problem => don't write prefs")), refusals + (c.writes ? 0 : 1));
        closeWindow();
    }
}

TEST_F(WatchWindowConfig, ARecoveringWatchIsAskedButKeepsItsPagesAndRows)
{
    makeWindow();
    QSignalSpy states(window, &WatchMainWindow::WatchWindowState);
    // Before any device info, watchConnected(true) changes no page and makes no battery timer,
    // unlike the watchConnected(false) calls in PreferencesBeforeTheDeviceAndSecondCalls.
    window->watchConnected(true);
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(WatchWindowProbe(window).batteryTimer(), nullptr);
    // The empty address and gpxEnabled are ignored in recovery, so no extra row is added: only one
    // TarrowExporterItem exists below.
    PreferenceData preferences = joinedPreferences(QString());
    preferences.gpxEnabled = true;
    ASSERT_TRUE(configure(deviceOf(MUSIC_WATCH, true), preferences));
    const QString where = QStringLiteral("WatchMainWindow::onUpdatedUserPrefs");
    EXPECT_TRUE(log.contains(where, QStringLiteral("In Recovery mode, ignore user preferences")));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setDeviceInfo"), QStringLiteral("Recovery => don't start MusicManager")));
    // A recovering music watch leaves the MusicManager thread unstarted.
    EXPECT_FALSE(window->musicManager()->thread()->isRunning());
    EXPECT_EQ(window->findChildren<TarrowExporterItem*>().size(), 1);
    EXPECT_EQ(page(), page_recovery);
    // The service is still asked once, despite recovery.
    EXPECT_EQ(server.requests().size(), 1);
}

// The exporter reads its configuration on its own thread, whenever it gets to it: it reads what
// the service said when the watch was configured, never the window's service itself, which may
// change meanwhile or go with the window.
TEST_F(WatchWindowConfig, TheExporterReadsTheConfigurationAsItWasWhenTheWatchWasConfigured)
{
    // The reply names anon_upload at /anon-then/. The test later points the window's service at
    // /anon-now/ to show that the exporter uses the earlier value.
    server.setDefaultReply(
        LocalHttpServer::Reply::json(R"({"environment": "prod", "program": "release", "services": {"anon_upload": ")"
                                     + server.url(QStringLiteral("/anon-then/")).toUtf8() + R"("}, "values": {}})"));
    // Returns the paths of requests under /anon-, in arrival order.
    const auto anonymous = [this]() {
        QList<QByteArray> paths;
        for (const LocalHttpServer::Request& request : server.requests())
            if (request.path.startsWith("/anon-"))
                paths << request.path;
        return paths;
    };
    makeWindow();
    QSemaphore exporterBusy;
    // Queues a task that blocks the exporter's thread on a semaphore with no permits until
    // release(), so the exporter can read nothing before the service is changed.
    QMetaObject::invokeMethod(exporter, [&exporterBusy]() { exporterBusy.acquire(); }, Qt::QueuedConnection);
    QList<const ConfigService*> configured;
    QObject::connect(window, &WatchMainWindow::watchConfigured,
                     [&](const SessionID&, const ConfigService* aService) { configured << aService; });
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    ConfigService* service = WatchWindowProbe(window).configService();
    EXPECT_EQ(configured, QList<const ConfigService*>{service}) << "the shell hears of the window's own";

    // Changes the window's service after configuration; the exporter must not see this address.
    service->setServiceUrl(QStringLiteral("anon_upload"), server.url(QStringLiteral("/anon-now/")));
    // The id becomes the last path segment of the upload, as the expected "/anon-then/0x00DDBA11"
    // shows.
    emit window->sendAnonymousData(QStringLiteral("0x00DDBA11"), "report");
    // Releasing lets the blocking task return, and then the queued send runs on the exporter's
    // thread.
    exporterBusy.release();
    ASSERT_TRUE(waitFor([&]() { return !anonymous().isEmpty(); }));
    EXPECT_EQ(anonymous(), QList<QByteArray>{"/anon-then/0x00DDBA11"});

    // The window's service goes with the window, whatever the exporter's thread is doing.
    QMetaObject::invokeMethod(
        exporter, [&exporterBusy]() { exporterBusy.acquire(); }, Qt::QueuedConnection);
    // A QPointer becomes null when its object is destroyed, which shows whether the service went
    // with the window.
    QPointer<ConfigService> gone(service);
    delete window;
    window = nullptr;
    // Flushes deferred deletions so that anything scheduled with deleteLater is destroyed before
    // the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    exporterBusy.release();
    // After release, the fixture's exporterThread pointer must become null.
    EXPECT_TRUE(waitFor([&]() { return exporterThread.isNull(); }));
}

// The shell's calls in another order or twice: preferences first wait for the service, a second
// connection reuses the battery timer and the service.
TEST_F(WatchWindowConfig, PreferencesBeforeTheDeviceAndSecondCalls)
{
    makeWindow();
    // Preferences arrive before any device, so no service exists yet and nothing is asked.
    window->onUpdatedUserPrefs(WATCH, streamPreferenceData(joinedPreferences(defaultUrl())));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onUpdatedUserPrefs"),
                             QStringLiteral("No ConfigService yet => ask once the watch is described")));
    // The 50 ms wait lets any request that was started arrive before the check.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());

    // watchConnected(false) creates the battery timer; the second call must reuse it rather than
    // make another.
    window->watchConnected(false);
    QTimer* battery = WatchWindowProbe(window).batteryTimer();
    ASSERT_NE(battery, nullptr);
    window->watchConnected(false);
    EXPECT_EQ(WatchWindowProbe(window).batteryTimer(), battery);
    // The timer is a child of the window, and exactly once.
    EXPECT_EQ(window->findChildren<QTimer*>().count(battery), 1);

    // The device info creates the service and, because preferences are already there, asks it.
    window->setDeviceInfo(deviceOf(PLAIN_WATCH));
    ConfigService* service = WatchWindowProbe(window).configService();
    ASSERT_NE(service, nullptr);
    // Waits until the fixture has seen exactly one configuration reply.
    ASSERT_TRUE(waitFor([this]() { return configReplies() == 1; }));
    EXPECT_EQ(page(), page_transferring);
    // The same device again keeps the service, logs "Keep ConfigService" and asks nothing new.
    window->setDeviceInfo(deviceOf(PLAIN_WATCH));
    EXPECT_EQ(WatchWindowProbe(window).configService(), service);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setDeviceInfo"), QStringLiteral("Keep ConfigService")));
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(configReplies(), 1);
}

TEST_F(WatchWindowConfig, AFailedConfigurationIsReportedAndStopsTheRoad)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(404));
    // ErrorSignaller is a singleton, so the spy is connected before the window exists.
    QSignalSpy reports(ErrorSignaller::instance(), &ErrorSignaller::errorReport);
    makeWindow();
    int configured = 0;
    QObject::connect(window, &WatchMainWindow::watchConfigured, [&]() { ++configured; });
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onConfigServiceReply"), QStringLiteral("Config service result: ERROR")));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onConfigServiceReply"),
                             QStringLiteral("Failed to init ConfigService from: %1").arg(defaultUrl())));
    ASSERT_EQ(reports.count(), 1);
    // The report carries the muid, the code 101 and the URL that was asked.
    EXPECT_EQ(reports.first().at(0).toString(), QStringLiteral("MUID-WINDOW-1"));
    EXPECT_EQ(reports.first().at(1).toInt(), 101);
    EXPECT_EQ(reports.first().at(2).toString(), defaultUrl());
    EXPECT_EQ(configured, 0);
    // A failed configuration leaves the window on page_getting_config.
    EXPECT_EQ(page(), page_getting_config);
    // None of the normal-start follow-ups run: no usage sender, no firmware check and no queued
    // uploader.
    EXPECT_TRUE(window->findChildren<UsageDataSender*>().isEmpty());
    EXPECT_TRUE(log.texts(QStringLiteral("FirmwareChecker::checkFirmwareConfig")).isEmpty());
    EXPECT_EQ(WatchWindowProbe(window).queuedUploader(), nullptr);
}

TEST_F(WatchWindowConfig, AReplyBeforeAnyPreferencesDoesNothing)
{
    makeWindow();
    int configured = 0;
    QObject::connect(window, &WatchMainWindow::watchConfigured, [&]() { ++configured; });
    window->setDeviceInfo(deviceOf(PLAIN_WATCH));
    // A reply of true with a service but no preferences logs OK, then "Preferences not set", and
    // stops there.
    window->onConfigServiceReply(true);
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onConfigServiceReply")),
              QStringList({QStringLiteral("Config service result: OK"), QStringLiteral("Preferences not set")}));
    EXPECT_EQ(configured, 0);
}

TEST_F(WatchWindowConfig, UsageDataIsPostedAfterEachConfigurationReplyUntilOnePostSucceeds)
{
    // The reply names activity_upload at /usage, the route the usage posts go to.
    server.setDefaultReply(LocalHttpServer::Reply::json(
        R"({"environment": "prod", "program": "release", "services": {"activity_upload": ")"
        + server.url(QStringLiteral("/usage")).toUtf8() + R"("}, "values": {}})"));
    // The activity service turns the first post away and takes the second.
    server.enqueueFor("/usage", LocalHttpServer::Reply::withStatus(404));
    // Queued answers are used in order: 404 for the first post, {} for the second.
    server.enqueueFor("/usage", LocalHttpServer::Reply::json("{}"));
    // results lists the codes logged by onUsageDataSent, one per finished post.
    const auto results = [this]() { return log.texts(QStringLiteral("WatchMainWindow::onUsageDataSent")); };
    const auto posts = [this]() { return paths().count(QStringLiteral("/usage")); };

    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    ASSERT_TRUE(waitFor([&]() { return !results().isEmpty(); }));
    // The refused post logs "203" and leaves usageDataSent false, so the next configuration reply
    // posts again.
    EXPECT_EQ(results(), QStringList{QStringLiteral("203")});
    EXPECT_FALSE(WatchWindowProbe(window).usageDataSent());
    // The sender is removed once its result has been handled.
    EXPECT_TRUE(waitFor([&]() { return window->findChildren<UsageDataSender*>().isEmpty(); }));

    // The configuration service's next reply posts again.
    ConfigService* service = WatchWindowProbe(window).configService();
    // Asking the service directly stands for a later configuration reply, which posts again.
    service->getConfiguration(defaultUrl());
    ASSERT_TRUE(waitFor([&]() { return results().size() == 2; }));
    // A successful post logs "0" and sets usageDataSent.
    EXPECT_EQ(results().last(), QStringLiteral("0"));
    EXPECT_TRUE(WatchWindowProbe(window).usageDataSent());
    EXPECT_TRUE(waitFor([&]() { return window->findChildren<UsageDataSender*>().isEmpty(); }));

    // Then never again.
    const int replies = configReplies();
    service->getConfiguration(defaultUrl());
    ASSERT_TRUE(waitFor([&]() { return configReplies() > replies; }));
    // After a success, a reply makes no sender, and both the Send lines and the posts stay at 2.
    EXPECT_TRUE(window->findChildren<UsageDataSender*>().isEmpty());
    EXPECT_EQ(log.texts(QStringLiteral("UsageDataSender::Send")).size(), 2);
    EXPECT_EQ(results().size(), 2);
    EXPECT_EQ(posts(), 2);

    // The exporter data sent after joining mark the watch for a restart, whatever the result.
    auto* populate = new UsageDataSender(WatchWindowProbe(window).configService(), window);
    QObject::connect(populate, &UsageDataSender::dataSent, window, &WatchMainWindow::onPopulateExportersSent);
    QPointer<UsageDataSender> populateGone(populate);
    // Emits 5 with no post behind it; any result marks the watch for a restart.
    emit populate->dataSent(5);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onPopulateExportersSent"), QStringLiteral("Reply 5")));
    EXPECT_TRUE(WatchWindowProbe(window).restartRequired());
    // The sender is deleted after it has been handled.
    EXPECT_TRUE(waitFor([&]() { return populateGone.isNull(); }));
}

TEST_F(WatchWindowConfig, WaitingOnConfigAndTheRetryUploader)
{
    makeWindow();
    // From connecting, the window goes to page_getting_config; a second call logs "Stay in state
    // 1" and stays there.
    window->WaitingOnConfig();
    EXPECT_EQ(page(), page_getting_config);
    window->WaitingOnConfig();
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::WaitingOnConfig")),
              QStringList({QStringLiteral("Connecting => Waiting on config"), QStringLiteral("Stay in state 1")}));

    // A RetryUploader for the watch's muid over the fixture's uploader; it has no device until the
    // watch is configured.
    RetryUploader retry(QStringLiteral("MUID-WINDOW-1"), uploader, {}, nullptr);
    window->setRetryUploader(&retry);
    EXPECT_FALSE(retry.hasDevice());  // nothing configured yet
    ASSERT_TRUE(configure(deviceOf(PLAIN_WATCH), joinedPreferences(defaultUrl())));
    // Configuration hands the watch to the attached retry uploader.
    EXPECT_TRUE(retry.hasDevice());
    // Detached before retry, a local, goes out of scope.
    window->setRetryUploader(nullptr);
}
