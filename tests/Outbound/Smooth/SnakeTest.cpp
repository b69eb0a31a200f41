/*
 * Tests for the snake smoothing stage: weights built from a trace's fixes, the three energy terms
 * and their weighted combiner, the table of move directions, the optimiser that shifts spline
 * coefficients, and the cached term sums. The helper types build snake points by hand, with null
 * entries as gaps. They also supply energies with a known preference, or a flat value that counts
 * its calls, and fit a wavy test course as a Spline2D. The optimiser tests move coefficients in
 * place. They then compare the spline's cached points with a fresh full evaluation, so every range
 * refresh is checked against evaluate().
 */
#include "Outbound/Smooth/Snakes/EnCombiner.h"
#include "Outbound/Smooth/Snakes/EnDopPred.h"
#include "Outbound/Smooth/Snakes/EnEHPEProb.h"
#include "Outbound/Smooth/Snakes/EnUnphysicaMove.h"
#include "Outbound/Smooth/Snakes/MoveDirections.h"
#include "Outbound/Smooth/Snakes/SnakeOptimizer.h"
#include "Outbound/Smooth/Snakes/SnakePoints.h"
#include "Outbound/Smooth/Snakes/TermCache.h"
#include "Outbound/Smooth/Splines/Spline2D.h"
#include "Outbound/Smooth/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using Smooth::Snakes::Energy;
using Smooth::Snakes::MoveDirections;
using Smooth::Snakes::SnakePoint;
using Smooth::Snakes::SnakePointList;
using Smooth::Splines::Point2D;

namespace
{
// pi / 2, used as the heading that must give a displacement due north in the Doppler test.
const double HALF_PI = 1.5707963267948966;

// Only heading, speed, horizontal error, quality and kind vary. Every other constructor argument
// stays constant, so it cannot affect weights or Doppler.
Smooth::TraceSample makeSample(double heading, double speed, double horizontalError, int quality = 0,
                               std::uint32_t kind = Smooth::TraceSample::KIND_GPS)
{
    return Smooth::TraceSample(kind, Position(47.0, 8.0, 0.0, 0.0), heading, speed, horizontalError, 2.0, 0, quality);
}

// Snake points made by hand at given measured positions; a null entry is a gap.
class HandMadePoints
{
public:
    // The sample is stored first so that the snake point can hold a pointer to it. Heading and
    // speed come from (vx, vy) through atan2 and hypot, so (3, 4) gives speed 5 and heading
    // atan2(4, 3).
    void addPoint(double x, double y, double vx, double vy, double horizontalError, bool qualityWeighted = false,
                  int quality = 0)
    {
        mSamples.push_back(std::make_unique<Smooth::TraceSample>(
            makeSample(std::atan2(vy, vx), std::hypot(vx, vy), horizontalError, quality)));
        mPoints.push_back(std::make_unique<SnakePoint>(mSamples.back().get(), x, y, qualityWeighted));
    }

    // A null entry, the same form SnakePoints::build uses for a trace point that has no counted
    // fix.
    void addGap() { mPoints.push_back(nullptr); }

    const SnakePointList& points() const { return mPoints; }

private:
    // unique_ptr keeps each sample's address fixed while the vector grows, and the snake points
    // rely on that for their sample pointers.
    std::vector<std::unique_ptr<Smooth::TraceSample>> mSamples;
    SnakePointList mPoints;
};

// Prefers whatever lies furthest east: every move east is a strict improvement.
class PullEast : public Energy
{
public:
    // Returns minus the summed x over from..to, so a larger x gives a lower energy and the east
    // move always wins.
    double energy(const SnakePointList&, const std::vector<Point2D>& positions, int from, int to) const override
    {
        double sum = 0.0;
        for (int i = from; i <= to; ++i)
            sum -= positions.at(i).x;
        return sum;
    }
};

// The same value everywhere, counting how often it is asked.
class FlatEnergy : public Energy
{
public:
    double energy(const SnakePointList&, const std::vector<Point2D>&, int, int) const override
    {
        ++calls;
        // A constant value makes every move tie with staying put.
        return 1.0;
    }

