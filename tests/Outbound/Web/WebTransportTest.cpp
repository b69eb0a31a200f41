// What every web exporter that sends over the network owes its user whatever the service: a
// redirect is not followed (the token stays with the service), a certificate that is not trusted
// stops the request before any byte is sent, reported as the exporter's TLS error and then its
// reply error, and plain http goes to this computer only: another computer's plain http address is
// never connected to, reported as the reply error. The OAuth exporters send through the OAuth
// layer, whose tests check the same.

#include "WebExportHarness.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Web/ExportRequestJawbone.h"
#include "Outbound/Web/ExportRequestMyFitnessPal.h"
#include "Outbound/Web/ExportRequestNikePlus.h"
#include "Outbound/Web/ExportRequestRunKeeper.h"
#include "Outbound/Web/ExportRequestStrava.h"
#include "Outbound/Web/ExportRequestTaiwanStridely.h"
#include "support/OutsideProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using namespace WebExportTest;
using Reply = LocalHttpServer::Reply;

using Make = std::function<std::unique_ptr<IExportRequest>(const PreferenceData&, const Workout::WorkoutInfo&,
                                                           const IExporterConfig*, INetworkAccessManager*)>;

// Wraps one exporter's constructor in the common Make signature, passing the test's preferences,
// workout, configuration and network, and nullptr as the fifth argument. This lets one table hold
// every exporter.
template <class Request>
Make make()
{
    return [](const PreferenceData& p, const Workout::WorkoutInfo& a, const IExporterConfig* c,
              INetworkAccessManager* n) { return std::unique_ptr<IExportRequest>(new Request(p, a, c, n, nullptr)); };
}

// One exporter under test. The two member pointers let a single fixture write any exporter's
// address and token without knowing the exporter's field names.
struct Service
{
    const char* name;
    // exportTo writes the target address through this pointer into a fresh set of configuration
    // values.
    QString ExporterConfig::Values::*url;
    // SetUp stores "secret-token" here so that the tests can check the token never appears in an
    // error text.
    QString PreferenceData::*token;
    Make request;
    // The type of the service's reply error.
    int replyError;
    // The reports of an untrusted certificate, in order: TLS error, reply error, and what the
    // request makes of the empty reply.
    std::vector<int> tlsErrors;
    // The last event then, where the request reports more than errors.
    const char* lastEvent = nullptr;
};

// Used by gtest to print the parameter in failure messages, so a failure names the service.
void PrintTo(const Service& service, std::ostream* out) { *out << service.name; }

// Strava alone expects a third error after the TLS and reply errors. NikePlus alone also checks
// its last event, a progress text.
const Service services[] = {
    {"Jawbone",
     &ExporterConfig::Values::jawboneUrl,
     &PreferenceData::jawboneToken,
     make<ExportRequestJawbone>(),
     ExportErrorType::JawboneReply,
     {ExportErrorType::JawboneSsl, ExportErrorType::JawboneReply}},
    {"MyFitnessPal",
     &ExporterConfig::Values::myFitnessPalUrl,
     &PreferenceData::myFitnessPalToken,
     make<ExportRequestMyFitnessPal>(),
     ExportErrorType::MyFitnessPalReply,
     {ExportErrorType::MyFitnessPalSsl, ExportErrorType::MyFitnessPalReply}},
    {"NikePlus",
     &ExporterConfig::Values::nikePlusUrl,
     &PreferenceData::nikePlusToken,
     make<ExportRequestNikePlus>(),
     ExportErrorType::NikePlusReply,
     {ExportErrorType::NikePlusSsl, ExportErrorType::NikePlusReply},
     "progress:Error response = "},
    {"RunKeeper",
     &ExporterConfig::Values::runKeeperUrl,
     &PreferenceData::runKeeperToken,
     make<ExportRequestRunKeeper>(),
     ExportErrorType::RunKeeperReply,
     {ExportErrorType::RunKeeperSsl, ExportErrorType::RunKeeperReply}},
    {"Strava",
     &ExporterConfig::Values::stravaUrl,
     &PreferenceData::stravaToken,
     make<ExportRequestStrava>(),
     ExportErrorType::StravaReply,
     {ExportErrorType::StravaSsl, ExportErrorType::StravaReply, ExportErrorType::StravaInvalidReply}},
    {"TaiwanStridely",
     &ExporterConfig::Values::taiwanStridelyUrl,
     &PreferenceData::taiwanStridelyToken,
     make<ExportRequestTaiwanStridely>(),
     ExportErrorType::TaiwanStridelyReply,
     {ExportErrorType::TaiwanStridelySsl, ExportErrorType::TaiwanStridelyReply}},
};

