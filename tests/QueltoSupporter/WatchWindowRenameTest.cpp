// The watch-name field and its reserved names: renames, deregistration and re-registration with
// a configuration service on this computer (the watch an emulated one where it is touched), the
// address dialog, and the reset of the configuration address.
#include "WatchWindowOnEmulatedWatch.h"
#include "WatchWindowStandIns.h"

#include "WatchWindow/WatchRename.h"

#include "TarrowCore/PreferenceFile.h"
#include "TarrowServices/DeregistrationHandler.h"
#include "TarrowServices/UpdateResult.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

// Texts in a failure read as text.
static inline void PrintTo(const QString& aText, std::ostream* aOut) { *aOut << aText.toStdString(); }

namespace
{
const QString PREFERENCES_FILE = QStringLiteral("0x00f20000");
// The name the window shows when a rename writes nothing; the test preferences are expected to
// carry it.
const QString STORED_NAME = QStringLiteral("Blue watch");

class WatchWindowRename : public EmulatedWatchWindow
{
protected:
    void SetUp() override
    {
        EmulatedWatchWindow::SetUp();
        // A second local server. Its default reply is silence, so a firmware description asked of
        // it never arrives and a check stays pending.
        ASSERT_TRUE(partner.start());
        partner.setDefaultReply(LocalHttpServer::Reply::silence());
        // The environment address is process-wide, so it is cleared before each test and after it
        // to keep cases from leaking into each other.
        SystemConfig::SetWrenbyURL(QString());
    }

    void TearDown() override
    {
        SystemConfig::SetWrenbyURL(QString());
        EmulatedWatchWindow::TearDown();
    }

    // The watch with its preferences and settings files, listed.
    void plugIn()
    {
        watches.addWatch(EMULATED, static_cast<int>(PLAIN_WATCH));
        watches.writeFile(EMULATED, PREFERENCES_FILE, streamPreferenceData(joinedPreferences(defaultUrl())));
        // Settings files that the tests expect to survive a re-registration or a deregistration.
        watches.writeFile(EMULATED, QStringLiteral("0x00850000"), "settings");
        watches.writeFile(EMULATED, QStringLiteral("0x00850001"), "more settings");
        // Lists the emulated watch, replacing the default device above.
        device = plugInAndList();
    }

    // The configuration names the configuration services of the reserved names on this computer;
    // with aChecking a firmware description that never comes.
    void ready(bool aChecking = false)
    {
        // A JSON fragment spliced into the configuration document below.
        QByteArray services = R"("tarrow_error_info": "http://127.0.0.1:9/errors/")";
        if (aChecking)
            services += R"(, "firmware": ")" + partner.url(QStringLiteral("/fw/firmware.xml")).toUtf8() + '"';
        // "%1" stays literal for the beta digit the window fills in, for example "{server}/beta%1"
        // → "/beta7". No "cfg_serv_preprod" value is given, which the KESSLAM case relies on.
        QByteArray values =
            R"("cfg_serv_test": "{server}/test-config", "cfg_serv_prod": "{server}/config", )"
            R"("cfg_serv_test_beta": "{server}/test-beta%1", )"
            R"("cfg_serv_preprod_beta": "{server}/pre-beta%1", "cfg_serv_prod_beta": "{server}/beta%1")";
        values.replace("{server}", server.url().toUtf8());
        server.setDefaultReply(LocalHttpServer::Reply::json(R"({"environment": "prod", "program": "release", )"
                                                            R"("services": {)"
                                                            + services + R"(}, "values": {)" + values + "}}"));
        ASSERT_TRUE(configure(device, joinedPreferences(defaultUrl())));
        FirmwareChecker* checker = window->findChild<FirmwareChecker*>();
        // Waits until the checker is in the requested state; with aChecking false the firmware
        // check has finished.
        ASSERT_TRUE(waitFor([&]() { return checker->isChecking() == aChecking; }));
    }

