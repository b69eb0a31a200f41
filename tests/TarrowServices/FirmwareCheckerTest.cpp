// The firmware check against a local firmware service: the document's reading into the record,
// the request's failures, and one answer per accepted check.
#include "TarrowServices/FirmwareChecker.h"

#include "TarrowCore/ConfigService.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include "ErrorReports.h"

#include <QCoreApplication>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>

namespace
{
using Reply = LocalHttpServer::Reply;
using Info = FirmwareChecker::FirmwareUpdateInfo;

// One id is used both as the configuration's MUID and as the watch's session id, so the error
// reports and the signals can be checked against the same value.
const QString MUID = QStringLiteral("FWCHECK_1");
// listen() expects every signal from the checker to carry this id.
const SessionID WATCH(MUID.toStdWString());
// The checker's URL points at this path, and directory() is its parent "/fw/v2/". The expected
// records show relative document URLs resolved under that directory.
const QByteArray DOC_PATH = "/fw/v2/firmware.xml";
// qWaitFor returns as soon as its condition holds, so this is only an upper bound on a slow run.
const int WAIT_MS = 20000;

// A document with the given version parts and body; an empty part leaves its element out.
QByteArray document(const QByteArray& major, const QByteArray& minor, const QByteArray& build, const QByteArray& rest)
{
    // Leaving a part empty drops its element. For example, document("1", "3", "", FILES) has only
    // Major and Minor, which the "two-part version" row expects to be a format error.
    QByteArray version;
    if (!major.isEmpty())
        version += "<Major>" + major + "</Major>";
    if (!minor.isEmpty())
        version += "<Minor>" + minor + "</Minor>";
    if (!build.isEmpty())
        version += "<Build>" + build + "</Build>";
    return "<?xml version=\"1.0\"?><FirmwareConfig><Version>" + version + "</Version>" + rest + "</FirmwareConfig>";
}

// Two relative URLs. In the expected records they appear as "0x000000f0,0x00010000" once the
// directory is stripped.
const QByteArray FILES = "<Files><URL>0x000000f0</URL><URL>0x00010000</URL></Files>";

// order holds the signal names in arrival order, so a test can require uploadError to come before
// firmwareCheck.
struct Signals
{
    QStringList order;
    QList<Info> checks;
    QStringList uploadErrors;
};

class FirmwareCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be running before server.url() is used below.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        // With no retries, a failing request answers after a single attempt. These settings are
        // static and outlive the checker, so TearDown puts them back.
        FirmwareChecker::setNumNetworkRetries(0);
        config.setMUID(MUID);
        config.setServiceUrl(QString::fromLatin1(CSKey::firmware), server.url(QString::fromLatin1(DOC_PATH)));
        device = FitnessDeviceInfo(MUID.toStdWString());
        // Baseline watch: version 1.2.3 and Bluetooth LE version 7. Because BLE_7 carries the same
        // version, rows that use it are not flagged "ble".
        device.setSwVersion("1.2.3");
        device.setBLEVersion(7);
    }

    void TearDown() override
    {
        // Restores the class-wide retry count and timeout that SetUp and the failure test change,
        // so later tests start from the same values.
        FirmwareChecker::setNumNetworkRetries(3);
        FirmwareChecker::setTimeoutSeconds(300);
    }

    void listen(FirmwareChecker& checker)
    {
        // The checker is the connection's context, so these lambdas go away with each test's local
        // checker.
        QObject::connect(&checker, &FirmwareChecker::firmwareCheck, &checker, [this](SessionID id, Info info) {
            EXPECT_EQ(id, WATCH);
            got.order << QStringLiteral("firmwareCheck");
            got.checks << info;
        });
        QObject::connect(&checker, &FirmwareChecker::uploadError, &checker, [this](SessionID id, QString text) {
            EXPECT_EQ(id, WATCH);
            got.order << QStringLiteral("uploadError");
            got.uploadErrors << text;
        });
    }

    // One check to its end; the record it gave.
    Info check(FirmwareChecker& checker)
    {
        // Counting first makes the wait need a new record even when the test already holds earlier
        // ones, as in the second-call test.
        const int before = got.checks.size();
        checker.checkFirmwareConfig(&config, device);
        // Still checking right after the call shows that the answer never comes inside
        // checkFirmwareConfig.
        EXPECT_TRUE(checker.isChecking());
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.checks.size() > before; }, WAIT_MS));
        EXPECT_FALSE(checker.isChecking());
        // On a timed-out wait this returns an empty record, so the caller's expectations fail
        // instead of reading from an empty list.
        return got.checks.isEmpty() ? Info() : got.checks.last();
    }

    QString directory() const { return server.url(QStringLiteral("/fw/v2/")); }

    LocalHttpServer server;
    ConfigService config;
    FitnessDeviceInfo device;
    Signals got;
    // Built with the fixture, so it captures reports for the whole test; the document rows clear
    // it one by one.
    ErrorReports errors;
};

