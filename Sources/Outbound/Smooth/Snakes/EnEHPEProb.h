#pragma once

#include "Outbound/Smooth/Snakes/Energy.h"

namespace Smooth
{
namespace Snakes
{
// Distance of the curve from each measured fix, saturating so that outliers cannot dominate;
// fixes with a larger error count more.
class EnEHPEProb : public Energy
{
public:
    double energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                  int to) const override;
};
}
}
