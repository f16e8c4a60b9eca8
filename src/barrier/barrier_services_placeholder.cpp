// Stand-ins for services of the interior-point method that are not built
// yet. Each one stops the call with an internal error and says so; none of
// them pretends to compute anything.
#include "barrier/cones.h"

#include "core/fatal.h"

void SOConeMultiplyToM(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
void SOConeDet(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
void SOConeInv(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
void SOConeMultiplyToP2(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
