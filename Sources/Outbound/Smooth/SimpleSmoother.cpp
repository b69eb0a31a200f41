/*
 * Fits one trace with smoothing splines over the point index and writes the smoothed positions
 * into a processing result. fitData turns each fix into local metres, elevation, its point index
 * and a weight. smooth fits a polyline to elevation and a smoothing spline to the track, and can
 * hand the track to runSnake. It then evaluates both at every index, gaps included, and converts
 * back to rounded geographic positions. The result is only written after every step has succeeded.
 */
#include "Outbound/Smooth/SimpleSmoother.h"

#include "Outbound/Smooth/Snakes/EnCombiner.h"
#include "Outbound/Smooth/Snakes/SnakeOptimizer.h"
#include "Outbound/Smooth/Snakes/SnakePoints.h"
#include "Outbound/Smooth/Snakes/TermCache.h"
#include "Outbound/Smooth/Splines/Spline1D.h"
#include "Outbound/Smooth/Splines/Spline2D.h"
#include "Outbound/Smooth/Splines/SplineCreationException.h"
#include "Outbound/Smooth/Trace.h"
#include "Outbound/Smooth/TraceProcessingResult.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace Smooth
{
namespace
{
const double SNAKE_INITIAL_STEP = 21.0;
const int SNAKE_MAX_ITERATIONS = 300;
// An iteration that gains less than this counts as slow and halves the step.
const double SNAKE_MIN_GAIN = 0.1;
const double SNAKE_MIN_STEP = 0.05;

// Square-and-multiply over the exponent's bits: for 6 (binary 110) the result takes 10^2 and 10^4,
// giving 1e6. Zero or negative exponents return 1.
double powerOfTen(int exponent)
{
    double result = 1.0;
    double base = 10.0;
    while (exponent > 0)
    {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

double roundTo(double value, int decimals)
{
    const double scale = powerOfTen(decimals);
    // Rounds halves upward: 12.3456785 at 6 decimals gives 12.345679, and -0.5 at 0 decimals gives
    // 0, not -1.
    return std::floor(value * scale + 0.5) / scale;
}
}

void SimpleSmoother::runSnake(const Trace& trace, const FitData& data, double speedLimit, Splines::Spline2D& spline)
{
    Snakes::SnakePoints snakePoints;
    snakePoints.build(trace, data.X, data.Y, data.U);
    const Snakes::SnakePointList& points = snakePoints.getPoints();
    const Snakes::EnCombiner energy(speedLimit);
    // The energy's terms at the curve's points, so that a trial move computes only those it moves.
    const std::unique_ptr<Snakes::TermCache> terms = Snakes::TermCache::make(energy, points);
    // Falls back to evaluating the full energy over all points whenever TermCache::make returned
    // null.
    const auto totalEnergy = [&](const std::vector<Splines::Point2D>& positions) {
        return terms ? terms->total(positions) : energy.totalEnergy(points, positions);
    };

    double current = totalEnergy(spline.evaluate());
    Snakes::SnakeOptimizer optimizer;
    // May be handed null, in the same case as the fallback above.
    optimizer.setTermCache(terms.get());
    double h = SNAKE_INITIAL_STEP;
    for (int r = 0; r < SNAKE_MAX_ITERATIONS; ++r)
    {
        // The first argument alternates between true and false, starting with true at r = 0.
        optimizer.step(r % 2 == 0, points, spline, energy, h);
        const double next = totalEnergy(spline.evaluate());
        // The negated test also treats a NaN energy as a slow iteration. The step halves from 21
        // through 10.5, 5.25 and so on down to about 0.041 after nine halvings. The next slow
        // iteration below 0.05 then ends the loop. The loop also stops after 300 iterations.
        if (!(current - SNAKE_MIN_GAIN > next))
        {
            if (h < SNAKE_MIN_STEP)
                break;
            h *= 0.5;
        }
        // Taken even when the energy rose, so the next gain is measured from the latest spline.
        current = next;
    }
}

SimpleSmoother::SimpleSmoother(const SmoothParameters& parameters, const CoordConverterApprox& converter)
    : mParameters(parameters), mConverter(converter), mSnakeOption(parameters.getSnakeOption())
{
}

void SimpleSmoother::setSnakeEnabled(bool enabled) { mSnakeEnabled = enabled; }

void SimpleSmoother::setSnakeOption(bool option) { mSnakeOption = option; }

SimpleSmoother::FitData SimpleSmoother::fitData(const Trace& trace) const
{
    // The fits run over the point index, so a gap leaves a hole in U and is filled by the curve.
    FitData data;
    const std::vector<TracePoint>& points = trace.getPoints();
    // A long trace's five vectors are sized once.
    const std::size_t fixes = static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [](const TracePoint& point) { return point.getSample() != nullptr; }));
    // Each of the five vectors gets one entry per fix, so they stay the same length and
    // index-aligned.
    for (std::vector<double>* values : {&data.X, &data.Y, &data.Z, &data.U, &data.W})
        values->reserve(fixes);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const TraceSample* sample = points[i].getSample();
        // Points without a sample add nothing, which is why U must keep the original index i
        // rather than a running count.
        if (!sample)
            continue;
        const Position& position = sample->getPosition();
        const CoordConverterApprox::LocalPoint local =
            mConverter.toLocal(position.getLatitude(), position.getLongitude());
        data.X.push_back(local.x);
        data.Y.push_back(local.y);
        data.Z.push_back(position.getElevation());
        data.U.push_back(static_cast<double>(i));
        // Errors at or below 1 give weight 1; an error of 4 gives 0.25.
        data.W.push_back(1.0 / std::max(1.0, sample->getHorizontalError()));
    }
    return data;
}

