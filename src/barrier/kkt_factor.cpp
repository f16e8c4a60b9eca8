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
#include "core/fatal.h"
#include "core/print.h"
#include "core/threading.h"
#include "linalg/quasi_newton.h"
#include "linalg/symindef_solver.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

void debugLine(UM_context* ctx, const char* text, int value) {
  if (ctx->debug == 1) ulm_printf(ctx, text, value);
}

int linsysId(UM_context* ctx) { return ctx->barLowMemLinsys ? 0 : 1; }

SymIndefPattern kktPattern(const BarrierState* bar, int code) {
  SymIndefPattern p{};
  p.n = bar->barKktDim;
  p.nnz = bar->barKktNnz;
  p.base = 1;
  if (code == 4 || code == 5) {
    p.rows = bar->barKktRowIndex;
    p.cols = bar->barKktColIndex;
  } else if (code == 6) {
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
  if (code == 6) handlePardisoError(ctx, kit);
  bar->kktFactorStatus = kit < 0 ? kit : status;
  bar->barKktNegEig = -1;
  return bar->kktFactorStatus;
}

// The callback takes the system: the storage is rebuilt for code -1 when it
// was built for an internal kit.
void takeForCallback(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->kktLinsolver == -1) return;
  bar->kktLinsolver = -1;
  barrierKKTswitchForm(ctx, bar->barKktForm);
  barrierKKTform(ctx, 1);
}

// Analysis; returns 0 or a failure code.
int analyse(UM_context* ctx, bool* callbackRefused) {
  BarrierState* bar = ctx->bar;
  if (ctx->linsolverCallback != nullptr && !*callbackRefused) {
    takeForCallback(ctx);
    const int rc = UMCBlinsolver(ctx, linsysId(ctx), 1, bar->barKktDim, bar->barNumX, bar->barKktColIndex,
                                 bar->barKktRowStart, bar->barKktValues, nullptr, nullptr, nullptr);
    if (rc == UM_RC_LINEAR_SOLVER_ERR) {
      // Declined: the internal solver takes this pattern.
      *callbackRefused = true;
      bar->kktLinsolver = ctx->eff_linsolver == 2 ? 5 : ctx->eff_linsolver;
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
  const int status = symindefAnalyse(ctx, bar->kktSolver, &pattern);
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

}  // namespace

// ---- kit set-up --------------------------------------------------------------------

void barrierKKTsetupSolver(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int code = kktCode(bar);
  bar->kktPivotControl = 1;
  bar->kktPardisoPerturbExp = 8;
  if (code == -1) {
    const int rc = UMCBlinsolver(ctx, linsysId(ctx), 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc < 0) handleLinSolverCBError(ctx, linsysId(ctx));
    return;
  }
  if (code == 3) return;

  SymIndefControl c;
  symindefDefaultControl(&c, code);
  const double pivtol = ctx->linsolver_pivottol;
  const int ordering = ctx->linsolver_ordering;  // -1 auto, 0 best, 1 amd, 2 metis
  const int scaling = ctx->linsolver_scaling == 1 ? 1 : 0;
  switch (code) {
    case 4:
      c.pivotTol = std::fmax(pivtol, kEps);
      c.scaling = 0;
      break;
    case 5:
      c.pivotTol = pivtol;
      c.scaling = scaling;
      if (ctx->isLP || ctx->isQP) bar->kktPivotControl = 3;
      break;
    case 6:
      c.ordering = ordering;
      c.scaling = scaling;
      c.refineSteps = bar->barLinsolverInexact ? 0 : 2;
      bar->barPardisoActive = 1;
      break;
    case 7:
      c.pivotTol = pivtol;
      c.ordering = ordering;
      c.scaling = scaling;
      break;
    default:  // 8: MC68 ordering, then MA86
      c.pivotTol = pivtol;
      c.ordering = ordering == 1 ? SYMINDEF_ORDERING_AMD
                                 : (ordering == 0 ? SYMINDEF_ORDERING_BEST : SYMINDEF_ORDERING_METIS);
      c.scaling = scaling;
      break;
  }
  symindefDestruct(&bar->kktSolver);
  bar->kktSolver = symindefConstruct(ctx, &c);
}

void barrierKKTreleaseSolver(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  symindefDestruct(&bar->kktSolver);
  bar->barPardisoActive = 0;
}

// ---- regularisation values ---------------------------------------------------------

void barrierKKTregularization(UM_context* ctx, int recompute) {
  BarrierState* bar = ctx->bar;
  const double E = std::fmax(ctx->absFeasError, ctx->absOptError);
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
      if ((bar->barKktSingularFlag && (bar->barKktReg > 0.0 || ctx->isUnconstrained)) ||
          bar->barKktSingularRounds > 2)
        bar->barDeltaW = std::fmax(bar->barDeltaW, 1e-15);
      bar->barDeltaC = std::fmin(g, 1e-8);
    }
  } else {
    if (bar->regularizeAug > 2 || bar->barAugSingularFlag) {
      double h = bar->mu > 0.0 ? 1e-8 * std::fmin(E, bar->mu) : 1e-8 * E;
      if (ctx->numMinorIters == 0 && h <= 5e-16) h = 1e-8;
      bar->barDeltaC = std::fmin(h, 1e-8);
    } else {
      bar->barDeltaC = 0.0;
    }
  }
  if ((kktCode(bar) == 5 && bar->kktPivotControl > 1) || ctx->linsolver_pivottol <= 0.0)
    bar->barDeltaC = std::fmax(bar->barDeltaC, 1e-15);
  if (aug)
    bar->barAugReg = bar->barDeltaC;
  else
    bar->barKktReg = bar->barDeltaC;
  if (bar->barInFeasibleMode && (bar->barGetFeasible || bar->anyConHonorBnds)) bar->barDeltaC = 0.0;
}

