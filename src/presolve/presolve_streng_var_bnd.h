// Variable bound strengthening: every finite side of a linear constraint
// bounds each of its variables once the others sit at their extreme values.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVStrengthenVarBnd {
  int32_t varIndex;      // the variable whose bound was derived
  int32_t boundSide;     // -1 lower bound, +1 upper bound
  int32_t conIndex;      // the constraint it came from
  double coef;           // the variable's coefficient there
  double value;          // the derived bound
  int32_t storageIndex;  // post-solve operation holding the constraint's live row
};

PSVStrengthenVarBnd* PSVStrengthenVarBndConstruct(UM_context* ctx, int32_t count);
void PSVStrengthenVarBndDestruct(PSVStrengthenVarBnd** store);

// The number of bounds improved, or -205.
int presolveStrengthenVarBound(UM_context* ctx, UMPresolve* presolve, int dropRedundant, int tight);

// Post-solve of operation type 9: an active derived bound hands its
// multiplier to the constraint it came from.
void postProcessStrengthenVarBnd(UM_context* ctx, UMPresolve* presolve, const PSVOperation* op, double* dualResidual,
                                 double* lambda);
