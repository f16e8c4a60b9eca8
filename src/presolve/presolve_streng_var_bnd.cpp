// Variable bound strengthening.
#include "presolve/presolve_streng_var_bnd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve_activity.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

namespace {

// Derives variable bounds from the rows of linear constraints and later moves the multipliers of
// those bounds back to the rows. presolveStrengthenVarBound walks the live linear constraints up
// to a cap and hands their finite sides to scanSide, which takes the row's extreme activity,
// removes one variable's own term and divides the remaining slack by its coefficient.
// applyStrengthenVarBound puts a derived bound on the presolve stack with a stored copy of its
// row, and postProcessStrengthenVarBnd reads both to shift the multiplier. The stack holds
// addresses into the record store, so the store may not move without repointing them.
constexpr int kVarBndTimer = 54;
// Coefficients below this never bound a variable, and integer bounds are
// rounded with it.
constexpr double kCoefMin = 1e-6;

// Without a type array no variable counts as integer, and scanSide then skips the rounding.
bool isIntegerVar(const UM_context* ctx, int32_t j) {
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[j] == 1 || ctx->xTypesOrig[j] == 2);
}

// Reached once the bounds cross by more than presolve_tol, so the recorded amount lo - up is
// positive. The returned code ends the whole pass.
int reportCrossing(UM_context* ctx, UMPresolve* presolve, int32_t v) {
  const double lo = ctx->xLoBndsTight[v];
  const double up = ctx->xUpBndsTight[v];
  ulm_printf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
  if (const char* name = presolveFullVarName(ctx, v)) {
    ulm_printf(ctx, "       Variable: %s\n", name);
  } else {
    ulm_printf(ctx, "       Variable: x[%d]\n", v);
  }
  ulm_printf(ctx, "       deduced upper bound = %24.14e is less than\n", up);
  ulm_printf(ctx, "       deduced lower bound = %24.14e\n", lo);
  presolveRecordDeduction(presolve, 1, v, UM_RC_INFEAS_VAR_BOUNDS, lo - up);
  return UM_RC_INFEAS_VAR_BOUNDS;
}

// State shared by the side scans of one pass. cap is compared with the record count kept in the
// presolve, while improved starts from 0 in each pass. thr is the least gain that counts as an
// improvement, and tol2 the distance at which two bounds are taken as equal.
struct SideScan {
  UM_context* ctx;
  UMPresolve* presolve;
  int dropRedundant;
  int tight;
  int64_t cap;
  double thr;
  double tol2;
  int improved = 0;
};

