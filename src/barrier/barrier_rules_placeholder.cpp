// Stand-in for the complementarity violation, which is not built yet; it
// stops the call with an internal error instead of guessing a value. Models
// without complementarity never reach it.
#include "barrier/barrier_rules.h"
#include "core/fatal.h"

double mpecFeasError(UM_context* ctx, const double*) {
  ulm_unavailable(ctx, "The complementarity violation");
}
