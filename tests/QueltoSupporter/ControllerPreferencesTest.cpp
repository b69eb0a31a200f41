// The preferences dialog through the tray controller: opened from the tray's Settings as the
// controller's current dialog, Save storing the edited copy in prefs.ini (the export folder's
// choice then in force) and restarting the services without starting a copy of the program, the
// same values written back by a Save without changes, another opening replacing the open dialog
// without a word from it, each way of cancelling, and the links.
#include "ApplicationRestart.h"
#include "ControllerFixture.h"
#include "LicensesViewerDialog.h"
#include "OpenedUrls.h"
#include "PreferencesDialog.h"
#include "StartAtLogin.h"

#include "TarrowBase/IniFile.h"
#include "TarrowBase/Locales.h"
#include "TarrowCore/ConfigService.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
const int WAIT_MS = 30000;
// The prefs.ini each test starts from; the cancel test compares the file byte for byte with it, so
// any write by a cancelled dialog fails it, even one with the same values in another order.
const QByteArray STORED = "[App]\nProxyType=0\nAutoOpenFileExportFolder=true\n[Environment]\nLocale=en_GB\n";

// Each test gets a fresh prefs.ini and a started controller, and any program start a restart would
// make is recorded instead of made.
class ControllerPreferencesTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // Kept so that TearDown can put the variable back; until then XDG_CONFIG_HOME points into
        // the test's own config folder.
        previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.config()));
        // The locale is en_GB both here and in the stored file, which is why the first start logs
        // "Same locale: en_GB".
        Locales::instance()->init(SystemConfig::GetLocalesFileName(), QStringLiteral("en_GB"));
        folders.write(QStringLiteral("prefs.ini"), STORED);
        // Reloaded so that the settings come from the file just written and not from an earlier
        // test's.
        TarrowIni::Reload();
        // A copy of the program would be started here; none is expected.
        ApplicationRestart::setStarter([this](const QString& aProgram, const QStringList&) {
            copies << aProgram;
            return true;
        });
        // The remembered language is static, so without this a language from an earlier test in
        // the same process, such as the Save test's de_DE, could carry over into this start.
        MainWindowTestAccess::forgetInterfaceLanguage();
        // Started with the wait flag set, so Start asks the configuration service nothing.
        startQuietly();
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        ApplicationRestart::setStarter({});
        // The Save test moves the process-wide locale to de_DE, so it is put back for the next
        // test.
        Locales::instance()->setLocale(QStringLiteral("en_GB"));
        SystemConfig::SetAutoOpenFileExportFolder(false);
        qputenv("XDG_CONFIG_HOME", previousConfig);
    }

    // From the tray menu's Settings, as the user opens it.
    PreferencesDialog* open()
    {
        // The dialog is not returned by the slot but read back as the controller's current dialog.
        controller->onShowSettings();
        return current();
    }
    PreferencesDialog* current() const
    {
        // qobject_cast yields null both when no dialog is open and when the current dialog is of
        // another type.
        return qobject_cast<PreferencesDialog*>(MainWindowTestAccess::currentDialog(*controller));
    }
    template <typename T>
    static T* child(PreferencesDialog* aDialog, const char* aName)
    {
        return aDialog->findChild<T*>(QLatin1String(aName));
    }
    static QByteArray prefsFile()
    {
        // Reads whatever file TarrowIni names; the result is empty when the file cannot be opened,
        // so a missing file never equals STORED.
        QFile file(TarrowIni::GetFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString stored(const char* aSection, const char* aKey)
    {
        // The file is parsed again on each call, so the check sees what is on disk; the value
        // stays empty when the key is missing.
        IniFile preferences;
        preferences.Parse(prefsFile());
        QString value;
        preferences.GetKeyValue(QLatin1String(aSection), QLatin1String(aKey), value);
        return value;
    }
    // One entry per restart: each Save adds one, and a cancel adds none.
    int restarts() const { return log.texts(QStringLiteral("MainWindow::onRestartApplication")).size(); }

    QByteArray previousConfig;
    QStringList copies;
    // The fixture member is made before SetUp runs, so the capture includes the first Start's
    // entries.
    LogCapture log;
};
}

