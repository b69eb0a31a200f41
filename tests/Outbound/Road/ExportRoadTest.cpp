// The whole export road with the shipped requests factory: one activity through the driver to
// the six file formats, with the elevation service played by a local server.
#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExportRequestsFactory.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Road/OutboundRequest.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityScenario.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
// One entry of allExportsDone's results, copied field by field so the rows stay readable after the
// driver that emitted them is gone.
struct Row
{
    QString name;
    QString result;
    bool error;
};

// Each test gets a fresh temporary home, a listening local elevation server, a network wrapper
// with no proxy and one recorded activity; `config` is built from `values` and must be rebuilt
// whenever a test changes `values`.
class ExportRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Every exported file is written under the temporary home, which is what filesUnderHome
        // counts.
        ExportHelper::setHomePath(home.path());
        // With no proxy, requests to the local server go straight to it instead of through a
        // system proxy.
        qnam.setProxy(QNetworkProxy::NoProxy);
        // The server must be listening before its URL is taken on the next line.
        ASSERT_TRUE(demServer.start()) << demServer.errorText().toStdString();
        values.demUrl = demServer.url(QStringLiteral("/dem"));
        // With this flag the elevation step runs only when a file exporter is asked; all six are
        // switched on below, so it runs whenever an address is set.
        values.demOnlyWithFileExporter = true;
        values.networkTimeoutSecs = 5;
        config = std::make_unique<ExporterConfig>(values);

        ActivityTest::ActivityScenario run;
        // A running activity with one lap mark between two stretches of movement; its points are
        // what the elevation request and the GPX track carry.
        run.start(ActivityTest::RUNNING).move(90).lap().move(60).end();
        bytes = QByteArray(reinterpret_cast<const char*>(run.bytes().data()), static_cast<int>(run.bytes().size()));

        preferences.watchName = QStringLiteral("Road");
        // Only the six file formats are switched on and no web service, so the factory builds six
        // file requests.
        preferences.csvEnabled = preferences.fitEnabled = preferences.gpxEnabled = true;
        preferences.kmlEnabled = preferences.pwxEnabled = preferences.tcxEnabled = true;
    }

    // The sync hook is process-wide, so it is cleared here; otherwise the failing hook of one test
    // would reach the next.
    void TearDown() override { ExportHelper::setSyncHook(nullptr); }

    // watch: connects to the driver before it starts.
    std::vector<Row> run(const std::function<void(OutboundRequest&)>& watch = {})
    {
        // A fresh driver for each call. `watch` connects its signals before startExport, so no
        // early signal is missed.
        OutboundRequest driver(&configService, config.get(), &network, &factory, bytes, QStringLiteral("0x00910001"),
                               device, nullptr);
        if (watch)
            watch(driver);
        std::vector<Row> rows;
        int ends = 0;
        // The completion signal is counted, not only awaited, so that a second emission would be
        // seen.
        QObject::connect(&driver, &OutboundRequest::allExportsDone, [&](const OutboundRequest::Results& results) {
            ++ends;
            for (const OutboundRequest::Result& r : results)
                rows.push_back({r.name, r.result, r.error});
        });
        driver.startExport(preferences);
        // Processes events for up to 20 s and stops as soon as the first allExportsDone has
        // arrived.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 20000));
        // A short extra wait lets a late duplicate emission land before the count is checked.
        QTest::qWait(50);
        EXPECT_EQ(ends, 1);
        return rows;
    }

    // Collects each `<ele>` value of the file in document order; text that is not a number reads
    // as 0, and a file that does not open yields an empty list after the failed expectation.
    static std::vector<double> gpxElevations(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        std::vector<double> elevations;
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<ele>([^<]*)</ele>"))
                                                 .globalMatch(QString::fromUtf8(file.readAll()));
        while (it.hasNext())
            elevations.push_back(it.next().captured(1).toDouble());
        return elevations;
    }

    QStringList filesUnderHome() const
    {
        QStringList files;
        // Hidden files and all subdirectories are included, so a leftover temporary file would
        // also be counted.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QTemporaryDir home;
    LocalHttpServer demServer;
    QNetworkAccessManager qnam;
    // Members are built in declaration order: `qnam` exists before the wrapper that points at it,
    // and the wrapper exists before configService and factory, which use it.
    QNetworkAccessManagerWrapper network{&qnam, nullptr};
    ConfigService configService{&network, nullptr};
    ExporterConfig::Values values;
    std::unique_ptr<ExporterConfig> config;
    ExportRequestsFactory factory{nullptr, &network, nullptr};
    FitnessDeviceInfo device{L"ROAD0001"};
    PreferenceData preferences;
    QByteArray bytes;
};
}

