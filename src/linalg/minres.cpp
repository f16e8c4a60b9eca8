// MINRES of Paige and Saunders: Lanczos tridiagonalisation with a QR update
// of the tridiagonal matrix.
#include <algorithm>
#include <cmath>

#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/krylov.h"
#include "linalg/sparse_products.h"

// Solves (A - shift I) x = b for a symmetric A reached only through multiplyHv. The return value
// is nonzero only for a requested preconditioner; how the iteration ended is in istop, which
// callers must read even after a return of 0.
int minres_(const int32_t* n_, const double* b, double* r1, double* r2, double* v, double* w, double* w1, double* w2,
            double* x, double* y, const nnzint* nnz, const double* values, const int32_t* first,
            const int32_t* second, const void*, const void*, const void*, const void*, const int32_t* checkA,
            const int32_t* precon, const double* shift_, const void*, const int32_t* itnlim_, const double* rtol_,
            int32_t* istop, int32_t* itn, double* Anorm, double* Acond, double* rnorm, double* ynorm,
            UM_context* ctx) {
  const double eps = 2.22e-16;
  const int n = *n_;
  const double shift = *shift_;
  *istop = 0;
  *itn = 0;
  *Anorm = *Acond = *rnorm = *ynorm = 0.0;
  for (int i = 0; i < n; ++i) x[i] = 0.0;
  cdcopy(ctx, n, b, 1, y, 1);
  cdcopy(ctx, n, b, 1, r1, 1);
  if (*precon != 0) {
    // A library call must not end its host: refuse and say so.
    ulm_printf(ctx, "ERROR: MINRES Preconditioner not implemented yet!\n");
    return UM_RC_INTERNAL_ERROR;
  }
  const double beta1Sq = cddot(ctx, n, b, 1, b, 1);
  // A zero right-hand side is solved by the x = 0 set above; going on would divide by beta1 = 0.
  if (beta1Sq == 0.0) return 0;
  const double beta1 = std::sqrt(beta1Sq);

  if (*checkA != 0) {
    multiplyHv(ctx, 0, n, *nnz, values, first, second, y, w);
    multiplyHv(ctx, 0, n, *nnz, values, first, second, w, r2);
    // For a symmetric A, (Ay).(Ay) equals y.(A(Ay)), so a gap between s and t beyond rounding
    // reveals an unsymmetric product. The w and r2 used here are set afresh below.
    const double s = cddot(ctx, n, w, 1, w, 1);
    const double t = cddot(ctx, n, y, 1, r2, 1);
    if (std::fabs(s - t) > (s + eps) * 6.055776481222015e-06) {
      *istop = 6;
      return 0;
    }
  }

  for (int i = 0; i < n; ++i) w[i] = w2[i] = 0.0;
  cdcopy(ctx, n, r1, 1, r2, 1);
  double oldb = 0.0, beta = beta1, dbar = 0.0, epsln = 0.0, qrnorm = beta1, phibar = beta1;
  double rhs1 = beta1, rhs2 = 0.0, tnorm2 = 0.0, ynorm2 = 0.0, cs = -1.0, sn = 0.0, gmax = 0.0, gmin = 0.0;
  for (;;) {
    ++*itn;
    // beta is not zero here: a zero beta in the first step sets istop to -1, and in a later one it
    // makes sn and phibar zero, which meets the residual tests.
    const double s = 1.0 / beta;
    for (int i = 0; i < n; ++i) v[i] = s * y[i];
    multiplyHv(ctx, 0, n, *nnz, values, first, second, v, y);
    cdaxpy(ctx, n, v, 1, y, 1, -shift);
    // Orthogonalises against the previous Lanczos vector; r1 holds it unscaled, hence the division
    // by oldb. The first step has none.
    if (*itn >= 2) cdaxpy(ctx, n, r1, 1, y, 1, -beta / oldb);
    const double alfa = cddot(ctx, n, v, 1, y, 1);
    cdaxpy(ctx, n, r2, 1, y, 1, -alfa / beta);
    cdcopy(ctx, n, r2, 1, r1, 1);
    cdcopy(ctx, n, y, 1, r2, 1);
    oldb = beta;
    const double betaSq = cddot(ctx, n, r2, 1, y, 1);
    if (betaSq < 0.0) {
      *istop = 6;
      return 0;
    }
    beta = std::sqrt(betaSq);
    tnorm2 += alfa * alfa + oldb * oldb + beta * beta;
    if (*itn == 1) {
      if (beta / beta1 <= 10.0 * eps) *istop = -1;
      gmax = gmin = std::fabs(alfa);
    }

    // The old epsln, dbar, cs and sn must be used before they are overwritten: they apply the
    // previous rotation to the new column of the tridiagonal matrix.
    const double oldeps = epsln;
    const double delta = cs * dbar + sn * alfa;
    const double gbar = sn * dbar - cs * alfa;
    epsln = sn * beta;
    dbar = -cs * beta;
    const double gamma = std::sqrt(gbar * gbar + beta * beta);
    cs = gbar / gamma;
    sn = beta / gamma;
    const double phi = cs * phibar;
    phibar = sn * phibar;

    const double denom = 1.0 / gamma;
    for (int i = 0; i < n; ++i) {
      // The directions shift by one before w is replaced, as the recurrence needs the last two.
      // This is why x can be updated without storing the Lanczos basis.
      w1[i] = w2[i];
      w2[i] = w[i];
      w[i] = (v[i] - oldeps * w1[i] - delta * w2[i]) * denom;
      x[i] += phi * w[i];
    }

    gmax = std::max(gmax, gamma);
    gmin = std::min(gmin, gamma);
    const double z = rhs1 / gamma;
    ynorm2 += z * z;
    rhs1 = rhs2 - delta * z;
    rhs2 = -epsln * z;

    *Anorm = std::sqrt(tnorm2);
    *ynorm = std::sqrt(ynorm2);
    qrnorm = phibar;
    *rnorm = qrnorm;
    *Acond = gmax / gmin;
    const double epsx = eps * *Anorm * *ynorm;
    const double epsr = *rtol_ * *Anorm * *ynorm;
    // Later tests overwrite earlier ones, so the order is a ranking: a run that meets rtol exactly
    // at the iteration limit reports 1, not 5.
    if (*istop == 0) {
      if (*itn >= *itnlim_) *istop = 5;
      if (*Acond >= 450450450450450.44) *istop = 4;
      if (epsx >= beta1) *istop = 3;
      if (epsx >= qrnorm) *istop = 2;
      if (epsr >= qrnorm) *istop = 1;
    }
    if (*istop != 0) return 0;
  }
}
