/*
 * Checks how a hub session with a GPS watch fetches the quick-fix file from a local server and
 * passes it to the watch. Once a watch is connected and configured, the file at the ephemeris
 * service address is downloaded and written as 0x00010100. Only after onFileWriteComplete
 * acknowledges that write is a QuickFixUpdate recorded, and a session error on that file also ends
 * the update. A server error is reported once through ErrorSignaller, silence only logs a timeout,
 * and watches without GPS or in recovery mode get no handler. The checks read the written files,
 * the recorded hub lines, the log texts and the collected error reports.
 */
#include "ServedHub.h"

#include "Stowage/SessionHandler.h"

#include "TarrowCore/ErrorSignaller.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"

#include <QCryptographicHash>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace
{
// Session id shared by every test; its text comes back as the muid in error reports.
const SessionID WATCH(L"MUID_QF");
// Id the quick fix is written to and acknowledged under; matching is exact, so 0X00010100 does not
// count.
const QString QUICK_FIX = QStringLiteral("0x00010100");
const char* const GPS_WATCH = "0xd1070000";      // product 2001
const char* const NON_GPS_WATCH = "0xb90b0000";  // product 3001
const int WAIT_MS = 15000;

// One errorReport emission, kept so a test can check the watch, the type and the info text.
struct ErrorReport
{
    QString muid;
    int type;
    QString info;
};

// A hub with one watch whose configuration names the local server's quick-fix address.
class QuickFixTest : public ServedHubTest
{
protected:
    // The base setup must succeed first; then the ephemeris key is pointed at the local server and
    // every error report is collected, with context as receiver so the connection ends when
    // context is destroyed.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ServedHubTest::SetUp());
        config.setServiceUrl(QString::fromLatin1(CSKey::ephemeris), server.url(QStringLiteral("/gps/quickfix.ept")));
        QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
                         [this](const QString& muid, int type, const QString& info) { errors.append({muid, type, info}); });
    }

    void connectWatch(const char* productId, bool recovery = false)
    {
        // The device info uses the same unique string as the session id.
        FitnessDeviceInfo info(WATCH.getUniqueWString());
        info.setProductId(productId);
        info.setInRecoveryMode(recovery);
        // Order matters: the session first, then its device info, then configuration, which is the
        // step that starts the quick fix, as the later reconfiguration test shows.
        hub.onNewSession(WATCH);
        hub.onSessionDeviceInfo(WATCH, info);
        hub.onWatchConfigured(WATCH, &config);
        // Drops the device-list notice so tests can compare recorder.lines with only the write and
        // update lines.
        recorder.lines.removeAll(QStringLiteral("DeviceListChanged 1"));
    }

    bool waitForLog(const char* where, const QString& text)
    {
        return QTest::qWaitFor([&] { return log.contains(QString::fromLatin1(where), text); }, WAIT_MS);
    }

    // Lets released requests and late answers run out before checking that nothing else came.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        // Runs deleteLater deletions, which the plain sendPostedEvents call above does not
        // deliver.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Null until the session exists; the tests call it only after connectWatch.
    SessionHandler* handler() { return hub.findHandler(WATCH); }

    QList<ErrorReport> errors;
};
}

