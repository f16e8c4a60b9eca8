// Augmented system: storage of the four forms, pattern, values with their
// regularisation, compact right-hand side and recovery of the full solution.
#include "barrier/aug_system.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/alloc.h"
#include "core/numeric_constants.h"
#include "core/threading.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/sparse_sums.h"
#include "linalg/symindef_solver.h"
#include "model/other_callbacks.h"
#include "barrier/aug_internal.h"
#include "barrier/barrier_state.h"
#include "barrier/kkt_internal.h"
#include "barrier/linsys_profile.h"

namespace {

// Assembles the symmetric matrix behind the interior-point steps and carries vectors into and out
// of its reduced forms. One template, walk, emits the entries in a fixed order: barrierAUGinit
// runs it to count and place columns, and barrierAUGform runs it again to drop values into the
// same slots, so both runs must visit the same entries. barrierAUGalloc has to come first. Forming
// leaves augInvSlackSq in the barrier state, formCompactRHS adds augElimRhs, and
// recoverFullSolution reads both, so in forms 2 and 3 these calls belong together in that order.
double invSq(double s) { return s * s == 0.0 ? 1e20 : 1.0 / (s * s); }

// Slack of a marked row of form 3 (inequality or bound row r).
double markedSlack(UM_context* ctx, const AugDims& a, int r) {
  // Inequality slacks follow the x block directly. With nX = 10 and nE = 2, row 3 reads barX[11].
  if (r < a.nE + a.nI) return ctx->barX[a.nX + (r - a.nE)];
  // Bound slacks come after the inequality and cone slacks, whereas bound rows come after the nR
  // general and nF fixed-variable rows, hence the two different offsets.
  return ctx->barX[a.nX + a.nI + a.nC + (r - a.nR - a.nF)];
}

// No regularisation on the bound rows whose bounds must hold, nor on those of
// the penalty variables.
bool boundRowUnregularised(UM_context* ctx, int k) {
  BarrierState* bar = ctx->bar;
  if (k < ctx->pclass.pre_numVarBnds) {
    const int v = bar->barBoundVar[k];
    return ctx->pre_honorBnds != nullptr && v < ctx->pre_n && ctx->pre_honorBnds[v] == 1;
  }
  // The bound rows of the penalty variables follow those of the variable bounds; rows beyond both
  // groups are regularised.
  return bar->barPenaltyOn && k < ctx->pclass.pre_numVarBnds + bar->barNumPenalty;
}

// Every entry of the current form in slot order: sink(row, col, value),
// 0-based. Values are those of the current iterate when values is set.
template <class Sink>
void walk(UM_context* ctx, const AugDims& a, bool values, Sink sink) {
  BarrierState* bar = ctx->bar;
  const int form = bar->augForm;
  const int pb = form == 0 ? a.nP : a.nX;  // primal block size
  const double dE = bar->augDeltaEq, d = bar->augDelta;

  // Diagonal of the primal rows.
  std::vector<double> diag(static_cast<size_t>(pb), 1.0);
  std::vector<double> prod;
  // Eliminating bound row k adds a_k^2 / s_k^2 to the diagonal of its variable. a_k is 1 or -1, so
  // its square drops out, and the Jacobian entry -s_k loses its sign when squared. A slack of 0.5
  // adds 4 and turns a diagonal of 1 into 5; two bounds on one variable add up. A slack whose
  // square is zero counts as 1e20.
  if (values && form == 2)
    for (int k = 0; k < a.nB; ++k) {
      const double w = invSq(bar->barJacVals[kktBoundSlackEntry(a.k, k)]);
      bar->augInvSlackSq[k] = w;
      diag[static_cast<size_t>(bar->barBoundVar[k])] += w;
    }
  if (form == 3) {
    prod.assign(static_cast<size_t>(bar->agtagNnz), 0.0);
    if (values) {
      std::vector<double> D(static_cast<size_t>(bar->agNumRows), 0.0);
      for (int r = a.nE; r < a.nS; ++r) {
        double w = 0.0;
        if (bar->agElimRow[r]) {
          w = invSq(markedSlack(ctx, a, r));
          D[static_cast<size_t>(bar->agElimPos[r])] = w;
        }
        // Unmarked rows store 0, so the array keeps the plain index r - nE without renumbering.
        bar->augInvSlackSq[r - a.nE] = w;
      }
      for (nnzint e = 0; e < bar->agNnz; ++e) bar->agVals[e] = bar->barJacVals[bar->agPerm[e]];
      multiplyATA_CSR(ctx, 1, bar->agNumRows, a.nX, bar->agNnz, bar->agVals, bar->agRowStart, nullptr, bar->agColIdx,
                      D.data(), bar->agtagNnz, bar->agtagRowIdx, bar->agtagColIdx, prod.data());
    }
    // The product's diagonal shares a slot with the identity, which is why barrierAUGalloc
    // subtracts pd. In a pattern run prod is zero and just the positions matter.
    for (nnzint e = 0; e < bar->agtagNnz; ++e)
      if (bar->agtagRowIdx[e] == bar->agtagColIdx[e]) diag[static_cast<size_t>(bar->agtagRowIdx[e])] += prod[e];
  }
  for (int i = 0; i < pb; ++i) sink(i, i, diag[static_cast<size_t>(i)]);
  if (form == 3)
    for (nnzint e = 0; e < bar->agtagNnz; ++e) {
      const int i = bar->agtagRowIdx[e], j = bar->agtagColIdx[e];
      // The smaller index becomes the row, so the entry lands in the upper triangle whichever
      // triangle the product uses.
      if (i != j) sink(std::min(i, j), std::max(i, j), prod[e]);
    }

  // A~^T entries in the rows of their primal columns.
  for (nnzint k = 0; k < a.nJ; ++k) {
    const int v = bar->barJacVarIdx[k];
    const int r = bar->barJacRowIdx[k];
    // Outside form 0 the slack columns are eliminated; their effect returns as squared terms on
    // the row diagonals below.
    if (form != 0 && v >= a.nX) continue;
    if (form == 2 && r >= a.nR + a.nF) continue;
    if (form == 3 && bar->agElimRow[r]) continue;
    // agElimPos[r] counts the marked rows before r, so subtracting it closes the gaps: with rows 3
    // and 5 marked, row 6 moves to position 4.
    const int pos = form == 3 ? r - bar->agElimPos[r] : r;
    sink(v, pb + pos, bar->barJacVals[k]);
  }

  // Eliminating a row leaves its pivot with rounding of about eps |a_r|^2,
  // and on a dependent row that is all there is. Where the kit calls only
  // exact zeros null (an LP on the own LDL^T) such a pivot is never
  // reported and never regularised: the multipliers along the dependence
  // then grow as the rounding of the right-hand side over the pivot (1e17
  // on a repeated equality) and cancel in every product the stop test
  // forms. There each row is held at that level, which leaves the other rows
  // as they were to rounding; rows kept unregularised stay so.
  std::vector<double> rowSq;
  // The sums run over the whole Jacobian, slack entries included, even where the current form does
  // not emit them.
  if (values && bar->augSolver != nullptr && bar->augSolver->control.exactNullPivots != 0) {
    rowSq.assign(static_cast<size_t>(a.nS), 0.0);
    for (nnzint k = 0; k < a.nJ; ++k) {
      const double v = bar->barJacVals[k];
      rowSq[static_cast<size_t>(bar->barJacRowIdx[k])] += v * v;
    }
  }
  const bool othersUnregularised = bar->barInFeasibleMode && (bar->barStayFeasible || bar->anyConHonorBnds);
  const auto held = [&](int r, double delta) {
    if (rowSq.empty() || (r >= a.nE && othersUnregularised)) return delta;
    return std::fmax(delta, kMachineEpsilon * rowSq[static_cast<size_t>(r)]);
  };

  // Diagonals of the rows.
  for (int r = 0; r < a.nS; ++r) {
    if (form == 0) {
      // Form 0 still has its slack columns, so a row diagonal holds regularisation alone.
      sink(pb + r, pb + r, -held(r, r < a.nE ? dE : d));
      continue;
    }
    if (form == 3 && bar->agElimRow[r]) continue;
    if (form == 2 && r >= a.nR + a.nF) continue;
    const int pos = pb + (form == 3 ? r - bar->agElimPos[r] : r);
    double v;
    if (r < a.nE) {
      v = -held(r, dE);
    } else if (r < a.nE + a.nI + a.nC) {
      // Eliminating a slack turns its column entry sg into -sg^2 on the row. Inequality rows have
      // sg = -s, so s = 0.5 gives -0.25; cone rows have sg = -1 and give -1.
      const double sg = bar->barJacVals[kktSlackEntry(a.k, r)];
      v = -sg * sg - held(r, d);
    } else if (r < a.nR) {
      continue;  // rows defining the norm-structure variables carry none
    } else if (r < a.nR + a.nF) {
      v = -held(r, d);
    } else {
      const int k = r - a.nR - a.nF;
      const double sg = bar->barJacVals[kktBoundSlackEntry(a.k, k)];
      v = -sg * sg;
      if (!boundRowUnregularised(ctx, k)) v -= held(r, d);
    }
    sink(pos, pos, v);
  }
}

// The fill counts are write cursors, one per row, and must be cleared before a walk that places
// entries.
void zeroFill(BarrierState* bar) {
  for (int i = 0; i < bar->augDim; ++i) bar->augRowFill[i] = 0;
}

void setupKit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int code = bar->augLinsolver;
  if (solverKitTraits(code).userCallback) {
    const int rc = UMCBlinsolver(ctx, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc < 0) handleLinSolverCBError(ctx, 0);
    return;
  }
  SymIndefControl c;
  solverKitControlBarrier(ctx, code, &c);
  // The augmented system's perturbation is the smaller 1e-12: its identity
  // block needs none, and its solves feed projections.
  if (solverKitTraits(code).perturbsSmallPivots) c.staticPivotTol = 1e-12;
  // The previous solver object is released first, so a second call replaces it together with its
  // factors.
  symindefDestruct(&bar->augSolver);
  bar->augSolver = symindefConstruct(ctx, &c);
}

}  // namespace

