/*
 * Precomputes, for each abscissa, the k + 1 nonzero B-spline values and the index of the first
 * coefficient they multiply. Evaluating a spline on these knots is then one dot product of that
 * row with a slice of its coefficients. The constructor finds each abscissa's knot interval by
 * stepping on from the previous one. evaluate checks the spline against the knots and sizes out,
 * and evaluateRange does the arithmetic.
 */
#include "Outbound/Smooth/Splines/BSplineFast.h"

#include "Outbound/Smooth/Fitpack/FitpackCore.h"
#include "Outbound/Smooth/Splines/SplineRep.h"

#include <stdexcept>

namespace Smooth::Splines
{
BSplineFast::BSplineFast(int k, const std::vector<double>& knots,
                         const std::vector<double>& abscissae)
    : mKnots(knots.data()), mN(static_cast<int>(knots.size())), mAbscissae(abscissae.data()),
      mM(static_cast<int>(abscissae.size())), mK(k)
{
    if (mM < 1)
        throw std::invalid_argument("m must be >= 1");
    // A degree-k spline needs at least 2(k + 1) knots, so a cubic needs 8.
    if (k < 0 || k > Fitpack::detail::kMaxDegree || mN < 2 * (k + 1))
        throw std::invalid_argument("knots do not hold a spline of degree k");
    mRows.resize(static_cast<size_t>(mM) * (k + 1));
    mFirst.resize(mM);
    // Same interval search as splev, continued from the previous abscissa, so that the values
    // agree with it to the last bit.
    int l = k;
    for (int j = 0; j < mM; ++j) {
        const double x = mAbscissae[j];
        // l stays in k ... n - k - 2, so an abscissa left of t[k] uses the first interval and one
        // right of the end uses the last. The search steps both ways, so abscissae in any order
        // are handled, only more slowly.
        while (x < mKnots[l] && l > k)
            --l;
        while (x >= mKnots[l + 1] && l < mN - k - 2)
            ++l;
        Fitpack::detail::bsplineValues(mKnots, k, x, l, &mRows[static_cast<size_t>(j) * (k + 1)]);
        mFirst[j] = l - k;
    }
}

BSplineFast::~BSplineFast() = default;

void BSplineFast::evaluate(const SplineRep& spline, std::vector<double>& out) const
{
    if (spline.getDegree() != mK || static_cast<int>(spline.getKnots().size()) != mN)
        throw std::invalid_argument("BSplineFast created for different domain");
    out.resize(mM);
    evaluateRange(spline, out, 0, mM - 1);
}

void BSplineFast::evaluateRange(const SplineRep& spline, std::vector<double>& out, int from,
                                int to) const
{
    const double* c = spline.getCoefficients().data();
    // Cubic rows are unrolled, adding in the same order as the general loop below.
    if (mK == 3) {
        for (int j = from; j <= to; ++j) {
            const double* row = &mRows[static_cast<size_t>(j) * 4];
            const double* cj = c + mFirst[j];
            out[j] = row[0] * cj[0] + row[1] * cj[1] + row[2] * cj[2] + row[3] * cj[3];
        }
        return;
    }
    const int width = mK + 1;
    for (int j = from; j <= to; ++j) {
        const double* row = &mRows[static_cast<size_t>(j) * width];
        const double* cj = c + mFirst[j];
        double sum = 0.0;
        for (int i = 0; i < width; ++i)
            sum += row[i] * cj[i];
        out[j] = sum;
    }
}
}
