// Usage data against a local activity service: the form and its address, exactly one dataSent per
// Send with its error report, every attempt's whole form, and the rule that keeps the preferences
// file (every partner's tokens) off plain http to other computers.
#include "TarrowServices/UsageDataSender.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/INetworkRequest.h"
#include "TarrowCore/PreferenceFile.h"

#include "support/FormParts.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/OutsideProxy.h"
#include "support/ScopedZone.h"

#include "ErrorReports.h"

#include <QNetworkReply>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{
using Reply = LocalHttpServer::Reply;

// The configuration and the device share this MUID, so every error report is expected to carry it.
const QString MUID = QStringLiteral("USAGE_1");
const int WAIT_MS = 30000;
// The form's parts in the expected order; only the first, the preferences file, has a content
// type.
const QList<QByteArray> PART_NAMES = {"preferencesFile",  "muid",
                                      "hardwareRevision", "productId",
                                      "softwareVersion",  "appSoftwareVersion",
                                      "appTimeZone",      "recovery",
                                      "firstUse",         "populateExporters"};

class UsageDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        config.setMUID(MUID);
        device = FitnessDeviceInfo(MUID.toStdWString());
        device.setHwRevision("hw-7");
        device.setProductId("0xd2070000");  // 2002, little-endian
        device.setSwVersion("4.5.6");
        preferences.watchName = QStringLiteral("Blue watch");
        preferences.stravaEnabled = true;
        // Gives the preferences file a partner token, so the form's first part holds a secret the
        // plain-http rule must keep off other computers.
        preferences.stravaToken = QStringLiteral("strava-secret");
    }

    void useAddress(const QString& aUrl) { config.setServiceUrl(QString::fromLatin1(CSKey::activity_upload), aUrl); }

    // One Send to its end: the dataSent values it gave once its request is gone, when nothing can
    // follow any more.
    QList<int> send(bool aPopulateExporters = false, const QString& aVersion = QStringLiteral("1.2.3"))
    {
        // The sender lives only during this call. Waiting until it has no INetworkRequest children
        // left means its retries are over, so no later dataSent can be missed.
        UsageDataSender sender(&config, nullptr);
        QList<int> sent;
        QObject::connect(&sender, &UsageDataSender::dataSent, [&sent](int aResult) { sent << aResult; });
        sender.Send(aVersion, preferences, device, aPopulateExporters);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !sent.isEmpty() && sender.findChildren<INetworkRequest*>().isEmpty(); },
                            WAIT_MS));
        return sent;
    }

    QList<LocalHttpServer::Request> requestsTo(const QByteArray& aPath) const
    {
        QList<LocalHttpServer::Request> found;
        for (const LocalHttpServer::Request& request : server.requests())
        {
            // indexOf gives -1 when there is no '?', and left(-1) keeps the whole path. So
            // "/usage?muidError=cmuid" matches "/usage".
            if (request.path.left(request.path.indexOf('?')) == aPath || request.path == aPath)
                found << request;
        }
        return found;
    }

    // The form of one attempt, whole: the ten parts in order, each named and nothing more.
    void expectWholeForm(const LocalHttpServer::Request& aRequest)
    {
        const std::vector<FormPart> parts = formParts(aRequest);
        ASSERT_EQ(parts.size(), static_cast<size_t>(PART_NAMES.size()));
        for (int i = 0; i < PART_NAMES.size(); ++i)
        {
            SCOPED_TRACE(PART_NAMES[i].toStdString());
            EXPECT_EQ(parts[i].header("Content-Disposition"), "form-data;name=\"" + PART_NAMES[i] + '"');
            // Only the first part has a Content-Type; for the others the header must be absent,
            // i.e. empty.
            EXPECT_EQ(parts[i].header("Content-Type"), i == 0 ? QByteArray("application/octet-stream") : QByteArray());
        }
        EXPECT_EQ(parts[0].body, streamPreferenceData(preferences));
    }

    LocalHttpServer server;
    ConfigService config;
    FitnessDeviceInfo device;
    PreferenceData preferences;
    ErrorReports errors;
    // The capture lasts the whole test, so checks count the lines before a send and take only the
    // newer ones with mid.
    LogCapture log;
};
}

