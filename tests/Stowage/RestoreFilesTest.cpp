/*
 * Tests how a hub session finds files a watch lacks and restores them from the firmware service on
 * a local server. After the files are listed and the watch is configured, each required id missing
 * from the watch is logged in a fixed order. Each one is then downloaded from a folder named after
 * the software version and written back. AllFilesFixed is logged once every missing file has been
 * acknowledged or has failed with a non-minor error. The GPS watch needs seven files, the non-GPS
 * one only 0x00850000, and product 1500 is not checked.
 */
#include "ServedHub.h"

#include "TarrowCore/ErrorSignaller.h"
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace
{
const SessionID WATCH(L"MUID_FIX");
const char* const GPS_WATCH = "0xd1070000";      // product 2001: GPS and languages
const char* const NON_GPS_WATCH = "0xb90b0000";  // product 3001: neither
const char* const OLD_WATCH = "0xdc050000";      // product 1500: one firmware file
const int WAIT_MS = 15000;
// Log place where each missing file is named; missingLogged reads only texts from here.
const QString MISSING_PLACE = QStringLiteral("WatchFixHandler::FilesListed");

// Every file gets the same second argument, 100; only the names vary.
QVector<FitnessFile> filesNamed(const QStringList& names)
{
    QVector<FitnessFile> files;
    for (const QString& name : names)
        files.append(FitnessFile(name, 100));
    return files;
}

// A hub with one watch; the firmware service lives on the local server.
class RestoreFilesTest : public ServedHubTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ServedHubTest::SetUp());
        // Downloads are expected in the folder of this address, as /fw/store/<version
        // folder>/<id>.
        config.setServiceUrl(QString::fromLatin1(CSKey::firmware), server.url(QStringLiteral("/fw/store/list.xml")));
        QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
                         [this](const QString&, int, const QString&) { ++errorReports; });
    }

    void connectWatch(const char* productId, const char* swVersion, const QStringList& files)
    {
        FitnessDeviceInfo info(WATCH.getUniqueWString());
        info.setProductId(productId);
        info.setSwVersion(swVersion);
        hub.onNewSession(WATCH);
        hub.onSessionDeviceInfo(WATCH, info);
        // Files are listed before configuration, so the check already has the watch's list when
        // configuring starts it.
        hub.onSessionFilesListed(WATCH, filesNamed(files));
        hub.onWatchConfigured(WATCH, &config);
    }

    QStringList missingLogged() const
    {
        QStringList ids;
        // Anchored pattern: captures the file id from each exact missing line and ignores other
        // texts logged at this place.
        const QRegularExpression pattern(QStringLiteral("^File (\\S+) missing => request download and write$"));
        for (const QString& text : log.texts(MISSING_PLACE))
        {
            const QRegularExpressionMatch match = pattern.match(text);
            if (match.hasMatch())
                ids << match.captured(1);
        }
        return ids;
    }

    int allFixedCount() const { return log.texts(QStringLiteral("SessionHandler::AllFilesFixed")).size(); }

    int errorReports = 0;
};

struct RequiredRow
{
    const char* name;
    const char* productId;
    QStringList onWatch;
    // The expected log order, not just the set.
    QStringList missing;
};

void PrintTo(const RequiredRow& row, std::ostream* out) { *out << row.name; }

class RestoreRequiredFiles : public RestoreFilesTest, public ::testing::WithParamInterface<RequiredRow>
{
};
}

// Without a software version nothing is downloaded, so only the check itself is seen.
TEST_P(RestoreRequiredFiles, MissingFilesAreFoundInOrder)
{
    const RequiredRow& row = GetParam();
    // An empty software version cannot form a download address, so each missing file logs Failed
    // to make url once.
    connectWatch(row.productId, "", row.onWatch);
    EXPECT_EQ(missingLogged(), row.missing);
    EXPECT_EQ(log.texts(QStringLiteral("SessionHandler::DownloadAndWrite")).count(QStringLiteral("Failed to make url")),
              row.missing.size());
    // AllFilesFixed is logged straight away when nothing is missing, except for product 1500,
    // which is never checked.
    EXPECT_EQ(allFixedCount(), row.missing.isEmpty() && row.productId != OLD_WATCH ? 1 : 0);
}

