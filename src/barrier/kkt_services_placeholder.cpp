// Stand-ins for the services of the cone algebra and the proximal terms that
// the KKT system uses and that are not built yet. Each stops the call with an internal error.
#include "barrier/kkt_system.h"
#include "core/fatal.h"

void SOConeMultiplyToP2Inv(UM_context* ctx, const double*, double*) { ulm_unavailable(ctx, "Second-order-cone algebra"); }
