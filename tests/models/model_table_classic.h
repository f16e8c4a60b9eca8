// More classic test problems with published optima and start points:
// "HS k" is problem k of W. Hock, K. Schittkowski, Test Examples for
// Nonlinear Programming Codes, Lecture Notes in Economics and Mathematical
// Systems 187, Springer 1981; "MGH k" is problem k of J. J. Moré, B. S.
// Garbow, K. E. Hillstrom, Testing Unconstrained Optimization Software, ACM
// Transactions on Mathematical Software 7 (1981) 17-41. Constraints are
// written as g(x) >= 0 or h(x) = 0, as the sources state them. Minimisers
// are the sources' closed forms where there are any; otherwise the sources'
// points carried to more digits by a solve, which must give the published
// optimum (checked by the ModelTable tests).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/test_model.h"

namespace models {

// Writes constraints only. The objective is the constant -1 held in the model's objConst, which is
// why the model is registered with obj = false.
template <class T>
void hs8Fn(const T* x, T*, T* c) {
  c[0] = x[0] * x[0] + x[1] * x[1] - 25.0;
  c[1] = x[0] * x[1] - 9.0;
}
template <class T>
void hs16Fn(const T* x, T* f, T* c) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
  c[0] = x[0] + x[1] * x[1];
  c[1] = x[0] * x[0] + x[1];
}
template <class T>
void hs18Fn(const T* x, T* f, T* c) {
  *f = 0.01 * x[0] * x[0] + x[1] * x[1];
  c[0] = x[0] * x[1] - 25.0;
  c[1] = x[0] * x[0] + x[1] * x[1] - 25.0;
}
template <class T>
void hs19Fn(const T* x, T* f, T* c) {
  *f = ipow(x[0] - 10.0, 3) + ipow(x[1] - 20.0, 3);
  c[0] = sq(x[0] - 5.0) + sq(x[1] - 5.0) - 100.0;
  c[1] = -sq(x[1] - 5.0) - sq(x[0] - 6.0) + 82.81;
}
template <class T>
void hs20Fn(const T* x, T* f, T* c) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
  c[0] = x[0] + x[1] * x[1];
  c[1] = x[0] * x[0] + x[1];
  c[2] = x[0] * x[0] + x[1] * x[1] - 1.0;
}
template <class T>
void hs22Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - 2.0) + sq(x[1] - 1.0);
  c[0] = -x[0] * x[0] + x[1];
}
template <class T>
void hs30Fn(const T* x, T* f, T* c) {
  *f = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  c[0] = x[0] * x[0] + x[1] * x[1] - 1.0;
}
template <class T>
void hs31Fn(const T* x, T* f, T* c) {
  *f = 9.0 * x[0] * x[0] + x[1] * x[1] + 9.0 * x[2] * x[2];
  c[0] = x[0] * x[1] - 1.0;
}
template <class T>
void hs33Fn(const T* x, T* f, T* c) {
  *f = (x[0] - 1.0) * (x[0] - 2.0) * (x[0] - 3.0) + x[2];
  c[0] = x[2] * x[2] - x[1] * x[1] - x[0] * x[0];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 4.0;
}
template <class T>
void hs34Fn(const T* x, T* f, T* c) {
  using std::exp;
  *f = -x[0];
  c[0] = x[1] - exp(x[0]);
  c[1] = x[2] - exp(x[1]);
}
// Shared by HS36 and HS37, which differ only in their rows and bounds; a change here affects both.
template <class T>
void hs36Fn(const T* x, T* f, T*) {
  *f = -x[0] * x[1] * x[2];
}
template <class T>
void hs41Fn(const T* x, T* f, T*) {
  *f = 2.0 - x[0] * x[1] * x[2];
}
template <class T>
void hs60Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - 1.0) + sq(x[0] - x[1]) + ipow(x[1] - x[2], 4);
  c[0] = x[0] * (1.0 + x[1] * x[1]) + ipow(x[2], 4) - 4.0 - 3.0 * std::sqrt(2.0);
}
template <class T>
void hs61Fn(const T* x, T* f, T* c) {
  *f = 4.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + 2.0 * x[2] * x[2] - 33.0 * x[0] + 16.0 * x[1] - 24.0 * x[2];
  c[0] = 3.0 * x[0] - 2.0 * x[1] * x[1] - 7.0;
  c[1] = 4.0 * x[0] - x[2] * x[2] - 11.0;
}
template <class T>
void hs63Fn(const T* x, T* f, T* c) {
  *f = 1000.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - x[0] * x[1] - x[0] * x[2];
  c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 25.0;
}
// Each variable is a divisor in both f and the constraint, so none may be 0. The model's lower
// bounds of 1e-5 keep them positive.
template <class T>
void hs64Fn(const T* x, T* f, T* c) {
  *f = 5.0 * x[0] + 50000.0 / x[0] + 20.0 * x[1] + 72000.0 / x[1] + 10.0 * x[2] + 144000.0 / x[2];
  c[0] = 1.0 - 4.0 / x[0] - 32.0 / x[1] - 120.0 / x[2];
}
template <class T>
void hs66Fn(const T* x, T* f, T* c) {
  using std::exp;
  *f = 0.2 * x[2] - 0.8 * x[0];
  c[0] = x[1] - exp(x[0]);
  c[1] = x[2] - exp(x[1]);
}
template <class T>
void hs77Fn(const T* x, T* f, T* c) {
  using std::sin;
  *f = sq(x[0] - 1.0) + sq(x[0] - x[1]) + sq(x[2] - 1.0) + ipow(x[3] - 1.0, 4) + ipow(x[4] - 1.0, 6);
  c[0] = x[0] * x[0] * x[3] + sin(x[3] - x[4]) - 2.0 * std::sqrt(2.0);
  c[1] = x[1] + ipow(x[2], 4) * x[3] * x[3] - 8.0 - std::sqrt(2.0);
}
template <class T>
void hs78Fn(const T* x, T* f, T* c) {
  *f = x[0] * x[1] * x[2] * x[3] * x[4];
  c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4] - 10.0;
  c[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
  c[2] = ipow(x[0], 3) + ipow(x[1], 3) + 1.0;
}
template <class T>
void hs79Fn(const T* x, T* f, T* c) {
  const double s2 = std::sqrt(2.0);
  *f = sq(x[0] - 1.0) + sq(x[0] - x[1]) + sq(x[1] - x[2]) + ipow(x[2] - x[3], 4) + ipow(x[3] - x[4], 4);
  c[0] = x[0] + x[1] * x[1] + ipow(x[2], 3) - 2.0 - 3.0 * s2;
  c[1] = x[1] - x[2] * x[2] + x[3] + 2.0 - 2.0 * s2;
  c[2] = x[0] * x[4] - 2.0;
}
// exp is increasing and the constraints are those of hs78Fn, so the minimiser is the one of HS78
// and f* is exp(-2.91970), about 0.05395. The model's extra bounds of 2.3 and 3.2 are not reached
// there.
template <class T>
void hs80Fn(const T* x, T* f, T* c) {
  using std::exp;
  *f = exp(x[0] * x[1] * x[2] * x[3] * x[4]);
  c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4] - 10.0;
  c[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
  c[2] = ipow(x[0], 3) + ipow(x[1], 3) + 1.0;
}
template <class T>
void hs113Fn(const T* x, T* f, T* c) {
  *f = x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14.0 * x[0] - 16.0 * x[1] + sq(x[2] - 10.0) +
       4.0 * sq(x[3] - 5.0) + sq(x[4] - 3.0) + 2.0 * sq(x[5] - 1.0) + 5.0 * x[6] * x[6] + 7.0 * sq(x[7] - 11.0) +
       2.0 * sq(x[8] - 10.0) + sq(x[9] - 7.0) + 45.0;
  c[0] = -3.0 * sq(x[0] - 2.0) - 4.0 * sq(x[1] - 3.0) - 2.0 * x[2] * x[2] + 7.0 * x[3] + 120.0;
  c[1] = -5.0 * x[0] * x[0] - 8.0 * x[1] - sq(x[2] - 6.0) + 2.0 * x[3] + 40.0;
  c[2] = -0.5 * sq(x[0] - 8.0) - 2.0 * sq(x[1] - 4.0) - 3.0 * x[4] * x[4] + x[5] + 30.0;
  c[3] = -x[0] * x[0] - 2.0 * sq(x[1] - 2.0) + 2.0 * x[0] * x[1] - 14.0 * x[4] + 6.0 * x[5];
  c[4] = 3.0 * x[0] - 6.0 * x[1] - 12.0 * sq(x[8] - 8.0) + 7.0 * x[9];
}

