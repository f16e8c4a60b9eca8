// Singleton variables, and the complementarity slack reset.
#include "presolve/presolve_sing_var.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_common.h"
#include "presolve/presolve_doubleton.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

namespace {

constexpr int kSingVarTimer = 53;

// Either array may be null, and one that is set decides on its own: linearVars counts only the
// value 1, linearVarFlags any non-zero value.
bool isLinearVar(const UM_context* ctx, int32_t j) {
  return (ctx->linearVars != nullptr && ctx->linearVars[j] == 1) ||
         (ctx->linearVarFlags != nullptr && ctx->linearVarFlags[j] != 0);
}

// Partner index 0 is a real variable, so only a negative entry means that j has no partner.
bool inPair(const UM_context* ctx, int32_t j) {
  return ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr && ctx->ccPartner[j] >= 0;
}

// Without a type array every variable counts as continuous, so no rounding is applied to its
// implied bounds.
bool isIntegerVar(const UM_context* ctx, int32_t j) {
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[j] == 1 || ctx->xTypesOrig[j] == 2);
}

const char* conTypeString(int kind) {
  switch (kind) {
    case 0:
      return "free";
    case 1:
      return "lower";
    case 2:
      return "upper";
    case 3:
      return "range";
    case 4:
      return "equality";
    case 5:
      return "socone";
    case 6:
      return "conetoquad";
    default:
      return "unknown";
  }
}

// The value a removed variable stands at in a row sum: fixed ones at their
// presolve value.
double boundForSum(const UM_context* ctx, int32_t w, bool lower) {
  if (ctx->xRemoved[w]) return ctx->xLoBndsPresolve[w];
  return lower ? ctx->xLoBndsPresolve[w] : ctx->xUpBndsPresolve[w];
}

// r = bound - constant - (max or min of the other terms); maxOthers picks
// which extreme of the others is subtracted. false when it became infinite.
bool impliedRest(UM_context* ctx, UMPresolve* presolve, int32_t var, int32_t con, int32_t* marks, double bound,
                 bool maxOthers, double* r) {
  const double B = ctx->bndrange;
  const SparseStorage* rows = presolve->rowStorage;
  // The row constant moves to the bound side first. For x + 2y + 3 >= 10 with y in [0, 4] and
  // maxOthers set, s starts at 10 - 3 = 7 and becomes 7 - 2*4 = -1, so the row implies x >= -1.
  double s = bound - (ctx->cConstants != nullptr ? ctx->cConstants[con] : 0.0);
  bool finite = true;
  for (int64_t p = rows->rows[con].begin; p < rows->rows[con].end; ++p) {
    const int32_t w = rows->columns[p];
    if (w < 0) continue;
    // Once the sum is infinite the loop goes on only to zero the marks of the terms that are left.
    // Marks set for earlier terms stay, so marks describes the deduction only when the result is
    // true.
    if (w == var || !finite) {
      if (marks != nullptr) marks[w] = 0;
      continue;
    }
    const double a = rows->values[p];
    // This test has to come before the bound test: a variable with coefficient 0 adds nothing to
    // the row, yet an infinite bound on it would otherwise make the whole sum infinite.
    if (a == 0.0) {
      if (marks != nullptr) marks[w] = 0;
      continue;
    }
    // The largest of a*x_w uses the upper bound for a > 0; the smallest the lower.
    const bool useUpper = maxOthers == (a > 0.0);
    const double b = boundForSum(ctx, w, !useUpper);
    // Presolve bounds that impliedFree dropped are stored as -DBL_MAX or DBL_MAX, and they count
    // as infinite here as well.
    if (b <= -B || b >= B) {
      finite = false;
      if (marks != nullptr) marks[w] = 0;
      continue;
    }
    s -= a * b;
    // The mark tells which bound of w the result rests on: 1 for the lower, 2 for the upper, 0 for
    // none. A removed variable enters with one value for both extremes, so it gets 0.
    if (marks != nullptr) marks[w] = ctx->xRemoved[w] ? 0 : (useUpper ? 2 : 1);
    if (s <= -B || s >= B) finite = false;
  }
  *r = s;
  return finite;
}

