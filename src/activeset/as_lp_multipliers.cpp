// The multiplier LP, the projection LP and the end-of-iteration check.
#include "activeset/as_lp_multipliers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <vector>

#include "activeset/activeset_state.h"
#include "activeset/as_lp_layer.h"
#include "activeset/as_simplex_driver.h"
#include "activeset/ext_lp_drivers.h"
#include "activeset/clp_adapter.h"
#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"

namespace {

// Solves two auxiliary LPs of the active-set method and prepares the state for the next iteration.
// LPsolveForMultipliers2 fits row and bound multipliers to the objective gradient in the l1 norm
// and stores them in asLambda after an optimal solve. On the way it records in boundStatus which
// bound each variable is matched to, and LPsolveProjection later uses those marks to hold
// variables at their bounds. The multiplier LP is written over the step LP's arrays, so these have
// to be rebuilt before the step LP is used again, whereas the projection works in local storage.
constexpr double kTiny = 5e-16;

// A format without a conversion may be passed too; the extra argument is then ignored.
void lpDebugLine(UM_context* ctx, const char* format, int value) {
  if (ctx->outlev <= 0) return;
  if (FILE* f = asDebugFile(ctx, ULM_DBG_AS_LP)) std::fprintf(f, format, value);
}

// The smaller of the two limits applies, less the CPU time used. The floor of 0.01 keeps the
// engine's limit positive once the time is up.
double secondsLeft(const UM_context* ctx) {
  const double used =
      ctx->timers != nullptr ? static_cast<double>(getElapsedTimeCPU(ctx->timers, ULM_CT_SOLVE)) : 0.0;
  return std::max(0.01, std::min(ctx->maxtime_real, ctx->maxtimecpu) - used);
}

bool finiteBound(const UM_context* ctx, double v) { return std::fabs(v) < ctx->bndrange; }

int solveInitial(const UM_context* ctx, ulmClp_Simplex* model) {
  return ctx->act_lpalg == opt::act_lpalg::Primal ? ulmClp_initialPrimalSolve(model)
                                                   : ulmClp_initialDualSolve(model);
}

bool solveOnEngine(UM_context* ctx, int cols, int n, const nnzint* start, double* obj, double* lo, double* up,
                   int maxit);
void setMultipliersFromLp(UM_context* ctx, const double* obj);

}  // namespace

