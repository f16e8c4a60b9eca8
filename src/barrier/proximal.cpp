// Proximal term of the restoration mode: rho/2 (x - xbar)^T W (x - xbar) over
// the presolved variables, W = w^2 I (bar_switchobj 1) or diag(w_i) (2).
#include <algorithm>
#include <cmath>

#include "barrier/barrier_state.h"
#include "barrier/mode_switch.h"
#include "linalg/blas.h"

double proximalityWeight(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  if (!bar->barProxTermOn || ctx->pre_n <= 0) return 0.0;
  return std::min(std::sqrt(std::max(0.0, bar->mu)), 0.01) / ctx->pre_n;
}

void proximalityDiagScale(UM_context* ctx, int n, const double* w, const double* x, double* y, double alpha,
                          double beta) {
  if (n < 1) return;
  // A symmetric band of width 0 is the diagonal.
  const int k = 0;
  const int lda = 1;
  const int inc = 1;
  cdsbmv(ctx, ULM_BLAS_LOWER, &n, &k, &alpha, w, &lda, x, &inc, &beta, y, &inc);
}

void proximalityUpdateWv(UM_context* ctx, const double* v, double* Hv) {
  const BarrierState* bar = ctx->bar;
  const int h = ctx->eff.hessopt;
  const int n = ctx->pre_n;
  if ((h != opt::hessopt::Exact && h != opt::hessopt::Product && h != opt::hessopt::GaussNewton) || n <= 0) return;
  if (ctx->bar_switchobj == opt::bar_switchobj::Scalarprox) {
    const double c = bar->barProxWeight * bar->barProxScalarWeight * bar->barProxScalarWeight;
    for (int i = 0; i < n; ++i) Hv[i] += c * v[i];
  } else if (ctx->bar_switchobj == opt::bar_switchobj::Diagprox) {
    proximalityDiagScale(ctx, n, bar->barProxDiagWeights, v, Hv, bar->barProxWeight, 1.0);
  }
}

void proximalityUpdateKKT(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const int h = ctx->eff.hessopt;
  const int n = ctx->pre_n;
  // Quasi-Newton and finite-difference Hessians carry no exact curvature to
  // add to; the low-memory form holds the augmented system instead.
  if ((h != opt::hessopt::Exact && h != opt::hessopt::GaussNewton) || n <= 0 || bar->barLowMemForm) return;
  if (ctx->bar_switchobj != opt::bar_switchobj::Scalarprox && ctx->bar_switchobj != opt::bar_switchobj::Diagprox)
    return;
  const double rho = bar->barProxWeight;
  const double scalar = rho * bar->barProxScalarWeight * bar->barProxScalarWeight;
  for (int i = 0; i < n; ++i) {
    const nnzint pos = bar->barKktDiagPos[i];
    if (pos < 0) continue;
    bar->barKktValues[pos] +=
        ctx->bar_switchobj == opt::bar_switchobj::Scalarprox ? scalar : rho * bar->barProxDiagWeights[i];
  }
}
