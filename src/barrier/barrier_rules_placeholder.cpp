// Stand-ins for the cone step-length rule and the complementarity violation,
// which are not built yet; each stops the call with an internal error instead
// of guessing a value. Models without cones or complementarity never reach them.
#include "barrier/barrier_rules.h"
#include "core/fatal.h"

double SOConeMaxSteplength(UM_context* ctx, const double*, const double*) {
  ulm_unavailable(ctx, "The second-order-cone step length");
}

double mpecFeasError(UM_context* ctx, const double*) {
  ulm_unavailable(ctx, "The complementarity violation");
}
