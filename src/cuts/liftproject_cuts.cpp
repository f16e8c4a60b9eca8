/*
 * Tries to derive one cut alpha.x <= beta for each integer variable that is clearly fractional at
 * the node's point. The entry function gathers the active rows, bounds and marks, then hands each
 * such variable to a cut-generating LP that splits x* into one point per side of a disjunction.
 * The cut is read from the LP's row duals. With nonlinear rows, linearisations at the two split
 * points are added and the LP is solved again, up to three rounds. Cuts that pass the coefficient
 * test go into the context's arrays, and a first-round basis is carried from one variable to the
 * next.
 */
#include "cuts/liftproject_cuts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/timers.h"
#include "eval/eval_layer.h"
#include "presolve/presolve_shared.h"
#include "barrier/barrier_state.h"

namespace {

constexpr double kEps = kMachineEpsilon;
// Stands for a missing row side or column bound in the LP; the model's own infinity is
// ctx->bndrange, tested separately as B.
constexpr double kLpInf = 1e30;

// Rows of the cut-generating LP in compressed row form over the columns
// y_0 .. y_{N-1}, lambda (N), t (N+1), each with its lower and upper side.
struct CglpRows {
  // Holds count() + 1 entries, so row r occupies cols and vals from starts[r] up to starts[r + 1].
  std::vector<int> starts{0};
  std::vector<int> cols;
  std::vector<double> vals;
  std::vector<double> lo, up;
  // Coefficients on y (dense per row) and on lambda, for reading the cut.
  std::vector<std::vector<double>> yCoef;
  std::vector<double> lambdaCoef;

