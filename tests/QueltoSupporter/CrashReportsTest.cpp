// The controller's side of the crash reports, on fixture dump folders: the offer after the first
// answer of the configuration service, "SEND REPORT" through the crash-report uploader to a local
// service (the files it took deleted, all kept after a failed post), "CANCEL" after "View Report"
// with the real dump-to-text tool, no offer without a dump, and once per run.
#include "ControllerFixture.h"
#include "OpenedUrls.h"
#include "SubmitCrashDialog.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowExport/MinidumpUploader.h"
#include "support/FileBytes.h"
#include "support/FormParts.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
using Reply = LocalHttpServer::Reply;
// Drives the controller's crash-report offer against a LocalHttpServer that plays both the
// configuration service and the crash-report address. SetUp points the default configuration URL
// at the server and serves a configuration whose crash_report service is the server's /crash
// route. Each case lays out a crashed run with crashedRun, starts the controller and waits for the
// first logged configuration reply, then finds the SubmitCrashDialog child and clicks its buttons
// by object name. Results come from the server's recorded requests, the dump folder's listing and
// log lines captured by where-tag. WAIT_MS, 30000, bounds each slow wait.
const int WAIT_MS = 30000;
// Where-tags the cases filter the log on: replies() counts REPLY lines holding "Config service
// result:", one for each answer of the configuration service, and REMOVAL lines holding "Remove: "
// or "..and text version" tell which files were deleted.
const QString REPLY = QStringLiteral("MainWindow::onConfigServiceReply");
const QString REMOVAL = QStringLiteral("MainWindow::deleteCrashReports");
// Content written to every fake dump; when View Report is pressed, the dump-to-text tool set in
// SetUp turns each crash-N.dmp into a crash-N.dmp.txt beside it, as the Cancel case lists.
const QByteArray DUMP = "QSD-DUMP 1\n"
                        "signal 11\n"
                        "frame 0x555555555123\n"
                        "maps\n"
                        "555555554000-555555556000 r-xp 00000000 08:01 100       /opt/quelto/QueltoStridelyDesk\n";

