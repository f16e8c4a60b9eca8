// More Hock-Schittkowski problems, with the conventions of
// model_table_hs.h: "HS k" is problem k of Hock & Schittkowski 1981 with
// its start point, constraints g(x) >= 0 or h(x) = 0 as stated there, and
// linear and quadratic rows as structure. Where the source's minimiser is
// printed to fewer digits than the suite checks, xstar is the KKT point
// next to it carried to more digits (its f agrees with the published f*);
// where the published point is feasible but not stationary, fstar is the
// value at that nearby KKT point and the comment gives the published one.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "models/model_table_hs.h"
#include "models/test_model.h"

namespace models {

template <class T>
void hs13Fn(const T* x, T*, T* c) {
  c[0] = ipow(1.0 - x[0], 3) - x[1];
}
template <class T>
void hs54Fn(const T* x, T* f, T*) {
  using std::exp;
  const T u = x[0] - 1e4, v = x[1] - 1.0;
  const T h = (u * u / 6.4e7 + u * v / 2e4 + v * v) / 0.96 + sq(x[2] - 2e6) / 4.9e13 + sq(x[3] - 10.0) / 2.5e3 +
              sq(x[4] - 1e-3) / 2.5e-3 + sq(x[5] - 1e8) / 2.5e17;
  *f = -exp(-0.5 * h);
}
template <class T>
void hs58Fn(const T* x, T* f, T*) {
  *f = 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
}
template <class T>
void hs59Fn(const T* x, T* f, T* c) {
  using std::exp;
  const T& a = x[0];
  const T& b = x[1];
  *f = -75.196 + 3.8112 * a - 0.12694 * a * a + 0.0020567 * ipow(a, 3) - 1.0345e-5 * ipow(a, 4) + 6.8306 * b -
       0.030234 * a * b + 1.28134e-3 * b * a * a + 2.266e-7 * ipow(a, 4) * b - 0.25645 * b * b +
       0.0034604 * ipow(b, 3) - 1.3514e-5 * ipow(b, 4) + 28.106 / (b + 1.0) + 5.2375e-6 * a * a * b * b +
       6.3e-8 * ipow(a, 3) * b * b - 7e-10 * ipow(a, 3) * ipow(b, 3) - 3.405e-4 * a * b * b +
       1.6638e-6 * a * ipow(b, 3) + 2.8673 * exp(0.0005 * a * b) - 3.5256e-5 * ipow(a, 3) * b;
  c[0] = sq(b - 50.0) - 5.0 * (a - 55.0);
}
// Problems 68 and 69 differ in the data a, b, n (d = 1).
template <class T>
void hs68Family(const T* x, T* f, T* c, double a, double b, double n) {
  using std::erfc;
  using std::exp;
  const double r = std::sqrt(n), s = 1.0 / std::sqrt(2.0);
  const auto phi = [s](const T& t) { return 0.5 * erfc(-s * t); };  // the normal distribution
  const T e = exp(x[0]) - 1.0;
  *f = (a * n - (b * e - x[2]) * x[3] / (e + x[3])) / x[0];
  c[0] = x[2] - 2.0 * phi(-x[1]);
  c[1] = x[3] - phi(-x[1] + r) - phi(-x[1] - r);
}
template <class T>
void hs68Fn(const T* x, T* f, T* c) {
  hs68Family(x, f, c, 1e-4, 1.0, 24.0);
}
template <class T>
void hs69Fn(const T* x, T* f, T* c) {
  hs68Family(x, f, c, 0.1, 1000.0, 4.0);
}

// Problems 88-92: a heat-conduction control with n switching times. The
// constraint is h(x) <= 1e-4 for h the squared L2 distance on [0, 1] of the
// final profile sum_j r_j(x) cos(mu_j s) from (1 - s^2) / 2, over the first
// 30 roots mu_j of mu tan mu = 1.
struct Hs88Data {
  double mu[30];
  double a[30];       // Fourier coefficients of 1 in the cos(mu_j s)
  double ip[30][30];  // integrals of cos(mu_i s) cos(mu_j s) on [0, 1]
  double bt[30];      // integrals of (1 - s^2) cos(mu_j s) on [0, 1]
};
inline const Hs88Data& hs88Data() {
  static const Hs88Data d = [] {
    Hs88Data r{};
    for (int j = 0; j < 30; ++j) {
      // mu sin mu - cos mu = 0 has one root in (j pi, j pi + pi/2)
      double m = j == 0 ? 0.86 : j * M_PI + 1.0 / (j * M_PI);
      for (int it = 0; it < 50; ++it) {
        const double g = m * std::sin(m) - std::cos(m), dg = 2.0 * std::sin(m) + m * std::cos(m);
        const double step = g / dg;
        m -= step;
        if (std::fabs(step) < 1e-16 * m) break;
      }
      r.mu[j] = m;
      r.a[j] = 2.0 * std::sin(m) / (m + std::sin(m) * std::cos(m));
      r.bt[j] = 2.0 * (std::sin(m) - m * std::cos(m)) / (m * m * m);
    }
    for (int i = 0; i < 30; ++i)
      for (int j = 0; j < 30; ++j) {
        const double p = r.mu[i] + r.mu[j], q = r.mu[i] - r.mu[j];
        r.ip[i][j] = i == j ? 0.5 * (1.0 + std::sin(p) / p) : 0.5 * (std::sin(p) / p + std::sin(q) / q);
      }
    return r;
  }();
  return d;
}
template <class T>
void hs88Family(const T* x, int n, T* f, T* c) {
  using std::exp;
  const Hs88Data& d = hs88Data();
  // tail[k] = sum_{i >= k} x_i^2
  std::vector<T> tail(n + 1, 0.0 * x[0]);
  for (int k = n - 1; k >= 0; --k) tail[k] = tail[k + 1] + x[k] * x[k];
  T obj = tail[0];
  T r[30];
  for (int j = 0; j < 30; ++j) {
    const double m2 = d.mu[j] * d.mu[j];
    T s = exp(-m2 * tail[0]);
    for (int k = 1; k < n; ++k) s = s + (k % 2 == 1 ? -2.0 : 2.0) * exp(-m2 * tail[k]);
    s = s + (n % 2 == 0 ? 1.0 : -1.0);
    r[j] = -d.a[j] * s;
  }
  T h = 0.0 * x[0] + 2.0 / 15.0;
  for (int i = 0; i < 30; ++i) {
    T row = 0.0 * x[0];
    for (int j = 0; j < 30; ++j) row = row + d.ip[i][j] * r[j];
    h = h + r[i] * row - d.bt[i] * r[i];
  }
  *f = obj;
  c[0] = 1e-4 - h;
}
template <class T>
void hs88Fn(const T* x, T* f, T* c) {
  hs88Family(x, 2, f, c);
}
template <class T>
void hs89Fn(const T* x, T* f, T* c) {
  hs88Family(x, 3, f, c);
}
template <class T>
void hs90Fn(const T* x, T* f, T* c) {
  hs88Family(x, 4, f, c);
}
template <class T>
void hs91Fn(const T* x, T* f, T* c) {
  hs88Family(x, 5, f, c);
}
template <class T>
void hs92Fn(const T* x, T* f, T* c) {
  hs88Family(x, 6, f, c);
}

// A rocket's climb in seven stages: r, q, s by the source's recursion.
template <class T>
void hs99Fn(const T* x, T* f, T* c) {
  using std::cos;
  using std::sin;
  static const double a[8] = {0, 50, 50, 75, 75, 75, 100, 100};
  static const double t[8] = {0, 25, 50, 100, 150, 200, 290, 380};
  T r = 0.0 * x[0], q = r, s = r;
  for (int i = 1; i < 8; ++i) {
    const double dt = t[i] - t[i - 1];
    const T acc = a[i] * sin(x[i - 1]) - 32.0;
    q = q + 0.5 * dt * dt * acc + dt * s;
    s = s + dt * acc;
    r = r + a[i] * dt * cos(x[i - 1]);
  }
  *f = -r * r;
  c[0] = q;
  c[1] = s;
}
// Problems 101-103 differ in the exponent of x7 in the first term.
template <class T>
void hs101Family(const T* x, T* f, T* c, double e7) {
  using std::pow;
  using std::sqrt;
  const T obj = 10.0 * x[0] * x[3] * x[3] * pow(x[6], e7) / (x[1] * ipow(x[5], 3)) +
                15.0 * x[2] * x[3] / (x[0] * x[1] * x[1] * x[4] * sqrt(x[6])) +
                20.0 * x[1] * x[5] / (x[0] * x[0] * x[3] * x[4] * x[4]) +
                25.0 * x[0] * x[0] * x[1] * x[1] * sqrt(x[4]) * x[6] / (x[2] * x[5] * x[5]);
  *f = obj;
  c[0] = 1.0 - 0.5 * sqrt(x[0]) * x[6] / (x[2] * x[5] * x[5]) -
         0.7 * ipow(x[0], 3) * x[1] * x[5] * sqrt(x[6]) / (x[2] * x[2]) -
         0.2 * x[2] * pow(x[5], 2.0 / 3.0) * pow(x[6], 0.25) / (x[1] * sqrt(x[3]));
  c[1] = 1.0 - 1.3 * x[1] * x[5] / (sqrt(x[0]) * x[2] * x[4]) - 0.8 * x[2] * x[5] * x[5] / (x[3] * x[4]) -
         3.1 * sqrt(x[1]) * pow(x[5], 1.0 / 3.0) / (x[0] * x[3] * x[3] * x[4]);
  c[2] = 1.0 - 2.0 * x[0] * x[4] * pow(x[6], 1.0 / 3.0) / (pow(x[2], 1.5) * x[5]) -
         0.1 * x[1] * x[4] / (sqrt(x[2]) * x[5] * sqrt(x[6])) - x[1] * sqrt(x[2]) * x[4] / x[0] -
         0.65 * x[2] * x[4] * x[6] / (x[1] * x[1] * x[5]);
  c[3] = 1.0 - 0.2 * x[1] * sqrt(x[4]) * pow(x[6], 1.0 / 3.0) / (x[0] * x[0] * x[3]) -
         0.3 * sqrt(x[0]) * x[1] * x[1] * x[2] * pow(x[3], 1.0 / 3.0) * pow(x[6], 0.25) / pow(x[4], 2.0 / 3.0) -
         0.4 * x[2] * x[4] * pow(x[6], 0.75) / (ipow(x[0], 3) * x[1] * x[1]) - 0.5 * x[3] * sqrt(x[6]) / (x[2] * x[2]);
  c[4] = obj;
}
template <class T>
void hs101Fn(const T* x, T* f, T* c) {
  hs101Family(x, f, c, -0.25);
}
template <class T>
void hs102Fn(const T* x, T* f, T* c) {
  hs101Family(x, f, c, 0.125);
}
template <class T>
void hs103Fn(const T* x, T* f, T* c) {
  hs101Family(x, f, c, 0.5);
}
// Power flow over three buses: the six balances in y = sin, cos of the
// angles x8, x9, x8 - x9.
template <class T>
void hs107Fn(const T* x, T* f, T* c) {
  using std::cos;
  using std::sin;
  const double k = 48.4 / 50.176, cc = k * std::sin(0.25), dd = k * std::cos(0.25);
  *f = 3000.0 * x[0] + 1000.0 * ipow(x[0], 3) + 2000.0 * x[1] + 666.667 * ipow(x[1], 3);
  const T y1 = sin(x[7]), y2 = cos(x[7]), y3 = sin(x[8]), y4 = cos(x[8]);
  const T y5 = sin(x[7] - x[8]), y6 = cos(x[7] - x[8]);
  const T v5 = x[4], v6 = x[5], v7 = x[6];
  c[0] = 0.4 - x[0] + 2.0 * cc * v5 * v5 - v5 * v6 * (dd * y1 + cc * y2) - v5 * v7 * (dd * y3 + cc * y4);
  c[1] = 0.4 - x[1] + 2.0 * cc * v6 * v6 + v5 * v6 * (dd * y1 - cc * y2) + v6 * v7 * (dd * y5 - cc * y6);
  c[2] = 0.8 + 2.0 * cc * v7 * v7 + v5 * v7 * (dd * y3 - cc * y4) - v6 * v7 * (dd * y5 + cc * y6);
  c[3] = 0.2 - x[2] + 2.0 * dd * v5 * v5 + v5 * v6 * (cc * y1 - dd * y2) + v5 * v7 * (cc * y3 - dd * y4);
  c[4] = 0.2 - x[3] + 2.0 * dd * v6 * v6 - v5 * v6 * (cc * y1 + dd * y2) - v6 * v7 * (cc * y5 + dd * y6);
  c[5] = -0.337 + 2.0 * dd * v7 * v7 - v5 * v7 * (cc * y3 + dd * y4) + v6 * v7 * (cc * y5 - dd * y6);
}
template <class T>
void hs109Fn(const T* x, T* f, T* c) {
  using std::cos;
  using std::sin;
  const double a = 50.176, b = std::sin(0.25), cb = std::cos(0.25), k = 0.7533e-3 * a;
  *f = 3.0 * x[0] + 1e-6 * ipow(x[0], 3) + 2.0 * x[1] + 0.522074e-6 * ipow(x[1], 3);
  const T v5 = x[4], v6 = x[5], v7 = x[6];
  c[0] = v5 * v6 * sin(-x[2] - 0.25) + v5 * v7 * sin(-x[3] - 0.25) + 2.0 * b * v5 * v5 - a * x[0] + 400.0 * a;
  c[1] = v5 * v6 * sin(x[2] - 0.25) + v6 * v7 * sin(x[2] - x[3] - 0.25) + 2.0 * b * v6 * v6 - a * x[1] + 400.0 * a;
  c[2] = v5 * v7 * sin(x[3] - 0.25) + v6 * v7 * sin(x[3] - x[2] - 0.25) + 2.0 * b * v7 * v7 + 881.779 * a;
  c[3] = a * x[7] + v5 * v6 * cos(-x[2] - 0.25) + v5 * v7 * cos(-x[3] - 0.25) - 200.0 * a - 2.0 * cb * v5 * v5 +
         k * v5 * v5;
  c[4] = a * x[8] + v5 * v6 * cos(x[2] - 0.25) + v6 * v7 * cos(x[2] - x[3] - 0.25) - 2.0 * cb * v6 * v6 + k * v6 * v6 -
         200.0 * a;
  c[5] = v5 * v7 * cos(x[3] - 0.25) + v6 * v7 * cos(x[3] - x[2] - 0.25) - 2.0 * cb * v7 * v7 - 22.938 * a + k * v7 * v7;
}
// Alkylation process: the yield rows with their x1 x8^2 terms and the two
// ratio equalities by callback; everything else is structure.
template <class T>
void hs114Fn(const T* x, T*, T* c) {
  const double a = 0.99;
  const T g5 = 1.12 * x[0] + 0.13167 * x[0] * x[7] - 0.00667 * x[0] * x[7] * x[7] - a * x[3];
  c[0] = g5;
  c[1] = -g5 + (1.0 / a - a) * x[3];
  c[2] = 98000.0 * x[2] / (x[3] * x[8] + 1000.0 * x[2]) - x[5];
  c[3] = (x[1] + x[4]) / x[0] - x[7];
}
// Colville's first problem in dual form: the cubic part of the objective.
template <class T>
void hs117Fn(const T* x, T* f, T*) {
  T s = 0.0 * x[0];
  for (int j = 0; j < 5; ++j) s = s + 2.0 * kColvilleD[j] * ipow(x[10 + j], 3);
  *f = s;
}

inline void appendMoreHockSchittkowskiModels(std::vector<Model>& t) {
  auto cb = [](Model& md, bool obj, std::vector<int> cons, EvalD d, EvalHD h) {
    md.cbObj = obj;
    md.cbCons = std::move(cons);
    md.evalD = d;
    md.evalHD = h;
  };
  const double inf = kInf;
  {  // quadratic objective by structure, the cubic row by callback
    Model md("HS13", "Hock & Schittkowski 1981, problem 13", 1.0, 2);
    md.addCon(0.0, inf);  // (1 - x1)^3 - x2 >= 0
    md.objConst = 4.0;
    md.objLin = {{0, 0, -4.0}};
    md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    md.xlo = {0.0, 0.0};
    md.x0 = {-2.0, -2.0};
    md.xstar = {1.0, 0.0};
    // At (1, 0) the row's gradient (0, -1) is parallel to x2's bound: the
    // minimiser is no KKT point, and a run can only end near it with large
    // multipliers, where the cusp (1 - x1)^3 lets x1 pass 1 within the
    // feasibility tolerance.
    const char* cusp =
        "the constraint qualification fails at (1, 0): the run stalls (-100) near x1 = 1.0011, "
        "where (1 - x1)^3 = -1.3e-9 lies inside the feasibility tolerance, with multipliers of "
        "5.6e5 and f = 0.99781, past the near-optimal band in the user's units";
    md.knownFailures = {{"Default", -100, cusp},
                        {"PresolveOff", -100, cusp},
                        {"OwnLdlt", -100, cusp},
                        {"Maximise", -100, cusp},
                        {"Cg", -100, "as Default (no KKT point at the minimiser), ending at f = 0.99658"},
                        {"CgPrecond", -100, "as Default (no KKT point at the minimiser), ending at f = 0.99576"},
                        {"HessFDProduct", -100, "as Default (no KKT point at the minimiser), ending at f = 0.99655"},
                        {"Lbfgs", -100, "as Default (no KKT point at the minimiser), ending at f = 0.99817"},
                        {"Mumps", -100, "as Default (no KKT point at the minimiser), ending at f = 0.99907"}};
    cb(md, false, {0}, UM_MODEL_EVAL(hs13Fn));
    t.push_back(md);
  }
  {  // f* = -exp(-27/280)
    Model md("HS54", "Hock & Schittkowski 1981, problem 54", -std::exp(-27.0 / 280.0), 6);
    md.addCon(1.76e4, 1.76e4);  // x1 + 4000 x2 = 17600
    md.conLin = {{0, 0, 1.0}, {0, 1, 4e3}};
    md.xlo = {0.0, -10.0, 0.0, 0.0, -1.0, 0.0};
    md.xup = {2e4, 10.0, 1e7, 20.0, 1.0, 2e8};
    md.x0 = {6e3, 1.5, 4e6, 2.0, 3e-3, 5e7};
    md.xstar = {91600.0 / 7.0, 79.0 / 70.0, 2e6, 10.0, 1e-3, 1e8};
    // f = -exp(-h/2) is flat to 1e-14 where h is large (x5 far from 1e-3);
    // x3 and x6 have curvatures 1/4.9e13 and 1/2.5e17, so their gradients
    // fall below the tolerance far from x*.
    md.knownFailures = {{"Mumps", 0,
                         "after line-search backtracking at iteration 5 the seventh step takes x5 to 0.418, where f = "
                         "-1.2e-16 and the gradient is 2e-14, and the run stops there as optimal"},
                        {"Lbfgs", 0,
                         "the first limited-memory step takes x5 to -0.42, where f = -6e-17 and the gradient is "
                         "1e-14, and the run stops there as optimal"},
                        {"HessFDProduct", 0,
                         "ends at f = -0.903549 with x6 = 5.0019e7 (x* has 1e8), where the gradient in x6 is "
                         "below the tolerance"}};
    cb(md, true, {}, UM_MODEL_EVAL(hs54Fn));
    t.push_back(md);
  }
  {  // quadratic rows by structure. x2 = x1^2 and x1^2 + x2^2 = 1 bind, so
     // x2 = (sqrt 5 - 1)/2; the source prints f* = 3.19033354, six digits of
     // the closed form
    const double s = 0.5 * (std::sqrt(5.0) - 1.0);
    Model md("HS58", "Hock & Schittkowski 1981, problem 58", sq(1.0 + std::sqrt(s)), 2);
    md.addCon(0.0, inf);  // x2^2 - x1 >= 0
    md.addCon(0.0, inf);  // x1^2 - x2 >= 0
    md.addCon(1.0, inf);  // x1^2 + x2^2 >= 1
    md.conLin = {{0, 0, -1.0}, {1, 1, -1.0}};
    md.conQuad = {{0, 1, 1, 1.0}, {1, 0, 0, 1.0}, {2, 0, 0, 1.0}, {2, 1, 1, 1.0}};
    md.xlo[0] = -2.0;
    md.xup[0] = 0.5;
    md.x0 = {-2.0, 1.0};
    md.xstar = {-std::sqrt(s), s};
    cb(md, true, {}, UM_MODEL_EVAL(hs58Fn));
    t.push_back(md);
  }
  {  // The source prints f* = -7.804226324, which its own x* does not give:
     // the KKT point next to that x*, on x1 x2 = 700 with multiplier 0.0114
     // and curvature 2.0 along the row, has f = -7.8027894715.
    Model md("HS59", "Hock & Schittkowski 1981, problem 59", -7.80278947153840, 2);
    md.addCon(700.0, inf);  // x1 x2 >= 700
    md.addCon(0.0, inf);    // x2 - x1^2 / 125 >= 0
    md.addCon(0.0, inf);    // (x2 - 50)^2 - 5 (x1 - 55) >= 0
    md.conLin = {{1, 1, 1.0}};
    md.conQuad = {{0, 0, 1, 1.0}, {1, 0, 0, -1.0 / 125.0}};
    md.xlo = {0.0, 0.0};
    md.xup = {75.0, 65.0};
    md.x0 = {90.0, 10.0};
    md.xstar = {13.5501423237591, 51.6599739895429};
    cb(md, true, {2}, UM_MODEL_EVAL(hs59Fn));
    t.push_back(md);
  }
  for (int k = 0; k < 2; ++k) {
    Model md(k == 0 ? "HS68" : "HS69",
             k == 0 ? "Hock & Schittkowski 1981, problem 68" : "Hock & Schittkowski 1981, problem 69",
             k == 0 ? -0.920425026 : -956.712887, 4);
    md.addCon(0.0, 0.0);
    md.addCon(0.0, 0.0);
    md.xlo = {1e-4, 0.0, 0.0, 0.0};
    md.xup = {100.0, 100.0, 2.0, 2.0};
    md.x0.assign(4, 1.0);
    md.xstar = k == 0 ? std::vector<double>{0.067858577085512588, 3.6462108556881791, 0.00026613562521541521,
                                            0.8948550393735528}
                      : std::vector<double>{0.029371417421705642, 1.1902534504069088, 0.23394679066741979,
                                            0.79166781124380458};
    if (k == 0)
      cb(md, true, {0, 1}, UM_MODEL_EVAL(hs68Fn));
    else
      cb(md, true, {0, 1}, UM_MODEL_EVAL(hs69Fn));
    t.push_back(md);
  }
  {  // bilinear objective and rows by structure; x1 from the third row at its upper end
    static const double a[22] = {
        0,         -24345.0,     -8720288.849, 150512.5253, -156.6950325, 476470.3222, 729482.8271, -145421.402,
        2931.1506, -40.427932,   5106.192,     15711.36,    -155011.1084, 4360.53352,  12.9492344,  10236.884,
        13176.786, -326669.5104, 7390.68412,   -27.8986976, 16643.076,    30988.146};
    Model md("HS84", "Hock & Schittkowski 1981, problem 84", -5280335.133, 5);
    md.objConst = -a[1];
    md.objLin = {{0, 0, -a[2]}};
    for (int j = 1; j < 5; ++j) md.objQuad.push_back({0, 0, j, -a[2 + j]});
    const double up[3] = {294000.0, 294000.0, 277200.0};
    for (int i = 0; i < 3; ++i) {
      md.addCon(0.0, up[i]);
      md.conLin.push_back({i, 0, a[7 + 5 * i]});
      for (int j = 1; j < 5; ++j) md.conQuad.push_back({i, 0, j, a[7 + 5 * i + j]});
    }
    md.xlo = {0.0, 1.2, 20.0, 9.0, 6.5};
    md.xup = {1000.0, 2.4, 60.0, 9.3, 7.0};
    md.x0 = {2.52, 2.0, 37.5, 9.25, 6.8};
    md.xstar = {277200.0 / (a[17] + 2.4 * a[18] + 60.0 * a[19] + 9.3 * a[20] + 7.0 * a[21]), 2.4, 60.0, 9.3, 7.0};
    t.push_back(md);
  }
  {  // problems 88-92 share f* = 1.36265681: h depends on x only through the
     // tail sums of squares, so a minimiser of 88 padded with zeros solves
     // the larger ones too
    static const char* names[5] = {"HS88", "HS89", "HS90", "HS91", "HS92"};
    static const char* sources[5] = {"Hock & Schittkowski 1981, problem 88", "Hock & Schittkowski 1981, problem 89",
                                     "Hock & Schittkowski 1981, problem 90", "Hock & Schittkowski 1981, problem 91",
                                     "Hock & Schittkowski 1981, problem 92"};
    static const EvalD evD[5] = {&hs88Fn<double>, &hs89Fn<double>, &hs90Fn<double>, &hs91Fn<double>, &hs92Fn<double>};
    static const EvalHD evHD[5] = {&hs88Fn<HD>, &hs89Fn<HD>, &hs90Fn<HD>, &hs91Fn<HD>, &hs92Fn<HD>};
    for (int k = 0; k < 5; ++k) {
      const int n = 2 + k;
      Model md(names[k], sources[k], 1.36265681, n);
      md.addCon(0.0, inf);
      for (int j = 0; j < n; ++j) md.x0.push_back(j % 2 == 0 ? 0.5 : -0.5);
      md.xstar.assign(n, 0.0);
      md.xstar[0] = 1.07431873130084;
      md.xstar[1] = -0.456613708145129;
      // The row h <= 1e-4 carries a multiplier of 1060: a slack of 1e-8
      // moves f by 1e-5.
      if (k == 0)
        md.knownFailures = {{"Cg", 0,
                             "the CG algorithm stops 7e-9 inside the row, f = 1.3626647 (6e-6 above f*), "
                             "complementarity 8e-6"}};
      if (k == 1)
        md.knownFailures = {{"Cg", 0, "the CG algorithm stops inside the row at f = 1.3626587 (1.4e-6 above f*)"}};
      if (k == 3)
        md.knownFailures = {{"Cg", -200,
                             "the CG algorithm restarts at iteration 20 from f = 0.605, 0.05 infeasible, jumps to "
                             "f = 4922.6 and ends as infeasible"}};
      if (k == 4)
        md.knownFailures = {{"HessFDProduct", -410,
                             "the CG algorithm with difference products reaches the iteration limit; which end it "
                             "takes turns on the last bits of the products (relative steps of 1e-8 or 3e-7 solve it)"}};
      cb(md, true, {0}, evD[k], evHD[k]);
      t.push_back(md);
    }
  }
  {
    Model md("HS99", "Hock & Schittkowski 1981, problem 99", -0.831079892e9, 7);
    md.addCon(1e5, 1e5);
    md.addCon(1e3, 1e3);
    md.xlo.assign(7, 0.0);
    md.xup.assign(7, 1.58);
    md.x0.assign(7, 0.5);
    md.xstar = {0.54246781621231702, 0.52902142420197673, 0.50844915531640009, 0.48026885096181587,
                0.45123634979664672, 0.40918308242098531, 0.35278789178112281};
    cb(md, true, {0, 1}, UM_MODEL_EVAL(hs99Fn));
    t.push_back(md);
  }
  for (int k = 0; k < 3; ++k) {  // problems 101-103: posynomials; f itself lies in [100, 3000]
    static const char* names[3] = {"HS101", "HS102", "HS103"};
    static const char* sources[3] = {"Hock & Schittkowski 1981, problem 101", "Hock & Schittkowski 1981, problem 102",
                                     "Hock & Schittkowski 1981, problem 103"};
    static const double fstar[3] = {1809.76476, 911.880571, 543.667958};
    static const double xstar[3][7] = {{2.8561585557551466, 0.61082303080345046, 2.1508125621644736, 4.7128737092412303,
                                        0.99948754085746422, 1.3475075048283308, 0.031652766502774304},
                                       {3.8962531910702799, 0.80935876010541437, 2.6643859937754892, 4.3009128747940198,
                                        0.85355493524858391, 1.0952874445761031, 0.027310459657719262},
                                       {4.3941045105264055, 0.85446873879742476, 2.8432303139508949, 3.3999786676865583,
                                        0.72292613300730245, 0.87040638180445722, 0.024638826327228511}};
    Model md(names[k], sources[k], fstar[k], 7);
    for (int i = 0; i < 4; ++i) md.addCon(0.0, inf);
    md.addCon(100.0, 3000.0);
    md.xlo.assign(7, 0.1);
    md.xlo[6] = 0.01;
    md.xup.assign(7, 10.0);
    md.x0.assign(7, 6.0);
    md.xstar.assign(xstar[k], xstar[k] + 7);
    if (k == 0) cb(md, true, {0, 1, 2, 3, 4}, UM_MODEL_EVAL(hs101Fn));
    if (k == 1) cb(md, true, {0, 1, 2, 3, 4}, UM_MODEL_EVAL(hs102Fn));
    if (k == 2) cb(md, true, {0, 1, 2, 3, 4}, UM_MODEL_EVAL(hs103Fn));
    t.push_back(md);
  }
  {  // heat exchanger design, all structure. The source's point, f = 7049.330923,
     // is feasible but not stationary (residual 1e-5); the KKT point next to
     // it has every row binding and f = 7049.2480205
    Model md("HS106", "Hock & Schittkowski 1981, problem 106", 7049.24802052867, 8);
    md.addCon(-1.0, inf);        // -0.0025 (x4 + x6) >= -1
    md.addCon(-1.0, inf);        // -0.0025 (x5 + x7 - x4) >= -1
    md.addCon(-1.0, inf);        // -0.01 (x8 - x5) >= -1
    md.addCon(-83333.333, inf);  // x1 x6 - 833.33252 x4 - 100 x1 >= -83333.333
    md.addCon(0.0, inf);         // x2 x7 - 1250 x5 - x2 x4 + 1250 x4 >= 0
    md.addCon(1250000.0, inf);   // x3 x8 - x3 x5 + 2500 x5 >= 1250000
    md.objLin = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}};
    md.conLin = {{0, 3, -0.0025}, {0, 5, -0.0025},    {1, 4, -0.0025}, {1, 6, -0.0025}, {1, 3, 0.0025}, {2, 7, -0.01},
                 {2, 4, 0.01},    {3, 3, -833.33252}, {3, 0, -100.0},  {4, 4, -1250.0}, {4, 3, 1250.0}, {5, 4, 2500.0}};
    md.conQuad = {{3, 0, 5, 1.0}, {4, 1, 6, 1.0}, {4, 1, 3, -1.0}, {5, 2, 7, 1.0}, {5, 2, 4, -1.0}};
    md.xlo = {100.0, 1000.0, 1000.0, 10.0, 10.0, 10.0, 10.0, 10.0};
    md.xup = {10000.0, 10000.0, 10000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0};
    md.x0 = {5000.0, 5000.0, 5000.0, 200.0, 350.0, 150.0, 225.0, 425.0};
    md.xstar = {579.30668442535511, 1359.9706680516551, 5109.9706680516551, 182.01769958111992,
                295.6011732779338,  217.98230041888008, 286.41652630318612, 395.6011732779338};
    t.push_back(md);
  }
  {
    Model md("HS107", "Hock & Schittkowski 1981, problem 107", 5055.011803, 9);
    for (int i = 0; i < 6; ++i) md.addCon(0.0, 0.0);
    md.xlo = {0.0, 0.0, -inf, -inf, 0.90909, 0.90909, 0.90909, -inf, -inf};
    md.xup = {inf, inf, inf, inf, 1.0909, 1.0909, 1.0909, inf, inf};
    md.x0 = {0.8, 0.8, 0.2, 0.2, 1.0454, 1.0454, 1.0454, 0.0, 0.0};
    md.xstar = {0.6670127623153279, 1.0223847170508323,  0.22828714466751992, 0.18482175612975054, 1.0909, 1.0909,
                1.0690360031428223, 0.10661062240656404, -0.33878761906990653};
    cb(md, true, {0, 1, 2, 3, 4, 5}, UM_MODEL_EVAL(hs107Fn));
    t.push_back(md);
  }
  {  // the start (all zero) lies outside the bounds of x5-x7
    Model md("HS109", "Hock & Schittkowski 1981, problem 109", 5362.06928, 9);
    md.addCon(-0.55, inf);       // x4 - x3 >= -0.55
    md.addCon(-0.55, inf);       // x3 - x4 >= -0.55
    md.addCon(-2250000.0, inf);  // -x1^2 - x8^2 >= -2250000
    md.addCon(-2250000.0, inf);  // -x2^2 - x9^2 >= -2250000
    for (int i = 0; i < 6; ++i) md.addCon(0.0, 0.0);
    md.conLin = {{0, 3, 1.0}, {0, 2, -1.0}, {1, 2, 1.0}, {1, 3, -1.0}};
    md.conQuad = {{2, 0, 0, -1.0}, {2, 7, 7, -1.0}, {3, 1, 1, -1.0}, {3, 8, 8, -1.0}};
    md.xlo = {0.0, 0.0, -0.55, -0.55, 196.0, 196.0, 196.0, -400.0, -400.0};
    md.xup = {inf, inf, 0.55, 0.55, 252.0, 252.0, 252.0, 800.0, 800.0};
    md.x0.assign(9, 0.0);
    md.xstar = {675.02533925974188, 1134.021089714841,  0.1334850509182756, -0.37119026264778003, 252.0, 252.0,
                201.46585773381285, 426.61900566211817, 368.48819908752191};
    cb(md, true, {4, 5, 6, 7, 8, 9}, UM_MODEL_EVAL(hs109Fn));
    t.push_back(md);
  }
  {
    const double a = 0.99, b = 0.9;
    Model md("HS114", "Hock & Schittkowski 1981, problem 114", -1768.80696, 10);
    md.objLin = {{0, 0, 5.04}, {0, 1, 0.035}, {0, 2, 10.0}, {0, 4, 3.36}};
    md.objQuad = {{0, 3, 6, -0.063}};
    md.addCon(-35.82, inf);   // 0: 35.82 - 0.222 x10 - b x9 >= 0
    md.addCon(133.0, inf);    // 1: -133 + 3 x7 - a x10 >= 0
    md.addCon(35.82, inf);    // 2: -(row 0) + (1/b - b) x9 >= 0
    md.addCon(-133.0, inf);   // 3: -(row 1) + (1/a - a) x10 >= 0
    md.addCon(0.0, inf);      // 4: yield of x4 (callback)
    md.addCon(-57.425, inf);  // 5: 57.425 + 1.098 x8 - 0.038 x8^2 + 0.325 x6 - a x7 >= 0
    md.addCon(0.0, inf);      // 6: -(row 4) + (1/a - a) x4 (callback)
    md.addCon(57.425, inf);   // 7: -(row 5) + (1/a - a) x7 >= 0
    md.addCon(0.0, 0.0);      // 8: 1.22 x4 - x1 - x5 = 0
    md.addCon(0.0, 0.0);      // 9: 98000 x3 / (x4 x9 + 1000 x3) - x6 = 0 (callback)
    md.addCon(0.0, 0.0);      // 10: (x2 + x5) / x1 - x8 = 0 (callback)
    md.conLin = {{0, 9, -0.222}, {0, 8, -b},
                 {1, 6, 3.0},    {1, 9, -a},
                 {2, 9, 0.222},  {2, 8, b + (1.0 / b - b)},
                 {3, 6, -3.0},   {3, 9, a + (1.0 / a - a)},
                 {5, 7, 1.098},  {5, 5, 0.325},
                 {5, 6, -a},     {7, 7, -1.098},
                 {7, 5, -0.325}, {7, 6, a + (1.0 / a - a)},
                 {8, 3, 1.22},   {8, 0, -1.0},
                 {8, 4, -1.0}};
    md.conQuad = {{5, 7, 7, -0.038}, {7, 7, 7, 0.038}};
    md.xlo = {1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 85.0, 90.0, 3.0, 1.2, 145.0};
    md.xup = {2000.0, 16000.0, 120.0, 5000.0, 2000.0, 93.0, 95.0, 12.0, 4.0, 162.0};
    md.x0 = {1745.0, 12000.0, 110.0, 3048.0, 1974.0, 89.2, 92.8, 8.0, 3.6, 145.0};
    md.xstar = {1698.0947651889681,
                15818.614924182957,
                54.102682333247344,
                3031.2252173680066,
                2000.0,
                90.115422198986676,
                95.0,
                10.49329830670555,
                1.5616363636363636,
                153.53535353535354};
    cb(md, false, {4, 6, 9, 10}, UM_MODEL_EVAL(hs114Fn));
    t.push_back(md);
  }
  {  // three-stage membrane separation, all structure. The source's point,
     // f = 97.588409, is feasible but not stationary (residual 1e-5); the KKT
     // point next to it has f = 97.5875096, with x4 at its upper bound
    Model md("HS116", "Hock & Schittkowski 1981, problem 116", 97.5875095580705, 13);
    const double p = 1.262626, q = 1.231059, d = 0.03475, e = 0.975, g = 0.00975;
    md.objLin = {{0, 10, 1.0}, {0, 11, 1.0}, {0, 12, 1.0}};
    const double lo[14] = {0, 0, -1, 0, 0, 0, 0, -1, 0, 0.9, 0, 0, 0, 50};
    for (int i = 0; i < 14; ++i) md.addCon(lo[i], i == 13 ? 250.0 : inf);
    md.conLin = {{0, 2, 1.0},   {0, 1, -1.0},  {1, 1, 1.0},    {1, 0, -1.0},  {2, 6, -0.002}, {2, 7, 0.002},
                 {3, 12, 1.0},  {3, 9, -p},    {4, 4, 1.0},    {4, 1, -d},    {5, 5, 1.0},    {5, 2, -d},
                 {7, 4, -1.0},  {7, 5, -1.0},  {8, 1, -500.0}, {8, 5, 500.0}, {9, 1, 1.0},    {10, 3, 1.0},
                 {10, 0, -d},   {11, 10, 1.0}, {11, 7, -p},    {12, 11, 1.0}, {12, 8, -p},    {13, 10, 1.0},
                 {13, 11, 1.0}, {13, 12, 1.0}};
    md.conQuad = {{3, 2, 9, q},      {4, 1, 4, -e},    {4, 1, 1, g},      {5, 2, 5, -e},    {5, 2, 2, g},
                  {6, 4, 6, 1.0},    {6, 0, 7, -1.0},  {6, 3, 6, -1.0},   {6, 3, 7, 1.0},   {7, 1, 8, -0.002},
                  {7, 4, 7, -0.002}, {7, 0, 7, 0.002}, {7, 5, 8, 0.002},  {8, 1, 8, 1.0},   {8, 2, 9, -1.0},
                  {8, 5, 8, -1.0},   {8, 1, 9, 1.0},   {9, 1, 9, -0.002}, {9, 2, 9, 0.002}, {10, 0, 3, -e},
                  {10, 0, 0, g},     {11, 0, 7, q},    {12, 1, 8, q}};
    md.xlo = {0.1, 0.1, 0.1, 1e-4, 0.1, 0.1, 0.1, 0.1, 500.0, 0.1, 1.0, 1e-4, 1e-4};
    md.xup = {1.0, 1.0, 1.0, 0.1, 0.9, 0.9, 1000.0, 1000.0, 1000.0, 500.0, 150.0, 150.0, 150.0};
    md.x0 = {0.5, 0.8, 0.9, 0.1, 0.14, 0.5, 489.0, 80.0, 650.0, 450.0, 150.0, 150.0, 150.0};
    md.xstar = {
        0.80377315737665446,  0.89998580067303785, 0.97098243548379619, 0.1, 0.19081317621550711, 0.46065478285214753,
        574.07757358276241,   74.077573582762412,  500.01616016896847,  0.1, 20.233090697367576,  77.347689927307328,
        0.0067289333955753346};
    t.push_back(md);
  }
  {  // the dual of problem 86: y = x11..x15 ends at 86's minimiser
    Model md("HS117", "Hock & Schittkowski 1981, problem 117", 32.348679, 15);
    for (int j = 0; j < 10; ++j) md.objLin.push_back({0, j, -kColvilleB[j]});
    for (int k = 0; k < 5; ++k)
      for (int j = 0; j < 5; ++j)
        if (k <= j) md.objQuad.push_back({0, 10 + k, 10 + j, k == j ? kColvilleC[k][j] : 2.0 * kColvilleC[k][j]});
    for (int j = 0; j < 5; ++j) {
      // 2 sum_k c_kj y_k + 3 d_j y_j^2 + e_j - sum_k a_kj x_k >= 0
      md.addCon(-kColvilleE[j], inf);
      for (int k = 0; k < 5; ++k) md.conLin.push_back({j, 10 + k, 2.0 * kColvilleC[k][j]});
      for (int k = 0; k < 10; ++k)
        if (kColvilleA[k][j] != 0.0) md.conLin.push_back({j, k, -kColvilleA[k][j]});
      md.conQuad.push_back({j, 10 + j, 10 + j, 3.0 * kColvilleD[j]});
    }
    md.xlo.assign(15, 0.0);
    md.x0.assign(15, 0.001);
    md.x0[6] = 60.0;
    md.xstar = {
        0.0, 0.0, 5.1740407276981729,  0.0, 3.06110868775845,    11.839545664800732, 0.0, 0.0, 0.10389619077061578,
        0.0, 0.3, 0.33346760653460711, 0.4, 0.42831010478169876, 0.22396487356079815};
    cb(md, true, {}, UM_MODEL_EVAL(hs117Fn));
    t.push_back(md);
  }
}

}  // namespace models