  // Appends the row a.y + lam * lambda (+ t when withT) within [lower, upper]. Row order carries
  // meaning: even rows belong to the side x_i <= d and odd rows to x_i >= d + 1, and the cut is
  // read back by that parity, so rows have to be added in pairs.
  void add(const std::vector<double>& a, double lam, bool withT, double lower, double upper, int N,
           const std::vector<int32_t>& marks) {
    std::vector<double> dense(static_cast<size_t>(N), 0.0);
    for (int j = 0; j < N; ++j) {
      // The dense copy keeps the coefficients of variables at a bound too: the LP has no use for
      // them, but the cut needs a coefficient for those variables as well.
      dense[j] = a[j];
      // Variables at a bound are fixed at 0 in the LP.
      if (a[j] != 0.0 && marks[j] != 0) {
        cols.push_back(j);
        vals.push_back(a[j]);
      }
    }
    if (lam != 0.0) {
      cols.push_back(N);
      vals.push_back(lam);
    }
    if (withT) {
      cols.push_back(N + 1);
      vals.push_back(1.0);
    }
    starts.push_back(static_cast<int>(cols.size()));
    lo.push_back(lower);
    up.push_back(upper);
    yCoef.push_back(std::move(dense));
    lambdaCoef.push_back(lam);
  }
  int count() const { return static_cast<int>(lo.size()); }
};

// The pair of rows of a ">=" side a.x >= L (x shifted: a.x' >= Ls).
void addPair(CglpRows& rows, const std::vector<double>& a, double L, const std::vector<double>& xs, bool equality,
             int N, const std::vector<int32_t>& marks) {
  double ax = 0.0;
  for (int j = 0; j < N; ++j) ax += a[j] * xs[j];
  std::vector<double> neg(a);
  for (double& v : neg) v = -v;
  if (equality) {
    // With y = lambda * x0 and xs - y = (1 - lambda) * x1, the first row says a.x0 = L scaled by
    // lambda, and the second says a.x1 = L scaled by 1 - lambda. Equalities get no t and so have
    // to hold exactly.
    rows.add(a, -L, false, 0.0, 0.0, N, marks);
    rows.add(neg, L, false, L - ax, L - ax, N, marks);
  } else {
    // The same two rows as inequalities, relaxed by the shared t: the minimal t is the smallest
    // uniform violation with which x* can still be split over the disjunction.
    rows.add(a, -L, true, 0.0, kLpInf, N, marks);
    rows.add(neg, L, true, L - ax, kLpInf, N, marks);
  }
}

// Shift of the variables at a bound: x = l + x' (lower) or x = u - x' (upper).
struct Shift {
  std::vector<double> base;  // l_j or u_j, 0 for the others
  std::vector<int> sign;     // +1 lower, -1 upper, 0 none
};

// Variables with mark 0 are moved to the bound they sit at, so that x' is about 0 there. With
// bounds 0 and 10 and x* = 9.995 the base is 10, the sign -1 and x' = 0.005. The 0.01 matches the
// tolerance used when the marks are set.
Shift makeShift(const LiftProjectData& dt) {
  Shift s;
  s.base.assign(static_cast<size_t>(dt.N), 0.0);
  s.sign.assign(static_cast<size_t>(dt.N), 0);
  for (int j = 0; j < dt.N; ++j) {
    if (dt.marks[j] != 0) continue;
    if (std::fabs(dt.lo[j] - dt.xStar[j]) < 0.01) {
      s.base[j] = dt.lo[j];
      s.sign[j] = 1;
    } else {
      s.base[j] = dt.up[j];
      s.sign[j] = -1;
    }
  }
  return s;
}

// a.x >= L in the shifted variables: coefficients and side.
void shiftRow(const Shift& s, const std::vector<double>& a, double L, std::vector<double>* as, double* Ls) {
  *as = a;
  *Ls = L;
  for (size_t j = 0; j < a.size(); ++j) {
    if (s.sign[j] == 0) continue;
    *Ls -= a[j] * s.base[j];
    // For x = u - x' the coefficient changes sign. Example: 2x >= 5 with u = 4 gives Ls = 5 - 8 =
    // -3 and the row -2x' >= -3.
    if (s.sign[j] < 0) (*as)[j] = -a[j];
  }
}

// Brings a two-sided row into ">=" form. An equality gives one pair without t, a range gives two
// pairs, and a row with neither side finite adds nothing.
void addConstraint(CglpRows& rows, const Shift& s, const std::vector<double>& a, double lo, double up, double B,
                   const std::vector<double>& xs, int N, const std::vector<int32_t>& marks) {
  const bool hasLo = lo > -B, hasUp = up < B;
  std::vector<double> as;
  double Ls = 0.0;
  if (hasLo && hasUp && lo == up) {
    shiftRow(s, a, lo, &as, &Ls);
    addPair(rows, as, Ls, xs, true, N, marks);
    return;
  }
  if (hasLo) {
    shiftRow(s, a, lo, &as, &Ls);
    addPair(rows, as, Ls, xs, false, N, marks);
  }
  if (hasUp) {
    // a.x <= up is entered as -a.x >= -up. The shift starts again from the original row, because
    // its side depends on which bound is used.
    std::vector<double> neg(a);
    for (double& v : neg) v = -v;
    shiftRow(s, neg, -up, &as, &Ls);
    addPair(rows, as, Ls, xs, false, N, marks);
  }
}

int appendRows(ulmClp_Simplex* lp, const CglpRows& rows, int from) {
  const int k = rows.count() - from;
  if (k <= 0) return 0;
  std::vector<int> starts;
  // The engine expects starts relative to the block passed in. Example: starts {0, 2, 5, 7} with
  // from = 1 become {0, 3, 5}.
  for (int r = from; r <= rows.count(); ++r) starts.push_back(rows.starts[r] - rows.starts[from]);
  ulmClp_addRows(lp, k, rows.lo.data() + from, rows.up.data() + from, starts.data(), rows.cols.data() + rows.starts[from],
                 rows.vals.data() + rows.starts[from]);
  return 0;
}

}  // namespace

double liftProjectTimeLimit(const UM_context* ctx) {
  const double used = ctx->timers != nullptr ? getElapsedTimeCPU(ctx->timers, ULM_CT_SOLVE) : 0.0;
  // The floor of 0.01 keeps the engine's limit positive once the budget is spent.
  return std::max(0.01, std::min(ctx->maxtime_real, ctx->maxtimecpu) - used);
}

