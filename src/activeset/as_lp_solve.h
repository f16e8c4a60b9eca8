// One solve of the step subproblem (the LP, or the QP in SQP step mode)
// and the routines that change the LP between solves.
#pragma once

#include "core/context.h"

// Solves the current subproblem once; the step is in the first n entries of
// lpSol. Returns 0; engine failures report through lpStatus or end the
// solve at the call boundary.
int LPsolve(UM_context* ctx);

// The LP stops penalising the linear constraints (penalty mode 2): 0, or -1
// with returnCode -501 when the engine model cannot be renewed.
int LPnoLinPenaltyInit(UM_context* ctx);

// Starts the search over the LP trust radius after the first LP step.
void LPparametricInit(UM_context* ctx);

// Re-linearises the LP objective at the Cauchy step: 0, or 1 when the
// Hessian-vector product failed.
int LPmultipleSolveInit(UM_context* ctx);

// 1 when a nested QP result lets its point be used as the step.
bool qpResultUsable(int code);

// Marks a QP step that repeats the last one, its regularization allowed for.
void noteRepeatedQpStep(UM_context* ctx);

// Takes a limited-memory QP step that stopped short along a ray of the
// linearisation on to the model's minimum along it.
void extendShortQpStep(UM_context* ctx);

// The divisor of the QP Hessian's regularization for the next QP.
double qpShiftDivisor(const ActiveSetState* as);
