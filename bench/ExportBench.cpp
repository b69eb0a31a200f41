// Cost of writing one activity to the six export files, per format and all six together, for
// the cycling files of 1 and 10 hours. The activity is read once, without smoothing: the writers'
// work does not depend on how the positions were smoothed.
//
// EXPORT_BENCH_HOME=<folder> keeps the written files there (bench/compare-with-gpsbabel.sh reads
// the GPX file to time gpsbabel's conversions of the same track).
#include "Outbound/ExportHelper.h"
#include "Outbound/ExportRequestCSV.h"
#include "Outbound/ExportRequestFIT.h"
#include "Outbound/ExportRequestGPX.h"
#include "Outbound/ExportRequestKML.h"
#include "Outbound/ExportRequestPWX.h"
#include "Outbound/ExportRequestTCX.h"
#include "Outbound/ExporterConfig.h"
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

namespace
{
struct Fixture
{
    std::vector<unsigned char> bytes;
    std::unique_ptr<Workout::WorkoutInfo> activity;
};

Workout::WorkoutInfo& activityOf(int hours)
{
    static std::map<int, Fixture> fixtures;
    Fixture& fixture = fixtures[hours];
    if (!fixture.activity)
    {
        fixture.bytes = BenchActivities::cyclingFile(hours);
        fixture.activity = std::make_unique<Workout::WorkoutInfo>(
            fixture.bytes.data(), static_cast<unsigned int>(fixture.bytes.size()),
            Workout::SmoothingOptions(Workout::SmoothingOptions::PASS_THROUGH, 10));
        for (int i = 0; i < fixture.activity->getSportCount(); ++i)
            fixture.activity->getSamples(i);  // built once, outside the timing
    }
    return *fixture.activity;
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

const std::map<int, Export>& formats()
{
    static const std::map<int, Export> table = {
        {0, exportWith<ExportRequestCSV>}, {1, exportFit},
        {2, exportWith<ExportRequestGPX>}, {3, exportWith<ExportRequestKML>},
        {4, exportWith<ExportRequestPWX>}, {5, exportWith<ExportRequestTCX>},
    };
    return table;
}

void BM_ExportFile(benchmark::State& state)
{
    useHomeFolder();
    const Workout::WorkoutInfo& activity = activityOf(static_cast<int>(state.range(0)));
    const Export& write = formats().at(static_cast<int>(state.range(1)));
    const PreferenceData prefs = preferences();
    for (auto _ : state)
        write(prefs, activity);
    static const char* names[] = {"CSV", "FIT", "GPX", "KML", "PWX", "TCX"};
    state.SetLabel(names[state.range(1)]);
}

void BM_ExportAllSix(benchmark::State& state)
{
    useHomeFolder();
    const Workout::WorkoutInfo& activity = activityOf(static_cast<int>(state.range(0)));
    const PreferenceData prefs = preferences();
    for (auto _ : state)
        for (const auto& format : formats())
            format.second(prefs, activity);
}
}

BENCHMARK(BM_ExportFile)->ArgsProduct({{1, 10}, {0, 1, 2, 3, 4, 5}})->ArgNames({"hours", "format"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAllSix)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
