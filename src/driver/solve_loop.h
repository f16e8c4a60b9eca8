// One continuous solve after the entry has prepared the context: the start
// point evaluation, the transform / algorithm / untransform loop with re-runs
// and crossover, the early stopping rules, and the work-memory release.
#pragma once

#include "core/context.h"
#include "core/eval_bundle.h"

// Runs one solve; x (app_n), lambda (app_n + app_m) and obj receive the
// results. 0 when the solve reached an end that returnCode describes
// (success, a limit, or -502); -1 on a fatal error (the caller latches).
// Of the bundle only x, lambda and obj are read; the form with the separate
// arrays is the same call.
int ulmSolveInternals(UM_context* ctx, const UmEvalBundle& a);
int ulmSolveInternals(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                      double* objGrad, double* jac, double* hess, double* hessVector);

// The transform / algorithm / untransform loop: 1 when the algorithm ended
// normally (whatever returnCode says), 0 when it ended with -503 or -505.
int ulmSolveProblem(UM_context* ctx);

// Objective limit and evaluation limit: 1 when the solve must stop now
// (returnCode and requestCode set), else 0. flag is not used.
int checkObjFuncTermination(UM_context* ctx, int flag);

// Work-memory release; the caller holds the mutex. Each may run at any time
// and any number of times. ulm_free_tempwork_locked releases both halves
// and the solve-wide work.
void ulm_free_tempwork_barrier(UM_context* ctx);
void ulm_free_tempwork_active(UM_context* ctx);
void ulm_free_tempwork_locked(UM_context* ctx);

// Bound check at the start of a solve: 1 when acceptable, 0 with returnCode
// -514 (a variable bound or complementarity bounds) or -513 (a constraint).
int checkVarConBounds(UM_context* ctx, double* xLo, const double* xUp, const double* cLo, const double* cUp);

// Starts crossover after an interior-point run: keeps the run's code and
// largest step, releases the interior-point work, switches the effective
// algorithm to the active-set method (request code 4) and raises its penalty
// parameter to min(max(penalty, 10 max|pre_lambda|), 1e10).
void ulmStartCrossover(UM_context* ctx);
