// The active-set main loop: the whole active-set (algorithm 3) or SQP
// (algorithm 4) solve of one presolved continuous problem, the crossover that
// follows an interior-point run, and mixed-integer SQP.
#pragma once

#include <cstdint>

#include "core/context.h"

// The solve; the outcome is in returnCode, requestCode (5) and the presolved
// iterate (pre_x, pre_c, pre_lambda, pre_obj).
void slqpMain(UM_context* ctx);
// The common exit: closes the debug files and sets requestCode to 5 (in MISQP
// with an incumbent, restores it first).
void slqpFinished(UM_context* ctx);
// The new-point step of an accepted iterate: 1 asks the loop to end.
int slqpNewpoint(UM_context* ctx);
// A QP step that does not descend: the penalty parameter of the iteration
// start and a rejected step. 0: the iteration restarts (as an Active Set
// iteration); 1 (MISQP): the iteration ends with the step rejected.
int slqpQpNonDescent(UM_context* ctx);
// Penalty parameter and trust regions back to their start values.
void restartInitialize(UM_context* ctx);
// Largest violation of the linear constraints among the row values.
double getLinearFeasErrInf(UM_context* ctx, const double* rowValues);
// Rows outside the working and violated sets that the step dFull newly
// violates (flags), the largest such violation and the largest fraction of
// seg that keeps the inequality rows satisfied.
int32_t determineNewViolations(UM_context* ctx, const double* dC, const double* seg, const double* dFull,
                               const double* linCC, double* out, double* work, int32_t* flags, double* maxViol,
                               double* alphaViol);
