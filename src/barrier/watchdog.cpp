// Steering of the interior-point iteration from outside the step: the
// trust-region radius of the CG steps, the watchdog that lets a direct step
// through once without merit decrease, and the restart test.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/print.h"
#include "options/option_copy.h"
#include "presolve/presolve.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/penalty_relax.h"

namespace {

// Cuts both ways: errors above it count as large, while the complementarity ratios in the stall
// test, and the feasibility error before pairs are fixed, must lie below it.
constexpr double kErrBig = 1e-4;
constexpr int kMaxWatchdogs = 10;
constexpr int kWatchdogGap = 5;
constexpr int kStallIters = 5;

bool hasNonlinearCons(const UM_context* ctx) { return ctx->app_numNonlinEq + ctx->app_numNonlinIneq > 0; }

// Fixes the smaller member of every complementarity pair at 0.
void fixComplementarityPairs(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  for (int k = 0; k < ctx->pre_numCompCons; ++k) {
    const int a = ctx->pre_indexComps1[k], b = ctx->pre_indexComps2[k];
    // The strict comparison sends a tie to a. With values 0.3 for a and 0.01 for b, b is the one
    // fixed.
    const int j = ctx->pre_x[b] < ctx->pre_x[a] ? b : a;
    ctx->pre_xLoBnds[j] = 0.0;
    ctx->pre_xUpBnds[j] = 0.0;
    ctx->pre_x[j] = 0.0;
    // The iterate has to agree with the new bounds, so its entry is zeroed as well, provided barX
    // exists.
    if (ctx->barX != nullptr) ctx->barX[j] = 0.0;
    if (ctx->pre_honorBnds != nullptr) ctx->pre_honorBnds[j] = 1;
  }
  ulmStoreIntOption(ctx, ULM_ROW_strat_warm_start, opt::strat_warm_start::Yes);
  presolveSetBndInfo(ctx);
  bar->barSwitchMode = 1;
}

// Restart test: complementarity has vanished while the errors
// stay large, five accepted iterations in a row.
bool stalled(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const double errMax = std::max(bar->barPrimErr, bar->barDualFeasErr);
  // Starting both ratios at 1 makes the test below fail, and the count reset, when there are no
  // slacks or cones or when both errors are zero.
  double c = 1.0, g = 1.0;
  if (bar->barNumIneqSlacks + bar->socTotalDim > 0 && errMax > 0.0) {
    // mu stands in when the measured complementarity error is not positive.
    const double comp = bar->barCompErr > 0.0 ? bar->barCompErr : bar->mu;
    c = comp / errMax;
    double mn = 0.0, mx = 0.0, avg = 0.0;
    const double gap = getDualityGap(ctx, 0, &mn, &mx, &avg);
    g = gap / (ctx->run.optErrorScale > 0.0 ? ctx->run.optErrorScale : 1.0);
  }
  // Both ratios must be small while the scaled and the absolute errors are large. For example, a
  // complementarity of 1e-9 against an errMax of 1e-2 gives c = 1e-7, which passes if g is as
  // small.
  if (std::max(c, g) < kErrBig && errMax > kErrBig && std::max(ctx->absFeasError, ctx->run.absOptError) > kErrBig) {
    bar->barStallCount += 1;
    return bar->barStallCount >= kStallIters;
  }
  // One iteration that fails the test starts the count over, so only an unbroken run reaches
  // kStallIters.
  bar->barStallCount = 0;
  return false;
}

}  // namespace

void barrierUpdateTRaccept(const double* ratio, double* trustRadius, int32_t* radiusKept, const int32_t* directStep,
                           double stepLength) {
  const double s = stepLength;
  // A direct step sets the radius from its length alone, so the radius may shrink here. Neither
  // ratio nor radiusKept is touched.
  if (*directStep) {
    *trustRadius = 2.0 * s;
  } else {
    const double r = *ratio;
    // This branch can only enlarge the radius. With a step length of 1 and a radius of 5, a ratio
    // of 0.95 gives 7, while 0.5 proposes 2, so 5 stays and radiusKept becomes 1. Below 0.3 both
    // are left alone.
    const double grow = r >= 0.9 ? 7.0 : (r >= 0.3 ? 2.0 : 0.0);
    if (grow > 0.0) {
      if (grow * s > *trustRadius) {
        *trustRadius = grow * s;
        *radiusKept = 0;
      } else {
        *radiusKept = 1;
      }
    }
  }
  *trustRadius = std::min(*trustRadius, DBL_MAX);
}

