// Checks and classifications of a whole problem, shared by the older
// one-call loader and the model API's solve entry: index ranges and repeats
// of sparse patterns, crossed bounds, bound kinds, ranged and linear
// constraint counts, the effective honour-bounds rule and the start point.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/numeric_constants.h"
#include "core/types.h"

// Bound kinds of variables and constraints.
enum : int32_t {
  ULM_BND_FREE = 0,    // no finite bound
  ULM_BND_LOWER = 1,   // lower bound only
  ULM_BND_UPPER = 2,   // upper bound only
  ULM_BND_RANGED = 3,  // two different finite bounds
  ULM_BND_EQUAL = 4,   // equal finite bounds
};

// Relative tolerance under which two finite bounds count as equal (2^-51).
constexpr double ULM_EQUAL_BOUNDS_TOL = 2.0 * kMachineEpsilon;

// Kind of one item with bounds lo and up; bounds at or beyond limit in
// magnitude are infinite.
int32_t boundKind(double lo, double up, double limit);

// Prints the index lines and returns -511 at the first Jacobian entry whose
// variable or constraint is out of range; 0 when all are valid.
int checkSparseJacobianRange(UM_context* ctx, int n, int m, nnzint nnz, const int* jacIndexCons,
                             const int* jacIndexVars);
// The same for the upper-triangle Hessian (-512), including entries below
// the diagonal.
int checkSparseHessianRange(UM_context* ctx, int n, nnzint nnz, const int* rows, const int* cols);

// -1 with the first repeated (row, column) pair in *outRow, *outCol; 0 and
// -1, -1 when no pair repeats. work holds nnz entries; rows lie in
// 0..nRows-1 and columns in 0..nCols-1.
int checkForDuplicateEntries(UM_context* ctx, int nCols, int nRows, nnzint nnz, const int* rowIdx, const int* colIdx,
                             int* work, int* outRow, int* outCol);

// Prints the four lines of the first variable whose lower bound lies above
// its upper bound and returns -205; 0 when there is none.
int checkVariableBounds(UM_context* ctx);

// Crossed variable (-205) or constraint (-204) bounds; for a mixed-integer
// problem also rounds fractional bounds of integer variables inwards and
// settles binary versus integer types. 0 when the problem is consistent.
int checkProblemDefinition(UM_context* ctx, int isMip);

// Bound kinds of all n variables and m constraints, with bndrange as limit.
void setConstraintBndType(UM_context* ctx, int n, int m, const double* xLo, const double* xUp, const double* cLo,
                          const double* cUp, int32_t* cBndTypes, int32_t* xBndTypes);

// Ranged constraints and their Jacobian nonzeros.
void getRangeConsInfo(UM_context* ctx, int m, const int32_t* cBndTypes, nnzint nnzJ, const int* jacIndexVars,
                      const int* jacIndexCons, int32_t* numRanged, nnzint* rangedNnz);

// Number of constraints of type 1 (linear).
int32_t getNumLinearCons(UM_context* ctx, int m, const int32_t* cTypes);

// Resolves the effective honour-bounds rule from the option and any
// per-variable settings; creates the per-variable array when none exists.
void setHonorBnds(UM_context* ctx);

// Computes (fresh 1) or perturbs (fresh 0) the n values of x inside the
// bounds, drawing one random number per variable from *seedState.
void chooseInitialX(UM_context* ctx, int* seedState, int fresh, int retry, int mode, const double* lo,
                    const double* up, double* x);
