// Runs and services that this build does not contain yet. Asking for one
// ends the solve loudly with -600; none of them pretends to have run.
#include "core/fatal.h"
#include "core/print.h"
#include "driver/continuous_solve.h"

namespace {

int notAvailable(UM_context* ctx, const char* what, const char* option) {
  ulm_printf(ctx, "ERROR: %s is not available in this build (option %s).\n", what, option);
  ctx->returnCode = UM_RC_INTERNAL_ERROR;
  ctx->requestCode = ULM_REQ_FINISHED;
  return UM_RC_INTERNAL_ERROR;
}

}  // namespace

int tunerSolve(UM_context* ctx, void** /*state*/, UMTimerSet* /*timers*/, int32_t* /*stats*/, double* /*x*/,
               double* /*lambda*/, int /*evalStatus*/, double* /*obj*/, double* /*c*/, double* /*objGrad*/,
               double* /*jac*/, double* /*hess*/, double* /*hessVector*/) {
  return notAvailable(ctx, "The option tuner", "tuner");
}
