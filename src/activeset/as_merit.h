// The exact l1 merit function of the active-set method,
// phi(x; nu) = f(x) + nu h(c(x)), h(c) = sum |c_i| over the equality rows +
// sum max(0, -c_i) over the inequality rows: predicted and actual
// reductions, the directional derivative, the l1 models, the acceptance of
// a trial point and the penalty-parameter rule. nu is ctx->penaltyParam.
//
// Matrices A are the active-set Jacobian in 1-based coordinates (rows aRow,
// variables aCol); Hessians are passed on to slqpComputeHv.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// h over the mE + mI entries of rowValues.
double slqpGetFeasErr1(UM_context* ctx, const double* rowValues);

// Predicted reduction of the merit function along d into *predOut, and
// *linFeasOut = 1 when the linearized rows hold within 1e-6. 1 when the
// Hessian-vector product failed (nothing written), else 0.
int slqpMeritPred(UM_context* ctx, int n, int mA, nnzint nnzH, nnzint nnzA, double nu, const double* d,
                  const double* g, const double* hess, const int32_t* hessRows, const nnzint* hessRowStarts,
                  const int32_t* hessCols, const double* aVal, const int32_t* aRow, const int32_t* aCol,
                  const double* c, int mE, int mI, double* predOut, double* HdWork, double* cdWork,
                  int32_t* linFeasOut);

// Actual reduction from the current (c, f) to the trial (cTrial, fTrial).
double slqpMeritAred(int mE, int mI, const double* c, const double* cTrial, double nu, double f, double fTrial);

// Directional derivative of phi at asX along d; Ad receives A d.
double meritDirectDeriv(UM_context* ctx, const double* d, double* Ad, double nu);

// The l1 models at d: *lpModelOut = g'd + nu h(c + A d), *quadModelOut the
// same plus 0.5 d'Hd, *violOut = h(c + A d). 1 when the Hessian-vector
// product failed.
int quadl1(UM_context* ctx, int n, int mA, nnzint nnzA, nnzint nnzH, double nu, const double* d, const double* g,
           const double* hess, const int32_t* hessRows, const nnzint* hessRowStarts, const int32_t* hessCols,
           const double* aVal, const int32_t* aRow, const int32_t* aCol, const double* c, double* lpModelOut,
           double* quadModelOut, int mE, int mI, double* HdWork, double* cdWork, double* violOut);

// Moves the trial point into the iterate and keeps the penalty counters.
void slqpStepAccept(UM_context* ctx);

// The once-per-iteration penalty rule: 1 when nu was reassigned.
int penaltyUpdate(UM_context* ctx);
