// The answers to the window's uploads and exports: the activity counts of a connection, the
// upload error dialog, the pages opened for the exported activities and the retried keys.
#include "WatchWindowFixture.h"
#include "WatchWindowStandIns.h"

#include "Outbound/Road/ExporterNames.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowExport/RetryUploader.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <vector>

namespace
{
// Every scheme the results below use, each routed to the recorder, so that any link the window
// asks the desktop to open lands in urls.opened instead of a real handler; the non-web schemes are
// routed too, so a link opened by mistake would show up in the list.
const QStringList SCHEMES = {"http", "https", "file", "ms-settings", "javascript", "ftp"};

class WatchWindowResults : public WatchWindowOnServer
{
protected:
    // The handlers are set after the base setup and point at the recorder's "open" slot, which
    // QDesktopServices calls with the QUrl.
    void SetUp() override
    {
        WatchWindowOnServer::SetUp();
        for (const QString& scheme : SCHEMES)
            QDesktopServices::setUrlHandler(scheme, &urls, "open");
    }

    // Handlers are unset before the base teardown, while urls is still alive; the Stridely
    // activity URL override that a test sets is also replaced here so it does not carry into the
    // next test.
    void TearDown() override
    {
        for (const QString& scheme : SCHEMES)
            QDesktopServices::unsetUrlHandler(scheme);
        SystemConfig::SetStridelyActivityUrlOverride(QString());
        WatchWindowOnServer::TearDown();
    }

    // A configured window for a watch with preferences.
    WatchWindowProbe ready(const PreferenceData& aPreferences)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a failed configuration is reported and the probe is still returned.
        EXPECT_TRUE(configure(deviceOf(PLAIN_WATCH), aPreferences));
        return WatchWindowProbe(window);
    }

    UrlRecorder urls;
};

// Each answer maps to one window call in the switch of CountingCycles.
enum Answer
{
    UPLOADED,         // the maker's service took the activity and every export worked
    UPLOAD_FAILED,    // the upload itself failed
    EXPORTS_FAILED,   // taken, but the service reports failed exports
    EXPORTED,         // the export road: the exporter's exportWorked
    EXPORT_FAILED,    // the export road: errorProcessingActivity
    SKIPPED,          // the content hub dropped one activity
};

// One row of CountingCycles: what the window is told, what it is answered, and what must be true
// afterwards.
struct Cycle
{
    const char* name;
    // Passed to SetActivityCount before any answer.
    int listed;
    bool exporting;  // the window is in exporting mode
    std::vector<Answer> answers;
    int dialogAnswer;         // 1 accepts the error dialog, 0 rejects it
    int dialogs;              // error dialogs shown
    int completions;          // activityProcessingComplete emitted
    // Set by the loop to the number of answers given when the spy first saw a completion, e.g. 2
    // for "two uploads"; it stays -1 if none came.
    int completedAfter;       // answers given when the completion came (-1: none)
    // The probe's activityErrors after all answers.
    int errorsAfter;
    // Whether the window ends in CHARGING mode.
    bool charging;
};

// Fields in order: name, listed, exporting, answers, dialogAnswer, dialogs, completions,
// completedAfter, errorsAfter, charging. For example, "one upload fails, rejected" lists 2,
// rejects its single dialog with 0, gets no completion, keeps 1 error and does not reach charging.
// "more answers than listed" lists 1 but fails twice with rejection, so two dialogs open and 2
// errors stay.
const Cycle CYCLES[] = {
    {"two uploads", 2, false, {UPLOADED, UPLOADED}, 1, 0, 1, 2, 0, true},
    {"one upload fails, accepted", 2, false, {UPLOADED, UPLOAD_FAILED}, 1, 1, 1, 2, 0, true},
    {"one upload fails, rejected", 2, false, {UPLOAD_FAILED, UPLOADED}, 0, 1, 0, -1, 1, false},
    {"exports failed", 1, false, {EXPORTS_FAILED}, 1, 1, 1, 1, 0, true},
    {"export road", 2, false, {EXPORTED, EXPORTED}, 1, 0, 1, 2, 0, true},
    {"export road with an error", 2, false, {EXPORT_FAILED, EXPORTED}, 1, 1, 1, 2, 0, true},
    // A skipped activity counts once: the cycle ends with the last real answer, not before.
    {"skip while exporting", 3, true, {SKIPPED, EXPORTED, EXPORTED}, 1, 0, 1, 3, 0, true},
    {"everything skipped", 1, true, {SKIPPED}, 1, 0, 1, 1, 0, true},
    {"more answers than listed", 1, false, {EXPORT_FAILED, EXPORT_FAILED}, 0, 2, 0, -1, 2, false},
};

