// Per-run state of the cone blocks (views into the iterate, scaling work,
// thread rule, option adjustments), the start values of the variables that
// the quadratic form of L2-norm constraints adds, and the cone terms of the
// optimality error.
#include <algorithm>
#include <vector>

#include <omp.h>

#include "barrier/barrier_init.h"
#include "barrier/barrier_state.h"
#include "barrier/cones.h"
#include "core/alloc.h"
#include "core/array_utils.h"

namespace {

// Cone loops run in parallel only when asked for, or for very many cones.
void chooseConeThreads(UM_context* ctx, BarrierState* bar) {
  const int T = omp_get_max_threads();
  const int N = ctx->conic_numthreads;
  if (N > 1) {
    const bool nestedBlocked = omp_in_parallel() && omp_get_max_active_levels() <= 1;
    if (!nestedBlocked) {
      bar->socParallel = 1;
      bar->socNumThreads = N;
    }
  } else if (N == 0 && bar->numSOCones >= 10000 && T > 1) {
    bar->socParallel = 1;
    bar->socNumThreads = T;
  }
}

}  // namespace

void adjustOptionsSOConeCons(UM_context* ctx) {
  if (ctx->eff.bar_directinterval == 10) ctx->eff.bar_directinterval = 0;
  // The second-order correction does not handle cones; the user's own
  // option stays as set.
  if (ctx->eff.soc == opt::soc::Maybe) ctx->eff.soc = opt::soc::No;
  if (ctx->eff.bar_switchrule == opt::bar_switchrule::Aggressive)
    ctx->eff.bar_switchrule = opt::bar_switchrule::Moderate;
  if (ctx->bar_murule == opt::bar_murule::Auto) ctx->eff.bar_murule = opt::bar_murule::Fullmpc;
  if (ctx->bar_maxcorrectors < 0) ctx->eff.bar_maxcorrectors = 5;
}

void initSOConeConsStuff(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  if (bar->numSOCones <= 0) return;
  bar->socDual = bar->barLambda + bar->barNumEq + bar->barNumIneq;
  bar->socSlack = ctx->barX + bar->barNumX + bar->barNumIneq;
  const uint64_t nC = static_cast<uint64_t>(bar->socTotalDim);
  ulm_malloc_double(ctx, &bar->socScaling, nC);
  ulm_malloc_double(ctx, &bar->socIdentity, nC);
  ulm_malloc_double(ctx, &bar->socSqrtSlack, nC);
  ulm_malloc_double(ctx, &bar->socScalingSqrt, nC);
  ulm_malloc_double(ctx, &bar->socScalingDet, static_cast<uint64_t>(bar->numSOCones));
  std::fill(bar->socIdentity, bar->socIdentity + nC, 0.0);
  for (int i = 0; i < bar->numSOCones; ++i) bar->socIdentity[bar->socStart[i]] = 1.0;
  std::copy(bar->socIdentity, bar->socIdentity + nC, bar->socSlack);
  std::copy(bar->socIdentity, bar->socIdentity + nC, bar->socDual);
  bar->socLineSearchFlag = 1;
  bar->socParallel = 0;
  bar->socNumThreads = 1;
  bar->socBlasThreads = 1;
  chooseConeThreads(ctx, bar);
  adjustOptionsSOConeCons(ctx);
}

void initSocqVars(UM_context* ctx, int random) {
  BarrierState* bar = barrierState(ctx);
  const int nQ = bar->socqTotalDim;
  double* y = ctx->barX + bar->barNumX - nQ;
  if (random != 0) {
    int next = 0;  // structure whose head comes next
    for (int r = 0; r < nQ; ++r) {
      const double rho = genRanNum(&ctx->eff.ms_seed);
      if (next < bar->socqNum && r == bar->socqStart[next]) {
        y[r] = 2.0 - rho;
        ++next;
      } else {
        y[r] = (rho - 0.5) * 2e-6;
      }
    }
    return;
  }
  std::fill(y, y + nQ, 0.0);
  for (nnzint k = 0; k < bar->socqNnz; ++k)
    y[bar->socqEntryRow[k]] += ctx->barX[bar->socqEntryVar[k]] * bar->socqEntryCoef[k];
  for (int r = 0; r < nQ; ++r) y[r] = 0.1 * (y[r] + bar->socqConst[r]);
}

void SOConeRowMultipliers(UM_context* ctx, double* preLambda) {
  const BarrierState* bar = ctx->bar;
  // A cone row's multiplier is its head dual, as for a norm row; a quadratic
  // cone row ||g||^2 - h^2 <= 0 has 2 h times the gradient of ||g|| - h, h
  // the head slack.
  for (int k = 0; k < bar->numSOCones && bar->socDual != nullptr; ++k) {
    const int st = bar->socStart[k];
    const double z0 = bar->socDual[st], h = bar->socSlack[st];
    preLambda[bar->socCon[k]] = bar->socKind[k] == 3 ? z0 : (h > 0.0 ? z0 / (2.0 * h) : 0.0);
  }
  // A rewritten norm row: the multiplier of the row defining its head.
  if (bar->barLambda == nullptr) return;
  const double* y = bar->barLambda + bar->barNumEq + bar->barNumIneq + bar->socTotalDim;
  for (int k = 0; k < bar->socqNum; ++k) preLambda[bar->socqCon[k]] = y[bar->socqStart[k]];
}

void barSubtractConeTerms(UM_context* ctx, int n, int /*m*/, const double* /*lambda*/, double* work) {
  const BarrierState* bar = ctx->bar;
  if (bar == nullptr) return;
  // The multipliers of the cone rows and of the rows that define the added
  // variables live only in the interior-point iterate.
  if (ctx->eff.algorithm == opt::algorithm::Direct && bar->numSOCones > 0 && bar->socDual != nullptr) {
    for (nnzint k = 0; k < bar->socNnz; ++k) {
      const int j = bar->socEntryVar[k];
      if (j < n) work[j] -= bar->socEntryCoef[k] * bar->socDual[bar->socEntryRow[k]];
    }
  }
  const bool barrier = ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg;
  if (barrier && bar->socqNum > 0 && bar->barLambda != nullptr) {
    const double* y = bar->barLambda + bar->barNumEq + bar->barNumIneq + bar->socTotalDim;
    for (nnzint k = 0; k < bar->socqNnz; ++k) {
      const int j = bar->socqEntryVar[k];
      if (j < n) work[j] -= bar->socqEntryCoef[k] * y[bar->socqEntryRow[k]];
    }
  }
}