// Prints and records the deduction but returns nothing; the caller still has to pass
// UM_RC_UNBOUNDED_OR_INFEAS on itself.
void reportUnbounded(UM_context* ctx, UMPresolve* presolve, int32_t v) {
  ulm_printf(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
  if (const char* name = presolveFullVarName(ctx, v)) {
    ulm_printf(ctx, "       Variable %s", name);
  } else {
    ulm_printf(ctx, "       Variable x[%d]", v);
  }
  ulm_printf(ctx, " appearing linearly in the objective is unbounded.\n");
  ulm_printf(ctx, "       Problem is unbounded if feasible.\n");
  presolveRecordDeduction(presolve, 1, v, UM_RC_UNBOUNDED_OR_INFEAS, 0.0);
}

// Tells whether row side b can be taken as active once v is free. An equality (4) is active
// anyway; a lower (1) or upper (2) side must be what stops the objective from pushing v further.
// Minimizing 3v with 2v + y >= 4 drives v down until 2v + y = 4, so c > 0, a > 0, b = 1 passes.
// With c = 0 nothing pushes v, and free and range rows fail for every c.
bool signTestPasses(const UM_context* ctx, double c, double a, int b) {
  if (b == 4) return true;
  if (c == 0.0) return false;
  if (ctx->modelHdr.objGoal == 0) {
    return (c > 0 && a > 0 && b == 1) || (c > 0 && a < 0 && b == 2) || (c < 0 && a < 0 && b == 1) ||
           (c < 0 && a > 0 && b == 2);
  }
  if (ctx->modelHdr.objGoal == 1) {
    return (c > 0 && a < 0 && b == 1) || (c > 0 && a > 0 && b == 2) || (c < 0 && a > 0 && b == 1) ||
           (c < 0 && a < 0 && b == 2);
  }
  return false;
}

// Fixes a variable in no live constraint at the bound its objective
// prefers; -301 when that bound is infinite.
int settleEmptyColumn(UM_context* ctx, UMPresolve* presolve, int32_t v, double g) {
  const double B = ctx->bndrange;
  // The fixing holds for an optimum of this problem, not for every feasible
  // point, yet presolve's bounds count as valid bounds. A mixed-integer node
  // reads them back as node bounds, where a column left empty by substituting
  // an integer variable would so cut off the integer points: there the column
  // stays, and the solve takes it to its bound.
  const bool fixes = !(ctx->isMipNodeSubproblem || ctx->isLpRelaxationChild);
  // With g = 0 neither direction is preferred, so the column stays as it is and the result is 0.
  const bool towardsLower = ctx->modelHdr.objGoal == 0 ? g > 0.0 : (ctx->modelHdr.objGoal == 1 ? g < 0.0 : false);
  const bool towardsUpper = ctx->modelHdr.objGoal == 0 ? g < 0.0 : (ctx->modelHdr.objGoal == 1 ? g > 0.0 : false);
  if (towardsLower) {
    // The tight bound is read, not the presolve bound, because impliedFree may have set the latter
    // to -DBL_MAX while the tight one kept its finite value.
    const double lo = ctx->xLoBndsTight[v];
    if (lo <= -B) {
      reportUnbounded(ctx, presolve, v);
      return UM_RC_UNBOUNDED_OR_INFEAS;
    }
    // This comes after the infinite-bound test, so a node problem still reports an unbounded
    // column although it never fixes one.
    if (!fixes) return 0;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "    Fixing unconstrained linear variable at lower bound %s=%e\n", presolveVarName(ctx, v).text,
                 lo);
    }
    // Both presolve bounds and the tight upper bound collapse onto lo; the tight lower bound
    // already has that value. Minimizing with g = 2 on [1, 5] leaves [1, 1]. The variable is not
    // marked as removed here.
    ctx->xLoBndsPresolve[v] = lo;
    ctx->xUpBndsPresolve[v] = lo;
    ctx->xUpBndsTight[v] = lo;
  } else if (towardsUpper) {
    const double up = ctx->xUpBndsTight[v];
    if (up >= B) {
      reportUnbounded(ctx, presolve, v);
      return UM_RC_UNBOUNDED_OR_INFEAS;
    }
    if (!fixes) return 0;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "    Fixing unconstrained linear variable at upper bound x[%d]=%e\n", v, up);
    }
    ctx->xLoBndsPresolve[v] = up;
    ctx->xUpBndsPresolve[v] = up;
    ctx->xLoBndsTight[v] = up;
  }
  return 0;
}

