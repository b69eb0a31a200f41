#pragma once

#include "Outbound/Smooth/Snakes/Energy.h"
#include "Outbound/Smooth/Snakes/MoveDirections.h"
#include "Outbound/Smooth/Snakes/SnakePoints.h"
#include "Outbound/Smooth/Snakes/TermCache.h"
#include "Outbound/Smooth/Splines/Spline2D.h"

#include <vector>

namespace Smooth
{
namespace Snakes
{
// Greedy snake: moves the curve's coefficient pairs one at a time by a fixed step in the
// direction that lowers the local energy most, then keeps pushing the coefficients that moved in
// the same direction (momentum) while that still helps.
class SnakeOptimizer
{
public:
    SnakeOptimizer();
    virtual ~SnakeOptimizer() = default;

    // One pass over every coefficient with step h metres, forward or backward. Leaves the curve's
    // points refreshed on every range it touched.
    virtual void step(bool forward, const SnakePointList& points, Splines::Spline2D& spline, const Energy& energy,
                      double h);
    // Tries each move on coefficient pair j and keeps the best; the last move must be the no-move
    // entry, so only a strict improvement moves. Returns the index of the chosen move.
    virtual int tryMove(const SnakePointList& points, Splines::Spline2D& spline, const Energy& energy, double h,
                        int j, const std::vector<Move>& moves);

    // With a cache made from the energy the passes are given, a trial computes only the terms
    // of the points it moves (the same sums to the bit); null goes back to the energy itself.
    void setTermCache(TermCache* terms) { mTerms = terms; }

    // Move codes of the last pass, one per coefficient (empty before the first pass).
    const std::vector<unsigned char>& getLastMoves() const { return mLastMove; }
    const std::vector<unsigned char>& getCurrentMoves() const { return mCurMove; }

private:
    void runMomentum(bool forward, const SnakePointList& points, Splines::Spline2D& spline, const Energy& energy,
                     double h, int count);

    bool mMomentumEnabled = true;
    std::vector<unsigned char> mLastMove;
    std::vector<unsigned char> mCurMove;
    std::vector<unsigned char> mActive;
    std::vector<Move> mTwoMoves;
    std::vector<Move> mThreeMoves;
    double mPreviousStep;
    TermCache* mTerms = nullptr;
};
}
}
