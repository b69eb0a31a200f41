// The registry clean-up check: the count of device keys in Registry.ini against the limit as a
// table, the form, the offer at watch arrivals through the controller (Ok running the clean-up
// program, Cancel, while on screen), and the clean-up program started without a shell while the
// window answers.
#include "RegistryCleanupDialog.h"
#include "Screenshots.h"
#include "WatchControllerFixture.h"

#include "TarrowBase/IniFile.h"
#include "TarrowBase/SystemConfig.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace
{
// Device keys, one per watch serial, under each product id.
void fillRegistry(const QMap<quint16, int>& aWatches, quint16 aVendor = RegistryCleanupDialog::VENDOR_ID)
{
    // Opens the registry file that SystemConfig names and clears it first, so each call replaces
    // the previous case's keys instead of adding to them.
    QSettings registry(SystemConfig::GetRegistryPath(), QSettings::NativeFormat);
    registry.clear();
    for (auto it = aWatches.constBegin(); it != aWatches.constEnd(); ++it)
    {
        QString key = RegistryCleanupDialog::deviceKey(it.key());
        // The product's key comes from the dialog, and its vendor part is then rewritten as four
        // zero-padded lowercase hex digits. For example, 0x1391 turns "VID_1390" into "VID_1391".
        // If the key has no "VID_1390", it stays as the dialog gave it.
        key.replace(QStringLiteral("VID_1390"), QStringLiteral("VID_%1").arg(aVendor, 4, 16, QLatin1Char('0')));
        // Each watch becomes a SER<n>/Driver subkey under the product key. A count of 51 writes
        // SER0 to SER50, which is 51 device keys.
        for (int serial = 0; serial < it.value(); ++serial)
            registry.setValue(key + QStringLiteral("/SER%1/Driver").arg(serial), QStringLiteral("usb"));
    }
    // sync writes the new keys to storage at once, so the dialog's check reads this case's
    // registry rather than the last one.
    registry.sync();
}

// A program only its owner may read and run; false when it cannot be opened for writing.
bool writeProgram(const QString& aPath, const QByteArray& aText)
{
    QFile file(aPath);
    // On failure, nothing is written and the permissions are left untouched.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(aText);
    file.close();
    // Permissions are set only after close. The file ends up readable and executable by its owner,
    // with no write bit.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return true;
}

// A null value leaves AlertInstalledLimit out entirely. Any other text is stored as given, so
// "many" or "-1" reach the dialog unparsed.
IniFile limit(const char* aValue)
{
    IniFile preferences;
    if (aValue != nullptr)
        preferences.SetKeyValue(QStringLiteral("Notifications"), QStringLiteral("AlertInstalledLimit"),
                                QString::fromLatin1(aValue));
    return preferences;
}

// Each test gets its own temporary folder. TearDown clears the clean-up program path so a path set
// in one test cannot leak into the next.
class RegistryCleanupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // All four desktop folders point at the temporary folder, so anything the code writes
        // there is removed with it.
        SystemConfig::SetDesktopFolders(folder.path(), folder.path(), folder.path(), folder.path());
    }
    void TearDown() override { SystemConfig::SetRegistryCleanupExePath(QString()); }

    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // The path is returned even when writing failed, and the failure is still reported.
    QString script(const QString& aName, const QByteArray& aText) const
    {
        const QString path = folder.filePath(aName);
        EXPECT_TRUE(writeProgram(path, aText));
        return path;
    }

    // QTemporaryDir deletes the folder and its contents when the fixture is destroyed.
    QTemporaryDir folder;
};
}

TEST_F(RegistryCleanupDialogTest, MoreDeviceKeysThanTheLimitAskForTheCleanUp)
{
    struct Case
    {
        const char* name;
        const char* limit;  // null: no key
        QMap<quint16, int> watches;
        bool needed;
    };
    // Under the default limit, keys of the listed product ids are summed. 30 + 25 = 55 goes over
    // it, while five products of 10 give exactly 50 and do not. Product 0x7479 is not counted even
    // at 200 keys. A limit of 0, a non-number or -1 never asks for the clean-up.
    const Case cases[] = {
        {"no key, 51 watches of the first product", nullptr, {{0x7474, 51}}, true},
        {"no key, exactly 50", nullptr, {{0x7474, 50}}, false},
        {"no key, 30 and 25 of two products", nullptr, {{0x7475, 30}, {0x7480, 25}}, true},
        {"no key, every product just within",
         nullptr,
         {{0x7474, 10}, {0x7475, 10}, {0x7476, 10}, {0x7477, 10}, {0x7480, 10}},
         false},
        {"no key, a product id that is not a watch", nullptr, {{0x7479, 200}}, false},
        {"limit 0 switches it off", "0", {{0x7474, 500}}, false},
        {"a limit that is no number switches it off", "many", {{0x7474, 500}}, false},
        {"limit 10, 11 watches of the last product", "10", {{0x7480, 11}}, true},
        {"limit 10, 10 watches", "10", {{0x7480, 10}}, false},
        {"a negative limit counts as a huge one", "-1", {{0x7474, 500}}, false},
        {"no keys at all", nullptr, {}, false},
    };
    // One dialog serves every case, since the answer depends only on the registry filled just
    // before and the preferences passed in.
    RegistryCleanupDialog dialog(nullptr);
    for (const Case& c : cases)
    {
        // SCOPED_TRACE adds the case's name to any failure inside this loop iteration.
        SCOPED_TRACE(c.name);
        fillRegistry(c.watches);
        // Each case builds fresh preferences, so a limit from one case never carries into the
        // next.
        EXPECT_EQ(dialog.isCleanupNeeded(limit(c.limit)), c.needed);
    }
    // Another vendor's watches are not ours.
    fillRegistry({{0x7474, 100}}, 0x1391);
    // After the vendor part becomes 1391, even 100 keys of product 0x7474 stay uncounted under the
    // default limit.
    EXPECT_FALSE(dialog.isCleanupNeeded(limit(nullptr)));
}