// Whether the bounds of column singleton v are implied by its constraint k
// (dropping the explicit bounds that the constraint makes redundant).
// tightened[0] and [1] tell whether the tight lower and upper bounds of v
// moved to the ones k implies.
bool impliedFree(UM_context* ctx, UMPresolve* presolve, int32_t v, int32_t k, double a, int32_t* marks,
                 bool tightened[2]) {
  tightened[0] = tightened[1] = false;
  const double B = ctx->bndrange;
  // Bounds are deduced from rows of type 1 only. For other rows v is free just when it has no
  // finite presolve bound to begin with.
  if (ctx->cTypes[k] != 1) return ctx->xLoBndsPresolve[v] <= -B && ctx->xUpBndsPresolve[v] >= B;
  const bool hadFinite = ctx->xLoBndsPresolve[v] > -B || ctx->xUpBndsPresolve[v] < B;
  // An explicit bound may go only if the user did not ask for it to be honored always and v is not
  // an integer variable.
  const bool mayDrop =
      !(ctx->honorBnds != nullptr && ctx->honorBnds[v] == opt::honorbnds::Always) && !isIntegerVar(ctx, v);
  bool lowImplied = false;
  bool upImplied = false;
  double L = -B;
  double U = B;
  if (ctx->xLoBndsPresolve[v] > -B) {
    singletonVarImpliedLoBnd(ctx, presolve, v, k, marks, &L, a);
    // A tie is decided here. With a lower bound of 0 and an implied one of 0, dropping the
    // explicit bound makes L larger than the stored -DBL_MAX, so the side counts as implied below.
    // If the bound may not be dropped, 0 > 0 fails and v is not free on this side.
    if (L >= ctx->xLoBndsPresolve[v] && L > -B) {
      if (mayDrop && ctx->xLoBndStatus[v] == 0) ctx->xLoBndsPresolve[v] = -DBL_MAX;
    }
    if (L > ctx->xLoBndsPresolve[v]) {
      lowImplied = true;
      // The tight bound only ever moves inwards, and tightened is set only when it does, so that
      // the caller records no deduction for a bound that k did not improve.
      if (L > ctx->xLoBndsTight[v]) {
        ctx->xLoBndsTight[v] = L;
        tightened[0] = true;
      }
      // marks still holds the bounds behind the lower-bound deduction at this point. The
      // upper-bound call below overwrites it, so the status update cannot be moved after that
      // call.
      updateBndStatus(ctx, presolve->rowStorage, k, v, marks);
    }
  }
  if (ctx->xUpBndsPresolve[v] < B) {
    singletonVarImpliedUpBnd(ctx, presolve, v, k, marks, &U, a);
    if (U <= ctx->xUpBndsPresolve[v] && U < B) {
      if (mayDrop && ctx->xUpBndStatus[v] == 0) ctx->xUpBndsPresolve[v] = DBL_MAX;
    }
    if (U < ctx->xUpBndsPresolve[v]) {
      upImplied = true;
      if (U < ctx->xUpBndsTight[v]) {
        ctx->xUpBndsTight[v] = U;
        tightened[1] = true;
      }
      updateBndStatus(ctx, presolve->rowStorage, k, v, marks);
    }
  }
  // Each side passes on its own, either because it has no finite presolve bound or because k
  // implies it.
  const bool free = (ctx->xLoBndsPresolve[v] <= -B || lowImplied) && (ctx->xUpBndsPresolve[v] >= B || upImplied);
  if (ctx->presolve_debug >= 2 && hadFinite && free) {
    ulm_printf(ctx, "SINGLETON linear column %s: ", presolveVarName(ctx, v).text);
    ulm_printf(ctx, "implied free (dImpliedLo=%e, dImpliedUp=%e)\n", L, U);
    ulm_printf(ctx, "             (xLoPresolve=%e,   xUpPresolve=%e)\n", ctx->xLoBndsPresolve[v],
               ctx->xUpBndsPresolve[v]);
  }
  return free;
}

// Per variable: its live constraints (colCount), the only one (conOf, -1
// otherwise), its coefficient there and its working objective coefficient.
struct ColumnData {
  explicit ColumnData(int32_t n)
      : conOf(static_cast<size_t>(n), -1), jacCoef(static_cast<size_t>(n), 0.0), objCoef(static_cast<size_t>(n), 0.0) {}
  std::vector<int32_t> conOf;
  std::vector<double> jacCoef;
  std::vector<double> objCoef;
};

// Columns with no live entry are never written, so cd has to be freshly constructed for its -1 and
// 0 defaults to hold. The first live entry of a column fills in its data and a second one wipes
// it, which leaves conOf at -1 for columns in several rows. The counts cover live rows and live
// variables only.
void fillColumnData(const UM_context* ctx, const UMPresolve* presolve, int32_t* colCount, ColumnData* cd) {
  std::fill(colCount, colCount + ctx->n, 0);
  const SparseStorage* rows = presolve->rowStorage;
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (ctx->cRemoved[i]) continue;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t j = rows->columns[p];
      if (j < 0 || ctx->xRemoved[j]) continue;
      if (++colCount[j] == 1) {
        cd->conOf[j] = i;
        cd->jacCoef[j] = rows->values[p];
        cd->objCoef[j] = presolve->objCoefs[j];
      } else {
        cd->conOf[j] = -1;
        cd->jacCoef[j] = 0.0;
        cd->objCoef[j] = 0.0;
      }
    }
  }
}

}  // namespace

