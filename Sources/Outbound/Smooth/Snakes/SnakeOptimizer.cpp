/*
 * Greedy snake search over the spline's coefficient pairs. step tries every move of the compass
 * table on each coefficient not yet settled, going forward or backward. If momentum is enabled, it
 * then retries only the directions each coefficient just took. tryMove scores each candidate only
 * over the trace points under that coefficient. It scores through the TermCache when one is set,
 * otherwise through Energy::energy, and leaves the spline at the winning move. mLastMove, mCurMove
 * and mPreviousStep carry state from one step call to the next. The cache is kept in step with the
 * curve through keepTrial and settle.
 */
#include "Outbound/Smooth/Snakes/SnakeOptimizer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Smooth
{
namespace Snakes
{
namespace
{
// Caps the momentum passes, so the loop ends even while moves keep helping.
const int MAX_MOMENTUM_PASSES = 21;

bool isDirection(unsigned char code) { return code < MoveDirections::DIRECTION_COUNT; }
}

SnakeOptimizer::SnakeOptimizer()
    : mTwoMoves(2, Move{0.0, 0.0}), mThreeMoves(3, Move{0.0, 0.0}),
      mPreviousStep(std::numeric_limits<double>::max())
{
    // Builds the shared move table before the first step uses it.
    MoveDirections::table();
}

int SnakeOptimizer::tryMove(const SnakePointList& points, Splines::Spline2D& spline, const Energy& energy, double h,
                            int j, const std::vector<Move>& moves)
{
    Splines::SplineRep& splineX = spline.getSplineX();
    std::vector<double>& cx = splineX.getCoefficients();
    std::vector<double>& cy = spline.getSplineY().getCoefficients();
    const std::vector<double>& t = splineX.getKnots();
    const int k = splineX.getDegree();
    const double cx0 = cx.at(j);
    const double cy0 = cy.at(j);

    // The trace points under the support of coefficient j (abscissae are the point indices).
    const int lastPoint = static_cast<int>(spline.getPoints().size()) - 1;
    const int lo = std::max(0, static_cast<int>(t.at(j) + 0.5));
    // The support runs from knot t[j] to knot t[j + 2 * ((k + 1) / 2)], rounded to the nearest
    // point index and clipped to the curve. For k = 3 that is t[j] ... t[j + 4].
    const int hi = std::min(lastPoint, static_cast<int>(t.at(j + 2 * ((k + 1) / 2)) + 0.5));

    double best = std::numeric_limits<double>::max();
    const int last = static_cast<int>(moves.size()) - 1;
    int chosen = last;
    for (int d = 0; d <= last; ++d)
    {
        cx[j] = cx0 + h * moves[d].dx;
        cy[j] = cy0 + h * moves[d].dy;
        // Refreshes the spline's positions on lo ... hi for the trial coefficients. The vector is
        // indexed by point index.
        const std::vector<Splines::Point2D>& positions = spline.evaluateRange(lo, hi);
        const double e = mTerms ? mTerms->trial(positions, lo, hi) : energy.energy(points, positions, lo, hi);
        // A later entry wins a tie, so the trailing no-move entry keeps an unhelpful move out.
        if (e <= best)
        {
            best = e;
            chosen = d;
            // Its terms are the curve's once it is chosen.
            if (mTerms)
                mTerms->keepTrial();
        }
    }
    // After the loop, the coefficients hold the last entry, which is the no-move, so they and the
    // positions already match it. Only another winner has to be rebuilt.
    if (chosen != last)
    {
        cx[j] = cx0 + h * moves[chosen].dx;
        cy[j] = cy0 + h * moves[chosen].dy;
        spline.evaluateRange(lo, hi);
    }
    // The points under the coefficient are the curve's now, moved or not.
    if (mTerms)
        mTerms->settle(spline.getPoints(), lo, hi);
    return chosen;
}

void SnakeOptimizer::step(bool forward, const SnakePointList& points, Splines::Spline2D& spline, const Energy& energy,
                          double h)
{
    const int count = static_cast<int>(spline.getSplineX().getCoefficients().size());
    const int k = spline.getSplineX().getDegree();

    // On the first call every coefficient is marked undecided, so all of them are tried.
    if (mLastMove.empty())
    {
        mLastMove.assign(count, MoveDirections::UNDECIDED);
        mCurMove.assign(count, MoveDirections::NO_MOVE);
        mActive.assign(count, 0);
    }
    else if (h != mPreviousStep)
    {
        // A coefficient that settled at the old step may move at the new one.
        std::replace(mLastMove.begin(), mLastMove.end(), MoveDirections::NO_MOVE, MoveDirections::UNDECIDED);
    }
    // A coefficient that is skipped or does not move reads as NO_MOVE for this pass.
    std::fill(mCurMove.begin(), mCurMove.end(), MoveDirections::NO_MOVE);

    const std::vector<Move>& directions = MoveDirections::table();
    for (int n = 0; n < count; ++n)
    {
        const int j = forward ? n : count - 1 - n;
        // Only coefficients that settled last pass are skipped; undecided ones and ones that moved
        // are tried again.
        if (mLastMove[j] != MoveDirections::NO_MOVE)
            mCurMove[j] = static_cast<unsigned char>(tryMove(points, spline, energy, h, j, directions));
    }

    // Momentum may move coefficients further but leaves mCurMove as this pass set it.
    if (mMomentumEnabled)
        runMomentum(forward, points, spline, energy, h, count);

    // Skip a coefficient next time only when neither it nor a neighbour it overlaps has moved.
    mLastMove = mCurMove;
    for (int j = 0; j < count; ++j)
    {
        if (mCurMove[j] == MoveDirections::NO_MOVE)
            continue;
        // For example, with k = 3, a move of coefficient 5 reopens any settled coefficient among 2
        // ... 8.
        for (int i = std::max(0, j - k); i <= std::min(count - 1, j + k); ++i)
        {
            if (mLastMove[i] == MoveDirections::NO_MOVE)
                mLastMove[i] = MoveDirections::UNDECIDED;
        }
    }
    // Kept so that a later call with a different h reopens the coefficients that settled.
    mPreviousStep = h;
}

void SnakeOptimizer::runMomentum(bool forward, const SnakePointList& points, Splines::Spline2D& spline,
                                 const Energy& energy, double h, int count)
{
    const std::vector<Move>& directions = MoveDirections::table();
    const Move& noMove = directions[MoveDirections::NO_MOVE];
    // Every coefficient starts momentum active.
    std::fill(mActive.begin(), mActive.end(), 1);

    for (int pass = 0; pass < MAX_MOMENTUM_PASSES; ++pass)
    {
        int moved = 0;
        for (int n = 0; n < count; ++n)
        {
            const int j = forward ? n : count - 1 - n;
            if (!mActive[j])
                continue;
            const unsigned char cur = mCurMove[j];
            const unsigned char last = mLastMove[j];
            const bool hasCur = cur != MoveDirections::NO_MOVE;
            // The last move counts only if it is a real compass direction and differs from the
            // current one, so no move is tried twice.
            const bool hasLast = isDirection(last) && last != cur;
            if (!hasCur && !hasLast)
            {
                // With nothing to push, the coefficient drops out for the remaining passes.
                mActive[j] = 0;
                continue;
            }

            // Reuses the preallocated lists, whose sizes match the moves gathered. The no-move
            // goes last, so a tie keeps the coefficient in place.
            std::vector<Move>& moves = (hasCur && hasLast) ? mThreeMoves : mTwoMoves;
            std::size_t filled = 0;
            if (hasCur)
                moves.at(filled++) = directions.at(cur);
            if (hasLast)
                moves.at(filled++) = directions.at(last);
            moves.at(filled++) = noMove;
            if (filled != moves.size())
                throw std::out_of_range("idx != momentumDeltas.length");

            const int r = tryMove(points, spline, energy, h, j, moves);
            // Choosing the no-move deactivates the coefficient; any other choice counts as
            // movement and keeps it active.
            if (r == static_cast<int>(moves.size()) - 1)
                mActive[j] = 0;
            else
                ++moved;
        }
        if (moved == 0)
            break;
    }
}
}
}
