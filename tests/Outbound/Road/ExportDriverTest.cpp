// The export driver: the order of its signals, its result rows, and its handling of parsing,
// repair, the anonymous upload and the elevation step, with scripted export requests.
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/Road/IExportRequestsFactory.h"
#include "Outbound/Road/OutboundRequest.h"
#include "Outbound/Road/OutboundRequestFactory.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/PreferenceData.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/LocalHttpServer.h"
#include "support/activity/ActivityScenario.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using ActivityTest::ActivityScenario;
using Row = std::tuple<std::string, std::string, bool>;

// Upper bound on every wait for the driver to end. A wait that runs out fails its assertion
// instead of hanging the test run.
const int PATIENCE_MS = 20000;
// Workout name given to every driver. The repair test expects the anonymous upload path to contain
// its digits between underscores.
const QString NAME = QStringLiteral("0x00910003");

// Wraps a scenario's byte vector in a QByteArray. The size is narrowed to int, which the short
// scenarios here always fit.
QByteArray toBytes(const std::vector<unsigned char>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A running activity that moves, so it carries GPS points. With it the elevation step sends a real
// request ("has points"), and the smoothed workout reports GPS.
QByteArray outdoorRun()
{
    ActivityScenario run;
    run.start(ActivityTest::RUNNING).move(60).end();
    return toBytes(run.bytes());
}

// A treadmill activity without movement on the map. When the elevation step runs it finds no
// points and ends without the network, so a start can finish inside the call.
QByteArray treadmillRun()
{
    ActivityScenario run;
    run.start(ActivityTest::TREADMILL).treadmill(60).end();
    return toBytes(run.bytes());
}

// 64 identical bytes that the tests expect never to parse. The expected "Start smoothing (64
// bytes)" event depends on this length.
const QByteArray GARBAGE(64, '\x99');

// Scripted export request. Its Plan fixes what doExport reports before it returns, so a test
// chooses whether the driver sees a result during its own start call, only later through finish,
// or as an exception.
class FakeRequest : public IExportRequest
{
public:
    // DoneInside and ErrorInside report once. ErrorThenDoneInside reports an error and then a
    // success. Later reports nothing until finish is called. Throws leaves doExport by exception
    // after the progress line.
    enum class Plan
    {
        DoneInside,
        ErrorInside,
        ErrorThenDoneInside,
        Later,
        Throws
    };

    // Keeps only the name pointer, so the string passed in must stay valid for as long as the
    // request is used.
    FakeRequest(const char* name, Plan plan, QObject* parent) : IExportRequest(parent), mName(name), mPlan(plan) {}

    // The start counter lets a test prove a second startExport does not start a request again.
    // Progress always comes first, and the driver relays it as "<name>: working".
    void doExport() override
    {
        ++started;
        const QString name = QString::fromLatin1(mName);
        emit exportProgress(QStringLiteral("working"));
        switch (mPlan)
        {
        case Plan::DoneInside:
            emit exportDone(name + QStringLiteral(".file"));
            break;
        case Plan::ErrorInside:
            emit exportError(48, name + QStringLiteral(" failed"));
            break;
        // Two reports from one request. The test below expects the driver to keep the error flag
        // but to take the text of the later success.
        case Plan::ErrorThenDoneInside:
            emit exportError(87, name + QStringLiteral(" hiccup"));
            emit exportDone(name + QStringLiteral(".link"));
            break;
        case Plan::Later:
            break;
        // The driver is expected to catch this and turn it into an error row and a progress line,
        // both with the text "Exporter failed: disk on fire".
        case Plan::Throws:
            throw std::runtime_error("disk on fire");
        }
    }
    const char* getName() const override { return mName; }
    // Lets a test complete a Later request from outside. It also lets the test report again after
    // the end, to check that late results are dropped.
    void finish(const QString& result) { emit exportDone(result); }

    int started = 0;

private:
    const char* mName;
    Plan mPlan;
};

// Fake factory. It counts calls, remembers whether the workout it got was unparsed, and makes one
// FakeRequest per spec owned by the driver's parent. It can throw after handing over every
// request, to show the driver keeps requests made before the failure.
class FakeFactory : public IExportRequestsFactory
{
public:
    struct Spec
    {
        const char* name;
        FakeRequest::Plan plan;
    };

    void create(QVector<IExportRequest*>& requests, const Workout::WorkoutInfo& activity, const FitnessDeviceInfo&,
                const PreferenceData&, QObject* parent) override
    {
        ++calls;
        sawUnparsed = activity.isUnparsed();
        for (const Spec& spec : specs)
        {
            // The parent passed by the driver owns each request. The test keeps only QPointers to
            // them.
            auto* request = new FakeRequest(spec.name, spec.plan, parent);
            made.push_back(request);
            requests.append(request);
        }
        // The throw comes after all requests are in the vector, so the driver already holds them
        // when the exception reaches it.
        if (throwAfterMaking)
            throw std::runtime_error("factory broke");
    }

    std::vector<Spec> specs;
    bool throwAfterMaking = false;
    int calls = 0;
    bool sawUnparsed = false;
    // QPointer becomes null if the driver deletes a request, so tests never read a dangling
    // request.
    std::vector<QPointer<FakeRequest>> made;
};

// Every signal of the driver as one line, in order.
struct Recorder
{
    // Every connection uses context as its receiver. They all go away with the Recorder, so
    // replacing the recorder in a loop leaves no handler writing into a destroyed object.
    explicit Recorder(OutboundRequest& driver)
    {
        QObject::connect(&driver, &OutboundRequest::exportProgress, &context,
                         [this](const QString& name, const QString& text) { events << name + ": " + text; });
        QObject::connect(&driver, &OutboundRequest::startingExports, &context,
                         [this](const QString& names) { events << "startingExports(" + names + ")"; });
        QObject::connect(&driver, &OutboundRequest::exportFatal, &context, [this](const QString& name, const QString& text) {
            events << "exportFatal(" + name + ", " + text + ")";
        });
        // Only the error type is recorded, so tests match "demError(43)" whatever the message
        // says.
        QObject::connect(&driver, &OutboundRequest::demError, &context,
                         [this](int type, const QString&) { events << QStringLiteral("demError(%1)").arg(type); });
        QObject::connect(&driver, &OutboundRequest::anonymousUploadDone, &context,
                         [this](const QString&) { events << "anonymousUploadDone"; });
        QObject::connect(&driver, &OutboundRequest::anonymousUploadError, &context,
                         [this](const QString& text) { events << "anonymousUploadError(" + text + ")"; });
        QObject::connect(&driver, &OutboundRequest::exportError, &context,
                         [this](const QString& name, int type, const QString& text) {
                             events << QStringLiteral("exportError(%1, %2, %3)").arg(name).arg(type).arg(text);
                         });
        QObject::connect(&driver, &OutboundRequest::exportDone, &context, [this](const QString& name, const QString& text) {
            events << "exportDone(" + name + ", " + text + ")";
        });
        // Rows are rebuilt on each emission, so they hold only the latest results. allDone counts
        // emissions, so a second end would be visible.
        QObject::connect(&driver, &OutboundRequest::allExportsDone, &context,
                         [this](const OutboundRequest::Results& results) {
                             events << "allExportsDone";
                             ++allDone;
                             rows.clear();
                             for (const OutboundRequest::Result& r : results)
                                 rows.emplace_back(r.name.toStdString(), r.result.toStdString(), r.error);
                         });
    }

    // qWaitFor keeps processing events, which network replies and queued work need. It returns
    // false if no allExportsDone arrives within PATIENCE_MS.
    bool waitAllDone() { return QTest::qWaitFor([this] { return allDone > 0; }, PATIENCE_MS); }
    // Exact match on a whole event, while any looks for a substring anywhere in the list.
    int count(const QString& event) const { return events.count(event); }
    bool any(const QString& part) const
    {
        return std::any_of(events.begin(), events.end(), [&](const QString& e) { return e.contains(part); });
    }

    QObject context;
    QStringList events;
    int allDone = 0;
    std::vector<Row> rows;
};

// Each test gets two local HTTP servers standing in for the elevation service and the anonymous
// upload service, plus one driver built by driverFor.
class ExportDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With no proxy, requests reach the local servers directly.
        qnam.setProxy(QNetworkProxy::NoProxy);
        // A failed ASSERT in SetUp stops the test before any driver is built.
        ASSERT_TRUE(demServer.start()) << demServer.errorText().toStdString();
        ASSERT_TRUE(anonServer.start()) << anonServer.errorText().toStdString();
        // Default replies: an empty JSON array for elevation and a plain "stored" for the upload.
        // Individual cases override them.
        demServer.setDefaultReply(LocalHttpServer::Reply::json("[]"));
        anonServer.setDefaultReply(LocalHttpServer::Reply::ok("stored"));
        // Points both network steps at the local servers. A test that clears an address makes the
        // driver skip that step.
        values.demUrl = demServer.url(QStringLiteral("/dem"));
        values.anonymousUploadUrl = anonServer.url(QStringLiteral("/anon/"));
        values.appVersion = QStringLiteral("1.2.3");
        values.osVersion = QStringLiteral("Linux");
        // The silent-service case lowers this to 1 second so the network layer's inactivity
        // time-out ends the request quickly.
        values.networkTimeoutSecs = 10;
        device.setProductId("0x00000007");
        device.setSwVersion("1.0.0");
    }

    // The configuration is read when the driver is made: set values first.
    std::unique_ptr<OutboundRequest> driverFor(const QByteArray& bytes)
    {
        config = std::make_unique<ExporterConfig>(values);
        auto driver = std::make_unique<OutboundRequest>(&configService, config.get(), &network, &factory, bytes, NAME,
                                                        device);
        recorder = std::make_unique<Recorder>(*driver);
        return driver;
    }

    LocalHttpServer demServer;
    LocalHttpServer anonServer;
    QNetworkAccessManager qnam;
    QNetworkAccessManagerWrapper network{&qnam, nullptr};
    ConfigService configService{&network, nullptr};
    ExporterConfig::Values values;
    std::unique_ptr<ExporterConfig> config;
    // Device details handed to each driver and, through it, to the factory.
    FitnessDeviceInfo device{L"MUID0001"};
    // The factory outlives the loop iterations, so looped cases reset its calls and made lists
    // themselves.
    FakeFactory factory;
    // Default preferences switch nothing on. Each test sets only the flags it needs.
    PreferenceData preferences;
    std::unique_ptr<Recorder> recorder;
};
}

