#pragma once

// Building blocks shared by the platform's curfit and splev, our own curfitPort and the fast
// evaluator. Not part of the published interface.
namespace Fitpack::detail
{
// Largest degree the B-spline value buffers hold.
constexpr int kMaxDegree = 19;

// The k + 1 B-splines of degree k that are non-zero on [t[l], t[l + 1]) at x (Cox-de Boor);
// l counts from 0. h must hold k + 1 values.
void bsplineValues(const double* t, int k, double x, int l, double* h);

// What the knot-adding loop does once the knots have grown to m + k + 1.
enum class AtInterpolationLimit
{
    PlaceInterpolationKnots, // as published: restart with the knots of an interpolating spline
    Throw,                   // std::domain_error "go to 10"
};

// curfit: argument checks, then the fitting procedure with tol = 0.001 and maxit = 20.
void curfitChecked(int iopt, int m, const double* x, const double* y, const double* w, double xb,
                   double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                   double* wrk, int lwrk, int* iwrk, int& ier, AtInterpolationLimit atLimit);
}
