// The settings file feeds the libraries at start: switches, time-out, addresses, force commands,
// the export road's group and the OAuth consumer pairs; without it every default stays, and so
// with a file that cannot be used or a key whose text does not fit, which the log names. The
// export folder's opening follows the settings dialog's stored choice once there is one.
#include "ShellFolders.h"
#include "StartupSettings.h"

#include "KQOAuth/KQOAuthRequest.h"
#include "Outbound/OAuth/KeysAndTokens.h"
#include "Outbound/Road/ExporterConfig.h"
#include "TarrowBase/SettingsFile.h"
#include "TarrowCore/PreferenceData.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Reads the consumer key back through the OAuth request setup, so a test sees whether the settings
// file's consumer pair reached the keys library; an empty key means none was brought in.
QString stridelyConsumerKey()
{
    KQOAuthRequest request;
    KeysAndTokens::initOAuthRequest(&request, PreferenceData(), true, false);
    return request.consumerKey();
}

// The values that the damaged files below would change, at their defaults.
void setDefaults()
{
    // Puts back the values the assertions compare against: port 443, a budget of 5 * 1024 * 1024 =
    // 5242880 bytes, an empty address, no force commands and no consumer keys. It runs before each
    // apply, so a value left by an earlier test cannot pass for a default.
    SystemConfig::SetPingPort(443);
    SystemConfig::SetPellamRestEnabled(false);
    SystemConfig::SetTaviRestEnabled(false);
    SystemConfig::SetUploadTimeoutSecs(0);
    SystemConfig::SetLifeQUploadBudget(5 * 1024 * 1024);
    SystemConfig::SetDefaultConfigUrl(QString());
    SystemConfig::SetForceCommands({});
    KeysAndTokens::setConsumerKeys(nullptr);
}

// Good keys, a secret among them, that a damaged file must not bring in.
const QByteArray GOOD_KEYS = "[System]\n"
                             "PingPort=444\n"
                             "PellamRest=true\n"
                             "DefaultConfigUrl=http://127.0.0.1:9/config\n"
                             "[Force]\n"
                             "NO-TRAY-ICON=true\n"
                             "[OAuthConsumers]\n"
                             "Stridely\\ConsumerKey=key-from-settings\n"
                             "Stridely\\ConsumerSecret=s3cret-from-settings\n";

// Scans every captured entry for the secret's marker text, so a refusal message that quotes the
// raw line holding the consumer secret fails the test.
bool logsTheSecret(const LogCapture& log)
{
    const auto entries = log.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const Logger::Entry& entry) { return entry.text.contains(QLatin1String("s3cret")); });
}
}

