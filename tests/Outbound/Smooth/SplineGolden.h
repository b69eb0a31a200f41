/*
 * Loads reference spline fits from a line-oriented text file into GoldenCase records and sizes the
 * raw argument set for one fit. Each line starts with a key. "case" opens a new record named by
 * the next token, "k" and "ier" lines carry scalars separated by label tokens, and "end" appends
 * the record. Any other key is followed by a counted list of values. CurfitCall derives nest, n
 * and the work-array sizes from the point count, degree and iopt.
 */
#pragma once

// The reference fits of data/spline_golden.txt (written by data/make_spline_golden.py) and the
// raw curfit argument set of one of them.
#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SplineGolden
{
// One reference fit from data/spline_golden.txt (written by data/make_spline_golden.py).
struct GoldenCase
{
    std::string name;
    int k = 0;
    double s = 0.0;
    int iopt = 0;
    std::vector<double> x, y, w, tin;
    int ier = 0;
    double fp = 0.0;
    std::vector<double> t, c, xs, ys;
};

// Lets gtest print a case by its name in parameterised test output.
inline void PrintTo(const GoldenCase& g, std::ostream* os) { *os << g.name; }

inline std::vector<double> readValues(std::istringstream& in)
{
    // A count, then that many values; entries the line does not supply stay 0.0.
    size_t count = 0;
    in >> count;
    std::vector<double> values(count);
    for (double& v : values)
        in >> v;
    return values;
}

inline std::vector<GoldenCase> loadGolden()
{
    std::ifstream file(std::string(QSD_TEST_DATA_DIR) + "/spline_golden.txt");
    if (!file)
        throw std::runtime_error("spline_golden.txt missing");
    std::vector<GoldenCase> cases;
    GoldenCase current;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string key;
        std::string label;
        in >> key;
        if (key == "case") {
            current = GoldenCase();
            in >> current.name;
        } else if (key == "k") {
            in >> current.k >> label >> current.s >> label >> current.iopt;
        } else if (key == "ier") {
            in >> current.ier >> label >> current.fp;
        } else if (key == "end") {
            // A record is kept only when its end line is read; list keys not matched below are
            // read and ignored.
            cases.push_back(current);
        } else {
            std::vector<double> values = readValues(in);
            if (key == "x") current.x = values;
            else if (key == "y") current.y = values;
            else if (key == "w") current.w = values;
            else if (key == "tin") current.tin = values;
            else if (key == "t") current.t = values;
            else if (key == "c") current.c = values;
            else if (key == "xs") current.xs = values;
            else if (key == "ys") current.ys = values;
        }
    }
    return cases;
}

// The raw curfit argument set of one fit (a golden case by default), sized as the fitter sizes
// it; tin holds the given knots of iopt = -1.
struct CurfitCall
{
    explicit CurfitCall(const GoldenCase& g) : CurfitCall(static_cast<int>(g.x.size()), g.k, g.iopt, g.tin) {}
    CurfitCall(int points, int degree, int iopt, const std::vector<double>& tin) : m(points), k(degree)
    {
        // With given knots (iopt < 0), nest and n are the given count. Otherwise nest = max(m + k
        // + 1, 2k + 3), so 10 points of degree 3 give 14, and n starts at 0.
        nest = iopt < 0 ? static_cast<int>(tin.size()) : std::max(m + k + 1, 2 * k + 3);
        n = iopt < 0 ? nest : 0;
        t = iopt < 0 ? tin : std::vector<double>(nest, 0.0);
        c.assign(nest, 0.0);
        // For k = 3, nest = 14 and m = 10 this is 16 * 14 + 4 * 10 = 264 reals.
        wrk.assign((3 * k + 7) * nest + (k + 1) * m, 0.0);
        iwrk.assign(nest, 0);
    }
    // Only the first n knots and n - k - 1 coefficients belong to the fit; the rest of the buffers
    // stay at nest entries.
    std::vector<double> knots() const { return {t.begin(), t.begin() + n}; }
    std::vector<double> coefficients() const { return {c.begin(), c.begin() + (n - k - 1)}; }

    int m;
    int k;
    int nest;
    int n;
    std::vector<double> t, c, wrk;
    std::vector<int> iwrk;
    // Start values that stay until a fit writes its results.
    double fp = -1.0;
    int ier = -99;
};
}
