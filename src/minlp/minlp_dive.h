// The classic search's diving heuristic: from a solved node, a restricted
// mixed-integer solve of the node's subproblem on a child context, depth
// first and without cuts or heuristics, guided by the node's relaxation
// point; and the test by which that restricted solve branches nodes without
// solving their relaxation (mip_terminate 2).
#pragma once

#include "core/context.h"

struct MinlpType;
struct MinlpNodeType;

// 1 when the dive found an integer-feasible point: x (model size), lambda
// (model constraint then variable multipliers; may be null), the
// objective, c (model constraint values), the dive's four error measures
// and its evaluation time. 0 otherwise; then only the node's x and y change.
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType* node, double* x, double* lambda, double* obj, double* c,
                        double* absFeas, double* relFeas, double* absOpt, double* relOpt, float* evalTime);

// 1 when the node is to be branched without solving its relaxation. May
// reset the node's guide to 0.
int NODEnoRelax(const UM_context* ctx, MinlpNodeType* node);

// Prepares such a node: it gets no instance of its own (its children build
// theirs) and, with pools, a generated pool sized by its parent's local cuts.
// Always 0.
int NODEinitNoRelax(UM_context* ctx, MinlpNodeType* node, int usePools);
