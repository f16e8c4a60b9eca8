// N-ary substitution of implied-free variables out of linear equalities.
#include "presolve/presolve_subst.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "core/alloc.h"
#include "core/print.h"
#include "core/sorting.h"
#include "core/timers.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_common.h"
#include "presolve/presolve_shared.h"

namespace {

// Substitutes variables out of linear equalities and replays each substitution when points and
// multipliers are mapped. presolveSubstitution collects the eligible equalities, shortest first,
// and trySubstitution picks a variable, tests fill-in and stability, records the row and column,
// and pivots the equality into the other rows. The row and column storages describe the same
// matrix and must change together. The remaining functions work from the record alone, which keeps
// the coefficients as they were at the time of the substitution.
bool inPair(const UM_context* ctx, int32_t v) {
  return ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr && ctx->ccPartner[v] >= 0;
}

// Accepts a live linear equality with at least three live variables. When neither a default start
// nor presolve_initpt waives it, the substitution must also hold at the starting point.
bool eligible(UM_context* ctx, UMPresolve* rec, int32_t e) {
  if (ctx->cRemoved[e] || ctx->cBndTypes[e] != 4 || ctx->cTypes[e] != 1) return false;
  const SparseStorage* rows = rec->rowStorage;
  int32_t live = 0;
  for (int64_t p = rows->rows[e].begin; p < rows->rows[e].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v < 0 || ctx->xRemoved[v]) continue;
    // One nonlinear or paired variable rules out the whole row, even if another variable could
    // have been the one substituted.
    if (!appIsLinearVariable(ctx, v) || inPair(ctx, v)) return false;
    ++live;
  }
  if (live < 3) return false;
  if (ctx->xInitIsDefault != 0 || ctx->eff.presolve_initpt != 0) return true;
  SparseVector row = presolveGetRow(ctx, rows, e, -1);
  const bool holds = presolveSubstitutionHoldsAtStart(ctx, rec, e, &row) != 0;
  destructSparseVector(&row);
  return holds;
}

// Moves the constant d of a substituted term to the other side of constraint j. Only the sides its
// bound type has are touched, and a side at or beyond bndrange counts as infinite and stays put.
void shiftBounds(UM_context* ctx, int32_t j, double d) {
  const double B = ctx->bndrange;
  const int kind = ctx->cBndTypes[j];
  if ((kind == 1 || kind == 3 || kind == 4) && ctx->cLoBndsPresolve[j] > -B) {
    const double old = ctx->cLoBndsPresolve[j];
    ctx->cLoBndsPresolve[j] -= d;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "      LHS update: %s: %e -> %e\n", presolveConName(ctx, j).text, old, ctx->cLoBndsPresolve[j]);
    }
  }
  if ((kind == 2 || kind == 3 || kind == 4) && ctx->cUpBndsPresolve[j] < B) {
    const double old = ctx->cUpBndsPresolve[j];
    ctx->cUpBndsPresolve[j] -= d;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "      RHS update: %s: %e -> %e\n", presolveConName(ctx, j).text, old, ctx->cUpBndsPresolve[j]);
    }
  }
}

