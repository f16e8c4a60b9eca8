// Simple substitution of two-variable linear equalities.
#include "presolve/presolve_simple_subst.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_common.h"
#include "presolve/presolve_shared.h"

namespace {

// Removes one variable from a linear equality that has exactly two live variables left. A scan
// over the row storage filters rows through eligible, and substitute then picks the variable to
// drop, moves its bounds onto the kept one, fills a record and rewrites the objective and both the
// row and the column storage. What the record holds lets the later functions compute the dropped
// variable from the kept one during evaluation and give the equality its multiplier in post-solve.
// The tests in substitute must all come before its first change, because a rejected row has to
// stay as it was.
struct Pair {
  int32_t t = -1;  // first live variable of the row
  int32_t o = -1;  // second
  double aT = 0.0;
  double aO = 0.0;
};

// The two live variables of row i, or false when there are not exactly two.
bool rowPair(const UM_context* ctx, const SparseStorage* rows, int32_t i, Pair* pair) {
  // The scan stops at the third live entry, so a long row costs little; the pair may then be
  // partly filled and is valid only when true is returned.
  int count = 0;
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t v = rows->columns[p];
    // Slots with a negative column and variables already removed do not count, so a row of five
    // entries with three of them removed still qualifies.
    if (v < 0 || ctx->xRemoved[v]) continue;
    if (++count > 2) return false;
    if (count == 1) {
      pair->t = v;
      pair->aT = rows->values[p];
    } else {
      pair->o = v;
      pair->aO = rows->values[p];
    }
  }
  return count == 2;
}

bool inPair(const UM_context* ctx, int32_t v) {
  return ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr && ctx->ccPartner[v] >= 0;
}

bool eligible(UM_context* ctx, UMPresolve* rec, int32_t i, Pair* pair) {
  // Bound type 4 has both sides, as in shiftBounds, and marks the equality; constraint type 1 is
  // the linear one. Only then does solving the row for one variable give an exact linear
  // expression.
  if (ctx->cRemoved[i] || ctx->cBndTypes[i] != 4 || ctx->cTypes[i] != 1) return false;
  if (!rowPair(ctx, rec->rowStorage, i, pair)) return false;
  if (!appIsLinearVariable(ctx, pair->t) || !appIsLinearVariable(ctx, pair->o)) return false;
  if (inPair(ctx, pair->t) || inPair(ctx, pair->o)) return false;
  // The vector only points at these two local arrays, so it is valid for the call below and must
  // not be kept.
  int32_t idx[2] = {pair->t, pair->o};
  double val[2] = {pair->aT, pair->aO};
  const SparseVector row{2, idx, val};
  return presolveSubstitutionHoldsAtStart(ctx, rec, i, &row) != 0;
}

void printRelation(UM_context* ctx, const char* head, int32_t i, const Pair& p, double rhs) {
  ulm_printf(ctx, "%s %s: %s := (%g - %g * %s) / %g\n", head, presolveConName(ctx, i).text,
             presolveVarName(ctx, p.o).text, rhs, p.aT, presolveVarName(ctx, p.t).text, p.aO);
}

// Moves o's presolve bounds onto t through the equality.
void transferBounds(UM_context* ctx, UMPresolve* rec, int32_t i, const Pair& p, double rhs) {
  // The row and o disappear together, so whatever o's bounds demand must survive as bounds of t.
  // For 2t + o = 10 with o in [0, 4], t gets [3, 5]. Only a strictly tighter bound is passed on.
  double lower = 0.0;
  double upper = 0.0;
  computeLowerUpperImpliedBound(ctx, p.t, p.o, p.aT, p.aO, rhs, &lower, &upper);
  if (lower > ctx->xLoBndsPresolve[p.t]) {
    // The side passed on depends on the sign of aT: with aT > 0 a lower bound of t comes from the
    // row's lower side, with aT < 0 dividing by aT flips the inequality and it comes from the
    // upper side.
    presolveUpdatePreVarBndFromCon(ctx, rec, 1, p.t, i, p.aT > 0.0 ? 1 : 2, lower, p.aT);
  }
  if (upper < ctx->xUpBndsPresolve[p.t]) {
    presolveUpdatePreVarBndFromCon(ctx, rec, 2, p.t, i, p.aT > 0.0 ? 2 : 1, upper, p.aT);
  }
}

