/*
 * Treats the cost of the variable's value as a convex, piecewise linear function and walks along
 * it. Each row becomes an interval of values that satisfy it; outside the interval the cost grows
 * by the row's weight per unit of the variable, whatever the coefficient. One pass over the column
 * sets the slope at the lower bound and collects the breakpoints, then a sorted sweep finds the
 * cheapest one that differs from the current value. Row activities must match the current point,
 * since the other variables' share is obtained from them by subtraction.
 */
#include "mip/local_search/jump_move.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/numeric_constants.h"

namespace ulmora {

namespace {

// The tolerance is purely relative, so with a tolerance below 1 zero equals only zero.
bool equal_floats(double a, double b, double eps) {
  const double tol = std::max(eps, kMachineEpsilon);
  const double diff = std::abs(a - b);
  return diff <= tol * std::abs(a) || diff <= tol * std::abs(b);
}

}  // namespace

double JumpMove::update_value(long j) {
  const Variable& var = problem_.variables[static_cast<size_t>(j)];
  const double x = problem_.values[static_cast<size_t>(j)];
  const double lb = var.lb;
  const double ub = var.ub;
  const double eps = problem_.parameters().epsilon;
  const double M = kLsInfinity;
  const bool integer = var.type == 1 || var.type == 2;
  breakpoints_.clear();
  double p = lb;
  double slope = 0.0;
  double cost = 0.0;
  for (const ConstraintCoeffId& entry : var.column) {
    const Constraint& c = problem_.constraints[static_cast<size_t>(entry.constraint)];
    const double a = entry.coefficient;
    const double w = c.weight;
    const double v = c.lhs - a * x;
    double ranges[3][2];
    int count = 0;
    if (c.type == kRowUpper) {
      ranges[count][0] = -M;
      ranges[count++][1] = c.rhs;
    } else if (c.type == kRowLower) {
      ranges[count][0] = c.rhs;
      ranges[count++][1] = M;
    } else {
      // Three pieces, so an equality counts its distance twice.
      ranges[count][0] = -M;
      ranges[count++][1] = c.rhs;
      ranges[count][0] = c.rhs;
      ranges[count++][1] = c.rhs;
      ranges[count][0] = c.rhs;
      ranges[count++][1] = M;
    }
    for (int r = 0; r < count; ++r) {
      const double lo = ranges[r][0];
      const double hi = ranges[r][1];
      double C = 0.0;
      double D = 0.0;
      if (lo == -M) {
        if (a > 0) {
          C = -M;
          D = (hi - v) / a;
        } else {
          C = (hi - v) / a;
          D = M;
        }
      } else if (hi == M) {
        if (a > 0) {
          C = (lo - v) / a;
          D = M;
        } else {
          C = -M;
          D = (lo - v) / a;
        }
      } else {
        C = (lo - v) * (1 / a);
        D = (hi - v) * (1 / a);
      }
      // Rounds inwards to whole values. An equality met at 2.5 gives pieces ending at 2 and
      // starting at 3, while its middle piece becomes empty (3 > 2) and is skipped.
      if (integer) {
        if (C != M && C != -M) C = std::ceil(C - eps);
        if (D != M && D != -M) D = std::floor(D + eps);
      }
      if (C > D) continue;
      if (C > p) {
        slope -= w;
        cost += (C - p) * w;
        if (C < ub) breakpoints_.emplace_back(C, w);
      }
      // Past D already at the start: the distance from D to p is the same for every candidate, so
      // it can stay out of the cost.
      if (D <= p) {
        slope += w;
      } else if (D < ub) {
        breakpoints_.emplace_back(D, w);
      }
    }
  }
  if (lb != -M) breakpoints_.emplace_back(lb, 0.0);
  if (ub != M) breakpoints_.emplace_back(ub, 0.0);
  std::sort(breakpoints_.begin(), breakpoints_.end());
  double best = breakpoints_.empty() ? lb : breakpoints_.front().first;
  double bestCost = cost;
  for (const auto& [q, s] : breakpoints_) {
    cost += (q - p) * slope;
    slope += s;
    p = q;
    // The current value gives way to any other candidate, even a dearer one. With bounds 0 and 10,
    // weight 1 and a row needing at least 4, x = 0 jumps to 4 and x = 4 jumps to 0.
    if (equal_floats(best, x, eps) || (!equal_floats(q, x, eps) && bestCost > cost)) {
      best = q;
      bestCost = cost;
    }
    // The cost is convex, so once the slope is not negative no later breakpoint is cheaper.
    if (!equal_floats(best, x, eps) && slope >= 0) break;
  }
  if (std::isnan(best)) throw std::invalid_argument("Feasibility Jump: jump value computed is NAN.");
  // Only infinite candidates remain, so the variable keeps its current value.
  if (best == M || best == -M) best = x;
  moves[static_cast<size_t>(j)].value = best;
  return best;
}

}  // namespace ulmora
