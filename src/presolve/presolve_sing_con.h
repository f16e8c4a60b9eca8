// Singleton constraints: a linear constraint with one live variable becomes
// a bound on that variable.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVSingCon {
  int32_t conIndex;      // the removed constraint
  int32_t varIndex;      // its variable
  double coef;           // the variable's coefficient in the constraint
  int32_t useLo;         // 1 when the constraint raised the lower bound
  int32_t useUp;         // 1 when it lowered the upper bound
  double lo;             // lower bound deduced (the previous one when not deduced)
  double up;             // upper bound deduced (the previous one when not deduced)
  int32_t shiftAllowed;  // 1 when the start-point setting allows moving the row's variables
};

// Store of count zeroed records.
PSVSingCon* PSVSingConConstruct(UM_context* ctx, int32_t count);
void PSVSingConDestruct(PSVSingCon** store);

// One sweep over the constraints: the number of singleton and empty
// constraints examined, or a negative return code (-204, -205).
int presolveSingletonCons(UM_context* ctx, UMPresolve* rec, int32_t* termCounts, const int32_t* coneMarks);

// Post-solve of operation type 2: hands the variable's bound multiplier to
// the constraint when the bound the constraint produced is the active one.
void postProcessSingCon(UM_context* ctx, const PSVOperation* op, double* dualResidual, double* lambda);
