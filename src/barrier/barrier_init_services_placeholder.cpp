// Stand-ins for the complementarity Hessian and the CG preconditioner that
// the initialisation calls and that are not built yet. Each stops the call
// with an internal error and says so. They are weak so that the real
// routines replace them as they arrive.
#include "barrier/barrier_init.h"
#include "core/fatal.h"

#define ULM_PLACEHOLDER __attribute__((weak))

ULM_PLACEHOLDER int precondInitialize(UM_context* ctx) { ulm_unavailable(ctx, "The CG preconditioner"); }
ULM_PLACEHOLDER void mpecFormHess(UM_context* ctx) { ulm_unavailable(ctx, "The complementarity Hessian"); }
