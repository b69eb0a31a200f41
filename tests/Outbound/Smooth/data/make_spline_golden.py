#!/usr/bin/python3
"""Writes spline_golden.txt: reference fits from scipy.interpolate.splrep/splev.

Run once by hand with Debian's python3-scipy (/usr/bin/python3 make_spline_golden.py);
the tests read only the text file.
Each case block:
  case NAME
  k K s S iopt IOPT
  x M ...  y M ...  w M ...      (data)
  tin N ...                       (iopt -1 only: the full knot vector given)
  ier IER  fp FP
  t N ...  c N-K-1 ...            (the fit)
  xs P ...  ys P ...              (evaluation points and values, with extrapolation)
  end
"""
import numpy as np
from scipy.interpolate import splrep, splev

OUT = "spline_golden.txt"


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def write_case(f, name, x, y, w, k, s, interior=None, xs=None):
    x = np.asarray(x, float)
    y = np.asarray(y, float)
    w = np.asarray(w, float)
    if interior is None:
        tck, fp, ier, msg = splrep(x, y, w=w, k=k, s=s, full_output=1, quiet=1)
        iopt = 0
        tin = None
    else:
        tck, fp, ier, msg = splrep(x, y, w=w, k=k, t=interior, full_output=1, quiet=1)
        iopt = -1
        tin = np.concatenate([[x[0]] * (k + 1), interior, [x[-1]] * (k + 1)])
    t, c, kk = tck
    n = len(t)
    c = c[: n - k - 1]
    if xs is None:
        span = x[-1] - x[0]
        xs = np.concatenate([[x[0] - 0.3 * span / len(x), x[0]],
                             np.linspace(x[0], x[-1], 23)[1:-1] + 0.137,
                             [x[-1], x[-1] + 1.5]])
        xs.sort()
    ys = splev(xs, (t, np.concatenate([c, np.zeros(k + 1)]), k), ext=0)
    f.write("case %s\n" % name)
    f.write("k %d s %r iopt %d\n" % (k, float(s), iopt))
    f.write("x %d %s\n" % (len(x), fmt(x)))
    f.write("y %d %s\n" % (len(y), fmt(y)))
    f.write("w %d %s\n" % (len(w), fmt(w)))
    if tin is not None:
        f.write("tin %d %s\n" % (len(tin), fmt(tin)))
    f.write("ier %d fp %r\n" % (ier, float(fp)))
    f.write("t %d %s\n" % (n, fmt(t)))
    f.write("c %d %s\n" % (len(c), fmt(c)))
    f.write("xs %d %s\n" % (len(xs), fmt(xs)))
    f.write("ys %d %s\n" % (len(ys), fmt(ys)))
    f.write("end\n")


def main():
    rng = np.random.RandomState(20240611)
    with open(OUT, "w") as f:
        # A noisy track coordinate, unit weights, moderate smoothing.
        x = np.arange(60, dtype=float)
        y = 40.0 * np.sin(x / 9.0) + 0.05 * x * x + rng.normal(0.0, 3.0, x.size)
        write_case(f, "cubic_smooth_noisy", x, y, np.ones_like(x), 3, 60 * 9.0)

        # The same shape with gaps in the abscissae and per-point weights 1/max(1, error).
        keep = np.array([i for i in range(80) if i % 7 not in (3, 4)], dtype=float)
        err = 1.0 + 6.0 * rng.rand(keep.size)
        y = 25.0 * np.cos(keep / 12.0) - 0.3 * keep + rng.normal(0.0, 1.0, keep.size) * err
        write_case(f, "cubic_smooth_weighted_gaps", keep, y, 1.0 / np.maximum(1.0, err), 3,
                   0.002 * 80 * 40)

        # Interpolation, cubic.
        x = np.array([0, 1, 2, 4, 5, 7, 8, 9, 12, 13, 14, 15], dtype=float)
        y = np.array([3.0, 1.5, -2.0, 0.5, 4.0, 4.5, 2.0, -1.0, 0.0, 6.0, 5.5, 5.0])
        write_case(f, "cubic_interpolate", x, y, np.ones_like(x), 3, 0.0)

        # Interpolation, degree 1, with weights (they must not matter), like the elevation.
        x = np.array([0, 1, 2, 3, 6, 7, 8, 10, 11], dtype=float)
        y = np.array([102.5, 103.0, 103.75, 103.5, 101.0, 100.25, 100.5, 104.0, 104.25])
        w = np.array([1.0, 0.5, 0.2, 1.0, 0.25, 1.0, 0.8, 0.3, 1.0])
        write_case(f, "linear_interpolate_weighted", x, y, w, 1, 0.0)

        # Degree 1 with smoothing.
        x = np.arange(30, dtype=float)
        y = np.where(x < 15, 0.5 * x, 7.5 - 0.8 * (x - 15)) + rng.normal(0.0, 0.4, x.size)
        write_case(f, "linear_smooth", x, y, np.ones_like(x), 1, 4.0)

        # s above fp0: the least-squares polynomial (ier -2).
        x = np.arange(15, dtype=float)
        y = 0.1 * x * x - x + rng.normal(0.0, 0.5, x.size)
        write_case(f, "cubic_polynomial", x, y, np.ones_like(x), 3, 1.0e6)

        # s small enough that the knots grow to m + k + 1: the published routine restarts
        # with interpolation knots.
        x = np.arange(12, dtype=float)
        y = np.array([0.0, 2.0, -1.0, 3.0, 0.5, 4.0, -2.0, 1.0, 5.0, -1.5, 2.5, 0.0])
        write_case(f, "cubic_knots_to_limit", x, y, np.ones_like(x), 3, 0.05)

        # Even and high degrees.
        x = np.array([0, 1, 3, 4, 6, 7, 9, 10], dtype=float)
        y = np.array([1.0, 2.0, 0.0, -1.0, 2.5, 3.0, 1.0, 0.5])
        write_case(f, "quadratic_interpolate", x, y, np.ones_like(x), 2, 0.0)
        x = np.arange(40, dtype=float)
        y = np.exp(-((x - 20.0) / 8.0) ** 2) * 10.0 + rng.normal(0.0, 0.3, x.size)
        write_case(f, "quintic_smooth", x, y, np.ones_like(x), 5, 3.0)

        # s too small for the iteration on p: maxit reached (ier 3), after the knots grew to
        # m + k + 1.
        x = np.arange(8, dtype=float)
        y = np.array([0.0, 2.0, -1.0, 3.0, 0.5, 4.0, -2.0, 1.0])
        write_case(f, "linear_maxit", x, y, np.ones_like(x), 1, 1.0e-5)
        x = np.arange(5, dtype=float)
        write_case(f, "cubic_maxit", x, y[:5], np.ones_like(x), 3, 1.0e-8)

        # Least squares on given knots.
        x = np.arange(25, dtype=float)
        y = np.sqrt(x + 1.0) * 3.0 + rng.normal(0.0, 0.2, x.size)
        write_case(f, "cubic_given_knots", x, y, np.ones_like(x), 3, 0.0,
                   interior=np.array([5.5, 11.0, 17.5]))
        write_case(f, "cubic_given_no_interior", x, y, np.ones_like(x), 3, 0.0,
                   interior=np.array([]))


if __name__ == "__main__":
    main()