// With nothing enabled, everything runs inside startExport. The factory is still asked once, but
// makes no requests, and neither server is contacted.
TEST_F(ExportDriver, NothingEnabledEndsAtOnceWithTheElevationRowAlone)
{
    // Kept so the first expected event can name the exact byte count.
    const QByteArray bytes = outdoorRun();
    auto driver = driverFor(bytes);
    driver->startExport(preferences);

    EXPECT_EQ(recorder->events, (QStringList{
                                    QStringLiteral("Outbound: Start smoothing (%1 bytes)").arg(bytes.size()),
                                    "Outbound: Smoothing done (0 seconds, dummy smoother)",
                                    "Outbound: No AnonymousUpload",
                                    "Outbound: No need to run DEM => skip",
                                    "Outbound: DEM done",
                                    "startingExports()",
                                    "Outbound: All exporters finished",
                                    "allExportsDone",
                                }));
    // Even a skipped elevation step yields a DEM row with an empty result and no error, placed
    // last.
    EXPECT_EQ(recorder->rows, (std::vector<Row>{{"DEM", "", false}}));
    EXPECT_EQ(factory.calls, 1);
    EXPECT_TRUE(demServer.requests().isEmpty());
    EXPECT_TRUE(anonServer.requests().isEmpty());
}

// A step whose service has no address could only fail: it is skipped as if switched off, and a
// file export asks for nothing on the network.
TEST_F(ExportDriver, StepsWithoutAnAddressAreSkippedAndTheFilesGoOutAtOnce)
{
    // Both steps are wanted here but have no address. The expected events show each one reported
    // as skipped.
    values.demUrl.clear();
    values.anonymousUploadUrl.clear();
    preferences.sendAnonymousData = true;
    preferences.gpxEnabled = true;
    factory.specs = {{ExporterNames::GPX(), FakeRequest::Plan::DoneInside}};
    auto driver = driverFor(outdoorRun());
    driver->startExport(preferences);

    // Smoothing events before the skip are not checked; the comparison covers the list from this
    // event to the end.
    const int skipped = recorder->events.indexOf("Outbound: No AnonymousUpload");
    ASSERT_GE(skipped, 0) << recorder->events.join('\n').toStdString();
    // The announcement lists each request name followed by ':'.
    EXPECT_EQ(recorder->events.mid(skipped), (QStringList{
                                                 "Outbound: No AnonymousUpload",
                                                 "Outbound: No need to run DEM => skip",
                                                 "Outbound: DEM done",
                                                 "startingExports(GPX:)",
                                                 "Outbound: Starting exporter GPX",
                                                 "GPX: working",
                                                 "exportDone(GPX, GPX.file)",
                                                 "Outbound: All exporters finished",
                                                 "allExportsDone",
                                             }));
    EXPECT_EQ(recorder->rows, (std::vector<Row>{{"GPX", "GPX.file", false}, {"DEM", "", false}}));
    EXPECT_TRUE(demServer.requests().isEmpty());
    EXPECT_TRUE(anonServer.requests().isEmpty());
}