    void rename(const QString& aTyped)
    {
        child<QLineEdit>("lineEdit_settings_watchName")->setText(aTyped);
        // setText does not emit editingFinished, so it is emitted by hand to trigger the rename.
        emit child<QLineEdit>("lineEdit_settings_watchName")->editingFinished();
    }

    // The names the window wrote to the watch since the spy started.
    static QStringList writtenNames(const QSignalSpy& aWrites)
    {
        QStringList names;
        for (const QList<QVariant>& write : aWrites)
        {
            PreferenceData data;
            // Argument 2 of writePreferences is the streamed preferences.
            EXPECT_TRUE(populatePreferenceData(data, write.at(2).toByteArray()));
            names << data.watchName;
        }
        return names;
    }

    // The lines of the rename and its address look-up, from the aFrom-th entry of the log on.
    QStringList renameLines(size_t aFrom) const
    {
        QStringList lines;
        // Entries before aFrom belong to earlier steps and are skipped, so only this rename's
        // lines are compared.
        const std::vector<Logger::Entry> entries = log.entries();
        for (size_t i = aFrom; i < entries.size(); ++i)
        {
            if (entries[i].where == QLatin1String("WatchMainWindow::onRenameWatch")
                || entries[i].where == QLatin1String("WatchMainWindow::getReregisterConfigUrl"))
                lines << entries[i].text;
        }
        return lines;
    }

    QString shownName() const { return child<QLabel>("label_watchName")->text(); }
    // The export stack's enabled state stands for the window being enabled; it is disabled while a
    // re-registration runs.
    bool windowEnabled() const { return child<QStackedWidget>("stackedWidget_export")->isEnabled(); }
    // At most one input dialog is expected; null means none is open.
    QInputDialog* addressDialog() const { return window->findChild<QInputDialog*>(); }
    int requestsTo(const QByteArray& aRoute) const
    {
        int count = 0;
        for (const LocalHttpServer::Request& request : server.requests())
            count += request.route() == aRoute ? 1 : 0;
        return count;
    }
    // Each restart logs one "Enter" line in Tether::onReboot, so this counts restarts.
    int reboots() const { return log.texts(QStringLiteral("Tether::onReboot")).filter(QStringLiteral("Enter")).size(); }

    LocalHttpServer partner;
    // Used by ready() when plugIn() was not called.
    FitnessDeviceInfo device = deviceOf(PLAIN_WATCH);
};

struct NameCase
{
    const char* typed;
    WatchRename::Action action;
    const char* configKey;  // "" for none
    char betaDigit;  // 0 for none
    const char* written;  // the name written to the watch; null: nothing written
    // Lines of the rename, "{muid}" and "{server}" standing for the watch and this computer's service.
    QStringList lines;
};

