// The parallel tree search is not built yet: its entry refuses loudly.
#include "core/fatal.h"
#include "mip/nlpbb.h"

int UM_mip_solve(UM_context* ctx) { ulm_unavailable(ctx, "The parallel tree search (mip_method=1)"); }
