// Multipliers of the active-set method: least-squares estimates for the
// working set, and the conversions between the active-set form (one value
// per active-set row, then one per variable bound; g ~ A^T lambda on the
// working set, inequality and bound multipliers not negative) and the
// presolved form (constraints, then variables; negative at a lower bound,
// positive at an upper bound).
#pragma once

#include "core/context.h"

// Least-squares multipliers for the working set from gradient g (pre_n):
// lambdaOut (asNumRows + pre_n) in active-set order, inequality and bound
// multipliers below -opttol set to 0 (a bound of a fixed variable keeps
// its value); rhs is work of length sysDim; *normOut gets the max-norm.
void computeLambdaAS(UM_context* ctx, const double* g, double* rhs, double* lambdaOut, double* normOut);

// Active-set multipliers asIn and LP duals (lpRowIn per row, lpColIn per
// variable) to presolved form: preOut the multipliers reported for the
// iterate (nu for violated rows), asOut the least-squares ones and lpOut
// the LP ones, each of length m + n, constraints first. x is the iterate.
void slqpLambdaTransformToPre(UM_context* ctx, const double* x, int withPenalty, int n, int numRows, int m,
                              double nu, double* preOut, const int32_t* conToRow, const int32_t* conTypes,
                              const int32_t* violatedSet, const int32_t* boundStatus, const double* asIn,
                              double* asOut, double* lpOut, const double* lpRowIn, const double* lpColIn);

// Presolved constraint multipliers preIn to active-set row multipliers in
// asOut; bound multipliers are left alone. Returns pre_m.
int slqpLambdaTransformFromPre(UM_context* ctx, const double* preIn, double* asOut);
