// Augmented system: analysis, factorisation with one regularised retry of a
// singular matrix, and the solve with iterative refinement.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/debug_files.h"
#include "core/fatal.h"
#include "core/print.h"
#include "core/threading.h"
#include "linalg/solver_kit.h"
#include "linalg/symindef_solver.h"
#include "linalg/vector_kernels.h"
#include "model/other_callbacks.h"
#include "barrier/aug_internal.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_state.h"
#include "barrier/kkt_system.h"
#include "barrier/linsys_profile.h"

namespace {

// A line of the interior-point summary debug file (debug 1 only).
void summLine(UM_context* ctx, const char* fmt, ...) {
  // Returns without output unless the debug level asks for it and the file is open, so callers
  // need no test of their own.
  if (ctx->debug != opt::debug::Problem || ctx->barrierDebugFiles == nullptr) return;
  FILE* f = ctx->barrierDebugFiles->files[ULM_DBG_BAR_SUMM];
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
}

// Describes the stored matrix to the solver without copying it: the pointers refer to the arrays
// of bar. Members a storage kind does not use stay null from the initialiser, and base 1 says that
// rows and columns count from 1.
SymIndefPattern augPattern(const BarrierState* bar) {
  SymIndefPattern p{};
  p.n = bar->augDim;
  p.nnz = bar->augNnz;
  p.base = 1;
  switch (solverKitTraits(bar->augLinsolver).storage) {
    case SOLVER_KIT_STORAGE_TRIPLETS:
      // The coordinate kits take the rows as compressed: the same entries
      // in the same order, without a row index per entry.
      p.rowStart = bar->augRowStart;
      p.cols = bar->augColIdx;
      break;
    // This kind reads 64-bit column indices, while the default below pairs 32-bit row starts with
    // 32-bit columns. Filling the wrong pair would leave the kit with null arrays.
    case SOLVER_KIT_STORAGE_SORTED64:
      p.rowStart = bar->augRowStart;
      p.cols64 = bar->augColIdx64;
      break;
    default:
      p.rowStart32 = bar->augRowStart32;
      p.cols = bar->augColIdx;
      break;
  }
  return p;
}

// Records a failed analysis or factorisation so that no solve reads the
// factors of an earlier matrix.
int augFailure(UM_context* ctx, int status) {
  BarrierState* bar = ctx->bar;
  const int code = bar->augLinsolver;
  const int kit = symindefKitStatus(code, &bar->augSolver->info);
  // Running out of memory is raised as a fatal error before any status is recorded, as it says
  // nothing about the matrix.
  if (status == SYMINDEF_ERR_MEMORY) throwAllocError(ctx);
  if (solverKitTraits(code).messages == SOLVER_KIT_MESSAGES_PARDISO) handlePardisoError(ctx, kit);
  // The kit's own code is preferred when it is negative. With kit = -4 and status = -1 the result
  // is -4; with kit = 0 it is -1. As callers come here with a negative status, the result is
  // negative too, which barrierAUGsolve relies on.
  bar->augFactorStatus = kit < 0 ? kit : status;
  bar->barFactorCurrent = 0;
  return bar->augFactorStatus;
}

// Changes the solver and builds the system again. The solver code decides which index arrays are
// read, so it is set first and the pattern and values are formed after it.
void rebuildFor(UM_context* ctx, int code) {
  BarrierState* bar = ctx->bar;
  bar->augLinsolver = code;
  barrierAUGswitchForm(ctx, bar->augForm);
  barrierAUGform(ctx, 1);
}

// Analysis: 0, or the failure code.
int analyse(UM_context* ctx, bool* callbackRefused) {
  BarrierState* bar = ctx->bar;
  const LinsysProfile profile(ctx, ULM_WT_AUG_ANALYSIS, &UMBarDebugState::augAnalyses);
  // The user's solver is asked first, unless it has already declined during this factorisation.
  // The third argument of UMCBlinsolver is the phase: 1 here, 2 to factorise and 3 to solve.
  if (ctx->linsolverCallback != nullptr && !*callbackRefused) {
    if (!solverKitTraits(bar->augLinsolver).userCallback) rebuildFor(ctx, SOLVER_KIT_CALLBACK);
    const int rc = UMCBlinsolver(ctx, 0, 1, bar->augDim, bar->barNumX, bar->augColIdx, bar->augRowStart,
                                 bar->augValues, nullptr, nullptr, nullptr);
    if (rc == UM_RC_LINEAR_SOLVER_ERR) {
      *callbackRefused = true;
      // The user's solver declined, so a built-in kit is chosen by problem size and the system
      // rebuilt for it. Control then falls through to the analysis below. The sum is formed in 64
      // bits to avoid overflow.
      rebuildFor(ctx, solverKitForAugmented(ctx->eff.linsolver, static_cast<int64_t>(ctx->pre_n) + ctx->pre_m));
    } else if (rc < 0) {
      handleLinSolverCBError(ctx, 0);
    } else {
      bar->augAnalysed = 1;
      bar->augNeedAnalysis = 0;
      ++bar->augNumAnalyses;
      return 0;
    }
  }
  const SymIndefPattern pattern = augPattern(bar);
  // Where the KKT system's analysed pattern contains this one, its ordering
  // serves; a record released after an analysis of its own is analysed as
  // then, without a donor.
  bar->augSolver->orderingDonor = symindefReleased(bar->augSolver) ? nullptr : bar->kktSolver;
  const int status = symindefAnalyse(ctx, bar->augSolver, &pattern);
  // The donor is lent for this one analysis. Clearing the pointer keeps the record from referring
  // to the KKT solver afterwards.
  bar->augSolver->orderingDonor = nullptr;
  // Set and counted for failed analyses too. augNeedAnalysis is cleared only on success, so after
  // a failure the next factorisation analyses again.
  bar->augAnalysed = 1;
  ++bar->augNumAnalyses;
  const int kit = symindefKitStatus(bar->augLinsolver, &bar->augSolver->info);
  if (status < 0) {
    summLine(ctx, "*** AUG analyze failed with status %d (factoraug)\n", kit);
    return augFailure(ctx, status);
  }
  if (status > 0) summLine(ctx, "*** AUG analyze warning status %d (factoraug)\n", kit);
  bar->augNeedAnalysis = 0;
  return 0;
}

// Symmetric product y = K x over the stored triangle.
void augProduct(const BarrierState* bar, const double* x, double* y) {
  const int n = bar->augDim;
  const bool sorted = solverKitTraits(bar->augLinsolver).storage == SOLVER_KIT_STORAGE_SORTED64;
  // All of y is cleared first, because a row also adds to entries of y that belong to other rows.
  // For the same reason x and y must not overlap.
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  for (int i = 0; i < n; ++i)
    for (nnzint p = bar->augRowStart[i] - 1; p < bar->augRowStart[i + 1] - 1; ++p) {
      const int j = static_cast<int>(sorted ? bar->augColIdx64[p] : bar->augColIdx[p]) - 1;
      const double v = bar->augValues[p];
      y[i] += v * x[j];
      // An off-diagonal entry is stored once but counts for two positions. With stored entries 2,
      // 1, 3 for the matrix (2 1; 1 3) and x = (1, 2), the sums give y = (4, 7). The test keeps
      // the diagonal from being added twice.
      if (j != i) y[j] += v * x[i];
    }
}

// Brings a released record back as it was: the analysis, and the factors
// of augValues where they were current, so a later solve reads what it
// would have read had the record been kept.
void restoreReleased(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const bool refactor = bar->augRestoreFactors != 0;
  bar->augRestoreFactors = 0;
  // Starting as refused makes analyse pass over the user's solver, since the record to restore
  // belongs to a built-in kit.
  bool callbackRefused = true;
  if (analyse(ctx, &callbackRefused) < 0 || !refactor) return;
  SymIndefSolver* s = bar->augSolver;
  int status;
  {
    const LinsysProfile profile(ctx, ULM_WT_AUG_FACTOR, &UMBarDebugState::augFactorizations);
    status = symindefFactorise(ctx, s, bar->augValues);
  }
  ++bar->augNumFactors;
  // The recorded status makes the solve that asked for the restore return -1 with a zero step.
  if (status < 0) augFailure(ctx, status);
}

}  // namespace