TEST_F(QuickFixTest, DownloadedBytesAreWrittenAndUpdateAskedOnlyAfterTheWriteIsAcknowledged)
{
    // 24 bytes: 2 leading bytes, 9 of text, an embedded zero and 0xff, then 11 more. The explicit
    // length is needed because the zero byte would end the literal, and it shows that binary data
    // arrives intact.
    const QByteArray body("\x01\x02quick-fix\x00\xff orbit data", 24);
    server.enqueue(LocalHttpServer::Reply::ok(body, "application/octet-stream"));
    connectWatch(GPS_WATCH);

    // Waits until the write is asked for; the update must not follow yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.contains(QUICK_FIX); }, WAIT_MS));
    EXPECT_EQ(written.value(QUICK_FIX), body);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QByteArray("/gps/quickfix.ept"));
    EXPECT_EQ(server.requests().first().header("Cache-Control"), QByteArray("no-cache"));
    // The log names the body's size, and the next check its MD5 in hex.
    EXPECT_TRUE(log.contains(QStringLiteral("QuickFixHandler::onDownloadReply"), QStringLiteral("Quick fix 24 bytes")));
    EXPECT_TRUE(log.contains(QStringLiteral("QuickFixHandler::onDownloadReply"),
                             QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex())));
    settle();
    EXPECT_EQ(recorder.lines, QStringList{QStringLiteral("WriteFile 0x00010100")}) << "no update before the acknowledgement";
    // The write is still unacknowledged, so one item is pending.
    EXPECT_EQ(handler()->pendingItemCount(), 1);

    // The acknowledgement turns the pending write into the QuickFixUpdate request and clears the
    // pending item.
    hub.onFileWriteComplete(WATCH, QUICK_FIX);
    EXPECT_EQ(recorder.lines, (QStringList{QStringLiteral("WriteFile 0x00010100"), QStringLiteral("QuickFixUpdate")}));
    EXPECT_EQ(handler()->pendingItemCount(), 0);

    // The update is over: a repeated acknowledgement asks nothing more.
    settle();
    hub.onFileWriteComplete(WATCH, QUICK_FIX);
    EXPECT_EQ(recorder.lines.count(QStringLiteral("QuickFixUpdate")), 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(QuickFixTest, EmptyBodyIsWrittenAsEmptyFile)
{
    // An empty body is still written, as a zero-length file, not treated as a failure.
    server.enqueue(LocalHttpServer::Reply::ok(QByteArray()));
    connectWatch(GPS_WATCH);
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.contains(QUICK_FIX); }, WAIT_MS));
    EXPECT_TRUE(written.value(QUICK_FIX).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("QuickFixHandler::onDownloadReply"), QStringLiteral("Quick fix 0 bytes")));
}

// One way a pending quick-fix write can be answered, and whether that answer should end the
// update.
struct EndingRow
{
    const char* name;
    enum Kind { Written, Error } kind;
    const char* fileId;
    int errorType;
    bool endsUpdate;
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const EndingRow& row, std::ostream* out) { *out << row.name; }

class QuickFixEndings : public QuickFixTest, public ::testing::WithParamInterface<EndingRow>
{
};

TEST_P(QuickFixEndings, OnlyTheQuickFixFileEndsTheUpdate)
{
    const EndingRow& row = GetParam();
    server.enqueue(LocalHttpServer::Reply::ok("data"));
    connectWatch(GPS_WATCH);
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.contains(QUICK_FIX); }, WAIT_MS));
    settle();

    // Each row sends either a write acknowledgement or a session error, both naming a file id.
    const QString fileId = QString::fromLatin1(row.fileId);
    if (row.kind == EndingRow::Written)
        hub.onFileWriteComplete(WATCH, fileId);
    else
        hub.onSessionError(SessionError(row.errorType, WATCH, QStringLiteral("write failed"), fileId));

    EXPECT_EQ(recorder.lines.count(QStringLiteral("QuickFixUpdate")), row.endsUpdate ? 1 : 0);
    if (row.endsUpdate)
        return;
    // The handler is still waiting: the real acknowledgement still ends it.
    hub.onFileWriteComplete(WATCH, QUICK_FIX);
    EXPECT_EQ(recorder.lines.count(QStringLiteral("QuickFixUpdate")), 1);
}

// Only errors on 0x00010100 end the update, type 5 or 20 alike; another file's write or error, or
// the id with an upper-case X, leaves it pending.
INSTANTIATE_TEST_SUITE_P(
    Events, QuickFixEndings,
    ::testing::Values(EndingRow{"OtherFileWritten", EndingRow::Written, "0x00850000", 0, false},
                      EndingRow{"UpperCaseXWritten", EndingRow::Written, "0X00010100", 0, false},
                      EndingRow{"WriteErrorOnQuickFix", EndingRow::Error, "0x00010100", 5, true},
                      EndingRow{"MinorErrorOnQuickFix", EndingRow::Error, "0x00010100", 20, true},
                      EndingRow{"ErrorOnOtherFile", EndingRow::Error, "0x00850000", 5, false}),
    [](const ::testing::TestParamInfo<EndingRow>& info) { return std::string(info.param.name); });

