// Bad servers against both web roads: an export over the core road (RunKeeper) and one over
// the OAuth road (the maker's service) each end in their request's error, well within the
// bounded wait, and take no more of a huge body than the cap. Short limits keep it quick. With
// the network layers at their defaults, a drip ends at the configured network time-out. A long
// page for an answer reaches the error text cut short.
#include "WebExportHarness.h"

#include "Outbound/Web/ExportRequestRunKeeper.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "Outbound/OAuth/KQOAuthManagerFactory.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/TransferLimits.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using namespace WebExportTest;
using Reply = LocalHttpServer::Reply;

const int WINDOW_MS = 600;
const int DEADLINE_MS = 2000;
const qint64 MAX_BODY = 256 * 1024;
// What the sockets between the server and the client may hold beyond what the client took.
const qint64 SOCKET_SLACK = 32 * 1024 * 1024;

TransferLimits shortLimits()
{
    TransferLimits limits;
    limits.deadlineMs = DEADLINE_MS;
    limits.maxBodyBytes = MAX_BODY;
    return limits;
}

QByteArray jsonOf(int bytes)
{
    QByteArray body = "{\"padding\":\"";
    body += QByteArray(bytes, 'p');
    return body + "\"}";
}

struct Hostile
{
    const char* name;
    Reply reply;
    // In the error text of both roads; the road adds its own code (time-out or not).
    QString text;
    bool timedOut;
};

struct Outcome
{
    std::vector<int> errorTypes;
    std::vector<QString> errorTexts;
    std::vector<QString> done;
};

class HostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        QSettings keys(folder.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
        keys.setValue(QStringLiteral("OAuthConsumers/Stridely/ConsumerKey"), QStringLiteral("consumer"));
        keys.setValue(QStringLiteral("OAuthConsumers/Stridely/ConsumerSecret"), QStringLiteral("consumer-secret"));
        keys.sync();
        KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(keys));

        ExporterConfig::Values values;
        values.runKeeperUrl = server.url(QStringLiteral("/rk/"));
        values.stridelyOrMMFUrl = server.url(QStringLiteral("/api/"));
        values.stridelyTimeoutSecs = 0;  // no timer of the exporter's own: the limits must end it
        values.networkTimeoutSecs = 0;  // the network layers' windows, short below
        config.setValues(values);
        preferences.runKeeperEnabled = true;
        preferences.runKeeperToken = QStringLiteral("runkeeper-token");
        preferences.stridelyToken = QStringLiteral("stridely-token");
        preferences.stridelyTokenSecret = QStringLiteral("stridely-token-secret");

        // The core road: the network access's own limits and window.
        network.inner().setTransferTimeout(WINDOW_MS);
        network.inner().setTransferLimits(shortLimits());
        // The OAuth road: the configuration service's, put into every prepared request.
        configService.setRequestTimeoutSecs(1);
        configService.setTransferLimits(shortLimits());
        factory.setProxy(QNetworkProxy::NoProxy);

        ActivityTest::ActivityScenario run;
        run.start(ActivityTest::RUNNING).move(120).end();
        activity.parse(run.bytes());
    }

    void TearDown() override { KeysAndTokens::setConsumerKeys(nullptr); }

public:
    Outcome coreRoad()
    {
        return exportWith(std::make_unique<ExportRequestRunKeeper>(preferences, activity.info(), &config, &network));
    }

    Outcome oauthRoad()
    {
        IOAuthManager* oauth = factory.create("Stridely");
        auto request = std::make_unique<ExportRequestStridely>(preferences, activity.info(), &config, oauth);
        oauth->setParent(request.get());
        return exportWith(std::move(request));
    }

protected:
    template <class Request>
    Outcome exportWith(std::unique_ptr<Request> request)
    {
        Outcome outcome;
        QObject::connect(request.get(), &IExportRequest::exportError, [&outcome](int type, const QString& text) {
            outcome.errorTypes.push_back(type);
            outcome.errorTexts.push_back(text);
        });
        QObject::connect(request.get(), &IExportRequest::exportDone,
                         [&outcome](const QString& text) { outcome.done.push_back(text); });
        request->doExport();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !outcome.errorTypes.empty() || !outcome.done.empty(); }, PATIENCE_MS))
            << "the export never ended";
        QTest::qWait(100);
        return outcome;
    }

    QTemporaryDir folder;
    LocalHttpServer server;
    TrackingNetwork network;
    ConfigService configService;
    KQOAuthManagerFactory factory{&configService};
    ExporterConfig config;
    PreferenceData preferences;
    ActivityTest::ParsedActivity activity;
};
}

