// Feasibility and optimality measures of a point, the multiplier sign rules
// and the store of the best point found so far.
//
// Multipliers come as one array: m constraint multipliers, then n bound
// multipliers. The Lagrangian gradient is objGrad + J^T lambda_c + lambda_x;
// in a minimisation an active lower bound has a multiplier <= 0 and an
// active upper bound one >= 0. A bound is finite when it lies strictly
// inside (-bndrange, bndrange).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/types.h"

// Largest bound violation: writes the largest variable and constraint
// violations and returns the larger of the two.
double getFeaserr(UM_context* ctx, int n, int m, const double* x, const double* xLo, const double* xUp,
                  const double* c, const double* cLo, const double* cUp, double* varErr, double* conErr);
// Summed bound violation: writes the two sums and returns their total.
double getFeaserr1(UM_context* ctx, int n, int m, const double* x, const double* xLo, const double* xUp,
                   const double* c, const double* cLo, const double* cUp, double* varSum, double* conSum);

// 1 when the point is feasible: feasErr <= tol, or, with per-item
// tolerances given, every item within its own tolerance (tol where an item
// has none) and every complementarity pair within its tolerance.
int isFeasible(UM_context* ctx, int n, int m, const double* x, const double* xLo, const double* xUp, double feasErr,
               double tol, const double* c, const double* cLo, const double* cUp);

// Feasibility tolerance of one constraint or variable.
double getConFeasTol(UM_context* ctx, int i);
double getVarFeasTol(UM_context* ctx, int j);

// Infinity norm of the Lagrangian gradient; work (n) receives the gradient.
// ctx and reserved are not read.
double getDualFeas(UM_context* ctx, int n, int m, nnzint nnz, const int* jacCon, const int* jacVar,
                   const double* jac, const double* objGrad, const double* lambda, const int* reserved,
                   double* work);
// The same on the user's loaded problem.
double getAppDualFeas(UM_context* ctx);

// Complementarity error: the largest min(|lambda| r, r, |lambda|) over the
// items with a finite bound, r the distance to the bound the multiplier's sign
// belongs to (|lambda| itself when that bound is missing); equalities (kind 4)
// are skipped. maximise 1 reverses the signs.
double getCompError(UM_context* ctx, int maximise, int n, int m, const double* lambda, const int* cBndTypes,
                    const double* cLo, const double* cUp, const int* xBndTypes, const double* xLo, const double* xUp,
                    const double* x, const double* c);
double getAppCompErr(UM_context* ctx);

// Optimality error max(dual, complementarity). The bound multipliers are
// adjusted in place to absorb what they can of the gradient; work (n)
// receives the Lagrangian gradient.
double getOpterr(UM_context* ctx, int maximise, int n, int m, nnzint nnz, double* lambda, const double* jac,
                 const int* jacVar, const int* jacCon, const double* objGrad, const int* cBndTypes, const double* cLo,
                 const double* cUp, const int* xBndTypes, const double* xLo, const double* xUp, const double* x,
                 const double* c, double* work, double* dualErr, double* compErr);

// Projects every multiplier onto the sign its bound kind allows.
void checkLambdaSign(UM_context* ctx, int m, const int* cBndTypes, const double* cLo, const double* cUp,
                     const double* c, int n, const int* xBndTypes, const double* xLo, const double* xUp,
                     const double* x, double* lambda);

// Number of multipliers whose sign is wrong by more than feastol.
int getNbViolatedDualsSigns(UM_context* ctx, int maximise, int n, int m, const double* lambda, const int* cBndTypes,
                            const double* cLo, const double* cUp, const int* xBndTypes, const double* xLo,
                            const double* xUp, const double* x, const double* c);
int getAppNbViolatedDualsSigns(UM_context* ctx);

// Best-point store of the user's problem. A null source (store) or
// destination (restore) array is skipped; the three scalars of the restore
// are required.
void storeBestSolution(UM_context* ctx, const double* x, const double* lambda, const double* c,
                       const double* objGrad, const double* jac, double feasErr, double optErr, double obj);
void restoreBestSolution(UM_context* ctx, double* feasErr, double* optErr, double* obj, double* x, double* lambda,
                         double* c, double* objGrad, double* jac);
// The scalars of a point whose arrays a method copied into the store itself
// (the active-set method's held answer).
void storeBestScalars(UM_context* ctx, double feasErr, double optErr, double obj, bool atOnePoint);
