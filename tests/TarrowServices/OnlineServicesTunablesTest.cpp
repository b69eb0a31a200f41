// The online services' class-wide tunables: their defaults, and that each setter reaches its own
// value (the shell sets them from prefs.ini, two keys share the manifest settings).
#include "TarrowServices/CourseSummaryUploader.h"
#include "TarrowServices/FirmwareChecker.h"
#include "TarrowServices/FirmwareUpdater.h"
#include "TarrowServices/GetUserRequestMMF.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/JoinStridelyRequest.h"
#include "TarrowServices/ManifestServiceManager.h"
#include "TarrowServices/ManifestUploader.h"
#include "TarrowServices/TarrowUpdateChecker.h"
#include "TarrowServices/UpdateResult.h"
#include "support/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// One class-wide setting as a getter and setter pair, with the default it must start at.
struct Tunable
{
    const char* name;
    std::function<int()> get;
    std::function<void(int)> set;
    int defaultValue;
};

// These defaults must match what other tests put back in their teardown, such as 3 re-reads for
// the uploader and 3 retries and 20 seconds for the update checker.
const Tunable TUNABLES[] = {
    {"GetUserRequestStridely retries", GetUserRequestStridely::retryAttempts, GetUserRequestStridely::SetRetryAttempts, 3},
    {"GetUserRequestStridely time-out", GetUserRequestStridely::timeoutSecs, GetUserRequestStridely::SetTimeoutSecs, 40},
    {"GetUserRequestStridely retry gap", GetUserRequestStridely::retryGapSeconds, GetUserRequestStridely::SetRetryGapSeconds, 5},
    {"GetUserRequestMMF retries", GetUserRequestMMF::retryAttempts, GetUserRequestMMF::SetRetryAttempts, 3},
    {"GetUserRequestMMF retry gap", GetUserRequestMMF::retryGapSeconds, GetUserRequestMMF::SetRetryGapSeconds, 5},
    {"manifest poll gap", ManifestServiceManager::pollGapSeconds, ManifestServiceManager::setPollGapSeconds, 30},
    {"manifest time-out", ManifestServiceManager::timeoutSeconds, ManifestServiceManager::setTimeoutSeconds, 300},
    {"manifest retries", ManifestServiceManager::numNetworkRetries, ManifestServiceManager::setNumNetworkRetries, 3},
    {"manifest re-reads", ManifestUploader::numReadRetries, ManifestUploader::setNumReadRetries, 3},
    {"manifest downloads at once", ManifestServiceManager::maxActiveDownloads, ManifestServiceManager::setMaxActiveDownloads, 5},
    {"program update time-out", TarrowUpdateChecker::timeoutSeconds, TarrowUpdateChecker::setTimeoutSeconds, 20},
    {"program update retries", TarrowUpdateChecker::numNetworkRetries, TarrowUpdateChecker::setNumNetworkRetries, 3},
    {"firmware download time-out", FirmwareUpdater::timeoutSeconds, FirmwareUpdater::setTimeoutSeconds, 240},
    {"firmware retry gap", FirmwareUpdater::retryGapMilliseconds, FirmwareUpdater::setRetryGapMilliseconds, 1000},
    {"firmware check time-out", FirmwareChecker::timeoutSeconds, FirmwareChecker::setTimeoutSeconds, 300},
};
}

TEST(OnlineServicesTunables, DefaultsAndSetters)
{
    // Each tunable is set to 17, which no default uses, and every other tunable must still read
    // its default, so two setters sharing one stored value would show. The default is put back
    // before the next tunable, because every later check expects defaults.
    for (const Tunable& tunable : TUNABLES)
    {
        SCOPED_TRACE(tunable.name);
        EXPECT_EQ(tunable.get(), tunable.defaultValue);
        tunable.set(17);
        EXPECT_EQ(tunable.get(), 17);
        for (const Tunable& other : TUNABLES)
        {
            if (&other != &tunable)
            {
                EXPECT_EQ(other.get(), other.defaultValue) << other.name << " moved with it";
            }
        }
        tunable.set(tunable.defaultValue);
    }
}

