/*
 * Checks three routes to the same smoothing spline against recorded reference cases:
 * Fitpack::curfit, its port curfitPort, and CurveFitter with the SplineRep it hands out. Each
 * golden case from loadGolden runs through all three, and expectMatchesGolden compares ier, fp,
 * exact knots and coefficients, then evaluates the result with splev at the reference points. The
 * cases in kReachesKnotLimit differ: there the port must throw and the fitter must print its
 * fallback line. A table of broken inputs expects ier 10 from both routines, and further tests pin
 * CurveFitter's argument errors, weight filling, spline lifetime and interpolation.
 */
#include "Outbound/Smooth/Fitpack/Fitpack.h"
#include "Outbound/Smooth/Splines/CurfitPort.h"
#include "Outbound/Smooth/Splines/CurveFitter.h"

#include "SplineGolden.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Smooth::Splines::CurveFitter;
using SplineGolden::CurfitCall;
using SplineGolden::GoldenCase;
using SplineGolden::loadGolden;

namespace
{
// Cases whose knot search reaches m + k + 1 knots: the published routine restarts with
// interpolation knots there, the port throws and the fitter falls back.
const std::set<std::string> kReachesKnotLimit = {"cubic_knots_to_limit", "linear_maxit",
                                                 "cubic_maxit"};

// The references come from the same algorithm in double precision; they agree to the last
// bit on this machine, the tolerance only leaves room for another compiler's rounding.
constexpr double kRelTol = 1e-10;

// The allowed error is kRelTol relative to the expected value, but never less than kRelTol
// absolute. An expected 250 allows 2.5e-8, and an expected 0.01 allows 1e-10. The size ASSERT
// returns only from this helper, so the caller's later checks still run.
void expectClose(const std::vector<double>& actual, const std::vector<double>& expected,
                 const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kRelTol * std::max(1.0, std::abs(expected[i])))
            << what << "[" << i << "]";
}


// The whole stderr text accepted for a case in kReachesKnotLimit; every other case must print
// nothing.
const std::string kFallbackLine = "Improved CURFIT failed - fallback to org method\n";

class CurfitGoldenTest : public ::testing::TestWithParam<GoldenCase>
{
protected:
    // Compares one routine's outputs with the case's reference, then evaluates those knots and
    // coefficients with splev at the reference points xs. This way, arrays that match must also
    // give the same curve.
    void expectMatchesGolden(int ier, double fp, const std::vector<double>& t,
                             const std::vector<double>& c)
    {
        const GoldenCase& g = GetParam();
        EXPECT_EQ(ier, g.ier);
        EXPECT_NEAR(fp, g.fp, kRelTol * std::max(1.0, g.fp));
        // Knots are chosen among the data points, never computed: they must agree exactly.
        EXPECT_EQ(t, g.t);
        expectClose(c, g.c, "c");
        // splev reads n knots and n - k - 1 coefficients, so it runs only when both arrays have
        // the reference sizes; a size mismatch is already reported above.
        if (t.size() != g.t.size() || c.size() != g.c.size())
            return;
        std::vector<double> ys(g.xs.size());
        const int n = static_cast<int>(t.size());
        const int m = static_cast<int>(g.xs.size());
        // Starts at -1, so a splev that does not set it fails the check.
        int splevIer = -1;
        Fitpack::splev(t.data(), n, c.data(), g.k, g.xs.data(), ys.data(), m, splevIer);
        EXPECT_EQ(splevIer, 0);
        expectClose(ys, g.ys, "splev");
    }
};

TEST_P(CurfitGoldenTest, PublishedCurfitMatchesReference)
{
    const GoldenCase& g = GetParam();
    CurfitCall call(g);
    Fitpack::curfit(g.iopt, call.m, g.x.data(), g.y.data(), g.w.data(), g.x.front(), g.x.back(),
                    g.k, g.s, call.nest, call.n, call.t.data(), call.c.data(), call.fp,
                    call.wrk.data(), static_cast<int>(call.wrk.size()), call.iwrk.data(),
                    call.ier);
    expectMatchesGolden(call.ier, call.fp, call.knots(), call.coefficients());
}