// Runs just the doubleton step that presolveSingletonVars starts with, on the same column data,
// and leaves out the singleton loop. colCount is overwritten for all n columns, except when there
// is no record store and the call returns at once.
int detectMpecSingletonVars(UM_context* ctx, UMPresolve* presolve, int passNumber, const int32_t* coneMarks,
                            int32_t* colCount) {
  if (presolve->singVars == nullptr) return 0;
  ColumnData cd(ctx->n);
  fillColumnData(ctx, presolve, colCount, &cd);
  return presolveDoubletonCons(ctx, presolve, passNumber, coneMarks, ctx->cConstants, cd.conOf.data(),
                               cd.objCoef.data(), cd.jacCoef.data(), colCount);
}

// At least one record is requested, so a count of 0 does not lead to an allocation of size zero.
PSVSingVar* PSVSingVarConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 1)), sizeof(PSVSingVar));
  return static_cast<PSVSingVar*>(p);
}

// Each record owns its jacPos array, and rec->nSingVars tells how many records to go through. That
// count must therefore still be intact when the store is released; with a null rec only the store
// itself is freed.
void PSVSingVarDestruct(UMPresolve* rec, PSVSingVar** store) {
  if (store == nullptr || *store == nullptr) return;
  const int32_t used = rec != nullptr ? rec->nSingVars : 0;
  for (int32_t r = 0; r < used; ++r) ulm_free_nnzint(&(*store)[r].jacPos);
  ulm_free_any(store);
}

// Counts on the user's Jacobian, before anything is removed: columns without entries, linear or
// not, and linear columns with exactly one entry. For a mixed-integer model the result is 0
// without counting.
int presolveCountSingletonVars(UM_context* ctx) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveCountSingletonVars...\n");
  if (ctx->isMip) return 0;
  std::vector<int32_t> entries(static_cast<size_t>(std::max(ctx->n, 0)), 0);
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k) ++entries[ctx->jacIndexVars[k]];
  int count = 0;
  for (int32_t j = 0; j < ctx->n; ++j) {
    if (entries[j] == 0 || (entries[j] == 1 && isLinearVar(ctx, j))) ++count;
  }
  if (count > 0 && ctx->presolve_debug >= 2) ulm_printf(ctx, "numSingletonVars=%d\n", count);
  return count;
}

// Solves the row for var with the other terms at their worst. For a > 0 the row's lower side
// limits var from below, less the largest sum of the others; for a < 0 it is the upper side less
// the smallest sum. From -2v + y <= 6 with y in [1, 3], r = 6 - 1 = 5 and v >= -2.5. The result is
// -bndrange when nothing follows, and out is left untouched for a = 0.
void singletonVarImpliedLoBnd(UM_context* ctx, UMPresolve* presolve, int32_t var, int32_t con, int32_t* marks,
                              double* out, double a) {
  if (a == 0.0) return;
  const double B = ctx->bndrange;
  double r = 0.0;
  bool finite = false;
  if (a > 0.0) {
    const double cLo = ctx->cLoBndsPresolve[con];
    if (cLo > -B) finite = impliedRest(ctx, presolve, var, con, marks, cLo, true, &r);
  } else {
    const double cUp = ctx->cUpBndsPresolve[con];
    if (cUp < B) finite = impliedRest(ctx, presolve, var, con, marks, cUp, false, &r);
  }
  // The tolerance in the integer rounding below keeps noise from costing a whole unit: with
  // presolve_tol 1e-6, a quotient of 2.0000001 rounds up to 2 and not to 3.
  if (!finite) {
    *out = -B;
    return;
  }
  *out = isIntegerVar(ctx, var) ? std::ceil(r / a - ctx->presolve_tol) : r / a;
}

// Mirror image of singletonVarImpliedLoBnd: the upper side serves a > 0, the lower side a < 0.
// From 2v + y <= 10 with y in [1, 3], r = 10 - 1 = 9 and v <= 4.5, or 4 when v is an integer. The
// result is bndrange when nothing follows.
void singletonVarImpliedUpBnd(UM_context* ctx, UMPresolve* presolve, int32_t var, int32_t con, int32_t* marks,
                              double* out, double a) {
  if (a == 0.0) return;
  const double B = ctx->bndrange;
  double r = 0.0;
  bool finite = false;
  if (a > 0.0) {
    const double cUp = ctx->cUpBndsPresolve[con];
    if (cUp < B) finite = impliedRest(ctx, presolve, var, con, marks, cUp, false, &r);
  } else {
    const double cLo = ctx->cLoBndsPresolve[con];
    if (cLo > -B) finite = impliedRest(ctx, presolve, var, con, marks, cLo, true, &r);
  }
  if (!finite) {
    *out = B;
    return;
  }
  *out = isIntegerVar(ctx, var) ? std::floor(r / a + ctx->presolve_tol) : r / a;
}

