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