TEST(OnlineServicesTunables, ProfileSettersLogTheirValues)
{
    // The capture keys log lines by the logging function, so each setter's line is checked under
    // its own name.
    LogCapture log;
    GetUserRequestStridely::SetRetryAttempts(4);
    GetUserRequestStridely::SetTimeoutSecs(41);
    GetUserRequestMMF::SetRetryGapSeconds(6);
    EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestStridely::SetRetryAttempts"), QStringLiteral("Num retries = 4")));
    EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestStridely::SetTimeoutSecs"), QStringLiteral("Timeout = 41")));
    EXPECT_TRUE(log.contains(QStringLiteral("GetUserRequestMMF::SetRetryGapSeconds"), QStringLiteral("Retry gap = 6 secs")));
    // Put back to the defaults listed in TUNABLES, since these settings are class-wide and outlive
    // the test.
    GetUserRequestStridely::SetRetryAttempts(3);
    GetUserRequestStridely::SetTimeoutSecs(40);
    GetUserRequestMMF::SetRetryGapSeconds(5);
}

// A download count below one would stall every exchange.
TEST(OnlineServicesTunables, AtLeastOneManifestDownloadRuns)
{
    ManifestServiceManager::setMaxActiveDownloads(0);
    // A count of 0 reads back as 1; the default of 5 is then put back.
    EXPECT_EQ(ManifestServiceManager::maxActiveDownloads(), 1);
    ManifestServiceManager::setMaxActiveDownloads(5);
}

TEST(OnlineServices, UpdateResultTexts)
{
    EXPECT_STREQ(UpdateResult::text(UpdateResult::OK), "OK");
    EXPECT_STREQ(UpdateResult::text(UpdateResult::WATCH_ERROR), "WATCH_ERROR");
    EXPECT_STREQ(UpdateResult::text(UpdateResult::NETWORK_ERROR), "NETWORK_ERROR");
    EXPECT_STREQ(UpdateResult::text(UpdateResult::OTHER_ERROR), "OTHER_ERROR");
    // Numbers without a named result, such as 4 and -1, read as UNKNOWN.
    EXPECT_STREQ(UpdateResult::text(4), "UNKNOWN");
    EXPECT_STREQ(UpdateResult::text(-1), "UNKNOWN");
}

TEST(OnlineServices, CancelledRegistrationReportsItsWatchAtOnce)
{
    const SessionID watch(L"MUID1");
    JoinStridelyRequest request(watch, nullptr);
    // The registration waits 1800 seconds by default.
    EXPECT_EQ(request.registrationTimeoutSecs(), 1800);
    QSignalSpy cancelled(&request, &JoinStridelyRequest::stridelyRegistrationCancelled);
    // The signal is counted straight after the call, with no event loop run, so it is emitted
    // during the call itself and carries the watch's id.
    request.CancelRegistration();
    ASSERT_EQ(cancelled.count(), 1);
    EXPECT_EQ(cancelled.at(0).at(0).value<SessionID>(), watch);
}

// A window connected after the uploader's own handler still sees the map files first.
TEST(OnlineServices, CourseSummaryMapFilesPrecedeTheWindowsResult)
{
    const SessionID watch(L"MUID2");
    // The uploader's own handler for manifestProcessed is connected before the test's two
    // connections, and Qt runs direct connections in the order they were made.
    CourseSummaryUploader uploader(watch, nullptr);
    QStringList order;
    QObject::connect(&uploader, &CourseSummaryUploader::golfMapPayloads, [&](SessionID, CourseSummaryUploader::GolfMapFiles) {
        order << QStringLiteral("payloads");
    });
    QObject::connect(&uploader, &ManifestServiceManager::manifestProcessed, [&](SessionID, bool) { order << QStringLiteral("processed"); });
    // The payloads come once, before the first processed, and not for the false result, so map
    // files go out only with a success.
    emit uploader.manifestProcessed(watch, true);
    emit uploader.manifestProcessed(watch, false);
    EXPECT_EQ(order, QStringList({QStringLiteral("payloads"), QStringLiteral("processed"), QStringLiteral("processed")}));
    // The metatypes are looked up after an object of each class exists.
    EXPECT_TRUE(QMetaType::type("GolfMapFiles") != QMetaType::UnknownType);
    FirmwareChecker checker(watch, nullptr);
    EXPECT_TRUE(QMetaType::type("FirmwareUpdateInfo") != QMetaType::UnknownType);
    EXPECT_FALSE(checker.isChecking());
}
