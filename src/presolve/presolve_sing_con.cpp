// Singleton constraints.
#include "presolve/presolve_sing_con.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve_fixed_var.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

namespace {

// Turns linear constraints with at most one remaining term into bounds on that variable and drops
// them from the problem. The entry point has the terms of each row counted and passes the short
// rows to settleConstraint, which checks empty rows for feasibility, derives bounds, stores a
// record and fixes the variable once its bounds meet. The bounds it tightens are the shared
// presolve bounds, so later rows in the same pass build on them. In post-solve the record decides
// whether the variable's bound multiplier belongs to the dropped row.
constexpr int kSingConTimer = ULM_WT_PSV_SINGLETON_CONS;

bool isIntegerVar(const UM_context* ctx, int32_t j) {
  // Without a type array no variable counts as integer, and the rounding of deduced bounds is
  // skipped.
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[j] == 1 || ctx->xTypesOrig[j] == 2);
}

// Sums over the row's entries other than the singleton's: the largest and
// the smallest value they can take over their presolve bounds. false when
// one of them is unbounded.
struct RestRange {
  double minRest = 0.0;
  double maxRest = 0.0;
  bool minFinite = true;
  bool maxFinite = true;
};

RestRange restOfRow(const UM_context* ctx, const SparseStorage* rows, int32_t i, int64_t skip) {
  RestRange r;
  const double inf = ctx->bndrange;
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t k = rows->columns[p];
    const double a = rows->values[p];
    // Removed variables are not skipped: one whose presolve bounds have met adds the same amount
    // to both sums and so acts as a constant.
    if (p == skip || k < 0 || a == 0.0) continue;
    const double lo = ctx->xLoBndsPresolve[k];
    const double up = ctx->xUpBndsPresolve[k];
    // The sign of the coefficient decides which bound gives the larger product. With a = -2 and
    // bounds [1, 4], the maximum is -2 and the minimum is -8.
    const double high = a > 0.0 ? up : lo;
    const double low = a > 0.0 ? lo : up;
    if (high >= inf || high <= -inf) {
      // An unbounded term only clears the flag, so the sum is then incomplete and must not be used
      // without checking it.
      r.maxFinite = false;
    } else {
      r.maxRest += a * high;
    }
    if (low >= inf || low <= -inf) {
      r.minFinite = false;
    } else {
      r.minRest += a * low;
    }
  }
  return r;
}

int reportCrossingBounds(UM_context* ctx, UMPresolve* rec, int32_t j, double lo, double up) {
  ulm_printf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
  if (const char* name = presolveFullVarName(ctx, j)) {
    ulm_printf(ctx, "       Variable: %s\n", name);
  } else {
    ulm_printf(ctx, "       Variable: x[%d]\n", j);
  }
  ulm_printf(ctx, "       deduced upper bound = %24.14e is less than\n", up);
  ulm_printf(ctx, "       deduced lower bound = %24.14e\n", lo);
  // The amount by which the bounds cross, lo - up, is stored as the violation.
  presolveRecordDeduction(rec, 1, j, UM_RC_INFEAS_VAR_BOUNDS, lo - up);
  return UM_RC_INFEAS_VAR_BOUNDS;
}

