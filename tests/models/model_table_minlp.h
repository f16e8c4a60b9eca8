// Mixed-integer models with known optima for the end-to-end suite, the
// examples' cross-checks and the thread benchmark. Each is written in
// minimisation form (fstar); a maximisation problem is built as the twin
// max -f by buildModel. The source of each optimum is given beside it.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "models/test_model.h"

namespace models {

// max 5x1 + 4x2 + 3x3 s.t. 2x1 + 3x2 + x3 <= 5, 4x1 + x2 + 2x3 <= 11,
// 3x1 + 4x2 + 2x3 <= 8, x binary: 9 at (1, 1, 0) by enumerating the 8
// points. Minimisation form: -9.
inline Model binaryMilp() {
  Model md("binary MILP", "enumeration of the 8 points", -9.0, 3);
  md.xlo = {0, 0, 0};
  md.xup = {1, 1, 1};
  md.types = {2, 2, 2};
  md.xstar = {1, 1, 0};
  md.objLin = {{0, 0, -5.0}, {0, 1, -4.0}, {0, 2, -3.0}};
  const double rows[3][4] = {{2, 3, 1, 5}, {4, 1, 2, 11}, {3, 4, 2, 8}};
  for (const auto& r : rows) {
    const int i = md.addCon(-kInf, r[3]);
    for (int j = 0; j < 3; ++j) md.conLin.push_back({i, j, r[j]});
  }
  return md;
}

// The binary MILP with x1 + x2 <= 1 added: 8 at (1, 0, 1) by enumeration
// ((0, 1, 1) gives 7). The suite gives the extra row as a lazy constraint;
// the record holds it as an ordinary row so that a point can be checked.
inline Model binaryMilpLazy() {
  Model md = binaryMilp();
  md.name = "binary MILP, lazy row";
  md.fstar = -8.0;
  md.xstar = {1, 0, 1};
  const int i = md.addCon(-kInf, 1.0);
  md.conLin.push_back({i, 0, 1.0});
  md.conLin.push_back({i, 1, 1.0});
  return md;
}

// min (x - 2.6)^2 + (y - 1.3)^2 s.t. x + y <= 3.5, x integer in [0, 5], y in
// [0, 5]: 0.36 at (2, 1.3) by hand (x = 3 forces y <= 0.5, giving 0.8).
inline Model miqp() {
  Model md("MIQP", "by hand", 0.36, 2);
  md.xlo = {0, 0};
  md.xup = {5, 5};
  md.types = {1, 0};
  md.xstar = {2, 1.3};
  md.objConst = 2.6 * 2.6 + 1.3 * 1.3;
  md.objLin = {{0, 0, -5.2}, {0, 1, -2.6}};
  md.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
  const int i = md.addCon(-kInf, 3.5);
  md.conLin = {{i, 0, 1.0}, {i, 1, 1.0}};
  return md;
}

// Four integers in [-3, 3]: min sum (x_j - t_j)^2 + 0.5 x0 x1 - 0.5 x2 x3
// s.t. x0 + x1 + x2 + x3 <= 1 and x0 - 2 x3 >= -4. Convex (both 2x2 blocks of
// the Hessian are [[2, +-0.5], [+-0.5, 2]]). fstar is computed by
// enumerating the 7^4 integer points (fourIntQpOptimum).
constexpr double kFourIntTargets[4] = {1.4, -2.3, 0.6, 2.7};
inline double fourIntQpObjective(const double* x) {
  double f = 0.5 * x[0] * x[1] - 0.5 * x[2] * x[3];
  for (int j = 0; j < 4; ++j) f += (x[j] - kFourIntTargets[j]) * (x[j] - kFourIntTargets[j]);
  return f;
}
inline double fourIntQpOptimum(std::vector<double>* best = nullptr) {
  double fbest = INFINITY;
  double x[4];
  for (x[0] = -3; x[0] <= 3; ++x[0])
    for (x[1] = -3; x[1] <= 3; ++x[1])
      for (x[2] = -3; x[2] <= 3; ++x[2])
        for (x[3] = -3; x[3] <= 3; ++x[3]) {
          if (x[0] + x[1] + x[2] + x[3] > 1 || x[0] - 2 * x[3] < -4) continue;
          const double f = fourIntQpObjective(x);
          if (f < fbest) {
            fbest = f;
            if (best != nullptr) best->assign(x, x + 4);
          }
        }
  return fbest;
}
inline Model fourIntQp() {
  Model md("four-integer QP", "enumeration of the 2401 points", 0.0, 4);
  md.fstar = fourIntQpOptimum(&md.xstar);
  md.xlo = {-3, -3, -3, -3};
  md.xup = {3, 3, 3, 3};
  md.types = {1, 1, 1, 1};
  for (int j = 0; j < 4; ++j) {
    md.objConst += kFourIntTargets[j] * kFourIntTargets[j];
    md.objLin.push_back({0, j, -2.0 * kFourIntTargets[j]});
    md.objQuad.push_back({0, j, j, 1.0});
  }
  md.objQuad.push_back({0, 0, 1, 0.5});
  md.objQuad.push_back({0, 2, 3, -0.5});
  const int s = md.addCon(-kInf, 1.0);
  for (int j = 0; j < 4; ++j) md.conLin.push_back({s, j, 1.0});
  const int d = md.addCon(-4.0, kInf);
  md.conLin.push_back({d, 0, 1.0});
  md.conLin.push_back({d, 3, -2.0});
  return md;
}

// Ten integers in [0, 3]: min sum (x_j - t_j)^2 + 0.3 x0 x1 - 0.3 x2 x3
// + 0.3 x4 x5 s.t. sum x_j <= 12 and 2 x3 + x5 - x7 >= 1, both active at the
// optimum. Convex (each coupled 2x2 block is [[2, +-0.3], [+-0.3, 2]]). fstar
// is computed by enumerating the 4^10 integer points (tenIntQpOptimum).
constexpr double kTenIntTargets[10] = {0.6, 2.3, 1.7, 0.2, 2.8, 1.1, 0.4, 2.6, 1.3, 0.9};
inline double tenIntQpObjective(const double* x) {
  double f = 0.3 * x[0] * x[1] - 0.3 * x[2] * x[3] + 0.3 * x[4] * x[5];
  for (int j = 0; j < 10; ++j) f += (x[j] - kTenIntTargets[j]) * (x[j] - kTenIntTargets[j]);
  return f;
}
inline bool tenIntQpFeasible(const double* x) {
  double sum = 0.0;
  for (int j = 0; j < 10; ++j) sum += x[j];
  return sum <= 12.0 && 2.0 * x[3] + x[5] - x[7] >= 1.0;
}
inline double tenIntQpOptimum(std::vector<double>* best = nullptr) {
  static const std::pair<double, std::vector<double>> result = [] {
    double fbest = INFINITY;
    std::vector<double> xbest;
    double x[10];
    for (int code = 0; code < (1 << 20); ++code) {
      for (int j = 0; j < 10; ++j) x[j] = static_cast<double>((code >> (2 * j)) & 3);
      if (!tenIntQpFeasible(x)) continue;
      const double f = tenIntQpObjective(x);
      if (f < fbest) {
        fbest = f;
        xbest.assign(x, x + 10);
      }
    }
    return std::make_pair(fbest, xbest);
  }();
  if (best != nullptr) *best = result.second;
  return result.first;
}
inline Model tenIntQp() {
  Model md("ten-integer QP", "enumeration of the 4^10 points", 0.0, 10);
  md.fstar = tenIntQpOptimum(&md.xstar);
  md.xlo.assign(10, 0.0);
  md.xup.assign(10, 3.0);
  md.types.assign(10, 1);
  for (int j = 0; j < 10; ++j) {
    md.objConst += kTenIntTargets[j] * kTenIntTargets[j];
    md.objLin.push_back({0, j, -2.0 * kTenIntTargets[j]});
    md.objQuad.push_back({0, j, j, 1.0});
  }
  md.objQuad.push_back({0, 0, 1, 0.3});
  md.objQuad.push_back({0, 2, 3, -0.3});
  md.objQuad.push_back({0, 4, 5, 0.3});
  const int s = md.addCon(-kInf, 12.0);
  for (int j = 0; j < 10; ++j) md.conLin.push_back({s, j, 1.0});
  const int d = md.addCon(1.0, kInf);
  md.conLin.push_back({d, 3, 2.0});
  md.conLin.push_back({d, 5, 1.0});
  md.conLin.push_back({d, 7, -1.0});
  return md;
}

// synthes1 (Duran and Grossmann's process synthesis example, MINLPLib):
// x1, x2, x3 continuous, b4, b5, b6 binary; f* = 6.00976 (x1 = 1.30098,
// x2 = 0, x3 = 1, b5 = 1). Convex. The logarithms are the callback block.
template <class T>
void synthes1Fn(const T* x, T* f, T* c) {
  using std::log;
  *f = 10.0 * x[0] - 7.0 * x[2] - 18.0 * log(x[1] + 1.0) - 19.2 * log(x[0] - x[1] + 1.0);
  c[0] = 0.8 * log(x[1] + 1.0) + 0.96 * log(x[0] - x[1] + 1.0) - 0.8 * x[2];
  c[1] = log(x[1] + 1.0) + 1.2 * log(x[0] - x[1] + 1.0) - x[2];
}

inline Model synthes1() {
  Model md("synthes1", "MINLPLib", 6.00976, 6);
  md.xlo = {0, 0, 0, 0, 0, 0};
  md.xup = {2, 2, 1, 1, 1, 1};
  md.types = {0, 0, 0, 2, 2, 2};
  md.objConst = 10.0;
  md.objLin = {{0, 3, 5.0}, {0, 4, 6.0}, {0, 5, 8.0}};
  md.cbObj = true;
  const int e2 = md.addCon(0.0, kInf);
  const int e3 = md.addCon(-2.0, kInf);
  md.conLin.push_back({e3, 5, -2.0});
  const int e4 = md.addCon(-kInf, 0.0);  // x2 - x1 <= 0
  md.conLin.push_back({e4, 1, 1.0});
  md.conLin.push_back({e4, 0, -1.0});
  const int e5 = md.addCon(-kInf, 0.0);  // x2 - 2 b4 <= 0
  md.conLin.push_back({e5, 1, 1.0});
  md.conLin.push_back({e5, 3, -2.0});
  const int e6 = md.addCon(-kInf, 0.0);  // x1 - x2 - 2 b5 <= 0
  md.conLin.push_back({e6, 0, 1.0});
  md.conLin.push_back({e6, 1, -1.0});
  md.conLin.push_back({e6, 4, -2.0});
  const int e7 = md.addCon(-kInf, 1.0);  // b4 + b5 <= 1
  md.conLin.push_back({e7, 3, 1.0});
  md.conLin.push_back({e7, 4, 1.0});
  md.cbCons = {e2, e3};
  md.evalD = &synthes1Fn<double>;
  md.evalHD = &synthes1Fn<HD>;
  return md;
}

// ex1221 (Kocis and Grossmann, MINLPLib): x2, x3 continuous, b4, b5, b6
// binary; f* = 7.66718 at b = (0, 1, 1), x2 = sqrt(1.25), x3 = 1.5^(2/3).
// The other assignments give 7.93, 8.24 and 8.48 by hand. Not convex.
template <class T>
void ex1221Fn(const T* x, T*, T* c) {
  using std::pow;
  c[0] = pow(x[1], 1.5);
}

inline Model ex1221() {
  Model md("ex1221", "MINLPLib", 7.66718, 5);
  md.xlo = {0, 0, 0, 0, 0};
  md.xup = {10, 10, 1, 1, 1};
  md.types = {0, 0, 2, 2, 2};
  md.objLin = {{0, 0, 2.0}, {0, 1, 3.0}, {0, 2, 1.5}, {0, 3, 2.0}, {0, 4, -0.5}};
  const int r1 = md.addCon(1.25, 1.25);  // x2^2 + b4 = 1.25
  md.conQuad.push_back({r1, 0, 0, 1.0});
  md.conLin.push_back({r1, 2, 1.0});
  const int r2 = md.addCon(3.0, 3.0);  // x3^1.5 + 1.5 b5 = 3
  md.conLin.push_back({r2, 3, 1.5});
  const int r3 = md.addCon(-kInf, 1.6);  // x2 + b4 <= 1.6
  md.conLin.push_back({r3, 0, 1.0});
  md.conLin.push_back({r3, 2, 1.0});
  const int r4 = md.addCon(-kInf, 3.0);  // 1.333 x3 + b5 <= 3
  md.conLin.push_back({r4, 1, 1.333});
  md.conLin.push_back({r4, 3, 1.0});
  const int r5 = md.addCon(-kInf, 0.0);  // b6 <= b4 + b5
  md.conLin.push_back({r5, 2, -1.0});
  md.conLin.push_back({r5, 3, -1.0});
  md.conLin.push_back({r5, 4, 1.0});
  md.cbCons = {r2};
  md.evalD = &ex1221Fn<double>;
  md.evalHD = &ex1221Fn<HD>;
  return md;
}

}  // namespace models
