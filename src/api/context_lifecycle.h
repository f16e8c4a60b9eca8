// Creation of contexts inside the library (ULM_new and ULM_free are in
// ulmora.h).
#pragma once

#include "core/context.h"

// An application context; *rc 0, or -503 when out of memory (null then).
UM_context* ulm_new_basic(UM_puts_callback putsCallback, void* putsUserData, int* rc);
// A child context of the given kind (1, 8, 9 node, dive or task sub-problem;
// 2 multistart; 3 multi-algorithm; 4 tuner; 5 QP; 6 modified model; 7
// non-convex QP); null when out of memory.
UM_context* ULM_new_puts_subproblem(UM_puts_callback putsCallback, void* parentUserData, int kind);
