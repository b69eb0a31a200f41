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
    // Keeps the terms the last trial computed, so that settle need not compute them again.
    void keepTrial();
    // The points lo ... hi of positions are the curve's now. Takes the kept trial's terms when
    // it tried these very points (and neighbours), else computes them.
    void settle(const std::vector<Splines::Point2D>& positions, int lo, int hi);

private:
    struct Terms
    {
        double weight;
        const TermEnergy* energy;
        int first; // the indices it has terms for
        int last;
        int before; // its reach
        int after;
        std::vector<double> values;
        std::vector<char> present;
    };

    // The terms one trial computed: of energy k, those of from[k] ... to[k], at offset
    // k * span + i - lo, where span = hi - lo + 1.
    struct Trial
    {
        int lo = 0;
        int hi = -1;
        std::vector<Splines::Point2D> window; // the points lo - 1 ... hi + 1 (inside the curve)
        std::vector<int> from;
        std::vector<int> to;
        std::vector<double> values;
        std::vector<char> present;
    };

    explicit TermCache(const SnakePointList& points);
    // Marks the terms around every point of lo ... hi whose position differs from the kept one
    // and keeps the new position.
    void take(const std::vector<Splines::Point2D>& positions, int lo, int hi);
    // Computes the marked terms that see a moved point; those a trial has are taken from it.
    void refresh(const std::vector<Splines::Point2D>& positions, const Trial* trial = nullptr);
    // Whether trial tried the points of positions around lo ... hi.
    bool tried(const Trial& trial, const std::vector<Splines::Point2D>& positions, int lo, int hi) const;

    const SnakePointList& mPoints;
    std::vector<Terms> mTerms;
    std::vector<Splines::Point2D> mPositions; // where the terms were computed
    std::vector<char> mStale;                 // per term index
    std::vector<int> mStaleIndices;
    std::vector<char> mChanged;         // per point: taken since the last refresh
    std::vector<int> mChangedIndices;
    Trial mTrials[2];                   // the last trial and the kept one
    int mLast = 0;
    int mKept = -1;                     // none
    bool mTried = false;                // a trial ran
};
}
}