// Takes column data once, lets the doubleton step work on it, then visits each live variable
// outside cones and complementarity pairs. Empty linear columns are settled at a bound. A linear
// column in one row is removed together with that row if the row implies its bounds and the
// objective holds the row active; its cost then moves onto the row's other variables. The result
// is 0 or a negative return code.
int presolveSingletonVars(UM_context* ctx, UMPresolve* presolve, int passNumber, const int32_t* coneMarks,
                          int32_t* colCount) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveSingletonVars...\n");
  if (presolve->singVars == nullptr || !appHasLinearVariables(ctx)) return 0;
  startTimer(ctx->timers, kSingVarTimer);
  // Each return after startTimer goes through here, so the timer is also stopped on an error.
  auto finish = [&](int rc) {
    stopTimer(ctx->timers, kSingVarTimer);
    return rc;
  };
  const int32_t n = ctx->n;
  ColumnData cd(n);
  std::vector<int32_t> marks(static_cast<size_t>(n), 0);
  fillColumnData(ctx, presolve, colCount, &cd);
  const SparseStorage* rows = presolve->rowStorage;
  int rc = presolveDoubletonCons(ctx, presolve, passNumber, coneMarks, ctx->cConstants, cd.conOf.data(),
                                 cd.objCoef.data(), cd.jacCoef.data(), colCount);
  if (rc < 0) return finish(rc);
  const std::vector<int32_t>& conOf = cd.conOf;
  const std::vector<double>& jacCoef = cd.jacCoef;
  const std::vector<double>& objCoef = cd.objCoef;

  const bool cone = coneMarks != nullptr;
  for (int32_t v = 0; v < n; ++v) {
    // Each singleton of a row looks at the whole row: a long row of them
    // costs its length squared, so the solve's time limits are tested, and
    // the columns left over simply stay (every reduction stands alone).
    if (v % 256 == 255 && ctx->timers != nullptr &&
        (getElapsedTime(ctx->timers, ULM_WT_SOLVE) >= ctx->maxtime_real ||
         cpuTimeReached(ctx->timers, ULM_CT_SOLVE, ctx->maxtimecpu)))
      break;
    if (ctx->xRemoved[v] || (cone && coneMarks[v]) || inPair(ctx, v)) continue;
    if (colCount[v] == 0) {
      if (!isLinearVar(ctx, v)) continue;
      // The working coefficient is read from presolve because cd.objCoef stays 0 for a column
      // without live entries.
      rc = settleEmptyColumn(ctx, presolve, v, presolve->objCoefs[v]);
      if (rc < 0) return finish(rc);
      continue;
    }
    if (colCount[v] != 1 || !appIsLinearVariable(ctx, v)) continue;
    const int32_t k = conOf[v];
    const double a = jacCoef[v];
    // The copy taken before the loop is still good: a substitution in this loop changes the costs
    // of variables in its own row only, and a singleton of that row is turned away by the cRemoved
    // test below.
    const double c = objCoef[v];
    if (k < 0 || ctx->cRemoved[k] || a == 0.0) continue;
    // v is rebuilt from the user's row k and its value, so the row must still
    // be the user's: a substitution that changed it leaves v to the
    // substitutions, which keep the changed row.
    if (presolve->conModified != nullptr && presolve->conModified[k]) continue;
    bool tightened[2];
    // This call can drop or tighten bounds of v even when v is kept in the end, which is why the
    // branch below still has deductions to record.
    const bool free = impliedFree(ctx, presolve, v, k, a, marks.data(), tightened);
    const int b = ctx->cBndTypes[k];
    // The last condition keeps at least one variable in the reduced problem.
    if (!free || !signTestPasses(ctx, c, a, b) || ctx->pre_n <= 1) {
      // v stays, and a later fixing may rest on a bound k implies: recorded,
      // post-solve hands the multiplier of that bound to k.
      if (tightened[0]) applyStrengthenVarBound(ctx, presolve, v, k, -1, ctx->xLoBndsTight[v], a);
      if (tightened[1]) applyStrengthenVarBound(ctx, presolve, v, k, 1, ctx->xUpBndsTight[v], a);
      continue;
    }

    presolveRemoveVariable(ctx, v, XREM_SINGLETON);
    presolveRemoveConstraint(ctx, k, CREM_DEFINING);
    // The row's expression takes the place of v in the objective, so the objective inherits the
    // row's kind: a type 2 row turns objective type 1 into 2, and a type 0 row sets it to 0
    // whatever it was.
    if (ctx->cTypes[k] == 2 && ctx->pclass.objFnType == 1) ctx->pclass.objFnType = 2;
    if (ctx->cTypes[k] == 0) ctx->pclass.objFnType = 0;
    PSVSingVar* r = &presolve->singVars[presolve->nSingVars];
    r->conIndex = k;
    r->varIndex = v;
    r->objCoef = c;
    r->jacCoef = a;
    // This is the side the row is held at when v is computed back: the upper one for b = 2,
    // otherwise the lower one, which serves equalities too.
    r->rhs = b == 2 ? ctx->cUpBndsPresolve[k] : ctx->cLoBndsPresolve[k];
    r->doubletonIndex = -1;
    r->numJacPos = 0;
    r->jacPos = nullptr;
    // Puts v = (rhs - rest) / a into the objective. With cost 3v + y and row 2v + 4y >= 8, the
    // cost of y becomes 1 - 4*3/2 = -5.
    if (c != 0.0) {
      for (int64_t p = rows->rows[k].begin; p < rows->rows[k].end; ++p) {
        const int32_t w = rows->columns[p];
        if (w >= 0 && w != v) presolve->objCoefs[w] -= rows->values[p] * c / a;
      }
    }
    // The slot counts as used only once the operation is on the stack; otherwise the next
    // singleton writes over it.
    if (PSVStackAddOperation(presolve->stack, PSV_OP_SING_VAR, presolve->nSingVars, r) == 0) ++presolve->nSingVars;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "    Substituting SINGLETON linear column %s ", presolveVarName(ctx, v).text);
      ulm_printf(ctx, "in constraint %s (type %s)\n", presolveConName(ctx, k).text, conTypeString(b));
    }
  }
  return finish(0);
}