// Minimises complementarity cost plus sum(p + q) subject to J'lambda + sigma z + p - q = gradient.
// The columns are m row multipliers, then n each of z, p and q; the rows are the n variables. The
// LP arrays must have room for m + 3n columns.
void LPsolveForMultipliers2(UM_context* ctx, double* /*work*/) {
  ActiveSetState* as = ctx->as;
  const int m = as->asNumRows;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  const int cols = m + 3 * n;
  const double big = lpInfinity(ctx);
  double* obj = as->lpObj;
  double* lo = as->lpColLo;
  double* up = as->lpColUp;
  std::vector<double> sigma(static_cast<size_t>(n), 1.0);

  for (int i = 0; i < m; ++i) {
    // Equality multipliers are free and cost nothing. An inequality multiplier is nonnegative and
    // costs its row's slack, so a row with value 3 is charged 3 per unit while an active or
    // violated one is free.
    lo[i] = i < nE ? -big : 0.0;
    up[i] = big;
    obj[i] = i < nE ? 0.0 : std::max(as->asC[i], 0.0);
  }
  for (int j = 0; j < n; ++j) {
    const double x = as->asX[j], xl = ctx->pre_xLoBnds[j], xu = ctx->pre_xUpBnds[j];
    const bool hasLo = finiteBound(ctx, xl), hasUp = finiteBound(ctx, xu);
    int32_t status = 0;
    double zLo = 0.0, zUp = big, cost = 0.0;
    // A fixed variable may have a multiplier of either sign, so z is free; status -2 marks this
    // for the sign check after the solve.
    if (hasLo && hasUp && ctx->pre_xBndTypes[j] == 4) {
      status = -2;
      // The nearer bound is chosen, with ties going to the lower one. With x 1 in [0, 4] the
      // distances are 1 and 3, so z belongs to the lower bound at cost 1.
      zLo = -big;
    } else if (hasLo && (!hasUp || x - xl <= xu - x)) {
      status = -1;
      cost = std::max(x - xl, 0.0);
    } else if (hasUp) {
      status = 1;
      cost = std::max(xu - x, 0.0);
      // The upper bound's multiplier is kept as a nonnegative size, and its sign moves into the
      // matrix.
      sigma[j] = -1.0;
    } else {
      // With both limits at zero a variable without bounds gets no multiplier.
      zUp = 0.0;
    }
    as->boundStatus[j] = status;
    lo[m + j] = zLo;
    up[m + j] = zUp;
    obj[m + j] = cost;
    // These two columns per variable take up the gradient residual of either sign at unit cost,
    // which also keeps the LP feasible for any gradient.
    for (int k = 1; k <= 2; ++k) {
      lo[m + k * n + j] = 0.0;
      up[m + k * n + j] = big;
      obj[m + k * n + j] = 1.0;
    }
  }

  // Column-ordered matrix: a multiplier column holds its row's Jacobian.
  nnzint* start = as->lpColStart;
  start[0] = 0;
  for (int i = 0; i < m; ++i) start[i + 1] = start[i] + as->asJacRowCount[i];
  for (int k = m; k < cols; ++k) start[k + 1] = start[k] + 1;
  for (int i = 0; i < m; ++i) as->asJacColFill[i] = 0;
  // Rows of the Jacobian become columns here. asJacColFill serves as a per-row counter in this
  // loop, despite its use by columns elsewhere.
  for (nnzint e = 0; e < as->asJacNnz; ++e) {
    const int i = as->asJacRow[e] - 1;
    const nnzint at = start[i] + as->asJacColFill[i]++;
    as->lpMatRow[at] = as->asJacCol[e] - 1;
    as->lpMatVal[at] = as->asJacVal[e];
  }
  for (int j = 0; j < n; ++j) {
    const double vals[3] = {sigma[j], 1.0, -1.0};
    for (int k = 0; k < 3; ++k) {
      const nnzint at = start[m + k * n + j];
      as->lpMatRow[at] = j;
      as->lpMatVal[at] = vals[k];
    }
  }
  for (int j = 0; j < n; ++j) as->lpRowLo[j] = as->lpRowUp[j] = ctx->pre_objGrad[j];

  // Rounding noise below 5e-16 becomes an exact zero. Since that can lift a lower bound above its
  // upper one, each pair is put back in order afterwards.
  auto clean = [](double& v) {
    if (std::fabs(v) < kTiny) v = 0.0;
  };
  for (int k = 0; k < cols; ++k) {
    clean(obj[k]);
    clean(lo[k]);
    clean(up[k]);
    if (up[k] < lo[k]) up[k] = lo[k];
  }
  for (nnzint e = 0; e < start[cols]; ++e) clean(as->lpMatVal[e]);
  for (int j = 0; j < n; ++j) {
    clean(as->lpRowLo[j]);
    clean(as->lpRowUp[j]);
    if (as->lpRowUp[j] < as->lpRowLo[j]) as->lpRowUp[j] = as->lpRowLo[j];
  }
  // With m 10 and n 20 there are 70 columns, so the default limit is 140 iterations.
  const int maxit = ctx->simplex_maxit >= 1 ? ctx->simplex_maxit : std::max(100, 2 * std::max(cols, n));

  if (ctx->act_lpsolver != opt::act_lpsolver::Internal) {
    // Every column after the row multipliers holds exactly one entry, hence the default count of
    // 1.
    std::vector<int> counts(static_cast<size_t>(cols), 1);
    for (int i = 0; i < m; ++i) counts[i] = as->asJacRowCount[i];
    auto solve = ctx->act_lpsolver == opt::act_lpsolver::Cplex ? cplexSolveMultiplierLp : gorvatSolveMultiplierLp;
    // The multipliers come only from an optimal solve whose values the
    // library handed over.
    if (solve(ctx, cols, n, obj, as->lpRowUp, start, counts.data(), as->lpMatRow, as->lpMatVal, lo, up, maxit, obj) !=
        0)
      return;
  } else {
    // After a failed solve asLambda keeps the values it had before the call.
    if (!solveOnEngine(ctx, cols, n, start, obj, lo, up, maxit)) return;
  }
  setMultipliersFromLp(ctx, obj);
}

