// Fixed variables: variables whose bounds meet leave the presolved problem.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVFixed {
  int32_t varIndex;      // the variable of the user's problem
  double value;          // value at which it is fixed
  int32_t storageIndex;  // post-solve storage operation of its column, -1 in the partner template
};

// Store of count zeroed records.
PSVFixed* PSVFixedConstruct(UM_context* ctx, int32_t count);
void PSVFixedDestruct(PSVFixed** store);

// Fixes every variable whose tightest bounds meet. mode -1 before the
// passes (exact equality test), otherwise the pass number or 1 in the final
// phase (tolerant test). 0, or the code of an infeasible emptied constraint.
int presolveFixedVars(UM_context* ctx, UMPresolve* rec, int mode, const int32_t* coneMarks);

// Fixes one variable at record.value, with the partner propagation of
// complementarity pairs. 0 or the failure code.
int presolveApplyFixedVars(UM_context* ctx, UMPresolve* rec, PSVFixed record);

// Post-solve of operation type 1: the bound multiplier of the variable.
void postProcessFixedVars(UM_context* ctx, UMPresolve* rec, const PSVOperation* op, double* dualResidual,
                          double* lambda);
