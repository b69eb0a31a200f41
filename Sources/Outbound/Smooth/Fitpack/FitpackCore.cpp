#include "Outbound/Smooth/Fitpack/FitpackCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace Fitpack::detail
{
namespace
{
constexpr double kTol = 0.001;
constexpr int kMaxIt = 20;
constexpr double kCon1 = 0.1;
constexpr double kCon9 = 0.9;
constexpr double kCon4 = 0.04;
constexpr double kHalf = 0.5;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Column-major band matrix inside the work array, laid out as the published routine lays it
// out, so that a later call with iopt = 1 finds its state where it expects it.
class Band
{
public:
    Band(double* data, int rows) : mData(data), mRows(rows) {}
    double& operator()(int i, int j) const { return mData[j * mRows + i]; }

private:
    double* mData;
    int mRows;
};

// A pivot at most this far below a positive diagonal leaves 1 + (piv/ww)^2 at exactly 1.
const double kShearLimit = std::ldexp(1.0, -27);

// Whether the Givens rotation of a pivot with ratio = piv / ww to the diagonal element ww is
// a shear: for a pivot that small the published formulas give dd = ww * sqrt(1.0) = ww,
// cos = 1 and sin = ratio, the same bits without the square root and two divisions.
bool isShear(double ww, double ratio)
{
    return ww > 0.0 && ww < kInfinity && std::abs(ratio) <= kShearLimit;
}

// Givens rotation that zeroes piv against ww; ww becomes the new diagonal element.
inline void givens(double piv, double& ww, double& cos, double& sin)
{
    const double ratio = piv / ww;
    if (isShear(ww, ratio)) {
        cos = 1.0;
        sin = ratio;
        return;
    }
    const double store = std::abs(piv);
    double dd;
    if (store >= ww)
        dd = store * std::sqrt(1.0 + (ww / piv) * (ww / piv));
    else
        dd = ww * std::sqrt(1.0 + ratio * ratio);
    cos = ww / dd;
    sin = piv / dd;
    ww = dd;
}

// The bits that differ between a and b.
inline std::uint64_t changedBits(double a, double b)
{
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x ^ y;
}

void rotate(double cos, double sin, double& a, double& b)
{
    const double a0 = a;
    const double b0 = b;
    b = cos * b0 + sin * a0;
    a = cos * a0 - sin * b0;
}

// Solves the upper triangular band system a c = z (bandwidth k); z and c may be the same array.
void backSubstitute(const Band& a, const double* z, int n, int k, double* c)
{
    c[n - 1] = z[n - 1] / a(n - 1, 0);
    for (int i = n - 2; i >= 0; --i) {
        double store = z[i];
        const int width = std::min(k - 1, n - 1 - i);
        for (int l = 1; l <= width; ++l)
            store -= c[i + l] * a(i, l);
        c[i] = store / a(i, 0);
    }
}

// Jumps of the k-th derivative of the B-splines at the interior knots, scaled by the mean
// interval length; one row of k + 2 values per interior knot.
void derivativeJumps(const double* t, int n, int k2, const Band& b)
{
    const int k1 = k2 - 1;
    const int k = k1 - 1;
    const int nk1 = n - k1;
    const int nrint = nk1 - k;
    const double fac = nrint / (t[nk1] - t[k]);
    double h[2 * (kMaxDegree + 1)];
    for (int l = k1; l < nk1; ++l) {
        const int row = l - k1;
        for (int j = 0; j < k1; ++j) {
            h[j] = t[l] - t[l - k1 + j];
            h[j + k1] = t[l] - t[l + 1 + j];
        }
        for (int j = 0; j < k2; ++j) {
            double prod = h[j];
            for (int i = 1; i <= k; ++i)
                prod = prod * h[j + i] * fac;
            b(row, j) = (t[row + j + k1] - t[row + j]) / prod;
        }
    }
}

// Next p from rational interpolation of (p1, f1), (p2, f2), (p3, f3); p3 <= 0 stands for
// infinity. Keeps f1 > 0 and f3 < 0 by replacing one end with (p2, f2).
double rationalStep(double& p1, double& f1, double p2, double f2, double& p3, double& f3)
{
    double p;
    if (p3 > 0.0) {
        const double h1 = f1 * (f2 - f3);
        const double h2 = f2 * (f3 - f1);
        const double h3 = f3 * (f1 - f2);
        p = -(p1 * p2 * h3 + p2 * p3 * h1 + p3 * p1 * h2) / (p1 * h1 + p2 * h2 + p3 * h3);
    } else {
        p = (p1 * (f1 - f3) * f2 - p2 * (f2 - f3) * f1) / ((f1 - f2) * f3);
    }
    if (f2 < 0.0) {
        p3 = p2;
        f3 = f2;
    } else {
        p1 = p2;
        f1 = f2;
    }
    return p;
}

// Knot order, end knots and the Schoenberg-Whitney conditions for a least-squares fit.
bool knotsAcceptable(const double* x, int m, const double* t, int n, int k)
{
    const int k1 = k + 1;
    const int nk1 = n - k1;
    if (nk1 < k1 || nk1 > m)
        return false;
    for (int i = 0; i < k; ++i) {
        if (t[i] > t[i + 1] || t[n - 1 - i] < t[n - 2 - i])
            return false;
    }
    for (int i = k1; i <= nk1; ++i) {
        if (t[i] <= t[i - 1])
            return false;
    }
    if (x[0] < t[k] || x[m - 1] > t[nk1])
        return false;
    if (x[0] >= t[k1] || x[m - 1] <= t[nk1 - 1])
        return false;
    // Each B-spline j needs its own data point strictly inside its support.
    int i = 0;
    for (int j = 1; j < nk1 - 1; ++j) {
        const double tj = t[j];
        const double tl = t[j + k1];
        do {
            ++i;
            if (i >= m - 1)
                return false;
        } while (x[i] <= tj);
        if (x[i] >= tl)
            return false;
    }
    return true;
}

// Interior knots of the interpolating spline: on the data points for odd k, halfway between
// them for even k.
void placeInterpolationKnots(const double* x, int m, int k, double* t)
{
    const int k1 = k + 1;
    const int k3 = k / 2;
    for (int l = 0; l < m - k1; ++l) {
        if (k % 2 == 1)
            t[k1 + l] = x[k3 + 1 + l];
        else
            t[k1 + l] = (x[k3 + 1 + l] + x[k3 + l]) * kHalf;
    }
}

// Weighted squared residuals of the spline (t, c) whose B-spline values at the data points
// are stored in q. With fpint given, they are also summed per knot interval; a data point on
// a knot counts half to each side.
double residuals(const double* x, const double* y, const double* w, int m, const double* t,
                 int nk1, int k1, const double* c, const Band& q, double* fpint, int nrint)
{
    double fp = 0.0;
    double fpart = 0.0;
    int interval = 0;
    int l = k1 + 1; // index of the next knot to pass, counted from 1
    for (int it = 0; it < m; ++it) {
        bool passed = false;
        if (!(x[it] < t[l - 1] || l > nk1)) {
            passed = true;
            ++l;
        }
        double term = 0.0;
        const int l0 = l - k1 - 1;
        for (int j = 0; j < k1; ++j)
            term += c[l0 + j] * q(it, j);
        term = (w[it] * (term - y[it])) * (w[it] * (term - y[it]));
        fp += term;
        if (fpint) {
            fpart += term;
            if (passed) {
                const double store = term * kHalf;
                fpint[interval] = fpart - store;
                ++interval;
                fpart = store;
            }
        }
    }
    if (fpint)
        fpint[nrint - 1] = fpart;
    return fp;
}

// The knot search doubles the number of knots to add while the fit does not improve; a knot
// search that cannot add any runs out its iterations doubling it. Wraps as the machine does
// instead of overflowing.
int twice(int value)
{
    return static_cast<int>(static_cast<unsigned int>(value) * 2u);
}

// Adds up to `wanted` knots, each as published on the middle data point of the interval with
// the largest residual sum among those holding data points (the first one on a tie), the
// interval's sum shared out over its two halves by their numbers of data points. The halves may
// be chosen again, so the choice is a priority queue over the intervals in knot order, and the
// arrays are rebuilt once at the end instead of being shifted for every knot.
class KnotAdder
{
public:
    enum class Stop
    {
        Wanted,       // added `wanted` knots
        NoInterval,   // no interval with data points and a positive sum is left
        Interpolation, // n reached nmax
        Storage,      // n reached nest
    };

    KnotAdder(const double* x, double* t, int& n, double* fpint, int* nrdata, int& nrint, int k)
        : mX(x), mT(t), mN(n), mFpint(fpint), mNrdata(nrdata), mNrint(nrint), mK(k)
    {
    }

    // Returns why it stopped and leaves t, n, fpint, nrdata and nrint as after adding the knots
    // one by one.
    Stop add(int wanted, int nmax, int nest)
    {
        mAdded = 0;
        mNodes.clear();
        mNodes.reserve(static_cast<std::size_t>(mNrint) + 2 * static_cast<std::size_t>(std::max(wanted, 0)));
        int begin = 0; // data point on the interval's left knot
        for (int j = 0; j < mNrint; ++j) {
            Node node;
            node.fpint = mFpint[j];
            node.nrdata = mNrdata[j];
            node.begin = begin;
            node.position = static_cast<std::uint64_t>(j) << 32;
            node.leftKnot = mT[j + mK];
            mNodes.push_back(node);
            begin += node.nrdata + 1;
        }
        Queue queue{ByLargestSumFirst{&mNodes}};
        for (int j = 0; j < mNrint; ++j)
            offer(queue, j);

        Stop stop = Stop::Wanted;
        int added = 0;
        for (; added < wanted; ++added) {
            if (queue.empty()) {
                stop = Stop::NoInterval;
                break;
            }
            split(queue, queue.top());
            ++mN;
            if (mN == nmax) {
                ++added;
                stop = Stop::Interpolation;
                break;
            }
            if (mN == nest) {
                ++added;
                stop = Stop::Storage;
                break;
            }
        }
        if (added > 0)
            rebuild(added);
        mAdded = added;
        return stop;
    }

    int added() const { return mAdded; }

private:
    struct Node
    {
        double fpint;
        int nrdata;
        int begin;
        // Order in the knot sequence: the interval's index in the high word, the path of halves
        // in the low one (a half of 2^d points splits at most d + 1 times).
        std::uint64_t position;
        int depth = 0;
        double leftKnot;
        int children = -1; // index of the left half; the right half follows it
    };

    struct ByLargestSumFirst
    {
        const std::vector<Node>* nodes;
        bool operator()(int a, int b) const
        {
            const Node& na = (*nodes)[a];
            const Node& nb = (*nodes)[b];
            if (na.fpint != nb.fpint)
                return na.fpint < nb.fpint;
            return na.position > nb.position;
        }
    };
    using Queue = std::priority_queue<int, std::vector<int>, ByLargestSumFirst>;

    void offer(Queue& queue, int index)
    {
        const Node& node = mNodes[static_cast<std::size_t>(index)];
        // As the published search: fpmax starts at 0 and only a larger sum with data points wins.
        if (0.0 < node.fpint && node.nrdata != 0)
            queue.push(index);
    }

    void split(Queue& queue, int index)
    {
        queue.pop();
        const Node parent = mNodes[static_cast<std::size_t>(index)];
        const double fpmax = parent.fpint;
        const int maxpt = parent.nrdata;
        const int ihalf = maxpt / 2 + 1;
        const int nrx = parent.begin + ihalf;
        const double am = maxpt;

        Node left;
        left.nrdata = ihalf - 1;
        left.fpint = fpmax * left.nrdata / am;
        left.begin = parent.begin;
        left.position = parent.position;
        left.depth = parent.depth + 1;
        left.leftKnot = parent.leftKnot;

        Node right;
        right.nrdata = maxpt - ihalf;
        right.fpint = fpmax * right.nrdata / am;
        right.begin = nrx;
        right.position = parent.position + (std::uint64_t{1} << (31 - parent.depth));
        right.depth = parent.depth + 1;
        right.leftKnot = mX[nrx];

        const int first = static_cast<int>(mNodes.size());
        mNodes[static_cast<std::size_t>(index)].children = first;
        mNodes.push_back(left);
        mNodes.push_back(right);
        ++mNrint;
        offer(queue, first);
        offer(queue, first + 1);
    }

    // The intervals in knot order: the halves of a split interval in its place.
    void rebuild(int added)
    {
        std::vector<double> fpint;
        std::vector<int> nrdata;
        std::vector<double> knots;
        fpint.reserve(static_cast<std::size_t>(mNrint));
        nrdata.reserve(static_cast<std::size_t>(mNrint));
        knots.reserve(static_cast<std::size_t>(mNrint));
        const int originals = mNrint - added;
        std::vector<int> stack;
        for (int j = 0; j < originals; ++j) {
            stack.push_back(j);
            while (!stack.empty()) {
                const Node& node = mNodes[static_cast<std::size_t>(stack.back())];
                stack.pop_back();
                if (node.children >= 0) {
                    stack.push_back(node.children + 1);
                    stack.push_back(node.children);
                    continue;
                }
                fpint.push_back(node.fpint);
                nrdata.push_back(node.nrdata);
                knots.push_back(node.leftKnot);
            }
        }
        std::copy(fpint.begin(), fpint.end(), mFpint);
        std::copy(nrdata.begin(), nrdata.end(), mNrdata);
        // The first interval's left knot is t[k], which a new knot never replaces.
        std::copy(knots.begin() + 1, knots.end(), mT + mK + 1);
    }

    const double* mX;
    double* mT;
    int& mN;
    double* mFpint;
    int* mNrdata;
    int& mNrint;
    int mK;
    std::vector<Node> mNodes;
    int mAdded = 0;
};

class RowTails;

// The fitting procedure of curfit on one set of arguments and work arrays.
class CurveFit
{
public:
    CurveFit(int iopt, const double* x, const double* y, const double* w, int m, double xb,
             double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
             double* wrk, int* iwrk, int& ier)
        : iopt(iopt), x(x), y(y), w(w), m(m), xb(xb), xe(xe), k(k), k1(k + 1), k2(k + 2),
          nmin(2 * (k + 1)), s(s), nest(nest), n(n), t(t), c(c), fp(fp), fpint(wrk),
          z(fpint + nest), a(z + nest, nest), b(z + nest + nest * k1, nest),
          g(z + nest + nest * (k1 + k2), nest), q(z + nest + nest * (k1 + 2 * k2), m),
          nrdata(iwrk), ier(ier)
    {
    }

    void run(AtInterpolationLimit atLimit)
    {
        // First stage: the number of knots and their positions.
        if (iopt >= 0) {
            acc = kTol * s;
            nmax = m + k1;
            if (s > 0.0) {
                bool fromPolynomial = true;
                if (iopt == 1 && n != nmin) {
                    // Continue from the knots of the previous call.
                    fp0 = fpint[n - 1];
                    fpold = fpint[n - 2];
                    nplus = nrdata[n - 1];
                    fromPolynomial = fp0 <= s;
                }
                if (fromPolynomial) {
                    n = nmin;
                    fpold = 0.0;
                    nplus = 0;
                    nrdata[0] = m - 2;
                }
            } else {
                n = nmax;
                if (nmax > nest) {
                    ier = 1;
                    return;
                }
                placeInterpolationKnots(x, m, k, t);
            }
        }
        runStages(atLimit);
    }

    // Takes up where the knot search reached m + k + 1 knots in `limit`.
    void runFromKnotLimit(const KnotLimitReached& limit)
    {
        acc = kTol * s;
        nmax = m + k1;
        fp0 = limit.fp0;
        fpold = limit.fpold;
        nplus = limit.nplus;
        // The knot search leaves ier at 0 whenever it adds knots.
        ier = 0;
        n = nmax;
        placeInterpolationKnots(x, m, k, t);
        runStages(AtInterpolationLimit::PlaceInterpolationKnots);
    }

private:
    enum class Outcome
    {
        Done,      // the result stands
        Smooth,    // go on with the smoothing spline
        KnotLimit, // the knots grew to m + k + 1
    };

    void runStages(AtInterpolationLimit atLimit)
    {
        Outcome outcome = searchKnots();
        while (outcome == Outcome::KnotLimit) {
            if (atLimit == AtInterpolationLimit::Throw)
                throw KnotLimitReached(fp0, fpold, nplus);
            placeInterpolationKnots(x, m, k, t);
            outcome = searchKnots();
        }
        if (outcome == Outcome::Smooth)
            smooth();
    }

    // Least-squares spline on the current knots: the observation matrix is reduced row by row
    // to upper triangular form by Givens rotations; fp = f(p = inf).
    //
    // A data row is rotated with rows l - k ... l of a, one after the other, and each of its
    // rotations waits for the rotation before it, a square root and two divisions. Up to
    // kInFlight consecutive data rows move through their rows of a together, the oldest first in
    // every round, each behind the data row before it: every entry of a and z sees the same
    // rotations in the same order as when the data rows run one after the other.
    void leastSquares()
    {
        fp = 0.0;
        for (int i = 0; i < nk1; ++i) {
            z[i] = 0.0;
            for (int j = 0; j < k1; ++j)
                a(i, j) = 0.0;
        }
        struct DataRow
        {
            double h[kMaxDegree + 2];
            double yi;
            int first; // l - k, the first row of a it meets
            int step;  // rotations done, k1 when through
        };
        constexpr int kInFlight = 8; // a power of two
        DataRow rows[kInFlight];
        int oldest = 0; // data rows before it are done
        int joined = 0;
        int l = k;
        while (oldest < m) {
            if (joined < m && joined - oldest < kInFlight) {
                const double xi = x[joined];
                while (!(xi < t[l + 1] || l == nk1 - 1))
                    ++l;
                const int first = l - k;
                // It may start once the data row before it has no rotation left on its rows:
                // that row is past its first row, and stays ahead, or never reaches it.
                const DataRow& before = rows[(joined - 1) & (kInFlight - 1)];
                if (joined == oldest || before.first + before.step > first || before.first + k < first) {
                    DataRow& row = rows[joined & (kInFlight - 1)];
                    const double wi = w[joined];
                    bsplineValues(t, k, xi, l, row.h);
                    for (int i = 0; i < k1; ++i) {
                        q(joined, i) = row.h[i];
                        row.h[i] *= wi;
                    }
                    row.yi = y[joined] * wi;
                    row.first = first;
                    row.step = 0;
                    ++joined;
                }
            }
            for (int r = oldest; r < joined; ++r) {
                DataRow& row = rows[r & (kInFlight - 1)];
                const int i = row.step;
                if (i == k1)
                    continue; // through, waits for the data rows before it
                row.step = i + 1;
                const double piv = row.h[i];
                if (piv == 0.0)
                    continue;
                const int j = row.first + i;
                double cs;
                double sn;
                givens(piv, a(j, 0), cs, sn);
                rotate(cs, sn, row.yi, z[j]);
                for (int i1 = i + 1; i1 < k1; ++i1)
                    rotate(cs, sn, row.h[i1], a(j, i1 - i));
            }
            while (oldest < joined && rows[oldest & (kInFlight - 1)].step == k1) {
                const double yi = rows[oldest & (kInFlight - 1)].yi;
                fp += yi * yi;
                ++oldest;
            }
        }
    }

    // How many knots to add: guessed from the fall of fp per knot so far.
    void chooseKnotCount()
    {
        if (ier == 0) {
            int npl1 = twice(nplus);
            const double rn = nplus;
            if (fpold - fp > acc)
                npl1 = static_cast<int>(std::min<double>(twice(nplus), rn * fpms / (fpold - fp)));
            nplus = std::min(twice(nplus), std::max({npl1, nplus / 2, 1}));
        } else {
            nplus = 1;
            ier = 0;
        }
        fpold = fp;
    }

    // What the start of every iteration of the knot search keeps for a call with iopt = 1.
    void keepSearchState()
    {
        if (ier == -2)
            fp0 = fp;
        fpint[n - 1] = fp0;
        fpint[n - 2] = fpold;
        nrdata[n - 1] = nplus;
    }

    Outcome searchKnots()
    {
        for (int iter = 1; iter <= m; ++iter) {
            if (n == nmin)
                ier = -2;
            int nrint = n - nmin + 1;
            nk1 = n - k1;
            for (int j = 0; j < k1; ++j) {
                t[j] = xb;
                t[n - 1 - j] = xe;
            }
            leastSquares();
            keepSearchState();
            backSubstitute(a, z, nk1, k1, c);

            if (iopt < 0)
                return Outcome::Done;
            fpms = fp - s;
            if (std::abs(fpms) < acc)
                return Outcome::Done;
            if (fpms < 0.0)
                return Outcome::Smooth;
            if (n == nmax) {
                ier = -1;
                return Outcome::Done;
            }
            if (n == nest) {
                ier = 1;
                return Outcome::Done;
            }
            chooseKnotCount();
            residuals(x, y, w, m, t, nk1, k1, c, q, fpint, nrint);
            KnotAdder adder(x, t, n, fpint, nrdata, nrint, k);
            const KnotAdder::Stop stop = adder.add(nplus, nmax, nest);
            if (stop == KnotAdder::Stop::Interpolation)
                return Outcome::KnotLimit;
            if (adder.added() == 0) {
                // Nothing changed (an fp of NaN leaves no interval to split): every further
                // iteration fits the same knots to the same result and adds nothing either.
                for (int later = iter + 1; later <= m; ++later) {
                    if (n == nmin)
                        ier = -2;
                    keepSearchState();
                    chooseKnotCount();
                }
                return Outcome::Smooth;
            }
        }
        return Outcome::Smooth;
    }

    // Second stage: the smoothing spline. Rows expressing that the k-th derivative jumps at the
    // interior knots vanish, weighted 1/p, are added to the reduced observation matrix; p is
    // iterated by rational interpolation until f(p) = s.
    void smooth();
    // Rotates the penalty rows, weighted 1/p, into g and c.
    void rotatePenaltyRows(double pinv, int n8, RowTails& tails);
    // Every iteration starts from the reduced observation matrix and its right-hand side: rows
    // from ... to - 1 of g and c.
    void startIteration(int from, int to);
    void failLikeTheRemainingIterations(int n8);

    const int iopt;
    const double* const x;
    const double* const y;
    const double* const w;
    const int m;
    const double xb;
    const double xe;
    const int k;
    const int k1;
    const int k2;
    const int nmin;
    const double s;
    const int nest;
    int& n;
    double* const t;
    double* const c;
    double& fp;
    double* const fpint;
    double* const z;
    const Band a;
    const Band b;
    const Band g;
    const Band q;
    int* const nrdata;
    int& ier;

    double acc = 0.0;
    int nmax = 0;
    double fp0 = 0.0;
    double fpold = 0.0;
    double fpms = 0.0;
    int nplus = 0;
    int nk1 = 0;
};

// Where a penalty row of the smoothing stage may stop its rotations.
//
// A penalty row is rotated into the triangular matrix g column by column, and its entries fall
// off geometrically after its first few columns. Once they are tiny against the diagonal, each
// rotation has cos = 1 and sin = s = h[0] / g(j, 0) exactly (see givens): it leaves g(j, 0) as
// it is and adds s * h[i] to g(j, i) and s * yi to c[j]. Such an addition leaves its target's
// bits alone when it is at most 2^-55 of it (a quarter of its last place) or when it rounds to
// zero (at most 2^-1076) and the target is not -0. From there on the row's entries follow the
// linear recurrence h'[i] = h[i + 1] - (h[0] / g(j, 0)) g(j, i + 1) of column j, whose
// coefficients come from row j of g alone. spent() bounds the row's entries and sines over all
// remaining columns and tells the row to stop only when no remaining addition can change a bit:
// - the columns up to the next block boundary, and the rows an earlier row of this iteration
//   changed, are followed one by one from the row's actual entries, in absolute values;
// - the rest, still the reduced observation matrix a and its right-hand side z, by the norms of
//   the products of the recurrence over blocks of columns, computed once per fit. Signed
//   products, so that the bound falls about as fast as the entries do. The rounding of the
//   products and of the row's own steps (at most 5 units of the last place of each step,
//   carried on by the steps after it) is covered by 2^-48 times the carried norms, and
//   subnormal results by absolute terms (2^-1000 a step in the window).
// A bound that is NaN or infinite never passes, and a system whose diagonal is not positive and
// finite everywhere (singular) is never cut short.
class RowTails
{
public:
    RowTails(const Band& a, const double* z, int nk1, int n8, int k) : mK(k), mNk1(nk1), mN8(n8)
    {
        mEnabled = n8 > 0 && k <= kMaxK;
        for (int r = 0; r < nk1 && mEnabled; ++r)
            mEnabled = a(r, 0) > 0.0 && a(r, 0) < kInfinity;
        if (!mEnabled)
            return;
        // From n8 on the rows shorten towards the last column.
        const Block last = endBlock(a, z, n8, nk1);
        // Blocks start every kStride columns, in kBlock / kStride chains of consecutive blocks,
        // so that the window up to the next block start stays short.
        for (int offset = 0; offset < kBlock; offset += kStride) {
            Chain chain;
            for (int start = offset; start < n8; start += kBlock)
                chain.blocks.push_back(productBlock(a, z, start, std::min(start + kBlock, n8)));
            chain.blocks.push_back(last);
            chain.summarise();
            mChains.push_back(std::move(chain));
        }
    }

    void startIteration() { mFurthest = -1; }

    void startRow(int it)
    {
        // From the row's third column on its last two entries are exact zeros.
        mNextCheck = it + 2;
        mFirstLook = true;
    }

    // False while a row whose pivot is `ratio` times the diagonal cannot pass the first test of
    // spent(); cheaper than asking.
    bool maySpend(double ratio) const { return std::abs(ratio) * mRoom <= 2.0 * kShearBound; }

    // The last row of g (and entry of c) that the row changed.
    void rowDone(int lastChanged) { mFurthest = std::max(mFurthest, lastChanged); }

    // Whether rotating the row (entries h, right-hand side yi) through columns j ... nk1 - 1 of
    // g and c would leave them as they are.
    bool spent(int j, const double* h, double yi, const Band& g, const double* c)
    {
        if (!mEnabled || j < mNextCheck)
            return false;
        // Only worth a look once this column's own additions are well inside their allowances,
        // with room for what the bound of the columns after it adds. A failed look costs several
        // of the row's rotations, a late one the rotations made meanwhile, and how much room the
        // rows need depends on the data: the room shrinks while first looks pass and grows at
        // once when one fails.
        const double pivot = std::abs(h[0]) * mRoom;
        const double diagonal = g(j, 0);
        if (!(pivot <= kShearBound * diagonal) || !(pivot * std::abs(yi) <= allowance(c[j]) * diagonal))
            return false;
        for (int i = 1; i < mK; ++i) {
            if (!(pivot * std::abs(h[i]) <= allowance(g(j, i)) * diagonal))
                return false;
        }
        // A bound that fails by d bits is tried again some columns later: the row's entries
        // lose one to two bits a column.
        const double shortBy = shortfall(j, h, yi, g, c);
        const bool firstLook = mFirstLook;
        mFirstLook = false;
        if (shortBy <= 0.0) {
            if (firstLook && ++mPassedFirstLooks == kPatience) {
                mPassedFirstLooks = 0;
                mRoom = std::max(1.0, mRoom / 2.0);
            }
            return true;
        }
        mPassedFirstLooks = 0;
        mRoom = std::min(kMostRoom, mRoom * 4.0);
        mNextCheck = j + static_cast<int>(std::min(64.0, std::max(1.0, shortBy / 2.0)));
        return false;
    }

private:
    static constexpr int kBlock = 32;
    static constexpr int kStride = 8;
    static constexpr int kMaxK = 5;
    static constexpr int kLongestWindow = kBlock;

    struct Block
    {
        int start = 0;
        double q = 1.0;        // bound of the norm of the block's product (start to end)
        double w = 1.0;        // bound of the norms of its partial products (the states inside)
        double absolute = 1.0; // product of the absolute values
        double dmin = kInfinity;
        double logThrG = kInfinity; // log2 of the smallest allowance of an addition to g
        double logThrC = kInfinity; // log2 of the smallest allowance of an addition to c
        double cmax = 0.0;
        bool negativeZero = false;
    };

    // Maxima over the blocks from b on, in log2 and per unit of a start norm, with (shear, g, c,
    // y) and without (...0) the products of the blocks between.
    struct Suffix
    {
        double shear = -kInfinity;
        double g = -kInfinity;
        double c = -kInfinity;
        double y = -kInfinity;
        double shear0 = -kInfinity;
        double g0 = -kInfinity;
        double c0 = -kInfinity;
        double y0 = -kInfinity;
        bool negativeZero = false;
    };

    // Consecutive blocks to the end, with the log2 products before each block (f) and the
    // suffix maxima.
    struct Chain
    {
        std::vector<Block> blocks;
        std::vector<double> f;
        std::vector<Suffix> suffix;
        double logAbsolute = 0.0; // log2 of a bound of the subnormal roundings carried on

        void summarise()
        {
            const std::size_t count = blocks.size();
            f.assign(count + 1, 0.0);
            for (std::size_t b = 0; b < count; ++b)
                f[b + 1] = f[b] + std::log2(blocks[b].q);
            double maxA = 1.0;
            double maxW = 1.0;
            double lowest = 0.0;
            double bump = 0.0;
            for (std::size_t b = 0; b < count; ++b) {
                maxA = larger(maxA, blocks[b].absolute);
                maxW = larger(maxW, blocks[b].w);
                lowest = std::min(lowest, f[b]);
                bump = larger(bump, f[b + 1] - lowest);
            }
            // Subnormal roundings: at most 2^-1068 times the block's absolute product per
            // block, carried on by the products of later blocks.
            logAbsolute = std::log2(static_cast<double>(count) * maxA * maxW) - 1060.0 + bump;

            suffix.assign(count + 1, Suffix());
            for (std::size_t b = count; b-- > 0;) {
                const Block& block = blocks[b];
                const double s = std::log2(block.w / block.dmin); // sine per unit of start norm
                const double h = std::log2(block.w);              // entry per unit of start norm
                Suffix terms;
                terms.shear = s;
                terms.g = s + h + 1.0 - block.logThrG;
                terms.c = s + 1.0 - block.logThrC;
                terms.y = s + std::log2(block.cmax);
                Suffix& here = suffix[b];
                const Suffix& next = suffix[b + 1];
                here.shear = larger(terms.shear + f[b], next.shear);
                here.g = larger(terms.g + 2.0 * f[b], next.g);
                here.c = larger(terms.c + f[b], next.c);
                here.y = larger(terms.y + f[b], next.y);
                here.shear0 = larger(terms.shear, next.shear0);
                here.g0 = larger(terms.g, next.g0);
                here.c0 = larger(terms.c, next.c0);
                here.y0 = larger(terms.y, next.y0);
                here.negativeZero = block.negativeZero || next.negativeZero;
            }
        }
    };

    static double smaller(double a, double b) { return (a < b || a != a) ? a : b; }
    static double larger(double a, double b) { return (a > b || a != a) ? a : b; }
    static bool negativeZero(double v) { return v == 0.0 && std::signbit(v); }
    // How large an addition may be without changing v: 2^-55 of it, and for the suffix bounds
    // also what rounds to zero (2^-1076, below the smallest subnormal, so in log2).
    static double allowance(double v) { return kUnchanged * std::abs(v); }
    static double logAllowance(double v) { return larger(std::log2(std::abs(v)) - 55.0, kLogRoundsToZero); }
    // Bounds of log2 and of powers of two from the exponent alone, cheaper than the functions.
    static double log2Above(double v)
    {
        if (!(v > 0.0 && v < kInfinity))
            return v == 0.0 ? -kInfinity : v; // NaN and infinity stay
        return std::ilogb(v) + 1.0;
    }
    static double exp2Above(double e)
    {
        if (!(e > -1100.0 && e < 1100.0))
            return e != e ? e : (e > 0.0 ? kInfinity : 0.0);
        return std::ldexp(1.0, static_cast<int>(std::ceil(e)));
    }
    // Rounding margins of a few bounded operations on non-negative values: 2^-40 covers far more
    // than the relative roundings of a product and a sum (2^-53 each), kTiny what underflows.
    static double grow(double v) { return v * kMargin + kTiny; }

    // Entries of row r that the rotation of column r changes: g(r, 1 ... i2) and c[r].
    int touched(int r) const { return r == mNk1 - 1 ? 0 : (r + 1 > mN8 ? mNk1 - r - 1 : mK + 1); }

    // The allowances of row r's additions: entries 1 ... k - 1 get s * h[i]; entries k and k + 1
    // only ever +-0, which leaves all but -0 alone. Entry k + 1 of a row of a is the +0 that
    // every iteration starts g from.
    void rowLimits(const Band& a, const double* z, int r, Block& block) const
    {
        const int i2 = touched(r);
        for (int i = 1; i <= std::min(mK - 1, i2); ++i)
            block.logThrG = smaller(block.logThrG, logAllowance(a(r, i)));
        if (mK <= i2)
            block.negativeZero = block.negativeZero || negativeZero(a(r, mK));
        block.logThrC = smaller(block.logThrC, logAllowance(z[r]));
        block.cmax = larger(block.cmax, std::abs(z[r]));
        block.negativeZero = block.negativeZero || negativeZero(z[r]);
        block.dmin = smaller(block.dmin, a(r, 0));
    }

    static double norm(const double (*p)[kMaxK], int k)
    {
        double largest = 0.0;
        for (int i = 0; i < k; ++i) {
            double sum = 0.0;
            for (int col = 0; col < k; ++col)
                sum += std::abs(p[i][col]);
            largest = larger(largest, sum);
        }
        return largest;
    }

    Block productBlock(const Band& a, const double* z, int start, int end) const
    {
        const int k = mK;
        const int length = end - start;
        Block block;
        block.start = start;
        // Column t maps h to C_t h: (C_t h)[i] = h[i + 1] - ratio[t][i] h[0], h[k] = 0.
        double ratio[kBlock][kMaxK];
        double absolute[kBlock]; // norm of |C_t|
        for (int t = 0; t < length; ++t) {
            const int col = start + t;
            rowLimits(a, z, col, block);
            absolute[t] = 0.0;
            for (int i = 0; i < k; ++i) {
                ratio[t][i] = a(col, i + 1) / a(col, 0);
                absolute[t] = larger(absolute[t], std::abs(ratio[t][i]) + (i + 1 < k ? 1.0 : 0.0));
            }
            block.absolute *= absolute[t];
        }
        // Norms of the products of the first t columns (prefix) and of the columns after t.
        double prefix[kBlock + 1];
        double suffix[kBlock + 1];
        double p[kMaxK][kMaxK] = {};
        for (int i = 0; i < k; ++i)
            p[i][i] = 1.0;
        prefix[0] = 1.0;
        for (int t = 0; t < length; ++t) {
            double next[kMaxK][kMaxK];
            for (int i = 0; i < k; ++i)
                for (int m = 0; m < k; ++m)
                    next[i][m] = (i + 1 < k ? p[i + 1][m] : 0.0) - ratio[t][i] * p[0][m];
            std::copy(&next[0][0], &next[0][0] + kMaxK * kMaxK, &p[0][0]);
            prefix[t + 1] = norm(p, k);
        }
        for (int i = 0; i < k; ++i)
            for (int m = 0; m < k; ++m)
                p[i][m] = i == m ? 1.0 : 0.0;
        suffix[length] = 1.0;
        for (int t = length - 1; t >= 0; --t) {
            // p = p C_t: column 0 gathers the ratios, the others shift right.
            for (int i = 0; i < k; ++i) {
                double first = 0.0;
                for (int l = 0; l < k; ++l)
                    first -= p[i][l] * ratio[t][l];
                for (int m = k - 1; m >= 1; --m)
                    p[i][m] = p[i][m - 1];
                p[i][0] = first;
            }
            suffix[t] = norm(p, k);
        }
        // The rounding of every step, of the row as of these products, is carried on by the
        // columns after it: at most 5 units of the last place of |C_t| times the norms around.
        double carried = 0.0;
        double w = 1.0;
        for (int t = 0; t < length; ++t) {
            carried += suffix[t + 1] * absolute[t] * prefix[t];
            if (t + 1 < length)
                w = larger(w, prefix[t + 1]);
        }
        const double slack = kRoundingSlack * carried + kSecondOrderSlack * block.absolute;
        // A product of 0 (a row of zeros, as linear splines on the data points give) ends the
        // row's entries; kTiny keeps the logarithms finite.
        block.q = larger(prefix[length] + slack, kTiny);
        block.w = w + slack + kSecondOrderSlack * block.absolute;
        return block;
    }

    // The last k + 1 columns, whose rows are cut short by the end of the matrix: absolute values.
    Block endBlock(const Band& a, const double* z, int start, int end) const
    {
        const int k = mK;
        Block block;
        block.start = start;
        double hHat[kMaxK + 1] = {};
        for (int i = 0; i < k; ++i)
            hHat[i] = 1.0;
        double w = 1.0;
        for (int col = start; col < end; ++col) {
            rowLimits(a, z, col, block);
            if (col == end - 1)
                break;
            const int i2 = touched(col);
            const double sHat = grow(hHat[0] / a(col, 0));
            double next[kMaxK + 1] = {};
            for (int i = 0; i < std::min(k, i2); ++i)
                next[i] = grow(hHat[i + 1] + grow(sHat * std::abs(a(col, i + 1))));
            std::copy(next, next + kMaxK + 1, hHat);
            for (int i = 0; i < k; ++i)
                w = larger(w, hHat[i]);
        }
        block.w = w;
        return block;
    }

    // The chain and block that start first at or after column `from`; none (a null chain)
    // beyond n8.
    std::pair<const Chain*, std::size_t> blockFrom(int from) const
    {
        if (from > mN8)
            return {nullptr, 0};
        const int start = (from + kStride - 1) / kStride * kStride;
        if (start >= mN8)
            return {&mChains.front(), mChains.front().blocks.size() - 1};
        const int offset = start % kBlock;
        return {&mChains[static_cast<std::size_t>(offset / kStride)],
                static_cast<std::size_t>((start - offset) / kBlock)};
    }

    // By how many bits (in log2) the bound of the additions over columns j ... nk1 - 1 misses
    // what leaves every bit alone; 0 or less when it does not, infinite when it cannot tell.
    double shortfall(int j, const double* h, double yi, const Band& g, const double* c) const
    {
        const int k = mK;
        if (h[k] != 0.0 || h[k + 1] != 0.0)
            return kInfinity;
        const std::pair<const Chain*, std::size_t> following = blockFrom(std::max(j, mFurthest + 1));
        const Chain* const chain = following.first;
        const std::size_t first = following.second;
        const int windowEnd = chain ? chain->blocks[first].start : mNk1;
        if (windowEnd - j > kLongestWindow)
            return 3.0 * (windowEnd - j - kLongestWindow);

        // The window, column by column, from the row's entries and the current g and c. The
        // worst ratio of an addition's bound to its allowance tells how far off the row is.
        double worst = 0.0;
        double hHat[kMaxK + 2] = {};
        for (int i = 0; i < k; ++i)
            hHat[i] = std::abs(h[i]);
        double yHat = std::abs(yi);
        for (int col = j; col < windowEnd; ++col) {
            const double d = g(col, 0);
            if (!(d > 0.0 && d < kInfinity))
                return kInfinity;
            // The reciprocal is off the chain of hHat; grow's margin covers its rounding.
            const double sHat = grow(hHat[0] * (1.0 / d));
            const auto weigh = [&worst](double bound, double allowed) {
                if (!(bound <= allowed))
                    worst = larger(worst, bound / allowed);
            };
            weigh(sHat, kShearBound);
            const int i2 = touched(col);
            for (int i = 1; i <= std::min(k - 1, i2); ++i)
                weigh(2.0 * sHat * hHat[i] + kTiny, allowance(g(col, i)));
            for (int i = k; i <= i2; ++i) {
                if (negativeZero(g(col, i)))
                    return kInfinity;
            }
            if (negativeZero(c[col]))
                return kInfinity;
            weigh(2.0 * sHat * yHat + kTiny, allowance(c[col]));
            yHat = grow(sHat * std::abs(c[col]) + yHat);
            if (col == mNk1 - 1)
                break;
            double next[kMaxK + 2] = {};
            for (int i = 0; i < std::min(k, i2); ++i)
                next[i] = grow(sHat * std::abs(g(col, i + 1)) + hHat[i + 1]);
            std::copy(next, next + kMaxK + 2, hHat);
        }
        if (worst != 0.0)
            return worst > 1.0 ? larger(std::log2(worst), kRetrySoon) : kInfinity; // NaN: no telling

        if (!chain)
            return 0.0;

        // The blocks after it: their rows still hold a and z.
        const Suffix& ahead = chain->suffix[first];
        if (ahead.negativeZero)
            return kInfinity;
        double start = 0.0;
        for (int i = 0; i < k; ++i)
            start = larger(start, hHat[i]);
        // log2 of a bound of the norm at the start of each later block is at most
        // max(log2(start) + F(b) - F(first), logAbsolute) + 1.
        const double logStart = log2Above(start) - chain->f[first];
        const auto within = [&](double withProducts, double without, double power) {
            return larger(power * logStart + withProducts, power * chain->logAbsolute + without) + power;
        };
        const double columns = mNk1 - j;
        const double yBound = 2.0 * (yHat + 2.0 * columns * exp2Above(within(ahead.y, ahead.y0, 1.0)) + columns * kTiny);
        const double shear = within(ahead.shear, ahead.shear0, 1.0) - kLogShearBound;
        const double onG = within(ahead.g, ahead.g0, 2.0);
        const double onC = within(ahead.c, ahead.c0, 1.0) + log2Above(yBound);
        // NaN (from infinite or NaN entries) fails.
        if (!(shear <= 0.0 && onG <= 0.0 && onC <= 0.0))
            return larger(larger(larger(shear, onG), onC), kRetrySoon);
        return 0.0;
    }

    static constexpr double kMargin = 1.0 + 1.0 / 1099511627776.0; // 1 + 2^-40
    static const double kTiny;          // 2^-1000
    static const double kShearBound;    // 2^-30, inside the shear range of givens
    static constexpr double kLogShearBound = -30.0;
    static constexpr double kRetrySoon = 2.0; // bits: a column
    static constexpr double kMostRoom = 4096.0; // 2^12
    static constexpr int kPatience = 16;         // first looks passed in a row before the room halves
    static const double kUnchanged;     // 2^-55
    static constexpr double kLogRoundsToZero = -1076.0;
    static const double kRoundingSlack;    // 2^-48
    static const double kSecondOrderSlack; // 2^-90

    int mK;
    int mNk1;
    int mN8;
    bool mEnabled = false;
    std::vector<Chain> mChains;
    int mFurthest = -1; // the last row that a row of this iteration changed
    int mNextCheck = 0;
    double mRoom = kMostRoom;  // a power of two
    int mPassedFirstLooks = 0;
    bool mFirstLook = true;
};

const double RowTails::kTiny = std::ldexp(1.0, -1000);
const double RowTails::kShearBound = std::ldexp(1.0, -30);
const double RowTails::kUnchanged = std::ldexp(1.0, -55);
const double RowTails::kRoundingSlack = std::ldexp(1.0, -48);
const double RowTails::kSecondOrderSlack = std::ldexp(1.0, -90);

void CurveFit::smooth()
{
    if (ier == -2)
        return;
    derivativeJumps(t, n, k2, b);
    double p1 = 0.0;
    double f1 = fp0 - s;
    double p3 = -1.0;
    double f3 = fpms;
    double p = 0.0;
    for (int i = 0; i < nk1; ++i)
        p += a(i, 0);
    p = nk1 / p;
    bool ich1 = false;
    bool ich3 = false;
    const int n8 = n - nmin;
    RowTails tails(a, z, nk1, n8, k);
    for (int iter = 1; iter <= kMaxIt; ++iter) {
        const double pinv = 1.0 / p;
        tails.startIteration();
        rotatePenaltyRows(pinv, n8, tails);
        backSubstitute(g, c, nk1, k2, c);
        fp = residuals(x, y, w, m, t, nk1, k1, c, q, nullptr, 0);
        fpms = fp - s;
        if (std::abs(fpms) < acc)
            return;
        if (iter == kMaxIt) {
            ier = 3;
            return;
        }
        if (std::isnan(fp)) {
            failLikeTheRemainingIterations(n8);
            return;
        }
        const double p2 = p;
        const double f2 = fpms;
        if (!ich3) {
            if (f2 - f3 <= acc) {
                // p too large: f did not rise above its value at p3.
                p3 = p2;
                f3 = f2;
                p *= kCon4;
                if (p <= p1)
                    p = p1 * kCon9 + p2 * kCon1;
                continue;
            }
            if (f2 < 0.0)
                ich3 = true;
        }
        if (!ich1) {
            if (f1 - f2 <= acc) {
                // p too small.
                p1 = p2;
                f1 = f2;
                p /= kCon4;
                if (p3 < 0.0)
                    continue;
                if (p >= p3)
                    p = p2 * kCon1 + p3 * kCon9;
                continue;
            }
            if (f2 > 0.0)
                ich1 = true;
        }
        if (f2 >= f1 || f2 <= f3) {
            ier = 2;
            return;
        }
        p = rationalStep(p1, f1, p2, f2, p3, f3);
    }
}

// A penalty row on its way through the columns of g.
struct PenaltyRow
{
    double h[kMaxDegree + 2];
    double yi;
    int next;        // the column it rotates next
    int lastChanged; // the last column whose g or c it changed
};

// Rotates column j of g and c with row r, as givens and rotate do; false when no bit changed.
// Fixed > 0 stands for i2 == Fixed on a column that is not the last: the loops unroll, with the
// same operations in the same order.
template <int Fixed>
inline bool rotateColumnAs(PenaltyRow& r, const Band& g, double* c, int j, int i2, bool last, double ratio)
{
    const int count = Fixed > 0 ? Fixed : i2;
    const bool inner = Fixed > 0 || !last;
    double* const h = r.h;
    // Entries 1 ... count of row j of g, a column of the band apart.
    double* const column = &g(j, 1);
    const std::ptrdiff_t stride = &g(j, 2) - column;
    std::uint64_t changed;
    if (isShear(g(j, 0), ratio)) {
        // givens and rotate with cos = 1 and sin = ratio, written out: the tail of a row is
        // mostly such steps. g(j, 0) stays as it is.
        const double oldC = c[j];
        c[j] = oldC + ratio * r.yi;
        r.yi = r.yi - ratio * oldC;
        changed = changedBits(oldC, c[j]);
        if (inner) {
#pragma GCC unroll 8
            for (int i = 0; i < count; ++i) {
                const double old = column[i * stride];
                const double updated = old + ratio * h[i + 1];
                column[i * stride] = updated;
                h[i] = h[i + 1] - ratio * old;
                changed |= changedBits(old, updated);
            }
            h[count] = 0.0;
        }
    } else {
        const double oldDiagonal = g(j, 0);
        const double oldC = c[j];
        double cs;
        double sn;
        givens(h[0], g(j, 0), cs, sn);
        rotate(cs, sn, r.yi, c[j]);
        changed = changedBits(oldDiagonal, g(j, 0)) | changedBits(oldC, c[j]);
        if (inner) {
#pragma GCC unroll 8
            for (int i = 0; i < count; ++i) {
                const double old = column[i * stride];
                double updated = old;
                rotate(cs, sn, h[i + 1], updated);
                column[i * stride] = updated;
                changed |= changedBits(old, updated);
                h[i] = h[i + 1];
            }
            h[count] = 0.0;
        }
    }
    return changed != 0;
}

inline bool rotateColumn(PenaltyRow& r, const Band& g, double* c, int j, int i2, bool last, double ratio)
{
    // Cubic splines, the smoother's, away from the end of the matrix.
    if (i2 == 4 && !last)
        return rotateColumnAs<4>(r, g, c, j, i2, last, ratio);
    return rotateColumnAs<0>(r, g, c, j, i2, last, ratio);
}

// Row it starts at column it, and each row's step on column j must follow the steps of the rows
// before it on that column. Up to kInFlight consecutive rows move through the columns together,
// each one column behind the row before it: in one round every row takes one step, the oldest
// first, so each value of g and c sees the same operations in the same order as when the rows
// run one after the other, while the steps of one round, on different columns and independent of
// each other, overlap in the processor. Only the oldest row asks whether it is spent: the
// question needs the rows before it finished and no younger row ahead of it. A younger row
// rotates on until it is the oldest; the rotations it makes beyond where it would have stopped
// change no bit, as spent() proves once it asks.
void CurveFit::rotatePenaltyRows(double pinv, int n8, RowTails& tails)
{
    constexpr int kInFlight = 4;
    constexpr int kRing = 8; // a power of two above kInFlight
    PenaltyRow rows[kRing];
    // Rows of g and c are started just ahead of the rows that reach them, while they are still
    // in the cache; spent() looks at most kLongestWindow columns ahead of the oldest row.
    constexpr int kStartAhead = 256;
    int started = 0;
    int oldest = 0; // rows before it are done
    int joined = 0; // rows that have started
    const auto retireOldest = [&] {
        tails.rowDone(rows[oldest & (kRing - 1)].lastChanged);
        ++oldest;
        if (oldest < joined)
            tails.startRow(oldest);
    };
    while (oldest < n8) {
        // The next row starts at its own column once the row before it has passed that column.
        if (joined < n8 && joined - oldest < kInFlight
            && (joined == oldest || rows[(joined - 1) & (kRing - 1)].next > joined)) {
            PenaltyRow& joining = rows[joined & (kRing - 1)];
            for (int i = 0; i < k2; ++i)
                joining.h[i] = b(joined, i) * pinv;
            joining.yi = 0.0;
            joining.lastChanged = joined - 1;
            joining.next = joined;
            if (joined == oldest)
                tails.startRow(joined);
            ++joined;
        }
        const int front = rows[oldest & (kRing - 1)].next;
        if (front + kStartAhead / 2 >= started && started < nk1) {
            const int to = std::min(nk1, front + kStartAhead);
            startIteration(started, to);
            started = to;
        }
        for (int r = oldest; r < joined; ++r) {
            PenaltyRow& row = rows[r & (kRing - 1)];
            const int j = row.next;
            if (j == nk1)
                continue; // through the last column, waits for the rows before it
            const double ratio = row.h[0] / g(j, 0);
            // The first columns of a row, full rotations, are not asked. (Asking less often
            // never changes a result, only where the row stops.)
            if (r == oldest && tails.maySpend(ratio) && tails.spent(j, row.h, row.yi, g, c)) {
                retireOldest();
                continue;
            }
            const int i2 = j + 1 > n8 ? nk1 - j - 1 : k1;
            const bool last = j == nk1 - 1;
            if (rotateColumn(row, g, c, j, i2, last, ratio))
                row.lastChanged = j;
            row.next = j + 1;
        }
        // Rows that went through the last column end in order.
        while (oldest < joined && rows[oldest & (kRing - 1)].next == nk1)
            retireOldest();
    }
    startIteration(started, nk1);
}

void CurveFit::startIteration(int from, int to)
{
    for (int i = from; i < to; ++i) {
        c[i] = z[i];
        g(i, k2 - 1) = 0.0;
        for (int j = 0; j < k1; ++j)
            g(i, j) = a(i, j);
    }
}

void CurveFit::failLikeTheRemainingIterations(int n8)
{
    // An fp of NaN makes every test of the iteration fail, so p becomes NaN and stays so, and
    // the iterations run out with ier = 3. Without penalty rows each of them repeats this one.
    // With them, 1/p = NaN makes every entry the rows reach NaN: each column's diagonal, the
    // entries it rotates and c, so that also c and fp come out NaN.
    ier = 3;
    if (n8 == 0)
        return;
    startIteration(0, nk1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int j = 0; j < nk1; ++j) {
        g(j, 0) = nan;
        c[j] = nan;
        if (j == nk1 - 1)
            break;
        const int i2 = j + 1 > n8 ? nk1 - j - 1 : k1;
        for (int i = 1; i <= i2; ++i)
            g(j, i) = nan;
    }
}
}

KnotLimitReached::KnotLimitReached(double fp0, double fpold, int nplus)
    : std::domain_error("go to 10"), fp0(fp0), fpold(fpold), nplus(nplus)
{
}

namespace
{
// Fixed > 0 stands for k == Fixed: the loops unroll, with the same operations in the same order.
template <int Fixed>
inline void bsplineValuesAs(const double* t, int k, double x, int l, double* h)
{
    const int degree = Fixed > 0 ? Fixed : k;
    double hh[kMaxDegree];
    h[0] = 1.0;
#pragma GCC unroll 8
    for (int j = 1; j <= degree; ++j) {
#pragma GCC unroll 8
        for (int i = 0; i < j; ++i)
            hh[i] = h[i];
        h[0] = 0.0;
#pragma GCC unroll 8
        for (int i = 1; i <= j; ++i) {
            const double tr = t[l + i];
            const double tl = t[l + i - j];
            if (tr == tl) {
                h[i] = 0.0;
                continue;
            }
            const double f = hh[i - 1] / (tr - tl);
            h[i - 1] += f * (tr - x);
            h[i] = f * (x - tl);
        }
    }
}
} // namespace

void bsplineValues(const double* t, int k, double x, int l, double* h)
{
    // Cubic splines, the smoother's.
    if (k == 3)
        bsplineValuesAs<3>(t, k, x, l, h);
    else
        bsplineValuesAs<0>(t, k, x, l, h);
}

void curfitChecked(int iopt, int m, const double* x, const double* y, const double* w, double xb,
                   double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                   double* wrk, int lwrk, int* iwrk, int& ier, AtInterpolationLimit atLimit)
{
    ier = 10;
    if (k <= 0 || k > 5)
        return;
    const int k1 = k + 1;
    if (iopt < -1 || iopt > 1)
        return;
    const int nmin = 2 * k1;
    if (m < k1 || nest < nmin)
        return;
    if (lwrk < m * k1 + nest * (7 + 3 * k))
        return;
    if (xb > x[0] || xe < x[m - 1] || w[0] <= 0.0)
        return;
    for (int i = 1; i < m; ++i) {
        if (x[i] <= x[i - 1] || w[i] <= 0.0)
            return;
    }
    if (iopt < 0) {
        if (n < nmin || n > nest)
            return;
        for (int j = 0; j < k1; ++j) {
            t[j] = xb;
            t[n - 1 - j] = xe;
        }
        if (!knotsAcceptable(x, m, t, n, k))
            return;
    } else {
        if (s < 0.0)
            return;
        if (s == 0.0 && nest < m + k1)
            return;
    }
    ier = 0;
    CurveFit(iopt, x, y, w, m, xb, xe, k, s, nest, n, t, c, fp, wrk, iwrk, ier).run(atLimit);
}

void curfitFromKnotLimit(int m, const double* x, const double* y, const double* w, double xb,
                         double xe, int k, double s, int nest, int& n, double* t, double* c,
                         double& fp, double* wrk, int* iwrk, int& ier, const KnotLimitReached& limit)
{
    CurveFit(0, x, y, w, m, xb, xe, k, s, nest, n, t, c, fp, wrk, iwrk, ier).runFromKnotLimit(limit);
}
}
