// The preferences dialog in this process: its form by object name with the placeholders filled,
// the Connections tab's test states against the local server (an answer, a redirect, an error
// status, a refused port, a silent site or proxy ending at a short time-out, a proxy that is
// used, invalid manual proxies), what invalidates a test, Save writing the keys into the copy,
// start at login on and off with its autostart entry, the Music tab rule with the folder chooser,
// the links, and a language change.
#include "PreferencesDialog.h"
#include "Screenshots.h"
#include "ShellFolders.h"
#include "StartAtLogin.h"

#include "ApplicationIdentity.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using Reply = LocalHttpServer::Reply;
// Upper bound for each wait on the dialog; every wait ends as soon as its condition holds.
const int WAIT_MS = 30000;

// Each test gets fresh folders, settings and locales, plus a local HTTP server set as the maker's
// web site, so the Connections tab's test reaches that server.
class PreferencesTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        folders.useInThisProcess();
        {
            // A music watch that an earlier test of this process saw is none of this run's.
            QSettings settings(SystemConfig::GetSettingsFileName(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("System/SeenMusicWatch"), false);
        }
        // Loaded after the value above has been written, so the loaded settings include it.
        ASSERT_TRUE(SystemConfig::LoadSettings());
        // The value before the test is kept for TearDown. The autostart entry's path follows this
        // variable, as StartAtLoginOnAndOff checks.
        previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.config()));
        // English texts, which the comparisons below expect.
        Locales::instance()->init(SystemConfig::GetLocalesFileName(), QStringLiteral("en_GB"));
        // No forced commands, so the Music tab stays hidden unless a test forces it.
        SystemConfig::SetForceCommands({});
        // errorText explains a failed start in the failure message.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        SystemConfig::SetMakerWebSite(server.url());
        // The version that the About tab texts below quote.
        version.currentVersion = QStringLiteral("2.2.8");
    }
    void TearDown() override
    {
        // The dialog goes first, while the server and the folders it may use still exist.
        dialog.reset();
        SystemConfig::SetMakerWebSite(QString());
        SystemConfig::SetForceCommands({});
        qputenv("XDG_CONFIG_HOME", previousConfig);
    }

    // Builds the preferences from INI text and replaces any previous dialog, which the unique_ptr
    // destroys. version is passed by address, so changes made to it before open() show in the new
    // dialog.
    PreferencesDialog& open(const QByteArray& aPreferences = QByteArray())
    {
        IniFile preferences;
        preferences.Parse(aPreferences);
        dialog = std::make_unique<PreferencesDialog>(preferences, &version, nullptr);
        return *dialog;
    }
    // A click on the button's indicator: a radio button takes clicks on its indicator and text only.
    void clickRadio(const char* aName)
    {
        showConnections();
        auto* radio = child<QRadioButton>(aName);
        QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(6, radio->height() / 2));
    }
    // As the user sees it before a click on it.
    void showConnections() { child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tabConnections")); }
    template <typename T>
    T* child(const char* aName) const
    {
        // Finds the child by object name; the result is null if the form has no such child.
        return dialog->findChild<T*>(QLatin1String(aName));
    }
    QPushButton* save() const { return child<QPushButton>("pushButtonStore"); }
    QPushButton* verify() const { return child<QPushButton>("pushButtonTest"); }
    QFrame* marker() const { return child<QFrame>("frameMarker"); }

    // "Verify connection" to its end: true when it passed.
    bool runTest()
    {
        // The click starts the test, and the marker shows only when it ends, whether it passed or
        // failed.
        QTest::mouseClick(verify(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !marker()->isHidden(); }, WAIT_MS));
        // A tick image means the test passed; a cross means it failed.
        return marker()->styleSheet().contains(QStringLiteral(":/images/TickMarker.png"));
    }
    // Clears each field and types key by key, like a user, so the edits reach the dialog's change
    // handling that invalidates a test.
    void chooseManual(const QString& aHost, const QString& aPort)
    {
        clickRadio("radioButtonManual");
        child<QLineEdit>("lineEditHostname")->clear();
        QTest::keyClicks(child<QLineEdit>("lineEditHostname"), aHost);
        child<QLineEdit>("lineEditPort")->clear();
        QTest::keyClicks(child<QLineEdit>("lineEditPort"), aPort);
    }
    // What the states table says of the buttons and the marker.
    void expectState(bool aSaveEnabled, bool aTestEnabled, const char* aMarker)
    {
        EXPECT_EQ(save()->isEnabled(), aSaveEnabled);
        EXPECT_EQ(verify()->isEnabled(), aTestEnabled);
        // The marker's tab need not be the one shown: hidden is what the dialog says of it.
        if (aMarker == nullptr)
        {
            EXPECT_TRUE(marker()->isHidden());
            return;
        }
        EXPECT_FALSE(marker()->isHidden());
        EXPECT_TRUE(marker()->styleSheet().contains(QLatin1String(aMarker))) << marker()->styleSheet().toStdString();
    }

    ShellFolders folders;
    QByteArray previousConfig;
    LocalHttpServer server;
    PreferencesDialog::VersionInfo version;
    std::unique_ptr<PreferencesDialog> dialog;
};

