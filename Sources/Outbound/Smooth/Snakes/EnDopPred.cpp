/*
 * Works out, for each trace point, how far the curve's step from the previous position misses the
 * fix's Doppler displacement. term gives one point's value and terms fills a batch through fill.
 * Both share dopplerTerm, so a single value and a batched value agree. A point with no fix gives
 * no term.
 */
#include "Outbound/Smooth/Snakes/EnDopPred.h"

#include <algorithm>
#include <cmath>

namespace Smooth
{
namespace Snakes
{
namespace
{
// Inlined into both loops, so that a batch of terms runs without a call per term.
inline double dopplerTerm(const SnakePoint& point, const Splines::Point2D& current, const Splines::Point2D& previous)
{
    // The residual is the Doppler displacement minus the curve's step from point i - 1 to point i,
    // both measured over one point index.
    const double rx = point.getVx() - (current.x - previous.x);
    const double ry = point.getVy() - (current.y - previous.y);
    const double r2 = rx * rx + ry * ry;
    // The two Gaussian parts level off at 0.6 + 0.5 as r2 grows, while the linear part keeps
    // growing with the distance. A zero weight makes B, C and the linear factor all 0, so the term
    // is 0 for any residual.
    return 0.6 * (1.0 - std::exp(-point.getB() * r2)) + 0.5 * (1.0 - std::exp(-point.getC() * r2))
           + 1.34 * point.getWeight() * std::sqrt(r2);
}
}

void EnDopPred::range(int count, int& from, int& to) const
{
    // The term at i reads point i - 1, so index 0 has none.
    from = std::max(1, from);
    to = std::min(to, count - 1);
}

void EnDopPred::reach(int& before, int& after) const
{
    // A term at i reads positions i - 1 and i only.
    before = 1;
    after = 0;
}

bool EnDopPred::term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
                     double& value) const
{
    const SnakePoint* point = points[i].get();
    // A null entry is a gap or a fix that does not count; value is left untouched.
    if (!point)
        return false;
    value = dopplerTerm(*point, positions.at(i), positions.at(i - 1));
    return true;
}

void EnDopPred::terms(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from, int to,
                      double* values, char* present) const
{
    // Indexing the raw pointer skips at()'s checks inside the batch, so from ... to must already
    // be clipped by range.
    const Splines::Point2D* at = positions.data();
    fill(from, to, values, present, [&](int i, double& value) {
        const SnakePoint* point = points[i].get();
        if (point)
            value = dopplerTerm(*point, at[i], at[i - 1]);
        return point != nullptr;
    });
}
}
}
