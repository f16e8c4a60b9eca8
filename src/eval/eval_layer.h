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
#include <cstdio>

#include "model/eval_callbacks.h"
#include "core/context.h"

struct MinlpNodeType;
struct MinlpLinConsType;

// Record of a node sub-solver instance of the classic mixed-integer search:
// the user data of the instance's print routine and the parent user data of
// its child context. The layer reads it for a node sub-problem of kind 8 or 9
// (feasibility-pump and fixed-integer feasibility forms) and then replaces
// the model's objective by a distance. Glossary of the other names this one
// record goes by: auxDistance, extraVariableObjective = isFeasProblem;
// binDistance, binaryDistance = isFeasPump; copyProblem = isAppProblem;
// numMipVars, n = appN; numMipCons, m = appM; nnzJ, nnzH = appNnzJ, appNnzH;
// numVars, nExtended = subN; mExtended = subM; nnzJExtended = subNnzJ;
// numMipHess, nnzHExtended = subNnzH; mipContext, userContext = parentUc;
// rounded, roundedPoint = feasPumpTarget.
struct EvalWrapperType {
  int32_t isAppProblem;   // 1: the sub-problem is built on a copy of the model; 0: the hybrid master LP
  int32_t isFeasProblem;  // 1: fixed-integer feasibility form; the objective is the sum of the extra variables
  int32_t isFixedInt;     // 1: every integer variable is fixed
  int32_t isFeasPump;     // 1: feasibility pump; the objective adds the distance of the binaries to their target
  int32_t isMpec;         // 1: complementarity form of the binaries
  int32_t appN;           // variables of the mixed-integer model
  int32_t appM;           // constraints of the mixed-integer model
  int64_t appNnzJ;        // Jacobian nonzeros of the mixed-integer model
  int64_t appNnzH;        // Hessian nonzeros of the mixed-integer model
  int32_t subN;           // variables of the sub-problem (appN plus the extra ones)
  int32_t subM;           // constraints of the sub-problem
  int64_t subNnzJ;        // Jacobian nonzeros of the sub-problem
  int64_t subNnzH;        // Hessian nonzeros of the sub-problem (those of the model)
  int32_t numBranchRows;  // GUB branching rows appended to the sub-problem
  int64_t numBranchNnz;   // Jacobian entries of those rows
  MinlpNodeType** nodeRef;            // one-entry block: the node the instance serves; owned
  UM_context* parentUc;               // the mixed-integer model's context; not owned
  double* appXBuf;                    // the node's model-size point buffer; not owned
  double* appYBuf;                    // the node's model-size multiplier buffer; not owned
  double* feasPumpTarget;             // appN target values of a feasibility pump (binaries 0 or 1); not owned
  MinlpLinConsType** masterListRef;   // one-entry block: the hybrid search's master rows; owned (the list is not)
  MinlpLinConsType** rootListRef;     // one-entry block: the root linear-constraint list; owned (the list is not)
  int32_t mipDebug;       // mip_debug of the node
  int32_t mipOutsub;      // mip_outsub of the node
  int32_t mipOutlevel;    // mip_outlevel of the mixed-integer context
  int32_t printRoot;      // 1 for the root relaxation, whose log also goes to the main log
  FILE* debugFile;        // the MIP debug log, or null; not owned
  void* solveData;        // the node solver's own data, kept for its caller; not owned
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
