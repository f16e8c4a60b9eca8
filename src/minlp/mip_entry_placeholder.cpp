// The mixed-integer solve is not built yet. Its entry hands models without
// integer variables to the continuous solver and refuses every other solve
// loudly: nothing is computed and no incumbent is reported.
#include "core/fatal.h"
#include "core/print.h"
#include "driver/continuous_solve.h"
#include "minlp/mip_entry.h"

int ULM_mip_solve(UM_context* ctx, double* x, double* lambda, int evalStatus, double* obj, double* c,
                  double* objGrad, double* jac, double* hess, double* hessVector, void* userParams) {
  if (ulm_magic_check(ctx, 0, "ULM_mip_solve") != 0) return UM_RC_BAD_KCPTR;
  if (ctx->illegalCallLatch == 1 || ctx->problemInitialized == 0) return UM_RC_ILLEGAL_CALL;
  if (ctx->hasIntegerVars == 0) {
    ctx->isMip = 0;
    return ULM_solve(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
  }
  UlmLock lock(ctx);
  ulm_printf(ctx, "ERROR: The mixed-integer solver is not available in this build; the model was not solved.\n");
  ctx->returnCode = UM_RC_INTERNAL_ERROR;
  ctx->requestCode = ULM_REQ_FINISHED;
  return UM_RC_INTERNAL_ERROR;
}