class WebTransportTest : public ::testing::TestWithParam<Service>
{
protected:
    // A failed server start stops the test before any export. The running-workout bytes are parsed
    // afresh by each export.
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        preferences.*GetParam().token = QStringLiteral("secret-token");
        bytes = sportBytes(ActivityTest::RUNNING, 60);
    }

    void exportTo(const LocalHttpServer& target) { exportTo(target.url(QStringLiteral("/service/"))); }

    // Fresh Values on each call leave every other exporter's address at its default. The recorder
    // is attached before doExport, so signals raised during the call are recorded too.
    void exportTo(const QString& url)
    {
        ExporterConfig::Values values;
        values.*GetParam().url = url;
        config.setValues(values);
        request = GetParam().request(preferences, activity.parse(bytes), &config, &network);
        recorder.attach(*request);
        request->doExport();
    }

    LocalHttpServer server;
    ExporterConfig config;
    TrackingNetwork network;
    PreferenceData preferences;
    std::vector<unsigned char> bytes;
    ActivityTest::ParsedActivity activity;
    Recorder recorder;
    // Declared last so that it is destroyed first, before the network, whose destructor waits for
    // the replies the request leaves behind.
    std::unique_ptr<IExportRequest> request;
};

TEST_P(WebTransportTest, ARedirectIsNotFollowedSoTheTokenStaysWithTheService)
{
    LocalHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start()) << elsewhere.errorText().toStdString();
    // The first request gets a 307 redirect pointing at a second local server; success is that the
    // second server records nothing.
    server.enqueue(Reply::redirect(307, elsewhere.url(QStringLiteral("/steal")).toUtf8()));

    exportTo(server);
    ASSERT_TRUE(recorder.waitForEvents(1));
    // Waiting for one event is not enough on its own; settle gives a late done or follow-up
    // request time to show up before the checks.
    recorder.settle();

    EXPECT_FALSE(recorder.errorTypes.empty()) << "a redirect is no success";
    EXPECT_TRUE(recorder.done.empty());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // Exactly one request shows that the redirect was not retried on the same server either.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

TEST_P(WebTransportTest, AnUntrustedCertificateStopsTheRequestBeforeAnyByteIsSent)
{
    // A server speaking TLS. The exporter must report SSL errors and the server must record no
    // request, so the token never left.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();

    exportTo(tls);
    // Two events, because every tlsErrors list holds at least two entries.
    ASSERT_TRUE(recorder.waitForEvents(2));
    recorder.settle();

    // The whole ordered list is compared, so an extra, missing or reordered error fails, for
    // example Strava's three.
    ASSERT_EQ(GetParam().tlsErrors, recorder.errorTypes);
    EXPECT_TRUE(recorder.errorTexts[0].startsWith("SSL errors:")) << recorder.errorTexts[0].toStdString();
    for (const QString& text : recorder.errorTexts)
        EXPECT_FALSE(text.contains("secret-token")) << text.toStdString();
    if (GetParam().lastEvent != nullptr)
    {
        EXPECT_EQ(GetParam().lastEvent, recorder.events.back());
    }
    EXPECT_TRUE(recorder.done.empty());
    EXPECT_TRUE(tls.requests().isEmpty());
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

TEST_P(WebTransportTest, PlainHttpGoesToThisComputerOnly)
{
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    // The local server's port, so that the loopback case reaches it.
    const QString port = QString::number(QUrl(server.url()).port());
    const struct
    {
        QString url;
        // true where the exporter must refuse the address without asking the network.
        bool refused;
    } cases[] = {{QStringLiteral("http://192.0.2.1/service/"), true},
                 {QStringLiteral("http://127.0.0.1:%1/service/").arg(port), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url.toStdString());
        // A new recorder, and counts taken per case, so each case checks only its own events and
        // requests.
        recorder = Recorder();
        const int replies = network.replyCount();
        const int received = server.requests().size();

        exportTo(c.url);
        ASSERT_TRUE(recorder.waitForEvents(1));
        recorder.settle();

        EXPECT_TRUE(recorder.done.empty());
        EXPECT_TRUE(outside.requests().isEmpty());
        if (c.refused)
        {
            // Not even asked of the network.
            EXPECT_EQ(network.replyCount(), replies);
            // The local server also gained no request, so nothing went out in any form.
            EXPECT_EQ(server.requests().size(), received);
            ASSERT_FALSE(recorder.errorTypes.empty());
            EXPECT_EQ(recorder.errorTypes.front(), GetParam().replyError);
            EXPECT_TRUE(recorder.errorTexts.front().contains("Refused")) << recorder.errorTexts.front().toStdString();
            for (const QString& text : recorder.errorTexts)
                EXPECT_FALSE(text.contains("secret-token")) << text.toStdString();
        }
        else
        {
            EXPECT_EQ(server.requests().size(), received + 1);
        }
        // Releases the request before the next case, so its signals cannot reach the recorder the
        // next case reuses.
        request.reset();
    }
    EXPECT_TRUE(network.allRepliesReleased(PATIENCE_MS));
}

// Names each instance after the service, for example
// Exporters/WebTransportTest.PlainHttpGoesToThisComputerOnly/Strava.
INSTANTIATE_TEST_SUITE_P(Exporters, WebTransportTest, ::testing::ValuesIn(services),
                         [](const ::testing::TestParamInfo<Service>& info) { return std::string(info.param.name); });
}
