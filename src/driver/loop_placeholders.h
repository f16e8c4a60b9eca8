// Services of the single-solve loop whose owners are not in this build yet.
// Each one that would have to compute something ends the solve loudly.
#pragma once

#include "core/context.h"
#include "presolve/presolve_record.h"

// Cut preparation after a node solve.
int barrierPostprocess_GGMI(UM_context* ctx);
int postprocess_LiftProjectF(UM_context* ctx);
