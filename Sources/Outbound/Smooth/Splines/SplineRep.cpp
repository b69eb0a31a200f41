/*
 * Holds a FITPACK B-spline as owned knot and coefficient vectors plus its degree, checks on
 * construction that their sizes agree, and evaluates it at many abscissae in one splev call.
 * Copies duplicate both vectors, so each spline owns its own storage.
 */
#include "Outbound/Smooth/Splines/SplineRep.h"

#include "Outbound/Smooth/Fitpack/Fitpack.h"

#include <stdexcept>

namespace Smooth::Splines
{
SplineRep::SplineRep(std::vector<double>* t, std::vector<double>* c, int k) : mT(t), mC(c), mK(k)
{
    // A degree-k spline needs k + 1 more knots than coefficients: a cubic (k = 3) with 8 knots
    // takes exactly 4 coefficients.
    if (mC->size() + k + 1 != mT->size())
        throw std::invalid_argument("#size c != (size t - (k+1))");
}

SplineRep::SplineRep(const SplineRep& other)
    : mT(std::make_unique<std::vector<double>>(*other.mT)),
      mC(std::make_unique<std::vector<double>>(*other.mC)), mK(other.mK)
{
}

SplineRep& SplineRep::operator=(const SplineRep& other)
{
    if (this != &other) {
        *mT = *other.mT;
        *mC = *other.mC;
        mK = other.mK;
    }
    return *this;
}

SplineRep::~SplineRep() = default;

void SplineRep::evaluate(const std::vector<double>& xs, std::vector<double>& out) const
{
    out.resize(xs.size());
    const int n = static_cast<int>(mT->size());
    const int m = static_cast<int>(xs.size());
    int ier = 0;
    Fitpack::splev(mT->data(), n, mC->data(), mK, xs.data(), out.data(), m, ier);
    if (ier != 0)
        throw std::invalid_argument("splev returned ier=");
}
}
