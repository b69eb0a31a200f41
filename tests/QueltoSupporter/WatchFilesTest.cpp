// A watch's files, errors and transfer end as the controller handles them for its window: the
// routing table by file id, the error classes by watch state, the transfer's end after a
// processed manifest or course summary, the file list's counts and marker, error reports, and
// the web pages the controller opens.
#include "GetProgressTimer.h"
#include "ShowWebPageByURLThread.h"
#include "WatchControllerFixture.h"

#include "Tether/SessionError.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMutex>
#include <QTest>
#include <QUrl>

namespace
{
const SessionID WATCH(L"MUIDFILES");

class WatchFilesTest : public WatchControllerTest
{
protected:
    // Every test starts with WATCH arrived, so it already has a window to receive calls.
    void SetUp() override
    {
        WatchControllerTest::SetUp();
        arrive(WATCH);
    }
    // Reads the status label by its object name, so the tests follow what the window shows.
    QString status() { return window(WATCH)->findChild<QLabel*>(QStringLiteral("label_statusName"))->text(); }
};

// The window call a file reaches ("" when it is not the controller's: logged as ignored).
struct Route
{
    const char* id;
    const char* call;
};

class FileRouting : public WatchFilesTest, public ::testing::WithParamInterface<Route>
{
};

// The three window calls a file can reach, checked against the log in each routing case.
const char* const CALLS[] = {"GotWorkoutFile", "GotStepFile", "GotLifeQFile"};
}

TEST_P(FileRouting, EachFileGoesToOneWindowCallByTheFirstMatchingId)
{
    const QString id = QString::fromUtf8(GetParam().id);
    const QString call = QString::fromUtf8(GetParam().call);
    LogCapture log;
    // "12345" is 5 bytes, the size the ignore line reports.
    controller->onSessionFileReady(WATCH, id, "12345");
    // For each of the three calls, a log line must appear exactly when it is the expected one, so
    // a file routed to two calls fails as well.
    for (const char* other : CALLS)
    {
        const QString where = QStringLiteral("WatchMainWindow::") + QLatin1String(other);
        EXPECT_EQ(!log.texts(where).isEmpty(), call == QLatin1String(other)) << other;
    }
    if (call.isEmpty())
    {
        EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionFileReady"), QStringLiteral("Ignore: %1 (5 bytes)").arg(id)));
    }

    // A watch without a window: dropped without a word.
    LogCapture quiet;
    // An id with no window gets no log line at all from the controller.
    controller->onSessionFileReady(SessionID(L"MUIDNOWINDOW"), id, "12345");
    EXPECT_TRUE(quiet.texts(QStringLiteral("MainWindow::onSessionFileReady")).isEmpty());
}

// Lower-case prefixes route, but 0x00A60007, 0x00B10002 and 0X00910001 are ignored, so routing
// cares about letter case. 0x00020005 and 0x00F20000 are not the controller's files.
INSTANTIATE_TEST_SUITE_P(Ids, FileRouting,
                         ::testing::Values(Route{"0x00910001", "GotWorkoutFile"}, Route{"0x0091ffff", "GotWorkoutFile"},
                                           Route{"0x00b10002", "GotStepFile"}, Route{"0x00a60007", "GotLifeQFile"},
                                           Route{"0x00A60007", ""}, Route{"0x00B10002", ""}, Route{"0X00910001", ""},
                                           Route{"0x00020005", ""}, Route{"0x00F20000", ""}),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             // The name is the id plus whether it routes, which keeps the ids
                             // apart: upper and lower case 0x00a60007 give different names.
                             return std::string(info.param.id) + (info.param.call[0] != '\0' ? "_routed" : "_ignored");
                         });

namespace
{
enum Outcome
{
    LoggedOnly,
    TimedOut,      // state 8 and the window's time-out page
    RecoveryKept,  // state 2 stays, nothing for the window
    FakePrefs      // state 2 stays, the window gets an empty preferences file
};

struct ErrorCase
{
    const char* name;
    int type;
    const char* fileId;
    int state;
    Outcome outcome;
};

class ErrorClasses : public WatchFilesTest, public ::testing::WithParamInterface<ErrorCase>
{
};
}

