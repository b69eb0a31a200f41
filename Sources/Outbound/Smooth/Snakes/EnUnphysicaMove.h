#pragma once

#include "Outbound/Smooth/Snakes/Energy.h"

namespace Smooth
{
namespace Snakes
{
// Motion no athlete makes: steps beyond the speed limit cost their excess squared speed, and
// changes of speed and direction cost a little. Gaps count too, so the curve stays smooth there.
class EnUnphysicaMove : public Energy
{
public:
    // Metres per second.
    explicit EnUnphysicaMove(double speedLimit);

    double energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                  int to) const override;

private:
    double mMaxSpeedSquared;
};
}
}
