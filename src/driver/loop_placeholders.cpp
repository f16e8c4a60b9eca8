// Placeholders of the single-solve loop: the node cut preparation refuses
// loudly.
#include "core/fatal.h"
#include "driver/loop_placeholders.h"

int barrierPostprocess_GGMI(UM_context* ctx) { ulm_unavailable(ctx, "Gomory cut preparation after a node solve"); }

int postprocess_LiftProjectF(UM_context* ctx) {
  ulm_unavailable(ctx, "Lift-and-project cut preparation after a node solve");
}
