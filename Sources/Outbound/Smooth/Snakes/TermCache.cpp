/*
 * Keeps every energy's per-point terms for the current curve, so a trial recomputes only the terms
 * that see a moved point. total seeds or resyncs the cache from a whole curve and sums it. trial
 * scores a candidate into whichever of two slots is not kept, and keepTrial marks the slot of the
 * best candidate so far. settle takes the final positions, marks the affected terms stale, and
 * refresh either copies them from the kept trial, when its window still matches, or recomputes
 * them. The stale and changed flags always mirror their index lists.
 */
#include "Outbound/Smooth/Snakes/TermCache.h"

#include "Outbound/Smooth/Snakes/EnCombiner.h"
#include "Outbound/Smooth/Snakes/TermEnergy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Smooth
{
namespace Snakes
{
namespace
{
// The same bits: a term of the same points is the same number.
bool samePoint(const Splines::Point2D& a, const Splines::Point2D& b)
{
    // Comparing bits is stricter than ==: 0.0 and -0.0 differ, and a NaN matches only an identical
    // NaN.
    std::uint64_t bits[4];
    std::memcpy(&bits[0], &a.x, sizeof(double));
    std::memcpy(&bits[1], &a.y, sizeof(double));
    std::memcpy(&bits[2], &b.x, sizeof(double));
    std::memcpy(&bits[3], &b.y, sizeof(double));
    return bits[0] == bits[2] && bits[1] == bits[3];
}

// The points a trial of lo ... hi reads: lo - 1 ... hi + 1, inside the curve's count points.
void windowOf(int count, int lo, int hi, int& from, int& to)
{
    // For count 10, lo 3 and hi 9 the window is 2 ... 9. For count 0 it is 0 ... -1, which is
    // empty.
    from = std::max(0, lo - 1);
    to = std::max(from - 1, std::min(count - 1, hi + 1));
}
}

std::unique_ptr<TermCache> TermCache::make(const EnCombiner& energy, const SnakePointList& points)
{
    // make returns null if any combined energy is not a TermEnergy.
    std::unique_ptr<TermCache> cache(new TermCache(points));
    const int count = static_cast<int>(points.size());
    for (const EnCombiner::EnergyWithWeight& entry : energy.getEnergies())
    {
        const auto* terms = dynamic_cast<const TermEnergy*>(entry.energy.get());
        if (!terms)
            return nullptr;
        // The first and last indices and the before and after reach are filled in by range and
        // reach just below.
        Terms kept{entry.weight, terms, 0, count, 1, 1, std::vector<double>(points.size()),
                   std::vector<char>(points.size())};
        terms->range(count, kept.first, kept.last);
        terms->reach(kept.before, kept.after);
        cache->mTerms.push_back(std::move(kept));
    }
    return cache;
}

TermCache::TermCache(const SnakePointList& points)
    : mPoints(points), mStale(points.size(), 0), mChanged(points.size(), 0)
{
}

double TermCache::total(const std::vector<Splines::Point2D>& positions)
{
    const int count = static_cast<int>(mPoints.size());
    // On the first call every point is copied and marked both stale and changed, so refresh
    // computes every term.
    if (mPositions.empty())
    {
        mPositions = positions;
        for (int i = 0; i < count; ++i)
        {
            mStale[static_cast<std::size_t>(i)] = 1;
            mStaleIndices.push_back(i);
            mChanged[static_cast<std::size_t>(i)] = 1;
            mChangedIndices.push_back(i);
        }
    }
    else
    {
        // On later calls only points whose bits differ are marked.
        take(positions, 0, count - 1);
    }
    refresh(positions);
    double sum = 0.0;
    for (const Terms& terms : mTerms)
    {
        double part = 0.0;
        // Sums in index order and weights each energy, the same order trial uses.
        for (int i = terms.first; i <= terms.last; ++i)
        {
            if (terms.present[static_cast<std::size_t>(i)])
                part += terms.values[static_cast<std::size_t>(i)];
        }
        sum += terms.weight * part;
    }
    return sum;
}

double TermCache::trial(const std::vector<Splines::Point2D>& positions, int lo, int hi)
{
    // The points outside lo ... hi have not moved; those inside that moved lie in
    // firstMoved ... lastMoved.
    int firstMoved = hi + 2;
    // With nothing moved, a reach of before 1 and after 0 gives first = hi + 2 and last = lo - 1,
    // so the batch is empty.
    int lastMoved = lo - 2;
    for (int p = lo; p <= hi; ++p)
    {
        if (!samePoint(positions[static_cast<std::size_t>(p)], mPositions[static_cast<std::size_t>(p)]))
        {
            firstMoved = std::min(firstMoved, p);
            lastMoved = p;
        }
    }

    // Writes into the slot that is not kept, so the best trial so far survives while later moves
    // are tried.
    mLast = mKept == 0 ? 1 : 0;
    Trial& trial = mTrials[mLast];
    mTried = true;
    trial.lo = lo;
    trial.hi = hi;
    int windowFrom = 0;
    int windowTo = 0;
    windowOf(static_cast<int>(mPoints.size()), lo, hi, windowFrom, windowTo);
    // Snapshots what the trial read, one point beyond each end, so tried can later confirm it
    // still holds.
    trial.window.assign(positions.begin() + windowFrom, positions.begin() + windowTo + 1);
    const std::size_t span = static_cast<std::size_t>(std::max(0, hi - lo + 1));
    trial.from.resize(mTerms.size());
    trial.to.resize(mTerms.size());
    // The buffers only grow and are reused from trial to trial.
    if (trial.values.size() < mTerms.size() * span)
    {
        trial.values.resize(mTerms.size() * span);
        trial.present.resize(mTerms.size() * span);
    }

    double sum = 0.0;
    for (std::size_t k = 0; k < mTerms.size(); ++k)
    {
        const Terms& terms = mTerms[k];
        const int from = std::max(lo, terms.first);
        const int to = std::min(hi, terms.last);
        // Every term of this energy that sees a moved point, in one batch; an unmoved one
        // between two moved ones comes along, the same number as the kept one.
        const int first = std::max(from, firstMoved - terms.after);
        // The term at i reads i - before ... i + after, so it sees a moved point p when i lies in
        // p - after ... p + before.
        const int last = std::min(to, lastMoved + terms.before);
        trial.from[k] = first;
        trial.to[k] = last;
        // The batch's term i at offset base + i, base = k * span - lo (modulo 2^64).
        const std::size_t base = k * span - static_cast<std::size_t>(lo);
        if (first <= last)
            terms.energy->terms(mPoints, positions, first, last, &trial.values[base + static_cast<std::size_t>(first)],
                                &trial.present[base + static_cast<std::size_t>(first)]);
        // In index order: kept terms, the batch, kept terms.
        double part = 0.0;
        int i = from;
        for (; i < first && i <= to; ++i)
        {
            if (terms.present[static_cast<std::size_t>(i)])
                part += terms.values[static_cast<std::size_t>(i)];
        }
        for (; i <= last; ++i)
        {
            const std::size_t at = static_cast<std::size_t>(i);
            // A batch term counts only where the kept term is also present.
            if (terms.present[at] && trial.present[base + at])
                part += trial.values[base + at];
        }
        for (; i <= to; ++i)
        {
            if (terms.present[static_cast<std::size_t>(i)])
                part += terms.values[static_cast<std::size_t>(i)];
        }
        // Because the order and weighting match total, a trial that moves nothing returns total's
        // sum.
        sum += terms.weight * part;
    }
    return sum;
}

void TermCache::keepTrial()
{
    // Ignored until a trial has run.
    if (mTried)
        mKept = mLast;
}

bool TermCache::tried(const Trial& trial, const std::vector<Splines::Point2D>& positions, int lo, int hi) const
{
    // Reuse needs the same range and a window whose positions match bit for bit.
    if (trial.lo != lo || trial.hi != hi)
        return false;
    int windowFrom = 0;
    int windowTo = 0;
    windowOf(static_cast<int>(mPoints.size()), lo, hi, windowFrom, windowTo);
    if (static_cast<int>(trial.window.size()) != windowTo - windowFrom + 1)
        return false;
    for (int p = windowFrom; p <= windowTo; ++p)
    {
        if (!samePoint(positions[static_cast<std::size_t>(p)], trial.window[static_cast<std::size_t>(p - windowFrom)]))
            return false;
    }
    return true;
}

void TermCache::settle(const std::vector<Splines::Point2D>& positions, int lo, int hi)
{
    // mKept is cleared, so a later settle without a new keepTrial recomputes its terms.
    const Trial* kept = mKept >= 0 && tried(mTrials[mKept], positions, lo, hi) ? &mTrials[mKept] : nullptr;
    mKept = -1;
    // take must run first, since it marks the points and terms that refresh visits.
    take(positions, lo, hi);
    refresh(positions, kept);
}

void TermCache::take(const std::vector<Splines::Point2D>& positions, int lo, int hi)
{
    const int count = static_cast<int>(mPoints.size());
    for (int p = lo; p <= hi; ++p)
    {
        const std::size_t at = static_cast<std::size_t>(p);
        // An unchanged point marks nothing.
        if (samePoint(positions[at], mPositions[at]))
            continue;
        mPositions[at] = positions[at];
        if (!mChanged[at])
        {
            mChanged[at] = 1;
            mChangedIndices.push_back(p);
        }
        // A term depends on its own point and its two neighbours at the most.
        for (int i = std::max(0, p - 1); i <= std::min(count - 1, p + 1); ++i)
        {
            // Each stale index is listed once.
            if (!mStale[static_cast<std::size_t>(i)])
            {
                mStale[static_cast<std::size_t>(i)] = 1;
                mStaleIndices.push_back(i);
            }
        }
    }
}

void TermCache::refresh(const std::vector<Splines::Point2D>& positions, const Trial* trial)
{
    const int count = static_cast<int>(mPoints.size());
    const std::size_t span = trial ? static_cast<std::size_t>(std::max(0, trial->hi - trial->lo + 1)) : 0;
    for (const int i : mStaleIndices)
    {
        const std::size_t at = static_cast<std::size_t>(i);
        mStale[at] = 0;
        for (std::size_t k = 0; k < mTerms.size(); ++k)
        {
            Terms& terms = mTerms[k];
            if (i < terms.first || i > terms.last)
                continue;
            bool changed = false;
            // A stale term is recomputed only if some point within its reach changed.
            for (int p = std::max(0, i - terms.before); p <= std::min(count - 1, i + terms.after); ++p)
                changed = changed || mChanged[static_cast<std::size_t>(p)];
            if (!changed)
                continue;
            // The offset k * span + i - lo is the same slot as base + i used in trial.
            if (trial && i >= trial->from[k] && i <= trial->to[k])
            {
                const std::size_t offset = k * span + static_cast<std::size_t>(i - trial->lo);
                terms.present[at] = trial->present[offset];
                terms.values[at] = trial->values[offset];
                continue;
            }
            double value = 0.0;
            // Otherwise the term is computed alone; value stays 0.0 when there is none.
            terms.present[at] = terms.energy->term(mPoints, positions, i, value);
            terms.values[at] = value;
        }
    }
    // Clears every flag and list, so the next take starts from nothing.
    mStaleIndices.clear();
    for (const int p : mChangedIndices)
        mChanged[static_cast<std::size_t>(p)] = 0;
    mChangedIndices.clear();
}
}
}
