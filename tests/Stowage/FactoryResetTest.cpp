/*
 * Drives the hub's factory reset against a local server that stands in for the firmware service.
 * On success the hub must fetch one file for the watch's software version, delete 0x00f20000,
 * write the fetched bytes as 0x00850000 and report completion once. Each failing reply must leave
 * the watch untouched and report no completion. SetUp configures the watch before every test and
 * clears the recorder, and TearDown restores the process-wide network defaults that the failure
 * rows lower.
 */
#include "ServedHub.h"

#include "TarrowCore/INetworkRequest.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{
const SessionID WATCH(L"MUID_RESET");
const char* const NON_GPS_WATCH = "0xb90b0000";  // product 3001: no quick fix in the way
const int WAIT_MS = 15000;
// The reset's log messages are filed under this location, and waitForAnswer counts them.
const QString WHERE = QStringLiteral("SessionHandler::onFactorySettingsDownloaded");

// Header (file id, one entry) and the entry: key 3, value 1.
const QByteArray SETTINGS("\x50\x00\x01\x00\x03\x01\x00\x00\x00", 9);

class FactoryResetTest : public ServedHubTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ServedHubTest::SetUp());
        config.setServiceUrl(QString::fromLatin1(CSKey::firmware), server.url(QStringLiteral("/a/b/c.xml")));
        FitnessDeviceInfo info(WATCH.getUniqueWString());
        info.setProductId(NON_GPS_WATCH);
        info.setSwVersion("1.2.3");
        hub.onNewSession(WATCH);
        hub.onSessionDeviceInfo(WATCH, info);
        hub.onWatchConfigured(WATCH, &config);
        // Drops what connecting emitted, so each test compares only the lines caused by the reset.
        recorder.lines.clear();
    }

    void TearDown() override
    {
        ServedHubTest::TearDown();
        // The retry and time-out defaults are static and shared by every later test in the
        // process, so the values captured at construction are put back.
        INetworkRequest::setRetryCountDefault(retries);
        INetworkRequest::setTimeoutSecsDefault(timeout);
    }

    bool waitForAnswer()
    {
        // Waits until the reset has logged at least two messages under WHERE; the failure rows
        // take that as the hub having dealt with the reply.
        return QTest::qWaitFor([&] { return log.texts(WHERE).size() >= 2; }, WAIT_MS);
    }

    // Read when the fixture is constructed, before any test body changes the defaults.
    const int retries = INetworkRequest::getRetryCountDefault();
    const int timeout = INetworkRequest::getTimeoutSecsDefault();
};
}

TEST_F(FactoryResetTest, SettingsOfTheVersionReplaceTheWatchsThenCompletionOnce)
{
    server.setDefaultReply(LocalHttpServer::Reply::ok(SETTINGS, "application/octet-stream"));
    hub.onResetFactorySettings(WATCH);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.lines.contains(QStringLiteral("watchResetComplete")); }, WAIT_MS));
    // Runs pending deferred deletes, so objects the reset released with deleteLater are gone
    // before the results are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(server.requests().size(), 1);
    // Traced: the configured URL /a/b/c.xml and version "1.2.3" give /a/b/1_2_3/0x00850000, so the
    // last segment is replaced by the version with underscores, followed by the file id.
    EXPECT_EQ(server.requests().first().path, QByteArray("/a/b/1_2_3/0x00850000"));
    EXPECT_EQ(recorder.lines, (QStringList{QStringLiteral("DeleteFile 0x00f20000"), QStringLiteral("WriteFile 0x00850000"),
                                           QStringLiteral("watchResetComplete")}));
    EXPECT_EQ(written.value(QStringLiteral("0x00850000")), SETTINGS);
}

struct FailedReply
{
    const char* name;
    LocalHttpServer::Reply reply;
};

class FactoryResetFailure : public FactoryResetTest, public ::testing::WithParamInterface<FailedReply>
{
};

TEST_P(FactoryResetFailure, WatchIsLeftAloneAndNoCompletion)
{
    INetworkRequest::setRetryCountDefault(0);
    // With no retries and a one-second time-out, the Silence row fails well within WAIT_MS.
    INetworkRequest::setTimeoutSecsDefault(1);
    config.setRequestTimeoutSecs(1);
    server.setDefaultReply(GetParam().reply);
    hub.onWatchConfigured(WATCH, &config);  // the session takes the short time-out
    recorder.lines.clear();

    hub.onResetFactorySettings(WATCH);
    ASSERT_TRUE(waitForAnswer());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(recorder.lines.filter(QStringLiteral("DeleteFile")).isEmpty()) << recorder.lines.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(recorder.lines.filter(QStringLiteral("WriteFile 0x00850000")).isEmpty());
    EXPECT_FALSE(recorder.lines.contains(QStringLiteral("watchResetComplete")));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FactoryResetFailure,
    ::testing::Values(FailedReply{"ServerError", LocalHttpServer::Reply::withStatus(500)},
                      FailedReply{"Silence", LocalHttpServer::Reply::silence()},
                      FailedReply{"EmptyBody", LocalHttpServer::Reply::ok(QByteArray(), "application/octet-stream")},
                      FailedReply{"ShorterThanHeader", LocalHttpServer::Reply::ok(QByteArray("\x50\x00\x01", 3))},
                      FailedReply{"ShorterThanCount", LocalHttpServer::Reply::ok(QByteArray("\x50\x00\x02\x00\x03\x01\x00\x00\x00", 9))}),
    [](const ::testing::TestParamInfo<FailedReply>& info) { return std::string(info.param.name); });
