// Parts of the classic mixed-integer search that the driver calls but that
// are not built yet: lifted knapsack covers in the tree, the diving
// heuristic, the hybrid and mixed-integer SQP methods.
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

// Lifted-cut arrays (for mip_knapsack=tree).
void initExtraArraysLiftedCuts(UM_context* ctx);

// Nodes.
// 1 when the dive found an integer-feasible point (in x, lambda, c, obj).
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType* node, double* x, double* lambda, double* obj, double* c,
                        double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

// The classic methods.
MinlpMISQPType* MISQPconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, double* varLoBnds,
                               double* varUpBnds);
int MISQPsolve(MinlpMISQPType* misqp, double* x, double* lambda, int evalStatus, double* obj, double* c,
               double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);
void MISQPdestruct(MinlpMISQPType* misqp);

// The modified model of the integer-variable strategy.
struct MinlpModelType;
MinlpModelType* MODELconstruct(UM_context* ctx);
int MODELinit(MinlpModelType* model);
int MODELsolve(MinlpModelType* model, double* x, double* lambda, double* obj, void* userParams);
void MODELfree(MinlpModelType* model);
void MODELdestruct(MinlpModelType* model);