// Replacing o leaves a constant d in row w, which is taken off both sides instead of being stored.
// Infinite sides stay untouched, since subtracting d could bring them inside bndrange and make
// them look finite.
void shiftBounds(UM_context* ctx, int32_t w, double d) {
  if (d == 0.0) return;
  const double B = ctx->bndrange;
  const int kind = ctx->cBndTypes[w];
  if ((kind == 1 || kind == 3 || kind == 4) && ctx->cLoBndsPresolve[w] > -B) {
    const double old = ctx->cLoBndsPresolve[w];
    ctx->cLoBndsPresolve[w] -= d;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "      LHS update: %s: %g -> %g\n", presolveConName(ctx, w).text, old, ctx->cLoBndsPresolve[w]);
    }
  }
  if ((kind == 2 || kind == 3 || kind == 4) && ctx->cUpBndsPresolve[w] < B) {
    const double old = ctx->cUpBndsPresolve[w];
    ctx->cUpBndsPresolve[w] -= d;
    if (ctx->presolve_debug >= 2) {
      ulm_printf(ctx, "      RHS update: %s: %g -> %g\n", presolveConName(ctx, w).text, old, ctx->cUpBndsPresolve[w]);
    }
  }
}

// Substitutes o out through equality i; false when postponed or skipped.
bool substitute(UM_context* ctx, UMPresolve* rec, int32_t i, Pair p, bool* retry) {
  const bool debug = ctx->presolve_debug >= 2;
  SparseStorage* rows = rec->rowStorage;
  SparseStorage* cols = rec->colStorage;
  // Computed while o, t and the row are still live; the same value serves the bound transfer, the
  // record and the shifts of the other rows.
  const double rhs = presolveSubstitutionRhs(ctx, rec, i);
  // The pair arrives in row order, so o is only a provisional choice. After the swap o is the
  // variable to drop in everything that follows; p is a copy, so the caller's pair keeps its
  // order.
  if (chooseDoubletonSubstitutedVar(ctx, rec, p.o, p.t, i, cols, p.aO, p.aT) == p.t) {
    std::swap(p.o, p.t);
    std::swap(p.aO, p.aT);
  }
  // Lack of room in the storages postpones the row: the retry flag asks for another scan, which
  // begins with checkMissingBuffers. A numerically unstable pivot, tested next, is a plain skip
  // and asks for none.
  if (!checkCWBufferConditions(ctx, rec, i, p.t, p.o, cols, 1)) {
    *retry = true;
    if (debug) printRelation(ctx, "    -> Impossible to apply simple substitution from", i, p, rhs);
    return false;
  }
  if (!checkDoubletonNumericalStabilityCondition(ctx, i, p.t, p.o, cols, p.aT, p.aO)) {
    if (debug) printRelation(ctx, "    -> Skipped simple substitution (numerical stability):", i, p, rhs);
    return false;
  }
  if (debug) printRelation(ctx, "    ->Substitution from", i, p, rhs);
  transferBounds(ctx, rec, i, p, rhs);

  PSVSimpleSubstitution* r = &rec->simpleSubsts[rec->nSimpleSubsts];
  r->con = i;
  r->substVar = p.o;
  r->stayVar = p.t;
  // Read after transferBounds, so the record holds the tightened bounds of t and not those it had
  // before.
  r->stayLoBnd = ctx->xLoBndsPresolve[p.t];
  r->stayUpBnd = ctx->xUpBndsPresolve[p.t];
  r->substCoef = p.aO;
  r->substObjCoef = rec->objCoefs[p.o];
  r->stayCoef = p.aT;
  r->rhs = rhs;
  r->nJacPos = 0;
  r->jacPos = nullptr;
  // Taken before column o is dropped below; both the update loop and post-solve depend on this
  // copy.
  r->substCol = presolveGetCol(ctx, cols, p.o, i);

  presolveRemoveVariable(ctx, p.o, XREM_SIMPLE_SUBST);
  presolveRemoveConstraint(ctx, i, CREM_SIMPLE_SUBST);

  const double oldObj = rec->objCoefs[p.t];
  // With o = (rhs - aT*t)/aO, the cost of o turns into a cost of t. For t + 2o = 6 with costs 5
  // and 4, t ends up with 5 - 4 * (1/2) = 3.
  rec->objCoefs[p.t] = oldObj - r->substObjCoef * (p.aT / p.aO);
  if (debug && rec->objCoefs[p.t] != oldObj) {
    ulm_printf(ctx, "      Objective update: %s: %g -> %g\n", presolveVarName(ctx, p.t).text, oldObj,
               rec->objCoefs[p.t]);
  }
  const double ztol = ctx->presolveop_substitution_zero_tol;
  // The column copy, not the storage: editing column t may move column o.
  for (int32_t q = 0; q < r->substCol.count; ++q) {
    const int32_t w = r->substCol.indices[q];
    const double aWo = r->substCol.values[q];
    // For t + 2o = 6 and a row 3t + 4o <= 20, the increment is -(1/2) * 4 = -2 and the shift is 4
    // * (6/2) = 12, which leaves t <= 8.
    const double inc = -(p.aT / p.aO) * aWo;
    if (debug) {
      ulm_printf(ctx, "      Coefficient increment: %s: %s -> %g\n", presolveConName(ctx, w).text,
                 presolveVarName(ctx, p.t).text, inc);
    }
    // Row and column storage describe the same matrix, so every increment has to reach both;
    // changing one alone would make later reductions work on two different problems.
    replace2ColsInRow(ctx, rows, w, p.o, p.t, inc, ztol);
    updateCoeffInRow(ctx, cols, p.t, w, inc, ztol);
    if (rhs != 0.0) shiftBounds(ctx, w, aWo * (rhs / p.aO));
    rec->conModified[w] = 1;
  }
  removeRow(cols, p.o);
  removeRow(rows, i);
  if (PSVStackAddOperation(rec->stack, PSV_OP_SIMPLE_SUBST, rec->nSimpleSubsts, r) == 0) ++rec->nSimpleSubsts;
  return true;
}

}  // namespace

