// The whole road once, in the program itself: offscreen with "--system-test" and a folder with
// one emulated watch that plugs itself in, its configuration served by the local server. The
// watch arrives, is configured, lists and reads its files; its activity is routed to the window,
// stored for upload and deleted from the watch. With the server failing, the watch's window ends
// on its configuration-problem page (the fatal one: the default address itself fails). On the
// export road an activity leaves the watch only once the program has kept it, and stays kept
// until every exporter has it or a copy of the exporter's own does; with the six file formats on,
// the files come out as another reader (gpsbabel) reads them, with the served elevations when an
// elevation service is configured.
#include "ProgramRun.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/PreferenceFile.h"
#include "support/EmulatedWatchFolder.h"
#include "support/GpsbabelTrack.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityFileWriter.h"
#include "support/activity/ActivityScenario.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMultiMap>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace
{
const QString MUID = QStringLiteral("SYSTEST01");
const QByteArray CONFIGURATION = R"({"environment": "test", "program": "release", "services": {},
                                     "values": {"use_new_workout_upload": "1"}})";

class SystemRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // What nobody scripted fails, so that a stored activity stays stored.
        server.setDefaultReply(LocalHttpServer::Reply::withStatus(503));
        run.folders.write(QStringLiteral("EULAFile"), QByteArray());
        run.folders.write(QStringLiteral("StridelyDesk.ini"),
                          "[System]\nDefaultConfigUrl=" + server.url(QStringLiteral("/config")).toUtf8() + "\n");

        watches.addWatch(MUID, 1200);
        watches.markAutostart(MUID);
        PreferenceData preferences;
        preferences.watchName = QStringLiteral("Evening rider");
        preferences.stridelyEnabled = true;
        preferences.stridelyToken = QStringLiteral("token-of-the-test");
        preferences.stridelyTokenSecret = QStringLiteral("secret-of-the-test");
        watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(preferences));
        ActivityTest::ActivityFileWriter writer;
        activity = QByteArray(reinterpret_cast<const char*>(writer.bytes().data()), int(writer.size()));
        watches.writeFile(MUID, QStringLiteral("0x00910001"), activity);
    }
    void TearDown() override { ProgramRun::stop(program.get()); }

    void start()
    {
        program = run.launch({QStringLiteral("--system-test"), QString::fromStdString(watches.path())});
    }
    QString dump() const { return run.logLines().join(QLatin1Char('\n')); }
    QStringList pendingUploads() const
    {
        return QDir(run.folders.home() + QStringLiteral("/Quelto Stridely/.pending")).entryList({QStringLiteral("*.upload")}, QDir::Files);
    }

    ProgramRun run;
    LocalHttpServer server;
    EmulatedWatchFolder watches;
    QByteArray activity;
    std::unique_ptr<QProcess> program;
};
}

TEST_F(SystemRunTest, AnEmulatedWatchArrivesIsConfiguredAndItsActivityIsStoredForUpload)
{
    // The application's configuration (asked again when the watch arrives before the answer) and
    // the watch's; other requests fail.
    for (int i = 0; i < 4; ++i)
        server.enqueueFor("/config", LocalHttpServer::Reply::json(CONFIGURATION));
    const QString marker = run.folders.userData() + QStringLiteral("/StridelyFirstUse");
    ASSERT_FALSE(QFile::exists(marker));
    start();
    const QString routed = QStringLiteral("MainWindow::onSessionFileReady: Activity: 0x00910001 %1 bytes").arg(activity.size());
    ASSERT_TRUE(run.waitForLog(routed, 30000)) << dump().toStdString();
    const QString folder = QString::fromStdString(watches.path());
    EXPECT_TRUE(inOrder(run.logLines(),
                        {QStringLiteral("MainWindow::Start: Create SystemTestDialog. Dir ") + folder,
                         QStringLiteral("SystemTestDialog::SystemTestDialog: ..ADD SYSTEST01"),
                         QStringLiteral("MainWindow::Start: Start SystemTestDialog"),
                         QStringLiteral("SystemTestDialog::start: AUTOSTART SYSTEST01"),
                         QStringLiteral("SystemTestDialog::onWatchClicked: Item SYSTEST01. ADD"),
                         QStringLiteral("MainWindow::updateWatchWindow: SYSTEST01"),
                         QStringLiteral("MainWindow::updateWatchWindow: Read preferences from watch"),
                         QStringLiteral("MainWindow::onWatchConfigured: CONFIGURED: SYSTEST01"),
                         QStringLiteral("MainWindow::onWatchConfigured: Start processing content"),
                         QStringLiteral("MainWindow::onSessionConnected file list: 1 activities (%1 bytes)").arg(activity.size()),
                         routed}))
        << dump().toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    // The activity leaves the watch only once it is stored for upload.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watches.hasFile(MUID, QStringLiteral("0x00910001")); }, 15000)) << dump().toStdString();
    EXPECT_EQ(pendingUploads().size(), 1) << dump().toStdString();
    EXPECT_GE(server.requests().size(), 2);
}

