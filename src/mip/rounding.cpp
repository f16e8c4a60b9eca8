/*
 * Builds integer-valued points from a fractional one by a choice of rounding rules. The global
 * functions work on a RoundedPoint and fill only entries that are still open, so when rules are
 * chained the first one to decide an entry wins. The wrappers in ulmora begin with bound_pre_step,
 * which settles the continuous variables and the clear integer cases, then run their rules in
 * order and return the values. The global rules do not look at types themselves, so that first
 * step must not be skipped. The trivial points and the plain up and down rounding need no
 * RoundedPoint.
 */
#include "mip/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "eval/eval_layer.h"
#include "eval/full_gradient.h"

namespace {

size_t size_of(const UM_context* ctx) { return ctx->n > 0 ? static_cast<size_t>(ctx->n) : 0; }

bool is_integer(const UM_context* ctx, size_t i) { return ctx->xTypes[i] == 1 || ctx->xTypes[i] == 2; }

void set(RoundedPoint& point, size_t i, double v) {
  point.values[i] = v;
  point.is_set[i] = 1;
}

// Moves an integer variable below (above) its rounded bounds to the first
// integer inside them; true when it decided the entry into v.
bool clamp_into_rounded_bounds(const UM_context* ctx, size_t i, double x, double& v) {
  const double tol = ctx->mip_integer_tol;
  const double lower = std::floor(ctx->xLoBnds[i] + tol);
  const double below = std::floor(x + tol);
  const double upper = std::ceil(ctx->xUpBnds[i] - tol);
  const double above = std::ceil(x - tol);
  // With lower bound 1 and x = 0.4, below is 0 and v becomes 1; with upper bound 3 and x = 3.6,
  // above is 4 and v becomes 3. The move is one unit from the rounded x. v is written only when
  // the result is true.
  if (lower > below) {
    v = below + 1.0;
    return true;
  }
  if (above > upper) {
    v = above - 1.0;
    return true;
  }
  return false;
}

// Continuous entries copied; integer entries outside their rounded bounds
// moved in, those within tolerance of one integer decided; the rest open.
RoundedPoint bound_pre_step(const UM_context* ctx, const double* x) {
  const size_t n = size_of(ctx);
  const double tol = ctx->mip_integer_tol;
  RoundedPoint point(n);
  for (size_t i = 0; i < n; ++i) {
    if (!is_integer(ctx, i)) {
      set(point, i, x[i]);
      continue;
    }
    double v = 0.0;
    if (clamp_into_rounded_bounds(ctx, i, x[i], v)) {
      set(point, i, v);
      continue;
    }
    // The two meet only within tolerance of an integer: with tol 1e-6, 3.0000001 gives 3 and 3 and
    // is decided, while 3.4 gives 3 and 4 and stays open for the rules that follow.
    const double below = std::floor(x[i] + tol);
    const double above = std::ceil(x[i] - tol);
    if (above == below) set(point, i, above);
  }
  return point;
}

// v moved into the rounded bounds of variable i.
double trivial_entry(const UM_context* ctx, size_t i, double v) {
  const double tol = ctx->mip_integer_tol;
  const double lower = std::floor(ctx->xLoBnds[i] + tol);
  const double upper = std::ceil(ctx->xUpBnds[i] - tol);
  // With bounds 2 and 5, v = 0 gives 2, v = 3 stays and v = 7 gives 5.
  if (lower <= v && v <= upper) return v;
  if (upper <= v) return upper;
  return lower;
}

std::vector<double> directed(const UM_context* ctx, const double* x, bool up) {
  const size_t n = size_of(ctx);
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) {
    double v = x[i];
    // Continuous variables stop at the type test and keep x[i]. For integers the clamp goes first
    // and leaves v alone when it returns false, so only then does the direction count: 3.2 becomes
    // 4 up and 3 down.
    if (is_integer(ctx, i) && !clamp_into_rounded_bounds(ctx, i, x[i], v)) v = up ? std::ceil(x[i]) : std::floor(x[i]);
    out[i] = v;
  }
  return out;
}

}  // namespace