TEST_F(ControllerPreferencesTest, SaveStoresTheCopyAndRestartsTheServices)
{
    // The settings file would open the export folder; the dialog's choice wins once stored.
    SystemConfig::SetAutoOpenFileExportFolder(true);
    // The QPointer turns null once the service is deleted, which later shows that the restart
    // replaced the service rather than reusing it.
    const QPointer<QObject> service = MainWindowTestAccess::configService(*controller);
    QPointer<PreferencesDialog> dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::ShowDialogAndFixGeometry")),
              QStringList({QStringLiteral("PreferencesDialog")}));
    keepScreenshot(*dialog, QStringLiteral("Preferences-FromTheTray"));

    // The export folder's choice goes against the true set above, and de_DE is found by its item
    // data, not by its position.
    child<QCheckBox>(dialog, "checkOpenFileExportFolder")->setChecked(false);
    child<QCheckBox>(dialog, "checkBoxStartOnBoot")->setChecked(true);
    auto* locales = child<QComboBox>(dialog, "comboBoxLocales");
    locales->setCurrentIndex(locales->findData(QStringLiteral("de_DE")));
    QTest::mouseClick(child<QPushButton>(dialog, "pushButtonStore"), Qt::LeftButton);

    EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
    EXPECT_EQ(current(), nullptr);
    // ProxyType was never edited, so finding it still 0 shows that storing the copy kept the keys
    // the dialog left alone.
    EXPECT_EQ(stored("App", "AutoOpenFileExportFolder"), QStringLiteral("false"));
    EXPECT_EQ(stored("App", "ProxyType"), QStringLiteral("0"));
    EXPECT_EQ(stored("Environment", "Locale"), QStringLiteral("de_DE"));
    EXPECT_FALSE(SystemConfig::DoAutoOpenFileExportFolder());
    EXPECT_TRUE(StartAtLogin::isOn());
    // The new locale is announced by the store, before the services start again.
    EXPECT_EQ(Locales::instance()->getLocale(), QStringLiteral("de_DE"));
    // Finds the first announcement of de_DE and the first Stop in the captured order; for example,
    // an announcement at entry 40 and a Stop at entry 52 passes.
    const std::vector<Logger::Entry> entries = log.entries();
    const auto announced = std::find_if(entries.begin(), entries.end(), [](const Logger::Entry& e) {
        return e.where == QLatin1String("MainWindow::onLocaleReady") && e.text == QLatin1String("New locale: de_DE");
    });
    const auto stopped = std::find_if(entries.begin(), entries.end(), [](const Logger::Entry& e) {
        return e.where == QLatin1String("MainWindow::Stop");
    });
    ASSERT_NE(announced, entries.end());
    EXPECT_LT(announced - entries.begin(), stopped - entries.begin());
    EXPECT_EQ(restarts(), 1);
    // The old service is gone and a new one is in place.
    EXPECT_TRUE(service.isNull());
    EXPECT_NE(MainWindowTestAccess::configService(*controller), nullptr);
    EXPECT_TRUE(copies.isEmpty());

    // Again without a change: the same values written back, the services restarted again.
    const QByteArray afterFirst = prefsFile();
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The reopened dialog reads the stored false, not the true set at the test's start.
    EXPECT_FALSE(child<QCheckBox>(dialog, "checkOpenFileExportFolder")->isChecked());
    EXPECT_TRUE(child<QPushButton>(dialog, "pushButtonStore")->isEnabled());
    QTest::mouseClick(child<QPushButton>(dialog, "pushButtonStore"), Qt::LeftButton);
    EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
    EXPECT_EQ(prefsFile(), afterFirst);
    EXPECT_EQ(restarts(), 2);
    // The announcement is still counted once, because an unchanged language is logged as "Same
    // locale" instead.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onLocaleReady")).count(QStringLiteral("New locale: de_DE")), 1);
    // The first start's, and the second Save's with the language unchanged.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::HandleUILanguageChange")),
              QStringList({QStringLiteral("Same locale: en_GB"), QStringLiteral("Same locale: de_DE")}));
    EXPECT_TRUE(copies.isEmpty());
}

