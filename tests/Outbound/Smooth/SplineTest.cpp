/*
 * Tests the spline layer. It covers the message texts for fit result codes, the coefficient-count
 * and evaluation checks of SplineRep, the degree-1 elevation spline and the fast B-spline
 * evaluator against the reference evaluation. It also covers Spline2D, which fits x and y
 * separately and refits both on the union of their interior knots. messageOf turns a thrown
 * exception of a given type into its text, so whole messages can be compared. Cases that reach a
 * positive fit code capture stderr while they run.
 */
#include "Outbound/Smooth/Splines/BSplineFast.h"
#include "Outbound/Smooth/Splines/CurveFitter.h"
#include "Outbound/Smooth/Splines/Spline1D.h"
#include "Outbound/Smooth/Splines/Spline2D.h"
#include "Outbound/Smooth/Splines/SplineCreationException.h"
#include "Outbound/Smooth/Splines/SplineRep.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Smooth::Splines;

namespace
{

template <typename Exception, typename Call>
std::string messageOf(Call call)
{
    // Any exception of another type propagates and fails the test.
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// The text for result code 3, shared by the message test and both failures that produce it.
const char* const kMaxitMessage =
    "Error: the maximal number of iterations maxit (set to 20 by the program) allowed for "
    "finding a smoothing spline with fp=s has been reached. Probable causes: s too small. There "
    "is an approximation returned but the corresponding weighted sum of squared residuals does "
    "not satisfy the condition abs(fp-s)/s < tol.";

std::unique_ptr<SplineRep> interpolant(int k, const std::vector<double>& x,
                                       const std::vector<double>& y)
{
    CurveFitter fitter(k);
    // s = 0 must give result -1, an interpolating spline, before the fitter's spline is taken.
    EXPECT_EQ(fitter.fitUnitWeights(x, y, 0.0), -1);
    return fitter.getSpline();
}

TEST(CurfitMessageTest, KeepsThePublishedTextsToTheSpace)
{
    EXPECT_EQ(curfitMessage(-2),
              "The spline returned is the weighted least-squares polynomial of degree k.  In this "
              "extreme case fp gives the upper bound fp0 for the smoothing factor s.");
    EXPECT_EQ(curfitMessage(-1), "The spline returned is an interpolating spline (fp=0).");
    EXPECT_EQ(curfitMessage(2),
              "Error: a theoretically impossible result was found during the iteration proces for "
              "finding a smoothing spline with fp = s.  Probable causes: s too small. There is an "
              "approximation returned but the corresponding weighted sum of squared residuals "
              "does not satisfy the condition abs(fp-s)/s < tol.");
    EXPECT_EQ(curfitMessage(3), kMaxitMessage);
    EXPECT_EQ(
        curfitMessage(10),
        "Error: on entry, the input data are controlled on validity; the following restrictions "
        "must be satisfied. -1<=iopt<=1, 1<=k<=5, m>k, nest>2*k+2, w(i)>0,i=1,2,...,m "
        "xb<=x(1)<x(2)<...<x(m)<=xe, lwrk>=(k+1)*m+nest*(7+3*k) if iopt=-1: "
        "2*k+2<=n<=min(nest,m+k+1)             xb<t(k+2)<t(k+3)<...<t(n-k-1)<xe       the "
        "schoenberg-whitney conditions, i.e. there       must be a subset of data points xx(j) "
        "such that             t(j) < xx(j) < t(j+k+1), j=1,2,...,n-k-1 if iopt>=0: s>=0       "
        "      if s=0 : nest >= m+k+1 if one of these conditions is found to be violated, "
        "control is immediately repassed to the calling program. In that case there is no "
        "approximation returned.");
    // Codes without a text, among them 4, 9, 11 and -3, give the same fallback.
    for (int code : {4, 9, 11, -3})
        EXPECT_EQ(curfitMessage(code), "unknown ier") << code;
}

TEST(SplineRepTest, RejectsCoefficientCountsThatDoNotFitTheKnots)
{
    // Six knots with degree 1 need 6 - 2 = 4 coefficients, so 3 and 5 both throw while 4 is
    // accepted.
    for (size_t coefficients : {3u, 5u}) {
        EXPECT_EQ(messageOf<std::invalid_argument>([&] {
                      SplineRep(new std::vector<double>{0, 0, 1, 2, 3, 3},
                                new std::vector<double>(coefficients, 1.0), 1);
                  }),
                  "#size c != (size t - (k+1))");
    }
    EXPECT_NO_THROW(SplineRep(new std::vector<double>{0, 0, 1, 2, 3, 3},
                              new std::vector<double>(4, 1.0), 1));
}

TEST(SplineRepTest, EvaluatingNoAbscissaIsASplevError)
{
    const SplineRep line(new std::vector<double>{0, 0, 4, 4}, new std::vector<double>{1, 3}, 1);
    std::vector<double> out{7.0};
    // An empty list of abscissae is rejected.
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { line.evaluate({}, out); }),
              "splev returned ier=");
    line.evaluate({-2.0, 2.0, 6.0}, out);
    // Knots {0, 0, 4, 4} with coefficients {1, 3} are the line from 1 to 3. Outside [0, 4] it is
    // extended, not clamped, so -2 gives 0 and 6 gives 4.
    EXPECT_EQ(out, (std::vector<double>{0.0, 2.0, 4.0}));
}