PSVSimpleSubstitution* PSVSimpleSubstitutionConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  // A negative count is raised to 0 first, because the cast to an unsigned type would turn it into
  // a huge size.
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVSimpleSubstitution));
  return static_cast<PSVSimpleSubstitution*>(p);
}

void PSVSimpleSubstitutionDestruct(UMPresolve* presolve, PSVSimpleSubstitution** store) {
  if (store == nullptr || *store == nullptr) return;
  const int32_t used = presolve != nullptr ? presolve->nSimpleSubsts : 0;
  // Only the first nSimpleSubsts records have been filled and own memory, so that counter must
  // still be intact when the store is destroyed.
  for (int32_t k = used - 1; k >= 0; --k) {
    ulm_free_nnzint(&(*store)[k].jacPos);
    destructSparseVector(&(*store)[k].substCol);
  }
  ulm_free_any(store);
}

int conSimpleSubstitutionApplies(UM_context* ctx, UMPresolve* presolve, int32_t con) {
  Pair p;
  return eligible(ctx, presolve, con, &p) ? 1 : 0;
}

int presolveCountSimpleSubstitution(UM_context* ctx, UMPresolve* presolve) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "    ->Entering presolveCountSimpleSubstitution...\n");
  int count = 0;
  // Counts the rows that qualify at this moment. A substitution can create new ones: with x + y =
  // 1, the row x + 2y + z = 2 becomes y + z = 1.
  for (int32_t i = 0; i < ctx->m; ++i) count += conSimpleSubstitutionApplies(ctx, presolve, i);
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "    ->Leaving presolveCountSimpleSubstitution = %d\n", count);
  return count;
}

int32_t chooseDoubletonSubstitutedVar(UM_context* ctx, UMPresolve* presolve, int32_t first, int32_t second,
                                      int32_t con, const SparseStorage* cols, double aFirst, double aSecond) {
  int32_t idx[2] = {first, second};
  double val[2] = {aFirst, aSecond};
  const SparseVector list{2, idx, val};
  const int pos = chooseSubstitutedVar(ctx, presolve, con, &list, cols, 0, 0, nullptr);
  // Any answer but position 1 selects first, which makes first the default; substitute therefore
  // passes its provisional o there.
  return pos == 1 ? second : first;
}

// The variable to be eliminated is second here, with aSecond as pivot, whereas
// chooseDoubletonSubstitutedVar receives the provisional o as first. Mixing up the two orders
// would test the wrong pivot.
int checkDoubletonNumericalStabilityCondition(const UM_context* ctx, int32_t con, int32_t first, int32_t second,
                                              const SparseStorage* cols, double aFirst, double aSecond) {
  int32_t idx[2] = {first, second};
  double val[2] = {aFirst, aSecond};
  const SparseVector list{2, idx, val};
  return checkNumericalStabilityCondition(ctx, con, &list, second, aSecond, cols);
}

