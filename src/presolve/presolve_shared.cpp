// Shared reduction routines: removals, fixings, empty constraints, bound
// updates deduced from constraints, and reading stored columns back.
#include "presolve/presolve_shared.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "core/print.h"
#include "ulmora.h"

// Carries out single reductions on the presolve arrays of the context and keeps removal flags,
// live counts, working bounds and stored columns in step. Fixing a variable removes it, writes its
// value into its bounds, settles the linear rows this leaves empty and then stores its column.
// After the solve, the postsolve routines read such columns back through a moving position and
// change multipliers and dual residuals together. In lambda the m constraint multipliers come
// first, followed by one bound multiplier per variable.
double presolveEqualityTol(const UM_context* ctx) {
  return std::min(1e-6, std::max(PSV_EXACT_TOL, ctx->presolve_tol));
}

const char* presolveFullVarName(const UM_context* ctx, int32_t j) {
  return ctx->xNames != nullptr ? ctx->xNames[j] : nullptr;
}

const char* presolveFullConName(const UM_context* ctx, int32_t i) {
  return ctx->cNames != nullptr ? ctx->cNames[i] : nullptr;
}

// Returned by value, so one message can print several names without sharing a buffer. Names are
// cut to 15 characters; without a name, letter x and index 7 give x7.
static PresolveName shortName(const char* name, char letter, int32_t index) {
  PresolveName out;
  if (name != nullptr) {
    std::snprintf(out.text, sizeof out.text, "%.15s", name);
  } else {
    std::snprintf(out.text, sizeof out.text, "%c%d", letter, index);
  }
  return out;
}

PresolveName presolveVarName(const UM_context* ctx, int32_t j) {
  return shortName(presolveFullVarName(ctx, j), 'x', j);
}

PresolveName presolveConName(const UM_context* ctx, int32_t i) {
  return shortName(presolveFullConName(ctx, i), 'c', i);
}

void presolveRecordDeduction(UMPresolve* rec, int32_t kind, int32_t index, int32_t code, double violation) {
  rec->deducedKind = kind;
  rec->deducedIndex = index;
  rec->deducedCode = code;
  rec->deducedViolation = violation;
}

// Expects a value already known to break a bound: whatever is not below the lower bound is
// reported against the upper one. The violation is measured from the bound itself, so value 5
// under a lower bound of 7 gives 2.
int presolveReportInfeasibleCon(UM_context* ctx, UMPresolve* rec, int32_t i, double value, double lo, double up) {
  const double tol = ctx->presolve_tol;
  ulm_printf(ctx, "ERROR: Infeasible constraint deduced from presolve.\n");
  if (const char* name = presolveFullConName(ctx, i)) {
    ulm_printf(ctx, "       Deduced constraint value: %s = %24.14e\n", name, value);
  } else {
    ulm_printf(ctx, "       Deduced constraint value: c[%d] = %24.14e\n", i, value);
  }
  double violation = 0.0;
  if (value < lo - tol) {
    ulm_printf(ctx, "       violates the constraint lower bound = %24.14e\n", lo);
    violation = lo - value;
  } else {
    ulm_printf(ctx, "       violates the constraint upper bound = %24.14e\n", up);
    violation = value - up;
  }
  presolveRecordDeduction(rec, 3, i, UM_RC_INFEAS_CON_BOUNDS, violation);
  return UM_RC_INFEAS_CON_BOUNDS;
}

// Lowers the live count on each call, so it must run once per variable. The kind stored here later
// tells settleEmptyRow whether the variable has a value to add.
void presolveRemoveVariable(UM_context* ctx, int32_t j, int32_t kind) {
  ctx->xRemoved[j] = 1;
  --ctx->pre_n;
  ctx->xRemovedKind[j] = kind;
}

void presolveRemoveConstraint(UM_context* ctx, int32_t i, int32_t kind) {
  ctx->cRemoved[i] = 1;
  --ctx->pre_m;
  ctx->cRemovedKind[i] = kind;
}

