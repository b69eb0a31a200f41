/*
 * Builds the snake energy as a weighted sum of separate energy terms. The constructor registers
 * three terms, each with weight 1.0. Each evaluation adds up every term over a point range.
 */
#include "Outbound/Smooth/Snakes/EnCombiner.h"

#include "Outbound/Smooth/Snakes/EnDopPred.h"
#include "Outbound/Smooth/Snakes/EnEHPEProb.h"
#include "Outbound/Smooth/Snakes/EnUnphysicaMove.h"

namespace Smooth
{
namespace Snakes
{
EnCombiner::EnCombiner(double speedLimit)
{
    addEnergy(std::make_unique<EnDopPred>(), 1.0);
    addEnergy(std::make_unique<EnEHPEProb>(), 1.0);
    // Only this term receives the speed limit.
    addEnergy(std::make_unique<EnUnphysicaMove>(speedLimit), 1.0);
}

double EnCombiner::energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                          int to) const
{
    // Sums the terms in the order they were added, over the index range from..to passed unchanged
    // to each term.
    double sum = 0.0;
    for (const EnergyWithWeight& entry : mEnergies)
        sum += entry.weight * entry.energy->energy(points, positions, from, to);
    return sum;
}

double EnCombiner::totalEnergy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions) const
{
    // The whole curve: indices 0 up to the point count.
    return energy(points, positions, 0, static_cast<int>(points.size()));
}

void EnCombiner::addEnergy(std::unique_ptr<Energy> energy, double weight)
{
    // The combiner takes ownership of the term; terms added later join every subsequent sum.
    mEnergies.push_back(EnergyWithWeight{weight, std::move(energy)});
}
}
}
