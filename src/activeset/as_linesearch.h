// Searches on the piecewise-quadratic l1 model of the merit function,
// q(d) = g'd + 0.5 d'Hd + nu h(c + A d), that shorten (or lengthen) the
// pieces of the active-set step, and the step-length rule of the SQP merit
// line search.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Backtracking along dBase + alpha p (lpMode 0) or alpha p (lpMode 1, rows
// c at the base) from alpha = alphaMax: accepts the first alpha with
// q <= qBase - sigma max(0, -asGrad'd); *alphaOut = 0 and *qOut = qBase when
// alpha falls below 2e-16. work and dWork hold n entries each. 1 when a
// Hessian-vector product failed.
int slqpLSmodelBacktrack(UM_context* ctx, int n, int numRows, nnzint nnzH, nnzint nnzA, double nu, double qBase,
                         double sigma, double alphaMax, const double* p, const double* g, const double* hess,
                         const int32_t* hessRows, const nnzint* hessRowStarts, const int32_t* hessCols,
                         const double* aVal, const int32_t* aRow, const int32_t* aCol, const double* c,
                         const double* dBase, int numEq, int numIneq, double* alphaOut, double* qOut, double* work,
                         double* dWork, int lpMode);

// The same on the path projected onto the variable bounds; when the first
// trial is accepted and the segment was truncated (eqpTruncAlpha < 1) the
// step is lengthened instead while the model keeps decreasing. dWork and
// HdWork hold n entries, cdWork numRows. 1 when a Hessian-vector product
// failed.
int slqpLSmodelProjected(UM_context* ctx, double nu, double qBase, double sigma, double alphaMax, int n,
                         int numRows, nnzint nnzA, nnzint nnzH, const double* p, const double* g, const double* hess,
                         const int32_t* hessRows, const nnzint* hessRowStarts, const int32_t* hessCols,
                         const double* aVal, const int32_t* aRow, const int32_t* aCol, const double* c,
                         const double* dBase, double* alphaOut, double* qOut, double* dWork, double* HdWork,
                         double* cdWork);

// Next trial step *alpha of the SQP merit line search after a trial with
// merit value meritTrial (merit0 and slope0 at step 0); counts the trial in
// *trialCount. The first reduction is min(0.5, radius/stepLen) after an LP
// step (kind 1), else 0.5, and is reported in *ratioOut.
void slqpLSalpha(UM_context* ctx, int lsRule, int kind, double radius, double stepLen, double merit0, double slope0,
                 double meritTrial, int32_t* trialCount, double* ratioOut, double* alpha);
