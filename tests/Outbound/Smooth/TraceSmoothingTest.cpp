/*
 * Tests the trace smoothing pipeline on synthetic data. The helpers draw a known path in local
 * metres, turn it into noisy geographic fixes through one fixed reference converter, and measure
 * how far raw fixes and smoothed positions lie from that path. The tests cover SimpleSmoother with
 * and without snake, the shape and rounding of its output, and failure on too few fixes or a NaN
 * fix followed by the DummySmoother fallback. They also cover the Trace bounding box, TracePoint
 * copy ownership, and CoordConverterApprox scaling and round trips. A gap is a default TracePoint
 * with no sample, so every helper checks getSample for null.
 */
#include "Outbound/Smooth/CoordConverterApprox.h"
#include "Outbound/Smooth/CoordConverterApproxFactory.h"
#include "Outbound/Smooth/DummySmoother.h"
#include "Outbound/Smooth/SimpleSmoother.h"
#include "Outbound/Smooth/SmoothParameters.h"
#include "Outbound/Smooth/Splines/CurveFitter.h"
#include "Outbound/Smooth/Splines/SplineCreationException.h"
#include "Outbound/Smooth/Trace.h"
#include "Outbound/Smooth/TraceProcessingResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using Smooth::CoordConverterApprox;
using Smooth::Structures::TraceProcessingResult;

