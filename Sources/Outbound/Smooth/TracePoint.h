#pragma once

#include "Outbound/Smooth/TraceSample.h"

#include <memory>

namespace Smooth
{
// One second of a trace: a fix, or a gap when it holds no sample. Copies copy the sample.
class TracePoint
{
public:
    TracePoint() = default;
    explicit TracePoint(std::unique_ptr<TraceSample> sample);
    explicit TracePoint(const TraceSample& sample);
    TracePoint(const TracePoint& other);
    TracePoint& operator=(const TracePoint& other);
    TracePoint(TracePoint&&) noexcept = default;
    TracePoint& operator=(TracePoint&&) noexcept = default;
    ~TracePoint() = default;

    // Null for a gap.
    const TraceSample* getSample() const { return mSample.get(); }

private:
    std::unique_ptr<TraceSample> mSample;
};
}
