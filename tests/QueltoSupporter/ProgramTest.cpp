// The program itself, offscreen, with HOME and XDG folders of its own and its configuration
// service played by the local server: the start-up lines in order, a second start that forwards
// its argument, a forward nobody acknowledges, a hand-over that a flood of idle connections or a
// runtime folder too deep for a socket does not stop, "--wait-for-watch", and the temporaries that
// a killed run left.
#include "ApplicationIdentity.h"
#include "ProgramRun.h"

#include "QtSingleApplication/SingleInstanceServer.h"
#include "QtSingleApplication/UserLockFile.h"

#include "support/LocalHttpServer.h"
#include "support/PlantedFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace
{
// Fixture for each test: it adds a local HTTP server that stands in for the configuration service,
// plus the two runs it may start, to the launch and log helpers it inherits from ProgramRun.
class ProgramTest : public ::testing::Test, protected ProgramRun
{
protected:
    void SetUp() override
    {
        // An assertion here ends the test before any run is started, and the failure names the
        // server's error.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // Any request the server has no specific reply for gets this JSON, so the program's
        // configuration request is answered with status OK.
        server.setDefaultReply(LocalHttpServer::Reply::json(R"({"values": {"use_new_workout_upload": "1"}})"));
        // These two files are written empty before any launch, so every run starts with them
        // already present.
        folders.write(QStringLiteral("EULAFile"), QByteArray());
        folders.write(QStringLiteral("StridelyFirstUse"), QByteArray());
        // Points the program's configuration URL at the local server, so its "Get config" log line
        // and its first request both carry this server's address.
        folders.write(QStringLiteral("StridelyDesk.ini"),
                      "[System]\nDefaultConfigUrl=" + server.url(QStringLiteral("/config")).toUtf8() + "\n");
        // The loopback ping host appears word for word in the expected "Look up ping host" log
        // line.
        folders.write(QStringLiteral("prefs.ini"), "[Environment]\nPingHost=127.0.0.1\n");
    }

    void TearDown() override
    {
        // Kills any run still alive so no process outlives its test; kill is used rather than a
        // term request, and each run gets up to 5 s to be reaped.
        for (QProcess* process : {first.get(), second.get()})
        {
            if (process != nullptr && process->state() != QProcess::NotRunning)
            {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Lists the crash dumps; a missing Minidumps folder gives an empty list, the same as no dumps.
    QStringList dumpFiles() const
    {
        return QDir(folders.userData() + QStringLiteral("/Minidumps")).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    }

    // Creates (or truncates) an empty file under the test's root and returns its path, so the
    // argument handed over names a real file; the temporary QFile closes it at once.
    QString activityFile() const
    {
        const QString path = folders.root.filePath(QStringLiteral("activity.bin"));
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }

    // A second start that hands over a file: it ends with 0 only when the first acknowledged
    // within its 5 s.
    void expectHandedOver()
    {
        // The log check below proves that the first run received exactly this path, not just that
        // the second run exited.
        const QString activity = activityFile();
        second = launch({activity});
        ASSERT_TRUE(waitForExit(*second, 20000));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(waitForLog(QStringLiteral("MainWindow::onMessageReceived: ") + activity))
            << logLines().join(QLatin1Char('\n')).toStdString();
    }

    // The runs are owned here so TearDown can find and kill them whichever assertion ended the
    // test.
    LocalHttpServer server;
    std::unique_ptr<QProcess> first;
    std::unique_ptr<QProcess> second;
};
}

TEST_F(ProgramTest, StartsInOrderTakesAForwardedFileAndEndsOnATermRequestWithoutADump)
{
    // Started with no arguments, so the configuration service is contacted at start.
    first = launch({});
    const QString configLine = QStringLiteral("MainWindow::contactConfigService: Get config: ") + server.url(QStringLiteral("/config"));
    // Waits for the last expected line before reading the log, so all the earlier lines have
    // already been written.
    ASSERT_TRUE(waitForLog(QStringLiteral("MainWindow::onConfigServiceReply: Config service result: OK")))
        << logLines().join(QLatin1Char('\n')).toStdString();
    const QStringList expected = {
        QStringLiteral("main: STARTED Stridely Desk: 2.2.8"),
        QStringLiteral("MainWindow::MainWindow: Enter {"),
        QStringLiteral("MainWindow::MainWindow: Exit }"),
        QStringLiteral("main: STARTED OK"),
        QStringLiteral("MainWindow::Start: Starting"),
        QStringLiteral("MainWindow::Start: Look up ping host: 127.0.0.1"),
        configLine,
        QStringLiteral("MainWindow::Start: Started"),
        QStringLiteral("MainWindow::onConfigServiceReply: Config service result: OK"),
    };
    const QStringList lines = logLines();
    // Unlike inOrder, this reports every missing line, not just the first; at = max(at, found)
    // keeps the position when a line is missing. If the third line is absent, found is -1, that
    // line fails, and the fourth line is searched from just after the second.
    int at = -1;
    for (const QString& line : expected)
    {
        const int found = lines.indexOf(line, at + 1);
        EXPECT_GT(found, at) << "missing or out of order: " << line.toStdString();
        at = std::max(at, found);
    }
    // The first request the server saw must be the configuration request, with the program's
    // version in its query.
    EXPECT_TRUE(server.requests().first().path.startsWith("/config?app_version=2.2.8"));
    // The program's resources are in it: the configuration defaults and the language list.
    EXPECT_TRUE(lines.filter(QStringLiteral("No defaults resource")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("No locale list")).isEmpty());

    // A second start hands its file to the first and ends with 0; without a file it sends nothing.
    const QString activity = folders.root.filePath(QStringLiteral("activity.bin"));
    // The file must exist before the second run is started with its path.
    QFile(activity).open(QIODevice::WriteOnly);
    second = launch({activity});
    ASSERT_TRUE(waitForExit(*second, 10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitForLog(QStringLiteral("MainWindow::onMessageReceived: ") + activity));
    // A second start with no argument must still end with 0, and the received-message count
    // staying at 1 shows it forwarded nothing.
    second = launch({});
    ASSERT_TRUE(waitForExit(*second, 10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(logLines().filter(QStringLiteral("MainWindow::onMessageReceived")).size(), 1);

    // A term request rather than a kill; an empty dump folder afterwards shows a clean shutdown
    // writes no dump.
    first->terminate();
    ASSERT_TRUE(waitForExit(*first, 10000));
    EXPECT_TRUE(dumpFiles().isEmpty());
}

TEST_F(ProgramTest, AForwardNobodyAcknowledgesEndsWithOne)
{
    // An instance that holds the claim but never answers.
    folders.useInThisProcess();
    // The lock and socket names share this base with the program's own, so the program finds the
    // claim already held.
    const QString base = folders.runtime() + QStringLiteral("/QueltoStridelyDesk");
    UserLockFile claim(base + QStringLiteral(".lock"));
    ASSERT_EQ(claim.tryLock(), UserLockFile::Locked);
    QLocalServer silent;
    // The socket accepts connections but never answers, so the forward times out and the second
    // run exits with 1.
    ASSERT_TRUE(silent.listen(base + QStringLiteral(".socket")));

    second = launch({QStringLiteral("some-file.bin")});
    ASSERT_TRUE(waitForExit(*second, 15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
}

TEST_F(ProgramTest, AFloodOfIdleConnectionsDoesNotStopTheHandOver)
{
    // More connections than the program may open descriptors: taking them all would end its
    // listening.
    constexpr int descriptors = 128;
    // The limit applies only to this launch; it is reset at once so later launches keep the test's
    // limit.
    descriptorLimit = descriptors;
    first = launch({QStringLiteral("--wait-for-watch")});
    descriptorLimit = 0;
    ASSERT_TRUE(waitForLog(QStringLiteral("main: STARTED OK"))) << logLines().join(QLatin1Char('\n')).toStdString();
    const QString base = folders.runtime() + QStringLiteral("/QueltoStridelyDesk");
    // 0600 means only the owner may read and write the lock and the socket.
    EXPECT_EQ(permissionBits(base + QStringLiteral(".lock")), 0600);
    EXPECT_EQ(permissionBits(base + QStringLiteral(".socket")), 0600);

    // Any process of the user's may connect and send nothing.
    constexpr int flood = descriptors + 3 * SingleInstanceServer::MAX_CONNECTIONS;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < flood; ++i)
    {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(base + QStringLiteral(".socket"));
    }
    // Those beyond the bound are closed, the oldest first (on a slow machine the read time-out
    // may close more).
    const auto oldest = idle.begin() + (flood - SingleInstanceServer::MAX_CONNECTIONS);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(idle.begin(), oldest, [](const std::unique_ptr<QLocalSocket>& socket) {
                return socket->state() == QLocalSocket::UnconnectedState;
            });
        },
        30000));
    // The idle sockets are still held open here, so the hand-over succeeds despite them.
    expectHandedOver();
}

TEST_F(ProgramTest, ARuntimeFolderTooDeepForASocketMovesTheGuardToAShortFolderOfTheUsersOwn)
{
    // A local socket's path holds 107 bytes.
    const QString deep = folders.runtime() + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // The deep folder is made owner-only (0700) before the program is pointed at it.
    QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    changes.insert(QStringLiteral("XDG_RUNTIME_DIR"), deep);
    // With TMPDIR set to the test's root, the fallback folder, named after the effective user id,
    // lands where the test can check it.
    changes.insert(QStringLiteral("TMPDIR"), folders.root.path());
    const QString fallback = folders.root.filePath(QStringLiteral("quelto-%1").arg(::geteuid()));
    const QString tooLong = QStringLiteral("the runtime folder's path is too long for a local socket: ") + deep
                            + QStringLiteral("/QueltoStridelyDesk.socket");
    const QString moved = QStringLiteral("the single-instance lock and socket are in %1 instead").arg(fallback);

    // Standard error is kept separate so the two warnings can also be read from it.
    first = launch({QStringLiteral("--wait-for-watch")}, true);
    ASSERT_TRUE(waitForLog(QStringLiteral("main: STARTED OK"))) << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        inOrder(logLines(), {QStringLiteral("QtSingleApplication: ") + tooLong,
                             QStringLiteral("QtSingleApplication: ") + moved, QStringLiteral("main: STARTED OK")}));
    QString errors;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each read drains the channel, so output is gathered across polls before checking for
            // both lines in order.
            errors += QString::fromLocal8Bit(first->readAllStandardError());
            return errors.contains(tooLong + QLatin1Char('\n') + moved + QLatin1Char('\n'));
        },
        10000))
        << errors.toStdString();

    // The fallback folder must be owner-only, and each lock inside it 0600.
    EXPECT_EQ(permissionBits(fallback), 0700);
    for (const QString& lock :
         {QStringLiteral("QueltoStridelyDesk.lock"), singleInstanceEventName() + QStringLiteral(".lock")})
        EXPECT_EQ(permissionBits(fallback + QLatin1Char('/') + lock), 0600) << lock.toStdString();
    // A second start with the same runtime folder finds the first in the same place.
    expectHandedOver();
}