TEST(SplineCreationExceptionTest, CarriesItsTextThroughCopies)
{
    const SplineCreationException original(std::string("m <= k="));
    const SplineCreationException copy = original;
    const std::exception& base = copy;
    EXPECT_STREQ(base.what(), "m <= k=");
}

// The elevation: a polyline through (x, z) whatever the weights, extended by its end segments.
TEST(Spline1DTest, InterpolatesAndExtendsTheEndSegments)
{
    const std::vector<double> x{0, 1, 2, 5, 6, 9};
    const std::vector<double> z{100.0, 102.0, 101.0, 104.0, 104.5, 103.0};
    const std::vector<double> w{1.0, 0.2, 0.5, 1.0, 0.25, 0.8};
    // s = 0 and degree 1 make the weights irrelevant: the spline passes through every (x, z).
    const Spline1D spline(x, z, w, 0.0);
    EXPECT_EQ(spline.getPointCount(), 6);
    EXPECT_EQ(spline.getSpline().getDegree(), 1);
    std::vector<double> out;
    spline.evaluate({-2.0, 0.0, 1.5, 3.0, 4.0, 6.0, 7.5, 9.0, 12.0}, out);
    // The first segment's slope of 2 gives 96 at -2, and the last segment's slope of -0.5 gives
    // 101.5 at 12. 7.5 lies halfway between 104.5 and 103.
    const std::vector<double> expected{96.0, 100.0, 101.5, 102.0, 103.0, 104.5, 103.75, 103.0,
                                       101.5};
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
}

TEST(Spline1DTest, ReportsFailuresWithExactTexts)
{
    // The weights are one entry shorter than x and z.
    EXPECT_EQ(messageOf<std::invalid_argument>([] { Spline1D({0, 1, 2}, {1, 2, 3}, {1, 1}, 0.0); }),
              "Arrays for spline must have equal size");
    // A single point is not more than degree 1.
    EXPECT_EQ(messageOf<std::invalid_argument>([] { Spline1D({4}, {1}, {1}, 0.0); }), "m <= k=");
    // s far below what the iteration on p can reach: result code 3.
    StderrCapture capture;
    EXPECT_EQ(messageOf<std::domain_error>([] {
                  Spline1D({0, 1, 2, 3, 4, 5, 6, 7}, {0.0, 2.0, -1.0, 3.0, 0.5, 4.0, -2.0, 1.0},
                           std::vector<double>(8, 1.0), 1.0e-5);
              }),
              kMaxitMessage);
}

struct FastCase
{
    int k;
    std::vector<double> x;
};

TEST(BSplineFastTest, EqualsSplevToTheLastBit)
{
    // Each degree from 1 to 5 is interpolated through y = 10 sin x + x.
    const FastCase cases[] = {
        {1, {0, 1, 2, 4, 7, 8}},
        {2, {0, 1, 3, 4, 6, 7, 9}},
        {3, {0, 1, 2, 4, 5, 7, 8, 9, 12, 13}},
        {4, {0, 2, 3, 5, 6, 8, 9, 11, 12}},
        {5, {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 13}},
    };
    // Out of order, beyond both ends, on knots and between them.
    const std::vector<double> at{5.5, -3.0, 0.0, 13.0, 2.0, 0.25, 9.0, 16.5, 4.0, 1.0, 7.75,
                                 12.0, 3.0, -0.5, 11.0, 6.0};
    for (const FastCase& c : cases) {
        SCOPED_TRACE("k=" + std::to_string(c.k));
        std::vector<double> y;
        for (double v : c.x)
            y.push_back(std::sin(v) * 10.0 + v);
        const auto spline = interpolant(c.k, c.x, y);
        const BSplineFast fast(c.k, spline->getKnots(), at);
        std::vector<double> expected;
        std::vector<double> actual;
        spline->evaluate(at, expected);
        fast.evaluate(*spline, actual);
        // Vector equality requires every value to match the reference evaluation bit for bit.
        EXPECT_EQ(actual, expected);
    }
}

