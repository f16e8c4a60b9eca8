// Forcing constraints.
#include "presolve/presolve_forcing.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

namespace {

// Compares each live linear constraint's bounds with the smallest and largest activity its
// variables allow. A row that can only be met at one extreme fixes its variables there, a bound
// the activity implies is dropped, and a row left without bounds is removed. Each removal pushes a
// record; for forcing rows the row is stored first and the columns after it, under one storage
// index. Post-solve walks that storage in the same order to recover first the row's multiplier and
// then those of the variables.
constexpr int kForcingTimer = 52;

struct RowActivity {
  double lo;
  double up;
  bool eligible;  // no variable of a complementarity pair or of a cone
};

RowActivity rowActivity(const UM_context* ctx, const SparseStorage* rows, int32_t i, const int32_t* coneMarks) {
  const double B = ctx->bndrange;
  RowActivity r{ctx->cConstants != nullptr ? ctx->cConstants[i] : 0.0, 0.0, true};
  r.up = r.lo;
  const bool pairs = ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr;
  // Each entry adds its smallest contribution to lo and its largest to up, so a negative
  // coefficient swaps the bounds. For 2x - 3y + 5 with x in [0, 4] and y in [1, 2], lo = 5 + 0 - 6
  // = -1 and up = 5 + 8 - 3 = 10.
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t j = rows->columns[p];
    if (j < 0) continue;
    // An ineligible row still gets its activity, so it can be found unsatisfiable or lose implied
    // bounds; it just never forces its variables.
    if ((pairs && ctx->ccPartner[j] >= 0) || (coneMarks != nullptr && coneMarks[j])) r.eligible = false;
    const double a = rows->values[p];
    if (a == 0.0) continue;
    const double forLo = a > 0.0 ? ctx->xLoBndsPresolve[j] : ctx->xUpBndsPresolve[j];
    const double forUp = a > 0.0 ? ctx->xUpBndsPresolve[j] : ctx->xLoBndsPresolve[j];
    // Once lo is -DBL_MAX the last test fails for every later entry, so one unbounded contribution
    // keeps the side infinite. The up side works the same way.
    if (forLo > -B && forLo < B && r.lo > -B) {
      r.lo += a * forLo;
    } else {
      r.lo = -DBL_MAX;
    }
    if (forUp > -B && forUp < B && r.up < B) {
      r.up += a * forUp;
    } else {
      r.up = DBL_MAX;
    }
  }
  return r;
}

int reportUnsatisfiable(UM_context* ctx, UMPresolve* rec, int32_t i, double violation) {
  if (const char* name = presolveFullConName(ctx, i)) {
    ulm_printf(ctx, "ERROR: Ulmora presolver has deduced that constraint %s cannot be satisfied.\n", name);
  } else {
    ulm_printf(ctx, "ERROR: Ulmora presolver has deduced that constraint c[%d] cannot be satisfied.\n", i);
  }
  // The violation is kept with the constraint index, so the cause of the failure can be traced
  // after the return code has been passed up.
  presolveRecordDeduction(rec, 3, i, UM_RC_INFEAS_CON_BOUNDS, violation);
  return UM_RC_INFEAS_CON_BOUNDS;
}

}  // namespace

PSVForcing* PSVForcingConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVForcing));
  return static_cast<PSVForcing*>(p);
}

void PSVForcingDestruct(PSVForcing** store) { ulm_free_any(store); }

