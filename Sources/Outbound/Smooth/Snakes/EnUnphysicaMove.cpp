/*
 * Works out, for each interior trace point, a motion term from three consecutive curve positions.
 * It reads no fixes, so every index in range has a term, gaps included. term checks bounds with
 * at(), while the batch path indexes the raw data.
 */
#include "Outbound/Smooth/Snakes/EnUnphysicaMove.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
namespace
{
// Inlined into both loops, so that a batch of terms runs without a call per term.
inline double motionTerm(const Splines::Point2D& previous, const Splines::Point2D& current,
                         const Splines::Point2D& next, double maxSpeedSquared)
{
    // d1 is the step into point i, d2 the step out of it, and ax, ay their difference, the change
    // of velocity.
    const double d1x = current.x - previous.x;
    const double d1y = current.y - previous.y;
    const double d2x = next.x - current.x;
    const double d2y = next.y - current.y;
    const double ax = d2x - d1x;
    const double ay = d2y - d1y;
    const double d1Squared = d1x * d1x + d1y * d1y;
    const double d2Squared = d2x * d2x + d2y * d2y;
    // Only the squared step above the squared limit costs anything. With a limit of 5,
    // mMaxSpeedSquared is 25, so a 6 m step gives 36 - 25 = 11 and a 4 m step gives 0.
    const double excess = std::max(0.0, d1Squared - maxSpeedSquared);
    // The + 10 keeps each logarithm finite and positive at zero, and the small factors keep these
    // parts far below any excess.
    return excess + 0.001 * std::log(std::fabs(d2Squared - d1Squared) + 10.0) + 0.001 * std::log(d1Squared + 10.0)
           + 0.01 * std::log(ax * ax + ay * ay + 10.0);
}
}

// The limit is stored squared so that step lengths can be compared without a square root.
EnUnphysicaMove::EnUnphysicaMove(double speedLimit) : mMaxSpeedSquared(speedLimit * speedLimit) {}

void EnUnphysicaMove::range(int count, int& from, int& to) const
{
    from = std::max(1, from);
    // The term needs both i - 1 and i + 1, so the first and last indices are dropped.
    to = std::min(to, count - 2);
}

bool EnUnphysicaMove::term(const SnakePointList&, const std::vector<Splines::Point2D>& positions, int i,
                           double& value) const
{
    // The fix list is never read, so the term is always present.
    value = motionTerm(positions.at(i - 1), positions.at(i), positions.at(i + 1), mMaxSpeedSquared);
    return true;
}

void EnUnphysicaMove::terms(const SnakePointList&, const std::vector<Splines::Point2D>& positions, int from, int to,
                            double* values, char* present) const
{
    const Splines::Point2D* at = positions.data();
    fill(from, to, values, present, [&](int i, double& value) {
        value = motionTerm(at[i - 1], at[i], at[i + 1], mMaxSpeedSquared);
        return true;
    });
}
}
}
