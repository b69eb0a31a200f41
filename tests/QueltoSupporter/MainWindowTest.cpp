// The tray controller in this process: the two exits, a restart that rebuilds only what Stop
// released, and the legal documents dialog's answers.
#include "AppNotifier.h"
#include "ControllerFixture.h"
#include "LegalDocumentViewerDialog.h"

#include "Stowage/Stowage.h"
#include "TarrowCore/ConfigService.h"
#include "Tether/Tether.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// True when at least one line was logged under that source name.
bool logged(const LogCapture& log, const char* where) { return !log.texts(QString::fromLatin1(where)).isEmpty(); }
}

TEST_F(ControllerTest, TheDialogsExitStopsFirstAndEndsTheLoopWithZero)
{
    LogCapture log;
    controller->Start();
    keepScreenshot(*controller, QStringLiteral("MainWindow"));
    // Queued with zero delay so the exit runs inside the loop exec starts; exec returning 0 is the
    // exit code checked.
    QTimer::singleShot(0, controller, &MainWindow::onExitApplication);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(logged(log, "MainWindow::Stop"));
}

TEST_F(ControllerTest, TheTrayMenusExitQuitsWithoutStop)
{
    LogCapture log;
    controller->Start();
    QTimer::singleShot(0, controller, &MainWindow::onExitClient);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(logged(log, "MainWindow::onExitClient"));
    EXPECT_FALSE(logged(log, "MainWindow::Stop"));
    delete hidden;  // the destructor releases what Stop would have
    hidden = nullptr;
    EXPECT_TRUE(logged(log, "MainWindow::~MainWindow()"));
    EXPECT_TRUE(logged(log, "SupporterManager::Stop"));
}

TEST_F(ControllerTest, ARestartKeepsTheSessionManagerAndTheHubAndRebuildsTheRest)
{
    LogCapture log;
    controller->Start();
    // QPointers turn null when their object is deleted, so the restart's keeping or replacing of
    // each child can be told apart.
    QPointer<Tether> tether = controller->findChild<Tether*>();
    QPointer<Stowage> hub = controller->findChild<Stowage*>();
    QPointer<SupporterManager> manager = controller->findChild<SupporterManager*>();
    ASSERT_FALSE(tether.isNull());
    ASSERT_FALSE(hub.isNull());
    ASSERT_FALSE(manager.isNull());

    controller->onRestartApplication();
    // Runs the pending deleteLater calls, so children released by the restart are really gone
    // before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(controller->findChild<Tether*>(), tether.data());
    EXPECT_EQ(controller->findChild<Stowage*>(), hub.data());
    EXPECT_EQ(controller->findChildren<Tether*>().size(), 1);
    // The old manager was deleted and one new manager took its place.
    EXPECT_TRUE(manager.isNull());
    EXPECT_EQ(controller->findChildren<SupporterManager*>().size(), 1);
    // Start logged "Starting" once for the first start and once for the restart.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::Start")).count(QStringLiteral("Starting")), 2);
    // The configuration service is made again, so it is asked again.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::contactConfigService")).size(), 2);
    // A first-use watch that quits still reaches the session manager after the restart.
    EXPECT_TRUE(QObject::disconnect(controller, &MainWindow::deviceRemoved, tether.data(), &Tether::onDeviceRemoved));
    // Every row of the start's connection table was made, both times.
    EXPECT_TRUE(log.texts(QStringLiteral("MainWindow::connect")).isEmpty());
}

TEST_F(ControllerTest, TheNotifierPassesOnlyToAControllerItStillKnows)
{
    LogCapture log;
    AppNotifier notifier(controller);
    notifier.SleepSignal();
    notifier.Unhide();
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::SleepSignal")).size(), 1);
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onUnhide")).size(), 1);
    // A null event is not filtered.
    EXPECT_FALSE(notifier.FilterEvent(nullptr));
    // After clearController no call reaches the controller: Unhide stays at one log line and
    // WakeSignal is logged only by the notifier itself.
    notifier.clearController();
    notifier.Unhide();
    notifier.WakeSignal();
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onUnhide")).size(), 1);
    EXPECT_TRUE(log.texts(QStringLiteral("MainWindow::WakeSignal")).isEmpty());
    EXPECT_EQ(log.texts(QStringLiteral("AppNotifier::WakeSignal")).size(), 1);
}

namespace
{
// Presses a button of the dialog, or closes it, once its modal loop runs.
int answerLegalDialog(const char* button)
{
    // Built on the stack, so its own exec loop returns the result once the queued action runs.
    LegalDocumentViewerDialog dialog;
    QTimer::singleShot(0, &dialog, [&dialog, button] {
        keepScreenshot(dialog, QStringLiteral("LegalDocumentViewerDialog"));
        if (button == nullptr)
            dialog.close();
        else
            dialog.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
    return dialog.exec();
}
}

TEST_F(ControllerTest, LegalDocumentsAnswerWithTheirResultAndOnlyAcceptanceLeavesTheMarker)
{
    struct Case
    {
        const char* button;
        int result;
        bool marker;
    };
    // The expected exec results for EXIT, a closed window and ACCEPT; only ACCEPT leaves the
    // marker file.
    const Case cases[] = {{"pushButton_exit", 2, false}, {nullptr, 1, false}, {"pushButton", 3, true}};
    // The same marker the legal documents dialog writes into the user data folder.
    const QString marker = folders.userData() + QStringLiteral("/EULAFile");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button != nullptr ? c.button : "window closed");
        QFile::remove(marker);
        EXPECT_EQ(answerLegalDialog(c.button), c.result);
        EXPECT_EQ(QFile::exists(marker), c.marker);
    }
}