int presolveApplyForcingCons(UM_context* ctx, UMPresolve* presolve, PSVForcingRequest request) {
  const int32_t i = request.conIndex;
  const int32_t type = request.bndType;
  PSVForcing* r = &presolve->forcingCons[presolve->nForcingCons];
  r->conIndex = i;
  r->bndType = type;
  // Stays -1 until every variable has been handled, since the storage operation is closed only at
  // the end.
  r->storageIndex = -1;
  if (PSVStackAddOperation(presolve->stack, PSV_OP_FORCING, presolve->nForcingCons, r) == 0) {
    ++presolve->nForcingCons;
  }
  const bool forcing = type == PSV_FORCING_LO || type == PSV_FORCING_UP;
  // The row is stored before the constraint and its variables are removed, because post-solve
  // needs the entries as they stood when the row was forcing.
  if (forcing) postSolveStoreLinearRow(ctx, presolve, i);
  presolveRemoveConstraint(ctx, i, type);
  if (!forcing) return 0;

  const SparseStorage* rows = presolve->rowStorage;
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t j = rows->columns[p];
    const double a = rows->values[p];
    if (j < 0 || ctx->xRemoved[j] || a == 0.0) continue;
    // At the lower side every variable takes the bound that maximises the
    // activity, at the upper side the one that minimises it.
    const bool toUpper = (type == PSV_FORCING_LO) == (a > 0.0);
    const double value = toUpper ? ctx->xUpBndsPresolve[j] : ctx->xLoBndsPresolve[j];
    // The last variable cannot leave the problem, so its column is stored by hand and its bounds
    // are pinned. Post-solve then finds a column for it like for the others.
    if (ctx->pre_n >= 2) {
      if (ctx->presolve_debug >= 2) {
        ulm_printf(ctx, toUpper ? "      Forcing variable %s at up=%g\n" : "      Forcing variable %s at lo=%g\n",
                   presolveVarName(ctx, j).text, value);
      }
      const int rc = presolveFixVariable(ctx, presolve, j, XREM_FORCING, value);
      if (rc != 0) return rc;
    } else {
      postSolveStoreCol(ctx, presolve, j);
      ctx->xLoBndsPresolve[j] = value;
      ctx->xUpBndsPresolve[j] = value;
    }
  }
  // The record was pushed above by pointer, so the index written here is what post-solve reads
  // through op->record.
  r->storageIndex = postSolveFinalizeOp(ctx, presolve->postsolve);
  return 0;
}