TEST(BSplineFastTest, ChecksOnlyDegreeAndKnotCount)
{
    const std::vector<double> at{0.5, 1.5, 2.5};
    const auto cubic = interpolant(3, {0, 1, 2, 3, 4}, {1, 3, 2, 5, 4});
    const auto otherKnots = interpolant(3, {0, 2, 4, 6, 8}, {4, 0, 1, 2, 7});
    const auto fewerKnots = interpolant(3, {0, 1, 2, 3}, {1, 3, 2, 5});
    // cubic and otherKnots both have five points, so they share the knot count but not the knot
    // values. fewerKnots has one knot fewer. linear has cubic's knot count but degree 1.
    const auto linear = interpolant(1, {0, 1, 2, 3, 4, 5, 6}, {1, 3, 2, 5, 4, 6, 7});
    ASSERT_EQ(cubic->getKnots().size(), linear->getKnots().size());
    const BSplineFast fast(3, cubic->getKnots(), at);
    std::vector<double> out;
    // A different degree or knot count is rejected even when the other is equal.
    for (const SplineRep* wrong : {fewerKnots.get(), linear.get()}) {
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { fast.evaluate(*wrong, out); }),
                  "BSplineFast created for different domain");
    }
    // Accepted: its coefficients are combined with the evaluator's own B-spline values.
    fast.evaluate(*otherKnots, out);
    const SplineRep mixed(new std::vector<double>(cubic->getKnots()),
                          new std::vector<double>(otherKnots->getCoefficients()), 3);
    std::vector<double> expected;
    mixed.evaluate(at, expected);
    EXPECT_EQ(out, expected);

    // No abscissae at all is rejected at construction.
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { BSplineFast(3, cubic->getKnots(), {}); }),
              "m must be >= 1");
}

TEST(BSplineFastTest, RangeWritesOnlyItsEntries)
{
    std::vector<double> at;
    for (int i = 0; i < 10; ++i)
        at.push_back(i * 0.5);
    const auto spline = interpolant(3, {0, 1, 2, 3, 4, 5}, {2, 1, 4, 3, 6, 5});
    const BSplineFast fast(3, spline->getKnots(), at);
    std::vector<double> full;
    fast.evaluate(*spline, full);
    std::vector<double> out(10, -1.0);
    // Only entries 3 to 6 inclusive may be written; the -1 entries elsewhere must survive.
    fast.evaluateRange(*spline, out, 3, 6);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], i >= 3 && i <= 6 ? full[i] : -1.0) << i;
}

// A horizontal track with two gaps, weighted by its fixes' errors, evaluated on every point
// index including three before the first and three after the last fix.
class Spline2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 3; i < 70; ++i) {
            // The skipped indices are 10, 11, 33, 34, 56 and 57, so each gap is two points wide.
            if (i % 23 == 10 || i % 23 == 11)
                continue;
            // Turns early in x and late in y, so that the two fits choose different knots.
            const double n1 = hashNoise(i * 12.9898);
            const double n2 = hashNoise(i * 78.233);
            u.push_back(i);
            X.push_back(4.0 * i + 40.0 * std::tanh((i - 15.0) / 3.0) + 3.0 * n1);
            Y.push_back(-2.0 * i + 35.0 * std::tanh((i - 55.0) / 3.0) + 3.0 * n2);
            // The weight falls from 1 toward 1/3 as |n1| grows toward 0.5.
            W.push_back(1.0 / std::max(1.0, 1.0 + 4.0 * std::abs(n1)));
        }
        // T runs from 0 to 72: three indices before the first fix at 3 and three after the last at
        // 69.
        for (int i = 0; i < 73; ++i)
            T.push_back(i);
    }

    // Repeatable noise in -0.5 ... 0.5.
    static double hashNoise(double seed)
    {
        // The fractional part of a scaled sine, shifted so that it centres on zero.
        const double h = std::sin(seed) * 43758.5453;
        return h - std::floor(h) - 0.5;
    }

    std::vector<double> u, X, Y, W, T;
    double s = 40.0;
};

