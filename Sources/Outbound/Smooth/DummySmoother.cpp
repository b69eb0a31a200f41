/*
 * Fills the result with one position per trace point, in order. A point with a sample passes its
 * latitude, longitude and elevation through with a last argument of 1.0; a point without one gets
 * zeros throughout.
 */
#include "Outbound/Smooth/DummySmoother.h"

#include "Outbound/Smooth/Trace.h"
#include "Outbound/Smooth/TraceProcessingResult.h"

namespace Smooth
{
void DummySmoother::smooth(const Trace& trace, Structures::TraceProcessingResult& result)
{
    result.setFromTrace(trace);
    for (const TracePoint& point : trace.getPoints())
    {
        const TraceSample* sample = point.getSample();
        if (sample)
        {
            const Position& position = sample->getPosition();
            result.addPosition(
                Position(position.getLatitude(), position.getLongitude(), position.getElevation(), 1.0));
        }
        else
        {
            result.addPosition(Position(0.0, 0.0, 0.0, 0.0));
        }
    }
}
}
