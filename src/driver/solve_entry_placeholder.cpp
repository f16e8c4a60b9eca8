// The continuous solve driver is not built yet. Its entry refuses every
// solve loudly: nothing is computed and nothing in x, lambda or obj changes.
#include "core/fatal.h"
#include "core/print.h"
#include "driver/solve_entry.h"

int ULM_solve(UM_context* ctx, double* /*x*/, double* /*lambda*/, int /*evalStatus*/, double* /*obj*/,
              double* /*c*/, double* /*objGrad*/, double* /*jac*/, double* /*hess*/, double* /*hessVector*/,
              void* /*userParams*/) {
  if (ulm_magic_check(ctx, 0, "ULM_solve") != 0) return UM_RC_BAD_KCPTR;
  UlmLock lock(ctx);
  ulm_printf(ctx, "ERROR: The continuous solver is not available in this build; the model was not solved.\n");
  ctx->returnCode = UM_RC_INTERNAL_ERROR;
  ctx->requestCode = 5;
  return UM_RC_INTERNAL_ERROR;
}
