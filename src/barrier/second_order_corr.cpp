// Second-order correction of a rejected trial step: a second step at the
// trial point that removes the constraint violation the curvature added,
// combined with the first step into a new trial point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "barrier/aug_system.h"
#include "barrier/barrier_rules.h"
#include "barrier/barrier_state.h"
#include "barrier/cg_steps.h"
#include "barrier/kkt_system.h"
#include "barrier/penalty_relax.h"

namespace {

// Corrected trial points must respect the same bounds as ordinary trials.
bool socMustHonourBounds(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  return ctx->eff.honorbnds == opt::honorbnds::Always || (bar->barInFeasibleMode && bar->barStayFeasible) ||
         bar->barPenaltyOn || ctx->pclass.isMPEC;
}

// Direct step: K (delta, dz) = -(g + H d - J^T zTrial, cTrial) with the
// factored KKT matrix. False when the solve failed.
bool directCorrection(UM_context* ctx, double* delta, double* dualCorr) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  std::vector<double> jtz(static_cast<size_t>(dims.P), 0.0);
  if (dims.S > 0)
    multiplyATv(ctx, 0, dims.P, dims.S, bar->barNnzJ, bar->barJacVals, bar->barJacRowIdx, bar->barJacVarIdx,
                bar->barZTrial, jtz.data());
  double* rhs = bar->barKktRhs;
  for (int i = 0; i < dims.P; ++i) rhs[i] = -(bar->barObjGrad[i] + bar->barHStep[i] - jtz[static_cast<size_t>(i)]);
  for (int r = 0; r < dims.S; ++r) rhs[dims.P + r] = -bar->barConsTrial[r];
  return barrierKKTsolve(ctx, delta, dualCorr, rhs, bar->barKktWork, bar->barKktWork2, bar->barKktWork3, 0, 0) == 0;
}

// CG step: the least-norm delta with J delta = -cTrial. False when no
// factorisation could give it.
bool minNormCorrection(UM_context* ctx, double* delta) {
  BarrierState* bar = ctx->bar;
  const int S = bar->barNumSlacks;
  if (bar->barDualsFromStep && ctx->run.barLowMemLinsys && bar->barLowMemForm == 0) {
    // The low-memory storage still holds the KKT matrix: put the augmented
    // system there before solving with it.
    bar->barLowMemForm = 1;
    barrierKKTform(ctx, 1);
    if (barrierKKTfactor(ctx, barrierKKTexpectedNegEig(ctx)) != 0) return false;
    bar->barFactorCurrent = 1;
  }
  std::vector<double> b(static_cast<size_t>(S));
  for (int r = 0; r < S; ++r) b[static_cast<size_t>(r)] = -bar->barConsTrial[r];
  return cgMinNormSolve(ctx, b.data(), delta) == 0;
}

}  // namespace

void barrierTestForSOC(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  bar->barSOCTaken = 0;
  if (bar->barNumSlacks <= 0 || ctx->pclass.allConsLinear || !bar->lastEvalOk) return;
  if (ctx->eff.soc == opt::soc::Yes) {
    bar->barSOCTaken = 1;
    return;
  }
  if (bar->barDirectStep) {
    // The merit grew while the barrier objective did not: the constraints are to blame.
    if (bar->barAred < 0.0 && bar->barObj >= bar->barObjTrial) bar->barSOCTaken = 1;
    return;
  }
  const double normal = std::sqrt(std::max(0.0, bar->barNormalStepSq));
  const double tang = bar->barTangStep != nullptr ? norm2(ctx->barNumPrimal, bar->barTangStep) : 0.0;
  if (0.1 * tang >= normal)
    bar->barSOCTaken = 1;
  else if (ctx->barNumPrimal <= bar->barNumSlacks && 0.64 * bar->barTrustRadius >= normal)
    bar->barSOCTaken = 1;
}

