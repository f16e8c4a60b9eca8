// KKT solve: compact right-hand side, kit solve, iterative refinement
// against the stored triangle, recovery of the full step; and the dense
// null-space solve of the qr code.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fatal.h"
#include "core/print.h"
#include "core/threading.h"
#include "linalg/blas.h"
#include "linalg/lapack.h"
#include "linalg/quasi_newton.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/symindef_solver.h"
#include "linalg/vector_kernels.h"
#include "model/other_callbacks.h"
#include "barrier/barrier_state.h"
#include "barrier/kkt_internal.h"
#include "barrier/kkt_system.h"
#include "barrier/linsys_profile.h"

namespace {

// Limited-memory correction of a full KKT solution v, in place.
void applyLmCorrection(UM_context* ctx, double* v) {
  BarrierState* bar = ctx->bar;
  lmKKTsolve(ctx, &bar->lmKktCols, &bar->lmKktDim, bar->lmKktMat, bar->lmKktU, bar->lmKktV, v, ctx->lbfgsNumPairs);
}

// W v of the null-space model: the Hessian on x (or sigma I), the slack
// diagonal on the inequality and bound slacks (identity for the augmented
// system).
void nullSpaceW(UM_context* ctx, const double* v, double* out) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  // Entries that no step below sets, such as cone slacks, stay zero.
  for (int i = 0; i < dims.P; ++i) out[i] = 0.0;
  if (ctx->eff.hessopt == opt::hessopt::Lbfgs) {
    for (int i = 0; i < dims.nX; ++i) out[i] = ctx->lbfgsSigma * v[i];
  } else {
    multiplyHv(ctx, 0, dims.nX, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexVars1, ctx->pre_hessIndexVars2, v, out);
  }
  for (int k = 0; k < bar->barNumIneqSlacks; ++k) {
    // Bound slacks lie behind the cone slacks, while barSlackLambda numbers them right after the
    // inequalities. With nX = 2, nIneq = 3 and nC = 4, k = 3 maps to entry 9.
    const int at = k < dims.nIneq ? dims.nX + k : dims.nX + dims.nC + k;
    out[at] = (bar->barLowMemForm == 1 ? 1.0 : bar->barSlackLambda[k]) * v[at];
  }
}

// Only prints; the solve continues with the vector it has. A nonzero info from the triangular
// solves of a Cholesky factor means an invalid argument, not a singular matrix.
void nullSpaceError(UM_context* ctx, int info) {
  if (info != 0 && ctx->debug == opt::debug::Problem && ctx->outlev >= opt::outlev::Summary)
    ulm_printf(ctx, "*** KKT null space error %d\n", info);
}

}  // namespace

// Computes r = b - K x with the product routine that fits the index storage of the current kit.
// The product is written to r before b is read, so r must not share memory with b or x.
void computeResidual(UM_context* ctx, int /*mode*/, int n, const double* b, const double* x, double* r) {
  BarrierState* bar = ctx->bar;
  const SolverKitStorage storage = solverKitTraits(kktCode(bar)).storage;
  if (storage == SOLVER_KIT_STORAGE_SORTED64)
    multiplyHv_csr64(ctx, 1, 0, n, nullptr, bar->barKktValues, bar->barKktRowStart, bar->barKktColIndex64, x, r);
  else if (storage == SOLVER_KIT_STORAGE_TRIPLETS)
    multiplyHv_rows(ctx, 1, n, bar->barKktValues, bar->barKktRowStart, bar->barKktColIndex, x, r);
  else
    multiplyHv_csr(ctx, 1, n, bar->barKktValues, bar->barKktRowStart, bar->barKktColIndex, x, r);
  for (int i = 0; i < n; ++i) r[i] = b[i] - r[i];
}

