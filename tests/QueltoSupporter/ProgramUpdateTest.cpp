// The program update in the tray controller, driven by its real update handler against a local
// update service: when the update window shows (busy watches delay it, idle ones lose their
// windows), its ways out, the force command that installs without asking, a configuration that
// demands a newer program, and the watches that waited for the check. The installer's start goes
// to a recording opener.
#include "TarrowUpdateUI.h"
#include "WatchControllerFixture.h"

#include "DesktopOpener/DesktopOpener.h"
#include "TarrowServices/TarrowUpdateChecker.h"
#include "TarrowServices/TarrowUpdateHandler.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingOpener.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace
{
using Reply = LocalHttpServer::Reply;

// The version the program reports while these tests run: SetUp installs it, so "2.1.0" served by
// serve() is newer, and serveCurrent() serves this same version back as one that is not newer.
const QString RUNNING = QStringLiteral("2.0.0");
const QByteArray DOC_PATH = "/software/update.xml";
// Where the document's relative LINUXURL "pkg/Setup.deb" lands on the local server, next to
// DOC_PATH in "/software/".
const QByteArray INSTALLER_PATH = "/software/pkg/Setup.deb";
// Given state 7 in the tests that use it, which delays the update window until onSetCharging moves
// it on; IDLE_WATCH is given state 4 and never delays.
const SessionID BUSY_WATCH(L"MUIDEXPORT");
const SessionID IDLE_WATCH(L"MUIDIDLE");
// Upper bound for waits that include real HTTP round trips to the local server.
const int WAIT_MS = 20000;

// Builds an update document from a dotted version: "2.1.0" splits into Major 2, Minor 1 and Build
// 0. A part that is missing, as the third part of "2.1", becomes an empty element, because
// QList::value returns a default QByteArray when out of range.
Reply updateDocument(const QByteArray& aVersion)
{
    const QList<QByteArray> parts = aVersion.split('.');
    return Reply::ok("<SoftwareUpdate><latestVersion><Major>" + parts.value(0) + "</Major><Minor>" + parts.value(1)
                         + "</Minor><Build>" + parts.value(2)
                         + "</Build><LINUXURL>pkg/Setup.deb</LINUXURL></latestVersion></SoftwareUpdate>",
                     "application/xml");
}

// Answers every message box that opens while it lives, whenever that is, keeping its texts.
struct BoxAnswerer
{
    // One entry per answered box, written as "title: text".
    QStringList texts;
    // Runs while a box is open, before it is answered.
    std::function<void()> whileOpen;
    // A repeating timer rather than a single check, because a box may open at any moment, even
    // inside a nested event loop, and timers keep firing there.
    QTimer poll;
    BoxAnswerer()
    {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                // Runs while the box is still the active modal widget, so a call made here meets a
                // box that is already open.
                if (whileOpen)
                    whileOpen();
                // Accepting closes the box, so the next tick does not record the same box twice.
                box->accept();
            }
        });
        // Polling starts at construction and ends when the answerer, with its timer, is destroyed.
        poll.start();
    }
};

class ProgramUpdateTest : public WatchControllerTest
{
protected:
    void SetUp() override
    {
        // Saved here so TearDown can restore it after RUNNING has replaced it.
        version = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(RUNNING);
        // As in the program: only a quit ends it, not the last window that closes.
        QApplication::setQuitOnLastWindowClosed(false);
        // Set before the base SetUp builds the controller, so a failed request, such as the 404
        // installer, is not repeated against the queued replies.
        TarrowUpdateChecker::setNumNetworkRetries(0);
        WatchControllerTest::SetUp();
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // The recording opener gets `opened` and `starts`; a test may change `starts` before the
        // install, and the opener's success then depends on it.
        handler()->setDesktopOpener(std::make_unique<RecordingOpener>(opened, starts));
    }
    void TearDown() override
    {
        WatchControllerTest::TearDown();
        // Undoes SetUp in reverse order, restoring 3 network retries.
        TarrowUpdateChecker::setNumNetworkRetries(3);
        QApplication::setQuitOnLastWindowClosed(true);
        QCoreApplication::setApplicationVersion(version);
    }

