// Complementarity pairs 0 <= x_a, 0 <= x_b, x_a * x_b = 0 in the solvers.
//
// The interior-point method treats the pairs of the presolved problem
// (pre_indexComps1/2) by a penalty: pi * sum x_a * x_b joins the barrier
// objective, pi its Hessian, and pi grows while complementarity lags behind.
#pragma once

#include "core/context.h"

// Checks the pairs' bounds of the user's problem before a solve; the bounds
// are only read (the solver raises a negative lower bound of a paired
// variable to 0 in its own copies). 1 when consistent; 0 when both
// variables of a pair must be strictly positive; -1 when a paired variable
// has a negative upper bound. Each failure prints its "ERROR: " lines.
int mpecCheckBounds(UM_context* ctx, const double* xLo, const double* xUp);

// Sum of x_a * x_b over the presolved pairs (0 without pairs).
double mpecDotProduct(UM_context* ctx, const double* x);
// Complementarity violation max(0, max over pairs of min(x_a, x_b)).
double mpecFeasError(UM_context* ctx, const double* x);
// max(0, max over pairs of x_a * x_b).
double mpecFeasError2(UM_context* ctx, const double* x);

// Measures of the active-set formulation, which holds one row per pair;
// pairLambda holds the pre_numCompCons multipliers of those rows.
// max(0, max over pairs of min(|lambda x_a x_b|, |x_a x_b|, |lambda|)).
double mpecCompError(UM_context* ctx, const double* x, const double* pairLambda);
// Rebuilds the pair multipliers from the dual residual r (pre_n entries) and
// adds their part to r; returns the infinity norm of r.
double mpecDualFeas(UM_context* ctx, const double* x, double* pairLambda, double* r);

// Penalty update at the iterate x of the interior-point method.
void mpecUpdatePi(UM_context* ctx, const double* x);
// Positions of the pair terms in the extended Hessian pattern (set-up).
void mpecFormHess(UM_context* ctx);
// Adds the pair terms to the KKT matrix values just assembled.
void mpecUpdateKKT(UM_context* ctx);
// Hv += the pair part of the Hessian times v.
void mpecUpdateWv(UM_context* ctx, const double* v, double* Hv);

// Adds (pre) and removes (post) the penalty term pi * sum x_a x_b and its
// gradient to an objective value and gradient of the presolved problem.
void mpecPreProcess(UM_context* ctx, const double* x, double* obj, double* grad);
void mpecPostProcess(UM_context* ctx, const double* x, double* obj, double* grad);
