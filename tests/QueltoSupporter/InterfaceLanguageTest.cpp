// The interface language in the tray controller: the first start of the process sees the same
// locale, a restart of the services with another one marks each open watch window (an entry
// without a window skipped), one with the same again marks none; each announced locale replaces
// the translators of the one before.
#include "WatchControllerFixture.h"

#include "TarrowBase/Locales.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace
{
const QString WHERE = QStringLiteral("MainWindow::HandleUILanguageChange");
const char* const ENGLISH = "Contacting our servers";
// The test resources carry this one German text.
const QString GERMAN = QStringLiteral("Verbindung zu unseren Servern");

class InterfaceLanguageTest : public WatchControllerTest
{
protected:
    void SetUp() override
    {
        Locales::instance()->init(SystemConfig::GetLocalesFileName(), QStringLiteral("en_GB"));
        // This start is the process's first.
        MainWindowTestAccess::forgetInterfaceLanguage();
        WatchControllerTest::SetUp();
    }
    void TearDown() override
    {
        WatchControllerTest::TearDown();
        Locales::instance()->setLocale(QStringLiteral("en_GB"));
    }
    static QString translated() { return QCoreApplication::translate("MainWindow", ENGLISH); }
    int marked() const { return log.texts(QStringLiteral("WatchMainWindow::SetRestartRequired")).size(); }

    LogCapture log;
};
}

TEST_F(InterfaceLanguageTest, ARestartWithAnotherLocaleMarksEachOpenWatchWindowOnce)
{
    EXPECT_EQ(log.texts(WHERE), QStringList({QStringLiteral("Same locale: en_GB")}));
    ASSERT_NE(arrive(SessionID(L"LANG_A")), nullptr);
    ASSERT_NE(arrive(SessionID(L"LANG_B")), nullptr);
    // A watch whose window is not made yet.
    record(SessionID(L"LANG_C"));
    EXPECT_EQ(marked(), 0);

    Locales::instance()->setLocale(QStringLiteral("de_DE"));
    EXPECT_EQ(marked(), 0);  // the announcement alone changes no window
    controller->onRestartApplication();
    EXPECT_EQ(log.texts(WHERE),
              QStringList({QStringLiteral("Same locale: en_GB"), QStringLiteral("Set restart required"),
                           QStringLiteral("Set restart required")}));
    EXPECT_EQ(marked(), 2);

    // The same locale at the next restart: nothing more.
    controller->onRestartApplication();
    EXPECT_EQ(log.texts(WHERE).last(), QStringLiteral("Same locale: de_DE"));
    EXPECT_EQ(marked(), 2);
}

TEST_F(InterfaceLanguageTest, EachAnnouncementReplacesTheTranslatorsOfTheOneBefore)
{
    Locales::instance()->setLocale(QStringLiteral("de_DE"));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onLocaleReady"), QStringLiteral("New locale: de_DE")));
    const QList<QTranslator*> german = MainWindowTestAccess::translators(*controller);
    ASSERT_EQ(german.size(), 1);
    EXPECT_EQ(translated(), GERMAN);
    const QPointer<QObject> first = german.first();

    // No translation for this one: the program's own texts again.
    Locales::instance()->setLocale(QStringLiteral("fr_FR"));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onLocaleReady"), QStringLiteral("New locale: fr_FR")));
    EXPECT_EQ(translated(), QLatin1String(ENGLISH));
    EXPECT_TRUE(MainWindowTestAccess::translators(*controller).isEmpty());
    EXPECT_TRUE(waitForDeletion(first, 5000));

    // And back: a new translator, the first one stays gone.
    Locales::instance()->setLocale(QStringLiteral("de_DE"));
    EXPECT_EQ(translated(), GERMAN);
    EXPECT_EQ(MainWindowTestAccess::translators(*controller).size(), 1);
}