// Adds a local HTTP server and a log capture to ControllerTest; both are members, so each case
// starts with a new server and an empty request list.
class CrashReportsTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // A failed start ends SetUp here with the server's error text, before any URL of the
        // server is handed to SystemConfig.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        SystemConfig::SetDefaultConfigUrl(server.url(QStringLiteral("/config")));
        SystemConfig::SetCrashReportingEnabled(true);
        SystemConfig::SetMinidumpDumpExePath(QStringLiteral(QSD_DUMP_TOOL));
        // Configuration body whose crash_report service is this server's /crash route, so uploads
        // land in server.requests(); it is set as the server's default reply, which is what the
        // /config fetches get, the one after a restart included.
        const QByteArray configuration =
            R"({"environment": "test", "program": "release", "services": {"crash_report": ")"
            + server.url(QStringLiteral("/crash")).toUtf8() + R"("}, "values": {}})";
        server.setDefaultReply(Reply::json(configuration));
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        // Clears the dump-tool path set in SetUp, after the base teardown has run.
        SystemConfig::SetMinidumpDumpExePath(QString());
    }

    QString inDumps(const QString& aName) const { return dumps() + QLatin1Char('/') + aName; }
    // An ASSERT in a void helper only leaves the helper: the calling case goes on with the failure
    // recorded.
    void write(const QString& aPath, const QByteArray& aText) const
    {
        QFile file(aPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(aText), aText.size());
    }
    // The logs of the run that crashed, and its dumps; kept as start-up keeps them.
    void crashedRun(int aDumps)
    {
        // Dumps are named crash-1.dmp up to crash-N.dmp, so crashedRun(2) makes crash-1.dmp and
        // crash-2.dmp; with 0 only the folder and the two logs are made. The logs are written
        // before collectLogs runs, which puts their copies into the dump folder when a dump is
        // there.
        QDir().mkpath(dumps());
        for (int i = 1; i <= aDumps; ++i)
            write(inDumps(QStringLiteral("crash-%1.dmp").arg(i)), DUMP);
        write(folders.userData() + QStringLiteral("/Log.txt"), "the crashed run\n");
        write(folders.userData() + QStringLiteral("/Log.prev.txt"), "the run before\n");
        bundler->collectLogs();
    }
    // The Content-Disposition of each part of the posts to the crash-report address.
    QList<QByteArray> postedParts() const
    {
        QList<QByteArray> parts;
        // Only /crash requests count, in arrival order and each one's parts in order; the
        // configuration fetches are skipped.
        for (const LocalHttpServer::Request& request : server.requests())
        {
            if (request.route() != "/crash")
                continue;
            for (const FormPart& part : formParts(request))
                parts << part.header("Content-Disposition");
        }
        return parts;
    }
    // Plain files sorted by name with case, so upper-case names come first: Log.prev.txt, Log.txt,
    // then crash-1.dmp.
    QStringList inDumpFolder() const { return QDir(dumps()).entryList(QDir::Files, QDir::Name); }
    int replies() const { return log.texts(REPLY).filter(QStringLiteral("Config service result:")).size(); }
    // Starts and waits for the first answer of the configuration service.
    void startAndAnswer()
    {
        controller->Start();
        // The configuration answer is what brings the offer, so each case waits for it before
        // looking for the dialog.
        ASSERT_TRUE(waitFor([this] { return replies() >= 1; }, WAIT_MS));
    }
    // findChild searches the controller's whole tree and gives null when no dialog exists; the
    // QPointer turns null once the dialog is deleted.
    QPointer<SubmitCrashDialog> offered() const { return controller->findChild<SubmitCrashDialog*>(); }
    void click(SubmitCrashDialog* aDialog, const char* aButton)
    {
        ASSERT_NE(aDialog, nullptr);
        // A hidden dialog counts as no offer: the NoDump case shows the dialog can exist without
        // being shown.
        ASSERT_TRUE(aDialog->isVisible());
        // The button is found by object name and the click is delivered at once, not queued.
        aDialog->findChild<QPushButton*>(QLatin1String(aButton))->click();
    }

    LocalHttpServer server;
    LogCapture log;
};
}

TEST_F(CrashReportsTest, SendReportPostsTheBundleAndDeletesWhatTheServiceTook)
{
    crashedRun(2);
    startAndAnswer();
    const QPointer<SubmitCrashDialog> dialog = offered();
    ASSERT_TRUE(waitFor([&] { return dialog != nullptr && dialog->isVisible(); }));
    keepScreenshot(*dialog, QStringLiteral("CrashReports-Offered"));
    // The bundle is what lies in the folder when the user answers.
    write(inDumps(QStringLiteral("crash-3.dmp")), DUMP);

    // A single OK is queued for /crash; the post checked below holds product, version, the dumps
    // by name, then Log.txt and Log.prev.txt.
    server.enqueueFor("/crash", Reply::ok("thanks"));
    click(dialog, "pushButtonSubmit");
    EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("MainWindow::onMinidumpUploadFinished"), QString()); },
                        WAIT_MS));
    // Five file parts: the three dumps, the third written after the offer appeared, and the two
    // log copies from the dump folder.
    EXPECT_EQ(postedParts(), QList<QByteArray>({"form-data; name=\"product\"", "form-data; name=\"version\"",
                                                "form-data; name=\"file\"; filename=\"crash-1.dmp\"",
                                                "form-data; name=\"file\"; filename=\"crash-2.dmp\"",
                                                "form-data; name=\"file\"; filename=\"crash-3.dmp\"",
                                                "form-data; name=\"file\"; filename=\"Log.txt\"",
                                                "form-data; name=\"file\"; filename=\"Log.prev.txt\""}));
    // Every file the service took was removed, so the folder is empty and REMOVAL holds one
    // "Remove: " line for each of the five.
    EXPECT_TRUE(inDumpFolder().isEmpty()) << inDumpFolder().join(' ').toStdString();
    EXPECT_EQ(log.texts(REMOVAL).filter(QStringLiteral("Remove: ")).size(), 5);
    // The uploader went once it had answered, and the run's logs stay where they are.
    EXPECT_TRUE(waitFor([this] { return controller->findChild<MinidumpUploader*>() == nullptr; }));
    // This Log.txt is the user-data log, not its copy in the dump folder that was just removed.
    EXPECT_TRUE(QFile::exists(folders.userData() + QStringLiteral("/Log.txt")));

    // Answered once: a restart of the services offers nothing, even with a dump again.
    write(inDumps(QStringLiteral("crash-4.dmp")), DUMP);
    // crash-4.dmp is written first so that a second offer, if one were made, would have a dump to
    // show.
    controller->onRestartApplication();
    ASSERT_TRUE(waitFor([this] { return replies() >= 2; }, WAIT_MS));
    // The "Show crash report dialog" line is counted over both replies: one from the first answer,
    // none after the restart.
    EXPECT_EQ(log.texts(REPLY).count(QStringLiteral("Show crash report dialog")), 1);
    EXPECT_EQ(offered(), nullptr);
}