// One equality of the scan. R is consumed (owned by the record or freed).
void trySubstitution(UM_context* ctx, UMPresolve* rec, int32_t e, int32_t* cache, bool* retry) {
  const bool debug = ctx->presolve_debug >= 2;
  SparseStorage* rows = rec->rowStorage;
  SparseStorage* cols = rec->colStorage;
  const double rhs = presolveSubstitutionRhs(ctx, rec, e);
  SparseVector R = presolveGetRow(ctx, rows, e, -1);
  // D is a position in R, not a variable index; a negative value means that no variable of the row
  // qualifies.
  const int32_t D = chooseSubstitutedVar(ctx, rec, e, &R, cols, 1, 1, cache);
  if (D < 0) {
    destructSparseVector(&R);
    return;
  }
  const int32_t s = R.indices[D];
  const double aS = R.values[D];
  const double cS = rec->objCoefs[s];
  bool room = checkRWBufferFillInConditions(ctx, rec, e, s, &R, 1) != 0;
  // The loop goes on after a failed check, so the remaining columns are checked as well.
  for (int32_t k = 0; k < R.count; ++k) {
    if (k != D && !checkCWBufferConditions(ctx, rec, e, R.indices[k], s, cols, 1)) room = false;
  }
  // Lack of room is the only failure that asks for another scan, since larger buffers may cure it.
  // A missing candidate or poor stability does not set retry.
  if (!room) {
    *retry = true;
    destructSparseVector(&R);
    return;
  }
  if (!checkNumericalStabilityCondition(ctx, e, &R, s, aS, cols)) {
    if (debug) ulm_printf(ctx, "    -> Skipped substitution (numerical stability)");
    destructSparseVector(&R);
    return;
  }
  if (debug) {
    ulm_printf(ctx, "    ->Substitution");
    ulm_printf(ctx, " from %s: %s := (%g", presolveConName(ctx, e).text, presolveVarName(ctx, s).text, rhs);
    for (int32_t k = 0; k < R.count; ++k) {
      if (k != D) ulm_printf(ctx, " %+g %s", -R.values[k], presolveVarName(ctx, R.indices[k]).text);
    }
    ulm_printf(ctx, ") / %g (involved constraints=%d)\n", aS, getVarNbConstraints(ctx, cols, s, -1) - 1);
  }
  const double B = ctx->bndrange;
  // Only finite bounds of s need replacing by the rows that imply them; lr and ur stay -1 when no
  // such row is found. This has to happen before the pivots below take s out of those rows.
  if (ctx->xLoBndsPresolve[s] > -B || ctx->xUpBndsPresolve[s] < B) {
    double il = 0.0, iu = 0.0;
    int32_t lr = -1, ls = 0, ur = -1, us = 0;
    getLinVarImpliedBounds(ctx, rec, s, &il, &iu, &lr, &ls, &ur, &us);
    if (ctx->xLoBndsPresolve[s] > -B && lr >= 0) forceImpactingTightBoundOneRow(ctx, rec, s, lr, ls);
    if (ctx->xUpBndsPresolve[s] < B && ur >= 0) forceImpactingTightBoundOneRow(ctx, rec, s, ur, us);
  }

  PSVSubstitution* r = &rec->substs[rec->nSubsts];
  r->con = e;
  r->pivotPos = D;
  r->substObjCoef = cS;
  r->rhs = rhs;
  // The record takes over R's arrays, so R is not freed from here on and serves below as a view of
  // the same data.
  r->row = R;
  // Copied before the removals and pivots change the column storage. The loop below walks this
  // copy, not the live column.
  r->substCol = presolveGetCol(ctx, cols, s, e);
  r->nJacPos = 0;
  r->jacPos = nullptr;

  presolveRemoveVariable(ctx, s, XREM_SUBST);
  presolveRemoveConstraint(ctx, e, CREM_SUBST);

  if (cS != 0.0) {
    for (int32_t k = 0; k < R.count; ++k) {
      if (k == D) continue;
      const int32_t v = R.indices[k];
      const double old = rec->objCoefs[v];
      // Follows from x_s = (rhs - sum of a_k x_k) / aS. With cS = 4, aS = 2 and a_k = 3, the
      // objective coefficient of x_k falls by 6.
      rec->objCoefs[v] -= R.values[k] / aS * cS;
      if (debug && rec->objCoefs[v] != old) {
        ulm_printf(ctx, "      Objective update: %s: %g -> %g\n", presolveVarName(ctx, v).text, old, rec->objCoefs[v]);
      }
    }
  }
  const double ztol = ctx->presolveop_substitution_zero_tol;
  for (int32_t q = 0; q < r->substCol.count; ++q) {
    const int32_t j = r->substCol.indices[q];
    const double aJs = r->substCol.values[q];
    if (debug) {
      ulm_printf(ctx, "      Coefficient increments: %s:", presolveConName(ctx, j).text);
      for (int32_t k = 0; k < R.count; ++k) {
        if (k != D) ulm_printf(ctx, " %+g %s", -aJs * (R.values[k] / aS), presolveVarName(ctx, R.indices[k]).text);
      }
      ulm_printf(ctx, "\n");
    }
    // Example: 2s + x + y = 6 pivoted into 4s + z <= 20 adds -4 * (1/2) = -2 to the coefficients
    // of x and y. The upper bound moves by 4 * (6/2) = 12, which leaves -2x - 2y + z <= 8.
    pivotRowInOtherRow(ctx, rows, j, D, R.count, R.indices, aJs, ztol, R.values);
    for (int32_t k = 0; k < R.count; ++k) {
      // The same increment and zero tolerance go to the column storage, so both storages agree on
      // the entries that cancel.
      if (k != D) updateCoeffInRow(ctx, cols, R.indices[k], j, -aJs * (R.values[k] / aS), ztol);
    }
    if (rhs != 0.0) shiftBounds(ctx, j, aJs * (rhs / aS));
    rec->conModified[j] = 1;
    // Recomputed last, after the coefficients and bounds of row j have both changed; later
    // candidate tests rely on current activities.
    presolveComputeRowActivities(ctx, rec, j);
  }
  removeRow(cols, s);
  removeRow(rows, e);
  // The record becomes part of the store only if the push succeeds.
  if (PSVStackAddOperation(rec->stack, PSV_OP_SUBST, rec->nSubsts, r) == 0) ++rec->nSubsts;
}

}  // namespace