// ---- Moré, Garbow & Hillstrom (unconstrained) ----
template <class T>
void mghFreudensteinRothFn(const T* x, T* f, T*) {
  // Both cubics are in Horner form. At (5, 4) they give -8 + (4 - 2) * 4 = 0 and -24 + (20 - 14) *
  // 4 = 0. At the start (0.5, -2) they are 19.5 and -4.5, so f = 380.25 + 20.25 = 400.5.
  const T r1 = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
  const T r2 = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
  *f = r1 * r1 + r2 * r2;
}
template <class T>
void mghPowellBadlyScaledFn(const T* x, T* f, T*) {
  using std::exp;
  // For both residuals to vanish, x1 x2 must be 1e-4 while the two exponentials add up to 1.0001.
  // That puts x1 near 1e-5 and x2 near 9, about six orders of magnitude apart.
  const T r1 = 1e4 * x[0] * x[1] - 1.0;
  const T r2 = exp(-x[0]) + exp(-x[1]) - 1.0001;
  *f = r1 * r1 + r2 * r2;
}
// All three squares are zero at (1e6, 2e-6), where the product is 2. The variables then differ by
// a factor of 5e11, and f falls from about 1e12 at the start (1, 1) to 0.
template <class T>
void mghBrownBadlyScaledFn(const T* x, T* f, T*) {
  *f = sq(x[0] - 1e6) + sq(x[1] - 2e-6) + sq(x[0] * x[1] - 2.0);
}
template <class T>
void mghWoodFn(const T* x, T* f, T*) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]) + 90.0 * sq(x[3] - x[2] * x[2]) + sq(1.0 - x[2]) +
       10.0 * sq(x[1] + x[3] - 2.0) + 0.1 * sq(x[1] - x[3]);
}
template <class T>
void mghBox3Fn(const T* x, T* f, T*) {
  using std::exp;
  // Multiplying by x[0] yields a zero of type T, so the sum accumulates in the scalar type being
  // evaluated.
  T s = 0.0 * x[0];
  for (int i = 1; i <= 10; ++i) {
    const double t = 0.1 * i;
    // The bracket depends on t alone and is computed in double, while the unqualified exp works on
    // T. The residuals vanish at (1, 10, 1), but also at (10, 1, -1) and wherever x1 = x2 and x3 =
    // 0, so f* = 0 does not single out one point.
    const T r = exp(-t * x[0]) - exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t));
    s = s + r * r;
  }
  *f = s;
}
template <class T>
void mghJennrichSampsonFn(const T* x, T* f, T*) {
  using std::exp;
  T s = 0.0 * x[0];
  for (int i = 1; i <= 10; ++i) {
    // When both variables go to -infinity the exponentials vanish and r tends to 2 + 2 i. f then
    // tends to 4 * (2^2 + ... + 11^2) = 4 * 505 = 2020, the plateau named in the model's known
    // failure.
    const T r = 2.0 + 2.0 * i - (exp(double(i) * x[0]) + exp(double(i) * x[1]));
    s = s + r * r;
  }
  *f = s;
}
template <class T>
void mghBardFn(const T* x, T* f, T*) {
  static const double y[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                               0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
  T s = 0.0 * x[0];
  for (int i = 1; i <= 15; ++i) {
    // The weights rise and fall around the middle: i = 1 gives u = 1, v = 15, w = 1, and i = 10
    // gives 10, 6, 6. With all variables at 1 the first residual is 0.14 - (1 + 1/16) = -0.9225. y
    // is indexed from 0, hence i - 1.
    const double u = i, v = 16 - i, w = std::min(u, v);
    const T r = y[i - 1] - (x[0] + u / (v * x[1] + w * x[2]));
    s = s + r * r;
  }
  *f = s;
}

// Adds to the end of t and leaves existing entries alone. The functions above keep the constants
// of their constraints, so each callback row has the limits 0 and inf, or 0 and 0 for an equality;
// limits other than 0 occur only on rows given by structure.
inline void appendClassicModels(std::vector<Model>& t) {
  // Does the same as setCallback in model_table.h, which is not visible here because that header
  // includes this one before defining it. c[k] goes to row cons[k].
  auto cb = [](Model& md, bool obj, std::vector<int> cons, EvalD d, EvalHD h) {
    md.cbObj = obj;
    md.cbCons = std::move(cons);
    md.evalD = d;
    md.evalHD = h;
  };
  // Shorter local name for kInf; it marks an open side of a row.
  const double inf = kInf;
  {
    Model md("HS8", "Hock & Schittkowski 1981, problem 8", -1.0, 2);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {2.0, 1.0};
    // Putting x2 = 9 / x1 into x1^2 + x2^2 = 25 gives x1^4 - 25 x1^2 + 81 = 0, with discriminant
    // 625 - 324 = 301. The larger root is taken, so a is about 4.602 and 9 / a about 1.956.
    const double a = std::sqrt((25.0 + std::sqrt(301.0)) / 2.0);
    md.xstar = {a, 9.0 / a};
    md.objConst = -1.0;  // a constant objective
    cb(md, false, {0, 1}, UM_MODEL_EVAL(hs8Fn));
    t.push_back(md);
  }
  {
    Model md("HS16", "Hock & Schittkowski 1981, problem 16", 0.25, 2);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo[0] = -0.5;
    md.xup[0] = 0.5;
    md.xup[1] = 1.0;
    md.x0 = {-2.0, 1.0};
    // x2 = x1^2 removes the first term and leaves (1 - 0.5)^2 = 0.25. x1 is on its upper bound,
    // and both rows are slack at 0.5625 and 0.5.
    md.xstar = {0.5, 0.25};
    // The start lies left of the bound x1 >= -0.5; there the bound and the
    // first constraint meet at a vertex with multipliers 64.6 and 23.8 > 0,
    // a strict local minimiser.
    md.otherFstar = 100.0 * (std::sqrt(0.5) - 0.25) * (std::sqrt(0.5) - 0.25) + 2.25;
    md.otherMinimum = "the other local minimiser x = (-0.5, 1/sqrt(2)) where the bound x1 >= -0.5 and x1 + x2^2 >= 0 meet";
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs16Fn));
    t.push_back(md);
  }
  {
    Model md("HS18", "Hock & Schittkowski 1981, problem 18", 5.0, 2);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo = {2.0, 0.0};
    md.xup = {50.0, 50.0};
    md.x0 = {2.0, 2.0};
    // The product is sqrt(625) = 25, so row 0 is active, and f = 0.01 * 250 + 2.5 = 5. The start
    // (2, 2) violates both rows.
    md.xstar = {std::sqrt(250.0), std::sqrt(2.5)};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs18Fn));
    t.push_back(md);
  }
  {
    Model md("HS19", "Hock & Schittkowski 1981, problem 19", -6961.81381, 2);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo = {13.0, 0.0};
    md.xup = {100.0, 100.0};
    md.x0 = {20.1, 5.84};
    // Both constraints active: x1 = 14.095, x2 = 5 - sqrt(82.81 - (x1 - 6)^2).
    md.xstar = {14.095, 5.0 - std::sqrt(82.81 - 8.095 * 8.095)};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs19Fn));
    t.push_back(md);
  }
  {
    Model md("HS20", "Hock & Schittkowski 1981, problem 20", 81.5 - 25.0 * std::sqrt(3.0), 2);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo[0] = -0.5;
    md.xup[0] = 0.5;
    md.x0 = {-2.0, 1.0};
    // x1 is on its upper bound and row 2 is active, 0.25 + 0.75 = 1. f is 100 (sqrt(3)/2 - 0.25)^2
    // + 0.25 = 81.5 - 25 sqrt(3).
    md.xstar = {0.5, 0.5 * std::sqrt(3.0)};
    // From the infeasible start (-2, 1) the lower bound of x1 is met first.
    md.otherFstar = 83.5 - 25.0 * std::sqrt(3.0);
    md.otherMinimum = "the other local minimiser x = (-0.5, sqrt(3)/2) on the bound x1 >= -0.5";
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs20Fn));
    t.push_back(md);
  }
  {
    Model md("HS22", "Hock & Schittkowski 1981, problem 22", 1.0, 2);
    md.addCon(-inf, 2.0);  // x1 + x2 <= 2
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}};
    // This is row 1, the one the callback list names. Adding it before the linear row would swap
    // the two indices and break both the list and conLin.
    md.addCon(0.0, inf);
    md.x0 = {2.0, 2.0};
    md.xstar = {1.0, 1.0};
    cb(md, true, {1}, UM_MODEL_EVAL(hs22Fn));
    t.push_back(md);
  }
  {
    Model md("HS30", "Hock & Schittkowski 1981, problem 30", 1.0, 3);
    md.addCon(0.0, inf);
    // The lower bound x1 >= 1 already implies the constraint x1^2 + x2^2 >= 1, and both are active
    // at (1, 0, 0).
    md.xlo = {1.0, -10.0, -10.0};
    md.xup = {10.0, 10.0, 10.0};
    md.x0 = {1.0, 1.0, 1.0};
    md.xstar = {1.0, 0.0, 0.0};
    cb(md, true, {0}, UM_MODEL_EVAL(hs30Fn));
    t.push_back(md);
  }
  {
    Model md("HS31", "Hock & Schittkowski 1981, problem 31", 6.0, 3);
    md.addCon(0.0, inf);
    md.xlo = {-10.0, 1.0, -10.0};
    md.xup = {10.0, 10.0, 1.0};
    md.x0 = {1.0, 1.0, 1.0};
    // The product is exactly 1, so the row is active, and f = 9 / 3 + 3 = 6.
    md.xstar = {1.0 / std::sqrt(3.0), std::sqrt(3.0), 0.0};
    cb(md, true, {0}, UM_MODEL_EVAL(hs31Fn));
    t.push_back(md);
  }
  {
    Model md("HS33", "Hock & Schittkowski 1981, problem 33", std::sqrt(2.0) - 6.0, 3);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo = {0.0, 0.0, 0.0};
    md.xup[2] = 5.0;
    md.x0 = {0.0, 0.0, 3.0};
    // Both rows are active: 2 - 2 - 0 = 0 and 0 + 2 + 2 - 4 = 0. At x1 = 0 the cubic is
    // (-1)(-2)(-3) = -6, and x3 adds sqrt(2).
    md.xstar = {0.0, std::sqrt(2.0), std::sqrt(2.0)};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs33Fn));
    t.push_back(md);
  }
  {
    Model md("HS34", "Hock & Schittkowski 1981, problem 34", -std::log(std::log(10.0)), 3);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo = {0.0, 0.0, 0.0};
    md.xup = {100.0, 100.0, 10.0};
    md.x0 = {0.0, 1.05, 2.9};
    // The constraints chain as x2 >= exp(x1) and x3 >= exp(x2). x1 is largest when both are tight
    // and x3 is at its upper bound 10, so taking logarithms twice gives the point.
    md.xstar = {std::log(std::log(10.0)), std::log(10.0), 10.0};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs34Fn));
    t.push_back(md);
  }
  {
    Model md("HS36", "Hock & Schittkowski 1981, problem 36", -3300.0, 3);
    md.addCon(-inf, 72.0);  // x1 + 2 x2 + 2 x3 <= 72
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 2.0}};
    md.xlo = {0.0, 0.0, 0.0};
    md.xup = {20.0, 11.0, 42.0};
    md.x0 = {10.0, 10.0, 10.0};
    // x1 and x2 are at their upper bounds and the row fixes the rest: 20 + 22 + 2 x3 = 72 gives x3
    // = 15 and the product 3300.
    md.xstar = {20.0, 11.0, 15.0};
    cb(md, true, {}, UM_MODEL_EVAL(hs36Fn));
    t.push_back(md);
  }
  {
    Model md("HS37", "Hock & Schittkowski 1981, problem 37", -3456.0, 3);
    // The two rows carry the same linear form, one for the upper limit 72 and one for the lower
    // limit 0. At the solution 24 + 24 + 24 = 72, and the product is 24 * 12 * 12 = 3456.
    md.addCon(-inf, 72.0);
    md.addCon(0.0, inf);
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 2.0}, {1, 0, 1.0}, {1, 1, 2.0}, {1, 2, 2.0}};
    md.xlo = {0.0, 0.0, 0.0};
    md.xup = {42.0, 42.0, 42.0};
    md.x0 = {10.0, 10.0, 10.0};
    md.xstar = {24.0, 12.0, 12.0};
    cb(md, true, {}, UM_MODEL_EVAL(hs36Fn));  // the same objective
    t.push_back(md);
  }
  {
    Model md("HS41", "Hock & Schittkowski 1981, problem 41", 52.0 / 27.0, 4);
    md.addCon(0.0, 0.0);  // x1 + 2 x2 + 2 x3 - x4 = 0
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 2.0}, {0, 3, -1.0}};
    md.xlo = {0.0, 0.0, 0.0, 0.0};
    md.xup = {1.0, 1.0, 1.0, 2.0};
    md.x0 = {2.0, 2.0, 2.0, 2.0};
    // x4 is at its upper bound 2, and the row splits that evenly over x1, 2 x2 and 2 x3, 2/3 each.
    // f = 2 - 2/27 = 52/27. The start has x1, x2 and x3 above their bounds.
    md.xstar = {2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 2.0};
    cb(md, true, {}, UM_MODEL_EVAL(hs41Fn));
    t.push_back(md);
  }
  {
    Model md("HS60", "Hock & Schittkowski 1981, problem 60", 0.0325682002513, 3);
    md.addCon(0.0, 0.0);
    md.xlo.assign(3, -10.0);
    md.xup.assign(3, 10.0);
    md.x0 = {2.0, 2.0, 2.0};
    md.xstar = {1.10485901973, 1.19667418229, 1.53526226033};
    cb(md, true, {0}, UM_MODEL_EVAL(hs60Fn));
    t.push_back(md);
  }
  {
    Model md("HS61", "Hock & Schittkowski 1981, problem 61", -143.646142201, 3);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {0.0, 0.0, 0.0};
    // The equalities fix the squares of x2 and x3 for a given x1, but not their signs. The terms
    // 16 x2 and -24 x3 in f make negative x2 and positive x3 the better choice.
    md.xstar = {5.32677013556, -2.11899863222, 3.21046422535};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs61Fn));
    t.push_back(md);
  }
  {
    Model md("HS63", "Hock & Schittkowski 1981, problem 63", 961.715172127, 3);
    md.addCon(56.0, 56.0);  // 8 x1 + 14 x2 + 7 x3 = 56
    md.conLin = {{0, 0, 8.0}, {0, 1, 14.0}, {0, 2, 7.0}};
    md.addCon(0.0, 0.0);
    md.xlo = {0.0, 0.0, 0.0};
    md.x0 = {2.0, 2.0, 2.0};
    md.xstar = {3.51212134187, 0.216987941515, 3.55217115483};
    cb(md, true, {1}, UM_MODEL_EVAL(hs63Fn));
    t.push_back(md);
  }
  {
    Model md("HS64", "Hock & Schittkowski 1981, problem 64", 6299.84242821, 3);
    md.addCon(0.0, inf);
    md.xlo.assign(3, 1e-5);
    md.x0 = {1.0, 1.0, 1.0};
    // The row is active: 4/x1 + 32/x2 + 120/x3 is about 0.0368 + 0.3759 + 0.5873 = 1. At the start
    // (1, 1, 1) the constraint is -155.
    md.xstar = {108.734704908, 85.1262127835, 204.32459659};
    cb(md, true, {0}, UM_MODEL_EVAL(hs64Fn));
    t.push_back(md);
  }
  {
    Model md("HS66", "Hock & Schittkowski 1981, problem 66", 0.518163274159, 3);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo = {0.0, 0.0, 0.0};
    md.xup = {100.0, 100.0, 10.0};
    md.x0 = {0.0, 1.05, 2.9};
    // Both rows are active: exp(0.184126) is about 1.20217 and exp(1.20217) about 3.3273. Unlike
    // in HS34, x3 stays away from its upper bound 10.
    md.xstar = {0.18412649065, 1.20216787475, 3.32732232473};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs66Fn));
    t.push_back(md);
  }
  {
    Model md("HS77", "Hock & Schittkowski 1981, problem 77", 0.241505128786, 5);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {2.0, 2.0, 2.0, 2.0, 2.0};
    md.xstar = {1.16617218971, 1.1821113888, 1.38025704315, 1.50603627362, 0.610920196041};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs77Fn));
    t.push_back(md);
  }
  {
    Model md("HS78", "Hock & Schittkowski 1981, problem 78", -2.91970040911, 5);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {-2.0, 1.5, 2.0, -1.0, -1.0};
    md.xstar = {-1.71714357039, 1.59570969018, 1.82724575293, -0.763643078185, -0.763643078185};
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs78Fn));
    t.push_back(md);
  }
  {
    Model md("HS79", "Hock & Schittkowski 1981, problem 79", 0.0787768208538, 5);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {2.0, 2.0, 2.0, 2.0, 2.0};
    md.xstar = {1.19112745706, 1.36260316591, 1.4728179314, 1.63501661743, 1.67908143185};
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs79Fn));
    t.push_back(md);
  }
  {
    Model md("HS80", "Hock & Schittkowski 1981, problem 80", 0.0539498477624, 5);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.xlo = {-2.3, -2.3, -3.2, -3.2, -3.2};
    md.xup = {2.3, 2.3, 3.2, 3.2, 3.2};
    md.x0 = {-2.0, 2.0, 2.0, -1.0, -1.0};
    md.xstar = {-1.71714357039, 1.59570969018, 1.82724575293, -0.763643078185, -0.763643078185};
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs80Fn));
    t.push_back(md);
  }
  {
    Model md("HS113", "Hock & Schittkowski 1981, problem 113", 24.3062090682, 10);
    // Linear rows, each >= 0 in the source form, moved to bounds here.
    md.addCon(-105.0, inf);  // -4 x1 - 5 x2 + 3 x7 - 9 x8 >= -105
    md.addCon(0.0, inf);     // -10 x1 + 8 x2 + 17 x7 - 2 x8 >= 0
    md.addCon(-12.0, inf);   // 8 x1 - 2 x2 - 5 x9 + 2 x10 >= -12
    md.conLin = {{0, 0, -4.0}, {0, 1, -5.0}, {0, 6, 3.0},  {0, 7, -9.0}, {1, 0, -10.0}, {1, 1, 8.0},
                 {1, 6, 17.0}, {1, 7, -2.0}, {2, 0, 8.0},  {2, 1, -2.0}, {2, 8, -5.0},  {2, 9, 2.0}};
    // The five nonlinear rows become rows 3 to 7, matching the callback list below. They must come
    // after the three linear ones, whose indices 0 to 2 are used in conLin.
    for (int i = 0; i < 5; ++i) md.addCon(0.0, inf);
    md.x0 = {2.0, 3.0, 5.0, 5.0, 1.0, 2.0, 7.0, 3.0, 6.0, 10.0};
    md.xstar = {2.17199637201, 2.36368297434, 8.7739257358, 5.09598448805, 0.990654765084,
                1.4305739789,  1.32164420824, 9.82872580722, 8.28009167082, 8.37592666335};
    cb(md, true, {3, 4, 5, 6, 7}, UM_MODEL_EVAL(hs113Fn));
    t.push_back(md);
  }

  // ---- Moré, Garbow & Hillstrom ----
  {
    Model md("MGH2FreudensteinRoth", "Moré, Garbow & Hillstrom 1981, problem 2", 0.0, 2);
    md.x0 = {0.5, -2.0};
    md.xstar = {5.0, 4.0};
    // The source itself gives this second minimiser, which the standard
    // start leads to.
    md.otherFstar = 48.9842536792;
    md.otherMinimum = "the local minimiser x = (11.4128, -0.896805) that the source reports";
    cb(md, true, {}, UM_MODEL_EVAL(mghFreudensteinRothFn));
    t.push_back(md);
  }
  {
    Model md("MGH3PowellBadlyScaled", "Moré, Garbow & Hillstrom 1981, problem 3", 0.0, 2);
    md.x0 = {0.0, 1.0};
    md.xstar = {1.09815932969e-5, 9.10614673350};
    // Each entry names a solver, a status and the reason. The first one also lists -100 and -101,
    // the codes its text gives for a stall, since that solver can end in more than one way here.
    md.knownFailures = {
        {"Lbfgs",
         0,
         "badly scaled: limited-memory BFGS stops as converged with a gradient of 1.7e-6, or stalls there "
         "with the step below its tests (-100, -101)",
         {-100, -101}},
        {"CgPrecond", -100,
         "badly scaled: the preconditioned conjugate-gradient steps end near the optimum short "
         "of the tolerance"}};
    cb(md, true, {}, UM_MODEL_EVAL(mghPowellBadlyScaledFn));
    t.push_back(md);
  }
  {
    Model md("MGH4BrownBadlyScaled", "Moré, Garbow & Hillstrom 1981, problem 4", 0.0, 2);
    md.x0 = {1.0, 1.0};
    md.xstar = {1e6, 2e-6};
    md.knownFailures = {{"Lbfgs", -101,
                         "badly scaled: limited-memory BFGS converges, or, where the BLAS kernel rounds its "
                         "sums otherwise, stalls at the same point with the step below its tests"}};
    cb(md, true, {}, UM_MODEL_EVAL(mghBrownBadlyScaledFn));
    t.push_back(md);
  }
  {
    Model md("MGH6JennrichSampson", "Moré, Garbow & Hillstrom 1981, problem 6 (m = 10)", 124.362182355, 2);
    md.x0 = {0.3, 0.4};
    md.xstar = {0.257825213592, 0.257825213798};
    md.knownFailures = {{"Lbfgs", 0,
                         "limited-memory BFGS runs off to x -> -infinity, where f tends to 2020 and the gradient "
                         "vanishes, and stops there as converged"}};
    cb(md, true, {}, UM_MODEL_EVAL(mghJennrichSampsonFn));
    t.push_back(md);
  }
  {
    Model md("MGH8Bard", "Moré, Garbow & Hillstrom 1981, problem 8", 8.21487730657e-3, 3);
    md.x0 = {1.0, 1.0, 1.0};
    md.xstar = {0.0824105597497, 1.13303609203, 2.34369517864};
    cb(md, true, {}, UM_MODEL_EVAL(mghBardFn));
    t.push_back(md);
  }
  {
    Model md("MGH12Box3", "Moré, Garbow & Hillstrom 1981, problem 12 (m = 10)", 0.0, 3);
    md.x0 = {0.0, 10.0, 20.0};
    md.xstar = {1.0, 10.0, 1.0};
    cb(md, true, {}, UM_MODEL_EVAL(mghBox3Fn));
    t.push_back(md);
  }
  {
    Model md("MGH14Wood", "Moré, Garbow & Hillstrom 1981, problem 14", 0.0, 4);
    md.x0 = {-3.0, -1.0, -3.0, -1.0};
    md.xstar = {1.0, 1.0, 1.0, 1.0};
    cb(md, true, {}, UM_MODEL_EVAL(mghWoodFn));
    t.push_back(md);
  }
}

}  // namespace models
