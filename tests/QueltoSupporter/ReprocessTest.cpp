// A stored activity file processed again: which connected watch takes it, when it is refused
// (with the warning boxes closed by a timer) and what the watch window and the hub receive.
#include "WatchControllerFixture.h"

#include "Tether/DirListTracker.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// Two session ids, so the choice tests can connect zero, one or two watches in a fixed order.
const SessionID ALPHA(L"MUIDALPHA");
const SessionID BETA(L"MUIDBETA");
// The two warning texts are compared with what ModalCloser recorded from the boxes it closed.
const QString NO_WATCH = QStringLiteral("Re-process Activity: One watch must be connected to re-process an activity file");
const QString NOT_READY = QStringLiteral("Re-process Activity: Watch not ready to re-process. Please wait until it is charging.");
// The activity id expected both in the reprocess signal and in the controller's log line.
const QString REPROCESS_ID = QStringLiteral("0x0091ffff");

// connect sends the device description before the window exists, then the preferences that give
// the watch its name. By default it puts the window in charging mode, the state in which
// reprocessing is accepted.
class ReprocessTest : public WatchControllerTest
{
protected:
    // A connected watch with its preferences read, its window idle (charging) unless asked.
    void connect(const SessionID& aID, const QString& aName, bool aIdle = true, const std::string& aProduct = "0x00001200")
    {
        // Described before its window is made, as a watch that waits for the configuration.
        controller->onSessionDeviceInfo(aID, device(aID, aProduct));
        WatchMainWindow* w = arrive(aID);
        controller->onUpdatePrefsData(aID, preferencesNamed(aName));
        if (aIdle)
            w->setToChargingMode();
    }
    // The file is written under <files>/<watch name>/<day>/run.qlbin. The watch-name folder in
    // that path is what the choice between two watches looks at.
    QString storedActivity(const QString& aWatchName, const QByteArray& aBytes = "QLBIN activity")
    {
        const QString folder = files.path() + QLatin1Char('/') + aWatchName + QStringLiteral("/2026-12-01");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/run.qlbin");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aBytes);
        return path;
    }

    QTemporaryDir files;
    // ModalCloser closes the warning boxes and keeps their texts. It must be armed before the call
    // that opens one, because the box blocks inside that call.
    ModalCloser closer;
};

struct Choice
{
    const char* name;
    QStringList watches;    // names of the connected watches: ALPHA, then BETA
    const char* path;       // relative to the files folder; "<stored:Name>" for a stored file of that watch
    int chosen;             // 0 ALPHA, 1 BETA, -1 none (the no-watch warning)
};

class ReprocessChoice : public ReprocessTest, public ::testing::WithParamInterface<Choice>
{
};
}