// The elevation step by its address: none skips the step and the files keep the watch's
// elevations; an answering service puts its altitudes into every file; a failing one stops the
// export, with no file and the elevation row in error.
TEST_F(ExportRoad, TheElevationStepFollowsItsAddress)
{
    // `address` means a DEM URL is configured. `files` is the number of files expected under home;
    // the driver's rows are one per file plus a last DEM row.
    struct Case
    {
        const char* name;
        bool address;
        int status;  // the service's answer
        const char* step;
        int files;
        bool failed;
    };
    const Case cases[] = {
        {"no address", false, 200, "No need to run DEM => skip", 6, false},
        {"answering", true, 200, "DEM Request starting (has points)", 6, false},
        {"failing", true, 500, "DEM Request starting (has points)", 0, true},
    };
    // More altitudes than points: the extra ones are ignored.
    QByteArray altitudes = "[";
    // The served altitudes are 1000 to 1399, so point k gets 1000 + k; for example, the third
    // point gets 1002.
    for (int i = 0; i < 400; ++i)
        altitudes += (i > 0 ? "," : "") + QByteArray::number(1000 + i);
    altitudes += "]";

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Home is emptied between cases, so file counts and paths cover only this case.
        ASSERT_TRUE(QDir(home.path()).removeRecursively() && QDir().mkpath(home.path()));
        // The request count before the run; the difference after it is this case's requests only.
        const int asked = demServer.requests().size();
        // The failing case answers status 500 with an empty array.
        demServer.setDefaultReply(
            LocalHttpServer::Reply::json(c.status == 200 ? altitudes : QByteArray("[]"), c.status));
        values.demUrl = c.address ? demServer.url(QStringLiteral("/dem")) : QString();
        // Rebuilt because the driver reads `config`, not `values`; an empty URL stands for no
        // address.
        config = std::make_unique<ExporterConfig>(values);

        QStringList progress;
        QList<int> demErrors;
        const std::vector<Row> rows = run([&](OutboundRequest& driver) {
            QObject::connect(&driver, &OutboundRequest::exportProgress,
                             [&](const QString&, const QString& text) { progress << text; });
            QObject::connect(&driver, &OutboundRequest::demError, [&](int type, const QString&) { demErrors << type; });
        });

        EXPECT_TRUE(progress.contains(QLatin1String(c.step))) << progress.join('\n').toStdString();
        // Exactly one elevation request when an address is set, none when it is not.
        EXPECT_EQ(demServer.requests().size() - asked, c.address ? 1 : 0);
        EXPECT_EQ(demErrors, c.failed ? QList<int>{ExportErrorType::DEMReply} : QList<int>{});
        // The answering and no-address cases give 7 rows; the failing case gives 1, the DEM row
        // alone.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.files + 1));
        EXPECT_EQ(rows.back().name, "DEM");
        EXPECT_TRUE(rows.back().result.isEmpty());
        EXPECT_EQ(rows.back().error, c.failed);
        EXPECT_EQ(filesUnderHome().size(), c.files) << filesUnderHome().join('\n').toStdString();

        QStringList names;
        QString gpx;
        // Stops before the last row, which is the DEM row checked above.
        for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        {
            names << rows[i].name;
            EXPECT_FALSE(rows[i].error) << rows[i].name.toStdString() << ": " << rows[i].result.toStdString();
            EXPECT_TRUE(QFileInfo(rows[i].result).isFile()) << rows[i].result.toStdString();
            // For example, the row named "GPX" must give a path ending in ".gpx".
            EXPECT_TRUE(rows[i].result.endsWith("." + rows[i].name.toLower())) << rows[i].result.toStdString();
            if (rows[i].name == "GPX")
                gpx = rows[i].result;
        }
        // The failing case has no file rows, so there are no names or elevations to check.
        if (c.files == 0)
            continue;
        names.sort();
        EXPECT_EQ(names, (QStringList{"CSV", "FIT", "GPX", "KML", "PWX", "TCX"}));
        // The track's elevations: the served ones in order, or the watch's own (none above 0 here).
        const std::vector<double> written = gpxElevations(gpx);
        ASSERT_FALSE(written.empty());
        for (std::size_t k = 0; k < written.size(); ++k)
            EXPECT_EQ(written[k], c.address ? 1000.0 + double(k) : 0.0) << k;
    }
}

