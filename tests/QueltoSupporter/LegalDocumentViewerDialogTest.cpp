// The legal documents dialog in this process, driven as a user would: the page of the interface
// language (the English one for a language without a page), the language list, the links handed
// to the desktop, the four ways it ends (accepted, refused, closed, a language chosen), and the
// restart of a language choice: a copy of the program with one empty argument that passes the
// single-instance check while the first still runs.
#include "LegalDocumentViewerDialog.h"
#include "ApplicationRestart.h"
#include "ClickLink.h"
#include "OpenedUrls.h"
#include "Screenshots.h"
#include "ShellFolders.h"

#include "TarrowBase/Locales.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"
#include "support/LogCapture.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QResource>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// One call to the restart starter, with the program and arguments it was asked to start.
struct Start
{
    QString program;
    QStringList arguments;
};

class LegalDocumentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders.useInThisProcess();
        useLocales(SystemConfig::GetLocalesFileName(), QStringLiteral("en_GB"));
        // Swaps the real starter for one that only records each request and reports success, so a
        // language choice starts no second process here.
        ApplicationRestart::setStarter([this](const QString& aProgram, const QStringList& aArguments) {
            starts << Start{aProgram, aArguments};
            return true;
        });
    }
    void TearDown() override
    {
        // An empty starter puts back the one the program uses, so no later test records into this
        // fixture's list.
        ApplicationRestart::setStarter({});
        // Tests below init Locales with lists of their own; this restores the program's list and
        // en_GB for whatever runs next.
        useLocales(SystemConfig::GetLocalesFileName(), QStringLiteral("en_GB"));
    }

    static void useLocales(const QString& aList, const QString& aLocale) { Locales::instance()->init(aList, aLocale); }
    // A language list of the test's own.
    QString localesFile(const QByteArray& aJson) const
    {
        // Always the same path under the fixture's root, so each call overwrites the list written
        // before.
        const QString path = folders.root.filePath(QStringLiteral("Locales.json"));
        QFile file(path);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void
        // and this one returns the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aJson);
        return path;
    }
    // The file whose presence the tests read as an accepted agreement.
    QString marker() const { return folders.userData() + QStringLiteral("/EULAFile"); }

    ShellFolders folders;
    QList<Start> starts;
};

// QCoreApplication::quit() leaves this thread quitting, every later loop ending at once, until the
// application's own loop has run: the test program never runs it otherwise.
void endQuitting()
{
    // The zero-delay exit is queued first, so the exec below runs once, clears the quitting state
    // and returns at once.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Both helpers find the child by its object name; a form without that name gives a null pointer
// and the test crashes on use.
QTextBrowser* view(QWidget& aDialog) { return aDialog.findChild<QTextBrowser*>(QStringLiteral("webView")); }
QComboBox* languages(QWidget& aDialog) { return aDialog.findChild<QComboBox*>(QStringLiteral("comboBox")); }
}

