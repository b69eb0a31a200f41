// The smoothing and the file writers give the same bits as the reference in
// data/smoothing_identity.txt, which the code recorded before its fits, snake and writers were
// made fast: every curfit output (knots, coefficients, fp, work arrays), the snake's curve, every
// smoothed position and the six export files of the test activities.
//
// QSD_RECORD_IDENTITY=<file> appends the values to that file instead of comparing them:
//     QSD_RECORD_IDENTITY=/tmp/identity.txt OutboundTests --gtest_filter='*Identity*'
#include "SplineGolden.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Files/ExportRequestCSV.h"
#include "Outbound/Files/ExportRequestKML.h"
#include "Outbound/Files/ExportRequestPWX.h"
#include "Outbound/Files/ExportRequestTCX.h"
#include "Outbound/Files/FITCreator.h"
#include "Outbound/Files/GPXCreator.h"
#include "Outbound/Smooth/CoordConverterApproxFactory.h"
#include "Outbound/Smooth/Fitpack/Fitpack.h"
#include "Outbound/Smooth/SimpleSmoother.h"
#include "Outbound/Smooth/SmoothParameters.h"
#include "Outbound/Smooth/Splines/CurfitPort.h"
#include "Outbound/Smooth/Splines/CurveFitter.h"
#include "Outbound/Smooth/Splines/Spline1D.h"
#include "Outbound/Smooth/Splines/Spline2D.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "Tether/FitnessDeviceInfo.h"
#include "TarrowCore/PreferenceData.h"
#include "support/StderrCapture.h"
#include "support/activity/ActivityScenario.h"
#include "support/activity/BenchActivities.h"
#include "support/activity/ParsedActivity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using SplineGolden::CurfitCall;
using SplineGolden::GoldenCase;

// --- Recording and comparing ----------------------------------------------------------------

const char* recordPath()
{
    // An unset or empty QSD_RECORD_IDENTITY means compare; any other value names the file to
    // append to.
    const char* path = std::getenv("QSD_RECORD_IDENTITY");
    return path && *path ? path : nullptr;
}

const std::map<std::string, std::string>& reference()
{
    // Read once on first use and kept for the run. Each line splits at its first blank into key
    // and value, so values may hold blanks. Lines without a blank are skipped, and a later line
    // with the same key replaces an earlier one, so a file recorded twice by appending compares
    // against its last recording.
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> read;
        // A missing file leaves the map empty, and every check then fails with no reference.
        std::ifstream file(std::string(QSD_TEST_DATA_DIR) + "/smoothing_identity.txt");
        std::string line;
        while (std::getline(file, line)) {
            const std::size_t blank = line.find(' ');
            if (blank != std::string::npos)
                read[line.substr(0, blank)] = line.substr(blank + 1);
        }
        return read;
    }();
    return values;
}

// Compares one value with the reference, or records it.
void check(const std::string& key, const std::string& value)
{
    if (const char* path = recordPath()) {
        // Record mode reopens the file for each value and appends without comparing, so a
        // recording run passes whatever the code computes.
        std::ofstream(path, std::ios::app) << key << ' ' << value << '\n';
        return;
    }
    const auto it = reference().find(key);
    // The ASSERT ends only this check, so one missing key does not hide the other checks of the
    // same test.
    ASSERT_NE(it, reference().end()) << "no reference for " << key;
    EXPECT_EQ(it->second, value) << key;
}

// Gives the value's 64-bit pattern as sixteen lower-case hex digits, so 0.0 and -0.0, or two
// values one unit apart in the last place, give different text; 1.0 gives 3ff0000000000000.
std::string bits(double value)
{
    // A failed fit leaves NaN behind; which NaN is not part of the result.
    if (std::isnan(value))
        return "nan";
    std::uint64_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(word));
    return text;
}

// FNV-1a over the bytes, as "count:hash".
class Digest
{
public:
    // One FNV-1a step per byte: xor the byte into the hash, then multiply by the 64-bit FNV prime.
    // This overload does not count, so a digest of raw bytes alone reports a count of 0.
    void add(const void* data, std::size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            mHash = (mHash ^ bytes[i]) * 1099511628211ull;
    }
    void add(double value)
    {
        // Every NaN becomes the one quiet NaN before hashing, so NaNs with different sign or
        // payload bits hash the same, matching bits().
        if (std::isnan(value))
            value = std::numeric_limits<double>::quiet_NaN();
        add(&value, sizeof value);
        ++mCount;
    }
    void add(int value)
    {
        add(&value, sizeof value);
        ++mCount;
    }
    std::string text() const
    {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(mHash));
        return std::to_string(mCount) + ':' + hash;
    }

