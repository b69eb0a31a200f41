/*
 * Wraps curfitPort in a reusable fitter. The fit entry points default the weights and knots, and
 * fitWeighted sets curfit's arguments, sizes the work arrays and calls the port. If the port
 * throws at the knot limit, the published routine is resumed from the port's state; on any other
 * std::exception the platform's curfit runs from the start. The fitter keeps a pointer to the knot
 * vector it fitted, which getSpline copies together with the coefficients.
 */
#include "Outbound/Smooth/Splines/CurveFitter.h"

#include "Outbound/Smooth/Fitpack/Fitpack.h"
#include "Outbound/Smooth/Fitpack/FitpackCore.h"
#include "Outbound/Smooth/Splines/CurfitPort.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace Smooth::Splines
{
namespace
{
// Traces are smoothed on several threads: the line goes out whole.
void reportFallback()
{
    static std::mutex console;
    const std::lock_guard<std::mutex> lock(console);
    std::cerr << "Improved CURFIT failed - fallback to org method\n" << std::flush;
}
}

// Negative codes and 0 describe results and positive codes describe errors; the caller decides
// what to throw.
std::string curfitMessage(int ier)
{
    switch (ier) {
    case -2:
        return "The spline returned is the weighted least-squares polynomial of degree "
               "k.  In this extreme case fp gives the upper bound fp0 for the smoothing "
               "factor s.";
    case -1:
        return "The spline returned is an interpolating spline (fp=0).";
    case 0:
        return "The spline returned has a residual sum of squares fp such that abs(fp-s)/s "
               "<= tol with tol a relative tolerance set to 0.001 by the program.";
    case 1:
        return "Error: the required storage space exceeds the available storage space, "
               "as specified by the parameter nest. Probable causes: nest too small. If "
               "nest is already large (say nest > m/2), it may also indicate that s is "
               "too small. The approximation returned is the weighted least-squares spline "
               "according to the knots t[0] ... t[n-1]. (n=nest) The parameter fp gives "
               "the corresponding weighted sum of squared residuals (fp>s).";
    case 2:
        return "Error: a theoretically impossible result was found during the iteration "
               "proces for finding a smoothing spline with fp = s.  Probable causes: s "
               "too small. There is an approximation returned but the corresponding weighted "
               "sum of squared residuals does not satisfy the condition abs(fp-s)/s < "
               "tol.";
    case 3:
        return "Error: the maximal number of iterations maxit (set to 20 by the program) "
               "allowed for finding a smoothing spline with fp=s has been reached. Probable "
               "causes: s too small. There is an approximation returned but the corresponding "
               "weighted sum of squared residuals does not satisfy the condition abs(fp-s)/s "
               "< tol.";
    case 10:
        return "Error: on entry, the input data are controlled on validity; the following "
               "restrictions must be satisfied. -1<=iopt<=1, 1<=k<=5, m>k, nest>2*k+2, "
               "w(i)>0,i=1,2,...,m xb<=x(1)<x(2)<...<x(m)<=xe, lwrk>=(k+1)*m+nest*(7+3*k) "
               "if iopt=-1: 2*k+2<=n<=min(nest,m+k+1)             xb<t(k+2)<t(k+3)<...<t(n-k-1)<xe "
               "      the schoenberg-whitney conditions, i.e. there       must be a subset "
               "of data points xx(j) such that             t(j) < xx(j) < t(j+k+1), j=1,2,...,n-k-1 "
               "if iopt>=0: s>=0             if s=0 : nest >= m+k+1 if one of these conditions "
               "is found to be violated, control is immediately repassed to the calling "
               "program. In that case there is no approximation returned.";
    default:
        return "unknown ier";
    }
}

// Degrees outside 1 ... 5 are rejected at construction, where curfit itself would only report code
// 10 at the first fit.
CurveFitter::CurveFitter(int k) : mK(k)
{
    if (k < 1 || k > 5)
        throw std::invalid_argument("k outside supported range 1<=k<=5");
}

int CurveFitter::fit(std::vector<double>& knots, const std::vector<double>& x,
                     const std::vector<double>& y, std::vector<double>& w, double s)
{
    // An empty w is filled in place, so the caller's vector holds the unit weights afterwards.
    if (w.empty())
        w.assign(x.size(), 1.0);
    return fitWeighted(knots, x, y, w, s);
}

int CurveFitter::fitWeighted(std::vector<double>& knots, const std::vector<double>& x,
                             const std::vector<double>& y, const std::vector<double>& w, double s)
{
    const int m = static_cast<int>(x.size());
    if (y.size() != x.size() || w.size() != x.size())
        throw std::invalid_argument("Lengths of x, y, w must be equal");
    if (m <= mK)
        throw std::invalid_argument("m <= k=");
    mX = &x;
    mY = &y;
    mW = &w;

    int iopt;
    int nest;
    if (!knots.empty()) {
        // Least-squares spline on the caller's knots, all of them.
        iopt = -1;
        nest = static_cast<int>(knots.size());
        // With iopt = -1, curfit reads n as the count of given knots, so mN must be set before the
        // call; with iopt = 0, curfit sets it.
        mN = nest;
    } else {
        iopt = 0;
        // nest bounds the knots curfit may produce: m + k + 1 is enough for interpolation, and 2k
        // + 3 keeps nest above the 2k + 2 curfit requires. For m = 10 and k = 3 this is max(14, 9)
        // = 14.
        nest = std::max(m + mK + 1, 2 * mK + 3);
        knots.resize(nest, 0.0);
    }
    mT = &knots;
    mC.resize(nest);
    // This is the smallest work size curfit accepts, (k + 1)m + nest(7 + 3k). For m = 10, k = 3
    // and nest = 14 it is 40 + 224 = 264.
    mWrk.resize((3 * mK + 7) * nest + (mK + 1) * m);
    mIwrk.resize(nest);
    if (iopt >= 0 && s < 0.0)
        throw std::invalid_argument("s must be >= 0");

    // The fit interval is the first and last abscissa, so x must be ascending for curfit's xb <=
    // x[0] < ... <= xe check to pass.
    const double xb = x[0];
    const double xe = x[m - 1];
    const int tSize = static_cast<int>(mT->size());
    const int lwrk = static_cast<int>(mWrk.size());
    int ier = 0;
    try {
        curfitPort(iopt, m, x.data(), y.data(), w.data(), xb, xe, mK, s, tSize, mN, mT->data(),
                   mC.data(), mFp, mWrk.data(), lwrk, mIwrk.data(), ier);
    } catch (const Fitpack::detail::KnotLimitReached& limit) {
        // The port gives up where the published routine restarts with interpolation knots. The
        // published routine would search the same knots again to get there: it is taken up at
        // that point instead, from the state the port left, with the same results.
        reportFallback();
        // The resumed fit continues from limit together with mN, the knots and the work arrays
        // exactly as the port left them; nothing may reset them before this call.
        Fitpack::detail::curfitFromKnotLimit(m, x.data(), y.data(), w.data(), xb, xe, mK, s, tSize,
                                             mN, mT->data(), mC.data(), mFp, mWrk.data(),
                                             mIwrk.data(), ier, limit);
    } catch (const std::exception&) {
        // The platform's curfit restarts with the same iopt and arrays and writes its own
        // coefficients and fp over whatever the port left.
        reportFallback();
        Fitpack::curfit(iopt, m, x.data(), y.data(), w.data(), xb, xe, mK, s, tSize, mN,
                        mT->data(), mC.data(), mFp, mWrk.data(), lwrk, mIwrk.data(), ier);
    }
    return ier;
}

int CurveFitter::fitSmooth(const std::vector<double>& x, const std::vector<double>& y,
                           std::vector<double>& w, double s)
{
    // Clearing the knots sends fit down the automatic-knot branch, so knots from a previous fit
    // are never reused.
    mOwnKnots.clear();
    return fit(mOwnKnots, x, y, w, s);
}

int CurveFitter::fitSmooth(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& w, double s)
{
    if (w.empty())
        return fitUnitWeights(x, y, s);
    mOwnKnots.clear();
    return fitWeighted(mOwnKnots, x, y, w, s);
}

int CurveFitter::fitUnitWeights(const std::vector<double>& x, const std::vector<double>& y,
                                double s)
{
    mDefaultWeights.clear();
    mOwnKnots.clear();
    return fit(mOwnKnots, x, y, mDefaultWeights, s);
}

std::unique_ptr<SplineRep> CurveFitter::getSpline() const
{
    // Throws when no fit has run (mT is null) or when mN is not a valid knot count for degree k
    // within the knot vector.
    if (!mT || mN < 2 * (mK + 1) || mN > static_cast<int>(mT->size()))
        throw std::logic_error("CurveFitter holds no fitted spline");
    auto t = std::make_unique<std::vector<double>>(mT->begin(), mT->begin() + mN);
    // A spline with n knots of degree k has n - k - 1 coefficients; the rest of mC is room curfit
    // did not use.
    auto c = std::make_unique<std::vector<double>>(mC.begin(), mC.begin() + (mN - mK - 1));
    return std::make_unique<SplineRep>(t.release(), c.release(), mK);
}
}
