#include "Outbound/Smooth/Splines/CurfitPort.h"

#include "Outbound/Smooth/Fitpack/FitpackCore.h"

namespace Smooth::Splines
{
void curfitPort(int iopt, int m, const double* x, const double* y, const double* w, double xb,
                double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                double* wrk, int lwrk, int* iwrk, int& ier)
{
    // The numerical routines are shared with the platform's curfit; only the knot limit differs.
    Fitpack::detail::curfitChecked(iopt, m, x, y, w, xb, xe, k, s, nest, n, t, c, fp, wrk, lwrk,
                                   iwrk, ier, Fitpack::detail::AtInterpolationLimit::Throw);
}
}
