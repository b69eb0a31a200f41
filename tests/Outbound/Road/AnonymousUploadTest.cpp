// The anonymous upload of a raw activity file: the identifiers in its address, what the service
// receives, and how failures are reported to the driver and to the error channel.
#include "Outbound/Road/AnonymousUploadRequest.h"
#include "Outbound/Road/ExporterConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/LocalHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The upper bound for each wait. A passing run ends as soon as the request releases its reply.
const int PATIENCE_MS = 20000;
// The explicit length of 18 keeps the embedded zero bytes in the content instead of ending it
// there.
const QByteArray FILE_BYTES = QByteArray("\x02\x08\x00\x91\xff\x00raw activity", 18);

// Builds a device that fills every identifier in the upload address. recovery switches the
// software version to its masked form, as the address cases below expect.
FitnessDeviceInfo watch(bool recovery = false)
{
    FitnessDeviceInfo device(L"MUID0123ABCD");
    device.setProductId("0x00000007");
    device.setHwRevision("0x1b");
    device.setSwVersion("1.12.7");
    device.setInRecoveryMode(recovery);
    device.setConnectTime(1462089600);
    return device;
}

// Product and hardware ids share one formatting. A hex value with 0x or 0X is padded to eight
// upper-case digits, a value without the prefix passes through unchanged, and an empty one becomes
// eight zeros.
TEST(AnonymousUploadIds, IdentifiersOfWatchAndProgram)
{
    const struct
    {
        const char* productId;
        const char* expected;
    } products[] = {{"0x7", "00000007"}, {"0x00910003", "00910003"}, {"0Xab", "000000AB"}, {"123456789", "123456789"},
                    {"", "00000000"}};
    for (const auto& c : products)
    {
        FitnessDeviceInfo device;
        device.setProductId(c.productId);
        device.setHwRevision(c.productId);
        EXPECT_EQ(QString(c.expected), AnonymousUploadRequest::getProductId(device)) << c.productId;
        EXPECT_EQ(QString(c.expected), AnonymousUploadRequest::getHardwareId(device)) << c.productId;
    }

    // Each of the first three parts becomes two digits, so 1.12.7 gives 011207 and 2.345.1 keeps
    // only 45 of its middle part. Parts past the third are dropped. Two parts or an empty string
    // give 000000, while the empty middle part of 1..3 yields five characters.
    const struct
    {
        const char* version;
        const char* expected;
    } versions[] = {{"1.2", "000000"}, {"1.12.7", "011207"}, {"2.345.1", "024501"}, {"10.20.30.40", "102030"},
                    {"", "000000"}, {"1..3", "01003"}};
    for (const auto& c : versions)
    {
        EXPECT_EQ(QString(c.expected), AnonymousUploadRequest::getAppVersion(QString(c.version))) << c.version;
        FitnessDeviceInfo device;
        device.setSwVersion(c.version);
        EXPECT_EQ(QString(c.expected), AnonymousUploadRequest::getSoftwareVersion(device)) << c.version;
    }
    FitnessDeviceInfo recovering;
    recovering.setSwVersion("1.12.7");
    recovering.setInRecoveryMode(true);
    // In recovery mode, the software version is masked whatever its text.
    EXPECT_EQ(QString("XXXXXX"), AnonymousUploadRequest::getSoftwareVersion(recovering));

    // A bare version comes back unchanged. From a longer description, only the tail shown here is
    // kept.
    EXPECT_EQ(QString("7601)"), AnonymousUploadRequest::getOSVersion(QString("Windows 6.1 (7601)")));
    EXPECT_EQ(QString("6.1"), AnonymousUploadRequest::getOSVersion(QString("6.1")));
}

TEST(AnonymousUploadIds, BatchIdIsDecimalAndDiffersBetweenThreads)
{
    const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    for (int i = 0; i < 20; ++i)
    {
        const QString id = AnonymousUploadRequest::makeBatchId();
        EXPECT_TRUE(digits.match(id).hasMatch()) << id.toStdString();
        // At most ten digits of the random value and three of the milliseconds.
        EXPECT_LE(id.size(), 13);
    }
    // Each export runs on a thread of its own; a generator that every thread seeds alike would
    // hand both the same first value.
    QString first;
    QString second;
    std::thread a([&] { first = AnonymousUploadRequest::makeBatchId(); });
    std::thread b([&] { second = AnonymousUploadRequest::makeBatchId(); });
    a.join();
    b.join();
    EXPECT_NE(first, second);
}

