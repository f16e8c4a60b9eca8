// The presolved problem: the pre_* fields, the maps between the user's
// numbering and the presolved one, and how they are set up from the user's
// problem and rebuilt after the reductions.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "model/eval_callbacks.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "core/alloc.h"
#include "core/fatal.h"
#include "linalg/measures.h"
#include "core/print.h"
#include "eval/scaling.h"
#include "presolve/presolve.h"
#include "presolve/objective_sense.h"
#include "presolve/presolve_implied_comp.h"
#include "presolve/presolve_shared.h"
#include "ulmora.h"

namespace {

// Builds the reduced problem from the user's problem and the marks in xRemoved and cRemoved.
// presolveInitialize first makes the pre_ arrays a one-to-one copy with every index map set to the
// identity. After reductions, presolveSetStructure renumbers the kept rows, then the variables,
// then the Jacobian nonzeros and complementarity pairs, each step relying on the counts left by
// the one before. presolveHess and presolveLSQ read pre_n, xRemoved or xAppToPre, so they belong
// after that rebuild. A constraint with two finite bounds becomes two rows, linked through
// pre_rangedPartner.
template <class T>
void resize(UM_context* ctx, T** field, int64_t count) {
  ulm_malloc_typed(ctx, field, static_cast<uint64_t>(std::max<int64_t>(count, 1)));
}

// The old contents do not survive: all count elements hold value afterwards. With a count of 0 one
// element is still requested, but nothing is written to it.
template <class T>
void resizeFill(UM_context* ctx, T** field, int64_t count, T value) {
  resize(ctx, field, count);
  std::fill(*field, *field + count, value);
}

// A null source stands for an optional array that was not given and yields zeros, so a missing
// xTypes reads as type 0 for every variable.
template <class T>
void resizeCopy(UM_context* ctx, T** field, int64_t count, const T* from) {
  resize(ctx, field, count);
  if (from != nullptr) {
    std::copy(from, from + count, *field);
  } else {
    std::fill(*field, *field + count, T{});
  }
}

bool isIntegerType(int32_t t) { return t == 1 || t == 2; }

// Tells whether bounds deduced by presolve may replace the user's. Even with presolve off they
// apply when complementarity constraints occur together with linear constraints, or on a warm
// start of kind 2.
bool presolveBoundsApply(const UM_context* ctx) {
  return ctx->presolve != opt::presolve::No || (ctx->modelHdr.numCompCons > 0 && ctx->numLinearCons > 0) ||
         ctx->warmStart == 2;
}

// Adds to the running counters, so callers set all three to zero before they walk the variables. A
// type other than 1 or 2 counts as continuous.
void countType(UM_context* ctx, int32_t type) {
  if (type == 1) {
    ++ctx->pre_numIntVars;
  } else if (type == 2) {
    ++ctx->pre_numBinVars;
  } else {
    ++ctx->pre_numContVars;
  }
}

// Variable j of the user's problem becomes presolved variable i.
void keepVariable(UM_context* ctx, int32_t j, int32_t i, bool presolveBounds) {
  ctx->xAppToPre[j] = i;
  ctx->pre_x[i] = ctx->x[j];
  const int32_t type = ctx->xTypes != nullptr ? ctx->xTypes[j] : 0;
  ctx->pre_xTypes[i] = type;
  countType(ctx, type);
  double lo = ctx->xLoBnds[j];
  double up = ctx->xUpBnds[j];
  if (presolveBounds) {
    lo = ctx->xLoBndsPresolve[j];
    up = ctx->xUpBndsPresolve[j];
    // On this kind of warm start the two sets of bounds are intersected: presolve bounds [0, 5]
    // and user bounds [1, 10] give [1, 5].
    if (ctx->warmStart == 2) {
      lo = std::max(lo, ctx->xLoBnds[j]);
      up = std::min(up, ctx->xUpBnds[j]);
    }
  }
  // The test is on the original type, so a variable that xTypes now lists as continuous still
  // cannot leave the user's bounds.
  if (ctx->xTypesOrig != nullptr && isIntegerType(ctx->xTypesOrig[j])) {
    lo = std::max(lo, ctx->xLoBnds[j]);
    up = std::min(up, ctx->xUpBnds[j]);
  }
  // The solver's copy only: a paired variable is nonnegative.
  if (ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr && ctx->ccPartner[j] >= 0) lo = std::max(lo, 0.0);
  ctx->pre_xLoBnds[i] = lo;
  ctx->pre_xUpBnds[i] = up;
  ctx->pre_honorBnds[i] = ctx->honorBnds != nullptr ? ctx->honorBnds[j] : 0;
  if (ctx->pre_linearVarFlags != nullptr) ctx->pre_linearVarFlags[i] = appIsLinearVariable(ctx, j);
  if (ctx->pre_xScaleFactors != nullptr && ctx->xScaleFactors != nullptr) {
    ctx->pre_xScaleFactors[i] = ctx->xScaleFactors[j];
  }
  if (ctx->pre_xScaleCenters != nullptr && ctx->xScaleCenters != nullptr) {
    ctx->pre_xScaleCenters[i] = ctx->xScaleCenters[j];
  }
  // A user scaling so extreme that it would change which bounds are finite
  // is dropped here, before any point is mapped with it.
  {
    double* f = ctx->pre_xScaleFactors;
    double* c = ctx->pre_xScaleCenters;
    // A missing factor counts as 1 and a missing center as 0, which is no scaling at all. When the
    // test fails both are reset together, since they were judged as a pair.
    if ((f != nullptr || c != nullptr) &&
        !scalingKeepsBounds(lo, up, f != nullptr ? f[i] : 1.0, c != nullptr ? c[i] : 0.0, ctx->bndrange)) {
      if (f != nullptr) f[i] = 1.0;
      if (c != nullptr) c[i] = 0.0;
    }
  }
  // Multipliers of constraints come first and those of variables follow, so pre_m must already be
  // final here. With m = 3 and pre_m = 2, variable 4 kept as variable 1 moves from lambda[7] to
  // pre_lambda[3].
  ctx->pre_lambda[ctx->pre_m + i] = ctx->lambda[ctx->m + j];
}

// The variable to put back when presolve removed all of them: the first one
// whose value no operation rebuilds at evaluation time, so that the solver
// alone owns its value.
int32_t variableToPutBack(const UM_context* ctx) {
  for (int32_t j = 0; j < ctx->n; ++j) {
    const int32_t kind = ctx->xRemovedKind[j];
    if (kind != XREM_SINGLETON && kind != XREM_SIMPLE_SUBST && kind != XREM_SUBST) return j;
  }
  // No variable qualifies; presolveSetStructure turns this into a fatal error.
  return -1;
}

// The count includes k itself, which adds nothing for a kept entry, so k - before[k] is its
// presolved index. Marks 0,1,0,1,0 give counts 0,1,1,2,2, and the kept entries 0, 2 and 4 become
// 0, 1 and 2.
void fillPrefixCounts(const int32_t* removed, int32_t count, int32_t* before) {
  int32_t total = 0;
  for (int32_t k = 0; k < count; ++k) {
    total += removed[k] ? 1 : 0;
    before[k] = total;
  }
}

// Both row bounds finite: the constraint is held as two rows.
bool splits(const UM_context* ctx, double lo, double up) { return lo > -ctx->bndrange && up < ctx->bndrange; }

// The second rows of split constraints: a copy of every kept nonzero of
// their first rows, placed after all kept nonzeros.
void appendRangedCopies(UM_context* ctx) {
  // Without ranged constraints jacRangedCopy is not set up by initPreJacRangeIndexMapping, so it
  // must not be written.
  if (ctx->numRangedCons <= 0) return;
  nnzint next = ctx->pre_nnzJKept;
  for (nnzint p = 0; p < ctx->pre_nnzJKept; ++p) {
    // The loop covers kept nonzeros only, and these lie in first rows, so a partner found here is
    // a second row. With five kept nonzeros of which numbers 1 and 3 lie in split rows, the copies
    // land at 5 and 6.
    const int32_t partner = ctx->pre_rangedPartner[ctx->pre_jacIndexCons[p]];
    if (partner < 0) continue;
    ctx->pre_jac[next] = ctx->pre_jac[p];
    ctx->pre_jacIndexVars[next] = ctx->pre_jacIndexVars[p];
    ctx->pre_jacIndexCons[next] = partner;
    // The copy points to the same user nonzero as its source, while jacRangedCopy leads from the
    // source to the copy.
    ctx->pre_jacAppPos[next] = ctx->pre_jacAppPos[p];
    ctx->jacRangedCopy[p] = next;
    ++next;
  }
}

// A part that a callback block computes but that is declared quadratic (the
// older loader's objective or rows of type 2) has no terms in the store, so
// the store cannot tell which of its variables occur only linearly. With an
// exact Hessian pattern its variables are those of the pattern; without one
// every variable of the part counts as nonlinear.
void markQuadraticPartsOfBlocks(UM_context* ctx) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->numCallbacks == 0) return;
  const int32_t n = ctx->n;
  std::vector<char> quadRow(static_cast<size_t>(ctx->m), 0);
  bool quadObj = false;
  bool quadRows = false;
  // The pattern can be used only if both index arrays exist; the loop below also withdraws it as
  // soon as one block lacks a Hessian callback.
  bool pattern = ctx->eff.hessopt == opt::hessopt::Exact && ctx->hessIndexVars1 != nullptr &&
                 ctx->hessIndexVars2 != nullptr;
  for (int32_t b = 0; b < mod->numCallbacks; ++b) {
    const UMCB* cb = mod->callbacks[b];
    if (cb->evalObj != 0 && ctx->modelHdr.objType == 2) quadObj = true;
    for (int32_t k = 0; k < cb->nC; ++k) {
      const int32_t i = cb->indexCons[k];
      if (ctx->cTypes[i] != 2) continue;
      quadRow[static_cast<size_t>(i)] = 1;
      quadRows = true;
    }
    if (cb->hessSet == 0 || cb->hessCallback == nullptr) pattern = false;
  }
  if (!quadObj && !quadRows) return;
  if (pattern) {
    // Both variables of each pattern entry lose the flag, diagonal entries included. The pattern
    // serves objective and rows alike, so nothing else needs marking.
    for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
      ctx->linearVarFlags[ctx->hessIndexVars1[k]] = 0;
      ctx->linearVarFlags[ctx->hessIndexVars2[k]] = 0;
    }
    return;
  }
  // Without a pattern nothing tells which variables a quadratic objective uses, so all flags are
  // cleared. That covers the quadratic rows too, hence the return.
  if (quadObj) {
    std::fill(ctx->linearVarFlags, ctx->linearVarFlags + n, 0);
    return;
  }
  // Only rows are quadratic here, and the Jacobian structure names their variables, so the flags
  // of other variables stay.
  for (nnzint k = 0; k < ctx->app_nnzJ; ++k)
    if (quadRow[static_cast<size_t>(ctx->jacIndexCons[k])]) ctx->linearVarFlags[ctx->jacIndexVars[k]] = 0;
}

}  // namespace