private:
    // The 64-bit FNV-1a offset basis, the hash before any byte.
    std::uint64_t mHash = 14695981039346656037ull;
    std::size_t mCount = 0;
};

// Feeds the values in order through the matching add overload, so each double or int counts as one
// value.
template <typename T>
std::string digest(const T* values, std::size_t count)
{
    Digest d;
    for (std::size_t i = 0; i < count; ++i)
        d.add(values[i]);
    return d.text();
}

template <typename T>
std::string digest(const std::vector<T>& values)
{
    return digest(values.data(), values.size());
}

// --- Curfit, its port and the fitter on one data set ------------------------------------------

struct FitCase
{
    std::string name;
    int k;
    double s;
    int iopt;
    std::vector<double> x, y, w, tin, xs;
};

// ier, n and fp are always included. For any ier but 10, digests of knots, coefficients and both
// work arrays follow, so the port must also match the published routine's scratch contents.
std::string rawOutputs(const CurfitCall& call)
{
    std::string text = "ier " + std::to_string(call.ier) + " n " + std::to_string(call.n) + " fp "
                       + bits(call.fp);
    if (call.ier == 10)
        return text;
    return text + " t " + digest(call.t) + " c " + digest(call.c) + " wrk " + digest(call.wrk)
           + " iwrk " + digest(call.iwrk);
}

// Runs the published routine, its port and CurveFitter on the same data, each with its own call
// state or copies, and checks each result under fit/<name>/. When the published routine accepted
// the input, its spline is also evaluated with splev at xs.
void checkFit(const FitCase& fit)
{
    const int m = static_cast<int>(fit.x.size());
    const std::string key = "fit/" + fit.name + '/';

    CurfitCall published(m, fit.k, fit.iopt, fit.tin);
    Fitpack::curfit(fit.iopt, m, fit.x.data(), fit.y.data(), fit.w.data(), fit.x.front(),
                    fit.x.back(), fit.k, fit.s, published.nest, published.n, published.t.data(),
                    published.c.data(), published.fp, published.wrk.data(),
                    static_cast<int>(published.wrk.size()), published.iwrk.data(), published.ier);
    check(key + "published", rawOutputs(published));
    if (published.ier != 10) {
        std::vector<double> ys(fit.xs.size());
        int ier = -1;
        Fitpack::splev(published.t.data(), published.n, published.c.data(), fit.k, fit.xs.data(),
                       ys.data(), static_cast<int>(ys.size()), ier);
        check(key + "splev", std::to_string(ier) + ' ' + digest(ys));
    }

    CurfitCall port(m, fit.k, fit.iopt, fit.tin);
    // A port that throws, as at the knot limit, is checked as its message, so that case compares
    // too.
    try {
        Smooth::Splines::curfitPort(fit.iopt, m, fit.x.data(), fit.y.data(), fit.w.data(),
                                    fit.x.front(), fit.x.back(), fit.k, fit.s, port.nest, port.n,
                                    port.t.data(), port.c.data(), port.fp, port.wrk.data(),
                                    static_cast<int>(port.wrk.size()), port.iwrk.data(), port.ier);
        check(key + "port", rawOutputs(port));
    } catch (const std::exception& e) {
        check(key + "port", std::string("throws ") + e.what());
    }

    Smooth::Splines::CurveFitter fitter(fit.k);
    std::vector<double> knots = fit.tin;
    std::vector<double> w = fit.w;
    StderrCapture console;
    const int ier = fitter.fit(knots, fit.x, fit.y, w, fit.s);
    // Any stderr text at all counts as the fitter's fallback.
    const bool fellBack = !console.text().empty();
    const std::unique_ptr<Smooth::Splines::SplineRep> spline = fitter.getSpline();
    check(key + "fitter", "ier " + std::to_string(ier) + " fallback " + std::to_string(fellBack) + " fp "
                              + bits(fitter.getFp()) + " t " + digest(spline->getKnots()) + " c "
                              + digest(spline->getCoefficients()));
}