TEST_F(RegistryCleanupDialogTest, FormByObjectName)
{
    RegistryCleanupDialog dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("RegistryCleanupDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MyQuelto support application"));
    EXPECT_EQ(dialog.size(), QSize(388, 207));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(dialog.isModal());
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelWithLink"));
    // The label is looked up by its object name, so renaming it in the form breaks this test.
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->font().pointSize(), 8);
    QTextDocument text;
    // Parsing the label's HTML through QTextDocument compares only its text, so markup changes do
    // not matter. Its paragraph breaks show up as the newlines in the expected string.
    text.setHtml(label->text());
    EXPECT_EQ(text.toPlainText(),
              QStringLiteral("A large number of Quelto Fitness devices have been used on this machine. Windows has "
                             "problems with this.\n\n\nWould you like to run the Sweepwell program now?\n\n\nNote that "
                             "the program requires administrator priveleges.\n\n\nIf you select CANCEL you will not be "
                             "prompted again until you restart the application."));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButtonOk"))->text(), QStringLiteral("Ok"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("pushButtonCancel"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(cancel->focusPolicy(), Qt::TabFocus);
    EXPECT_FALSE(cancel->autoDefault());
    dialog.show();
    // The dialog is shown first, so the screenshot captures it as laid out on screen.
    keepScreenshot(dialog, QStringLiteral("RegistryCleanupDialog"));

    // The window's close button is Cancel; a close after an answer says nothing more.
    QSignalSpy cancelled(&dialog, &RegistryCleanupDialog::cancel);
    dialog.close();
    // The second close comes after the dialog has already answered, and the count below shows it
    // emits nothing.
    dialog.close();
    EXPECT_EQ(cancelled.count(), 1);
}

// The script records how many arguments it got ($#) in a relative file, then loops until a "done"
// file appears. This keeps the program running until the test lets it go.
TEST_F(RegistryCleanupDialogTest, TheCleanUpProgramRunsWithoutAShellWhileTheWindowAnswers)
{
    // Through a shell this name would make a file of its own.
    const QString program = script(QStringLiteral("sweep well; touch injected"),
                                   "#!/bin/sh\necho \"$#\" > arguments\nwhile [ ! -e done ]; do sleep 0.05; done\n");
    SystemConfig::SetRegistryCleanupExePath(program);
    // 60 keys are over the default limit of 50, so the clean-up is wanted again once the program
    // has ended.
    fillRegistry({{0x7474, 60}});
    RegistryCleanupDialog dialog(nullptr);
    QSignalSpy finished(&dialog, &RegistryCleanupDialog::cleanupFinished);
    // LogCapture collects log lines by the function that wrote them, which the checks below
    // compare in order.
    LogCapture log;
    // Run in the test's folder, where a shell would have made its file.
    struct Restore
    {
        QString folder;
        ~Restore() { QDir::setCurrent(folder); }
    } restore{QDir::currentPath()};
    // Both the script's relative "arguments" file and any "injected" file from a shell would land
    // in the temporary folder.
    QDir::setCurrent(folder.path());
    // The call returns while the program is still looping, which is why isCleanupRunning is true
    // on the next line.
    dialog.runCleanupProgram();
    EXPECT_TRUE(dialog.isCleanupRunning());
    // qWaitFor keeps processing events while polling, up to 20 seconds, so the dialog can notice
    // the process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder.filePath(QStringLiteral("arguments"))); }, 20000));
    // Not offered while it runs, and a second start is refused.
    EXPECT_FALSE(dialog.isCleanupNeeded(limit(nullptr)));
    // This second start happens while the first program still runs. It is refused, and the refusal
    // is logged as "The clean-up program still runs".
    dialog.runCleanupProgram();
    // The temporary QFile creates "done" and is closed at the end of the statement, which ends the
    // script's loop.
    QFile(folder.filePath(QStringLiteral("done"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(dialog.isCleanupRunning());
    EXPECT_TRUE(dialog.isCleanupNeeded(limit(nullptr)));
    QFile arguments(folder.filePath(QStringLiteral("arguments")));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // "0\n" means the program received no arguments. The name with "; touch injected" arrived as
    // the whole program path.
    EXPECT_EQ(arguments.readAll(), QByteArray("0\n"));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("injected"))));
    // Exactly three lines are expected, in this order: the start, the refused second start and the
    // exit code.
    EXPECT_EQ(log.texts(QStringLiteral("RegistryCleanupDialog::runCleanupProgram")),
              QStringList({QStringLiteral("Run %1").arg(program), QStringLiteral("The clean-up program still runs"),
                           QStringLiteral("Ended with 0")}));

    // None configured: only said.
    SystemConfig::SetRegistryCleanupExePath(QString());
    // Even with no program configured, cleanupFinished is still emitted, which the wait below
    // relies on.
    dialog.runCleanupProgram();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(log.contains(QStringLiteral("RegistryCleanupDialog::runCleanupProgram"),
                             QStringLiteral("No clean-up program configured")));
}