// Appends N coefficients and then beta to out and returns 0, or returns 1 with out untouched. The
// caller has to clear out between calls, and variable i needs a nonzero mark, since its y column
// would otherwise be fixed at 0.
int process_LiftProject(UM_context* ctx, const LiftProjectData& dt, int i, double d,
                        std::vector<unsigned char>* savedStatus, std::vector<double>* out) {
  const int N = dt.N;
  const double B = ctx->bndrange;
  const Shift shift = makeShift(dt);
  // x* in the shifted variables.
  std::vector<double> xs(dt.xStar);
  for (int j = 0; j < N; ++j)
    if (shift.sign[j] != 0) xs[j] = shift.sign[j] * (dt.xStar[j] - shift.base[j]);

  CglpRows rows;
  // Disjunction: x0_i <= d, x1_i >= d + 1.
  std::vector<double> ei(static_cast<size_t>(N), 0.0);
  ei[i] = -1.0;
  // Rows 0 and 1 have to come first: their duals are read below as u0 and v0. They say y_i <= d *
  // lambda and xs_i - y_i >= (d + 1) * (1 - lambda), and carry no t because the disjunction itself
  // may not be relaxed.
  rows.add(ei, d, false, 0.0, kLpInf, N, dt.marks);
  rows.add(ei, d + 1.0, false, (d + 1.0) - xs[i], kLpInf, N, dt.marks);
  for (const LiftProjectRow& r : dt.linear) addConstraint(rows, shift, r.a, r.lo, r.up, B, xs, N, dt.marks);
  // Bounds are entered as rows for the marked variables alone; the others have been shifted to a
  // bound and their columns are fixed at 0.
  for (int j = 0; j < N; ++j) {
    if (dt.marks[j] == 0) continue;
    std::vector<double> e(static_cast<size_t>(N), 0.0);
    e[j] = 1.0;
    if (dt.lo[j] > -B) addPair(rows, e, dt.lo[j], xs, false, N, dt.marks);
    if (dt.up[j] < B) {
      e[j] = -1.0;
      addPair(rows, e, -dt.up[j], xs, false, N, dt.marks);
    }
  }

  const int numNl = static_cast<int>(dt.nlLo.size());
  std::vector<double> g(static_cast<size_t>(numNl)), grad(static_cast<size_t>(numNl) * N);
  // The nonlinear rows start from their linearisation at x* itself.
  auto addLinearisations = [&](const double* p) {
    for (int k = 0; k < numNl; ++k) {
      std::vector<double> a(grad.begin() + static_cast<int64_t>(k) * N, grad.begin() + static_cast<int64_t>(k + 1) * N);
      // The constant term of the linearisation moves into the sides. Example: x^2 <= 4 at p = 3
      // has g = 9, slope 6 and gp = 9 - 18 = -9, which gives 6x <= 13.
      double gp = g[k];
      for (int j = 0; j < N; ++j) gp -= a[j] * p[j];
      addConstraint(rows, shift, a, dt.nlLo[k] - gp, dt.nlUp[k] - gp, B, xs, N, dt.marks);
    }
  };
  if (numNl > 0) {
    if (dt.evalNonlinear(dt.xStar.data(), g.data(), grad.data()) != 0) return 1;
    addLinearisations(dt.xStar.data());
  }

  ulmClp_Simplex* lp = ulmClp_newModel();
  if (lp == nullptr) throwAllocError(ctx);
  // Released on every way out, an allocation failure included.
  struct Owner {
    ulmClp_Simplex* lp;
    // Unwinding: an engine call may have failed half way.
    ~Owner() { std::uncaught_exceptions() > 0 ? ulmClp_deleteModelAfterOutOfMemory(lp) : ulmClp_deleteModel(lp); }
  } owner{lp};
  int result = 1;
  {
    std::vector<double> colLo(static_cast<size_t>(N + 2), -kLpInf), colUp(static_cast<size_t>(N + 2), kLpInf);
    std::vector<double> obj(static_cast<size_t>(N + 2), 0.0);
    for (int j = 0; j < N; ++j)
      if (dt.marks[j] == 0) colLo[j] = colUp[j] = 0.0;
    // The columns start out free; lambda and t are made nonnegative, and t alone carries a cost.
    colLo[N] = 0.0;
    colLo[N + 1] = 0.0;
    obj[N + 1] = 1.0;
    std::vector<int> colStart(static_cast<size_t>(N + 3), 0);
    const int loaded = ulmClp_loadProblem(lp, N + 2, 0, colStart.data(), nullptr, nullptr, colLo.data(),
                                          colUp.data(), obj.data(), nullptr, nullptr);
    if (loaded == ulmClp_outOfMemory) throwAllocError(ctx);
    if (loaded != 0) return 1;
  }
  ulmClp_setLogLevel(lp, 0);
  ulmClp_setMaximumSeconds(lp, liftProjectTimeLimit(ctx));
  ulmClp_setPrimalTolerance(lp, 1e-12);
  ulmClp_setDualTolerance(lp, 1e-12);
  appendRows(lp, rows, 0);

  double prevObj = std::numeric_limits<double>::infinity();
  for (int w = 1; w <= 3; ++w) {
    int rc = 0;
    if (w == 1) {
      // The basis of an earlier variable is used only if its length equals this LP's columns plus
      // rows. Otherwise the solve starts without it.
      if (savedStatus != nullptr && !savedStatus->empty() &&
          static_cast<int>(savedStatus->size()) == N + 2 + rows.count())
        ulmClp_copyinStatus(lp, savedStatus->data());
      rc = ulmClp_initialDualSolve(lp);
    } else {
      // Added rows leave the previous basis dual feasible, so the dual simplex continues from it
      // instead of starting over.
      rc = ulmClp_dual(lp, 0);
    }
    if (rc == ulmClp_outOfMemory) throwAllocError(ctx);
    if (rc != 0 || ulmClp_status(lp) != 0) break;
    const double objective = ulmClp_objectiveValue(lp);
    const double improvement = w == 1 ? std::numeric_limits<double>::infinity() : std::fabs(prevObj - objective);
    prevObj = objective;

    // The cut from the row duals.
    const double* pi = ulmClp_dualRowSolution(lp);
    std::vector<double> alpha0(static_cast<size_t>(N), 0.0), alpha1(static_cast<size_t>(N), 0.0);
    double beta = 0.0;
    // Odd rows give alpha1 and beta, even rows alpha0. Row 0 is left out of alpha0, so for a
    // column that is free in the LP the two agree, except at i, where they differ by u0. The minus
    // signs turn the ">=" rows into a cut of the form alpha.x <= beta.
    for (int r = 0; r < rows.count(); ++r) {
      for (int j = 0; j < N; ++j) {
        const double a = rows.yCoef[r][j];
        if (a == 0.0) continue;
        if (r % 2 == 1)
          alpha1[j] += a * pi[r];
        else if (r >= 2)
          alpha0[j] -= a * pi[r];
      }
      if (r % 2 == 1) beta -= rows.lambdaCoef[r] * pi[r];
    }
    // For a variable shifted to its bound x' >= 0 holds, so the smaller of the two coefficients is
    // valid on both sides of the disjunction. For marked variables alpha1 is already the common
    // value.
    std::vector<double> alpha(alpha1);
    for (int j = 0; j < N; ++j)
      if (dt.marks[j] == 0) alpha[j] = std::min(alpha0[j], alpha1[j]);
    const double u0 = pi[0], v0 = pi[1];
    // Integer variables other than i can have their coefficient raised, which tightens a "<=" cut
    // on x' >= 0. Example: alpha0 = 0, alpha = -1.5 and u0 = v0 = 0.5 give mj = -1.5 and max(0 -
    // 1, -1.5 + 0.5) = -1. Where alpha equals alpha0, mj is 0 and nothing changes. The division
    // needs u0 + v0 clearly above zero.
    if (u0 + v0 > 1e-8) {
      for (int j = 0; j < N; ++j) {
        if (j == i || (dt.types[j] != 1 && dt.types[j] != 2)) continue;
        if (!(std::fabs(u0 + v0) > 1.4901161193847656e-08)) continue;
        const double mj = (alpha[j] - alpha0[j]) / (u0 + v0);
        alpha[j] = std::max(alpha0[j] + u0 * std::floor(mj), alpha[j] - v0 * std::ceil(mj));
      }
    }
    // Undoes the shift: alpha * (x - l) <= beta adds alpha * l to beta, and alpha * (u - x) <=
    // beta subtracts alpha * u and flips the coefficient. This has to follow the two steps above,
    // which rely on x' >= 0.
    for (int j = 0; j < N; ++j) {
      if (shift.sign[j] > 0) {
        beta += alpha[j] * shift.base[j];
      } else if (shift.sign[j] < 0) {
        beta -= alpha[j] * shift.base[j];
        alpha[j] = -alpha[j];
      }
    }

    // Without nonlinear rows the first solve is final. With them the improvement is infinite in
    // round 1, so at least one round of new linearisations is added before a cut is accepted.
    if (w >= 3 || improvement < 0.001 || numNl == 0) {
      out->insert(out->end(), alpha.begin(), alpha.end());
      out->push_back(beta);
      result = 0;
      break;
    }

    // Disjunctive points of this round, in the variables as given.
    const double* sol = ulmClp_primalColumnSolution(lp);
    const double lam = sol[N];
    // Has to happen before rows are added, while the status array still has N + 2 + rows.count()
    // entries. It is reached only when there are nonlinear rows.
    if (w == 1 && savedStatus != nullptr) {
      const unsigned char* st = ulmClp_statusArray(lp);
      savedStatus->assign(st, st + N + 2 + rows.count());
    }
    const int before = rows.count();
    for (int side = 0; side < 2; ++side) {
      // No point on a side that carries no weight.
      const double weight = side == 0 ? lam : 1.0 - lam;
      if (std::fabs(weight) <= kEps) continue;
      std::vector<double> p(static_cast<size_t>(N));
      for (int j = 0; j < N; ++j) {
        const double yj = shift.sign[j] != 0 ? 0.0 : sol[j];
        const double xsj = shift.sign[j] != 0 ? 0.0 : xs[j];
        // Recovers the split points x0 = y / lambda and x1 = (xs - y) / (1 - lambda). Example: xs
        // = 0.5, y = 0 and lambda = 0.5 give 0 and 1.
        const double v = side == 0 ? yj / weight : (xsj - yj) / weight;
        p[j] = shift.sign[j] != 0 ? dt.xStar[j] : v;
      }
      if (dt.evalNonlinear(p.data(), g.data(), grad.data()) != 0) {
        // A split point can lie outside the bounds, where a function may be undefined, so a failed
        // evaluation is tried once more at the point clamped into them.
        for (int j = 0; j < N; ++j) p[j] = std::min(std::max(p[j], dt.lo[j]), dt.up[j]);
        if (dt.evalNonlinear(p.data(), g.data(), grad.data()) != 0) return 1;
      }
      addLinearisations(p.data());
    }
    appendRows(lp, rows, before);
  }
  return result;
}