// One file touches keys of each library, is applied once, and each value is then read back through
// the library that owns it.
TEST(StartupSettings, TheSettingsFileReachesEveryLibrary)
{
    ShellFolders folders;
    // Points this process's settings paths at the temporary folders before anything is written, so
    // the file written next is the one apply() finds and not the user's own.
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
                  "CourseIndexLogDir= /tmp/course index \n"
                  "CoursePayloadLogDir=/tmp/payloads\n"
                  "[Force]\n"
                  "NO-TRAY-ICON=true\n"
                  "UPDATE-WATCH=false\n"
                  "[Exporter]\n"
                  "DEMUrl=http://127.0.0.1:9/dem\n"
                  "[OAuthConsumers]\n"
                  "Stridely\\ConsumerKey=key-from-settings\n"
                  "Stridely\\ConsumerSecret=secret-from-settings\n");
    // apply() reads the file once; every getter below reads the state it left behind.
    StartupSettings::apply();

    EXPECT_EQ(SystemConfig::GetDefaultConfigUrl(), QStringLiteral("http://127.0.0.1:9/config"));
    EXPECT_EQ(SystemConfig::GetDefaultPingHost(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(SystemConfig::IsPellamRestEnabled());
    // TaviRest is absent from the file, so it stays off.
    EXPECT_FALSE(SystemConfig::IsTaviRestEnabled());
    EXPECT_EQ(SystemConfig::GetUploadTimeoutSecs(), 7);
    EXPECT_FALSE(SystemConfig::IsCrashReportingEnabled());
    EXPECT_TRUE(SystemConfig::IsForceCourseUpdatesEnabled());
    EXPECT_EQ(SystemConfig::GetLifeQUploadBudget(), 1000);
    // The value was written with a leading and a trailing space, and the spaces inside are kept:
    // only the ends are trimmed.
    EXPECT_EQ(SystemConfig::GetCourseIndexLogDir(), QStringLiteral("/tmp/course index"));
    EXPECT_EQ(SystemConfig::GetCoursePayloadLogDir(), QStringLiteral("/tmp/payloads"));
    EXPECT_TRUE(SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")));
    // A force key set to false does not count as a force command; only a true switch turns one on.
    EXPECT_FALSE(SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-WATCH")));
    EXPECT_EQ(StartupSettings::exporterConfig().getDEMUrl(), QStringLiteral("http://127.0.0.1:9/dem"));
    KQOAuthRequest request;
    KeysAndTokens::initOAuthRequest(&request, PreferenceData(), true, false);
    EXPECT_EQ(request.consumerKey(), QStringLiteral("key-from-settings"));

    // A force command removed is gone for later starts too.
    SystemConfig::RemoveForceCommand(QStringLiteral("NO-TRAY-ICON"));
    // Clearing the in-memory list and reloading the file shows that the removal above was written
    // back to the settings file, not only dropped from memory.
    SystemConfig::SetForceCommands({});
    SystemConfig::LoadSettings();
    EXPECT_FALSE(SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")));

    // The health files of one connection stay within the budget until it starts again.
    SystemConfig::UpdateResetLifeQUploadTotal();
    // After the reset the running total is 0, so 600 of the 1000-byte budget fits.
    EXPECT_TRUE(SystemConfig::CanUploadLifeQ(600));
    SystemConfig::UpdateCurLifeQUploadTotal(600);
    // 600 already counted plus 400 makes exactly 1000, which still fits; 401 would make 1001.
    EXPECT_TRUE(SystemConfig::CanUploadLifeQ(400));
    EXPECT_FALSE(SystemConfig::CanUploadLifeQ(401));
    // A negative size is refused too.
    EXPECT_FALSE(SystemConfig::CanUploadLifeQ(-1));
    SystemConfig::UpdateCurLifeQUploadTotal(-600);  // no size taken back
    // The -600 update left the total at 600, so a negative update does not lower it.
    EXPECT_EQ(SystemConfig::GetLifeQUploadTotal(), 600);
    SystemConfig::UpdateResetLifeQUploadTotal();
    // A reset starts the next connection's total at 0, so the whole 1000 fits again.
    EXPECT_TRUE(SystemConfig::CanUploadLifeQ(1000));

    // Leave the process as the other tests expect it.
    SystemConfig::SetForceCourseUpdatesEnabled(false);
    // These settings are process-wide, so what the file set is undone here for the later tests in
    // the same binary.
    SystemConfig::SetLifeQUploadBudget(5 * 1024 * 1024);
    SystemConfig::SetPellamRestEnabled(false);
    SystemConfig::SetUploadTimeoutSecs(0);
    SystemConfig::SetCrashReportingEnabled(true);
    SystemConfig::SetDefaultConfigUrl(QString());
    SystemConfig::SetCourseIndexLogDir(QString());
    SystemConfig::SetCoursePayloadLogDir(QString());
    KeysAndTokens::setConsumerKeys(nullptr);
}

// Each case puts good keys first and then something that spoils the file. The whole file must be
// refused, so none of the good keys before the damage may come in.
TEST(StartupSettings, AFileThatCannotBeUsedIsLoggedWholeAndLeavesEveryDefault)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        qint64 zeros;  // sparse zeros after the text
        QString why;
    };
    // The last case adds no text and grows the file past SettingsFile::MAX_BYTES with zeros alone;
    // its reason names that limit.
    const Case cases[] = {
        {"garbage bytes", GOOD_KEYS + literalBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), 0,
         QStringLiteral("holds NUL bytes")},
        {"garbage text", GOOD_KEYS + "\x89PNG\r\n\x1a\n", 0, QStringLiteral("not in the ini format")},
        {"cut in the middle of a line", GOOD_KEYS + "[Exporter]\nDEMEnab", 0, QStringLiteral("not in the ini format")},
        {"cut in the middle of a section", GOOD_KEYS + "[Expo", 0, QStringLiteral("not in the ini format")},
        {"64 MiB of zeros", QByteArray(), 64 * 1024 * 1024,
         QStringLiteral("larger than %1 bytes").arg(SettingsFile::MAX_BYTES)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellFolders folders;
        folders.useInThisProcess();
        // Asked for after useInThisProcess, so the path lies under this case's temporary folders.
        const QString path = SystemConfig::GetSettingsFileName();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.text), c.text.size());
            // Growing the file past the written length leaves a hole the filesystem can keep
            // sparse, so the 64 MiB case costs little disk; where zeros is 0 the resize changes
            // nothing.
            ASSERT_TRUE(file.resize(c.text.size() + c.zeros));
        }
        // A digest taken before apply shows below that neither loading nor a later removal
        // rewrites the refused file.
        const QByteArray before = fileDigest(path);
        setDefaults();
        LogCapture log;
        StartupSettings::apply();

        // The whole list from the loader is compared, so it must hold exactly one message with the
        // path and the reason; any extra message from that source fails the test.
        EXPECT_EQ(log.texts(QStringLiteral("SystemConfig::LoadSettings")),
                  QStringList({QStringLiteral("Ignored the whole settings file %1 (%2); the defaults stay, the file is "
                                              "left as it is")
                                   .arg(path, c.why)}));
        EXPECT_FALSE(logsTheSecret(log));
        EXPECT_EQ(SystemConfig::GetPingPort(), 443);
        EXPECT_FALSE(SystemConfig::IsPellamRestEnabled());
        EXPECT_TRUE(SystemConfig::GetDefaultConfigUrl().isEmpty());
        EXPECT_FALSE(SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")));
        EXPECT_TRUE(stridelyConsumerKey().isEmpty());
        // Nor does a force command's removal write over it.
        SystemConfig::SetForceCommands({QStringLiteral("NO-TRAY-ICON")});
        // A removal writes the settings file when it can be used (see the first test). The list is
        // seeded first so there is something to remove, and the digest and size must still match
        // afterwards.
        SystemConfig::RemoveForceCommand(QStringLiteral("NO-TRAY-ICON"));
        EXPECT_EQ(fileDigest(path), before);
        // The size check covers the sparse case, where a rewrite could shrink the file back to its
        // text alone.
        EXPECT_EQ(QFileInfo(path).size(), c.text.size() + c.zeros);
    }
    // Clears what the last case's removal and apply left behind.
    setDefaults();
}