    // Mutable so that the const energy call can count itself; the optimiser tests compare the
    // count with coefficients times directions.
    mutable int calls = 0;
};

// A wavy course sampled once per second, enough to give the cubic curve interior knots.
struct Curve
{
    // Samples u = 0..count-1. x rises by 3 per step and y follows a sine of amplitude 20. noise
    // scales normal jitter on both, drawn in a fixed order from a seeded generator, so a given
    // seed always gives the same course.
    explicit Curve(int count, unsigned seed = 7u, double noise = 0.0)
    {
        std::mt19937 random(seed);
        std::normal_distribution<double> jitter(0.0, 1.0);
        for (int i = 0; i < count; ++i)
        {
            u.push_back(i);
            x.push_back(3.0 * i + noise * jitter(random));
            y.push_back(20.0 * std::sin(i / 6.0) + noise * jitter(random));
            w.push_back(1.0);
        }
        // Unit weights and smoothing factor 0.01, evaluated at the same abscissae u, so there is
        // one spline point per sample.
        spline = std::make_unique<Smooth::Splines::Spline2D>(u, x, y, w, 0.01, u);
        // Evaluates once so that the cached points exist; evaluateRange throws before a first
        // evaluate.
        spline->evaluate();
    }

    std::vector<double> u;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> w;
    std::unique_ptr<Smooth::Splines::Spline2D> spline;
};

void expectPointsMatchFreshEvaluation(Smooth::Splines::Spline2D& spline)
{
    // The copy is taken before evaluate() overwrites the cache, so any point left stale by a range
    // update shows up as a difference larger than 1e-9.
    const std::vector<Point2D> refreshed = spline.getPoints();
    const std::vector<Point2D>& fresh = spline.evaluate();
    ASSERT_EQ(refreshed.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
    {
        EXPECT_NEAR(refreshed[i].x, fresh[i].x, 1e-9) << "point " << i;
        EXPECT_NEAR(refreshed[i].y, fresh[i].y, 1e-9) << "point " << i;
    }
}
} // namespace

TEST(SnakePoints, WeightsComeFromErrorOrFromQuality)
{
    struct Case
    {
        double horizontalError;
        int quality;
        bool qualityWeighted;
        double weight;
        double g;
    };
    // Error-based weights are 1.5 up to 1 m, 0.5 at 3 m and 0.2 at 7.5 m and 30 m. With quality
    // weighting, quality 50 gives 1.0 and quality 0 gives 0.0. g ignores the weighting and is 0.75
    // + 0.25 * sqrt(error), with the error clamped to at least 1.
    const Case cases[] = {
        {0.5, 0, false, 1.5, 1.0},  // errors below 1 m count as 1 m
        {1.0, 0, false, 1.5, 1.0},
        {3.0, 0, false, 0.5, 0.75 + 0.25 * std::sqrt(3.0)},
        {7.5, 0, false, 0.2, 0.75 + 0.25 * std::sqrt(7.5)},
        {30.0, 0, false, 0.2, 0.75 + 0.25 * std::sqrt(30.0)},
        {3.0, 50, true, 1.0, 0.75 + 0.25 * std::sqrt(3.0)},
        {3.0, 0, true, 0.0, 0.75 + 0.25 * std::sqrt(3.0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "error " << c.horizontalError << ", quality " << c.quality
                                        << (c.qualityWeighted ? ", quality-weighted" : ""));
        const Smooth::TraceSample sample = makeSample(0.0, 1.0, c.horizontalError, c.quality);
        const SnakePoint point(&sample, 0.0, 0.0, c.qualityWeighted);
        EXPECT_DOUBLE_EQ(point.getWeight(), c.weight);
        // B and C follow from the weight as w² / 8 and w² / 32; w = 1.5 gives 0.28125 and
        // 0.0703125.
        EXPECT_DOUBLE_EQ(point.getB(), c.weight * c.weight / 8.0);
        EXPECT_DOUBLE_EQ(point.getC(), c.weight * c.weight / 32.0);
        EXPECT_DOUBLE_EQ(point.getG(), c.g);
    }
}

TEST(SnakePoints, DopplerDisplacementFollowsHeadingFromEast)
{
    const Smooth::TraceSample north = makeSample(HALF_PI, 2.0, 1.0);
    // Heading pi / 2 with speed 2 must give the displacement (0, 2), while the measured position
    // (5, -7) is kept unchanged beside it.
    const SnakePoint point(&north, 5.0, -7.0, false);
    EXPECT_NEAR(point.getVx(), 0.0, 1e-12);
    EXPECT_NEAR(point.getVy(), 2.0, 1e-12);
    EXPECT_EQ(point.getX(), 5.0);
    EXPECT_EQ(point.getY(), -7.0);
}

TEST(SnakePoints, BuildSkipsGapsAndUncountedKindsAndSwitchesToQualityWeights)
{
    Smooth::Trace trace;
    // Seven trace points. The empty point, the KIND_NONE fix and the KIND_IGNORED fix become null
    // entries. The four GPS fixes become snake points.
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0, 0)));
    trace.addPoint(Smooth::TracePoint());
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 3.0, 10)));
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0, 0, Smooth::TraceSample::KIND_NONE)));
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0, 0)));
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0, 80, Smooth::TraceSample::KIND_IGNORED)));
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0, 25)));
    // One entry per fix, uncounted kinds included.
    const std::vector<double> X = {10.0, 12.0, 13.0, 14.0, 15.0, 16.0};
    const std::vector<double> Y = {-1.0, -2.0, -3.0, -4.0, -5.0, -6.0};
    // U gives each fix's trace index (0, 2 to 6); the empty point at 1 has no entry.
    const std::vector<double> U = {0.0, 2.0, 3.0, 4.0, 5.0, 6.0};

    Smooth::Snakes::SnakePoints snakePoints;
    snakePoints.build(trace, X, Y, U);
    const SnakePointList& points = snakePoints.getPoints();

    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[1], nullptr);
    EXPECT_EQ(points[3], nullptr);
    EXPECT_EQ(points[5], nullptr);
    ASSERT_TRUE(points[0] && points[2] && points[4] && points[6]);
    EXPECT_EQ(points[0]->getWeight(), 1.5);
    // The first fix with quality still takes the error rule; every later fix takes its quality.
    EXPECT_EQ(points[2]->getWeight(), 0.5);
    // Quality 0 under quality weighting gives weight 0, and quality 25 gives 0.5.
    EXPECT_EQ(points[4]->getWeight(), 0.0);
    EXPECT_EQ(points[6]->getWeight(), 0.5);
    // X and Y are indexed by a fix's place among all fixes. Trace point 4 is the fourth fix,
    // counting the KIND_NONE one, so it takes X[3] = 14; trace point 6 takes Y[5] = -6.
    EXPECT_EQ(points[4]->getX(), 14.0);
    EXPECT_EQ(points[6]->getY(), -6.0);
    EXPECT_EQ(points[6]->getSample(), trace.getPoints()[6].getSample());
    // True because at least one fix carries a nonzero quality.
    EXPECT_TRUE(snakePoints.hasQuality());
}

