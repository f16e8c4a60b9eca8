// Stand-ins for the services of the cone algebra and the complementarity and
// proximal terms that the KKT system uses and that are not built yet. Each stops the call with an internal error.
#include "barrier/kkt_system.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

[[noreturn]] void unavailable(UM_context* ctx, const char* what) {
  ulm_printf(ctx, "ERROR: %s is not available in this build.\n", what);
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

}  // namespace

void SOConeMultiplyToP2Inv(UM_context* ctx, const double*, double*) { unavailable(ctx, "Second-order-cone algebra"); }
void mpecUpdateKKT(UM_context* ctx) { unavailable(ctx, "The complementarity terms of the KKT matrix"); }
