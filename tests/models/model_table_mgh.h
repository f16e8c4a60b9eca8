// Further unconstrained problems: "MGH k" is problem k of J. J. Moré, B. S.
// Garbow, K. E. Hillstrom, Testing Unconstrained Optimization Software, ACM
// Transactions on Mathematical Software 7 (1981) 17-41, at a size the source
// gives a minimum for, from its standard start. The objective is the sum of
// squares of the source's residuals. Where the source gives only f*, the
// minimiser is carried to more digits by a solve that reaches that f*.
#pragma once

#include <cmath>
#include <vector>

#include "models/test_model.h"

namespace models {

// Evaluates nonlinear least-squares test problems in templates over the scalar type and adds a
// record for each to a model table. A function reads x, forms its residuals in a local array and
// passes them to sumSquares, though two problems add their terms straight into a running sum; the
// constraint output is left untouched. Problem sizes are fixed inside the functions, so x0 and
// xstar given at registration must have the length that the function reads.
// appendMoreGarbowHillstromModels at the end ties start, minimiser, optimal value and evaluators
// together, and notes the runs known to fail.
template <class T>
T sumSquares(const T* r, int m) {
  // The zero is built from r[0] so that it has type T whatever T is, which means m must be at
  // least 1. An infinite r[0] turns the sum into NaN.
  T s = 0.0 * r[0];
  for (int i = 0; i < m; ++i) s = s + r[i] * r[i];
  return s;
}

template <class T>
void mghHelicalValleyFn(const T* x, T* f, T*) {
  using std::atan;
  using std::sqrt;
  // theta in (-1/4, 3/4): the angle of (x1, x2) over 2 pi
  const T theta = atan(x[1] / x[0]) / (2.0 * M_PI) + (value(x[0]) < 0.0 ? 0.5 : 0.0);
  // At the start (-1, 0, 0) theta is 0.5, so the residuals are -50, 0, 0 and f = 2500; at (1, 0,
  // 0) theta and all three residuals are 0. The test on the sign of x1 adds only a constant, so
  // the derivatives of theta come from atan alone. x1 = 0 divides by zero.
  const T r[3] = {10.0 * (x[2] - 10.0 * theta), 10.0 * (sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0), x[2]};
  *f = sumSquares(r, 3);
}
template <class T>
void mghGaussianFn(const T* x, T* f, T*) {
  using std::exp;
  // The data mirror about the eighth entry, where t = 0, which is why the fitted centre x3 is 0 at
  // the minimiser.
  static const double y[15] = {0.0009, 0.0044, 0.0175, 0.0540, 0.1295, 0.2420, 0.3521, 0.3989,
                               0.3521, 0.2420, 0.1295, 0.0540, 0.0175, 0.0044, 0.0009};
  T r[15];
  for (int i = 1; i <= 15; ++i) {
    // t falls from 3.5 to -3.5 in steps of 0.5. At the start the middle residual, i = 8, is 0.4 -
    // 0.3989 = 0.0011.
    const double t = (8.0 - i) / 2.0;
    r[i - 1] = x[0] * exp(-0.5 * x[1] * sq(t - x[2])) - y[i - 1];
  }
  *f = sumSquares(r, 15);
}
template <class T>
void mghMeyerFn(const T* x, T* f, T*) {
  using std::exp;
  static const double y[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                               8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
  T r[16];
  // The divisor 45 + 5i + x3 must stay away from zero. At the start the first exponent is 4000 /
  // 300 = 13.33, giving a model value near 12350 against y = 34780. A small change in x2 or x3 is
  // magnified by the exponential, while x1 is of order 0.01, hence the bad scaling.
  for (int i = 1; i <= 16; ++i) r[i - 1] = x[0] * exp(x[1] / (45.0 + 5.0 * i + x[2])) - y[i - 1];
  *f = sumSquares(r, 16);
}
template <class T>
void mghGulfFn(const T* x, T* f, T*) {
  using std::exp;
  using std::log;
  T r[99];
  for (int i = 1; i <= 99; ++i) {
    const double t = 0.01 * i;
    // t runs from 0.01 to 0.99, so the log is negative and the base of the fractional power is
    // positive; t = 1 would give a zero base and t = 0 an infinite one. y falls from about 62.6 to
    // about 25.6.
    const double y = 25.0 + std::pow(-50.0 * std::log(t), 2.0 / 3.0);
    T d = y - x[1];
    if (value(d) < 0.0) d = -d;
    // The power is written as exp(x3 log d) because the exponent is itself a variable. The log is
    // singular where x2 equals y. At (50, 25, 1.5) d^1.5 is -50 log t, so the outer exponential
    // returns t and the residual vanishes.
    r[i - 1] = exp(-exp(x[2] * log(d)) / x[0]) - t;  // |y - x2|^x3
  }
  *f = sumSquares(r, 99);
}
template <class T>
void mghKowalikOsborneFn(const T* x, T* f, T*) {
  static const double y[11] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                               0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
  static const double u[11] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
  T r[11];
  // A ratio of two quadratics in u, whose denominator must not vanish. For i = 0 at the start it
  // is 17.56 / 18.05, so the model gives 0.2432 and the residual is about -0.0475.
  for (int i = 0; i < 11; ++i)
    r[i] = y[i] - x[0] * (u[i] * u[i] + u[i] * x[1]) / (u[i] * u[i] + u[i] * x[2] + x[3]);
  *f = sumSquares(r, 11);
}
template <class T>
void mghBrownDennisFn(const T* x, T* f, T*) {
  T s = 0.0 * x[0];
  for (int i = 1; i <= 20; ++i) {
    const double t = i / 5.0;
    // A residual is itself a sum of two squares, hence never negative, and f is of degree four in
    // x. The exponential, sine and cosine of t take plain doubles and carry no derivatives.
    const T r = sq(x[0] + t * x[1] - std::exp(t)) + sq(x[2] + x[3] * std::sin(t) - std::cos(t));
    s = s + r * r;
  }
  *f = s;
}
template <class T>
void mghOsborne1Fn(const T* x, T* f, T*) {
  using std::exp;
  static const double y[33] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818, 0.784, 0.751,
                               0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558, 0.538, 0.522, 0.506, 0.490,
                               0.478, 0.467, 0.457, 0.448, 0.438, 0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
  T r[33];
  for (int i = 0; i < 33; ++i) {
    const double t = 10.0 * i;
    // At t = 0 both exponentials are 1, so the first residual at the start is 0.844 - (0.5 + 1.5 -
    // 1.0) = -0.156. Swapping the pairs (x2, x4) and (x3, x5) leaves f unchanged, so the stored
    // minimiser has a twin.
    r[i] = y[i] - (x[0] + x[1] * exp(-t * x[3]) + x[2] * exp(-t * x[4]));
  }
  *f = sumSquares(r, 33);
}
template <class T>
void mghBiggsExp6Fn(const T* x, T* f, T*) {
  using std::exp;
  T r[13];
  for (int i = 1; i <= 13; ++i) {
    const double t = 0.1 * i;
    // The data are the model itself at (1, 10, 1, 5, 4, 3), so the residuals vanish there. The
    // first and third terms can trade places, so (4, 10, 3, 5, 1, 1) is a zero as well.
    const double y = std::exp(-t) - 5.0 * std::exp(-10.0 * t) + 3.0 * std::exp(-4.0 * t);
    r[i - 1] = x[2] * exp(-t * x[0]) - x[3] * exp(-t * x[1]) + x[5] * exp(-t * x[4]) - y;
  }
  *f = sumSquares(r, 13);
}
template <class T>
void mghOsborne2Fn(const T* x, T* f, T*) {
  using std::exp;
  static const double y[65] = {
      1.366, 1.191, 1.112, 1.013, 0.991, 0.885, 0.831, 0.847, 0.786, 0.725, 0.746, 0.679, 0.608,
      0.655, 0.616, 0.606, 0.602, 0.626, 0.651, 0.724, 0.649, 0.649, 0.694, 0.644, 0.624, 0.661,
      0.612, 0.558, 0.533, 0.495, 0.500, 0.423, 0.395, 0.375, 0.372, 0.391, 0.396, 0.405, 0.428,
      0.429, 0.523, 0.562, 0.607, 0.653, 0.672, 0.708, 0.633, 0.668, 0.645, 0.632, 0.591, 0.559,
      0.597, 0.625, 0.739, 0.710, 0.729, 0.720, 0.636, 0.581, 0.428, 0.292, 0.162, 0.098, 0.054};
  T r[65];
  for (int i = 0; i < 65; ++i) {
    const double t = i / 10.0;
    // One decaying exponential plus three bell curves: x1 to x4 are the heights, x5 is the decay
    // rate, x6 to x8 the widths' rates and x9 to x11 the centres. The start puts the centres at 2,
    // 4.5 and 5.5, inside the range 0 to 6.4 of t. A negative rate makes its term grow instead of
    // decay.
    r[i] = y[i] - (x[0] * exp(-t * x[4]) + x[1] * exp(-sq(t - x[8]) * x[5]) + x[2] * exp(-sq(t - x[9]) * x[6]) +
                   x[3] * exp(-sq(t - x[10]) * x[7]));
  }
  *f = sumSquares(r, 65);
}
template <int N, class T>
void mghWatsonFn(const T* x, T* f, T*) {
  // The residuals ask the polynomial with coefficients x to satisfy p' = 1 + p^2 at 29 points; the
  // last two slots hold the conditions at t = 0. N must be at least 2, since x[1] is read. At the
  // zero start f = 30: thirty residuals are -1 and one is 0.
  T r[31];
  for (int i = 1; i <= 29; ++i) {
    const double t = i / 29.0;
    T s1 = 0.0 * x[0], s2 = 0.0 * x[0];
    double p = 1.0;  // t^(j-1)
    for (int j = 1; j <= N; ++j) {
      // p / t is t^(j-2), so s1 becomes the derivative of the polynomial s2. The division is valid
      // because i starts at 1 and t is never 0; the j = 1 term is constant and adds nothing.
      if (j >= 2) s1 = s1 + (j - 1) * x[j - 1] * (p / t);
      s2 = s2 + x[j - 1] * p;
      p *= t;
    }
    r[i - 1] = s1 - s2 * s2 - 1.0;
  }
  r[29] = x[0];
  // The same equation at t = 0, where the polynomial is x1 and its slope x2.
  r[30] = x[1] - x[0] * x[0] - 1.0;
  *f = sumSquares(r, 31);
}
// Fixes N so that only the scalar type is left as a template parameter, as in the other functions
// handed to UM_MODEL_EVAL. The number must match the length of x0 in the table.
template <class T>
void mghWatson6Fn(const T* x, T* f, T* c) {
  mghWatsonFn<6>(x, f, c);
}
template <class T>
void mghWatson9Fn(const T* x, T* f, T* c) {
  mghWatsonFn<9>(x, f, c);
}
template <class T>
void mghExtPowellFn(const T* x, T* f, T*) {
  T s = 0.0 * x[0];
  // Two independent blocks of four variables. At the start a block gives 49 + 5 + 1 + 160 = 215,
  // so f = 430. The fourth powers have no curvature at the origin, so the Hessian there is
  // singular and Newton-type steps lose their fast convergence.
  for (int i = 0; i < 8; i += 4)
    s = s + sq(x[i] + 10.0 * x[i + 1]) + 5.0 * sq(x[i + 2] - x[i + 3]) + ipow(x[i + 1] - 2.0 * x[i + 2], 4) +
        10.0 * ipow(x[i] - x[i + 3], 4);
  *f = s;
}
template <int N, class T>
void mghPenalty1Fn(const T* x, T* f, T*) {
  T r[N + 1], s = 0.0 * x[0];
  for (int i = 0; i < N; ++i) {
    // The root of the weight goes into the residual so that its square carries 1e-5.
    r[i] = std::sqrt(1e-5) * (x[i] - 1.0);
    s = s + x[i] * x[i];
  }
  // This unweighted residual dominates away from the sphere: for n = 4 the start gives 30 - 0.25 =
  // 29.75 and f is about 885.06. It pulls the squared norm towards 0.25, while the small terms
  // pull x towards 1.
  r[N] = s - 0.25;
  *f = sumSquares(r, N + 1);
}
template <class T>
void mghPenalty1n4Fn(const T* x, T* f, T* c) {
  mghPenalty1Fn<4>(x, f, c);
}
template <class T>
void mghPenalty1n10Fn(const T* x, T* f, T* c) {
  mghPenalty1Fn<10>(x, f, c);
}
template <int N, class T>
void mghPenalty2Fn(const T* x, T* f, T*) {
  using std::exp;
  const double sa = std::sqrt(1e-5);
  // Slots are filled as 1 + (N - 1) + (N - 1) + 1 = 2N, so a change to either loop's bounds must
  // keep all of them written before the sum is taken.
  T r[2 * N];
  r[0] = x[0] - 0.2;
  for (int i = 2; i <= N; ++i) {
    const double y = std::exp(i / 10.0) + std::exp((i - 1) / 10.0);
    r[i - 1] = sa * (exp(x[i - 1] / 10.0) + exp(x[i - 2] / 10.0) - y);
  }
  // i - N runs from 1 to N - 1, so x[0] has no term here; the first residual already ties it to
  // 0.2.
  for (int i = N + 1; i < 2 * N; ++i) r[i - 1] = sa * (exp(x[i - N] / 10.0) - std::exp(-0.1));
  T s = 0.0 * x[0];
  // The weights fall from N to 1. For N = 4 and x = 0.5 throughout the sum is 10 * 0.25 = 2.5, and
  // the last residual is 1.5.
  for (int j = 1; j <= N; ++j) s = s + (N - j + 1) * x[j - 1] * x[j - 1];
  r[2 * N - 1] = s - 1.0;
  *f = sumSquares(r, 2 * N);
}
template <class T>
void mghPenalty2n4Fn(const T* x, T* f, T* c) {
  mghPenalty2Fn<4>(x, f, c);
}
template <class T>
void mghPenalty2n10Fn(const T* x, T* f, T* c) {
  mghPenalty2Fn<10>(x, f, c);
}
template <class T>
void mghVariablyDimFn(const T* x, T* f, T*) {
  T r[12], s = 0.0 * x[0];
  for (int j = 0; j < 10; ++j) {
    r[j] = x[j] - 1.0;
    s = s + (j + 1) * (x[j] - 1.0);
  }
  r[10] = s;
  // Its square adds s^4 to f. At the start s = -38.5, so this term gives about 2.197e6 of f =
  // 2.199e6 and swamps the others.
  r[11] = s * s;
  *f = sumSquares(r, 12);
}
template <class T>
void mghTrigonometricFn(const T* x, T* f, T*) {
  using std::cos;
  using std::sin;
  T r[10], s = 0.0 * x[0];
  for (int j = 0; j < 10; ++j) s = s + cos(x[j]);
  // The cosine sum must be complete before this loop, since it enters each residual. At x = 0 it
  // is 10 and the residuals are 0.
  for (int i = 0; i < 10; ++i) r[i] = 10.0 - s + (i + 1) * (1.0 - cos(x[i])) - sin(x[i]);
  *f = sumSquares(r, 10);
}
template <class T>
void mghBrownAlmostLinearFn(const T* x, T* f, T*) {
  T r[10], s = 0.0 * x[0], p = 1.0 + 0.0 * x[0];
  for (int j = 0; j < 10; ++j) {
    s = s + x[j];
    p = p * x[j];
  }
  // Nine linear residuals and one product. At the start these are 0.5 + 5 - 11 = -5.5, and the
  // product residual is 0.5^10 - 1, about -0.999. At x = 1 they are 1 + 10 - 11 = 0.
  for (int i = 0; i < 9; ++i) r[i] = x[i] + s - 11.0;
  r[9] = p - 1.0;
  *f = sumSquares(r, 10);
}
template <class T>
void mghBoundaryValueFn(const T* x, T* f, T*) {
  const double h = 1.0 / 11.0;
  T r[10];
  for (int i = 0; i < 10; ++i) {
    const double t = (i + 1) * h;
    // Neighbours beyond either end count as zero. They are written as 0.0 * x[0] so that both arms
    // of the conditional have type T.
    const T left = i > 0 ? x[i - 1] : 0.0 * x[0], right = i < 9 ? x[i + 1] : 0.0 * x[0];
    r[i] = 2.0 * x[i] - left - right + 0.5 * h * h * h * ipow(x[i] + t + 1.0, 3);
  }
  *f = sumSquares(r, 10);
}
template <class T>
void mghIntegralEquationFn(const T* x, T* f, T*) {
  const double h = 1.0 / 11.0;
  T r[10];
  for (int i = 0; i < 10; ++i) {
    const double ti = (i + 1) * h;
    // The sums split at j = i because the kernel changes form there: tj (1 - ti) up to the
    // diagonal and ti (1 - tj) beyond it. For i = 0 lo holds one term and hi nine; for i = 9 hi
    // stays zero. Each residual depends on all ten variables.
    T lo = 0.0 * x[0], hi = 0.0 * x[0];
    for (int j = 0; j < 10; ++j) {
      const double tj = (j + 1) * h;
      if (j <= i) {
        lo = lo + tj * ipow(x[j] + tj + 1.0, 3);
      } else {
        hi = hi + (1.0 - tj) * ipow(x[j] + tj + 1.0, 3);
      }
    }
    r[i] = x[i] + 0.5 * h * ((1.0 - ti) * lo + ti * hi);
  }
  *f = sumSquares(r, 10);
}
template <class T>
void mghBroydenTridiagonalFn(const T* x, T* f, T*) {
  T r[10];
  for (int i = 0; i < 10; ++i) {
    const T left = i > 0 ? x[i - 1] : 0.0 * x[0], right = i < 9 ? x[i + 1] : 0.0 * x[0];
    // At the start, all -1, an inner residual is -5 + 1 + 2 + 1 = -1. The missing neighbours make
    // the first -2 and the last -3, so f = 8 + 4 + 9 = 21.
    r[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
  }
  *f = sumSquares(r, 10);
}
template <class T>
void mghBroydenBandedFn(const T* x, T* f, T*) {
  T r[10];
  for (int i = 0; i < 10; ++i) {
    T s = 0.0 * x[0];
    // The band reaches five variables back and one ahead, clipped to the array: row 0 couples only
    // to x[1], row 9 to x[4] through x[8]. At the start the coupling terms are zero, so each
    // residual is -7 + 1 = -6 and f = 360.
    for (int j = std::max(0, i - 5); j <= std::min(9, i + 1); ++j)
      if (j != i) s = s + x[j] * (1.0 + x[j]);
    r[i] = x[i] * (2.0 + 5.0 * x[i] * x[i]) + 1.0 - s;
  }
  *f = sumSquares(r, 10);
}
// Linear problems 32-34 with n = 5 variables and m = 10 residuals.
template <class T>
void mghLinearFullRankFn(const T* x, T* f, T*) {
  T r[10], s = 0.0 * x[0];
  for (int j = 0; j < 5; ++j) s = s + x[j];
  // Rows 5 to 9 hold only the shared sum and the constant. At x = -1 they vanish and the first
  // five are -1, so f = 5; at the start f = 5 * 1 + 5 * 4 = 25.
  for (int i = 0; i < 10; ++i) r[i] = (i < 5 ? x[i] : 0.0 * x[0]) - 0.2 * s - 1.0;
  *f = sumSquares(r, 10);
}
template <class T>
void mghLinearRank1Fn(const T* x, T* f, T*) {
  T r[10], s = 0.0 * x[0];
  for (int j = 0; j < 5; ++j) s = s + (j + 1) * x[j];
  // The residuals depend on x through s alone, so the Jacobian has rank 1 and the minimisers fill
  // a hyperplane. At s = 1/7 the sum is 385/49 - 110/7 + 10 = 90/42.
  for (int i = 0; i < 10; ++i) r[i] = (i + 1) * s - 1.0;
  *f = sumSquares(r, 10);
}
template <class T>
void mghLinearRank1ZeroFn(const T* x, T* f, T*) {
  T r[10], s = 0.0 * x[0];
  // x[0] and x[4] are left out, so f does not depend on them and their values in xstar are
  // arbitrary.
  for (int j = 1; j < 4; ++j) s = s + (j + 1) * x[j];
  // The first and last residuals are -1 for any x and add 2 to f. The zero multiple of x[0] gives
  // the constant the type T.
  for (int i = 0; i < 10; ++i) r[i] = (i == 0 || i == 9) ? -1.0 + 0.0 * x[0] : i * s - 1.0;
  *f = sumSquares(r, 10);
}
template <class T>
void mghChebyquadFn(const T* x, T* f, T*) {
  constexpr int n = 8;
  T r[n];
  for (int i = 0; i < n; ++i) r[i] = 0.0 * x[0];
  for (int j = 0; j < n; ++j) {
    const T z = 2.0 * x[j] - 1.0;
    // Starts the Chebyshev recurrence T_{k+1} = 2 z T_k - T_{k-1} from T_0 = 1 and T_1 = z, with z
    // mapping [0, 1] onto [-1, 1]. tPrev must take the old t before t moves on.
    T tPrev = 1.0 + 0.0 * x[0], t = z;
    for (int i = 0; i < n; ++i) {  // r[i] collects T_{i+1}
      r[i] = r[i] + t / double(n);
      const T next = 2.0 * z * t - tPrev;
      tPrev = t;
      t = next;
    }
  }
  for (int i = 0; i < n; ++i) {
    const int k = i + 1;
    // Subtracts the mean of T_k over the interval, which is -1 / (k^2 - 1) for even k and 0 for
    // odd k: T_2 gets + 1/3. The parity test also keeps k = 1 from dividing by zero.
    if (k % 2 == 0) r[i] = r[i] + 1.0 / (k * k - 1.0);
  }
  *f = sumSquares(r, n);
}

// Appends to t and leaves existing entries in place. Calling it twice on one table adds the models
// twice.
inline void appendMoreGarbowHillstromModels(std::vector<Model>& t) {
  // The returned reference points into t and is good only until the next add, which may
  // reallocate; the blocks below finish with md before that. x0 and xstar come by value, so the
  // moves inside leave a caller's vector intact.
  auto add = [&t](const char* name, const char* source, double fstar, std::vector<double> x0,
                  std::vector<double> xstar, EvalD d, EvalHD h) -> Model& {
    // The dimension is read from x0 here, before x0 is moved into the record.
    Model md(name, source, fstar, static_cast<int>(x0.size()));
    md.x0 = std::move(x0);
    md.xstar = std::move(xstar);
    md.cbObj = true;
    md.evalD = d;
    md.evalHD = h;
    t.push_back(md);
    return t.back();
  };
  {
    Model& md = add("MGH7HelicalValley", "Moré, Garbow & Hillstrom 1981, problem 7", 0.0, {-1.0, 0.0, 0.0},
                    {1.0, 0.0, 0.0}, UM_MODEL_EVAL(mghHelicalValleyFn));
    md.xprobe = {-0.6, 0.5, 0.3};  // the angle is singular at x1 = x2 = 0, between start and minimiser
  }
  add("MGH9Gaussian", "Moré, Garbow & Hillstrom 1981, problem 9", 1.12793e-8, {0.4, 1.0, 0.0},
      {0.398956137822, 1.0000190842, 0.0}, UM_MODEL_EVAL(mghGaussianFn));
  {
    Model& md = add("MGH10Meyer", "Moré, Garbow & Hillstrom 1981, problem 10", 87.945855171, {0.02, 4000.0, 250.0},
        {0.00560963647442, 6181.34634578, 345.223634607}, UM_MODEL_EVAL(mghMeyerFn));
    md.knownFailures = {
        {"Cg", -100, "badly scaled: stalls at f = 102.67, not stationary in the user's units"},
        {"CgPrecond", -100, "badly scaled: stops with a gradient in x1 of 0.2"},
        {"HessFDProduct", -100, "badly scaled: stalls at f = 89.572, not stationary in the user's units"},
        {"Lbfgs", -400, "badly scaled: limited-memory BFGS crawls to the iteration limit"}};
  }
  add("MGH11Gulf", "Moré, Garbow & Hillstrom 1981, problem 11 (m = 99)", 0.0, {5.0, 2.5, 0.15},
      {50.0, 25.0, 1.5}, UM_MODEL_EVAL(mghGulfFn));
  add("MGH15KowalikOsborne", "Moré, Garbow & Hillstrom 1981, problem 15", 3.07505e-4,
      {0.25, 0.39, 0.415, 0.39},
      {0.19280697586, 0.19128087888, 0.123055944062, 0.136061721592}, UM_MODEL_EVAL(mghKowalikOsborneFn));
  add("MGH16BrownDennis", "Moré, Garbow & Hillstrom 1981, problem 16 (m = 20)", 85822.2, {25.0, 5.0, -5.0, -1.0},
      {-11.5944411697, 13.2036304674, -0.403439445802, 0.236777942479}, UM_MODEL_EVAL(mghBrownDennisFn));
  {
    Model& md = add("MGH17Osborne1", "Moré, Garbow & Hillstrom 1981, problem 17", 5.46489e-5,
                    {0.5, 1.5, -1.0, 0.01, 0.02},
                    {0.375410052273, 1.93584693176, -1.46468715578, 0.0128675346791, 0.0221226995831},
                    UM_MODEL_EVAL(mghOsborne1Fn));
    md.knownFailures = {
        {"Lbfgs", -103, "limited-memory BFGS reaches f = 5.464895e-5: five steps change f by "
                         "less than 1e-15 (|f| + 1) with the optimality error still 1.7e-6"}};
  }
  {
    Model& md = add("MGH18BiggsExp6", "Moré, Garbow & Hillstrom 1981, problem 18 (m = 13)", 0.0,
                    {1.0, 2.0, 1.0, 1.0, 1.0, 1.0}, {1.0, 10.0, 1.0, 5.0, 4.0, 3.0}, UM_MODEL_EVAL(mghBiggsExp6Fn));
    md.otherFstar = 5.65565e-3;
    md.otherMinimum = "the local minimum f = 5.65565e-3 that the source gives for m = 13";
    md.knownFailures = {{"Cg", 0, "the CG algorithm ends at a stationary point with f = 0.24268"},
                        {"CgPrecond", 0, "the preconditioned CG ends at a stationary point with f = 0.24268"},
                        {"HessFDProduct", 0,
                         "difference Hessian products take the CG algorithm to the same stationary point f = 0.24268"}};
  }
  {
    Model& md = add(
        "MGH19Osborne2", "Moré, Garbow & Hillstrom 1981, problem 19", 4.01377e-2,
        {1.3, 0.65, 0.65, 0.7, 0.6, 3.0, 5.0, 7.0, 2.0, 4.5, 5.5},
        {1.3099771546273, 0.431553794602989, 0.633661698960724, 0.599430534785916, 0.754183226328011, 0.904288579859634,
         1.36581183523703, 4.82369881722716, 2.39868486613175, 4.56887459766767, 5.67534147058064},
        UM_MODEL_EVAL(mghOsborne2Fn));
    md.knownFailures = {{"Lbfgs", -103,
                         "limited-memory BFGS converges, or, where the BLAS kernel rounds its sums otherwise, "
                         "reaches f* with five steps that change f by less than 1e-15 (|f| + 1)"}};
  }
  add("MGH20Watson6", "Moré, Garbow & Hillstrom 1981, problem 20 (n = 6)", 2.28767e-3, std::vector<double>(6, 0.0),
      {-0.0157250864017, 1.01243486937, -0.232991625957, 1.2604300878, -1.51372892272, 0.99299643243},
      UM_MODEL_EVAL(mghWatson6Fn));
  {
    Model& md = add("MGH20Watson9", "Moré, Garbow & Hillstrom 1981, problem 20 (n = 9)", 1.39976e-6,
                    std::vector<double>(9, 0.0),
        {-1.53132932035e-05, 0.999789703795, 0.0147639545307, 0.146342354001, 1.00082098488, -2.6177308652,
         4.10440278899, -3.14361201097, 1.05262632642},
        UM_MODEL_EVAL(mghWatson9Fn));
    md.knownFailures = {{"Lbfgs", -103,
                         "limited-memory BFGS reaches f = 1.39976e-6: five steps change f by "
                         "less than 1e-15 (|f| + 1) with the optimality error still 1.7e-8"}};
  }
  add("MGH22ExtPowell8", "Moré, Garbow & Hillstrom 1981, problem 22 (n = 8)", 0.0,
      {3.0, -1.0, 0.0, 1.0, 3.0, -1.0, 0.0, 1.0}, std::vector<double>(8, 0.0), UM_MODEL_EVAL(mghExtPowellFn));
  add("MGH23Penalty1n4", "Moré, Garbow & Hillstrom 1981, problem 23 (n = 4)", 2.24997e-5, {1.0, 2.0, 3.0, 4.0},
      std::vector<double>(4, 0.2500074995875378), UM_MODEL_EVAL(mghPenalty1n4Fn));
  add("MGH23Penalty1n10", "Moré, Garbow & Hillstrom 1981, problem 23 (n = 10)", 7.08765e-5,
      {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0}, std::vector<double>(10, 0.15812230111311634),
      UM_MODEL_EVAL(mghPenalty1n10Fn));
  add("MGH24Penalty2n4", "Moré, Garbow & Hillstrom 1981, problem 24 (n = 4)", 9.37629e-6,
      std::vector<double>(4, 0.5), {0.199999333344, 0.191365309303, 0.480077188932, 0.518836620071},
      UM_MODEL_EVAL(mghPenalty2n4Fn));
  add("MGH24Penalty2n10", "Moré, Garbow & Hillstrom 1981, problem 24 (n = 10)", 2.93660e-4,
      std::vector<double>(10, 0.5),
      {0.199983605194, 0.010354223118, 0.0196082918498, 0.0320921788497, 0.0499354386071, 0.0765162340525,
       0.118625480052, 0.19214482442, 0.347317014643, 0.369160585309},
      UM_MODEL_EVAL(mghPenalty2n10Fn));
  {
    std::vector<double> x0(10);
    // The start is 0.9, 0.8, ..., 0.0, so the distance to the minimiser grows with the index, as
    // does the weight in the sum.
    for (int j = 0; j < 10; ++j) x0[j] = 1.0 - (j + 1) / 10.0;
    add("MGH25VariablyDim", "Moré, Garbow & Hillstrom 1981, problem 25 (n = 10)", 0.0, x0, std::vector<double>(10, 1.0),
        UM_MODEL_EVAL(mghVariablyDimFn));
  }
  {
    Model& md = add("MGH26Trigonometric", "Moré, Garbow & Hillstrom 1981, problem 26 (n = 10)", 0.0,
                    std::vector<double>(10, 0.1), std::vector<double>(10, 0.0), UM_MODEL_EVAL(mghTrigonometricFn));
    // Not in the source: a local minimiser, with x7 and x8 apart from the
    // rest, that the standard start leads to; other studies of this problem
    // report the same value.
    md.otherFstar = 2.79505612e-5;
    md.otherMinimum = "the local minimum f = 2.79506e-5 near x = (0.055, ..., 0.208, 0.164, 0.085, 0.091)";
  }
  add("MGH27BrownAlmostLinear", "Moré, Garbow & Hillstrom 1981, problem 27 (n = 10)", 0.0,
      std::vector<double>(10, 0.5), std::vector<double>(10, 1.0), UM_MODEL_EVAL(mghBrownAlmostLinearFn));
  {
    std::vector<double> x0(10);
    // Samples t (t - 1) at t = j / 11, which is zero at both ends of the interval; the first value
    // is -10/121, about -0.083. Problems 28 and 29 below share this vector.
    for (int j = 0; j < 10; ++j) x0[j] = (j + 1) / 11.0 * ((j + 1) / 11.0 - 1.0);
    {
      Model& md = add("MGH28BoundaryValue", "Moré, Garbow & Hillstrom 1981, problem 28 (n = 10)", 0.0, x0,
          {-0.00499900016067, -0.00951697350667, -0.013429742477, -0.0165923283472, -0.0188367367787,
           -0.0199694633253, -0.0197686476113, -0.0179807890111, -0.0143169165881, -0.00844808054895},
          UM_MODEL_EVAL(mghBoundaryValueFn));
      md.knownFailures = {
        {"Lbfgs", -103, "limited-memory BFGS reaches f = 1e-16: five steps change f by "
                         "less than 1e-15 (|f| + 1) with the optimality error still 3e-8"}};
    }
    add("MGH29IntegralEquation", "Moré, Garbow & Hillstrom 1981, problem 29 (n = 10)", 0.0, x0,
        {-0.0431649825186, -0.0815771565343, -0.114485714377, -0.140973576855, -0.159908696172,
         -0.169877202304, -0.169089983776, -0.15524953522, -0.125355891679, -0.0754165336863},
        UM_MODEL_EVAL(mghIntegralEquationFn));
  }
  {
    Model& md = add("MGH30BroydenTridiagonal", "Moré, Garbow & Hillstrom 1981, problem 30 (n = 10)", 0.0,
        std::vector<double>(10, -1.0),
        {-0.570722132014, -0.681806949989, -0.702210076026, -0.705510629914, -0.704906155777, -0.701496607151,
         -0.69188932265, -0.665796515059, -0.596035110189, -0.416412258724},
        UM_MODEL_EVAL(mghBroydenTridiagonalFn));
    md.knownFailures = {
        {"Lbfgs", -103, "limited-memory BFGS reaches f = 7e-17: five steps change f by "
                         "less than 1e-15 (|f| + 1) with the optimality error still 5e-8"}};
  }
  {
    Model& md = add("MGH31BroydenBanded", "Moré, Garbow & Hillstrom 1981, problem 31 (n = 10)", 0.0,
        std::vector<double>(10, -1.0),
        {-0.428302863587, -0.476596424356, -0.519652463647, -0.558099324832, -0.592506156829, -0.624503682199,
         -0.623239471441, -0.621393841797, -0.620453596659, -0.58646927072},
        UM_MODEL_EVAL(mghBroydenBandedFn));
    md.knownFailures = {
        {"Lbfgs", 0, "limited-memory BFGS ends at a stationary point with f = 3.0573, no zero of the residuals"}};
  }
  // f* = m - n at x = -1
  add("MGH32LinearFullRank", "Moré, Garbow & Hillstrom 1981, problem 32 (n = 5, m = 10)", 5.0,
      std::vector<double>(5, 1.0), std::vector<double>(5, -1.0), UM_MODEL_EVAL(mghLinearFullRankFn));
  // f* = m (m - 1) / (2 (2 m + 1)) wherever sum j x_j = 3 / (2 m + 1)
  add("MGH33LinearRank1", "Moré, Garbow & Hillstrom 1981, problem 33 (n = 5, m = 10)", 90.0 / 42.0,
      std::vector<double>(5, 1.0), {3.0 / 21.0, 0.0, 0.0, 0.0, 0.0}, UM_MODEL_EVAL(mghLinearRank1Fn));
  // f* = (m^2 + 3 m - 6) / (2 (2 m - 3)) wherever sum_{j=2}^{n-1} j x_j = 3 / (2 m - 3)
  add("MGH34LinearRank1Zero", "Moré, Garbow & Hillstrom 1981, problem 34 (n = 5, m = 10)", 124.0 / 34.0,
      std::vector<double>(5, 1.0), {1.0, 1.5 / 17.0, 0.0, 0.0, 1.0}, UM_MODEL_EVAL(mghLinearRank1ZeroFn));
  {
    std::vector<double> x0(8);
    // Evenly spaced distinct points inside (0, 1). The function is symmetric in x, so equal
    // components would have equal gradients and a gradient step could not part them. For the same
    // reason any reordering of xstar is also a minimiser.
    for (int j = 0; j < 8; ++j) x0[j] = (j + 1) / 9.0;
    add("MGH35Chebyquad8", "Moré, Garbow & Hillstrom 1981, problem 35 (n = m = 8)", 3.51687e-3, x0,
        {0.0431527601509, 0.193090840351, 0.266328706922, 0.5, 0.5, 0.733671293078, 0.806909159649,
         0.956847239849}, UM_MODEL_EVAL(mghChebyquadFn));
  }
}

}  // namespace models
