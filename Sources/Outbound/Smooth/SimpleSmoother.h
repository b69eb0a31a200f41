#pragma once

#include "Outbound/Smooth/CoordConverterApprox.h"
#include "Outbound/Smooth/SmoothParameters.h"
#include "Outbound/Smooth/TraceSmoother.h"

namespace Smooth
{
// Smoothing splines over the point index (cubic for the track, a polyline for elevation),
// optionally refined by the snake. One object serves one trace.
class SimpleSmoother : public TraceSmoother
{
public:
    SimpleSmoother(const SmoothParameters& parameters, const CoordConverterApprox& converter);

    // Any failure of the fits or the snake throws Splines::SplineCreationException and leaves the
    // result untouched.
    void smooth(const Trace& trace, Structures::TraceProcessingResult& result) override;
    virtual void setSnakeEnabled(bool enabled);
    virtual void setSnakeOption(bool option);

private:
    SmoothParameters mParameters;
    CoordConverterApprox mConverter;
    bool mSnakeEnabled = true;
    bool mSnakeOption;
};
}
