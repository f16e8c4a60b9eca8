// Linear-solver interface of the KKT system: kit controls, analysis,
// factorisation with regularisation of singular matrices, and the
// regularisation values of an assembly.
//
// Every kit code reaches the sparse symmetric indefinite solver layer; the
// layer owns its workspaces (no MA27/MA57 arrays are kept here) and always
// pivots, so the kits' workspace-retry and sign-change codes never occur.
#include <cmath>

#include "model/other_callbacks.h"
#include "barrier/barrier_state.h"
#include "barrier/kkt_internal.h"
#include "barrier/kkt_system.h"
#include "barrier/linsys_profile.h"
#include "core/fatal.h"
#include "core/print.h"
#include "core/threading.h"
#include "linalg/quasi_newton.h"
#include "linalg/solver_kit.h"
#include "linalg/symindef_solver.h"

namespace {

void debugLine(UM_context* ctx, const char* text, int value) {
  if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, text, value);
}

int linsysId(UM_context* ctx) { return ctx->run.barLowMemLinsys ? 0 : 1; }

SymIndefPattern kktPattern(const BarrierState* bar, int code) {
  SymIndefPattern p{};
  p.n = bar->barKktDim;
  p.nnz = bar->barKktNnz;
  p.base = 1;
  const SolverKitStorage storage = solverKitTraits(code).storage;
  if (storage == SOLVER_KIT_STORAGE_TRIPLETS) {
    // The coordinate kits take the rows as compressed: the same entries in
    // the same order, without a row index per entry.
    p.rowStart = bar->barKktRowStart;
    p.cols = bar->barKktColIndex;
  } else if (storage == SOLVER_KIT_STORAGE_SORTED64) {
    p.rowStart = bar->barKktRowStart;
    p.cols64 = bar->barKktColIndex64;
  } else {
    p.rowStart32 = bar->barKktRowStart32;
    p.cols = bar->barKktColIndex;
  }
  return p;
}

// A failed analysis or factorisation: the inertia of an earlier matrix must
// not survive it.
int kitFailure(UM_context* ctx, int code, int status) {
  BarrierState* bar = ctx->bar;
  const int kit = symindefKitStatus(code, &bar->kktSolver->info);
  if (status == SYMINDEF_ERR_MEMORY) throwAllocError(ctx);
  if (solverKitTraits(code).messages == SOLVER_KIT_MESSAGES_PARDISO) handlePardisoError(ctx, kit);
  bar->kktFactorStatus = kit < 0 ? kit : status;
  bar->barKktNegEig = -1;
  return bar->kktFactorStatus;
}

// The callback takes the system: the storage is rebuilt for the callback when it
// was built for an internal kit.
void takeForCallback(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (solverKitTraits(bar->kktLinsolver).userCallback) return;
  bar->kktLinsolver = SOLVER_KIT_CALLBACK;
  barrierKKTswitchForm(ctx, bar->barKktForm);
  barrierKKTform(ctx, 1);
}

// Analysis; returns 0 or a failure code.
int analyse(UM_context* ctx, bool* callbackRefused) {
  BarrierState* bar = ctx->bar;
  const LinsysProfile profile(ctx, ULM_WT_KKT_ANALYSIS, &UMBarDebugState::kktAnalyses);
  if (ctx->linsolverCallback != nullptr && !*callbackRefused) {
    takeForCallback(ctx);
    const int rc = UMCBlinsolver(ctx, linsysId(ctx), 1, bar->barKktDim, bar->barNumX, bar->barKktColIndex,
                                 bar->barKktRowStart, bar->barKktValues, nullptr, nullptr, nullptr);
    if (rc == UM_RC_LINEAR_SOLVER_ERR) {
      // Declined: the internal solver takes this pattern.
      *callbackRefused = true;
      bar->kktLinsolver = solverKitForKkt(ctx->eff.linsolver);
      barrierKKTswitchForm(ctx, bar->barKktForm);
      barrierKKTform(ctx, 1);
    } else if (rc < 0) {
      handleLinSolverCBError(ctx, linsysId(ctx));
    } else {
      bar->barKktNeedsAnalysis = 0;
      return 0;
    }
  }
  const int code = kktCode(bar);
  const SymIndefPattern pattern = kktPattern(bar, code);
  bar->kktSolver->orderingDonor = bar->augSolver;
  const int status = symindefAnalyse(ctx, bar->kktSolver, &pattern);
  bar->kktSolver->orderingDonor = nullptr;
  if (status < 0) {
    debugLine(ctx, "*** KKT analyze failed with status %d (barrierKKTfactor))\n",
              symindefKitStatus(code, &bar->kktSolver->info));
    return kitFailure(ctx, code, status);
  }
  if (status > 0)
    debugLine(ctx, "*** KKT analyze warning status %d (barrierKKTfactor)\n",
              symindefKitStatus(code, &bar->kktSolver->info));
  bar->barKktNeedsAnalysis = 0;
  return 0;
}

