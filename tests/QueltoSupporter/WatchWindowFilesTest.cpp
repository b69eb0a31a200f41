// The files the shell routes to the window: what is stored, deleted from the watch and uploaded,
// for each kind of file and condition, against the store and uploader of the upload library,
// the activity service played on this computer and an emulated watch behind the session manager;
// the step files' log copies; and the export road, on which the window keeps an activity that the
// watch no longer has until the exporter has answered for it.
#include "WatchWindowOnEmulatedWatch.h"
#include "WatchWindowStandIns.h"

#include "KeptActivities.h"
#include "Outbound/Road/ExportHelper.h"
#include "support/activity/ActivityScenario.h"

namespace
{
enum Kind
{
    ACTIVITY,
    STEPS,
    HEALTH
};

QByteArray runningActivity()
{
    ActivityTest::ScenarioSettings settings;
    settings.startUtc = 1400000000;
    ActivityTest::ActivityScenario run(settings);
    run.start(ActivityTest::RUNNING).move(120).end();
    return QByteArray(reinterpret_cast<const char*>(run.bytes().data()), static_cast<int>(run.bytes().size()));
}

using WatchWindowFiles = WatchWindowOnEmulatedWatch;

// RunKeeper played by a server of its own, with the elevation step off: the exporter values,
// and preferences of a joined watch that export to it.
PreferenceData exportingToRunKeeper(const LocalHttpServer& aPartner, const QString& aConfigUrl)
{
    ExporterConfig::Values values;
    values.demEnabled = false;
    values.networkTimeoutSecs = 5;
    values.runKeeperUrl = aPartner.url(QStringLiteral("/rk/"));
    QueuedTarrowExporter::setExporterValues(values);
    PreferenceData preferences = joinedPreferences(aConfigUrl);
    preferences.runKeeperEnabled = true;
    preferences.runKeeperToken = QStringLiteral("rk-token");
    return preferences;
}

// The partner's answers to one activity it takes: the user's profile, then the new activity.
void takeOneActivity(LocalHttpServer& aPartner)
{
    aPartner.enqueue(LocalHttpServer::Reply::json(R"({"profile":"https://runkeeper.com/user/alice"})"));
    LocalHttpServer::Reply created = LocalHttpServer::Reply::withStatus(201);
    created.headers.append(LocalHttpServer::Header("Location", "/fitnessActivities/9"));
    aPartner.enqueue(created);
}

QString sentinel(int aRow)
{
    return QStringLiteral("0x00c000%1").arg(aRow, 2, 10, QLatin1Char('0'));
}

struct Route
{
    const char* name;
    Kind kind;
    const char* fileId;
    bool preferences;
    bool storeFails;
    bool budgetLeft;
    int stepTotal;
    bool stored;
    bool deleted;
    bool uploaded;
    const char* logLine; // %1 the file id, %2 the MUID
};

const Route ROUTES[] = {
    {"activity", ACTIVITY, "0x00910001", true, false, true, 0, true, true, true, "Delete file from watch: %1"},
    {"activity without preferences", ACTIVITY, "0x00910002", false, false, true, 0, false, false, false,
     "No preferences to upload workout"},
    {"activity not stored", ACTIVITY, "0x00910003", true, true, true, 0, false, false, false,
     "Failed to store workout file %1 => leave on watch"},
    {"activity processed again", ACTIVITY, "0x0091ffff", true, false, true, 0, true, false, true,
     "Add workout file %1 to uploads store"},
    {"last step file", STEPS, "0x00b10001", true, false, true, 1, true, true, true, "Add step file %1 to uploads store"},
    {"first of two step files", STEPS, "0x00b10002", true, false, true, 2, true, true, false, "1 of 2 step files received"},
    {"step file without preferences", STEPS, "0x00b10003", false, false, true, 1, false, false, false,
     "No preferences to upload steps"},
    {"last step file not stored", STEPS, "0x00b10004", true, true, true, 1, false, false, false,
     "Failed to store step file %1 => leave on watch"},
    {"health file", HEALTH, "0x00a60001", true, false, true, 0, true, true, true, "%2: UPLOAD: %1 (6 bytes)"},
    {"health file over the budget", HEALTH, "0x00a60002", true, false, false, 0, false, true, false,
     "%2: No more lifeQ uploads => delete file"},
    {"health file without preferences", HEALTH, "0x00a60003", false, false, true, 0, false, false, false,
     "%2: No preferences to upload file"},
    {"health file not stored", HEALTH, "0x00a60004", true, true, true, 0, false, false, false,
     "%2: Failed to store lifeQ file %1 => leave on watch"},
};

const char* whereOf(Kind aKind)
{
    return aKind == ACTIVITY ? "WatchMainWindow::GotWorkoutFile"
           : aKind == STEPS  ? "WatchMainWindow::GotStepFile"
                             : "WatchMainWindow::GotLifeQFile";
}
}

TEST_F(WatchWindowFiles, EachFileGoesWhereItsKindAndConditionSay)
{
    // The service here takes no upload: the failures' error dialog is dismissed.
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    const QByteArray contents = "health";  // six bytes, whatever the kind
    int row = 0;
    for (const Route& route : ROUTES)
    {
        watches.writeFile(EMULATED, QLatin1String(route.fileId), contents);
        watches.writeFile(EMULATED, sentinel(row++), "sentinel");
    }
    plugIn();
    row = 0;
    for (const Route& route : ROUTES)
    {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(configureFor("1", joinedPreferences(defaultUrl())));
        const QString fileId = QLatin1String(route.fileId);
        if (!route.preferences)
            window->releasePreferences();
        breakFolder(store->getStorageDir(), route.storeFails);
        SystemConfig::SetLifeQUploadBudget(route.budgetLeft ? 1 << 20 : 0);
        SystemConfig::UpdateResetLifeQUploadTotal();
        window->SetStepFileCount(route.stepTotal);
        const int keysBefore = store->getKeys(muid()).size();
        const int uploadsBefore = uploads();

        switch (route.kind)
        {
        case ACTIVITY:
            window->GotWorkoutFile(fileId, contents);
            break;
        case STEPS:
            window->GotStepFile(fileId, contents);
            break;
        case HEALTH:
            window->GotLifeQFile(fileId, contents);
            break;
        }
        // Stored before the call returns.
        const QList<unsigned long> keys = store->getKeys(muid());
        const bool stored = keys.size() == keysBefore + 1 && store->getFileId(keys.last()) == fileId;
        EXPECT_EQ(stored, route.stored);
        const QString line = QString::fromLatin1(route.logLine).replace(QStringLiteral("%1"), fileId).replace(QStringLiteral("%2"), muid());
        EXPECT_TRUE(log.contains(QLatin1String(whereOf(route.kind)), line))
            << log.texts(QLatin1String(whereOf(route.kind))).join('\n').toStdString();

        settleWatch(sentinel(row++));
        // The session may hold a deletion back while it reads other files.
        if (route.deleted)
        {
            EXPECT_TRUE(waitFor([&]() { return deletions.contains(fileId); }));
        }
        else
        {
            EXPECT_FALSE(deletions.contains(fileId));
        }
        if (route.uploaded)
        {
            EXPECT_TRUE(waitFor([&]() { return uploads() > uploadsBefore; }));
        }
        else
        {
            QTest::qWait(200);
        }
        EXPECT_EQ(uploads() > uploadsBefore, route.uploaded);

        breakFolder(store->getStorageDir(), false);
        closeWindow();
    }
}

TEST_F(WatchWindowFiles, OnTheExportRoadActivityFilesAreTheContentHubs)
{
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    watches.writeFile(EMULATED, QStringLiteral("0x00910001"), "run");
    watches.writeFile(EMULATED, sentinel(0), "sentinel");
    watches.writeFile(EMULATED, sentinel(1), "sentinel");
    plugIn();
    int row = 0;
    for (const QByteArray& road : {QByteArray("0"), QByteArray("\"off\"")})
    {
        SCOPED_TRACE(road.toStdString());
        ASSERT_TRUE(configureFor(road, joinedPreferences(defaultUrl())));
        const int uploadsBefore = uploads();
        window->GotWorkoutFile(QStringLiteral("0x00910001"), "run");
        EXPECT_TRUE(log.texts(QStringLiteral("WatchMainWindow::GotWorkoutFile")).isEmpty());
        EXPECT_TRUE(store->getKeys(muid()).isEmpty());
        settleWatch(sentinel(row++));
        EXPECT_FALSE(deletions.contains(QStringLiteral("0x00910001")));
        QTest::qWait(100);
        EXPECT_EQ(uploads(), uploadsBefore);
        closeWindow();
    }
}

TEST_F(WatchWindowFiles, StepFileLogCopiesStayInTheirFolder)
{
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    plugIn();
    const QString logs = folders.root.filePath(QStringLiteral("steplogs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    SystemConfig::SetStepFileLogDir(logs);
    PreferenceData preferences = joinedPreferences(defaultUrl());
    // The name is stored on the watch: it must not lead out of the log folder.
    preferences.watchName = QStringLiteral("../../escaped/x");
    ASSERT_TRUE(configureFor("1", preferences));
    window->SetStepFileCount(2);
    window->GotStepFile(QStringLiteral("0x00b10001"), "steps");

    const QStringList copies = QDir(logs).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), 1) << copies.join(',').toStdString();
    EXPECT_TRUE(copies[0].startsWith(QStringLiteral("_._.._escaped_x_0x00b10001_"))) << copies[0].toStdString();
    QFile copy(QDir(logs).filePath(copies[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("steps"));
    EXPECT_FALSE(QFileInfo::exists(folders.root.filePath(QStringLiteral("escaped"))));
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::GotStepFile"), QStringLiteral("Logged step file: %1").arg(copy.fileName())));

    // A copy that cannot be made changes nothing else.
    SystemConfig::SetStepFileLogDir(folders.root.filePath(QStringLiteral("no/such/folder")));
    window->GotStepFile(QStringLiteral("0x00b10002"), "steps");
    EXPECT_EQ(store->getKeys(muid(), 0xb1).size(), 2);
    EXPECT_EQ(log.texts(QStringLiteral("WatchMainWindow::GotStepFile")).filter(QStringLiteral("Failed to create log step file: ")).size(), 1);
}

TEST_F(WatchWindowFiles, AnExportedActivityIsKeptUntilTheExporterAnswers)
{
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    plugIn();
    LocalHttpServer partner;
    ASSERT_TRUE(partner.start());
    UrlRecorder pages;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    PreferenceData preferences = exportingToRunKeeper(partner, defaultUrl());
    preferences.runKeeperAutoOpen = true;
    const QByteArray activity = runningActivity();

    // The partner does not answer; the watch is unplugged mid-export.
    partner.setDefaultReply(LocalHttpServer::Reply::silence());
    ASSERT_TRUE(configureFor("0", preferences));
    window->SetActivityCount(1);
    window->HandleActivityUpload(activity);
    EXPECT_EQ(keptActivities(), 1) << "kept before the call returns";
    ASSERT_TRUE(partner.waitForRequests(1, 5000));
    closeWindow();
    EXPECT_EQ(keptActivities(), 1);

    // The next window of the watch exports it again, and lets it go once the partner took it.
    partner.setDefaultReply(LocalHttpServer::Reply::withStatus(500));
    takeOneActivity(partner);
    makeWindow();
    QSignalSpy exports(window, &WatchMainWindow::exportWorkout);
    QSignalSpy completions(window, &WatchMainWindow::activityProcessingComplete);
    ASSERT_TRUE(configureFor("0", preferences));
    ASSERT_EQ(exports.count(), 1);
    EXPECT_EQ(exports.first().at(1).toByteArray(), activity);
    EXPECT_TRUE(exports.first().at(2).toString().isEmpty());
    EXPECT_TRUE(waitFor([&]() { return keptActivities() == 0; }));
    // It belonged to an earlier connection: this one counts nothing for it.
    EXPECT_EQ(completions.count(), 0);

    // This connection's own activity: exported, its page opened, then no longer kept.
    takeOneActivity(partner);
    window->SetActivityCount(1);
    window->setToExportingMode();
    window->HandleActivityUpload(activity);
    EXPECT_EQ(keptActivities(), 1);
    ASSERT_TRUE(waitFor([&]() { return completions.count() == 1; }));
    EXPECT_EQ(keptActivities(), 0);
    EXPECT_EQ(pages.opened, QStringList{QStringLiteral("https://runkeeper.com/user/alice/activity/9")});
}

TEST_F(WatchWindowFiles, AnActivityThatCannotBeKeptStaysOnTheWatchAndFails)
{
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    plugIn();
    ASSERT_TRUE(configureFor("0", joinedPreferences(defaultUrl())));
    breakFolder(keptFolder(), true);
    QSignalSpy exports(window, &WatchMainWindow::exportWorkout);
    window->SetActivityCount(1);
    window->setToExportingMode();
    EXPECT_FALSE(window->HandleActivityUpload("run!")) << "the watch keeps its copy";
    EXPECT_EQ(exports.count(), 0) << "exported, it would come again from the watch";
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::HandleActivityUpload"),
                             QStringLiteral("Failed to keep %1 until it is exported => leave on watch")
                                 .arg(KeptActivities::describe("run!"))));
    // It counts as a failed activity: the cycle ends on the error dialog, which says why.
    ASSERT_TRUE(waitFor([&]() { return !dismiss.messages.isEmpty(); }));
    EXPECT_TRUE(dismiss.messages.first().contains(
        QStringLiteral("Activities left on the watch, as they could not be kept on this computer: 1")))
        << dismiss.messages.first().toStdString();
    breakFolder(keptFolder(), false);

    // Without preferences the exporter gets nothing, and the activity waits for the next window.
    window->releasePreferences();
    EXPECT_TRUE(window->HandleActivityUpload("walk"));
    EXPECT_EQ(exports.count(), 0);
    EXPECT_EQ(keptActivities(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchMainWindow::HandleActivityUpload"), QStringLiteral("No preferences => Cant export workout")));
}

TEST_F(WatchWindowFiles, AnActivityWhoseFileExportFailedStaysKeptForTheNextWindow)
{
    DialogAnswerer dismiss([](MessageDialog&) { return 0; });
    plugIn();
    LocalHttpServer partner;
    ASSERT_TRUE(partner.start());
    PreferenceData preferences = exportingToRunKeeper(partner, defaultUrl());
    preferences.tcxEnabled = true;
    const QByteArray activity = runningActivity();
    takeOneActivity(partner);

    // The watch's export folder cannot take a file: the TCX export fails, RunKeeper takes it.
    const QString exports = ExportHelper::getBaseDir() + QStringLiteral("/Blue watch");
    ASSERT_TRUE(QDir().mkpath(ExportHelper::getBaseDir()));
    breakFolder(exports, true);
    ASSERT_TRUE(configureFor("0", preferences));
    window->SetActivityCount(1);
    window->setToExportingMode();
    ASSERT_TRUE(window->HandleActivityUpload(activity));
    ASSERT_TRUE(waitFor([&]() { return !dismiss.messages.isEmpty(); }));
    EXPECT_TRUE(dismiss.messages.first().contains(
        QStringLiteral("Activities kept on this computer, to be exported again when the watch next connects: 1")))
        << dismiss.messages.first().toStdString();
    EXPECT_EQ(keptActivities(), 1);
    EXPECT_EQ(partner.requests().size(), 2);
    closeWindow();

    // The next window exports it again to what failed only, and lets it go once that worked.
    breakFolder(exports, false);
    makeWindow();
    QSignalSpy again(window, &WatchMainWindow::exportWorkout);
    ASSERT_TRUE(configureFor("0", preferences));
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.first().at(1).toByteArray(), activity);
    const PreferenceData restricted = again.first().at(0).value<PreferenceData>();
    EXPECT_TRUE(restricted.tcxEnabled);
    EXPECT_FALSE(restricted.runKeeperEnabled);
    EXPECT_FALSE(restricted.stridelyEnabled);
    EXPECT_TRUE(waitFor([&]() { return keptActivities() == 0; }));
    EXPECT_FALSE(QDir(exports).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(partner.requests().size(), 2) << "RunKeeper had it already";
}
