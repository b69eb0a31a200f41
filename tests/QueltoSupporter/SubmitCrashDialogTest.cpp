// The crash-report dialog on fixture dump folders: its form, the bundle each answer carries as the
// folder holds it then, "View Report" with the real dump-to-text tool (text versions made once,
// private, the folder opened each time), a tool that is missing or slow, and the removal of the
// reports and their text versions.
#include "SubmitCrashDialog.h"
#include "CrashLogBundler.h"
#include "OpenedUrls.h"
#include "Screenshots.h"

#include "TarrowBase/SystemConfig.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The log source of the View Report path; tests filter captured messages by it.
const char* const WHERE = "SubmitCrashDialog::onOpenFolder";

// A dump as the crash handler writes it: three frames, one in the program, one in a library at a
// file offset of its own, one in no file.
const QByteArray DUMP = "QSD-DUMP 1\n"
                        "signal 11\n"
                        "code 1\n"
                        "address 0x10\n"
                        "pid 4242\n"
                        "time 1700000000\n"
                        "frame 0x555555555123\n"
                        "frame 0x7ffff7a3b456\n"
                        "frame 0xdead\n"
                        "maps\n"
                        "555555554000-555555556000 r-xp 00000000 08:01 100       /opt/quelto/QueltoStridelyDesk\n"
                        "7ffff7a00000-7ffff7c00000 r-xp 00028000 08:01 200       /usr/lib/libc.so.6\n";

// Each test gets its own temporary root with a Minidumps folder inside, the dump tool set in
// SystemConfig, and a bundler over the dump folder and the root, where the logs lie.
class SubmitCrashDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(dumps());
        // The tool path is process-wide, so TearDown clears it again for tests outside this
        // fixture.
        SystemConfig::SetMinidumpDumpExePath(QStringLiteral(QSD_DUMP_TOOL));
        bundler = std::make_unique<CrashLogBundler>(dumps(), root.path());
    }
    void TearDown() override { SystemConfig::SetMinidumpDumpExePath(QString()); }

    QString dumps() const { return root.filePath(QStringLiteral("Minidumps")); }
    QString inDumps(const QString& name) const { return dumps() + QLatin1Char('/') + name; }
    void write(const QString& path, const QByteArray& text) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }
    // Two dumps and both logs of the run that crashed, kept as start-up keeps them.
    void crashedRun() const
    {
        write(inDumps(QStringLiteral("crash-1.dmp")), DUMP);
        write(inDumps(QStringLiteral("crash-2.dmp")), DUMP);
        write(root.filePath(QStringLiteral("Log.txt")), "the crashed run\n");
        write(root.filePath(QStringLiteral("Log.prev.txt")), "the run before\n");
        // collectLogs puts copies of Log.txt and Log.prev.txt into the dump folder. bundle() lists
        // them there, while the originals stay in the root, as the View Report test checks at its
        // end.
        bundler->collectLogs();
    }
    QList<QString> bundle() const
    {
        // The expected order is the dumps first, then the two logs.
        return {inDumps(QStringLiteral("crash-1.dmp")), inDumps(QStringLiteral("crash-2.dmp")),
                inDumps(QStringLiteral("Log.txt")), inDumps(QStringLiteral("Log.prev.txt"))};
    }
    // "View Report" to its end: the folder opened.
    bool viewReport(SubmitCrashDialog& dialog) const
    {
        // The spy exists before the click because the folder may open during the click itself.
        // count() covers that case; otherwise wait() runs the event loop for up to 30 seconds
        // while the tool converts.
        QSignalSpy opened(&dialog, &SubmitCrashDialog::folderOpened);
        dialog.findChild<QPushButton*>(QStringLiteral("pushButtonFolder"))->click();
        return opened.count() == 1 || opened.wait(30000);
    }

    QTemporaryDir root;
    std::unique_ptr<CrashLogBundler> bundler;
    // Collects the URLs the dialog asks to open, so tests count folder openings through it.
    OpenedUrls desktop{{QStringLiteral("file")}};
};
}

