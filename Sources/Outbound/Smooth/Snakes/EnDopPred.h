#pragma once

#include "Outbound/Smooth/Snakes/Energy.h"

namespace Smooth
{
namespace Snakes
{
// Disagreement between each step of the curve and the fix's Doppler displacement: two Gaussian
// wells for small disagreements plus a linear pull that keeps working for large ones.
class EnDopPred : public Energy
{
public:
    double energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                  int to) const override;
};
}
}