// One singleton or empty constraint; 0 or a negative code.
int settleConstraint(UM_context* ctx, UMPresolve* rec, int32_t i, int32_t* termCounts, int* count,
                     const int32_t* coneMarks) {
  const SparseStorage* rows = rec->rowStorage;
  const int64_t b = rows->rows[i].begin;
  const int64_t e = rows->rows[i].end;
  const double tol = ctx->presolve_tol;
  const double inf = ctx->bndrange;
  int32_t shiftAllowed = 1;
  for (int64_t p = b; p < e; ++p) {
    const int32_t k = rows->columns[p];
    if (k < 0) continue;
    // One marked variable is enough to leave the whole row alone, and since this comes before the
    // counter is raised, such a row is not counted.
    if (coneMarks != nullptr && coneMarks[k]) return 0;
    // A start value given by the user can forbid moving the variable: Noshift does so for each of
    // them, Linshift only where xConsFnType is neither -1 nor 1. A cleared flag later permits
    // fixing only at the value x already has.
    if (ctx->xInitGiven != nullptr && ctx->xInitGiven[k]) {
      const int initpt = ctx->eff.presolve_initpt;
      if (initpt == opt::presolve_initpt::Noshift ||
          (initpt == opt::presolve_initpt::Linshift && ctx->xConsFnType[k] != -1 && ctx->xConsFnType[k] != 1))
        shiftAllowed = 0;
    }
  }
  ++*count;
  const double constant = ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0;
  const double cLo = ctx->cLoBndsPresolve[i];
  const double cUp = ctx->cUpBndsPresolve[i];

  if (termCounts[i] == 0) {
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "    ->Constraint %s is empty: cLo=%e, cUp=%e\n", presolveConName(ctx, i).text, cLo, cUp);
    }
    // With no terms left the row has a constant value, computed from its entries at their presolve
    // lower bounds; it must lie within the row's bounds up to the tolerance.
    double value = constant;
    for (int64_t p = b; p < e; ++p) {
      if (rows->columns[p] >= 0) value += rows->values[p] * ctx->xLoBndsPresolve[rows->columns[p]];
    }
    if (value < cLo - tol || value > cUp + tol) return presolveReportInfeasibleCon(ctx, rec, i, value, cLo, cUp);
  }

  termCounts[i] = 0;
  int64_t at = -1;
  for (int64_t p = b; p < e && at < 0; ++p) {
    const int32_t k = rows->columns[p];
    if (k >= 0 && !ctx->xRemoved[k] && !(rows->values[p] == 0.0)) at = p;  // NaN counts as nonzero
  }
  if (at < 0) {
    // A feasible row without a live term is removed only if appJacRowCounts lists at least one
    // entry for it; otherwise it stays and the scan goes on.
    if (ctx->appJacRowCounts != nullptr && ctx->appJacRowCounts[i] >= 1) {
      return presolveRemoveEmptyConstraint(ctx, rec, i);
    }
    return 0;
  }

  const int32_t j = rows->columns[at];
  const double a = rows->values[at];
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "    ->Constraint is singleton: ");
    printPresolvingConstraint(ctx, i, 1);
  }
  const double lo = ctx->xLoBndsPresolve[j];
  const double up = ctx->xUpBndsPresolve[j];
  double newLo = lo;
  double newUp = up;
  bool deducedLo = false;
  bool deducedUp = false;
  const RestRange rest = restOfRow(ctx, rows, i, at);
  // The bound must hold whatever the other entries do, so the lower side is paired with their
  // maximum and the upper side with their minimum. For 2x + 1 in [5, 9] this gives x in [2, 4].
  if (a > 0.0) {
    if (cLo > -inf && rest.maxFinite) {
      newLo = (cLo - constant - rest.maxRest) / a;
      deducedLo = true;
    }
    if (cUp < inf && rest.minFinite) {
      newUp = (cUp - constant - rest.minRest) / a;
      deducedUp = true;
    }
  } else {
    // Dividing by a negative coefficient swaps the sides: -2x + 1 in [5, 9] gives a lower bound of
    // (9 - 1) / -2 = -4 and an upper bound of -2.
    if (cUp < inf && rest.minFinite) {
      newLo = (cUp - constant - rest.minRest) / a;
      deducedLo = true;
    }
    if (cLo > -inf && rest.maxFinite) {
      newUp = (cLo - constant - rest.maxRest) / a;
      deducedUp = true;
    }
  }
  if (isIntegerVar(ctx, j)) {
    // Rounding goes inward, with the tolerance absorbing round-off: at 1e-6, a lower bound of
    // 3.0000001 becomes 3 and not 4.
    if (deducedLo) newLo = std::ceil(newLo - tol);
    if (deducedUp) newUp = std::floor(newUp + tol);
  }
  // Set only when the row strictly improves the bound. Post-solve relies on these flags to tell
  // whether the row or an older bound is the source.
  const int32_t useLo = deducedLo && lo < newLo ? 1 : 0;
  const int32_t useUp = deducedUp && newUp < up ? 1 : 0;

  const double effLo = std::max(lo, newLo);
  const double effUp = std::min(up, newUp);
  // Tested before the row is removed or a bound is written, so an infeasible result leaves both as
  // they were.
  if (effLo - tol > effUp) return reportCrossingBounds(ctx, rec, j, effLo, effUp);

  presolveRemoveConstraint(ctx, i, CREM_SINGLETON);
  const PresolveName name = presolveVarName(ctx, j);
  if (useLo) {
    if (ctx->presolve_debug >= 2) ulm_printf(ctx, "      Inf raised: %s: %e -> %e\n", name.text, lo, newLo);
    ctx->xLoBndsPresolve[j] = newLo;
  }
  if (useUp) {
    if (ctx->presolve_debug >= 2) ulm_printf(ctx, "      Sup lowered: %s: %e -> %e\n", name.text, up, newUp);
    ctx->xUpBndsPresolve[j] = newUp;
  }
  if (ctx->xLoBndsPresolve[j] > ctx->xUpBndsPresolve[j]) {
    // Crossing within the tolerance: settle on one value inside the user's bounds.
    const double v = std::min(std::max(ctx->xUpBndsPresolve[j], ctx->xLoBnds[j]), ctx->xUpBnds[j]);
    // Both bounds get the same value, which lets the equality test further down recognise the
    // variable as fixed.
    ctx->xLoBndsPresolve[j] = v;
    ctx->xUpBndsPresolve[j] = v;
  }

  PSVSingCon* r = &rec->singCons[rec->nSingCons];
  r->conIndex = i;
  r->varIndex = j;
  r->coef = a;
  r->useLo = useLo;
  r->useUp = useUp;
  r->lo = newLo;
  r->up = newUp;
  r->shiftAllowed = shiftAllowed;
  // The record is pushed before the variable is fixed. Undoing from the top of the stack then
  // handles the fixing first, and the variable's multiplier is available when this row is
  // restored.
  if (PSVStackAddOperation(rec->stack, PSV_OP_SING_CON, rec->nSingCons, r) == 0) ++rec->nSingCons;

  const double loJ = ctx->xLoBndsPresolve[j];
  const double upJ = ctx->xUpBndsPresolve[j];
  // If shifting is not allowed, the variable may be fixed only where its current value already
  // agrees; otherwise it stays in the problem with equal bounds.
  if (equalFloatsLarge(loJ, upJ, presolveEqualityTol(ctx)) &&
      (shiftAllowed || equalFloats(loJ, ctx->x[j], PSV_EXACT_TOL))) {
    if (ctx->presolve_debug >= 2) ulm_printf(ctx, "      Removing fixed variable %s=%g\n", name.text, loJ);
    PSVFixed fix = {j, loJ, -1};
    return presolveApplyFixedVars(ctx, rec, fix);
  }
  return 0;
}

}  // namespace

