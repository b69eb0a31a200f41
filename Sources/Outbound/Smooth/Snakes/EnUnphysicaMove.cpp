#include "Outbound/Smooth/Snakes/EnUnphysicaMove.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
EnUnphysicaMove::EnUnphysicaMove(double speedLimit) : mMaxSpeedSquared(speedLimit * speedLimit) {}

void EnUnphysicaMove::range(int count, int& from, int& to) const
{
    from = std::max(1, from);
    to = std::min(to, count - 2);
}

bool EnUnphysicaMove::term(const SnakePointList&, const std::vector<Splines::Point2D>& positions, int i,
                           double& value) const
{
    const Splines::Point2D& previous = positions.at(i - 1);
    const Splines::Point2D& current = positions.at(i);
    const Splines::Point2D& next = positions.at(i + 1);
    const double d1x = current.x - previous.x;
    const double d1y = current.y - previous.y;
    const double d2x = next.x - current.x;
    const double d2y = next.y - current.y;
    const double ax = d2x - d1x;
    const double ay = d2y - d1y;
    const double d1Squared = d1x * d1x + d1y * d1y;
    const double d2Squared = d2x * d2x + d2y * d2y;
    const double excess = std::max(0.0, d1Squared - mMaxSpeedSquared);
    value = excess + 0.001 * std::log(std::fabs(d2Squared - d1Squared) + 10.0)
            + 0.001 * std::log(d1Squared + 10.0) + 0.01 * std::log(ax * ax + ay * ay + 10.0);
    return true;
}
}
}