namespace {

// The internal engine's solve of the multiplier LP; true with the primal
// values in obj after an optimal solve.
bool solveOnEngine(UM_context* ctx, int cols, int n, const nnzint* start, double* obj, double* lo, double* up,
                   int maxit) {
  ActiveSetState* as = ctx->as;
  const std::vector<int> starts = asLpStarts32(ctx, start, cols);
  // This model lives in the state and is reused by later calls, with a full reload of the problem
  // each time.
  if (as->clpModel2 == nullptr) {
    as->clpModel2 = ulmClp_newModel();
    if (as->clpModel2 == nullptr) asLpOutOfMemory(ctx);
  }
  ulmClp_Simplex* model = as->clpModel2;
  ulmClp_setLogLevel(model, -1);
  ulmClp_setMaximumIterations(model, maxit);
  ulmClp_setPrimalTolerance(model, 1e-10);
  ulmClp_setDualTolerance(model, 1e-10);
  ulmClp_setMaximumSeconds(model, secondsLeft(ctx));
  if (ulmClp_loadProblem(model, cols, n, starts.data(), as->lpMatRow, as->lpMatVal, lo, up, obj, as->lpRowLo,
                         as->lpRowUp) != 0)
    asLpOutOfMemory(ctx);
  const int rc = solveInitial(ctx, model);
  if (rc == ulmClp_outOfMemory) asLpOutOfMemory(ctx);
  // A model whose solve failed inside the engine is replaced rather than reused. The pointer is
  // cleared before a new one is requested, so it does not refer to the deleted model.
  if (rc == ulmClp_engineFailure) {
    ulmClp_deleteModel(model);
    as->clpModel2 = nullptr;
    as->clpModel2 = ulmClp_newModel();
    if (as->clpModel2 == nullptr) asLpOutOfMemory(ctx);
    as->lpReload = 1;
    std::fill(obj, obj + cols, 0.0);
    lpDebugLine(ctx, "ERROR: Exception in LP2 solve.\n", 0);
    return false;
  }
  const int status = ulmClp_status(model);
  if (status != 0) lpDebugLine(ctx, "Error in LP2 solve: status=%d\n", status);
  const double* sol = ulmClp_primalColumnSolution(model);
  std::copy(sol, sol + cols, obj);
  // Only an optimal fit gives multipliers: a stopped or failed LP leaves
  // arbitrary values.
  return status == 0;
}

// The multipliers of the active-set rows and bounds from the multiplier LP's
// primal values.
void setMultipliersFromLp(UM_context* ctx, const double* obj) {
  ActiveSetState* as = ctx->as;
  const int m = as->asNumRows;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  const bool debug = ctx->debug == opt::debug::Problem;
  for (int i = 0; i < m; ++i) {
    double lambda = obj[i];
    // Small negative values within opttol are kept as they are. With opttol 1e-6, -1e-8 survives
    // and -1e-3 becomes 0.
    if (i >= nE && lambda < -ctx->opttol) {
      if (debug) ulm_printf(ctx, "Negative lambda constraint!, lambdaCon[%d]=%e\n", i, lambda);
      lambda = 0.0;
    }
    as->asLambda[i] = lambda;
  }
  for (int j = 0; j < n; ++j) {
    double z = ctx->pre_xBndTypes[j] != 0 ? obj[m + j] : 0.0;
    // A fixed variable is exempt, as its multiplier may have either sign. For an upper bound z
    // stays a nonnegative size, and the side is known only from boundStatus.
    if (z < -ctx->opttol && std::abs(as->boundStatus[j]) != 2) {
      if (debug) ulm_printf(ctx, "Negative lambda bound!, lambdaBound[%d]=%e\n", j, z);
      z = 0.0;
    }
    as->asLambda[m + j] = z;
  }
}

}  // namespace

