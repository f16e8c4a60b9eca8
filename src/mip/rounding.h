// Rounding rules that turn a relaxation point into a candidate whose integer
// and binary variables take integer values, and trivial candidates built
// from the variable bounds alone. All of them read the problem of the
// context they are given (sizes, types, bounds, mip_integer_tol) and change
// nothing in it; they may run on several threads, each on its own context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"

// The candidate being built by a chain of rules: a rule writes only entries
// still open and marks every entry it writes.
struct RoundedPoint {
  explicit RoundedPoint(size_t n) : values(n, 0.0), is_set(n, 0) {}
  std::vector<double> values;         // n values of the candidate, 0 until decided
  std::vector<unsigned char> is_set;  // n flags, 1 once the entry is decided
};

// The rules on a RoundedPoint. x (and y) hold one value per variable of ctx;
// every open entry is considered, whatever the variable's type.

// round(x_i) where |x_i - round(x_i)| <= t; other entries stay open.
void round_point_fractional(const UM_context* ctx, const double* x, RoundedPoint& point, double t);
// ceil(x_i), no tolerance.
void round_point_up(const UM_context* ctx, const double* x, RoundedPoint& point);
// floor(x_i), no tolerance.
void round_point_down(const UM_context* ctx, const double* x, RoundedPoint& point);
// Rounds each open entry in the direction that moves the nearly active rows
// away from their bounds (nearest integer when no such row pulls). Evaluates
// functions and first derivatives at x on ctx; returns 0, or the failed
// evaluation's code with nothing written.
int round_point_coefficient(UM_context* ctx, const double* x, RoundedPoint& point);
// Deterministic alternation between up and down, driven by the parity of
// the running sum of the open indices.
void round_point_random(const UM_context* ctx, const double* x, RoundedPoint& point);
// Decides the entries with |y_i - x_i| >= t, continuing the move from y to x.
void round_point_line_search(const UM_context* ctx, const double* x, const double* y, RoundedPoint& point, double t);

namespace ulmora {

// Rounding rules of the heuristic rounding at a node; each names the
// candidate builder and the source tag of the solutions it finds. Rules 9
// and 10 (and any value above 14) build no candidate.
enum class RoundingRule : int32_t {
  TrivialZero = 0,                      // "TRV0"
  TrivialOne = 1,                       // "TRV1"
  TrivialLowerBound = 2,                // "TRVL"
  TrivialUpperBound = 3,                // "TRVU"
  Down = 4,                             // "DRDG"
  Up = 5,                               // "URDG"
  Fractional = 6,                       // "FRDG"
  Coefficient = 7,                      // "CRDG"
  LineSearch = 8,                       // "LRDG", relative to the root's relaxation point
  Pseudo = 9,                           // "PRDG"
  Guided = 10,                          // "GRDG"
  Random = 11,                          // "RRDG"
  FractionalCoefficient = 12,           // "FCRD"
  FractionalRandom = 13,                // "FRRD"
  LineSearchFractionalCoefficient = 14  // "LFCR", relative to the root's relaxation point
};

// The four-letter tag of a rule; empty for values without one.
std::string rounding_rule_tag(RoundingRule rule);

// Candidates from the bounds rounded inward (within mip_integer_tol), over
// every variable, continuous ones included: 0 or 1 moved into the bounds,
// the lower bounds, the upper bounds.
std::vector<double> trivial_point_0(const UM_context* ctx);
std::vector<double> trivial_point_1(const UM_context* ctx);
std::vector<double> trivial_point_lower_bound(const UM_context* ctx);
std::vector<double> trivial_point_upper_bound(const UM_context* ctx);

// x with the integer variables moved inside their rounded bounds, then
// rounded down (up) without tolerance: 2.9999999995 gives 2 (3).
std::vector<double> round_point_down(const UM_context* ctx, const double* x);
std::vector<double> round_point_up(const UM_context* ctx, const double* x);

// The chains below first copy the continuous variables, move integer ones
// inside their rounded bounds and decide those within tolerance of an
// integer; the rules then decide the rest. The chains through the
// coefficient rule return an empty point when its evaluation fails.

// Nearest integer, halves away from zero.
std::vector<double> round_point_fractional(const UM_context* ctx, const double* x);
std::vector<double> round_point_coefficient(UM_context* ctx, const double* x);
// Continues the move from y (one value per variable) to x.
std::vector<double> round_point_line_search(const UM_context* ctx, const double* x, const double* y);
std::vector<double> round_point_random(const UM_context* ctx, const double* x);
// Nearest integer within t, the rest up (down).
std::vector<double> round_point_fractional_up(const UM_context* ctx, const double* x, double t);
std::vector<double> round_point_fractional_down(const UM_context* ctx, const double* x, double t);
// Nearest integer within 0.2, the rest by the coefficient rule.
std::vector<double> round_point_fractional_coefficient(UM_context* ctx, const double* x);
// Nearest integer within 0.2, the rest by the alternating rule.
std::vector<double> round_point_fractional_random(const UM_context* ctx, const double* x);
// Line search where x and y differ by at least 0.4, then nearest within
// 0.2, then the coefficient rule.
std::vector<double> round_point_line_search_fractional_coefficient(UM_context* ctx, const double* x,
                                                                   const double* y);

}  // namespace ulmora
