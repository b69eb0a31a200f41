/*
 * Works out, for each trace point, a saturating distance between the curve's position and the
 * measured fix, scaled by the fix's G. It reads only the point's own position, so its reach is
 * zero on both sides.
 */
#include "Outbound/Smooth/Snakes/EnEHPEProb.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
namespace
{
// Inlined into both loops, so that a batch of terms runs without a call per term.
inline double fixTerm(const SnakePoint& point, const Splines::Point2D& position)
{
    const double r = std::hypot(position.x - point.getX(), position.y - point.getY());
    // For example, r = 0 gives 0, r = 30 gives 0.5 * G, and a very large r tends to G.
    return r / (30.0 + r) * point.getG();
}
}

void EnEHPEProb::range(int count, int& from, int& to) const
{
    // Any index from 0 to count - 1 can carry a term.
    from = std::max(0, from);
    to = std::min(to, count - 1);
}

void EnEHPEProb::reach(int& before, int& after) const
{
    before = 0;
    after = 0;
}

bool EnEHPEProb::term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
                      double& value) const
{
    const SnakePoint* point = points[i].get();
    // A point with no fix yields no term and leaves value untouched.
    if (!point)
        return false;
    value = fixTerm(*point, positions.at(i));
    return true;
}

void EnEHPEProb::terms(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                       int to, double* values, char* present) const
{
    const Splines::Point2D* at = positions.data();
    fill(from, to, values, present, [&](int i, double& value) {
        const SnakePoint* point = points[i].get();
        if (point)
            value = fixTerm(*point, at[i]);
        return point != nullptr;
    });
}
}
}