// Starts the tight bounds from the user's, with a floor of zero for variables in a complementarity
// pair. The two functions below only narrow these arrays, so this one has to run first.
void add_var_apptightbounds(UM_context* ctx) {
  resizeCopy(ctx, &ctx->xLoBndsTight, ctx->n, ctx->xLoBnds);
  if (ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr)
    for (int32_t j = 0; j < ctx->n; ++j)
      if (ctx->ccPartner[j] >= 0) ctx->xLoBndsTight[j] = std::max(ctx->xLoBndsTight[j], 0.0);
  resizeCopy(ctx, &ctx->xUpBndsTight, ctx->n, ctx->xUpBnds);
}

// For each linear term a*x in a constraint of type 3, moves one bound of x to zero so that the
// term cannot be positive. Bounds [-4, 6] become [-4, 0] for a = 2 and [0, 6] for a = -2. A bound
// that is already tighter stays.
void set_var_apptightbounds_conicRHS(UM_context* ctx) {
  const UMMOD* mod = ctx->model;
  if (mod == nullptr || mod->lin == nullptr || ctx->cTypes == nullptr) return;
  const UMLIN* lin = mod->lin;
  for (int64_t k = 0; k < lin->conNnz; ++k) {
    const int32_t i = lin->conIndexCons[k];
    if (ctx->cTypes[i] != 3) continue;
    const int32_t j = lin->conIndexVars[k];
    const double a = lin->conCoefs[k];
    if (a < 0.0 && ctx->xLoBndsTight[j] < 0.0) ctx->xLoBndsTight[j] = 0.0;
    if (a > 0.0 && ctx->xUpBndsTight[j] > 0.0) ctx->xUpBndsTight[j] = 0.0;
  }
}