// Names are trimmed first: all spaces take the default name, and " Blue watch " equals the stored
// name, so nothing is written. KESSLAM names a key missing from the configuration, so the address
// is empty and not even the environment changes. NUVA finds the address already in use. A WYNC
// name without a digit, or with a letter, is INVALID_BETA and is written as a plain name.
const NameCase NAME_CASES[] = {
    {"   ", WatchRename::DEFAULT_NAME, "", 0, "Quelto GPS Watch", {"{muid}", "Set name: "}},
    {"  Blue watch ", WatchRename::RENAME, "", 0, nullptr, {"{muid}", "Text is the same (Blue watch)"}},
    {" Red watch  ", WatchRename::RENAME, "", 0, "Red watch", {"{muid}", "Set name: Red watch"}},
    {"quiltfoxen-marbo", WatchRename::RENAME, "", 0, "quiltfoxen-marbo", {"{muid}", "Set name: quiltfoxen-marbo"}},
    {"PLOVERKI-DOLF",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_test,
     0,
     nullptr,
     {"{muid}", "Set name: PLOVERKI-DOLF", "Change env to: dolf", "{muid}: Try ConfigUrl={server}/test-config",
      "Starting re-registering to config: {server}/test-config"}},
    {"PLOVERKI-DOLFS", WatchRename::RENAME, "", 0, "PLOVERKI-DOLFS", {"{muid}", "Set name: PLOVERKI-DOLFS"}},
    // The configuration lacks the address: nothing changes, not even the environment.
    {"PLOVERKI-KESSLAM",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_preprod,
     0,
     nullptr,
     {"{muid}", "Set name: PLOVERKI-KESSLAM", "{muid}: Try ConfigUrl=", "Empty or same config: "}},
    {"PLOVERKI-NUVA",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_prod,
     0,
     nullptr,
     {"{muid}", "Set name: PLOVERKI-NUVA", "Change env to: nuva", "{muid}: Try ConfigUrl={server}/config",
      "Empty or same config: {server}/config"}},
    {"PLO-NUVA-WYNC7",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_prod_beta,
     '7',
     nullptr,
     {"{muid}", "Set name: PLO-NUVA-WYNC7", "Register to BETA7", "Change env to: nuva-wync7",
      "{muid}: Try ConfigUrl={server}/beta7", "Starting re-registering to config: {server}/beta7"}},
    {"PLOVERKI-WYNC7",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_prod_beta,
     '7',
     nullptr,
     {"{muid}", "Set name: PLOVERKI-WYNC7", "Register to BETA7", "Change env to: wync7",
      "{muid}: Try ConfigUrl={server}/beta7", "Starting re-registering to config: {server}/beta7"}},
    {"PLO-NUVA-WYNC",
     WatchRename::INVALID_BETA,
     "",
     0,
     "PLO-NUVA-WYNC",
     {"{muid}", "Set name: PLO-NUVA-WYNC", "Invalid BETA name: PLO-NUVA-WYNC"}},
    {"PLO-NUVA-WYNCx",
     WatchRename::INVALID_BETA,
     "",
     0,
     "PLO-NUVA-WYNCx",
     {"{muid}", "Set name: PLO-NUVA-WYNCx", "Invalid BETA name: PLO-NUVA-WYNCx"}},
    {"PLO-DOLF-WYNC2",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_test_beta,
     '2',
     nullptr,
     {"{muid}", "Set name: PLO-DOLF-WYNC2", "Register to BETA2", "Change env to: dolf-wync2",
      "{muid}: Try ConfigUrl={server}/test-beta2", "Starting re-registering to config: {server}/test-beta2"}},
    {"PLO-KESSLAM-WYNC3",
     WatchRename::REREGISTER,
     CSKey::cfg_serv_preprod_beta,
     '3',
     nullptr,
     {"{muid}", "Set name: PLO-KESSLAM-WYNC3", "Register to BETA3", "Change env to: kesslam-wync3",
      "{muid}: Try ConfigUrl={server}/pre-beta3", "Starting re-registering to config: {server}/pre-beta3"}},
    // Longer than the dialog's name: no dialog and no address.
    {"PLOVERKI-STUMJA-X",
     WatchRename::CUSTOM_ADDRESS,
     "",
     0,
     nullptr,
     {"{muid}", "Set name: PLOVERKI-STUMJA-X", "{muid}: Try ConfigUrl=", "Empty or same config: "}},
};
}

