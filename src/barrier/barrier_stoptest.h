// Stop test of the interior-point iteration: error measures, convergence,
// best point, stall counters, limits and the return code of every ending.
#pragma once

#include "barrier/barrier_state.h"
#include "core/context.h"

// Runs after every processed step and once at the start of a run; effects go
// through the record, the context errors and ctx->returnCode.
void barrierStopTest(UM_context* ctx);
// Error measures, multiplier choice, convergence and best point for the
// tolerances in force.
void testconvergenceBar(UM_context* ctx, double feasTol, double optTol);
// Signed distance of an item's value v to the bound its multiplier lam
// belongs to: the lower bound for kind 1, the upper for kind 2, by lam's sign
// for kind 3 (a presolved problem is a minimisation); 0 for other kinds.
inline double itemBoundDistance(int kind, double v, double lo, double up, double lam) {
  switch (kind) {
    case 1:
      return v - lo;
    case 2:
      return up - v;
    case 3:
      return lam < 0.0 ? v - lo : up - v;
    default:
      return 0.0;
  }
}
// Complementarity error of the barrier iterate x with duals y and dual
// residual r.
double getBarCompErr(UM_context* ctx, const double* x, const double* y, const double* r, double mu);
// The bar_globalize progress test (kkt or filter).
void nlpGlobalize(UM_context* ctx);

// Services the stop test needs from the finite-difference code.
int terminateOnFDError(UM_context* ctx, double optTol, double compErr);
void estimateNoiseLevel(UM_context* ctx);
// Errors of an iterate with slack components (multiplier choice).
void barrierStopSlackErrors(UM_context* ctx);
