/*
 * Checks, for two watch serials, that a crash file read from a configured beta watch is POSTed
 * byte for byte to the local server under a name built from the watch's data, deleted from the
 * watch, and logged as sent. SetUp points the anon_upload service URL at the local server and sets
 * the beta program; the test then passes that config to onWatchConfigured. Each parameter row
 * supplies the MUID and the form it must take in the request path.
 */
#include "ServedHub.h"

#include "Tether/FitnessDeviceInfo.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace
{
const char* const NON_GPS_WATCH = "0xb90b0000";  // product 3001: no quick fix in the way
const int WAIT_MS = 15000;

struct MuidRow
{
    const char* name;
    std::wstring muid;
    QString inAddress;
};

// Lets gtest show a failing parameter by its row name rather than as raw struct bytes.
void PrintTo(const MuidRow& row, std::ostream* out) { *out << row.name; }

// A beta user's watch whose configuration sends anonymous files to the local server.
class AnonymousUploadWatchFilesTest : public ServedHubTest, public ::testing::WithParamInterface<MuidRow>
{
protected:
    void SetUp() override
    {
        // Wrapping the base SetUp stops this SetUp when the base one failed fatally, instead of
        // configuring a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(ServedHubTest::SetUp());
        config.setServiceUrl(QString::fromLatin1(CSKey::anon_upload), server.url(QStringLiteral("/anon/")));
        config.setProgram(QStringLiteral("beta"));
    }
};
}

TEST_P(AnonymousUploadWatchFilesTest, CrashFileIsPostedUnderTheWatchName)
{
    const SessionID watch(GetParam().muid);
    FitnessDeviceInfo info(watch.getUniqueWString());
    info.setProductId(NON_GPS_WATCH);
    info.setSwVersion("1.2.3");
    hub.onNewSession(watch);
    hub.onSessionDeviceInfo(watch, info);
    hub.onWatchConfigured(watch, &config);

    // The explicit length keeps every byte after the leading zero byte; built from the literal
    // alone, the array would end at the first NUL and be empty.
    const QByteArray crash("\x00\x01\xff crash report", 16);
    hub.onFileReadyToProcess(watch, QStringLiteral("0x00013000"), crash);

    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, WAIT_MS));
    const LocalHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.body, crash);
    // Path pieces traced from the setup: product id 0xb90b0000 as B90B0000, software version 1.2.3
    // as 010203, file id 0x00013000 as 00013000, and the MUID in its escaped form.
    const QRegularExpression name(QStringLiteral("^/anon/0_B90B0000_[0-9A-F]{8}_%1_010203_00013000_\\d+_\\d+_[^_/]*_\\d{6}\\.01$")
                                      .arg(QRegularExpression::escape(GetParam().inAddress)));
    EXPECT_TRUE(name.match(QString::fromLatin1(request.path)).hasMatch()) << request.path.toStdString();
    EXPECT_TRUE(recorder.lines.contains(QStringLiteral("DeleteFile 0x00013000")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.contains(QStringLiteral("SessionHandler::onSentToServer"), QStringLiteral("Successfully sent file ")); }, WAIT_MS));
}

INSTANTIATE_TEST_SUITE_P(
    Muids, AnonymousUploadWatchFilesTest,
    ::testing::Values(MuidRow{"PlainSerialStaysAsItIs", L"A1b2-C3.d_4~", QStringLiteral("A1b2-C3.d_4~")},
                      MuidRow{"OddSerialIsPercentEncoded", L"AB/C?D#1 %", QStringLiteral("AB%2FC%3FD%231%20%25")}),
    [](const ::testing::TestParamInfo<MuidRow>& info) { return std::string(info.param.name); });
