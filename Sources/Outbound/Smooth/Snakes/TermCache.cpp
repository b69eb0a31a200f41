#include "Outbound/Smooth/Snakes/TermCache.h"

#include "Outbound/Smooth/Snakes/EnCombiner.h"
#include "Outbound/Smooth/Snakes/TermEnergy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
    // changed[i - lo + 1]: whether the term of index i sees a moved point (its own or a
    // neighbour's); the points outside lo ... hi have not moved.
    const int span = hi - lo + 3;
    mMoved.assign(static_cast<std::size_t>(span + 2), 0);
    for (int p = lo; p <= hi; ++p)
    {
        if (!samePoint(positions[static_cast<std::size_t>(p)], mPositions[static_cast<std::size_t>(p)]))
        {
            // Terms p - 1, p and p + 1, at offsets p - lo, p - lo + 1 and p - lo + 2.
            for (int offset = p - lo; offset <= p - lo + 2; ++offset)
                mMoved[static_cast<std::size_t>(offset)] = 1;
        }
    }
    const int count = static_cast<int>(mPoints.size());
    double sum = 0.0;
    for (const Terms& terms : mTerms)
    {
        int from = lo;
        int to = hi;
        terms.energy->range(count, from, to);
        double part = 0.0;
        for (int i = from; i <= to; ++i)
        {
            const std::size_t at = static_cast<std::size_t>(i);
            if (!terms.present[at])
                continue;
            if (mMoved[static_cast<std::size_t>(i - lo + 1)])
            {
                double value = 0.0;
                if (terms.energy->term(mPoints, positions, i, value))
                    part += value;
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

void TermCache::settle(const std::vector<Splines::Point2D>& positions, int lo, int hi)
{
    take(positions, lo, hi);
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
    refresh(positions);
}

void TermCache::refresh(const std::vector<Splines::Point2D>& positions)
{
    for (const int i : mStaleIndices)
    {
        const std::size_t at = static_cast<std::size_t>(i);
        mStale[at] = 0;
        for (Terms& terms : mTerms)
        {
            if (i < terms.first || i > terms.last)
                continue;
            double value = 0.0;
            terms.present[at] = terms.energy->term(mPoints, positions, i, value);
            terms.values[at] = value;
        }
    }
    mStaleIndices.clear();
}
}
}
