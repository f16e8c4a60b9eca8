// Evaluations of the active-set method. The method works on the presolved,
// scaled problem in its own row form (activeset_state.h): every evaluation
// copies the point into pre_x, maps it to the user's problem, evaluates
// through the evaluation layer and maps the results back before they are
// turned into row values, the column-wise Jacobian and Hessian products.
//
// Row numbers in conToRow/rowToCon count from 0; the Jacobian's asJacRow,
// asJacCol and asJacColStarts count from 1.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Row of each constraint and constraint of each row: the equality
// constraints first, then one row per one-sided and two per ranged
// constraint, in constraint order; rows of no constraint keep -1.
void slqpPermuteC(UM_context* ctx, int m, int numRows, int numEq, const int32_t* conTypes, int32_t* conToRow,
                  int32_t* rowToCon);

// Row values from constraint values c and bounds (complementarity rows from
// x); returns the last constraint whose value is not finite, or -1.
int slqpFormC(UM_context* ctx, int numRows, int m, int numEq, const double* c, const double* cLo, const double* cUp,
              const int32_t* conTypes, double* rowValues, const double* x);

// Entries per column (colCount) and per row (asJacRowCount), and the 1-based
// column starts colStarts (n + 1). Sets asJacNnzUsed.
void slqpGetAptrs(UM_context* ctx, int n, int m, int numRows, int numEq, nnzint nnzJ, const int32_t* jacVars,
                  const int32_t* jacCons, const int32_t* conTypes, int32_t* colCount, nnzint* colStarts);

// The gradient and column-wise Jacobian from given presolved arrays; 0, or
// -502 on a non-finite entry.
int slqpFormGA(UM_context* ctx, int n, int m, int numRows, nnzint nnzJ, const double* jac, const int32_t* jacVars,
               const int32_t* jacCons, double* asJacVal, int32_t* asJacRow, int32_t* asJacCol, double* asGrad,
               const int32_t* conTypes, const nnzint* colStarts, int32_t* colFill, const int32_t* conToRow,
               double* gradNormOut, int outlev, const double* objGrad, const double* x);

// Objective and row values at x: 0 to go on (a non-finite value clears
// inEvalCallback), 1 to stop with the code the evaluation layer stored.
int slqpComputeFC(UM_context* ctx, const double* x, double* objOut, double* rowValuesOut);

// Gradient and Jacobian values at x (an LP is evaluated once): 0, or 1 to
// stop (returnCode set).
int slqpComputeGA(UM_context* ctx, const double* x, double* gradOut, double* gradNormOut, double* jacValOut);

// The Hessian approximation at x with active-set multipliers asLambda; type
// EVALH or EVALH_NO_F. 0, or 1 when the evaluation failed.
int slqpComputeH(UM_context* ctx, int initial, int type, const double* x, const double* asLambda, double* hess);

// After a limited-memory update: records a step along which the
// Lagrangian's gradient did not change (pairStored: the update stored a
// pair, which ends the record).
void noteLimitedMemoryRay(UM_context* ctx, bool pairStored);

// The limited-memory product B v of the active-set model.
void limitedMemoryProduct(UM_context* ctx, const double* v, double* out);

// out = H v for the Hessian option in force (type EVALHV or EVALHV_NO_F);
// the Hessian in 0-based coordinates (hessRows, hessCols) or, when
// hessRowStarts is given, compressed rows. 0, or 1 when the evaluation
// failed (stop).
int slqpComputeHv(UM_context* ctx, int type, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
                  const nnzint* hessRowStarts, const int32_t* hessCols, const double* x, const double* asLambda,
                  const double* v, double* out);

// out = H v with the stored Hessian only, no evaluation.
void slqpGetHv(UM_context* ctx, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
               const nnzint* hessRowStarts, const int32_t* hessCols, const int64_t* hessCols64,
               const double* asLambda, const double* v, double* out);

// out = l1Grad + H d; 1 when the product failed.
int slqpFormGeqp(UM_context* ctx, int n, nnzint nnzH, const double* hess, const int32_t* hessRows,
                 const nnzint* hessRowStarts, const int32_t* hessCols, const double* d, const double* l1Grad,
                 double* out);

// Gradient of the l1 model over the violated rows: out = asGrad + A^T w,
// w = nu s on the equality rows and -nu s on the next numIneqRows rows (s
// the violated-set mark). work holds numRows entries.
void slqpForml1G(UM_context* ctx, int n, int numRows, nnzint nnz, const double* asJacVal, double nu,
                 const int32_t* asJacRow, const int32_t* asJacCol, const double* asGrad, double* out,
                 const int32_t* violatedSet, int numEq, int numIneqRows, double* work);