// Each key whose text does not fit is refused on its own with one log line, while the keys that
// fit in the same file are still applied.
TEST(StartupSettings, AKeyWhoseTextDoesNotFitIsLoggedAndKeepsItsDefault)
{
    ShellFolders folders;
    folders.useInThisProcess();
    // "On" is taken as a switch, while "maybe", "sure" and "perhaps" are not. A negative budget is
    // read as a number but falls outside the allowed range.
    folders.write(QStringLiteral("StridelyDesk.ini"), "[System]\n"
                                                      "PingPort=four hundred\n"
                                                      "PellamRest=maybe\n"
                                                      "TaviRest=On\n"
                                                      "UploadTimeoutSecs=12abc\n"
                                                      "LifeQUploadBudgetBytes=-5\n"
                                                      "[Force]\n"
                                                      "NO-TRAY-ICON=sure\n"
                                                      "[Exporter]\n"
                                                      "DEMEnabled=perhaps\n"
                                                      "NetworkTimeoutSecs=soon\n"
                                                      "[OAuthConsumers]\n"
                                                      "Stridely\\ConsumerKey=key-from-settings\n"
                                                      "Stridely\\ConsumerSecret=s3cret-from-settings\n");
    const QString path = SystemConfig::GetSettingsFileName();
    const QByteArray before = fileDigest(path);
    setDefaults();
    LogCapture log;
    StartupSettings::apply();

    QStringList expected;
    // Each entry is the key, one space, then the reason.
    for (const char* refusal :
         {"System/PingPort (not a whole number)", "System/PellamRest (not a switch)",
          "System/UploadTimeoutSecs (not a whole number)",
          "System/LifeQUploadBudgetBytes (not from 0 to 9223372036854775807)", "Force/NO-TRAY-ICON (not a switch)",
          "Exporter/DEMEnabled (not a switch)", "Exporter/NetworkTimeoutSecs (not a whole number)"})
    {
        const QString text = QString::fromLatin1(refusal);
        // Splitting at the first space turns "System/PingPort (not a whole number)" into the key
        // "System/PingPort" and the reason "(not a whole number)".
        const int space = text.indexOf(QLatin1Char(' '));
        expected << QStringLiteral("Ignored key %1 of the settings file %2 %3; its default stays")
                        .arg(text.left(space), path, text.mid(space + 1));
    }
    QStringList logged = log.texts(QStringLiteral("SettingsFile"));
    // Sorting both lists makes the comparison independent of the order in which sections and keys
    // are read.
    expected.sort();
    logged.sort();
    EXPECT_EQ(logged, expected);
    EXPECT_FALSE(logsTheSecret(log));

    EXPECT_EQ(SystemConfig::GetPingPort(), 443);
    EXPECT_FALSE(SystemConfig::IsPellamRestEnabled());
    EXPECT_EQ(SystemConfig::GetUploadTimeoutSecs(), 0);
    EXPECT_EQ(SystemConfig::GetLifeQUploadBudget(), 5 * 1024 * 1024);
    EXPECT_FALSE(SystemConfig::HaveForceCommand(QStringLiteral("NO-TRAY-ICON")));
    // The default of DEMEnabled is on, so the refused "perhaps" leaves it true.
    EXPECT_TRUE(StartupSettings::exporterConfig().getValues().demEnabled);
    // Compared with a default-constructed Values, so the test does not rest on the number itself.
    EXPECT_EQ(StartupSettings::exporterConfig().getNetworkTimeoutSecs(), ExporterConfig::Values().networkTimeoutSecs);
    // The keys that fit are taken all the same.
    EXPECT_TRUE(SystemConfig::IsTaviRestEnabled());
    // The consumer pair comes in even though other keys of the same file were refused.
    EXPECT_EQ(stridelyConsumerKey(), QStringLiteral("key-from-settings"));
    // The refusals are only logged; the file itself is not rewritten.
    EXPECT_EQ(fileDigest(path), before);
    setDefaults();
}

