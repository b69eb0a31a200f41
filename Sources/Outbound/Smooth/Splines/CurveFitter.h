#pragma once

#include "Outbound/Smooth/Splines/ScratchBlock.h"
#include "Outbound/Smooth/Splines/SplineRep.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Smooth::Splines
{
// The message of a curfit result code (every code; "unknown ier" for codes curfit never gives).
std::string curfitMessage(int ier);

// Fits one spline of degree k to (x, y, w) through curfitPort, falling back to the platform's
// curfit when the port throws. A fitter may be reused; it keeps its work vectors.
class CurveFitter
{
public:
    // k in 1 ... 5, else std::invalid_argument.
    explicit CurveFitter(int k);

    // Least-squares spline on the given knots when knots is not empty, else a smoothing spline
    // with automatic knots (knots is then resized and filled). An empty w becomes all 1.0.
    // Returns the curfit result code; x, y and w must stay alive during the call.
    int fit(std::vector<double>& knots, const std::vector<double>& x,
            const std::vector<double>& y, std::vector<double>& w, double s);
    // Smoothing spline with automatic knots.
    int fitSmooth(const std::vector<double>& x, const std::vector<double>& y,
                  std::vector<double>& w, double s);
    // The same with weights that are left as they are; empty ones count as all 1.0.
    int fitSmooth(const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& w, double s);
    // Smoothing spline with automatic knots and every weight 1.0.
    int fitUnitWeights(const std::vector<double>& x, const std::vector<double>& y, double s);

    // A copy of the last fit's spline, owned by the caller.
    std::unique_ptr<SplineRep> getSpline() const;

    int getDegree() const { return mK; }
    int getKnotCount() const { return mN; }
    double getFp() const { return mFp; }

private:
    int fitWeighted(std::vector<double>& knots, const std::vector<double>& x,
                    const std::vector<double>& y, const std::vector<double>& w, double s);

    int mK;
    const std::vector<double>* mX = nullptr;
    const std::vector<double>* mY = nullptr;
    const std::vector<double>* mW = nullptr;
    int mN = 0;
    std::vector<double>* mT = nullptr;
    std::vector<double> mC;
    double mFp = 0.0;
    std::vector<double> mDefaultWeights;
    std::vector<double> mOwnKnots;
    // Curfit writes every entry before it reads it: a long trace's work array runs to megabytes.
    Scratch<double> mWrk;
    Scratch<int> mIwrk;
};
}
