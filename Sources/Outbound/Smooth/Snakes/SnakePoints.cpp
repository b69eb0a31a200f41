/*
 * Builds the per-trace-point SnakePoint list from fix arrays that hold one entry per sample,
 * checking each entry's point index against the trace.
 */
#include "Outbound/Smooth/Snakes/SnakePoints.h"

#include "Outbound/Smooth/Trace.h"

#include <stdexcept>

namespace Smooth
{
namespace Snakes
{
void SnakePoints::build(const Trace& trace, const std::vector<double>& X, const std::vector<double>& Y,
                        const std::vector<double>& U)
{
    // Resetting first means a rebuild carries nothing over from an earlier trace.
    mPoints.clear();
    mHasQuality = false;
    mPoints.resize(trace.size());
    mStartTime = trace.getStartTime();

    const std::vector<TracePoint>& tracePoints = trace.getPoints();
    // k advances for every non-null sample, including those of kind none or ignored, so X, Y and U
    // hold one entry per sample.
    std::size_t k = 0;
    for (std::size_t i = 0; i < tracePoints.size(); ++i)
    {
        const TraceSample* sample = tracePoints[i].getSample();
        if (!sample)
            continue;
        if (sample->getKind() != TraceSample::KIND_NONE && sample->getKind() != TraceSample::KIND_IGNORED)
        {
            // U is compared after truncation to an integer.
            if (static_cast<long long>(U.at(k)) != static_cast<long long>(i))
                throw std::range_error("Time desynchronized in internal structures");
            // mHasQuality is passed before this fix updates it, so the weighting depends only on
            // earlier fixes.
            mPoints[i] = std::make_unique<SnakePoint>(sample, X.at(k), Y.at(k), mHasQuality);
            if (mPoints[i]->getQuality() > 0)
                mHasQuality = true;
        }
        ++k;
    }
}
}
}