int presolveForcingCons(UM_context* ctx, UMPresolve* presolve, const int32_t* coneMarks, int32_t* termCounts,
                        double* impliedLo, double* impliedUp) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveForcingCons...\n");
  if (ctx->m == 0 || presolve == nullptr || presolve->forcingCons == nullptr) return 0;
  startTimer(ctx->timers, kForcingTimer);
  const double tol = ctx->presolve_tol;
  const double tol2 = presolveEqualityTol(ctx);
  const double B = ctx->bndrange;
  double* cLo = ctx->cLoBndsPresolve;
  double* cUp = ctx->cUpBndsPresolve;
  int forcingCount = 0;
  int freeCount = 0;
  int emptyCount = 0;
  auto finish = [&](int rc) {
    stopTimer(ctx->timers, kForcingTimer);
    return rc;
  };
  for (int32_t i = 0; i < ctx->m; ++i) {
    // Nonlinear and removed rows report infinite activity, so impliedLo and impliedUp are filled
    // for them as well.
    if (ctx->cTypes[i] != 1 || ctx->cRemoved[i]) {
      impliedLo[i] = -DBL_MAX;
      impliedUp[i] = DBL_MAX;
      continue;
    }
    const RowActivity act = rowActivity(ctx, presolve->rowStorage, i, coneMarks);
    impliedLo[i] = act.lo;
    impliedUp[i] = act.up;
    // Unsatisfiable rows are ruled out before the forcing tests, so what reaches those is at worst
    // a violation within tol.
    if (cLo[i] - tol > act.up) return finish(reportUnsatisfiable(ctx, presolve, i, cLo[i] - act.up));
    if (act.lo > cUp[i] + tol) return finish(reportUnsatisfiable(ctx, presolve, i, act.lo - cUp[i]));

    // With x + y >= 10 and both variables in [0, 5], the largest activity is 10, so the row holds
    // only at x = y = 5.
    if (act.eligible && cLo[i] > -B && equalFloats(act.up, cLo[i], tol2)) {
      if (ctx->presolve_debug >= 2) {
        ulm_printf(ctx, "Presolve detected forcing constraint %s at lower bound...\n", presolveConName(ctx, i).text);
        ulm_printf(ctx, "   daCLoBnd[%d]=%e, daCUpBnd[%d]=%e, cUpImplied[%d]=%e\n", i, cLo[i], i, cUp[i], i, act.up);
      }
      const int rc = presolveApplyForcingCons(ctx, presolve, {i, PSV_FORCING_LO});
      if (rc != 0) return finish(rc);
      // The row is now active at its lower side, so both bounds get that value.
      cUp[i] = cLo[i];
      ++forcingCount;
      continue;
    }
    if (act.eligible && cUp[i] < B && equalFloats(act.lo, cUp[i], tol2)) {
      if (ctx->presolve_debug >= 2) {
        ulm_printf(ctx, "Presolve detected forcing constraint %s at upper bound...\n", presolveConName(ctx, i).text);
        ulm_printf(ctx, "   daCLoBnd[%d]=%e, daCUpBnd[%d]=%e, cLoImplied[%d]=%e\n", i, cLo[i], i, cUp[i], i, act.lo);
      }
      const int rc = presolveApplyForcingCons(ctx, presolve, {i, PSV_FORCING_UP});
      if (rc != 0) return finish(rc);
      cLo[i] = cUp[i];
      ++forcingCount;
      continue;
    }
    // For activity [1, 8] and bounds [0, 10] both sides are implied and dropped, and the test
    // below then removes the row as free. With bounds [3, 10] only the upper one goes and the row
    // stays.
    if (cUp[i] >= act.up) cUp[i] = DBL_MAX;
    if (act.lo >= cLo[i]) cLo[i] = -DBL_MAX;
    if (cLo[i] <= -B && cUp[i] >= B && !ctx->cRemoved[i]) {
      if (ctx->presolve_debug >= 2) {
        ulm_printf(ctx, "    Removing implied free constraint %s\n", presolveConName(ctx, i).text);
      }
      const int rc = presolveApplyForcingCons(ctx, presolve, {i, PSV_FORCING_FREE});
      if (rc != 0) return finish(rc);
      ++freeCount;
    }
  }
  // Only forcing rows fix variables, so only they can empty other rows; without one the recount is
  // skipped.
  if (forcingCount > 0) {
    presolveCountCTerms(ctx, presolve, termCounts);
    for (int32_t i = 0; i < ctx->m; ++i) {
      if (termCounts[i] != 0 || ctx->cRemoved[i]) continue;
      if (ctx->cTypes[i] > 1) {
        if (ctx->presolve_debug >= 2) ulm_printf(ctx, "TBD: FOUND EMPTY NONLINEAR CONSTRAINT - CHECK FEASIBILTY!\n");
        continue;
      }
      if (ctx->cTypes[i] != 1) continue;
      const int rc = presolveRemoveEmptyConstraint(ctx, presolve, i);
      if (rc != 0) return finish(rc);
      // The removal is checked instead of assumed, so the returned count covers just the rows that
      // really went.
      if (ctx->cRemoved[i]) ++emptyCount;
    }
  }
  return finish(forcingCount + freeCount + emptyCount);
}