// Intersects in place, so repeated calls can only narrow the interval. Both pairs of arrays must
// have been filled for all n variables.
void updateTightFromPresolveBounds(UM_context* ctx) {
  for (int32_t j = 0; j < ctx->n; ++j) {
    ctx->xLoBndsTight[j] = std::max(ctx->xLoBndsTight[j], ctx->xLoBndsPresolve[j]);
    ctx->xUpBndsTight[j] = std::min(ctx->xUpBndsTight[j], ctx->xUpBndsPresolve[j]);
  }
}

// Sets up a presolved problem equal to the user's before any reduction. Rows from m upward are
// reserved for the second halves of split constraints and hold neutral values until
// presolveSetStructure fills them. nNewCons matters only on a warm start of kind 2.
void presolveInitialize(UM_context* ctx, int nNewCons) {
  const int32_t n = ctx->n;
  const int32_t m = ctx->m;
  const nnzint nnzJ = ctx->app_nnzJ;
  storeBestSolution(ctx, ctx->x, ctx->lambda, ctx->c, ctx->objGrad, ctx->jac, ctx->absFeasError, ctx->run.absOptError,
                    ctx->obj);

  ctx->pre_n = n;
  ctx->pclass.objFnType = ctx->modelHdr.objType;
  ctx->pre_objGoal = 0;
  resizeCopy(ctx, &ctx->pre_x, n, ctx->x);
  resizeCopy(ctx, &ctx->pre_xTypes, n, ctx->xTypes);
  ctx->pre_numContVars = ctx->pre_numIntVars = ctx->pre_numBinVars = 0;
  for (int32_t j = 0; j < n; ++j) countType(ctx, ctx->pre_xTypes[j]);
  resizeCopy(ctx, &ctx->pre_xLoBnds, n, ctx->xLoBnds);
  resizeCopy(ctx, &ctx->pre_xUpBnds, n, ctx->xUpBnds);
  resizeFill(ctx, &ctx->pre_objGrad, n, 0.0);

  resize(ctx, &ctx->isRangedSplit, m);
  int32_t ranged = 0;
  for (int32_t i = 0; i < m; ++i) {
    // Bound type 3 asks for a second row. Four constraints, two of them of this type, give preM =
    // 6. presolveSetStructure later withdraws the mark if a bound is no longer finite.
    ctx->isRangedSplit[i] = ctx->cBndTypes[i] == 3 ? 1 : 0;
    ranged += ctx->isRangedSplit[i];
  }
  const int32_t preM = m + ranged;
  ctx->pre_m = preM;
  resizeFill(ctx, &ctx->pre_c, preM, 0.0);
  resizeFill(ctx, &ctx->pre_cTypes, preM, 0);
  resizeFill(ctx, &ctx->pre_cLoBnds, preM, 0.0);
  resizeFill(ctx, &ctx->pre_cUpBnds, preM, 0.0);
  for (int32_t i = 0; i < m; ++i) {
    ctx->pre_c[i] = ctx->c != nullptr ? ctx->c[i] : 0.0;
    ctx->pre_cTypes[i] = ctx->cTypes[i];
    ctx->pre_cLoBnds[i] = ctx->cLoBnds[i];
    ctx->pre_cUpBnds[i] = ctx->cUpBnds[i];
  }
  resizeFill(ctx, &ctx->pre_rangedPartner, preM, -1);

  nnzint rangedNnz = 0;
  // Counts the nonzeros in rows to be split, so that the Jacobian arrays have space for their
  // copies behind the nnzJ originals.
  for (nnzint k = 0; k < nnzJ; ++k) rangedNnz += ctx->isRangedSplit[ctx->jacIndexCons[k]];
  ctx->pre_nnzJKept = nnzJ;
  ctx->pre_nnzJ = nnzJ + rangedNnz;
  resizeFill(ctx, &ctx->pre_jacIndexVars, ctx->pre_nnzJ, 0);
  resizeFill(ctx, &ctx->pre_jacIndexCons, ctx->pre_nnzJ, 0);
  resizeFill(ctx, &ctx->pre_jac, ctx->pre_nnzJ, 0.0);
  // A position of -1 means that no user nonzero supplies this entry.
  resizeFill<nnzint>(ctx, &ctx->pre_jacAppPos, ctx->pre_nnzJ, -1);
  if (nnzJ > 0) {
    std::copy(ctx->jacIndexVars, ctx->jacIndexVars + nnzJ, ctx->pre_jacIndexVars);
    std::copy(ctx->jacIndexCons, ctx->jacIndexCons + nnzJ, ctx->pre_jacIndexCons);
  }

  resizeFill(ctx, &ctx->pre_hessVector, n, 0.0);
  resizeFill(ctx, &ctx->pre_lambda, static_cast<int64_t>(preM) + n, 0.0);
  if (ctx->lambda != nullptr) {
    std::copy(ctx->lambda, ctx->lambda + m, ctx->pre_lambda);
    // The variable part starts at preM rather than m because the reserved rows sit between the two
    // parts.
    std::copy(ctx->lambda + m, ctx->lambda + m + n, ctx->pre_lambda + preM);
  }

  ctx->pre_numCompCons = ctx->modelHdr.numCompCons;
  if (ctx->modelHdr.numCompCons > 0) {
    resizeCopy(ctx, &ctx->pre_indexComps1, ctx->modelHdr.numCompCons, ctx->ccIndexVars1);
    resizeCopy(ctx, &ctx->pre_indexComps2, ctx->modelHdr.numCompCons, ctx->ccIndexVars2);
    resizeCopy(ctx, &ctx->pre_xCompPartner, n, ctx->ccPartner);
  }
  ctx->pre_nR = ctx->nR;

  // Old scalings are released before the current ones are taken over, as the options or the user's
  // arrays may call for none this time. Later code tests these pointers to decide whether there is
  // scaling to carry along.
  ulm_free_double(&ctx->pre_xScaleFactors);
  ulm_free_double(&ctx->pre_xScaleCenters);
  ulm_free_double(&ctx->pre_cUserScalings);
  ulm_free_double(&ctx->pre_ccUserScales);
  if (ctx->scale != opt::scale::No) {
    if (ctx->xScaleFactors != nullptr) resizeCopy(ctx, &ctx->pre_xScaleFactors, n, ctx->xScaleFactors);
    if (ctx->xScaleCenters != nullptr) resizeCopy(ctx, &ctx->pre_xScaleCenters, n, ctx->xScaleCenters);
    if (ctx->cScaleFactors != nullptr) {
      // The reserved rows start with factor 1 and receive the factor of their constraint when the
      // split is carried out.
      resizeFill(ctx, &ctx->pre_cUserScalings, preM, 1.0);
      std::copy(ctx->cScaleFactors, ctx->cScaleFactors + m, ctx->pre_cUserScalings);
    }
    if (ctx->ccScaleFactors != nullptr && ctx->modelHdr.numCompCons > 0) {
      resizeCopy(ctx, &ctx->pre_ccUserScales, ctx->modelHdr.numCompCons, ctx->ccScaleFactors);
    }
  }

  resizeCopy(ctx, &ctx->pre_linearVarFlags, n, ctx->linearVars);

  // Which variables occur only linearly: all of them for a constant, linear
  // or (outside the QP sub-problem) quadratic objective, less those of
  // quadratic terms and of constraints that are neither linear nor quadratic.
  resizeFill(ctx, &ctx->linearVarFlags, n, 0);
  const int32_t objType = ctx->modelHdr.objType;
  if (objType == -1 || objType == 1 || (objType == 2 && !ctx->isQpSubproblem)) {
    std::fill(ctx->linearVarFlags, ctx->linearVarFlags + n, 1);
    const UMQUAD* quad = ctx->model != nullptr ? ctx->model->quad : nullptr;
    if (quad != nullptr) {
      for (int64_t k = 0; k < quad->termNnz; ++k) {
        ctx->linearVarFlags[quad->termIndexVars1[k]] = 0;
        ctx->linearVarFlags[quad->termIndexVars2[k]] = 0;
      }
    }
    for (nnzint k = 0; k < nnzJ; ++k) {
      const int32_t t = ctx->cTypes[ctx->jacIndexCons[k]];
      // The test looks at the row type, not at the coefficient, so one nonlinear row is enough to
      // clear the flag of each variable in it.
      if (t != -1 && t != 1 && t != 2) ctx->linearVarFlags[ctx->jacIndexVars[k]] = 0;
    }
    markQuadraticPartsOfBlocks(ctx);
  }

  // Summarizes the rows each variable occurs in: -1 for none, otherwise the highest type, except
  // that type 0 outranks the rest and is final. Rows of types 1 and 2 give 2; rows of types 2, 0
  // and 3 give 0.
  resizeFill(ctx, &ctx->xConsFnType, n, -1);
  for (nnzint k = 0; k < nnzJ; ++k) {
    const int32_t j = ctx->jacIndexVars[k];
    if (ctx->xConsFnType[j] == 0) continue;
    const int32_t t = ctx->cTypes[ctx->jacIndexCons[k]];
    ctx->xConsFnType[j] = t == 0 ? 0 : std::max(ctx->xConsFnType[j], t);
  }

  resizeCopy(ctx, &ctx->pre_honorBnds, n, ctx->honorBnds);
  // The typed null yields zeros for all preM rows; a bare nullptr would not let the compiler
  // deduce T.
  resizeCopy(ctx, &ctx->pre_cHonorBnds, preM, static_cast<const int32_t*>(nullptr));
  if (ctx->modelHdr.cHonorBndsSet && ctx->cHonorBnds != nullptr) {
    std::copy(ctx->cHonorBnds, ctx->cHonorBnds + m, ctx->pre_cHonorBnds);
  }

  // This kind of warm start writes marks only for the constraints added at the end: with m = 10
  // and nNewCons = 3 these are rows 7, 8 and 9. The marks of variables are not touched. Any other
  // start clears every mark.
  if (ctx->warmStart == 2) {
    if (nNewCons >= 1) {
      resize(ctx, &ctx->cRemoved, m);
      resize(ctx, &ctx->cRemovedKind, m);
      for (int32_t i = std::max(0, m - nNewCons); i < m; ++i) ctx->cRemoved[i] = ctx->cRemovedKind[i] = 0;
    }
  } else {
    resizeFill(ctx, &ctx->xRemoved, n, 0);
    resizeFill(ctx, &ctx->xRemovedKind, n, 0);
    resizeFill(ctx, &ctx->cRemoved, m, 0);
    resizeFill(ctx, &ctx->cRemovedKind, m, 0);
    resizeFill(ctx, &ctx->compRemoved, ctx->modelHdr.numCompCons, 0);
  }

  // Until something is removed each index maps to itself, so the maps can be used even if
  // presolveSetStructure is not called.
  resize(ctx, &ctx->xAppToPre, n);
  for (int32_t j = 0; j < n; ++j) ctx->xAppToPre[j] = j;
  resize(ctx, &ctx->cAppToPre, m);
  for (int32_t i = 0; i < m; ++i) ctx->cAppToPre[i] = i;
  resize(ctx, &ctx->jacAppToPre, nnzJ);
  for (nnzint k = 0; k < nnzJ; ++k) ctx->jacAppToPre[k] = k;
  // These pointers alias the user's row-wise Jacobian and own nothing. They have to be set again
  // if those arrays are reallocated.
  ctx->appJacRowVals = ctx->jac;
  ctx->appJacRowVars = ctx->jacIndexVars;
  ctx->appJacRowStarts = ctx->jacRowStarts;
  ctx->appJacRowCounts = ctx->jacRowCounts;
}

