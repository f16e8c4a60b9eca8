// Right-hand side of a corrector system of the direct step and the quality
// function of its centring search.
#pragma once

#include "barrier/cones.h"
#include "core/context.h"

// Fills rhs (nP + nS) for corrector corrIndex (from 1); stop is set to 1 when
// no further corrector is wanted. (d, dl) is the current step, aP and aD its
// step lengths, muT the target barrier parameter.
void rhs2ndsystem(UM_context* ctx, int corrIndex, int force, int nX, int nR, int nP, int nS, int nIS, int nF, int nE,
                  const double* x, const double* lambda, const double* d, const double* dl, double* rhs, int rule,
                  int* stop, double muT, double aP, double aD);
// Quality of the trial step (barStep, barDualStep) for sigma with the step
// lengths aP, aD; smaller is better. u, v, avgT, ratioT: predicted feasibility
// and dual errors, average and uniformity of the trial complementarity.
double qualityFunction(UM_context* ctx, int plain, double* u, double* v, double* avgT, double* work, double sigma,
                       double aP, double aD, const double* gradResid, const double* qAff, const double* qCent,
                       double* ratioT);

