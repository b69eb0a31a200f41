#pragma once

#include "Outbound/Smooth/Snakes/Energy.h"

#include <memory>
#include <vector>

namespace Smooth
{
namespace Snakes
{
// Weighted sum of energy terms; built with the Doppler, fix-distance and unphysical-motion terms.
class EnCombiner : public Energy
{
public:
    struct EnergyWithWeight
    {
        double weight;
        std::unique_ptr<Energy> energy;
    };

    // Metres per second, for the unphysical-motion term.
    explicit EnCombiner(double speedLimit);

    double energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                  int to) const override;
    virtual double totalEnergy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions) const;
    virtual void addEnergy(std::unique_ptr<Energy> energy, double weight);

    const std::vector<EnergyWithWeight>& getEnergies() const { return mEnergies; }

private:
    std::vector<EnergyWithWeight> mEnergies;
};
}
}