TEST_F(SystemRunTest, WithTheServerFailingTheWatchWindowEndsOnItsConfigurationProblemPage)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500));
    start();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("MainWindow::onConfigServiceReply: Config service result: ERROR"), 30000))
        << dump().toStdString();
    ASSERT_TRUE(run.waitForLog(QStringLiteral("WatchMainWindow::setToConfigProblemMode: ") + server.url(QStringLiteral("/config")), 30000))
        << dump().toStdString();
    // The default address itself fails: the fatal one of the configuration-problem pages.
    EXPECT_EQ(run.logLines().filter(QStringLiteral("WatchMainWindow::setPage:")).last(), QStringLiteral("WatchMainWindow::setPage: Page=13"));
    // Nothing is read from a watch whose configuration failed.
    EXPECT_TRUE(run.logLines().filter(QStringLiteral("Start processing content")).isEmpty());
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00910001")));
}

namespace
{
const QByteArray EXPORT_ROAD_CONFIGURATION = R"({"environment": "test", "program": "release", "services": {},
                                                "values": {"use_new_workout_upload": "0"}})";

// The export road with a TCX export on, and the settings as a newcomer has them: the
// configuration service's address alone (so no elevation step).
class SystemRunExportRoad : public SystemRunTest
{
protected:
    void SetUp() override
    {
        SystemRunTest::SetUp();
        writeSettings();
        PreferenceData preferences;
        preferences.watchName = QStringLiteral("Evening rider");
        preferences.stridelyEnabled = true;
        preferences.tcxEnabled = true;
        watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(preferences));
        // A run that every file format can write.
        ActivityTest::ScenarioSettings settings;
        settings.startUtc = 1400000000;
        ActivityTest::ActivityScenario run(settings);
        run.start(ActivityTest::RUNNING).move(120).end();
        activity = QByteArray(reinterpret_cast<const char*>(run.bytes().data()), static_cast<int>(run.bytes().size()));
        watches.writeFile(MUID, QStringLiteral("0x00910001"), activity);
        server.setDefaultReply(LocalHttpServer::Reply::json(EXPORT_ROAD_CONFIGURATION));
    }

    void writeSettings(const QByteArray& exporter = QByteArray())
    {
        run.folders.write(QStringLiteral("StridelyDesk.ini"),
                          "[System]\nDefaultConfigUrl=" + server.url(QStringLiteral("/config")).toUtf8() + "\n"
                              + (exporter.isEmpty() ? QByteArray() : "[Exporter]\n" + exporter + "\n"));
    }

    QString activities() const { return run.folders.home() + QStringLiteral("/Quelto Stridely"); }
    QString watchFolder() const { return activities() + QStringLiteral("/Evening rider"); }
    int keptActivities() const
    {
        return QDir(activities() + QStringLiteral("/.exportroad/.pending"))
            .entryList({QStringLiteral("*.upload")}, QDir::Files)
            .size();
    }
    QStringList tcxFiles() const
    {
        QStringList found;
        for (const QString& day : QDir(watchFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            found += QDir(watchFolder() + QLatin1Char('/') + day).entryList({QStringLiteral("*.tcx")}, QDir::Files);
        return found;
    }
    // Root writes anywhere: a folder that is a plain file takes nothing.
    static void makePlainFile(const QString& aPath)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(aPath).path()));
        QFile plain(aPath);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
};
}

TEST_F(SystemRunExportRoad, AnActivityThatCannotBeKeptStaysOnTheWatchAndTheWindowSaysSo)
{
    makePlainFile(activities() + QStringLiteral("/.exportroad"));
    start();
    ASSERT_TRUE(run.waitForLog(
        QStringLiteral(
            "SessionHandler::ActivityKept: Keeping 0x00910001 on the watch: it was not kept on the computer"),
        30000))
        << dump().toStdString();
    EXPECT_FALSE(
        run.logLines().filter(QStringLiteral("Failed to keep activity of %1 bytes").arg(activity.size())).isEmpty())
        << dump().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !run.logLines()
                        .filter(QStringLiteral("WatchMainWindow::runErrorDialogStep: "))
                        .filter(QStringLiteral(
                            "Activities left on the watch, as they could not be kept on this computer: 1"))
                        .isEmpty();
        },
        15000))
        << dump().toStdString();
    EXPECT_TRUE(watches.hasFile(MUID, QStringLiteral("0x00910001")));
    EXPECT_TRUE(run.logLines().filter(QStringLiteral("QueuedTarrowExporter::startNext")).isEmpty())
        << "nothing exported";
}

