// Stand-in for the cone step-length rule, which is not built yet; it stops
// the call with an internal error instead of guessing a value. Models
// without cones never reach it.
#include "barrier/barrier_rules.h"
#include "core/fatal.h"

double SOConeMaxSteplength(UM_context* ctx, const double*, const double*) {
  ulm_unavailable(ctx, "The second-order-cone step length");
}