std::vector<FitCase> fitCases()
{
    std::vector<FitCase> cases;
    for (const GoldenCase& g : SplineGolden::loadGolden())
        cases.push_back({g.name, g.k, g.s, g.iopt, g.x, g.y, g.w, g.tin, g.xs});

    // Tracks as the smoother fits them: nearly interpolating, with holes, weights from the
    // reported error, a second of noise at a time.
    const auto track = [](const std::string& name, int points, int k, double sFactor, unsigned seed) {
        // A fixed seed per track, so every run draws the same data. x is the second i, y is a sine
        // plus a slope plus noise, and w is the inverse of an error between 2 and 12. s is sFactor
        // times points, so the first track gets 0.002 * 2000 = 4.
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, 3.0);
        std::uniform_real_distribution<double> error(2.0, 12.0);
        FitCase fit{name, k, 0.0, 0, {}, {}, {}, {}, {}};
        for (int i = 0; i < points; ++i) {
            // i % 157 runs from 151 to 156 for six seconds in each 157, for example i = 151 to 156
            // and 308 to 313.
            if (i % 157 > 150)
                continue;  // a gap of six seconds
            fit.x.push_back(i);
            fit.y.push_back(400.0 * std::sin(i / 300.0) + 2.5 * i + noise(random));
            fit.w.push_back(1.0 / error(random));
        }
        fit.s = sFactor * points;
        // Evaluation points every seven seconds, a quarter past whole seconds, starting at -1.75,
        // before the first data point.
        for (int i = -2; i < points + 2; i += 7)
            fit.xs.push_back(i + 0.25);
        return fit;
    };
    cases.push_back(track("track_cubic_2000", 2000, 3, 0.002, 11));
    cases.push_back(track("track_cubic_smoother_1500", 1500, 3, 2.0, 12));
    cases.push_back(track("track_linear_800", 800, 1, 0.002, 13));
    cases.push_back(track("track_quintic_700", 700, 5, 0.05, 14));

    // Given knots with runs of empty intervals between them, so that one data point's rows of
    // the observation matrix overlap the next one's, or not at all, and points on knots, where
    // a B-spline value is zero.
    FitCase gaps{"given_knots_across_gaps", 3, 0.0, -1, {}, {}, {}, {}, {}};
    // Of every twelve intervals, those with phase 3, 6 and 7, and 9 to 11 stay empty. A cubic
    // B-spline spans four intervals, so even beside the three-interval run each one still covers
    // data. Intervals 54 to 59 all keep their data.
    const int intervals = 60;
    for (int i = 0; i < intervals; ++i) {
        const int phase = i % 12;
        if ((phase == 3 || phase == 6 || phase == 7 || phase >= 9) && i < intervals - 6)
            continue; // runs of one, two and three empty intervals; the last knots need data
        // Three points per interval: one on knot i, where some B-splines are zero, and two inside
        // it.
        for (const double at : {0.0, 0.5, 0.8}) {
            const double xi = i + at;
            gaps.x.push_back(xi);
            gaps.y.push_back(std::sin(xi / 4.0) + 0.1 * std::cos(7.0 * xi));
            gaps.w.push_back(1.0 + 0.01 * i);
        }
    }
    // The last point moves from 59.8 to 60, so the data end on the last knot; checkFit takes the
    // first and last x as the fit interval.
    gaps.x.back() = intervals;
    // Three knots at 0 plus i = 0 below make four, and likewise at 60. That gives 3 + 61 + 3 = 67
    // knots, 59 of them interior, for the cubic.
    for (int i = 0; i < 3; ++i)
        gaps.tin.push_back(0.0);
    for (int i = 0; i <= intervals; ++i)
        gaps.tin.push_back(i);
    for (int i = 0; i < 3; ++i)
        gaps.tin.push_back(intervals);
    // Evaluation every 0.75 from -0.5 to 60.25, starting before the data.
    for (double at = -0.5; at < intervals + 1.0; at += 0.75)
        gaps.xs.push_back(at);
    cases.push_back(gaps);

    // Data a fit cannot take: NaN runs through every iteration, and it must still fail with the
    // same result code and the same knots.
    FitCase nan = track("track_nan_600", 600, 3, 0.002, 15);
    nan.name = "nan_in_data";
    nan.y[300] = std::numeric_limits<double>::quiet_NaN();
    cases.push_back(nan);
    FitCase infinite = track("track_inf_600", 600, 3, 0.002, 16);
    infinite.name = "infinity_in_data";
    infinite.y[100] = std::numeric_limits<double>::infinity();
    cases.push_back(infinite);
    FitCase huge = track("track_huge_400", 400, 3, 0.002, 17);
    huge.name = "overflowing_data";
    // Scaling by 1e306 pushes any y above about 179.77 past the largest double, where it turns
    // infinite, while smaller y stay finite.
    for (double& y : huge.y)
        y *= 1e306;
    cases.push_back(huge);
    return cases;
}

