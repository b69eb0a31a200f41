#include "Outbound/Smooth/Snakes/EnDopPred.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
double EnDopPred::energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                         int to) const
{
    const int count = static_cast<int>(points.size());
    double sum = 0.0;
    for (int i = std::max(1, from); i <= std::min(to, count - 1); ++i)
    {
        const SnakePoint* point = points[i].get();
        if (!point)
            continue;
        const Splines::Point2D& current = positions.at(i);
        const Splines::Point2D& previous = positions.at(i - 1);
        const double rx = point->getVx() - (current.x - previous.x);
        const double ry = point->getVy() - (current.y - previous.y);
        const double r2 = rx * rx + ry * ry;
        sum += 0.6 * (1.0 - std::exp(-point->getB() * r2)) + 0.5 * (1.0 - std::exp(-point->getC() * r2))
               + 1.34 * point->getWeight() * std::sqrt(r2);
    }
    return sum;
}
}
}