TEST_F(Spline2DTest, SharesTheUnionOfBothFitsKnots)
{
    Spline2D curve(u, X, Y, W, s, T);

    std::vector<double> expected;
    std::vector<std::unique_ptr<SplineRep>> first;
    for (const std::vector<double>* values : {&X, &Y}) {
        CurveFitter fitter(3);
        std::vector<double> w = W;
        ASSERT_LE(fitter.fitSmooth(u, *values, w, s), 0);
        first.push_back(fitter.getSpline());
        const std::vector<double>& t = first.back()->getKnots();
        // A cubic has four copies of each end knot. Skipping three keeps each end once, together
        // with the interior knots.
        expected.insert(expected.end(), t.begin() + 3, t.end() - 3);
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    // Both fits must contribute knots of their own for the union to be tested.
    ASSERT_GT(expected.size(), first[0]->getKnots().size() - 6);
    ASSERT_GT(expected.size(), first[1]->getKnots().size() - 6);
    EXPECT_EQ(curve.getMergedKnots(), expected);

    EXPECT_EQ(curve.getSplineX().getDegree(), 3);
    EXPECT_EQ(curve.getSplineX().getKnots(), curve.getSplineY().getKnots());
    // The shared-knot splines pass through the first fits at the merged knots.
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<double> before;
        std::vector<double> after;
        first[axis]->evaluate(expected, before);
        (axis == 0 ? curve.getSplineX() : curve.getSplineY()).evaluate(expected, after);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(after[i], before[i], 1e-9) << axis << " " << i;
    }
}

TEST_F(Spline2DTest, EvaluateGivesTheSplineValuesAtEveryAbscissa)
{
    Spline2D curve(u, X, Y, W, s, T);
    const std::vector<Point2D>& points = curve.evaluate();
    std::vector<double> xs;
    std::vector<double> ys;
    curve.getSplineX().evaluate(T, xs);
    curve.getSplineY().evaluate(T, ys);
    ASSERT_EQ(points.size(), T.size());
    // The cached x and y values match separate evaluations at T exactly.
    EXPECT_EQ(curve.getXValues(), xs);
    EXPECT_EQ(curve.getYValues(), ys);
    for (size_t i = 0; i < T.size(); ++i) {
        EXPECT_EQ(points[i].x, xs[i]) << i;
        EXPECT_EQ(points[i].y, ys[i]) << i;
    }
}

TEST_F(Spline2DTest, LocalReevaluationAfterAMoveEqualsAFullEvaluation)
{
    Spline2D curve(u, X, Y, W, s, T);
    curve.evaluate();
    std::vector<double>& cx = curve.getSplineX().getCoefficients();
    std::vector<double>& cy = curve.getSplineY().getCoefficients();
    const std::vector<double>& t = curve.getSplineX().getKnots();
    for (size_t j = 0; j < cx.size(); ++j) {
        SCOPED_TRACE("coefficient " + std::to_string(j));
        const std::vector<Point2D> before = curve.getPoints();
        cx[j] += 3.5;
        cy[j] -= 2.25;
        // The points under the coefficient's support; the end pieces also carry the points
        // beyond the first and last fix.
        const int lo = j <= 3 ? 0 : static_cast<int>(t[j] + 0.5);
        const int hi = j + 4 >= t.size() - 4 ? static_cast<int>(T.size()) - 1
                                             : static_cast<int>(t[j + 4] + 0.5);
        const std::vector<Point2D> local = curve.evaluateRange(lo, hi);
        const std::vector<Point2D>& full = curve.evaluate();
        bool moved = false;
        for (size_t i = 0; i < full.size(); ++i) {
            EXPECT_EQ(local[i].x, full[i].x) << i;
            EXPECT_EQ(local[i].y, full[i].y) << i;
            // moved ensures that the shift changed at least one point, so the equality is not
            // trivial.
            moved = moved || local[i].x != before[i].x;
        }
        EXPECT_TRUE(moved);
    }
}