// The missing ids come out in the same order whatever the order on the watch, and an upper-case 0X
// does not match its id.
INSTANTIATE_TEST_SUITE_P(
    Watches, RestoreRequiredFiles,
    ::testing::Values(
        RequiredRow{"GpsWatchWithNothing", GPS_WATCH, {},
                    {"0x00850000", "0x00010200", "0x00810001", "0x00810002", "0x00810003", "0x00810004", "0x00810005"}},
        RequiredRow{"GpsWatchWithAll", GPS_WATCH,
                    {"0x00810005", "0x00810004", "0x00810003", "0x00810002", "0x00810001", "0x00010200", "0x00850000"},
                    {}},
        RequiredRow{"GpsWatchWithoutTwo", GPS_WATCH,
                    {"0x00850000", "0x00810001", "0x00810002", "0x00810004", "0x00810005"},
                    {"0x00010200", "0x00810003"}},
        RequiredRow{"NonGpsWatchNeedsOnlySettings", NON_GPS_WATCH, {"0x00810001"}, {"0x00850000"}},
        RequiredRow{"UpperCaseXCountsAsMissing", NON_GPS_WATCH, {"0X00850000"}, {"0x00850000"}},
        RequiredRow{"OldWatchIsNotChecked", OLD_WATCH, {}, {}}),
    [](const ::testing::TestParamInfo<RequiredRow>& info) { return std::string(info.param.name); });

TEST_F(RestoreFilesTest, MissingFilesComeFromTheVersionFolderAndAreWrittenBack)
{
    server.setDefaultReply(LocalHttpServer::Reply::ok("firmware bytes", "application/octet-stream"));
    // Only 0x00810004 and 0x00810005 are missing; the 0x00010100 on the watch is not required and
    // plays no part.
    connectWatch(GPS_WATCH, "1.8.42", {"0x00850000", "0x00010200", "0x00810001", "0x00810002", "0x00810003", "0x00010100"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return written.size() == 2; }, WAIT_MS));
    // Paths are compared as a set, so the order of the two downloads does not matter.
    QSet<QByteArray> paths;
    for (const LocalHttpServer::Request& request : server.requests())
        paths.insert(request.path);
    // Version 1.8.42 becomes folder 1_8_42 beside list.xml.
    EXPECT_EQ(paths, (QSet<QByteArray>{"/fw/store/1_8_42/0x00810004", "/fw/store/1_8_42/0x00810005"}));
    EXPECT_EQ(written.value(QStringLiteral("0x00810004")), QByteArray("firmware bytes"));
    EXPECT_EQ(written.value(QStringLiteral("0x00810005")), QByteArray("firmware bytes"));

    hub.onFileWriteComplete(WATCH, QStringLiteral("0x00850000"));  // not missing: changes nothing
    hub.onFileWriteComplete(WATCH, QStringLiteral("0x00810005"));
    EXPECT_EQ(allFixedCount(), 0);
    // The last outstanding acknowledgement brings AllFilesFixed.
    hub.onFileWriteComplete(WATCH, QStringLiteral("0x00810004"));
    EXPECT_EQ(allFixedCount(), 1);
    EXPECT_EQ(errorReports, 0);
}

TEST_F(RestoreFilesTest, FailedWriteCountsAsDoneUnlessMinor)
{
    connectWatch(NON_GPS_WATCH, "", {});
    ASSERT_EQ(missingLogged(), QStringList{QStringLiteral("0x00850000")});

    // Error 20 on the missing file, and any error on a file that is not missing, leave the restore
    // waiting.
    hub.onSessionError(SessionError(20, WATCH, QStringLiteral("minor"), QStringLiteral("0x00850000")));
    hub.onSessionError(SessionError(5, WATCH, QStringLiteral("other"), QStringLiteral("0x00810001")));
    EXPECT_EQ(allFixedCount(), 0);
    // A type 5 error on the missing file counts as written.
    hub.onSessionError(SessionError(5, WATCH, QStringLiteral("write failed"), QStringLiteral("0x00850000")));
    EXPECT_EQ(allFixedCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("WatchFixHandler::ErrorInSession"),
                             QStringLiteral("Error 5 (write failed). Pretend file 0x00850000 written")));
}

TEST_F(RestoreFilesTest, ServerErrorWritesNothingAndReportsNothing)
{
    server.setDefaultReply(LocalHttpServer::Reply::withStatus(404));
    // With version 2.0 an address can be made, so the download is tried and the server's 404 is
    // logged as a failed download.
    connectWatch(NON_GPS_WATCH, "2.0", {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.texts(QStringLiteral("SessionHandler::onWriteDownloadedFile")).filter(QStringLiteral("Failed to download file")).isEmpty(); },
        WAIT_MS));
    // Runs pending deletions of the finished request before the last checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(errorReports, 0);
    EXPECT_EQ(allFixedCount(), 0);
}
