// The queued exporter on a thread of its own, wired the way the watch window wires it, with an
// activity from the test writer; the retry exporter that takes over a failed web export.
#include "UploadTestSupport.h"

#include "Outbound/Road/ExporterNames.h"
#include "TarrowExport/QueuedTarrowExporter.h"
#include "TarrowExport/RetryCopy.h"
#include "TarrowExport/RetryExporter.h"
#include "TarrowCore/PreferenceFile.h"
#include "support/activity/ActivityScenario.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <ostream>
#include <string>
#include <vector>

using namespace UploadTest;
using Reply = LocalHttpServer::Reply;

// Signals as the watch window declares them, so that the connections are the window's.
class WindowStandIn : public QObject
{
    Q_OBJECT
signals:
    // The test thread emits these signals while the exporter lives on its own thread, so Qt's
    // automatic connections to its slots are queued.
    void watchConfigured(const SessionID& aID, const ConfigService* aConfigService);
    void exportWorkout(const PreferenceData aPreferences, const QByteArray& aActivity, const QString& aName);
    void sendAnonymousData(QString aUploadName, QByteArray aContent);
};

namespace
{
// The fake RunKeeper's first answer to a taken activity: the user's profile.
const QByteArray RUNKEEPER_PROFILE = R"({"profile":"https://runkeeper.com/user/alice"})";

// Builds activity bytes from the scenario writer: aSeconds of running that starts at aStartUtc.
// Calling it again with the same arguments must give the same bytes, because the retry test
// compares a kept copy against a fresh call.
QByteArray runningActivity(int aSeconds = 120, std::uint32_t aStartUtc = 1400000000)
{
    ActivityTest::ScenarioSettings settings;
    settings.startUtc = aStartUtc;
    ActivityTest::ActivityScenario run(settings);
    run.start(ActivityTest::RUNNING).move(aSeconds).end();
    // Copies the scenario's bytes into a QByteArray.
    return QByteArray(reinterpret_cast<const char*>(run.bytes().data()), static_cast<int>(run.bytes().size()));
}

// RunKeeper's answers to one activity it takes: the user's profile, then the new activity.
void takeOneActivity(LocalHttpServer& aServer)
{
    // Replies are served in the order they are queued: first the profile, then a 201 whose
    // Location header names the new activity.
    aServer.enqueue(Reply::json(RUNKEEPER_PROFILE));
    LocalHttpServer::Reply created = Reply::withStatus(201);
    created.headers.append(LocalHttpServer::Header("Location", "/fitnessActivities/9"));
    aServer.enqueue(created);
}

class Exporter : public UploadFixture
{
protected:
    // Values are set statically before makeExporter, so the exporter is made with a 5-second
    // timeout and with its RunKeeper and anonymous URLs pointing at the local server.
    void SetUp() override
    {
        UploadFixture::SetUp();
        // The maker's service is not played here; each test switches on what it exports to.
        preferences.stridelyEnabled = false;
        ExporterConfig::Values values;
        values.demEnabled = false;
        values.networkTimeoutSecs = 5;
        values.runKeeperUrl = server.url(QStringLiteral("/rk/"));
        values.anonymousUploadUrl = server.url(QStringLiteral("/anon/"));
        QueuedTarrowExporter::setExporterValues(values);
        makeExporter();
    }