TEST_F(QuickFixTest, ServerErrorIsReportedOnceAndNothingWritten)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(500, "broken"));
    connectWatch(GPS_WATCH);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, WAIT_MS));
    settle();
    // Only one report, although four attempts were made.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().muid, QStringLiteral("MUID_QF"));
    EXPECT_EQ(errors.first().type, 27);
    EXPECT_FALSE(errors.first().info.isEmpty());
    EXPECT_EQ(server.requests().size(), 4) << "three retries after the first attempt";
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(recorder.lines.isEmpty());
    // A server error is not logged as a timeout.
    EXPECT_FALSE(log.contains(QStringLiteral("QuickFixHandler::onDownloadReply"), QStringLiteral("TIMEOUT download")));
    // Nothing is left pending after the failure.
    EXPECT_EQ(handler()->pendingItemCount(), 0);
}

TEST_F(QuickFixTest, SilentServerGivesTimeOutWithoutWriteOrReport)
{
    // A one-second timeout keeps the silent case short; even with retries, only one TIMEOUT line
    // must appear.
    config.setRequestTimeoutSecs(1);
    server.setDefaultReply(LocalHttpServer::Reply::silence());
    connectWatch(GPS_WATCH);

    ASSERT_TRUE(waitForLog("QuickFixHandler::onDownloadReply", QStringLiteral("TIMEOUT download")));
    settle();
    EXPECT_EQ(log.texts(QStringLiteral("QuickFixHandler::onDownloadReply")).count(QStringLiteral("TIMEOUT download")), 1);
    EXPECT_TRUE(written.isEmpty());
    // A timeout is not reported through ErrorSignaller, unlike the 500 case.
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(recorder.lines.isEmpty());
}

TEST_F(QuickFixTest, LaterConfigurationRetriesOnTheSameHandler)
{
    // Since a 404 is not retried, the first configuration uses up only the 404 and leaves the good
    // answer for the second.
    server.enqueue(LocalHttpServer::Reply::withStatus(404));
    server.enqueue(LocalHttpServer::Reply::ok("second"));
    connectWatch(GPS_WATCH);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, WAIT_MS));

    hub.onWatchConfigured(WATCH, &config);
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.contains(QUICK_FIX); }, WAIT_MS));
    EXPECT_EQ(written.value(QUICK_FIX), QByteArray("second"));
    // Only one handler was built: the second configuration reuses it.
    EXPECT_EQ(log.texts(QStringLiteral("QuickFixHandler::QuickFixHandler")).size(), 1);
    hub.onFileWriteComplete(WATCH, QUICK_FIX);
    EXPECT_EQ(recorder.lines.count(QStringLiteral("QuickFixUpdate")), 1);
}

struct NoUpdateRow
{
    const char* name;
    const char* productId;
    bool recovery;
};

void PrintTo(const NoUpdateRow& row, std::ostream* out) { *out << row.name; }

class QuickFixNotForWatch : public QuickFixTest, public ::testing::WithParamInterface<NoUpdateRow>
{
};

TEST_P(QuickFixNotForWatch, NoHandlerIsMade)
{
    connectWatch(GetParam().productId, GetParam().recovery);
    EXPECT_TRUE(log.texts(QStringLiteral("QuickFixHandler::QuickFixHandler")).isEmpty());
    EXPECT_TRUE(log.texts(QStringLiteral("QuickFixHandler::HandleQuickFixUpdate")).isEmpty());
}

// A watch without GPS, or a GPS watch in recovery mode, gets no quick-fix handler at all.
INSTANTIATE_TEST_SUITE_P(Watches, QuickFixNotForWatch,
                         ::testing::Values(NoUpdateRow{"NonGpsWatch", NON_GPS_WATCH, false},
                                           NoUpdateRow{"GpsWatchInRecovery", GPS_WATCH, true}),
                         [](const ::testing::TestParamInfo<NoUpdateRow>& info) { return std::string(info.param.name); });
