// The full first-derivative evaluation: user derivatives, finite-difference
// gradients of the blocks that ask for them and, for least squares, J^T r.
#pragma once

#include "core/context.h"

// Objective gradient and Jacobian (residual Jacobian for least squares) at
// x. c holds the constraint values (residuals) at x; only the least-squares
// product reads them. bestX, bestObj and bestC are the caller's best-point
// record for the integer finite-difference steps (null bestX: none).
// 0 success, -1 failure (codes set by the failing path); after a failure
// the arrays must not be used.
int evaluateGA(UM_context* ctx, const double* x, const double* lambda, double* obj, double* c, double* objGrad,
               double* jac, double* hess, double* hessVec, double* bestX, double* bestObj, double* bestC,
               void* userData);
