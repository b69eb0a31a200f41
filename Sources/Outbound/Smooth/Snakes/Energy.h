#pragma once

#include "Outbound/Smooth/Snakes/SnakePoints.h"
#include "Outbound/Smooth/Splines/Spline2D.h"

#include <vector>

namespace Smooth
{
namespace Snakes
{
// One term of the snake's energy over the curve's current points.
class Energy
{
public:
    virtual ~Energy() = default;

    // Sum over the point indices from ... to (inclusive), each term clipped to the indices it can
    // use; an empty range gives 0.0. points and positions have one entry per trace point.
    virtual double energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                          int to) const = 0;
};
}
}