// A service reply with status done and one accepted file without exports; %1 becomes the file id,
// so the reply names the file being answered.
QString acceptedReply(const QString& aFileId)
{
    return QStringLiteral(R"({"status":"done","files":[{"file_id":"%1","status":"accepted","exports":[]}]})").arg(aFileId);
}
}

TEST_F(WatchWindowResults, CountingCycles)
{
    for (const Cycle& cycle : CYCLES)
    {
        SCOPED_TRACE(cycle.name);
        // A freshly configured window for each row; closeWindow at the end of the iteration
        // disposes of it.
        WatchWindowProbe probe = ready(joinedPreferences(defaultUrl()));
        if (cycle.exporting)
            probe.setMode(EXPORTING);
        // Made after configuring, so the spy counts only this row's completions.
        QSignalSpy completions(window, &WatchMainWindow::activityProcessingComplete);
        // Every dialog in this row gets the row's answer, and its title is kept for the checks
        // below.
        DialogAnswerer answerer([&](MessageDialog&) { return cycle.dialogAnswer; });
        window->SetActivityCount(cycle.listed);

        int given = 0;
        int completedAfter = -1;
        for (const Answer answer : cycle.answers)
        {
            // The answer index, zero-padded to two decimal digits, gives e.g. 0x00910003 for the
            // fourth answer; the 0x0091 prefix matches the activity file that
            // FailedUploadsAreRetriedWhateverTheFile shows is counted, unlike the 0x00a6 health
            // file.
            const QString fileId = QStringLiteral("0x009100%1").arg(given, 2, 10, QLatin1Char('0'));
            // The count before this answer, which lets the wait below notice that the answer was
            // taken.
            const int leftBefore = probe.activitiesLeft();
            switch (answer)
            {
            case UPLOADED:
            case EXPORTS_FAILED:
                // Key 100 plus the index and error 0, with either an accepted reply or one whose
                // status is failed.
                window->onQueuedUploadResult(
                    {fileId, 100u + given, 0, answer == UPLOADED ? acceptedReply(fileId) : QStringLiteral(R"({"status":"failed"})")});
                // The parser answers from the event loop.
                EXPECT_TRUE(waitFor([&]() { return probe.activitiesLeft() < leftBefore || completions.count() > 0 || !answerer.titles.isEmpty(); }));
                break;
            case UPLOAD_FAILED:
                // Error 7 with no reply; nothing is parsed, so no wait is needed.
                window->onQueuedUploadResult({fileId, 100u + given, 7, QString()});
                break;
            case EXPORTED:
                window->onActivityProcessingComplete();
                break;
            case EXPORT_FAILED:
                window->onErrorProcessingActivity(QStringLiteral("Strava"), QStringLiteral("reply 500"));
                break;
            case SKIPPED:
                // A skip for this window's own watch, one activity at a time.
                window->onSkipWorkouts(watchId, 1);
                break;
            }
            ++given;
            // Only the first completion is recorded, so a later one cannot move completedAfter.
            if (completedAfter < 0 && completions.count() > 0)
                completedAfter = given;
        }
        // Longer than two ticks of the answerer's 20 ms timer, so a dialog that opens late is
        // still answered and counted.
        QTest::qWait(50);
        EXPECT_EQ(answerer.titles.size(), cycle.dialogs);
        for (const QString& title : answerer.titles)
            EXPECT_EQ(title, QStringLiteral("Activity Error"));
        EXPECT_EQ(completions.count(), cycle.completions);
        EXPECT_EQ(completedAfter, cycle.completedAfter);
        EXPECT_EQ(probe.activityErrors(), cycle.errorsAfter);
        // Every row ends with nothing left, whether or not the cycle completed.
        EXPECT_EQ(probe.activitiesLeft(), 0);
        EXPECT_EQ(window->mode() == CHARGING, cycle.charging);
        // Disposes of this row's window before the next row configures a new one.
        closeWindow();
    }
}