AugDims augDims(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  AugDims a{};
  a.k = kktDims(ctx);
  a.nX = dims.nX;
  a.nE = dims.nEq;
  a.nI = dims.nIneq;
  a.nC = dims.nC;
  a.nF = dims.nF;
  a.nB = dims.nBnd;
  a.nR = dims.nR;
  a.nS = dims.S;
  a.nP = dims.P;
  a.nJ = bar->barNnzJ;
  return a;
}

bool barrierAUGkept(UM_context* ctx) {
  return !solverKitTraits(ctx->eff.linsolver).denseQr && !ctx->run.barLowMemLinsys &&
         !solverKitTraits(ctx->bar->augLinsolver).denseQr;
}

int augPrimalBlock(UM_context* ctx) { return ctx->bar->augForm == 0 ? ctx->barNumPrimal : ctx->bar->barNumX; }

void barrierAUGalloc(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  // Zeroed ahead of the test, so a system that is not kept reads as empty.
  bar->augDim = 0;
  bar->augNnz = 0;
  if (!barrierAUGkept(ctx)) return;
  const AugDims a = augDims(ctx);
  const nnzint nJ = a.nJ;
  switch (bar->augForm) {
    case 0:
      bar->augDim = a.nP + a.nS;
      bar->augNnz = nJ + a.nP + a.nS;
      break;
    case 1:
      bar->augDim = a.nX + a.nS;
      // Form 1 drops nI + nC + nB slack entries but gains as many row diagonals, and the two
      // cancel. What is left on top of nJ is the nX primal diagonals and those of the equality and
      // fixed rows.
      bar->augNnz = nJ + a.nX + a.nE + a.nF;
      break;
    case 2:
      bar->augDim = a.nX + a.nF + a.nR;
      // Compared with form 1, a bound row also loses its x entry and its diagonal, two entries per
      // bound.
      bar->augNnz = nJ + a.nF + a.nX + a.nE - 2 * static_cast<nnzint>(a.nB);
      break;
    default: {
      nnzint pd = 0;
      // pd counts the product entries that merge into the nX primal diagonals. The product pattern
      // must therefore exist before form 3 is allocated.
      for (nnzint e = 0; e < bar->agtagNnz; ++e) pd += bar->agtagRowIdx[e] == bar->agtagColIdx[e];
      bar->augDim = a.nX + a.nS - bar->agNumRows;
      bar->augNnz = bar->agtagNnz + a.nX + nJ + a.nE + a.nF - pd - bar->agNumRows - bar->agNnz;
      break;
    }
  }
  const uint64_t n = static_cast<uint64_t>(bar->augDim), nnz = static_cast<uint64_t>(bar->augNnz);
  const SolverKitStorage storage = solverKitTraits(bar->augLinsolver).storage;
  ulm_malloc_nnzint(ctx, &bar->augRowStart, n + 1);
  ulm_malloc_int(ctx, &bar->augColIdx, nnz);
  ulm_malloc_int(ctx, &bar->augRowFill, n);
  ulm_malloc_double(ctx, &bar->augValues, nnz);
  if (storage == SOLVER_KIT_STORAGE_SORTED64) {
    ulm_malloc_long(ctx, &bar->augColIdx64, nnz);
    ulm_malloc_long(ctx, &bar->augSortPerm, nnz);
  }
  if (storage == SOLVER_KIT_STORAGE_ROWS32) {
    ulm_malloc_int(ctx, &bar->augRowStart32, n + 1);
    ulm_malloc_int(ctx, &bar->augOrder, n);
  }
  if (bar->augForm == 2) {
    ulm_malloc_double(ctx, &bar->augInvSlackSq, static_cast<uint64_t>(a.nB));
    ulm_malloc_double(ctx, &bar->augElimRhs, static_cast<uint64_t>(a.nB));
  } else if (bar->augForm == 3) {
    // Sized for the rows past the equalities, marked or not, to match the index r - nE.
    ulm_malloc_double(ctx, &bar->augInvSlackSq, static_cast<uint64_t>(a.nS - a.nE));
    ulm_malloc_double(ctx, &bar->augElimRhs, static_cast<uint64_t>(a.nS - a.nE));
  }
}