TEST_F(UsageDataTest, TheFormDescribesTheWatchInTenPartsInOrder)
{
    // The zone is fixed so the appTimeZone part and its log line read "Europe/Amsterdam".
    const ScopedZone zone("Europe/Amsterdam");
    const struct
    {
        const char* name;
        const wchar_t* muid;
        bool recovery;
        bool firstUse;
        bool populate;
        const char* version;
        const char* query;
    } cases[] = {
        {"joined watch", L"USAGE_1", true, false, true, "1.2.3", ""},
        {"watch without a MUID", L"", false, true, false, "2.0.11", "?muidError=cmuid"},
    };
    useAddress(server.url(QStringLiteral("/usage")));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An empty MUID makes the sender add "?muidError=cmuid" to the address; the muid part is
        // then empty too.
        device.setMUID(c.muid);
        device.setInRecoveryMode(c.recovery);
        device.setIsFirstUse(c.firstUse);
        const int logged = log.texts(QStringLiteral("UploadMultiPartParams::create")).size();
        const int before = server.requests().size();

        EXPECT_EQ(send(c.populate, QLatin1String(c.version)), QList<int>{0});

        ASSERT_EQ(server.requests().size(), before + 1);
        const LocalHttpServer::Request& got = server.requests().last();
        EXPECT_EQ(got.method, QByteArray("POST"));
        EXPECT_EQ(got.path, QByteArray("/usage") + c.query);
        expectWholeForm(got);
        const std::vector<FormPart> parts = formParts(got);
        ASSERT_EQ(parts.size(), 10u);
        const QByteArray muid = QString::fromWCharArray(c.muid).toLatin1();
        const QByteArray flags[] = {c.recovery ? "1" : "0", c.firstUse ? "1" : "0", c.populate ? "1" : "0"};
        // The expected bodies of parts 1 to 9 in PART_NAMES order; the version gets a "v" prefix,
        // so "1.2.3" becomes "v1.2.3".
        const QList<QByteArray> values = {
            muid,     "hw-7",   "2002",  "4.5.6", QByteArray("v") + c.version, "Europe/Amsterdam",
            flags[0], flags[1], flags[2]};
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(parts[i].body, values[i - 1]) << PART_NAMES[i].toStdString();

        const QString url = server.url(QStringLiteral("/usage")) + QLatin1String(c.query);
        EXPECT_TRUE(log.contains(QStringLiteral("UsageDataSender::doSend"), QStringLiteral("Send data to: ") + url));
        const QStringList lines = log.texts(QStringLiteral("UploadMultiPartParams::create")).mid(logged);
        // Nine logged lines per send; the size line gives the first part's byte count.
        EXPECT_EQ(lines,
                  (QStringList{QStringLiteral("MUID            = ") + QString::fromLatin1(muid),
                               QStringLiteral("Prefs file size = %1").arg(parts[0].body.size()),
                               QStringLiteral("App SW Ver      = v") + QLatin1String(c.version),
                               QStringLiteral("App Time Zone   = Europe/Amsterdam"),
                               QStringLiteral("Hardware Id     = hw-7"), QStringLiteral("Product Id      = 2002"),
                               QStringLiteral("Recovery        = ") + QLatin1String(flags[0]),
                               QStringLiteral("First Use       = ") + QLatin1String(flags[1]),
                               QStringLiteral("Populate Exp    = ") + QLatin1String(flags[2])}));
    }
    EXPECT_TRUE(errors.reports.isEmpty());
}

TEST_F(UsageDataTest, EachOutcomeComesOnceWithItsReportAndEveryAttemptCarriesTheWholeForm)
{
    // Three server errors, which use up the three retries before a fourth and last attempt.
    const QList<Reply> failures = {Reply::withStatus(500), Reply::withStatus(500), Reply::withStatus(500)};
    const struct
    {
        const char* path;
        QList<Reply> replies;
        int sent;
        QList<int> reports;
        int attempts;
    } cases[] = {
        {"/answered", {Reply::json("{}")}, 0, {}, 1},
        {"/refused", {Reply::withStatus(404)}, QNetworkReply::ContentNotFoundError, {39}, 1},
        // Three retries: failures up to the last one still end well, one more does not.
        {"/last-retry", failures + QList<Reply>{Reply::json("{}")}, 0, {}, 4},
        {"/one-more", failures + QList<Reply>{Reply::withStatus(500)}, QNetworkReply::InternalServerError, {39}, 4},
        // No answer: 4 however the attempts ended.
        {"/silent",
         {Reply::silence(), Reply::silence(), Reply::silence(), Reply::silence()},
         QNetworkReply::TimeoutError,
         {40},
         4},
    };
    // A silent server is given up after a second; an answer comes well within it.
    config.setRequestTimeoutSecs(1);
    // Each row has its own path, so its attempts are counted apart from earlier rows on the shared
    // server.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        errors.reports.clear();
        for (const Reply& reply : c.replies)
            server.enqueueFor(c.path, reply);
        useAddress(server.url(QLatin1String(c.path)));

        // However many attempts a row makes, Send gives exactly one dataSent.
        EXPECT_EQ(send(), QList<int>{c.sent});

        const QList<LocalHttpServer::Request> attempts = requestsTo(c.path);
        EXPECT_EQ(attempts.size(), c.attempts);
        for (const LocalHttpServer::Request& attempt : attempts)
            expectWholeForm(attempt);
        ASSERT_EQ(errors.types(), c.reports);
        for (const ErrorReports::Report& report : errors.reports)
        {
            EXPECT_EQ(report.muid, MUID);
            // Report 40, from the silent case, is the only one without info.
            EXPECT_EQ(report.info.isEmpty(), report.type == 40) << report.info.toStdString();
        }
    }
}

