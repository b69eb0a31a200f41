/*
 * Exposes the spline fit and evaluation with the published by-reference signatures. curfit
 * forwards to the checked core, which places interpolation knots and goes on when the knot search
 * reaches its limit. splev sums the k + 1 nonzero B-splines at each point.
 */
#include "Outbound/Smooth/Fitpack/Fitpack.h"

#include "Outbound/Smooth/Fitpack/FitpackCore.h"

namespace Fitpack
{
void curfit(const int& iopt, const int& m, const double* x, const double* y, const double* w,
            const double& xb, const double& xe, const int& k, const double& s, const int& nest,
            int& n, double* t, double* c, double& fp, double* wrk, const int& lwrk, int* iwrk,
            int& ier)
{
    detail::curfitChecked(iopt, m, x, y, w, xb, xe, k, s, nest, n, t, c, fp, wrk, lwrk, iwrk, ier,
                          detail::AtInterpolationLimit::PlaceInterpolationKnots);
}

void splev(const double* t, const int& n, const double* c, const int& k, const double* x,
           double* y, const int& m, int& ier)
{
    ier = 10;
    // Also refuse what would read outside t: a spline needs 2k + 2 knots.
    if (m < 1 || k < 0 || k > detail::kMaxDegree || n < 2 * (k + 1))
        return;
    ier = 0;
    const int nk1 = n - k - 1;
    double h[detail::kMaxDegree + 1];
    int l = k;
    // l starts at k and is kept from one point to the next, so ascending x only moves it a few
    // knots forward; unsorted x still works, walking back.
    for (int i = 0; i < m; ++i) {
        const double arg = x[i];
        // Outside [t[k], t[n - k - 1]] the end intervals are kept: their pieces extrapolate.
        while (arg < t[l] && l > k)
            --l;
        while (arg >= t[l + 1] && l < nk1 - 1)
            ++l;
        detail::bsplineValues(t, k, arg, l, h);
        double sp = 0.0;
        for (int j = 0; j <= k; ++j)
            sp += c[l - k + j] * h[j];
        y[i] = sp;
    }
}
}