// One side of constraint e: upperSide true derives from cUp with the
// smallest activity, else from cLo with the largest. 0 or -205.
int scanSide(SideScan* sc, int32_t e, bool upperSide, int32_t* marks) {
  UM_context* ctx = sc->ctx;
  UMPresolve* presolve = sc->presolve;
  const SparseStorage* rows = presolve->rowStorage;
  const double* lo = ctx->xLoBndsTight;
  const double* up = ctx->xUpBndsTight;
  const double bound = upperSide ? ctx->cUpBndsPresolve[e] : ctx->cLoBndsPresolve[e];
  int32_t infVar = -1;
  // The activity is computed once per side. It stays valid while the loop tightens bounds, because
  // each derived bound is the opposite one to that used in the variable's own term: with cUp and a
  // > 0 the term uses the lower bound and the result is an upper bound.
  const double act = upperSide ? presolveComputeMinActivity(ctx, e, -1, lo, up, rows, marks, &infVar)
                               : presolveComputeMaxActivity(ctx, e, -1, lo, up, rows, marks, &infVar);
  const bool actFinite = upperSide ? act > -DBL_MAX : act < DBL_MAX;
  // The marks of the full row: which bound of each variable the activity used.
  std::vector<int32_t> rowMarks;
  for (int64_t p = rows->rows[e].begin; p < rows->rows[e].end; ++p) {
    if (rows->columns[p] >= 0) rowMarks.push_back(marks[rows->columns[p]]);
  }
  size_t at = 0;
  for (int64_t p = rows->rows[e].begin; p < rows->rows[e].end; ++p) {
    const int32_t v = rows->columns[p];
    if (v < 0) continue;
    // Taken before the zero test, since rowMarks has an entry for zero coefficients too; skipping
    // one would shift the marks of the later variables.
    const int32_t useMark = rowMarks[at++];
    const double a = rows->values[p];
    if (a == 0.0) continue;
    double rest = 0.0;
    bool restFinite = false;
    if (actFinite) {
      // v's own term: the bound that gave this activity.
      const bool ownLower = upperSide == (a > 0.0);
      // Example: 2x + 3y <= 12 with x >= 0 and y >= 1 has smallest activity 3. For x the rest is 3
      // - 2*0 = 3, so x <= (12 - 3) / 2 = 4.5; for y it is 3 - 3*1 = 0, so y <= 4.
      rest = act - a * (ownLower ? lo[v] : up[v]);
      restFinite = true;
    } else if (infVar == v) {
      // An infinite activity can still bound the variable that made it infinite: x + y <= 5 with x
      // free and y >= 1 gives x <= 4. If the others are infinite as well, rest stays infinite and
      // nothing is derived.
      rest = upperSide ? presolveComputeMinActivity(ctx, e, v, lo, up, rows, nullptr, nullptr)
                       : presolveComputeMaxActivity(ctx, e, v, lo, up, rows, nullptr, nullptr);
      restFinite = upperSide ? rest > -DBL_MAX : rest < DBL_MAX;
    }
    bool countedUpper = false;
    bool countedLower = false;
    if (restFinite && presolve->nVarBndStrengthenings < sc->cap && std::fabs(a) >= kCoefMin) {
      double beta = (bound - rest) / a;
      if (std::fabs(beta) <= ctx->presolveop_varbnd_abs_max_val) {
        // From cUp a positive coefficient bounds v above; from cLo below.
        const bool givesUpper = upperSide == (a > 0.0);
        const bool integer = isIntegerVar(ctx, v);
        if (givesUpper) {
          // The tolerance keeps an integer that roundoff has just missed: 2.9999995 becomes 3, not
          // 2, while 4.5 becomes 4.
          if (integer) beta = std::floor(beta + kCoefMin);
          countedUpper = up[v] > beta + sc->thr;
        } else {
          if (integer) beta = std::ceil(beta - kCoefMin);
          countedLower = beta > lo[v] + sc->thr;
        }
        if (countedUpper || countedLower) {
          const int side = countedLower ? 1 : 2;
          const int conSide = upperSide ? 2 : 1;
          // Integer variables and LP relaxation children take the same call as tight mode,
          // whatever the caller passed in tight.
          if (sc->tight || integer || ctx->isLpRelaxationChild) {
            presolveUpdatePreVarBndFromCon(ctx, presolve, side, v, e, conSide, beta, a);
          } else {
            presolveUpdateTightVarBndFromCon(ctx, presolve, side, v, e, conSide, beta, a);
          }
          ++sc->improved;
          updateBndStatus(ctx, rows, e, v, marks);
          const double presolveBound = countedLower ? ctx->xLoBndsPresolve[v] : ctx->xUpBndsPresolve[v];
          const bool honoured = ctx->honorBnds != nullptr && ctx->honorBnds[v] == opt::honorbnds::Always;
          const int32_t usedMark = countedLower ? 1 : 2;
          // A bound that the activity itself used may not be dropped, as the derivation would then
          // rest on the bound it replaces. Honoured bounds, integer variables and infinite bounds
          // are left alone too.
          if (sc->dropRedundant && !honoured && !integer && useMark != usedMark && !ctx->isLpRelaxationChild &&
              presolveBound > -DBL_MAX && presolveBound < DBL_MAX) {
            const int32_t status = countedLower ? ctx->xLoBndStatus[v] : ctx->xUpBndStatus[v];
            if (status != 1) presolveDropRedundantVarBndFromCon(ctx, presolve, side, v, e, conSide, marks);
          }
        }
      }
    }
    double& tLo = ctx->xLoBndsTight[v];
    double& tUp = ctx->xUpBndsTight[v];
    // Bounds that meet or cross slightly are snapped together by moving only the side just
    // derived, so the older bound keeps its digits.
    if (equalFloats(tLo, tUp, sc->tol2)) {
      if (countedUpper) tUp = tLo;
      if (countedLower) tLo = tUp;
    } else if (tLo > tUp + ctx->presolve_tol) {
      return reportCrossing(ctx, presolve, v);
    } else if (tLo > tUp) {
      if (countedUpper) tUp = tLo;
      if (countedLower) tLo = tUp;
    }
  }
  return 0;
}

}  // namespace