TEST_F(LegalDocumentsTest, FormPagesAndLanguageList)
{
    LegalDocumentViewerDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("LegalDocumentViewerDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Stridely Desk application - Legal information"));
    EXPECT_EQ(dialog.size(), QSize(640, 498));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_exit"))->text(), QStringLiteral("EXIT"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButton"))->text(), QStringLiteral("ACCEPT"));
    EXPECT_NE(dialog.findChild<QWidget*>(QStringLiteral("widget_2")), nullptr);
    EXPECT_FALSE(view(dialog)->openLinks());

    // Every page is ours, stored as it is read, and carries its four links.
    const QMap<QString, QString>& pages = dialog.pages();
    // Twenty-one locale codes map to resource paths; en_US and en_GB share one path, so one page
    // serves both.
    EXPECT_EQ(pages.size(), 21);
    EXPECT_EQ(pages.value(QStringLiteral("en_US")), pages.value(QStringLiteral("en_GB")));
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it)
    {
        SCOPED_TRACE(it.key().toStdString());
        // Each map value is a resource path, opened here to check the stored bytes themselves
        // rather than what the view shows.
        const QResource resource(it.value());
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
        const QByteArray page = resource.uncompressedData();
        EXPECT_TRUE(page.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        EXPECT_TRUE(page.contains("<title>Quelto Stridely Support Application &mdash; "));
        EXPECT_EQ(page.count("target=\"_blank\""), 4);
        EXPECT_TRUE(page.contains("/legal/limited-warranty\""));
        EXPECT_TRUE(page.contains("/legal/eula\""));
        // Only the de_DE page links its terms under /content/legal; every other page uses
        // /content/termsofuse.
        EXPECT_TRUE(page.contains(it.key() == QStringLiteral("de_DE") ? "/content/legal\"" : "/content/termsofuse\""));
        EXPECT_TRUE(page.contains("/content/privacy\""));
    }

    // The English page, and every offered language listed with its code.
    EXPECT_EQ(view(dialog)->documentTitle(),
              QStringLiteral("Quelto Stridely Support Application \u2014 Legal information and agreement"));
    // Lines are trimmed so the page's indentation does not matter; the English page gives these
    // five headings in order.
    QStringList lines = view(dialog)->toPlainText().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    EXPECT_EQ(lines, QStringList({QStringLiteral("Legal information and agreement"), QStringLiteral("Limited warranty"),
                                  QStringLiteral("End User License Agreement (EULA)"),
                                  QStringLiteral("Quelto Service Terms of Use"), QStringLiteral("Privacy Policy")}));
    // The combo box mirrors the offered list in order: "Deutsch" with second name "Deutschland"
    // becomes "Deutsch (Deutschland)" with data "de_DE", and each code must have a page.
    const QList<Locales::Item> offered = Locales::instance()->getAvailable();
    ASSERT_EQ(languages(dialog)->count(), offered.size());
    for (int i = 0; i < offered.size(); ++i)
    {
        EXPECT_EQ(languages(dialog)->itemText(i), offered[i].name + QStringLiteral(" (") + offered[i].secondName + ')');
        EXPECT_EQ(languages(dialog)->itemData(i).toString(), offered[i].code);
        EXPECT_TRUE(pages.contains(offered[i].code)) << offered[i].code.toStdString();
    }
    // en_GB comes from the locale set in SetUp.
    EXPECT_EQ(languages(dialog)->currentData().toString(), QStringLiteral("en_GB"));
    dialog.show();
    keepScreenshot(dialog, QStringLiteral("LegalDocumentViewerDialog"));
}

TEST_F(LegalDocumentsTest, ThePageOfTheInterfaceLanguageElseTheEnglishOne)
{
    struct Case
    {
        const char* name;
        QByteArray list;
        QString locale;
        QString selected;
        QString heading;
    };
    // eo_XX is offered in the list but has no page, so its case shows the English text while still
    // being selected.
    const QByteArray withoutPage = R"([{"code": "de_DE", "name": "Deutsch", "name2": "Deutschland"},
                                       {"code": "eo_XX", "name": "Esperanto", "name2": "Mondo"},
                                       {"code": "en_GB", "name": "English", "name2": "United Kingdom"}])";
    const Case cases[] = {
        {"a language with a page", withoutPage, QStringLiteral("de_DE"), QStringLiteral("de_DE"),
         QStringLiteral("Rechtliche Hinweise und Vereinbarung")},
        {"an offered language without a page", withoutPage, QStringLiteral("eo_XX"), QStringLiteral("eo_XX"),
         QStringLiteral("Legal information and agreement")},
        {"no language list at all", QByteArray("not a list"), QStringLiteral("de_DE"), QString(),
         QStringLiteral("Legal information and agreement")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case writes its own list and re-inits Locales with it before a new dialog is built,
        // so no case sees the one before.
        useLocales(localesFile(c.list), c.locale);
        LegalDocumentViewerDialog dialog;
        EXPECT_EQ(languages(dialog)->currentData().toString(), c.selected);
        EXPECT_TRUE(view(dialog)->toPlainText().startsWith(c.heading)) << view(dialog)->toPlainText().toStdString();
    }
}

TEST_F(LegalDocumentsTest, ALinkOpensInTheDesktopsBrowserNeverInTheDialog)
{
    OpenedUrls desktop({QStringLiteral("https")});
    LogCapture log;
    LegalDocumentViewerDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The HTML before the click; being unchanged afterwards shows the view did not follow the
    // link.
    const QString page = view(dialog)->toHtml();
    clickLink(view(dialog), QStringLiteral("Privacy Policy"));
    // Waits until the desktop side has received one URL, then checks it was exactly the clicked
    // link.
    ASSERT_TRUE(desktop.waitFor(1));
    EXPECT_EQ(desktop.urls(), QList<QUrl>({QUrl(QStringLiteral("https://www.stridely.example/content/privacy"))}));
    EXPECT_EQ(view(dialog)->toHtml(), page);
    // The dialog logs each URL it hands on, one line per link.
    EXPECT_EQ(log.texts(QStringLiteral("LegalDocumentViewerDialog::openUrl")),
              QStringList({QStringLiteral("https://www.stridely.example/content/privacy")}));
}