// When a parsed workout is required, a parse failure is fatal. The factory is never called and no
// workout is kept, but allExportsDone still arrives with the DEM row.
TEST_F(ExportDriver, GarbageThatMustParseIsFatalAndStartsNoRequest)
{
    values.requireParsedWorkout = true;
    preferences.gpxEnabled = true;
    auto driver = driverFor(GARBAGE);
    driver->startExport(preferences);

    // The upload is reported as skipped before the fatal error, and no elevation or smoothing-done
    // lines appear.
    EXPECT_EQ(recorder->events, (QStringList{
                                    "Outbound: Start smoothing (64 bytes)",
                                    "Outbound: No AnonymousUpload",
                                    "exportFatal(Outbound, Failed to parse workout)",
                                    "Outbound: All exporters finished",
                                    "allExportsDone",
                                }));
    EXPECT_EQ(recorder->rows, (std::vector<Row>{{"DEM", "", false}}));
    EXPECT_EQ(factory.calls, 0);
    EXPECT_EQ(driver->getSmoothedWorkout(), nullptr);
    EXPECT_TRUE(demServer.requests().isEmpty());
}

// When parsing is optional, the garbage becomes an unparsed workout that still reaches the factory
// and its requests.
TEST_F(ExportDriver, UnparsableFileIsExportedUnparsedWhenAllowed)
{
    values.requireParsedWorkout = false;
    preferences.gpxEnabled = true;
    factory.specs = {{ExporterNames::GPX(), FakeRequest::Plan::DoneInside}};
    auto driver = driverFor(GARBAGE);
    driver->startExport(preferences);

    EXPECT_EQ(recorder->events, (QStringList{
                                    "Outbound: Start smoothing (64 bytes)",
                                    "Outbound: Create unparsed workout",
                                    "Outbound: No AnonymousUpload",
                                    // The step runs for a file exporter; without GPS it ends at once.
                                    "Outbound: DEM Request starting (NO points)",
                                    "Outbound: DEM done",
                                    "startingExports(GPX:)",
                                    "Outbound: Starting exporter GPX",
                                    "GPX: working",
                                    "exportDone(GPX, GPX.file)",
                                    "Outbound: All exporters finished",
                                    "allExportsDone",
                                }));
    // Proves the workout given to the factory is the unparsed one.
    EXPECT_TRUE(factory.sawUnparsed);
    EXPECT_EQ(recorder->rows, (std::vector<Row>{{"GPX", "GPX.file", false}, {"DEM", "", false}}));
    EXPECT_TRUE(demServer.requests().isEmpty());
}

