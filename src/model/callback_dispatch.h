// Runs the user routines of the callback blocks for one evaluation request
// and adds their results into the caller's arrays.
//
// Every function only adds: the evaluation layer clears its arrays first.
// Blocks are called in registration order; a block that fails does not stop
// the others and its results still count. The combined code is -504 when
// any block asked to stop, else -500 when any failed (a missing routine
// included), else -502 when any reported an evaluation error, else 0.
// Nothing is stored in the context; no lock is taken.
#pragma once

#include "model/eval_callbacks.h"
#include "model/model_store.h"

// Result arrays handed to the user routines, kept with the model store and
// reused by every evaluation: one set per slot, so that evaluations running
// at the same time on several threads each claim their own. A call that
// finds every slot taken uses arrays of its own. Construct returns null when
// out of memory; destruct accepts null and clears the pointer.
UMCBScratch* UMCBScratchConstruct();
void UMCBScratchDestruct(UMCBScratch** scratch);

// Values of every block (request EVALFC, or EVALFCGA for blocks that deliver
// their own derivatives when eval_fcga is on; their derivatives are added
// into objGrad and jac as well).
int UMCBevalFC(UM_context* ctx, const UMMOD* model, const double* x, double* obj, double* c, double* objGrad,
               double* jac);
// Values of one block, for finite differencing.
int UMCBevalFC_one(UM_context* ctx, const UMCB* cb, const double* x, double* obj, double* c);
// First derivatives of the blocks whose gradopt is 1, 4 or 5.
int UMCBevalGA(UM_context* ctx, const UMMOD* model, const double* x, double* objGrad, double* jac);
// Hessian values (EVALH, EVALH_NO_F) or products (EVALHV, EVALHV_NO_F) of
// every block; any other request is -500.
int UMCBevalH(UM_context* ctx, const UMMOD* model, int type, const double* x, const double* lambda, double sigma,
              const double* vec, double* hess, double* hessVec);
// Residuals of every block, or of one block.
int UMCBevalR(UM_context* ctx, const UMMOD* model, const double* x, double* r);
int UMCBevalR_one(UM_context* ctx, const UMCB* cb, const double* x, double* r);
// Residual Jacobian of the blocks whose gradopt is 1, 4 or 5.
int UMCBevalRJ(UM_context* ctx, const UMMOD* model, const double* x, double* rsdJac);