// The six files are written side by side; a writer that fails is its own request's error, the
// other files land, and every request reports on the driver's thread in the announced order.
TEST_F(ExportRoad, OneFailingWriterAmongSixIsItsOwnErrorAndTheOthersLandInOrder)
{
    demServer.setDefaultReply(LocalHttpServer::Reply::json("[100.5, 101.5]"));
    // Called on the writers' threads: the KML file's own sync fails.
    ExportHelper::setSyncHook([](const QString& path, bool folder) { return folder || !path.contains(".kml."); });

    struct Report
    {
        QString name;
        int errorType;  // -1: done
        QString result;
        bool onDriverThread;
    };
    QStringList announced;
    std::vector<Report> reports;
    const std::vector<Row> rows = run([&](OutboundRequest& driver) {
        // Names arrive joined by ':'; SkipEmptyParts drops the empty pieces left by a leading,
        // trailing or doubled colon.
        QObject::connect(&driver, &OutboundRequest::startingExports, [&](const QString& names) {
            announced = names.split(':', Qt::SkipEmptyParts);
        });
        QObject::connect(&driver, &OutboundRequest::exportDone, [&](const QString& name, const QString& result) {
            // The thread is compared at the moment of emission, which shows that the report is
            // delivered on the driver's thread although the writers run elsewhere.
            reports.push_back({name, -1, result, QThread::currentThread() == driver.thread()});
        });
        QObject::connect(&driver, &OutboundRequest::exportError,
                         [&](const QString& name, int type, const QString& result) {
                             reports.push_back({name, type, result, QThread::currentThread() == driver.thread()});
                         });
    });

    ASSERT_EQ(announced.size(), 6);
    // One report per writer, either exportDone or exportError; six in all shows that no request
    // reported twice or not at all.
    ASSERT_EQ(reports.size(), 6u);
    // Six file rows plus the DEM row.
    ASSERT_EQ(rows.size(), 7u);
    QString csvPath;
    for (std::size_t i = 0; i < reports.size(); ++i)
    {
        const Report& report = reports[i];
        SCOPED_TRACE(report.name.toStdString());
        // Report i matches announcement i, so reports follow the announced order rather than the
        // order in which writers finish.
        EXPECT_EQ(report.name, announced[static_cast<int>(i)]);
        EXPECT_TRUE(report.onDriverThread);
        EXPECT_EQ(rows[i].name, report.name);
        EXPECT_EQ(rows[i].result, report.result);
        EXPECT_EQ(rows[i].error, report.errorType != -1);
        if (report.name == "CSV")
            csvPath = report.result;
        if (report.name != "KML")
        {
            EXPECT_EQ(report.errorType, -1) << report.result.toStdString();
            EXPECT_TRUE(QFileInfo(report.result).isFile()) << report.result.toStdString();
        }
    }
    ASSERT_TRUE(csvPath.endsWith(".csv"));
    // The KML path shares the CSV file's base, for example "/h/run.csv" gives "/h/run.kml".
    const QString kmlPath = csvPath.left(csvPath.size() - 4) + ".kml";
    const auto kml = std::find_if(reports.begin(), reports.end(), [](const Report& r) { return r.name == "KML"; });
    ASSERT_NE(kml, reports.end());
    EXPECT_EQ(kml->errorType, ExportErrorType::KMLFile);
    EXPECT_EQ(kml->result, "Failed to create " + kmlPath);
    // Nothing at the KML path, no temporary file left.
    EXPECT_EQ(filesUnderHome().size(), 5) << filesUnderHome().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(kmlPath));
}