void barrierAUGinit(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (!barrierAUGkept(ctx)) return;
  const SolverKitTraits& kit = solverKitTraits(bar->augLinsolver);
  if (!kit.userCallback) setupKit(ctx);
  const AugDims a = augDims(ctx);
  const int n = bar->augDim;

  std::vector<nnzint> count(static_cast<size_t>(n), 0);
  // The first walk counts entries per row and the second places them. Columns are stored 1-based
  // at once, while the row starts stay 0-based until the end.
  walk(ctx, a, false, [&](int i, int, double) { ++count[static_cast<size_t>(i)]; });
  bar->augRowStart[0] = 0;
  for (int i = 0; i < n; ++i) bar->augRowStart[i + 1] = bar->augRowStart[i] + count[static_cast<size_t>(i)];
  zeroFill(bar);
  walk(ctx, a, false, [&](int i, int j, double) {
    const nnzint p = bar->augRowStart[i] + bar->augRowFill[i]++;
    bar->augColIdx[p] = j + 1;
  });
  if (kit.storage == SOLVER_KIT_STORAGE_SORTED64) {
    std::vector<nnzint> idx;
    for (int i = 0; i < n; ++i) {
      const nnzint s = bar->augRowStart[i], e = bar->augRowStart[i + 1];
      if (e - s == 1) {
        bar->augColIdx64[s] = bar->augColIdx[s];
        bar->augSortPerm[s] = 0;
        continue;
      }
      idx.resize(static_cast<size_t>(e - s));
      std::iota(idx.begin(), idx.end(), 0);
      // Entries arrive in walk order, not by column. Columns 1, 9, 4 give the permutation 0, 2, 1,
      // which barrierAUGform later applies to the values. A diagonal stays first because it has
      // the smallest column in its upper-triangle row.
      std::stable_sort(idx.begin(), idx.end(),
                       [&](nnzint x, nnzint y) { return bar->augColIdx[s + x] < bar->augColIdx[s + y]; });
      for (nnzint q = 0; q < e - s; ++q) {
        bar->augSortPerm[s + q] = idx[static_cast<size_t>(q)];
        bar->augColIdx64[s + q] = bar->augColIdx[s + idx[static_cast<size_t>(q)]];
      }
    }
  }
  // Shifted last because the loops above index with 0-based starts; code that uses the starts from
  // here on must subtract 1.
  for (int i = 0; i <= n; ++i) bar->augRowStart[i] += 1;
  if (kit.userCallback) {
    const int rc = UMCBlinsolver(ctx, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc < 0) handleLinSolverCBError(ctx, 0);
  }
}

