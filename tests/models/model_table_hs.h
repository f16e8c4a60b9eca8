// Further Hock-Schittkowski problems: "HS k" is problem k of W. Hock,
// K. Schittkowski, Test Examples for Nonlinear Programming Codes, Lecture
// Notes in Economics and Mathematical Systems 187, Springer 1981, with the
// start point and optimum given there. Constraints are g(x) >= 0 or
// h(x) = 0 as the source states them; linear rows go in as structure.
// Minimisers are closed forms where there are any, otherwise the source's
// points carried to more digits by a solve that reaches the published f*.
#pragma once

#include <cmath>
#include <vector>

#include "models/test_model.h"

namespace models {

// x is read zero-based, so the source's x1 is x[0]. Nothing here knows about bounds: c gets the
// bare row values, and the row limits are set with addCon when the model is built. At the start
// (-2, 1), f = 100 * 9 + 9 = 909 and c = (3, 3).
template <class T>
void hs17Fn(const T* x, T* f, T* c) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
  c[0] = x[1] * x[1] - x[0];
  c[1] = x[0] * x[0] - x[1];
}
// The third parameter is unnamed because no row is computed here: the three rows are linear
// structure and the callback row list is empty. At (3, sqrt(3)) the first factor is -9 and x2^3 is
// 3 sqrt(3), which gives f = -1.
template <class T>
void hs24Fn(const T* x, T* f, T*) {
  *f = (sq(x[0] - 3.0) - 9.0) * ipow(x[1], 3) / (27.0 * std::sqrt(3.0));
}
// A least-squares fit of 99 residuals. At (50, 25, 1.5) the power (u - 25)^1.5 gives back -50
// log(t), the outer exp returns t, and so every residual vanishes up to rounding.
template <class T>
void hs25Fn(const T* x, T* f, T*) {
  using std::exp;
  using std::log;
  // The product with x[0] yields a zero that already has type T, so the accumulator needs no
  // conversion from double. The other sums in these functions start the same way.
  T s = 0.0 * x[0];
  // Starting at 1 and stopping at 99 keeps t strictly between 0 and 1. At t = 0 log(t) would be
  // infinite, while at t = 1 u would be 25, below the upper bound of x2.
  for (int i = 1; i <= 99; ++i) {
    const double t = 0.01 * i;
    // u does not depend on x, so plain double is enough. It falls as t grows: about 62.6 at t =
    // 0.01 and about 25.63 at t = 0.99. That last value is just above the bound x2 <= 25.6, which
    // is what keeps log(u - x2) defined.
    const double u = 25.0 + std::pow(-50.0 * std::log(t), 2.0 / 3.0);
    // (u - x2)^x3 with u - x2 > 0 inside the bounds
    const T r = -t + exp(-exp(x[2] * log(u - x[1])) / x[0]);
    s = s + r * r;
  }
  *f = s;
}
// The start (-2.6, 2, 2) is feasible: 5 * (-2.6) + 16 - 3 = 0. At (1, 1, 1) both terms of f are
// zero, and the fourth power makes the curvature in x2 - x3 vanish there.
template <class T>
void hs26Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - x[1]) + ipow(x[1] - x[2], 4);
  c[0] = (1.0 + x[1] * x[1]) * x[0] + ipow(x[2], 4) - 3.0;
}
template <class T>
void hs46Fn(const T* x, T* f, T* c) {
  using std::sin;
  *f = sq(x[0] - x[1]) + sq(x[2] - 1.0) + ipow(x[3] - 1.0, 4) + ipow(x[4] - 1.0, 6);
  // The start satisfies both rows: 0.5 * 2 + sin(0) - 1 = 0 here, and 1.75 + 0.0625 * 4 - 2 = 0 in
  // the next one.
  c[0] = x[0] * x[0] * x[3] + sin(x[3] - x[4]) - 1.0;
  c[1] = x[1] + ipow(x[2], 4) * x[3] * x[3] - 2.0;
}
// Unlike the even powers, the cubic term is negative when x2 < x3, so f is not a sum of squares
// and zero is no lower bound for it. The start is feasible; the first row, for instance, gives 2 +
// 2 - 1 - 3 = 0.
template <class T>
void hs47Fn(const T* x, T* f, T* c) {
  *f = sq(x[0] - x[1]) + ipow(x[1] - x[2], 3) + ipow(x[2] - x[3], 4) + ipow(x[3] - x[4], 4);
  c[0] = x[0] + x[1] * x[1] + ipow(x[2], 3) - 3.0;
  c[1] = x[1] - x[2] * x[2] + x[3] - 1.0;
  c[2] = x[0] * x[4] - 1.0;
}
// The fourth and sixth powers have zero second derivatives at x4 = 1 and x5 = 1, so the Hessian of
// f is singular at the minimiser. Both rows are linear structure, hence no c.
template <class T>
void hs49Fn(const T* x, T* f, T*) {
  *f = sq(x[0] - x[1]) + sq(x[2] - 1.0) + ipow(x[3] - 1.0, 4) + ipow(x[4] - 1.0, 6);
}
template <class T>
void hs50Fn(const T* x, T* f, T*) {
  *f = sq(x[0] - x[1]) + sq(x[1] - x[2]) + ipow(x[2] - x[3], 4) + sq(x[3] - x[4]);
}
// The squared sines replace bounds: row 1 can hold only for x1 in [0, 4.2], likewise x2 and x3,
// and the last row limits x1 + 2 x2 + 2 x3 to [0, 7.2]. The model therefore sets no bounds of its
// own.
template <class T>
void hs56Fn(const T* x, T* f, T* c) {
  using std::sin;
  *f = -x[0] * x[1] * x[2];
  c[0] = x[0] - 4.2 * sq(sin(x[3]));
  c[1] = x[1] - 4.2 * sq(sin(x[4]));
  c[2] = x[2] - 4.2 * sq(sin(x[5]));
  c[3] = x[0] + 2.0 * x[1] + 2.0 * x[2] - 7.2 * sq(sin(x[6]));
}
template <class T>
void hs55Fn(const T* x, T* f, T*) {
  using std::exp;
  *f = x[0] + 2.0 * x[1] + 4.0 * x[4] + exp(x[0] * x[3]);
}
// Sum of squared residuals of the model x1 + (0.49 - x1) exp(-x2 (a - 8)). For the two entries
// with a = 8 the exponential is 1 and the model gives 0.49 whatever x is, so they add nothing to
// f.
template <class T>
void hs57Fn(const T* x, T* f, T*) {
  using std::exp;
  // a and b are parallel arrays: entry i of one belongs to entry i of the other, and the loop
  // below has the length 44 written out, so a change must touch all three.
  static const double a[44] = {8,  8,  10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 16, 16, 16, 18, 18, 20, 20, 20, 22,
                               22, 22, 24, 24, 24, 26, 26, 26, 28, 28, 30, 30, 30, 32, 32, 34, 36, 36, 38, 38, 40, 42};
  static const double b[44] = {0.49, 0.49, 0.48, 0.47, 0.48, 0.47, 0.46, 0.46, 0.45, 0.43, 0.45,
                               0.43, 0.43, 0.44, 0.43, 0.43, 0.46, 0.45, 0.42, 0.42, 0.43, 0.41,
                               0.41, 0.40, 0.42, 0.40, 0.40, 0.41, 0.40, 0.41, 0.41, 0.40, 0.40,
                               0.40, 0.38, 0.41, 0.40, 0.40, 0.41, 0.38, 0.40, 0.40, 0.39, 0.39};
  T s = 0.0 * x[0];
  // At the lower bound x2 = -4 the largest exponent is 4 * (42 - 8) = 136, so the exponential,
  // about 1e59, and its square still fit in a double.
  for (int i = 0; i < 44; ++i) s = s + sq(b[i] - x[0] - (0.49 - x[0]) * exp(-x[1] * (a[i] - 8.0)));
  *f = s;
}
template <class T>
void hs62Fn(const T* x, T* f, T*) {
  using std::log;
  // The offset 0.03 keeps every logarithm's argument positive even with all x at their lower bound
  // 0. Inside the bounds each numerator is at least its denominator, so the three logs are
  // nonnegative and f is at most 0.
  const T a = x[0] + x[1] + x[2] + 0.03, b = 0.09 * x[0] + x[1] + x[2] + 0.03;
  const T c = x[1] + x[2] + 0.03, d = 0.07 * x[1] + x[2] + 0.03;
  const T e = x[2] + 0.03, g = 0.13 * x[2] + 0.03;
  *f = -32.174 * (255.0 * log(a / b) + 280.0 * log(c / d) + 290.0 * log(e / g));
}
// f is unnamed and stays unwritten, because the objective is linear and comes from objLin; the
// model passes false for the objective flag to match. Both rows divide by x, which the lower
// bounds of 0.001 keep away from zero.
template <class T>
void hs72Fn(const T* x, T*, T* c) {
  c[0] = 0.0401 - 4.0 / x[0] - 2.25 / x[1] - 1.0 / x[2] - 0.25 / x[3];
  c[1] = 0.010085 - 0.16 / x[0] - 0.36 / x[1] - 0.64 / x[2] - 0.64 / x[3];
}
// Slot c[0] belongs to model row 1, as the list {1} in the model says; rows 0 and 2 are linear.
// The equality x1 + x2 + x3 + x4 = 1 rules out the origin, where the square root has no finite
// derivative.
template <class T>
void hs73Fn(const T* x, T*, T* c) {
  using std::sqrt;
  c[0] = 12.0 * x[0] + 11.9 * x[1] + 41.8 * x[2] + 52.1 * x[3] - 21.0 -
         1.645 * sqrt(0.28 * x[0] * x[0] + 0.19 * x[1] * x[1] + 20.5 * x[2] * x[2] + 0.62 * x[3] * x[3]);
}
// Serves problems 74 and 75 alike, since the constant in which they differ appears only in bounds
// and linear rows. The three slots fill model rows 2 to 4. At the zero start c[0] = 2000
// sin(-0.25) + 894.8, about 400.
template <class T>
void hs74Fn(const T* x, T* f, T* c) {
  using std::sin;
  *f = 3.0 * x[0] + 1e-6 * ipow(x[0], 3) + 2.0 * x[1] + (2e-6 / 3.0) * ipow(x[1], 3);
  c[0] = 1000.0 * sin(-x[2] - 0.25) + 1000.0 * sin(-x[3] - 0.25) + 894.8 - x[0];
  c[1] = 1000.0 * sin(x[2] - 0.25) + 1000.0 * sin(x[2] - x[3] - 0.25) + 894.8 - x[1];
  c[2] = 1000.0 * sin(x[3] - 0.25) + 1000.0 * sin(x[3] - x[2] - 0.25) + 1294.8;
}
// The squared term in f is exactly c[2], so it vanishes on the feasible set, where f reduces to
// the exponential. The start is infeasible: c = (4, -1, 1).
template <class T>
void hs81Fn(const T* x, T* f, T* c) {
  using std::exp;
  *f = exp(x[0] * x[1] * x[2] * x[3] * x[4]) - 0.5 * sq(ipow(x[0], 3) + ipow(x[1], 3) + 1.0);
  c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4] - 10.0;
  c[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
  c[2] = ipow(x[0], 3) + ipow(x[1], 3) + 1.0;
}
// Colville's first problem: the data of problem 86 and of its dual, 117.
constexpr double kColvilleA[10][5] = {{-16, 2, 0, 1, 0},    {0, -2, 0, 0.4, 2},  {-3.5, 0, 2, 0, 0},
                                      {0, -2, 0, -4, -1},   {0, -9, -2, 1, -2.8}, {2, 0, -4, 0, 0},
                                      {-1, -1, -1, -1, -1}, {-1, -2, -3, -2, -1}, {1, 2, 3, 4, 5},
                                      {1, 1, 1, 1, 1}};