TEST_F(Spline2DTest, RangeNeedsAnEarlierEvaluateAndIgnoresAnEmptyRange)
{
    Spline2D curve(u, X, Y, W, s, T);
    // An empty range before any evaluate() does nothing, while a non-empty one throws
    // out_of_range.
    EXPECT_NO_THROW(curve.evaluateRange(5, 4));
    EXPECT_THROW(curve.evaluateRange(0, 3), std::out_of_range);
    curve.evaluate();
    curve.getSplineX().getCoefficients()[4] += 10.0;
    const std::vector<Point2D> before = curve.getPoints();
    // After a coefficient change, an empty range leaves the cached points as they were.
    const std::vector<Point2D>& after = curve.evaluateRange(20, 19);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i].x, before[i].x) << i;
    // Index 73 is past the last of the 73 points.
    EXPECT_THROW(curve.evaluateRange(70, 73), std::out_of_range);
}

TEST_F(Spline2DTest, RejectsArraysOfUnequalSize)
{
    std::vector<double> shortY(Y.begin(), Y.end() - 1);
    std::vector<double> shortW(W.begin(), W.end() - 1);
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { Spline2D(u, X, shortY, W, s, T); }),
              "Arrays for spline must have equal size");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { Spline2D(u, X, Y, shortW, s, T); }),
              "Arrays for spline must have equal size");
}

TEST_F(Spline2DTest, WithoutInteriorKnotsTheCurveIsAStraightLine)
{
    const double huge = 1.0e9;
    // A huge s leaves both fits without interior knots. The merged knots are just the two ends,
    // and the curve drops to degree 1.
    Spline2D curve(u, X, Y, W, huge, T);
    EXPECT_EQ(curve.getMergedKnots(), (std::vector<double>{u.front(), u.back()}));
    EXPECT_EQ(curve.getSplineX().getDegree(), 1);
    EXPECT_EQ(curve.getSplineX().getKnots(),
              (std::vector<double>{u.front(), u.front(), u.back(), u.back()}));

    // The line through the cubic least-squares polynomials' end values.
    std::vector<double> ends[2];
    for (int axis = 0; axis < 2; ++axis) {
        CurveFitter fitter(3);
        std::vector<double> w = W;
        // -2 is the least-squares polynomial result, and its end values define the expected line.
        ASSERT_EQ(fitter.fitSmooth(u, axis == 0 ? X : Y, w, huge), -2);
        fitter.getSpline()->evaluate({u.front(), u.back()}, ends[axis]);
    }
    const std::vector<Point2D>& points = curve.evaluate();
    for (size_t i = 0; i < T.size(); ++i) {
        // f runs from 0 at the first fix to 1 at the last. Points outside the fits go below 0 or
        // above 1, so the line is extended there too.
        const double f = (T[i] - u.front()) / (u.back() - u.front());
        EXPECT_NEAR(points[i].x, ends[0][0] + f * (ends[0][1] - ends[0][0]), 1e-9) << i;
        EXPECT_NEAR(points[i].y, ends[1][0] + f * (ends[1][1] - ends[1][0]), 1e-9) << i;
    }
}

TEST(Spline2DFailureTest, OneInteriorKnotInAllLeavesTooFewPointsForACubic)
{
    // x is a straight line (no knot), y a kink that one knot at 10 smooths enough.
    std::vector<double> u, x, y;
    for (int i = 0; i <= 20; ++i) {
        u.push_back(i);
        x.push_back(2.0 * i + 1.0);
        y.push_back(3.0 * std::abs(i - 10.0));
    }
    const std::vector<double> w(u.size(), 1.0);
    // With one merged interior knot, construction fails with the same text Spline1D gives for a
    // single point.
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { Spline2D(u, x, y, w, 50.0, u); }),
              "m <= k=");
}

TEST(Spline2DFailureTest, PositiveFitCodeBecomesDomainErrorWithItsMessage)
{
    const std::vector<double> u{0, 1, 2, 3, 4};
    const std::vector<double> x{0.0, 2.0, -1.0, 3.0, 0.5};
    const std::vector<double> w(5, 1.0);
    StderrCapture capture;
    // Five points with s = 1e-8 end in result code 3, which becomes a domain_error carrying that
    // code's text; stderr is captured during the fit.
    EXPECT_EQ(messageOf<std::domain_error>([&] { Spline2D(u, x, u, w, 1.0e-8, u); }),
              kMaxitMessage);
}
}