// Accepts a null barrier state. Zeroing augDim makes a later barrierAUGform return early until
// storage is allocated again.
void barrierAUGfree(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  if (bar == nullptr) return;
  symindefDestruct(&bar->augSolver);
  ulm_free_double(&bar->augElimRhs);
  ulm_free_double(&bar->augInvSlackSq);
  ulm_free_int(&bar->augOrder);
  ulm_free_int(&bar->augRowStart32);
  ulm_free_long(&bar->augSortPerm);
  ulm_free_long(&bar->augColIdx64);
  ulm_free_double(&bar->augValues);
  ulm_free_int(&bar->augRowFill);
  ulm_free_int(&bar->augColIdx);
  ulm_free_nnzint(&bar->augRowStart);
  bar->augDim = 0;
  bar->augNnz = 0;
}

void barrierAUGswitchForm(UM_context* ctx, int form) {
  BarrierState* bar = ctx->bar;
  if (barrierAUGkept(ctx)) barrierAUGfree(ctx);
  // The form must be set before the allocation, which takes its sizes from it. Pivoting is
  // switched on after barrierAUGinit because that call constructs the solver object.
  bar->augForm = form;
  barrierAUGalloc(ctx);
  barrierAUGinit(ctx);
  symindefPivotingOn(bar->augSolver);
  // The old factors were released with the old storage, so a new analysis and factorisation have
  // to follow.
  bar->augNeedAnalysis = 1;
  bar->barFactorCurrent = 0;
  bar->augSwitchToSlacks = 0;
}

