// Stand-ins for services of the stop test that are not built yet. Each one
// stops the call with an internal error and says so; none pretends to work.
#include "barrier/barrier_stoptest.h"
#include "core/fatal.h"
#include "core/print.h"

namespace {

[[noreturn]] void unavailable(UM_context* ctx, const char* what) {
  ulm_printf(ctx, "ERROR: %s is not available in this build.\n", what);
  ulm_raise_fatal(ctx, UM_RC_INTERNAL_ERROR);
}

}  // namespace

void updateSOConeCompErrBarr(UM_context* ctx, double*) { unavailable(ctx, "updateSOConeCompErrBarr"); }
void updateSOConeCompErr(UM_context* ctx, double*) { unavailable(ctx, "updateSOConeCompErr"); }
