// The controller's tray icon and menu, its small dialog's form and the transfer progress clock.
#include "ControllerFixture.h"
#include "GetProgressTimer.h"

#include "QueltoSupporterBase/RegisteredTimer.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Checks the form's object names and properties: title, 138 x 71 size, modal, size grip and
// frameless. It also checks that the Exit button's style sheet names three images, each of which
// must load from the resources.
TEST_F(ControllerTest, TheFormHoldsItsObjectsByName)
{
    EXPECT_EQ(controller->objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("MyQueltoSA"));
    EXPECT_EQ(controller->size(), QSize(138, 71));
    EXPECT_TRUE(controller->isModal());
    EXPECT_TRUE(controller->isSizeGripEnabled());
    EXPECT_TRUE(controller->windowFlags() & Qt::FramelessWindowHint);
    auto* top = controller->findChild<QFrame*>(QStringLiteral("frameTop"));
    auto* label = controller->findChild<QLabel*>(QStringLiteral("label"));
    auto* exit = controller->findChild<QPushButton*>(QStringLiteral("pushButtonClose"));
    ASSERT_NE(top, nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(controller->findChild<QFrame*>(QStringLiteral("frameBottom")), nullptr);
    ASSERT_NE(controller->findChild<QWidget*>(QStringLiteral("widget")), nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("MyQuelto"));
    EXPECT_EQ(exit->text(), QStringLiteral("Exit"));
    EXPECT_TRUE(top->styleSheet().contains(QStringLiteral("url(:/images/backgrounds/TopAreaStyle.png) 6 6 6 6")));
    for (const char* image : {"BlueButtonArrow.png", "BlueButtonArrowMouseOver.png", "BlueButtonArrowPressed.png"})
    {
        const QString resource = QStringLiteral(":/images/backgrounds/") + QLatin1String(image);
        EXPECT_TRUE(exit->styleSheet().contains(resource)) << image;
        // A resource that failed to load would give a null image, so a missing image fails here
        // and not only in the screenshot.
        EXPECT_FALSE(QImage(resource).isNull()) << image;
    }
    // Places the dialog before the screenshot, then hides it again, since it is modal.
    controller->placeAt(QRect(700, 560, 24, 24));
    keepScreenshot(*controller, QStringLiteral("MainDialog"));
    controller->hide();
}

// The menu order is: Activities, a separator, then the watch names and another separator only when
// there are watches, then Settings. A non-empty status comes between two separators before Exit.
TEST_F(ControllerTest, TheTrayMenuListsTheWatchesBetweenSeparatorsAndTheStatusBeforeExit)
{
    startQuietly();
    // The small dialog itself stays hidden: it is modal and would block the watch windows.
    EXPECT_FALSE(controller->isVisible());
    QSystemTrayIcon* icon = trayIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_TRUE(showsImage(icon, Tray::IDLE));

    struct Case
    {
        const char* name;
        QList<NamedDevice> devices;
        QString status;
        QStringList entries;
    };
    const QString activities = QStringLiteral("Activities");
    const QString settings = QStringLiteral("Settings");
    const QString exit = QStringLiteral("Exit");
    const QString sep = QStringLiteral("-");
    const QString contacting = QStringLiteral("Contacting our servers");
    const NamedDevice first{QStringLiteral("Morning runner"), QStringLiteral("MUID0001")};
    // This watch's name equals its id; the entry shows the name field.
    const NamedDevice second{QStringLiteral("MUID0002"), QStringLiteral("MUID0002")};
    const Case cases[] = {
        {"no watch", {}, QString(), {activities, sep, settings, exit}},
        {"no watch, a status", {}, contacting, {activities, sep, settings, sep, contacting, sep, exit}},
        {"one watch", {first}, QString(), {activities, sep, first.name, sep, settings, exit}},
        {"one watch, a status", {first}, contacting, {activities, sep, first.name, sep, settings, sep, contacting, sep, exit}},
        {"two watches", {first, second}, QString(), {activities, sep, first.name, second.name, sep, settings, exit}},
        {"two watches, a status",
         {first, second},
         contacting,
         {activities, sep, first.name, second.name, sep, settings, sep, contacting, sep, exit}},
    };
    int shot = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both the status and the device list are set before the menu is read, and the expected
        // entries depend on both.
        controller->setSysTrayStatus(c.status);
        controller->onDeviceListChanged(c.devices);
        QMenu* menu = icon->contextMenu();
        EXPECT_EQ(menuEntries(menu), c.entries);
        if (!c.status.isEmpty())
        {
            // With a status, the entry third from the end is the status, followed by a separator
            // and Exit. It must be disabled and carry ApplicationSpecificRole.
            const QAction* status = menu->actions().at(menu->actions().size() - 3);
            EXPECT_FALSE(status->isEnabled());
            EXPECT_EQ(status->menuRole(), QAction::ApplicationSpecificRole);
        }
        // The menu is not open, so it is sized to its hint to give the screenshot its full size.
        menu->resize(menu->sizeHint());
        keepScreenshot(*menu, QStringLiteral("TrayMenu-%1").arg(++shot));
    }
    // Each rebuild drops the old menu, and its device entries with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int menus = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        menus += qobject_cast<QMenu*>(widget) != nullptr ? 1 : 0;
    EXPECT_EQ(menus, 1);
    // After six rebuilds with up to two watches, the controller still owns only 4 actions, so the
    // watch entries of earlier menus did not pile up.
    EXPECT_EQ(controller->findChildren<QAction*>().size(), 4);
}

