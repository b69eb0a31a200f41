// Cost of writing one activity to the six export files, per format and all six together (side by
// side, as the road writes them), for the cycling files of 1 and 10 hours, and of the whole
// export road: reading the activity file, building the model with smoothing and writing the six
// files. The writers' benchmarks read the activity once, without smoothing: their work does not
// depend on how the positions were smoothed.
//
// EXPORT_BENCH_HOME=<folder> keeps the written files there.
#include "ExportRoad.h"

#include "Outbound/Workout/SmoothingOptions.h"
#include "support/activity/BenchActivities.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>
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

void BM_ExportFile(benchmark::State& state)
{
    useHomeFolder();
    const Workout::WorkoutInfo& activity = activityOf(static_cast<int>(state.range(0)));
    const ExportRoad::Format& format = ExportRoad::formats().at(static_cast<std::size_t>(state.range(1)));
    const PreferenceData prefs = ExportRoad::preferences();
    for (auto _ : state)
        format.write(prefs, activity);
    state.SetLabel(format.name);
}

void BM_ExportAllSix(benchmark::State& state)
{
    useHomeFolder();
    const Workout::WorkoutInfo& activity = activityOf(static_cast<int>(state.range(0)));
    const PreferenceData prefs = ExportRoad::preferences();
    for (auto _ : state)
        ExportRoad::writeAll(prefs, activity);
}

// range(1): smoothing mode; range(2): 0 with GPS losses, 1 continuous (one trace).
void BM_ExportRoad(benchmark::State& state)
{
    useHomeFolder();
    const BenchActivities::Gps gps = state.range(2) == 0 ? BenchActivities::Gps::WithLosses : BenchActivities::Gps::Continuous;
    const std::vector<unsigned char>& file = BenchActivities::cyclingFile(static_cast<int>(state.range(0)), gps);
    for (auto _ : state)
        ExportRoad::run(file, static_cast<int>(state.range(1)));
}
}

BENCHMARK(BM_ExportFile)->ArgsProduct({{1, 10}, {0, 1, 2, 3, 4, 5}})->ArgNames({"hours", "format"})->Unit(benchmark::kMillisecond);
// Written side by side: the wall time counts.
BENCHMARK(BM_ExportAllSix)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportRoad)
    ->ArgsProduct({{1, 10}, {1, 2}, {0, 1}})
    ->ArgNames({"hours", "mode", "continuous"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
