// The interior-point iteration: one run of the barrier method on the
// presolved, scaled minimisation problem in the context. The iteration is a
// loop over a resume state kept in the record (barResumeState); every step
// that needs the user's functions records where the loop goes on and calls
// the evaluation synchronously.
#pragma once

#include "core/context.h"

// One run. The outcome is in returnCode, requestCode (5 at the end),
// bar->solveConverged, bar->barRestartRequested and bar->barRerun.
void barrierMain(UM_context* ctx);
// New-point step: maps the iterate to the user's problem, calls the user's
// routine and writes the new-point file. 0 to go on, 1 when the user's
// routine asked to stop (returnCode is then set).
int barrierNewpoint(UM_context* ctx);
// Ends a run: puts the best point back and maps it to the presolved form.
void barrierFinished(UM_context* ctx);

// ---- pieces of the loop, also used by the tests ---------------------------------
// Resume states of the loop.
enum BarrierResumeState {
  BAR_STATE_FACTOR_LS = 1,
  BAR_STATE_LS_MULTIPLIERS = 2,
  BAR_STATE_STOP_TEST = 3,
  BAR_STATE_CG_FACTOR = 4,
  BAR_STATE_CG_HV = 5,
  BAR_STATE_CG_TANGENTIAL = 6,
  BAR_STATE_CG_COMPOSITE = 7,
  BAR_STATE_LINE_SEARCH = 9,
  BAR_STATE_INITIAL_SHIFT = 10,
  BAR_STATE_DIRECT_STEP = 11,
  BAR_STATE_PROCESS_STEP = 12,
  BAR_STATE_REJECTED = 15,
  BAR_STATE_ACCEPTED = 16,
  BAR_STATE_LS_PREPARE = 17,
  BAR_STATE_END_ITERATION = 18
};
// State after the step has been processed: 16
// accepted, 15 rejected, 3 otherwise.
int barrierStateAfterProcessing(int iterResult);
// Gradient and Jacobian copies of the quasi-Newton update, taken before the
// line search of a step from a new point.
void barrierSaveQuasiNewtonGradients(UM_context* ctx);
// Iteration counters of an accepted step (numIters, the per-mode counters
// the quasi-Newton restart rule reads, the run's counters).
void barrierCountAcceptedStep(UM_context* ctx);
// Checks the linear-solver status of the last factorisation or solve: on a
// failure of the kit sets returnCode -522, marks the run and returns 1.
int barrierLinsolverFailed(UM_context* ctx, int status);
