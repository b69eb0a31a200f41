#pragma once

#include "Outbound/Smooth/Splines/BSplineFast.h"
#include "Outbound/Smooth/Splines/SplineRep.h"

#include <memory>
#include <vector>

namespace Smooth::Splines
{
struct Point2D
{
    double x;
    double y;
};

// A plane curve (x(u), y(u)): two cubic splines on one shared knot vector, prepared for fast
// evaluation at the abscissae T. The snake optimiser writes the coefficients of both splines
// and refreshes the values with evaluateRange.
class Spline2D final
{
public:
    // T is not copied: it must stay alive and unchanged while the curve lives. Throws
    // std::invalid_argument or std::domain_error when a fit fails.
    Spline2D(const std::vector<double>& u, const std::vector<double>& X,
             const std::vector<double>& Y, const std::vector<double>& W, double s,
             const std::vector<double>& T);
    ~Spline2D();

    Spline2D(const Spline2D&) = delete;
    Spline2D& operator=(const Spline2D&) = delete;

    // Refreshes entries from ... to (inclusive) from the current coefficients; nothing when
    // from > to. Needs an earlier evaluate(); std::out_of_range outside the evaluated entries.
    virtual const std::vector<Point2D>& evaluateRange(int from, int to);
    // Values at every abscissa of T.
    virtual const std::vector<Point2D>& evaluate();

    SplineRep& getSplineX() { return *mSplineX; }
    SplineRep& getSplineY() { return *mSplineY; }
    const SplineRep& getSplineX() const { return *mSplineX; }
    const SplineRep& getSplineY() const { return *mSplineY; }

    const std::vector<Point2D>& getPoints() const { return mPoints; }
    const std::vector<double>& getXValues() const { return mXValues; }
    const std::vector<double>& getYValues() const { return mYValues; }
    const std::vector<double>& getMergedKnots() const { return mMergedKnots; }
    int getPointCount() const { return mM; }

private:
    std::unique_ptr<SplineRep> mSplineX;
    std::unique_ptr<SplineRep> mSplineY;
    std::vector<double> mMergedKnots;
    std::unique_ptr<BSplineFast> mEvaluator;
    int mM = 0;
    std::vector<Point2D> mPoints;
    std::vector<double> mXValues;
    std::vector<double> mYValues;
};
}
