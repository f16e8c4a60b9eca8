// Sign changes between the user's maximisation and the solvers'
// minimisation, and the predicates over the user's variables that presolve asks.
#pragma once

#include "core/context.h"
#include "core/types.h"

// Queries on the user's problem.
int appIsLinearVariable(const UM_context* ctx, int j);
int appHasLinearVariables(const UM_context* ctx);
int appIsIntegerVariable(const UM_context* ctx, int j);

// Sign changes between the user's maximisation and the solvers' minimisation.
void transformMaximizeToMinimize(UM_context* ctx, int m, int n, double* obj, double* objGrad, nnzint nnzH,
                                 double* hess, double* lambda, int hessopt, double* hessVector);
void transformMinimizeToMaximize(UM_context* ctx, int m, int n, double* obj, double* objGrad, nnzint nnzH,
                                 double* hess, double* lambda, int hessopt);
