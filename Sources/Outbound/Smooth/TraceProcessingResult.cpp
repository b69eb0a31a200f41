/*
 * Accumulates the smoothed positions of a trace together with the trace's start time and interval;
 * setFromTrace copies the timing, and a smoother then adds the positions through addPosition.
 */
#include "Outbound/Smooth/TraceProcessingResult.h"

#include "Outbound/Smooth/Trace.h"

namespace Smooth
{
namespace Structures
{
TraceProcessingResult::TraceProcessingResult(std::int64_t startTime, int interval)
    : mStartTime(startTime), mInterval(interval)
{
}

void TraceProcessingResult::addPosition(const Position& position) { mPositions.push_back(position); }

int TraceProcessingResult::getInterval() const { return mInterval; }

std::int64_t TraceProcessingResult::getStartTime() const { return mStartTime; }

std::string TraceProcessingResult::toString() const
{
    // Shows the start time divided by 1000 and the interval in brackets: 3 positions, start
    // 1500000000000 and interval 1000 give "3 points, 1500000000 (1000)".
    return "TraceProcessingResult: " + std::to_string(mPositions.size()) + " points, "
           + std::to_string(mStartTime / 1000) + " (" + std::to_string(mInterval) + ")";
}

std::vector<Position>& TraceProcessingResult::getPositions() { return mPositions; }

const std::vector<Position>& TraceProcessingResult::getPositions() const { return mPositions; }

void TraceProcessingResult::setFromTrace(const Trace& trace)
{
    // Only reserves room: positions already held are kept, and none are added here.
    mPositions.reserve(trace.size());
    mStartTime = trace.getStartTime();
    mInterval = trace.getInterval();
}
}
}
