// Least-squares set-up: the residual Jacobian in compressed rows and the
// pattern of the Gauss-Newton Hessian J^T J, formed once per solve.
//
// The compressed copy lives in the context (rsdJacCsrRowStart, rsdJacCsrCols,
// rsdJacCsrCols64, rsdJacCsrVals, rsdJacCsrPerm); the J^T J upper triangle
// lives in the problem's Hessian fields (app_nnzH, hessIndexVars1 <=
// hessIndexVars2, hess). The evaluation layer refreshes the values.
#pragma once

#include <cstdint>

#include "core/context.h"

// Rebuilds the set-up for the current residual Jacobian. Without the
// Gauss-Newton Hessian (eff.hessopt != 7) it does nothing; under the cg and
// active algorithms it only sets *lsqHessByProducts, since those apply
// J^T (J v) and never form J^T J. Returns 0, or the failure code of the
// A^T A kernels (1 means out of memory) with the compressed copy freed.
// Note: every residual-Jacobian value is overwritten with 1.0; the next
// derivative evaluation refills them.
int LSQinitialize(UM_context* ctx, int32_t* lsqHessByProducts);

// Frees the compressed residual-Jacobian arrays that are set and clears
// their pointers. Harmless when nothing is set.
void LSQfree(UM_context* ctx);