// The driver is expected to drop the stray byte, parse the repaired bytes with the normal
// smoother, and upload the repaired bytes, not the ones it was given.
TEST_F(ExportDriver, RepairedFileIsParsedAgainAndUploadedRepaired)
{
    const QByteArray clean = outdoorRun();
    const QByteArray damaged = QByteArray(1, '\x5A') + clean; // a stray byte before the header
    // The factory has no specs in this test, so enabling a web exporter adds no request rows; the
    // rows below hold only the DEM row.
    preferences.stravaEnabled = true;                         // a web exporter: smoothing, no elevation step
    preferences.sendAnonymousData = true;
    auto driver = driverFor(damaged);
    driver->startExport(preferences);
    // The anonymous upload goes over the network, so the end comes only after its reply.
    ASSERT_TRUE(recorder->waitAllDone());

    EXPECT_TRUE(recorder->any("normal smoother")) << recorder->events.join('\n').toStdString();
    EXPECT_FALSE(recorder->any("Create unparsed workout"));
    EXPECT_EQ(factory.calls, 1);
    EXPECT_FALSE(factory.sawUnparsed);
    ASSERT_EQ(anonServer.requests().size(), 1);
    // Equality with the clean scenario shows the uploaded bytes no longer contain the stray byte.
    EXPECT_EQ(anonServer.requests().first().body, clean);
    EXPECT_TRUE(anonServer.requests().first().path.contains("_00910003_"));
    EXPECT_EQ(recorder->count("anonymousUploadDone"), 1);
    EXPECT_EQ(recorder->rows, (std::vector<Row>{{"DEM", "", false}}));
    ASSERT_NE(driver->getSmoothedWorkout(), nullptr);
    EXPECT_TRUE(driver->getSmoothedWorkout()->hasGps(-1));
}