TEST_P(CurfitGoldenTest, PortMatchesReferenceOrThrowsAtTheKnotLimit)
{
    const GoldenCase& g = GetParam();
    CurfitCall call(g);
    auto run = [&] {
        Smooth::Splines::curfitPort(g.iopt, call.m, g.x.data(), g.y.data(), g.w.data(),
                                    g.x.front(), g.x.back(), g.k, g.s, call.nest, call.n,
                                    call.t.data(), call.c.data(), call.fp, call.wrk.data(),
                                    static_cast<int>(call.wrk.size()), call.iwrk.data(),
                                    call.ier);
    };
    // For these cases, returning without a throw fails the test; the throw is caught and its
    // message checked.
    if (kReachesKnotLimit.count(g.name)) {
        try {
            run();
            FAIL() << "the port must give up at m + k + 1 knots";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "go to 10");
        }
        return;
    }
    run();
    expectMatchesGolden(call.ier, call.fp, call.knots(), call.coefficients());
}

TEST_P(CurfitGoldenTest, FitterMatchesReferenceAndFallsBackOnlyAtTheKnotLimit)
{
    const GoldenCase& g = GetParam();
    CurveFitter fitter(g.k);
    // Copies of the case's weights and initial knots go to fit, which may write into them
    // (fitSmooth fills empty weights, as a later test shows), so the shared case stays unchanged.
    std::vector<double> w = g.w;
    std::vector<double> knots = g.tin;
    int ier = 0;
    std::string console;
    {
        // The enclosing braces end the capture before any check, so console holds only what fit
        // printed.
        StderrCapture capture;
        ier = fitter.fit(knots, g.x, g.y, w, g.s);
        console = capture.text();
    }
    EXPECT_EQ(console, kReachesKnotLimit.count(g.name) ? kFallbackLine : std::string());
    EXPECT_EQ(fitter.getKnotCount(), static_cast<int>(g.t.size()));
    const std::unique_ptr<Smooth::Splines::SplineRep> spline = fitter.getSpline();
    EXPECT_EQ(spline->getDegree(), g.k);
    expectMatchesGolden(ier, fitter.getFp(), spline->getKnots(), spline->getCoefficients());

    std::vector<double> ys;
    spline->evaluate(g.xs, ys);
    expectClose(ys, g.ys, "SplineRep::evaluate");
}

// Each case's name becomes its test name, so golden names must be distinct valid gtest names.
INSTANTIATE_TEST_SUITE_P(Golden, CurfitGoldenTest, ::testing::ValuesIn(loadGolden()),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                             return param.param.name;
                         });

// A valid smoothing call; each row below breaks one published input condition.
struct CurfitArgs
{
    int iopt = 0;
    int k = 3;
    std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<double> y{0, 1, 0, 2, 1, 3, 2, 4, 3, 5};
    std::vector<double> w = std::vector<double>(10, 1.0);
    double xb = 0.0;
    double xe = 9.0;
    double s = 4.0;
    // m + k + 1 = 10 + 3 + 1 = 14; the interpolation row lowers it to 13 to break exactly that
    // bound.
    int nest = 14;
    // Subtracted only from the declared work length; the buffer itself keeps its full size.
    int lwrkShort = 0;
    int n = 0;
    std::vector<double> t = std::vector<double>(14, 0.0);
};

struct InputCase
{
    const char* name;
    void (*change)(CurfitArgs&);
    // 10 for every broken condition, 0 for the two valid calls.
    int ier;
};

// n = 10 for a cubic leaves 10 - 2 * 4 = 2 interior knots, written as t[4] = 3 and t[5] = 6. The
// end entries stay zero, and the valid row still expects ier 0.
void givenKnots(CurfitArgs& a)
{
    a.iopt = -1;
    a.n = 10;
    a.t[4] = 3.0;
    a.t[5] = 6.0;
}