// Gives d of the split x <= d or x >= d + 1: for type 2 it is 0 or 1, otherwise x = 2.7 splits
// into x <= 2 or x >= 3.
double liftProjectDisjunctionValue(int32_t type, double x) { return type == 2 ? 0.0 : std::floor(x); }

namespace {

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

// 1 when presolve took out a variable in a way the cuts cannot map back.
bool hasUnmappedRemovals(const UM_context* ctx) {
  if (ctx->xRemoved == nullptr || ctx->xRemovedKind == nullptr) return false;
  for (int j = 0; j < ctx->n; ++j) {
    if (ctx->xRemoved[j] == 0) continue;
    const int32_t kind = ctx->xRemovedKind[j];
    if (kind != XREM_SINGLETON && kind != 9) return true;
  }
  return false;
}

}  // namespace

// The cuts are built over the variables as given, from the node's final
// point, its constraint values and multipliers there; nonlinear rows are
// evaluated through the evaluation layer into local buffers, so nothing of
// the context's point, values or derivatives changes.
int postprocess_LiftProjectF(UM_context* ctx) {
  // Returns -3 or -1 when the model or the point does not qualify, 1 when no row is active or a
  // variable yields no cut, and 0 when all candidates were processed, even if some cuts were left
  // out.
  const BarrierState* bar = ctx->bar;
  if (ctx->run.numCones > 0 || (bar != nullptr && (bar->barNumPenalty + bar->barNumRelax > 0 || bar->barNumFixed > 0)) ||
      hasUnmappedRemovals(ctx))
    return -3;
  // The point and bounds are copied below as they stand, with no unscaling.
  if (ctx->pre_xScaleFactors != nullptr || ctx->pre_xScaleCenters != nullptr) return -1;
  const int n = ctx->n, m = ctx->m;
  const double B = ctx->bndrange;
  const int32_t* types = ctx->xTypesOrig != nullptr ? ctx->xTypesOrig : ctx->xTypes;
  if (types == nullptr || ctx->x == nullptr) return -1;

  LiftProjectData dt;
  dt.N = n;
  dt.xStar.assign(ctx->x, ctx->x + n);
  dt.lo.assign(ctx->xLoBnds, ctx->xLoBnds + n);
  dt.up.assign(ctx->xUpBnds, ctx->xUpBnds + n);
  dt.types.assign(types, types + n);
  // Marks: 1 is a fractional integer variable that gets a disjunction, 2 any other variable away
  // from both bounds, 0 a variable at a bound.
  dt.marks.assign(static_cast<size_t>(n), 0);
  int candidates = 0;
  for (int j = 0; j < n; ++j) {
    const double v = dt.xStar[j];
    if (isIntegerType(types[j]) && v - std::floor(v) > 0.01 && std::ceil(v) - v > 0.01) {
      dt.marks[j] = 1;
      ++candidates;
    }
  }
  if (candidates == 0) return -1;

  // Active rows: slack below 0.3 times the largest |value + slack| of the
  // inequalities, with a nonzero multiplier.
  std::vector<double> slack(static_cast<size_t>(m), 0.0);
  double largest = 0.0;
  // A row without a finite side keeps slack DBL_MAX and cannot become active. Example: c = 10 with
  // lower side 8 has slack 2 and |c + s| = 12; if that is the largest, rows with a slack below 3.6
  // qualify.
  for (int i = 0; i < m; ++i) {
    const double c = ctx->c[i], lo = ctx->cLoBnds[i], up = ctx->cUpBnds[i];
    double s = DBL_MAX;
    if (lo > -B) s = std::min(s, std::fabs(c - lo));
    if (up < B) s = std::min(s, std::fabs(up - c));
    slack[i] = s;
    if (lo != up && s < DBL_MAX) largest = std::max(largest, std::fabs(c + s));
  }
  std::vector<int> nonlinearRows;
  int active = 0;
  for (int i = 0; i < m; ++i) {
    const double scale = ctx->cScaleFactors != nullptr ? std::max(1.0, ctx->cScaleFactors[i]) : 1.0;
    const double dual = ctx->lambda != nullptr ? ctx->lambda[i] : 0.0;
    if (!(slack[i] / scale < 0.3 * largest) || dual == 0.0) continue;
    ++active;
    if (ctx->cTypes[i] == 1) {
      LiftProjectRow r{std::vector<double>(static_cast<size_t>(n), 0.0), ctx->cLoBnds[i], ctx->cUpBnds[i]};
      // Adds up entries, so a variable listed twice in a row gets the sum of both.
      for (nnzint k = ctx->jacRowStarts[i]; k < ctx->jacRowStarts[i + 1]; ++k) r.a[ctx->jacIndexVars[k]] += ctx->jac[k];
      dt.linear.push_back(std::move(r));
    } else {
      nonlinearRows.push_back(i);
      dt.nlLo.push_back(ctx->cLoBnds[i]);
      dt.nlUp.push_back(ctx->cUpBnds[i]);
    }
  }
  if (active == 0) return 1;
  for (int j = 0; j < n; ++j)
    if (dt.marks[j] == 0 && dt.xStar[j] - dt.lo[j] > 0.01 && dt.up[j] - dt.xStar[j] > 0.01) dt.marks[j] = 2;

  std::vector<double> cBuf(static_cast<size_t>(m)), gBuf(static_cast<size_t>(n)),
      jBuf(static_cast<size_t>(ctx->app_nnzJ));
  // Returns 0 on success and fills grad as one dense row of n per nonlinear row, in the order of
  // dt.nlLo. It refers to local buffers by reference and so is valid only within this call.
  dt.evalNonlinear = [&](const double* x, double* g, double* grad) {
    double obj = 0.0;
    if (callbackForFCGA(ctx, x, ctx->lambda, &obj, cBuf.data(), gBuf.data(), jBuf.data(), nullptr, nullptr,
                        nullptr) != 1)
      return 1;
    for (size_t k = 0; k < nonlinearRows.size(); ++k) {
      const int i = nonlinearRows[k];
      g[k] = cBuf[i];
      double* row = grad + static_cast<int64_t>(k) * n;
      for (int j = 0; j < n; ++j) row[j] = 0.0;
      for (nnzint e = ctx->jacRowStarts[i]; e < ctx->jacRowStarts[i + 1]; ++e) row[ctx->jacIndexVars[e]] += jBuf[e];
    }
    return 0;
  };

  // Room for one cut per candidate, which bounds the row index used below.
  ulm_malloc_double(ctx, &ctx->liftProjectCutRhs, static_cast<uint64_t>(candidates));
  ulm_malloc_double(ctx, &ctx->liftProjectCutCoefs, static_cast<uint64_t>(candidates) * static_cast<uint64_t>(n));
  ctx->liftProjectCutCount = 0;
  std::vector<unsigned char> saved;
  std::vector<double> cut;
  for (int j = 0; j < n; ++j) {
    if (dt.marks[j] != 1) continue;
    // The call below appends. If it fails, the loop ends there, and the cuts stored so far remain
    // counted.
    cut.clear();
    if (process_LiftProject(ctx, dt, j, liftProjectDisjunctionValue(types[j], dt.xStar[j]), &saved, &cut) != 0)
      return 1;
    // Tiny coefficients: dropped into the rhs against a finite bound, or the cut is left out.
    double beta = cut[n];
    bool keep = true;
    for (int k = 0; k < n && keep; ++k) {
      const double a = std::fabs(cut[k]);
      if (!(a > kEps && a < 1e-8)) continue;
      if (cut[k] < 0.0 && dt.up[k] < B) {
        // In alpha.x <= beta a negative term is at least alpha_k * up_k, so replacing it by that
        // value keeps the cut valid. Example: -1e-9 with upper bound 5 raises beta by 5e-9. A
        // positive term uses the lower bound in the same way.
        beta -= cut[k] * dt.up[k];
        cut[k] = 0.0;
      } else if (cut[k] > 0.0 && dt.lo[k] > -B) {
        beta -= cut[k] * dt.lo[k];
        cut[k] = 0.0;
      } else {
        keep = false;
      }
    }
    if (!keep) continue;
    const int row = ctx->liftProjectCutCount;
    for (int k = 0; k < n; ++k) ctx->liftProjectCutCoefs[static_cast<int64_t>(row) * n + k] = cut[k];
    ctx->liftProjectCutRhs[row] = beta;
    ctx->liftProjectCutCount = row + 1;
  }
  return 0;
}
