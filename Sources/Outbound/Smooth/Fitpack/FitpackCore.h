#pragma once

#include <stdexcept>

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
    Throw,                   // KnotLimitReached
};

// Thrown (as std::domain_error "go to 10") where the published procedure restarts with the knots
// of an interpolating spline. It carries what the knot search hands on to that restart, so that
// curfitFromKnotLimit can take it up without searching the knots again.
class KnotLimitReached : public std::domain_error
{
public:
    KnotLimitReached(double fp0, double fpold, int nplus);

    double fp0;   // f(p = inf) of the polynomial
    double fpold; // f(p = inf) of the knots before the last ones were added
    int nplus;    // knots added in the last step
};

// curfit: argument checks, then the fitting procedure with tol = 0.001 and maxit = 20.
void curfitChecked(int iopt, int m, const double* x, const double* y, const double* w, double xb,
                   double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                   double* wrk, int lwrk, int* iwrk, int& ier, AtInterpolationLimit atLimit);

// The rest of the published curfit after curfitChecked with AtInterpolationLimit::Throw threw
// `limit` on the same arguments and arrays: the same results as the published curfit called
// afresh, which would search the same knots again before it got there.
void curfitFromKnotLimit(int m, const double* x, const double* y, const double* w, double xb,
                         double xe, int k, double s, int nest, int& n, double* t, double* c,
                         double& fp, double* wrk, int* iwrk, int& ier, const KnotLimitReached& limit);
}
