// The nested solver instance of a node of the classic searches: a child
// context of kind 1 that every subproblem of the node is solved on, with its
// record (EvalWrapperType, eval/eval_layer.h) and its result arrays. The
// instance record owns those arrays and frees them exactly once.
#pragma once

#include <cstdint>

#include "core/context.h"

struct MinlpNodeType;

// Creates the node's instance, or reconfigures a handed-over one, for a
// subproblem of n variables, m rows and the given nonzeros; sets the options
// of every node subproblem. printRoot 1 for the root relaxation. 1 when the
// instance is ready, 0 when the child context could not be created.
int createNewUlmora(UM_context* parent, int n, int m, int64_t nnzJ, int64_t nnzH, int printRoot, MinlpNodeType* node);

// Print routine of an instance (record as user data); always 0.
int minlpPuts(const char* text, void* record);