TEST_F(UsageDataTest, AnUntrustedCertificateIsReportedAsTheTlsFailure)
{
    // The test name calls this certificate untrusted, so the handshake fails before any request is
    // sent.
    LocalHttpServer tls(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tls.start()) << tls.errorText().toStdString();
    useAddress(tls.url(QStringLiteral("/usage")));
    EXPECT_EQ(send(), QList<int>{QNetworkReply::SslHandshakeFailedError});
    EXPECT_EQ(errors.types(), QList<int>{100});
    EXPECT_TRUE(tls.requests().isEmpty());
    // The handshake is not retried, even though retries follow the server errors in the test
    // above.
    EXPECT_EQ(tls.failedHandshakes(), 1);  // never tried again
}

TEST_F(UsageDataTest, PlainHttpToAnotherComputerIsRefusedBeforeAnyConnection)
{
    // Its request count grows whenever a connection to another computer is made.
    OutsideProxy outside;
    ASSERT_TRUE(outside.started());
    const QString port = QString::number(QUrl(server.url()).port());
    const struct
    {
        const char* name;
        QString url;
        bool refused;
        bool leaves;  // reaches the stand-in for other computers
        bool reachesServer;
    } cases[] = {
        {"plain http to another computer", QStringLiteral("http://192.0.2.1/usage"), true, false, false},
        {"plain http to another computer's port", QStringLiteral("HTTP://192.0.2.1:8080/usage"), true, false, false},
        // The stand-in sees a connection that is made: https goes on (and fails there).
        {"https to another computer", QStringLiteral("https://192.0.2.1/usage"), false, true, false},
        {"plain http to 127.0.0.1", QStringLiteral("http://127.0.0.1:%1/usage").arg(port), false, false, true},
        {"plain http to localhost", QStringLiteral("http://localhost:%1/usage").arg(port), false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        errors.reports.clear();
        const int outsideBefore = outside.requests().size();
        const int serverBefore = server.requests().size();
        // The log lines before this send, so that only this send's refusal is counted.
        const int refusals = log.texts(QStringLiteral("INetworkRequest::onAttempt")).size();
        useAddress(c.url);

        const QList<int> sent = send();

        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(outside.requests().size() > outsideBefore, c.leaves);
        EXPECT_EQ(server.requests().size() > serverBefore, c.reachesServer);
        if (c.reachesServer)
        {
            EXPECT_EQ(sent.first(), 0);
        }
        else
        {
            // A send that never reaches the local server cannot succeed, whether it was refused
            // or, over https, failed elsewhere.
            EXPECT_NE(sent.first(), 0);
        }
        const QStringList refusal = log.texts(QStringLiteral("INetworkRequest::onAttempt")).mid(refusals);
        if (c.refused)
        {
            // A refusal ends as ProtocolUnknownError with one report of type 39, without any
            // connection being made.
            EXPECT_EQ(sent.first(), QNetworkReply::ProtocolUnknownError);
            EXPECT_EQ(errors.types(), QList<int>{39});
            // The log names the scheme and host, never the path.
            ASSERT_EQ(refusal.size(), 1);
            EXPECT_TRUE(refusal.first().contains(QStringLiteral("192.0.2.1"))) << refusal.first().toStdString();
            EXPECT_FALSE(refusal.first().contains(QStringLiteral("usage"))) << refusal.first().toStdString();
        }
        else
        {
            EXPECT_TRUE(refusal.isEmpty());
        }
    }
}
