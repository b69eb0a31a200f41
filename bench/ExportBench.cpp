// Cost of writing one activity to the six export files, per format and all six together, for
// the cycling files of 1 and 10 hours. The activity is read once, without smoothing: the writers'
// work does not depend on how the positions were smoothed.
//
// EXPORT_BENCH_HOME=<folder> keeps the written files there (bench/compare-with-gpsbabel.sh reads
// the GPX file to time gpsbabel's conversions of the same track).
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Files/ExportRequestFIT.h"
#include "Outbound/Files/ExportRequestGPX.h"
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Road/ExporterConfig.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Tether/FitnessDeviceInfo.h"
#include "TarrowCore/PreferenceData.h"

#include "BenchActivities.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
// The bytes it reads stay cached by cyclingFile for the whole run.
Workout::WorkoutInfo& activityOf(int hours)
{
    static std::map<int, std::unique_ptr<Workout::WorkoutInfo>> activities;
    std::unique_ptr<Workout::WorkoutInfo>& activity = activities[hours];
    if (!activity)
    {
        const std::vector<unsigned char>& bytes = BenchActivities::cyclingFile(hours);
        activity = std::make_unique<Workout::WorkoutInfo>(
            bytes.data(), static_cast<unsigned int>(bytes.size()),
            Workout::SmoothingOptions(Workout::SmoothingOptions::PASS_THROUGH, 10));
        for (int i = 0; i < activity->getSportCount(); ++i)
            activity->getSamples(i);  // built once, outside the timing
    }
    return *activity;
}

void useHomeFolder()
{
    static QTemporaryDir temporary;
    const char* kept = std::getenv("EXPORT_BENCH_HOME");
    ExportHelper::setHomePath(kept && *kept ? QString::fromLocal8Bit(kept) : temporary.path());
}

const ExporterConfig& config()
{
    static const ExporterConfig exporterConfig;
    return exporterConfig;
}

const FitnessDeviceInfo& device()
{
    static const FitnessDeviceInfo info(L"BENCH0000001");
    return info;
}

PreferenceData preferences()
{
    PreferenceData prefs;
    prefs.watchName = QStringLiteral("Bench");
    return prefs;
}

using Export = std::function<void(const PreferenceData&, const Workout::WorkoutInfo&)>;

template <typename Request>
void exportWith(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    Request request(prefs, activity, &config(), nullptr);
    request.doExport();
}

void exportFit(const PreferenceData& prefs, const Workout::WorkoutInfo& activity)
{
    ExportRequestFIT request(prefs, activity, &config(), device(), nullptr);
    request.doExport();
}

struct Format
{
    const char* name;
    Export write;
};

// Indexed by the benchmark's format argument.
const std::vector<Format>& formats()
{
    static const std::vector<Format> table = {
        {"CSV", exportWith<ExportRequestCSV>}, {"FIT", exportFit},
        {"GPX", exportWith<ExportRequestGPX>}, {"KML", exportWith<ExportRequestKML>},
        {"PWX", exportWith<ExportRequestPWX>}, {"TCX", exportWith<ExportRequestTCX>},
    };
    return table;
}

void BM_ExportFile(benchmark::State& state)
{
    useHomeFolder();
    const Workout::WorkoutInfo& activity = activityOf(static_cast<int>(state.range(0)));
    const Format& format = formats().at(static_cast<std::size_t>(state.range(1)));
    const PreferenceData prefs = preferences();
    for (auto _ : state)
        format.write(prefs, activity);
    state.SetLabel(format.name);
}

void BM_ExportAllSix(benchmark::State& state)
{
    useHomeFolder();
    const Workout::WorkoutInfo& activity = activityOf(static_cast<int>(state.range(0)));
    const PreferenceData prefs = preferences();
    for (auto _ : state)
        for (const Format& format : formats())
            format.write(prefs, activity);
}
}

BENCHMARK(BM_ExportFile)->ArgsProduct({{1, 10}, {0, 1, 2, 3, 4, 5}})->ArgNames({"hours", "format"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAllSix)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
