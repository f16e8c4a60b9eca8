// Layout of the interior-point problem: the record, its dimensions, its work
// memory, the scalar state of a run and the bounds and index maps.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "linalg/solver_kit.h"
#include "barrier/barrier_queries.h"
#include "barrier/barrier_state.h"

namespace {

// A bound counts as finite strictly inside (-bndrange, bndrange).
inline bool finiteLo(const UM_context* ctx, double v) { return v > -ctx->bndrange; }
inline bool finiteUp(const UM_context* ctx, double v) { return v < ctx->bndrange; }

// Ends the run when the counts from barrierComputeDims disagree with the rows and bounds that
// initchar meets. The calls inside initchar's loops come before the write, so one row or bound too
// many stops here instead of running past an array.
[[noreturn]] void layoutMismatch(UM_context* ctx, const char* what) {
  ulm_printf(ctx, "ERROR: Interior-point layout does not match the presolved problem (%s).\n", what);
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

// Releases both linear solvers and each array in the BARRIER_STATE_ARRAYS list, but neither the
// record nor the BARRIER_SOLVE_ARRAYS. The record can therefore be used again for another run.
void freeRunArrays(BarrierState* bar) {
  symindefDestruct(&bar->kktSolver);
  symindefDestruct(&bar->augSolver);
// Expands to one free call per list entry; the type argument is not used here. An array added to
// the list is released without a change to this function.
#define BARRIER_FREE_ARRAY(type, field) ulm_free_any(&bar->field);
  BARRIER_STATE_ARRAYS(BARRIER_FREE_ARRAY)
#undef BARRIER_FREE_ARRAY
  bar->socSlack = nullptr;
  // Like socSlack, this is only reset to null, with no free call of its own here, so no pointer
  // from the last run stays behind.
  bar->socDual = nullptr;
}

}  // namespace

// No field is given a value here: barrierComputeDims derives the dimensions and initvals sets the
// scalar state. barrierState calls this and keeps the result in ctx->bar.
BarrierState* BarrierStateConstruct(UM_context* ctx) {
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(BarrierState));
  return static_cast<BarrierState*>(block);
}

// Accepts a null argument or a null record. The arrays of both lists go first because they are
// reached through the record, which is released last through the caller's own pointer.
void BarrierStateDestruct(BarrierState** bar) {
  if (bar == nullptr || *bar == nullptr) return;
  BarrierState* b = *bar;
  freeRunArrays(b);
#define BARRIER_FREE_ARRAY(type, field) ulm_free_any(&b->field);
  BARRIER_SOLVE_ARRAYS(BARRIER_FREE_ARRAY)
#undef BARRIER_FREE_ARRAY
  ulm_free_any(bar);
}

// Copies the stored counts under short names and computes nothing, so barrierComputeDims must have
// run. The result is a snapshot: take a new one after the dimensions change.
BarrierDims barrierDims(const UM_context* ctx, const BarrierState* bar) {
  BarrierDims d{};
  d.P = ctx->barNumPrimal;
  d.S = bar->barNumSlacks;
  d.nX = bar->barNumX;
  d.nEq = bar->barNumEq;
  d.nIneq = bar->barNumIneq;
  d.nC = bar->socTotalDim;
  d.nQ = bar->socqTotalDim;
  d.nK = bar->numSOCones;
  d.nF = bar->barNumFixed;
  d.nBnd = bar->barNumBndSlacks;
  d.nIS = bar->barNumIneqSlacks;
  d.nR = bar->barNumRows;
  return d;
}

// Creates the record on first use, which lets the other functions here call it without a null test
// of their own.
BarrierState* barrierState(UM_context* ctx) {
  if (ctx->bar == nullptr) {
    ctx->bar = BarrierStateConstruct(ctx);
    // Set together with the record and cleared in barrierFreeWork.
    ctx->barrierLink = barrierLinkRecord();
  }
  return ctx->bar;
}

// Ends a run but keeps the record and its BARRIER_SOLVE_ARRAYS; barrierFreeWork drops those as
// well. With no record yet, only barX and its length are reset.
void barrierFreeRunWork(UM_context* ctx) {
  if (ctx->bar != nullptr) {
    freeRunArrays(ctx->bar);
    // Both flags describe work that has just been released, so they must not outlast it.
    ctx->bar->barCGReady = 0;
    ctx->bar->barSwitchArraysAllocated = 0;
  }
  ulm_free_double(&ctx->barX);
  ctx->barNumPrimal = 0;
}

// The next barrierState call after this one builds a new record. barX and its length belong to the
// context, out of reach of BarrierStateDestruct, and are therefore cleared separately.
void barrierFreeWork(UM_context* ctx) {
  ctx->barrierLink = nullptr;
  BarrierStateDestruct(&ctx->bar);
  ulm_free_double(&ctx->barX);
  ctx->barNumPrimal = 0;
}

