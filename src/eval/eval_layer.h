// The evaluation layer: the one road by which every algorithm obtains
// function values, first and second derivatives and new-point
// notifications of the problem as the user gave it.
//
// The caller has stored its request in requestCode and mapped its point back
// to the user's problem. The layer clears the outputs, lets the callback
// blocks add their parts, counts and times the evaluation, enforces the
// evaluation and time limits, adds the constant, linear, quadratic and
// L2-norm parts of the model and turns failures into return codes.
//
// Every evaluation operation takes the same argument list; arguments an
// operation does not use may be null. userData is the context's
// parentUserData at every call site.
#pragma once

#include <cstdint>

#include "model/eval_callbacks.h"
#include "core/context.h"

// Creation user data of a feasibility sub-problem of the mixed-integer code
// (sub-problem kinds 8 and 9). The layer reads only these leading members;
// the mixed-integer code appends its own after them.
struct EvalWrapperType {
  int32_t auxDistance;     // 1: the distance includes auxiliary distance variables
  int32_t binDistance;     // 1: the distance includes the binary variables directly
  int32_t numMipVars;      // variables of the mixed-integer model
  int32_t numMipCons;      // constraints of the mixed-integer model
  int32_t numVars;         // variables of the sub-problem (numMipVars plus the auxiliary ones)
  int64_t numMipHess;      // Hessian nonzeros of the mixed-integer model
  UM_context* mipContext;  // the mixed-integer model's context; not owned
  double* rounded;         // numMipVars rounded values (binaries 0 or 1); not owned
};

// 1 when the model is evaluated in least-squares form: residuals take the
// place of the constraints and the objective is 0.5 * sum r_i^2.
bool evalLeastSquares(const UM_context* ctx);

// Objective and constraint values (residuals in least-squares form) at x.
// addParts 1 adds the model parts. 0, or the negative code of the failure.
// objGrad and jac are not written; lambda, hess and hessVec not read.
int callbackForFC(UM_context* ctx, int addParts, const double* x, const double* lambda, double* obj, double* c,
                  double* objGrad, double* jac, double* hess, double* hessVec, void* userData);

// With allBlocks != 0 the same as callbackForFC with addParts 1. With
// allBlocks 0 only the given block is evaluated: no time checks of a parent
// run, no model parts. Safe to call from several threads on one context.
int callbackForFinDiffFC(UM_context* ctx, const UMCB* block, int allBlocks, const double* x, const double* lambda,
                         double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVec,
                         void* userData);

// Adds the objective constant, the constraint constants and the linear,
// quadratic and L2-norm parts into *obj and c (either may be null). 0.
int addFCstructures(UM_context* ctx, const double* x, double* obj, double* c);

// Objective gradient (n, dense) and Jacobian values (solver order; the
// residual Jacobian in least-squares form, where objGrad is only cleared).
// Blocks with finite-difference gradients are left to evaluateGA. 1 success,
// 0 failure.
int callbackForGA(UM_context* ctx, const double* x, const double* lambda, double* obj, double* c, double* objGrad,
                  double* jac, double* hess, double* hessVec, void* userData);

// callbackForFC followed by callbackForGA; in least-squares form objGrad
// becomes J^T r. 1 success, 0 failure.
int callbackForFCGA(UM_context* ctx, const double* x, const double* lambda, double* obj, double* c, double* objGrad,
                    double* jac, double* hess, double* hessVec, void* userData);

// Hessian of the Lagrangian: type EVALH or EVALH_NO_F fills hess (app_nnzH,
// upper triangle, solver order); EVALHV or EVALHV_NO_F replaces the vector in
// hessVec by H times it. lambda is never changed. 1 success, 0 failure.
int callbackForH(UM_context* ctx, int type, const double* x, const double* lambda, double* obj, double* c,
                 double* objGrad, double* jac, double* hess, double* hessVec, void* userData);

// Calls the user's new-point routine with userCtx. 1 to go on (also without
// a routine), 0 when the routine stopped or failed the solve.
int callbackForNewPoint(UM_context* ctx, UM_context* userCtx, const double* x, const double* lambda, double obj,
                        const double* c, const double* objGrad, const double* jac, void* userData);