TEST_F(CrashReportsTest, AFailedPostKeepsEveryFileForTheNextStart)
{
    crashedRun(1);
    // One 503 for the first post and one for each of MinidumpUploader::RETRIES retries, so no
    // attempt succeeds.
    server.enqueueFor("/crash", Reply::withStatus(503));
    for (int retry = 0; retry < MinidumpUploader::RETRIES; ++retry)
        server.enqueueFor("/crash", Reply::withStatus(503));
    startAndAnswer();
    const QPointer<SubmitCrashDialog> dialog = offered();
    ASSERT_TRUE(waitFor([&] { return dialog != nullptr && dialog->isVisible(); }));
    // The listing before the click holds the dump and both log copies; a failed post must leave
    // exactly that.
    const QStringList before = inDumpFolder();
    click(dialog, "pushButtonSubmit");
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("MainWindow::onMinidumpUploadFinished"), QString()); },
                        WAIT_MS));
    EXPECT_EQ(inDumpFolder(), before);
    EXPECT_TRUE(log.texts(REMOVAL).isEmpty());
    // The dialog still goes away after a failed post.
    EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
}

TEST_F(CrashReportsTest, CancelAfterViewReportDeletesTheBundleAndTheTextVersions)
{
    // Records the file URLs the controller asks the desktop to open.
    OpenedUrls desktop{{QStringLiteral("file")}};
    crashedRun(2);
    startAndAnswer();
    const QPointer<SubmitCrashDialog> dialog = offered();
    ASSERT_TRUE(waitFor([&] { return dialog != nullptr && dialog->isVisible(); }));
    // View Report opens the dump folder and, through the dump-to-text tool, writes a .txt beside
    // each dump.
    click(dialog, "pushButtonFolder");
    ASSERT_TRUE(desktop.waitFor(1, WAIT_MS));
    EXPECT_EQ(desktop.urls(), QList<QUrl>({QUrl::fromLocalFile(dumps())}));
    // Sorted with case: the log copies, then each dump followed by its text version.
    EXPECT_EQ(inDumpFolder(), QStringList({QStringLiteral("Log.prev.txt"), QStringLiteral("Log.txt"),
                                           QStringLiteral("crash-1.dmp"), QStringLiteral("crash-1.dmp.txt"),
                                           QStringLiteral("crash-2.dmp"), QStringLiteral("crash-2.dmp.txt")}));
    // A file of the user's own in the folder is not one of the reports.
    write(inDumps(QStringLiteral("notes.DMP")), "mine");

    click(dialog, "pushButtonCancel");
    EXPECT_TRUE(log.contains(QStringLiteral("MainWindow::onCancelSubmitCrashReports"), QString()));
    // Cancel leaves only notes.DMP: the dumps, their text versions and the log copies are all
    // removed.
    EXPECT_EQ(inDumpFolder(), QStringList({QStringLiteral("notes.DMP")}));
    // One "..and text version" line for each of the two dumps.
    EXPECT_EQ(log.texts(REMOVAL).count(QStringLiteral("..and text version")), 2);
    EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
    // Nothing was sent.
    for (const LocalHttpServer::Request& request : server.requests())
        EXPECT_NE(request.route(), "/crash");
}