TEST(SnakePoints, BuildRejectsFixIndicesThatDisagreeWithTheTrace)
{
    Smooth::Trace trace;
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0)));
    trace.addPoint(Smooth::TracePoint());
    trace.addPoint(Smooth::TracePoint(makeSample(0.0, 1.0, 1.0)));

    Smooth::Snakes::SnakePoints snakePoints;
    try
    {
        // The second fix is given as index 1, where the trace holds an empty point, while the fix
        // really sits at 2.
        snakePoints.build(trace, {0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0});
        // Reached only if build returns normally.
        ADD_FAILURE() << "no exception";
    }
    catch (const std::range_error& error)
    {
        EXPECT_STREQ(error.what(), "Time desynchronized in internal structures");
    }
}

TEST(SnakeEnergy, DopplerTermPenalisesStepsThatDisagreeWithTheDoppler)
{
    HandMadePoints hand;
    // This point's Doppler of (9, 9) must not count, since no step leads into it.
    hand.addPoint(0.0, 0.0, 9.0, 9.0, 1.0); // first point: no step into it
    hand.addPoint(0.0, 0.0, 0.0, 0.0, 1.0); // w = 1.5; the step (3, 4) misses by 5
    hand.addPoint(0.0, 0.0, 1.0, 0.0, 1.0); // the step (1, 0) matches
    hand.addGap();
    hand.addPoint(0.0, 0.0, 0.0, 0.0, 1.0, true, 0); // zero quality weight: no term at all
    // The gap's position (40, 40) and the zero-weight point's (-60, 0) would be costly if they
    // counted.
    const std::vector<Point2D> positions = {{0, 0}, {3, 4}, {4, 4}, {40, 40}, {-60, 0}};

    // Only point 1 costs anything. With w = 1.5, B = 0.28125, C = 0.0703125 and a squared miss of
    // 25, two saturating parts add to a part proportional to w times the miss of 5.
    const double missByFive = 0.6 * (1.0 - std::exp(-0.28125 * 25.0)) + 0.5 * (1.0 - std::exp(-0.0703125 * 25.0))
                              + 1.34 * 1.5 * 5.0;
    const Smooth::Snakes::EnDopPred term;
    EXPECT_NEAR(term.energy(hand.points(), positions, 0, 4), missByFive, 1e-12);
    // From 2 the range holds only the matching step, the gap and the zero-weight point, so it
    // costs nothing.
    EXPECT_NEAR(term.energy(hand.points(), positions, 2, 4), 0.0, 1e-12);
}