// Lower limits of the ten rows, in the row order of kColvilleA: row i reads A[i] x >= B[i].
constexpr double kColvilleB[10] = {-40, -2, -0.25, -4, -4, -1, -40, -60, 5, 1};
// Symmetric, and it has to stay so: hs86Fn sums over both (i, j) and (j, i), so an off-diagonal
// entry enters f twice.
constexpr double kColvilleC[5][5] = {{30.0, -20.0, -10.0, 32.0, -10.0},
                                     {-20.0, 39.0, -6.0, -31.0, 32.0},
                                     {-10.0, -6.0, 10.0, -6.0, -10.0},
                                     {32.0, -31.0, -6.0, 39.0, -20.0},
                                     {-10.0, 32.0, -10.0, -20.0, 30.0}};
// Coefficients of the cubes x_j^3 in hs86Fn; kColvilleE holds those of the linear terms.
constexpr double kColvilleD[5] = {4.0, 8.0, 10.0, 6.0, 2.0};
constexpr double kColvilleE[5] = {-15.0, -27.0, -36.0, -18.0, -12.0};

// Computes e'x + x'Cx + the sum of d_j x_j^3, with no factor 1/2 on the quadratic part. At the
// start (0, 0, 0, 0, 1) this is -12 + 30 + 2 = 20.
template <class T>
void hs86Fn(const T* x, T* f, T*) {
  T s = 0.0 * x[0];
  for (int j = 0; j < 5; ++j) {
    s = s + kColvilleE[j] * x[j] + kColvilleD[j] * ipow(x[j], 3);
    for (int i = 0; i < 5; ++i) s = s + kColvilleC[i][j] * x[i] * x[j];
  }
  *f = s;
}
template <class T>
void hs93Fn(const T* x, T* f, T* c) {
  // p and q are shared by the objective and the second row, which are built from the same four
  // products with different coefficients.
  const T p = x[0] + x[1] + x[2], q = x[0] + 1.57 * x[1] + x[3];
  *f = 0.0204 * x[0] * x[3] * p + 0.0187 * x[1] * x[2] * q + 0.0607 * x[0] * x[3] * x[4] * x[4] * p +
       0.0437 * x[1] * x[2] * x[5] * x[5] * q;
  // The start is barely feasible: the product of its six values is about 2071.4, so this row is
  // near 0.0014, and the next one is near 0.02.
  c[0] = 0.001 * x[0] * x[1] * x[2] * x[3] * x[4] * x[5] - 2.07;
  c[1] = 1.0 - 0.00062 * x[0] * x[3] * x[4] * x[4] * p - 0.00058 * x[1] * x[2] * x[5] * x[5] * q;
}
// The fractional and negative powers need positive bases, which the lower bounds of 0.1 provide.
// The start violates the second row: 1 - 0.0588 * 6 * 0.5 - 0.6 - 0.3 = -0.0764.
template <class T>
void hs104Fn(const T* x, T* f, T* c) {
  using std::pow;
  // Held in a local because the value goes out twice: as f and as the last row, which the model
  // limits to a range. At the start it is about 3.66.
  const T obj = 0.4 * pow(x[0], 0.67) * pow(x[6], -0.67) + 0.4 * pow(x[1], 0.67) * pow(x[7], -0.67) + 10.0 -
                x[0] - x[1];
  *f = obj;
  c[0] = 1.0 - 0.0588 * x[4] * x[6] - 0.1 * x[0];
  c[1] = 1.0 - 0.0588 * x[5] * x[7] - 0.1 * x[0] - 0.1 * x[1];
  c[2] = 1.0 - 4.0 * x[2] / x[4] - 2.0 * pow(x[2], -0.71) / x[4] - 0.0588 * pow(x[2], -1.3) * x[6];
  c[3] = 1.0 - 4.0 * x[3] / x[5] - 2.0 * pow(x[3], -0.71) / x[5] - 0.0588 * pow(x[3], -1.3) * x[7];
  c[4] = obj;
}
// The first nine rows each ask that a squared length in the plane be at most 1. The last four are
// the signed products that make up the objective: f = -0.5 * (c[9] + c[10] + c[11] + c[12]), so a
// sign changed in one place must change in the other.
template <class T>
void hs108Fn(const T* x, T* f, T* c) {
  *f = -0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8] + x[4] * x[7] - x[5] * x[6]);
  c[0] = 1.0 - x[2] * x[2] - x[3] * x[3];
  c[1] = 1.0 - x[8] * x[8];
  c[2] = 1.0 - x[4] * x[4] - x[5] * x[5];
  c[3] = 1.0 - x[0] * x[0] - sq(x[1] - x[8]);
  c[4] = 1.0 - sq(x[0] - x[4]) - sq(x[1] - x[5]);
  c[5] = 1.0 - sq(x[0] - x[6]) - sq(x[1] - x[7]);
  c[6] = 1.0 - sq(x[2] - x[4]) - sq(x[3] - x[5]);
  c[7] = 1.0 - sq(x[2] - x[6]) - sq(x[3] - x[7]);
  c[8] = 1.0 - x[6] * x[6] - sq(x[7] - x[8]);
  c[9] = x[0] * x[3] - x[1] * x[2];
  c[10] = x[2] * x[8];
  c[11] = -x[4] * x[8];
  c[12] = x[4] * x[7] - x[5] * x[6];
}
// Chemical equilibrium: the free energies of problems 111 and 112.
constexpr double kHsEquilibrium[10] = {-6.089, -17.164, -34.054, -5.914, -24.721,
                                       -14.986, -24.1,  -10.708, -26.662, -22.179};
