// Effective option copies and the solve work memory.
#include "barrier/barrier_state.h"
#include "core/subsystems.h"

void reset_nonuser_params_to_defaults(UM_context* ctx) {
  // Algorithm, barrier rule and start point stay undecided until a solve
  // resolves them; the other copies start from the options.
  ctx->eff_algorithm = 0;
  ctx->eff_bar_murule = 0;
  ctx->eff_bar_initpt = 0;
  ctx->eff_hessopt = ctx->hessopt;
  ctx->eff_linsolver = ctx->linsolver;
  ctx->eff_blasoption = ctx->blasoption;
  ctx->eff_ncvx_qcqp_init = ctx->ncvx_qcqp_init;
  ctx->eff_honorbnds = ctx->honorbnds;
  ctx->eff_bar_feasible = ctx->bar_feasible;
  ctx->eff_bar_penaltycons = ctx->bar_penaltycons;
  ctx->eff_bar_penaltyrule = ctx->bar_penaltyrule;
  ctx->eff_bar_initmu = ctx->bar_initmu;
  ctx->eff_bar_switchrule = ctx->bar_switchrule;
  ctx->eff_bar_directinterval = ctx->bar_directinterval;
  ctx->eff_bar_maxcorrectors = ctx->bar_maxcorrectors;
  ctx->eff_bar_slackboundpush = ctx->bar_slackboundpush;
  ctx->eff_bar_linsys = ctx->bar_linsys;
  ctx->eff_linesearch = ctx->linesearch;
  ctx->eff_maxit = ctx->maxit;
  ctx->eff_restarts = ctx->restarts;
  ctx->eff_cg_pmem = ctx->cg_pmem;
  ctx->eff_act_qpalg = ctx->act_qpalg;
  ctx->eff_ms_seed = ctx->ms_seed < 0 ? 0 : ctx->ms_seed;
}

void ulm_free_tempwork_locked(UM_context* ctx) {
  // The interior-point state lives in the per-solve tail of the context,
  // which the next solve clears: release it first.
  barrierFreeWork(ctx);
  // The files of a solve close here.
  if (ctx->warmStart == 0) {
    closeCSVfile(ctx);
  }
}