// A port on this computer where nothing listens.
quint16 refusedPort()
{
    // Asks the system for a free port, then closes it so nothing listens there.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    return port;
}
}

// Checks the built form: sizes, names, texts with their placeholders replaced, hidden widgets,
// defaults, the links of the legal text in order, and the version page.
TEST_F(PreferencesTest, FormByObjectNameWithThePlaceholdersFilled)
{
    LogCapture log;
    PreferencesDialog& d = open();
    EXPECT_EQ(d.objectName(), QStringLiteral("PreferencesDialog"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Application settings"));
    EXPECT_EQ(d.minimumSize(), QSize(785, 431));
    EXPECT_EQ(d.maximumSize(), QSize(785, 431));
    EXPECT_FALSE(d.isModal());
    EXPECT_FALSE(d.isSizeGripEnabled());
    EXPECT_TRUE(d.isVisible());
    // The constructor logs exactly one line under its name, with empty text.
    EXPECT_EQ(log.texts(QStringLiteral("PreferencesDialog::PreferencesDialog")), QStringList({QString()}));
    auto* tabs = child<QTabWidget>("tabWidget");
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_EQ(tabs->count(), 3);
    const char* const names[] = {"tabGeneral", "tabConnections", "tabAbout"};
    const char* const titles[] = {"General", "Connections", "About"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(tabs->widget(i)->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(tabs->tabText(i), QLatin1String(titles[i]));
    }
    EXPECT_EQ(child<QLabel>("internetAccess")->text(),
              QStringLiteral("Specify how Quelto Stridely Desk accesses the internet:"));
    EXPECT_EQ(child<QCheckBox>("checkBoxStartOnBoot")->text(),
              QStringLiteral("Start Quelto Stridely Desk when the computer starts (recommended)"));
    EXPECT_EQ(child<QCheckBox>("checkOpenFileExportFolder")->text(),
              QStringLiteral("Automatically open activity folder for file exports (KML/GPX/etc.)"));
    EXPECT_EQ(child<QLabel>("label_10")->text(), QStringLiteral("Country:"));
    EXPECT_EQ(child<QComboBox>("comboBoxLocales")->currentData().toString(), QStringLiteral("en_GB"));
    EXPECT_EQ(child<QComboBox>("comboBoxLocales")->currentText(), QStringLiteral("English (United Kingdom)"));
    // The flash-port row and the test marker start hidden.
    for (const char* hidden :
         {"label_5", "lineEditFlashPort", "pushButtonFlashPort", "frameMarkerFlashPort", "frameMarker"})
        EXPECT_TRUE(child<QWidget>(hidden)->isHidden()) << hidden;
    // Five characters, enough for the highest port, 65535.
    EXPECT_EQ(child<QLineEdit>("lineEditPort")->maxLength(), 5);
    // Save is the default button, so Enter presses it.
    EXPECT_TRUE(save()->isDefault());
    EXPECT_EQ(save()->text(), QStringLiteral("Save settings"));
    EXPECT_EQ(child<QPushButton>("pushButtonExit")->text(), QStringLiteral("Cancel"));
    // No key: the box is checked; no registry value: start at login is not.
    EXPECT_TRUE(child<QCheckBox>("checkOpenFileExportFolder")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("checkBoxStartOnBoot")->isChecked());

    // The rich texts take the dialog's font: no style left on their body.
    const QString legal = child<QLabel>("labelLegal")->text();
    // Either form of the body is accepted, with or without a paragraph, as long as no style sits
    // on the body tag itself.
    EXPECT_TRUE(legal.contains(QStringLiteral("<body>Quelto Stridely Desk legal information:"))
                || legal.contains(QStringLiteral("<body><p>Quelto Stridely Desk legal information:</p>")))
        << legal.toStdString();
    const QStringList links = {QStringLiteral("Quelto software that fall under open source licenses"),
                               QStringLiteral("Limited warranty"),
                               QStringLiteral("End User License Agreement (EULA)"),
                               QStringLiteral("Quelto Service Terms of Use"),
                               QStringLiteral("Privacy Policy"),
                               QStringLiteral("\">Licensing and Open Source Software")};
    // Each link must be found strictly after the previous one. A missing link gives -1, and max
    // keeps at from moving back, so the next search starts where it was. The last entry begins
    // with "> so it matches the anchor's visible text.
    int at = 0;
    for (const QString& link : links)
    {
        const int found = legal.indexOf(link, at);
        EXPECT_GT(found, at) << link.toStdString();
        at = std::max(at, found);
    }
    EXPECT_TRUE(legal.contains(QStringLiteral("<a href=\"http://licensing/\">Licensing and Open Source Software</a>")));
    // With no new version flagged, the up-to-date page is shown, and its label has the current
    // version filled in.
    EXPECT_EQ(child<QStackedWidget>("stackedWidgetVersions")->currentWidget()->objectName(),
              QStringLiteral("pageCurrentVersion"));
    EXPECT_TRUE(child<QLabel>("labelUpToDate")
                    ->text()
                    .contains(QStringLiteral("<body><p>You are using version of Quelto Stridely Desk (2.2.8).</p>")))
        << child<QLabel>("labelUpToDate")->text().toStdString();
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Keeps an image of the dialog under the given name. Tab 1 is Connections, according to the
    // titles above.
    keepScreenshot(*dialog, QStringLiteral("PreferencesDialog"));
    tabs->setCurrentIndex(1);
    keepScreenshot(*dialog, QStringLiteral("PreferencesDialogConnections"));
}

// Checks which page shows for each pair of flags, with the beta page winning when both are set,
// and that no % placeholder is left unfilled.
TEST_F(PreferencesTest, TheVersionPageShownAndItsPlaceholders)
{
    struct Case
    {
        const char* name;
        bool newVersion;
        bool newBeta;
        const char* page;
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {"up to date", false, false, "pageCurrentVersion", "labelUpToDate",
         "You are using version of Quelto Stridely Desk (2.2.8)."},
        {"a newer version", true, false, "pageNewVersion", "labelNotUpToDate",
         "The current version of Quelto Stridely Desk is (2.2.8). A newer version is available."},
        {"a newer beta wins", true, true, "pageNewBetaVersion", "labelNotUpToDateBeta",
         "The current version of Quelto Stridely Desk is (2.2.8). A newer Beta version is available."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The latest version is set, but the texts checked here quote the current one, 2.2.8.
        version.latestVersion = QStringLiteral("3.0.1");
        version.newVersionAvailable = c.newVersion;
        version.newBetaAvailable = c.newBeta;
        open();
        EXPECT_EQ(child<QStackedWidget>("stackedWidgetVersions")->currentWidget()->objectName(), QLatin1String(c.page));
        auto* label = child<QLabel>(c.label);
        EXPECT_TRUE(label->text().contains(QLatin1String(c.text))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QLatin1Char('%'))) << label->text().toStdString();
        // Only a shown new-version label's link reaches the controller.
        QSignalSpy links(dialog.get(), &PreferencesDialog::linkClicked);
        // The label's signal is emitted directly, as a click on its link would emit it; only
        // new-version labels pass it on.
        emit label->linkActivated(QStringLiteral("http://installupdate/"));
        EXPECT_EQ(links.count(), c.newVersion || c.newBeta ? 1 : 0);
    }
}

// Each case sets the form, the web site and the server's next reply, then runs the test and checks
// the buttons, the marker, the cursor, the requests the server received and the log.
TEST_F(PreferencesTest, TheConnectionTestStates)
{
    struct Case
    {
        const char* name;
        std::function<void(PreferencesTest&)> form;
        QString site;
        std::function<void(LocalHttpServer&)> answer;
        int timeoutMs;
        bool passed;
        int requests;
        bool proxyInvalid;  // refused before any request
    };
    const auto direct = [](PreferencesTest& t) { t.clickRadio("radioButtonDirect"); };
    // Returns a form step that selects manual and types the given host and port.
    const auto proxy = [](const QString& aHost, const QString& aPort) {
        return [aHost, aPort](PreferencesTest& t) { t.chooseManual(aHost, aPort); };
    };
    // The local server's own port is used as the proxy port, so the request for elsewhere arrives
    // there with the absolute URL as its path.
    const QString port = QString::number(QUrl(server.url()).port());
    // In the proxy cases, this host is named only inside the request sent to the proxy.
    const QString elsewhere = QStringLiteral("http://www.quelto.example");
    const Case cases[] = {
        {"an answer", direct, server.url(), [](LocalHttpServer& s) { s.enqueue(Reply::ok("")); }, 0, true, 1, false},
        {"a redirect is an answer", direct, server.url(),
         [](LocalHttpServer& s) { s.enqueue(Reply::redirect(301, "http://www.quelto.example/en/")); }, 0, true, 1,
         false},
        {"an error status", direct, server.url(), [](LocalHttpServer& s) { s.enqueue(Reply::withStatus(404)); }, 0,
         false, 1, false},
        {"a refused port", direct, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()), nullptr, 0, false, 0,
         false},
        {"a silent site at a short time-out", direct, server.url(),
         [](LocalHttpServer& s) { s.enqueue(Reply::silence()); }, 300, false, 1, false},
        {"through the manual proxy", proxy(QStringLiteral("127.0.0.1"), port), elsewhere,
         [](LocalHttpServer& s) { s.enqueue(Reply::ok("")); }, 0, true, 1, false},
        {"a silent proxy at a short time-out", proxy(QStringLiteral("127.0.0.1"), port), elsewhere,
         [](LocalHttpServer& s) { s.enqueue(Reply::silence()); }, 300, false, 1, false},
        {"a manual proxy without a host", proxy(QString(), port), elsewhere, nullptr, 0, false, 0, true},
        {"a port that is no number", proxy(QStringLiteral("127.0.0.1"), QStringLiteral("80a")), elsewhere, nullptr, 0,
         false, 0, true},
        {"a port past the last one", proxy(QStringLiteral("127.0.0.1"), QStringLiteral("99999")), elsewhere, nullptr, 0,
         false, 0, true},
        {"no web site configured", direct, QString(), nullptr, 0, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.isListening());
        // The server keeps its requests across cases, so only the new ones are counted.
        const int before = server.requests().size();
        SystemConfig::SetMakerWebSite(c.site);
        // Cases without a queued reply expect no request to arrive.
        if (c.answer)
            c.answer(server);
        LogCapture log;
        // The stored type 1 is neither the direct value 0 nor the manual value 2 used elsewhere in
        // this file, so choosing either one in the form departs from what is stored.
        open("[App]\nProxyType=1\n");
        // A short time-out makes a silent server fail the test after 300 ms.
        if (c.timeoutMs > 0)
            dialog->setConnectionTestTimeout(c.timeoutMs);
        c.form(*this);
        expectState(false, true, nullptr);  // a choice away from the stored one

        QTest::mouseClick(verify(), Qt::LeftButton);
        // Only a test that waits on a request is sure to still be running when the click returns,
        // so the testing state is checked for those cases only.
        if (c.requests > 0)
        {
            // Testing: the wait cursor, "Verify connection" off, no marker.
            EXPECT_EQ(dialog->cursor().shape(), Qt::WaitCursor);
            expectState(false, false, nullptr);
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return !marker()->isHidden(); }, WAIT_MS));
        // Passed: Save on and Verify off until the form changes. Failed: Save off and Verify on
        // for another try.
        if (c.passed)
            expectState(true, false, ":/images/TickMarker.png");
        else
            expectState(false, true, ":/images/CrossMarker.png");
        EXPECT_NE(dialog->cursor().shape(), Qt::WaitCursor);
        // ASSERT, because the checks below read the last request.
        ASSERT_EQ(server.requests().size() - before, c.requests);
        if (c.requests > 0)
        {
            const LocalHttpServer::Request& request = server.requests().last();
            // The test sends HEAD. Direct, it asks for "/"; through the proxy, it asks for the
            // site's absolute URL with a trailing slash.
            EXPECT_EQ(request.method, "HEAD");
            EXPECT_EQ(request.path, c.site == elsewhere ? QByteArray("http://www.quelto.example/") : QByteArray("/"));
        }
        // The first line onTest logs names the method. "Proxy invalid" appears exactly in the
        // cases refused before any request.
        const QStringList tested = log.texts(QStringLiteral("PreferencesDialog::onTest"));
        ASSERT_FALSE(tested.isEmpty());
        EXPECT_TRUE(tested.first().startsWith(QStringLiteral("Method:")));
        EXPECT_EQ(tested.contains(QStringLiteral("Proxy invalid")), c.proxyInvalid);
        // Destroyed before the next case changes the web site.
        dialog.reset();
    }
}

