// The program-update check against a local update service: the document's reading into the
// record, the installer address it resolves, the request's failures, one answer per check.
#include "TarrowServices/TarrowUpdateChecker.h"

#include "TarrowCore/ConfigService.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include "ErrorReports.h"

#include <QDateTime>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <string>

namespace
{
using Reply = LocalHttpServer::Reply;
using Info = TarrowUpdateChecker::UpdateInfo;

// The MUID set in config; every error report must carry it.
const QString MUID = QStringLiteral("UPDATECHECK_1");
// The running version given to ConfigService, which each record reports as currentVersion.
const QString RUNNING = QStringLiteral("2.0.0");
const QByteArray DOC_PATH = "/software/update.xml";
const int WAIT_MS = 20000;

// A latestVersion element with these children (already written out).
QByteArray latest(const QByteArray& aChildren) { return "<latestVersion>" + aChildren + "</latestVersion>"; }

// Wraps a body in the XML declaration and a SoftwareUpdate root; rows that test other roots build
// their text directly.
QByteArray document(const QByteArray& aBody)
{
    return "<?xml version=\"1.0\"?><SoftwareUpdate>" + aBody + "</SoftwareUpdate>";
}

// Reads as 2.1.7, above the running 2.0.0, so rows built on it report an update.
const QByteArray VERSION_2_1_7 = "<Major>2</Major><Minor>1</Minor><Build>7</Build>";

// What the checker emitted: signal names in order, the records, and the upload error texts.
struct Signals
{
    QStringList order;
    QList<Info> checks;
    QStringList uploadErrors;
};

class TarrowUpdateCheckerTest : public ::testing::Test
{
protected:
    // With zero retries a failed request answers after one attempt. The service address points at
    // the local server's update document.
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        TarrowUpdateChecker::setNumNetworkRetries(0);
        config.setMUID(MUID);
        setServicePath(DOC_PATH);
    }

    // The class-wide retry count and time-out go back to their defaults, 3 and 20 seconds, for
    // later tests.
    void TearDown() override
    {
        TarrowUpdateChecker::setNumNetworkRetries(3);
        TarrowUpdateChecker::setTimeoutSeconds(20);
    }

    // An empty path gives the server's bare address.
    void setServicePath(const QByteArray& aPath)
    {
        config.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), server.url(QString::fromLatin1(aPath)));
    }

    // The checker is the context object, so the handlers go away with each checker.
    void listen(TarrowUpdateChecker& checker)
    {
        QObject::connect(&checker, &TarrowUpdateChecker::tarrowUpdateCheck, &checker, [this](Info info) {
            got.order << QStringLiteral("tarrowUpdateCheck");
            got.checks << info;
        });
        QObject::connect(&checker, &TarrowUpdateChecker::uploadError, &checker, [this](QString text) {
            got.order << QStringLiteral("uploadError");
            got.uploadErrors << text;
        });
    }

    // One check to its end; the record it gave.
    Info check(TarrowUpdateChecker& checker)
    {
        // isChecking must be true right after the call, because the answer comes through the event
        // loop, and false once the record has arrived. An empty Info is returned if none came, so
        // the expectations fail without a crash.
        const int before = got.checks.size();
        checker.checkTarrowUpdate(&config);
        EXPECT_TRUE(checker.isChecking());
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.checks.size() > before; }, WAIT_MS));
        EXPECT_FALSE(checker.isChecking());
        return got.checks.isEmpty() ? Info() : got.checks.last();
    }

    LocalHttpServer server;
    ConfigService config{ConfigService::Params(RUNNING, QStringLiteral("en")), nullptr, nullptr};
    Signals got;
    ErrorReports errors;
};

