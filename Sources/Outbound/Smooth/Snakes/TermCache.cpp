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
    std::uint64_t bits[4];
    std::memcpy(&bits[0], &a.x, sizeof(double));
    std::memcpy(&bits[1], &a.y, sizeof(double));
    std::memcpy(&bits[2], &b.x, sizeof(double));
    std::memcpy(&bits[3], &b.y, sizeof(double));
    return bits[0] == bits[2] && bits[1] == bits[3];
}
}

std::unique_ptr<TermCache> TermCache::make(const EnCombiner& energy, const SnakePointList& points)
{
    std::unique_ptr<TermCache> cache(new TermCache(points));
    const int count = static_cast<int>(points.size());
    for (const EnCombiner::EnergyWithWeight& entry : energy.getEnergies())
    {
        const auto* terms = dynamic_cast<const TermEnergy*>(entry.energy.get());
        if (!terms)
            return nullptr;
        Terms kept{entry.weight, terms, 0, count, std::vector<double>(points.size()), std::vector<char>(points.size())};
        terms->range(count, kept.first, kept.last);
        cache->mTerms.push_back(std::move(kept));
    }
    return cache;
}

TermCache::TermCache(const SnakePointList& points)
    : mPoints(points), mStale(points.size(), 0), mMoved(points.size(), 0)
{
}

double TermCache::total(const std::vector<Splines::Point2D>& positions)
{
    const int count = static_cast<int>(mPoints.size());
    if (mPositions.empty())
    {
        mPositions = positions;
        for (int i = 0; i < count; ++i)
        {
            mStale[static_cast<std::size_t>(i)] = 1;
            mStaleIndices.push_back(i);
        }
        refresh(positions);
    }
    else
    {
        take(positions, 0, count - 1);
        refresh(positions);
    }
    double sum = 0.0;
    for (const Terms& terms : mTerms)
    {
        double part = 0.0;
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
    const int count = static_cast<int>(mPoints.size());
    // mMoved[i - lo + 1]: whether the term of index i sees a moved point (its own or a
    // neighbour's); the points outside lo ... hi have not moved. The moved terms lie in
    // firstMoved ... lastMoved.
    const int span = std::max(0, hi - lo + 1);
    mMoved.assign(static_cast<std::size_t>(span + 2), 0);
    int firstMoved = hi + 2;
    int lastMoved = lo - 2;
    for (int p = lo; p <= hi; ++p)
    {
        if (!samePoint(positions[static_cast<std::size_t>(p)], mPositions[static_cast<std::size_t>(p)]))
        {
            // Terms p - 1, p and p + 1, at offsets p - lo, p - lo + 1 and p - lo + 2.
            for (int offset = p - lo; offset <= p - lo + 2; ++offset)
                mMoved[static_cast<std::size_t>(offset)] = 1;
            firstMoved = std::min(firstMoved, p - 1);
            lastMoved = p + 1;
        }
    }

    Trial& trial = mTrial;
    trial.lo = lo;
    trial.hi = hi;
    const int windowFrom = std::max(0, lo - 1);
    const int windowTo = std::min(count - 1, hi + 1);
    trial.window.assign(positions.begin() + windowFrom, positions.begin() + std::max(windowFrom, windowTo + 1));
    trial.from.resize(mTerms.size());
    trial.to.resize(mTerms.size());
    trial.values.resize(mTerms.size() * static_cast<std::size_t>(span));
    trial.present.resize(mTerms.size() * static_cast<std::size_t>(span));

    double sum = 0.0;
    for (std::size_t k = 0; k < mTerms.size(); ++k)
    {
        const Terms& terms = mTerms[k];
        int from = lo;
        int to = hi;
        terms.energy->range(count, from, to);
        // Every moved term of this energy in one batch (an unmoved one between two moved ones
        // comes along: the same number as the kept one).
        const int first = std::max(from, firstMoved);
        const int last = std::min(to, lastMoved);
        trial.from[k] = first;
        trial.to[k] = last;
        // The batch of index i at offset base + i - lo.
        const std::size_t base = k * static_cast<std::size_t>(span) - static_cast<std::size_t>(lo);
        if (first <= last)
            terms.energy->terms(mPoints, positions, first, last, &trial.values[base + first],
                                &trial.present[base + first]);
        double part = 0.0;
        for (int i = from; i <= to; ++i)
        {
            const std::size_t at = static_cast<std::size_t>(i);
            if (!terms.present[at])
                continue;
            if (mMoved[static_cast<std::size_t>(i - lo + 1)])
            {
                if (trial.present[base + at])
                    part += trial.values[base + at];
            }
            else
            {
                part += terms.values[at];
            }
        }
        sum += terms.weight * part;
    }
    return sum;
}

void TermCache::keepTrial()
{
    std::swap(mTrial, mKept);
    mHasKept = true;
}

bool TermCache::tried(const Trial& trial, const std::vector<Splines::Point2D>& positions, int lo, int hi) const
{
    if (trial.lo != lo || trial.hi != hi)
        return false;
    const int count = static_cast<int>(mPoints.size());
    const int windowFrom = std::max(0, lo - 1);
    const int windowTo = std::min(count - 1, hi + 1);
    if (static_cast<int>(trial.window.size()) != std::max(0, windowTo - windowFrom + 1))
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
    const bool useKept = mHasKept && tried(mKept, positions, lo, hi);
    mHasKept = false;
    take(positions, lo, hi);
    refresh(positions, useKept ? &mKept : nullptr);
}

void TermCache::take(const std::vector<Splines::Point2D>& positions, int lo, int hi)
{
    const int count = static_cast<int>(mPoints.size());
    for (int p = lo; p <= hi; ++p)
    {
        const std::size_t at = static_cast<std::size_t>(p);
        if (samePoint(positions[at], mPositions[at]))
            continue;
        mPositions[at] = positions[at];
        // A term depends on its own point and its two neighbours at the most.
        for (int i = std::max(0, p - 1); i <= std::min(count - 1, p + 1); ++i)
        {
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
            if (trial && i >= trial->from[k] && i <= trial->to[k])
            {
                const std::size_t offset = k * span + static_cast<std::size_t>(i - trial->lo);
                terms.present[at] = trial->present[offset];
                terms.values[at] = trial->values[offset];
                continue;
            }
            double value = 0.0;
            terms.present[at] = terms.energy->term(mPoints, positions, i, value);
            terms.values[at] = value;
        }
    }
    mStaleIndices.clear();
}
}
}