// Collects for each record all positions of its variable in the user's Jacobian, so that later
// calls can update every row the variable occurs in, including rows presolve removed. It has to
// run after the last singleton is recorded, since the positions are gathered for the records
// present now.
int presolveFinalizeSingletonVars(UM_context* ctx, UMPresolve* presolve) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "Entering presolveFinalizeSingletonVars...\n");
  // The substitutions replay through the same Jacobian positions.
  presolveFinalizeSubstitutions(ctx, presolve);
  if (presolve->nSingVars == 0 || presolve->singVars == nullptr) return 0;
  const int32_t n = ctx->n;
  std::vector<int32_t> recordOf(static_cast<size_t>(n), -1);
  for (int32_t k = 0; k < presolve->nSingVars; ++k) recordOf[presolve->singVars[k].varIndex] = k;
  // A first pass over the Jacobian counts entries to size the arrays, and a second fills them with
  // numJacPos as the cursor, hence its reset to 0 in between.
  std::vector<int32_t> entries(static_cast<size_t>(n), 0);
  for (nnzint p = 0; p < ctx->app_nnzJ; ++p) ++entries[ctx->jacIndexVars[p]];
  for (int32_t k = 0; k < presolve->nSingVars; ++k) {
    PSVSingVar* r = &presolve->singVars[k];
    r->numJacPos = 0;
    ulm_malloc_nnzint(ctx, &r->jacPos, static_cast<uint64_t>(std::max(entries[r->varIndex], 1)));
  }
  for (nnzint p = 0; p < ctx->app_nnzJ; ++p) {
    const int32_t k = recordOf[ctx->jacIndexVars[p]];
    if (k < 0) continue;
    PSVSingVar* r = &presolve->singVars[k];
    r->jacPos[r->numJacPos++] = p;
  }
  return 0;
}

// Takes the linear terms of v out of the objective and the constraint values, or puts them in. It
// uses the current x[v], so subtract before changing x[v] and add afterwards. With x[v] = 2 and a
// Jacobian entry of 3, that row's value moves by 6.
void presolveSingletonVarResetConObjValues(UM_context* ctx, const PSVSingVar* record, int subtract) {
  const int32_t v = record->varIndex;
  const double sign = subtract ? -1.0 : 1.0;
  const double xv = ctx->x[v];
  if (ctx->objGrad != nullptr) ctx->obj += sign * xv * ctx->objGrad[v];
  for (int32_t k = 0; k < record->numJacPos; ++k) {
    const int64_t p = record->jacPos[k];
    ctx->c[ctx->jacIndexCons[p]] += sign * xv * ctx->jac[p];
  }
}

// presolveSingVarRowValue rebuilds the row from its stored coefficients, which describe the whole
// row only when it is linear.
bool presolveSingVarRowIsLinear(const UM_context* ctx, const PSVSingVar* record) {
  return ctx->cTypes != nullptr && ctx->cTypes[record->conIndex] == 1;
}

