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

// Derives bound kinds, counts and the problem class from the presolved arrays and stores them
// mainly in ctx->pclass. presolveSetProblemInfo first has presolveSetBndInfo classify the
// variables, then does the same for the rows, and combines row and objective types into class
// flags. Convexity is settled last because it depends on those flags. The presolved rows, bounds
// and nonzeros must be in place before the call.
constexpr int kConvexityTimer = ULM_WT_CONVEXITY;

// 0 free, 1 lower only, 2 upper only, 3 both, 4 equal.
int boundKind(double lo, double up, double inf) {
  // The comparison is strict, so a bound equal to the infinity value counts as absent.
  const bool hasLo = lo > -inf;
  const bool hasUp = up < inf;
  if (hasLo && hasUp) return equalFloats(lo, up, PSV_EXACT_TOL) ? 4 : 3;
  if (hasLo) return 1;
  if (hasUp) return 2;
  return 0;
}

}  // namespace

// Fixed variables are counted apart from bounded ones, and a variable with two distinct bounds
// adds 2 to the bound count. Kinds 4, 3, 1 and 0 give one fixed variable, three bounds and one
// free variable.
void presolveSetBndInfo(UM_context* ctx) {
  const double inf = ctx->bndrange;
  ctx->pclass.pre_numFixedVars = 0;
  ctx->pclass.pre_numVarBnds = 0;
  ctx->pclass.pre_numFreeVars = 0;
  for (int32_t j = 0; j < ctx->pre_n; ++j) {
    const int kind = boundKind(ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j], inf);
    ctx->pre_xBndTypes[j] = kind;
    switch (kind) {
      case 4:
        ++ctx->pclass.pre_numFixedVars;
        break;
      case 3:
        ctx->pclass.pre_numVarBnds += 2;
        break;
      case 1:
      case 2:
        ++ctx->pclass.pre_numVarBnds;
        break;
      default:
        ++ctx->pclass.pre_numFreeVars;
        break;
    }
  }
}