// Rebuilds the limited-memory correction after the base matrix changed.
void updateLmCorrection(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  lmKKTupdate(ctx, &ctx->pre_n, &ctx->lmsize, &ctx->lbfgsMidOrder, &bar->lmKktCols, &bar->lmKktDim, ctx->lbfgsS,
              ctx->lbfgsY, ctx->lbfgsMid, bar->lmKktMat, bar->lmKktU, bar->lmKktV, bar->barKktRhs, &ctx->lbfgsSigma,
              ctx->lbfgsNumPairs, ctx->lbfgsHead);
}

// Where the kit calls only exact zeros null it names the pivots it found
// zero to rounding, with the rounding level of each. One without curvature
// of its own reports the matrix singular where the round of regularisation
// can hold it: the values a round puts on the dual rows and the free columns
// are at most the pivot floor, and a pivot whose rounding is above that (the
// barrier terms grow late in a run) would come back from the round as it
// went in.
bool singularToRounding(UM_context* ctx, const SymIndefSolver* s) {
  if (s->info.numRounding <= 0 || s->roundingPivots == nullptr || s->roundingLevels == nullptr) return false;
  const KktDims d = kktDims(ctx);
  for (int32_t q = 0; q < s->info.numRounding; ++q)
    if (s->roundingLevels[q] < ctx->bar->barPivotFloor && kktPivotWithoutCurvature(ctx, d, s->roundingPivots[q]))
      return true;
  return false;
}

}  // namespace

// ---- kit set-up --------------------------------------------------------------------

void barrierKKTsetupSolver(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int code = kktCode(bar);
  const SolverKitTraits& kit = solverKitTraits(code);
  if (kit.userCallback || kit.denseQr) symindefDestruct(&bar->kktSolver);
  if (kit.userCallback) {
    const int rc = UMCBlinsolver(ctx, linsysId(ctx), 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc < 0) handleLinSolverCBError(ctx, linsysId(ctx));
    return;
  }
  if (kit.denseQr) return;

  SymIndefControl c;
  solverKitControlBarrier(ctx, code, &c);
  // Rebuilt storage of an unchanged pattern keeps its analysis.
  if (symindefReconfigure(bar->kktSolver, &c) == 0) return;
  symindefDestruct(&bar->kktSolver);
  bar->kktSolver = symindefConstruct(ctx, &c);
}

void barrierKKTreleaseSolver(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  symindefDestruct(&bar->kktSolver);
}

// ---- regularisation values ---------------------------------------------------------

void barrierKKTregularization(UM_context* ctx, int recompute) {
  BarrierState* bar = ctx->bar;
  const double E = std::fmax(ctx->absFeasError, ctx->run.absOptError);
  double g = 0.01 * E;
  if (bar->barNumIneqSlacks + bar->socTotalDim > 0) g = std::fmin(g, bar->mu);
  bar->barPivotFloor = std::fmin(g, 1e-8);
  if (recompute == 0) return;

  const bool aug = bar->barLowMemForm == 1;
  if (!aug) {
    const bool wanted = bar->barKktSingularFlag || bar->regularizeKKT > 2 || bar->barKktSingularRounds > 2;
    if (!wanted) {
      bar->barDeltaC = 0.0;
    } else {
      if ((bar->barKktSingularFlag && (bar->barKktReg > 0.0 || ctx->pclass.isUnconstrained)) ||
          bar->barKktSingularRounds > 2)
        bar->barDeltaW = std::fmax(bar->barDeltaW, 1e-15);
      bar->barDeltaC = std::fmin(g, 1e-8);
    }
  } else {
    if (bar->regularizeAug > 2 || bar->barAugSingularFlag) {
      double h = bar->mu > 0.0 ? 1e-8 * std::fmin(E, bar->mu) : 1e-8 * E;
      if (ctx->stats.numMinorIters == 0 && h <= 5e-16) h = 1e-8;
      bar->barDeltaC = std::fmin(h, 1e-8);
    } else {
      bar->barDeltaC = 0.0;
    }
  }
  if (symindefPivotingOff(bar->kktSolver) || ctx->linsolver_pivottol <= 0.0)
    bar->barDeltaC = std::fmax(bar->barDeltaC, 1e-15);
  if (aug)
    bar->barAugReg = bar->barDeltaC;
  else
    bar->barKktReg = bar->barDeltaC;
  if (bar->barInFeasibleMode && (bar->barStayFeasible || bar->anyConHonorBnds)) bar->barDeltaC = 0.0;
}