// Removes constraints without a finite bound, recognized by bound type 0, and rebuilds the
// structure once at the end if there were any. The rebuild uses the user's row bounds.
void presolveFreeConstraints(UM_context* ctx) {
  int32_t removed = 0;
  for (int32_t i = 0; i < ctx->m; ++i) {
    // Rows that are already removed are passed over, so pre_m is not lowered twice for one
    // constraint.
    if (ctx->cBndTypes[i] != 0 || ctx->cRemoved[i]) continue;
    ctx->cRemoved[i] = 1;
    --ctx->pre_m;
    ++removed;
    if (ctx->presolve_debug > 1) {
      ulm_printf(ctx, "  -> Removing free constraint %s\n", presolveConName(ctx, i).text);
    }
  }
  if (ctx->presolve_debug > 0) ulm_printf(ctx, "Removed %d free constraints.", removed);
  if (removed > 0) presolveSetStructure(ctx, ctx->xRemovedBefore, ctx->cRemovedBefore, ctx->cLoBnds, ctx->cUpBnds);
}

// Numbers the kept variables in the user's order, copies their data through keepVariable and
// returns how many there are. pre_m must be final because keepVariable places multipliers behind
// the rows.
int presolveUpdateVarInfo(UM_context* ctx) {
  ctx->pre_numContVars = ctx->pre_numIntVars = ctx->pre_numBinVars = 0;
  ctx->numTightenedVarBnds = 0;
  const bool presolveBounds = presolveBoundsApply(ctx) && ctx->xLoBndsPresolve != nullptr;
  int32_t i = 0;
  for (int32_t j = 0; j < ctx->n; ++j) {
    // Counted before the removal test, so removed variables are included. A variable tightened at
    // both ends counts once.
    if (ctx->xLoBndsTight != nullptr &&
        (ctx->xLoBndsTight[j] > ctx->xLoBnds[j] || ctx->xUpBnds[j] > ctx->xUpBndsTight[j])) {
      ++ctx->numTightenedVarBnds;
    }
    if (ctx->xRemoved[j]) {
      ctx->xAppToPre[j] = -1;
      continue;
    }
    keepVariable(ctx, j, i, presolveBounds);
    ++i;
  }
  return i;
}

