// Services of other modules that presolve calls and that are not in the
// library yet; presolve_services_stand_in.cpp holds what stands behind them
// until their owners provide them.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

struct UMPresolve;

// Convexity of the quadratic presolved problem: 1 convex, 0 not convex or
// undecided; *consConvexOut starts at 1 and is cleared when the check fails.
int convexCheck(UM_context* ctx, int checkAll, int32_t* consConvexOut);

// Queries on the user's problem (the solve driver provides these and the
// sign changes below).
int appIsLinearVariable(const UM_context* ctx, int j);
int appHasLinearVariables(const UM_context* ctx);
int appIsIntegerVariable(const UM_context* ctx, int j);

// Sign changes between the user's maximisation and the solvers' minimisation.
void transformMaximizeToMinimize(UM_context* ctx, int m, int n, double* obj, double* objGrad, nnzint nnzH,
                                 double* hess, double* lambda, int hessopt, double* hessVector);
void transformMinimizeToMaximize(UM_context* ctx, int m, int n, double* obj, double* objGrad, nnzint nnzH,
                                 double* hess, double* lambda, int hessopt);

// One user constraint in its current presolve state (trace output).
void printPresolvingConstraint(UM_context* ctx, int con, int types);

// Records a bound that a constraint implied on a variable (side -1 a raised
// lower bound, +1 a lowered upper bound).
void applyStrengthenVarBound(UM_context* ctx, UMPresolve* rec, int var, int con, int side, double value,
                             double coef);