TEST(SnakeEnergy, DistanceTermSaturatesAndGrowsWithTheError)
{
    HandMadePoints hand;
    hand.addPoint(0.0, 0.0, 0.0, 0.0, 4.0); // g = 1.25
    hand.addGap();
    hand.addPoint(10.0, 10.0, 0.0, 0.0, 1.0); // g = 1, on its fix
    // The gap's distant position adds nothing and point 2 lies on its fix, so only point 0 counts.
    const std::vector<Point2D> positions = {{18, 24}, {500, 500}, {10, 10}};

    const Smooth::Snakes::EnEHPEProb term;
    // 30 m off: 30 / (30 + 30) * 1.25.
    EXPECT_NEAR(term.energy(hand.points(), positions, 0, 2), 0.625, 1e-12);
}

TEST(SnakeEnergy, UnphysicalMoveCostsSpeedAboveTheLimitOnly)
{
    struct Case
    {
        double stepLength;
        double excess;
    };
    // Step lengths above, at and below the limit of 30. Only 31 exceeds it, adding 31² - 30² = 61.
    const Case cases[] = {{31.0, 31.0 * 31.0 - 30.0 * 30.0}, {30.0, 0.0}, {5.0, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stepLength);
        // Gaps count here: the middle point has no fix.
        HandMadePoints hand;
        hand.addPoint(0.0, 0.0, 0.0, 0.0, 1.0);
        hand.addGap();
        hand.addPoint(0.0, 0.0, 0.0, 0.0, 1.0);
        const std::vector<Point2D> positions = {{0, 0}, {c.stepLength, 0}, {2 * c.stepLength, 0}};

        // Steady motion: no change of speed or direction, so both of those terms sit at ln 10.
        const double expected = c.excess + 0.011 * std::log(10.0)
                                + 0.001 * std::log(c.stepLength * c.stepLength + 10.0);
        // The range covers all three positions, so both steps, including the one into the gap, are
        // charged.
        EXPECT_NEAR(Smooth::Snakes::EnUnphysicaMove(30.0).energy(hand.points(), positions, 0, 2), expected, 1e-12);
    }
}

TEST(SnakeEnergy, RangesAreClippedAndEmptyRangesCostNothing)
{
    HandMadePoints hand;
    for (int i = 0; i < 5; ++i)
        hand.addPoint(2.0 * i, 0.0, 1.0, 1.0, 2.0);
    const std::vector<Point2D> positions = {{0, 1}, {3, 0}, {4, 3}, {9, 1}, {7, 7}};

    const Smooth::Snakes::EnDopPred doppler;
    const Smooth::Snakes::EnEHPEProb distance;
    const Smooth::Snakes::EnUnphysicaMove unphysical(2.0);
    const Energy* terms[] = {&doppler, &distance, &unphysical};
    for (const Energy* term : terms)
    {
        const double whole = term->energy(hand.points(), positions, 0, 4);
        EXPECT_GT(whole, 0.0);
        // A range beyond both ends gives exactly the whole sum, so from and to are clipped to the
        // list.
        EXPECT_EQ(term->energy(hand.points(), positions, -3, 99), whole);
        // from > to is an empty range and costs 0.
        EXPECT_EQ(term->energy(hand.points(), positions, 3, 2), 0.0);
        // Splitting at 3 must neither drop nor double count any term across the split, the step
        // terms included.
        EXPECT_NEAR(term->energy(hand.points(), positions, 0, 2) + term->energy(hand.points(), positions, 3, 4), whole,
                    1e-12);
    }
}