// The variables are logarithms: e[j] = exp(x[j]) is positive for any x, so log(s) needs no
// positivity bound. At the upper bound 100 exp gives about 2.7e43, well within double range.
template <class T>
void hs111Fn(const T* x, T* f, T* c) {
  using std::exp;
  using std::log;
  T e[10], s = 0.0 * x[0];
  for (int j = 0; j < 10; ++j) {
    e[j] = exp(x[j]);
    s = s + e[j];
  }
  // x[j] - ls equals log(e[j] / s), the term hs112Fn forms by a division. This is why both
  // problems share one optimal value.
  const T ls = log(s);
  T obj = 0.0 * x[0];
  for (int j = 0; j < 10; ++j) obj = obj + e[j] * (kHsEquilibrium[j] + x[j] - ls);
  *f = obj;
  // The constants 2, 1 and 1 are subtracted here, so these rows are equalities with zero. Problem
  // 112 has the same three balances with the constants as row limits instead.
  c[0] = e[0] + 2.0 * e[1] + 2.0 * e[2] + e[5] + e[9] - 2.0;
  c[1] = e[3] + 2.0 * e[4] + e[5] + e[6] - 1.0;
  c[2] = e[2] + e[6] + e[7] + 2.0 * e[8] + e[9] - 1.0;
}
// The logarithm needs every x[j] above zero, which the model's lower bound 1e-6 guarantees within
// the bounds. The balances are linear structure, so nothing is written to c.
template <class T>
void hs112Fn(const T* x, T* f, T*) {
  using std::log;
  T s = 0.0 * x[0];
  for (int j = 0; j < 10; ++j) s = s + x[j];
  T obj = 0.0 * x[0];
  for (int j = 0; j < 10; ++j) obj = obj + x[j] * (kHsEquilibrium[j] + log(x[j] / s));
  *f = obj;
}