TEST_F(WatchWindowResults, CountsNeverGoBelowZeroAndAReprocessedActivityStartsACycle)
{
    WatchWindowProbe probe = ready(joinedPreferences(defaultUrl()));
    QSignalSpy completions(window, &WatchMainWindow::activityProcessingComplete);
    window->SetActivityCount(0);
    // In charging mode the increment below must not end a cycle on its own.
    window->setToChargingMode();
    // The shell processes a stored activity again: one is left, charging mode runs no completion.
    window->AdjustActivityCount(+1);
    // 0 plus 1 gives one left and no completion.
    EXPECT_EQ(probe.activitiesLeft(), 1);
    EXPECT_EQ(completions.count(), 0);
    // The single answer ends the cycle that the increment opened.
    window->onActivityProcessingComplete();
    EXPECT_EQ(completions.count(), 1);
    // An answer too many still completes, and the count stays at 0.
    window->onActivityProcessingComplete();
    // Zero minus one is held at 0, yet the answer still emits a completion.
    EXPECT_EQ(probe.activitiesLeft(), 0);
    EXPECT_EQ(completions.count(), 2);
    // Another watch's skips are not ours.
    window->SetActivityCount(2);
    // Two skips for a different id leave this window's count of 2 unchanged.
    window->onSkipWorkouts(SessionID(L"MUID-OTHER"), 2);
    EXPECT_EQ(probe.activitiesLeft(), 2);
}