void presolveSetProblemInfo(UM_context* ctx) {
  const double inf = ctx->bndrange;
  presolveSetBndInfo(ctx);

  ctx->pclass.pre_numEqCons = ctx->pclass.pre_numIneqCons = 0;
  ctx->pclass.pre_numLinEqCons = ctx->pclass.pre_numNonlinEqCons = 0;
  ctx->pclass.pre_numLinIneqCons = ctx->pclass.pre_numNonlinIneqCons = 0;
  ctx->pclass.pre_numRangedCons = 0;
  // Both flags start true, so a problem without rows counts as having linear constraints.
  bool allLinear = true;
  bool allLinearOrQuadratic = true;
  for (int32_t i = 0; i < ctx->pre_m; ++i) {
    const int kind = boundKind(ctx->pre_cLoBnds[i], ctx->pre_cUpBnds[i], inf);
    ctx->pre_cBndTypes[i] = kind;
    const int type = ctx->pre_cTypes[i];
    const bool linear = type == 1;
    if (kind == 4) {
      ++ctx->pclass.pre_numEqCons;
      ++(linear ? ctx->pclass.pre_numLinEqCons : ctx->pclass.pre_numNonlinEqCons);
    } else {
      // A row with two distinct finite bounds counts as ranged and also as an inequality.
      // Constraints already split into two rows do not get here as ranged, since each half has one
      // bound.
      if (kind == 3) ++ctx->pclass.pre_numRangedCons;
      ++ctx->pclass.pre_numIneqCons;
      ++(linear ? ctx->pclass.pre_numLinIneqCons : ctx->pclass.pre_numNonlinIneqCons);
    }
    if (!linear) allLinear = false;
    if (type != 1 && type != 2) allLinearOrQuadratic = false;
  }
  ctx->pclass.allConsLinear = allLinear ? 1 : 0;

  ctx->pclass.pre_nnzJEq = ctx->pclass.pre_nnzJIneq = 0;
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    // Uses the row kinds stored by the loop above, so it cannot move ahead of it.
    ++(ctx->pre_cBndTypes[ctx->pre_jacIndexCons[k]] == 4 ? ctx->pclass.pre_nnzJEq : ctx->pclass.pre_nnzJIneq);
  }

  // A linear objective that took the place of an eliminated variable takes
  // that variable's defining constraint along.
  if (ctx->pclass.objFnType != 0 && ctx->pclass.objFnType != -1 && ctx->cRemovedKind != nullptr) {
    for (int32_t i = 0; i < ctx->m; ++i) {
      if (!ctx->cRemoved[i] || ctx->cRemovedKind[i] != CREM_DEFINING) continue;
      // Type 0 overrides every other type, so the search ends there. A quadratic defining
      // constraint only raises a linear objective to quadratic.
      if (ctx->cTypes[i] == 0) {
        ctx->pclass.objFnType = 0;
        break;
      }
      if (ctx->cTypes[i] == 2 && ctx->pclass.objFnType == 1) ctx->pclass.objFnType = 2;
    }
  }

  const int t = ctx->pclass.objFnType;
  ctx->pclass.isLP = ctx->pclass.isQP = ctx->pclass.isQCQP = ctx->pclass.isMPEC = 0;
  ctx->pclass.isUnconstrained = ctx->pclass.isBndConstrained = 0;
  if (allLinear) {
    if (t == -1 || t == 1) ctx->pclass.isLP = 1;
    if (t == 2) ctx->pclass.isQP = 1;
  } else if (ctx->pre_m > 0 && allLinearOrQuadratic && (t == -1 || t == 1 || t == 2)) {
    ctx->pclass.isQCQP = 1;
  }
  // Complementarity pairs override the classes found so far, whatever the types of rows and
  // objective.
  if (ctx->pre_numCompCons > 0) {
    ctx->pclass.isMPEC = 1;
    ctx->pclass.isLP = ctx->pclass.isQP = ctx->pclass.isQCQP = 0;
  }
  // Without rows or pairs, a problem with only free variables gives up its LP or QP flag, while
  // one with bounds keeps it beside isBndConstrained.
  if (ctx->pre_m == 0 && ctx->pre_numCompCons == 0) {
    if (ctx->pclass.pre_numFreeVars == ctx->pre_n) {
      ctx->pclass.isUnconstrained = 1;
      ctx->pclass.isLP = ctx->pclass.isQP = 0;
    } else {
      ctx->pclass.isBndConstrained = 1;
    }
  }

  ctx->pclass.isLinearLsq = 0;
  if (ctx->isLeastSquares) {
    bool linearRsds = true;
    for (int32_t r = 0; r < ctx->nR; ++r) {
      // Without type information a residual gets type 0 and the problem is not classed as linear
      // least squares.
      const int type = ctx->rsdTypes != nullptr ? ctx->rsdTypes[r] : 0;
      if (type != -1 && type != 1) linearRsds = false;
    }
    ctx->pclass.isLinearLsq = linearRsds ? 1 : 0;
  }

  // Convexity: the check's results hold for one classification.
  ctx->pclass.convexity = 0;
  ctx->pclass.convexityCertified = 0;
  ctx->pclass.objConvexResult = -1;
  ulm_free_int(&ctx->conConvexResults);
  if ((ctx->pclass.isQP || ctx->pclass.isQCQP) && ctx->convex == opt::convex::Auto) {
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Starting convexity check...");
    startTimer(ctx->timers, kConvexityTimer);
    // convexCheck can set the certificate through the pointer, so a result other than 1 leaves
    // whatever it stored there.
    const int convex = convexCheck(ctx, 0, &ctx->pclass.convexityCertified);
    stopTimer(ctx->timers, kConvexityTimer);
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "finished.\n");
    if (convex == 1) {
      ctx->pclass.convexity = 1;
      ctx->pclass.convexityCertified = 1;
    }
  } else if (ctx->pclass.isLP || ctx->convex == opt::convex::Yes) {
    ctx->pclass.convexity = 1;
    ctx->pclass.convexityCertified = 1;
  }
  // Comes last so that it also overrides the user's setting that declares the problem convex.
  if (ctx->pclass.isMPEC) ctx->pclass.convexity = 0;
}
