/*
 * Collects small accessors to the interior-point state in one constant table of function pointers,
 * so that code holding the record can query or update that state without including its definition.
 */
#include "barrier/barrier_queries.h"

#include <cstdint>

#include "barrier/barrier_state.h"
#include "barrier/cones.h"

namespace {

// Without the penalty the objective counts fully; in the feasibility phase it drops out.
double barrierObjectiveWeight(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  double w = 1.0;
  if (bar->barPenaltyOn) w = bar->inFeasibilityPhase ? 0.0 : bar->barPiObj;
  return w;
}

bool barrierModeJustSwitched(const UM_context* ctx) {
  const BarrierState* bar = ctx->bar;
  return (bar->barSwitchMode == 2 && bar->barMainModeIters == 0) ||
         (bar->barSwitchMode == 3 && bar->barRestorationIters == 0);
}

// Hands out pointers into the live state, so callers change the counters themselves.
void barrierFdStallCounters(UM_context* ctx, int32_t** step, int32_t** obj) {
  *step = &ctx->bar->xtolFDCount;
  *obj = &ctx->bar->ftolFDCount;
}

void barrierNoteFdNoise(UM_context* ctx) {
  ctx->bar->findiffNoiseIter = ctx->stats.numIters;
  ctx->bar->findiffNoiseLevel = ctx->findiffErrBound;
}

constexpr UmBarrierLink kBarrierLink{barrierObjectiveWeight, barrierModeJustSwitched, barSubtractConeTerms,
                                     barrierFdStallCounters, barrierNoteFdNoise};

}  // namespace

const UmBarrierLink* barrierLinkRecord() { return &kBarrierLink; }