// For a linear constraint whose stored row holds only removed variables
// (live ones with a zero coefficient also, when zeroLiveOk): removes it when
// its value fits its bounds, else reports it (-204). Anything else is left
// alone (0).
static int settleEmptyRow(UM_context* ctx, UMPresolve* rec, int32_t i, bool zeroLiveOk) {
  if (ctx->cRemoved[i] || ctx->cTypes[i] != 1) return 0;
  const SparseStorage* rows = rec->rowStorage;
  // Fixing the variables of a long row one by one asks this of the row
  // after each: the search for a live entry goes on from where the last one
  // stood (entries before it were removed then), so the fixes of a row cost
  // its length, not its length squared. Finding none, the full pass below
  // decides.
  if (!zeroLiveOk && rec->rowLiveEntry != nullptr) {
    const int64_t begin = rows->rows[i].begin, end = rows->rows[i].end;
    int64_t p = rec->rowLiveEntry[i];
    // The stored position is only a hint; one outside the row restarts the search at the first
    // entry.
    if (p < begin || p >= end) p = begin;
    for (; p < end; ++p) {
      const int32_t v = rows->columns[p];
      if (v >= 0 && !ctx->xRemoved[v]) {
        rec->rowLiveEntry[i] = p;
        return 0;
      }
    }
  }
  double value = ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0;
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v < 0) continue;
    if (!ctx->xRemoved[v]) {
      if (zeroLiveOk && rows->values[p] == 0.0) continue;
      return 0;
    }
    const int32_t kind = ctx->xRemovedKind[v];
    // For these kinds the value sits in xLoBndsPresolve; variables removed for another reason add
    // nothing. With constant 1 and 2x + 3y at x = 1, y = 2 the value is 9.
    if (kind == XREM_FIXED || kind == XREM_DOUBLETON_FIXED || kind == XREM_FORCING) {
      value += rows->values[p] * ctx->xLoBndsPresolve[v];
    }
  }
  const double lo = ctx->cLoBndsPresolve[i];
  const double up = ctx->cUpBndsPresolve[i];
  const double tol = ctx->presolve_tol;
  const double inf = ctx->bndrange;
  // Bounds at or beyond bndrange count as absent, and the tolerance is absolute.
  if ((lo > -inf && value < lo - tol) || (up < inf && value > up + tol)) {
    return presolveReportInfeasibleCon(ctx, rec, i, value, lo, up);
  }
  presolveRemoveConstraint(ctx, i, CREM_EMPTY);
  if (ctx->presolve_debug > 1) {
    ulm_printf(ctx, "      Removing empty constraint %s: %g <= %g <= %g\n", presolveConName(ctx, i).text, lo, value,
               up);
  }
  return 0;
}

static int settleColumnRows(UM_context* ctx, UMPresolve* rec, int32_t j) {
  const SparseStorage* cols = rec->colStorage;
  for (int64_t p = cols->rows[j].begin; p < cols->rows[j].end; ++p) {
    const int32_t i = cols->columns[p];
    if (i < 0) continue;
    const int rc = settleEmptyRow(ctx, rec, i, false);
    if (rc != 0) return rc;
  }
  return 0;
}

// The order matters: flag, kind and bounds must be set before the rows are settled, because
// settleEmptyRow reads all three for j. When a row proves infeasible its code is returned at once;
// the variable stays fixed, but its column is not stored.
int presolveFixVariable(UM_context* ctx, UMPresolve* rec, int32_t j, int32_t kind, double value) {
  presolveRemoveVariable(ctx, j, kind);
  ctx->xLoBndsPresolve[j] = value;
  ctx->xUpBndsPresolve[j] = value;
  ctx->xLoBndsTight[j] = value;
  ctx->xUpBndsTight[j] = value;
  const int rc = settleColumnRows(ctx, rec, j);
  if (rc != 0) return rc;
  postSolveStoreCol(ctx, rec, j);
  return 0;
}

int presolveRemoveEmptyConstraint(UM_context* ctx, UMPresolve* rec, int32_t i) {
  return settleEmptyRow(ctx, rec, i, true);
}

int presolveCheckForEmptyConstraint(UM_context* ctx, UMPresolve* rec, int32_t j) {
  return settleColumnRows(ctx, rec, j);
}

static const char* conSideText(int conSide) { return conSide == 1 ? "LO" : "UP"; }

// Side 1 means the lower bound, any other value the upper; conSide only shapes the trace. The
// presolve bounds stay untouched. An equal bound is no gain: with a tight lower bound of 2, a
// deduced 2 returns 0, while 3 is stored, recorded and returns 1.
int presolveUpdateTightVarBndFromCon(UM_context* ctx, UMPresolve* rec, int side, int32_t j, int32_t i, int conSide,
                                     double bound, double extra) {
  double* tight = side == 1 ? ctx->xLoBndsTight : ctx->xUpBndsTight;
  if (ctx->presolve_debug > 1) {
    ulm_printf(ctx, "    ->From %s %s on %s: tight %s: %g -> %g\n", presolveConName(ctx, i).text, conSideText(conSide),
               presolveVarName(ctx, j).text, side == 1 ? "Inf raised" : "Sup lowered", tight[j], bound);
  }
  const bool better = side == 1 ? bound > tight[j] : bound < tight[j];
  if (!better) return 0;
  tight[j] = bound;
  ++rec->nVarBndTightened;
  applyStrengthenVarBound(ctx, rec, j, i, side == 1 ? -1 : 1, bound, extra);
  return 1;
}