// Each case makes the elevation request fail. The test expects a single demError, no factory call,
// no announcement, one end, and a DEM row flagged as an error.
TEST_F(ExportDriver, FailedElevationStepRunsNoRequest)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Reply reply;
        int timeoutSecs;
    };
    const Case cases[] = {
        {"server error", LocalHttpServer::Reply::withStatus(500, "down"), 10},
        // The network layer's inactivity time-out ends a silent service.
        {"silent service", LocalHttpServer::Reply::silence(), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before driverFor, because the config is read when the driver is made.
        demServer.setDefaultReply(c.reply);
        values.networkTimeoutSecs = c.timeoutSecs;
        preferences.gpxEnabled = true;
        factory.specs = {{ExporterNames::GPX(), FakeRequest::Plan::DoneInside}};
        // The factory persists across cases, so its count is reset for each one.
        factory.calls = 0;
        auto driver = driverFor(outdoorRun());
        driver->startExport(preferences);
        ASSERT_TRUE(recorder->waitAllDone());
        // A short extra wait gives a duplicate end or late events time to show up before the
        // counts are checked.
        QTest::qWait(50);

        EXPECT_TRUE(recorder->events.contains("Outbound: DEM Request starting (has points)"));
        EXPECT_EQ(recorder->count("demError(43)"), 1);
        EXPECT_EQ(recorder->events.last(), QString("allExportsDone"));
        EXPECT_EQ(recorder->allDone, 1);
        EXPECT_EQ(factory.calls, 0);
        EXPECT_FALSE(recorder->any("startingExports"));
        EXPECT_EQ(recorder->rows, (std::vector<Row>{{"DEM", "", true}}));
    }
    // One request per case, so the failing step was sent once per driver and never retried.
    EXPECT_EQ(demServer.requests().size(), 2);
}

// All three requests report during their own doExport, and the elevation step is skipped with
// default preferences. The whole export therefore ends before startExport returns, without
// waiting.
TEST_F(ExportDriver, RequestsReportingInsideTheirStartEndTheExportOnce)
{
    factory.specs = {{ExporterNames::GPX(), FakeRequest::Plan::DoneInside},
                     {ExporterNames::KML(), FakeRequest::Plan::ErrorInside},
                     {ExporterNames::TCX(), FakeRequest::Plan::DoneInside}};
    auto driver = driverFor(outdoorRun());
    driver->startExport(preferences);

    // Everything happened inside the call.
    EXPECT_EQ(recorder->allDone, 1);
    EXPECT_EQ(recorder->events.last(), QString("allExportsDone"));
    // Each report but the last finds a later request still busy.
    EXPECT_EQ(recorder->count("Outbound: Still active exporters"), 2);
    EXPECT_EQ(recorder->count("Outbound: All exporters finished"), 1);

    // Rows come in the order in which the requests were announced, the elevation row last.
    const int announced = recorder->events.indexOf(QRegularExpression("^startingExports\\(.*"));
    ASSERT_GE(announced, 0);
    // mid(16) strips "startingExports(" and chopped(1) strips ")". SkipEmptyParts drops the empty
    // piece after the last ':', so "startingExports(GPX:KML:TCX:)" gives GPX, KML, TCX.
    QStringList order = recorder->events[announced].mid(16).chopped(1).split(':', Qt::SkipEmptyParts);
    ASSERT_EQ(order.size(), 3);
    ASSERT_EQ(recorder->rows.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::get<0>(recorder->rows[static_cast<std::size_t>(i)]), order[i].toStdString());
    EXPECT_EQ(recorder->rows.back(), Row("DEM", "", false));

    // The announcement order is not fixed by the test, so the request rows are sorted by name
    // before their contents are compared.
    std::vector<Row> requestRows(recorder->rows.begin(), recorder->rows.end() - 1);
    std::sort(requestRows.begin(), requestRows.end());
    EXPECT_EQ(requestRows, (std::vector<Row>{{"GPX", "GPX.file", false},
                                             {"KML", "KML failed", true},
                                             {"TCX", "TCX.file", false}}));
    EXPECT_TRUE(recorder->events.contains("exportError(KML, 48, KML failed)"));
    EXPECT_TRUE(recorder->events.contains("KML: working"));
}

