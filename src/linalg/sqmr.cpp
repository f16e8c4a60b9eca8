// Symmetric QMR (Freund and Nachtigal), unpreconditioned, restarted from the
// current point after a breakdown.
#include <cmath>

#include "core/alloc.h"
#include "core/print.h"
#include "linalg/blas.h"
#include "linalg/krylov.h"

namespace {

// The five vectors of one pass; freed on every way out, a throw included.
struct PassVectors {
  double* r = nullptr;
  double* t = nullptr;
  double* q = nullptr;
  double* d = nullptr;
  double* s = nullptr;
  // Delegating to the empty record makes it complete before the first
  // allocation, so a throw from one of them runs the destructor.
  PassVectors(UM_context* ctx, int n) : PassVectors() {
    ulm_malloc_double(ctx, &r, n);
    ulm_malloc_double(ctx, &t, n);
    ulm_malloc_double(ctx, &q, n);
    ulm_malloc_double(ctx, &d, n);
    ulm_malloc_double(ctx, &s, n);
  }
  PassVectors() = default;
  ~PassVectors() { release(); }
  void release() {
    ulm_free_double(&s);
    ulm_free_double(&d);
    ulm_free_double(&q);
    ulm_free_double(&t);
    ulm_free_double(&r);
  }
  PassVectors(const PassVectors&) = delete;
  PassVectors& operator=(const PassVectors&) = delete;
};

// out = A x.
void product(int n, const double* values, const int32_t* colIdx, const nnzint* rowStart, const double* x,
             double* out) {
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (nnzint k = rowStart[i]; k < rowStart[i + 1]; ++k) s += values[k] * x[colIdx[k]];
    out[i] = s;
  }
}

// out = b - A x.
void residual(int n, const double* values, const int32_t* colIdx, const nnzint* rowStart, const double* b,
              const double* x, double* out) {
  product(n, values, colIdx, rowStart, x, out);
  for (int i = 0; i < n; ++i) out[i] = b[i] - out[i];
}

bool converged(const SqmrOptions* o, double rnorm, double tnorm) {
  return (o->tol > 0.0 && rnorm < o->tol) || (o->tol <= 0.0 && tnorm < o->qtol);
}

int sqmrPass(UM_context* ctx, SqmrOptions* o, int n, const double* values, const int32_t* colIdx,
             const nnzint* rowStart, const double* b, double* x, double* rnorm, double* tnorm) {
  PassVectors pv(ctx, n);
  double *r = pv.r, *t = pv.t, *q = pv.q, *d = pv.d, *s = pv.s;
  residual(n, values, colIdx, rowStart, b, x, r);
  *tnorm = cdnrm2(ctx, n, r, 1);
  if (o->verbosity >= 5)
    for (int i = 0; i < n; ++i) ulm_printf(ctx, "SQMR r[%d] = %23.16e\n", i, r[i]);
  if (o->verbosity >= 2) ulm_printf(ctx, "SQMR: rnorm = tnorm = %e\n", *tnorm);
  if (converged(o, *tnorm, *tnorm)) {
    *rnorm = *tnorm;
    return 0;
  }
  if (o->iter > o->maxit) return -1;
  double tau = *tnorm;
  cdcopy(ctx, n, r, 1, q, 1);
  double rho = cddot(ctx, n, r, 1, q, 1);
  for (int i = 0; i < n; ++i) d[i] = 0.0;
  double beta = 0.0, thetaOld = 0.0;
  for (;;) {
    product(n, values, colIdx, rowStart, q, t);
    const double sigma = cddot(ctx, n, q, 1, t, 1);
    if (std::fabs(sigma) < o->sigma_tiny) {
      if (o->verbosity >= 1) ulm_printf(ctx, "SQMR: sigma = %e below sigma_tiny = %e\n", sigma, o->sigma_tiny);
      ++o->n_sigma_breakdowns;
      ++o->iter;
      return -10;
    }
    const double alpha = rho / sigma;
    cdaxpy(ctx, n, t, 1, r, 1, -alpha);
    cdcopy(ctx, n, r, 1, t, 1);
    *tnorm = cdnrm2(ctx, n, t, 1);
    const double theta = *tnorm / tau;
    const double c = 1.0 / std::sqrt(1.0 + theta * theta);
    tau = tau * theta * c;
    const double dScale = thetaOld * thetaOld * c * c;
    if (dScale != 1.0) cdscal(ctx, n, d, 1, dScale);
    cdaxpy(ctx, n, q, 1, d, 1, c * c * alpha);
    cdaxpy(ctx, n, d, 1, x, 1, 1.0);
    if (o->verbosity >= 4)
      for (int i = 0; i < n; ++i) ulm_printf(ctx, "SQMR x[%d] = %23.16e\n", i, x[i]);
    residual(n, values, colIdx, rowStart, b, x, s);
    *rnorm = o->tol > 0.0 ? cdnrm2(ctx, n, s, 1) : 0.0;
    if (o->verbosity >= 2)
      ulm_printf(ctx,
                 "SQMR: iter=%4d tau=%9.2e rho=%9.2e sigma=%9.2e alpha=%9.2e beta=%9.2e theta=%9.2e rnorm=%9.2e "
                 "tnorm=%9.2e\n",
                 o->iter, tau, rho, sigma, alpha, beta, theta, *rnorm, *tnorm);
    if (converged(o, *rnorm, *tnorm)) return 0;
    if (std::fabs(rho) < o->rho_tiny) {
      if (o->verbosity >= 1) ulm_printf(ctx, "SQMR: rho = %e below rho_tiny = %e\n", rho, o->rho_tiny);
      ++o->n_rho_breakdowns;
      ++o->iter;
      return -11;
    }
    const double rhoNew = cddot(ctx, n, r, 1, t, 1);
    beta = rhoNew / rho;
    if (beta != 1.0) cdscal(ctx, n, q, 1, beta);
    cdaxpy(ctx, n, t, 1, q, 1, 1.0);
    rho = rhoNew;
    thetaOld = theta;
    ++o->iter;
    if (o->iter > o->maxit) return -1;
  }
}

}  // namespace

void sqmr_set_defaults(SqmrOptions* o) {
  o->verbosity = 0;
  o->maxit = 1000;
  o->tol = -1e-6;
  o->qtol = 1e-6;
  o->sigma_tiny = 1e-20;
  o->rho_tiny = 1e-20;
  o->max_sigma_restarts = 3;
  o->max_rho_restarts = 3;
  o->iter = 0;
  o->n_sigma_breakdowns = 0;
  o->n_rho_breakdowns = 0;
  o->rnorm = 0.0;
  o->tnorm = 0.0;
}

int sqmr_solve(UM_context* ctx, SqmrOptions* o, int32_t n, const double* values, const int32_t* colIdx,
               const nnzint* rowStart, const double* b, double* x) {
  o->iter = 0;
  o->n_sigma_breakdowns = 0;
  o->n_rho_breakdowns = 0;
  for (;;) {
    double rnorm = 0.0, tnorm = 0.0;
    const int result = sqmrPass(ctx, o, n, values, colIdx, rowStart, b, x, &rnorm, &tnorm);
    o->rnorm = rnorm;
    o->tnorm = tnorm;
    const bool breakdown = result == -10 || result == -11;
    if (breakdown && o->n_sigma_breakdowns < o->max_sigma_restarts && o->n_rho_breakdowns < o->max_rho_restarts)
      continue;
    return result;
  }
}