TEST_F(WatchWindowRename, TypedNamesAsATable)
{
    for (const NameCase& c : NAME_CASES)
    {
        SCOPED_TRACE(c.typed);
        // The classification alone is checked on the trimmed text, apart from the window.
        const WatchRename::Reserved reserved = WatchRename::classify(QString::fromLatin1(c.typed).trimmed());
        EXPECT_EQ(reserved.action, c.action);
        EXPECT_EQ(reserved.configKey, QLatin1String(c.configKey));
        EXPECT_EQ(reserved.betaDigit, QChar::fromLatin1(c.betaDigit));

        // Every case gets a fresh, configured window, closed at the end of the iteration.
        ready();
        QSignalSpy writes(window, &WatchMainWindow::writePreferences);
        // The log position is taken before the rename so that only its lines are compared.
        const size_t from = log.entries().size();
        rename(QLatin1String(c.typed));
        QStringList expected;
        for (const QString& line : c.lines)
            expected << QString(line)
                            .replace(QLatin1String("{muid}"), EMULATED)
                            .replace(QLatin1String("{server}"), server.url());
        EXPECT_EQ(renameLines(from), expected);
        EXPECT_EQ(writtenNames(writes), c.written ? QStringList{QLatin1String(c.written)} : QStringList());
        // With nothing written, the label still shows the stored name.
        EXPECT_EQ(shownName(), c.written ? QLatin1String(c.written) : STORED_NAME);
        const bool starts = expected.last().startsWith(QLatin1String("Starting re-registering"));
        // The window is disabled exactly when a re-registration has started.
        EXPECT_EQ(windowEnabled(), !starts);
        const QStringList environment = expected.filter(QStringLiteral("Change env to: "));
        // mid(15) drops "Change env to: ", which is 15 characters, leaving for example
        // "nuva-wync7".
        EXPECT_EQ(SystemConfig::GetWrenbyURL(), environment.isEmpty() ? QString() : environment[0].mid(15));
        // No case in this table opens the address dialog, not even the longer STUMJA name.
        EXPECT_EQ(addressDialog(), nullptr);
        SystemConfig::SetWrenbyURL(QString());
        closeWindow();
    }
}

TEST_F(WatchWindowRename, AGoodReRegistrationForgetsThePreferencesAndRestartsTheWatch)
{
    plugIn();
    ready();
    // One reply queued for this route; the re-registration's request takes it.
    server.enqueueFor("/test-config", LocalHttpServer::Reply::json(configDocument("test")));
    QSignalSpy preserved(window, &WatchMainWindow::preserveConfigUrl);
    rename(QStringLiteral("PLOVERKI-DOLF"));
    // The emulated watch shows a restart as a REBOOT file.
    ASSERT_TRUE(waitFor([this]() { return watches.hasFile(EMULATED, QStringLiteral("REBOOT")); }));
    const QString address = server.url(QStringLiteral("/test-config"));
    ASSERT_EQ(preserved.count(), 1);
    EXPECT_EQ(preserved.first().at(0).value<SessionID>(), watchId);
    EXPECT_EQ(preserved.first().at(1).toString(), address);
    // The preferences file is removed, while the settings files stay.
    EXPECT_FALSE(watches.hasFile(EMULATED, PREFERENCES_FILE));
    EXPECT_TRUE(watches.hasFile(EMULATED, QStringLiteral("0x00850000")));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onReRegisterConfigServiceReply"),
                             QStringLiteral("Got ConfigService => Re-Register watch to %1").arg(address)));
    EXPECT_EQ(shownName(), STORED_NAME);
    // The window's own service keeps its address; the new one is the shell's to use.
    EXPECT_EQ(WatchWindowProbe(window).configService()->getConfigUrl(), defaultUrl());
}