// Derives the lengths from the presolved counts plus the cone, penalty and relaxation counts
// already in the record, which must be set first. Later lines use the results of earlier ones, so
// their order matters. Run it before barrierCountJacobian and ulmMallocForBarrier, which read what
// it stores.
void barrierComputeDims(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const int32_t nQ = bar->socqTotalDim;
  bar->barNumEq = ctx->pclass.pre_numEqCons;
  // Each cone's constraint is counted among the presolved inequalities but gets its row in the
  // cone block, so it is taken out here. With 5 inequalities and 2 cones, 3 ordinary inequality
  // rows remain.
  bar->barNumIneq = ctx->pclass.pre_numIneqCons - bar->numSOCones;
  bar->barNumFixed = ctx->pclass.pre_numFixedVars;
  // One slack for each variable bound, penalty variable and socq cone head, and two for each
  // relaxation variable, which is bounded on both sides. With 4 bounds, 1 penalty, no socq cone
  // and 3 relaxations this gives 4 + 1 + 0 + 6 = 11. initchar must add exactly this many bound
  // rows.
  bar->barNumBndSlacks = ctx->pclass.pre_numVarBnds + bar->barNumPenalty + bar->socqNum + 2 * bar->barNumRelax;
  bar->barNumIneqSlacks = bar->barNumIneq + bar->barNumBndSlacks;
  // The x-variables lie in the order presolved, penalty, relaxation, socq. With pre_n = 10, 2
  // penalties, 3 relaxations and nQ = 4, the relaxations start at 12, the socq part at 15, and
  // barNumX is 19.
  bar->barRelaxStart = ctx->pre_n + bar->barNumPenalty;
  // Takes the penalty and relaxation slacks out again, which leaves the inequalities, the variable
  // bounds and the socq heads.
  bar->barNumShiftSlacks = bar->barNumIneqSlacks - bar->barNumPenalty - 2 * bar->barNumRelax;
  bar->barNumX = ctx->pre_n + bar->barNumPenalty + bar->barNumRelax + nQ;
  bar->barNumRows = bar->barNumEq + bar->barNumIneq + bar->socTotalDim + nQ;
  // The primal vector holds the x-variables, then room for the inequality and bound slacks and for
  // one entry per cone coordinate. With barNumX = 6, 3 inequalities, 4 bounds and no cones it has
  // 6 + 7 = 13 entries.
  ctx->barNumPrimal = bar->barNumX + bar->barNumIneqSlacks + bar->socTotalDim;
  // The full row count: general rows, then fixed variables, then bounds. initchar relies on this
  // order when it places bound k at row nR + nF + k.
  bar->barNumSlacks = bar->barNumRows + bar->barNumFixed + bar->barNumBndSlacks;
  bar->barRestoreWorkLen = 7 * ctx->pclass.pre_numEqCons + ctx->pclass.pre_numVarBnds + ctx->pre_n + bar->socqNum + nQ +
                           3 * (ctx->pclass.pre_numIneqCons + ctx->pclass.pre_numRangedCons);
  bar->barNumOrigRows = ctx->pclass.pre_numVarBnds + ctx->pclass.pre_numFixedVars + ctx->pclass.pre_numEqCons +
                        bar->socTotalDim + ctx->pclass.pre_numIneqCons;
  if (bar->socqNum > 0) bar->barNumOrigRows += nQ + bar->socqNum;

  // Filter capacity and the shape of the limited-memory KKT correction.
  if (ctx->eff.bar_murule == opt::bar_murule::Monotone) {
    bar->barFilterCap = 1;
  } else {
    // Computed in 64 bits so that a maxit near the int limit cannot overflow, then held between 1
    // and 100000. A maxit of 3000 gives 3010 entries, one of 200000 gives 100000.
    const int64_t cap = static_cast<int64_t>(ctx->eff.maxit) + 10;
    bar->barFilterCap = static_cast<int32_t>(cap < 100000 ? (cap > 1 ? cap : 1) : 100000);
  }
  if (ctx->eff.algorithm == opt::algorithm::Direct) {
    // Two columns per stored pair, so lmsize = 10 gives 20 columns, each as long as the primal and
    // row vectors together. Other algorithms get sizes of 1.
    bar->lmKktCols = 2 * ctx->lmsize;
    bar->lmKktDim = ctx->barNumPrimal + bar->barNumSlacks;
  } else {
    bar->lmKktCols = 1;
    bar->lmKktDim = 1;
  }
}

// Counts the presolved entries by kind of row and then adds those of the rows and variables the
// barrier form brings in. It needs the counts from barrierComputeDims and must come before
// ulmMallocForBarrier, which sizes the Jacobian arrays by barNnzJ.
void barrierCountJacobian(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  nnzint eq = 0, ineq = 0, linEq = 0, linIneq = 0;
  for (nnzint k = 0; k < ctx->pre_nnzJ; ++k) {
    const int32_t con = ctx->pre_jacIndexCons[k];
    const int32_t kind = ctx->pre_cBndTypes[con];
    // Without a type array no row counts as linear. The linear counts are subsets of eq and ineq,
    // not additions to them. Entries of cone rows, kind 5, match neither branch below and come in
    // through socNnz.
    const bool linear = ctx->pre_cTypes != nullptr && ctx->pre_cTypes[con] == 1;
    if (kind == 4) {
      ++eq;
      if (linear) ++linEq;
    } else if (kind >= 0 && kind <= 3) {
      // Rows without a finite bound keep their Jacobian entries as well: the
      // pattern writes them, so they are counted with the inequalities.
      ++ineq;
      if (linear) ++linIneq;
    }
  }
  bar->barNnzJEq = eq;
  bar->barNnzJIneq = ineq;
  bar->barNnzJLinEq = linEq;
  bar->barNnzJLinIneq = linIneq;
  // A penalised inequality adds one entry and a penalised equality two: 3 and 2 of them give 3 + 4
  // = 7. The casts make the doubling happen in nnzint rather than int32_t.
  const nnzint penaltyEntries = static_cast<nnzint>(bar->barNumPenIneq) + 2 * static_cast<nnzint>(bar->barNumPenEq);
  // A fixed variable's row has one entry and a bound row two, its variable and its slack; each
  // inequality and cone row adds one for its own slack. With eq = 10, ineq = 6, 1 fixed variable,
  // 2 bounds, 2 inequalities and nothing else, the total is 10 + 6 + 1 + 4 + 2 = 23.
  bar->barNnzJ = eq + ineq + bar->socNnz + bar->socqNnz + 2 * static_cast<nnzint>(bar->socqTotalDim) +
                 penaltyEntries + bar->barNumRelax + bar->barNumFixed + 2 * static_cast<nnzint>(bar->barNumBndSlacks) +
                 bar->barNumIneq + bar->socTotalDim;
}