TEST_P(ErrorClasses, AnErrorIsHandledByItsClassAndTheWatchState)
{
    const ErrorCase c = GetParam();
    // The watch state is set before the error, since the outcome depends on it.
    setState(WATCH, c.state);
    LogCapture log;
    controller->onSessionError(SessionError(c.type, WATCH, QStringLiteral("what happened"), QString::fromUtf8(c.fileId)));
    const QStringList lines = log.texts(QStringLiteral("MainWindow::onSessionError"));
    // The first three lines are the file id, the text and the type. Every class logs at least a
    // fourth.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 3), QStringList({QString::fromUtf8(c.fileId), QStringLiteral("what happened"), QString::number(c.type)}));

    // The outcomes are read from the window's mode and from whether the window logged a
    // preferences update.
    const bool timedOut = window(WATCH)->mode() == TIMEDOUT;
    const bool fakePrefs = !log.texts(QStringLiteral("WatchMainWindow::onUpdatedUserPrefs")).isEmpty();
    EXPECT_EQ(timedOut, c.outcome == TimedOut);
    EXPECT_EQ(fakePrefs, c.outcome == FakePrefs);
    switch (c.outcome)
    {
    case LoggedOnly:
        // A logged-only error adds exactly one line after the three and leaves the state
        // unchanged.
        EXPECT_EQ(lines.size(), 4);
        EXPECT_EQ(state(WATCH), c.state);
        break;
    case TimedOut:
        EXPECT_EQ(state(WATCH), 8);
        EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionError"),
                                 QStringLiteral("Fatal: %1 (what happened) => TIMEOUT").arg(c.type)));
        break;
    case RecoveryKept:
    case FakePrefs:
        EXPECT_EQ(state(WATCH), 2);
        EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onSessionError"),
                                 QStringLiteral("Fatal: %1 (what happened), but in RECOVERY").arg(c.type)));
        break;
    }
}

