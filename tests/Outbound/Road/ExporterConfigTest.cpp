// Our exporter configuration: values read from an ini file, refusal of addresses that are not
// http(s), clamped time-outs, the elevation and smoothing policies, and workout links.
#include "Outbound/Road/ExporterConfig.h"

#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Each load clears the ini file first, so keys from an earlier load in the same test do not carry
// over.
class ExporterConfigIni : public ::testing::Test
{
protected:
    // Writes the "Exporter" group with the given keys and loads a fresh configuration from it.
    ExporterConfig load(const QList<QPair<QString, QString>>& aKeys)
    {
        const QString path = dir.filePath(QStringLiteral("exporter.ini"));
        {
            // Scoped so QSettings is destroyed and writes the file before loadFromIni reads it.
            QSettings ini(path, QSettings::IniFormat);
            ini.clear();
            ini.beginGroup(QStringLiteral("Exporter"));
            for (const auto& key : aKeys)
                ini.setValue(key.first, key.second);
            ini.endGroup();
        }
        // Starts from default values; only the keys present in the file are expected to change.
        ExporterConfig config;
        EXPECT_TRUE(config.loadFromIni(path));
        return config;
    }

    QTemporaryDir dir;
};
}

TEST_F(ExporterConfigIni, AddressesComeFromTheFileAndOnlyHttpIsKept)
{
    // Mixes http, https, file, javascript and malformed addresses; only the first two schemes are
    // expected to survive.
    const ExporterConfig config = load({
        {QStringLiteral("StridelyOrMMFUrl"), QStringLiteral("http://127.0.0.1:4100/")},
        {QStringLiteral("RunKeeperUrl"), QStringLiteral("https://127.0.0.1:4101/api/")},
        {QStringLiteral("StravaUrl"), QStringLiteral("file:///etc/")},
        {QStringLiteral("EndomondoUrl"), QStringLiteral("javascript:alert(1)")},
        {QStringLiteral("JawboneUrl"), QStringLiteral("not an address")},
        {QStringLiteral("DEMUrl"), QStringLiteral("  http://127.0.0.1:4102/dem  ")},
        {QStringLiteral("MMFApiUrl"), QStringLiteral("https://127.0.0.1:4103")},
    });
    EXPECT_EQ(config.getStridelyOrMMFUrl(), QStringLiteral("http://127.0.0.1:4100/"));
    EXPECT_EQ(config.getValues().mmfApiUrl, QStringLiteral("https://127.0.0.1:4103"));
    // A second load rewrites the file with only this key; the ftp scheme is refused, so the value
    // is empty.
    EXPECT_TRUE(
        load({{QStringLiteral("MMFApiUrl"), QStringLiteral("ftp://127.0.0.1/")}}).getValues().mmfApiUrl.isEmpty());
    EXPECT_EQ(config.getRunKeeperUrl(), QStringLiteral("https://127.0.0.1:4101/api/"));
    // The spaces around the DEM address are trimmed before the scheme check.
    EXPECT_EQ(config.getDEMUrl(), QStringLiteral("http://127.0.0.1:4102/dem"));
    EXPECT_TRUE(config.getStravaUrl().isEmpty());
    EXPECT_TRUE(config.getEndomondoUrl().isEmpty());
    EXPECT_TRUE(config.getJawboneUrl().isEmpty());
    // Absent keys stay unset: nothing is contacted by default.
    EXPECT_TRUE(config.getNikePlusUrl().isEmpty());
    EXPECT_TRUE(config.getAnonymousUploadUrl().isEmpty());
}