// Appends one model per block or loop pass and leaves existing entries of t alone. Structure
// entries are zero-based: {row, variable, coefficient} for linear terms and {row, i, j,
// coefficient} for products, with row 0 in the objective lists. A product is listed once with its
// full coefficient, with no factor 1/2. Rows are numbered in the order of the addCon calls, so
// reordering those calls breaks conLin, conQuad and the callback lists.
inline void appendHockSchittkowskiModels(std::vector<Model>& t) {
  // Attaches the callbacks. obj tells whether the function writes f, and cons[k] is the model row
  // that slot c[k] fills, so its length must equal the number of slots written. UM_MODEL_EVAL
  // supplies the last two arguments. Models described wholly by structure, such as HS44, skip this
  // call.
  auto cb = [](Model& md, bool obj, std::vector<int> cons, EvalD d, EvalHD h) {
    md.cbObj = obj;
    md.cbCons = std::move(cons);
    md.evalD = d;
    md.evalHD = h;
  };
  const double inf = kInf, sqrt2 = std::sqrt(2.0), sqrt3 = std::sqrt(3.0);
  {
    Model md("HS17", "Hock & Schittkowski 1981, problem 17", 1.0, 2);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo[0] = -0.5;
    md.xup = {0.5, 1.0};
    // x1 starts at -2, outside its bounds [-0.5, 0.5], although both rows hold there.
    md.x0 = {-2.0, 1.0};
    md.xstar = {0.0, 0.0};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs17Fn));
    t.push_back(md);
  }
  {
    Model md("HS24", "Hock & Schittkowski 1981, problem 24", -1.0, 2);
    md.addCon(0.0, inf);  // x1 / sqrt(3) - x2 >= 0
    md.addCon(0.0, inf);  // x1 + sqrt(3) x2 >= 0
    md.addCon(-6.0, inf);  // -x1 - sqrt(3) x2 >= -6
    // At the minimiser (3, sqrt(3)) the first row gives sqrt(3) - sqrt(3) = 0 and the third -3 - 3
    // = -6, so both bind.
    md.conLin = {{0, 0, 1.0 / sqrt3}, {0, 1, -1.0}, {1, 0, 1.0}, {1, 1, sqrt3}, {2, 0, -1.0}, {2, 1, -sqrt3}};
    md.xlo = {0.0, 0.0};
    md.x0 = {1.0, 0.5};
    md.xstar = {3.0, sqrt3};
    cb(md, true, {}, UM_MODEL_EVAL(hs24Fn));
    t.push_back(md);
  }
  {
    Model md("HS25", "Hock & Schittkowski 1981, problem 25", 0.0, 3);
    md.xlo = {0.1, 0.0, 0.0};
    md.xup = {100.0, 25.6, 5.0};
    md.x0 = {100.0, 12.5, 3.0};
    md.xstar = {50.0, 25.0, 1.5};
    cb(md, true, {}, UM_MODEL_EVAL(hs25Fn));
    t.push_back(md);
  }
  {
    Model md("HS26", "Hock & Schittkowski 1981, problem 26", 0.0, 3);
    md.addCon(0.0, 0.0);
    md.x0 = {-2.6, 2.0, 2.0};
    md.xstar = {1.0, 1.0, 1.0};
    cb(md, true, {0}, UM_MODEL_EVAL(hs26Fn));
    t.push_back(md);
  }
  {  // nonconvex QP with linear rows
    Model md("HS44", "Hock & Schittkowski 1981, problem 44", -15.0, 4);
    const double up[6] = {8.0, 12.0, 12.0, 8.0, 8.0, 5.0};
    for (double u : up) md.addCon(-inf, u);
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 4.0}, {1, 1, 1.0}, {2, 0, 3.0}, {2, 1, 4.0},
                 {3, 2, 2.0}, {3, 3, 1.0}, {4, 2, 1.0}, {4, 3, 2.0}, {5, 2, 1.0}, {5, 3, 1.0}};
    md.objLin = {{0, 0, 1.0}, {0, 1, -1.0}, {0, 2, -1.0}};
    // With the linear part this is x1 - x2 - x3 - x1 x3 + x1 x4 + x2 x3 - x2 x4. At (0, 3, 0, 4)
    // it gives -3 - 12 = -15.
    md.objQuad = {{0, 0, 2, -1.0}, {0, 0, 3, 1.0}, {0, 1, 2, 1.0}, {0, 1, 3, -1.0}};
    md.xlo.assign(4, 0.0);
    md.x0 = {0.0, 0.0, 0.0, 0.0};
    md.xstar = {0.0, 3.0, 0.0, 4.0};
    t.push_back(md);
  }
  {
    Model md("HS46", "Hock & Schittkowski 1981, problem 46", 0.0, 5);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.x0 = {0.5 * sqrt2, 1.75, 0.5, 2.0, 2.0};
    md.xstar.assign(5, 1.0);
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs46Fn));
    t.push_back(md);
  }
  {
    Model md("HS47", "Hock & Schittkowski 1981, problem 47", 0.0, 5);
    for (int i = 0; i < 3; ++i) md.addCon(0.0, 0.0);
    md.x0 = {2.0, sqrt2, -1.0, 2.0 - sqrt2, 0.5};
    md.xstar.assign(5, 1.0);
    // The cubic term lets f fall below the published value on the feasible
    // set: limited-memory BFGS, in the interior point and in SQP, ends at a
    // strict local minimum there (stationary, with reduced Hessian
    // eigenvalues 0.23 and 2.5).
    md.otherFstar = -0.0267141827;
    md.otherMinimum = "the local minimum f = -0.0267141827 at x = (0.677004, 0.726089, 1.215491, 1.751329, 1.477095)";
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs47Fn));
    t.push_back(md);
  }
  {
    Model md("HS49", "Hock & Schittkowski 1981, problem 49", 0.0, 5);
    md.addCon(7.0, 7.0);  // x1 + x2 + x3 + 4 x4 = 7
    md.addCon(6.0, 6.0);  // x3 + 5 x5 = 6
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 4.0}, {1, 2, 1.0}, {1, 4, 5.0}};
    // Feasible although far from the solution: 10 + 7 + 2 - 12 = 7 and 2 + 4 = 6.
    md.x0 = {10.0, 7.0, 2.0, -3.0, 0.8};
    md.xstar.assign(5, 1.0);
    cb(md, true, {}, UM_MODEL_EVAL(hs49Fn));
    t.push_back(md);
  }
  {
    Model md("HS50", "Hock & Schittkowski 1981, problem 50", 0.0, 5);
    for (int i = 0; i < 3; ++i) {
      md.addCon(6.0, 6.0);  // x_i + 2 x_i+1 + 3 x_i+2 = 6
      md.conLin.push_back({i, i, 1.0});
      md.conLin.push_back({i, i + 1, 2.0});
      md.conLin.push_back({i, i + 2, 3.0});
    }
    // Satisfies all three rows; the first reads 35 - 62 + 33 = 6.
    md.x0 = {35.0, -31.0, 11.0, 5.0, -5.0};
    md.xstar.assign(5, 1.0);
    md.knownFailures = {{"CgPrecond", -101,
                         "singular Hessian at the minimiser (fourth power in x3 - x4): the preconditioned CG stops "
                         "with no further improvement short of the tolerance",
                         {-102}}};
    cb(md, true, {}, UM_MODEL_EVAL(hs50Fn));
    t.push_back(md);
  }
  {  // equality-constrained convex QP, f* = 1859/349
    Model md("HS52", "Hock & Schittkowski 1981, problem 52", 1859.0 / 349.0, 5);
    for (int i = 0; i < 3; ++i) md.addCon(0.0, 0.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 3.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 4, -2.0}, {2, 1, 1.0}, {2, 4, -1.0}};
    // (4 x1 - x2)^2 + (x2 + x3 - 2)^2 + (x4 - 1)^2 + (x5 - 1)^2
    md.objConst = 6.0;
    // Expanding the squares gives -4 for both x2 and x3 from the shared (x2 + x3 - 2)^2, and the
    // constants 4 + 1 + 1 make up objConst. x2^2 occurs in two squares, hence its coefficient 2
    // below.
    md.objLin = {{0, 1, -4.0}, {0, 2, -4.0}, {0, 3, -2.0}, {0, 4, -2.0}};
    md.objQuad = {{0, 0, 0, 16.0}, {0, 0, 1, -8.0}, {0, 1, 1, 2.0}, {0, 1, 2, 2.0},
                  {0, 2, 2, 1.0},  {0, 3, 3, 1.0},  {0, 4, 4, 1.0}};
    md.x0.assign(5, 2.0);
    md.xstar = {-33.0 / 349.0, 11.0 / 349.0, 180.0 / 349.0, -158.0 / 349.0, 11.0 / 349.0};
    md.knownFailures = {{"CgPrecond", -202,
                         "the preconditioned CG ends this equality QP as infeasible without improvement; the plain "
                         "CG and the direct step solve it; not yet diagnosed"}};
    t.push_back(md);
  }
  {  // HS51's objective under HS52's rows and bounds, f* = 176/43
    Model md("HS53", "Hock & Schittkowski 1981, problem 53", 176.0 / 43.0, 5);
    for (int i = 0; i < 3; ++i) md.addCon(0.0, 0.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 3.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 4, -2.0}, {2, 1, 1.0}, {2, 4, -1.0}};
    md.objConst = 6.0;
    md.objLin = {{0, 1, -4.0}, {0, 2, -4.0}, {0, 3, -2.0}, {0, 4, -2.0}};
    // The first square is (x1 - x2)^2 here, so x1^2 has coefficient 1 and x1 x2 has -2. The bounds
    // of +-10 do not bind at the minimiser, whose largest component is 33/43 in size.
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 2.0}, {0, 0, 1, -2.0}, {0, 2, 2, 1.0},
                  {0, 1, 2, 2.0}, {0, 3, 3, 1.0}, {0, 4, 4, 1.0}};
    md.xlo.assign(5, -10.0);
    md.xup.assign(5, 10.0);
    md.x0.assign(5, 2.0);
    md.xstar = {-33.0 / 43.0, 11.0 / 43.0, 27.0 / 43.0, -5.0 / 43.0, 11.0 / 43.0};
    t.push_back(md);
  }
  {
    Model md("HS56", "Hock & Schittkowski 1981, problem 56", -3.456, 7);
    for (int i = 0; i < 4; ++i) md.addCon(0.0, 0.0);
    // These angles make the start feasible: 4.2 sin^2(a) = 1 matches x1 = x2 = x3 = 1, and 7.2
    // sin^2(b) = 5 matches 1 + 2 + 2.
    const double a = std::asin(std::sqrt(1.0 / 4.2)), b = std::asin(std::sqrt(5.0 / 7.2));
    md.x0 = {1.0, 1.0, 1.0, a, a, a, b};
    // Again the inverse of the sine rows: 4.2 * 4/7 = 2.4 and 4.2 * 2/7 = 1.2. The last angle is
    // pi/2 because 2.4 + 2.4 + 2.4 reaches the limit 7.2, and f = -2.4 * 1.2 * 1.2 = -3.456.
    const double p = std::asin(std::sqrt(4.0 / 7.0)), q = std::asin(std::sqrt(2.0 / 7.0));
    md.xstar = {2.4, 1.2, 1.2, p, q, q, 0.5 * M_PI};
    cb(md, true, {0, 1, 2, 3}, UM_MODEL_EVAL(hs56Fn));
    t.push_back(md);
  }
  {  // six linear equalities, f* = 19/3
    Model md("HS55", "Hock & Schittkowski 1981, problem 55", 19.0 / 3.0, 6);
    // The rows are linearly dependent: rows 2 and 3 add up to the sum of all six variables = 5,
    // and so do rows 4, 5 and 6. One equality is thus redundant, and a solver meets a
    // rank-deficient Jacobian.
    const double rhs[6] = {6.0, 3.0, 2.0, 1.0, 2.0, 2.0};
    for (double r : rhs) md.addCon(r, r);
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 4, 5.0}, {1, 0, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0},
                 {2, 4, 1.0}, {2, 5, 1.0}, {3, 0, 1.0}, {3, 3, 1.0}, {4, 1, 1.0}, {4, 4, 1.0}, {5, 2, 1.0},
                 {5, 5, 1.0}};
    md.xlo.assign(6, 0.0);
    md.xup[0] = 1.0;
    md.xup[3] = 1.0;
    // Misses the first row by one, 1 + 4 + 0 = 5 instead of 6, and satisfies the other five.
    md.x0 = {1.0, 2.0, 0.0, 0.0, 0.0, 2.0};
    md.xstar = {0.0, 4.0 / 3.0, 5.0 / 3.0, 1.0, 2.0 / 3.0, 1.0 / 3.0};
    // The feasible set is the segment x1 = t in [0, 1], f(t) = t/3 + 16/3 +
    // exp(t - t^2); f'(1) = -2/3 < 0, so its end t = 1, where the start
    // lies, is a strict local minimiser as well.
    md.otherFstar = 20.0 / 3.0;
    md.otherMinimum = "the other local minimiser x = (1, 5/3, 1/3, 0, 1/3, 5/3) at the end x1 = 1 of the feasible segment";
    cb(md, true, {}, UM_MODEL_EVAL(hs55Fn));
    t.push_back(md);
  }
  {  // a fit to 44 observations
    Model md("HS57", "Hock & Schittkowski 1981, problem 57", 0.02845966972, 2);
    md.addCon(0.09, inf);  // 0.49 x2 - x1 x2 >= 0.09
    md.conLin = {{0, 1, 0.49}};
    // The product x1 x2 is structure too, so the callback computes the objective alone. The row
    // binds at the minimiser: (0.49 - 0.41995) * 1.28485 = 0.09.
    md.conQuad = {{0, 0, 1, -1.0}};
    md.xlo = {0.4, -4.0};
    md.x0 = {0.42, 5.0};
    md.xstar = {0.419952650755, 1.28484519242};
    // As x2 grows the exponentials vanish and f tends to 0.0306476 (x1 the
    // mean of the observations) with a vanishing gradient.
    md.knownFailures = {{"Cg", 0, "the CG algorithm runs off along x2 and stops as converged at f = 0.0306476"},
                        {"CgPrecond", 0, "as Cg"},
                        {"HessFDProduct", 0, "difference Hessian products run off along x2 as Cg does"}};
    cb(md, true, {}, UM_MODEL_EVAL(hs57Fn));
    t.push_back(md);
  }
  {
    Model md("HS62", "Hock & Schittkowski 1981, problem 62", -26272.51448, 3);
    md.addCon(1.0, 1.0);
    md.conLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}};
    md.xlo.assign(3, 0.0);
    md.xup.assign(3, 1.0);
    md.x0 = {0.7, 0.2, 0.1};
    md.xstar = {0.617812690804, 0.328202223127, 0.0539850860691};
    cb(md, true, {}, UM_MODEL_EVAL(hs62Fn));
    t.push_back(md);
  }
  {
    Model md("HS72", "Hock & Schittkowski 1981, problem 72", 727.67937, 4);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    // With the linear terms this makes f = 1 + x1 + x2 + x3 + x4. The callback then supplies just
    // the two rows.
    md.objConst = 1.0;
    md.objLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}};
    md.xlo.assign(4, 0.001);
    md.xup = {4e5, 3e5, 2e5, 1e5};
    md.x0.assign(4, 1.0);
    md.xstar = {193.4073942, 179.547148684, 185.018004319, 168.706806454};
    cb(md, false, {0, 1}, UM_MODEL_EVAL(hs72Fn));
    t.push_back(md);
  }
  {
    Model md("HS73", "Hock & Schittkowski 1981, problem 73", 29.894378, 4);
    md.addCon(5.0, inf);  // 2.3 x1 + 5.6 x2 + 11.1 x3 + 1.3 x4 >= 5
    md.addCon(0.0, inf);
    md.addCon(1.0, 1.0);
    md.conLin = {{0, 0, 2.3}, {0, 1, 5.6}, {0, 2, 11.1}, {0, 3, 1.3},
                 {2, 0, 1.0}, {2, 1, 1.0}, {2, 2, 1.0},  {2, 3, 1.0}};
    md.objLin = {{0, 0, 24.55}, {0, 1, 26.75}, {0, 2, 39.0}, {0, 3, 40.5}};
    md.xlo.assign(4, 0.0);
    md.x0.assign(4, 1.0);
    md.xstar = {0.635521646073, 0.0, 0.312701799912, 0.0517765807973};
    cb(md, false, {1}, UM_MODEL_EVAL(hs73Fn));
    t.push_back(md);
  }
  // Both passes build the same model apart from a, the names, f* and the minimiser.
  for (int variant = 0; variant < 2; ++variant) {  // problems 74 and 75 differ in a
    const double a = variant == 0 ? 0.55 : 0.48;
    Model md(variant == 0 ? "HS74" : "HS75",
             variant == 0 ? "Hock & Schittkowski 1981, problem 74" : "Hock & Schittkowski 1981, problem 75",
             variant == 0 ? 5126.4981 : 5174.4129, 4);
    md.addCon(-a, inf);  // x4 - x3 + a >= 0
    md.addCon(-a, inf);  // x3 - x4 + a >= 0
    md.conLin = {{0, 3, 1.0}, {0, 2, -1.0}, {1, 2, 1.0}, {1, 3, -1.0}};
    for (int i = 0; i < 3; ++i) md.addCon(0.0, 0.0);
    md.xlo = {0.0, 0.0, -a, -a};
    md.xup = {1200.0, 1200.0, a, a};
    md.x0.assign(4, 0.0);
    md.xstar = variant == 0 ? std::vector<double>{679.945319851, 1026.06713261, 0.118876364493, -0.396233553203}
                            : std::vector<double>{776.159026304, 925.195138758, 0.0511089287342, -0.428891071366};
    cb(md, true, {2, 3, 4}, UM_MODEL_EVAL(hs74Fn));
    t.push_back(md);
  }
  {
    Model md("HS81", "Hock & Schittkowski 1981, problem 81", 0.0539498477624, 5);
    for (int i = 0; i < 3; ++i) md.addCon(0.0, 0.0);
    md.xlo = {-2.3, -2.3, -3.2, -3.2, -3.2};
    md.xup = {2.3, 2.3, 3.2, 3.2, 3.2};
    md.x0 = {-2.0, 2.0, 2.0, -1.0, -1.0};
    md.xstar = {-1.71714357039, 1.59570969018, 1.82724575293, -0.763643078185, -0.763643078185};
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs81Fn));
    t.push_back(md);
  }
  {  // quadratic objective and rows all by structure
    Model md("HS83", "Hock & Schittkowski 1981, problem 83", -30665.53867, 5);
    // The constant term of a row is moved into its limits, since the structure lists hold no row
    // constants: 0 <= 85.334407 + q(x) <= 92 becomes limits on q alone. At the minimiser this row
    // is at its upper limit 6.665593 and the third at its lower limit 10.699039.
    md.addCon(-85.334407, 92.0 - 85.334407);
    md.addCon(90.0 - 80.51249, 110.0 - 80.51249);
    md.addCon(20.0 - 9.300961, 25.0 - 9.300961);
    md.conQuad = {{0, 1, 4, 0.0056858},  {0, 0, 3, 0.0006262}, {0, 2, 4, -0.0022053},
                  {1, 1, 4, 0.0071317},  {1, 0, 1, 0.0029955}, {1, 2, 2, 0.0021813},
                  {2, 2, 4, 0.0047026},  {2, 0, 2, 0.0012547}, {2, 2, 3, 0.0019085}};
    md.objConst = -40792.141;
    md.objLin = {{0, 0, 37.293239}};
    md.objQuad = {{0, 2, 2, 5.3578547}, {0, 0, 4, 0.8356891}};
    md.xlo = {78.0, 33.0, 27.0, 27.0, 27.0};
    md.xup = {102.0, 45.0, 45.0, 45.0, 45.0};
    md.x0 = {78.0, 33.0, 27.0, 27.0, 27.0};
    md.xstar = {78.0, 33.0, 29.9952560252, 45.0, 36.7758129064};
    t.push_back(md);
  }
  {  // Colville's first problem
    Model md("HS86", "Hock & Schittkowski 1981, problem 86", -32.34867897, 5);
    // Rows are added in table order, so i is also the model's row number. Zero coefficients are
    // left out, which keeps explicit zeros out of the sparsity pattern.
    for (int i = 0; i < 10; ++i) {
      md.addCon(kColvilleB[i], inf);
      for (int j = 0; j < 5; ++j)
        if (kColvilleA[i][j] != 0.0) md.conLin.push_back({i, j, kColvilleA[i][j]});
    }
    md.xlo.assign(5, 0.0);
    md.x0 = {0.0, 0.0, 0.0, 0.0, 1.0};
    md.xstar = {0.3, 0.333467606473, 0.4, 0.428310104842, 0.223964873774};
    cb(md, true, {}, UM_MODEL_EVAL(hs86Fn));
    t.push_back(md);
  }
  {
    Model md("HS93", "Hock & Schittkowski 1981, problem 93", 135.075961, 6);
    md.addCon(0.0, inf);
    md.addCon(0.0, inf);
    md.xlo.assign(6, 0.0);
    md.x0 = {5.54, 4.4, 12.02, 11.82, 0.702, 0.852};
    md.xstar = {5.33266633477, 4.65674405845, 10.4329919388, 12.0823063384, 0.752607436396, 0.878650874921};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs93Fn));
    t.push_back(md);
  }
  for (int k = 0; k < 4; ++k) {  // problems 95-98: one LP objective, quadratic rows, four right-hand sides
    static const char* names[4] = {"HS95", "HS96", "HS97", "HS98"};
    static const char* sources[4] = {"Hock & Schittkowski 1981, problem 95", "Hock & Schittkowski 1981, problem 96",
                                     "Hock & Schittkowski 1981, problem 97", "Hock & Schittkowski 1981, problem 98"};
    // Within each pair the second problem differs by looser limits on the last two rows, by 40 for
    // 96 and by 95 for 98. Those rows do not bind at the minimiser, so each pair shares f* and
    // xstar.
    static const double rhs[4][4] = {{4.97, -1.88, -29.08, -78.02},
                                     {4.97, -1.88, -69.08, -118.02},
                                     {32.97, 25.12, -29.08, -78.02},
                                     {32.97, 25.12, -124.08, -173.02}};
    Model md(names[k], sources[k], k < 2 ? 0.015619514 : 3.1358091, 6);
    for (int i = 0; i < 4; ++i) md.addCon(rhs[k][i], inf);
    md.objLin = {{0, 0, 4.3}, {0, 1, 31.8}, {0, 2, 63.3}, {0, 3, 15.8}, {0, 4, 68.5}, {0, 5, 4.7}};
    md.conLin = {{0, 0, 17.1}, {0, 1, 38.2},  {0, 2, 204.2}, {0, 3, 212.3},  {0, 4, 623.4}, {0, 5, 1495.5},
                 {1, 0, 17.9}, {1, 1, 36.8},  {1, 2, 113.9}, {1, 3, 169.7},  {1, 4, 337.8}, {1, 5, 1385.2},
                 {2, 1, -273.0}, {2, 3, -70.0}, {2, 4, -819.0}, {3, 0, 159.9}, {3, 1, -311.0}, {3, 3, 587.0},
                 {3, 4, 391.0}, {3, 5, 2198.0}};
    md.conQuad = {{0, 0, 2, -169.0},   {0, 2, 4, -3580.0},  {0, 3, 4, -3810.0}, {0, 3, 5, -18500.0},
                  {0, 4, 5, -24300.0}, {1, 0, 2, -139.0},   {1, 3, 4, -2450.0}, {1, 3, 5, -16600.0},
                  {1, 4, 5, -17200.0}, {2, 3, 4, 26000.0},  {3, 0, 5, -14000.0}};
    md.xlo.assign(6, 0.0);
    md.xup = {0.31, 0.046, 0.068, 0.042, 0.028, 0.0134};
    // The origin violates the first row, whose lower limit is positive in all four variants.
    md.x0.assign(6, 0.0);
    // 95 and 96: only the first row binds, x6 = 4.97 / 1495.5
    md.xstar = k < 2 ? std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0, 4.97 / 1495.5}
                     : std::vector<double>{0.268564912562, 0.0, 0.0, 0.0, 0.028, 0.0134};
    if (k >= 2) {
      // x1 = x2 = x4 = x5 = 0, x6 = 0.0134 at its upper bound and the first
      // row binding fix x3 = (32.97 - 1495.5 * 0.0134) / 204.2: six active
      // gradients span the space and every multiplier has its strict sign
      // (row 0.31; bounds 2.3, 20.0, 26.8, 46.5 and -459 on x6), so the
      // vertex is a strict local minimiser whatever the rows' curvature.
      md.otherFstar = 63.3 * (32.97 - 1495.5 * 0.0134) / 204.2 + 4.7 * 0.0134;
      md.otherMinimum = "the strict local minimiser at the vertex x3 = 0.0633, x6 = 0.0134, f = 4.0712464, "
                        "where only the first row binds";
    }
    t.push_back(md);
  }
  {
    Model md("HS104", "Hock & Schittkowski 1981, problem 104", 3.9511634396, 8);
    for (int i = 0; i < 4; ++i) md.addCon(0.0, inf);
    md.addCon(0.1, 4.2);  // the objective itself lies in [0.1, 4.2]
    md.xlo.assign(8, 0.1);
    md.xup.assign(8, 10.0);
    md.x0 = {6.0, 3.0, 0.4, 0.2, 6.0, 6.0, 1.0, 0.5};
    md.xstar = {6.46511387515, 2.23270883443, 0.667397496117, 0.595756233229,
                5.93267570556, 5.52723411608, 1.01332204824,  0.400668248893};
    cb(md, true, {0, 1, 2, 3, 4}, UM_MODEL_EVAL(hs104Fn));
    t.push_back(md);
  }
  {
    Model md("HS108", "Hock & Schittkowski 1981, problem 108", -0.5 * sqrt3, 9);
    // One row per slot of hs108Fn, 13 in all; this count, the slots and the list passed to cb have
    // to agree.
    for (int i = 0; i < 13; ++i) md.addCon(0.0, inf);
    md.xlo[8] = 0.0;
    md.x0.assign(9, 1.0);
    md.xstar = {0.8841292, 0.4672425, 0.03742076, 0.9992996, 0.8841292, 0.4672424, 0.03742076, 0.9992996, 0.0};
    md.knownFailures = {{"CgPrecond", 0, "the preconditioned CG ends at another stationary point, f = -0.67498"}};
    cb(md, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, UM_MODEL_EVAL(hs108Fn));
    t.push_back(md);
  }
  {
    Model md("HS111", "Hock & Schittkowski 1981, problem 111", -47.76109026, 10);
    for (int i = 0; i < 3; ++i) md.addCon(0.0, 0.0);
    md.xlo.assign(10, -100.0);
    md.xup.assign(10, 100.0);
    md.x0.assign(10, -2.3);
    md.xstar = {-3.20231159061, -1.91236660143, -0.244426748729, -6.561177273,  -0.723097966209,
                -7.27422428126, -3.5972374203,  -4.02031672709,  -3.2883768744, -2.33437173791};
    cb(md, true, {0, 1, 2}, UM_MODEL_EVAL(hs111Fn));
    t.push_back(md);
  }
  {  // problem 111 in the variables exp(x_j), the three balances by structure
    Model md("HS112", "Hock & Schittkowski 1981, problem 112", -47.76109026, 10);
    md.addCon(2.0, 2.0);
    md.addCon(1.0, 1.0);
    md.addCon(1.0, 1.0);
    // Row by row the coefficients of e[] in hs111Fn; the constants subtracted there are the
    // equality limits above.
    md.conLin = {{0, 0, 1.0}, {0, 1, 2.0}, {0, 2, 2.0}, {0, 5, 1.0}, {0, 9, 1.0}, {1, 3, 1.0}, {1, 4, 2.0},
                 {1, 5, 1.0}, {1, 6, 1.0}, {2, 2, 1.0}, {2, 6, 1.0}, {2, 7, 1.0}, {2, 8, 2.0}, {2, 9, 1.0}};
    md.xlo.assign(10, 1e-6);
    md.x0.assign(10, 0.1);
    // Componentwise the exponential of problem 111's minimiser: exp(-3.20231) = 0.040668 for the
    // first.
    md.xstar = {0.0406680914535, 0.147730360081,  0.783153343589,  0.00141422332011, 0.485246643828,
                0.000693175765091, 0.0273993132593, 0.0179472828104, 0.0373143674497, 0.0968713254419};
    md.knownFailures = {{"Lbfgs", -103,
                         "limited-memory BFGS reaches f = -47.76109, then five feasible steps change f by less than "
                         "1e-15 (|f| + 1) with the optimality error still 5e-7"}};
    cb(md, true, {}, UM_MODEL_EVAL(hs112Fn));
    t.push_back(md);
  }
  {  // convex QP with ramping rows: quadratic costs of three units over five periods
    Model md("HS118", "Hock & Schittkowski 1981, problem 118", 664.8204500, 15);
    static const double lin[3] = {2.3, 1.7, 2.2}, quad[3] = {0.0001, 0.0001, 0.00015};
    static const double rampUp[3] = {6.0, 7.0, 6.0};  // x_new - x_old + 7 in [0, 13 | 14 | 13]
    // Variable 3 * k + u is unit u in period k, both from zero; unit 1 in period 2 is x[7]. The
    // ramp rows, demand rows and bounds below rely on this layout.
    for (int k = 0; k < 5; ++k)
      for (int u = 0; u < 3; ++u) {
        md.objLin.push_back({0, 3 * k + u, lin[u]});
        md.objQuad.push_back({0, 3 * k + u, 3 * k + u, quad[u]});
      }
    // Starts at 1 because a ramp links a period to the one before it, which gives 4 * 3 = 12 rows.
    // The row number comes from addCon's return value, so the demand rows can follow without an
    // offset.
    for (int k = 1; k < 5; ++k)
      for (int u = 0; u < 3; ++u) {
        const int r = md.addCon(-7.0, rampUp[u]);
        md.conLin.push_back({r, 3 * k + u, 1.0});
        md.conLin.push_back({r, 3 * (k - 1) + u, -1.0});
      }
    // Least total output of the three units in each period. At the minimiser the second period
    // exceeds its demand, 1 + 56 + 0 = 57 against 50, because the ramp limits hold; the other four
    // are met exactly.
    const double demand[5] = {60.0, 50.0, 70.0, 85.0, 100.0};
    for (int k = 0; k < 5; ++k) {
      const int r = md.addCon(demand[k], inf);
      for (int u = 0; u < 3; ++u) md.conLin.push_back({r, 3 * k + u, 1.0});
    }
    md.xlo.assign(15, 0.0);
    // The vector already has an entry per variable, and the insertions append, so without clearing
    // it would end up with 30 entries and the new limits in the wrong places.
    md.xup.clear();
    for (int k = 0; k < 5; ++k) md.xup.insert(md.xup.end(), {90.0, 120.0, 60.0});
    // The first period has no ramp row, and gets tighter bounds instead. These assignments must
    // come after the general fill above, which would overwrite them.
    md.xlo[0] = 8.0;
    md.xup[0] = 21.0;
    md.xlo[1] = 43.0;
    md.xup[1] = 57.0;
    md.xlo[2] = 3.0;
    md.xup[2] = 16.0;
    // Feasible: the totals are 90 and then 100 in each later period, and the largest rise between
    // periods is 5, within the ramp limits.
    md.x0 = {20.0, 55.0, 15.0, 20.0, 60.0, 20.0, 20.0, 60.0, 20.0, 20.0, 60.0, 20.0, 20.0, 60.0, 20.0};
    md.xstar = {8.0, 49.0, 3.0, 1.0, 56.0, 0.0, 1.0, 63.0, 6.0, 3.0, 70.0, 12.0, 5.0, 77.0, 18.0};
    t.push_back(md);
  }
}

}  // namespace models