TEST_F(CrashReportsTest, LinksLeftInTheDumpFolderSendAndWriteNothingOutsideIt)
{
    OpenedUrls desktop{{QStringLiteral("file")}};
    crashedRun(2);
    // A file outside the dump folder whose bytes must not be posted or overwritten; the path named
    // never must not come into being.
    const QString target = folders.userData() + QStringLiteral("/private");
    const QByteArray secret = "PRIVATE-BYTES outside the dump folder";
    write(target, secret);
    const QString never = folders.userData() + QStringLiteral("/never-made");
    // Planted by another process after the start: links named as a dump, as the log copies and as
    // the text versions of the real dumps.
    for (const char* name : {"Log.txt", "Log.prev.txt"})
        ASSERT_TRUE(QFile::remove(inDumps(QLatin1String(name))) && QFile::link(target, inDumps(QLatin1String(name))));
    // b.dmp fits the dump name pattern but is a link; crash-1.dmp.txt dangles towards never and
    // crash-2.dmp.txt points at the private file, both at names where the tool writes text
    // versions.
    ASSERT_TRUE(QFile::link(target, inDumps(QStringLiteral("b.dmp"))));
    ASSERT_TRUE(QFile::link(never, inDumps(QStringLiteral("crash-1.dmp.txt"))));
    ASSERT_TRUE(QFile::link(target, inDumps(QStringLiteral("crash-2.dmp.txt"))));
    startAndAnswer();
    const QPointer<SubmitCrashDialog> dialog = offered();
    ASSERT_TRUE(waitFor([&] { return dialog != nullptr && dialog->isVisible(); }));

    click(dialog, "pushButtonFolder");
    ASSERT_TRUE(desktop.waitFor(1, WAIT_MS));
    // Writing the text versions created nothing through the dangling link and left the private
    // file's bytes as they were.
    EXPECT_FALSE(QFileInfo::exists(never));
    EXPECT_EQ(fileBytes(target), secret);

    server.enqueueFor("/crash", Reply::ok("thanks"));
    click(dialog, "pushButtonSubmit");
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("MainWindow::onMinidumpUploadFinished"), QString()); },
                        WAIT_MS));
    // No post carries the private bytes, whichever part they might have been in.
    for (const LocalHttpServer::Request& request : server.requests())
        EXPECT_FALSE(request.body.contains(secret));
    // mid(2) drops the product and version parts: only the two real dumps were sent, neither the
    // link b.dmp nor the linked log copies.
    EXPECT_EQ(postedParts().mid(2), QList<QByteArray>({"form-data; name=\"file\"; filename=\"crash-1.dmp\"",
                                                       "form-data; name=\"file\"; filename=\"crash-2.dmp\""}));
    // The dumps went with the links at their text names; the other links were no reports.
    EXPECT_EQ(QDir(dumps()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("Log.prev.txt"), QStringLiteral("Log.txt"), QStringLiteral("b.dmp")}));
    EXPECT_EQ(fileBytes(target), secret);
    EXPECT_FALSE(QFileInfo::exists(never));
    EXPECT_TRUE(waitForDeletion(dialog.data(), WAIT_MS));
}

TEST_F(CrashReportsTest, NoDumpNoOfferAndNoLogCopies)
{
    crashedRun(0);
    startAndAnswer();
    // The dialog object exists after the answer but is not shown when there is no dump.
    ASSERT_NE(offered(), nullptr);
    EXPECT_FALSE(offered()->isVisible());
    // Without a dump collectLogs copied no logs, so the folder holds nothing and nothing was
    // removed.
    EXPECT_TRUE(inDumpFolder().isEmpty());
    EXPECT_EQ(log.texts(REPLY).count(QStringLiteral("Show crash report dialog")), 0);
    EXPECT_TRUE(log.texts(REMOVAL).isEmpty());
}