// Allocates the run's arrays from the stored dimensions, the Jacobian counts and the options, all
// of which must be final by now. Arrays tied to an option are made under that option only, so code
// that uses them must test the same condition. The arguments a and b are lengths read only for the
// direct algorithm with limited-memory BFGS.
void ulmMallocForBarrier(UM_context* ctx, int a, int b) {
  BarrierState* bar = barrierState(ctx);
  // The lengths are held in 64 bits because products such as S * P and P * P below can exceed the
  // int range.
  const int64_t P = ctx->barNumPrimal;
  const int64_t S = bar->barNumSlacks;
  const int64_t K = P + S;
  const int64_t nIS = bar->barNumIneqSlacks;
  const int64_t nX = bar->barNumX;
  const int64_t n = ctx->pre_n;
  const int hessopt = ctx->eff.hessopt;
  const bool direct = ctx->eff.algorithm == opt::algorithm::Direct;
  const bool quasiNewton =
      hessopt == opt::hessopt::Bfgs || hessopt == opt::hessopt::Sr1 || hessopt == opt::hessopt::Lbfgs;

  // Index maps and bounds.
  ulm_malloc_int(ctx, &bar->barRowOfCon, ctx->pre_m);
  ulm_malloc_int(ctx, &bar->barConOfRow, S);
  ulm_malloc_int(ctx, &bar->barRowIsUpper, S);
  ulm_malloc_int(ctx, &bar->barFixedVars, bar->barNumFixed);
  ulm_malloc_double(ctx, &bar->barFixedVals, bar->barNumFixed);
  ulm_malloc_int(ctx, &bar->barBoundVar, bar->barNumBndSlacks);
  ulm_malloc_int(ctx, &bar->barBoundIsLower, bar->barNumBndSlacks);
  ulm_malloc_double(ctx, &bar->barBoundVal, bar->barNumBndSlacks);
  ulm_malloc_double(ctx, &bar->barXLoBnds, nX);
  ulm_malloc_double(ctx, &bar->barXUpBnds, nX);
  ulm_malloc_double(ctx, &bar->barRowLoBnds, bar->barNumRows);
  ulm_malloc_double(ctx, &bar->barRowUpBnds, bar->barNumRows);

  // Iterate, values, derivatives and their patterns.
  ulm_malloc_double(ctx, &ctx->barX, P);
  ulm_malloc_double(ctx, &bar->barLambda, S);
  ulm_malloc_double(ctx, &bar->barZTrial, S);
  ulm_malloc_double(ctx, &bar->barObjGrad, P);
  ulm_malloc_double(ctx, &bar->barConsResid, S);
  ulm_malloc_double(ctx, &bar->barConsTrial, S);
  ulm_malloc_double(ctx, &bar->barConsTrialSave, S);
  ulm_malloc_double(ctx, &bar->barRowMinusBnd, S);
  ulm_malloc_double(ctx, &bar->barResidSq, S);
  ulm_malloc_double(ctx, &bar->barJacRowNorms, S);
  ulm_malloc_double(ctx, &bar->barSlackLambda, nIS);
  ulm_malloc_double(ctx, &bar->barSlackOverLambda, nIS);
  ulm_malloc_double(ctx, &bar->barSlackStepBound, nIS);
  ulm_malloc_double(ctx, &bar->barJacVals, bar->barNnzJ);
  ulm_malloc_int(ctx, &bar->barJacRowIdx, bar->barNnzJ);
  ulm_malloc_int(ctx, &bar->barJacVarIdx, bar->barNnzJ);
  ulm_malloc_int(ctx, &bar->barJacColCount, P);
  // One element more than there are columns, so the end of the last column can be stored as well.
  // The Hessian starts below have the same shape.
  ulm_malloc_nnzint(ctx, &bar->barJacColStart, P + 1);
  ulm_malloc_int(ctx, &bar->barHessColCount, P);
  ulm_malloc_nnzint(ctx, &bar->barHessColStart, P + 1);

  // Primal-length and row-length work of the main loop.
  ulm_malloc_double(ctx, &bar->barPrimalWork, P);
  ulm_malloc_double(ctx, &bar->barXTrial, P);
  ulm_malloc_double(ctx, &bar->barStep, P);
  ulm_malloc_double(ctx, &bar->barStep2, P);
  ulm_malloc_double(ctx, &bar->barHStep, P);
  ulm_malloc_double(ctx, &bar->barModelGrad, P);
  ulm_malloc_double(ctx, &bar->barLagGradWork, P);
  ulm_malloc_double(ctx, &bar->barWorkRhs, P);
  ulm_malloc_double(ctx, &bar->barJacTLambda, P);
  ulm_malloc_double(ctx, &bar->barDualStep, S);
  ulm_malloc_double(ctx, &bar->barDualStep2, S);
  ulm_malloc_double(ctx, &bar->barLambdaWork, S);
  ulm_malloc_double(ctx, &bar->barZWork, S);
  ulm_malloc_double(ctx, &bar->barLSDuals, S);
  ulm_malloc_double(ctx, &bar->barKktRhs, K);
  ulm_malloc_double(ctx, &bar->barKktWork, K);
  ulm_malloc_double(ctx, &bar->barKktWork2, K);
  ulm_malloc_double(ctx, &bar->barKktWork3, K);

  // The centring search's arrays wait for the first step that may search
  // (barrierCentringArrays): most runs never do. A run of another size
  // makes them afresh.
  ulm_free_double(&bar->barAffStepX);
  ulm_free_double(&bar->barAffStepLambda);
  ulm_free_double(&bar->barCentStepX);
  ulm_free_double(&bar->barCentStepLambda);
  ulm_free_double(&bar->barQualAff);
  ulm_free_double(&bar->barQualCent);
  ulm_free_double(&bar->barQualWork);
  ulm_free_double(&bar->barGradResid);
  if (direct) {
    ulm_malloc_double(ctx, &bar->barCorrStepLambda, S);
    if (hessopt == opt::hessopt::Lbfgs) {
      ulm_malloc_double(ctx, &bar->lmKktMat, a);
      ulm_malloc_double(ctx, &bar->lmKktU, b);
      ulm_malloc_double(ctx, &bar->lmKktV, b);
      ulm_malloc_int(ctx, &bar->lmKktPivots, bar->lmKktCols);
    }
  }
  if (hessopt == opt::hessopt::ProductFindiff) {
    ulm_malloc_double(ctx, &bar->fdHvGrad, n);
    ulm_malloc_double(ctx, &bar->fdHvGradSave, n);
  }
  // The dense quasi-Newton updates use the corrector vector as scratch,
  // in CG steps as well.
  if (direct || quasiNewton) ulm_malloc_double(ctx, &bar->barCorrStepX, P);
  if (direct) ulm_malloc_double(ctx, &bar->barRayStepX, nX);
  if (quasiNewton) {
    ulm_malloc_double(ctx, &bar->barQNStepX, nX);
    ulm_malloc_double(ctx, &bar->barKktSolveWork, P);
  }
  if (ctx->pclass.isMPEC) {
    ulm_malloc_double(ctx, &bar->mpecGradTerm, n);
    if (bar->barSwitchingOn) ulm_malloc_double(ctx, &bar->mpecGradTermRaw, P);
    if (quasiNewton) ulm_malloc_double(ctx, &bar->mpecGradTermPrev, n);
  }
  if (ctx->bar_globalize == opt::bar_globalize::Filter) {
    ulm_malloc_double(ctx, &bar->barFilterObj, bar->barFilterCap);
    ulm_malloc_double(ctx, &bar->barFilterFeas, bar->barFilterCap);
  }
  // barSwitchingOn must already be decided when this function runs, since it also governs one of
  // the MPEC arrays above.
  if (bar->barSwitchingOn) ulm_malloc_double(ctx, &bar->barCbarOrig, bar->barNumOrigRows);
  if (ctx->bar_watchdog == opt::bar_watchdog::Yes) {
    ulm_malloc_double(ctx, &bar->barSavedX, P);
    ulm_malloc_double(ctx, &bar->barSavedGrad, P);
    ulm_malloc_double(ctx, &bar->barSavedHStep, P);
    ulm_malloc_double(ctx, &bar->barSavedZ, S);
    ulm_malloc_double(ctx, &bar->barSavedCons, S);
  }

  const SolverKitTraits& kit = solverKitTraits(ctx->eff.linsolver);
  if (kit.denseQr) {
    // The larger dimension makes the pivot, scale and norm arrays long enough for the columns of
    // either the Jacobian or its transpose.
    const int64_t m = P > S ? P : S;
    bar->barQrWorkLen = static_cast<int32_t>(66 * m + 64);
    ulm_malloc_int(ctx, &bar->barQrPivot, m);
    ulm_malloc_int(ctx, &bar->barQrInvPerm, m);
    ulm_malloc_double(ctx, &bar->barQrTau, m);
    ulm_malloc_double(ctx, &bar->barQrColNorms, m);
    ulm_malloc_double(ctx, &bar->barQrWork, bar->barQrWorkLen);
    // Full dense storage, whatever the sparsity: with P = S = 2000, this matrix and barQrQ take 4
    // million doubles each, about 32 MB apiece.
    ulm_malloc_double(ctx, &bar->barJacDense, S * P);
    ulm_malloc_double(ctx, &bar->barQrQ, P * P);
    if (direct) {
      // P - S is the null-space dimension when the rows are independent; a quarter of S leaves
      // room for dependent ones. P = 1000 and S = 600 give 400 + 150 = 550. The cap at P must come
      // after the minimum of 100: P = 80 and S = 60 give 35, then 100, then 80.
      int64_t extra = P - S > 0 ? P - S : 0;
      int64_t r = extra + S / 4;
      if (r < 100) r = 100;
      if (r > P) r = P;
      bar->barReducedDimMax = static_cast<int32_t>(r);
      ulm_malloc_double(ctx, &bar->barRedHess, r * r);
      ulm_malloc_double(ctx, &bar->barRedHessFactor, r * r);
    }
  }
}