void computeLowerUpperImpliedBound(const UM_context* ctx, int32_t t, int32_t o, double aT, double aO, double rhs,
                                   double* lower, double* upper) {
  const double B = ctx->bndrange;
  const double lo = ctx->xLoBndsPresolve[o];
  const double up = ctx->xUpBndsPresolve[o];
  // When both coefficients have the same sign t falls as o rises, so o's upper bound gives the
  // lower bound of t; with opposite signs the roles swap.
  const double p = aO * aT;
  const bool integer = appIsIntegerVariable(ctx, t) != 0;
  const double tol = ctx->presolve_tol;
  // g follows from o's lower bound and h from its upper one. An infinite bound becomes plus or
  // minus DBL_MAX, on the side where it restricts nothing.
  const double g = lo > -B ? (rhs - aO * lo) / aT : (p > 0.0 ? DBL_MAX : -DBL_MAX);
  const double h = up < B ? (rhs - aO * up) / aT : (p > 0.0 ? -DBL_MAX : DBL_MAX);
  *lower = p > 0.0 ? h : g;
  *upper = p > 0.0 ? g : h;
  // An integer t takes the integers inside, rounded once the sign has told
  // which side each value bounds: rounding outward would drop part of o's
  // bounds, which leave with o and the row.
  if (integer && *lower > -B) *lower = std::ceil(*lower - tol);
  // The tolerance keeps round-off from costing an integer: with 1e-6, an upper value of 3.9999999
  // still gives 4, while 4.3 gives 4 as well.
  if (integer && *upper < B) *upper = std::floor(*upper + tol);
}

void presolveSimpleSubstitution(UM_context* ctx, UMPresolve* presolve) {
  if (!appHasLinearVariables(ctx)) return;
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "  ->Entering presolveSimpleSubstitution...\n");
  startTimer(ctx->timers, ULM_WT_PSV_SIMPLE_SUBST);
  bool retry = true;
  while (retry) {
    checkMissingBuffers(ctx, presolve);
    if (presolve->rowStorage->nrows == 0) break;
    retry = false;
    // Rows changed by a substitution are seen in their new form if the scan has yet to reach them;
    // a row already passed is looked at again only when another scan runs.
    for (int32_t i = 0; i < presolve->rowStorage->nrows; ++i) {
      Pair p;
      if (!eligible(ctx, presolve, i, &p)) continue;
      substitute(ctx, presolve, i, p, &retry);
    }
    // Only a granted request can change the outcome of another scan.
    retry = retry && (presolve->missingColBuffer != nullptr || presolve->missingRowBuffer != nullptr);
  }
  stopTimer(ctx->timers, ULM_WT_PSV_SIMPLE_SUBST);
}

int presolveSimpleSubstitutionUpdateApp(UM_context* ctx, const PSVSimpleSubstitution* r, int addBack) {
  // The kept variable is handed over as a list of length one. The rebuilt value is set first, so
  // the reset with remove 0 runs on the new point.
  const int changed =
      presolveLinSubstiUpdateApp(ctx, ctx->x, r->substVar, 1, &r->stayVar, &r->stayCoef, r->substCoef, r->rhs);
  if (addBack) presolveSimpleSubstitutionResetConObjValues(ctx, r, 0);
  return changed;
}

void presolveSimpleSubstitutionResetConObjValues(UM_context* ctx, const PSVSimpleSubstitution* r, int remove) {
  presolveResetLinSubstiConObjValues(ctx, r->substVar, r->nJacPos, r->jacPos, 1, &r->stayVar, r->substCoef,
                                     &r->stayCoef, &r->substCol, remove);
}

void presolveSimpleSubstitutionUpdatePre(UM_context* ctx, const PSVSimpleSubstitution* r, double* gradient,
                                         double* conValues) {
  presolveLinSubstiUpdatePre(ctx, r->substVar, 1, &r->stayVar, &r->stayCoef, &r->substCol, r->substCoef,
                             r->substObjCoef, r->rhs, gradient, conValues);
}

void presolveSimpleSubstitutionRebuild(const PSVSimpleSubstitution* r, double* x) {
  // Needs the final value of the kept variable. If that one was itself substituted by a later
  // record, the later record must be rebuilt first. For t + 2o = 6 and t = 2 this gives o = 2.
  x[r->substVar] = (r->rhs - r->stayCoef * x[r->stayVar]) / r->substCoef;
}

void postProcessSimpleSubstitution(UM_context* ctx, const PSVSimpleSubstitution* r, double* dualResidual,
                                   double* lambda) {
  if (r == nullptr) return;
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  ->PostProcess SimpleSubstitution: %s, substi=%s stay=%s\n", presolveConName(ctx, r->con).text,
               presolveVarName(ctx, r->substVar).text, presolveVarName(ctx, r->stayVar).text);
  }
  // The multiplier of the equality is derived from those of the rows in substCol, so these must be
  // settled already; records created after this one therefore have to be undone before it.
  postProcessSubstitutedVar(ctx, dualResidual, lambda, r->con, r->substVar, &r->substCol, r->substObjCoef,
                            r->substCoef);
}