namespace
{
// Origin of the reference converter; noisyTrace and distanceToPath both use it, so generated and
// measured positions share one local frame.
const double ORIGIN_LATITUDE = 47.3769;
const double ORIGIN_LONGITUDE = 8.5417;

struct LocalXY
{
    double x;
    double y;
};

// The true track in metres east and north at second t.
using Path = std::function<LocalXY(double)>;

// Constant velocity of 3 m/s east and 1.5 m/s north: at t = 10 the point is (30, 15).
Path straightLine()
{
    return [](double t) { return LocalXY{3.0 * t, 1.5 * t}; };
}

Path circleArc()
{
    // 4 m/s around a 60 m circle: a bend the splines must follow, not cut.
    return [](double t) {
        // Angle in radians: 4 m/s over a 60 m radius gives 1/15 rad/s, so t = 15 gives 1 rad and a
        // full turn takes about 94 s, less than a 150-point trace.
        const double angle = 4.0 / 60.0 * t;
        return LocalXY{60.0 * std::cos(angle), 60.0 * std::sin(angle)};
    };
}

// Both offsets are zero, so the origin maps to local (0, 0); the round-trip test shows how
// non-zero offsets shift it.
CoordConverterApprox referenceConverter() { return CoordConverterApprox(ORIGIN_LATITUDE, ORIGIN_LONGITUDE, 0.0, 0.0); }

// Heading and speed are zero; only the position, elevation and horizontal error vary between
// callers.
Smooth::TraceSample makeSample(double latitude, double longitude, double elevation = 0.0,
                               double horizontalError = 5.0)
{
    return Smooth::TraceSample(Smooth::TraceSample::KIND_GPS, Position(latitude, longitude, elevation, 0.0), 0.0, 0.0,
                               horizontalError, 3.0, 0, 0);
}

// A trace that follows the path with seeded white noise of sigma metres per coordinate. As from a
// receiver, the reported error is well above the second-to-second jitter, and the Doppler
// velocity is the path's tangent with a little noise.
Smooth::Trace noisyTrace(const Path& path, int count, double sigma, double reportedError, unsigned seed,
                         const std::set<int>& gaps = {})
{
    // toGeo takes north before east, which is why here.y is passed first below.
    const CoordConverterApprox converter = referenceConverter();
    // A fixed seed makes the noise, and with it every threshold in the tests, repeat from run to
    // run.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    // Velocity noise has a fixed sigma of 0.2 m/s, independent of the position sigma.
    std::normal_distribution<double> dopplerNoise(0.0, 0.2);

    Smooth::Trace trace;
    trace.setStartTime(0);
    trace.setInterval(1000);
    for (int i = 0; i < count; ++i)
    {
        // A gap still adds a point, so trace index i stays equal to path time i in seconds at the
        // 1000 ms interval.
        if (gaps.count(i))
        {
            trace.addPoint(Smooth::TracePoint());
            continue;
        }
        const LocalXY here = path(i);
        const LocalXY ahead = path(i + 0.001);
        const LocalXY behind = path(i - 0.001);
        // Central difference over ±0.001 s: for the straight line this gives exactly (3, 1.5)
        // before noise, and heading and speed are then taken from it.
        const double vx = (ahead.x - behind.x) / 0.002 + dopplerNoise(random);
        const double vy = (ahead.y - behind.y) / 0.002 + dopplerNoise(random);
        double latitude = 0.0;
        double longitude = 0.0;
        // Noise is drawn separately for north and east, so each coordinate carries its own sigma.
        converter.toGeo(here.y + noise(random), here.x + noise(random), latitude, longitude);
        trace.addPoint(Smooth::TracePoint(Smooth::TraceSample(Smooth::TraceSample::KIND_GPS,
                                                              Position(latitude, longitude, 0.0, 0.0),
                                                              std::atan2(vy, vx), std::hypot(vx, vy), reportedError, 3.0, 0, 0)));
    }
    return trace;
}

// Compares a fix with the path at second index, relying on noisyTrace having sampled path(i) for
// point i.
double distanceToPath(const Path& path, int index, double latitude, double longitude)
{
    const CoordConverterApprox::LocalPoint local = referenceConverter().toLocal(latitude, longitude);
    const LocalXY truth = path(index);
    return std::hypot(local.x - truth.x, local.y - truth.y);
}

struct Errors
{
    double raw = 0.0;
    double smoothedAtFixes = 0.0;
    double smoothedAtGaps = 0.0;
};

// Averages distance to the path over fixes, for both raw and smoothed positions, and over gaps,
// for smoothed positions only. at() throws if the result holds fewer positions than the trace has
// points.
Errors meanErrors(const Path& path, const Smooth::Trace& trace, const TraceProcessingResult& result)
{
    Errors errors;
    int fixes = 0;
    int gaps = 0;
    for (std::size_t i = 0; i < trace.size(); ++i)
    {
        const Position& smoothed = result.getPositions().at(i);
        const double smoothedError =
            distanceToPath(path, static_cast<int>(i), smoothed.getLatitude(), smoothed.getLongitude());
        const Smooth::TraceSample* sample = trace.getPoints()[i].getSample();
        if (!sample)
        {
            errors.smoothedAtGaps += smoothedError;
            ++gaps;
            continue;
        }
        errors.raw += distanceToPath(path, static_cast<int>(i), sample->getPosition().getLatitude(),
                                     sample->getPosition().getLongitude());
        errors.smoothedAtFixes += smoothedError;
        ++fixes;
    }
    errors.raw /= fixes;
    errors.smoothedAtFixes /= fixes;
    // Without gaps, smoothedAtGaps stays 0.
    if (gaps > 0)
        errors.smoothedAtGaps /= gaps;
    return errors;
}

// How the activity model runs the spline smoother for modes 1 and 2.
TraceProcessingResult smoothTrace(const Smooth::Trace& trace, bool snake, double speedLimit = 30.0)
{
    Smooth::SmoothParameters parameters(false);
    parameters.setSpeedLimit(speedLimit);
    // The factory sizes the converter to this trace's bounding box, as the box test below shows.
    Smooth::SimpleSmoother smoother(parameters, Smooth::CoordConverterApproxFactory().create(trace));
    smoother.setSnakeEnabled(snake);
    // The constructor values do not survive smoothing: the rounding test reads back the trace's
    // start time and interval.
    TraceProcessingResult result(0, 0);
    smoother.smooth(trace, result);
    return result;
}

// Inclusive on both ends: gapRange(50, 57) yields 8 indices.
std::set<int> gapRange(int first, int last)
{
    std::set<int> gaps;
    for (int i = first; i <= last; ++i)
        gaps.insert(i);
    return gaps;
}
} // namespace

