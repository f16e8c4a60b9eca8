// Cone terms of the Lagrangian gradient: the second-order-cone records of
// the interior-point solver do not exist yet, so no caller may reach here.
#include "barrier/cones.h"
#include "core/fatal.h"
#include "core/print.h"

void barSubtractConeTerms(UM_context* ctx, int /*n*/, int /*m*/, const double* /*lambda*/, double* /*work*/) {
  ulm_printf(ctx, "ERROR: Cone terms of the optimality error are not available in this build.\n");
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}