// Type 5 times out only for the 0x00F20000 preferences file, and type 4 on lower-case 0x00f20000
// still times out. Type 21 on that file is only logged. In state 2 a fatal error keeps the state,
// and a preferences error also gives the window empty preferences.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorClasses,
    ::testing::Values(ErrorCase{"TimeoutInNormalUse", 1, "", 4, TimedOut},
                      ErrorCase{"ConnectingWhileExporting", 2, "", 7, TimedOut},
                      ErrorCase{"FormatWhileJobsRun", 9, "", 6, TimedOut},
                      ErrorCase{"DeviceInfoAtArrival", 10, "", 1, TimedOut},
                      ErrorCase{"WritingThePreferences", 5, "0x00F20000", 4, TimedOut},
                      ErrorCase{"ReadingThePreferencesLowerCase", 4, "0x00f20000", 4, TimedOut},
                      ErrorCase{"WritingAnotherFile", 5, "0x00910001", 4, LoggedOnly},
                      ErrorCase{"MinorForThePreferences", 21, "0x00F20000", 4, LoggedOnly},
                      ErrorCase{"TimeoutInRecovery", 1, "", 2, RecoveryKept},
                      ErrorCase{"PreferencesInRecovery", 5, "0x00F20000", 2, FakePrefs}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

namespace
{
struct EndCase
{
    const char* name;
    bool courseSummary;
    int state;
    bool clockRunning;
    int endMs; // 0: the transfer is not ended here
};

class TransferEnd : public WatchFilesTest, public ::testing::WithParamInterface<EndCase>
{
protected:
    // Parents the progress timer, so its inner QTimer can be found with findChild and is freed
    // with the fixture.
    QObject clockOwner;
};
}

TEST_P(TransferEnd, AProcessedUploadEndsTheTransferOnlyWhenTheJobsAreDone)
{
    const EndCase c = GetParam();
    // The record must hold the clock before the upload, since the transfer's end is decided on
    // that clock.
    auto* clock = new GetProgressTimer(WATCH, &clockOwner);
    record(WATCH).iProgressTimer = clock;
    setState(WATCH, c.state);
    if (c.clockRunning)
        clock->startPolling(1000);
    LogCapture log;
    // The flag sets the logged result: false gives "MUIDFILES ERROR" for the course summary, and
    // true gives "MUIDFILES OK" for the manifest.
    if (c.courseSummary)
        controller->onCourseSummaryProcessed(WATCH, false);
    else
        controller->onManifestProcessed(WATCH, true);
    const QString where = c.courseSummary ? QStringLiteral("MainWindow::onCourseSummaryProcessed") : QStringLiteral("MainWindow::onManifestProcessed");
    EXPECT_TRUE(log.contains(where, c.courseSummary ? QStringLiteral("MUIDFILES ERROR") : QStringLiteral("MUIDFILES OK")));
    EXPECT_EQ(log.contains(where, QStringLiteral("Still transferring")), c.clockRunning);
    EXPECT_EQ(log.contains(where, QStringLiteral("Progress now complete")), c.endMs > 0);
    auto* inner = clockOwner.findChild<QTimer*>();
    ASSERT_NE(inner, nullptr);
    // An ended transfer shows "Transfer Complete" and reuses the clock's timer as a single shot of
    // endMs.
    if (c.endMs > 0)
    {
        EXPECT_EQ(status(), QStringLiteral("Transfer Complete"));
        EXPECT_TRUE(inner->isSingleShot());
        EXPECT_EQ(inner->interval(), c.endMs);
    }
    else
    {
        EXPECT_NE(status(), QStringLiteral("Transfer Complete"));
        // When not ended, the timer is active only if the clock was already polling.
        EXPECT_EQ(inner->isActive(), c.clockRunning);
    }
}

// A manifest ends the transfer only in state 6 with the clock stopped, after 3000 ms. A course
// summary ends it in state 6 or 7 after 1000 ms. A running clock, or state 4, ends neither.
INSTANTIATE_TEST_SUITE_P(Uploads, TransferEnd,
                         ::testing::Values(EndCase{"ManifestAfterTheJobs", false, 6, false, 3000},
                                           EndCase{"ManifestWhileTheClockRuns", false, 6, true, 0},
                                           EndCase{"ManifestWhileExporting", false, 7, false, 0},
                                           EndCase{"ManifestWhileCharging", false, 4, false, 0},
                                           EndCase{"CourseSummaryAfterTheJobs", true, 6, false, 1000},
                                           EndCase{"CourseSummaryWhileExporting", true, 7, false, 1000},
                                           EndCase{"CourseSummaryWhileTheClockRuns", true, 7, true, 0},
                                           EndCase{"CourseSummaryWhileCharging", true, 4, false, 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(WatchFilesTest, TheFileListIsCountedAndMarksTheProgramsFirstUse)
{
    const QString marker = folders.userData() + QStringLiteral("/StridelyFirstUse");
    // Removed first, so its existence afterwards proves this listing created it.
    QFile::remove(marker);
    LogCapture log;
    // Two activities of 100 and 50 bytes give the "150 bytes" line, and one 7-byte step file gives
    // the step line. 0x00020005 is counted in neither.
    controller->onSessionFilesListed(WATCH, {FitnessFile(QStringLiteral("0x00910001"), 100), FitnessFile(QStringLiteral("0x00910002"), 50),
                                             FitnessFile(QStringLiteral("0x00b10001"), 7), FitnessFile(QStringLiteral("0x00020005"), 9)});
    EXPECT_TRUE(QFileInfo::exists(marker));
    const QString where = QStringLiteral("MainWindow::onSessionConnected file list");
    EXPECT_EQ(log.texts(where), QStringList({QString(), QStringLiteral("2 activities (150 bytes)"), QStringLiteral("1 step files (7 bytes)")}));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::SetActivityCount")), QStringList({QStringLiteral("2 activties to process")}));
    EXPECT_TRUE(window(WATCH)->isVisible());

    // The window's reset request now reaches the controller.
    emit window(WATCH)->ResetWatchSettings(WATCH);
    EXPECT_EQ(status(), QStringLiteral("Resetting watch"));
    controller->onWatchResetComplete(WATCH);
    EXPECT_EQ(status(), QStringLiteral("Reset complete"));
}

TEST_F(WatchFilesTest, ErrorReportsReachOnlyTheWindowOfTheirWatch)
{
    LogCapture log;
    // A report with an empty id is logged with nothing before the colon. Only the MUIDFILES report
    // reaches a window, so the window logs one line.
    controller->onErrorReport(QStringLiteral("MUIDFILES"), 28, QStringLiteral("firmware check failed"));
    controller->onErrorReport(QString(), 39, QStringLiteral("usage data"));
    controller->onErrorReport(QStringLiteral("MUIDOTHER"), 18, QStringLiteral("manifest"));
    EXPECT_EQ(log.texts(QStringLiteral("ERROR_REPORT")),
              QStringList({QStringLiteral("MUIDFILES: Type=28 Details=firmware check failed"), QStringLiteral(": Type=39 Details=usage data"),
                           QStringLiteral("MUIDOTHER: Type=18 Details=manifest")}));
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onErrorReport")).size(), 1);
}

TEST_F(WatchFilesTest, ChargingAndTheHandOversReachTheWindow)
{
    LogCapture log;
    controller->onNewActivityAvailable(WATCH, "activity");
    controller->onManifestAvailable(WATCH, "manifest");
    controller->onCourseSummaryAvailable(WATCH, "summary");
    for (const char* call : {"HandleActivityUpload", "HandleManifestUpload", "HandleCourseSummaryUpload"})
        EXPECT_FALSE(log.texts(QStringLiteral("WatchMainWindow::") + QLatin1String(call)).isEmpty()) << call;
    // Handing files over switches the tray to the transfer image; the export's end below switches
    // it back to idle.
    EXPECT_TRUE(showsImage(trayIcon(), Tray::TRANSFER));

    controller->onActivitiesExported(WATCH);
    EXPECT_EQ(state(WATCH), 4);
    EXPECT_TRUE(showsImage(trayIcon(), Tray::IDLE));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::setToChargingMode"), QString()));

    // A reboot request reaches the window once. A firmware update then moves the watch to state 5.
    controller->onRebootFitnessDevice(WATCH);
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::onRebootWatch")).size(), 1);
    controller->onUpdatingWatchFirmware(WATCH);
    EXPECT_EQ(state(WATCH), 5);
}

namespace
{
// Stands for the desktop's handler; called on the opener's thread.
class WebCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened() const
    {
        QMutexLocker lock(&mutex);
        return urls;
    }
public slots:
    void open(const QUrl& aUrl)
    {
        QMutexLocker lock(&mutex);
        urls << aUrl;
    }

private:
    // Mutable so that the const opened() can lock it.
    mutable QMutex mutex;
    QList<QUrl> urls;
};
}

TEST_F(WatchFilesTest, OnlyWebPagesReachTheDesktopEachOnAThreadOfItsOwn)
{
    WebCatcher desktop;
    const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                 QStringLiteral("mailto"), QStringLiteral("javascript"), QStringLiteral("ftp")};
    // Every scheme, refused ones included, is caught here, so a refused URL that got through would
    // show up in opened() instead of opening anything.
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    LogCapture log;
    // An empty URL starts no opener thread.
    controller->onShowWebPage(QString());
    EXPECT_TRUE(controller->findChildren<ShowWebPageByURLThread*>().isEmpty());
    // Each of the five refused URLs is logged once and starts no thread.
    for (const char* refused : {"file:///etc/passwd", "mailto:someone@example.invalid", "javascript:alert(1)",
                                "ftp://127.0.0.1/x", "relative/page.html"})
        controller->onShowWebPage(QString::fromUtf8(refused));
    EXPECT_TRUE(controller->findChildren<ShowWebPageByURLThread*>().isEmpty());
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::onShowWebPage")).size(), 5);

    // Loopback port 9 with a percent-escaped query. The catcher takes it, so nothing is fetched.
    controller->onShowWebPage(QStringLiteral("http://127.0.0.1:9/help?topic=a%20b"));
    controller->onShowWebPage(QStringLiteral("https://127.0.0.1:9/join"));
    EXPECT_EQ(controller->findChildren<ShowWebPageByURLThread*>().size(), 2);
    // Both openers are released once their threads have finished.
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller->findChildren<ShowWebPageByURLThread*>().isEmpty(); }, 5000));
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QList<QUrl> opened = desktop.opened();
    // Sorted by text, since the two threads may finish in either order.
    std::sort(opened.begin(), opened.end(), [](const QUrl& a, const QUrl& b) { return a.toString() < b.toString(); });
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("http://127.0.0.1:9/help?topic=a%20b")), QUrl(QStringLiteral("https://127.0.0.1:9/join"))}));
}

#include "WatchFilesTest.moc"