TEST_F(WatchWindowRename, AFailedReRegistrationShowsItsDialogAndLeavesTheWatchAlone)
{
    plugIn();
    ready();
    // The first re-registration stays pending, so the rename that follows is refused.
    server.enqueueFor("/test-config", LocalHttpServer::Reply::silence());
    rename(QStringLiteral("PLOVERKI-DOLF"));
    // One at a time.
    rename(QStringLiteral("PLO-NUVA-WYNC7"));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onRenameWatch")).last(),
              QStringLiteral("Currently re-registering => ignore"));
    EXPECT_EQ(shownName(), STORED_NAME);
    // The refused rename sent no request to its own address.
    EXPECT_EQ(requestsTo("/beta7"), 0);
    closeWindow();

    ready();
    {
        // Accepts every message dialog with 1 and records each title and message.
        DialogAnswerer accept([](MessageDialog&) { return 1; });
        QSignalSpy preserved(window, &WatchMainWindow::preserveConfigUrl);
        // A 500 answer makes the re-registration fail, which shows the dialog.
        server.enqueueFor("/test-config", LocalHttpServer::Reply::withStatus(500));
        rename(QStringLiteral("PLOVERKI-DOLF"));
        EXPECT_FALSE(windowEnabled());
        // The window is enabled again only after the dialog has been answered.
        ASSERT_TRUE(waitFor([&]() { return accept.titles.size() == 1 && windowEnabled(); }));
        const QString address = server.url(QStringLiteral("/test-config"));
        EXPECT_EQ(accept.titles[0], QStringLiteral("Re-register Watch Problem"));
        EXPECT_EQ(accept.messages[0], QStringLiteral("Problem re-registering your watch using<br/><a href=\"%1\"><span "
                                                     "style=\"color:#000666\">%1</span></a>")
                                          .arg(address));
        EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::showReRegisterErrorDialog"),
                                 QStringLiteral("Failed to re-register ConfigService from: %1").arg(address)));
        // A failed re-registration preserves no address and leaves the watch's files untouched.
        EXPECT_EQ(preserved.count(), 0);
        EXPECT_TRUE(watches.hasFile(EMULATED, PREFERENCES_FILE));
        EXPECT_FALSE(watches.hasFile(EMULATED, QStringLiteral("REBOOT")));
        // The failed copy is gone: another re-registration may start.
        server.enqueueFor("/beta7", LocalHttpServer::Reply::silence());
        rename(QStringLiteral("PLO-NUVA-WYNC7"));
        EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onRenameWatch")).last(),
                  QStringLiteral("Starting re-registering to config: %1").arg(server.url(QStringLiteral("/beta7"))));
    }
    closeWindow();

    // A window closed under the dialog is left alone.
    ready();
    // Deletes the window from inside the dialog; the watch must keep its preferences afterwards.
    DialogAnswerer closing([this](MessageDialog&) {
        delete window;
        window = nullptr;
        return -1;
    });
    server.enqueueFor("/test-config", LocalHttpServer::Reply::withStatus(500));
    rename(QStringLiteral("PLOVERKI-DOLF"));
    ASSERT_TRUE(waitFor([&]() { return window == nullptr; }));
    EXPECT_TRUE(watches.hasFile(EMULATED, PREFERENCES_FILE));
}

TEST_F(WatchWindowRename, TheAddressDialogReRegistersOnlyWithAnAddressChosen)
{
    ready();
    QSignalSpy preserved(window, &WatchMainWindow::preserveConfigUrl);
    // This name opens the custom address dialog rather than re-registering at once.
    rename(QStringLiteral("PLOVERKI-STUMJA"));
    QInputDialog* dialog = addressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Custom Configuration Service URL"));
    EXPECT_EQ(dialog->minimumWidth(), 300);
    EXPECT_EQ(dialog->maximumWidth(), 300);
    EXPECT_TRUE(dialog->labelText().isEmpty());
    EXPECT_EQ(shownName(), STORED_NAME);
    // The name again while it is open opens no second one.
    rename(QStringLiteral("PLOVERKI-STUMJA"));
    EXPECT_EQ(window->findChildren<QInputDialog*>().size(), 1);
    EXPECT_EQ(shownName(), STORED_NAME);

    // Cancel after typing an address: nothing re-registers.
    const QString custom = server.url(QStringLiteral("/custom"));
    dialog->setTextValue(custom);
    dialog->reject();
    // The dialog is deleted after it closes, so the helper returns null again.
    ASSERT_TRUE(waitFor([this]() { return addressDialog() == nullptr; }));
    EXPECT_FALSE(log.contains(QStringLiteral("WatchMainWindow::onRenameWatch"),
                              QStringLiteral("Starting re-registering to config: %1").arg(custom)));
    EXPECT_TRUE(windowEnabled());
    EXPECT_EQ(shownName(), STORED_NAME);

    // OK without an address: nothing either.
    rename(QStringLiteral("PLOVERKI-STUMJA"));
    ASSERT_NE(addressDialog(), nullptr);
    addressDialog()->setTextValue(QString());
    // An empty address is accepted but only logged; nothing starts.
    addressDialog()->accept();
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onRenameWatch")).last(),
              QStringLiteral("Empty or same config: "));
    ASSERT_TRUE(waitFor([this]() { return addressDialog() == nullptr; }));

    // OK with an address re-registers with it.
    server.enqueueFor("/custom", LocalHttpServer::Reply::json(configDocument("test")));
    rename(QStringLiteral("PLOVERKI-STUMJA"));
    ASSERT_NE(addressDialog(), nullptr);
    addressDialog()->setTextValue(custom);
    addressDialog()->accept();
    // An address chosen in the dialog goes through onGotCustomUrl back to onRenameWatch.
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onGotCustomUrl"), QStringLiteral("URL: %1").arg(custom)));
    EXPECT_TRUE(
        log.contains(QStringLiteral("WatchMainWindow::onRenameWatch"), QStringLiteral("Got reply from custom dialog")));
    ASSERT_TRUE(waitFor([&]() { return preserved.count() == 1; }));
    EXPECT_EQ(preserved.first().at(1).toString(), custom);
    // Exactly one request goes to the chosen address, and the watch restarts once.
    EXPECT_EQ(requestsTo("/custom"), 1);
    EXPECT_EQ(shownName(), STORED_NAME);
    EXPECT_EQ(reboots(), 1);
}