void barrierComputeSOC(UM_context* ctx) {
  BarrierState* bar = ctx->bar;
  const BarrierDims dims = barrierDims(ctx, bar);
  const bool direct = bar->barDirectStep != 0;
  bar->barSOCFailed = 0;
  std::vector<double> delta(static_cast<size_t>(dims.P), 0.0), dualCorr(static_cast<size_t>(dims.S), 0.0);
  const bool solved = direct ? directCorrection(ctx, delta.data(), dualCorr.data()) : minNormCorrection(ctx, delta.data());
  // A failed solve leaves no correction to combine.
  if (!solved || norm2(dims.P, delta.data()) > 2.0 * norm2(dims.P, bar->barStep)) {
    bar->barSOCFailed = 1;
    return;
  }

  for (int i = 0; i < dims.P; ++i) delta[static_cast<size_t>(i)] += bar->barStep[i];
  if (ctx->pre_honorBnds != nullptr)
    for (int k = 0; k < bar->barNumFixed; ++k) {
      const int v = bar->barFixedVars[k];
      if (v < ctx->pre_n && ctx->pre_honorBnds[v] == 1) delta[static_cast<size_t>(v)] = 0.0;
    }

  const double tau = bar->barFracToBoundary;
  double alphaP = 1.0, alphaD = 0.0;
  std::vector<double> dual(static_cast<size_t>(dims.S), 0.0);
  if (direct) {
    for (int r = 0; r < dims.S; ++r)
      dual[static_cast<size_t>(r)] = dualCorr[static_cast<size_t>(r)] + bar->barDualStep[r];
    std::vector<double> slackBound(static_cast<size_t>(std::max(1, bar->barNumIneqSlacks)));
    double alphaMin = 0.0;
    // The step-length rule also tightens the honoured-bound fraction that
    // scales the first step; a correction must not shorten the backtracking
    // along that step, and its own point is checked against the bounds below.
    const double alphaS = bar->barAlphaS, honorStepMax = bar->barHonorStepMax;
    barrierStepLengths(ctx, ctx->barX, delta.data(), bar->barLambda, dual.data(), &alphaMin, tau, &alphaP, &alphaD,
                       slackBound.data());
    bar->barAlphaS = alphaS;
    bar->barHonorStepMax = honorStepMax;
  } else {
    forEachSlack(ctx, [&](int i) {
      const double d = delta[static_cast<size_t>(i)];
      if (d < -tau) alphaP = std::min(alphaP, -tau / d);
    });
    if (bar->barDualsFromStep) {
      alphaD = 1.0;
      std::copy(bar->barDualStep, bar->barDualStep + dims.S, dual.begin());
    }
  }
  bar->barSOCAlphaP = alphaP;
  bar->barSOCAlphaD = alphaD;

  // The combined step is kept as taken, as the direct step keeps its own,
  // so that an accepted correction moves the iterate to this trial point.
  for (int i = 0; i < dims.P; ++i) bar->barStep2[i] = alphaP * delta[static_cast<size_t>(i)];
  for (int r = 0; r < dims.S; ++r) bar->barDualStep2[r] = alphaD * dual[static_cast<size_t>(r)];
  std::copy(ctx->barX, ctx->barX + dims.P, bar->barXTrial);
  updateIterate(ctx, dims.nX, dims.P, bar->barStep2, bar->barXTrial);
  if (direct || bar->barDualsFromStep)
    for (int r = 0; r < dims.S; ++r) bar->barZTrial[r] = bar->barLambda[r] + bar->barDualStep2[r];

  if (socMustHonourBounds(ctx)) {
    int interior = 1, bounds = 1;
    checkBounds(ctx, ctx->pre_n, ctx->pre_n + bar->barNumPenalty, bar->barXTrial, bar->barXLoBnds, bar->barXUpBnds,
                0.0, ctx->pre_xBndTypes, &interior, &bounds);
    if (!bar->barHonorBndsInterior) {
      bar->barTrialBoundsOK = 0;
      bar->barSOCFailed = 1;
    }
  }
}