void barrierUpdateTRreject(double* trustRadius, int32_t* radiusKept, int32_t stepKind, int32_t numRejects,
                           double trustRadiusUsed, double stepLength) {
  // Other step kinds keep their radius and only have the flag cleared.
  if (stepKind == 1 || stepKind == 3) {
    // Starting from the shorter of the two makes the next radius smaller than the step just
    // rejected, even if that step ended well inside its region. The factor is 0.5 up to the sixth
    // rejection, 0.25 at the seventh and 0.125 at the eighth.
    const double base = std::min(trustRadiusUsed, stepLength);
    // From the seventh rejection in a row the cut deepens each time.
    *trustRadius = numRejects <= 6 ? 0.5 * base : std::pow(0.5, numRejects - 5) * base;
  }
  *radiusKept = 0;
}

// Must mirror barrierWatchdogRestore: a quantity saved in one and not in the other would leave a
// mixed state after going back. There is one store, and a new call overwrites it.
void barrierWatchdogStore(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  // Allocated with the run's work when the option is on; a store asked for
  // without it gets its arrays here.
  if (bar->barSavedX == nullptr) {
    ulm_malloc_double(ctx, &bar->barSavedX, static_cast<uint64_t>(dims.P));
    ulm_malloc_double(ctx, &bar->barSavedGrad, static_cast<uint64_t>(dims.P));
    ulm_malloc_double(ctx, &bar->barSavedHStep, static_cast<uint64_t>(dims.P));
    // The size is at least 1, so a problem without slacks still asks for a nonempty array.
    ulm_malloc_double(ctx, &bar->barSavedZ, static_cast<uint64_t>(std::max(dims.S, 1)));
    ulm_malloc_double(ctx, &bar->barSavedCons, static_cast<uint64_t>(std::max(dims.S, 1)));
  }
  std::copy(ctx->barX, ctx->barX + dims.P, bar->barSavedX);
  std::copy(bar->barObjGrad, bar->barObjGrad + dims.P, bar->barSavedGrad);
  std::copy(bar->barHStep, bar->barHStep + dims.P, bar->barSavedHStep);
  std::copy(bar->barLambda, bar->barLambda + dims.S, bar->barSavedZ);
  std::copy(bar->barConsResid, bar->barConsResid + dims.S, bar->barSavedCons);
  // The steps are kept in barStep2 and barDualStep2, which are not allocated here and must already
  // exist.
  std::copy(bar->barStep, bar->barStep + dims.P, bar->barStep2);
  std::copy(bar->barDualStep, bar->barDualStep + dims.S, bar->barDualStep2);
  bar->barSavedObj = bar->barObj;
  bar->barSavedConNorm = bar->barConNorm;
  bar->barSavedStepMax = bar->barHonorStepMax;
  bar->barSavedRadius = bar->barTrustRadius;
  bar->barSavedNu = bar->barNu;
  bar->barSavedDeltaWLast = bar->barLastPertH;
  bar->barSavedStepNorm = bar->barStepNorm;
  bar->barSavedStepKind = bar->barStepKind;
}

int barrierWatchdogCheck(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // The gap counter must have reached kWatchdogGap, and it is zeroed on each start, so two
  // watchdogs cannot follow each other directly.
  if (ctx->pclass.allConsLinear || !bar->barDirectStep || bar->barNumNonFullSteps < kWatchdogGap ||
      bar->barNumWatchdogs >= kMaxWatchdogs || ctx->stats.numIters == 0)
    return 0;
  bar->barNumWatchdogs += 1;
  bar->barNumNonFullSteps = 0;
  barrierWatchdogStore(ctx);
  return 1;
}