TEST_F(WatchWindowResults, FailedUploadsAreRetriedWhateverTheFile)
{
    WatchWindowProbe probe = ready(joinedPreferences(defaultUrl()));
    // A retry uploader for this watch's id over the fixture's uploader, with an empty list.
    RetryUploader retry(QString::fromStdWString(watchId.getUniqueWString()), uploader, {}, nullptr);
    window->setRetryUploader(&retry);
    const QString muid = QString::fromStdWString(watchId.getUniqueWString());
    // The two files are stored with the same watch id but kinds "health" and "run"; addFile
    // returns the key that the results below carry.
    const unsigned long health = store->addFile(PendingUploadsStore::File(muid, QStringLiteral("0x00a60001"), "health"));
    const unsigned long activity = store->addFile(PendingUploadsStore::File(muid, QStringLiteral("0x00910001"), "run"));
    window->SetActivityCount(5);

    // Error 3 on the health file is logged as a plain file upload and leaves both counts
    // unchanged.
    window->onQueuedUploadResult({QStringLiteral("0x00a60001"), health, 3, QString()});
    EXPECT_EQ(probe.activitiesLeft(), 5) << "only activities touch the counts";
    EXPECT_EQ(probe.activityErrors(), 0);
    // The same error on the activity file takes 5 to 4 left and adds one error.
    window->onQueuedUploadResult({QStringLiteral("0x00910001"), activity, 3, QString()});
    EXPECT_EQ(probe.activitiesLeft(), 4);
    EXPECT_EQ(probe.activityErrors(), 1);
    // Both failed keys are queued for retry in the order they failed, whatever the file's kind.
    EXPECT_EQ(retry.getRetryList(), (QList<unsigned long>{health, activity}));
    EXPECT_EQ(probe.uploadResultsProcessed(), 2);
    const QStringList lines = log.texts(QStringLiteral("WatchMainWindow::onQueuedUploadResult"));
    EXPECT_TRUE(lines.contains(QStringLiteral("FILE: Key %1 File 0x00a60001 UPLOADED (error:3) => ").arg(health)));
    EXPECT_TRUE(lines.contains(QStringLiteral("UPLOAD: Key %1 File 0x00910001 FAILED (error:3) => ").arg(activity)));
    EXPECT_TRUE(lines.contains(QStringLiteral("4 workouts left to process")));

    // Without preferences a result is counted but neither parsed nor retried.
    window->releasePreferences();
    // Key 999 was never stored; with the preferences released, the result is only counted.
    window->onQueuedUploadResult({QStringLiteral("0x00910002"), 999u, 3, QString()});
    EXPECT_EQ(probe.uploadResultsProcessed(), 3);
    EXPECT_EQ(probe.activitiesLeft(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::onQueuedUploadResult"), QStringLiteral("No preferences => Cant process result")));
    // retry is a local destroyed at the end of the test, so the window is detached from it first.
    window->setRetryUploader(nullptr);
}

// The service's answer to an upload is logged cut short: the parser alone gets all of it.
TEST_F(WatchWindowResults, ALongAnswerIsLoggedCutShort)
{
    WatchWindowProbe probe = ready(joinedPreferences(defaultUrl()));
    // More than 64 KiB of trailing spaces after a valid reply, so the logged excerpt must be much
    // shorter than the answer.
    const QString answer = acceptedReply(QStringLiteral("0x00a60002")) + QString(64 * 1024, QLatin1Char(' '));
    window->onQueuedUploadResult({QStringLiteral("0x00a60002"), 7u, 0, answer});
    EXPECT_EQ(probe.uploadResultsProcessed(), 1);
    const QStringList lines = log.texts(QStringLiteral("WatchMainWindow::onQueuedUploadResult"));
    ASSERT_FALSE(lines.isEmpty());
    // The log line still starts with the reply's beginning, which shows the excerpt is taken from
    // the front.
    EXPECT_TRUE(
        lines.last().startsWith(QStringLiteral("FILE: Key 7 File 0x00a60002 UPLOADED (OK) => {\"status\":\"done\"")))
        << lines.last().left(200).toStdString();
    // No single log entry reaches twice the logger's excerpt size.
    EXPECT_LT(log.longestText().size(), 2 * Logger::EXCERPT_BYTES);
}

TEST_F(WatchWindowResults, TheErrorDialogOpensOnceAndAWindowClosedUnderItIsLeftAlone)
{
    WatchWindowProbe probe = ready(joinedPreferences(defaultUrl()));
    QSignalSpy completions(window, &WatchMainWindow::activityProcessingComplete);
    window->SetActivityCount(1);
    {
        // The dialog answered must be the window's own upload error dialog.
        DialogAnswerer answerer([&](MessageDialog& aDialog) {
            EXPECT_EQ(&aDialog, probe.uploadErrorDialog());
            // Another failure while the dialog is open is counted; no second dialog opens.
            window->onErrorProcessingActivity(QStringLiteral("Strava"), QStringLiteral("again"));
            // Zero rejects, so the errors stay and no completion follows.
            return 0;
        });
        window->onErrorProcessingActivity(QStringLiteral("Strava"), QStringLiteral("reply 500"));
        EXPECT_EQ(answerer.titles.size(), 1);
        EXPECT_EQ(answerer.messages.value(0), QStringLiteral("There was a problem uploading one or more activities"));
    }
    // Rejected: the errors and the mode stay.
    EXPECT_EQ(probe.activityErrors(), 2);
    EXPECT_EQ(completions.count(), 0);

    // The watch is unplugged while the dialog is open: the shell deletes the window.
    QPointer<WatchMainWindow> gone(window);
    // Returning -1 keeps the answerer from calling done on a dialog whose window is gone.
    DialogAnswerer closer([&](MessageDialog&) {
        delete window;
        window = nullptr;
        return -1;
    });
    gone->onErrorProcessingActivity(QStringLiteral("Strava"), QStringLiteral("third"));
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(closer.titles.size(), 1);
    EXPECT_EQ(completions.count(), 0);
    // After the window is deleted under its dialog, the fixture's exporter thread pointer must
    // become null.
    EXPECT_TRUE(waitFor([this]() { return exporterThread.isNull(); }));
}

TEST_F(WatchWindowResults, FinishedExportsOpenOnlyWebPagesAndTheKmlFile)
{
    // Every auto-open switch that has a result below is on, except Jawbone's.
    PreferenceData preferences = joinedPreferences(defaultUrl());
    preferences.stridelyAutoOpen = true;
    preferences.mmfAutoOpen = true;
    preferences.runKeeperAutoOpen = true;
    preferences.kmlAutoOpen = true;
    preferences.stravaAutoOpen = true;
    preferences.endomondoAutoOpen = true;
    preferences.myFitnessPalAutoOpen = true;
    preferences.taiwanStridelyAutoOpen = true;
    WatchWindowProbe probe = ready(preferences);
    FakeLastResults results;
    // A local file path, which the window is expected to open as a file URL.
    const QString kml = folders.root.filePath(QStringLiteral("Blue watch/run.kml"));
    // Web links, a file URL, script and settings links, an empty result, a result whose switch is
    // off, and an upper-case HTTP link.
    results.results = {
        {ExporterNames::Stridely(), QStringLiteral("https://stridely.example/activity?user=7&id=42")},
        {ExporterNames::MapMyFitness(), QStringLiteral("https://mmf.example/workout/1")},
        {ExporterNames::RunKeeper(), QStringLiteral("file:///etc/passwd")},
        {ExporterNames::KML(), kml},
        {ExporterNames::Strava(), QStringLiteral("javascript:alert(1)")},
        {ExporterNames::Endomondo(), QStringLiteral("ms-settings:privacy")},
        {ExporterNames::MyFitnessPal(), QString()},
        {ExporterNames::Jawbone(), QStringLiteral("https://jawbone.example/")},  // its switch is off
        {ExporterNames::TaiwanStridely(), QStringLiteral("HTTP://taiwan.example/w?g=1")},
    };
    probe.setLastResults(&results);
    SystemConfig::SetStridelyActivityUrlOverride(QStringLiteral("https://override.example/a/%1"));
    QSignalSpy completions(window, &WatchMainWindow::activityProcessingComplete);
    window->SetActivityCount(1);
    window->onActivityProcessingComplete();

    // Only four links open, in this order: the overridden Stridely page, MapMyFitness, the KML
    // file as a file URL, and the Taiwan page with its scheme lower-cased by QUrl. The file,
    // script and settings links are refused, the empty one is skipped, and Jawbone's switch is
    // off.
    EXPECT_EQ(urls.opened, (QStringList{"https://override.example/a/42", "https://mmf.example/workout/1",
                                        QUrl::fromLocalFile(kml).toString(), "http://taiwan.example/w?g=1"}));
    // The last results are cleared once per completion.
    EXPECT_EQ(results.clears, 1);
    EXPECT_EQ(completions.count(), 1);
    EXPECT_EQ(window->mode(), CHARGING);
    const QString where = QStringLiteral("WatchMainWindow::onActivityProcessingComplete");
    EXPECT_TRUE(log.contains(where, QStringLiteral("Stridely auto open: https://override.example/a/42")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Runkeeper auto open: file:///etc/passwd")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Not a web link => not opened: file:///etc/passwd")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Not a web link => not opened: javascript:alert(1)")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Not a web link => not opened: ms-settings:privacy")));
    // An empty result is not even logged as an auto open.
    EXPECT_FALSE(log.contains(where, QStringLiteral("MyFitnessPal auto open: ")));
    EXPECT_TRUE(log.contains(where, QStringLiteral("Activity processing complete")));

    // Without preferences nothing opens and the cycle does not end.
    urls.opened.clear();
    // Without preferences the same completion neither opens links nor emits the signal, so the
    // count stays at 1.
    window->releasePreferences();
    window->SetActivityCount(1);
    window->onActivityProcessingComplete();
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_EQ(completions.count(), 1);
    EXPECT_TRUE(log.contains(where, QStringLiteral("No preferences!")));
    // Null gives the last results back to the watch's exporter before the local results go away.
    probe.setLastResults(nullptr);
}