// Rebuilds the presolved problem from the current removal marks. cLo and cUp are indexed by the
// user's constraints; xRemovedBefore and cRemovedBefore are outputs of length n and m that the
// later steps use for renumbering.
void presolveSetStructure(UM_context* ctx, int32_t* xRemovedBefore, int32_t* cRemovedBefore, const double* cLo,
                          const double* cUp) {
  const int32_t m = ctx->m;
  const int32_t n = ctx->n;
  int32_t kept = 0;
  for (int32_t i = 0; i < m; ++i) kept += ctx->cRemoved[i] ? 0 : 1;
  // All first rows precede all second rows. With four constraints, number 1 removed and number 2
  // split, constraints 0, 2 and 3 become rows 0, 1 and 2, and the second half of constraint 2
  // becomes row 3.
  ctx->pre_firstSplitRow = kept;
  // This still runs over the old pre_m, so stale partners from the previous numbering are wiped
  // before pre_m changes.
  std::fill(ctx->pre_rangedPartner, ctx->pre_rangedPartner + ctx->pre_m, -1);
  int32_t row = 0;
  int32_t d = kept;
  for (int32_t j = 0; j < m; ++j) {
    if (ctx->cRemoved[j]) {
      ctx->cAppToPre[j] = -1;
      continue;
    }
    const int32_t i = row++;
    ctx->cAppToPre[j] = i;
    ctx->pre_cTypes[i] = ctx->cTypes[j];
    ctx->pre_cLoBnds[i] = cLo[j];
    ctx->pre_cUpBnds[i] = cUp[j];
    if (ctx->pre_cUserScalings != nullptr && ctx->cScaleFactors != nullptr) {
      ctx->pre_cUserScalings[i] = ctx->cScaleFactors[j];
    }
    ctx->pre_lambda[i] = ctx->lambda[j];
    if (!ctx->isRangedSplit[j]) continue;
    // The bounds passed in may no longer be finite on both sides. Dropping the mark keeps the row
    // single and also keeps initPreJacFromPresolvingJac from counting copies for it.
    if (!splits(ctx, cLo[j], cUp[j])) {
      ctx->isRangedSplit[j] = 0;
      continue;
    }
    // The first row keeps the lower bound and the second takes the upper one: 2 <= c <= 7 becomes
    // c >= 2 in row i and c <= 7 in row d.
    ctx->pre_cTypes[d] = ctx->cTypes[j];
    ctx->pre_cUpBnds[i] = DBL_MAX;
    ctx->pre_cLoBnds[d] = -DBL_MAX;
    ctx->pre_cUpBnds[d] = cUp[j];
    if (ctx->pre_cUserScalings != nullptr && ctx->cScaleFactors != nullptr) {
      ctx->pre_cUserScalings[d] = ctx->cScaleFactors[j];
    }
    ctx->pre_rangedPartner[i] = d;
    ctx->pre_rangedPartner[d] = i;
    // The first row carries the user's whole multiplier, so the second starts at zero and the
    // multiplier is not counted twice.
    ctx->pre_lambda[d] = 0.0;
    ++d;
  }
  // Has to precede presolveUpdateVarInfo, which uses pre_m as the offset of the variable
  // multipliers.
  ctx->pre_m = d;
  ctx->pre_n = presolveUpdateVarInfo(ctx);

  // The presolved problem must keep at least one variable if the user's has any. The chosen one
  // becomes variable 0, and the type counters restart because keepVariable counts it.
  if (ctx->pre_n == 0 && n > 0) {
    const int32_t j = variableToPutBack(ctx);
    if (j < 0) {
      ulm_printf(ctx, "ERROR: Presolve eliminated every variable through substitutions.\n");
      ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
    }
    ctx->xRemoved[j] = 0;
    ctx->pre_numContVars = ctx->pre_numIntVars = ctx->pre_numBinVars = 0;
    keepVariable(ctx, j, 0, ctx->xLoBndsPresolve != nullptr);
    ctx->pre_n = 1;
  }

  // Taken only now, since putting a variable back changes xRemoved and would make earlier counts
  // wrong.
  fillPrefixCounts(ctx->xRemoved, n, xRemovedBefore);
  fillPrefixCounts(ctx->cRemoved, m, cRemovedBefore);

  // If the presolve record holds row storage, the Jacobian comes from there, because its values
  // and pattern may differ from the user's. Otherwise the user's nonzeros are filtered directly.
  const UMPresolve* rec = presolveRecord(ctx);
  if (rec != nullptr && rec->rowStorage != nullptr) {
    initPreJacFromPresolvingJac(ctx, xRemovedBefore, cRemovedBefore);
  } else {
    initPreJacFromAppJac(ctx, xRemovedBefore, cRemovedBefore);
  }

  int32_t pairs = 0;
  for (int32_t k = 0; k < ctx->modelHdr.numCompCons; ++k) {
    const int32_t a = ctx->ccIndexVars1[k];
    const int32_t b = ctx->ccIndexVars2[k];
    // A pair is kept only if both variables are; losing one of them marks the whole pair as
    // removed.
    if (ctx->xRemoved[a] || ctx->xRemoved[b]) {
      ctx->compRemoved[k] = 1;
      continue;
    }
    ctx->pre_indexComps1[pairs] = a - xRemovedBefore[a];
    ctx->pre_indexComps2[pairs] = b - xRemovedBefore[b];
    ++pairs;
  }
  ctx->pre_numCompCons = pairs;
  if (pairs > 0) {
    resize(ctx, &ctx->pre_xCompPartner, ctx->pre_n);
    std::fill(ctx->pre_xCompPartner, ctx->pre_xCompPartner + ctx->pre_n, -1);
    for (int32_t k = 0; k < pairs; ++k) {
      // The partner map is symmetric: a pair (2, 5) sets entry 2 to 5 and entry 5 to 2. Unpaired
      // variables stay at -1.
      ctx->pre_xCompPartner[ctx->pre_indexComps1[k]] = ctx->pre_indexComps2[k];
      ctx->pre_xCompPartner[ctx->pre_indexComps2[k]] = ctx->pre_indexComps1[k];
    }
  }
  presolveAppendImpliedComps(ctx, presolveRecord(ctx), xRemovedBefore);
}