const InputCase kInputCases[] = {
    {"valid smoothing call", [](CurfitArgs&) {}, 0},
    {"valid given knots", givenKnots, 0},
    {"degree 0", [](CurfitArgs& a) { a.k = 0; }, 10},
    {"degree 6", [](CurfitArgs& a) { a.k = 6; }, 10},
    {"iopt 2", [](CurfitArgs& a) { a.iopt = 2; }, 10},
    {"iopt -2", [](CurfitArgs& a) { a.iopt = -2; }, 10},
    {"m < k + 1", [](CurfitArgs& a) { a.x.resize(3); a.xe = 2.0; }, 10},
    {"nest < 2k + 2", [](CurfitArgs& a) { a.nest = 7; }, 10},
    {"lwrk one short", [](CurfitArgs& a) { a.lwrkShort = 1; }, 10},
    {"xb above x[0]", [](CurfitArgs& a) { a.xb = 0.5; }, 10},
    {"xe below x[m-1]", [](CurfitArgs& a) { a.xe = 8.5; }, 10},
    {"first weight 0", [](CurfitArgs& a) { a.w[0] = 0.0; }, 10},
    {"later weight negative", [](CurfitArgs& a) { a.w[6] = -1.0; }, 10},
    {"repeated abscissa", [](CurfitArgs& a) { a.x[5] = 4.0; }, 10},
    {"s negative", [](CurfitArgs& a) { a.s = -0.5; }, 10},
    {"interpolation without room", [](CurfitArgs& a) { a.s = 0.0; a.nest = 13; }, 10},
    {"given knots: n below 2k + 2", [](CurfitArgs& a) { givenKnots(a); a.n = 7; }, 10},
    {"given knots: n above nest", [](CurfitArgs& a) { givenKnots(a); a.n = 15; }, 10},
    {"given knots: out of order",
     [](CurfitArgs& a) { givenKnots(a); a.t[4] = 6.0; a.t[5] = 3.0; }, 10},
    {"given knots: no data point under a B-spline",
     [](CurfitArgs& a) {
         // Five interior knots 4.1 to 4.9 give n = 8 + 5 = 13, and the data are whole numbers, so
         // no data point lies between 4.1 and 4.9.
         givenKnots(a);
         a.n = 13;
         for (int i = 0; i < 5; ++i)
             a.t[4 + i] = 4.1 + 0.2 * i; // one B-spline lives inside (4.1, 4.9)
     },
     10},
};

// Every row runs through both routines on a fresh CurfitArgs, so each row breaks only the
// condition its change sets.
TEST(CurfitInputTest, EachBrokenConditionGivesTen)
{
    for (const InputCase& row : kInputCases) {
        for (bool port : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (port ? " (port)" : " (published)"));
            CurfitArgs a;
            row.change(a);
            const int m = static_cast<int>(a.x.size());
            // Buffers and lwrk are sized as for k = 1 at least, so the degree 0 row meets the
            // degree check rather than a zero-based size.
            const int kk = std::max(a.k, 1);
            std::vector<double> c(a.nest + 1, 0.0);
            std::vector<double> wrk((3 * kk + 7) * (a.nest + 1) + (kk + 1) * m, 0.0);
            std::vector<int> iwrk(a.nest + 1, 0);
            // For the valid call: (3 + 1) * 10 + 14 * (7 + 9) = 40 + 224 = 264. lwrkShort makes it
            // 263, while wrk holds (9 + 7) * 15 + 40 = 280.
            const int lwrk = (kk + 1) * m + a.nest * (7 + 3 * kk) - a.lwrkShort;
            double fp = 0.0;
            // Starts at -99, so a call that leaves ier unset fails against both 0 and 10.
            int ier = -99;
            if (port)
                Smooth::Splines::curfitPort(a.iopt, m, a.x.data(), a.y.data(), a.w.data(), a.xb,
                                            a.xe, a.k, a.s, a.nest, a.n, a.t.data(), c.data(),
                                            fp, wrk.data(), lwrk, iwrk.data(), ier);
            else
                Fitpack::curfit(a.iopt, m, a.x.data(), a.y.data(), a.w.data(), a.xb, a.xe, a.k,
                                a.s, a.nest, a.n, a.t.data(), c.data(), fp, wrk.data(), lwrk,
                                iwrk.data(), ier);
            EXPECT_EQ(ier, row.ier);
        }
    }
}

