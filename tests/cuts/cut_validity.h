// Validity check of cuts on a small pure-integer problem: enumerates every
// integer point in the variable box, keeps those that satisfy the linear
// rows and the (convex) nonlinear rows of the fixture, and checks a set of
// cuts a.x <= rhs: none may be violated by more than 1e-9 at a feasible
// integer point, and, where the test asks, each must cut off a given
// fractional point by more than 1e-6.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cutcheck {

struct LinearRow {
  std::vector<double> a;  // dense over the fixture's variables
  double lo;              // -HUGE_VAL for none
  double up;              // +HUGE_VAL for none
};

struct Cut {
  std::vector<double> a;  // dense over the fixture's variables
  double rhs;             // a.x <= rhs
};

struct IntegerFixture {
  std::vector<int> lo, up;                                        // integer box of each variable
  std::vector<LinearRow> rows;                                    // linear rows
  std::vector<std::function<double(const std::vector<double>&)>> nonlinear;  // g(x) <= 0 each

  bool feasible(const std::vector<double>& x) const {
    for (const LinearRow& r : rows) {
      double v = 0.0;
      for (size_t j = 0; j < x.size(); ++j) v += r.a[j] * x[j];
      if (v < r.lo - 1e-9 || v > r.up + 1e-9) return false;
    }
    for (const auto& g : nonlinear)
      if (g(x) > 1e-9) return false;
    return true;
  }

  // Every feasible integer point of the box.
  std::vector<std::vector<double>> integerPoints() const {
    std::vector<std::vector<double>> out;
    const size_t n = lo.size();
    std::vector<int> cur(lo);
    for (;;) {
      std::vector<double> x(cur.begin(), cur.end());
      if (feasible(x)) out.push_back(x);
      size_t j = 0;
      while (j < n && cur[j] == up[j]) {
        cur[j] = lo[j];
        ++j;
      }
      if (j == n) break;
      ++cur[j];
    }
    return out;
  }
};

inline double activity(const Cut& c, const std::vector<double>& x) {
  double v = 0.0;
  for (size_t j = 0; j < x.size(); ++j) v += c.a[j] * x[j];
  return v;
}

// Passes when no cut removes a feasible integer point (and, with cutOff
// given, every cut violates it by more than 1e-6). Reports the first fault.
inline ::testing::AssertionResult cutsAreValid(const IntegerFixture& fx, const std::vector<Cut>& cuts,
                                               const std::vector<double>* cutOff = nullptr) {
  const auto points = fx.integerPoints();
  if (points.empty()) return ::testing::AssertionFailure() << "the fixture has no feasible integer point";
  for (size_t k = 0; k < cuts.size(); ++k) {
    for (const auto& x : points) {
      const double viol = activity(cuts[k], x) - cuts[k].rhs;
      if (viol > 1e-9) {
        std::ostringstream s;
        s << "cut " << k << " removes the feasible integer point (";
        for (size_t j = 0; j < x.size(); ++j) s << (j ? ", " : "") << x[j];
        s << ") by " << viol;
        return ::testing::AssertionFailure() << s.str();
      }
    }
    if (cutOff != nullptr && !(activity(cuts[k], *cutOff) - cuts[k].rhs > 1e-6))
      return ::testing::AssertionFailure() << "cut " << k << " does not cut off the given point (violation "
                                           << activity(cuts[k], *cutOff) - cuts[k].rhs << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace cutcheck