// The record in one line: its set flags, the versions and the installer addresses, the local
// server's address shortened to "<server>".
QString describe(const Info& info, const QString& serverUrl)
{
    // Example: a successful check finding 2.1.7 with a Linux installer gives 'ok update | 2.0.0 ->
    // 2.1.7 | <server>/software/Setup.deb'; a record with no flags set shows '-'.
    QStringList flags;
    const QPair<bool, const char*> named[] = {{info.checkSucceeded, "ok"},
                                              {info.updateAvailable, "update"},
                                              {info.isCritical, "critical"}};
    for (const auto& flag : named)
        if (flag.first)
            flags << QString::fromLatin1(flag.second);
    return QStringLiteral("%1 | %2 -> %3 | %4")
        .arg(flags.isEmpty() ? QStringLiteral("-") : flags.join(QLatin1Char(' ')), info.currentVersion,
             info.latestVersion,
             info.downloadUrls.join(QLatin1Char(',')).replace(serverUrl, QStringLiteral("<server>")));
}

struct DocumentCase
{
    const char* name;
    QByteArray servicePath;
    QByteArray document;
    const char* record;  // as describe() gives it
};

// The version is built in document order, from Major as 'X.', Minor as 'Y.' and Build as 'Z'. Two
// elements give '1.2.3' then '4.5.6', that is '1.2.34.5.6'; Build, Minor, Major gives 'b' + '1.' +
// '2.' = 'b1.2.'. The installer address is the service path up to its last slash, without the
// query, with LINUXURL appended; a LINUXURL beginning with http in either case is used as it
// stands. When no LINUXURL is read, the folder alone is used.
const DocumentCase DOCUMENTS[] = {
    {"complete, the installer relative to the service's folder", DOC_PATH,
     document(latest(VERSION_2_1_7
                     + "<isCritical>yes</isCritical><WINURL>Setup.exe</WINURL>"
                       "<LINUXURL>Setup.deb</LINUXURL><MACURL>Setup.dmg</MACURL>")),
     "ok update critical | 2.0.0 -> 2.1.7 | <server>/software/Setup.deb"},
    {"an absolute address is used as it stands", DOC_PATH,
     document(latest(VERSION_2_1_7 + "<LINUXURL>https://downloads.example/pkg/Setup.deb</LINUXURL>")),
     "ok update | 2.0.0 -> 2.1.7 | https://downloads.example/pkg/Setup.deb"},
    {"HTTP in capitals is an absolute address too", DOC_PATH,
     document(latest(VERSION_2_1_7 + "<LINUXURL>HTTP://Downloads.Example/Setup.deb</LINUXURL>")),
     "ok update | 2.0.0 -> 2.1.7 | HTTP://Downloads.Example/Setup.deb"},
    {"http inside a file name does not make it absolute", DOC_PATH,
     document(latest(VERSION_2_1_7 + "<LINUXURL>pkg/desk-http-2.1.7.deb</LINUXURL>")),
     "ok update | 2.0.0 -> 2.1.7 | <server>/software/pkg/desk-http-2.1.7.deb"},
    {"without LINUXURL the service's folder alone, a Windows installer notwithstanding", DOC_PATH,
     document(latest(VERSION_2_1_7 + "<WINURL>https://downloads.example/Setup.exe</WINURL>")),
     "ok update | 2.0.0 -> 2.1.7 | <server>/software/"},
    {"a service address without a path keeps its host", "",
     document(latest(VERSION_2_1_7 + "<LINUXURL>downloads.example/Setup.deb</LINUXURL>")),
     "ok update | 2.0.0 -> 2.1.7 | <server>/downloads.example/Setup.deb"},
    {"the service address's query is no folder", "/software/update.xml?channel=beta/x",
     document(latest(VERSION_2_1_7 + "<LINUXURL>Setup.deb</LINUXURL>")),
     "ok update | 2.0.0 -> 2.1.7 | <server>/software/Setup.deb"},
    {"two latestVersion elements: parts concatenated, the last address wins", DOC_PATH,
     document(latest("<Major>1</Major><Minor>2</Minor><Build>3</Build><LINUXURL>a.deb</LINUXURL>")
              + latest("<Major>4</Major><Minor>5</Minor><Build>6</Build><LINUXURL>b.deb</LINUXURL>")),
     "ok | 2.0.0 -> 1.2.34.5.6 | <server>/software/b.deb"},
    {"a child with children stops the reading; what came before counts", DOC_PATH,
     document(latest("<isCritical>yes</isCritical><Major>3</Major><Minor><n>1</n></Minor><Build>9</Build>"
                     "<LINUXURL>Setup.deb</LINUXURL>")),
     "ok update critical | 2.0.0 -> 3. | <server>/software/"},
    {"an unknown child with children stops it too", DOC_PATH,
     document(latest(VERSION_2_1_7 + "<Notes><p>new</p></Notes><LINUXURL>Setup.deb</LINUXURL>")),
     "ok update | 2.0.0 -> 2.1.7 | <server>/software/"},
    {"only children of latestVersion count, at any depth under any root", DOC_PATH,
     "<Catalog><Major>9</Major><Release><Channel>" + latest("<Major>2</Major><Minor>0</Minor><Build>0</Build>")
         + "</Channel></Release><Build>9</Build><LINUXURL>x.deb</LINUXURL></Catalog>",
     "ok | 2.0.0 -> 2.0.0 | <server>/software/"},
    {"children in document order; parts need not be numbers", DOC_PATH,
     document(latest("<Build>b</Build><Minor>1</Minor><Major>2</Major>")), "ok | 2.0.0 -> b1.2. | <server>/software/"},
    {"critical only as lower-case yes", DOC_PATH,
     document(latest(VERSION_2_1_7 + "<isCritical>YES</isCritical><isCritical>true</isCritical>")),
     "ok update | 2.0.0 -> 2.1.7 | <server>/software/"},
    {"not XML: a check with nothing read", DOC_PATH, "Major=3", "ok | 2.0.0 ->  | <server>/software/"},
    {"an empty body", DOC_PATH, "", "ok | 2.0.0 ->  | <server>/software/"},
};
}  // namespace

