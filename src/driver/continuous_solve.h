// The continuous solve entry of the older interface.
#pragma once

#include "core/context.h"
#include "core/eval_bundle.h"
#include "eval/deriv_check.h"

// Solves the loaded continuous problem; x, lambda and obj receive the final
// point, multipliers and objective. evalStatus and the remaining arrays are
// handed to the driver unchanged (the model API passes 0 and nulls).
int ULM_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
              double* jac, double* hess, double* hessVector, void* userParams);

// ULM_solve for a caller that already holds the context mutex (the nested
// continuous solve of a mixed-integer method): the same checks and its own
// boundary, and the mutex stays held throughout, so no other call can slip
// in between the caller's steps and the solve.
int ulmSolveLockHeld(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                     double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

struct UMTimerSet;

// Allocates the store of the best point afresh: nothing of an earlier solve,
// whose sizes may differ, can be restored from it.
void allocateBestStore(UM_context* ctx);

// The effective presolve settings of one solve from the presolve options.
void resolvePresolveSettings(UM_context* ctx);

// Runs of several solves and services that the entry and the per-solve
// initialisation start on request. stats points at the context's statistics
// block (numFCevals onwards); state at the run's slot in the context.
// Each takes the caller's evaluation bundle; the form with the separate
// arrays is the same call. Of the bundle only obj is read (the objective the
// best run starts from); results go to the context.
int tunerSolve(UM_context* ctx, void** state, UMTimerSet* timers, const int32_t* stats, const UmEvalBundle& a);
int multiAlgSolve(UM_context* ctx, void** state, UMTimerSet* timers, const int32_t* stats, const UmEvalBundle& a);
int parallelMultiStart(UM_context* ctx, void** state, UMTimerSet* timers, const int32_t* stats, const UmEvalBundle& a);
int tunerSolve(UM_context* ctx, void** state, UMTimerSet* timers, const int32_t* stats, double* x, double* lambda,
               int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector);
int multiAlgSolve(UM_context* ctx, void** state, UMTimerSet* timers, const int32_t* stats, double* x, double* lambda,
                  int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess,
                  double* hessVector);
int parallelMultiStart(UM_context* ctx, void** state, UMTimerSet* timers, const int32_t* stats, double* x,
                       double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
                       double* hess, double* hessVector);
// Start point from the convex relaxation of a nonconvex QP or QCQP; nonzero
// when it wrote one into x.
int ncvxqp_solveRelaxation(UM_context* ctx, double* x);
