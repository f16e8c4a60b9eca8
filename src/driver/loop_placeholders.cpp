// Placeholders of the single-solve loop. The complementarity services are
// exact for a model without pairs and refuse loudly otherwise; the
// active-set method and the node cut preparation refuse loudly.
#include "core/fatal.h"
#include "driver/loop_placeholders.h"

int mpecCheckBounds(UM_context* ctx, double* /*xLo*/) {
  if (ctx->numCompCons == 0) return 1;
  ulm_unavailable(ctx, "The bound check of complementarity constraints");
}

int presolveResetMPECSingletonVar(UM_context* ctx, UMPresolve* /*rec*/, int /*flag1*/, int /*flag2*/,
                                  const double* /*cLo*/, const double* /*cUp*/, double /*tol*/, double* /*objGrad*/,
                                  double* /*c*/, double* /*obj*/, double* /*x*/) {
  if (ctx->numCompCons == 0) return 0;
  ulm_unavailable(ctx, "The re-initialisation of complementarity variables removed by presolve");
}

int activeSetAvailable() { return 0; }

void slqpMain(UM_context* ctx) {
  if (ctx->eff_algorithm == opt::algorithm::Sqp)
    ulm_unavailable(ctx, "The SQP algorithm (algorithm=4)");
  ulm_unavailable(ctx, "The active-set algorithm (algorithm=3)");
}

int barrierPostprocess_GGMI(UM_context* ctx) { ulm_unavailable(ctx, "Gomory cut preparation after a node solve"); }

int postprocess_LiftProjectF(UM_context* ctx) {
  ulm_unavailable(ctx, "Lift-and-project cut preparation after a node solve");
}