    TarrowUpdateHandler* handler() const { return controller->findChild<TarrowUpdateHandler*>(); }
    ConfigService* application() const { return MainWindowTestAccess::configService(*controller); }
    QString updateService() const { return server.url(QString::fromLatin1(DOC_PATH)); }
    // The next check finds this version, and the next download of its installer gets this reply.
    void serve(const QByteArray& aVersion = "2.1.0", const Reply& aInstaller = Reply::ok("installer bytes"))
    {
        // Each call queues one reply per path, so each serve() covers one check and one installer
        // download.
        server.enqueueFor(DOC_PATH, updateDocument(aVersion));
        server.enqueueFor(INSTALLER_PATH, aInstaller);
    }
    // A check that finds no newer version.
    void serveCurrent() { server.enqueueFor(DOC_PATH, updateDocument(RUNNING.toLatin1())); }
    // A newer version found and downloaded; the controller has handled it.
    bool downloadUpdate()
    {
        serve();
        // Points the program's configuration at the local server; without it the check would not
        // reach the queued document.
        application()->setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), updateService());
        handler()->checkUpdate();
        // Done once the controller logs that it handled the download, not when the bytes arrive.
        return QTest::qWaitFor([this] { return logged("MainWindow::onTarrowUpdateDownloaded"); }, WAIT_MS);
    }
    bool logged(const char* aWhere) const { return !log.texts(QString::fromLatin1(aWhere)).isEmpty(); }
    QStringList texts(const char* aWhere) const { return log.texts(QString::fromLatin1(aWhere)); }

    // The update windows there are (the controller makes one without parent).
    static QList<TarrowUpdateUI*> updateWindows()
    {
        QList<TarrowUpdateUI*> found;
        // Searched among top-level widgets because the controller gives the update window no
        // parent, so findChild on the controller would miss it.
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            if (auto* window = qobject_cast<TarrowUpdateUI*>(widget))
                found << window;
        }
        return found;
    }
    // Returns nullptr when there is no update window, since QList::value gives a default value
    // when out of range.
    static TarrowUpdateUI* updateWindow() { return updateWindows().value(0); }
    static QPushButton* button(const char* aName)
    {
        return updateWindow() != nullptr ? updateWindow()->findChild<QPushButton*>(QString::fromLatin1(aName))
                                         : nullptr;
    }
    // Runs the event loop until the program is told to end; 99 when it is not, in time.
    static int runUntilQuit()
    {
        // The guard owns the 60-second timer, so the timer dies with it when this returns and
        // cannot end a later loop with 99.
        QObject guard;
        QTimer::singleShot(60000, &guard, [] { QCoreApplication::exit(99); });
        // Returns the code passed to exit: 0 when the program quit on its own, 99 when the guard
        // fired first.
        return QApplication::exec();
    }
    // False once the program was told to end outside a running loop: every later loop ends at once.
    static bool loopsStillRun()
    {
        QEventLoop loop;
        // A working loop is ended by this zero-delay timer with 1; a loop that ends before the
        // timer fires returns another value, so the result is false.
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(1); });
        return loop.exec() == 1;
    }
    // Marker file that the install is expected to remove, whether or not the installer starts.
    QString marker() const { return folders.userData() + QStringLiteral("/CriticalUpdateAvailable"); }
    // Where the downloaded installer is saved; the opener is expected to receive exactly this
    // path.
    QString installer() const { return folders.home() + QStringLiteral("/Downloads/Setup.deb"); }

    // Collects log lines keyed by the function that wrote them, for logged() and texts().
    LogCapture log;
    LocalHttpServer server;
    QStringList opened;
    // Whether the recording opener reports the installer as started; true unless a test changes
    // it.
    bool starts = true;
    QString version;
};
}