void barrierWatchdogRestore(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  // A null pointer shows only that nothing was ever stored; it does not tell how old a stored
  // point is.
  if (bar->barSavedX == nullptr) {
    ulm_printf(ctx, "ERROR: no watchdog point was saved before the restore.\n");
    ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
  }
  std::copy(bar->barSavedX, bar->barSavedX + dims.P, ctx->barX);
  std::copy(bar->barSavedGrad, bar->barSavedGrad + dims.P, bar->barObjGrad);
  std::copy(bar->barSavedHStep, bar->barSavedHStep + dims.P, bar->barHStep);
  std::copy(bar->barSavedZ, bar->barSavedZ + dims.S, bar->barLambda);
  std::copy(bar->barSavedCons, bar->barSavedCons + dims.S, bar->barConsResid);
  std::copy(bar->barStep2, bar->barStep2 + dims.P, bar->barStep);
  std::copy(bar->barDualStep2, bar->barDualStep2 + dims.S, bar->barDualStep);
  bar->barObj = bar->barSavedObj;
  bar->barConNorm = bar->barSavedConNorm;
  bar->barHonorStepMax = bar->barSavedStepMax;
  bar->barTrustRadius = bar->barSavedRadius;
  bar->barNu = bar->barSavedNu;
  bar->barLastPertH = bar->barSavedDeltaWLast;
  bar->barStepNorm = bar->barSavedStepNorm;
  bar->barStepKind = bar->barSavedStepKind;
  // These two have no saved copy. barrierWatchdogCheck stores only while barDirectStep is set, so
  // 1 matches the state it saved.
  bar->barDirectStep = 1;
  bar->barAlphaLS = 1.0;
}

// The tests run in order and a later one is skipped once a restart is wanted. This matters because
// two of them have side effects: one changes bounds, the other moves the stall count.
int barrierRestartCheck(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // Comes first so that, with the restarts used up, neither bounds nor stall count change.
  if (bar->barRestartCount >= ctx->eff.restarts) return 0;
  bool want = false, quiet = false;

  const int rc = ctx->returnCode;
  if ((rc == -200 || rc == -201 || rc == -202) && ctx->absFeasError > kErrBig &&
      (hasNonlinearCons(ctx) || ctx->modelHdr.numCompCons > 0))
    want = ctx->pclass.convexity != 1;

  if (!want && bar->barSwitchMode == 3 && bar->barRestorationIters >= 100 && bar->barSwitchStallCount >= 5 &&
      ctx->absFeasError > kErrBig)
    want = hasNonlinearCons(ctx);

  // Without pairs the fix would change nothing and only repeat the run.
  if (!want && ctx->bar_mpec_heuristic == opt::bar_mpec_heuristic::Yes && ctx->stats.numIters > 10 &&
      bar->barRestartCount == 0 && ctx->absFeasError < kErrBig && ctx->pre_numCompCons > 0) {
    // The bounds change at once, which is fine only because the restart is then certain. Requiring
    // a restart count of 0 keeps this to the time before the first restart.
    fixComplementarityPairs(ctx);
    want = true;
    quiet = true;
  }

  const bool accepted = bar->barIterResult == 1 || bar->barIterResult == 4;
  // stalled() stands last because it updates its count: iterations that were not accepted neither
  // advance nor reset it.
  if (!want && !bar->barRerun && ctx->restarts >= 1 && accepted && ctx->stats.numIters > 0) want = stalled(ctx);

  if (!want && ctx->restarts_maxit > 0 && bar->itersSinceRestart >= ctx->restarts_maxit) want = true;

  if (!want) return 0;
  // Cleared because a code tested above, if left in place, could ask for another restart at the
  // next call.
  ctx->returnCode = 0;
  bar->barRerun = 1;
  bar->barRestartCount += 1;
  bar->barRestartRequested = 1;
  bar->itersSinceRestart = 0;
  if (ctx->outlev > opt::outlev::Summary && ctx->debug == opt::debug::Problem && !quiet)
    ulm_printf(ctx, "Performing restart %d of %d...\n", bar->barRestartCount, ctx->eff.restarts);
  return 1;
}
