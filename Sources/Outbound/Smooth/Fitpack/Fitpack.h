#pragma once

// Dierckx's curfit and splev with their published argument lists, all by reference.
namespace Fitpack
{
// Weighted smoothing (iopt 0 or 1) or least-squares (iopt -1) spline of degree k; result codes
// 0, -1, -2, 1, 2, 3 and 10 as published.
void curfit(const int& iopt, const int& m, const double* x, const double* y, const double* w,
            const double& xb, const double& xe, const int& k, const double& s, const int& nest,
            int& n, double* t, double* c, double& fp, double* wrk, const int& lwrk, int* iwrk,
            int& ier);

// Values of the spline (t, n, c, k) at x[0 ... m - 1]; outside the knot range the end pieces
// are extrapolated. ier = 10 when m < 1.
void splev(const double* t, const int& n, const double* c, const int& k, const double* x,
           double* y, const int& m, int& ier);
}
