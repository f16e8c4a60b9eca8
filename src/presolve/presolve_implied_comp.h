// Implied complementarities: a constraint q * x_i * x_j <= 0 (q > 0, or >= 0
// with q < 0) on variables bounded below by exactly 0 says x_i * x_j = 0, and
// becomes the complementarity pair (x_i, x_j).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct UMQUAD;
struct UMLIN;

struct PSVImpliedComp {
  int32_t conIndex;   // the replaced constraint
  int32_t firstVar;   // first variable of the bilinear term
  int32_t secondVar;  // second variable of the bilinear term
  int32_t sign;       // +1: coefficient positive (upper bound used), -1: negative (lower bound used)
  double coef;        // the term's coefficient q, to rebuild the constraint's multiplier
};

// Store of count zeroed records.
PSVImpliedComp* PSVImpliedCompConstruct(UM_context* ctx, int32_t count);
void PSVImpliedCompDestruct(PSVImpliedComp** store);

// Finds the implied complementarities among the live constraints, removes
// their constraints and records the pairs. Always 0.
int presolveImpliedComps(UM_context* ctx, UMPresolve* rec, const UMQUAD* quad, const UMLIN* lin);

// Appends the recorded pairs to the presolved problem's pairs (after the
// user's pairs) and marks the problem as one with complementarities.
void presolveAppendImpliedComps(UM_context* ctx, const UMPresolve* rec, const int32_t* xRemovedBefore);

// Post-solve of operation type 12: the multiplier of the replaced constraint
// from the dual residual of the variable at zero.
void postProcessImpliedComps(UM_context* ctx, UMPresolve* rec, const PSVOperation* op, double* dualResidual,
                             double* lambda);
