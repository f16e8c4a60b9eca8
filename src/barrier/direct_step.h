// The direct primal-dual step: inertia-correcting factorisation of the KKT
// matrix, predictor, step lengths and the acceptance of the step.
#pragma once

#include "core/context.h"

// The step of the current iteration; retry 1 reuses the factorisation of the
// first call. The result is left in the interior-point record
// (barDirectStepTaken, barStep, barDualStep, step lengths).
void computeDirectStep(UM_context* ctx, int retry);

// ---- pieces of the step, also used by the tests ------------------------------------
// Attempts allowed after the unperturbed one.
int directStepMaxRefactor(UM_context* ctx);
// Hessian perturbation of attempt k (k >= 1); lastPertH is the value from
// before the call, prevPertH the value the previous attempt left.
double directStepPerturbation(UM_context* ctx, int k, double lastPertH, double prevPertH);
// Factors with a growing Hessian perturbation until the inertia is right.
// Returns 1 when the step may go on (right inertia, or a wrong one that the
// problem class tolerates), 0 when the step is refused.
int directStepFactorize(UM_context* ctx);
// Corrector stage, centring search and step lengths (predictor-corrector
// rules, forced correctors); avgCompl, ratio and gap describe the
// complementarity at the iterate. Returns the corrector count; warmRetry
// tells whether the warm-start retry ran.
int directStepCorrectors(UM_context* ctx, bool force, double avgCompl, double ratio, double gap, bool* warmRetry);
// Acceptance of a step with the smaller step length alphaMin.
bool directStepAccepts(UM_context* ctx, double alphaMin);

// ---- services of the step rules, built with the barrier-parameter rules ------------
// Primal and dual step lengths of (dx, dz) from (x, z) by the fraction to the
// boundary frac; slackBound receives the fraction each slack allows.
void barrierStepLengths(UM_context* ctx, const double* x, const double* dx, const double* z, const double* dz,
                        double* alphaMin, double frac, double* alphaP, double* alphaD, double* slackBound);
// Fraction to the boundary for a barrier parameter.
double barrierUpdateRho(UM_context* ctx, double mu);
// Barrier parameter by the adaptive rule.
void adaptivemu(UM_context* ctx, const double* x, const double* z, double* mu, double* muPrev);
// Objective and gradient terms of the barrier problem for a new mu.
void barrierUpdateFG(UM_context* ctx);
// Sum of the complementarity products at the iterate; their minimum, maximum
// and average.
double getDualityGap(UM_context* ctx, int flag, double* minOut, double* maxOut, double* avgOut);
