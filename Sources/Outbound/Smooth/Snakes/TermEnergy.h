#pragma once

#include "Outbound/Smooth/Snakes/Energy.h"

namespace Smooth
{
namespace Snakes
{
// An energy that is a sum of terms of single point indices, each of which depends on the
// positions of its index and of its two neighbours at the most (so that a move's unchanged
// terms can be kept). Its energy over from ... to adds, in index order, the terms of the
// indices in its range that have one.
class TermEnergy : public Energy
{
public:
    double energy(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                  int to) const override;

    // from ... to clipped to the indices this energy has terms for, of count points.
    virtual void range(int count, int& from, int& to) const = 0;
    // The term of index i; false when i has none (no snake point, say).
    virtual bool term(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int i,
                      double& value) const = 0;
    // The term of index i depends on the positions i - before ... i + after (one each way at
    // the most), so that a term none of whose points moved is kept.
    virtual void reach(int& before, int& after) const;
    // term() of each index from ... to (inside the range), in one call: values[i - from] gets the
    // term (0.0 where there is none) and present[i - from] whether there is one.
    virtual void terms(const SnakePointList& points, const std::vector<Splines::Point2D>& positions, int from,
                       int to, double* values, char* present) const;

protected:
    // terms() from termAt(i, value), which tells whether index i has a term and leaves value at
    // 0.0 when it has none; inlined into an energy's own terms(), a batch makes no call per term.
    template <typename TermAt>
    static void fill(int from, int to, double* values, char* present, TermAt termAt)
    {
        for (int i = from; i <= to; ++i)
        {
            double value = 0.0;
            present[i - from] = termAt(i, value);
            values[i - from] = value;
        }
    }
};
}
}
