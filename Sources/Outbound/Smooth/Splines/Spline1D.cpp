/*
 * Fits a degree-1 smoothing spline to (x, y, w) with CurveFitter once, at construction, and keeps
 * only the resulting spline for evaluation.
 */
#include "Outbound/Smooth/Splines/Spline1D.h"

#include "Outbound/Smooth/Splines/CurveFitter.h"

#include <stdexcept>

namespace Smooth::Splines
{
Spline1D::Spline1D(const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& w, double s)
{
    if (w.size() != y.size())
        throw std::invalid_argument("Arrays for spline must have equal size");
    mM = static_cast<int>(y.size());
    CurveFitter fitter(1);
    // The weights are copied because the non-const fitSmooth fills an empty vector in place; the
    // caller's w is left untouched.
    std::vector<double> weights = w;
    // Negative codes (interpolating spline, polynomial) are results, not failures.
    const int ier = fitter.fitSmooth(x, y, weights, s);
    if (ier > 0)
        throw std::domain_error(curfitMessage(ier));
    mSpline = fitter.getSpline();
}

Spline1D::~Spline1D() = default;

void Spline1D::evaluate(const std::vector<double>& xs, std::vector<double>& out) const
{
    mSpline->evaluate(xs, out);
}
}