TEST_F(ProgramUpdateTest, ABusyWatchDelaysTheWindowUntilItTurnsToChargingThenEveryWatchWindowCloses)
{
    // QPointer becomes null when a window is deleted, so waitForDeletion can observe the deferred
    // deletion.
    QPointer<QObject> exporting = arrive(BUSY_WATCH);
    QPointer<QObject> idle = arrive(IDLE_WATCH);
    setState(BUSY_WATCH, 7);
    setState(IDLE_WATCH, 4);

    ASSERT_TRUE(downloadUpdate());
    // The busy watch holds the window back, although the download is done.
    EXPECT_EQ(updateWindow(), nullptr);
    // Every watch is looked at, the busy one alone delays.
    const QStringList handled = texts("MainWindow::HandleStridelyUpdate");
    EXPECT_TRUE(handled.contains(QStringLiteral("7")));
    EXPECT_TRUE(handled.contains(QStringLiteral("4")));
    EXPECT_EQ(handled.filter(QStringLiteral("delay")),
              QStringList({QStringLiteral("MUIDEXPORT: Not at charging => delay update")}));
    // Neither watch window is closed while the update is delayed.
    EXPECT_EQ(window(BUSY_WATCH), exporting.data());
    EXPECT_EQ(window(IDLE_WATCH), idle.data());

    // The busy watch's charging releases the delay: the update window shows and both watch windows
    // close.
    controller->onSetCharging(BUSY_WATCH);
    ASSERT_NE(updateWindow(), nullptr);
    EXPECT_TRUE(updateWindow()->isVisible());
    EXPECT_EQ(window(BUSY_WATCH), nullptr);
    EXPECT_EQ(window(IDLE_WATCH), nullptr);
    // Two "Close for update" lines, one for each watch.
    EXPECT_EQ(texts("MainWindow::HandleStridelyUpdate").filter(QStringLiteral("Close for update")).size(), 2);
    // The windows are deleted later than their closing, so the test waits for it.
    EXPECT_TRUE(waitForDeletion(exporting, 5000));
    EXPECT_TRUE(waitForDeletion(idle, 5000));
    // The sessions stay; nothing was installed without the user.
    EXPECT_EQ(state(BUSY_WATCH), 4);
    EXPECT_EQ(state(IDLE_WATCH), 4);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ProgramUpdateTest, WithNoWatchTheUpdateWindowShowsAtOnce)
{
    ASSERT_TRUE(downloadUpdate());
    ASSERT_EQ(updateWindows().size(), 1);
    TarrowUpdateUI* w = updateWindow();
    EXPECT_TRUE(w->isVisible());
    // No parent, which is why updateWindows() searches the top-level widgets.
    EXPECT_EQ(w->parent(), nullptr);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
    // The handler stays busy after the download, until the installation.
    EXPECT_TRUE(handler()->isBusy()) << "the download waits for its installation";
    EXPECT_TRUE(opened.isEmpty());

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quelto GPS Watch"));
    // Minimum and maximum are equal, so the window has a fixed size of 640 by 180.
    EXPECT_EQ(w->minimumSize(), QSize(640, 180));
    EXPECT_EQ(w->maximumSize(), QSize(640, 180));
    auto* question = w->findChild<QLabel*>(QStringLiteral("label_statusName_11"));
    auto* title = w->findChild<QLabel*>(QStringLiteral("page_ready_title"));
    ASSERT_NE(question, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(question->text(),
              QStringLiteral("An update for your Quelto Stridely Desk software is required. Would you "
                             "like to download and install the update now? "));
    EXPECT_EQ(title->text(), QStringLiteral("UPDATE"));
    ASSERT_NE(button("pushButton"), nullptr);
    ASSERT_NE(button("pushButton_2"), nullptr);
    EXPECT_EQ(button("pushButton")->text(), QStringLiteral("UPDATE"));
    EXPECT_EQ(button("pushButton_2")->text(), QStringLiteral("QUIT"));
    auto* picture = w->findChild<QLabel*>(QStringLiteral("label_watchIcon_5"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap(Qt::ReturnByValue).isNull());
    keepScreenshot(*w, QStringLiteral("TarrowUpdate"));
}

TEST_F(ProgramUpdateTest, TheForceCommandInstallsWithoutAClickAndEndsTheProgram)
{
    // With this force command the update installs without a click.
    SystemConfig::SetForceCommands({QStringLiteral("UPDATE-TARROW")});
    // An empty marker file that the install is expected to remove.
    folders.write(QStringLiteral("CriticalUpdateAvailable"), QByteArray());
    ASSERT_TRUE(QFile::exists(marker()));
    QPointer<QObject> idle = arrive(IDLE_WATCH);
    setState(IDLE_WATCH, 4);
    serve();
    application()->setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), updateService());
    // Queued so the check starts inside runUntilQuit's loop, where the program's quit can end it.
    QTimer::singleShot(0, handler(), &TarrowUpdateHandler::checkUpdate);

    // 0 means the program ended itself; 99 would mean the 60-second guard fired.
    EXPECT_EQ(runUntilQuit(), 0);
    EXPECT_EQ(opened, QStringList({installer()}));
    EXPECT_FALSE(QFile::exists(marker()));
    ASSERT_NE(updateWindow(), nullptr);
    EXPECT_TRUE(updateWindow()->isVisible());
    EXPECT_EQ(window(IDLE_WATCH), nullptr);
    EXPECT_TRUE(logged("TarrowUpdateUI::onUpdateStridel"));
    EXPECT_TRUE(logged("MainWindow::Stop"));
    // The tray icon is hidden as part of the program's stop.
    EXPECT_FALSE(trayIcon()->isVisible());
}

