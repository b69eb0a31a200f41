// Cost of reading one activity, stage by stage, for cycling files of 1, 3 and 10 hours:
// 1 Hz GPS with noise, a pause every 20 minutes and a GPS loss longer than the window every
// 30 minutes. The cost of each stage should grow about linearly with the duration.
#include "Outbound/Workout/RepairWorkout.h"
#include "Outbound/Workout/Sample.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutFile.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include "support/activity/BenchActivities.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

namespace
{
// The same file with 50 stretches of garbage put in at seeded places.
std::vector<unsigned char> damagedFile(int hours)
{
    std::vector<unsigned char> bytes = BenchActivities::cyclingFile(hours);
    // The fixed seed puts the same garbage at the same places on every run, so timings stay
    // comparable.
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i)
    {
        // The range is rebuilt on each pass because the file grows. The first 600 bytes are never
        // touched, and nothing is inserted after the last byte.
        std::uniform_int_distribution<std::size_t> where(600, bytes.size() - 1);
        std::uniform_int_distribution<int> length(5, 60);
        std::uniform_int_distribution<int> byte(0, 255);
        // Each stretch is 5 to 60 bytes long, so the 50 insertions add between 250 and 3,000
        // bytes.
        std::vector<unsigned char> garbage(static_cast<std::size_t>(length(random)));
        for (unsigned char& b : garbage)
            b = static_cast<unsigned char>(byte(random));
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(where(random));
        bytes.insert(at, garbage.begin(), garbage.end());
    }
    return bytes;
}

void setBytes(benchmark::State& state, std::size_t bytes)
{
    // Throughput is the number of iterations times the file size, counting the bytes handed in
    // rather than any bytes produced.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Parse(benchmark::State& state)
{
    const std::vector<unsigned char>& file = BenchActivities::cyclingFile(static_cast<int>(state.range(0)));
    int records = 0;
    for (auto _ : state)
    {
        Workout::WorkoutFile parsed(file.data(), static_cast<unsigned int>(file.size()));
        records = parsed.getPacketCount();
        benchmark::DoNotOptimize(records);
    }
    // Reports the record count of the last iteration; it is the same on every pass.
    state.counters["records"] = records;
    setBytes(state, file.size());
}

// range(2): 0 with GPS losses (traces of about 1,200 points), 1 continuous (one trace).
void BM_Model(benchmark::State& state)
{
    const BenchActivities::Gps gps = state.range(2) == 0 ? BenchActivities::Gps::WithLosses : BenchActivities::Gps::Continuous;
    const std::vector<unsigned char>& file = BenchActivities::cyclingFile(static_cast<int>(state.range(0)), gps);
    // range(1) becomes the first argument of SmoothingOptions.
    const Workout::SmoothingOptions options(static_cast<int>(state.range(1)), 10);
    int records = 0;
    for (auto _ : state)
    {
        Workout::WorkoutInfo info(file.data(), static_cast<unsigned int>(file.size()), options);
        records = info.getPacketCount(-1);
        benchmark::DoNotOptimize(info.getSportCount());
    }
    state.counters["records"] = records;
    setBytes(state, file.size());
}

void BM_Samples(benchmark::State& state)
{
    const std::vector<unsigned char>& file = BenchActivities::cyclingFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Building the model is left out of the timing, so only getSamples is measured.
        state.PauseTiming();
        Workout::WorkoutInfo info(file.data(), static_cast<unsigned int>(file.size()), Workout::SmoothingOptions(0, 10));
        state.ResumeTiming();
        benchmark::DoNotOptimize(info.getSamples(0).size());
    }
    setBytes(state, file.size());
}

void BM_Repair(benchmark::State& state)
{
    const std::vector<unsigned char> damaged = damagedFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Copying is left out of the timing, and each iteration repairs a fresh copy of the same
        // damaged bytes.
        state.PauseTiming();
        std::vector<unsigned char> bytes = damaged;
        state.ResumeTiming();
        Workout::RepairWorkout repair(bytes.data(), static_cast<unsigned int>(bytes.size()));
        benchmark::DoNotOptimize(repair.repair());
    }
    setBytes(state, damaged.size());
}
}

BENCHMARK(BM_Parse)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
// The product runs 2 × 3 × 2 = 12 combinations of hours, mode and continuous.
BENCHMARK(BM_Model)
    ->ArgsProduct({{1, 10}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"hours", "mode", "continuous"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Samples)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repair)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