void round_point_fractional(const UM_context* ctx, const double* x, RoundedPoint& point, double t) {
  const size_t n = size_of(ctx);
  for (size_t i = 0; i < n; ++i) {
    if (point.is_set[i] == 1) continue;
    const double r = std::round(x[i]);
    // std::round is never more than 0.5 away, so a t of 0.5 or more settles each finite entry.
    // With t = 0.2, 2.85 becomes 3 and 2.7 stays open. Halves go away from zero, so 2.5 becomes 3.
    if (std::fabs(x[i] - r) <= t) set(point, i, r);
  }
}

void round_point_up(const UM_context* ctx, const double* x, RoundedPoint& point) {
  const size_t n = size_of(ctx);
  for (size_t i = 0; i < n; ++i) {
    // Leaves nothing open, so a rule placed after this one would have no effect.
    if (point.is_set[i] != 1) set(point, i, std::ceil(x[i]));
  }
}

void round_point_down(const UM_context* ctx, const double* x, RoundedPoint& point) {
  const size_t n = size_of(ctx);
  for (size_t i = 0; i < n; ++i) {
    if (point.is_set[i] != 1) set(point, i, std::floor(x[i]));
  }
}

// Rounds each open entry in the direction that moves nearly active rows away from their bounds,
// judged by the Jacobian at x. Returns 0 on success; when an evaluation fails, its code is
// returned and point is left as it was.
int round_point_coefficient(UM_context* ctx, const double* x, RoundedPoint& point) {
  const size_t n = size_of(ctx);
  const size_t m = ctx->m > 0 ? static_cast<size_t>(ctx->m) : 0;
  const size_t nnz = static_cast<size_t>(std::max<nnzint>(ctx->app_nnzJ, 0));
  // The least-squares form writes residuals and their Jacobian instead.
  std::vector<double> c(std::max(m, static_cast<size_t>(std::max(ctx->nR, 0))), 0.0);
  std::vector<double> gradient(n, 0.0);
  std::vector<double> jac(std::max(nnz, static_cast<size_t>(std::max<nnzint>(ctx->rsd_nnzJ, 0))), 0.0);
  double objective = 0.0;
  int rc = callbackForFC(ctx, 1, x, nullptr, &objective, c.data(), gradient.data(), jac.data(), nullptr, nullptr,
                         ctx->parentUserData);
  // Only a negative code stops here, whereas any nonzero code from evaluateGA does.
  if (rc < 0) return rc;
  rc = evaluateGA(ctx, x, nullptr, &objective, c.data(), gradient.data(), jac.data(), nullptr, nullptr, nullptr,
                  nullptr, nullptr, ctx->parentUserData);
  if (rc != 0) return rc;

  std::vector<double> norm(m, 0.0);
  // Euclidean length of each row, which makes rows of different scale comparable: coefficients 30
  // and 40 have norm 50 and count as 0.6 and 0.8.
  for (size_t k = 0; k < nnz; ++k) norm[static_cast<size_t>(ctx->jacIndexCons[k])] += jac[k] * jac[k];
  for (double& v : norm) v = std::sqrt(v);

  const double range = ctx->bndrange;
  std::vector<double> score(n, 0.0);
  for (size_t k = 0; k < nnz; ++k) {
    const size_t j = static_cast<size_t>(ctx->jacIndexCons[k]);
    const size_t i = static_cast<size_t>(ctx->jacIndexVars[k]);
    // A row of norm zero keeps its raw entries, which avoids dividing by zero.
    const double a = norm[j] > 0.0 ? jac[k] / norm[j] : jac[k];
    const double lo = ctx->cLoBnds[j];
    const double up = ctx->cUpBnds[j];
    // A row at (or beyond) a bound pulls its variables away from it.
    if (lo > -range && c[j] - lo <= 0.01 * std::max(1.0, std::fabs(lo))) score[i] += a;
    // Near means within 1% of the bound's size, but at least 0.01: a bound of 500 allows 5. A
    // violated row has a negative distance and counts too. On an equality row that is met, both
    // tests hold and the two contributions cancel. A bound at or beyond bndrange counts as absent.
    if (up < range && up - c[j] <= 0.01 * std::max(1.0, std::fabs(up))) score[i] -= a;
  }

  const double tol = ctx->mip_integer_tol;
  for (size_t i = 0; i < n; ++i) {
    if (point.is_set[i] == 1) continue;
    // A positive score means that raising the variable helps on balance, so it goes up; a negative
    // one sends it down and zero takes the nearest integer. The tolerance keeps 3.0000001 at 3
    // instead of lifting it to 4.
    if (score[i] > 0.0) {
      set(point, i, std::ceil(x[i] - tol));
    } else if (score[i] < 0.0) {
      set(point, i, std::floor(x[i] + tol));
    } else {
      set(point, i, std::round(x[i]));
    }
  }
  return 0;
}

