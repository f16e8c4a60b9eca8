// The derivative checker: compares the first and second derivatives that
// the user's routines deliver with finite differences and reports every
// entry that disagrees.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"

// The option-driven check of the solve drivers, at x0 (null: a generated
// point) with the multipliers lambda0 (ignored while lambdaInitIsDefault is
// 1). type 1 forward, 2 central. 0 passed or nothing to check; 1 first-,
// 2 second-derivative discrepancies, 3 both; a negative code when an
// evaluation of the check failed. Leaves returnCode -523 on discrepancies
// and no other trace in the context.
int checkDerivsByCallback(UM_context* ctx, const double* x0, double* lambda0, int type, void* userParams,
                          double absTol, double relTol);

// First derivatives at x (restored on return). useAbsTol 1 also fails an
// entry whose absolute difference exceeds absTol. The two maxima of the
// relative differences are raised as entries are compared. 0, 1 or a
// negative code.
int checkDer1ByCallback(UM_context* ctx, double* x, int type, int useAbsTol, double* maxRelGrad, double* maxRelJac,
                        double absTol, double relTol, void* userParams);

// Second derivatives (exact Hessian, or Hessian-vector products) at x with
// the multipliers lambda. 0, 1 or a negative code.
int checkDer2ByCallback(UM_context* ctx, double* x, const double* lambda, int type, double* maxRelHess,
                        void* userParams, double relTol);

// Entries of one variable's first derivatives: the objective gradient and
// the Jacobian (residual Jacobian in least-squares form) against the
// quotients (new - ref) / d.
struct DerivCheckPattern {
  int32_t rows = 0;             // constraints, or residuals in least-squares form
  std::vector<nnzint> start;    // n + 1 starts into entry, by variable
  std::vector<nnzint> entry;    // Jacobian positions grouped by variable
  std::vector<int64_t> row;     // constraint (residual) of each Jacobian position
  std::vector<int32_t> mark;    // per row: 1 + the last variable that had an entry in it
  std::vector<char> normRow;    // per row: 1 when the row carries an L2-norm term
};
void derivCheckPattern(const UM_context* ctx, DerivCheckPattern* pattern);
int computeAndCompareDer1(UM_context* ctx, DerivCheckPattern& pattern, int j, int useAbsTol,
                          const double* grad, const double* cRef, const double* cNew, double absTol, double relTol,
                          double d, double fRef, double fNew, const double* jac, double* maxRelGrad,
                          double* maxRelJac);