// The record in one line: its set flags, the versions, the firmware URLs and the Bluetooth LE
// URL, every URL without the firmware directory.
QString describe(const Info& info, const QString& directory)
{
    // Strips the directory only when it is a prefix. ".../fw/v2/ble.bin" gives "ble.bin", while a
    // URL outside the directory is kept whole.
    const auto relative = [&](const QString& url) {
        return url.startsWith(directory) ? url.mid(directory.size()) : url;
    };
    QStringList flags;
    // Flags are listed in a fixed order, and a record with none prints "-".
    const QPair<bool, const char*> named[] = {{info.configRead, "read"},
                                              {info.updateAvailable, "update"},
                                              {info.isCritical, "critical"},
                                              {info.bleUpdateRequired, "ble"}};
    for (const auto& flag : named)
        if (flag.first)
            flags << QString::fromLatin1(flag.second);
    QStringList urls;
    for (const QString& url : info.firmwareUrls)
        urls << relative(url);
    // The complete row prints "read update critical | 1.2.3 -> 1.3.0 | 0x000000f0,0x00010000 | BLE
    // URL ble.bin". A default record prints "- |  ->  |  | no BLE URL".
    return QStringLiteral("%1 | %2 -> %3 | %4 | %5")
        .arg(flags.isEmpty() ? QStringLiteral("-") : flags.join(QLatin1Char(' ')), info.watchVersion,
             info.latestVersion, urls.join(QLatin1Char(',')),
             info.bleUrl.isEmpty() ? QStringLiteral("no BLE URL") : QStringLiteral("BLE URL ") + relative(info.bleUrl));
}

struct DocumentCase
{
    const char* name;
    QByteArray document;
    std::string swVersion;
    // Puts the device into recovery mode; the recovery row expects the watch version to read as
    // 0.0.0 instead of swVersion.
    bool recovery;
    const char* record;  // as describe() gives it
    bool formatError;  // error type 28 with the document's text
};

// Same version as the fixture device's Bluetooth LE version, with a URL relative to the document.
const QByteArray BLE_7 = "<BLE version=\"7\" URL=\"ble.bin\"/>";

