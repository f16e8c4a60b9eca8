// The continuous solve entry of the older interface.
#pragma once

#include "core/context.h"

// Solves the loaded continuous problem; x, lambda and obj receive the final
// point, multipliers and objective. evalStatus and the remaining arrays are
// handed to the driver unchanged (the model API passes 0 and nulls).
int ULM_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
              double* jac, double* hess, double* hessVector, void* userParams);