void initPreJacRangeIndexMapping(UM_context* ctx, nnzint count) {
  if (ctx->numRangedCons <= 0) return;
  resizeFill<nnzint>(ctx, &ctx->jacRangedCopy, count, -1);
}

// Filters the user's nonzeros in order and records both directions of the mapping. The write
// position p never passes k, so the kept entries need no more space than the user's nonzeros.
void initPreJacFromAppJac(UM_context* ctx, const int32_t* xRemovedBefore, const int32_t* cRemovedBefore) {
  const nnzint nnzJ = ctx->app_nnzJ;
  nnzint p = 0;
  for (nnzint k = 0; k < nnzJ; ++k) {
    const int32_t j = ctx->jacIndexVars[k];
    const int32_t i = ctx->jacIndexCons[k];
    if (ctx->xRemoved[j] || ctx->cRemoved[i]) {
      ctx->jacAppToPre[k] = -1;
      continue;
    }
    ctx->pre_jac[p] = ctx->jac[k];
    ctx->pre_jacIndexVars[p] = j - xRemovedBefore[j];
    ctx->pre_jacIndexCons[p] = i - cRemovedBefore[i];
    ctx->jacAppToPre[k] = p;
    ctx->pre_jacAppPos[p] = k;
    ++p;
  }
  ctx->pre_nnzJKept = p;
  nnzint copies = 0;
  // Each kept nonzero in a split row needs one copy. The total and jacRangedCopy must be ready
  // before appendRangedCopies writes behind the kept part.
  for (nnzint q = 0; q < p; ++q) copies += ctx->pre_rangedPartner[ctx->pre_jacIndexCons[q]] >= 0 ? 1 : 0;
  ctx->pre_nnzJ = p + copies;
  initPreJacRangeIndexMapping(ctx, ctx->pre_nnzJ);
  appendRangedCopies(ctx);
}

