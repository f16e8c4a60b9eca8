// Child contexts: how internal sub-solves get a context of their own with a
// copy of their parent's options and model.
#pragma once

#include "core/context.h"

// A new child context of kind (kinds as in ULM_new_puts_subproblem) that
// prints through putsCallback with putsUserData, initialised for the model
// API and sharing the parent's root; null when out of memory.
UM_context* um_new_puts_subproblem(UM_context* parent, UM_puts_callback putsCallback, void* putsUserData,
                                   void* parentUserData, int kind);

// Gives child the parent's options and a copy of its whole model. copyTypes
// 0 makes every variable continuous and drops the MIP state; copySolverState
// 1 marks the child solved so that only constants and coefficients may
// change. Runs inside a call on the parent: blocks for the child come from
// the parent's allocator, whose failure throws to the parent's boundary.
// 0, or -503 when a record of the model store cannot be built.
int um_copy_problem(UM_context* parent, UM_context* child, int copyTypes, int copySolverState);

// The array-copying step of um_copy_problem.
int um_init_copy(UM_context* parent, UM_context* child, int copyTypes, int copySolverState);
