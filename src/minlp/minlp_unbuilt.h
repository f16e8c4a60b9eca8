// Parts of the classic mixed-integer search that the driver calls but that
// are not built yet: lifted knapsack covers in the tree, the diving
// heuristic and the hybrid search's loop.
// Each refuses loudly ("... is not available in this build.", -600).
#pragma once

#include <cstdio>

#include "core/context.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_gub.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_tree.h"

struct MinlpType;
struct MinlpBBType;
struct MinlpHQGType;
struct MinlpMISQPType;
struct MinlpPseudoCostsType;

// Nodes.
// 1 when the dive found an integer-feasible point (in x, lambda, c, obj).
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType* node, double* x, double* lambda, double* obj, double* c,
                        double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

// The classic methods.
#include "minlp/mip_misqp.h"

#include "minlp/mip_modified_model.h"
