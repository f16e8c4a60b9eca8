// Stand-ins for the cone algebra that the direct step and its correctors
// call and that is not built yet.
// Each one stops the call with an internal error and says so; none of them
// pretends to compute anything.
#include "barrier/corrector.h"
#include "barrier/direct_step.h"
#include "core/fatal.h"

void SOConeMultiplyToP(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
void SOConeMultiplyToPInv(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
void SOConeProduct(UM_context* ctx, const double*, const double*, double*) {
  ulm_unavailable(ctx, "Second-order-cone algebra");
}
void SOConeShiftByMargin(UM_context* ctx, double*, double) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
void SOConeSetInfeasibleToZero(UM_context* ctx, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
