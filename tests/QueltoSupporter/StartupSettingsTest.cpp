// The settings file feeds the libraries at start: switches, time-out, addresses, force commands,
// the export road's group and the OAuth consumer pairs; without it every default stays.
#include "ShellFolders.h"
#include "StartupSettings.h"

#include "KQOAuth/KQOAuthRequest.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "TarrowCore/PreferenceData.h"

#include <gtest/gtest.h>

TEST(StartupSettings, TheSettingsFileReachesEveryLibrary)
{
    ShellFolders folders;
    folders.useInThisProcess();
    folders.write(QStringLiteral("StridelyDesk.ini"),
                  "[System]\n"
                  "DefaultConfigUrl=http://127.0.0.1:9/config\n"
                  "DefaultPingHost=127.0.0.1\n"
                  "PellamRest=true\n"
                  "UploadTimeoutSecs=7\n"
                  "CrashReporting=false\n"
                  "ForceCourseUpdates=true\n"
                  "LifeQUploadBudgetBytes=1000\n"
                  "[Force]\n"
                  "NO-TRAY-ICON=true\n"
                  "UPDATE-WATCH=false\n"
                  "[Exporter]\n"
                  "DEMUrl=http://127.0.0.1:9/dem\n"
                  "[OAuthConsumers]\n"
                  "Stridely\\ConsumerKey=key-from-settings\n"
                  "Stridely\\ConsumerSecret=secret-from-settings\n");
    StartupSettings::apply();

    EXPECT_EQ(SystemConfig::GetDefaultConfigUrl(), QStringLiteral("http://127.0.0.1:9/config"));
    EXPECT_EQ(SystemConfig::GetDefaultPingHost(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(SystemConfig::IsPellamRestEnabled());
    EXPECT_FALSE(SystemConfig::IsTaviRestEnabled());
    EXPECT_EQ(SystemConfig::GetUploadTimeoutSecs(), 7);
    EXPECT_FALSE(SystemConfig::IsCrashReportingEnabled());
    EXPECT_TRUE(SystemConfig::IsForceCourseUpdatesEnabled());
    EXPECT_EQ(SystemConfig::GetLifeQUploadBudget(), 1000);
    EXPECT_TRUE(SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")));
    EXPECT_FALSE(SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")));
    EXPECT_EQ(StartupSettings::exporterConfig().getDEMUrl(), QStringLiteral("http://127.0.0.1:9/dem"));
    KQOAuthRequest request;
    KeysAndTokens::initOAuthRequest(&request, PreferenceData(), true, false);
    EXPECT_EQ(request.consumerKey(), QStringLiteral("key-from-settings"));

    // A force command removed is gone for later starts too.
    SystemConfig::RemoveForceCommand(QStringLiteral("NO-TRAY-ICON"));
    SystemConfig::SetForceCommands({});
    SystemConfig::LoadSettings();
    EXPECT_FALSE(SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")));

    // The health files of one connection stay within the budget until it starts again.
    SystemConfig::UpdateResetLifeQUploadTotal();
    EXPECT_TRUE(SystemConfig::CanUploadLifeQ(600));
    SystemConfig::UpdateCurLifeQUploadTotal(600);
    EXPECT_TRUE(SystemConfig::CanUploadLifeQ(400));
    EXPECT_FALSE(SystemConfig::CanUploadLifeQ(401));
    EXPECT_FALSE(SystemConfig::CanUploadLifeQ(-1));
    SystemConfig::UpdateCurLifeQUploadTotal(-600);  // no size taken back
    EXPECT_EQ(SystemConfig::GetLifeQUploadTotal(), 600);
    SystemConfig::UpdateResetLifeQUploadTotal();
    EXPECT_TRUE(SystemConfig::CanUploadLifeQ(1000));

    // Leave the process as the other tests expect it.
    SystemConfig::SetForceCourseUpdatesEnabled(false);
    SystemConfig::SetLifeQUploadBudget(5 * 1024 * 1024);
    SystemConfig::SetPellamRestEnabled(false);
    SystemConfig::SetUploadTimeoutSecs(0);
    SystemConfig::SetCrashReportingEnabled(true);
    SystemConfig::SetDefaultConfigUrl(QString());
    KeysAndTokens::setConsumerKeys(nullptr);
}
