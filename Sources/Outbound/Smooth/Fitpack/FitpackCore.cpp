#include "Outbound/Smooth/Fitpack/FitpackCore.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

// Givens rotation that zeroes piv against ww; ww becomes the new diagonal element.
void givens(double piv, double& ww, double& cos, double& sin)
{
    const double store = std::abs(piv);
    double dd;
    if (store >= ww)
        dd = store * std::sqrt(1.0 + (ww / piv) * (ww / piv));
    else
        dd = ww * std::sqrt(1.0 + (piv / ww) * (piv / ww));
    cos = ww / dd;
    sin = piv / dd;
    ww = dd;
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

// Adds one knot on the middle data point of the interval with the largest residual sum among
// those holding data points. Returns false (and adds nothing) when there is no such interval.
bool insertKnot(const double* x, double* t, int& n, double* fpint, int* nrdata, int& nrint)
{
    const int k = (n - nrint - 1) / 2;
    double fpmax = 0.0;
    int number = -1;
    int maxpt = 0;
    int maxbeg = 0;
    int jbegin = 0; // index of the data point on the interval's left knot
    for (int j = 0; j < nrint; ++j) {
        const int jpoint = nrdata[j];
        if (fpmax < fpint[j] && jpoint != 0) {
            fpmax = fpint[j];
            number = j;
            maxpt = jpoint;
            maxbeg = jbegin;
        }
        jbegin += jpoint + 1;
    }
    if (number < 0)
        return false;
    const int ihalf = maxpt / 2 + 1;
    const int nrx = maxbeg + ihalf;
    const int next = number + 1;
    for (int j = nrint - 1; j >= next; --j) {
        fpint[j + 1] = fpint[j];
        nrdata[j + 1] = nrdata[j];
        t[j + k + 1] = t[j + k];
    }
    nrdata[number] = ihalf - 1;
    nrdata[next] = maxpt - ihalf;
    const double am = maxpt;
    fpint[number] = fpmax * nrdata[number] / am;
    fpint[next] = fpmax * nrdata[next] / am;
    t[next + k] = x[nrx];
    ++n;
    ++nrint;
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

void fitProcedure(int iopt, const double* x, const double* y, const double* w, int m, double xb,
                  double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                  double* fpint, double* z, const Band& a, const Band& b, const Band& g,
                  const Band& q, int* nrdata, int& ier, AtInterpolationLimit atLimit)
{
    const int k1 = k + 1;
    const int k2 = k1 + 1;
    const int nmin = 2 * k1;
    double acc = 0.0;
    int nmax = 0;
    double fp0 = 0.0;
    double fpold = 0.0;
    double fpms = 0.0;
    int nplus = 0;
    int nk1 = 0;
    double h[kMaxDegree + 2];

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

    bool smoothingPart = false;
    bool restart = true;
    while (restart) {
        restart = false;
        for (int iter = 1; iter <= m && !restart; ++iter) {
            if (n == nmin)
                ier = -2;
            int nrint = n - nmin + 1;
            nk1 = n - k1;
            for (int j = 0; j < k1; ++j) {
                t[j] = xb;
                t[n - 1 - j] = xe;
            }
            // Least-squares spline on the current knots: the observation matrix is reduced
            // row by row to upper triangular form by Givens rotations; fp = f(p = inf).
            fp = 0.0;
            for (int i = 0; i < nk1; ++i) {
                z[i] = 0.0;
                for (int j = 0; j < k1; ++j)
                    a(i, j) = 0.0;
            }
            int l = k;
            for (int it = 0; it < m; ++it) {
                const double xi = x[it];
                const double wi = w[it];
                double yi = y[it] * wi;
                while (!(xi < t[l + 1] || l == nk1 - 1))
                    ++l;
                bsplineValues(t, k, xi, l, h);
                for (int i = 0; i < k1; ++i) {
                    q(it, i) = h[i];
                    h[i] *= wi;
                }
                for (int i = 0; i < k1; ++i) {
                    const int j = l - k + i;
                    const double piv = h[i];
                    if (piv == 0.0)
                        continue;
                    double cs;
                    double sn;
                    givens(piv, a(j, 0), cs, sn);
                    rotate(cs, sn, yi, z[j]);
                    for (int i1 = i + 1; i1 < k1; ++i1)
                        rotate(cs, sn, h[i1], a(j, i1 - i));
                }
                fp += yi * yi;
            }
            if (ier == -2)
                fp0 = fp;
            fpint[n - 1] = fp0;
            fpint[n - 2] = fpold;
            nrdata[n - 1] = nplus;
            backSubstitute(a, z, nk1, k1, c);

            if (iopt < 0)
                return;
            fpms = fp - s;
            if (std::abs(fpms) < acc)
                return;
            if (fpms < 0.0) {
                smoothingPart = true;
                break;
            }
            if (n == nmax) {
                ier = -1;
                return;
            }
            if (n == nest) {
                ier = 1;
                return;
            }
            // How many knots to add: guessed from the fall of fp per knot so far.
            if (ier == 0) {
                int npl1 = nplus * 2;
                const double rn = nplus;
                if (fpold - fp > acc)
                    npl1 = static_cast<int>(std::min<double>(nplus * 2, rn * fpms / (fpold - fp)));
                nplus = std::min(nplus * 2, std::max({npl1, nplus / 2, 1}));
            } else {
                nplus = 1;
                ier = 0;
            }
            fpold = fp;
            residuals(x, y, w, m, t, nk1, k1, c, q, fpint, nrint);
            for (int added = 0; added < nplus; ++added) {
                if (!insertKnot(x, t, n, fpint, nrdata, nrint))
                    break;
                if (n == nmax) {
                    if (atLimit == AtInterpolationLimit::Throw)
                        throw std::domain_error("go to 10");
                    placeInterpolationKnots(x, m, k, t);
                    restart = true;
                    break;
                }
                if (n == nest)
                    break;
            }
        }
        if (!restart)
            smoothingPart = true;
    }
    if (!smoothingPart)
        return;

    // Second stage: the smoothing spline. Rows expressing that the k-th derivative jumps at the
    // interior knots vanish, weighted 1/p, are added to the reduced observation matrix; p is
    // iterated by rational interpolation until f(p) = s.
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
    for (int iter = 1; iter <= kMaxIt; ++iter) {
        const double pinv = 1.0 / p;
        for (int i = 0; i < nk1; ++i) {
            c[i] = z[i];
            g(i, k2 - 1) = 0.0;
            for (int j = 0; j < k1; ++j)
                g(i, j) = a(i, j);
        }
        for (int it = 0; it < n8; ++it) {
            for (int i = 0; i < k2; ++i)
                h[i] = b(it, i) * pinv;
            double yi = 0.0;
            for (int j = it; j < nk1; ++j) {
                double cs;
                double sn;
                givens(h[0], g(j, 0), cs, sn);
                rotate(cs, sn, yi, c[j]);
                if (j == nk1 - 1)
                    break;
                const int i2 = j + 1 > n8 ? nk1 - j - 1 : k1;
                for (int i = 0; i < i2; ++i) {
                    rotate(cs, sn, h[i + 1], g(j, i + 1));
                    h[i] = h[i + 1];
                }
                h[i2] = 0.0;
            }
        }
        backSubstitute(g, c, nk1, k2, c);
        fp = residuals(x, y, w, m, t, nk1, k1, c, q, nullptr, 0);
        fpms = fp - s;
        if (std::abs(fpms) < acc)
            return;
        if (iter == kMaxIt) {
            ier = 3;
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
}

void bsplineValues(const double* t, int k, double x, int l, double* h)
{
    double hh[kMaxDegree];
    h[0] = 1.0;
    for (int j = 1; j <= k; ++j) {
        std::copy(h, h + j, hh);
        h[0] = 0.0;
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

void curfitChecked(int iopt, int m, const double* x, const double* y, const double* w, double xb,
                   double xe, int k, double s, int nest, int& n, double* t, double* c, double& fp,
                   double* wrk, int lwrk, int* iwrk, int& ier, AtInterpolationLimit atLimit)
{
    ier = 10;
    if (k <= 0 || k > 5)
        return;
    const int k1 = k + 1;
    const int k2 = k1 + 1;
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

    double* fpint = wrk;
    double* z = fpint + nest;
    double* a = z + nest;
    double* b = a + nest * k1;
    double* g = b + nest * k2;
    double* q = g + nest * k2;
    fitProcedure(iopt, x, y, w, m, xb, xe, k, s, nest, n, t, c, fp, fpint, z, Band(a, nest),
                 Band(b, nest), Band(g, nest), Band(q, m), iwrk, ier, atLimit);
}
}