TEST_F(ControllerPreferencesTest, AnotherOpeningReplacesTheDialogAndEachCancelDropsTheCopy)
{
    QPointer<PreferencesDialog> first = open();
    QPointer<PreferencesDialog> second = open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    // The first dialog is deleted by the second opening, with no action from the user.
    EXPECT_TRUE(waitForDeletion(first.data(), WAIT_MS));
    EXPECT_EQ(current(), second.data());
    EXPECT_TRUE(second->isVisible());
    // None to close at the first opening; at the second the first one, whose closing said nothing
    // more to the controller.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::CloseAndDeleteDialog")),
              QStringList({QStringLiteral("No dialog to close."), QStringLiteral("PreferencesDialog")}));

    // Three ways to cancel: the Exit button, Escape, and closing the window.
    const std::function<void(PreferencesDialog*)> cancels[] = {
        [](PreferencesDialog* d) { QTest::mouseClick(child<QPushButton>(d, "pushButtonExit"), Qt::LeftButton); },
        [](PreferencesDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](PreferencesDialog* d) { d->close(); },
    };
    int cancelled = 0;
    for (const auto& cancel : cancels)
    {
        SCOPED_TRACE(++cancelled);
        // The first pass uses the second dialog, which is still open; each later pass opens a new
        // one, because every cancel clears the current dialog.
        QPointer<PreferencesDialog> dialog = current() != nullptr ? current() : open();
        ASSERT_NE(dialog, nullptr);
        // An edit that the cancel must drop, so prefs.ini must stay STORED.
        child<QCheckBox>(dialog, "checkOpenFileExportFolder")->setChecked(false);
        cancel(dialog);
        // The current dialog is checked before waiting for deletion, so the controller lets go of
        // it at once and the deletion itself comes later.
        EXPECT_EQ(current(), nullptr);
        EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
        EXPECT_EQ(prefsFile(), STORED);
        EXPECT_EQ(restarts(), 0);
    }

    // No dialog left: only a trace.
    LogCapture after;
    controller->onCloseDialog();
    const std::vector<Logger::Entry> entries = after.entries();
    // With no dialog open, onCloseDialog logs exactly one entry, at Trace level.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().where, QStringLiteral("MainWindow::CloseAndDeleteDialog"));
    EXPECT_EQ(entries.front().text, QStringLiteral("No dialog to close."));
    EXPECT_EQ(entries.front().level, Logger::Trace);
}

TEST_F(ControllerPreferencesTest, ALinkClosesThePreferencesTheLicensingLinkShowsTheLicences)
{
    // Records the http and https addresses the program hands to the desktop, so the test can read
    // them back.
    OpenedUrls desktop{{QStringLiteral("https"), QStringLiteral("http")}};
    auto* licences = controller->findChild<LicensesViewerDialog*>();
    ASSERT_NE(licences, nullptr);
    struct Case
    {
        const char* link;
        bool licencesShown;
    };
    const Case cases[] = {
        {PreferencesDialog::LICENSING_LINK, true},
        {"https://www.quelto.example/legal/eula", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        // Hidden so that each case starts with the viewer hidden and its visibility afterwards
        // comes from this case alone.
        licences->hide();
        // The count before this case, so each case checks only its own addition.
        const int opened = desktop.urls().size();
        QPointer<PreferencesDialog> dialog = open();
        ASSERT_NE(dialog, nullptr);
        // Emitted as a click on the link would emit it.
        emit child<QLabel>(dialog, "labelLegal")->linkActivated(QLatin1String(c.link));
        EXPECT_EQ(current(), nullptr);
        EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
        EXPECT_EQ(licences->isVisible(), c.licencesShown);
        if (c.licencesShown)
        {
            keepScreenshot(*licences, QStringLiteral("Licences-FromPreferences"));
            // The licensing link hands nothing to the desktop.
            EXPECT_EQ(desktop.urls().size(), opened);
            continue;
        }
        // This waits, because the address may arrive after the emit has returned.
        ASSERT_TRUE(desktop.waitFor(opened + 1, WAIT_MS));
        EXPECT_EQ(desktop.urls().last(), QUrl(QLatin1String(c.link)));
    }
    EXPECT_EQ(restarts(), 0);
}