void barrierAUGform(UM_context* ctx, int) {
  BarrierState* bar = ctx->bar;
  if (!barrierAUGkept(ctx) || bar->augDim == 0) return;
  const LinsysProfile profile(ctx, ULM_WT_AUG_FORM, &UMBarDebugState::augForms);
  double delta = 0.0;
  if (bar->augRegCount > 2 || bar->augRegNow) {
    // The shift follows the smaller of the larger error and a positive mu. Errors of 1e-3 and 1e-2
    // with mu = 1e-4 give 1e-4 * 1e-8 = 1e-12; the result is capped at 1e-8.
    double g = std::fmax(ctx->absFeasError, ctx->run.absOptError);
    if (bar->mu > 0.0) g = std::fmin(g, bar->mu);
    g *= 1e-8;
    // With no minor iterations done yet, a g at or below 5e-16 is replaced by the full 1e-8, so
    // tiny starting errors do not reduce a requested shift to nothing.
    if (ctx->stats.numMinorIters == 0 && g <= 5e-16) g = 1e-8;
    delta = std::fmin(g, 1e-8);
  }
  const bool noPivoting = symindefPivotingOff(bar->augSolver) != 0;
  // Without pivoting a zero pivot cannot be dodged by reordering, so a floor of 1e-15 applies even
  // when no regularisation was requested.
  if (noPivoting || ctx->linsolver_pivottol <= 0.0) delta = std::fmax(delta, 1e-15);
  bar->augDeltaEq = delta;
  // In these feasible modes the shift stays on the equality rows: a shift on the others would let
  // a step give way on constraints that have to hold.
  bar->augDelta = (bar->barInFeasibleMode && (bar->barStayFeasible || bar->anyConHonorBnds)) ? 0.0 : delta;

  const AugDims a = augDims(ctx);
  zeroFill(bar);
  walk(ctx, a, true, [&](int i, int, double v) { bar->augValues[bar->augRowStart[i] - 1 + bar->augRowFill[i]++] = v; });
  if (solverKitTraits(bar->augLinsolver).storage == SOLVER_KIT_STORAGE_SORTED64) {
    std::vector<double> row;
    for (int i = 0; i < bar->augDim; ++i) {
      const nnzint s = bar->augRowStart[i] - 1, e = bar->augRowStart[i + 1] - 1;
      if (e - s < 2) continue;
      // The row is copied because permuting in place would overwrite values still to be read.
      row.assign(bar->augValues + s, bar->augValues + e);
      for (nnzint q = 0; q < e - s; ++q) bar->augValues[s + q] = row[static_cast<size_t>(bar->augSortPerm[s + q])];
    }
  }
  if (bar->augRowStart32 != nullptr)
    for (int i = 0; i <= bar->augDim; ++i) bar->augRowStart32[i] = static_cast<int32_t>(bar->augRowStart[i]);
}

