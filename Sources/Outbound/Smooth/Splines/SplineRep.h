#pragma once

#include <memory>
#include <vector>

namespace Smooth::Splines
{
// One B-spline of degree k in FITPACK's representation: n knots t and n - k - 1 coefficients c.
class SplineRep
{
public:
    // Takes ownership of both vectors; throws std::invalid_argument when the counts disagree.
    SplineRep(std::vector<double>* t, std::vector<double>* c, int k);
    SplineRep(const SplineRep& other);
    SplineRep& operator=(const SplineRep& other);
    ~SplineRep();

    // Values at xs through splev; out is resized to xs. Beyond the knot range the end pieces
    // are extrapolated.
    void evaluate(const std::vector<double>& xs, std::vector<double>& out) const;

    const std::vector<double>& getKnots() const { return *mT; }
    std::vector<double>& getCoefficients() { return *mC; }
    const std::vector<double>& getCoefficients() const { return *mC; }
    int getDegree() const { return mK; }

private:
    std::unique_ptr<std::vector<double>> mT;
    std::unique_ptr<std::vector<double>> mC;
    int mK;
};
}