// The fixture points the anonymous upload address at /anon/ on a plain-HTTP local server, with the
// proxy turned off so requests go straight to it.
class AnonymousUpload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without NoProxy, a system-wide proxy could route the request away from the local server.
        qnam.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        values.appVersion = QStringLiteral("2.345.1");
        values.osVersion = QStringLiteral("Linux 5.15.0-91");
        values.anonymousUploadUrl = server.url(QStringLiteral("/anon/"));
        values.networkTimeoutSecs = 10;
    }

    // A fresh config is built on each call, so a test can change values first, as the address test
    // does with production.
    ExporterConfig config() const { return ExporterConfig(values); }

    // Runs one upload to its end; the request is gone afterwards.
    struct Outcome
    {
        QList<QString> done;
        QList<QPair<QString, QString>> failed;
        QList<int> reportedTypes;
        QString fileName;
    };

    // All connections, to the request and to the global error channel, use a local context object,
    // so they end when this call returns. parsed and bytes are passed straight to the request.
    Outcome run(const ExporterConfig& exporterConfig, const FitnessDeviceInfo& device, const QString& name,
                bool parsed, const QByteArray& bytes = FILE_BYTES)
    {
        Outcome outcome;
        QObject context;
        // Every report on the error channel must carry the MUID of the device built by watch().
        QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
                         [&](const QString& muid, int type, const QString&) {
                             EXPECT_EQ(QString("MUID0123ABCD"), muid);
                             outcome.reportedTypes << type;
                         });
        auto* request =
            new AnonymousUploadRequest(&configService, &exporterConfig, &network, device, name, bytes, parsed);
        QObject::connect(request, &AnonymousUploadRequest::anonymousUploadDone, &context,
                         [&](const QString& url) { outcome.done << url; });
        QObject::connect(request, &AnonymousUploadRequest::anonymousUploadFailed, &context,
                         [&](const QString& error, const QString& url) { outcome.failed << qMakePair(error, url); });
        outcome.fileName = request->getFileName();
        request->upload();
        // The reply is the request's child; once it is released the request has nothing more to say.
        EXPECT_TRUE(QTest::qWaitFor([&] { return request->findChildren<QObject*>().isEmpty(); }, PATIENCE_MS));
        // A short extra wait lets any queued signal arrive before the request is deleted.
        QTest::qWait(50);
        // run created the request with new and deletes it here, which also drops its remaining
        // connections.
        delete request;
        return outcome;
    }

    LocalHttpServer server;
    QNetworkAccessManager qnam;
    // Members are built in declaration order, so qnam exists before network and network before
    // configService.
    QNetworkAccessManagerWrapper network{&qnam, nullptr};
    ConfigService configService{&network, nullptr};
    ExporterConfig::Values values;
};
}

// Each case changes one input. Production masks the serial with X, the test environment shows the
// MUID, recovery sets the leading flag to 1 and masks the software version, and an unparsed upload
// changes the parts taken from the file.
TEST_F(AnonymousUpload, AddressNamesWatchFileAndProgram)
{
    struct Case
    {
        const char* name;
        bool production;
        bool recovery;
        bool parsed;
        const char* pattern; // of the path; the batch id is the only free part
    };
    const Case cases[] = {
        {"production hides the serial", true, false, true,
         "^/anon/0_00000007_0000001B_XXXXXXXXXXXX_011207_00910003_[0-9]+_1462089600_\\.0-91_024501\\.91$"},
        {"test environment sends the MUID", false, false, true,
         "^/anon/0_00000007_0000001B_MUID0123ABCD_011207_00910003_[0-9]+_1462089600_\\.0-91_024501\\.91$"},
        {"recovery mode", true, true, true,
         "^/anon/1_00000007_0000001B_XXXXXXXXXXXX_XXXXXX_00910003_[0-9]+_1462089600_\\.0-91_024501\\.91$"},
        {"unparsed activity", true, false, false,
         "^/anon/0_00000007_0000001B_XXXXXXXXXXXX_011207_091EFFFF_[0-9]+_1462089600_\\.0-91_024501\\.1E$"},
    };
    // The same reply answers every case, so the server's request count grows by exactly one per
    // round.
    server.setDefaultReply(LocalHttpServer::Reply::ok("stored"));
    int requests = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        values.production = c.production;
        const Outcome outcome = run(config(), watch(c.recovery), QStringLiteral("0x00910003"), c.parsed);
        // Exactly one new request per case: the upload neither retried nor skipped.
        ASSERT_EQ(server.requests().size(), ++requests);
        const LocalHttpServer::Request& seen = server.requests().last();
        const QString path = QString::fromLatin1(seen.path);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(path).hasMatch()) << path.toStdString();
        EXPECT_EQ(QByteArray("POST"), seen.method);
        EXPECT_EQ(QByteArray("application/octet-stream"), seen.header("Content-Type"));
        EXPECT_EQ(QByteArray::number(FILE_BYTES.size()), seen.header("Content-Length"));
        EXPECT_EQ(FILE_BYTES, seen.body);
        ASSERT_EQ(outcome.done.size(), 1);
        // The done signal carries the full URL the file was posted to.
        EXPECT_EQ(server.url(path), outcome.done.first());
        EXPECT_TRUE(outcome.failed.isEmpty());
        EXPECT_TRUE(outcome.reportedTypes.isEmpty());
    }
}