// Finds the s nearest to t in the l1 norm that respects the bounds around y and does not worsen
// the linearised rows. The columns are s, p and q with s - p + q = t, and sum(p + q) is minimised.
// Returns -1 with s zeroed unless the solve is optimal.
int LPsolveProjection(UM_context* ctx, const double* y, const double* r, const double* t, double* s) {
  ActiveSetState* as = ctx->as;
  const int m = as->asNumRows;
  const int n = ctx->pre_n;
  const int nE = ctx->pclass.pre_numEqCons;
  const int cols = 3 * n;
  const int rows = m + n;
  const double big = DBL_MAX;
  std::vector<double> obj(static_cast<size_t>(cols), 0.0), lo(obj.size()), up(obj.size());
  std::vector<double> rowLo(static_cast<size_t>(std::max(rows, 1))), rowUp(rowLo.size());
  for (int j = 0; j < n; ++j) {
    const int32_t kind = ctx->pre_xBndTypes[j];
    const int32_t status = as->boundStatus[j];
    const double l = ctx->pre_xLoBnds[j] - y[j], u = ctx->pre_xUpBnds[j] - y[j];
    // A marked variable is fixed so that y + s lands exactly on its bound; the others may move
    // anywhere between their bounds.
    if (status < 0) {
      lo[j] = up[j] = l;
    } else if (status > 0) {
      lo[j] = up[j] = u;
    } else {
      lo[j] = (kind == 1 || kind == 3 || kind == 4) ? l : -big;
      up[j] = (kind == 2 || kind == 3 || kind == 4) ? u : big;
    }
    for (int k = 1; k <= 2; ++k) {
      lo[k * n + j] = 0.0;
      up[k * n + j] = big;
      obj[k * n + j] = 1.0;
    }
  }
  for (int i = 0; i < m; ++i) {
    if (i < nE) {
      // The new residual r + A s must stay within |r| of zero. For r = 2 this allows A s from -4
      // to 0.
      rowLo[i] = -r[i] - std::fabs(r[i]);
      rowUp[i] = std::fabs(r[i]) - r[i];
    } else {
      // A satisfied row must stay satisfied and a violated one may not get worse: r = 3 allows A s
      // down to -3, while r = -1 requires at least 0.
      rowLo[i] = std::min(r[i], 0.0) - r[i];
      rowUp[i] = big;
    }
  }
  for (int j = 0; j < n; ++j) rowLo[m + j] = rowUp[m + j] = t[j];

  std::vector<nnzint> start(static_cast<size_t>(cols) + 1, 0);
  // The extra entry is the variable's own coefficient in the row that ties s to t.
  for (int j = 0; j < n; ++j) start[j + 1] = start[j] + as->asJacColCount[j] + 1;
  for (int k = n; k < cols; ++k) start[k + 1] = start[k] + 1;
  std::vector<int32_t> index(static_cast<size_t>(start[cols]) + 1);
  std::vector<double> value(index.size());
  std::vector<nnzint> fill(static_cast<size_t>(n), 0);
  for (nnzint e = 0; e < as->asJacNnz; ++e) {
    const int j = as->asJacCol[e] - 1;
    const nnzint at = start[j] + fill[j]++;
    index[at] = as->asJacRow[e] - 1;
    value[at] = as->asJacVal[e];
  }
  // fill now equals each column's Jacobian count, so the identity entry takes the last reserved
  // place. This loop must follow the Jacobian pass.
  for (int j = 0; j < n; ++j) {
    index[start[j] + fill[j]] = m + j;
    value[start[j] + fill[j]] = 1.0;
    index[start[n + j]] = m + j;
    value[start[n + j]] = -1.0;
    index[start[2 * n + j]] = m + j;
    value[start[2 * n + j]] = 1.0;
  }
  const std::vector<int> starts = asLpStarts32(ctx, start.data(), cols);

  ulmClp_Simplex* model = ulmClp_newModel();
  if (model == nullptr) asLpOutOfMemory(ctx);
  // Releases the local model on every return and also when an error unwinds through this function.
  struct Owner {
    ulmClp_Simplex* model;
    // Unwinding: an engine call may have failed half way.
    ~Owner() { std::uncaught_exceptions() > 0 ? ulmClp_deleteModelAfterOutOfMemory(model) : ulmClp_deleteModel(model); }
  } owner{model};
  ulmClp_setLogLevel(model, -1);
  ulmClp_setMaximumIterations(
      model, ctx->simplex_maxit >= 1 ? ctx->simplex_maxit : std::max(100, 2 * std::max(3 * n, m + n)));
  ulmClp_setPrimalTolerance(model, 1e-8);
  ulmClp_setDualTolerance(model, 1e-8);
  ulmClp_setMaximumSeconds(model, secondsLeft(ctx));
  if (ulmClp_loadProblem(model, cols, rows, starts.data(), index.data(), value.data(), lo.data(), up.data(),
                         obj.data(), rowLo.data(), rowUp.data()) != 0)
    asLpOutOfMemory(ctx);
  const int rc = solveInitial(ctx, model);
  if (rc == ulmClp_outOfMemory) asLpOutOfMemory(ctx);
  if (rc == ulmClp_engineFailure) {
    as->lpReload = 1;
    std::fill(s, s + n, 0.0);
    lpDebugLine(ctx, "ERROR: Exception in LP projection solve.\n", 0);
    return -1;
  }
  const int status = ulmClp_status(model);
  if (status != 0) {
    std::fill(s, s + n, 0.0);
    lpDebugLine(ctx, "Error in LP projection solve: status=%d\n", status);
    return -1;
  }
  const double* sol = ulmClp_primalColumnSolution(model);
  // Only the first n columns are the projection; p and q merely measure its distance from t.
  std::copy(sol, sol + n, s);
  return 0;
}

int LPskipCheck(UM_context* ctx) {
  ActiveSetState* as = ctx->as;
  as->lpSkipCount = 0;
  std::copy(as->asX, as->asX + ctx->pre_n, as->prevX);
  // Vertex mode makes LPinitialize stop before it builds the LP, so this has to be decided ahead
  // of that call.
  as->vertexMode = ctx->run.inCrossover && ctx->bar_maxcrossit <= 1 ? 1 : 0;
  return 0;
}