TEST_F(TarrowUpdateCheckerTest, DocumentsBecomeRecords)
{
    // Each row gets a fresh checker and a fresh record of signals; the default reply and the
    // service path change per row.
    for (const DocumentCase& row : DOCUMENTS)
    {
        SCOPED_TRACE(row.name);
        got = Signals();
        server.setDefaultReply(Reply::ok(row.document, "application/xml"));
        setServicePath(row.servicePath);
        TarrowUpdateChecker checker;
        listen(checker);

        const Info info = check(checker);
        // A readable answer emits only the record, never an upload error, and files no error
        // report, even when the document is not XML.
        EXPECT_EQ(got.order, QStringList{"tarrowUpdateCheck"});
        EXPECT_EQ(describe(info, server.url()).toStdString(), row.record);
        EXPECT_TRUE(errors.reports.isEmpty());
    }
}

TEST_F(TarrowUpdateCheckerTest, TheDocumentIsAskedForWithTheTimeOfTheRequest)
{
    server.enqueueFor(DOC_PATH, Reply::ok(document(latest(VERSION_2_1_7)), "text/xml"));
    TarrowUpdateChecker checker;
    listen(checker);
    // The stamp must fall within the seconds around the check and must be the only query item.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    check(checker);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    ASSERT_TRUE(request.path.startsWith(DOC_PATH + "?")) << request.path.toStdString();
    const QUrlQuery query(QString::fromLatin1(request.path.mid(DOC_PATH.size() + 1)));
    EXPECT_EQ(query.queryItems().size(), 1);
    bool number = false;
    const qint64 stamp = query.queryItemValue(QStringLiteral("timestamp")).toLongLong(&number);
    ASSERT_TRUE(number) << request.path.toStdString();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // The update check sends no credentials.
    EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(TarrowUpdateCheckerTest, ASecondCallWhileCheckingIsRefusedAndKeepsTheServiceInUse)
{
    server.enqueueFor(DOC_PATH, Reply::ok(document(latest(VERSION_2_1_7)), "text/xml"));
    LocalHttpServer other;
    ASSERT_TRUE(other.start()) << other.errorText().toStdString();
    ConfigService otherConfig(ConfigService::Params(QStringLiteral("1.0.0"), QString()), nullptr, nullptr);
    otherConfig.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), other.url(QString::fromLatin1(DOC_PATH)));
    TarrowUpdateChecker checker;
    listen(checker);
    LogCapture log;

    checker.checkTarrowUpdate(&config);
    // The second call logs its own config's version before it is refused; its record never comes,
    // and the other server gets no request.
    checker.checkTarrowUpdate(&otherConfig);
    EXPECT_EQ(log.texts(QStringLiteral("TarrowUpdateChecker::checkTarrowUpdate")),
              (QStringList{"Current version 2.0.0", "Current version 1.0.0", "Update check already in progress"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.checks.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(got.checks.first().currentVersion, RUNNING);
    EXPECT_EQ(got.checks.first().latestVersion, QStringLiteral("2.1.7"));
    EXPECT_TRUE(other.requests().isEmpty());

    // Once answered, the next call is a new check from a clean record.
    server.enqueueFor(DOC_PATH, Reply::withStatus(404));
    const Info second = check(checker);
    EXPECT_FALSE(second.checkSucceeded);
    EXPECT_TRUE(second.latestVersion.isEmpty());
    EXPECT_TRUE(second.downloadUrls.isEmpty());
    EXPECT_EQ(got.checks.size(), 2);
}

namespace
{
struct FailureCase
{
    const char* name;
    // Plain or TLS; in the TLS case the checker rejects the server's certificate.
    LocalHttpServer::Mode mode;
    Reply reply;
    // The error report type expected for the case.
    int errorType;
    const char* uploadError;
    // Whether the report carries info text; the time-out case carries none.
    bool reportHasText;
};
}  // namespace

TEST_F(TarrowUpdateCheckerTest, FailedRequestsAnswerWithUploadErrorThenAFailedRecord)
{
    const FailureCase cases[] = {
        {"HTTP error", LocalHttpServer::Mode::Plain, Reply::withStatus(404, "gone"), 24, "Upload error = 203", true},
        {"untrusted certificate", LocalHttpServer::Mode::Tls, Reply::ok(document(latest(VERSION_2_1_7))), 25,
         "Upload error = 6", true},
        {"silent server", LocalHttpServer::Mode::Plain, Reply::silence(), 26, "Request timedout", false},
    };
    // One second, so the silent server times out well within the wait.
    TarrowUpdateChecker::setTimeoutSeconds(1);
    for (const FailureCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        got = Signals();
        errors.reports.clear();
        // A server per case, so its mode can differ from the fixture's server.
        LocalHttpServer failing(row.mode);
        ASSERT_TRUE(failing.start()) << failing.errorText().toStdString();
        failing.setDefaultReply(row.reply);
        config.setServiceUrl(QString::fromLatin1(CSKey::tarrow_software), failing.url(QString::fromLatin1(DOC_PATH)));
        TarrowUpdateChecker checker;
        listen(checker);

        const Info info = check(checker);
        // Every failure gives the upload error first, then a record with no flags, no latest
        // version and no addresses.
        EXPECT_EQ(got.order, (QStringList{"uploadError", "tarrowUpdateCheck"}));
        EXPECT_EQ(got.uploadErrors, QStringList{QString::fromLatin1(row.uploadError)});
        EXPECT_EQ(describe(info, failing.url()), QStringLiteral("- | 2.0.0 ->  | "));
        // Exactly one error report, of the case's type and for this MUID.
        ASSERT_EQ(errors.types(), QList<int>{row.errorType});
        EXPECT_EQ(errors.reports.first().muid, MUID);
        EXPECT_EQ(errors.reports.first().info.isEmpty(), !row.reportHasText)
            << errors.reports.first().info.toStdString();
    }
}