TEST_F(SystemRunExportRoad, AnActivityWhoseFileExportFailedIsKeptAndExportedByTheNextWindow)
{
    makePlainFile(watchFolder());
    start();
    ASSERT_TRUE(
        run.waitForLog(QStringLiteral("WatchMainWindow::exportAnswered: Kept activity 1 for a later export to TCX"),
                       30000))
        << dump().toStdString();
    // Kept durably, so the watch's copy went.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watches.hasFile(MUID, QStringLiteral("0x00910001")); }, 15000))
        << dump().toStdString();
    EXPECT_EQ(keptActivities(), 1);
    EXPECT_TRUE(
        run.waitForLog(QStringLiteral("WatchMainWindow::runErrorDialogStep: There was a problem uploading one or more "
                                      "activities<br><br>Activities kept on this computer, to be exported again when "
                                      "the watch next connects: 1")))
        << dump().toStdString();
    ProgramRun::stop(program.get());

    // The next run's window of the watch exports it to TCX, and lets it go.
    ASSERT_TRUE(QFile::remove(watchFolder()));
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptActivities() == 0; }, 30000)) << dump().toStdString();
    EXPECT_EQ(tcxFiles().size(), 1) << dump().toStdString();
    EXPECT_FALSE(run.logLines()
                     .filter(QStringLiteral("WatchMainWindow::exportKeptActivities: Export kept activity of %1 bytes")
                                 .arg(activity.size()))
                     .filter(QStringLiteral("again to TCX"))
                     .isEmpty())
        << dump().toStdString();
}

namespace
{
// The six file formats on, and a ten-minute run; the files are read back by gpsbabel.
class SystemRunFileRoad : public SystemRunExportRoad
{
protected:
    void SetUp() override
    {
        SystemRunExportRoad::SetUp();
        PreferenceData preferences;
        preferences.watchName = QStringLiteral("Evening rider");
        // A watch that has not joined the sports service reads nothing; without a token nothing
        // is sent to it.
        preferences.stridelyEnabled = true;
        preferences.csvEnabled = preferences.fitEnabled = preferences.gpxEnabled = true;
        preferences.kmlEnabled = preferences.pwxEnabled = preferences.tcxEnabled = true;
        // Allowed, but there is no address to upload to.
        preferences.sendAnonymousData = true;
        watches.writeFile(MUID, QStringLiteral("0x00f20000"), streamPreferenceData(preferences));
        ActivityTest::ActivityScenario ride;
        ride.start(ActivityTest::RUNNING).move(300).lap().move(300).end();
        activity = QByteArray(reinterpret_cast<const char*>(ride.bytes().data()),
                              static_cast<int>(ride.bytes().size()));
        watches.writeFile(MUID, QStringLiteral("0x00910001"), activity);

        // The track as the program's export road models it.
        std::unique_ptr<Workout::WorkoutInfo> model(
            ExportHelper::getSmoothedWorkout(activity.constData(), static_cast<unsigned long>(activity.size()), true));
        ASSERT_NE(model, nullptr);
        for (int segment = 0; segment < model->getSportCount(); ++segment)
            for (const Workout::Sample& sample : model->getSamples(segment))
                if (sample.position.isValid())
                    track.push_back(sample.time.getSeconds());
        ASSERT_FALSE(track.empty());
    }

    // Every file below the folder, by its extension.
    static QMultiMap<QString, QString> filesBelow(const QString& folder)
    {
        QMultiMap<QString, QString> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString path = it.next();
            files.insert(QFileInfo(path).suffix(), path);
        }
        return files;
    }

    // Waits until the export has ended: the six files written and the activity no longer kept.
    bool waitForSixFiles()
    {
        return QTest::qWaitFor([&] { return filesBelow(watchFolder()).size() >= 6 && keptActivities() == 0; }, 60000);
    }

    // The gpsbabel format of each file that it reads.
    static QList<QPair<QString, QString>> readableFormats()
    {
        return {{"gpx", "gpx"}, {"tcx", "gtrnctr"}, {"kml", "kml"}, {"fit", "garmin_fit"}};
    }

