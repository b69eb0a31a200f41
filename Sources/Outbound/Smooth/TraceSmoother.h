#pragma once

namespace Smooth
{
class Trace;

namespace Structures
{
class TraceProcessingResult;
}

class TraceSmoother
{
public:
    virtual ~TraceSmoother() = default;

    // Adds exactly one position per trace point, gaps included, in trace order.
    virtual void smooth(const Trace& trace, Structures::TraceProcessingResult& result) = 0;
};
}