TEST(TraceSmoothing, SmoothedTraceIsCloserToTheTruePathThanTheFixes)
{
    struct Case
    {
        const char* name;
        Path path;
        std::set<int> gaps;
    };
    const std::vector<Case> cases = {
        {"straight line", straightLine(), {}},
        {"circle arc", circleArc(), {}},
        {"straight line with a gap", straightLine(), gapRange(50, 57)},
        {"circle arc with a gap", circleArc(), gapRange(30, 35)},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 150 fixes at 1 s, sigma 2 m per axis, reported error 16 m, and the same seed for every
        // case.
        const Smooth::Trace trace = noisyTrace(c.path, 150, 2.0, 16.0, 1234u, c.gaps);

        // The smoothing value is small against the weighted residuals, so the splines alone
        // take off only part of the jitter.
        const TraceProcessingResult splinesOnly = smoothTrace(trace, false);
        ASSERT_EQ(splinesOnly.getPositions().size(), trace.size());
        const Errors splineErrors = meanErrors(c.path, trace, splinesOnly);
        // Splines alone only have to beat the raw mean error.
        EXPECT_LT(splineErrors.smoothedAtFixes, splineErrors.raw);

        const TraceProcessingResult withSnake = smoothTrace(trace, true);
        ASSERT_EQ(withSnake.getPositions().size(), trace.size());
        const Errors snakeErrors = meanErrors(c.path, trace, withSnake);
        // With snake, the error at fixes must fall under 60% of raw; with sigma 2 per axis the raw
        // mean is near 2.5 m, so the bar is about 1.5 m.
        EXPECT_LT(snakeErrors.smoothedAtFixes, 0.6 * snakeErrors.raw);
        if (!c.gaps.empty())
        {
            // Positions filled in at gaps, where there is no fix, must still beat the mean raw
            // error of the fixes.
            EXPECT_LT(snakeErrors.smoothedAtGaps, snakeErrors.raw);
        }
    }
}

// Each second moves 0.00003° north and 0.00002° east, i.e. 30 and 20 micro-degrees, with elevation
// 100.123, 102.123 and so on.
TEST(TraceSmoothing, OutputHasOnePositionPerPointWithRoundedValues)
{
    // Elevations rise 2 m per second; the fixes at 3 and 4 are missing.
    const std::set<int> gaps = {3, 4};
    Smooth::Trace trace;
    trace.setStartTime(7000);
    trace.setInterval(1000);
    for (int i = 0; i < 10; ++i)
    {
        if (gaps.count(i))
            trace.addPoint(Smooth::TracePoint());
        else
            trace.addPoint(Smooth::TracePoint(
                makeSample(ORIGIN_LATITUDE + 0.00003 * i, ORIGIN_LONGITUDE + 0.00002 * i, 100.0 + 2.0 * i + 0.123)));
    }

    // Both modes must produce the same output shape and rounding.
    for (const bool snake : {false, true})
    {
        SCOPED_TRACE(snake ? "mode 2" : "mode 1");
        const TraceProcessingResult result = smoothTrace(trace, snake);
        ASSERT_EQ(result.getPositions().size(), 10u);
        EXPECT_EQ(result.getStartTime(), 7000);
        EXPECT_EQ(result.getInterval(), 1000);
        for (std::size_t i = 0; i < 10; ++i)
        {
            const Position& position = result.getPositions()[i];
            SCOPED_TRACE("point " + std::to_string(i));
            // Weight is 1.0 at every index, including gaps 3 and 4.
            EXPECT_EQ(position.getWeight(), 1.0);
            const double microDegreesLatitude = position.getLatitude() * 1e6;
            const double microDegreesLongitude = position.getLongitude() * 1e6;
            // Coordinates must sit within 1e-6 of a whole micro-degree, i.e. be rounded to 1e-6
            // degrees.
            EXPECT_NEAR(microDegreesLatitude, std::round(microDegreesLatitude), 1e-6);
            EXPECT_NEAR(microDegreesLongitude, std::round(microDegreesLongitude), 1e-6);
            // The polyline through the fixes, rounded half up to centimetres: gaps too.
            EXPECT_NEAR(position.getElevation(), 100.0 + 2.0 * i + 0.12, 1e-9);
        }
    }
}