// A name with slashes, dots, a query and a fragment must stay one path element. The expected text
// shows it upper-cased with /, ?, = and # percent-encoded, so the path keeps exactly two slashes.
TEST_F(AnonymousUpload, NameCannotLeaveItsPathElement)
{
    server.setDefaultReply(LocalHttpServer::Reply::ok("stored"));
    const Outcome outcome = run(config(), watch(), QStringLiteral("0x0091/../../admin?drop=1#x"), true);
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray path = server.requests().first().path;
    EXPECT_TRUE(path.startsWith("/anon/")) << path.constData();
    EXPECT_EQ(path.count('/'), 2) << path.constData();
    EXPECT_FALSE(path.contains('?')) << path.constData();
    EXPECT_TRUE(path.contains("%2F..%2F..%2FADMIN%3FDROP%3D1%23X")) << path.constData();
    EXPECT_EQ(outcome.done.size(), 1);
}

// Status 500 gives no done signal. It gives one failure with a non-empty message and the attempted
// address, plus a single report of type 41 on the error channel.
TEST_F(AnonymousUpload, ServerErrorIsReportedToDriverAndErrorChannel)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500, "broken"));
    const Outcome outcome = run(config(), watch(), QStringLiteral("0x00910003"), true);
    EXPECT_TRUE(outcome.done.isEmpty());
    ASSERT_EQ(outcome.failed.size(), 1);
    EXPECT_FALSE(outcome.failed.first().first.isEmpty());
    EXPECT_TRUE(outcome.failed.first().second.startsWith(server.url(QStringLiteral("/anon/0_"))));
    EXPECT_EQ(outcome.reportedTypes, QList<int>{41});
}

// Against a self-signed certificate, the connection is refused before any request is read. The
// failure signal fires twice, and the error channel reports 42 and then 41.
TEST(AnonymousUploadTls, SelfSignedCertificateIsRefusedAndReportedTwice)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend";
    LocalHttpServer tlsServer(LocalHttpServer::Mode::Tls);
    ASSERT_TRUE(tlsServer.start()) << tlsServer.errorText().toStdString();
    tlsServer.setDefaultReply(LocalHttpServer::Reply::ok("stored"));
    QNetworkAccessManager qnam;
    qnam.setProxy(QNetworkProxy::NoProxy);
    QNetworkAccessManagerWrapper network(&qnam, nullptr);
    ConfigService configService(&network, nullptr);
    ExporterConfig::Values values;
    values.anonymousUploadUrl = tlsServer.url(QStringLiteral("/anon/"));
    values.appVersion = QStringLiteral("1.0.0");
    const ExporterConfig config(values);
    const FitnessDeviceInfo device = watch();

    QList<int> types;
    int done = 0;
    int failed = 0;
    QObject context;
    QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
                     [&](const QString&, int type, const QString&) { types << type; });
    // This request lives on the stack, so the wait below only needs its reply to be released, not
    // the request to be deleted.
    AnonymousUploadRequest request(&configService, &config, &network, device, QStringLiteral("0x00910003"),
                                   FILE_BYTES, true);
    QObject::connect(&request, &AnonymousUploadRequest::anonymousUploadDone, &context, [&] { ++done; });
    QObject::connect(&request, &AnonymousUploadRequest::anonymousUploadFailed, &context, [&] { ++failed; });
    request.upload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return request.findChildren<QObject*>().isEmpty(); }, PATIENCE_MS));
    QTest::qWait(50);

    EXPECT_EQ(types, (QList<int>{42, 41}));
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(done, 0);
    // Empty because the TLS handshake fails before any HTTP request reaches the server.
    EXPECT_TRUE(tlsServer.requests().isEmpty());
}