// Counts stored entries whose row and column are both kept, skipping slots with a negative column.
// Copies for split constraints are not included.
nnzint countNbJacobianNNZ(const UM_context* ctx, const SparseStorage* storage) {
  nnzint count = 0;
  for (int32_t i = 0; i < storage->nrows; ++i) {
    if (ctx->cRemoved[i]) continue;
    for (int64_t p = storage->rows[i].begin; p < storage->rows[i].end; ++p) {
      const int32_t j = storage->columns[p];
      if (j >= 0 && !ctx->xRemoved[j]) ++count;
    }
  }
  return count;
}

// Builds the Jacobian from the presolve record in two passes: the first counts entries to size the
// arrays, the second writes them. Both must skip the same entries, or the writes would not match
// the size.
void initPreJacFromPresolvingJac(UM_context* ctx, const int32_t* xRemovedBefore, const int32_t* cRemovedBefore) {
  const SparseStorage* rows = presolveRecord(ctx)->rowStorage;
  const int32_t m = ctx->m;
  nnzint kept = 0;
  nnzint copies = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (ctx->cRemoved[i]) continue;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t j = rows->columns[p];
      if (j < 0 || ctx->xRemoved[j]) continue;
      ++kept;
      if (ctx->isRangedSplit[i]) ++copies;
    }
  }
  const nnzint total = kept + copies;
  if (total != ctx->pre_nnzJ) {
    resize(ctx, &ctx->pre_jac, total);
    resize(ctx, &ctx->pre_jacIndexVars, total);
    resize(ctx, &ctx->pre_jacIndexCons, total);
    resize(ctx, &ctx->pre_jacAppPos, total);
  }
  std::fill(ctx->pre_jacAppPos, ctx->pre_jacAppPos + total, -1);
  ctx->pre_nnzJ = total;
  ctx->pre_nnzJKept = kept;
  initPreJacRangeIndexMapping(ctx, total);

  // Stored rows and user rows are both in increasing variable order: walk
  // them side by side. A user nonzero maps to its stored entry only while
  // presolve left the value as the user's.
  nnzint p = 0;
  for (int32_t i = 0; i < m; ++i) {
    // Relies on the user's Jacobian being grouped by row, with jacRowStarts holding m + 1 offsets.
    const nnzint uFirst = ctx->jacRowStarts[i];
    const nnzint uLast = ctx->jacRowStarts[i + 1];
    for (nnzint k = uFirst; k < uLast; ++k) ctx->jacAppToPre[k] = -1;
    if (ctx->cRemoved[i]) continue;
    nnzint u = uFirst;
    for (int64_t s = rows->rows[i].begin; s < rows->rows[i].end; ++s) {
      const int32_t j = rows->columns[s];
      if (j < 0 || ctx->xRemoved[j]) continue;
      ctx->pre_jac[p] = rows->values[s];
      ctx->pre_jacIndexVars[p] = j - xRemovedBefore[j];
      ctx->pre_jacIndexCons[p] = i - cRemovedBefore[i];
      while (u < uLast && ctx->jacIndexVars[u] < j) ++u;
      // The values are compared exactly. If the user's entry is 2.0 and the stored one 2.5,
      // neither map links them and both stay at -1; an entry that presolve added is left unlinked
      // in the same way.
      if (u < uLast && ctx->jacIndexVars[u] == j && ctx->jac[u] == rows->values[s]) {
        ctx->jacAppToPre[u] = p;
        ctx->pre_jacAppPos[p] = u;
      }
      ++p;
    }
  }
  appendRangedCopies(ctx);
}

