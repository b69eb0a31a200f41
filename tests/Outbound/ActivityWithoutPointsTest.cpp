// An activity without a single point (unparsed, or a segment that recorded nothing) through the
// six file exports: each one either does what its format says of such an activity or reports
// its error, and never writes an empty file and calls it exported.
#include "FileTestSupport.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Files/ExportRequestFIT.h"
#include "Outbound/Files/ExportRequestGPX.h"
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "Tether/FitnessDeviceInfo.h"
#include "support/ScopedZone.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/ParsedActivity.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using namespace ActivityTest;
using Workout::WorkoutInfo;

// What one export is expected to do with one of the two activities, checked through its signals
// and the files left below the home folder.
enum class Outcome
{
    Error,       // the request's error, no file
    NothingToDo, // done with an empty result, no file
    File         // done with the path of a file that has content
};

// errorType is the only type that exportError may carry for this format. unparsed and
// withoutSamples give the expected outcome for each of the two activities.
struct Exporter
{
    const char* name;
    int errorType;
    std::function<std::unique_ptr<IExportRequest>(const PreferenceData&, const WorkoutInfo&)> make;
    Outcome unparsed;
    Outcome withoutSamples;
};

// Searches recursively and includes hidden files, so a leftover temporary file anywhere below the
// home folder is counted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}
}

TEST(ActivityWithoutPoints, EachFileExportFollowsItsFormatOrReportsItsError)
{
    // The FIT lambda captures nothing, so it can use the device only because the device has static
    // storage.
    static const FitnessDeviceInfo device(L"MUID");
    const Exporter exporters[] = {
        {"CSV", 45, [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestCSV>(p, a, nullptr); },
         Outcome::Error, Outcome::Error},
        {"FIT", 46,
         [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestFIT>(p, a, nullptr, device); },
         Outcome::Error, Outcome::Error},
        // A track needs GPS: without it both report nothing to do.
        {"GPX", 47, [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestGPX>(p, a, nullptr); },
         Outcome::NothingToDo, Outcome::NothingToDo},
        {"KML", 48, [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestKML>(p, a, nullptr, nullptr); },
         Outcome::NothingToDo, Outcome::NothingToDo},
        // A segment without samples is still a workout of duration 0, or a lap with its start.
        {"PWX", 49, [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestPWX>(p, a, nullptr, nullptr); },
         Outcome::Error, Outcome::File},
        {"TCX", 50, [](const PreferenceData& p, const WorkoutInfo& a) { return std::make_unique<ExportRequestTCX>(p, a, nullptr, nullptr); },
         Outcome::Error, Outcome::File},
    };
    ScopedZone zone("UTC0");
    ActivityScenario recorded;
    recorded.start(RUNNING).move(30).end();
    const std::vector<unsigned char> bytes = recorded.bytes();
    // Built straight from the bytes of a 30-second run, without going through ParsedActivity: this
    // is the test's unparsed activity.
    const WorkoutInfo unparsed(bytes.data(), static_cast<unsigned int>(bytes.size()));
    ActivityScenario nothing;
    // Starts a segment but never moves. The ENDED state change and a zero summary are written
    // through the writer instead of end(), so the segment closes with no samples.
    nothing.start(RUNNING);
    nothing.writer().stateChange(ENDED, RUNNING, nothing.watchNow()).workoutSummary(0.0f, 0, 0);
    ParsedActivity parsed;
    // The reference stays valid only as long as parsed lives.
    const WorkoutInfo& withoutSamples = parsed.parse(nothing.bytes());

    for (const Exporter& exporter : exporters)
    {
        // Each exporter is run against both activities, which makes 12 cases.
        for (const auto& [activityName, activity, expected] :
             {std::make_tuple("unparsed", &unparsed, exporter.unparsed),
              std::make_tuple("without samples", &withoutSamples, exporter.withoutSamples)})
        {
            SCOPED_TRACE(std::string(exporter.name) + ", " + activityName);
            // A fresh home for each case, so files from an earlier case are never counted.
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            // Clearing the home path after the export keeps later exports from writing into this
            // folder, which is removed when home goes out of scope.
            ExportHelper::setHomePath(home.path());
            PreferenceData preferences;
            preferences.watchName = QStringLiteral("W");
            const std::unique_ptr<IExportRequest> request = exporter.make(preferences, *activity);
            QList<QString> done;
            QList<int> errors;
            // The lambdas capture by reference, so reports are counted only if they arrive during
            // doExport.
            QObject::connect(request.get(), &IExportRequest::exportDone, [&](const QString& r) { done << r; });
            QObject::connect(request.get(), &IExportRequest::exportError, [&](int type, const QString&) { errors << type; });

            request->doExport();
            ExportHelper::setHomePath(QString());

            const QStringList files = filesBelow(home.path());
            switch (expected)
            {
            case Outcome::Error:
                EXPECT_EQ(errors, QList<int>{exporter.errorType});
                EXPECT_TRUE(done.isEmpty());
                EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
                break;
            case Outcome::NothingToDo:
                EXPECT_TRUE(errors.isEmpty());
                // Nothing to do means exactly one exportDone, carrying an empty path.
                EXPECT_EQ(done, QList<QString>{QString()});
                EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
                break;
            case Outcome::File:
                EXPECT_TRUE(errors.isEmpty());
                ASSERT_EQ(done.size(), 1);
                // The reported path must be the only file below home, so no temporary or second
                // file is left behind.
                EXPECT_EQ(files, QStringList{done.first()});
                EXPECT_GT(QFileInfo(done.first()).size(), 0);
                break;
            }
        }
    }
}