PSVStrengthenVarBnd* PSVStrengthenVarBndConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVStrengthenVarBnd));
  return static_cast<PSVStrengthenVarBnd*>(p);
}

void PSVStrengthenVarBndDestruct(PSVStrengthenVarBnd** store) { ulm_free_any(store); }

int presolveStrengthenVarBound(UM_context* ctx, UMPresolve* presolve, int dropRedundant, int tight) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveStrengthenVarBound...\n");
  if (ctx->m == 0) return 0;
  startTimer(ctx->timers, kVarBndTimer);
  SideScan sc{ctx,
              presolve,
              dropRedundant,
              tight,
              2 * static_cast<int64_t>(ctx->n),
              ctx->presolveop_varbnd_rel_min_change * ctx->feastol,
              presolveEqualityTol(ctx)};
  std::vector<int32_t> marks(static_cast<size_t>(std::max(ctx->n, 1)), 0);
  int rc = 0;
  for (int32_t e = 0; e < ctx->m && rc == 0; ++e) {
    if (ctx->cTypes[e] != 1 || ctx->cRemoved[e]) continue;
    if (presolve->nVarBndStrengthenings >= sc.cap) break;
    if (ctx->cUpBndsPresolve[e] < DBL_MAX) rc = scanSide(&sc, e, true, marks.data());
    // The second side reads the tight bounds as the first side left them, so it can profit from
    // them within the same pass.
    if (rc == 0 && ctx->cLoBndsPresolve[e] > -DBL_MAX) rc = scanSide(&sc, e, false, marks.data());
  }
  if (rc == 0 && presolve->nVarBndStrengthenings > 0 && ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "    ->Ulmora presolve strengthened %d (%d) variable bounds.\n", presolve->nVarBndStrengthenings,
               sc.improved);
  }
  stopTimer(ctx->timers, kVarBndTimer);
  // Failure codes are negative and counts are not, so one return value carries both.
  return rc != 0 ? rc : sc.improved;
}