void barrierAUGrelease(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  SymIndefSolver* s = bar->augSolver;
  // Once per run, and only a record whose one analysis computed its own
  // ordering: rebuilding it then repeats that analysis exactly.
  if (bar->augReleaseDone || s == nullptr || !barrierAUGkept(ctx) || bar->augDim == 0 ||
      solverKitTraits(bar->augLinsolver).userCallback || bar->augNeedAnalysis || bar->augFactorStatus < 0 ||
      !s->analysed || s->analysesDone != 1 || s->orderingsShared != 0 || symindefReleased(s))
    return;
  bar->augReleaseDone = 1;
  // Read before the release, which gives the factors up. restoreReleased uses it to decide whether
  // to factorise again or only to analyse.
  bar->augRestoreFactors = s->factorised;
  symindefReleaseFactors(ctx, s);
}

// Factorises the current augValues and returns 0 or a negative code. The loop runs again after
// regularising a singular matrix, at most once per call, or after switching pivoting on.
int barrierAUGfactor(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (!barrierAUGkept(ctx) || bar->augDim == 0) return 0;
  bool firstTry = true, callbackRefused = false;
  bool skipAnalysis = bar->augNeedAnalysis == 0;
  if (symindefReleased(bar->augSolver)) {
    // A released record has lost its analysis, so it is analysed whatever augNeedAnalysis says.
    // New factors follow in this call, so there is nothing left to restore.
    skipAnalysis = false;
    bar->augRestoreFactors = 0;
  }
  bar->augFactorStatus = 0;
  for (;;) {
    if (!skipAnalysis) {
      const int rc = analyse(ctx, &callbackRefused);
      if (rc < 0) return rc;
    }
    // After a user callback has done the analysis the built-in record is not analysed, and the
    // callback factorises as well.
    if (bar->augSolver == nullptr || !bar->augSolver->analysed) {
      if (solverKitTraits(bar->augLinsolver).userCallback) {
        const LinsysProfile profile(ctx, ULM_WT_AUG_FACTOR, &UMBarDebugState::augFactorizations);
        const int rc = UMCBlinsolver(ctx, 0, 2, bar->augDim, bar->barNumX, bar->augColIdx, bar->augRowStart,
                                     bar->augValues, nullptr, nullptr, nullptr);
        if (rc < 0) handleLinSolverCBError(ctx, 0);
        ++bar->augNumFactors;
        return 0;
      }
      // No analysis has ever run for this pattern.
      bar->augFactorStatus = SYMINDEF_ERR_ARGUMENT;
      bar->barFactorCurrent = 0;
      return bar->augFactorStatus;
    }
    SymIndefSolver* s = bar->augSolver;
    // One more than the number of pivots, so the count of negative ones cannot reach the limit:
    // for order 10 the limit is 11.
    s->control.negPivotLimit = bar->augDim + 1;
    int status;
    {
      const LinsysProfile profile(ctx, ULM_WT_AUG_FACTOR, &UMBarDebugState::augFactorizations);
      status = symindefFactorise(ctx, s, bar->augValues);
    }
    ++bar->augNumFactors;
    const int kit = symindefKitStatus(bar->augLinsolver, &s->info);
    if (status < 0) {
      summLine(ctx, "*** AUG factorization failed with status %d (factoraug)\n", kit);
      return augFailure(ctx, status);
    }
    // A kit that perturbs small pivots reports them as a singular outcome.
    const bool singular = symindefIsSingular(&s->info) != 0 ||
                          (solverKitTraits(bar->augLinsolver).perturbsSmallPivots && s->info.numPerturbed > 0);
    // Regularising is tried only if augDeltaEq is not already positive, once per call, and no more
    // than three times before augRegCount is reset elsewhere or the run ends.
    if (singular && bar->augRegCount < 3 && bar->augDeltaEq <= 0.0 && firstTry) {
      ++bar->augRegCount;
      // Raised only around the barrierAUGform call below, so that later formations do not take it
      // up.
      bar->augRegNow = 1;
      firstTry = false;
      const bool threshold = solverKitTraits(bar->augLinsolver).thresholdPivoting != 0;
      if (threshold && s->control.pivotTol <= 0.0) s->control.pivotTol = 1e-15;
      if (ctx->outlev > opt::outlev::None && threshold)
        summLine(ctx, "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n", s->control.pivotTol,
                 bar->augRegCount);
      barrierAUGform(ctx, 1);
      bar->augRegNow = 0;
      continue;
    }
    if (singular && symindefPivotingOff(s)) {
      // Without pivoting a singular matrix fails; pivoting is switched on and
      // the pattern analysed again.
      symindefPivotingOn(s);
      skipAnalysis = false;
      bar->augRegNow = 0;
      firstTry = false;
      // The maximum keeps a larger tolerance that is already set; a zero one becomes 1e-15.
      s->control.pivotTol = std::fmax(s->control.pivotTol, 1e-15);
      summLine(ctx, "Enable pivoting for AA: # of sign changes=%lld, status=%lld, pivot=%e\n",
               static_cast<long long>(s->info.numNeg), static_cast<long long>(kit), s->control.pivotTol);
      continue;
    }
    if (kit > 0) summLine(ctx, "*** AUG factorization warning status %d (factoraug)\n", kit);
    return 0;
  }
}

