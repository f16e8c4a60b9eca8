// What the quasi-Newton update and the finite-difference error control ask
// of the interior-point state; the context's layer calls point here.
#pragma once

#include <cstdint>

#include "core/context.h"

// Weight of the objective in the Lagrangian: 0 in the feasibility phase, the
// penalty weight while the penalty is on, else 1.
double barrierObjectiveWeight(const UM_context* ctx);
// True in the first iteration after a switch to the main or the
// restoration mode.
bool barrierModeJustSwitched(const UM_context* ctx);
// The stop test's counters of small steps and small objective changes.
void barrierFdStallCounters(UM_context* ctx, int32_t** step, int32_t** obj);
// Records the finite-difference noise level of the current iteration.
void barrierNoteFdNoise(UM_context* ctx);
