// The presolve record.
#include "core/alloc.h"
#include "core/subsystems.h"

void PresolveDestruct(UM_context* /*ctx*/, void** presolveRec) {
  // The record has no owned members yet.
  ulm_free(presolveRec);
}