TEST(TraceSmoothing, TooFewFixesFailWithoutTouchingTheResultAndFallBackToPassThrough)
{
    struct Case
    {
        const char* name;
        std::vector<bool> fixes;
    };
    const std::vector<Case> cases = {
        // The degree-1 elevation fit needs two fixes.
        {"four points, one fix", {false, true, false, false}},
        // The cubic track fit needs four.
        {"three fixes", {true, true, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Smooth::Trace trace;
        for (std::size_t i = 0; i < c.fixes.size(); ++i)
        {
            if (c.fixes[i])
                trace.addPoint(Smooth::TracePoint(makeSample(ORIGIN_LATITUDE + 0.0001 * i, ORIGIN_LONGITUDE, 400.0)));
            else
                trace.addPoint(Smooth::TracePoint());
        }
        // Neither start time nor interval is set on this trace.
        Smooth::SimpleSmoother smoother(Smooth::SmoothParameters(false),
                                        Smooth::CoordConverterApproxFactory().create(trace));
        TraceProcessingResult result(0, 0);
        try
        {
            // smooth must throw SplineCreationException with "m <= k=" in its message; reaching
            // the next line means it did not throw.
            smoother.smooth(trace, result);
            ADD_FAILURE() << "no exception";
        }
        catch (const Smooth::Splines::SplineCreationException& error)
        {
            EXPECT_NE(std::string(error.what()).find("m <= k="), std::string::npos) << error.what();
        }
        // A failed smooth must leave the result empty, so the fallback starts from a clean state.
        EXPECT_TRUE(result.getPositions().empty());

        // What the activity model does next: the same result through the pass-through smoother.
        Smooth::DummySmoother().smooth(trace, result);
        ASSERT_EQ(result.getPositions().size(), c.fixes.size());
        for (std::size_t i = 0; i < c.fixes.size(); ++i)
        {
            const Position& position = result.getPositions()[i];
            // Gaps come out as zero latitude and elevation, while fixes pass through unchanged.
            EXPECT_EQ(position.getLatitude(), c.fixes[i] ? ORIGIN_LATITUDE + 0.0001 * i : 0.0);
            EXPECT_EQ(position.getElevation(), c.fixes[i] ? 400.0 : 0.0);
        }
    }
}

// A fix whose latitude is NaN makes the north fit's system NaN: its knot search finds no interval
// to split and its smoothing iterations run out. The fit still ends with code 3 and the trace is
// left to the pass-through smoother, however long the trace.
TEST(TraceSmoothing, ATraceWhoseFitRunsIntoNaNFailsWithCodeThreeAndStaysUnsmoothed)
{
    // Every point of this trace has a sample, so the dereference below is valid for all 3000
    // indices.
    const Smooth::Trace clean = noisyTrace(circleArc(), 3000, 2.0, 5.0, 17);
    Smooth::Trace trace;
    for (std::size_t i = 0; i < clean.size(); ++i)
    {
        const Smooth::TraceSample& sample = *clean.getPoints()[i].getSample();
        const Position& position = sample.getPosition();
        // Only index 1500 gets a NaN latitude; longitude, heading and speed are kept, and the
        // error becomes 5.
        const double latitude = i == 1500 ? std::nan("") : position.getLatitude();
        trace.addPoint(Smooth::TracePoint(Smooth::TraceSample(Smooth::TraceSample::KIND_GPS,
                                                              Position(latitude, position.getLongitude(), 0.0, 0.0),
                                                              sample.getHeading(), sample.getSpeed(), 5.0, 3.0, 0, 0)));
    }
    Smooth::SmoothParameters parameters(false);
    Smooth::SimpleSmoother smoother(parameters, Smooth::CoordConverterApproxFactory().create(trace));
    // fitData exposes the U, Y and W arrays, so the fitter can be run directly outside smooth.
    Smooth::SimpleSmoother::FitData data = smoother.fitData(trace);
    // Smoothing value: the parameters' factor scaled by the 3000 points.
    const double s = parameters.getSmoothingFactor() * static_cast<double>(trace.size());
    Smooth::Splines::CurveFitter fitter(3);
    // The direct fit must end with code 3, a NaN residual and a knot count still at 8.
    EXPECT_EQ(fitter.fitSmooth(data.U, data.Y, data.W, s), 3);
    EXPECT_TRUE(std::isnan(fitter.getFp()));
    EXPECT_EQ(fitter.getKnotCount(), 8) << "the knot search adds no knot to a NaN fit";

    for (bool snake : {false, true})
    {
        SCOPED_TRACE(snake ? "mode 2" : "mode 1");
        // The same smoother object is reused; only the snake flag changes between runs.
        smoother.setSnakeEnabled(snake);
        TraceProcessingResult result(0, 0);
        try
        {
            smoother.smooth(trace, result);
            ADD_FAILURE() << "no exception";
        }
        catch (const Smooth::Splines::SplineCreationException& error)
        {
            // The exception text must equal the fitter's message for code 3, tying the failure to
            // the fit itself.
            EXPECT_EQ(std::string(error.what()), Smooth::Splines::curfitMessage(3));
        }
        EXPECT_TRUE(result.getPositions().empty());
    }
}

TEST(TraceSmoothing, DummySmootherPassesFixesThroughAndZeroesGaps)
{
    Smooth::Trace trace;
    trace.setStartTime(3000);
    trace.setInterval(1000);
    trace.addPoint(Smooth::TracePoint(makeSample(47.1234567, 8.7654321, 412.345)));
    trace.addPoint(Smooth::TracePoint());
    trace.addPoint(Smooth::TracePoint(makeSample(-33.5, 151.25)));

    TraceProcessingResult result(0, 0);
    // The pass-through copies each fix's position unchanged and marks gaps.
    Smooth::DummySmoother().smooth(trace, result);

    ASSERT_EQ(result.getPositions().size(), 3u);
    const Position& first = result.getPositions()[0];
    EXPECT_EQ(first.getLatitude(), 47.1234567);
    EXPECT_EQ(first.getLongitude(), 8.7654321);
    EXPECT_EQ(first.getElevation(), 412.345);
    EXPECT_EQ(first.getWeight(), 1.0);
    const Position& gap = result.getPositions()[1];
    // A gap comes out invalid with weight 0, unlike the spline output, which gives weight 1
    // everywhere.
    EXPECT_FALSE(gap.isValid());
    EXPECT_EQ(gap.getWeight(), 0.0);
    EXPECT_EQ(result.getPositions()[2].getLatitude(), -33.5);
    // The string holds the point count, then the start time 3000 shown as 3, then the interval in
    // parentheses.
    EXPECT_EQ(result.toString(), "TraceProcessingResult: 3 points, 3 (1000)");
}

// The box uses fixes only: the empty point at index 1 does not pull the minimum to zero.
TEST(TraceSmoothing, TraceBoxIgnoresGapsAndCentresTheConverter)
{
    Smooth::Trace trace;
    trace.addPoint(Smooth::TracePoint(makeSample(47.0, 8.4)));
    trace.addPoint(Smooth::TracePoint());
    trace.addPoint(Smooth::TracePoint(makeSample(47.2, 8.0)));
    trace.addPoint(Smooth::TracePoint(makeSample(47.1, 8.2)));

    EXPECT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace.getMinLatitude(), 47.0);
    EXPECT_EQ(trace.getMaxLatitude(), 47.2);
    EXPECT_EQ(trace.getMinLongitude(), 8.0);
    EXPECT_EQ(trace.getMaxLongitude(), 8.4);

    const CoordConverterApprox converter = Smooth::CoordConverterApproxFactory().create(trace);
    // The box centre (47.1, 8.2) must map to local (0, 0), so the factory centres the converter on
    // it.
    const CoordConverterApprox::LocalPoint centre = converter.toLocal(47.1, 8.2);
    EXPECT_NEAR(centre.x, 0.0, 1e-6);
    EXPECT_NEAR(centre.y, 0.0, 1e-6);
}

// Copy construction and assignment must each give a separate sample with the same content;
// assigning an empty point clears the sample.
TEST(TraceSmoothing, TracePointCopiesOwnTheirSample)
{
    Smooth::TracePoint original(makeSample(47.0, 8.0));
    Smooth::TracePoint copy(original);
    ASSERT_NE(copy.getSample(), nullptr);
    EXPECT_NE(copy.getSample(), original.getSample());
    EXPECT_EQ(copy.getSample()->getPosition().getLatitude(), 47.0);

    Smooth::TracePoint assigned;
    assigned = original;
    EXPECT_NE(assigned.getSample(), original.getSample());
    assigned = Smooth::TracePoint();
    EXPECT_EQ(assigned.getSample(), nullptr);
}

TEST(TraceSmoothingConverter, MetresPerDegreeFollowTheEllipsoid)
{
    struct Case
    {
        double latitude;
        double metresPerDegreeLatitude;
        double metresPerDegreeLongitude;
    };
    // Meridian and parallel arc lengths of one degree on WGS84.
    const Case cases[] = {
        {0.0, 110574.3, 111319.5},
        {45.0, 111131.8, 78846.8},
        {60.0, 111412.3, 55800.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.latitude);
        const CoordConverterApprox converter(c.latitude, 0.0, 0.0, 0.0);
        // From (lat, 0), one degree north gives y as the meridian arc and one degree east gives x
        // as the parallel arc, each within 0.1 m.
        const CoordConverterApprox::LocalPoint oneDegreeNorthEast = converter.toLocal(c.latitude + 1.0, 1.0);
        EXPECT_NEAR(oneDegreeNorthEast.x, c.metresPerDegreeLongitude, 0.1);
        EXPECT_NEAR(oneDegreeNorthEast.y, c.metresPerDegreeLatitude, 0.1);
    }
}

TEST(TraceSmoothingConverter, RoundTripsAroundAnOffsetOrigin)
{
    // The third and fourth arguments offset north and east: the origin lands at x = -250, y =
    // 1000.
    const CoordConverterApprox converter(-33.86, 151.21, 1000.0, -250.0);
    const CoordConverterApprox::LocalPoint origin = converter.toLocal(-33.86, 151.21);
    EXPECT_NEAR(origin.x, -250.0, 1e-9);
    EXPECT_NEAR(origin.y, 1000.0, 1e-9);

    // The origin itself, a point with seven decimals and a point about half a degree away.
    const double points[][2] = {{-33.86, 151.21}, {-33.9012345, 151.1987654}, {-33.5, 151.7}};
    for (const auto& point : points)
    {
        const CoordConverterApprox::LocalPoint local = converter.toLocal(point[0], point[1]);
        double latitude = 0.0;
        double longitude = 0.0;
        converter.toGeo(local.y, local.x, latitude, longitude);
        // Going to local and back must reproduce each point to 1e-11 degrees.
        EXPECT_NEAR(latitude, point[0], 1e-11);
        EXPECT_NEAR(longitude, point[1], 1e-11);

        // toGeoPoint must match toGeo exactly and report elevation 0.
        const CoordConverterApprox::GeoPoint geo = converter.toGeoPoint(local.y, local.x);
        EXPECT_EQ(geo.latitude, latitude);
        EXPECT_EQ(geo.longitude, longitude);
        EXPECT_EQ(geo.elevation, 0.0);
    }
}