TEST_F(ProgramUpdateTest, AnInstallerThatDoesNotStartKeepsTheProgramRunningWithItsWindow)
{
    // The recording opener now reports that the installer did not start.
    starts = false;
    folders.write(QStringLiteral("CriticalUpdateAvailable"), QByteArray());
    ASSERT_TRUE(downloadUpdate());
    ASSERT_NE(button("pushButton"), nullptr);

    button("pushButton")->click();
    EXPECT_EQ(opened, QStringList({installer()}));
    // The marker is removed even though the installer did not start.
    EXPECT_FALSE(QFile::exists(marker()));
    // The program was not told to end, so a new event loop still runs.
    EXPECT_TRUE(loopsStillRun());
    EXPECT_FALSE(logged("MainWindow::Stop"));
    EXPECT_TRUE(updateWindow()->isVisible());
    EXPECT_TRUE(trayIcon()->isVisible());

    // Shown again: the same window, whose button asks once; the one start was spent.
    updateWindow()->hide();
    // Announcing the download again reuses the hidden window rather than making a second one.
    controller->onTarrowUpdateDownloaded();
    ASSERT_EQ(updateWindows().size(), 1);
    EXPECT_TRUE(updateWindow()->isVisible());
    button("pushButton")->click();
    // Both clicks log the check; only the second finds "Update not downloaded", and the opener was
    // called once in all.
    EXPECT_EQ(texts("MainWindow::onInstallTarrowUpdate"),
              QStringList({QStringLiteral("Check install update"), QStringLiteral("Check install update")}));
    EXPECT_EQ(texts("TarrowUpdateHandler::installUpdate").filter(QStringLiteral("Update not downloaded")).size(), 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(loopsStillRun());
}

TEST_F(ProgramUpdateTest, QuitAndTheWindowsCloseButtonEndTheProgramWithoutInstalling)
{
    ASSERT_TRUE(downloadUpdate());
    // One way out: its label, the action that takes it, and the log source it must leave.
    struct Way
    {
        const char* name;
        std::function<void()> take;
        const char* logs;
    };
    const Way ways[] = {
        {"QUIT", [this] { button("pushButton_2")->click(); }, "TarrowUpdateUI::onQuitApplication"},
        {"close button", [] { updateWindow()->close(); }, "TarrowUpdateUI::closeEvent"},
    };
    int quits = 0;
    for (const Way& way : ways)
    {
        SCOPED_TRACE(way.name);
        ASSERT_NE(updateWindow(), nullptr);
        // Queued so the action runs inside runUntilQuit's loop, whose exit code shows that the
        // program quit.
        QTimer::singleShot(0, controller, way.take);
        EXPECT_EQ(runUntilQuit(), 0);
        EXPECT_TRUE(logged(way.logs));
        // Both ways pass through onQuitApplication, so its count grows by one each round: 1, then
        // 2.
        EXPECT_EQ(texts("TarrowUpdateUI::onQuitApplication").size(), ++quits);
    }
    // The window is left hidden, not deleted.
    EXPECT_FALSE(updateWindow()->isVisible());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(logged("MainWindow::onInstallTarrowUpdate"));
}

TEST_F(ProgramUpdateTest, AConfigurationThatDemandsANewerProgramBecomesTheProgramsAndGetsItDownloaded)
{
    serve();
    // A separate configuration that names the local service and demands at least 2.1.0.
    ConfigService demanding(ConfigService::Params(RUNNING, QStringLiteral("en")), nullptr, nullptr);
    demanding.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), updateService());
    demanding.setConfigValue(QString::fromLatin1(CSKey::minimum_tarrow), QStringLiteral("2.1.0"));

    // Handling the demand copies its service URL into the program's configuration, and the tray
    // shows TRANSFER while the download runs.
    controller->onTarrowUpdateRequired(&demanding);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::TRANSFER));
    EXPECT_EQ(application()->getServiceUrl(QString::fromLatin1(CSKey::tarrow_software)), updateService());
    // The demand waits for the check it started rather than asking twice.
    EXPECT_TRUE(log.contains(QStringLiteral("TarrowUpdateHandler::startTarrowDownload"),
                             QStringLiteral("Still waiting on update info")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("TarrowUpdateHandler::updateRequired"),
                     QStringLiteral("Tarrow needs updated to at least 2.1.0 from url: %1").arg(updateService())));
    ASSERT_TRUE(QTest::qWaitFor([] { return updateWindow() != nullptr; }, WAIT_MS));
    EXPECT_TRUE(updateWindow()->isVisible());
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
    // One document request and one installer download: the demand started no second check.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(ProgramUpdateTest, AProgramBelowTheMinimumWithoutANewerOneSaysSoAndEnds)
{
    // Case 1: the service has no newer version, so the box names the minimum 2.2.0. Case 2: 2.1.0
    // is found but its installer gets a 404, so the box names 2.1.0.
    struct Case
    {
        const char* name;
        bool newer;
        QString version;  // in the box
    };
    const Case cases[] = {
        {"no newer version: the minimum", false, QStringLiteral("2.2.0")},
        {"the newer version fails to download: the latest", true, QStringLiteral("2.1.0")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.newer)
            serve("2.1.0", Reply::withStatus(404));
        else
            serveCurrent();
        ConfigService demanding(ConfigService::Params(RUNNING, QStringLiteral("en")), nullptr, nullptr);
        demanding.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), updateService());
        demanding.setConfigValue(QString::fromLatin1(CSKey::minimum_tarrow), QStringLiteral("2.2.0"));
        // A fresh answerer for each case; it stops polling when the case's iteration ends.
        BoxAnswerer boxes;
        // Queued so the demand runs inside runUntilQuit's loop, which the program's exit after the
        // box ends with 0.
        QTimer::singleShot(0, controller, [&] { controller->onTarrowUpdateRequired(&demanding); });

        EXPECT_EQ(runUntilQuit(), 0);
        EXPECT_EQ(boxes.texts,
                  QStringList({QStringLiteral("Stridely Desk version issue: The Stridely Desk version must be at least "
                                              "%1 for the current configuration. However, there was an error getting "
                                              "the latest version.\n\nStridely Desk will now exit.")
                                   .arg(c.version)}));
        EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onTarrowNotCompatible"),
                                 QStringLiteral("Need at least %1 version. EXIT").arg(c.version)));
    }
    // Neither case shows an update window or runs Stop.
    EXPECT_EQ(updateWindow(), nullptr);
    EXPECT_FALSE(logged("MainWindow::Stop"));
}