TEST_F(HostileServer, EveryRoadEndsInTheRequestsErrorWithinItsLimits)
{
    const Hostile cases[] = {
        {"drip", Reply::drip(jsonOf(4000), 40, 1), QStringLiteral("Transfer below 1024 bytes/s"), true},
        {"steady but endless", Reply::drip(jsonOf(200 * 1024), 40, 200),
         QStringLiteral("No complete reply within 2000 ms"), true},
        {"huge body", Reply::hugeBody(false), QStringLiteral("Reply body exceeds 262144 bytes"), false},
        {"huge body announced", Reply::hugeBody(true),
         QStringLiteral("Reply body of 1073741824 bytes exceeds 262144 bytes"), false},
        {"close mid-body", Reply::closeMidBody(jsonOf(20000)), QString(), false},
        {"wrong Content-Length", Reply::wrongLength(jsonOf(2000)), QString(), false},
    };
    const struct
    {
        const char* name;
        std::function<Outcome(HostileServer&)> run;
        QString timeoutCode;
        QString otherCode;
    } roads[] = {
        {"core road", [](HostileServer& t) { return t.coreRoad(); }, QStringLiteral("Network error 4 "),
         QStringLiteral("Network error ")},
        {"OAuth road", [](HostileServer& t) { return t.oauthRoad(); }, QStringLiteral("OAUTH Error 5 "),
         QStringLiteral("OAUTH Error 1 ")},
    };
    for (const auto& road : roads)
    {
        for (const Hostile& c : cases)
        {
            SCOPED_TRACE(std::string(road.name) + ": " + c.name);
            server.enqueue(c.reply);
            const qint64 sentBefore = server.hostileBytesSent();

            const Outcome outcome = road.run(*this);

            EXPECT_TRUE(outcome.done.empty());
            ASSERT_EQ(outcome.errorTexts.size(), 1u);
            const QString& text = outcome.errorTexts.front();
            EXPECT_TRUE(text.contains(c.timedOut ? road.timeoutCode : road.otherCode)) << text.toStdString();
            EXPECT_TRUE(c.text.isEmpty() || text.contains(c.text)) << text.toStdString();
            // Every hostile sender stops once the client has gone; a huge body only got so far.
            EXPECT_TRUE(server.waitForHostileReplies(PATIENCE_MS));
            EXPECT_LT(server.hostileBytesSent() - sentBefore, MAX_BODY + SOCKET_SLACK);
        }
    }
}

TEST_F(HostileServer, ADripEndsAtTheConfiguredNetworkTimeOutNotTheNetworkLayersDefault)
{
    // Every layer at its default (minutes of inactivity, the 30-minute deadline): within the
    // bounded wait only the configured time-out can end a server that drips a byte a second.
    network.inner().setTransferTimeout(0);
    network.inner().setTransferLimits(TransferLimits());
    configService.setRequestTimeoutSecs(0);
    configService.setTransferLimits(TransferLimits());
    ExporterConfig::Values values = config.getValues();
    values.networkTimeoutSecs = 1;
    config.setValues(values);

    const struct
    {
        const char* name;
        std::function<Outcome(HostileServer&)> run;
        QString timeoutCode;
    } roads[] = {
        {"core road", [](HostileServer& t) { return t.coreRoad(); }, QStringLiteral("Network error 4 ")},
        {"OAuth road", [](HostileServer& t) { return t.oauthRoad(); }, QStringLiteral("OAUTH Error 5 ")},
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.name);
        server.enqueue(Reply::drip(jsonOf(600), 1000, 1));

        const Outcome outcome = road.run(*this);

        EXPECT_TRUE(outcome.done.empty());
        ASSERT_EQ(outcome.errorTexts.size(), 1u);
        EXPECT_TRUE(outcome.errorTexts.front().contains(road.timeoutCode)) << outcome.errorTexts.front().toStdString();
        EXPECT_TRUE(server.waitForHostileReplies(PATIENCE_MS));
    }
}

// A page far longer than a log line should be, though under the body cap: the error text, which
// the export queue logs, gets its start and how much was left out.
TEST_F(HostileServer, APageForAnAnswerReachesTheErrorTextCutShort)
{
    const QByteArray page = "<html>" + QByteArray(200 * 1024, 'x');
    // The text each road's exporter puts before the body.
    const QPair<Outcome (HostileServer::*)(), QString> roads[] = {
        {&HostileServer::coreRoad, QStringLiteral("Profile URL not found: <html>xx")},
        {&HostileServer::oauthRoad, QStringLiteral("onWorkoutCreated Failed to parse reply=<html>xx")},
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.second.toStdString());
        server.enqueue(Reply::ok(page, "text/html"));

        const Outcome outcome = (this->*road.first)();

        ASSERT_EQ(outcome.errorTexts.size(), 1u);
        const QString& text = outcome.errorTexts.front();
        EXPECT_TRUE(text.startsWith(road.second)) << text.left(200).toStdString();
        EXPECT_TRUE(
            text.endsWith(QStringLiteral("(%1 more bytes not logged)").arg(page.size() - Logger::EXCERPT_BYTES)))
            << text.right(200).toStdString();
    }
}