// ---- factorisation -----------------------------------------------------------------

int barrierKKTfactor(UM_context* ctx, int expectedNegEig) {
  BarrierState* bar = ctx->bar;
  bar->kktFactorStatus = 0;
  if (ctx->isUnconstrained && ctx->eff_hessopt == 6) {
    updateLmCorrection(ctx);
    return 0;
  }
  if (kktCode(bar) == 3) {
    bar->barKktNegEig = 0;
    if (ctx->eff_hessopt == 6) updateLmCorrection(ctx);
    return 0;
  }

  const bool aug = bar->barLowMemForm == 1;
  bool callbackRefused = false;
  int rounds = 0;  // r: regularisation rounds of this call
  int negEig = 0;
  for (;;) {
    bar->hslMaxNegPivots = (ctx->isLP || ctx->eff_hessopt == 2) ? bar->barKktDim + 1 : expectedNegEig;
    if (bar->barKktNeedsAnalysis) {
      const int rc = analyse(ctx, &callbackRefused);
      if (rc < 0) return rc;
    }
    const int code = kktCode(bar);

    bool singular = false;
    if (code == -1) {
      const int rc = UMCBlinsolver(ctx, linsysId(ctx), 2, bar->barKktDim, bar->barNumX, bar->barKktColIndex,
                                   bar->barKktRowStart, bar->barKktValues, nullptr, &negEig, nullptr);
      if (rc < 0) handleLinSolverCBError(ctx, linsysId(ctx));
    } else {
      SymIndefSolver* s = bar->kktSolver;
      if (code == 6 && bar->barPivotFloor > 0.0)
        bar->kktPardisoPerturbExp = static_cast<int>(std::ceil(-std::log10(bar->barPivotFloor)));
      if (code == 7 && ctx->linsolver_scaling == 2 && bar->barKktReg > 0.0 && !aug) s->control.scaling = 1;
      s->control.negPivotLimit = bar->hslMaxNegPivots;
      const int status = symindefFactorise(ctx, s, bar->barKktValues);
      if (status < 0) {
        debugLine(ctx, "*** KKT factorization failed with status %d (barrierKKTfactor)\n",
                  symindefKitStatus(code, &s->info));
        return kitFailure(ctx, code, status);
      }
      singular = symindefIsSingular(&s->info) != 0;
      negEig = s->info.numNeg;
    }

    // Regularise a singular matrix and factor again.
    bool round;
    if (!aug)
      round = !(bar->regularizeKKT > 2 && bar->barKktSingularRounds > 2) &&
              !(bar->barKktReg > 0.0 && bar->barDeltaW > 0.0) && rounds <= 1 && singular;
    else
      round = !(bar->regularizeAug > 2) && !(bar->barAugReg > 0.0) && rounds == 0 && singular;
    if (!round) break;

    if (ctx->isUnconstrained || ctx->isBndConstrained) {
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
    if (ctx->debug == 1 && ctx->outlev > 0)
      ulm_printf(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", s->control.pivotTol,
                 bar->regularizeKKT);
    if (code == 5 && bar->kktPivotControl > 1) {
      bar->kktPivotControl = 1;
      s->control.pivotTol = std::fmax(s->control.pivotTol, 1e-15);
      bar->barKktNeedsAnalysis = 1;
      if (ctx->debug == 1) ulm_printf(ctx, "Enable pivoting for WA: KKT singular\n");
    }
    barrierKKTform(ctx, 1);
    flag = 0;
  }

  bar->barKktNegEig = negEig;
  if (ctx->eff_hessopt == 6) updateLmCorrection(ctx);
  return 0;
}