// Uses no random numbers: the direction follows the parity of a running sum of indices, so equal
// input gives equal output. With entries 1, 2 and 4 open, s starts at 7: entry 1 goes down, s
// becomes 8, entry 2 goes up, s becomes 10 and entry 4 goes up.
void round_point_random(const UM_context* ctx, const double* x, RoundedPoint& point) {
  const size_t n = size_of(ctx);
  const double tol = ctx->mip_integer_tol;
  int64_t s = 0;
  for (size_t i = 0; i < n; ++i) {
    // The sum must be complete before the second loop, which starts to close entries.
    if (point.is_set[i] == 0) s += static_cast<int64_t>(i);
  }
  for (size_t i = 0; i < n; ++i) {
    if (point.is_set[i] == 1) continue;
    set(point, i, s % 2 == 0 ? std::ceil(x[i] - tol) : std::floor(x[i] + tol));
    s += static_cast<int64_t>(i);
  }
}

void round_point_line_search(const UM_context* ctx, const double* x, const double* y, RoundedPoint& point, double t) {
  const size_t n = size_of(ctx);
  const double tol = ctx->mip_integer_tol;
  for (size_t i = 0; i < n; ++i) {
    // Written as a negated >= so that a NaN difference leaves the entry open.
    if (point.is_set[i] == 1 || !(std::fabs(y[i] - x[i]) >= t)) continue;
    // Rounds x away from y: x = 2.4 with y = 3 goes down to 2, with y = 2 up to 3. The last branch
    // is reached for equal values, which get past the test above only when t is zero or less.
    if (y[i] > x[i]) {
      set(point, i, std::floor(x[i] + tol));
    } else if (y[i] < x[i]) {
      set(point, i, std::ceil(x[i] - tol));
    } else {
      set(point, i, std::round(x[i]));
    }
  }
}