// To be called before a step that searches for the centring parameter, after the dimensions are
// set.
void barrierCentringArrays(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  // A non-null barAffStepX stands for the whole set, so repeated calls cost nothing.
  // ulmMallocForBarrier frees the set, which keeps arrays of an earlier size from being accepted
  // here.
  if (bar->barAffStepX != nullptr) return;
  const int64_t P = ctx->barNumPrimal;
  const int64_t S = bar->barNumSlacks;
  ulm_malloc_double(ctx, &bar->barGradResid, P);
  ulm_malloc_double(ctx, &bar->barCentStepX, P);
  ulm_malloc_double(ctx, &bar->barQualAff, P);
  ulm_malloc_double(ctx, &bar->barQualCent, P);
  ulm_malloc_double(ctx, &bar->barQualWork, P);
  ulm_malloc_double(ctx, &bar->barAffStepLambda, S);
  ulm_malloc_double(ctx, &bar->barCentStepLambda, S);
  // Last: its presence says the set is complete.
  ulm_malloc_double(ctx, &bar->barAffStepX, P);
}

// Works in two stages: arrays for the inequality and bound rows first, then those for the equality
// rows if there are any. The sizes come from barrierComputeDims and barrierCountJacobian, so both
// must have run.
void ulmMallocForPrecond(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const bool interior = ctx->eff.algorithm == opt::algorithm::Direct || ctx->eff.algorithm == opt::algorithm::Cg;
  if (ctx->cg_precond != opt::cg_precond::Chol || !interior || bar->inFeasibilityPhase) return;

  // A bound involves a single variable, so it adds one entry here and one row on the next line.
  // With 40 inequality entries and 5 bounds there are 45 entries. The slack columns are not
  // counted.
  bar->precondNnzIneq = bar->barNnzJIneq + bar->barNumBndSlacks;
  bar->precondNumIneq = bar->barNumIneq + bar->barNumBndSlacks;
  bar->precondNumEq = bar->barNumEq;
  const nnzint nnzI = bar->precondNnzIneq;
  ulm_malloc_int(ctx, &bar->precondIneqRows, nnzI);
  ulm_malloc_int(ctx, &bar->precondIneqCols, nnzI);
  ulm_malloc_int(ctx, &bar->precondCsrCols, nnzI);
  ulm_malloc_int(ctx, &bar->precondIneqWork32, nnzI);
  ulm_malloc_long(ctx, &bar->precondIneqRows64, nnzI);
  ulm_malloc_long(ctx, &bar->precondIneqCols64, nnzI);
  ulm_malloc_nnzint(ctx, &bar->precondCsrPerm, nnzI);
  ulm_malloc_long(ctx, &bar->precondCsrCols64, nnzI);
  ulm_malloc_nnzint(ctx, &bar->precondCsrRowStart, static_cast<int64_t>(bar->precondNumIneq) + 1);
  ulm_malloc_double(ctx, &bar->precondIneqWeights, nnzI);
  ulm_malloc_double(ctx, &bar->precondCsrVals, nnzI);

  // Without equality rows, or with rows that have no entries, the second stage is skipped and its
  // sizes and arrays keep their previous state.
  if (bar->barNumEq <= 0 || bar->barNnzJEq <= 0) return;
  bar->precondNnzEq = bar->barNnzJEq;
  const int64_t nX = bar->barNumX;
  const int64_t nE = bar->barNumEq;
  // e is the order of a system in the x-variables and equality multipliers. f allows one entry per
  // x-variable plus a completely full equality block, so it suffices however dense the rows are.
  // With nX = 1000 and nE = 50, e is 1050 and f is 51000.
  const int64_t e = nX + nE;
  const int64_t f = nX + nE * nX;
  bar->precondAugDim = static_cast<int32_t>(e);
  bar->precondAugNnz = f;
  // Fixed variables count as equality rows with one entry each, a penalised equality adds two and
  // a relaxed one adds one. With 3 fixed variables, 100 Jacobian entries, 2 penalised equalities
  // and no relaxation, the sum is 107.
  const int64_t eqEntries = bar->barNumFixed + bar->barNnzJEq + 2 * static_cast<int64_t>(bar->barNumPenEq) +
                            (bar->barRelaxOn ? ctx->pclass.pre_numEqCons : 0);
  ulm_malloc_int(ctx, &bar->precondEqRows, eqEntries);
  ulm_malloc_int(ctx, &bar->precondEqCols, eqEntries);
  ulm_malloc_int(ctx, &bar->precondEqColCount, nX);
  ulm_malloc_int(ctx, &bar->precondEqColStart, nX + 1);
  ulm_malloc_int(ctx, &bar->precondAugCols, e);
  ulm_malloc_nnzint(ctx, &bar->precondAugRowStart, e + 1);
  ulm_malloc_double(ctx, &bar->precondEqVec1, nE);
  ulm_malloc_double(ctx, &bar->precondEqVec2, nE);
  ulm_malloc_double(ctx, &bar->precondXVec1, nX);
  ulm_malloc_double(ctx, &bar->precondEqDense, nE * nX);
  ulm_malloc_double(ctx, &bar->precondAugVecs, 4 * e);
  ulm_malloc_int(ctx, &bar->precondAugRows, f);
  ulm_malloc_int(ctx, &bar->precondAugCols2, f);
  ulm_malloc_double(ctx, &bar->precondAugVals, f);
  ulm_malloc_hslint(ctx, &bar->precondKitWork1, 6 * e + 2 * f + 42);
  ulm_malloc_hslint(ctx, &bar->precondKitWork2, 5 * e);
  ulm_malloc_double(ctx, &bar->precondAugRefine, 4 * e);
  // Dense and square in the equality count, like precondCWork and precondQrQ: with 5000 equalities
  // each of the three takes 25 million doubles, about 200 MB.
  ulm_malloc_double(ctx, &bar->precondCMat, nE * nE);
  ulm_malloc_double(ctx, &bar->precondCWork, nE * nE);
  ulm_malloc_double(ctx, &bar->precondXVec2, nX);
  ulm_malloc_double(ctx, &bar->precondXVec3, nX);
  ulm_malloc_int(ctx, &bar->precondQrPivot, nE);
  ulm_malloc_int(ctx, &bar->precondQrInvPerm, nE);
  ulm_malloc_double(ctx, &bar->precondQrTau, nE);
  ulm_malloc_double(ctx, &bar->precondQrWork, 66 * nE + 64);
  ulm_malloc_double(ctx, &bar->precondQrQ, nE * nE);
  ulm_malloc_double(ctx, &bar->precondCScale, nE);
}

