// Classification of the presolved problem: bound kinds, counts, problem
// class and convexity.
#include <cmath>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/print.h"
#include "core/timers.h"
#include "presolve/presolve.h"
#include "presolve/convexity.h"
#include "presolve/presolve_shared.h"

namespace {

constexpr int kConvexityTimer = ULM_WT_CONVEXITY;

// 0 free, 1 lower only, 2 upper only, 3 both, 4 equal.
int boundKind(double lo, double up, double inf) {
  const bool hasLo = lo > -inf;
  const bool hasUp = up < inf;
  if (hasLo && hasUp) return equalFloats(lo, up, PSV_EXACT_TOL) ? 4 : 3;
  if (hasLo) return 1;
  if (hasUp) return 2;
  return 0;
}

}  // namespace

void presolveSetBndInfo(UM_context* ctx) {
  const double inf = ctx->bndrange;
  ctx->pre_numFixedVars = 0;
  ctx->pre_numVarBnds = 0;
  ctx->pre_numFreeVars = 0;
  for (int32_t j = 0; j < ctx->pre_n; ++j) {
    const int kind = boundKind(ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], inf);
    ctx->pre_xBndTypes[j] = kind;
    switch (kind) {
      case 4:
        ++ctx->pre_numFixedVars;
        break;
      case 3:
        ctx->pre_numVarBnds += 2;
        break;
      case 1:
      case 2:
        ++ctx->pre_numVarBnds;
        break;
      default:
        ++ctx->pre_numFreeVars;
        break;
    }
  }
}

void presolveSetProblemInfo(UM_context* ctx) {
  const double inf = ctx->bndrange;
  presolveSetBndInfo(ctx);

  ctx->pre_numEqCons = ctx->pre_numIneqCons = 0;
  ctx->pre_numLinEqCons = ctx->pre_numNonlinEqCons = 0;
  ctx->pre_numLinIneqCons = ctx->pre_numNonlinIneqCons = 0;
  ctx->pre_numRangedCons = 0;
  bool allLinear = true;
  bool allLinearOrQuadratic = true;
  for (int32_t i = 0; i < ctx->pre_m; ++i) {
    const int kind = boundKind(ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], inf);
    ctx->pre_cBndTypes[i] = kind;
    const int type = ctx->pre_cTypes[i];
    const bool linear = type == 1;
    if (kind == 4) {
      ++ctx->pre_numEqCons;
      ++(linear ? ctx->pre_numLinEqCons : ctx->pre_numNonlinEqCons);
    } else {
      if (kind == 3) ++ctx->pre_numRangedCons;
      ++ctx->pre_numIneqCons;
      ++(linear ? ctx->pre_numLinIneqCons : ctx->pre_numNonlinIneqCons);
    }
    if (!linear) allLinear = false;
    if (type != 1 && type != 2) allLinearOrQuadratic = false;
  }
  ctx->allConsLinear = allLinear ? 1 : 0;

  ctx->pre_nnzJEq = ctx->pre_nnzJIneq = 0;
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    ++(ctx->pre_cBndTypes[ctx->pre_jacIndexCons[k]] == 4 ? ctx->pre_nnzJEq : ctx->pre_nnzJIneq);
  }

  // A linear objective that took the place of an eliminated variable takes
  // that variable's defining constraint along.
  if (ctx->objFnType != 0 && ctx->objFnType != -1 && ctx->cRemovedKind != nullptr) {
    for (int32_t i = 0; i < ctx->m; ++i) {
      if (!ctx->cRemoved[i] || ctx->cRemovedKind[i] != CREM_DEFINING) continue;
      if (ctx->cTypes[i] == 0) {
        ctx->objFnType = 0;
        break;
      }
      if (ctx->cTypes[i] == 2 && ctx->objFnType == 1) ctx->objFnType = 2;
    }
  }

  const int t = ctx->objFnType;
  ctx->isLP = ctx->isQP = ctx->isQCQP = ctx->isMPEC = 0;
  ctx->isUnconstrained = ctx->isBndConstrained = 0;
  if (allLinear) {
    if (t == -1 || t == 1) ctx->isLP = 1;
    if (t == 2) ctx->isQP = 1;
  } else if (ctx->pre_m > 0 && allLinearOrQuadratic && (t == -1 || t == 1 || t == 2)) {
    ctx->isQCQP = 1;
  }
  if (ctx->pre_numCompCons > 0) {
    ctx->isMPEC = 1;
    ctx->isLP = ctx->isQP = ctx->isQCQP = 0;
  }
  if (ctx->pre_m == 0 && ctx->pre_numCompCons == 0) {
    if (ctx->pre_numFreeVars == ctx->pre_n) {
      ctx->isUnconstrained = 1;
      ctx->isLP = ctx->isQP = 0;
    } else {
      ctx->isBndConstrained = 1;
    }
  }

  ctx->isLinearLsq = 0;
  if (ctx->isLeastSquares) {
    bool linearRsds = true;
    for (int32_t r = 0; r < ctx->nR; ++r) {
      const int type = ctx->rsdTypes != nullptr ? ctx->rsdTypes[r] : 0;
      if (type != -1 && type != 1) linearRsds = false;
    }
    ctx->isLinearLsq = linearRsds ? 1 : 0;
  }

  // Convexity: the check's results hold for one classification.
  ctx->convexity = 0;
  ctx->convexityCertified = 0;
  ctx->objConvexResult = -1;
  ulm_free_int(&ctx->conConvexResults);
  if ((ctx->isQP || ctx->isQCQP) && ctx->convex == opt::convex::Auto) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Starting convexity check...");
    startTimer(ctx->timers, kConvexityTimer);
    const int convex = convexCheck(ctx, 0, &ctx->convexityCertified);
    stopTimer(ctx->timers, kConvexityTimer);
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "finished.\n");
    if (convex == 1) {
      ctx->convexity = 1;
      ctx->convexityCertified = 1;
    }
  } else if (ctx->isLP || ctx->convex == opt::convex::Yes) {
    ctx->convexity = 1;
    ctx->convexityCertified = 1;
  }
  if (ctx->isMPEC) ctx->convexity = 0;
}
