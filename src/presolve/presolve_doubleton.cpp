// Doubleton equalities.
#include "presolve/presolve_doubleton.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/option_values.h"
#include "core/print.h"
#include "presolve/presolve_shared.h"
#include "presolve/presolve_sing_var.h"
#include "ulmora.h"

namespace {

// Either array is enough to make j linear, and either may be null. With both null no variable
// qualifies, so the pass finds no u and changes nothing.
bool isLinearVar(const UM_context* ctx, int32_t j) {
  return (ctx->linearVars != nullptr && ctx->linearVars[j] == 1) ||
         (ctx->linearVarFlags != nullptr && ctx->linearVarFlags[j] != 0);
}

// Types 1 and 2 both restrict a variable to integers, and the callers then round its bounds
// inward. Without a type array all variables count as continuous.
bool isIntegerVar(const UM_context* ctx, int32_t j) {
  return ctx->xTypesOrig != nullptr && (ctx->xTypesOrig[j] == 1 || ctx->xTypesOrig[j] == 2);
}

// Records the crossing as a deduction on w with violation lo - up, for example 3 for bounds 5 and
// 2. The returned code passes through eliminate and presolveDoubletonCons, which both stop at once
// on it.
int reportCrossing(UM_context* ctx, UMPresolve* presolve, int32_t w, double lo, double up) {
  ulm_printf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
  if (const char* name = presolveFullVarName(ctx, w)) {
    ulm_printf(ctx, "       Variable: %s\n", name);
  } else {
    ulm_printf(ctx, "       Variable: x[%d]\n", w);
  }
  ulm_printf(ctx, "       deduced upper bound = %24.14e is less than\n", up);
  ulm_printf(ctx, "       deduced lower bound = %24.14e\n", lo);
  presolveRecordDeduction(presolve, 1, w, UM_RC_INFEAS_VAR_BOUNDS, lo - up);
  return UM_RC_INFEAS_VAR_BOUNDS;
}

// Moves the bounds of u onto w through the equation and substitutes u out
// with the row. 0 or -205.
int eliminate(UM_context* ctx, UMPresolve* presolve, int32_t i, int32_t u, int32_t w, double au, double aw,
              const double* constants, const double* objCoef, const double* jacCoef) {
  const double tol = ctx->presolve_tol;
  const double B = ctx->bndrange;
  const SparseStorage* rows = presolve->rowStorage;
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "  Constraint %s (%d) is doubleton equality row containing singleton var %s (%d)\n",
               presolveConName(ctx, i).text, i, presolveVarName(ctx, u).text, u);
  }
  // The caller counted exactly two live nonzeros, so the other entries belong to removed variables
  // or are zero. Their presolve lower bound stands for their value.
  double rest = 0.0;
  for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
    const int32_t j = rows->columns[p];
    if (j < 0 || j == u || j == w) continue;
    rest += rows->values[p] * ctx->xLoBndsPresolve[j];
  }
  // The row now reads au*u + aw*w = R, hence w = (R - au*u) / aw, and each end of u's range gives
  // one value of w.
  const double R = ctx->cLoBndsPresolve[i] - (constants != nullptr ? constants[i] : 0.0) - rest;
  const double loU = ctx->xLoBndsPresolve[u];
  const double upU = ctx->xUpBndsPresolve[u];
  const bool sameSign = au * aw > 0.0;
  const bool integerW = isIntegerVar(ctx, w);
  double vLo;
  double vUp;
  // vLo is w at u's lower bound, vUp at its upper bound. With equal signs w falls as u rises, so a
  // missing lower bound of u leaves w without an upper limit, which is why the infinity depends on
  // the sign.
  if (loU > -B) {
    vLo = (R - au * loU) / aw;
  } else {
    vLo = sameSign ? DBL_MAX : -DBL_MAX;
  }
  if (upU < B) {
    vUp = (R - au * upU) / aw;
  } else {
    vUp = sameSign ? -DBL_MAX : DBL_MAX;
  }
  const PresolveName wName = presolveVarName(ctx, w);
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "    OLD bounds on %s: Lo=%e Up=%e\n", wName.text, ctx->xLoBndsPresolve[w],
               ctx->xUpBndsPresolve[w]);
  }
  // For 2u + w = 10 with u in [1, 3], vLo is 8 and vUp is 4, so the ends swap and w gets [4, 8].
  // For -2u + w = 10 they are 12 and 16, already in order.
  double lowCandidate = sameSign ? vUp : vLo;
  double upCandidate = sameSign ? vLo : vUp;
  // An integer w takes the integers inside, rounded once the sign has told
  // which side each value bounds: rounding outward would drop part of u's
  // bounds, which leave with u and the row.
  if (integerW && lowCandidate > -B) lowCandidate = std::ceil(lowCandidate - tol);
  if (integerW && upCandidate < B) upCandidate = std::floor(upCandidate + tol);
  // The bits are set on a strict improvement, so a tie still counts as w's own bound.
  // postProcessDoubletonEquality moves a multiplier to u when the bit of the binding bound is set.
  int32_t bndInfo = 0;
  if (lowCandidate > ctx->xLoBndsPresolve[w]) {
    ctx->xLoBndsPresolve[w] = lowCandidate;
    bndInfo |= 1;
  }
  if (upCandidate < ctx->xUpBndsPresolve[w]) {
    ctx->xUpBndsPresolve[w] = upCandidate;
    bndInfo |= 2;
  }
  if (ctx->presolve_debug >= 2) {
    ulm_printf(ctx, "    NEW bounds on %s: Lo=%e Up=%e (bndInfo=%d)\n", wName.text, ctx->xLoBndsPresolve[w],
               ctx->xUpBndsPresolve[w], bndInfo);
  }
  // These are references into the presolve arrays, so the assignments below change w's stored
  // bounds.
  double& loW = ctx->xLoBndsPresolve[w];
  double& upW = ctx->xUpBndsPresolve[w];
  if (loW - tol > upW) return reportCrossing(ctx, presolve, w, loW, upW);
  // A crossing within tol is taken as a fixed w: both bounds collapse to one value, kept inside
  // the user's range.
  if (loW > upW) {
    const double v = std::min(std::max(upW, ctx->xLoBnds[w]), ctx->xUpBnds[w]);
    loW = v;
    upW = v;
  }
  // The tightest known bounds follow the transferred ones.
  ctx->xLoBndsTight[w] = std::max(ctx->xLoBndsTight[w], loW);
  ctx->xUpBndsTight[w] = std::min(ctx->xUpBndsTight[w], upW);
  if (equalFloats(loW, upW, presolveEqualityTol(ctx)) && ctx->pre_n > 1) {
    if (ctx->presolve_debug >= 2) ulm_printf(ctx, "Non-singleton variable in doubleton equality fixed!\n");
    presolveRemoveVariable(ctx, w, XREM_DOUBLETON_FIXED);
  }

  // loU and upU were read earlier and now live on as bounds of w; u itself takes whatever value
  // the equation gives it.
  ctx->xLoBndsPresolve[u] = -DBL_MAX;
  ctx->xUpBndsPresolve[u] = DBL_MAX;
  // The record is filled after rounding and collapsing, because postsolve compares w's final value
  // with loOther and upOther.
  PSVDoubleton* d = &presolve->doubletons[presolve->nDoubletons];
  d->conIndex = i;
  d->singVar = u;
  d->otherVar = w;
  d->bndInfo = bndInfo;
  d->loOther = loW;
  d->upOther = upW;
  d->otherCoef = aw;
  presolveRemoveVariable(ctx, u, XREM_SINGLETON);
  presolveRemoveConstraint(ctx, i, CREM_DEFINING);
  PSVSingVar* r = &presolve->singVars[presolve->nSingVars];
  r->conIndex = i;
  r->varIndex = u;
  r->objCoef = objCoef[u];
  r->jacCoef = jacCoef[u];
  r->rhs = ctx->cBndTypes[i] == 2 ? ctx->cUpBndsPresolve[i] : ctx->cLoBndsPresolve[i];
  r->doubletonIndex = presolve->nDoubletons;
  r->numJacPos = 0;
  r->jacPos = nullptr;
  // Replacing u by (R - aw*w) / au shifts its cost onto the rest of the row. With cost 6 on u in
  // 2u + 4w = R, w's cost drops by 4*6/2 = 12.
  if (objCoef[u] != 0.0) {
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t x = rows->columns[p];
      if (x >= 0 && x != u) presolve->objCoefs[x] -= rows->values[p] * objCoef[u] / jacCoef[u];
    }
  }
  // An elimination is stacked as PSV_OP_SING_VAR and reaches its PSVDoubleton through
  // doubletonIndex. That index was taken before the increment, so both counters advance together.
  if (PSVStackAddOperation(presolve->stack, PSV_OP_SING_VAR, presolve->nSingVars, r) == 0) {
    ++presolve->nSingVars;
    ++presolve->nDoubletons;
  }
  return 0;
}

