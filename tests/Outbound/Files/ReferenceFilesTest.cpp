// Whole-file references: activities from the test writer, exported by the shipped file
// requests, each file compared byte for byte with the reviewed copy under reference/. A change
// that alters any byte of any export shows here; a change meant to alter them regenerates the set
// with tools/regenerate-references.sh, which checks the new files with gpsbabel and xmllint.
//
// The activities are read without smoothing, so that the references follow the writers and not
// the spline fit (which has golden tests of its own). Clock, time zone and paths are fixed.
//
// Environment: QSD_REFERENCE_DIR reads (or writes) the references in another folder;
// QSD_REFERENCE_WRITE=1 writes the files there instead of comparing (C locale only).

#include "ExportActivities.h"

#include "Outbound/Files/FileExportRequest.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExportRequestsFactory.h"
#include "Outbound/Road/IExportRequest.h"
#include "Outbound/Workout/TimeLayer.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/ScopedLocale.h"
#include "support/ScopedZone.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace ActivityTest;

struct Format
{
    const char* extension;
    bool PreferenceData::*enabled;
};

const Format CSV{"csv", &PreferenceData::csvEnabled};
const Format FIT{"fit", &PreferenceData::fitEnabled};
const Format GPX{"gpx", &PreferenceData::gpxEnabled};
const Format KML{"kml", &PreferenceData::kmlEnabled};
const Format PWX{"pwx", &PreferenceData::pwxEnabled};
const Format TCX{"tcx", &PreferenceData::tcxEnabled};

struct Activity
{
    const char* name;  // the reference files' base name
    std::function<ActivityScenario()> record;
};

Effort riding()
{
    Effort bike;
    bike.speed = 7.5;
    bike.cadence = 88;
    bike.heartRate = 150;
    bike.kcalPerSecond = 0.3;
    return bike;
}

const Activity activities[] = {
    {"run-laps-pauses",
     [] {
         ActivityScenario run;
         Effort faster;
         faster.speed = 3.6;
         faster.heartRate = 160;
         run.start(RUNNING).move(45).lap().move(20).pause(40).move(30, faster).lap().move(15).pause(15).move(10).end();
         return run;
     }},
    {"pool-swim",
     [] {
         ActivityScenario swim;
         swim.poolSize(25).start(SWIMMING).swim(3, 20, 14).pause(30).swim(2, 25, 18, 2).end();
         return swim;
     }},
    {"multisport-gps-loss",
     [] {
         ScenarioSettings settings;
         settings.seed = 7;
         ActivityScenario race(settings);
         Effort lost = riding();
         lost.gpsFix = false;
         race.start(RUNNING)
             .move(35)
             .lap()
             .move(15)
             .start(CYCLING)
             .move(25, riding())
             .move(15, lost)
             .move(25, riding());
         race.lap().end();
         return race;
     }},
    {"treadmill-run",
     [] {
         ActivityScenario run;
         Effort steady;
         steady.speed = 2.9;
         steady.cadence = 164;
         run.start(TREADMILL).treadmill(50, steady).lap().treadmill(30).pause(20).treadmill(30, steady).end();
         return run;
     }},
    // Each ends with its last lap recorded a second after the last sample, as the watch records it.
    {"run-six-laps", ExportActivities::sixLapRun},
    {"swim-bike-run", ExportActivities::swimBikeRun},
    {"treadmill-laps", ExportActivities::treadmillLaps},
};

// Clock of the FIT file's creation time: one hour after the activities start.
constexpr std::int64_t exportClock = 1400003600;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The GPX metadata name is the folder's and the file's name of the path the writer was given,
// and the request gives its temporary file, named with a random number: that number is masked.
QByteArray masked(const Format& format, QByteArray content)
{
    if (&format != &GPX)
        return content;
    static const QRegularExpression temporaryName(QStringLiteral(R"((<name>[^<]* \.[^<]*\.)[0-9a-f]+(\.tmp</name>))"));
    QString text = QString::fromUtf8(content);
    const int found = text.count(temporaryName);
    EXPECT_EQ(1, found) << "one metadata name of a temporary file";
    text.replace(temporaryName, QStringLiteral("\\1RANDOM\\2"));
    return text.toUtf8();
}

// Where two files part: offset, and for text the line.
std::string firstDifference(const QByteArray& expected, const QByteArray& actual)
{
    int at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    const int lineStart = expected.lastIndexOf('\n', at - 1) + 1;
    const auto lineOf = [lineStart](const QByteArray& text) {
        const int end = text.indexOf('\n', lineStart);
        return text.mid(lineStart, end < 0 ? -1 : end - lineStart).left(200).toStdString();
    };
    return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size())
           + ", first difference at byte " + std::to_string(at) + " (line "
           + std::to_string(expected.left(at).count('\n') + 1) + ")\n  reference: " + lineOf(expected)
           + "\n  now:       " + lineOf(actual);
}

struct LocaleCase
{
    const char* label;
    const char* name;
    QLocale qtLocale;
};

void PrintTo(const LocaleCase& locale, std::ostream* out) { *out << locale.label; }