// Solves W x - J^T z = rhsX, J x = rhsLambda from a pivoted QR factorisation of J^T with rank r. Y
// spans the range of J^T and Z its complement; x is the sum of a part in Y fixed by the rows and a
// part in Z fixed by the reduced Hessian, whose upper Cholesky factor is L. Y, Z and R are
// column-major with leading dimension np, and work1 and work2 hold np entries each.
void solveKKTnullSpace(UM_context* ctx, int np, int nz, int r, double* work1, double* work2, const double* Y,
                       const double* Z, const double* R, const double* L, const double* rhsX,
                       const double* rhsLambda, double* dxOut, double* dzOut) {
  BarrierState* bar = ctx->bar;
  const int one = 1;
  const double oneD = 1.0;
  int info = 0;
  const int d = np - r;
  std::vector<double> x(static_cast<size_t>(np));
  // Without rows there is no split, and L is the factor of order np of the whole matrix.
  if (nz == 0) {
    for (int i = 0; i < np; ++i) x[static_cast<size_t>(i)] = rhsX[i];
    cdpotrs(ctx, ULM_BLAS_UPPER, &np, &one, L, &np, x.data(), &np, &info);
    nullSpaceError(ctx, info);
    for (int i = 0; i < np; ++i) dxOut[i] = x[static_cast<size_t>(i)];
    return;
  }
  // Range part: R^T y = P^T rhsLambda over the rank.
  std::vector<double> u(static_cast<size_t>(nz), 0.0);
  for (int i = 0; i < nz; ++i) u[static_cast<size_t>(bar->barQrInvPerm[i])] = rhsLambda[i];
  if (r > 0)
    cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_TRANS, ULM_BLAS_NONUNIT, &r, &one, &oneD, R, &np,
           u.data(), &nz);
  // Rows beyond the rank depend on the others, so their right-hand sides do not enter x.
  for (int i = r; i < nz; ++i) u[static_cast<size_t>(i)] = 0.0;
  // v = Y y
  for (int i = 0; i < np; ++i) {
    double s = 0.0;
    // The 64-bit offset keeps the column product from overflowing an int on large dense factors.
    for (int k = 0; k < r; ++k) s += Y[i + static_cast<int64_t>(k) * np] * u[static_cast<size_t>(k)];
    work1[i] = s;
  }
  if (d >= 1) {
    nullSpaceW(ctx, work1, work2);
    // What the range part leaves of the right-hand side; projected on Z it drives the reduced
    // system.
    for (int i = 0; i < np; ++i) work2[i] = rhsX[i] - work2[i];
    std::vector<double> p(static_cast<size_t>(d));
    for (int c = 0; c < d; ++c) {
      double s = 0.0;
      for (int i = 0; i < np; ++i) s += Z[i + static_cast<int64_t>(c) * np] * work2[i];
      p[static_cast<size_t>(c)] = s;
    }
    cdpotrs(ctx, ULM_BLAS_UPPER, &d, &one, L, &d, p.data(), &d, &info);
    nullSpaceError(ctx, info);
    for (int i = 0; i < np; ++i) {
      double s = work1[i];
      for (int c = 0; c < d; ++c) s += Z[i + static_cast<int64_t>(c) * np] * p[static_cast<size_t>(c)];
      x[static_cast<size_t>(i)] = s;
    }
  } else {
    for (int i = 0; i < np; ++i) x[static_cast<size_t>(i)] = work1[i];
  }
  // Multipliers: R t = Y^T (W x - rhsX).
  nullSpaceW(ctx, x.data(), work2);
  // The reduced solve makes the Z part of this vector vanish, up to rounding, so projecting it on
  // Y is enough to find the multipliers.
  for (int i = 0; i < np; ++i) work2[i] -= rhsX[i];
  std::vector<double> t(static_cast<size_t>(nz), 0.0);
  for (int k = 0; k < r; ++k) {
    double s = 0.0;
    for (int i = 0; i < np; ++i) s += Y[i + static_cast<int64_t>(k) * np] * work2[i];
    t[static_cast<size_t>(k)] = s;
  }
  if (r > 0)
    cdtrsm(ctx, ULM_BLAS_LEFT, ULM_BLAS_UPPER, ULM_BLAS_NOTRANS, ULM_BLAS_NONUNIT, &r, &one, &oneD, R, &np,
           t.data(), &nz);
  // Dependent rows get multiplier zero, one valid choice among many.
  for (int i = r; i < nz; ++i) t[static_cast<size_t>(i)] = 0.0;
  // barQrPivot counts from 1, unlike barQrInvPerm: a pivot value of 3 in the first place sends
  // t[0] to dzOut[2].
  for (int i = 0; i < nz; ++i) dzOut[bar->barQrPivot[i] - 1] = t[static_cast<size_t>(i)];
  for (int i = 0; i < np; ++i) dxOut[i] = x[static_cast<size_t>(i)];
}