TEST_F(ProgramTest, WaitingForAWatchContactsNoServerAtStart)
{
    // With "--wait-for-watch" the configuration service must not be contacted; the extra second
    // gives a late request time to arrive.
    first = launch({QStringLiteral("--wait-for-watch")});
    ASSERT_TRUE(waitForLog(QStringLiteral("MainWindow::Start: Started"))) << logLines().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(1000);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(logLines().filter(QStringLiteral("MainWindow::contactConfigService")).isEmpty());
    // "--wait-for-watch" is no file to process again.
    EXPECT_TRUE(logLines().filter(QStringLiteral("MainWindow::onReloadWorkout")).isEmpty());
}

TEST_F(ProgramTest, AStartRemovesTheTemporariesAKilledRunLeftAndNothingElse)
{
    // The leftovers are temporaries named by PlantedFiles::temporaryFor beside each of these
    // targets, planted as from an earlier run.
    const QString base = folders.home() + QStringLiteral("/Quelto Stridely");
    const QString exported = base + QStringLiteral("/W/2016-05-01/Running_08-00-00.gpx");
    const QStringList leftovers = {
        PlantedFiles::temporaryFor(exported),
        PlantedFiles::temporaryFor(base + QStringLiteral("/.retry/W/2016-05-01/Workout_08-00-00_0011223344556677.bin")),
        PlantedFiles::temporaryFor(base + QStringLiteral("/.pending/1.upload")),
        PlantedFiles::temporaryFor(base + QStringLiteral("/.exportroad/.pending/1.upload")),
        PlantedFiles::temporaryFor(base + QStringLiteral("/.exportroad/1.exporters")),
    };
    for (const QString& path : leftovers)
        ASSERT_TRUE(PlantedFiles::plant(path, PlantedFiles::earlierRun()));
    // The exported file itself, and a dot-prefixed .tmp file that temporaryFor did not produce,
    // must both survive the start.
    const QStringList kept = {exported, base + QStringLiteral("/W/2016-05-01/.Running_08-00-00.gpx.tmp")};
    for (const QString& path : kept)
        ASSERT_TRUE(PlantedFiles::plant(path, PlantedFiles::earlierRun()));

    first = launch({QStringLiteral("--wait-for-watch")});
    for (const QString& path : leftovers)
    {
        // Each leftover must be named in a removal log line and be gone from disk.
        EXPECT_TRUE(waitForLog(QStringLiteral("TemporaryFiles::removeLeftovers: ") + PlantedFiles::removalLine(path)))
            << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // Ends the run with a term request, and kills it if it has not exited within 10 s.
    stop(first.get());
}

// As the legal documents' language choice starts the program again: one empty argument.
TEST_F(ProgramTest, ACopyWithOneEmptyArgumentStartsAndProcessesNoFileAgain)
{
    // One empty argument, not an empty argument list.
    first = launch({QString()});
    ASSERT_TRUE(waitForLog(QStringLiteral("MainWindow::onReloadWorkout: no file name specified")))
        << logLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        inOrder(logLines(), {QStringLiteral("main: STARTED OK"), QStringLiteral("MainWindow::onReloadWorkout: ")}));
    stop(first.get());
}

