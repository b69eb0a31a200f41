#include "Outbound/Smooth/Splines/Spline2D.h"

#include "Outbound/Smooth/Splines/CurveFitter.h"
#include "Outbound/Smooth/WorkPool.h"

#include <stdexcept>
#include <string>

namespace Smooth::Splines
{
namespace
{
std::unique_ptr<SplineRep> fitOrThrow(CurveFitter& fitter, int ier)
{
    if (ier > 0)
        throw std::domain_error(curfitMessage(ier));
    return fitter.getSpline();
}

// Interior and end knots t[k] ... t[n - k - 1] of both splines as one ascending list, a value
// that both offer taken once.
std::vector<double> mergeKnots(const SplineRep& a, const SplineRep& b)
{
    const std::vector<double>& ta = a.getKnots();
    const std::vector<double>& tb = b.getKnots();
    size_t i = a.getDegree();
    size_t j = b.getDegree();
    const size_t endA = ta.size() - a.getDegree();
    const size_t endB = tb.size() - b.getDegree();
    std::vector<double> merged;
    merged.reserve(endA - i + endB - j);
    while (i < endA || j < endB) {
        if (j == endB || (i < endA && ta[i] < tb[j])) {
            merged.push_back(ta[i++]);
        } else if (i == endA || tb[j] < ta[i]) {
            merged.push_back(tb[j++]);
        } else {
            merged.push_back(ta[i]);
            ++i;
            ++j;
        }
    }
    return merged;
}
}

Spline2D::Spline2D(const std::vector<double>& u, const std::vector<double>& X,
                   const std::vector<double>& Y, const std::vector<double>& W, double s,
                   const std::vector<double>& T)
{
    if (Y.size() != X.size() || W.size() != X.size())
        throw std::invalid_argument("Arrays for spline must have equal size");
    mM = static_cast<int>(X.size());

    // The two coordinates are fitted side by side, each with a fitter of its own; a failure
    // of x is reported before one of y, as when they ran one after the other.
    std::unique_ptr<SplineRep> first[2];
    const std::vector<double>* values[2] = {&X, &Y};
    WorkPool::instance().run(2, [&](std::size_t i) {
        CurveFitter cubic(3);
        first[i] = fitOrThrow(cubic, cubic.fitSmooth(u, *values[i], W, s));
    });

    // Refit both coordinates by interpolation at the union of their knots, so that x and y
    // share one knot vector and one set of precomputed B-spline values.
    mMergedKnots = mergeKnots(*first[0], *first[1]);
    std::vector<double> atKnots[2];
    first[0]->evaluate(mMergedKnots, atKnots[0]);
    first[1]->evaluate(mMergedKnots, atKnots[1]);
    std::unique_ptr<SplineRep> shared[2];
    WorkPool::instance().run(2, [&](std::size_t i) {
        // Two knots leave no room for a cubic: the curve is a straight line.
        CurveFitter second(mMergedKnots.size() == 2 ? 1 : 3);
        shared[i] = fitOrThrow(second, second.fitUnitWeights(mMergedKnots, atKnots[i], 0.0));
    });
    mSplineX = std::move(shared[0]);
    mSplineY = std::move(shared[1]);

    mEvaluator = std::make_unique<BSplineFast>(mSplineX->getDegree(), mSplineX->getKnots(), T);
    mPoints.assign(T.size(), Point2D{0.0, 0.0});
    mXValues.reserve(T.size());
    mYValues.reserve(T.size());
}

Spline2D::~Spline2D() = default;

const std::vector<Point2D>& Spline2D::evaluateRange(int from, int to)
{
    if (from > to)
        return mPoints;
    if (from < 0 || to >= static_cast<int>(mXValues.size()))
        throw std::out_of_range("Spline2D::evaluateRange outside the evaluated points");
    mEvaluator->evaluateRange(*mSplineX, mXValues, from, to);
    mEvaluator->evaluateRange(*mSplineY, mYValues, from, to);
    for (int i = from; i <= to; ++i)
        mPoints[i] = Point2D{mXValues[i], mYValues[i]};
    return mPoints;
}

const std::vector<Point2D>& Spline2D::evaluate()
{
    mEvaluator->evaluate(*mSplineX, mXValues);
    mEvaluator->evaluate(*mSplineY, mYValues);
    mPoints.resize(mXValues.size());
    for (size_t i = 0; i < mXValues.size(); ++i)
        mPoints[i] = Point2D{mXValues[i], mYValues[i]};
    return mPoints;
}
}