// Each row breaks one argument of fitSmooth and expects an invalid_argument with exactly the given
// text. The third and fourth rows both have m equal to k: 3 and 3, then 1 and 1.
TEST(SplineFitterTest, RejectsBadArgumentsWithExactTexts)
{
    const std::vector<double> x{0, 1, 2, 3, 4};
    const std::vector<double> y{1, 2, 0, 2, 1};
    struct Row
    {
        int k;
        std::vector<double> y;
        std::vector<double> w;
        double s;
        size_t points;
        const char* text;
    };
    const Row rows[] = {
        {3, {1, 2, 0, 2}, {}, 1.0, 5, "Lengths of x, y, w must be equal"},
        {3, y, {1, 1, 1}, 1.0, 5, "Lengths of x, y, w must be equal"},
        {3, {1, 2, 0}, {}, 1.0, 3, "m <= k="},
        {1, {1}, {}, 0.0, 1, "m <= k="},
        {3, y, {}, -0.1, 5, "s must be >= 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CurveFitter fitter(row.k);
        const std::vector<double> xs(x.begin(), x.begin() + row.points);
        std::vector<double> w = row.w;
        try {
            fitter.fitSmooth(xs, row.y, w, row.s);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    // The constructor itself must reject degrees 0 and 6, before any fit is attempted.
    for (int k : {0, 6}) {
        try {
            CurveFitter fitter(k);
            ADD_FAILURE() << "k=" << k << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "k outside supported range 1<=k<=5");
        }
    }
}

// The empty weight vector is filled with one entry of 1.0 per point, here six, in the caller's own
// vector; s = 0 returns -1.
TEST(SplineFitterTest, EmptyWeightsBecomeOnesInTheCallersVector)
{
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    const std::vector<double> y{1, 3, 2, 5, 4, 6};
    std::vector<double> w;
    CurveFitter fitter(1);
    EXPECT_EQ(fitter.fitSmooth(x, y, w, 0.0), -1);
    EXPECT_EQ(w, std::vector<double>(6, 1.0));
}

// The first spline's knots and coefficients are copied out before a second fit on other data.
// Finding them unchanged afterwards shows the handed-out spline does not share the fitter's
// arrays. The second fit, four cubic points, has 4 + 3 + 1 = 8 knots.
TEST(SplineFitterTest, HandedOutSplinesSurviveTheNextFit)
{
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6};
    CurveFitter fitter(3);
    EXPECT_EQ(fitter.fitUnitWeights(x, {0, 1, 4, 9, 16, 25, 36}, 0.0), -1);
    const auto first = fitter.getSpline();
    const std::vector<double> knots = first->getKnots();
    const std::vector<double> coefficients = first->getCoefficients();
    EXPECT_EQ(fitter.fitUnitWeights({0, 2, 4, 6}, {5, 4, 3, 2}, 0.0), -1);
    EXPECT_EQ(first->getKnots(), knots);
    EXPECT_EQ(first->getCoefficients(), coefficients);
    EXPECT_EQ(fitter.getSpline()->getKnots().size(), 8u);
}

TEST(SplineFitterTest, InterpolationWithAllKnotsStaysOnThePort)
{
    // s = 0 places m + k + 1 knots from the start, without the knot search that the port
    // refuses to finish.
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y{2, -1, 3, 0, 4, -2, 1, 5};
    CurveFitter fitter(3);
    StderrCapture capture;
    EXPECT_EQ(fitter.fitUnitWeights(x, y, 0.0), -1);
    EXPECT_EQ(capture.text(), "");
    // 8 + 3 + 1 = 12 knots; the empty stderr above shows there was no fallback.
    EXPECT_EQ(fitter.getKnotCount(), 12);
    std::vector<double> values;
    fitter.getSpline()->evaluate(x, values);
    // An interpolating spline must give back y at each data x, within expectClose's tolerance.
    expectClose(values, y, "interpolated");
}
}
