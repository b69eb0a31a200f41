#pragma once

#include "Outbound/Smooth/Snakes/SnakePoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Smooth
{
class Trace;

namespace Snakes
{
// One entry per trace point; null where the point is a gap or its fix does not count.
using SnakePointList = std::vector<std::unique_ptr<SnakePoint>>;

class SnakePoints
{
public:
    // X, Y: the trace's fixes in local metres; U: each fix's point index, in fix order.
    // Throws std::range_error when U disagrees with where the fix sits in the trace.
    void build(const Trace& trace, const std::vector<double>& X, const std::vector<double>& Y,
               const std::vector<double>& U);

    const SnakePointList& getPoints() const { return mPoints; }
    bool hasQuality() const { return mHasQuality; }
    std::int64_t getStartTime() const { return mStartTime; }

private:
    SnakePointList mPoints;
    bool mHasQuality = false;
    std::int64_t mStartTime = 0;
};
}
}