namespace {

// The trust radius: from delta on a fresh start, scaled to the variables of
// the restoration when the method enters it.
void initTrustRadius(UM_context* ctx, BarrierState* bar, bool fresh, bool entering) {
  // The square root of the variable count makes delta a radius per variable: delta = 1 with 100
  // variables gives 10. A linear problem starts at 1e10, too large to restrict ordinary steps.
  if (fresh) {
    bar->barTrustRadius = ctx->pclass.isLP ? 1e10 : ctx->delta * std::sqrt(static_cast<double>(ctx->pre_n));
    bar->barInitTrustRadius = bar->barTrustRadius;
  } else if (entering && ctx->pre_n > 0) {
    // Keeps the radius per variable the same in the larger space: going from 100 to 400 variables
    // doubles it. The test on pre_n avoids a division by zero. A return or a plain restart leaves
    // the radius alone.
    bar->barTrustRadius *= std::sqrt(static_cast<double>(bar->barNumX)) / std::sqrt(static_cast<double>(ctx->pre_n));
  }
}

// The merit penalty and its bounds: fresh from initpenalty, at least 1 when
// entering the restoration, the saved values when returning from it.
void initMeritPenalty(UM_context* ctx, BarrierState* bar, bool fresh, bool entering, bool returning) {
  // A restart keeps all five values.
  if (fresh || entering) {
    // The flexible rule works with two penalties, barNuLow starting a factor of 1e-6 below barNu:
    // an initpenalty of 10 gives 10 and 1e-5. The other rules keep both equal.
    const bool flex = ctx->eff.bar_penaltyrule == opt::bar_penaltyrule::Flex;
    if (flex) {
      if (fresh) {
        bar->barNu = ctx->initpenalty;
        bar->barNuLow = 1e-6 * ctx->initpenalty;
      } else {
        bar->barNu = std::fmax(bar->barNu, 1.0);
        bar->barNuLow = std::fmax(bar->barNuLow, 1e-6);
      }
      bar->meritPenaltyMark = -1.0;
      bar->meritPenaltyMid = 1.0;
      bar->flexResidRef = fresh ? ctx->initpenalty : bar->barNu;
    } else {
      // One value serves as both penalties, the middle value and the reference. Entering the
      // restoration with barNu = 0.2 raises them all to 1, while a barNu of 50 is kept.
      const double v = fresh ? ctx->initpenalty : std::fmax(bar->barNu, 1.0);
      bar->barNu = v;
      bar->barNuLow = v;
      bar->meritPenaltyMark = -1.0;
      bar->meritPenaltyMid = v;
      bar->flexResidRef = v;
    }
  } else if (returning) {
    // Only the two penalties are restored; the mark, the middle value and the reference keep what
    // the restoration left in them.
    bar->barNu = bar->barSavedMerit1;
    bar->barNuLow = bar->barSavedMerit2;
  }
  // The context's copy is refreshed on every path, a plain restart included, so it agrees with
  // barNu afterwards.
  ctx->penaltyParam = bar->barNu;
}

// What the options choose for the run: the kind of step and the feasibility
// modes.
void initMethodSettings(UM_context* ctx, BarrierState* bar, bool fresh, bool entering) {
  bar->barQrRankTol = 1e-14;
  // Dense QR and the low-memory systems start with no analysis of the augmented system pending.
  bar->augNeedAnalysis = (solverKitTraits(ctx->eff.linsolver).denseQr || ctx->run.barLowMemLinsys) ? 0 : 1;
  bar->barStepKind = ctx->eff.algorithm == opt::algorithm::Direct ? 2 : 1;
  bar->barFreeNormalStep = ctx->eff.algorithm == opt::algorithm::Direct ? 0 : 1;
  const int feasible = ctx->eff.bar_feasible;
  // GetStay sets both this flag and barGetFeasible. initRelaxationAndFloors reads this one, so it
  // has to be set before that function runs.
  bar->barStayFeasible = (feasible == opt::bar_feasible::Stay || feasible == opt::bar_feasible::GetStay ||
                          feasible == opt::bar_feasible::Unnamed4)
                             ? 1
                             : 0;
  bar->barGetFeasible = (feasible == opt::bar_feasible::Get || feasible == opt::bar_feasible::GetStay) ? 1 : 0;
  bar->barEnteringRestoration = entering ? 1 : 0;
  // A re-initialisation keeps the phase, because it can take place in the middle of a restoration.
  if (fresh) bar->inFeasibilityPhase = 0;
  bar->barAlphaPrev = 1.0;
}

// The relaxation of the rows, the complementarity references and the
// floors of mu and the slacks.
void initRelaxationAndFloors(UM_context* ctx, BarrierState* bar) {
  bar->relaxAmountX = 0.0;
  // A hundredth of the tighter feasibility tolerance, at most 1e-10 and at least machine
  // precision. Tolerances of 1e-6 and 1e-3 give 1e-8, which is cut to 1e-10; a tolerance of 1e-9
  // gives 1e-11.
  const double relax = std::fmax(kMachineEpsilon, std::fmin(1e-10, 0.01 * std::fmin(ctx->feastol, ctx->feastolabs)));
  const int rc = ctx->bar_relaxcons;
  bar->relaxAmountEq = (rc == opt::bar_relaxcons::Eqs || rc == opt::bar_relaxcons::All) ? relax : 0.0;
  // Inequalities are not relaxed while the iterates must stay feasible, since a widened bound
  // would admit points outside the original one.
  bar->relaxAmountIneq =
      ((rc == opt::bar_relaxcons::Ineqs || rc == opt::bar_relaxcons::All) && bar->barStayFeasible == 0) ? relax : 0.0;
  // So large that an ordinary first error falls below it.
  bar->mpecPiErrRef = 1e300;
  bar->mpecPiErrMin = 1e-7;
  bar->mpecPiHoldCount = 0;
  // Without the floor the stop test's forced decreases of mu never end.
  bar->barMuMin = 3e-16;
  bar->barSlackFloor = 5e-16;
  bar->barGlobalizeActive = 0;
  bar->barGlobalizeCount = 0;
  bar->barNumStepsTried = 0;
  bar->gapHeld = 0;
  bar->barQualityVariant = ctx->eff.bar_murule == opt::bar_murule::Unnamed7 ? 3 : 1;
}

// Flags of the step, the line search and the linear systems that start at 1.
void initFlagsAtOne(BarrierState* bar) {
  bar->barIterResult = 1;
  bar->barPrevIterResult = 1;
  bar->barMeritDescent = 1;
  bar->barLastAcceptedKind = 1;
  bar->barPrintPending = 1;
  bar->barKktNeedsAnalysis = 1;
}

// Everything else of the main loop, the steps, the line search and the
// watchdog starts at 0.
void resetIterationState(BarrierState* bar) {
  // Resets scalars and one fixed-size history; the work arrays keep their contents. It runs on a
  // fresh start and on a re-initialisation alike, so anything that must survive a mode switch
  // cannot be cleared here.
  bar->barResumeState = 0;
  bar->barDirectStep = 0;
  bar->barStepRejected = 0;
  bar->barNumRejects = 0;
  bar->barKeepNormalStep = 0;
  // Factors and a preconditioner from before the restart may belong to other dimensions, so
  // neither may count as current.
  bar->barFactorCurrent = 0;
  bar->barPrecondCurrent = 0;
  bar->barCGReady = 0;
  bar->barNumBacktracks = 0;
  bar->barCGIters = 0;
  bar->barSOCTried = 0;
  bar->barSOCTaken = 0;
  bar->barSOCFailed = 0;
  bar->barSOCAlphaP = 0.0;
  bar->barSOCAlphaD = 0.0;
  bar->barCorrectorStep = 0;
  bar->barCorrectorInUse = 0;
  bar->barNumCorrectors = 0;
  bar->barNumCorrectorsShown = 0;
  bar->barMultiCorrector = 0;
  bar->barWatchdogState = 0;
  bar->barWatchdogRetry = 0;
  bar->barNumNonFullSteps = 0;
  bar->barNumCGSteps = 0;
  bar->barNumShortSteps = 0;
  bar->barNumStepsTried = 0;
  bar->barNumStepsAccepted = 0;
  bar->barDualsFromStep = 0;
  bar->barTrialBoundsOK = 0;
  bar->barTrialEvaluate = 0;
  bar->barFirstCut = 0;
  bar->barTinyStepAccepted = 0;
  bar->barTinyStepCount = 0;
  bar->barMuUpdateDue = 0;
  bar->barRecomputeMultipliers = 0;
  bar->barRestartRequested = 0;
  bar->barRerun = 0;
  bar->barNewpointDone = 0;
  bar->barStepFlag3 = 0;
  bar->barDirectStepFlag2 = 0;
  bar->barSocAllowed = 0;
  bar->barDynMuActive = 0;
  bar->barLastFactorOk = 0;
  bar->barNumPertFactors = 0;
  bar->barRadiusKept = 0;
  bar->barStallCount = 0;
  bar->barIterCGCount = 0;
  bar->barLastCGCount = 0;
  bar->barAlphaS = 0.0;
  bar->barAlphaLS = 0.0;
  bar->barAlphaP = 0.0;
  bar->barAlphaD = 0.0;
  bar->barAlphaMin = 0.0;
  // The size is right only while barAlphaSHistory is an array inside the record; for a pointer,
  // sizeof would give the pointer's own size.
  std::memset(bar->barAlphaSHistory, 0, sizeof bar->barAlphaSHistory);
  bar->barStepNorm = 0.0;
  bar->barStepLength = 0.0;
  bar->barStepLengthX = 0.0;
  bar->barNormalStepSq = 0.0;
  bar->barTangRadiusSq = 0.0;
  bar->barLinResNorm = 0.0;
  bar->barNormalStepType = 0;
  bar->barCGStatus = 0;
  bar->barCGFirstIterOnly = 0;
  bar->barTangCutKind = 0;
  bar->barTrustRadiusUsed = 0.0;
  bar->barObjPred = 0.0;
  bar->barConPred = 0.0;
  bar->barPred = 0.0;
  bar->barDirDeriv = 0.0;
  bar->barMerit = 0.0;
  bar->barMeritTrial = 0.0;
  bar->barAred = 0.0;
  bar->barAredObj = 0.0;
  bar->barAredCon = 0.0;
  bar->barAredLow = 0.0;
  bar->barAredHigh = 0.0;
  bar->barAredSaved = 0.0;
  bar->barRatio = 0.0;
  bar->barRatioLow = 0.0;
  bar->barRatioHigh = 0.0;
  bar->barRatioSaved = 0.0;
  bar->barTinyRatioCount = 0;
  bar->barFlexCount = 0;
  bar->barFlexConSum = 0.0;
  bar->barSavedObj = 0.0;
  bar->barSavedConNorm = 0.0;
  bar->barSavedStepMax = 0.0;
  bar->barSavedRadius = 0.0;
  // barSavedMerit1 and barSavedMerit2 are not among the fields reset here: initMeritPenalty needs
  // them on the return from the restoration, and clearing them on the way in would lose the old
  // penalties.
  bar->barSavedNu = 0.0;
  bar->barSavedDeltaWLast = 0.0;
  bar->barSavedStepNorm = 0.0;
  bar->barSavedStepKind = 0;
  // Perturbations and regularisation found for the earlier systems are dropped, so they do not
  // carry over into the new ones.
  bar->barDeltaW = 0.0;
  bar->barLastPertH = 0.0;
  bar->barDeltaC = 0.0;
  bar->barKktReg = 0.0;
  bar->barAugReg = 0.0;
  bar->regularizeKKT = 0;
  bar->regularizeAug = 0;
  bar->barKktSingularRounds = 0;
  bar->barFreeFloorUsed = 0;
  bar->barFreeFloorHalvings = 0;
  bar->barRayStepDrop = 0.0;
  bar->barKktSingularFlag = 0;
  bar->barAugSingularFlag = 0;
  bar->barKktCompactInaccurate = 0;
  bar->barKktSwitchAsked = 0;
  bar->augRegCount = 0;
  bar->augReleaseDone = 0;
  bar->augRegNow = 0;
  bar->augAnalysed = 0;
  bar->augSwitchToSlacks = 0;
  bar->projInaccurate = 0;
}

// Counters of the mode switching: they survive a re-initialisation.
void resetSwitchCounters(BarrierState* bar) {
  bar->barSwitchCount = 0;
  bar->barSwitchStallCount = 0;
  bar->barSwitchBack = 0;
  bar->barFeasPhaseCount = 0;
}

}  // namespace

