// Stand-ins for the cone step-length rule and the complementarity violation,
// which are not built yet; each stops the call with an internal error instead
// of guessing a value. Models without cones or complementarity never reach them.
#include "barrier/barrier_rules.h"
#include "core/fatal.h"
#include "core/print.h"

double SOConeMaxSteplength(UM_context* ctx, const double*, const double*) {
  ulm_printf(ctx, "ERROR: The second-order-cone step length is not available in this build.\n");
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

double mpecFeasError(UM_context* ctx, const double*) {
  ulm_printf(ctx, "ERROR: The complementarity violation is not available in this build.\n");
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}
