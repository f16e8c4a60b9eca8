// Barrier objective and its gradient at the iterate, refreshed after every
// accepted point or change of the barrier parameter.
#include <cmath>
#include <vector>

#include "barrier/mpec.h"
#include "barrier/cones.h"
#include "barrier/mode_switch.h"
#include "barrier/barrier_state.h"
#include "barrier/direct_step.h"
#include "core/print.h"

namespace {

// Objective part before the penalty, complementarity and barrier terms; the
// x-part of the gradient is written by barrierObjGradPart beforehand.
double objectivePart(UM_context* ctx, const double* grad) {
  BarrierState* bar = barrierState(ctx);
  const int32_t n = ctx->pre_n;
  if (!bar->barPenaltyOn) return ctx->pre_obj;
  if (!bar->inFeasibilityPhase) return bar->barPiObj * ctx->pre_obj;
  if (bar->barSwitchMode != 3 || ctx->bar_switchobj == opt::bar_switchobj::None) return 0.0;
  // The proximal gradient is rho*W*(x - xbar) with barProxWork = x - xbar, so
  // half its product with barProxWork is the proximal term itself.
  double phi = 0.0;
  for (int32_t i = 0; i < n; ++i) phi += bar->barProxWork[i] * grad[i];
  return 0.5 * phi;
}

// Log term of one scalar slack; a slack that has left the interior is left
// out (and reported), its gradient entry stays -mu.
void slackTerm(UM_context* ctx, double mu, const double* x, int32_t index, double* phi, double* grad) {
  const double s = x[index];
  if (s > 0.0)
    *phi -= mu * std::log(s);
  else if (ctx->debug == opt::debug::Problem)
    ulm_printf(ctx, "ERROR: non-positive slack: %d, %g <updatefg>\n", index, s);
  grad[index] = -mu;
}

}  // namespace

void barrierUpdateFG(UM_context* ctx) {
  BarrierState* bar = barrierState(ctx);
  const double* x = ctx->barX;
  double* grad = bar->barObjGrad;
  const double mu = bar->mu;
  const BarrierDims dims = barrierDims(ctx, bar);
  const int32_t n = ctx->pre_n;
  const int32_t penEnd = n + bar->barNumPenalty;

  barrierObjGradPart(ctx, x, ctx->pre_objGrad, grad);
  double phi = objectivePart(ctx, grad);

  for (int32_t i = n; i < penEnd; ++i) {
    phi += bar->barPiCon * x[i];
    grad[i] = bar->barPiCon;
  }
  for (int32_t i = penEnd; i < dims.P; ++i) grad[i] = 0.0;

  if (ctx->pclass.isMPEC) {
    double comp = mpecDotProduct(ctx, x);
    bar->mpecComp = comp;
    const double pi = bar->inFeasibilityPhase ? 1.0 : bar->mpecPi;
    comp *= pi;
    bar->mpecCompTerm = comp;
    phi += comp;
    double* raw = bar->barSwitchingOn ? bar->barComplGrad : nullptr;
    for (int32_t i = 0; i < n; ++i) bar->mpecGradTerm[i] = 0.0;
    if (raw != nullptr)
      for (int32_t i = 0; i < dims.P; ++i) raw[i] = 0.0;
    // Accumulated, so a variable in more than one pair gets every product.
    for (int32_t k = 0; k < ctx->pre_numCompCons; ++k) {
      const int32_t a = ctx->pre_indexComps1[k];
      const int32_t b = ctx->pre_indexComps2[k];
      bar->mpecGradTerm[a] += pi * x[b];
      bar->mpecGradTerm[b] += pi * x[a];
      if (raw != nullptr) {
        raw[a] += x[b];
        raw[b] += x[a];
      }
    }
    for (int32_t i = 0; i < n; ++i) grad[i] += bar->mpecGradTerm[i];
  }

  bar->barObjNoBarrier = phi;

  for (int32_t i = 0; i < dims.nIneq; ++i) slackTerm(ctx, mu, x, dims.nX + i, &phi, grad);
  for (int32_t k = 0; k < dims.nBnd; ++k) slackTerm(ctx, mu, x, dims.nX + dims.nIneq + dims.nC + k, &phi, grad);
  if (bar->numSOCones > 0) {
    const double* s = x + dims.nX + dims.nIneq;
    std::vector<double> inv(static_cast<size_t>(dims.nC));
    SOConeInv(ctx, s, inv.data());
    for (int32_t j = 0; j < dims.nC; ++j) grad[dims.nX + dims.nIneq + j] = -mu * inv[j];
    std::vector<double> det(static_cast<size_t>(bar->numSOCones));
    SOConeDet(ctx, s, det.data());
    double sum = 0.0;
    for (double d : det) sum += std::log(d);
    phi -= 0.5 * mu * sum;
  }

  bar->barObj = phi;
}