TEST_F(ProgramTest, AStartAfterACrashKeepsThatRunsLogBesideItsDumpAndOffersThem)
{
    first = launch({});
    ASSERT_TRUE(waitForLog(QStringLiteral("MainWindow::onConfigServiceReply: Config service result: OK")));
    // SIGSEGV is sent to the running program so that it writes a dump as it would in a real crash.
    ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGSEGV), 0);
    ASSERT_TRUE(waitForExit(*first, 20000));
    // Killed by the signal again, or ended by a sanitizer that saw it.
    EXPECT_TRUE(first->exitStatus() == QProcess::CrashExit || first->exitCode() != 0);
    // Exactly one dump from the crashed run is expected.
    ASSERT_EQ(dumpFiles().size(), 1);

    second = launch({});
    // The second run's reply handling must offer the crash report once the configuration reply
    // arrives.
    ASSERT_TRUE(waitForLog(QStringLiteral("MainWindow::onConfigServiceReply: Show crash report dialog")))
        << logLines().join(QLatin1Char('\n')).toStdString();
    // The crashed run's own log, kept before the new run's replaced it.
    QFile kept(folders.userData() + QStringLiteral("/Minidumps/Log.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The kept log must contain the crashed run's lines and none of the second run's.
    const QByteArray crashed = kept.readAll();
    EXPECT_TRUE(crashed.contains("main: STARTED OK"));
    EXPECT_TRUE(crashed.contains("Config service result: OK"));
    EXPECT_FALSE(crashed.contains("Show crash report dialog"));
    stop(second.get());
}