TEST_F(WatchWindowRename, DeregistrationKeepsTheAddressAndRestartsTheWatch)
{
    plugIn();
    // While the firmware is being checked the name is refused without a word.
    ready(true);
    QSignalSpy preserved(window, &WatchMainWindow::preserveConfigUrl);
    rename(QStringLiteral("QUILTFOXEN-MARBO"));
    EXPECT_EQ(shownName(), STORED_NAME);
    EXPECT_EQ(preserved.count(), 0);
    // The handler logged no start.
    EXPECT_TRUE(log.texts(QStringLiteral("DeregistrationHandler::start")).isEmpty());
    closeWindow();

    // A window closed under the firmware dialog starts nothing.
    ready();
    // The firmware dialog comes up first; closing the window inside it must stop the
    // deregistration from starting.
    DialogAnswerer closing([this](MessageDialog&) {
        delete window;
        window = nullptr;
        return -1;
    });
    rename(QStringLiteral("QUILTFOXEN-MARBO"));
    ASSERT_TRUE(waitFor([&]() { return window == nullptr; }));
    EXPECT_TRUE(log.texts(QStringLiteral("DeregistrationHandler::start")).isEmpty());
}

TEST_F(WatchWindowRename, DeregistrationWithoutFirmwareKeepsTheSettingsFiles)
{
    plugIn();
    ready();
    DialogAnswerer accept([](MessageDialog&) { return 1; });
    QSignalSpy preserved(window, &WatchMainWindow::preserveConfigUrl);
    rename(QStringLiteral("QUILTFOXEN-MARBO"));
    // Without a firmware description a "Firmware Problem" dialog comes first, and accepting it
    // continues.
    ASSERT_EQ(accept.titles, QStringList{QStringLiteral("Firmware Problem")});
    EXPECT_TRUE(accept.messages[0].endsWith(QStringLiteral("We'll de-register your watch, but keep the settings.")));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onRenameWatch")).last(),
              QStringLiteral("De-registering watch"));
    ASSERT_EQ(preserved.count(), 1);
    // The address preserved is the one in use, the default.
    EXPECT_EQ(preserved.first().at(1).toString(), defaultUrl());
    ASSERT_TRUE(waitFor([this]() { return watches.hasFile(EMULATED, QStringLiteral("REBOOT")); }));
    EXPECT_FALSE(watches.hasFile(EMULATED, PREFERENCES_FILE));
    EXPECT_TRUE(watches.hasFile(EMULATED, QStringLiteral("0x00850000")));
    // The deregistration reports result 0 and then the watch restarts.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onDeregistrationComplete")),
              QStringList{QStringLiteral("Deregistered: 0")});
    // The typed name stays in the field; the stored one is unchanged.
    EXPECT_EQ(child<QLineEdit>("lineEdit_settings_watchName")->text(), QStringLiteral("QUILTFOXEN-MARBO"));
    EXPECT_EQ(shownName(), STORED_NAME);
}

