// Stand-in for the CG preconditioner that the initialisation calls and that
// is not built yet. It stops the call with an internal error and says so. It
// is weak so that the real routine replaces it when it arrives.
#include "barrier/barrier_init.h"
#include "core/fatal.h"

#define ULM_PLACEHOLDER __attribute__((weak))

ULM_PLACEHOLDER int precondInitialize(UM_context* ctx) { ulm_unavailable(ctx, "The CG preconditioner"); }