PSVSubstitution* PSVSubstitutionConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVSubstitution));
  return static_cast<PSVSubstitution*>(p);
}

// Only the first nSubsts records own arrays, so the presolve and its count must still be intact
// when this runs.
void PSVSubstitutionDestruct(UMPresolve* presolve, PSVSubstitution** store) {
  if (store == nullptr || *store == nullptr) return;
  const int32_t used = presolve != nullptr ? presolve->nSubsts : 0;
  for (int32_t k = used - 1; k >= 0; --k) {
    ulm_free_nnzint(&(*store)[k].jacPos);
    destructSparseVector(&(*store)[k].substCol);
    destructSparseVector(&(*store)[k].row);
  }
  ulm_free_any(store);
}

int conSubstitutionApplies(UM_context* ctx, UMPresolve* presolve, int32_t con) {
  return eligible(ctx, presolve, con) ? 1 : 0;
}

// Counts candidates, not successes: the implied-free, fill-in and stability tests are made only
// when a substitution is tried.
int presolveCountSubstitution(UM_context* ctx, UMPresolve* presolve) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "    ->Entering presolveCountSubstitution...\n");
  int count = 0;
  for (int32_t i = 0; i < ctx->m; ++i) count += conSubstitutionApplies(ctx, presolve, i);
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "    ->Leaving presolveCountSubstitution = %d\n", count);
  return count;
}