TEST_F(SubmitCrashDialogTest, FormByObjectName)
{
    crashedRun();
    SubmitCrashDialog dialog(bundler.get(), QStringLiteral(".txt"), nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("SubmitCrashDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Submit Crash Report"));
    EXPECT_EQ(dialog.size(), QSize(640, 270));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(dialog.isModal());
    const struct
    {
        const char* name;
        const char* text;
    } texts[] = {
        {"labelTitle", "A previous instance of Stridely Desk encountered a problem"},
        {"labelReportDescription", "A report has been generated. Would you like to send it to Quelto to help find a "
                                   "future solution and fix to the problem?"},
        {"labelViewReport", "View Report"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(dialog.findChild<QLabel*>(QLatin1String(t.name))->text(), QLatin1String(t.text)) << t.name;
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButtonCancel"))->text(), QStringLiteral("CANCEL"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("pushButtonSubmit"))->text(),
              QStringLiteral("SEND REPORT"));
    auto* folder = dialog.findChild<QPushButton*>(QStringLiteral("pushButtonFolder"));
    EXPECT_TRUE(folder->text().isEmpty());
    EXPECT_FALSE(folder->icon().isNull());
    EXPECT_EQ(folder->iconSize(), QSize(20, 24));
    EXPECT_EQ(folder->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(dialog.hasReports());
    // The dialog's file list is the same bundle, in the same order, that the bundler produced.
    EXPECT_EQ(dialog.getFiles(), bundle());
    dialog.show();
    // show() comes first, so the grab renders the laid-out window.
    keepScreenshot(dialog, QStringLiteral("SubmitCrashDialog"));
}

// Each of the three ways to answer emits exactly one signal, carrying the bundle as it is at that
// moment.
TEST_F(SubmitCrashDialogTest, EachAnswerCarriesTheBundleAsTheFolderHoldsItThen)
{
    crashedRun();
    struct Case
    {
        const char* name;
        void (*answer)(SubmitCrashDialog&);
        bool submitted;
    };
    const Case cases[] = {
        {"SEND REPORT",
         [](SubmitCrashDialog& d) { d.findChild<QPushButton*>(QStringLiteral("pushButtonSubmit"))->click(); }, true},
        {"CANCEL", [](SubmitCrashDialog& d) { d.findChild<QPushButton*>(QStringLiteral("pushButtonCancel"))->click(); },
         false},
        {"the window's close button", [](SubmitCrashDialog& d) { d.close(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SubmitCrashDialog dialog(bundler.get(), QStringLiteral(".txt"), nullptr);
        QSignalSpy submitted(&dialog, &SubmitCrashDialog::submitCrashReports);
        QSignalSpy cancelled(&dialog, &SubmitCrashDialog::cancel);
        dialog.show();
        // A dump written after the start belongs to the bundle too.
        write(inDumps(QStringLiteral("crash-3.dmp")), DUMP);
        // crash-3 was written after the dialog was built and shown, yet it appears in the answer
        // below, so the bundle is read when the answer is given.
        c.answer(dialog);
        // SEND REPORT answers through the submit signal; the other two answers go through cancel.
        QSignalSpy& answered = c.submitted ? submitted : cancelled;
        ASSERT_EQ(answered.count(), 1);
        // Exactly one of the two signals fires for each answer.
        EXPECT_EQ(submitted.count() + cancelled.count(), 1);
        EXPECT_EQ(answered.at(0).at(0).value<QList<QString>>(),
                  QList<QString>({inDumps(QStringLiteral("crash-1.dmp")), inDumps(QStringLiteral("crash-2.dmp")),
                                  inDumps(QStringLiteral("crash-3.dmp")), inDumps(QStringLiteral("Log.txt")),
                                  inDumps(QStringLiteral("Log.prev.txt"))}));
        // Any answer hides the window.
        EXPECT_FALSE(dialog.isVisible());
        // Closing it afterwards, as its owner may, answers nothing more.
        dialog.close();
        // The later close must not emit a second answer.
        EXPECT_EQ(submitted.count() + cancelled.count(), 1);
        // Removed so that the next case starts again with the same two dumps.
        QFile::remove(inDumps(QStringLiteral("crash-3.dmp")));
    }
}

TEST_F(SubmitCrashDialogTest, ViewReportMakesEachTextVersionOnceWithTheRealToolAndOpensTheFolderEachTime)
{
    crashedRun();
    LogCapture log;
    SubmitCrashDialog dialog(bundler.get(), QStringLiteral(".txt"), nullptr);
    dialog.show();
    // The first view converts every dump before it opens the folder.
    ASSERT_TRUE(viewReport(dialog));

    const QString text = inDumps(QStringLiteral("crash-1.dmp.txt"));
    const QByteArray first = fileBytes(text);
    // The text version starts with the path of the dump it shows.
    EXPECT_TRUE(first.startsWith("Crash dump: " + inDumps(QStringLiteral("crash-1.dmp")).toUtf8() + "\n"));
    EXPECT_TRUE(first.contains("Signal: 11 (SIGSEGV)\n"));
    // Offset: 0x555555555123 minus the mapping start 0x555555554000, plus the file offset 0, gives
    // 0x1123.
    EXPECT_TRUE(first.contains("  0  0x0000555555555123  /opt/quelto/QueltoStridelyDesk + 0x1123\n"));
    // 0x7ffff7a3b456 minus 0x7ffff7a00000 is 0x3b456; adding the mapping's file offset 0x28000
    // gives 0x63456.
    EXPECT_TRUE(first.contains("  1  0x00007ffff7a3b456  /usr/lib/libc.so.6 + 0x63456\n"));
    // 0xdead lies in no mapping, so no file is named for it.
    EXPECT_TRUE(first.contains("  2  0x000000000000dead  ??\n"));
    // Both dumps hold the same bytes, so their text versions differ only in the dump name.
    EXPECT_EQ(fileBytes(inDumps(QStringLiteral("crash-2.dmp.txt"))), QByteArray(first).replace("crash-1", "crash-2"));
    // As private as the dump it shows.
    EXPECT_EQ(QFileInfo(text).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // Both conversions are logged before the folder opens.
    EXPECT_EQ(log.texts(QString::fromLatin1(WHERE)),
              QStringList({QStringLiteral("Generate %1").arg(text),
                           QStringLiteral("Generate %1").arg(inDumps(QStringLiteral("crash-2.dmp.txt"))),
                           QStringLiteral("Open folder")}));
    // The dump folder itself is opened, not a single file.
    ASSERT_EQ(desktop.urls(), QList<QUrl>({QUrl::fromLocalFile(dumps())}));

    // The second time converts nothing and only opens the folder.
    write(text, "kept as it is\n");
    // The second view finds a text version already there for each dump and converts nothing.
    ASSERT_TRUE(viewReport(dialog));
    // The existing text is kept even though it no longer matches its dump.
    EXPECT_EQ(fileBytes(text), QByteArray("kept as it is\n"));
    EXPECT_EQ(log.texts(QString::fromLatin1(WHERE)).filter(QStringLiteral("Generate")).size(), 2);
    EXPECT_EQ(desktop.urls().size(), 2);

    // Cancel afterwards: the bundle goes out without the text versions, which go with their dumps.
    QSignalSpy cancelled(&dialog, &SubmitCrashDialog::cancel);
    // Cancelling after a view still answers with the bundle.
    dialog.findChild<QPushButton*>(QStringLiteral("pushButtonCancel"))->click();
    ASSERT_EQ(cancelled.count(), 1);
    const QList<QString> files = cancelled.at(0).at(0).value<QList<QString>>();
    // The text versions made in the meantime are not in the answer; only the dumps and the logs
    // are.
    EXPECT_EQ(files, bundle());
    // Given the ".txt" suffix, each dump's text version is removed with it and logged after the
    // dump's own line; the logs have no text version.
    bundler->deleteReports(files, QStringLiteral(".txt"), "MainWindow::deleteCrashReports");
    EXPECT_TRUE(QDir(dumps()).entryList(QDir::Files).isEmpty())
        << QDir(dumps()).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(log.texts(QStringLiteral("MainWindow::deleteCrashReports")),
              QStringList({QStringLiteral("Remove: %1").arg(inDumps(QStringLiteral("crash-1.dmp"))),
                           QStringLiteral("..and text version"),
                           QStringLiteral("Remove: %1").arg(inDumps(QStringLiteral("crash-2.dmp"))),
                           QStringLiteral("..and text version"),
                           QStringLiteral("Remove: %1").arg(inDumps(QStringLiteral("Log.txt"))),
                           QStringLiteral("Remove: %1").arg(inDumps(QStringLiteral("Log.prev.txt")))}));
    // The logs themselves stay.
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("Log.txt"))));
}

// Three tools are tried: a path that does not exist, a script that prints and then exits with 3,
// and an empty path.
TEST_F(SubmitCrashDialogTest, AToolThatIsMissingOrFailsLeavesNoTextVersionAndTheFolderOpensAnyway)
{
    crashedRun();
    write(root.filePath(QStringLiteral("fails.sh")), "#!/bin/sh\necho partial\nexit 3\n");
    // Owner read and execute are what the shell needs to run the script.
    QFile::setPermissions(root.filePath(QStringLiteral("fails.sh")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString tools[] = {root.filePath(QStringLiteral("no-such-tool")), root.filePath(QStringLiteral("fails.sh")),
                             QString()};
    for (const QString& tool : tools)
    {
        SCOPED_TRACE(tool.toStdString());
        SystemConfig::SetMinidumpDumpExePath(tool);
        const int opened = desktop.urls().size();
        SubmitCrashDialog dialog(bundler.get(), QStringLiteral(".txt"), nullptr);
        ASSERT_TRUE(viewReport(dialog));
        // Even the partial output of the failing script is not kept.
        EXPECT_FALSE(QFile::exists(inDumps(QStringLiteral("crash-1.dmp.txt"))));
        EXPECT_FALSE(QFile::exists(inDumps(QStringLiteral("crash-2.dmp.txt"))));
        // Each view opens the folder once, whatever the tool did.
        EXPECT_EQ(desktop.urls().size(), opened + 1);
    }
}

TEST_F(SubmitCrashDialogTest, AnAnswerWhileTheToolRunsStopsItAndDropsItsText)
{
    crashedRun();
    const QString slow = root.filePath(QStringLiteral("slow.sh"));
    // exec replaces the shell with sleep, so stopping the started process stops the sleep itself.
    write(slow, "#!/bin/sh\necho partial\nexec sleep 300\n");
    QFile::setPermissions(slow, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    SystemConfig::SetMinidumpDumpExePath(slow);
    SubmitCrashDialog dialog(bundler.get(), QStringLiteral(".txt"), nullptr);
    QSignalSpy opened(&dialog, &SubmitCrashDialog::folderOpened);
    QSignalSpy cancelled(&dialog, &SubmitCrashDialog::cancel);
    dialog.show();
    auto* folder = dialog.findChild<QPushButton*>(QStringLiteral("pushButtonFolder"));
    folder->click();
    // The window goes on answering while the tool runs.
    EXPECT_TRUE(dialog.isConvertingDumps());
    // The button is disabled while the conversion runs, so a second click cannot start another
    // one.
    EXPECT_FALSE(folder->isEnabled());
    // Waits until the partial text appears, which shows the tool is running and writing.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fileBytes(inDumps(QStringLiteral("crash-1.dmp.txt"))) == "partial\n"; }, 20000));
    // Cancelling mid-run stops the tool before it finishes.
    dialog.findChild<QPushButton*>(QStringLiteral("pushButtonCancel"))->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(dialog.isConvertingDumps());
    // The partial text of the stopped tool is deleted.
    EXPECT_FALSE(QFile::exists(inDumps(QStringLiteral("crash-1.dmp.txt"))));
    // The folder is opened only when a conversion ends; the stopped one never opens it.
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(desktop.urls().isEmpty());
}

TEST_F(SubmitCrashDialogTest, ViewReportWritesNoTextWhereAnythingLiesAtItsNameNorThroughALink)
{
    crashedRun();
    write(inDumps(QStringLiteral("crash-3.dmp")), DUMP);
    const QString target = root.filePath(QStringLiteral("private"));
    const QByteArray secret = "PRIVATE-BYTES outside the dump folder";
    write(target, secret);
    const QString never = root.filePath(QStringLiteral("never-made"));
    const QString texts[] = {inDumps(QStringLiteral("crash-1.dmp.txt")), inDumps(QStringLiteral("crash-2.dmp.txt")),
                             inDumps(QStringLiteral("crash-3.dmp.txt"))};
    // Three names are already taken: a link to a file that does not exist, a link to a private
    // file outside the dump folder, and a directory.
    ASSERT_TRUE(QFile::link(never, texts[0]));
    ASSERT_TRUE(QFile::link(target, texts[1]));
    ASSERT_TRUE(QDir().mkdir(texts[2]));
    LogCapture log;
    SubmitCrashDialog dialog(bundler.get(), QStringLiteral(".txt"), nullptr);
    dialog.show();

    // Each try is refused and logged; the folder opens all the same.
    for (int view = 1; view <= 2; ++view)
    {
        // Every view refuses each name once and still opens the folder.
        ASSERT_TRUE(viewReport(dialog));
        EXPECT_EQ(desktop.urls().size(), view);
        // The count grows by one per view, so the refusal is not remembered between views.
        for (const QString& text : texts)
            EXPECT_EQ(
                log.texts(QString::fromLatin1(WHERE)).filter(QStringLiteral("Cannot write %1: ").arg(text)).size(),
                view);
        // Neither link was followed: no file appears at the dangling target, and the private file
        // keeps its bytes.
        EXPECT_FALSE(QFileInfo::exists(never));
        EXPECT_EQ(fileBytes(target), secret);
        EXPECT_TRUE(QFileInfo(texts[0]).isSymLink());
    }

    // Once the name is free, the next try writes the text.
    ASSERT_TRUE(QFile::remove(texts[0]));
    // The name is free again, so this view writes crash-1's text version.
    ASSERT_TRUE(viewReport(dialog));
    EXPECT_TRUE(
        fileBytes(texts[0]).startsWith("Crash dump: " + inDumps(QStringLiteral("crash-1.dmp")).toUtf8() + "\n"));
    EXPECT_FALSE(QFileInfo::exists(never));
}

TEST(CrashLogBundlerRemoval, OnlyFilesDirectlyInTheDumpFolderAreRemoved)
{
    QTemporaryDir root;
    const QString dumps = root.filePath(QStringLiteral("Minidumps"));
    QDir().mkpath(dumps);
    const QString outside = root.filePath(QStringLiteral("Log.txt"));
    QFile(outside).open(QIODevice::WriteOnly);
    const QString kept = dumps + QStringLiteral("/sub/crash.dmp");
    QDir().mkpath(dumps + QStringLiteral("/sub"));
    QFile(kept).open(QIODevice::WriteOnly);
    LogCapture log;
    CrashLogBundler bundler(dumps, root.path());
    // Three paths are passed: one outside the dump folder, one in a subfolder, and one that
    // reaches outside through "..". All three are refused, even though the last one names a real
    // file.
    bundler.deleteReports({outside, kept, dumps + QStringLiteral("/../Log.txt")}, QStringLiteral(".txt"), "test");
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(kept));
    // Each refused path gets its own "Not a report file" line.
    EXPECT_EQ(log.texts(QStringLiteral("test")).filter(QStringLiteral("Not a report file")).size(), 3);
}
