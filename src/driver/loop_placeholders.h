// Services of the single-solve loop whose owners are not in this build yet.
// Each one that would have to compute something ends the solve loudly.
#pragma once

#include "core/context.h"
#include "presolve/presolve_record.h"

// Complementarity pairs: raises a negative lower bound of a paired variable
// to 0; 0 when both variables of a pair must be strictly positive.
int mpecCheckBounds(UM_context* ctx, double* xLo);
// Re-initialises paired variables that presolve removed as singletons;
// returns how many changed.
int presolveResetMPECSingletonVar(UM_context* ctx, UMPresolve* rec, int flag1, int flag2, const double* cLo,
                                  const double* cUp, double tol, double* objGrad, double* c, double* obj, double* x);
// 1 when the active-set method can run (it also carries crossover).
int activeSetAvailable();
// Active-set / SQP method on the presolved problem.
void slqpMain(UM_context* ctx);
// Cut preparation after a node solve.
int barrierPostprocess_GGMI(UM_context* ctx);
int postprocess_LiftProjectF(UM_context* ctx);