// A linear equality au u + w + constant = cLo whose u is a complementarity
// singleton: the row is marked for the complementarity slack handling, and
// u is fixed when the user bounds of w pin it. 0 or -205.
int markComplementaritySingleton(UM_context* ctx, UMPresolve* presolve, int32_t i, int32_t u, int32_t w, double au,
                                 double aw, const double* constants, const double* objCoef) {
  const double tol = ctx->presolve_tol;
  const double constant = constants != nullptr ? constants[i] : 0.0;
  const double cLo = ctx->cLoBndsPresolve[i];
  if (ctx->presolve_debug >= 2) {
    const PresolveName uName = presolveVarName(ctx, u);
    const PresolveName wName = presolveVarName(ctx, w);
    ulm_printf(ctx, "      Found a singleton comp variable %s in doubleton equality %s: ", uName.text,
               presolveConName(ctx, i).text);
    ulm_printf(ctx, "%g*%s + %g*%s + %g = %g\n", au, uName.text, aw, wName.text, constant, cLo);
    ulm_printf(ctx, "        (%s in [%g, %g], objcoeff=%g) \t (%s in [%g, %g])\n", uName.text, ctx->xLoBnds[u],
               ctx->xUpBnds[u], objCoef[u], wName.text, ctx->xLoBnds[w], ctx->xUpBnds[w]);
  }
  double lo = ctx->xLoBnds[u];
  double up = ctx->xUpBnds[u];
  const double R = cLo - constant;
  const double loW = ctx->xLoBnds[w];
  const double upW = ctx->xUpBnds[w];
  // Since u = (R - aw*w) / au, the sign of aw / au tells which bound of w limits which side of u.
  // With 2u + w = 10 and w in [4, 8], the upper bound gives u >= 1 and the lower one u <= 3.
  if (aw / au >= 0.0) {
    if (upW < DBL_MAX) lo = std::max(lo, (R - aw * upW) / au);
    if (loW > -DBL_MAX) up = std::min(up, (R - aw * loW) / au);
  } else {
    if (loW > -DBL_MAX) lo = std::max(lo, (R - aw * loW) / au);
    if (upW < DBL_MAX) up = std::min(up, (R - aw * upW) / au);
  }
  // Inward rounding can itself pin u: a range of [1.2, 2.7] becomes [2, 2] and passes the equality
  // test below.
  if (isIntegerVar(ctx, u)) {
    up = std::floor(up + tol);
    lo = std::ceil(lo - tol);
  }
  if (equalFloats(lo, up, presolveEqualityTol(ctx))) {
    const double v = std::max(lo, up);
    const bool belowLower = ctx->xLoBnds[u] - tol > v;
    if (belowLower || lo > ctx->xUpBnds[u] + tol) {
      ulm_printf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
      if (const char* name = presolveFullVarName(ctx, u)) {
        ulm_printf(ctx, "       Variable: %s\n", name);
      } else {
        ulm_printf(ctx, "       Variable: x[%d]\n", u);
      }
      double violation;
      if (belowLower) {
        ulm_printf(ctx, "       deduced upper bound = %24.14e is less than\n", v);
        ulm_printf(ctx, "       lower bound = %24.14e\n", ctx->xLoBnds[u]);
        violation = ctx->xLoBnds[u] - v;
      } else {
        ulm_printf(ctx, "       deduced lower bound = %24.14e is greater than\n", lo);
        ulm_printf(ctx, "       upper bound = %24.14e\n", ctx->xUpBnds[u]);
        violation = lo - ctx->xUpBnds[u];
      }
      presolveRecordDeduction(presolve, 1, u, UM_RC_INFEAS_VAR_BOUNDS, violation);
      return UM_RC_INFEAS_VAR_BOUNDS;
    }
    presolveRemoveVariable(ctx, u, XREM_DOUBLETON_FIXED);
    ctx->xLoBndsPresolve[u] = lo;
    ctx->xUpBndsPresolve[u] = v;
    // One variable of a complementarity pair must be zero, so a u fixed clearly above zero forces
    // its partner to [0, 0]. A value up to the threshold, which is at least 1e-6, may itself count
    // as zero and leaves the partner alone.
    const double threshold = std::max(1e-6, std::min(ctx->feastol * ctx->run.feasErrorScale, ctx->feastolabs));
    const int32_t partner = ctx->ccPartner[u];
    if (lo > threshold && partner >= 0) {
      ctx->xLoBndsPresolve[partner] = 0.0;
      ctx->xUpBndsPresolve[partner] = 0.0;
    }
  }
  // The row stays in the problem; the marks tell the slack handling.
  ctx->xRemovedKind[u] = XREM_COMP_SINGLETON;
  ctx->cRemovedKind[i] = CREM_COMP_SINGLETON;
  // This shares the store of the eliminated singletons, but doubletonIndex -1 and PSV_OP_DOUBLETON
  // set it apart: no bounds moved and nDoubletons does not change.
  PSVSingVar* r = &presolve->singVars[presolve->nSingVars];
  r->conIndex = i;
  r->varIndex = u;
  r->objCoef = presolve->objCoefs[u];
  r->jacCoef = au;
  r->rhs = cLo;
  r->doubletonIndex = -1;
  r->numJacPos = 0;
  r->jacPos = nullptr;
  if (PSVStackAddOperation(presolve->stack, PSV_OP_DOUBLETON, presolve->nSingVars, r) == 0) ++presolve->nSingVars;
  return 0;
}

}  // namespace