int presolveUpdatePreVarBndFromCon(UM_context* ctx, UMPresolve* rec, int side, int32_t j, int32_t i, int conSide,
                                   double bound, double extra) {
  double* pre = side == 1 ? ctx->xLoBndsPresolve : ctx->xUpBndsPresolve;
  if (ctx->presolve_debug > 1) {
    ulm_printf(ctx, "    ->From %s %s on %s: %s: %g -> %g\n", presolveConName(ctx, i).text, conSideText(conSide),
               presolveVarName(ctx, j).text, side == 1 ? "Inf raised" : "Sup lowered", pre[j], bound);
  }
  const bool better = side == 1 ? bound > pre[j] : bound < pre[j];
  if (!better) return 0;
  pre[j] = bound;
  // The tight bound must not become looser than the presolve one, nor lose what it already knows.
  // With presolve 0, tight 3 and a deduced 2, the presolve lower bound becomes 2 and the tight one
  // stays 3.
  if (side == 1) {
    ctx->xLoBndsTight[j] = std::max(ctx->xLoBndsTight[j], bound);
  } else {
    ctx->xUpBndsTight[j] = std::min(ctx->xUpBndsTight[j], bound);
  }
  applyStrengthenVarBound(ctx, rec, j, i, side == 1 ? -1 : 1, bound, extra);
  return 1;
}

// Makes the presolve bound infinite with status -1, then gives status 1 to the bounds in row i
// that the deduction used. The tight bound keeps its value. Whether those other bounds still exist
// is not checked here; canRemoveBound answers that.
int presolveDropRedundantVarBndFromCon(UM_context* ctx, UMPresolve* rec, int side, int32_t j, int32_t i,
                                       int conSide, const int32_t* bndUse) {
  double* pre = side == 1 ? ctx->xLoBndsPresolve : ctx->xUpBndsPresolve;
  if (ctx->presolve_debug > 1) {
    ulm_printf(ctx, "    ->From %s %s on %s: Drop redundant %s bound: %g -> %cinf\n", presolveConName(ctx, i).text,
               conSideText(conSide), presolveVarName(ctx, j).text, side == 1 ? "lower" : "upper", pre[j],
               side == 1 ? '-' : '+');
  }
  ++rec->nVarBndRedundant;
  if (side == 1) {
    pre[j] = -DBL_MAX;
    ctx->xLoBndStatus[j] = -1;
  } else {
    pre[j] = DBL_MAX;
    ctx->xUpBndStatus[j] = -1;
  }
  updateBndStatus(ctx, rec->rowStorage, i, j, bndUse);
  return 1;
}

int updateBndStatus(UM_context* ctx, const SparseStorage* rowStorage, int32_t i, int32_t jExcluded,
                    const int32_t* bndUse) {
  for (int64_t p = rowStorage->rows[i].begin; p < rowStorage->rows[i].end; ++p) {
    const int32_t k = rowStorage->columns[p];
    if (k < 0 || k == jExcluded) continue;
    if (bndUse[k] == 1) {
      ctx->xLoBndStatus[k] = 1;
    } else if (bndUse[k] == 2) {
      ctx->xUpBndStatus[k] = 1;
    }
  }
  return 0;
}

// Prevents circular reasoning. If x lost its lower bound because y's bound implied it, the status
// -1 of x makes this return 0 when x's lower bound would be needed to drop y's. In bndUse 1 stands
// for a lower bound in use and 2 for an upper.
int canRemoveBound(const UM_context* ctx, int32_t i, int32_t jExcluded, const int32_t* rowVars,
                   const nnzint* rowStarts, const int32_t* bndUse) {
  for (nnzint p = rowStarts[i]; p < rowStarts[i + 1]; ++p) {
    const int32_t k = rowVars[p];
    if (k == jExcluded) continue;
    if (bndUse[k] == 1 && ctx->xLoBndStatus[k] == -1) return 0;
    if (bndUse[k] == 2 && ctx->xUpBndStatus[k] == -1) return 0;
  }
  return 1;
}