// A few traces. "no URL" keeps the parsed flags and versions but not "read", and reports a format
// error. "BLE higher, without URL" gives the directory itself, which relative() strips to an empty
// string, hence the trailing space. "unreadable" v7 counts as 0 < 7, so "ble". "watch newer" has
// 1.10.0 against 1.2.3 with no update, so the parts compare as numbers (10 > 2), not as text.
const DocumentCase DOCUMENTS[] = {
    {"complete", document("1", "3", "0", "<isCritical>yes</isCritical>" + BLE_7 + FILES), "1.2.3", false,
     "read update critical | 1.2.3 -> 1.3.0 | 0x000000f0,0x00010000 | BLE URL ble.bin", false},
    {"not XML", "Major=1 Minor=3 Build=0", "1.2.3", false, "- |  ->  |  | no BLE URL", true},
    {"two-part version", document("1", "3", "", FILES), "1.2.3", false, "- |  ->  |  | no BLE URL", true},
    {"four-part version", document("1", "3", "0.1", FILES), "1.2.3", false, "- |  ->  |  | no BLE URL", true},
    {"letter in the version", document("1", "3", "0b", FILES), "1.2.3", false, "- |  ->  |  | no BLE URL", true},
    {"no URL keeps what was read",
     document("1", "3", "0", "<isCritical>yes</isCritical><BLE version=\"5\" URL=\"b\"/>"), "1.2.3", false,
     "update critical ble | 1.2.3 -> 1.3.0 |  | BLE URL b", true},
    {"URLs at any depth below any root, in document order; the first Major counts",
     "<Catalog><Release><Version><Major>2</Major><Minor>0</Minor><Build>14</Build></Version>"
     "<Group><URL>a/0x00000012</URL><Sub><URL>0x00850000</URL></Sub></Group></Release><URL>0x00850001</URL><Major>9</Major></Catalog>",
     "2.0.14", false, "read | 2.0.14 -> 2.0.14 | a/0x00000012,0x00850000,0x00850001 | no BLE URL", false},
    {"BLE equal", document("1", "2", "3", BLE_7 + FILES), "1.2.3", false,
     "read | 1.2.3 -> 1.2.3 | 0x000000f0,0x00010000 | BLE URL ble.bin", false},
    {"BLE lower than the watch's", document("1", "2", "3", "<BLE version=\"6\" URL=\"ble.bin\"/>" + FILES), "1.2.3",
     false, "read ble | 1.2.3 -> 1.2.3 | 0x000000f0,0x00010000 | BLE URL ble.bin", false},
    {"BLE higher, without URL: the directory alone", document("1", "2", "3", "<BLE version=\"8\"/>" + FILES), "1.2.3",
     false, "read ble | 1.2.3 -> 1.2.3 | 0x000000f0,0x00010000 | BLE URL ", false},
    {"BLE version unreadable counts as 0", document("1", "2", "3", "<BLE version=\"v7\" URL=\"x\"/>" + FILES), "1.2.3",
     false, "read ble | 1.2.3 -> 1.2.3 | 0x000000f0,0x00010000 | BLE URL x", false},
    {"BLE absent", document("1", "2", "3", FILES), "1.2.3", false,
     "read | 1.2.3 -> 1.2.3 | 0x000000f0,0x00010000 | no BLE URL", false},
    {"watch newer than the document", document("1", "2", "3", FILES), "1.10.0", false,
     "read | 1.10.0 -> 1.2.3 | 0x000000f0,0x00010000 | no BLE URL", false},
    {"recovery mode reads as 0.0.0", document("1", "2", "3", FILES), "1.9.9", true,
     "read update | 0.0.0 -> 1.2.3 | 0x000000f0,0x00010000 | no BLE URL", false},
    {"critical only as lower-case yes", document("1", "3", "0", "<isCritical>Yes</isCritical>" + FILES), "1.2.3", false,
     "read update | 1.2.3 -> 1.3.0 | 0x000000f0,0x00010000 | no BLE URL", false},
};
}  // namespace

