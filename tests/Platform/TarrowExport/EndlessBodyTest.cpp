// A server that answers with an endless body and no length, written from a thread of its own
// as fast as the connection takes it: the configuration fetch (at its own 4 MiB cap), a download
// saved to a file, a partner export over each web road and the upload to the activity service
// (at a small cap in their transfer limits) each end in their request's error, and the server
// got no further than the cap allows.
#include "UploadTestSupport.h"

#include "Outbound/OAuth/KQOAuthManagerFactory.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/OAuth/OAuthConsumerKeys.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Web/ExportRequestRunKeeper.h"
#include "Outbound/Web/ExportRequestStridely.h"
#include "TarrowCore/DownloadAndSaverRequest.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "TarrowCore/TransferLimits.h"
#include "TarrowCore/TransferWatch.h"
#include "TarrowExport/UploadErrorType.h"
#include "TarrowExport/UploadExchange.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QSettings>
#include <QThread>

#include <functional>

using namespace UploadTest;

namespace
{
// Small, so that the roads without a cap of their own are quick to fill.
const qint64 SMALL_CAP = 1024 * 1024;
// The test's thread is held this long once the body flows, as a busy window holds the program's:
// a client whose network thread reads without bound has meanwhile taken far past any cap.
const int HOLD_MS = 300;

struct Ending
{
    bool ended = false;
    bool failed = false;
    QString text;
};

class EndlessBody : public UploadFixture
{
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        server.setDefaultReply(LocalHttpServer::Reply::hugeBody(false));
        TransferLimits small;
        small.maxBodyBytes = SMALL_CAP;
        configService.setTransferLimits(small);
        network.setTransferLimits(small);
        factory.setProxy(QNetworkProxy::NoProxy);

        keys = std::make_unique<QSettings>(home.filePath(QStringLiteral("keys.ini")), QSettings::IniFormat);
        keys->setValue(QStringLiteral("OAuthConsumers/Stridely/ConsumerKey"), QStringLiteral("consumer"));
        keys->setValue(QStringLiteral("OAuthConsumers/Stridely/ConsumerSecret"), QStringLiteral("consumer-secret"));
        keys->sync();
        KeysAndTokens::setConsumerKeys(std::make_shared<SettingsOAuthConsumerKeys>(*keys));

        ExporterConfig::Values values;
        values.runKeeperUrl = server.url(QStringLiteral("/rk/"));
        values.stridelyOrMMFUrl = server.url(QStringLiteral("/api/"));
        exporterConfig.setValues(values);
        preferences.runKeeperEnabled = true;
        preferences.runKeeperToken = QStringLiteral("runkeeper-token");
        preferences.stridelyTokenSecret = QStringLiteral("stridely-token-secret");

        ActivityTest::ActivityScenario run;
        run.start(ActivityTest::RUNNING).move(120).end();
        activity.parse(run.bytes());
    }

    void TearDown() override
    {
        KeysAndTokens::setConsumerKeys(nullptr);
        UploadFixture::TearDown();
    }

    static Ending wait(const Ending& aEnding)
    {
        EXPECT_TRUE(QTest::qWaitFor([&aEnding] { return aEnding.ended; }, PATIENCE_MS)) << "the request never ended";
        return aEnding;
    }

public:
    Ending configurationFetch()
    {
        // A service of its own: the document's cap is the only one in force.
        ConfigService fetcher;
        Ending ending;
        QObject::connect(&fetcher, &ConfigService::uploadError,
                         [&ending](const QString& aText) { ending.text = aText; });
        QObject::connect(&fetcher, &ConfigService::configServiceReply, [&ending](bool aOk) {
            ending.failed = !aOk;
            ending.ended = true;
        });
        fetcher.getConfiguration(server.url(QStringLiteral("/config")));
        return wait(ending);
    }

