// Stand-ins for the services of the interior-point main loop that are not
// built yet. Each one stops the solve with an internal error and says so;
// none of them pretends to compute anything. The conjugate-gradient variant
// therefore fails loudly instead of silently taking another path.
#include "barrier/cones.h"
#include "barrier/cg_steps.h"

#include "core/fatal.h"

// Weak, so that a real definition elsewhere takes precedence.
#define ULM_PLACEHOLDER __attribute__((weak))

ULM_PLACEHOLDER void formAndFactorPrecond(UM_context* ctx) { ulm_unavailable(ctx, "The CG preconditioner"); }
