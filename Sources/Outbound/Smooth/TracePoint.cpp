/*
 * Builds trace points from a sample or from nothing (a gap) and copies them deeply, so two points
 * never share one sample object.
 */
#include "Outbound/Smooth/TracePoint.h"

namespace Smooth
{
TracePoint::TracePoint(std::unique_ptr<TraceSample> sample) : mSample(std::move(sample)) {}

TracePoint::TracePoint(const TraceSample& sample) : mSample(std::make_unique<TraceSample>(sample)) {}

// A gap copies as a gap.
TracePoint::TracePoint(const TracePoint& other)
    : mSample(other.mSample ? std::make_unique<TraceSample>(*other.mSample) : nullptr)
{
}

TracePoint& TracePoint::operator=(const TracePoint& other)
{
    if (this != &other)
    {
        mSample = other.mSample ? std::make_unique<TraceSample>(*other.mSample) : nullptr;
    }
    return *this;
}
}