int barrierAUGformAndFactor(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar->barNumSlacks < 1 || solverKitTraits(bar->augLinsolver).denseQr || !barrierAUGkept(ctx)) return 0;
  // Moves from form 2 to form 1 when an earlier solve asked for it through augSwitchToSlacks or
  // the projection was inaccurate. This has to happen before the system is formed and factorised.
  if (bar->augForm == 2 && (bar->augSwitchToSlacks || bar->projInaccurate)) {
    barrierAUGswitchForm(ctx, 1);
    if (ctx->outlev >= opt::outlev::Summary) summLine(ctx, "***Updated AUG linear system...\n");
  }
  barrierAUGform(ctx, 1);
  return barrierAUGfactor(ctx);
}

// Solves for both parts of the step, refining up to maxRefine times. Returns 0 on success, -1 on
// failure, or -2 when non-finite entries were set to 0. Where no valid factors exist or the
// built-in solve fails, both outputs are zero.
int barrierAUGsolve(UM_context* ctx, double* outPrimal, double* outDual, const double* rhsPrimal,
                    const double* rhsDual, double* work, double* rhsSave, double* best, double* resid,
                    int maxRefine) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  if (ctx->run.barLowMemLinsys && bar->augViaKKT) {
    std::vector<double> scratch(static_cast<size_t>(dims.P));
    for (int i = 0; i < dims.P; ++i) work[i] = rhsPrimal[i];
    for (int r = 0; r < dims.S; ++r) work[dims.P + r] = rhsDual[r];
    const int rc = barrierKKTsolve(ctx, outPrimal, outDual, work, rhsSave, best, resid, maxRefine, 0);
    // The sign of the dual part from the KKT solve is turned here to match what callers of this
    // function expect.
    for (int r = 0; r < dims.S; ++r) outDual[r] = -outDual[r];
    return rc < 0 ? -1 : 0;
  }
  const bool callback = solverKitTraits(bar->augLinsolver).userCallback != 0;
  // The released record is rebuilt only now, when a solve needs it. This must precede the test of
  // factorised in the next line.
  if (!callback && barrierAUGkept(ctx) && bar->augDim > 0 && symindefReleased(bar->augSolver)) restoreReleased(ctx);
  const bool factored = callback || (bar->augSolver != nullptr && bar->augSolver->factorised);
  if (!barrierAUGkept(ctx) || bar->augDim == 0 || bar->augFactorStatus < 0 || !factored) {
    // No valid factors: nothing of an earlier matrix may be used.
    for (int i = 0; i < dims.P; ++i) outPrimal[i] = 0.0;
    for (int r = 0; r < dims.S; ++r) outDual[r] = 0.0;
    return -1;
  }
  const AugDims a = augDims(ctx);
  if (bar->augForm != 0 && a.nI + a.nB + a.nC > 0) {
    formCompactRHS(ctx, rhsPrimal, rhsDual, work);
  } else {
    for (int i = 0; i < dims.P; ++i) work[i] = rhsPrimal[i];
    for (int r = 0; r < dims.S; ++r) work[dims.P + r] = rhsDual[r];
  }
  const int n = bar->augDim;
  // Refinement is left out when the kit solves inexactly.
  if (bar->augSolver != nullptr && bar->augSolver->control.inexact) maxRefine = 0;
  double bestRho = 1e20, beta = 1.0;
  int count = 0;
  bool nonFinite = false;
  double* target = work;
  if (maxRefine > 0) {
    for (int i = 0; i < n; ++i) rhsSave[i] = work[i];
    // The floor of 1 makes the test relative for large right-hand sides and absolute for small
    // ones: a residual of 0.0005 against a norm of 1000 gives 5e-7, but against a norm of 0.01 it
    // stays 0.0005.
    beta = std::fmax(1.0, norm2(n, rhsSave));
    for (int i = 0; i < n; ++i) resid[i] = work[i];
    // The solver overwrites its right-hand side, so with refinement it works in resid while work
    // collects the solution.
    target = resid;
  }
  std::vector<double> kx(static_cast<size_t>(maxRefine > 0 ? n : 0));
  for (;;) {
    const LinsysProfile profile(ctx, ULM_WT_AUG_SOLVE, &UMBarDebugState::augSolves);
    if (callback) {
      // The callback takes separate input and output vectors, so the right-hand side is copied
      // before target receives the answer.
      std::vector<double> rhs(target, target + n);
      const int rc = UMCBlinsolver(ctx, 0, 3, n, bar->barNumX, bar->augColIdx, bar->augRowStart, bar->augValues,
                                   rhs.data(), nullptr, target);
      if (rc < 0) handleLinSolverCBError(ctx, 0);
    } else {
      const int rc = symindefSolve(ctx, bar->augSolver, 1, target, n);
      // Out of memory ends the solve: a zero step would let it go on and
      // report a point it never solved for.
      if (rc == SYMINDEF_ERR_MEMORY) throwAllocError(ctx);
      if (rc < 0) {
        for (int i = 0; i < dims.P; ++i) outPrimal[i] = 0.0;
        for (int r = 0; r < dims.S; ++r) outDual[r] = 0.0;
        return -1;
      }
    }
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(target[i])) {
        target[i] = 0.0;
        nonFinite = true;
      }
    ++count;
    if (maxRefine <= 0) break;
    // The first solve gives the solution itself. Later ones solve for the residual, and their
    // result is a correction to add.
    if (count == 1)
      for (int i = 0; i < n; ++i) work[i] = target[i];
    else
      for (int i = 0; i < n; ++i) work[i] += target[i];
    augProduct(bar, work, kx.data());
    for (int i = 0; i < n; ++i) resid[i] = rhsSave[i] - kx[static_cast<size_t>(i)];
    const double rho = norm2(n, resid) / beta;
    if (rho <= 1e-6) break;
    if (count == 1 || rho < bestRho) {
      bestRho = rho;
      for (int i = 0; i < n; ++i) best[i] = work[i];
    }
    // maxRefine counts corrections, not solves: with 2, passes 1 and 2 go on and pass 3 ends the
    // loop.
    if (count <= maxRefine) continue;
    // A correction can make the residual worse, so the iterate with the smallest one is taken
    // back.
    for (int i = 0; i < n; ++i) work[i] = best[i];
    break;
  }
  recoverFullSolution(ctx, work, rhsPrimal, rhsDual, outPrimal, outDual);
  // Asks for form 1 after a poorly refined solve with form 2. barrierAUGformAndFactor acts on the
  // flag the next time it runs.
  if (count > 1 && bestRho > 1e-4 && bar->augForm == 2) bar->augSwitchToSlacks = 1;
  if (nonFinite) summLine(ctx, "*** AUG backsolve produced non-finite entries (set to 0)\n");
  return nonFinite ? -2 : 0;
}

int barrierAUGsolveWithOwnWork(UM_context* ctx, double* outPrimal, double* outDual, const double* rhsPrimal,
                               const double* rhsDual, int maxRefine) {
  const BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  // Long enough for the full vector and for the system's own order. With P = 10, S = 4 and augDim
  // = 12, work gets 14 entries and the refinement vectors 12, unless the KKT route sets their
  // order.
  const size_t len = static_cast<size_t>(std::max(bar->augDim, dims.P + dims.S));
  // The refinement work is the system's order, shorter than the full vector
  // where slack rows are eliminated.
  const int64_t order = ctx->run.barLowMemLinsys && bar->augViaKKT ? bar->barKktDim : bar->augDim;
  const size_t refine = static_cast<size_t>(order > 1 ? order : 1);
  std::vector<double> work(len), save(refine), best(refine), resid(refine);
  return barrierAUGsolve(ctx, outPrimal, outDual, rhsPrimal, rhsDual, work.data(), save.data(), best.data(),
                         resid.data(), maxRefine);
}
