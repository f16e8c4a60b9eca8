// The mixed-integer solve entry.
#pragma once

#include "core/context.h"

// Solves the loaded mixed-integer problem; x, lambda and obj receive the
// incumbent. evalStatus and the remaining arrays are handed on unchanged.
int ULM_mip_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                  double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);
