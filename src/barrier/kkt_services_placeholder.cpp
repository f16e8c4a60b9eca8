// Stand-in for the complementarity terms that the KKT system uses and that
// are not built yet. It stops the call with an internal error.
#include "barrier/kkt_system.h"
#include "core/fatal.h"

void mpecUpdateKKT(UM_context* ctx) { ulm_unavailable(ctx, "The complementarity terms of the KKT matrix"); }