    Ending downloadToFile()
    {
        const QString file = home.filePath(QStringLiteral("download.bin"));
        DownloadAndSaverRequest download(&configService, {{server.url(QStringLiteral("/file")), file}});
        Ending ending;
        QObject::connect(&download, &DownloadAndSaverRequest::saveDone,
                         [&ending](const DownloadAndSaverRequest::Results& aResults) {
                             ending.failed = aResults.size() != 1 || !aResults.first().ok;
                             ending.text = aResults.value(0).error;
                             ending.ended = true;
                         });
        wait(ending);
        EXPECT_FALSE(QFileInfo::exists(file));
        return ending;
    }

    Ending exportOver(IExportRequest& aRequest)
    {
        Ending ending;
        QObject::connect(&aRequest, &IExportRequest::exportError, [&ending](int, const QString& aText) {
            ending.failed = true;
            ending.text = aText;
            ending.ended = true;
        });
        QObject::connect(&aRequest, &IExportRequest::exportDone, [&ending](const QString&) { ending.ended = true; });
        aRequest.doExport();
        return wait(ending);
    }

    Ending partnerExportCoreRoad()
    {
        ExportRequestRunKeeper request(preferences, activity.info(), &exporterConfig, &network);
        return exportOver(request);
    }

    Ending partnerExportOAuthRoad()
    {
        IOAuthManager* oauth = factory.create("Stridely");
        ExportRequestStridely request(preferences, activity.info(), &exporterConfig, oauth);
        oauth->setParent(&request);
        return exportOver(request);
    }

    Ending activityUpload()
    {
        UploadTunables::Values tunables;
        tunables.timeoutSecs = 10;
        tunables.retryCount = 0;
        UploadExchange exchange(&configService, tunables);
        Ending ending;
        QObject::connect(&exchange, &UploadExchange::finished, [&ending](const UploadExchange::Outcome& aOutcome) {
            ending.failed = aOutcome.error == UploadErrorType::Reply;
            ending.text = aOutcome.text;
            ending.ended = true;
        });
        exchange.start(MUID, device, TOKEN, {{QStringLiteral("0x00910001"), QByteArray("activity")}});
        return wait(ending);
    }

protected:
    QNetworkAccessManagerWrapper network;
    KQOAuthManagerFactory factory{&configService};
    std::unique_ptr<QSettings> keys;
    ExporterConfig exporterConfig;
    ActivityTest::ParsedActivity activity;
};
}

TEST_F(EndlessBody, EveryRoadStopsAtItsCapWithTheRequestsError)
{
    const struct
    {
        const char* name;
        std::function<Ending(EndlessBody&)> run;
        qint64 cap;
    } roads[] = {
        {"configuration fetch", &EndlessBody::configurationFetch, 4 * 1024 * 1024},
        {"download saved to a file", &EndlessBody::downloadToFile, SMALL_CAP},
        {"partner export, core road", &EndlessBody::partnerExportCoreRoad, SMALL_CAP},
        {"partner export, OAuth road", &EndlessBody::partnerExportOAuthRoad, SMALL_CAP},
        {"upload to the activity service", &EndlessBody::activityUpload, SMALL_CAP},
    };
    const qint64 slack = LocalHttpServer::hugeBodySlack();
    QObject::connect(&server, &LocalHttpServer::hugeBodyStarted, [] { QThread::msleep(HOLD_MS); });
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.name);
        const qint64 sentBefore = server.hostileBytesSent();

        const Ending ending = road.run(*this);

        EXPECT_TRUE(ending.failed);
        EXPECT_TRUE(ending.text.contains(QStringLiteral("Reply body exceeds %1 bytes").arg(road.cap)))
            << ending.text.toStdString();
        // The client closed the connection, so the sender stopped; what it got out is the cap,
        // the read buffer that the client drains and what the sockets between may hold.
        EXPECT_TRUE(server.waitForHostileReplies(PATIENCE_MS));
        const qint64 sent = server.hostileBytesSent() - sentBefore;
        EXPECT_GT(sent, road.cap);
        EXPECT_LE(sent, road.cap + TransferWatch::READ_BUFFER_BYTES + slack);
    }
}
