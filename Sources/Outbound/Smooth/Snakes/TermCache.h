#pragma once

#include "Outbound/Smooth/Snakes/SnakePoints.h"
#include "Outbound/Smooth/Splines/Spline2D.h"

#include <memory>
#include <vector>

namespace Smooth
{
namespace Snakes
{
class EnCombiner;
class TermEnergy;

// The terms of a combiner's energies at the curve's current points, kept so that a trial move of
// one coefficient computes only the terms whose points it moves. Every sum adds the same terms in
// the same order as EnCombiner::energy and totalEnergy, so it is the same number to the bit.
class TermCache
{
public:
    // Null when one of the combiner's energies is not a TermEnergy.
    static std::unique_ptr<TermCache> make(const EnCombiner& energy, const SnakePointList& points);

    // Brings the terms up to positions (the terms around every point that moved are computed
    // again) and returns EnCombiner::totalEnergy there.
    double total(const std::vector<Splines::Point2D>& positions);
    // EnCombiner::energy over lo ... hi, for positions that differ from the kept ones inside
    // lo ... hi only.
    double trial(const std::vector<Splines::Point2D>& positions, int lo, int hi);
    // The points lo ... hi of positions are the curve's now.
    void settle(const std::vector<Splines::Point2D>& positions, int lo, int hi);

private:
    struct Terms
    {
        double weight;
        const TermEnergy* energy;
        int first; // the indices it has terms for
        int last;
        std::vector<double> values;
        std::vector<char> present;
    };

    explicit TermCache(const SnakePointList& points);
    // Marks the terms around every point of lo ... hi whose position differs from the kept one
    // and keeps the new position.
    void take(const std::vector<Splines::Point2D>& positions, int lo, int hi);
    void refresh(const std::vector<Splines::Point2D>& positions);

    const SnakePointList& mPoints;
    std::vector<Terms> mTerms;
    std::vector<Splines::Point2D> mPositions; // where the terms were computed
    std::vector<char> mStale;                 // per term index
    std::vector<int> mStaleIndices;
    std::vector<char> mMoved;                  // per point, during a trial
};
}
}
