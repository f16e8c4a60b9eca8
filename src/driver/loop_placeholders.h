// Services of the single-solve loop whose owners are not in this build yet.
// Each one that would have to compute something ends the solve loudly.
#pragma once

#include "core/context.h"
#include "presolve/presolve_record.h"

// 1 when the active-set method can run (it also carries crossover).
int activeSetAvailable();
// Active-set / SQP method on the presolved problem.
void slqpMain(UM_context* ctx);