TEST_F(FirmwareCheckerTest, DocumentsBecomeRecords)
{
    for (const DocumentCase& row : DOCUMENTS)
    {
        SCOPED_TRACE(row.name);
        // The fixture lives across rows, so signals, reports and both device settings are reset
        // each time; a fresh checker is built per row.
        got = Signals();
        errors.reports.clear();
        device.setSwVersion(row.swVersion);
        device.setInRecoveryMode(row.recovery);
        // One reply per row, taken by that row's single request.
        server.enqueueFor(DOC_PATH, Reply::ok(row.document, "application/xml"));
        FirmwareChecker checker(WATCH, nullptr);
        listen(checker);

        const Info info = check(checker);
        EXPECT_EQ(got.order, QStringList{"firmwareCheck"});
        EXPECT_EQ(describe(info, directory()).toStdString(), row.record);
        if (row.formatError)
        {
            // ASSERT so that first() is never reached on an empty list.
            ASSERT_EQ(errors.types(), QList<int>{28});
            EXPECT_EQ(errors.reports.first().muid, MUID);
            // For these short documents the report carries the whole document text; the huge-page
            // test shows that long bodies are cut.
            EXPECT_EQ(errors.reports.first().info, QString::fromUtf8(row.document));
        }
        else
        {
            EXPECT_TRUE(errors.reports.isEmpty());
        }
    }
}

// Megabytes of page instead of the document: the log and the report get its start.
TEST_F(FirmwareCheckerTest, AHugePageReachesTheLogAndTheReportCutShort)
{
    // A body of 1 MiB (1024 * 1024 bytes). The report text and the longest log line must each stay
    // under twice Logger::EXCERPT_BYTES and still begin with the page's start.
    server.enqueueFor(DOC_PATH, Reply::ok("<html>" + QByteArray(1024 * 1024, 'x'), "text/html"));
    FirmwareChecker checker(WATCH, nullptr);
    listen(checker);
    LogCapture log;
    EXPECT_FALSE(check(checker).configRead);
    ASSERT_EQ(errors.types(), QList<int>{28});
    const QString info = errors.reports.first().info;
    EXPECT_TRUE(info.startsWith(QLatin1String("<html>xxx"))) << info.left(200).toStdString();
    EXPECT_LT(info.size(), 2 * Logger::EXCERPT_BYTES);
    EXPECT_LT(log.longestText().size(), 2 * Logger::EXCERPT_BYTES) << log.longestText().left(200).toStdString();
}

TEST_F(FirmwareCheckerTest, TheRequestAsksTheConfiguredAddressForAFreshCopy)
{
    server.enqueueFor(DOC_PATH, Reply::ok(document("1", "2", "3", FILES), "application/xml"));
    FirmwareChecker checker(WATCH, nullptr);
    listen(checker);
    check(checker);
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    // A plain GET to the configured path, asking caches for a fresh copy and sending no
    // credentials.
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, DOC_PATH);
    EXPECT_EQ(request.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(FirmwareCheckerTest, AnAddressWithoutPathKeepsItsHostForTheDocumentsPaths)
{
    // Cutting such an address at its last slash would leave "http://" for the document to fill.
    config.setServiceUrl(QString::fromLatin1(CSKey::firmware), server.url());
    // An address without a path is requested at "/", so the reply is queued there.
    server.enqueueFor("/", Reply::ok(document("1", "2", "3", "<URL>elsewhere.example/0x00010000</URL>"), "text/xml"));
    FirmwareChecker checker(WATCH, nullptr);
    listen(checker);
    const Info info = check(checker);
    ASSERT_TRUE(info.configRead);
    ASSERT_EQ(info.firmwareUrls.size(), 1);
    // "elsewhere.example/..." is resolved as a path on the local server, not read as a host name.
    EXPECT_EQ(info.firmwareUrls.first(), server.url(QStringLiteral("/elsewhere.example/0x00010000")));
    EXPECT_EQ(QUrl(info.firmwareUrls.first()).host(), QStringLiteral("127.0.0.1"));
}

TEST_F(FirmwareCheckerTest, ASecondCallWhileCheckingIsRefusedAndTheRunningCheckAnswersOnce)
{
    server.enqueueFor(DOC_PATH, Reply::ok(document("1", "3", "0", FILES), "application/xml"));
    server.enqueueFor(DOC_PATH, Reply::ok(document("1", "4", "0", FILES), "application/xml"));
    FirmwareChecker checker(WATCH, nullptr);
    listen(checker);
    LogCapture log;

    // The first call starts the check; the second, with a different version, must be refused and
    // only logged.
    checker.checkFirmwareConfig(&config, device);
    FitnessDeviceInfo other = device;
    other.setSwVersion("9.9.9");
    checker.checkFirmwareConfig(&config, other);
    EXPECT_TRUE(log.contains("FirmwareChecker::checkFirmwareConfig", "Firmware check already in progress"));
    EXPECT_TRUE(checker.isChecking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.checks.isEmpty(); }, WAIT_MS));
    EXPECT_FALSE(checker.isChecking());
    // 1.2.3 rather than 9.9.9 shows that the refused call's device was ignored.
    EXPECT_EQ(got.checks.first().watchVersion, QStringLiteral("1.2.3"));
    EXPECT_EQ(got.checks.first().latestVersion, QStringLiteral("1.3.0"));

    // Once answered, the next call is a new check from a clean record.
    const Info second = check(checker);
    EXPECT_EQ(second.latestVersion, QStringLiteral("1.4.0"));
    // Two URLs rather than four show that the first check's record was not carried into the
    // second.
    EXPECT_EQ(second.firmwareUrls.size(), 2);
    EXPECT_EQ(got.checks.size(), 2);
    // Two requests in all: the refused call sent none.
    EXPECT_EQ(server.requests().size(), 2);
}