TEST_F(LegalDocumentsTest, EachEndHasItsResultAndOnlyALanguageChoiceRestarts)
{
    struct Case
    {
        const char* name;
        std::function<void(LegalDocumentViewerDialog&)> answer;
        int result;
        bool marker;
        QString locale;  // stored in the preferences
    };
    // Builds a case's action that clicks the named button with the mouse.
    const auto click = [](const char* aButton) {
        return [aButton](LegalDocumentViewerDialog& aDialog) {
            auto* button = aDialog.findChild<QPushButton*>(QString::fromLatin1(aButton));
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    // Pressing Down from en_GB selects the next item, en_US, which ends the dialog with 0 and
    // stores that locale.
    const Case cases[] = {
        {"ACCEPT", click("pushButton"), LegalDocumentViewerDialog::Accepted, true, QString()},
        {"EXIT", click("pushButton_exit"), LegalDocumentViewerDialog::Refused, false, QString()},
        {"the window's close button", [](LegalDocumentViewerDialog& d) { d.close(); },
         LegalDocumentViewerDialog::ClosedByWindow, false, QString()},
        // The next language in the list, by the keyboard.
        {"another language", [](LegalDocumentViewerDialog& d) { QTest::keyClick(languages(d), Qt::Key_Down); }, 0,
         false, QStringLiteral("en_US")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Marker, preferences and recorded starts are reset per case, so a value left by the
        // previous case cannot pass the next one.
        QFile::remove(marker());
        TarrowIni::SetPreferences(IniFile());
        starts.clear();
        LegalDocumentViewerDialog dialog;
        // Queued with zero delay so the answer runs inside exec's modal loop, after the dialog is
        // shown.
        QTimer::singleShot(0, &dialog, [&dialog, &c] { c.answer(dialog); });
        EXPECT_EQ(dialog.exec(), c.result);
        // Only a case that asked for a restart is followed by endQuitting, which undoes the
        // quitting state that case leaves behind.
        if (!starts.isEmpty())
            endQuitting();
        EXPECT_EQ(QFile::exists(marker()), c.marker);
        // Reloaded so the value read is what the dialog wrote to disk, not a cached one.
        TarrowIni::Reload();
        QString locale;
        TarrowIni::GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), locale);
        EXPECT_EQ(locale, c.locale);
        // Cases that store no locale must also start nothing.
        if (c.locale.isEmpty())
        {
            EXPECT_TRUE(starts.isEmpty());
            continue;
        }
        // One copy of this program file, with one empty argument.
        ASSERT_EQ(starts.size(), 1);
        EXPECT_EQ(starts.first().program, QCoreApplication::applicationFilePath());
        EXPECT_EQ(starts.first().arguments, QStringList({QString()}));
    }
}

TEST(ApplicationRestart, TheCopyPassesTheSingleInstanceCheckWhileTheFirstStillRuns)
{
    ShellFolders folders;
    const QString result = folders.root.filePath(QStringLiteral("restart.txt"));
    QProcess first;
    QProcessEnvironment environment = folders.environment();
    // The probe writes its report to the file named by this variable.
    environment.insert(QStringLiteral("RESTART_PROBE_RESULT"), result);
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(QSD_RESTART_PROBE), QStringList());
    // The first process may end before its copy has written, so the report is polled for
    // afterwards.
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    QByteArray found;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(result);
            found = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // A report counts only once it ends in a newline, so a half-written file is read
            // again.
            return found.endsWith('\n');
        },
        20000));
    // One empty argument, as the restart test expects, and the program path equal to the probe's
    // own.
    EXPECT_EQ(found, QStringLiteral("arguments=1 empty=1 running=0 holds=1 program=%1\n")
                         .arg(QStringLiteral(QSD_RESTART_PROBE))
                         .toUtf8());
}
