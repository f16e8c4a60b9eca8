// Accuracy of finite-difference gradients: the objective's noise level, which
// sets the forward and central steps, and per-variable error bounds of the
// forward-difference gradient, which let the stop tests accept a point whose
// remaining dual infeasibility is within differencing error.
#pragma once

#include <cstdint>

#include "core/context.h"

// Samples the objective along a random direction from x and sets
// ctx->findiffErrBound (relative noise) and ctx->findiffCurvFactor. 1 when an
// estimate was found, 0 when not (least squares: nothing done, *count not
// written), -1 when the samples kept varying too much down to the smallest
// step. *count (may be null) receives the evaluations spent.
int estimateNoiseLevel(UM_context* ctx, const double* x, int32_t* count);
// The same at the current point ctx->x, for the driver and the stop tests.
void estimateNoiseLevel(UM_context* ctx);

// Adds the error bound of gradient entry j at x (constraint multipliers
// lambda, block Lagrangians baseL at x) into ctx->fdErrBounds[j]. 0, 1 when a
// function change is too large for a bound, or the failed evaluation's code.
int computeFDErrorBoundOne(UM_context* ctx, const double* x, const double* lambda, const double* baseL, int j,
                           int nBlocks);
// Every bound at x; 0 or the first variable's failure, which switches the
// error control off for the rest of the solve.
int computeFDErrorBounds(UM_context* ctx, const double* x, const double* lambda);
// The bounds belong to the point they were computed at: a method moving to
// another point drops them, and the next stop test computes new ones.
void forgetFDErrorBounds(UM_context* ctx);
// A solve starts with the error control off, the error bound at machine
// precision and no curvature scaling.
void resetFDErrorControl(UM_context* ctx);

// 1 when the current point is optimal within the finite-difference error of
// the gradient, else 0. tol: the stop test's optimality tolerance; errRef: the
// test's own error figure the dual infeasibility has to reach.
int terminateOnFDError(UM_context* ctx, double tol, double errRef);
