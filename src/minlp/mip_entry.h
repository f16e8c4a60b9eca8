// The mixed-integer solve entry (ULM_mip_solve, declared in ulmora.h) and
// the helpers that serve only it.
#pragma once

#include "core/context.h"

// 1 when the modified model of the integer-variable strategy must run.
int modelIsModified(UM_context* ctx);
// Warnings about a model that is not known convex.
void printNonConvexWarning(UM_context* ctx);
// Moves x into the finite variable bounds.
void makeInitialXHonorBnds(UM_context* ctx, double* x);
// Moves x into the finite variable bounds and rounds its integer values.
void misqpInitialX(UM_context* ctx, double* x);