// ---- factorisation -----------------------------------------------------------------

int barrierKKTfactor(UM_context* ctx, int expectedNegEig) {
  BarrierState* bar = ctx->bar;
  bar->kktFactorStatus = 0;
  if (ctx->pclass.isUnconstrained && ctx->eff.hessopt == opt::hessopt::Lbfgs) {
    updateLmCorrection(ctx);
    return 0;
  }
  if (solverKitTraits(kktCode(bar)).denseQr) {
    bar->barKktNegEig = 0;
    if (ctx->eff.hessopt == opt::hessopt::Lbfgs) updateLmCorrection(ctx);
    return 0;
  }

  const bool aug = bar->barLowMemForm == 1;
  bool callbackRefused = false;
  int rounds = 0;  // r: regularisation rounds of this call
  int negEig = 0;
  for (;;) {
    const int negPivotLimit = (ctx->pclass.isLP || ctx->eff.hessopt == opt::hessopt::Bfgs) ? bar->barKktDim + 1
                                                                                           : expectedNegEig;
    if (bar->barKktNeedsAnalysis) {
      const int rc = analyse(ctx, &callbackRefused);
      if (rc < 0) return rc;
    }
    const int code = kktCode(bar);

    bool singular = false;
    const SolverKitTraits& kit = solverKitTraits(code);
    {
    const LinsysProfile profile(ctx, ULM_WT_KKT_FACTOR, &UMBarDebugState::kktFactorizations);
    if (kit.userCallback) {
      const int rc = UMCBlinsolver(ctx, linsysId(ctx), 2, bar->barKktDim, bar->barNumX, bar->barKktColIndex,
                                   bar->barKktRowStart, bar->barKktValues, nullptr, &negEig, nullptr);
      if (rc < 0) handleLinSolverCBError(ctx, linsysId(ctx));
    } else {
      SymIndefSolver* s = bar->kktSolver;
      if (kit.scalesRegularised && ctx->linsolver_scaling == opt::linsolver_scaling::Dynamic && bar->barKktReg > 0.0 &&
          !aug)
        s->control.scaling = 1;
      s->control.negPivotLimit = negPivotLimit;
      const int status = symindefFactorise(ctx, s, bar->barKktValues);
      if (status < 0) {
        debugLine(ctx, "*** KKT factorization failed with status %d (barrierKKTfactor)\n",
                  symindefKitStatus(code, &s->info));
        return kitFailure(ctx, code, status);
      }
      singular = symindefIsSingular(&s->info) != 0 || singularToRounding(ctx, s);
      negEig = s->info.numNeg;
    }
    }

    // Regularise a singular matrix and factor again.
    bool round;
    if (!aug)
      round = !(bar->regularizeKKT > 2 && bar->barKktSingularRounds > 2) &&
              !(bar->barKktReg > 0.0 && bar->barDeltaW > 0.0) && rounds <= 1 && singular;
    else
      round = !(bar->regularizeAug > 2) && !(bar->barAugReg > 0.0) && rounds == 0 && singular;
    if (!round) break;

    if (ctx->pclass.isUnconstrained || ctx->pclass.isBndConstrained) {
      ++bar->regularizeKKT;
      ++rounds;
    }
    int32_t& level = aug ? bar->regularizeAug : bar->regularizeKKT;
    int32_t& flag = aug ? bar->barAugSingularFlag : bar->barKktSingularFlag;
    if (rounds > 0) {
      ++bar->barKktSingularRounds;
      rounds = 0;
    } else {
      rounds = 1;
      ++level;
    }
    flag = 1;
    SymIndefSolver* s = bar->kktSolver;
    if (s->control.pivotTol <= 0.0) s->control.pivotTol = 1e-15;
    if (ctx->debug == opt::debug::Problem && ctx->outlev > opt::outlev::None)
      ulm_printf(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", s->control.pivotTol,
                 bar->regularizeKKT);
    if (symindefPivotingOff(s)) {
      symindefPivotingOn(s);
      s->control.pivotTol = std::fmax(s->control.pivotTol, 1e-15);
      bar->barKktNeedsAnalysis = 1;
      if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "Enable pivoting for WA: KKT singular\n");
    }
    barrierKKTform(ctx, 1);
    flag = 0;
  }

  bar->barKktNegEig = negEig;
  if (ctx->eff.hessopt == opt::hessopt::Lbfgs) updateLmCorrection(ctx);
  return 0;
}