TEST(SnakeEnergy, CombinerAddsTheWeightedTerms)
{
    HandMadePoints hand;
    for (int i = 0; i < 4; ++i)
        hand.addPoint(2.0 * i, 1.0, 2.0, 0.0, 3.0);
    const std::vector<Point2D> positions = {{0, 0}, {5, 1}, {6, 0}, {14, 2}};

    const double doppler = Smooth::Snakes::EnDopPred().energy(hand.points(), positions, 0, 3);
    const double distance = Smooth::Snakes::EnEHPEProb().energy(hand.points(), positions, 0, 3);
    const double unphysical = Smooth::Snakes::EnUnphysicaMove(4.0).energy(hand.points(), positions, 0, 3);

    // With limit 4 and no added terms, the combiner equals the three terms at weight 1 each, the
    // unphysical one using that limit.
    Smooth::Snakes::EnCombiner combiner(4.0);
    EXPECT_NEAR(combiner.totalEnergy(hand.points(), positions), doppler + distance + unphysical, 1e-12);
    combiner.addEnergy(std::make_unique<Smooth::Snakes::EnEHPEProb>(), 2.0);
    // The added distance term has weight 2, so distance counts three times in all.
    EXPECT_NEAR(combiner.totalEnergy(hand.points(), positions), doppler + 3.0 * distance + unphysical, 1e-12);
}

TEST(SnakeDirections, TableHoldsEightCompassDirectionsAndNoMove)
{
    const std::vector<Smooth::Snakes::Move>& table = MoveDirections::table();
    // Eight unit moves plus the zero move. North is at 0, east at 2, south-west at 5 (diagonals
    // have length 1) and the zero move at 8.
    ASSERT_EQ(table.size(), 9u);
    EXPECT_NEAR(table[0].dx, 0.0, 1e-15);
    EXPECT_NEAR(table[0].dy, 1.0, 1e-15); // north
    EXPECT_NEAR(table[2].dx, 1.0, 1e-15); // east
    EXPECT_NEAR(table[2].dy, 0.0, 1e-15);
    EXPECT_NEAR(table[5].dx, -std::sqrt(0.5), 1e-15); // south-west
    EXPECT_NEAR(table[5].dy, -std::sqrt(0.5), 1e-15);
    EXPECT_EQ(table[8].dx, 0.0);
    EXPECT_EQ(table[8].dy, 0.0);
}

