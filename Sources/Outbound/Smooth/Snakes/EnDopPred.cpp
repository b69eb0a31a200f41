#include "Outbound/Smooth/Snakes/EnDopPred.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
void EnDopPred::range(int count, int& from, int& to) const
{
    from = std::max(1, from);
    to = std::min(to, count - 1);
}

bool EnDopPred::term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
                     double& value) const
{
    const SnakePoint* point = points[i].get();
    if (!point)
        return false;
    const Splines::Point2D& current = positions.at(i);
    const Splines::Point2D& previous = positions.at(i - 1);
    const double rx = point->getVx() - (current.x - previous.x);
    const double ry = point->getVy() - (current.y - previous.y);
    const double r2 = rx * rx + ry * ry;
    value = 0.6 * (1.0 - std::exp(-point->getB() * r2)) + 0.5 * (1.0 - std::exp(-point->getC() * r2))
            + 1.34 * point->getWeight() * std::sqrt(r2);
    return true;
}
}
}
