#include "Outbound/Smooth/Snakes/EnEHPEProb.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
double EnEHPEProb::energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                          int to) const
{
    const int count = static_cast<int>(points.size());
    double sum = 0.0;
    for (int i = std::max(0, from); i <= std::min(to, count - 1); ++i)
    {
        const SnakePoint* point = points[i].get();
        if (!point)
            continue;
        const Splines::Point2D& position = positions.at(i);
        const double r = std::hypot(position.x - point->getX(), position.y - point->getY());
        sum += r / (30.0 + r) * point->getG();
    }
    return sum;
}
}
}
