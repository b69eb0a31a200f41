#pragma once

#include "Outbound/Smooth/Snakes/TermEnergy.h"

namespace Smooth
{
namespace Snakes
{
// Distance of the curve from each measured fix, saturating so that outliers cannot dominate;
// fixes with a larger error count more.
class EnEHPEProb : public TermEnergy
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
