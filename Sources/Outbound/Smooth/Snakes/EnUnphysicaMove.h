#pragma once

#include "Outbound/Smooth/Snakes/TermEnergy.h"

namespace Smooth
{
namespace Snakes
{
// Motion no athlete makes: steps beyond the speed limit cost their excess squared speed, and
// changes of speed and direction cost a little. Gaps count too, so the curve stays smooth there.
class EnUnphysicaMove : public TermEnergy
{
public:
    // Metres per second.
    explicit EnUnphysicaMove(double speedLimit);

    void range(int count, int& from, int& to) const override;
    bool term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
              double& value) const override;
    void terms(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from, int to,
               double* values, char* present) const override;

private:
    double mMaxSpeedSquared;
};
}
}