namespace
{
// These tests reach the dialog through the controller from WatchControllerTest rather than
// building one.
class RegistryCheckAtArrivalTest : public WatchControllerTest
{
protected:
    // findChild returns the first RegistryCleanupDialog among the controller's descendants, or
    // null if there is none.
    RegistryCleanupDialog* dialog() const { return controller->findChild<RegistryCleanupDialog*>(); }
    int visibleDialogs() const
    {
        int visible = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            visible += qobject_cast<RegistryCleanupDialog*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        return visible;
    }
};
}

TEST_F(RegistryCheckAtArrivalTest, OkOffersAgainAtTheNextArrivalCancelNotUntilTheNextStart)
{
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    const QString started = programFolder.filePath(QStringLiteral("started"));
    const QString done = programFolder.filePath(QStringLiteral("done"));
    const QString program = programFolder.filePath(QStringLiteral("sweepwell"));
    // The script touches "started" and then waits for "done". The paths are put into the script
    // inside single quotes.
    ASSERT_TRUE(
        writeProgram(program, QStringLiteral("#!/bin/sh\ntouch '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\n")
                                  .arg(started, done)
                                  .toUtf8()));
    SystemConfig::SetRegistryCleanupExePath(program);
    // The destructor clears the program path on every exit from the test, including a failed
    // ASSERT.
    struct Restore
    {
        ~Restore() { SystemConfig::SetRegistryCleanupExePath(QString()); }
    } restore;
    LogCapture log;

    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(dialog()->isVisible());  // the registry was empty at the start
    // 51 keys of product 0x7474 go over the default limit of 50, so the next arrival offers the
    // clean-up.
    fillRegistry({{0x7474, 51}});
    controller->onSessionCreated(SessionID(L"REG_1"));
    EXPECT_TRUE(dialog()->isVisible());
    keepScreenshot(*dialog(), QStringLiteral("RegistryCleanup-Offered"));
    // Already on screen: not a second one.
    controller->onSessionCreated(SessionID(L"REG_2"));
    EXPECT_EQ(visibleDialogs(), 1);

    // Ok: the controller runs the clean-up program; while it runs an arrival offers nothing.
    QSignalSpy finished(dialog(), &RegistryCleanupDialog::cleanupFinished);
    // Clicking Ok hides the dialog and hands the run to the controller, whose handler shows up in
    // the log.
    dialog()->findChild<QPushButton*>(QStringLiteral("pushButtonOk"))->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onRegistryCleanup"), QString()));
    // Waiting for "started" ensures the program is really running before the next arrival is
    // tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 20000));
    // This arrival comes while the program runs, so the dialog stays hidden although the keys are
    // still over the limit.
    controller->onSessionCreated(SessionID(L"REG_3"));
    EXPECT_FALSE(dialog()->isVisible());
    // Creating "done" lets the script exit, and cleanupFinished follows.
    QFile(done).open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished.wait(20000));
    // It ended and the keys are still there: the next arrival offers it again.
    controller->onSessionCreated(SessionID(L"REG_4"));
    EXPECT_TRUE(dialog()->isVisible());

    // Cancel hides the dialog, and the later arrival and the services restart both leave it
    // hidden.
    dialog()->findChild<QPushButton*>(QStringLiteral("pushButtonCancel"))->click();
    EXPECT_FALSE(dialog()->isVisible());
    controller->onSessionCreated(SessionID(L"REG_5"));
    EXPECT_FALSE(dialog()->isVisible());
    // Declined: a restart of the services does not offer it either.
    controller->onRestartApplication();
    EXPECT_FALSE(dialog()->isVisible());
    // Only one run and its exit code are logged, because no second start was attempted here.
    EXPECT_EQ(log.texts(QStringLiteral("RegistryCleanupDialog::runCleanupProgram")),
              QStringList({QStringLiteral("Run %1").arg(program), QStringLiteral("Ended with 0")}));
}