// Covers which form changes take back a passed test, and that such a change drops a test that is
// still running.
TEST_F(PreferencesTest, WhatInvalidatesATest)
{
    // Stored direct: nothing changed, Save is there from the start.
    open("[App]\nProxyType=0\n");
    showConnections();
    // Stored direct with nothing changed: Save and Verify are both enabled and no marker shows.
    expectState(true, true, nullptr);
    EXPECT_TRUE(child<QRadioButton>("radioButtonDirect")->isChecked());
    EXPECT_FALSE(child<QLineEdit>("lineEditHostname")->isEnabled());

    // Manual and back to direct: still not saved until a test passes.
    clickRadio("radioButtonManual");
    EXPECT_TRUE(child<QLineEdit>("lineEditHostname")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>("lineEditPort")->isEnabled());
    clickRadio("radioButtonDirect");
    EXPECT_FALSE(child<QLineEdit>("lineEditHostname")->isEnabled());
    expectState(false, true, nullptr);

    server.enqueue(Reply::ok(""));
    // The queued ok reply lets the test pass.
    ASSERT_TRUE(runTest());
    expectState(true, false, ":/images/TickMarker.png");

    // A radio button that moves away from the tested choice invalidates; moving back does not help.
    clickRadio("radioButtonSystemSettings");
    expectState(false, true, nullptr);
    clickRadio("radioButtonDirect");
    expectState(false, true, nullptr);

    // A key in the host or port field invalidates, whatever was tested.
    server.enqueue(Reply::ok(""));
    ASSERT_TRUE(runTest());
    clickRadio("radioButtonManual");
    server.enqueue(Reply::ok(""));
    // Typing the host and port is itself a change, so the test runs again, this time on the manual
    // settings through the local proxy.
    chooseManual(QStringLiteral("127.0.0.1"), QString::number(QUrl(server.url()).port()));
    ASSERT_TRUE(runTest());
    // A single key in the port field after a pass is enough to turn Save off again.
    QTest::keyClick(child<QLineEdit>("lineEditPort"), Qt::Key_Backspace);
    expectState(false, true, nullptr);

    // A test still running when the form changes is dropped.
    server.enqueue(Reply::silence());
    // The queued silent reply keeps this test running.
    QTest::mouseClick(verify(), Qt::LeftButton);
    EXPECT_EQ(dialog->cursor().shape(), Qt::WaitCursor);
    // Editing the host during the test ends it: the marker stays hidden, the cursor comes back,
    // and Verify is enabled again.
    QTest::keyClick(child<QLineEdit>("lineEditHostname"), Qt::Key_Backspace);
    expectState(false, true, nullptr);
    EXPECT_NE(dialog->cursor().shape(), Qt::WaitCursor);
}