class SplineIdentityTest : public ::testing::TestWithParam<FitCase>
{
};

// gtest prints a parameter through PrintTo, so messages show the case name rather than the raw
// struct.
void PrintTo(const FitCase& fit, std::ostream* out) { *out << fit.name; }

TEST_P(SplineIdentityTest, CurfitPortAndFitterGiveTheRecordedBits)
{
    checkFit(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fits, SplineIdentityTest, ::testing::ValuesIn(fitCases()),
                         [](const ::testing::TestParamInfo<FitCase>& param) { return param.param.name; });

// --- Smoothing of whole activities -------------------------------------------------------------

struct ActivityCase
{
    const char* name;
    // A generator rather than bytes, so an activity is built only when its test runs.
    std::function<std::vector<unsigned char>()> bytes;
};

void PrintTo(const ActivityCase& activity, std::ostream* out) { *out << activity.name; }

// One scenario with two sports, laps, a pause and a stretch with gpsFix off, built along a
// four-point path.
std::vector<unsigned char> runWithLapPauseAndLoss()
{
    using namespace ActivityTest;
    ActivityScenario run;
    Effort lost;
    lost.gpsFix = false;
    Effort bike;
    bike.speed = 8.0;
    bike.cadence = 90;
    run.path({{52.5, 13.4}, {52.503, 13.4}, {52.503, 13.405}, {52.5, 13.41}})
        .start(RUNNING)
        .move(200)
        .lap()
        .move(150)
        .pause(40)
        .move(3)
        .move(25, lost)
        .move(180)
        .start(CYCLING)
        .move(300, bike)
        .lap()
        .end();
    return run.bytes();
}

// All five go through the smoothing checks; the export checks below take only the first two.
const ActivityCase activities[] = {
    {"runLapPauseLoss", runWithLapPauseAndLoss},
    {"ride1h", [] { return BenchActivities::cyclingFile(1); }},
    {"ride1hContinuous", [] { return BenchActivities::cyclingFile(1, BenchActivities::Gps::Continuous); }},
    {"ride10h", [] { return BenchActivities::cyclingFile(10); }},
    {"ride10hContinuous", [] { return BenchActivities::cyclingFile(10, BenchActivities::Gps::Continuous); }},
};

// The fits the smoother makes of one trace, made again here to see every output.
void checkTraceFits(const std::string& key, const Smooth::Trace& trace, double speedLimit)
{
    // Rebuilds the smoother's fits of one trace: x and y with CurveFitter, the track as a
    // Spline2D, the snake on a second Spline2D, and the elevation with s = 0. s is the smoothing
    // factor times the trace's point count. Each result is checked under its own key, and a throw
    // is checked as its message.
    Smooth::SmoothParameters parameters(false);
    parameters.setSpeedLimit(speedLimit);
    const Smooth::SimpleSmoother smoother(parameters, Smooth::CoordConverterApproxFactory().create(trace));
    Smooth::SimpleSmoother::FitData data = smoother.fitData(trace);
    const double s = parameters.getSmoothingFactor() * static_cast<double>(trace.size());

    // One fitter serves both coordinates; each spline is taken out before the next fit.
    Smooth::Splines::CurveFitter fitter(3);
    for (const auto& coordinate : {std::make_pair("x", &data.X), std::make_pair("y", &data.Y)}) {
        try {
            StderrCapture console;
            const int ier = fitter.fitSmooth(data.U, *coordinate.second, data.W, s);
            const bool fellBack = !console.text().empty();
            const std::unique_ptr<Smooth::Splines::SplineRep> spline = fitter.getSpline();
            check(key + "/fit" + coordinate.first,
                  "ier " + std::to_string(ier) + " fallback " + std::to_string(fellBack) + " fp "
                      + bits(fitter.getFp()) + " t " + digest(spline->getKnots()) + " c "
                      + digest(spline->getCoefficients()));
        } catch (const std::exception& e) {
            check(key + "/fit" + coordinate.first, std::string("throws ") + e.what());
        }
    }
    // T is the point index, 0 to size - 1, given to both Spline2D constructions.
    std::vector<double> T(trace.size());
    for (std::size_t i = 0; i < T.size(); ++i)
        T[i] = static_cast<double>(i);
    try {
        const Smooth::Splines::Spline2D track(data.U, data.X, data.Y, data.W, s, T);
        check(key + "/track", "t " + digest(track.getSplineX().getKnots()) + " cx "
                                  + digest(track.getSplineX().getCoefficients()) + " cy "
                                  + digest(track.getSplineY().getCoefficients()));
    } catch (const std::exception& e) {
        check(key + "/track", std::string("throws ") + e.what());
    }
    // The snake's own outputs: the positions of mode 2 are rounded to whole micro-degrees.
    try {
        // A fresh Spline2D from the same data goes to runSnake, so /track above keeps the plain
        // fit.
        Smooth::Splines::Spline2D track(data.U, data.X, data.Y, data.W, s, T);
        Smooth::SimpleSmoother::runSnake(trace, data, speedLimit, track);
        Digest points;
        for (const Smooth::Splines::Point2D& point : track.evaluate()) {
            points.add(point.x);
            points.add(point.y);
        }
        check(key + "/snake", "cx " + digest(track.getSplineX().getCoefficients()) + " cy "
                                  + digest(track.getSplineY().getCoefficients()) + " points " + points.text());
    } catch (const std::exception& e) {
        check(key + "/snake", std::string("throws ") + e.what());
    }
    try {
        const Smooth::Splines::Spline1D elevation(data.U, data.Z, data.W, 0.0);
        check(key + "/elevation", "t " + digest(elevation.getSpline().getKnots()) + " c "
                                      + digest(elevation.getSpline().getCoefficients()));
    } catch (const std::exception& e) {
        check(key + "/elevation", std::string("throws ") + e.what());
    }
}

void checkPositions(const std::string& key, const Workout::WorkoutInfo& activity)
{
    // One digest per result of every segment, over latitude, longitude, elevation and weight of
    // each position, in order.
    for (int segment = 0; segment < activity.getSportCount(); ++segment) {
        const Workout::SportSegment& part = activity.getSegment(segment);
        for (std::size_t k = 0; k < part.results.size(); ++k) {
            Digest d;
            for (const Position& position : part.results[k].getPositions()) {
                d.add(position.getLatitude());
                d.add(position.getLongitude());
                d.add(position.getElevation());
                d.add(position.getWeight());
            }
            check(key + "/s" + std::to_string(segment) + "/t" + std::to_string(k) + "/positions", d.text());
        }
    }
}

class SmoothingIdentityTest : public ::testing::TestWithParam<ActivityCase>
{
};

TEST_P(SmoothingIdentityTest, FitsAndPositionsAreTheRecordedBits)
{
    // Both modes parse the same bytes; positions are checked in both, trace fits only in mode 1.
    const std::vector<unsigned char> bytes = GetParam().bytes();
    const std::string name = GetParam().name;
    ActivityTest::ParsedActivity parsed;
    for (int mode : {1, 2}) {
        const Workout::WorkoutInfo& activity = parsed.parse(bytes, mode);
        checkPositions(name + "/mode" + std::to_string(mode), activity);
        if (mode != 1)
            continue;
        for (int segment = 0; segment < activity.getSportCount(); ++segment) {
            const Workout::SportSegment& part = activity.getSegment(segment);
            // The speed limit for this segment's sport, as the smoother would use it.
            const double limit = activity.getSmoothingOptions().getSpeedLimit(part.sport);
            for (std::size_t k = 0; k < part.traces.size(); ++k) {
                // Traces of fewer than four points are skipped: a cubic fit needs m > k = 3, and
                // fitSmooth rejects m <= k.
                if (part.traces[k].size() >= 4)
                    checkTraceFits(name + "/s" + std::to_string(segment) + "/t" + std::to_string(k),
                                   part.traces[k], limit);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Activities, SmoothingIdentityTest, ::testing::ValuesIn(activities),
                         [](const ::testing::TestParamInfo<ActivityCase>& param) { return param.param.name; });

// --- The six export files ----------------------------------------------------------------------

// The UTC seconds of the FIT epoch, 1989-12-31 00:00:00.
constexpr std::int64_t FIT_EPOCH = 631065600;

// The FIT file id holds its creation time: zeroed here, with the file's CRC that covers it, once
// it is found between the times taken before and after writing.
QByteArray withoutCreationTime(QByteArray fit, std::int64_t before, std::int64_t after)
{
    int found = 0;
    // Scans every 4-byte window short of the two-byte CRC for a value inside the write's time
    // range, counted from the FIT epoch. With before = after = T, the only accepted value is T -
    // 631065600. Exactly one match must be found and zeroed.
    for (int i = 0; i + 4 <= fit.size() - 2; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, fit.constData() + i, sizeof value);
        if (value >= before - FIT_EPOCH && value <= after - FIT_EPOCH) {
            std::memset(fit.data() + i, 0, sizeof value);
            ++found;
        }
    }
    EXPECT_EQ(found, 1) << "the creation time is not where a FIT file id keeps it";
    // Dropping the trailing CRC, which covers the creation time, keeps the digest independent of
    // when the file was written.
    fit.chop(2);
    return fit;
}

class ExportIdentityTest : public ::testing::TestWithParam<ActivityCase>
{
};

// Through the requests where the file's content does not depend on its path; the GPX and FIT
// writers straight to a fixed path: GPX names its metadata after the path and the requests write
// to a temporary name first.
TEST_P(ExportIdentityTest, TheSixFilesAreTheRecordedBytes)
{
    // The four requests write under this temporary home; the home path is reset before GPX and FIT
    // write to fixed paths inside it.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ExportHelper::setHomePath(home.path());
    PreferenceData preferences;
    preferences.watchName = QStringLiteral("Identity");
    const FitnessDeviceInfo device(L"IDENTITY0001");

    ActivityTest::ParsedActivity parsed;
    const Workout::WorkoutInfo& activity = parsed.parse(GetParam().bytes(), 2);
    ExportRequestCSV(preferences, activity, nullptr, nullptr).doExport();
    ExportRequestKML(preferences, activity, nullptr, nullptr).doExport();
    ExportRequestPWX(preferences, activity, nullptr, nullptr).doExport();
    ExportRequestTCX(preferences, activity, nullptr, nullptr).doExport();
    ExportHelper::setHomePath(QString());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("fixed")));
    const std::string fixed = QFile::encodeName(home.filePath(QStringLiteral("fixed/activity."))).toStdString();
    ASSERT_TRUE(GPXCreator(true).create(fixed + "gpx", activity));
    // The time bracket encloses only the FIT write, the one file that carries a creation time.
    const std::int64_t before = std::time(nullptr);
    ASSERT_TRUE(FITCreator(device.getProductId()).create(fixed + "fit", activity));
    const std::int64_t after = std::time(nullptr);

    std::map<std::string, std::string> files;
    // Collects every file under the home, recursively, keyed by suffix. Six files with distinct
    // suffixes give six keys; two files sharing a suffix would collapse into one key and fail the
    // count.
    QDirIterator it(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string suffix = QFileInfo(file).suffix().toStdString();
        QByteArray content = file.readAll();
        if (suffix == "fit")
            content = withoutCreationTime(content, before, after);
        Digest d;
        d.add(content.constData(), static_cast<std::size_t>(content.size()));
        // Size, then digest; the digest's count is 0 because raw bytes are added without counting.
        files[suffix] = std::to_string(content.size()) + ' ' + d.text();
    }
    ASSERT_EQ(files.size(), 6u);
    for (const auto& file : files)
        check(std::string("files/") + GetParam().name + '/' + file.first, file.second);
}

// Only runLapPauseLoss and ride1h are exported.
INSTANTIATE_TEST_SUITE_P(Activities, ExportIdentityTest, ::testing::Values(activities[0], activities[1]),
                         [](const ::testing::TestParamInfo<ActivityCase>& param) { return param.param.name; });
}