void presolveCountCTerms(UM_context* ctx, UMPresolve* rec, int32_t* counts) {
  if (ctx->m == 0) return;
  const SparseStorage* rows = rec->rowStorage;
  for (int32_t i = 0; i < ctx->m; ++i) {
    int32_t count = 0;
    const bool nonlinear = ctx->cTypes[i] != 1;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t j = rows->columns[p];
      if (j < 0 || ctx->xRemoved[j]) continue;
      // A stored zero in a nonlinear row still counts, since the derivative can differ at another
      // point. A linear row with coefficients 2, 0 and 5 whose last variable is removed counts 1.
      if (nonlinear || rows->values[p] != 0.0) ++count;
    }
    counts[i] = count;
  }
}

// The first item has the objective part, complete when its key is 1 and otherwise added to
// objGrad; the second has the counts of linear and nonlinear entries. Linear items carry
// coefficients, nonlinear ones positions in ctx->jac, whose current values are used. With counts 2
// and 1 from position 10, *pos ends at 15.
double postsolveGetStoredColGradLag(UM_context* ctx, UMPresolve* rec, int32_t j, int64_t* pos,
                                    const double* lambda) {
  const int32_t* keys = rec->postsolve->ints->data;
  const UValue* vals = rec->postsolve->values->data;
  int64_t p = *pos;
  double g = keys[p] == 1 ? vals[p].d : (ctx->objGrad != nullptr ? ctx->objGrad[j] : 0.0) + vals[p].d;
  ++p;
  const int64_t nLin = keys[p];
  const int64_t nNonlin = vals[p].i;
  ++p;
  for (int64_t k = 0; k < nLin; ++k, ++p) g += vals[p].d * lambda[keys[p]];
  for (int64_t k = 0; k < nNonlin; ++k, ++p) g += ctx->jac[vals[p].i] * lambda[keys[p]];
  *pos = p;
  return g;
}

// The bound multiplier balances the gradient: 4 gives -4, so that the two add up to zero. The
// returned position is the first item after this column.
int64_t postsolveFixedVariable(UM_context* ctx, UMPresolve* rec, int32_t j, int64_t pos, double* work,
                               double* lambda) {
  const double g = postsolveGetStoredColGradLag(ctx, rec, j, &pos, lambda);
  postsolveSetBoundMultiplier(ctx, work, lambda, j, -g);
  return pos;
}

// Adds only the change, so the residual stays in step with the multiplier. Raising lambda from 1
// to 3 on a row with coefficient 4 adds 8 to that variable's residual.
void postsolveSetConMultiplier(UM_context* ctx, double* dualResidual, double* lambda, int32_t i, double value) {
  const double delta = value - lambda[i];
  lambda[i] = value;
  if (delta == 0.0) return;
  for (nnzint p = ctx->appJacRowStarts[i]; p < ctx->appJacRowStarts[i + 1]; ++p)
    dualResidual[ctx->appJacRowVars[p]] += delta * ctx->appJacRowVals[p];
}

void postsolveSetBoundMultiplier(UM_context* ctx, double* dualResidual, double* lambda, int32_t j, double value) {
  double& z = lambda[ctx->m + j];
  dualResidual[j] += value - z;
  z = value;
}

// Recovers the multiplier y of row e from stationarity in s, whose bound multiplier is set to zero
// first: objCoef + sum + pivot * y = 0. With 3, 1 and 2 this gives y = -2. The pivot term stands
// for row e, so colCopy is to cover the other rows only.
void postProcessSubstitutedVar(UM_context* ctx, double* dualResidual, double* lambda, int32_t e, int32_t s,
                               const SparseVector* colCopy, double objCoef, double pivot) {
  const int32_t m = ctx->m;
  dualResidual[s] -= lambda[m + s];
  lambda[m + s] = 0.0;
  double sum = 0.0;
  if (colCopy != nullptr) {
    for (int32_t k = 0; k < colCopy->count; ++k) sum += colCopy->values[k] * lambda[colCopy->indices[k]];
  }
  const double y = (-objCoef - sum) / pivot;
  const nnzint b = ctx->appJacRowStarts[e];
  const nnzint end = ctx->appJacRowStarts[e + 1];
  // The old share of row e has to leave the residuals before lambda[e] is overwritten; the second
  // loop adds the new share.
  for (nnzint p = b; p < end; ++p) dualResidual[ctx->appJacRowVars[p]] -= lambda[e] * ctx->appJacRowVals[p];
  lambda[e] = y;
  for (nnzint p = b; p < end; ++p) dualResidual[ctx->appJacRowVars[p]] += lambda[e] * ctx->appJacRowVals[p];
  ctx->xRemoved[s] = 0;
}