TEST_F(ProgramUpdateTest, AVersionIssueWhileItsBoxIsOpenAddsNoSecondBox)
{
    BoxAnswerer boxes;
    QObject context;
    int secondBoxes = 0;
    // While the first box is open, a second version issue arrives; any box it would open is caught
    // by the queued check, counted if it names 9.0.0, and answered.
    boxes.whileOpen = [&] {
        // A second box would open inside this call: it is counted and answered.
        QTimer::singleShot(0, &context, [&] {
            if (auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                secondBoxes += inner->text().contains(QStringLiteral("9.0.0")) ? 1 : 0;
                inner->accept();
            }
        });
        controller->onTarrowNotCompatible(QStringLiteral("9.0.0"));
    };
    QTimer::singleShot(0, controller, [this] { controller->onTarrowNotCompatible(QStringLiteral("2.2.0")); });
    EXPECT_EQ(runUntilQuit(), 0);
    EXPECT_EQ(secondBoxes, 0);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.at(0).contains(QStringLiteral("at least 2.2.0")));
    // The second issue is still logged, yet it opens no box of its own.
    EXPECT_EQ(texts("MainWindow::onTarrowNotCompatible"),
              QStringList({QStringLiteral("Need at least 2.2.0 version. EXIT"),
                           QStringLiteral("Need at least 9.0.0 version. EXIT")}));
}