class ReferenceFilesTest : public ::testing::TestWithParam<LocaleCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ExportHelper::setHomePath(home.path());
        Util::TimeLayer::setClock([] { return exportClock; });
        preferences.watchName = "Reference";
        device.setProductId("0x4c040000");
        const QByteArray folder = qgetenv("QSD_REFERENCE_DIR");
        referenceDir = folder.isEmpty() ? QStringLiteral(QSD_REFERENCE_DIR) : QString::fromLocal8Bit(folder);
        writing = qgetenv("QSD_REFERENCE_WRITE") == "1";
        if (writing && std::string(GetParam().label) != "C")
            GTEST_SKIP() << "the references are written under the C locale";
    }
    void TearDown() override
    {
        Util::TimeLayer::setClock({});
        ExportHelper::setHomePath(QString());
    }

    // Exports each activity through the factory with only these formats switched on and compares
    // (or writes) the files. An activity without positions gets no GPX or KML file: the request
    // reports done with no path, and the reference is absent. sideBySide: the files are written
    // ahead on the work pool, as the export road writes them, before each request reports.
    void check(const std::vector<const Format*>& formats, bool sideBySide = false)
    {
        const ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        const ScopedLocale locale(GetParam().name, GetParam().qtLocale);
        ASSERT_TRUE(locale.active()) << GetParam().name << " is made by tools/install-deps.sh";
        char decimal[8];
        std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
        ASSERT_STREQ(GetParam().name == std::string("C") ? "1.5" : "1,5", decimal);

        PreferenceData only = preferences;
        for (const Format* format : formats)
            only.*format->enabled = true;
        for (const Activity& activity : activities)
        {
            SCOPED_TRACE(activity.name);
            ParsedActivity parsed;
            const Workout::WorkoutInfo& info = parsed.parse(activity.record().bytes());

            ExportRequestsFactory factory(nullptr, nullptr, nullptr);
            QVector<IExportRequest*> requests;
            QObject owner;
            factory.create(requests, info, device, only, &owner);
            ASSERT_EQ(static_cast<int>(formats.size()), requests.size());
            if (sideBySide)
                FileExportRequest::writeAhead(std::vector<IExportRequest*>(requests.begin(), requests.end()));
            for (IExportRequest* request : requests)
            {
                const Format& format = formatOf(*request);
                SCOPED_TRACE(format.extension);
                QSignalSpy done(request, &IExportRequest::exportDone);
                QSignalSpy error(request, &IExportRequest::exportError);
                request->doExport();
                ASSERT_EQ(0, error.count()) << error.value(0).value(1).toString().toStdString();
                ASSERT_EQ(1, done.count());
                compare(format, activity, done[0][0].toString());
            }
        }
    }

    static const Format& formatOf(const IExportRequest& request)
    {
        for (const Format* format : {&CSV, &FIT, &GPX, &KML, &PWX, &TCX})
            if (QString::fromLatin1(request.getName()).toLower() == QLatin1String(format->extension))
                return *format;
        ADD_FAILURE() << "no format named " << request.getName();
        return CSV;
    }

    // Compares the written file at path (empty: none written) with its reference, or writes it.
    void compare(const Format& format, const Activity& activity, const QString& path)
    {
        const QString reference =
            QDir(referenceDir).filePath(QStringLiteral("%1.%2").arg(activity.name, format.extension));
        if (writing)
        {
            QFile::remove(reference);
            if (!path.isEmpty())
            {
                QFile file(reference);
                const QByteArray content = masked(format, contentOf(path));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size())
                    << reference.toStdString();
            }
            return;
        }
        if (path.isEmpty())
        {
            EXPECT_FALSE(QFileInfo::exists(reference)) << "no file was written for " << reference.toStdString();
            return;
        }
        ASSERT_TRUE(QFileInfo::exists(reference)) << reference.toStdString();
        const QByteArray expected = contentOf(reference);
        const QByteArray actual = masked(format, contentOf(path));
        EXPECT_TRUE(expected == actual) << reference.toStdString() << ": " << firstDifference(expected, actual);
    }

    QTemporaryDir home;
    PreferenceData preferences;
    FitnessDeviceInfo device;
    QString referenceDir;
    bool writing = false;
};

TEST_P(ReferenceFilesTest, Csv) { check({&CSV}); }
TEST_P(ReferenceFilesTest, Fit) { check({&FIT}); }
TEST_P(ReferenceFilesTest, Gpx) { check({&GPX}); }
TEST_P(ReferenceFilesTest, Kml) { check({&KML}); }
TEST_P(ReferenceFilesTest, Pwx) { check({&PWX}); }
TEST_P(ReferenceFilesTest, Tcx) { check({&TCX}); }
// The export road writes the six at once on worker threads; each file is still its reference.
TEST_P(ReferenceFilesTest, AllSixSideBySide) { check({&CSV, &FIT, &GPX, &KML, &PWX, &TCX}, true); }

INSTANTIATE_TEST_SUITE_P(
    Locales, ReferenceFilesTest,
    ::testing::Values(LocaleCase{"C", "C", QLocale::c()},
                      LocaleCase{"CommaDecimal", "de_DE.UTF-8", QLocale(QLocale::German, QLocale::Germany)}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.label); });
}