// A slack component satisfies d_s + sg*y = rp_s. Substituting it into its constraint row moves
// -sg*rp_s to the right-hand side: s*rp_s for inequality and bound rows, rp_s for cone rows. With
// s = 0.5, rp_s = 2 and rd = 1 the row becomes 2.
void formCompactRHS(UM_context* ctx, const double* rhsPrimal, const double* rhsDual, double* out) {
  BarrierState* bar = ctx->bar;
  const AugDims a = augDims(ctx);
  const double* s = ctx->barX;
  for (int i = 0; i < a.nX; ++i) out[i] = rhsPrimal[i];
  for (int r = 0; r < a.nS; ++r) out[a.nX + r] = rhsDual[r];
  for (int i = 0; i < a.nI; ++i) out[a.nX + a.nE + i] += s[a.nX + i] * rhsPrimal[a.nX + i];
  for (int j = 0; j < a.nC; ++j) out[a.nX + a.nE + a.nI + j] += rhsPrimal[a.nX + a.nI + j];
  const int bs = a.nX + a.nI + a.nC;
  for (int k = 0; k < a.nB; ++k) out[a.nX + a.nS - a.nB + k] += s[bs + k] * rhsPrimal[bs + k];
  if (bar->augForm == 2) {
    for (int k = 0; k < a.nB; ++k) {
      const double r = out[a.nX + a.nR + a.nF + k];
      bar->augElimRhs[k] = r;
      // The bound row gives y = w*(a*x - r) with w = 1/s^2, so the x row gains a*w*r on the right.
      // For w = 4, a = 1 and r = 2 that is 8.
      out[bar->barBoundVar[k]] += r * bar->augInvSlackSq[k] * bar->barJacVals[kktBoundXEntry(a.k, k)];
    }
  } else if (bar->augForm == 3) {
    std::vector<double> t(static_cast<size_t>(bar->agNumRows), 0.0), atv(static_cast<size_t>(a.nX), 0.0);
    // Unmarked rows slide down over the marked ones. The write position cannot pass the read
    // position, so this works in place; entries beyond the compact end keep their old contents.
    int write = a.nX + a.nE;
    for (int l = a.nE; l < a.nS; ++l) {
      const double v = out[a.nX + l];
      if (bar->agElimRow[l]) {
        bar->augElimRhs[l - a.nE] = v;
        t[static_cast<size_t>(bar->agElimPos[l])] = v * bar->augInvSlackSq[l - a.nE];
      } else {
        bar->augElimRhs[l - a.nE] = 0.0;
        out[write++] = v;
      }
    }
    for (nnzint e = 0; e < bar->agNnz; ++e) bar->agVals[e] = bar->barJacVals[bar->agPerm[e]];
    // The same fold as in form 2 for general rows: x gains A_g^T applied to the right-hand sides
    // scaled by 1/s^2.
    multiplyATv_csr64(ctx, 0, 0, a.nX, bar->agNumRows, bar->agNnz, nullptr, bar->agVals, bar->agRowStart,
                      bar->agColIdx, t.data(), atv.data());
    for (int i = 0; i < a.nX; ++i) out[i] += atv[static_cast<size_t>(i)];
  }
}