// Solves the row for v at the point x without using ctx->c or x[v]. With rhs 8, row 2v + 4y, no
// constant and y = 1, this gives (8 - 4) / 2 = 2.
double presolveSingVarRowValue(const UM_context* ctx, const PSVSingVar* record, const double* x) {
  const int32_t k = record->conIndex;
  const int32_t v = record->varIndex;
  double rest = ctx->cConstants != nullptr ? ctx->cConstants[k] : 0.0;
  for (nnzint p = ctx->appJacRowStarts[k]; p < ctx->appJacRowStarts[k + 1]; ++p) {
    const int32_t w = ctx->appJacRowVars[p];
    if (w != v) rest += ctx->appJacRowVals[p] * x[w];
  }
  return (record->rhs - rest) / record->jacCoef;
}

// Moves v onto its row and corrects the objective and constraint values by the step alone, so
// these must already include v at its old value. No subtraction beforehand is needed, unlike with
// presolveSingVarUpdateApp. Returns 1 when v moved, else 0.
int presolveSingVarMoveToRow(UM_context* ctx, const PSVSingVar* record) {
  const int32_t v = record->varIndex;
  const double step = presolveSingVarRowValue(ctx, record, ctx->x) - ctx->x[v];
  if (step == 0.0) return 0;
  ctx->x[v] += step;
  if (ctx->objGrad != nullptr) ctx->obj += step * ctx->objGrad[v];
  for (int32_t k = 0; k < record->numJacPos; ++k) {
    const int64_t p = record->jacPos[k];
    ctx->c[ctx->jacIndexCons[p]] += step * ctx->jac[p];
  }
  return 1;
}

// Expects the term of v to be already taken out of ctx->c, as
// presolveSingletonVarResetConObjValues does with subtract set; otherwise the old value of v would
// be counted in the row. Returns 1 when x[v] changed.
int presolveSingVarUpdateApp(UM_context* ctx, UMPresolve* /*presolve*/, const PSVSingVar* record, int shift,
                             int addBack, double margin) {
  const int32_t v = record->varIndex;
  double value = (record->rhs - ctx->c[record->conIndex]) / record->jacCoef;
  if (shift) {
    const double lo = ctx->xLoBnds[v];
    const double up = ctx->xUpBnds[v];
    const double B = ctx->bndrange;
    // A box no wider than margin has no room for the shift, so v goes to its middle. In a box
    // between one and two margins wide the upper side has the last word: on [0, 1.5] with margin
    // 1, the value 0.2 goes to 1 and then to 0.5, still inside.
    if (lo > -B && up < B && up - lo <= margin) {
      value = 0.5 * (lo + up);
    } else {
      if (lo > -B) value = std::max(value, lo + margin);
      if (up < B) value = std::min(value, up - margin);
    }
  }
  const bool changed = value != ctx->x[v];
  ctx->x[v] = value;
  // x[v] must hold the new value by now, because the call reads it to add the terms back.
  if (addBack) presolveSingletonVarResetConObjValues(ctx, record, 0);
  return changed ? 1 : 0;
}

// Applies to a gradient the same elimination that presolveSingletonVars applies to the working
// costs: every other variable of the row loses objCoef / jacCoef times its coefficient. The entry
// of var itself is left alone. Returns 0 without a gradient.
int presolveSingVarUpdatePreObjGrad(UM_context* ctx, UMPresolve* /*presolve*/, int32_t var, int32_t con, double* grad,
                                    double objCoef, double jacCoef) {
  if (grad == nullptr) return 0;
  const double ratio = objCoef / jacCoef;
  for (nnzint p = ctx->appJacRowStarts[con]; p < ctx->appJacRowStarts[con + 1]; ++p) {
    const int32_t w = ctx->appJacRowVars[p];
    if (w != var) grad[w] -= ratio * ctx->appJacRowVals[p];
  }
  return 1;
}

// Fills in the multipliers of removed pairs for an evaluation request. Stationarity in v, c + a *
// lambda = 0, gives the row -c/a, so c = 3 and a = 2 yield -1.5, and the bound multiplier of v is
// 0. Constraint multipliers take the first m places of lambda, those of variables the places
// after.
void presolveSingVarGetLambda(UM_context* ctx, UMPresolve* presolve, int requestCode, double* lambda) {
  if (presolve == nullptr || presolve->singVars == nullptr) return;
  const int hessopt = ctx->eff.hessopt;
  // The row's multiplier comes entirely from the objective cost of v, so it has to be 0 when the
  // request leaves the objective out.
  const bool noObjective =
      (requestCode == EVALH_NO_F && (hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton)) ||
      (requestCode == EVALHV_NO_F && hessopt == opt::hessopt::Product);
  const int32_t m = ctx->m;
  for (int32_t k = presolve->nSingVars - 1; k >= 0; --k) {
    const PSVSingVar* r = &presolve->singVars[k];
    const int32_t v = r->varIndex;
    // Records whose variable is present again, or was removed for another reason, leave lambda as
    // it is.
    if (!ctx->xRemoved[v] || ctx->xRemovedKind[v] != XREM_SINGLETON) continue;
    lambda[m + v] = 0.0;
    lambda[r->conIndex] = noObjective ? 0.0 : -r->objCoef / r->jacCoef;
  }
}