// A negative count becomes zero before the cast, which would otherwise turn it into a huge
// unsigned size.
PSVDoubleton* PSVDoubletonConstruct(UM_context* ctx, int32_t count) {
  void* p = nullptr;
  ulm_malloc_sized(ctx, &p, static_cast<uint64_t>(std::max(count, 0)), sizeof(PSVDoubleton));
  return static_cast<PSVDoubleton*>(p);
}

void PSVDoubletonDestruct(PSVDoubleton** store) { ulm_free_any(store); }

// Rows are reduced one after another and each change takes effect at once, so later rows work with
// the bounds left by earlier ones. The first walk over a row counts live entries and picks u, the
// second reads the coefficients, and the row then goes to eliminate or
// markComplementaritySingleton.
int presolveDoubletonCons(UM_context* ctx, UMPresolve* presolve, int passNumber, const int32_t* coneMarks,
                          const double* constants, const int32_t* conOf, const double* objCoef, const double* jacCoef,
                          const int32_t* /*colCount*/) {
  if (ctx->presolve_debug >= 2) ulm_printf(ctx, "    ->Entering presolveDoubletonCons...\n");
  if (presolve->doubletons == nullptr || presolve->singVars == nullptr || ctx->numLinearCons == 0) return 0;
  const double B = ctx->bndrange;
  const SparseStorage* rows = presolve->rowStorage;
  const bool pairs = ctx->modelHdr.numCompCons > 0 && ctx->ccPartner != nullptr;
  const int32_t before = presolve->nDoubletons;
  int examined = 0;
  for (int32_t i = 0; i < ctx->m; ++i) {
    if (ctx->cTypes[i] != 1 || ctx->cBndTypes[i] != 4 || ctx->cRemoved[i]) continue;
    // The row type alone does not settle it, because eliminate takes the presolve lower bound as
    // the right-hand side and that holds only while both presolve bounds agree.
    if (!equalFloats(ctx->cLoBndsPresolve[i], ctx->cUpBndsPresolve[i], PSV_EXACT_TOL)) continue;
    ++examined;
    int count = 0;
    bool cone = false;
    int32_t u = -1;
    bool compSingleton = false;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t j = rows->columns[p];
      if (j < 0 || ctx->xRemoved[j] || rows->values[p] == 0.0) continue;  // NaN counts as nonzero
      ++count;
      if (coneMarks != nullptr && coneMarks[j]) cone = true;
      // With two candidates the first in storage order becomes u and the other serves as w, so u's
      // partner alone decides whether the row takes the complementarity route.
      if (u < 0 && isLinearVar(ctx, j) && conOf[j] >= 0) {
        u = j;
        compSingleton = pairs && ctx->ccPartner[j] >= 0;
      }
    }
    if (count < 2) {
      if (ctx->presolve_debug >= 2) {
        ulm_printf(ctx, "TBD: CONSTRAINT %s IS SINGLETON OR EMPTY EQUALITY ROW!\n", presolveConName(ctx, i).text);
      }
      continue;
    }
    // A cone variable rules the row out even in the role of w, since eliminate may remove w too.
    if (count > 2 || u < 0 || cone) continue;
    // A complementarity singleton is only marked, in the first pass.
    if (compSingleton && passNumber > 1) continue;
    // Marking is still allowed with presolve switched off, because presolveAnalyze runs the passes
    // for complementarity models anyway; elimination is not.
    if (!compSingleton) {
      if (ctx->presolve == opt::presolve::No) continue;
      if (!(ctx->xLoBndsPresolve[u] > -B) && !(ctx->xUpBndsPresolve[u] < B)) continue;
      // u is rebuilt from the user's row and its value; after a substitution
      // changed the row, that is no longer the row presolve sees.
      if (presolve->conModified != nullptr && presolve->conModified[i]) continue;
    }
    double au = 1.0;
    double aw = 1.0;
    int32_t w = -1;
    for (int64_t p = rows->rows[i].begin; p < rows->rows[i].end; ++p) {
      const int32_t j = rows->columns[p];
      if (j < 0 || ctx->xRemoved[j] || rows->values[p] == 0.0) continue;
      if (j == u) {
        au = rows->values[p];
      } else {
        w = j;
        aw = rows->values[p];
      }
    }
    if (w < 0) continue;
    if (compSingleton) {
      // A kind can be set on a variable that stays in the problem, so xRemovedKind is tested here
      // in addition to the xRemoved check made while scanning.
      if (aw != 1.0 || ctx->xRemovedKind[w] != 0) continue;
      const int rc = markComplementaritySingleton(ctx, presolve, i, u, w, au, aw, constants, objCoef);
      if (rc != 0) return rc;
      continue;
    }
    const int rc = eliminate(ctx, presolve, i, u, w, au, aw, constants, objCoef, jacCoef);
    if (rc != 0) return rc;
  }
  if (ctx->modelHdr.numCompCons > 0 && ctx->compRemoved != nullptr) {
    for (int32_t k = 0; k < ctx->modelHdr.numCompCons; ++k) {
      if (ctx->xRemoved[ctx->ccIndexVars1[k]] || ctx->xRemoved[ctx->ccIndexVars2[k]]) ctx->compRemoved[k] = 1;
    }
  }
  if (ctx->presolve_debug >= 2 && examined > 0 && presolve->nDoubletons > before) {
    ulm_printf(ctx, "      Found %d doubleton rows with bounded singleton vars.\n", presolve->nDoubletons - before);
  }
  return 0;
}