// The request reports during the start, but the upload reply is still outstanding. allExportsDone
// must wait for the upload.
TEST_F(ExportDriver, PendingAnonymousUploadHoldsBackTheEnd)
{
    preferences.sendAnonymousData = true;
    factory.specs = {{ExporterNames::GPX(), FakeRequest::Plan::DoneInside}};
    auto driver = driverFor(outdoorRun());
    driver->startExport(preferences);

    // The request has reported, the upload has not.
    EXPECT_TRUE(recorder->events.contains("exportDone(GPX, GPX.file)"));
    EXPECT_EQ(recorder->allDone, 0);

    ASSERT_TRUE(recorder->waitAllDone());
    // An extra wait lets a second end show up if the driver emitted one.
    QTest::qWait(100);
    EXPECT_EQ(recorder->allDone, 1);
    EXPECT_EQ(recorder->events.last(), QString("allExportsDone"));
    EXPECT_LT(recorder->events.indexOf("anonymousUploadDone"), recorder->events.indexOf("allExportsDone"));
    EXPECT_EQ(recorder->rows, (std::vector<Row>{{"GPX", "GPX.file", false}, {"DEM", "", false}}));
    EXPECT_EQ(anonServer.requests().size(), 1);
}

// The second request reports an error and then a success during the start, while the first stays
// busy. So the last event is the still-active notice, and the export ends only when the first
// request reports.
TEST_F(ExportDriver, RequestStillWorkingHoldsBackTheEndUntilItReports)
{
    factory.specs = {{ExporterNames::RunKeeper(), FakeRequest::Plan::Later},
                     {ExporterNames::Strava(), FakeRequest::Plan::ErrorThenDoneInside}};
    auto driver = driverFor(outdoorRun());
    driver->startExport(preferences);
    EXPECT_EQ(recorder->allDone, 0);
    EXPECT_EQ(recorder->events.last(), QString("Outbound: Still active exporters"));

    ASSERT_EQ(factory.made.size(), 2u);
    // The export completes at once here, because the report travels through direct connections in
    // this thread.
    factory.made[0]->finish(QStringLiteral("https://example.invalid/a/1"));
    EXPECT_EQ(recorder->allDone, 1);
    ASSERT_EQ(recorder->rows.size(), 3u);
    std::vector<Row> requestRows(recorder->rows.begin(), recorder->rows.end() - 1);
    std::sort(requestRows.begin(), requestRows.end());
    EXPECT_EQ(requestRows, (std::vector<Row>{{"RunKeeper", "https://example.invalid/a/1", false},
                                             // An error and then a success: the flag stays, the text is the later one.
                                             {"Strava", "Strava.link", true}}));
    EXPECT_EQ(recorder->rows.back(), Row("DEM", "", false));
    // Late words change nothing after the end.
    factory.made[0]->finish(QStringLiteral("again"));
    EXPECT_EQ(recorder->allDone, 1);
    EXPECT_FALSE(recorder->events.contains("exportDone(RunKeeper, again)"));
}