TEST_P(ReprocessChoice, TheWatchIsChosenByItsFolderWhenSeveralAreConnected)
{
    const Choice choice = GetParam();
    const SessionID ids[] = {ALPHA, BETA};
    for (int i = 0; i < choice.watches.size(); ++i)
        connect(ids[i], choice.watches.at(i));
    QString path = QString::fromUtf8(choice.path);
    // "<stored:Beta>" is 13 characters long, and mid(8, 13 - 9) = mid(8, 4) gives "Beta". This
    // strips the 8-character "<stored:" prefix and the closing ">".
    if (path.startsWith(QLatin1String("<stored:")))
        path = storedActivity(path.mid(8, path.size() - 9));
    // The spy records the arguments of each reprocessFileReady: session id, activity id and file
    // contents.
    QSignalSpy signalled(controller, &MainWindow::reprocessFileReady);
    LogCapture log;
    closer.arm();
    controller->onReloadWorkout(path);

    // A case with no chosen watch must show exactly the no-watch warning and emit nothing.
    if (choice.chosen < 0)
    {
        EXPECT_EQ(closer.texts, QStringList({NO_WATCH}));
        EXPECT_EQ(signalled.count(), 0);
        return;
    }
    const SessionID chosen = ids[choice.chosen];
    EXPECT_TRUE(closer.texts.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onReloadWorkout"), QStringLiteral("Signal reprocess")));
    // The chosen watch's activity count is adjusted exactly once, whether or not the file exists.
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::AdjustActivityCount")).size(), 1);
    // A file that cannot be read returns the watch to charging at once.
    EXPECT_EQ(state(chosen), QFile::exists(path) ? 7 : 4);
    if (QFile::exists(path))
    {
        ASSERT_EQ(signalled.count(), 1);
        EXPECT_EQ(signalled.at(0).at(0).value<SessionID>(), chosen);
        EXPECT_EQ(signalled.at(0).at(1).toString(), REPROCESS_ID);
        // The file's contents are passed through unchanged. "QLBIN activity" is 14 bytes, which
        // matches the "14 bytes" in the log line below.
        EXPECT_EQ(signalled.at(0).at(2).toByteArray(), QByteArray("QLBIN activity"));
        EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionFileReady"), QStringLiteral("Activity: 0x0091ffff 14 bytes")));
        EXPECT_TRUE(DirListTracker::seenFileContents(chosen.getUniqueWString(), "QLBIN activity"));
    }
}

// With one watch, any path goes to it, even a missing file. With two, only the watch named by a
// path folder is chosen. A path using only backslashes, or naming neither watch, gets the no-watch
// warning. Each case's name becomes its test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Watches, ReprocessChoice,
    ::testing::Values(Choice{"OneWatchTakesAnyFile", {QStringLiteral("Alpha")}, "<stored:Elsewhere>", 0},
                      Choice{"OneWatchTakesEvenAMissingFile", {QStringLiteral("Alpha")}, "/nowhere/run.qlbin", 0},
                      Choice{"TwoWatchesAndTheSecondsFolder", {QStringLiteral("Alpha"), QStringLiteral("Beta")}, "<stored:Beta>", 1},
                      Choice{"TwoWatchesAndTheFirstsFolder", {QStringLiteral("Alpha"), QStringLiteral("Beta")}, "<stored:Alpha>", 0},
                      Choice{"TwoWatchesAndAFolderOfNeither", {QStringLiteral("Alpha"), QStringLiteral("Beta")}, "<stored:Gamma>", -1},
                      Choice{"TwoWatchesAndBackslashesOnly", {QStringLiteral("Alpha"), QStringLiteral("Beta")},
                             "C:\\Quelto Stridely\\Beta\\2026-12-01\\run.qlbin", -1},
                      Choice{"NoWatch", {}, "<stored:Alpha>", -1}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

TEST_F(ReprocessTest, AWatchThatIsNotReadyWarnsOnceAndAGolfWatchOnlyLogs)
{
    // false keeps the window out of charging mode, so the reprocess request is refused as not
    // ready.
    connect(ALPHA, QStringLiteral("Alpha"), false);
    const QString path = storedActivity(QStringLiteral("Alpha"));
    QSignalSpy signalled(controller, &MainWindow::reprocessFile);
    LogCapture log;
    // A second request while the box is open shows no second box.
    QTimer::singleShot(50, controller, [this, path] { controller->onReloadWorkout(path); });
    closer.arm(300);
    controller->onReloadWorkout(path);
    EXPECT_EQ(closer.texts, QStringList({NOT_READY}));
    // Both requests log "Not charging", yet only one box appears.
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onReloadWorkout")).count(QStringLiteral("Not charging")), 2);
    EXPECT_EQ(signalled.count(), 0);

    // Alpha is disconnected first, so Beta is the only watch connected.
    controller->onSessionDisconnected(ALPHA);
    // With product "0x4c040000", the request is refused with the golf log line and no box.
    connect(BETA, QStringLiteral("Beta"), true, "0x4c040000");
    closer.texts.clear();
    closer.arm();
    controller->onReloadWorkout(path);
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onReloadWorkout"), QStringLiteral("Can't reprocess QLBIN using Golf watch")));
    // Waiting 200 ms gives a box the chance to appear and be recorded. None is expected.
    QTest::qWait(200);
    EXPECT_TRUE(closer.texts.isEmpty());
    EXPECT_EQ(signalled.count(), 0);
}

TEST_F(ReprocessTest, AFileThatCannotBeReadReturnsTheWatchToCharging)
{
    connect(ALPHA, QStringLiteral("Alpha"));
    LogCapture log;
    // The path lies in Alpha's folder, but no file was written there.
    controller->onReloadWorkout(files.path() + QStringLiteral("/Alpha/2026-12-01/gone.qlbin"));
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onReprocessFile"),
                             QStringLiteral("Failed to open %1/Alpha/2026-12-01/gone.qlbin (id 0x0091ffff)").arg(files.path())));
    // After the failed open, the watch's state is back to the same value the choice tests expect
    // for a missing file, and setToChargingMode is logged.
    EXPECT_EQ(state(ALPHA), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setToChargingMode"), QString()));
}

TEST_F(ReprocessTest, AnEmptyNameOrAMessageWithoutWatchesIsRefused)
{
    LogCapture log;
    // An empty path is refused before any watch is looked at, with only a log line.
    controller->onReloadWorkout(QString());
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onReloadWorkout"), QStringLiteral("no file name specified")));
    closer.arm();
    // A message that carries a file path is handled as a reprocess request. With no watch
    // connected, it gives the no-watch box.
    controller->onMessageReceived(QStringLiteral("/tmp/run.qlbin"));
    EXPECT_EQ(closer.texts, QStringList({NO_WATCH}));
}