// Restores the multipliers of the row and of u. A multiplier on w's bound stays with w if that
// bound was its own; if u supplied it, it is expressed through the row and u's bound instead.
// dualResidual must already include the contributions of lambda, and still does on return.
void postProcessDoubletonEquality(UM_context* ctx, double* dualResidual, double* lambda, int32_t con, int32_t otherVar,
                                  int32_t singVar, double loOther, double upOther, double singCoef, double otherCoef,
                                  int32_t bndInfo) {
  const int32_t m = ctx->m;
  const double B = ctx->bndrange;
  // Multiplying by s makes signs read alike for both goals: negative points to a lower bound,
  // positive to an upper one.
  const double s = ctx->modelHdr.objGoal == 0 ? 1.0 : -1.0;
  const double x = ctx->x[otherVar];
  const bool loFinite = loOther > -B;
  const bool upFinite = upOther < B;
  bool atLo = false;
  bool atUp = false;
  bool equal = false;
  // Between two finite bounds the nearer one counts as active and a tie goes to the upper; a
  // single finite bound counts whatever the distance.
  if (loFinite && upFinite) {
    atLo = x - loOther < upOther - x;
    atUp = !atLo;
    equal = equalFloats(loOther, upOther, PSV_EXACT_TOL) != 0;
  } else if (loFinite) {
    atLo = true;
  } else if (upFinite) {
    atUp = true;
  }
  // The multiplier w's bounds carry: its own when w stayed in the problem;
  // for a w the transferred bounds fixed, the one that closes its derivative.
  const bool fixedW = ctx->xRemoved[otherVar] && ctx->xRemovedKind[otherVar] == XREM_DOUBLETON_FIXED;
  const double zw = fixedW ? lambda[m + otherVar] - dualResidual[otherVar] : lambda[m + otherVar];
  // A multiplier pressing on a side where the user gave w no bound must rest on a deduced one, so
  // its sign counts as well as the position.
  bool lowerActive = atLo || equal || (zw * s < 0.0 && ctx->xLoBnds[otherVar] <= -B);
  bool upperActive = atUp || equal || (zw * s > 0.0 && ctx->xUpBnds[otherVar] >= B);
  if (equal && zw != 0.0) {
    // Where the bounds meet, the position cannot tell which one binds; the
    // sign of the multiplier does.
    lowerActive = zw * s < 0.0;
    upperActive = zw * s > 0.0;
  }
  bool transfer = false;
  if (lowerActive && (bndInfo & 1)) {
    transfer = true;
  } else if (upperActive && (bndInfo & 2)) {
    transfer = true;
  }
  if (fixedW) ctx->xRemoved[otherVar] = 0;
  if (!transfer) {
    // The binding bound is w's own: it keeps the multiplier.
    if (fixedW) postsolveSetBoundMultiplier(ctx, dualResidual, lambda, otherVar, zw);
    return;
  }
  const nnzint b = ctx->appJacRowStarts[con];
  const nnzint e = ctx->appJacRowStarts[con + 1];
  // The old multipliers of the row, of w's bound and of u's bound are taken out of the residuals
  // first, so that the new ones can be solved for.
  for (nnzint p = b; p < e; ++p) dualResidual[ctx->appJacRowVars[p]] -= lambda[con] * ctx->appJacRowVals[p];
  dualResidual[otherVar] -= lambda[m + otherVar];
  dualResidual[singVar] -= lambda[m + singVar];
  lambda[m + otherVar] = 0.0;
  // The order matters: the row closes w's derivative, then u's bound closes what the row leaves on
  // u. For 2u + w = 10 with residuals 3 on w and 0 on u, the row gets -3 and u gets 6. The
  // division works because the pass skips zero coefficients.
  lambda[con] = -dualResidual[otherVar] / otherCoef;
  lambda[m + singVar] = -dualResidual[singVar] - lambda[con] * singCoef;
  // The new row multiplier reaches all variables of the user's row, removed ones included, which
  // keeps their residuals in step with lambda.
  for (nnzint p = b; p < e; ++p) dualResidual[ctx->appJacRowVars[p]] += lambda[con] * ctx->appJacRowVals[p];
  dualResidual[otherVar] += lambda[m + otherVar];
  dualResidual[singVar] += lambda[m + singVar];
}