// Undoes one substitution, working out the multiplier of the removed row first. A record linked to
// a doubleton then needs a second step for that equality and its two variables; records written by
// presolveSingletonVars carry index -1 and stop before it.
void postProcessSingVar(UM_context* ctx, UMPresolve* presolve, const PSVOperation* op, double* dualResidual,
                        double* lambda) {
  const auto* r = static_cast<const PSVSingVar*>(op->record);
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->pSingVar: cIndex=%d, xIndex=%d xObjCoef=%e, xJacCoef=%e\n", r->conIndex, r->varIndex,
               r->objCoef, r->jacCoef);
  }
  const int32_t v = r->varIndex;
  if (!ctx->xRemoved[v] || ctx->xRemovedKind[v] != XREM_SINGLETON) return;
  postProcessSubstitutedVar(ctx, dualResidual, lambda, r->conIndex, v, nullptr, r->objCoef, r->jacCoef);
  if (r->doubletonIndex < 0 || presolve->doubletons == nullptr) return;
  const PSVDoubleton* d = &presolve->doubletons[r->doubletonIndex];
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "->pDoubleton: cIndex=%d, xIndexSing=%d xIndexOther=%d, bndInfo=%d\n", d->conIndex, d->singVar,
               d->otherVar, d->bndInfo);
  }
  postProcessDoubletonEquality(ctx, dualResidual, lambda, d->conIndex, d->otherVar, d->singVar, d->loOther, d->upOther,
                               r->jacCoef, d->otherCoef, d->bndInfo);
}

// Recomputes complementarity slacks in x from their rows and returns how many it wrote. Unlike the
// other record loops, it handles variables that are still in the problem and carry the kind
// XREM_COMP_SINGLETON.
int presolveResetMPECSingletonVar(UM_context* ctx, UMPresolve* rec, int apply, int shift, double margin, double* x) {
  const bool active = ctx->presolve != opt::presolve::No || (ctx->modelHdr.numCompCons > 0 && ctx->numLinearCons > 0);
  if (!active || rec == nullptr || rec->singVars == nullptr || apply != 1) return 0;
  if (ctx->mpecSlackVars == nullptr || ctx->xRemoved == nullptr || ctx->xRemovedKind == nullptr) return 0;
  const double range = ctx->bndrange;
  int count = 0;
  for (int32_t r = rec->nSingVars - 1; r >= 0; --r) {
    const PSVSingVar& s = rec->singVars[r];
    const int32_t v = s.varIndex;
    const int32_t k = s.conIndex;
    if (ctx->xRemoved[v] || ctx->xRemovedKind[v] != XREM_COMP_SINGLETON || ctx->mpecSlackVars[v] != 1) continue;
    if (s.jacCoef == 0.0) continue;
    // The other variable of these rows has coefficient 1; weighting each
    // term by its coefficient gives the same and stays right otherwise.
    double others = 0.0;
    for (nnzint p = ctx->appJacRowStarts[k]; p < ctx->appJacRowStarts[k + 1]; ++p) {
      const int32_t w = ctx->appJacRowVars[p];
      if (w != v) others += ctx->appJacRowVals[p] * x[w];
    }
    const double constant = ctx->cConstants != nullptr ? ctx->cConstants[k] : 0.0;
    double value = (ctx->cLoBnds[k] - constant - others) / s.jacCoef;
    // A slack that already satisfies its row exactly is left alone, even if it lies closer to a
    // bound than margin would allow.
    if (value == x[v]) continue;
    if (shift == 1) {
      const double lo = ctx->xLoBnds[v];
      const double up = ctx->xUpBnds[v];
      const bool hasLo = lo > -range;
      const bool hasUp = up < range;
      // Same rule as in presolveSingVarUpdateApp: the middle of a narrow box, otherwise at least
      // margin away from each finite bound.
      if (hasLo && hasUp && up - lo <= margin) {
        value = 0.5 * (lo + up);
      } else {
        if (hasLo) value = std::max(value, lo + margin);
        if (hasUp) value = std::min(value, up - margin);
      }
    }
    x[v] = value;
    // Counts records written, including one where the shift leads back to the old value.
    ++count;
  }
  return count;
}