// Undoes formCompactRHS, eliminated multipliers first and slack components after them. augElimRhs
// must still belong to this right-hand side, so no other formCompactRHS call may come between.
void recoverFullSolution(UM_context* ctx, double* sol, const double* rhsPrimal, const double*, double* outPrimal,
                         double* outDual) {
  BarrierState* bar = ctx->bar;
  const AugDims a = augDims(ctx);
  const double* s = ctx->barX;
  if (bar->augForm == 2) {
    for (int k = 0; k < a.nB; ++k) {
      const double ak = bar->barJacVals[kktBoundXEntry(a.k, k)];
      // With w = 4, a = 1, r = 2 and a solved x of 3, the multiplier is 4 * (3 - 2) = 4.
      sol[a.nX + a.nR + a.nF + k] = bar->augInvSlackSq[k] * (ak * sol[bar->barBoundVar[k]] - bar->augElimRhs[k]);
    }
  } else if (bar->augForm == 3) {
    // Unmarked rows back to their full positions, from the last row down.
    for (int l = a.nS - 1; l >= a.nE; --l)
      if (!bar->agElimRow[l]) sol[a.nX + l] = sol[a.nX + l - bar->agElimPos[l]];
    std::vector<double> u(static_cast<size_t>(bar->agNumRows), 0.0);
    for (nnzint e = 0; e < bar->agNnz; ++e) bar->agVals[e] = bar->barJacVals[bar->agPerm[e]];
    multiplyAv_csr64(ctx, 0, 0, a.nX, bar->agNumRows, bar->agNnz, nullptr, bar->agVals, bar->agRowStart,
                     bar->agColIdx, sol, u.data());
    for (int l = a.nE; l < a.nS; ++l)
      if (bar->agElimRow[l])
        sol[a.nX + l] = -bar->augInvSlackSq[l - a.nE] *
                        (bar->augElimRhs[l - a.nE] - u[static_cast<size_t>(bar->agElimPos[l])]);
  }
  // Without slacks nP equals nX, so the plain copy below also serves the reduced forms.
  const bool compact = bar->augForm != 0 && a.nI + a.nB + a.nC > 0;
  if (compact) {
    for (int i = 0; i < a.nX; ++i) outPrimal[i] = sol[i];
    for (int i = a.nX; i < a.nP; ++i) outPrimal[i] = rhsPrimal[i];
    const double* y = sol + a.nX;
    // This is d_s = rp_s - sg*y with sg = -s; cone components have sg = -1 and add y unscaled.
    for (int i = 0; i < a.nI; ++i) outPrimal[a.nX + i] += s[a.nX + i] * y[a.nE + i];
    for (int j = 0; j < a.nC; ++j) outPrimal[a.nX + a.nI + j] += y[a.nE + a.nI + j];
    const int bs = a.nX + a.nI + a.nC;
    for (int k = 0; k < a.nB; ++k) outPrimal[bs + k] += s[bs + k] * y[a.nS - a.nB + k];
    for (int r = 0; r < a.nS; ++r) outDual[r] = y[r];
  } else {
    for (int i = 0; i < a.nP; ++i) outPrimal[i] = sol[i];
    for (int r = 0; r < a.nS; ++r) outDual[r] = sol[a.nP + r];
  }
}
