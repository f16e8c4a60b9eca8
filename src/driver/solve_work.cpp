// Effective option copies and the solve work memory.
#include "core/subsystems.h"

void reset_nonuser_params_to_defaults(UM_context* ctx) {
  ctx->eff_algorithm = ctx->algorithm;
  ctx->eff_hessopt = ctx->hessopt;
  ctx->eff_linsolver = ctx->linsolver;
  ctx->eff_blasoption = ctx->blasoption;
  ctx->eff_ncvx_qcqp_init = ctx->ncvx_qcqp_init;
}

void ulm_free_tempwork_locked(UM_context* ctx) {
  // No solver has allocated work memory yet; the files of a solve close here.
  if (ctx->warmStart == 0) {
    closeCSVfile(ctx);
  }
}
