// The spline fits of one continuous trace, one coordinate at a time on one thread, as the smoother
// makes them: the fitting core without the pool and the rest of the model around it.
#include "Outbound/Smooth/CoordConverterApproxFactory.h"
#include "Outbound/Smooth/SimpleSmoother.h"
#include "Outbound/Smooth/SmoothParameters.h"
#include "Outbound/Smooth/Splines/CurveFitter.h"
#include "Outbound/Workout/SmoothingOptions.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include "support/activity/BenchActivities.h"

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace
{
struct TraceData
{
    Smooth::SimpleSmoother::FitData data;
    double s = 0.0;
};

// The longest trace of the continuous ride, read without smoothing.
const TraceData& traceData(int hours)
{
    static std::map<int, TraceData> made;
    auto found = made.find(hours);
    if (found != made.end())
        return found->second;
    const std::vector<unsigned char>& file = BenchActivities::cyclingFile(hours, BenchActivities::Gps::Continuous);
    const Workout::WorkoutInfo info(file.data(), static_cast<unsigned int>(file.size()),
                                    Workout::SmoothingOptions(0, 10));
    const Smooth::Trace* longest = nullptr;
    for (int segment = 0; segment < info.getSportCount(); ++segment)
        for (const Smooth::Trace& trace : info.getSegment(segment).traces)
            if (!longest || trace.size() > longest->size())
                longest = &trace;
    TraceData& entry = made[hours];
    Smooth::SmoothParameters parameters(false);
    const Smooth::SimpleSmoother smoother(parameters, Smooth::CoordConverterApproxFactory().create(*longest));
    entry.data = smoother.fitData(*longest);
    entry.s = parameters.getSmoothingFactor() * static_cast<double>(longest->size());
    return entry;
}

// range(1): 0 the x coordinate, 1 the y coordinate.
void BM_Fit(benchmark::State& state)
{
    const TraceData& trace = traceData(static_cast<int>(state.range(0)));
    const std::vector<double>& values = state.range(1) == 0 ? trace.data.X : trace.data.Y;
    int ier = 0;
    for (auto _ : state)
    {
        Smooth::Splines::CurveFitter fitter(3);
        ier = fitter.fitSmooth(trace.data.U, values, trace.data.W, trace.s);
        benchmark::DoNotOptimize(ier);
    }
    state.counters["points"] = static_cast<double>(trace.data.U.size());
    state.counters["ier"] = ier;
}
}

BENCHMARK(BM_Fit)->ArgsProduct({{1, 10}, {0, 1}})->ArgNames({"hours", "y"})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
