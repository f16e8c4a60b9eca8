// Limited-memory correction of the factored KKT system. The factored matrix
// K0 holds only sigma I in its Hessian block; the true one is
// K = K0 + W~ V~^T with B = sigma I + V W^T, so by the Sherman-Morrison-
// Woodbury identity K^-1 r = x0 - U C^-1 V~^T x0 with x0 = K0^-1 r,
// U = K0^-1 W~ and C = I + V^T U.
#include <cmath>
#include <vector>

#include "barrier/barrier_state.h"
#include "barrier/kkt_system.h"
#include "linalg/blas.h"
#include "linalg/linpack.h"
#include "linalg/quasi_newton.h"

void lmKKTupdate(UM_context* ctx, const int* n, const int* m, int* midOrder, int* c, int* d, const double* S,
                 const double* Y, const double* Mid, double* C, double* U, double* V, double* rhs, const double* sigma,
                 int F, int head) {
  if (F <= 0) return;
  const int nv = *n;
  const int mm = *m;
  const int cc = *c;
  const int dd = *d;
  const double sg = *sigma;
  const size_t cd = static_cast<size_t>(cc) * static_cast<size_t>(dd);
  for (int i = 0; i < dd; ++i) rhs[i] = 0.0;
  for (size_t k = 0; k < cd; ++k) {
    U[k] = 0.0;
    V[k] = 0.0;
  }
  auto column = [&](int k) { return (head - 1 + k) % mm; };

  if (ctx->pclass.isUnconstrained && !ctx->pclass.isMPEC) {
    // K0 = sigma I: no system to solve.
    for (int k = 0; k < F; ++k) {
      const int col = column(k);
      for (int i = 0; i < nv; ++i) {
        U[static_cast<size_t>(i) * cc + k] = Y[static_cast<size_t>(i) * mm + col] / sg;
        U[static_cast<size_t>(i) * cc + F + k] = S[static_cast<size_t>(i) * mm + col];
      }
    }
  } else {
    BarrierState* bar = ctx->bar;
    const size_t kd = static_cast<size_t>(bar->barKktDim > 0 ? bar->barKktDim : 1);
    std::vector<double> dx(static_cast<size_t>(ctx->barNumPrimal > 0 ? ctx->barNumPrimal : 1));
    std::vector<double> dz(static_cast<size_t>(bar->barNumSlacks > 0 ? bar->barNumSlacks : 1));
    std::vector<double> compact(kd), best(kd), sol(kd);
    for (int j = 0; j < 2 * F; ++j) {
      for (int i = 0; i < dd; ++i) rhs[i] = 0.0;
      if (j < F)
        cdaxpy(ctx, nv, Y + column(j), mm, rhs, 1, 1.0);
      else
        cdaxpy(ctx, nv, S + column(j - F), mm, rhs, 1, sg);
      // Raw solve: the correction must not be applied to its own columns.
      barrierKKTsolve(ctx, dx.data(), dz.data(), rhs, compact.data(), best.data(), sol.data(), 0, 1);
      for (int i = 0; i < dd; ++i) U[static_cast<size_t>(i) * cc + j] = rhs[i];
    }
  }

  // V = -W M^-1, one row per variable.
  double p[2 * ULM_LBFGS_MAX_PAIRS];
  for (int i = 0; i < nv; ++i) {
    for (int k = 0; k < F; ++k) {
      const int col = column(k);
      p[k] = Y[static_cast<size_t>(i) * mm + col];
      p[F + k] = sg * S[static_cast<size_t>(i) * mm + col];
    }
    mmv(ctx, Mid, *midOrder, p, F);
    for (int j = 0; j < 2 * F; ++j) V[static_cast<size_t>(i) * cc + j] = -p[j];
  }

  if (F >= 0.25 * mm) {
    // Column-major this is C^T = U^T V over all d rows.
    const double one = 1.0;
    const double zero = 0.0;
    cdgemm(ctx, ULM_BLAS_NOTRANS, ULM_BLAS_TRANS, &cc, &cc, &dd, &one, U, &cc, V, &cc, &zero, C, &cc);
  } else {
    for (int a = 0; a < 2 * F; ++a)
      for (int b = 0; b < 2 * F; ++b) C[a * cc + b] = cddot(ctx, nv, V + a, cc, U + b, cc);
  }
  for (int k = 0; k < 2 * F; ++k) C[k * cc + k] += 1.0;

  int info = 0;
  cdgefa(ctx, C, cc, 2 * F, ctx->bar->lmKktPivots, &info);

  // A singular C means the corrected matrix is singular; a non-finite U or C
  // (huge pairs, a base solve gone wrong) would put NaN into every step. Either
  // way the correction is dropped and the solves use the factored base matrix
  // alone (Hessian block sigma I), a well-posed quasi-Newton step.
  bool sound = info == 0;
  for (size_t k = 0; sound && k < cd; ++k) sound = std::isfinite(U[k]) && std::isfinite(V[k]);
  for (int a = 0; sound && a < 2 * F; ++a)
    for (int b = 0; sound && b < 2 * F; ++b) sound = std::isfinite(C[a * cc + b]);
  if (!sound) {
    for (size_t k = 0; k < cd; ++k) {
      U[k] = 0.0;
      V[k] = 0.0;
    }
    for (int a = 0; a < 2 * F; ++a)
      for (int b = 0; b < 2 * F; ++b) C[a * cc + b] = a == b ? 1.0 : 0.0;
    cdgefa(ctx, C, cc, 2 * F, ctx->bar->lmKktPivots, &info);
  }
}

void lmKKTsolve(UM_context* ctx, int* c, int* d, const double* C, const double* U, const double* V, double* x,
                int F) {
  if (F <= 0) return;
  const int cc = *c;
  const int dd = *d;
  double t[2 * ULM_LBFGS_MAX_PAIRS];
  for (int k = 0; k < cc; ++k) t[k] = k < 2 * F ? cddot(ctx, dd, V + k, cc, x, 1) : 0.0;
  cdgesl(ctx, C, cc, 2 * F, ctx->bar->lmKktPivots, t, 0);
  const int rows = 2 * F;
  const int inc = 1;
  const double minusOne = -1.0;
  const double one = 1.0;
  cdgemv(ctx, ULM_BLAS_TRANS, &rows, &dd, &minusOne, U, &cc, t, &inc, &one, x, &inc);
}
