// Forcing constraints: a constraint whose bound equals the extreme activity
// of its row forces every variable of the row to a bound; bounds that the
// activity already implies are dropped, and a row left without bounds is
// removed as implied free.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

constexpr int32_t PSV_FORCING_LO = 2;    // the lower bound equals the largest activity
constexpr int32_t PSV_FORCING_UP = 3;    // the upper bound equals the smallest activity
constexpr int32_t PSV_FORCING_FREE = 4;  // implied free constraint

struct PSVForcing {
  int32_t conIndex;      // the constraint of the user's problem
  int32_t bndType;       // PSV_FORCING_LO, PSV_FORCING_UP or PSV_FORCING_FREE
  int32_t storageIndex;  // post-solve operation of the row and the fixed columns; -1 for an implied free row
};

PSVForcing* PSVForcingConstruct(UM_context* ctx, int32_t count);
void PSVForcingDestruct(PSVForcing** store);

// One sweep over the constraints; impliedLo/impliedUp (m each) receive the
// activity bounds of every constraint (infinite for removed or nonlinear
// ones). The number of rows removed, or a negative return code.
int presolveForcingCons(UM_context* ctx, UMPresolve* presolve, const int32_t* coneMarks, int32_t* termCounts,
                        double* impliedLo, double* impliedUp);

struct PSVForcingRequest {
  int32_t conIndex;  // the constraint
  int32_t bndType;   // PSV_FORCING_LO, PSV_FORCING_UP or PSV_FORCING_FREE
};
int presolveApplyForcingCons(UM_context* ctx, UMPresolve* presolve, PSVForcingRequest request);

// Post-solve of operation type 3: the multiplier of the constraint and the
// bound multipliers of the variables it fixed.
void postProcessForcing(UM_context* ctx, UMPresolve* presolve, const PSVOperation* op, double* dualResidual,
                        double* lambda);