namespace ulmora {

std::vector<double> trivial_point_0(const UM_context* ctx) {
  std::vector<double> out(size_of(ctx));
  // There is no type test here or in the other trivial points, so continuous variables receive
  // whole values as well.
  for (size_t i = 0; i < out.size(); ++i) out[i] = trivial_entry(ctx, i, 0.0);
  return out;
}

std::vector<double> trivial_point_1(const UM_context* ctx) {
  std::vector<double> out(size_of(ctx));
  for (size_t i = 0; i < out.size(); ++i) out[i] = trivial_entry(ctx, i, 1.0);
  return out;
}

std::vector<double> trivial_point_lower_bound(const UM_context* ctx) {
  std::vector<double> out(size_of(ctx));
  // The tolerance absorbs noise in the bound: 2.9999999 with tol 1e-6 gives 3, not 2.
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::floor(ctx->xLoBnds[i] + ctx->mip_integer_tol);
  return out;
}

std::vector<double> trivial_point_upper_bound(const UM_context* ctx) {
  std::vector<double> out(size_of(ctx));
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::ceil(ctx->xUpBnds[i] - ctx->mip_integer_tol);
  return out;
}

std::vector<double> round_point_down(const UM_context* ctx, const double* x) { return directed(ctx, x, false); }

std::vector<double> round_point_up(const UM_context* ctx, const double* x) { return directed(ctx, x, true); }

std::vector<double> round_point_fractional(const UM_context* ctx, const double* x) {
  // The threshold 1.5 exceeds the largest rounding distance of 0.5, so the nearest integer is
  // taken for what the first step left open.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_fractional(ctx, x, point, 1.5);
  return point.values;
}

std::vector<double> round_point_coefficient(UM_context* ctx, const double* x) {
  RoundedPoint point = bound_pre_step(ctx, x);
  // An empty vector reports a failed evaluation, so callers have to test for it before indexing.
  if (::round_point_coefficient(ctx, x, point) != 0) return {};
  return point.values;
}

std::vector<double> round_point_line_search(const UM_context* ctx, const double* x, const double* y) {
  // With threshold 0, entries where x and y agree are decided too, by nearest rounding.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_line_search(ctx, x, y, point, 0.0);
  return point.values;
}

std::vector<double> round_point_random(const UM_context* ctx, const double* x) {
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_random(ctx, x, point);
  return point.values;
}

std::vector<double> round_point_fractional_up(const UM_context* ctx, const double* x, double t) {
  // Entries within t of an integer go to it and the remainder go up: with t = 0.2, 2.1 becomes 2
  // and 2.5 becomes 3.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_fractional(ctx, x, point, t);
  ::round_point_up(ctx, x, point);
  return point.values;
}

std::vector<double> round_point_fractional_down(const UM_context* ctx, const double* x, double t) {
  // The mirror case: with t = 0.2, 2.9 still becomes 3, but 2.5 becomes 2.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_fractional(ctx, x, point, t);
  ::round_point_down(ctx, x, point);
  return point.values;
}

std::vector<double> round_point_fractional_coefficient(UM_context* ctx, const double* x) {
  // Nearest rounding goes first, so the row scores decide only entries more than 0.2 from an
  // integer.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_fractional(ctx, x, point, 0.2);
  if (::round_point_coefficient(ctx, x, point) != 0) return {};
  return point.values;
}

std::vector<double> round_point_fractional_random(const UM_context* ctx, const double* x) {
  // Closing the near entries first also changes the index sum, so the entries left may go another
  // way than under round_point_random alone.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_fractional(ctx, x, point, 0.2);
  ::round_point_random(ctx, x, point);
  return point.values;
}

std::vector<double> round_point_line_search_fractional_coefficient(UM_context* ctx, const double* x,
                                                                   const double* y) {
  // Three rules in order of precedence: a gap of at least 0.4 between x and y, then closeness to
  // an integer, then the row scores. For x = 2.9 and y = 3.5 the first rule gives 2, although the
  // second would have given 3.
  RoundedPoint point = bound_pre_step(ctx, x);
  ::round_point_line_search(ctx, x, y, point, 0.4);
  ::round_point_fractional(ctx, x, point, 0.2);
  if (::round_point_coefficient(ctx, x, point) != 0) return {};
  return point.values;
}

}  // namespace ulmora

namespace ulmora {

std::string rounding_rule_tag(RoundingRule rule) {
  static const char* const tags[] = {"TRV0", "TRV1", "TRVL", "TRVU", "DRDG", "URDG", "FRDG", "CRDG",
                                     "LRDG", "PRDG", "GRDG", "RRDG", "FCRD", "FRRD", "LFCR"};
  const auto i = static_cast<int32_t>(rule);
  // The table is indexed by the rule's numeric value, so its order must follow the enum, and a new
  // rule needs both a new tag and a higher limit here. Values outside 0 to 14 give an empty
  // string.
  if (i < 0 || i > 14) return {};
  return tags[i];
}

}  // namespace ulmora
