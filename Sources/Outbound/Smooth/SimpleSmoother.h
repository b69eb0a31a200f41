#pragma once

#include "Outbound/Smooth/CoordConverterApprox.h"
#include "Outbound/Smooth/SmoothParameters.h"
#include "Outbound/Smooth/TraceSmoother.h"

#include <vector>

namespace Smooth
{
namespace Splines
{
class Spline2D;
}

// Smoothing splines over the point index (cubic for the track, a polyline for elevation),
// optionally refined by the snake. One object serves one trace.
class SimpleSmoother : public TraceSmoother
{
public:
    // What the fits of one trace run on, one entry per fix: metres east (X) and north (Y) of
    // the converter's origin, elevation (Z), the fix's point index (U: a gap leaves a hole) and
    // its weight (W, from the reported error).
    struct FitData
    {
        std::vector<double> X;
        std::vector<double> Y;
        std::vector<double> Z;
        std::vector<double> U;
        std::vector<double> W;
    };

    SimpleSmoother(const SmoothParameters& parameters, const CoordConverterApprox& converter);

    // Any failure of the fits or the snake throws Splines::SplineCreationException and leaves the
    // result untouched.
    void smooth(const Trace& trace, Structures::TraceProcessingResult& result) override;
    virtual void setSnakeEnabled(bool enabled);
    virtual void setSnakeOption(bool option);

    FitData fitData(const Trace& trace) const;
    // Moves the track fitted to the trace's fixes (data from fitData) to the snake's energy
    // minimum; speedLimit in metres per second.
    static void runSnake(const Trace& trace, const FitData& data, double speedLimit, Splines::Spline2D& track);

private:
    SmoothParameters mParameters;
    CoordConverterApprox mConverter;
    bool mSnakeEnabled = true;
    bool mSnakeOption;
};
}