TEST_F(ControllerTest, AWatchEntryNamesItsWatchAndTheEntriesCallTheirSlots)
{
    startQuietly();
    controller->onDeviceListChanged({{QStringLiteral("Morning runner"), QStringLiteral("MUID0001")}});
    QMenu* menu = trayIcon()->contextMenu();
    LogCapture log;
    // Index 2 is the watch entry. Its log gives an empty line followed by the watch name.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onMenuDeviceSelected")),
              QStringList({QString(), QStringLiteral("Morning runner")}));
    // Index 4 is Settings (Activities, separator, watch, separator, Settings). Triggering it logs
    // both onShowSettings and onEditPreferences.
    menu->actions().at(4)->trigger();
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onShowSettings"), QString()));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onEditPreferences"), QString()));
}

namespace
{
// Stands in for the desktop's file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the handler, in the order received.
    QList<QUrl> urls;
public slots:
    // setUrlHandler names this slot by the string "open", so renaming it breaks the hookup without
    // a compile error.
    void open(const QUrl& url) { urls << url; }
};
}

TEST_F(ControllerTest, TheActivitiesEntryMakesAndOpensTheFolderInTheUsersHome)
{
    // The Activities folder is made under HOME, so HOME points at the test's own folder for this
    // test.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(folders.home()));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    startQuietly();
    trayIcon()->contextMenu()->actions().at(0)->trigger();
    // The handler and HOME are restored before any assertion, so a failing ASSERT cannot leave
    // them changed for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    qputenv("HOME", home);

    // The folder path ends with a slash, and the opened URL must be exactly the local-file URL of
    // that path.
    const QString folder = folders.home() + QStringLiteral("/Quelto Stridely/");
    EXPECT_TRUE(QDir(folder).exists());
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first(), QUrl::fromLocalFile(folder));
}

// Context, Trigger and MiddleClick pop the menu up and log "iDialog"; Unknown does neither; none
// of them registers a timer.
TEST_F(ControllerTest, ClicksPopTheMenuUpAndADoubleClickWaitsASecondOnlyWithoutADialog)
{
    startQuietly();
    struct Case
    {
        QSystemTrayIcon::ActivationReason reason;
        bool pops;
    };
    const Case cases[] = {{QSystemTrayIcon::Context, true},
                          {QSystemTrayIcon::Trigger, true},
                          {QSystemTrayIcon::MiddleClick, true},
                          {QSystemTrayIcon::Unknown, false}};
    QMenu* menu = trayIcon()->contextMenu();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.reason));
        LogCapture log;
        controller->iconActivated(c.reason);
        EXPECT_EQ(menu->isVisible(), c.pops);
        // The log line is the reason's number, followed by "iDialog" only when the menu pops up.
        QStringList lines({QString::number(int(c.reason))});
        if (c.pops)
            lines << QStringLiteral("iDialog");
        EXPECT_EQ(log.texts(QStringLiteral("MainWindow::iconActivated")), lines);
        EXPECT_EQ(RegisteredTimer::PendingCount(controller), 0);
        // Closes the menu, so the next case starts with it hidden.
        menu->hide();
    }

    // With one of the controller's dialogs open a double click does nothing.
    QDialog preferences;
    // Makes the controller see one of its dialogs as open.
    MainWindowTestAccess::setCurrentDialog(*controller, &preferences);
    controller->iconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(RegisteredTimer::PendingCount(controller), 0);
    EXPECT_FALSE(menu->isVisible());
    MainWindowTestAccess::setCurrentDialog(*controller, nullptr);

    controller->iconActivated(QSystemTrayIcon::DoubleClick);
    // With no dialog open, a double click registers one timer and does not pop up the menu.
    EXPECT_EQ(RegisteredTimer::PendingCount(controller), 1);
    EXPECT_FALSE(menu->isVisible());
    // Just over the one second the timer waits, after which it is no longer pending.
    QTest::qWait(1100);
    EXPECT_EQ(RegisteredTimer::PendingCount(controller), 0);
}

