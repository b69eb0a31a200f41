#pragma once

namespace Smooth::Splines
{
// Our own curfit: Dierckx's argument list and result codes, with two departures in the
// knot-adding loop. When the knots grow to m + k + 1 it throws std::domain_error "go to 10"
// (a Fitpack::detail::KnotLimitReached, which carries the state of the knot search) instead of
// restarting with interpolation knots, so that the caller can fall back to the published
// procedure from there. When no knot interval holds a data point it adds no knot.
void curfitPort(int iopt, int m, const double* x, const double* y, const double* w, double xb,
                double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                double* wrk, int lwrk, int* iwrk, int& ier);
}