// side is stored as given and post-solve reads a negative value as a lower bound, so pass -1 or +1
// here, not the 1 and 2 used in scanSide.
void applyStrengthenVarBound(UM_context* ctx, UMPresolve* rec, int var, int con, int side, double value, double coef) {
  if (rec->varBndStrengthenings == nullptr || rec->nVarBndStrengthenings >= rec->varBndCapacity) {
    const int32_t grown = std::max<int32_t>(2, static_cast<int32_t>(1.5 * rec->varBndCapacity));
    // The stack holds pointers into the store: a new store means new
    // addresses, so the pushed operations are pointed at the copies.
    PSVStrengthenVarBnd* fresh = PSVStrengthenVarBndConstruct(ctx, grown);
    PSVStrengthenVarBnd* old = rec->varBndStrengthenings;
    if (old != nullptr) {
      std::memcpy(fresh, old, sizeof(PSVStrengthenVarBnd) * static_cast<size_t>(rec->nVarBndStrengthenings));
      // typeIndex is the record's index in the store, which is why it still finds the copy after
      // the move. The old store is freed only after this loop.
      for (int32_t k = 0; k <= rec->stack->top; ++k) {
        PSVOperation* op = rec->stack->entries[k];
        if (op->type == PSV_OP_VAR_BND) op->record = &fresh[op->typeIndex];
      }
    }
    PSVStrengthenVarBndDestruct(&old);
    rec->varBndStrengthenings = fresh;
    rec->varBndCapacity = grown;
  }
  const int32_t index = rec->nVarBndStrengthenings;
  PSVStrengthenVarBnd* r = &rec->varBndStrengthenings[index];
  r->varIndex = var;
  r->boundSide = side;
  r->conIndex = con;
  r->coef = coef;
  r->value = value;
  r->storageIndex = -1;
  const PSVStack* stack = rec->stack;
  // Consecutive bounds from one constraint share a stored row. Only the top operation is looked
  // at, because anything pushed in between may have changed the row. prev is dereferenced only
  // after the type test.
  if (index > 0 && stack->top >= 0) {
    const PSVOperation* top = stack->entries[stack->top];
    const auto* prev = static_cast<const PSVStrengthenVarBnd*>(top->record);
    if (top->type == PSV_OP_VAR_BND && prev->conIndex == con && prev->storageIndex >= 0) {
      r->storageIndex = prev->storageIndex;
    }
  }
  if (r->storageIndex < 0) {
    postSolveStoreLinearRow(ctx, rec, con);
    r->storageIndex = postSolveFinalizeOp(ctx, rec->postsolve);
  }
  // If the push fails the count stays, and the next record reuses this slot.
  if (PSVStackAddOperation(rec->stack, PSV_OP_VAR_BND, index, r) == 0) ++rec->nVarBndStrengthenings;
}

void postProcessStrengthenVarBnd(UM_context* ctx, UMPresolve* presolve, const PSVOperation* op,
                                 double* dualResidual, double* lambda) {
  const auto* r = static_cast<const PSVStrengthenVarBnd*>(op->record);
  const int32_t m = ctx->m;
  const int32_t v = r->varIndex;
  const bool lower = r->boundSide < 0;
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->%s bound update: %s from %s: %g (a=%g x=%g l=%g)\n", lower ? "Lower" : "Upper",
               presolveVarName(ctx, v).text, presolveConName(ctx, r->conIndex).text, r->value, r->coef, ctx->x[v],
               lambda[m + v]);
  }
  const double z = lambda[m + v];
  // Only the part of the bound multiplier with the bound's own sign moves.
  const bool takeNegative = lower == (ctx->modelHdr.objGoal == 0);
  // Example: z = -6 and coef = 2 give b = -3. The row's multiplier falls by 3, v's bound
  // multiplier becomes 0, and another variable with coefficient 5 gets -(-3)*5 = 15 added to its
  // own.
  const double b = (takeNegative ? std::min(0.0, z) : std::max(0.0, z)) / r->coef;
  if (b == 0.0) return;
  // The move leaves the residuals of the row as presolve stored it
  // unchanged; the user's row may differ from it after a substitution, so
  // the residuals follow every change.
  postsolveSetConMultiplier(ctx, dualResidual, lambda, r->conIndex, lambda[r->conIndex] + b);
  postsolveSetBoundMultiplier(ctx, dualResidual, lambda, v, 0.0);
  const int32_t* keys = presolve->postsolve->ints->data;
  const UValue* vals = presolve->postsolve->values->data;
  // The stored row starts with its entry count, followed by that many pairs of variable and
  // coefficient.
  const int64_t pos = presolve->postsolve->opStarts->data[r->storageIndex];
  const int64_t count = vals[pos].i;
  for (int64_t k = 1; k <= count; ++k) {
    const int32_t w = keys[pos + k];
    if (w != v) postsolveSetBoundMultiplier(ctx, dualResidual, lambda, w, lambda[m + w] - b * vals[pos + k].d);
  }
}