// Sets up the Hessian pattern by rows in presolved numbering. Options that match neither branch
// leave an empty Hessian with all row starts zero.
void presolveHess(UM_context* ctx) {
  const int32_t preN = ctx->pre_n;
  const int hessopt = ctx->eff.hessopt;
  ctx->pre_nnzH = 0;
  resizeFill<nnzint>(ctx, &ctx->pre_hessRowStarts, static_cast<int64_t>(preN) + 1, 0);
  if ((hessopt == opt::hessopt::Exact || hessopt == opt::hessopt::GaussNewton) && ctx->hessIndexVars1 != nullptr) {
    const int32_t* v1 = ctx->hessIndexVars1;
    const int32_t* v2 = ctx->hessIndexVars2;
    nnzint* starts = ctx->pre_hessRowStarts;
    for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
      if (ctx->xRemoved[v1[k]] || ctx->xRemoved[v2[k]]) continue;
      // Counting one place ahead lets the running sum turn counts into starts: rows with 2, 0 and
      // 1 entries give 0, 2, 2, 3.
      ++starts[ctx->xAppToPre[v1[k]] + 1];
    }
    for (int32_t r = 0; r < preN; ++r) starts[r + 1] += starts[r];
    ctx->pre_nnzH = starts[preN];
    resize(ctx, &ctx->pre_hessIndexVars1, ctx->pre_nnzH);
    resize(ctx, &ctx->pre_hessIndexVars2, ctx->pre_nnzH);
    resize(ctx, &ctx->pre_hessCols64, ctx->pre_nnzH);
    // A separate cursor for each row leaves the row starts intact while entries are placed. Within
    // a row they keep the user's order.
    std::vector<nnzint> fill(starts, starts + preN);
    for (nnzint k = 0; k < ctx->app_nnzH; ++k) {
      if (ctx->xRemoved[v1[k]] || ctx->xRemoved[v2[k]]) continue;
      const int32_t r = ctx->xAppToPre[v1[k]];
      const nnzint at = fill[r]++;
      ctx->pre_hessIndexVars1[at] = r;
      ctx->pre_hessIndexVars2[at] = ctx->xAppToPre[v2[k]];
      ctx->pre_hessCols64[at] = ctx->xAppToPre[v2[k]];
    }
  } else if (hessopt == opt::hessopt::Bfgs || hessopt == opt::hessopt::Sr1) {
    // These options hold a dense upper triangle with its diagonal: four variables give 4 * 3 / 2 +
    // 4 = 10 entries. The cast comes first so that the product is formed in nnzint.
    ctx->pre_nnzH = static_cast<nnzint>(preN) * (preN - 1) / 2 + preN;
    resize(ctx, &ctx->pre_hessIndexVars1, ctx->pre_nnzH);
    resize(ctx, &ctx->pre_hessIndexVars2, ctx->pre_nnzH);
    resize(ctx, &ctx->pre_hessCols64, ctx->pre_nnzH);
    nnzint at = 0;
    for (int32_t r = 0; r < preN; ++r) {
      ctx->pre_hessRowStarts[r] = at;
      for (int32_t c = r; c < preN; ++c, ++at) {
        ctx->pre_hessIndexVars1[at] = r;
        ctx->pre_hessIndexVars2[at] = c;
        ctx->pre_hessCols64[at] = c;
      }
    }
    ctx->pre_hessRowStarts[preN] = at;
  }
  resizeFill(ctx, &ctx->pre_hess, ctx->pre_nnzH, 0.0);
}

// Prepares the residual Jacobian by rows without the columns of removed variables. Residuals are
// never dropped, so pre_nR equals nR. Unless the Hessian is formed by products, only the counts
// are passed on.
void presolveLSQ(UM_context* ctx) {
  if (!ctx->isLeastSquares) return;
  ctx->pre_nR = ctx->nR;
  if (!ctx->lsqHessByProducts) {
    ctx->pre_rsd_nnzJ = ctx->rsd_nnzJ;
    return;
  }
  const int32_t nR = ctx->nR;
  resizeFill<nnzint>(ctx, &ctx->pre_rsdJacCsrRowStart, static_cast<int64_t>(nR) + 1, 0);
  nnzint* starts = ctx->pre_rsdJacCsrRowStart;
  for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) {
    if (!ctx->xRemoved[ctx->rsdJacIndexVars[k]]) ++starts[ctx->rsdJacIndexRsds[k] + 1];
  }
  for (int32_t r = 0; r < nR; ++r) starts[r + 1] += starts[r];
  ctx->pre_rsd_nnzJ = starts[nR];
  resizeFill(ctx, &ctx->pre_rsdJacCsrVals, ctx->pre_rsd_nnzJ, 0.0);
  resize(ctx, &ctx->pre_rsdJacCsrCols64, ctx->pre_rsd_nnzJ);
  std::vector<nnzint> fill(starts, starts + nR);
  for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) {
    const nnzint j = ctx->rsdJacIndexVars[k];
    if (ctx->xRemoved[j]) continue;
    const nnzint at = fill[ctx->rsdJacIndexRsds[k]]++;
    ctx->pre_rsdJacCsrCols64[at] = ctx->xAppToPre[j];
    // Values are zero if the user's residual Jacobian is not there yet; the pattern is complete
    // either way.
    ctx->pre_rsdJacCsrVals[at] = ctx->rsdJac != nullptr ? ctx->rsdJac[k] : 0.0;
  }
}

// Looks for a kept, linear variable whose objective term improves without limit in a direction
// that presolve found no bound for. Returns 0 if there is none; otherwise it reports and records
// the first one and returns its code. Minimizing 3*x with no lower bound on x is such a case.
int checkUnbounded(UM_context* ctx, UMPresolve* rec) {
  if (ctx->presolve_debug > 1) ulm_printf(ctx, "Entering checkUnbounded...\n");
  const double inf = ctx->bndrange;
  const bool maximise = ctx->modelHdr.objGoal == 1;
  for (int32_t j = 0; j < ctx->n; ++j) {
    if (ctx->xRemoved[j] || !appIsLinearVariable(ctx, j)) continue;
    // Variables in a complementarity pair are passed over, as they are held nonnegative and tied
    // to their partner.
    if (ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr && ctx->ccPartner[j] >= 0) continue;
    const double c = rec->objCoefs[j];
    const bool downward = maximise ? c < 0.0 : c > 0.0;  // the objective improves as x_j falls
    const bool upward = maximise ? c > 0.0 : c < 0.0;
    const bool unbounded =
        (downward && ctx->xLoBndsPresolve[j] <= -inf) || (upward && ctx->xUpBndsPresolve[j] >= inf);
    if (!unbounded) continue;
    ulm_printf(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
    if (const char* name = presolveFullVarName(ctx, j)) {
      ulm_printf(ctx, "       Variable %s", name);
    } else {
      ulm_printf(ctx, "       Variable x[%d]", j);
    }
    ulm_printf(ctx, " appearing linearly in the objective is unbounded.\n");
    int code = UM_RC_UNBOUNDED;
    // With complementarity constraints present a feasible point may not exist, so the weaker code
    // is returned.
    if (ctx->modelHdr.numCompCons > 0) {
      ulm_printf(ctx, "       Problem is unbounded if feasible.\n");
      code = UM_RC_UNBOUNDED_OR_INFEAS;
    }
    presolveRecordDeduction(rec, 1, j, code, 0.0);
    return code;
  }
  return 0;
}
