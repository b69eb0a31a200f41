#pragma once

#include "Outbound/Smooth/Splines/SplineRep.h"

#include <memory>
#include <vector>

namespace Smooth::Splines
{
// The elevation curve: a degree-1 spline over the point index.
class Spline1D
{
public:
    // Throws std::invalid_argument on unequal sizes or bad input, std::domain_error with the
    // curfit message for a positive result code.
    Spline1D(const std::vector<double>& x, const std::vector<double>& y,
             const std::vector<double>& w, double s);
    ~Spline1D();

    void evaluate(const std::vector<double>& xs, std::vector<double>& out) const;

    const SplineRep& getSpline() const { return *mSpline; }
    int getPointCount() const { return mM; }

private:
    std::unique_ptr<SplineRep> mSpline;
    int mM = 0;
};
}