// Solves with the factored matrix and returns 0, or a nonzero status with both outputs zeroed when
// the kit fails. On success rhs is overwritten with the full solution, its dual part in the sign
// of the system, while dzOut gets the opposite sign. lmKKTupdate reads its columns from rhs and
// passes rawSolve 1, since the correction is not built yet at that point.
int barrierKKTsolve(UM_context* ctx, double* dxOut, double* dzOut, double* rhs, double* compactRhs,
                    double* bestWork, double* solWork, int minRefine, int rawSolve) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int code = kktCode(bar);
  const SolverKitTraits& kit = solverKitTraits(code);
  const bool lm = ctx->eff.hessopt == opt::hessopt::Lbfgs && rawSolve != 1;

  if (kit.denseQr) {
    const int r = bar->barJacRank;
    std::vector<double> w1(static_cast<size_t>(dims.P)), w2(static_cast<size_t>(dims.P));
    const double* Y = bar->barQrQ;
    // The first r columns of Q are the range basis; the null-space basis starts right behind them.
    const double* Z = bar->barQrQ + static_cast<int64_t>(r) * dims.P;
    solveKKTnullSpace(ctx, dims.P, dims.S, r, w1.data(), w2.data(), Y, Z, bar->barJacDense, bar->barRedHessFactor, rhs,
                      rhs + dims.P, dxOut, dzOut);
    for (int i = 0; i < dims.P; ++i) rhs[i] = dxOut[i];
    // The correction works on duals in the sign of the system, so they are negated here and turned
    // back after it.
    for (int i = 0; i < dims.S; ++i) rhs[dims.P + i] = -dzOut[i];
    if (lm) {
      applyLmCorrection(ctx, rhs);
      for (int i = 0; i < dims.P; ++i) dxOut[i] = rhs[i];
      for (int i = 0; i < dims.S; ++i) dzOut[i] = -rhs[dims.P + i];
    }
    return 0;
  }

  if (ctx->pclass.isUnconstrained && ctx->eff.hessopt == opt::hessopt::Lbfgs && rawSolve != 1) {
    const double sigma = ctx->lbfgsSigma;
    if (sigma != 1.0)
      for (int i = 0; i < dims.P; ++i) rhs[i] /= sigma;
    applyLmCorrection(ctx, rhs);
  } else {
    const int n = bar->barKktDim;
    const int form = bar->barKktForm;
    // The recovery of the full solution reads the slack entries of the
    // right-hand side, which the solve overwrites: only they are kept.
    std::vector<double> slackRhs;
    if (form != 0) slackRhs.assign(rhs + bar->barNumX, rhs + dims.P);
    // Without slacks there is nothing to fold in, and the leading n entries already form the
    // compact vector.
    if (form != 0 && bar->barNumIneqSlacks + bar->socTotalDim > 0)
      formCompactRHS(ctx, rhs, compactRhs);
    else
      for (int i = 0; i < n; ++i) compactRhs[i] = rhs[i];
    for (int i = 0; i < n; ++i) solWork[i] = compactRhs[i];

    // The floor of 1 makes the residual test absolute for small right-hand sides: a norm of 0.001
    // is measured against 1, not against itself.
    const double rho0 = std::fmax(1.0, norm2(n, compactRhs));
    double best = 1e20;
    int k = 0;
    // The solution is accumulated in rhs itself, so residuals have to be taken against compactRhs.
    double* d = rhs;
    const bool kkt = bar->barLowMemForm == 0;
    for (;;) {
      const LinsysProfile profile(ctx, ULM_WT_KKT_SOLVE, &UMBarDebugState::kktSolves);
      if (kit.userCallback) {
        const int rc = UMCBlinsolver(ctx, ctx->run.barLowMemLinsys ? 0 : 1, 3, n, bar->barNumX, bar->barKktColIndex,
                                     bar->barKktRowStart, bar->barKktValues, solWork, nullptr, solWork);
        if (rc < 0) handleLinSolverCBError(ctx, ctx->run.barLowMemLinsys ? 0 : 1);
      } else {
        const int status = symindefSolve(ctx, bar->kktSolver, 1, solWork, n);
        if (status < 0) {
          const int kitStatus = symindefKitStatus(code, &bar->kktSolver->info);
          if (status == SYMINDEF_ERR_MEMORY) throwAllocError(ctx);
          if (kit.messages == SOLVER_KIT_MESSAGES_PARDISO) {
            if (ctx->debug == opt::debug::Problem)
              ulm_printf(ctx, "Error detected during PARDISO backsolve (WA): %d (%d)\n", kitStatus, 0);
            handlePardisoError(ctx, kitStatus);
          } else if (ctx->debug == opt::debug::Problem) {
            ulm_printf(ctx, "Failure during solve with info.flag = %i\n", kitStatus);
          }
          for (int i = 0; i < dims.P; ++i) dxOut[i] = 0.0;
          for (int i = 0; i < dims.S; ++i) dzOut[i] = 0.0;
          // Callers that drop the result still see the failure here.
          bar->kktSolveStatus = kitStatus < 0 ? kitStatus : status;
          return bar->kktSolveStatus;
        }
      }
      // In a refinement round a zeroed entry leaves the earlier value of d unchanged; in the first
      // round the residual test, if it runs, sees the effect.
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(solWork[i])) solWork[i] = 0.0;
      ++k;
      if (k == 1)
        for (int i = 0; i < n; ++i) d[i] = solWork[i];
      else
        for (int i = 0; i < n; ++i) d[i] += solWork[i];

      // Kits that refine inside their solve get outer rounds only on signs
      // of trouble.
      int nu = minRefine;
      if (kit.refinement == SOLVER_KIT_REFINE_INSIDE) {
        // An inexact kit gets no outer rounds, even when the caller asks for some through
        // minRefine.
        if (bar->kktSolver->control.inexact) {
          nu = 0;
        } else if (kkt) {
          const SymIndefInfo& info = bar->kktSolver->info;
          if (info.numNull + info.numPerturbed > 0 || bar->barWrongInertiaSeen || bar->barNegCurvatureSeen ||
              bar->regularizeKKT > 0 || bar->regularizeAug > 0)
            nu = std::max(nu, 2);
          if (nu == 0 &&
              (maxAbs(dims.S, bar->barLambda) > 1e10 || maxAbs(dims.P - bar->barNumX, ctx->barX + bar->barNumX) > 1e10))
            nu = 2;
        }
      } else if (kkt && kit.refinement == SOLVER_KIT_REFINE_OPTION) {
        nu = std::max(nu, ctx->linsolver_maxitref);
      }
      // Leaves without computing a residual, so best keeps its starting value of 1e20.
      if (nu <= 0) break;
      computeResidual(ctx, 0, n, compactRhs, d, solWork);
      const double rho = norm2(n, solWork) / rho0;
      if (rho <= 1e-6) break;
      // A poor residual also counts towards regularisation: barrierKKTregularization turns on
      // barDeltaC once this counter exceeds 2, and kits that refine inside get at least two outer
      // rounds in later solves while it is positive.
      if (kkt) ++bar->regularizeKKT;
      // solWork now holds the residual and becomes the right-hand side of the next round. With nu
      // = 2 and residuals 1e-2, 1e-3, 1e-4, three solves run: rounds 1 and 2 continue, and round 3
      // is saved but ends the loop. A round that does not improve is undone by restoring bestWork.
      if (k == 1 || rho < best) {
        for (int i = 0; i < n; ++i) bestWork[i] = d[i];
        best = rho;
        if (k <= nu) continue;
      }
      for (int i = 0; i < n; ++i) d[i] = bestWork[i];
      break;
    }

    // dxOut serves as scratch here and gets its final values at the end.
    if (form != 0) recoverFullSolution(ctx, dxOut, slackRhs.data(), rhs);
    // The correction columns come from raw solves of the full system, so it applies only after the
    // eliminated entries are back.
    if (lm) applyLmCorrection(ctx, rhs);
    // The test on k is needed because best is still 1e20 after a single accepted solve. Only forms
    // 2 and 3 are flagged, the ones that eliminate dual rows.
    if (k > 1 && best > 1e-4 && (form == 2 || form == 3)) bar->barKktCompactInaccurate = 1;
  }

  for (int i = 0; i < dims.P; ++i) dxOut[i] = rhs[i];
  for (int i = 0; i < dims.S; ++i) dzOut[i] = -rhs[dims.P + i];
  return 0;
}