TEST_F(ControllerTest, NoTrayIconMakesEveryTrayOperationDoNothing)
{
    // Set before the start, because the start is where the icon is made or, with this command,
    // skipped with a log line.
    SystemConfig::SetForceCommands({QStringLiteral("NO-TRAY-ICON")});
    LogCapture log;
    startQuietly();
    EXPECT_EQ(trayIcon(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::CreateTrayIcon"), QStringLiteral("NO-TRAY-ICON set => don't create")));

    // Each operation that touches the tray runs once without an icon. The checks below show that
    // none of them makes an icon, a menu or a timer, or reaches the popup path.
    controller->setSysTrayStatus(QStringLiteral("Contacting our servers"));
    controller->onDeviceListChanged({{QStringLiteral("A watch"), QStringLiteral("MUID0001")}});
    controller->iconActivated(QSystemTrayIcon::Context);
    controller->iconActivated(QSystemTrayIcon::DoubleClick);
    controller->SetTrayIconImage(Tray::ALERT);
    controller->onOnlineStateChanged(false);
    controller->onUnhide();
    EXPECT_EQ(trayIcon(), nullptr);
    EXPECT_EQ(controller->findChildren<QMenu*>().size(), 0);
    EXPECT_EQ(RegisteredTimer::PendingCount(controller), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("MainWindow::iconActivated"), QStringLiteral("iDialog")));
}

TEST_F(ControllerTest, UnhideShowsAHiddenIconAgain)
{
    startQuietly();
    trayIcon()->hide();
    // onUnhide shows a hidden icon again, and onStartMainDialog leaves it visible.
    controller->onUnhide();
    EXPECT_TRUE(trayIcon()->isVisible());
    controller->onStartMainDialog();
    EXPECT_TRUE(trayIcon()->isVisible());
}

// startPolling emits getJobsProgress repeatedly. finishAfter(0) stops the clock without
// transferComplete. finishAfter(20) during polling emits transferComplete once and then stops.
TEST(GetProgressTimer, PollsUntilToldToFinishAndThenEndsTheTransferOnce)
{
    QObject owner;
    const SessionID id(L"MUID0001");
    auto* timer = new GetProgressTimer(id, &owner);
    QSignalSpy polls(timer, &GetProgressTimer::getJobsProgress);
    QSignalSpy ends(timer, &GetProgressTimer::transferComplete);
    EXPECT_FALSE(timer->isActive());

    timer->startPolling(10);
    EXPECT_TRUE(timer->isActive());
    // Two separate waits show that the polling repeats rather than firing once.
    EXPECT_TRUE(polls.wait(1000));
    EXPECT_TRUE(polls.wait(1000));
    EXPECT_EQ(polls.first().first().value<SessionID>(), id);

    // A zero delay stops the clock at once and never ends the transfer; the 50 ms wait below
    // proves that no poll and no end follow.
    timer->finishAfter(0);
    EXPECT_FALSE(timer->isActive());
    const int polled = polls.count();
    QTest::qWait(50);
    EXPECT_EQ(polls.count(), polled);
    EXPECT_EQ(ends.count(), 0);

    timer->startPolling(10);
    timer->finishAfter(20);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(ends.wait(1000));
    // Waits again so that a second end, if there were one, would be counted.
    QTest::qWait(50);
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(ends.first().first().value<SessionID>(), id);
    EXPECT_FALSE(timer->isActive());

    // Its clock is the owner's child, not its own, and goes when it goes.
    EXPECT_EQ(owner.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    delete timer;
    // Deferred deletes are delivered before counting, so the inner timer must be gone whether it
    // is deleted at once or later through deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChildren<QTimer*>().size(), 0);
}

TEST_F(ControllerTest, JobSignalsOfAWatchWithoutWindowOnlyLogAndStartItsClock)
{
    startQuietly();
    const SessionID id(L"MUID0001");
    // The clock is parented to the controller and recorded for the watch, but the watch has no
    // window.
    auto* clock = new GetProgressTimer(id, controller);
    record(id).iProgressTimer = clock;
    setState(id, 4);
    QSystemTrayIcon* icon = trayIcon();
    LogCapture log;

    // Started jobs start the clock, and finished jobs do not stop it. The watch stays in state 4
    // with the idle tray image; only log lines result, and progress logs nothing.
    controller->onSessionStartedJobs(id, 3);
    EXPECT_TRUE(clock->isActive());
    controller->onSessionJobsProgress(id, 1, 3);
    controller->onSessionFinishedJobs(id, 3);
    EXPECT_TRUE(clock->isActive());
    controller->onSetExportingActivities(id);
    controller->onUploaderProgress(id, QStringLiteral("0x00940000"));

    EXPECT_EQ(state(id), 4);
    EXPECT_TRUE(showsImage(icon, Tray::IDLE));
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onSessionStartedJobs")), QStringList({QStringLiteral("MUID0001: Started Jobs 3")}));
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onSessionFinishedJobs")), QStringList({QStringLiteral("MUID0001: Finished Jobs 3")}));
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onSetExportingActivities")), QStringList({QStringLiteral("MUID0001")}));
    EXPECT_TRUE(log.texts(QStringLiteral("MainWindow::onSessionJobsProgress")).isEmpty());
}

#include "TrayTest.moc"