void SimpleSmoother::smooth(const Trace& trace, Structures::TraceProcessingResult& result)
{
    const std::size_t n = trace.size();
    // T covers every point index, gaps included, so the output has one position per trace point,
    // not per fix.
    std::vector<double> T(n);
    for (std::size_t i = 0; i < n; ++i)
        T[i] = static_cast<double>(i);
    if (!mSnakeEnabled)
        mSnakeOption = false;

    const FitData data = fitData(trace);
    const std::vector<double>& X = data.X;
    const std::vector<double>& Y = data.Y;
    const std::vector<double>& Z = data.Z;
    const std::vector<double>& U = data.U;
    const std::vector<double>& W = data.W;
    // Scales with all points, gaps included: with the default 0.002 and 500 points, s = 1.0.
    const double s = mParameters.getSmoothingFactor() * static_cast<double>(n);

    std::vector<Position> positions;
    try
    {
        // s = 0: elevation is the polyline through the fixes, straight across gaps.
        const Splines::Spline1D elevation(U, Z, W, 0.0);
        Splines::Spline2D track(U, X, Y, W, s, T);
        if (mSnakeEnabled)
            runSnake(trace, data, mParameters.getSpeedLimit(), track);

        std::vector<double> elevations;
        elevation.evaluate(T, elevations);
        const std::vector<Splines::Point2D>& local = track.evaluate();
        positions.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            double latitude = 0.0;
            double longitude = 0.0;
            // y (north) goes before x (east), matching the latitude-then-longitude order of
            // toLocal.
            mConverter.toGeo(local.at(i).y, local.at(i).x, latitude, longitude);
            positions.emplace_back(roundTo(latitude, 6), roundTo(longitude, 6), roundTo(elevations.at(i), 2), 1.0);
        }
    }
    catch (const std::exception& error)
    {
        // Any std::exception is rethrown with the same message, including an out-of-range at()
        // above.
        throw Splines::SplineCreationException(error.what());
    }

    // Only now, so that a failed trace leaves the result for the pass-through fall-back.
    result.setFromTrace(trace);
    for (const Position& position : positions)
        result.addPosition(position);
}
}