void postProcessForcing(UM_context* ctx, UMPresolve* presolve, const PSVOperation* op, double* dualResidual,
                        double* lambda) {
  const auto* r = static_cast<const PSVForcing*>(op->record);
  const int32_t i = r->conIndex;
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Forcing: cIndex=%d, bndType=%d\n", i, r->bndType);
  if (ctx->cRemoved[i] != 1) {
    // A row that does not carry the removal mark 1 gets a zero multiplier, and none of its
    // variables are touched.
    postsolveSetConMultiplier(ctx, dualResidual, lambda, i, 0.0);
    return;
  }
  if (r->bndType != PSV_FORCING_LO && r->bndType != PSV_FORCING_UP) {
    // An implied free row never binds, so 0 is its multiplier. Its storageIndex is -1, and the
    // return here keeps it from being used as an index.
    postsolveSetConMultiplier(ctx, dualResidual, lambda, i, 0.0);
    ctx->cRemoved[i] = 0;
    return;
  }
  const int32_t m = ctx->m;
  const bool minimise = ctx->modelHdr.objGoal == 0;
  // Which extreme of the ratios is the multiplier: the side whose sign the
  // bound kind allows.
  const bool takeMin = (r->bndType == PSV_FORCING_LO) == minimise;
  const bool equality = ctx->cBndTypes != nullptr && ctx->cBndTypes[i] == 4;
  const int32_t* keys = presolve->postsolve->ints->data;
  const UValue* vals = presolve->postsolve->values->data;
  int64_t pos = presolve->postsolve->opStarts->data[r->storageIndex];
  // The storage holds the entry count, then count pairs of column index and coefficient, then the
  // stored columns one after another from colPos.
  const int64_t count = vals[pos].i;
  const int64_t first = pos + 1;
  int64_t colPos = first + count;
  // An inequality starts from 0 (its multiplier may vanish); an equality
  // takes the extreme ratio itself, and 0 when the row had no live entry,
  // so that the multiplier is finite always.
  double b = 0.0;
  bool seen = !equality;
  // Set to 0 before the derivatives are read, so that they leave out this row's own term; b * a is
  // added back at the end.
  postsolveSetConMultiplier(ctx, dualResidual, lambda, i, 0.0);
  // The derivatives of the stored variables without their bound
  // multipliers, in the problem the row was forcing in.
  std::vector<double> grads(static_cast<size_t>(std::max<int64_t>(count, 0)), 0.0);
  for (int64_t k = 0; k < count; ++k) {
    const int32_t j = keys[first + k];
    const double a = vals[first + k].d;
    // A zero entry (a coefficient presolve strengthened to 0) was neither
    // fixed nor given a stored column.
    if (a == 0.0) continue;
    postsolveSetBoundMultiplier(ctx, dualResidual, lambda, j, 0.0);
    const double g = postsolveGetStoredColGradLag(ctx, presolve, j, &colPos, lambda);
    grads[static_cast<size_t>(k)] = g;
    // This is the multiplier that makes g + b * a vanish for variable j. For a minimised
    // inequality forced at its lower side, g = 3, a = 1 gives -3 and g = -8, a = 2 gives 4, so b =
    // min(0, -3, 4) = -3.
    const double ratio = -g / a;
    if (!seen) {
      b = ratio;
      seen = true;
    } else {
      b = takeMin ? std::min(b, ratio) : std::max(b, ratio);
    }
  }
  // Only an equality can arrive here unseen, since an inequality starts as seen with b = 0.
  if (!seen) {
    // No live entry was stored: the row's variables were all removed by
    // other reductions. The multiplier is the extreme of the values that
    // zero each variable's residual without a bound multiplier, over the
    // full row (0 for a row without entries).
    const nnzint rb = ctx->appJacRowStarts[i];
    const nnzint re = ctx->appJacRowStarts[i + 1];
    for (nnzint p = rb; p < re; ++p) {
      const double a = ctx->appJacRowVals[p];
      if (a == 0.0) continue;
      const int32_t j = ctx->appJacRowVars[p];
      // Bound multipliers follow the m constraint multipliers in lambda. Subtracting j's own
      // leaves the residual without it.
      const double ratio = -(dualResidual[j] - lambda[m + j]) / a;
      b = !seen ? ratio : (takeMin ? std::min(b, ratio) : std::max(b, ratio));
      seen = true;
    }
  }
  postsolveSetConMultiplier(ctx, dualResidual, lambda, i, b);
  // Every stored variable's bound multiplier was cleared above, also that of
  // a variable the row forced but left in the problem as the last one: each
  // gets the multiplier that closes its derivative.
  for (int64_t k = 0; k < count; ++k) {
    const int32_t j = keys[first + k];
    const double a = vals[first + k].d;
    if (a == 0.0) continue;
    ctx->xRemoved[j] = 0;
    // Continuing the example with b = -3, the first variable gets -3 + 3 = 0, as it set the
    // extreme, and the second gets 8 + 6 = 14.
    postsolveSetBoundMultiplier(ctx, dualResidual, lambda, j, -grads[static_cast<size_t>(k)] - b * a);
  }
  ctx->cRemoved[i] = 0;
}
