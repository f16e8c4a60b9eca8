// Stand-ins for services of the stop test that are not built yet. Each one
// stops the call with an internal error and says so; none pretends to work.
#include "barrier/barrier_stoptest.h"
#include "core/fatal.h"

void updateSOConeCompErrBarr(UM_context* ctx, double*) { ulm_unavailable(ctx, "updateSOConeCompErrBarr"); }
void updateSOConeCompErr(UM_context* ctx, double*) { ulm_unavailable(ctx, "updateSOConeCompErr"); }
