#pragma once

#include "Outbound/Smooth/Snakes/TermEnergy.h"

namespace Smooth
{
namespace Snakes
{
// Disagreement between each step of the curve and the fix's Doppler displacement: two Gaussian
// wells for small disagreements plus a linear pull that keeps working for large ones.
class EnDopPred : public TermEnergy
{
public:
    void range(int count, int& from, int& to) const override;
    void reach(int& before, int& after) const override;
    bool term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
              double& value) const override;
    void terms(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from, int to,
               double* values, char* present) const override;
};
}
}