PSVSingCon* PSVSingConConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVSingCon));
  return static_cast<PSVSingCon*>(p);
}

void PSVSingConDestruct(PSVSingCon** store) { ulm_free_any(store); }

// Returns the number of rows handled, or the nonzero code that ended the scan early. The count
// also includes empty rows that were kept.
int presolveSingletonCons(UM_context* ctx, UMPresolve* rec, int32_t* termCounts, const int32_t* coneMarks) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveSingletonCons...\n");
  if (ctx->m == 0) return 0;
  startTimer(ctx->timers, kSingConTimer);
  presolveCountCTerms(ctx, rec, termCounts);
  int count = 0;
  for (int32_t i = 0; i < ctx->m; ++i) {
    // Rows with a count of 0 are let through on purpose, as they still need the feasibility check.
    if (ctx->cTypes[i] != 1 || ctx->cRemoved[i] || termCounts[i] > 1) continue;
    const int rc = settleConstraint(ctx, rec, i, termCounts, &count, coneMarks);
    if (rc != 0) {
      stopTimer(ctx->timers, kSingConTimer);
      return rc;
    }
  }
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "      numSingletonCons=%d\n", count);
  stopTimer(ctx->timers, kSingConTimer);
  return count;
}

void postProcessSingCon(UM_context* ctx, const PSVOperation* op, double* dualResidual, double* lambda) {
  const auto* r = static_cast<const PSVSingCon*>(op->record);
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->pSingCon: cIndex=%d, xIndex=%d, coef=%e, uselo=%d, useup=%d, lo=%e, up=%e\n", r->conIndex,
               r->varIndex, r->coef, r->useLo, r->useUp, r->lo, r->up);
  }
  const int32_t j = r->varIndex;
  if (j < 0) return;
  const int32_t m = ctx->m;
  // The variable was fixed through a doubleton and has no bound multiplier of its own yet. It is
  // put back and given the one that cancels its dual residual, which has to happen before z is
  // read below.
  if (ctx->xRemoved[j] && ctx->xRemovedKind[j] == XREM_DOUBLETON_FIXED) {
    ctx->xRemoved[j] = 0;
    postsolveSetBoundMultiplier(ctx, dualResidual, lambda, j, -dualResidual[j]);
  }
  // The multiplier's sign tells which bound binds; the position cannot
  // where the row's bound and another one meet and fix the variable. The
  // row takes the multiplier only when it supplied that bound.
  const double z = lambda[m + j];
  // With objGoal 1 a positive multiplier belongs to the lower bound, otherwise a negative one
  // does.
  const bool lowerSign = ctx->modelHdr.objGoal == 1 ? z > 0.0 : z < 0.0;
  const bool upperSign = ctx->modelHdr.objGoal == 1 ? z < 0.0 : z > 0.0;
  if ((lowerSign && r->useLo) || (upperSign && r->useUp)) {
    // Dividing by the coefficient keeps the variable's dual balance: z = 6 with coefficient 2
    // gives the row 3, whose contribution 2 * 3 replaces the bound multiplier that is then
    // cleared.
    postsolveSetConMultiplier(ctx, dualResidual, lambda, r->conIndex, z / r->coef);
    postsolveSetBoundMultiplier(ctx, dualResidual, lambda, j, 0.0);
  } else {
    // The binding bound did not come from this row, or z is zero, so the row is inactive and the
    // variable keeps its multiplier.
    postsolveSetConMultiplier(ctx, dualResidual, lambda, r->conIndex, 0.0);
  }
}
