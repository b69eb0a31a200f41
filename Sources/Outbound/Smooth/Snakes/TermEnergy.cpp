/*
 * Default TermEnergy behaviour. energy sums term() over the clipped range in index order, reach
 * lets each term see one point either way, and terms fills its batch through the same term(), so
 * that batched and summed values agree.
 */
#include "Outbound/Smooth/Snakes/TermEnergy.h"

namespace Smooth
{
namespace Snakes
{
double TermEnergy::energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                          int to) const
{
    // If range leaves from > to, the loop adds nothing and the energy is 0.0.
    range(static_cast<int>(points.size()), from, to);
    double sum = 0.0;
    for (int i = from; i <= to; ++i)
    {
        double value = 0.0;
        if (term(points, positions, i, value))
            sum += value;
    }
    return sum;
}

void TermEnergy::reach(int& before, int& after) const
{
    before = 1;
    after = 1;
}

void TermEnergy::terms(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                       int to, double* values, char* present) const
{
    fill(from, to, values, present, [&](int i, double& value) { return term(points, positions, i, value); });
}
}
}
