#pragma once

#include "Outbound/Workout/Position.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Smooth
{
class Trace;

namespace Structures
{
// The smoothed positions of one trace, one per trace point.
class TraceProcessingResult
{
public:
    TraceProcessingResult(std::int64_t startTime, int interval);
    virtual ~TraceProcessingResult() = default;

    virtual void addPosition(const Position& position);
    virtual int getInterval() const;
    virtual std::int64_t getStartTime() const;
    virtual std::string toString() const;
    virtual std::vector<Position>& getPositions();
    virtual const std::vector<Position>& getPositions() const;
    // Takes the trace's timing and makes room for one position per point.
    virtual void setFromTrace(const Trace& trace);

private:
    std::int64_t mStartTime;
    int mInterval;
    std::vector<Position> mPositions;
};
}
}
