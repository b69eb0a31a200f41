#include "Outbound/Smooth/Snakes/EnEHPEProb.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
void EnEHPEProb::range(int count, int& from, int& to) const
{
    from = std::max(0, from);
    to = std::min(to, count - 1);
}

bool EnEHPEProb::term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
                      double& value) const
{
    const SnakePoint* point = points[i].get();
    if (!point)
        return false;
    const Splines::Point2D& position = positions.at(i);
    const double r = std::hypot(position.x - point->getX(), position.y - point->getY());
    value = r / (30.0 + r) * point->getG();
    return true;
}
}
}
