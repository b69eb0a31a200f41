#pragma once

#include "Outbound/Smooth/TraceSample.h"

#include <optional>

namespace Smooth
{
// One second of a trace: a fix, or a gap when it holds no sample. The sample lives in the point,
// so that a trace of points is one block of memory.
class TracePoint
{
public:
    TracePoint() = default;
    explicit TracePoint(const TraceSample& sample) : mSample(sample) {}

    // Null for a gap.
    const TraceSample* getSample() const { return mSample ? &*mSample : nullptr; }

private:
    std::optional<TraceSample> mSample;
};
}