TEST(StartupSettings, TheChoosersSwitchesAndThePrivacyPages)
{
    ShellFolders folders;
    folders.useInThisProcess();
    folders.write(QStringLiteral("StridelyDesk.ini"), "[System]\n"
                                                      "StravaEnabled=false\n"
                                                      "NikePlusEnabled=off\n"
                                                      "JawboneEnabled=perhaps\n"
                                                      "[PrivacyPages]\n"
                                                      "prod=https://privacy.example.invalid/%1/prod\n"
                                                      "default=https://privacy.example.invalid/any?l=%1\n");
    // LoadSettings is called alone, without apply, and returns true for a file it could use.
    ASSERT_TRUE(SystemConfig::LoadSettings());
    EXPECT_FALSE(SystemConfig::IsStravaEnabled());
    EXPECT_FALSE(SystemConfig::IsNikePlusEnabled());
    EXPECT_TRUE(SystemConfig::IsJawboneEnabled());  // not a switch: the default stays
    // Switches the file does not name keep their default, which is on.
    EXPECT_TRUE(SystemConfig::IsEndomondoEnabled());
    EXPECT_TRUE(SystemConfig::IsMyFitnessPalEnabled());
    EXPECT_TRUE(SystemConfig::IsTaiwanStridelyEnabled());

    // The environment comes from the configuration service: it only picks an address, without case.
    EXPECT_EQ(SystemConfig::GetPrivacyUrl(QStringLiteral("PROD"), QStringLiteral("de_DE")),
              QStringLiteral("https://privacy.example.invalid/de_DE/prod"));
    // "../test" matches no entry, so the default address is used, with the locale put in place of
    // %1.
    EXPECT_EQ(SystemConfig::GetPrivacyUrl(QStringLiteral("../test"), QStringLiteral("fr_FR")),
              QStringLiteral("https://privacy.example.invalid/any?l=fr_FR"));
    // The locale is percent-encoded before it replaces %1: the space becomes %20 and the ampersand
    // %26.
    EXPECT_EQ(SystemConfig::GetPrivacyUrl(QStringLiteral("prod"), QStringLiteral("a b&c")),
              QStringLiteral("https://privacy.example.invalid/a%20b%26c/prod"));
    // With the default emptied, an environment without an entry of its own gets no address at all.
    SystemConfig::SetPrivacyUrl(QStringLiteral("default"), QString());
    EXPECT_TRUE(SystemConfig::GetPrivacyUrl(QStringLiteral("test"), QStringLiteral("en_US")).isEmpty());

    // Undoes the changes made to the process-wide settings for the later tests.
    SystemConfig::SetPrivacyUrl(QStringLiteral("prod"), QString());
    SystemConfig::SetStravaEnabled(true);
    SystemConfig::SetNikePlusEnabled(true);
}

TEST(StartupSettings, TheExportFolderOpensAsTheSettingsDialogStoredItElseAsTheSettingsFileSays)
{
    ShellFolders folders;
    folders.useInThisProcess();
    struct Case
    {
        const char* name;
        const char* settingsFile;
        const char* stored;  // null: the settings dialog never saved
        bool opens;
    };
    // The stored choice, when there is one, wins over the settings file in both directions;
    // without one, the file's key decides.
    const Case cases[] = {
        {"on in the settings file, nothing stored", "true", nullptr, true},
        {"off in the settings file, nothing stored", "false", nullptr, false},
        {"on in the settings file, stored off", "true", "false", false},
        {"off in the settings file, stored on", "false", "true", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case rewrites and reloads the settings file, then rewrites prefs.ini.
        folders.write(QStringLiteral("StridelyDesk.ini"),
                      QByteArray("[System]\nAutoOpenFileExportFolder=") + c.settingsFile + "\n");
        ASSERT_TRUE(SystemConfig::LoadSettings());
        folders.write(QStringLiteral("prefs.ini"),
                      c.stored != nullptr ? QByteArray("[App]\nAutoOpenFileExportFolder=") + c.stored + "\n"
                                          : QByteArray("[App]\nProxyType=0\n"));
        // No reload stands between the write of prefs.ini and this read, so the result must follow
        // prefs.ini as it is on disk at that moment.
        EXPECT_EQ(SystemConfig::DoAutoOpenFileExportFolder(), c.opens);
    }
    // Leaves the process-wide switch off for the later tests.
    SystemConfig::SetAutoOpenFileExportFolder(false);
}