    // Made the way the watch window makes it: on a thread of its own, then configured.
    void makeExporter()
    {
        // The exporter has no parent, so moveToThread can move it, and release() deletes it
        // through deleteLater.
        exporter = new QueuedTarrowExporter();
        thread = new QThread();
        exporter->moveToThread(thread);
        // A direct connection makes quit run on the exporter's own thread as the exporter is
        // destroyed. The thread then finishes, and the wait in release() can return.
        QObject::connect(exporter, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
        thread->start();
        QObject::connect(&window, &WindowStandIn::watchConfigured, exporter, &QueuedTarrowExporter::onSetConfigService);
        QObject::connect(&window, &WindowStandIn::exportWorkout, exporter, &QueuedTarrowExporter::onExportWorkout);
        QObject::connect(&window, &WindowStandIn::sendAnonymousData, exporter,
                         &QueuedTarrowExporter::onSendAnonymousData);
        // Received on this thread, as the window receives them.
        QObject::connect(exporter, &QueuedTarrowExporter::exportWorked, &window,
                         [this](const QString& aName) { worked.push_back(aName); });
        QObject::connect(exporter, &QueuedTarrowExporter::errorProcessingActivity, &window,
                         [this](const QString& aName, const QString& aResult) {
                             errors.push_back(aName + ": " + aResult);
                             // "error" goes into the same list as the "left" entries, so a test
                             // can check their order.
                             answers << QStringLiteral("error");
                         });
        QObject::connect(exporter, &QueuedTarrowExporter::exportsLeftToDo, &window,
                         [this](const QStringList& aExporters) {
                             answers << QStringLiteral("left ") + aExporters.join(QLatin1Char(','));
                         });
        QObject::connect(exporter, &QueuedTarrowExporter::exportFailed, &window,
                         [this](const QString& aCopy, const FitnessDeviceInfo&, const PreferenceData&) {
                             copies.push_back(aCopy);
                         });

        // Called directly from the test thread before the configuration signal is emitted.
        exporter->setDeviceInfo(device);
        emit window.watchConfigured(SessionID(MUID.toStdWString()), &configService);
    }

    // The static exporter values are reset to defaults so the next test does not inherit this
    // test's URLs or requireParsedWorkout.
    void TearDown() override
    {
        release();
        QueuedTarrowExporter::setExporterValues(ExporterConfig::Values());
        UploadFixture::TearDown();
    }

    // Deletes the exporter on its own thread, waits for that thread to end, and nulls both
    // pointers, so calling it again, as TearDown does after a test has already released, does
    // nothing.
    void release()
    {
        if (exporter != nullptr)
            exporter->deleteLater();
        exporter = nullptr;
        if (thread != nullptr)
        {
            EXPECT_TRUE(thread->wait(PATIENCE_MS));
            delete thread;
        }
        thread = nullptr;
    }

    // An exporter made anew that fails what it cannot read as an activity.
    void requireParsedActivity()
    {
        ExporterConfig::Values values = QueuedTarrowExporter::getExporterValues();
        values.requireParsedWorkout = true;
        QueuedTarrowExporter::setExporterValues(values);
        release();
        makeExporter();
    }

    // Returns whether the results reached aCount within PATIENCE_MS. The extra 100 ms lets later
    // queued signals such as exportFailed arrive before the test checks them.
    bool waitForAnswers(std::size_t aCount)
    {
        const bool answered =
            QTest::qWaitFor([&] { return worked.size() + errors.size() >= aCount; }, PATIENCE_MS);
        QTest::qWait(100);
        return answered;
    }

    QStringList filesEnding(const QString& aSuffix) const
    {
        // The suffix is escaped so that "." matches itself, and it is anchored at the end of each
        // path.
        return filesBelow(home.path()).filter(QRegularExpression(QRegularExpression::escape(aSuffix) + "$"));
    }

    WindowStandIn window;
    QueuedTarrowExporter* exporter = nullptr;
    QThread* thread = nullptr;
    std::vector<QString> worked;
    std::vector<QString> errors;
    std::vector<QString> copies;
    QStringList answers;  // exportsLeftToDo and errorProcessingActivity, in order
};

// Root writes anywhere: a folder that is a plain file takes nothing.
void breakFolder(const QString& aFolder)
{
    QDir(aFolder).removeRecursively();
    QDir().mkpath(QFileInfo(aFolder).path());
    QFile plain(aFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
}

struct LeftToDoRow
{
    const char* name;
    bool garbage;  // not an activity, and a parsed one is required
    bool partnerFails;  // RunKeeper answers 500
    bool exportsBroken;  // the watch's folder (files, unprocessed copies) takes nothing
    bool retryBroken;  // the retry folder takes nothing
    // The exportsLeftToDo and error entries expected, in the order they arrive.
    QStringList answers;
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const LeftToDoRow& aRow, std::ostream* aOut) { *aOut << aRow.name; }

class ExporterLeftToDo : public Exporter, public ::testing::WithParamInterface<LeftToDoRow>
{};
}

// Whatever failed and is in no copy of the exporter's own is named before the failure, so that
// the window keeps the activity for it.
TEST_P(ExporterLeftToDo, FailuresNoCopyCoversAreNamedBeforeTheError)
{
    const LeftToDoRow& row = GetParam();
    // This has to come first, because it replaces the exporter that was made in SetUp.
    if (row.garbage)
        requireParsedActivity();
    preferences.gpxEnabled = true;
    preferences.runKeeperEnabled = true;
    preferences.runKeeperToken = QStringLiteral("rk-token");
    if (row.partnerFails)
    {
        // Every request gets a 500 answer, so the RunKeeper export fails.
        server.setDefaultReply(Reply::withStatus(500));
    }
    else
    {
        // Otherwise RunKeeper takes the activity.
        takeOneActivity(server);
    }
    if (row.exportsBroken)
        breakFolder(ExportHelper::getBaseDir() + "/Runner");
    if (row.retryBroken)
        breakFolder(ExportHelper::getBaseDir() + "/.retry");

    emit window.exportWorkout(preferences, row.garbage ? QByteArray("no activity at all") : runningActivity(),
                              QStringLiteral("0x00910001"));
    ASSERT_TRUE(waitForAnswers(1));
    // For example, in "partner failed, copy kept" only "error" arrives, since a retry copy covers
    // RunKeeper. In "partner failed, no copy" the retry folder is broken, so "left RunKeeper"
    // comes first. In "garbage kept nowhere" the unprocessed copy cannot be written, so both
    // exporters are named.
    EXPECT_EQ(answers, row.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ExporterLeftToDo,
    ::testing::Values(LeftToDoRow{"all worked", false, false, false, false, {}},
                      LeftToDoRow{"partner failed, copy kept", false, true, false, false, {"error"}},
                      LeftToDoRow{"file failed", false, false, true, false, {"left GPX", "error"}},
                      LeftToDoRow{"both failed", false, true, true, false, {"left GPX", "error"}},
                      LeftToDoRow{"partner failed, no copy", false, true, false, true, {"left RunKeeper", "error"}},
                      LeftToDoRow{"both failed, no copy", false, true, true, true, {"left GPX,RunKeeper", "error"}},
                      LeftToDoRow{"garbage kept unprocessed", true, false, false, false, {"error"}},
                      LeftToDoRow{"garbage kept nowhere", true, false, true, false, {"left RunKeeper,GPX", "error"}}));

// A GPX-only export. The test reads getLastResult from its own thread while the exporter lives on
// another, then checks that clearLastResults empties the GPX result.
TEST_F(Exporter, GpxExportWorksAndItsPathIsTheLastResult)
{
    preferences.gpxEnabled = true;
    emit window.exportWorkout(preferences, runningActivity(), QStringLiteral("0x00910000"));
    ASSERT_TRUE(waitForAnswers(1));

    EXPECT_EQ(worked, std::vector<QString>{"0x00910000"});
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    const QString gpx = exporter->getLastResult(QLatin1String(ExporterNames::GPX()));
    EXPECT_TRUE(gpx.endsWith(".gpx")) << gpx.toStdString();
    EXPECT_TRUE(QFileInfo(gpx).isFile());
    EXPECT_TRUE(gpx.startsWith(ExportHelper::getBaseDir() + "/Runner/"));
    EXPECT_TRUE(exporter->getLastResult(QLatin1String(ExporterNames::KML())).isEmpty());
    exporter->clearLastResults();
    EXPECT_TRUE(exporter->getLastResult(QLatin1String(ExporterNames::GPX())).isEmpty());
    EXPECT_TRUE(copies.empty());
}

TEST_F(Exporter, GarbageWithAParsedActivityRequiredIsOneErrorAndIsKeptUnprocessed)
{
    requireParsedActivity();
    preferences.gpxEnabled = true;
    const QByteArray garbage("this is no activity file at all");
    emit window.exportWorkout(preferences, garbage, QStringLiteral("0x00910003"));
    ASSERT_TRUE(waitForAnswers(1));
    // The extra 300 ms gives any second error or a stray .gpx file time to show up.
    QTest::qWait(300);

    EXPECT_TRUE(worked.empty());
    // Exactly one error, with this exact text.
    EXPECT_EQ(errors, std::vector<QString>{"Outbound: Failed to parse workout"});
    const QStringList kept = filesBelow(ExportHelper::getBaseDir() + "/Runner/Unprocessed");
    ASSERT_EQ(kept.size(), 1);
    QFile file(kept[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
    EXPECT_TRUE(filesEnding(".gpx").isEmpty());
}

// One RunKeeper failure with a gap list of {2}. The failure leaves a retry copy that lists only
// RunKeeper, plus preferences that only the owner can read and write. Once the server answers
// again, the retry sends the activity to RunKeeper alone and removes the copy and its exporter
// list.
TEST_F(Exporter, APartnersServerErrorIsKeptForTheRetryExporterWhichSendsItToThatPartnerOnly)
{
    RetryExporter retry(ExportHelper::getRetryDir(QString()), {2}, nullptr);
    QObject::connect(exporter, &QueuedTarrowExporter::exportFailed, &retry, &RetryExporter::onExportFailed);
    std::vector<std::pair<QString, bool>> retried;
    QObject::connect(&retry, &RetryExporter::retried,
                     [&](const QString& aCopy, bool aWorked) { retried.emplace_back(aCopy, aWorked); });
    retry.start(&configService);

    preferences.gpxEnabled = true;
    preferences.runKeeperEnabled = true;
    preferences.runKeeperToken = QStringLiteral("rk-token");
    // Every request fails for now. takeOneActivity later queues working answers ahead of this
    // default.
    server.setDefaultReply(Reply::withStatus(500));
    emit window.exportWorkout(preferences, runningActivity(), QStringLiteral("0x00910001"));
    ASSERT_TRUE(waitForAnswers(1));

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("RunKeeper: ")) << errors[0].toStdString();
    ASSERT_EQ(copies.size(), 1u);
    const QString copy = copies[0];
    EXPECT_TRUE(copy.startsWith(ExportHelper::getRetryDir(QString()) + "/Runner/"));
    QByteArray kept;
    QStringList names;
    // Reads the copy's activity bytes and the names of the exporters it still owes.
    ASSERT_TRUE(RetryCopy::read(copy, kept, names));
    EXPECT_EQ(kept, runningActivity());
    EXPECT_EQ(names, QStringList{"RunKeeper"});
    const QString keptPreferences = ExportHelper::getRetryPreferencesName(copy);
    // The preferences file is written after exportFailed is received, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(keptPreferences); }, PATIENCE_MS));
    EXPECT_EQ(QFileInfo(keptPreferences).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(filesEnding(".gpx").size(), 1);

    // The partner is back; the retry comes after the first gap.
    const int before = server.requests().size();
    takeOneActivity(server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !retried.empty(); }, PATIENCE_MS));
    EXPECT_EQ(retried[0], std::make_pair(copy, true));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(RetryCopy::exportersPath(copy)));
    EXPECT_TRUE(retry.getPendingCopies().isEmpty());
    ASSERT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(server.requests()[before + 1].header("Authorization"), "Bearer rk-token");
    EXPECT_EQ(filesEnding(".gpx").size(), 1) << "only the failed partner is retried";
}

// Preferences sent for a watch with no pending copy are not written. Once a copy for Runner is
// registered, new preferences replace the kept token. An empty FitnessDeviceInfo leaves the kept
// device file with its MUID.
TEST_F(Exporter, NewPreferencesReplaceTheKeptOnesOnlyForAWatchWithCopies)
{
    RetryExporter retry(ExportHelper::getRetryDir(QString()), {60}, nullptr);
    const QString folder = ExportHelper::getRetryDir(QString());
    PreferenceData other;
    other.watchName = QStringLiteral("Other");
    other.stravaToken = QStringLiteral("strava-token");
    retry.onUpdatePreferenceData(FitnessDeviceInfo(), other);
    EXPECT_FALSE(QFileInfo::exists(ExportHelper::getRetryPreferencesPathForWatch(folder, "Other")));

    // Builds the copy's path from the preferences, a start time, and the activity bytes.
    const QString copy = RetryCopy::pathFor(preferences, 1400000000, "bytes");
    ASSERT_TRUE(RetryCopy::write(copy, "bytes", {"Strava"}));
    retry.onExportFailed(copy, device, preferences);
    preferences.stravaToken = QStringLiteral("renewed");
    retry.onUpdatePreferenceData(FitnessDeviceInfo(), preferences);
    QFile kept(ExportHelper::getRetryPreferencesPathForWatch(folder, "Runner"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    PreferenceData read;
    populatePreferenceData(read, kept.readAll());
    EXPECT_EQ(read.stravaToken, "renewed");
    FitnessDeviceInfo keptDevice;
    QFile deviceFile(ExportHelper::getRetryDeviceInfoPathForWatch(folder, "Runner"));
    ASSERT_TRUE(deviceFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keptDevice.deserialize(deviceFile.readAll().toStdString()));
    EXPECT_EQ(keptDevice.getMUID(), MUID.toStdWString()) << "an empty device leaves the kept one";
    EXPECT_EQ(retry.getPendingCopies(), QStringList{copy});
}

// The name is appended to the anonymous URL from the exporter values. After the config service
// supplies an anon_upload URL and the watch is configured again, that URL is used instead, and a
// "/" in the name is sent percent-encoded as %2F.
TEST_F(Exporter, AnonymousDataGoesToTheAddressFollowedByTheName)
{
    emit window.sendAnonymousData(QStringLiteral("0x00DDBA11"), QByteArray("report"));
    ASSERT_TRUE(server.waitForRequests(1, PATIENCE_MS));
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].path, "/anon/0x00DDBA11");
    EXPECT_EQ(server.requests()[0].body, "report");

    configService.setServiceUrl(QLatin1String(CSKey::anon_upload), server.url(QStringLiteral("/cs-anon/")));
    emit window.watchConfigured(SessionID(MUID.toStdWString()), &configService);
    emit window.sendAnonymousData(QStringLiteral("a/b"), QByteArray("x"));
    ASSERT_TRUE(server.waitForRequests(2, PATIENCE_MS));
    EXPECT_EQ(server.requests()[1].path, "/cs-anon/a%2Fb");
}

// Three activities starting one hour apart are queued while the test thread keeps calling
// getLastResult and setDeviceInfo, and calls clearLastResults on every seventh loop. All three
// must still finish in order with one .gpx each.
TEST_F(Exporter, ResultCallsFromThisThreadWhileActivitiesExport)
{
    preferences.gpxEnabled = preferences.kmlEnabled = preferences.tcxEnabled = true;
    for (int i = 0; i < 3; ++i)
        emit window.exportWorkout(preferences, runningActivity(60, 1400000000 + 3600 * i), QStringLiteral("0x0091000%1").arg(i));
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    while (worked.size() + errors.size() < 3 && clock.elapsed() < PATIENCE_MS)
    {
        exporter->getLastResult(QLatin1String(ExporterNames::GPX()));
        exporter->setDeviceInfo(device);
        if (++calls % 7 == 0)
            exporter->clearLastResults();
        // Delivers the queued exportWorked signals that end the loop.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(worked, (std::vector<QString>{"0x00910000", "0x00910001", "0x00910002"}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(filesEnding(".gpx").size(), 3);
}

// The server never answers. The exporter is released while its request is pending, and within 300
// ms no worked, error, or copy signal may arrive.
TEST_F(Exporter, ReleasedWhileThePartnerIsSilentItEndsWithoutAWord)
{
    preferences.runKeeperEnabled = true;
    preferences.runKeeperToken = QStringLiteral("rk-token");
    server.setDefaultReply(Reply::silence());
    emit window.exportWorkout(preferences, runningActivity(), QStringLiteral("0x00910000"));
    ASSERT_TRUE(server.waitForRequests(1, PATIENCE_MS));

    release();
    // Any signal queued to the window before the exporter went would be delivered during this
    // wait.
    QTest::qWait(300);
    EXPECT_TRUE(worked.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(copies.empty());
}

#include "QueuedTarrowExporterTest.moc"