void presolveSubstitution(UM_context* ctx, UMPresolve* presolve) {
  startTimer(ctx->timers, ULM_WT_PSV_SUBST);
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveSubstitution...\n");
  if (appHasLinearVariables(ctx)) {
    presolveComputeAllActivities(ctx, presolve);
    std::vector<int32_t> cache(static_cast<size_t>(std::max(ctx->n, 1)), 0);
    std::vector<int> counts;
    std::vector<int> cons;
    for (int32_t e = 0; e < ctx->m; ++e) {
      if (!eligible(ctx, presolve, e)) continue;
      counts.push_back(getConNbVariables(ctx, presolve->rowStorage, e, -1));
      cons.push_back(e);
    }
    // Sorts by row length and carries the constraint indices along. Short equalities go first, as
    // they bring fewer new entries into the other rows.
    if (!counts.empty()) iquicksort(counts.data(), cons.data(), 0, static_cast<int>(counts.size()) - 1);
    bool retry = true;
    while (retry) {
      // Buffer requests left by the previous scan are handled here, before the rows are tried
      // again.
      checkMissingBuffers(ctx, presolve);
      if (cons.empty()) break;
      retry = false;
      for (const int e : cons) {
        // Tested again because an earlier substitution may have removed this row or changed its
        // variables since the list was built.
        if (!eligible(ctx, presolve, e)) continue;
        trySubstitution(ctx, presolve, e, cache.data(), &retry);
      }
      // Only a granted request can change the outcome of another scan.
      retry = retry && (presolve->missingColBuffer != nullptr || presolve->missingRowBuffer != nullptr);
    }
  }
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->Leaving presolveSubstitution: No implied-free: %d / Too large fillin: %d \n",
               presolve->nSubstNoImpliedFree, presolve->nSubstTooLargeFillin);
  }
  stopTimer(ctx->timers, ULM_WT_PSV_SUBST);
}

int presolveSubstitutionUpdateApp(UM_context* ctx, const PSVSubstitution* r, int addBack) {
  const int32_t s = r->row.indices[r->pivotPos];
  const int changed = presolveLinSubstiUpdateApp(ctx, ctx->x, s, r->row.count, r->row.indices, r->row.values,
                                                 r->row.values[r->pivotPos], r->rhs);
  // With remove set to 0 the terms of x_s are put back, after x_s itself has been updated.
  if (addBack) presolveSubstitutionResetConObjValues(ctx, r, 0);
  return changed;
}

void presolveSubstitutionResetConObjValues(UM_context* ctx, const PSVSubstitution* r, int remove) {
  const int32_t s = r->row.indices[r->pivotPos];
  presolveResetLinSubstiConObjValues(ctx, s, r->nJacPos, r->jacPos, r->row.count, r->row.indices,
                                     r->row.values[r->pivotPos], r->row.values, &r->substCol, remove);
}

void presolveSubstitutionUpdatePre(UM_context* ctx, const PSVSubstitution* r, double* gradient, double* conValues) {
  const int32_t s = r->row.indices[r->pivotPos];
  presolveLinSubstiUpdatePre(ctx, s, r->row.count, r->row.indices, r->row.values, &r->substCol,
                             r->row.values[r->pivotPos], r->substObjCoef, r->rhs, gradient, conValues);
}

// The other variables of the row must already be valid in x. One of them may have been substituted
// by a later record, so later records have to be rebuilt first. The old x[s] is never read.
void presolveSubstitutionRebuild(const PSVSubstitution* r, double* x) {
  const int32_t s = r->row.indices[r->pivotPos];
  double sum = r->rhs;
  for (int32_t k = 0; k < r->row.count; ++k) {
    if (k != r->pivotPos) sum -= r->row.values[k] * x[r->row.indices[k]];
  }
  // Example: 2s + x + 3y = 6 at x = 1, y = 1 gives s = (6 - 1 - 3) / 2 = 1.
  x[s] = sum / r->row.values[r->pivotPos];
}

void postProcessSubstitution(UM_context* ctx, const PSVSubstitution* r, double* dualResidual, double* lambda) {
  if (r == nullptr) return;
  const int32_t s = r->row.indices[r->pivotPos];
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->PostProcess Substitution: %s, substi=%s\n", presolveConName(ctx, r->con).text,
               presolveVarName(ctx, s).text);
  }
  // Uses the column and objective coefficient saved in the record, because later presolve steps
  // may have changed the current ones.
  postProcessSubstitutedVar(ctx, dualResidual, lambda, r->con, s, &r->substCol, r->substObjCoef,
                            r->row.values[r->pivotPos]);
}
