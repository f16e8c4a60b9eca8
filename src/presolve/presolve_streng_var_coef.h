// Coefficient-strengthening store: one record per linear coefficient that
// presolve lowered in place, so that the mapping of constraint values to
// the presolved problem can take the removed part off again.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "presolve/presolve_record.h"

struct PSVStrengthenVarCoeff {
  int64_t position;   // position of the changed entry in the row storage
  double coefChange;  // old minus new coefficient
  double upChange;    // old minus new upper bound of the constraint, 0 when unchanged
  double loChange;    // old minus new lower bound, 0 when unchanged
  int32_t conIndex;   // the constraint, user numbering
  int32_t varIndex;   // the variable, user numbering
};

// The store's capacity: the smaller of the model's linear constraint terms
// and the Jacobian nonzeros, in 64 bits.
int64_t presolveCoefStrengtheningCapacity(const UM_context* ctx);
// count zeroed records. A count beyond what the record counter can index
// is refused (-508) before anything is allocated.
PSVStrengthenVarCoeff* PSVstrengthenVarCoeffConstruct(UM_context* ctx, int64_t count);
void PSVStrengthenVarCoeffDestruct(UMPresolve* presolve, PSVStrengthenVarCoeff** store);

// Lowers each kept constraint value cPre (presolved rows) by the removed
// part of its changed coefficients; xPre is the presolved point.
void presolveApplyCoefStrengthenings(UM_context* ctx, const UMPresolve* presolve, const double* xPre, double* cPre);