// Sets the scalar state for four cases: a fresh start when barReinit is 0, otherwise entering the
// restoration (mode 4), returning from it (mode 5) or a plain restart. The caller sets both fields
// beforehand, and barNumX must be current because the radius is scaled by it.
void initvals(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const bool fresh = bar->barReinit == 0;
  const bool entering = !fresh && bar->barSwitchMode == 4;
  const bool returning = !fresh && bar->barSwitchMode == 5;

  bar->meritKind = ctx->eff.bar_murule == opt::bar_murule::Unnamed7 ? 3 : 1;
  initTrustRadius(ctx, bar, fresh, entering);
  bar->barTinyTol1 = 3e-16;
  bar->barTinyTol2 = 5e-16;
  initMeritPenalty(ctx, bar, fresh, entering, returning);
  // Must precede initRelaxationAndFloors, which depends on the feasibility flag set here.
  initMethodSettings(ctx, bar, fresh, entering);
  initRelaxationAndFloors(ctx, bar);
  initFlagsAtOne(bar);
  resetIterationState(bar);
  if (fresh) resetSwitchCounters(bar);
}

// Fills the bounds and the maps between constraints, variables and rows, in the order the
// dimensions assume. initvals must have run first because the relaxation amounts are read here,
// and the arrays must have the lengths given by ulmMallocForBarrier. Besides its arguments it
// writes barConOfRow in the record.
void initchar(UM_context* ctx, const double* xLo, const double* xUp, const double* cLo, const double* cUp,
              int* fixedVars, double* fixedVals, int* boundVar, double* boundVal, int* boundIsLower, int* rowIsUpper,
              int* rowOfCon, const int* cBndTypes, double* rowLo, double* rowUp, double* xLoIP, double* xUpIP) {
  BarrierState* bar = barrierState(ctx);
  const int32_t n = ctx->pre_n;
  const int32_t m = ctx->pre_m;
  const BarrierDims dims = barrierDims(ctx, bar);

  // 1. Bounds of the x-variables.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t kind = ctx->pre_xBndTypes[i];
    xLoIP[i] = xLo[i];
    xUpIP[i] = xUp[i];
    // Kind 1 has a lower bound, kind 2 an upper one and kind 3 both; only those sides are moved.
    // initRelaxationAndFloors sets relaxAmountX to 0, which leaves the values as given.
    if (kind == 1 || kind == 3) xLoIP[i] -= bar->relaxAmountX;
    if (kind == 2 || kind == 3) xUpIP[i] += bar->relaxAmountX;
  }
  for (int32_t i = n; i < bar->barRelaxStart; ++i) {
    xLoIP[i] = 0.0;
    xUpIP[i] = DBL_MAX;
  }
  for (int32_t i = bar->barRelaxStart; i < bar->barRelaxStart + bar->barNumRelax; ++i) {
    // Equalities are relaxed through these variables, each confined to a small interval around
    // zero, and not through their row bounds.
    xLoIP[i] = -bar->relaxAmountEq;
    xUpIP[i] = bar->relaxAmountEq;
  }
  for (int32_t i = dims.nX - dims.nQ; i < dims.nX; ++i) {
    // The socq coordinates are free here; the loop that follows gives each cone's head a lower
    // bound of 0. With nX = 19, nQ = 4 and starts 0 and 2, the heads are variables 15 and 17.
    xLoIP[i] = -DBL_MAX;
    xUpIP[i] = DBL_MAX;
  }
  for (int32_t k = 0; k < bar->socqNum; ++k) xLoIP[dims.nX - dims.nQ + bar->socqStart[k]] = 0.0;

  // 2. Rows of the constraints, numbered by kind.
  for (int32_t r = 0; r < dims.S; ++r) bar->barConOfRow[r] = -1;
  int32_t eqCount = 0, ineqCount = 0, coneCount = 0;
  // Constraints keep their relative order within a kind. Kinds 0, 4, 1, 4 with two equality rows
  // become rows 2, 0, 3, 1. Rows that no constraint maps to, such as the other cone coordinates
  // and the bounds, keep -1 in barConOfRow.
  for (int32_t i = 0; i < m; ++i) {
    int32_t row;
    if (cBndTypes[i] == 4) {
      if (eqCount >= dims.nEq) layoutMismatch(ctx, "equality rows");
      row = eqCount++;
    } else if (cBndTypes[i] == 5) {
      // A cone row is its cone's head coordinate; cones are not numbered in
      // row order (L2-norm constraints come first).
      if (coneCount >= bar->numSOCones || bar->socConeOfCon == nullptr || bar->socConeOfCon[i] < 0)
        layoutMismatch(ctx, "cone rows");
      ++coneCount;
      // With 2 equalities, 3 inequalities and a cone that starts at 4, the head lands in row 9.
      // The cone's remaining coordinates follow it without a constraint of their own.
      row = dims.nEq + dims.nIneq + bar->socStart[bar->socConeOfCon[i]];
    } else {
      if (ineqCount >= dims.nIneq) layoutMismatch(ctx, "inequality rows");
      row = dims.nEq + ineqCount++;
    }
    rowOfCon[i] = row;
    bar->barConOfRow[row] = i;
  }
  // The loop catches too many rows; this test catches too few, which would leave rows without a
  // constraint.
  if (eqCount != dims.nEq || ineqCount != dims.nIneq) layoutMismatch(ctx, "row counts");

  // 3. Bounds of the general rows.
  for (int32_t r = 0; r < dims.nR; ++r) {
    // Rows without a constraint stay free on both sides. Kinds 5 and 6 below set only the upper
    // bound and rely on this lower one.
    rowLo[r] = -DBL_MAX;
    rowUp[r] = DBL_MAX;
  }
  const bool scaled = ctx->scale != opt::scale::No && ctx->pre_cScaleFactors != nullptr;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t row = rowOfCon[i];
    // The relaxation follows the row's scaling so that it means the same in unscaled units: 1e-10
    // with a factor of 0.1 becomes 1e-11.
    const double r = bar->relaxAmountIneq * (scaled ? ctx->pre_cScaleFactors[i] : 1.0);
    switch (cBndTypes[i]) {
      case 1:
        rowLo[row] = cLo[i] - r;
        rowUp[row] = cUp[i];
        break;
      case 2:
        rowLo[row] = cLo[i];
        rowUp[row] = cUp[i] + r;
        break;
      case 3:
        rowLo[row] = cLo[i] - r;
        rowUp[row] = cUp[i] + r;
        break;
      case 5: {
        // The head row is bounded above by the cone's constant term, or by 0 when no constants are
        // stored.
        double head = 0.0;
        if (bar->socConst != nullptr && bar->socConeOfCon != nullptr) {
          const int32_t cone = bar->socConeOfCon[i];
          if (cone >= 0) head = bar->socConst[bar->socStart[cone]];
        }
        rowUp[row] = head;
        break;
      }
      case 6:
        // The upper bound is the relaxation alone; cUp is not read for this kind.
        rowUp[row] = r;
        break;
      default:  // kinds 0 and 4
        rowLo[row] = cLo[i];
        rowUp[row] = cUp[i];
        break;
    }
  }

  // 4. Fixed variables and bound rows.
  int32_t fixedCount = 0, boundCount = 0;
  // Appends one bound to three parallel arrays. The position k also fixes its row, nR + nF + k, so
  // the order of the calls decides the numbering.
  auto addBound = [&](int32_t var, double value, int lower) {
    if (boundCount >= dims.nBnd) layoutMismatch(ctx, "bound rows");
    boundVar[boundCount] = var;
    boundVal[boundCount] = value;
    boundIsLower[boundCount] = lower;
    ++boundCount;
  };
  for (int32_t i = 0; i < n; ++i) {
    const bool lo = finiteLo(ctx, xLo[i]);
    const bool up = finiteUp(ctx, xUp[i]);
    if (!lo && !up) continue;
    // Nearly equal bounds make a variable fixed: it takes one fixed row and no bound rows. This
    // test must agree with the presolved counts, or the checks on the dimensions end the run.
    if (equalFloats(xLo[i], xUp[i], 2.0 * kMachineEpsilon)) {
      if (fixedCount >= dims.nF) layoutMismatch(ctx, "fixed variables");
      fixedVars[fixedCount] = i;
      fixedVals[fixedCount] = xUp[i];
      ++fixedCount;
      continue;
    }
    // A variable bounded on both sides takes two rows, lower first: bounds 0 and 5 give the pairs
    // (0, 1) and (5, 0) of value and side.
    if (lo) addBound(i, xLo[i], 1);
    if (up) addBound(i, xUp[i], 0);
  }
  // The added variables follow in the order penalty, relaxation, socq heads, and together they
  // supply the extra terms of barNumBndSlacks.
  for (int32_t i = n; i < bar->barRelaxStart; ++i) addBound(i, 0.0, 1);
  for (int32_t i = bar->barRelaxStart; i < bar->barRelaxStart + bar->barNumRelax; ++i) {
    addBound(i, -bar->relaxAmountEq, 1);
    addBound(i, bar->relaxAmountEq, 0);
  }
  for (int32_t k = 0; k < bar->socqNum; ++k) addBound(dims.nX - dims.nQ + bar->socqStart[k], 0.0, 1);
  // addBound and the fixed-variable test stop an excess; this one stops a shortage, which would
  // leave the ends of the arrays unset.
  if (fixedCount != dims.nF || boundCount != dims.nBnd) layoutMismatch(ctx, "bound counts");

  // 5. Rows bounded from above only.
  for (int32_t r = 0; r < dims.S; ++r) rowIsUpper[r] = 0;
  // Equality rows are left out and stay 0. A row with both bounds, or with a lower one only, also
  // gets 0, while a cone head with a finite constant gets 1.
  for (int32_t r = dims.nEq; r < dims.nR; ++r)
    rowIsUpper[r] = (!finiteLo(ctx, rowLo[r]) && finiteUp(ctx, rowUp[r])) ? 1 : 0;
  // Bound rows come after the general and fixed rows, so with nR = 5 and nF = 1 the first is row
  // 6. The flag is the opposite of boundIsLower; the fixed rows in between stay 0.
  for (int32_t k = 0; k < dims.nBnd; ++k) rowIsUpper[dims.nR + dims.nF + k] = boundIsLower[k] ? 0 : 1;
}
