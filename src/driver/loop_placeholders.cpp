// Placeholders of the single-solve loop: the active-set method refuses loudly.
#include "core/fatal.h"
#include "driver/loop_placeholders.h"

int activeSetAvailable() { return 0; }

void slqpMain(UM_context* ctx) {
  if (ctx->eff_algorithm == opt::algorithm::Sqp)
    ulm_unavailable(ctx, "The SQP algorithm (algorithm=4)");
  ulm_unavailable(ctx, "The active-set algorithm (algorithm=3)");
}