    std::vector<std::int64_t> track;  // the positioned samples' times
};

int countOf(const QStringList& lines, const QString& line)
{
    return static_cast<int>(std::count(lines.cbegin(), lines.cend(), line));
}
}

TEST_F(SystemRunFileRoad, SixFilesComeOutAndTheActivityLeavesTheWatchOnlyOnceKept)
{
    start();
    ASSERT_TRUE(waitForSixFiles()) << dump().toStdString();
    const QMultiMap<QString, QString> files = filesBelow(watchFolder());
    EXPECT_EQ(files.keys(), (QStringList{"csv", "fit", "gpx", "kml", "pwx", "tcx"}));
    // One day folder holds them all.
    QStringList days;
    for (const QString& path : files)
        days << QFileInfo(path).dir().dirName();
    days.removeDuplicates();
    EXPECT_EQ(days.size(), 1) << days.join(',').toStdString();

    for (const auto& format : readableFormats())
    {
        SCOPED_TRACE(format.first.toStdString());
        const std::vector<GpsbabelTrack::Point> points = GpsbabelTrack::read(format.second, files.value(format.first));
        ASSERT_EQ(points.size(), track.size());
        EXPECT_EQ(points.front().utc, track.front());
        EXPECT_EQ(points.back().utc, track.back());
    }
    EXPECT_TRUE(filesBelow(activities() + QStringLiteral("/.retry")).isEmpty())
        << QStringList(filesBelow(activities() + QStringLiteral("/.retry")).values()).join('\n').toStdString();

    // Kept on the computer first, deleted from the watch after.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watches.hasFile(MUID, QStringLiteral("0x00910001")); }, 15000))
        << dump().toStdString();
    const QStringList lines = run.logLines();
    const int kept = lines.indexOf(QRegularExpression(
        QStringLiteral("^PendingUploadsStore::addFile: %1 .* \\(%2 bytes\\)$").arg(MUID).arg(activity.size())));
    const int deleted = lines.indexOf(QStringLiteral("SessionHandler::DeleteFileFromDevice: 0x00910001"));
    ASSERT_GE(kept, 0) << dump().toStdString();
    EXPECT_GT(deleted, kept) << dump().toStdString();

    // The steps without an address are skipped, each said once; only the configuration is asked.
    EXPECT_EQ(countOf(lines, QStringLiteral("ExporterConfig: No elevation address (Exporter/DEMUrl): the elevation "
                                            "step is skipped")),
              1)
        << dump().toStdString();
    EXPECT_EQ(countOf(lines, QStringLiteral("OutboundRequest: No anonymous-upload address: the anonymous upload is "
                                            "skipped")),
              1)
        << dump().toStdString();
    for (const LocalHttpServer::Request& request : server.requests())
        EXPECT_EQ(request.route(), QByteArray("/config"));
}

TEST_F(SystemRunFileRoad, TheFilesCarryTheServedElevations)
{
    writeSettings("DEMUrl=" + server.url(QStringLiteral("/dem")).toUtf8());
    // One altitude per point, in order; a few more are ignored.
    QByteArray altitudes = "[";
    for (std::size_t k = 0; k < track.size() + 5; ++k)
        altitudes += (k > 0 ? "," : "") + QByteArray::number(100 + static_cast<int>(k));
    server.enqueueFor("/dem", LocalHttpServer::Reply::json(altitudes + "]"));
    start();
    ASSERT_TRUE(waitForSixFiles()) << dump().toStdString();

    const auto asked = std::find_if(server.requests().cbegin(), server.requests().cend(),
                                    [](const LocalHttpServer::Request& r) { return r.route() == "/dem"; });
    ASSERT_NE(asked, server.requests().cend());
    EXPECT_EQ(QJsonDocument::fromJson(asked->body).array().size(), static_cast<int>(track.size()));
    const QMultiMap<QString, QString> files = filesBelow(watchFolder());
    for (const auto& format : readableFormats())
    {
        SCOPED_TRACE(format.first.toStdString());
        const std::vector<GpsbabelTrack::Point> points = GpsbabelTrack::read(format.second, files.value(format.first));
        ASSERT_EQ(points.size(), track.size());
        for (std::size_t k = 0; k < points.size(); ++k)
            ASSERT_NEAR(points[k].altitude, 100.0 + double(k), 0.05) << k;
    }
    EXPECT_TRUE(run.logLines().filter(QStringLiteral("No elevation address")).isEmpty());
}