TEST_F(ProgramUpdateTest, ACompatibleProgramOpensTheWindowsOfTheWatchesThatWaitedAndNoOthers)
{
    configure();
    const SessionID waiting(L"MUIDWAITING");
    const SessionID created(L"MUIDCREATED");
    const SessionID recovery(L"MUIDRECOVERY");
    const SessionID exporting(L"MUIDEXPORTING");
    // Four watches arrive; below, waiting gets state 1, recovery 2 and exporting 7, while created
    // keeps state 0.
    for (const SessionID& id : {waiting, created, recovery, exporting})
        arrive(id);
    // The waiting watch gets its device info, as a watch that has been read.
    record(waiting).iDeviceInfo = device(waiting);
    setState(waiting, 1);
    setState(recovery, 2);
    setState(exporting, 7);
    WatchMainWindow* const exportingWindow = window(exporting);
    // Set so the return to the IDLE image after the check can be observed.
    controller->SetTrayIconImage(Tray::TRANSFER);
    // The check finds no newer version, so the program is compatible.
    serveCurrent();
    application()->setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), updateService());

    handler()->checkUpdate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return logged("MainWindow::onTarrowCompatible"); }, WAIT_MS));
    // Only the watch that waited on the check is updated; the other watches keep their states and
    // windows.
    EXPECT_EQ(texts("MainWindow::onTarrowCompatible").filter(QStringLiteral("Was waiting")),
              QStringList({QStringLiteral("MUIDWAITING: Was waiting on tarrow check => update")}));
    EXPECT_EQ(texts("MainWindow::updateWatchWindow").filter(QStringLiteral("MUID")),
              QStringList({QStringLiteral("MUIDWAITING")}));
    EXPECT_EQ(state(created), 0);
    EXPECT_EQ(state(recovery), 2);
    EXPECT_EQ(state(exporting), 7);
    EXPECT_EQ(window(exporting), exportingWindow);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
    // A compatible result leaves the handler idle and opens no update window.
    EXPECT_FALSE(handler()->isBusy());
    EXPECT_EQ(updateWindow(), nullptr);
}
