// Readers of the presolve record. The record has no fields yet (presolve is
// not built), so nothing can be read from it: both report -600 and write
// nothing, and their callers leave the presolve figures out.
#include "api/presolve_access.h"

int presolveReductionCounts(const void* /*rec*/, int64_t /*counts*/[UM_PRESOLVE_NUM_COUNTERS]) {
  return UM_RC_INTERNAL_ERROR;
}

int presolveRecordedError(const void* /*rec*/, int* /*component*/, int* /*index*/, int* /*error*/,
                          double* /*viol*/) {
  return UM_RC_INTERNAL_ERROR;
}