// A second startExport on the same driver is expected to report only the skipped upload and the
// finished elevation step. It must not call the factory, restart the request, end again or replace
// the workout.
TEST_F(ExportDriver, SecondStartRunsNothingTwice)
{
    struct Case
    {
        const char* name;
        bool fileExporter; // switches the elevation step on
    };
    // With the step on or off, the treadmill run never needs the network, so each first start
    // finishes inside the call.
    for (const Case& c : {Case{"elevation step on", true}, Case{"elevation step off", false}})
    {
        SCOPED_TRACE(c.name);
        preferences.gpxEnabled = c.fileExporter;
        factory.specs = {{ExporterNames::GPX(), FakeRequest::Plan::DoneInside}};
        factory.calls = 0;
        // Clearing the list makes index 0 this case's request.
        factory.made.clear();
        auto driver = driverFor(treadmillRun());
        driver->startExport(preferences);
        ASSERT_EQ(recorder->allDone, 1);
        Workout::WorkoutInfo* activity = driver->getSmoothedWorkout();

        recorder->events.clear();
        driver->startExport(preferences);
        EXPECT_EQ(recorder->events, (QStringList{"Outbound: No AnonymousUpload", "Outbound: DEM Request already done"}));
        EXPECT_EQ(factory.calls, 1);
        ASSERT_EQ(factory.made.size(), 1u);
        EXPECT_EQ(factory.made[0]->started, 1);
        EXPECT_EQ(recorder->allDone, 1);
        EXPECT_EQ(driver->getSmoothedWorkout(), activity);
    }
}

// An exception from a request, or from the factory after it has made its requests, must not escape
// startExport. The export still ends once, with a row for every request and the DEM row.
TEST_F(ExportDriver, ThrowingFactoryOrRequestDoesNotStopTheExport)
{
    struct Case
    {
        const char* name;
        bool factoryThrows;
        FakeRequest::Plan gpxPlan;
        std::vector<Row> rows;
        const char* progress;
    };
    // In the factory case both requests were made before the throw, so both still run and report
    // success.
    const Case cases[] = {
        {"request throws", false, FakeRequest::Plan::Throws,
         {{"GPX", "Exporter failed: disk on fire", true}, {"KML", "KML.file", false}}, "GPX: Exporter failed: disk on fire"},
        {"factory throws after making two", true, FakeRequest::Plan::DoneInside,
         {{"GPX", "GPX.file", false}, {"KML", "KML.file", false}}, "Outbound: Failed to create exporters: factory broke"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        factory.specs = {{ExporterNames::GPX(), c.gpxPlan}, {ExporterNames::KML(), FakeRequest::Plan::DoneInside}};
        factory.throwAfterMaking = c.factoryThrows;
        auto driver = driverFor(outdoorRun());
        EXPECT_NO_THROW(driver->startExport(preferences));
        EXPECT_EQ(recorder->allDone, 1);
        EXPECT_TRUE(recorder->events.contains(c.progress)) << recorder->events.join('\n').toStdString();
        // Two request rows and the DEM row last.
        ASSERT_EQ(recorder->rows.size(), 3u);
        std::vector<Row> requestRows(recorder->rows.begin(), recorder->rows.end() - 1);
        std::sort(requestRows.begin(), requestRows.end());
        EXPECT_EQ(requestRows, c.rows);
    }
}

// A driver made by the factory gets the owner as its parent. Its results reach a queued receiver
// only once the event loop runs.
TEST_F(ExportDriver, FactoryMadeDriverDeliversResultsQueued)
{
    config = std::make_unique<ExporterConfig>(values);
    OutboundRequestFactory drivers(&configService, config.get(), &network, &factory);
    QObject owner;
    // The owner deletes the driver at the end of the test, so there is no delete here.
    OutboundRequest* driver = drivers.create(outdoorRun(), NAME, device, &owner);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->parent(), &owner);
    // A queued connection can carry only registered types, so the Results type must be known by
    // its name.
    EXPECT_NE(QMetaType::type("OutboundRequest::Results"), int(QMetaType::UnknownType));

    // A queued connection only carries registered types.
    QObject receiver;
    std::vector<Row> delivered;
    QObject::connect(
        driver, &OutboundRequest::allExportsDone, &receiver,
        [&](const OutboundRequest::Results& results) {
            for (const OutboundRequest::Result& r : results)
                delivered.emplace_back(r.name.toStdString(), r.result.toStdString(), r.error);
        },
        Qt::QueuedConnection);
    driver->startExport(preferences);
    // Nothing is enabled, so the driver ends inside startExport. The queued call waits until
    // events are processed.
    EXPECT_TRUE(delivered.empty());
    // qWaitFor processes events, which delivers the queued results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, PATIENCE_MS));
    EXPECT_EQ(delivered, (std::vector<Row>{{"DEM", "", false}}));
}