TEST_F(ExporterConfigIni, SwitchesAndTimeoutsComeFromTheFileClamped)
{
    const ExporterConfig config = load({
        {QStringLiteral("RequireParsedWorkout"), QStringLiteral("true")},
        {QStringLiteral("NikePlusAllSports"), QStringLiteral("true")},
        {QStringLiteral("Production"), QStringLiteral("false")},
        {QStringLiteral("RepairEnabled"), QStringLiteral("false")},
        {QStringLiteral("AppVersion"), QStringLiteral("2.3.4")},
        {QStringLiteral("StridelyTimeoutSecs"), QStringLiteral("-5")},
        {QStringLiteral("MMFTimeoutSecs"), QStringLiteral("99999")},
        {QStringLiteral("EndomondoTimeoutSecs"), QStringLiteral("twelve")},
    });
    EXPECT_TRUE(config.requireParsedWorkout());
    EXPECT_TRUE(config.isNikePlusAllSportsEnabled());
    EXPECT_FALSE(config.isProduction());
    EXPECT_FALSE(config.isRepairEnabled());
    EXPECT_EQ(config.getAppVersion(), QStringLiteral("2.3.4"));
    // -5 is raised to 0, 99999 is lowered to MAX_TIMEOUT_SECS, and "twelve", not being a number,
    // keeps the default.
    EXPECT_EQ(config.getStridelyTimeoutSecs(), 0);
    EXPECT_EQ(config.getMMFTimeoutSecs(), ExporterConfig::MAX_TIMEOUT_SECS);
    EXPECT_EQ(config.getEndomondoTimeoutSecs(), ExporterConfig::Values().endomondoTimeoutSecs);
}

TEST(ExporterConfigPolicy, ElevationAndSmoothingFollowTheExportersAsked)
{
    const char* const DEM = "http://127.0.0.1:4102/dem";
    struct Case
    {
        bool demEnabled;
        bool demOnlyWithFiles;
        const char* demUrl;
        bool smoothingEnabled;
        bool hasAny;
        bool hasFile;
        bool expectDem;
        bool expectSmoothing;
    };
    // Row 2 versus row 3: with only web services asked, elevation runs only when demOnlyWithFiles
    // is off. Smoothing needs some exporter and its own switch, and does not depend on the
    // elevation settings.
    const Case cases[] = {
        {true, true, DEM, true, true, true, true, true},
        {true, true, DEM, true, true, false, false, true},  // web services only: no elevation step
        {true, false, DEM, true, true, false, true, true},
        {false, false, DEM, true, true, true, false, true},
        {true, true, DEM, true, false, false, false, false},  // nothing to export: no smoothing work
        {true, true, DEM, false, true, true, true, false},
        {true, false, "", true, true, true, false, true},  // no address: nothing to ask
        {true, false, "ftp://127.0.0.1/dem", true, true, true, false, true},  // refused, so none
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.demEnabled << c.demOnlyWithFiles << c.demUrl << c.smoothingEnabled
                                        << c.hasAny << c.hasFile);
        ExporterConfig::Values values;
        values.demEnabled = c.demEnabled;
        values.demOnlyWithFileExporter = c.demOnlyWithFiles;
        values.demUrl = QString::fromLatin1(c.demUrl);
        values.smoothingEnabled = c.smoothingEnabled;
        const ExporterConfig config(values);
        // Elevation depends only on whether a file exporter is asked; smoothing depends on both
        // flags.
        EXPECT_EQ(config.isDEMEnabled(c.hasFile), c.expectDem);
        EXPECT_EQ(config.isSmoothingEnabled(c.hasAny, c.hasFile), c.expectSmoothing);
    }
}

TEST(ExporterConfigLinks, WorkoutIdGoesIntoTheTemplateInPlainDigits)
{
    // The current default locale is kept so it can be restored afterwards.
    const QLocale previous;
    // A locale whose number formatting groups digits, so any locale-aware formatting of the id
    // would show in the expected URLs.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ExporterConfig::Values values;
    values.stridelyWorkoutUrl = QStringLiteral("http://127.0.0.1:4200/workout/%1/view");
    values.mmfWorkoutUrl = QStringLiteral("http://127.0.0.1:4201/workout/");
    const ExporterConfig config(values);
    const QString stridely = config.getStridelyWorkoutUrl(1234567890L);
    const QString mmf = config.getMMFWorkoutUrl(1234567L);
    // Restored before the checks, so the rest of the run uses the earlier locale even if a check
    // fails.
    QLocale::setDefault(previous);

    EXPECT_EQ(stridely, QStringLiteral("http://127.0.0.1:4200/workout/1234567890/view"));
    // A template without %1 gets the id appended after dropping the trailing slash, giving
    // ".../workout/1234567".
    EXPECT_EQ(mmf, QStringLiteral("http://127.0.0.1:4201/workout/1234567"));
    // A default configuration has no template, so no link is made.
    EXPECT_TRUE(ExporterConfig().getStridelyWorkoutUrl(5).isEmpty());
}
