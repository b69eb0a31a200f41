#pragma once

#include <vector>

namespace Smooth::Splines
{
class SplineRep;

// B-spline values precomputed for one knot vector, degree and list of abscissae, so that any
// spline on those knots costs k + 1 multiply-adds per abscissa. Knots and abscissae are not
// copied: both vectors must stay alive and unchanged while the evaluator lives.
class BSplineFast final
{
public:
    // m = abscissae.size() must be >= 1, else std::invalid_argument.
    BSplineFast(int k, const std::vector<double>& knots, const std::vector<double>& abscissae);
    ~BSplineFast();

    // Checks the spline's degree and knot count against ours (std::invalid_argument); out is
    // resized to the number of abscissae.
    void evaluate(const SplineRep& spline, std::vector<double>& out) const;
    // Writes the values of abscissae from ... to (inclusive) into out's existing entries;
    // no checks.
    virtual void evaluateRange(const SplineRep& spline, std::vector<double>& out, int from,
                               int to) const;

    int getDegree() const { return mK; }
    int getAbscissaCount() const { return mM; }

private:
    const double* mKnots;
    int mN;
    const double* mAbscissae;
    int mM;
    int mK;
    std::vector<double> mRows;   // m rows of k + 1 basis values
    std::vector<int> mFirst;     // index of the first coefficient of each row
};
}