// Save puts the changed keys into the dialog's preferences and emits store, without writing the
// file and without closing. Each way of cancelling emits closeDialog once and never store.
TEST_F(PreferencesTest, SaveWritesTheKeysIntoTheCopyAndCancelDropsIt)
{
    const QByteArray stored = "[App]\nProxyType=1\nAutoOpenFileExportFolder=true\n[Environment]\nPingHost=127.0.0.1\n";
    // The same text is written as the preferences file, so the file can be compared with it after
    // Save.
    folders.write(QStringLiteral("prefs.ini"), stored);
    TarrowIni::Reload();
    PreferencesDialog& d = open(stored);
    QSignalSpy store(&d, &PreferencesDialog::store);
    QSignalSpy closed(&d, &PreferencesDialog::closeDialog);
    auto* locales = child<QComboBox>("comboBoxLocales");
    // German, chosen by its data value, ends up as the Locale key below.
    locales->setCurrentIndex(locales->findData(QStringLiteral("de_DE")));
    // A click at (5, 5) lands on the check box's indicator and turns the stored true off.
    QTest::mouseClick(child<QCheckBox>("checkOpenFileExportFolder"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(child<QCheckBox>("checkOpenFileExportFolder")->isChecked());
    // The spaces around the host are trimmed on save, as the expected ProxyHost shows.
    chooseManual(QStringLiteral(" 127.0.0.1 "), QString::number(QUrl(server.url()).port()));
    // The site changes after the dialog has opened, and the test below still has to pass through
    // the local proxy.
    SystemConfig::SetMakerWebSite(QStringLiteral("http://www.quelto.example"));
    server.enqueue(Reply::ok(""));
    // Save is enabled only after a passed test when a connection setting has changed.
    ASSERT_TRUE(runTest());

    LogCapture log;
    QTest::mouseClick(save(), Qt::LeftButton);
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(d.isVisible());  // the controller closes it
    // Logged once on save, with empty text.
    EXPECT_EQ(log.texts(QStringLiteral("PreferencesDialog::onCloseDialog")), QStringList({QString()}));
    IniFile expected;
    // The expected text is the stored one with four keys changed. The whole texts are compared, so
    // no other key may change.
    expected.Parse(stored);
    expected.SetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), QStringLiteral("de_DE"));
    expected.SetKeyValue(QStringLiteral("App"), QStringLiteral("AutoOpenFileExportFolder"), QStringLiteral("false"));
    expected.SetKeyValue(QStringLiteral("App"), QStringLiteral("ProxyType"), QStringLiteral("2"));
    expected.SetKeyValue(QStringLiteral("App"), QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
    expected.SetKeyValue(QStringLiteral("App"), QStringLiteral("ProxyPort"),
                         QString::number(QUrl(server.url()).port()));
    EXPECT_EQ(d.getPreferences().ToText(), expected.ToText());
    // The dialog itself never writes the preferences file.
    QFile file(TarrowIni::GetFileName());
    // The file on disk must still hold exactly the stored text.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);

    // Cancel, Escape and the close button each say closeDialog once.
    const std::function<void(PreferencesDialog&)> cancels[] = {
        [this](PreferencesDialog&) { QTest::mouseClick(child<QPushButton>("pushButtonExit"), Qt::LeftButton); },
        [](PreferencesDialog& p) { QTest::keyClick(&p, Qt::Key_Escape); },
        [](PreferencesDialog& p) { p.close(); },
    };
    // Each way of cancelling runs on a fresh dialog; open() destroys the previous one.
    for (const auto& cancel : cancels)
    {
        PreferencesDialog& again = open(stored);
        QSignalSpy closing(&again, &PreferencesDialog::closeDialog);
        QSignalSpy storing(&again, &PreferencesDialog::store);
        cancel(again);
        EXPECT_EQ(closing.count(), 1);
        EXPECT_EQ(storing.count(), 0);
    }
}

// Start at login keeps a registry value under the program's name plus an autostart entry. It
// counts as on only when the value is this very program, and Save writes both or removes both.
TEST_F(PreferencesTest, StartAtLoginOnAndOffWithItsAutostartEntry)
{
    // Native separators, matching the form the registry value is compared in.
    const QString self = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    struct Case
    {
        const char* name;
        QString value;  // empty: none
        bool shown;
        bool checkOnSave;
    };
    const Case cases[] = {
        {"no value: off, turned on", QString(), false, true},
        {"this program: on, turned off", self, true, false},
        {"another file name: off, turned on", QStringLiteral("/opt/other/OtherDesk"), false, true},
        {"this program: on, kept on", self, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // Cleared for each case, so earlier cases leave nothing behind. The end of the block
            // destroys the QSettings, which writes its changes before the dialog reads them.
            QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
            registry.clear();
            if (!c.value.isEmpty())
                registry.setValue(applicationExeName(), c.value);
        }
        open();
        auto* box = child<QCheckBox>("checkBoxStartOnBoot");
        EXPECT_EQ(box->isChecked(), c.shown);
        // Clicks only when the shown state differs from the wanted one, so the last case saves
        // without a click.
        if (box->isChecked() != c.checkOnSave)
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseClick(save(), Qt::LeftButton);
        const QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
        // Once turned off, the value is gone and reads back as an empty string.
        EXPECT_EQ(registry.value(applicationExeName()).toString(), c.checkOnSave ? self : QString());
        EXPECT_EQ(QFile::exists(StartAtLogin::entryPath()), c.checkOnSave);
        EXPECT_EQ(StartAtLogin::isOn(), c.checkOnSave);
    }
    // The entry sits under the test's config folder, which XDG_CONFIG_HOME from SetUp selects.
    EXPECT_EQ(StartAtLogin::entryPath(), folders.config() + QStringLiteral("/autostart/StridelyDesk.desktop"));
    StartAtLogin::set(QCoreApplication::applicationFilePath());
    QFile entry(StartAtLogin::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The entry's exact text, with its Exec value built by execLine.
    EXPECT_EQ(entry.readAll(), "[Desktop Entry]\nType=Application\nName=Quelto Stridely Desk\nExec="
                                   + StartAtLogin::execLine(QCoreApplication::applicationFilePath()).toUtf8()
                                   + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(StartAtLoginEntry, TheProgramPathIsOneQuotedArgumentOfTheExecLine)
{
    const struct
    {
        QString path;
        QString line;
    } cases[] = {
        {QStringLiteral("/opt/quelto/QueltoStridelyDesk"), QStringLiteral("\"/opt/quelto/QueltoStridelyDesk\"")},
        {QStringLiteral("/home/a b/Desk"), QStringLiteral("\"/home/a b/Desk\"")},
        {QStringLiteral("/x/\"q\"/$HOME/`id`"), QStringLiteral("\"/x/\\\\\"q\\\\\"/\\\\$HOME/\\\\`id\\\\`\"")},
        {QStringLiteral("/x/back\\slash"), QStringLiteral("\"/x/back\\\\\\\\slash\"")},
        {QStringLiteral("/x/100%/Desk"), QStringLiteral("\"/x/100%%/Desk\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartAtLogin::execLine(c.path), c.line) << c.path.toStdString();
    // A line break cannot stand in an entry.
    EXPECT_FALSE(StartAtLogin::set(QStringLiteral("/x/a\nExec=/bin/evil")));
}

// The Music tab is hidden by default and appears at index 2 with SHOW-MUSIC. The browse button's
// chooser, answered by a timer, writes PlaylistFolderRoot only when a folder is chosen.
TEST_F(PreferencesTest, TheMusicTabOnlyAfterAMusicWatchOrWhenForced)
{
    open();
    EXPECT_EQ(child<QTabWidget>("tabWidget")->indexOf(child<QWidget>("tabMusic")), -1);

    SystemConfig::SetForceCommands({QStringLiteral("SHOW-MUSIC")});
    open();
    auto* tabs = child<QTabWidget>("tabWidget");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->widget(2)->objectName(), QStringLiteral("tabMusic"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Music"));
    auto* field = child<QLineEdit>("lineEditPlaylistFolderRoot");
    // The field is read-only, so only the chooser changes it.
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->text(), SystemConfig::GetPlaylistFolderRoot());

    // The chooser cancelled changes nothing; a folder chosen goes into the copy.
    const QString chosen = folders.root.filePath(QStringLiteral("music"));
    QDir().mkpath(chosen);
    // First a cancel, then a choice.
    for (const bool choose : {false, true})
    {
        // Answers the chooser once it is up.
        QTimer answer;
        // The click below blocks in the chooser's event loop, so this timer, polling every 20 ms,
        // is what answers the chooser.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            // Any other modal window would block the click forever; closing it after recording the
            // failure keeps the test from hanging.
            if (modal != nullptr && chooser == nullptr)
            {
                // Nothing else may come up: say what did and end it.
                const auto* box = qobject_cast<QMessageBox*>(modal);
                ADD_FAILURE() << "unexpected " << modal->metaObject()->className() << ": "
                              << (box != nullptr ? box->text().toStdString() : std::string());
                modal->close();
                return;
            }
            // Nothing modal yet, so it tries again on the next tick.
            if (chooser == nullptr)
                return;
            // Stopped once the chooser is found, so the chooser is answered only once.
            answer.stop();
            if (choose)
            {
                // Typed into the chooser's name field, as a user may.
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen);
                // Whatever the chooser might raise in turn is seen to.
                answer.start();
                static_cast<QDialog*>(chooser)->accept();
            }
            else
            {
                chooser->reject();
            }
        });
        answer.start(20);
        QTest::mouseClick(child<QPushButton>("pushButtonBrowsePlaylistRoot"), Qt::LeftButton);
        QString value;
        // GetKeyValue returns whether the key is in the preferences; after a cancel, it must not
        // be.
        const bool has = dialog->getPreferences().GetKeyValue(QStringLiteral("App"),
                                                              QStringLiteral("PlaylistFolderRoot"), value);
        EXPECT_EQ(has, choose);
        if (choose)
        {
            EXPECT_EQ(value, chosen);
            // The field shows the path with native separators, while the key holds it exactly as
            // chosen.
            EXPECT_EQ(field->text(), QDir::toNativeSeparators(chosen));
        }
        else
        {
            // After a cancel, the field keeps the configured root.
            EXPECT_EQ(field->text(), SystemConfig::GetPlaylistFolderRoot());
        }
    }
}

// Every link in the legal text goes to the controller unchanged, the licensing link and a web
// address alike. A language change refills the texts, with no placeholder and no old font name
// left.
TEST_F(PreferencesTest, LinksGoToTheControllerAndALanguageChangeFillsTheTextsAgain)
{
    PreferencesDialog& d = open();
    QSignalSpy links(&d, &PreferencesDialog::linkClicked);
    auto* legal = child<QLabel>("labelLegal");
    emit legal->linkActivated(QString::fromLatin1(PreferencesDialog::LICENSING_LINK));
    emit legal->linkActivated(QStringLiteral("https://www.quelto.example/legal/eula"));
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("http://licensing/"));
    EXPECT_EQ(links.at(1).at(0).toString(), QStringLiteral("https://www.quelto.example/legal/eula"));

    // The LanguageChange event is sent directly to the dialog, which makes it fill its texts
    // again.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&d, &change);
    EXPECT_EQ(child<QLabel>("internetAccess")->text(),
              QStringLiteral("Specify how Quelto Stridely Desk accesses the internet:"));
    EXPECT_EQ(child<QCheckBox>("checkBoxStartOnBoot")->text(),
              QStringLiteral("Start Quelto Stridely Desk when the computer starts (recommended)"));
    EXPECT_TRUE(child<QLabel>("labelUpToDate")
                    ->text()
                    .contains(QStringLiteral("<body><p>You are using version of Quelto Stridely Desk (2.2.8).</p>")));
    // Neither the %APPNAME% placeholder nor the MS Shell Dlg font name may remain in the refilled
    // legal text.
    EXPECT_FALSE(legal->text().contains(QStringLiteral("%APPNAME%")));
    EXPECT_FALSE(legal->text().contains(QStringLiteral("MS Shell Dlg")));
}