namespace
{
struct FailureCase
{
    const char* name;
    // Plain or TLS. With TLS the client does not accept the local server's certificate.
    LocalHttpServer::Mode mode;
    Reply reply;
    int errorType;
    // The exact text of the single uploadError signal expected for this row.
    const char* uploadError;
    // Whether the error report should carry text; the silent server's report is expected to be
    // empty.
    bool reportHasText;
};
}  // namespace

TEST_F(FirmwareCheckerTest, FailedRequestsAnswerWithUploadErrorThenAnUnreadRecord)
{
    const FailureCase cases[] = {
        {"HTTP error", LocalHttpServer::Mode::Plain, Reply::withStatus(404, "gone"), 29, "Upload error = 203", true},
        {"untrusted certificate", LocalHttpServer::Mode::Tls, Reply::ok("<x/>"), 30, "Upload error = 6", true},
        {"silent server", LocalHttpServer::Mode::Plain, Reply::silence(), 31, "Request timedout", false},
    };
    // A one-second timeout makes the silent-server row end quickly; TearDown restores 300.
    FirmwareChecker::setTimeoutSeconds(1);
    for (const FailureCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        got = Signals();
        errors.reports.clear();
        // Each row gets its own server in its mode, stopped when the iteration ends, and the
        // configuration is pointed at it.
        LocalHttpServer failing(row.mode);
        ASSERT_TRUE(failing.start()) << failing.errorText().toStdString();
        failing.setDefaultReply(row.reply);
        config.setServiceUrl(QString::fromLatin1(CSKey::firmware), failing.url(QString::fromLatin1(DOC_PATH)));
        FirmwareChecker checker(WATCH, nullptr);
        listen(checker);

        const Info info = check(checker);
        // A failure answers with uploadError first and then one firmwareCheck carrying an unread
        // record.
        EXPECT_EQ(got.order, (QStringList{"uploadError", "firmwareCheck"}));
        EXPECT_EQ(got.uploadErrors, QStringList{QString::fromLatin1(row.uploadError)});
        EXPECT_FALSE(info.configRead);
        EXPECT_TRUE(info.latestVersion.isEmpty());
        EXPECT_TRUE(info.firmwareUrls.isEmpty());
        ASSERT_EQ(errors.types(), QList<int>{row.errorType});
        EXPECT_EQ(errors.reports.first().muid, MUID);
        EXPECT_EQ(errors.reports.first().info.isEmpty(), !row.reportHasText)
            << errors.reports.first().info.toStdString();
    }
}