TEST(SnakeDirections, TableIsFilledOnceWhenSeveralExportsStartTogether)
{
    // Each thread builds its first optimiser and reads the table right away.
    const int threadCount = 8;
    std::vector<const std::vector<Smooth::Snakes::Move>*> seen(threadCount, nullptr);
    std::vector<std::vector<Smooth::Snakes::Move>> copies(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
    {
        threads.emplace_back([i, &seen, &copies] {
            Smooth::Snakes::SnakeOptimizer optimizer;
            seen[i] = &MoveDirections::table();
            // The entries are copied inside the thread so that each thread's own read is compared,
            // not the table as it is after the join.
            copies[i] = *seen[i];
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < threadCount; ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        ASSERT_EQ(copies[i].size(), 9u);
        for (std::size_t j = 0; j < 9; ++j)
        {
            EXPECT_EQ(copies[i][j].dx, copies[0][j].dx);
            EXPECT_EQ(copies[i][j].dy, copies[0][j].dy);
        }
    }
}

TEST(SnakeOptimizer, TryMoveTakesTheBestDirectionAndRefreshesItsRange)
{
    Curve curve(40);
    const int j = 4;
    const double cx0 = curve.spline->getSplineX().getCoefficients()[j];
    const double cy0 = curve.spline->getSplineY().getCoefficients()[j];

    Smooth::Snakes::SnakeOptimizer optimizer;
    // No snake points are needed because PullEast ignores them. With step 2.5 the east move, index
    // 2, wins, so coefficient j moves 2.5 in x and not at all in y.
    const int chosen = optimizer.tryMove({}, *curve.spline, PullEast(), 2.5, j, MoveDirections::table());

    EXPECT_EQ(chosen, 2);
    EXPECT_DOUBLE_EQ(curve.spline->getSplineX().getCoefficients()[j], cx0 + 2.5);
    EXPECT_NEAR(curve.spline->getSplineY().getCoefficients()[j], cy0, 1e-12);
    // The move must also have refreshed the cached points it affected.
    expectPointsMatchFreshEvaluation(*curve.spline);
}

TEST(SnakeOptimizer, TryMoveKeepsTheCoefficientsOnATie)
{
    Curve curve(40);
    const std::vector<double> xBefore = curve.spline->getSplineX().getCoefficients();
    const std::vector<double> yBefore = curve.spline->getSplineY().getCoefficients();
    const std::vector<Point2D> pointsBefore = curve.spline->getPoints();

    Smooth::Snakes::SnakeOptimizer optimizer;
    // Every direction, the zero move included, costs the same. The optimiser then returns NO_MOVE
    // and leaves the coefficients and cached points bit for bit unchanged.
    EXPECT_EQ(optimizer.tryMove({}, *curve.spline, FlatEnergy(), 5.0, 3, MoveDirections::table()),
              MoveDirections::NO_MOVE);
    EXPECT_EQ(curve.spline->getSplineX().getCoefficients(), xBefore);
    EXPECT_EQ(curve.spline->getSplineY().getCoefficients(), yBefore);
    for (std::size_t i = 0; i < pointsBefore.size(); ++i)
    {
        EXPECT_EQ(curve.spline->getPoints()[i].x, pointsBefore[i].x);
        EXPECT_EQ(curve.spline->getPoints()[i].y, pointsBefore[i].y);
    }
}

TEST(SnakeOptimizer, SettledCoefficientsWaitForANewStepSize)
{
    Curve curve(40);
    const int coefficients = static_cast<int>(curve.spline->getSplineX().getCoefficients().size());
    const int directions = static_cast<int>(MoveDirections::table().size());
    ASSERT_GT(coefficients, 8);

    Smooth::Snakes::SnakeOptimizer optimizer;
    FlatEnergy flat;
    optimizer.step(true, {}, *curve.spline, flat, 4.0);
    // The first sweep tries every direction once for each coefficient.
    EXPECT_EQ(flat.calls, coefficients * directions);

    flat.calls = 0;
    // With false and the same step size, a coefficient that settled in the last sweep is not tried
    // again.
    optimizer.step(false, {}, *curve.spline, flat, 4.0);
    EXPECT_EQ(flat.calls, 0);

    optimizer.step(true, {}, *curve.spline, flat, 2.0);
    // true with a new step size makes every coefficient a candidate again.
    EXPECT_EQ(flat.calls, coefficients * directions);
}

TEST(SnakeOptimizer, MomentumRepeatsAHelpfulMoveAtMostTwentyOneTimes)
{
    Curve curve(40);
    const std::vector<double> xBefore = curve.spline->getSplineX().getCoefficients();
    const std::vector<double> yBefore = curve.spline->getSplineY().getCoefficients();
    const double h = 0.5;

    Smooth::Snakes::SnakeOptimizer optimizer;
    optimizer.step(true, {}, *curve.spline, PullEast(), h);

    // One move in the sweep, then one per momentum pass.
    const std::vector<double>& xAfter = curve.spline->getSplineX().getCoefficients();
    const std::vector<double>& yAfter = curve.spline->getSplineY().getCoefficients();
    for (std::size_t j = 0; j < xBefore.size(); ++j)
    {
        // Each coefficient ends 22 * h east: the sweep's move plus 21 repeats, the most momentum
        // allows.
        EXPECT_NEAR(xAfter[j] - xBefore[j], 22 * h, 1e-9) << "coefficient " << j;
        EXPECT_NEAR(yAfter[j], yBefore[j], 1e-9) << "coefficient " << j;
    }
    expectPointsMatchFreshEvaluation(*curve.spline);
}

TEST(SnakeOptimizer, PassesLowerTheCombinedEnergyOfANoisyTrace)
{
    // 60 samples with noise of scale 3 and seed 11, so the fitted course is rough.
    Curve curve(60, 11u, 3.0);
    // Fixes on the noisy course with Doppler along the true wave.
    Smooth::Trace trace;
    for (int i = 0; i < 60; ++i)
    {
        const double vx = 3.0;
        const double vy = 20.0 / 6.0 * std::cos(i / 6.0);
        // Heading and speed come from the noise-free wave's derivative (3, 20/6 cos(i/6)), and
        // every fix has error 8.
        trace.addPoint(Smooth::TracePoint(makeSample(std::atan2(vy, vx), std::hypot(vx, vy), 8.0)));
    }
    Smooth::Snakes::SnakePoints snakePoints;
    snakePoints.build(trace, curve.x, curve.y, curve.u);
    const Smooth::Snakes::EnCombiner energy(30.0);

    Smooth::Snakes::SnakeOptimizer optimizer;
    const double start = energy.totalEnergy(snakePoints.getPoints(), curve.spline->evaluate());
    double previous = start;
    // The sequence of step sizes, with a repeat at 4. No pass may raise the energy, and each must
    // leave the cached points fresh.
    for (const double h : {4.0, 4.0, 2.0, 1.0, 0.5})
    {
        SCOPED_TRACE(h);
        optimizer.step(true, snakePoints.getPoints(), *curve.spline, energy, h);
        expectPointsMatchFreshEvaluation(*curve.spline);
        const double current = energy.totalEnergy(snakePoints.getPoints(), curve.spline->getPoints());
        EXPECT_LE(current, previous);
        previous = current;
    }
    // Over all passes the energy must fall by more than a fifth.
    EXPECT_LT(previous, 0.8 * start);
}

// The kept terms give the energies' own sums to the bit, over trial ranges and in total, while
// coefficients move, with gaps (no snake point) in the trace, whether settle takes a kept
// trial's terms or finds that the points moved on since.
TEST(SnakeTermCache, SumsAreTheEnergiesToTheBit)
{
    Curve curve(60, 11u, 3.0);
    Smooth::Trace trace;
    for (int i = 0; i < 60; ++i)
    {
        // Indices with i mod 13 == 7 (7, 20, 33, 46 and 59) are empty points. Their fit values are
        // dropped below, so x, y and u stay one entry per fix.
        if (i % 13 == 7)
            trace.addPoint(Smooth::TracePoint());
        else
            trace.addPoint(Smooth::TracePoint(makeSample(0.3 * i, 3.0 + 0.01 * i, 4.0 + i % 5)));
    }
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> u;
    for (std::size_t k = 0; k < curve.u.size(); ++k)
    {
        if (static_cast<int>(curve.u[k]) % 13 == 7)
            continue;
        x.push_back(curve.x[k]);
        y.push_back(curve.y[k]);
        u.push_back(curve.u[k]);
    }
    Smooth::Snakes::SnakePoints snakePoints;
    snakePoints.build(trace, x, y, u);
    const Smooth::Snakes::SnakePointList& points = snakePoints.getPoints();
    const Smooth::Snakes::EnCombiner energy(3.0);
    const std::unique_ptr<Smooth::Snakes::TermCache> terms = Smooth::Snakes::TermCache::make(energy, points);
    // The cache must exist for this combiner and these points before it is used.
    ASSERT_TRUE(terms);

    Smooth::Splines::Spline2D& spline = *curve.spline;
    // EXPECT_EQ, not a tolerance: the cached total must equal the combiner's sum bit for bit.
    EXPECT_EQ(terms->total(spline.evaluate()), energy.totalEnergy(points, spline.getPoints()));
    std::vector<double>& cx = spline.getSplineX().getCoefficients();
    std::vector<double>& cy = spline.getSplineY().getCoefficients();
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> pick(0, cx.size() - 1);
    std::normal_distribution<double> push(0.0, 2.0);
    for (int move = 0; move < 200; ++move)
    {
        const std::size_t j = pick(random);
        const std::vector<double>& knots = spline.getSplineX().getKnots();
        // Cubic coefficient j acts on the knot span t[j]..t[j+4]. Rounding those knots gives point
        // indices, clipped to 0..59.
        const int lo = std::max(0, static_cast<int>(knots[j] + 0.5));
        const int hi = std::min(59, static_cast<int>(knots[j + 4] + 0.5));
        cx[j] += push(random);
        cy[j] += push(random);
        // Only the affected range is refreshed before its trial sum.
        const std::vector<Point2D>& positions = spline.evaluateRange(lo, hi);
        EXPECT_EQ(terms->trial(positions, lo, hi), energy.energy(points, positions, lo, hi)) << move;
        // Every second trial is kept, every fifth move is shifted again, and every third move is
        // settled. This mixes kept, stale and unkept trials in many orders.
        if (move % 2 == 0)
            terms->keepTrial();
        if (move % 5 == 0)
        {
            // Moved again after the kept trial: settle must not take the kept trial's terms.
            cx[j] += push(random);
            spline.evaluateRange(lo, hi);
        }
        if (move % 3 == 0)
            terms->settle(positions, lo, hi);
        // After every move, settled or not, the total over the current positions must equal the
        // full combined energy.
        EXPECT_EQ(terms->total(positions), energy.totalEnergy(points, positions)) << move;
    }
    EXPECT_EQ(terms->total(spline.evaluate()), energy.totalEnergy(points, spline.getPoints()));
}