TEST_F(WatchWindowRename, TheDeregistrationsEndDecidesThePage)
{
    ready();
    const struct
    {
        int result;
        int mode;
        int page;
        bool reboot;
    } cases[] = {
        {UpdateResult::OK, CHARGING, page_ready, true},
        {UpdateResult::WATCH_ERROR, TIMEDOUT, page_watchError, false},
        {UpdateResult::NETWORK_ERROR, PROBLEM, page_networkIssue, false},
        {UpdateResult::OTHER_ERROR, PROBLEM, page_stridelyIssue, false},
        {7, PROBLEM, page_stridelyIssue, false},
    };
    WatchWindowProbe probe(window);
    auto* deregistration = window->findChild<DeregistrationHandler*>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        // Each case starts from the same mode, page and disabled window.
        probe.setMode(CHARGING);
        window->setPage(page_ready);
        window->DisableApp();
        const int rebootsBefore = reboots();
        emit deregistration->deregisterComplete(watchId, c.result);
        EXPECT_EQ(window->mode(), c.mode);
        EXPECT_EQ(page(), c.page);
        // Only a successful result restarts the watch.
        EXPECT_EQ(reboots(), rebootsBefore + (c.reboot ? 1 : 0));
        EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onDeregistrationComplete")).last(),
                  QStringLiteral("Deregistered: %1").arg(c.result));
    }
    probe.setMode(CHARGING);
    window->setPage(page_ready);
    window->DisableApp();
    // A download error ends on the network page and enables the window again.
    emit deregistration->downloadError(watchId, QStringLiteral("no settings file"));
    EXPECT_EQ(page(), page_networkIssue);
    EXPECT_TRUE(windowEnabled());
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onDeregistrationError")),
              QStringList{QStringLiteral("Error udating firmware: no settings file")});
}

TEST_F(WatchWindowRename, TheAddressResetIsWrittenAlsoOnAProblemPage)
{
    ready();
    // Preferences with another address, so the reset has something to change.
    PreferenceData preferences = joinedPreferences(server.url(QStringLiteral("/old-config")));
    window->onUpdatedUserPrefs(watchId, streamPreferenceData(preferences));
    // Set to a problem mode and page, on which the reset must still write.
    WatchWindowProbe(window).setMode(PROBLEM);
    window->setPage(page_configIssue);
    QSignalSpy writes(window, &WatchMainWindow::writePreferences);
    const int rebootsBefore = reboots();
    child<QPushButton>("pushButton_resetConfigUrl")->click();
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.first().at(1).toString(), QStringLiteral("0x00F20000"));
    PreferenceData written;
    ASSERT_TRUE(populatePreferenceData(written, writes.first().at(2).toByteArray()));
    // The address returns to the default while the watch name is kept.
    EXPECT_EQ(written.configUrl, defaultUrl());
    EXPECT_EQ(written.watchName, STORED_NAME);
    EXPECT_EQ(reboots(), rebootsBefore + 1);
    // The watch restarts once and the window stays disabled.
    EXPECT_FALSE(windowEnabled());

    // Without preferences the button writes nothing and no restart follows.
    window->releasePreferences();
    child<QPushButton>("pushButton_resetConfigUrl")->click();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(reboots(), rebootsBefore + 1);
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onPerformResetConfigUrl")).last(),
              QStringLiteral("No preferences => nothing to reset"));
}
