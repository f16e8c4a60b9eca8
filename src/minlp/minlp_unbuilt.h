// Parts of the classic mixed-integer search that the driver calls but that
// are not built yet: lifted knapsack covers in the tree, the diving
// heuristic, root heuristics, the hybrid and mixed-integer SQP methods.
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
struct MinlpHeuristicType;

// Nodes.
// 1 when the dive found an integer-feasible point (in x, lambda, c, obj).
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType* node, double* x, double* lambda, double* obj, double* c,
                        double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

// Root heuristic driver.
MinlpHeuristicType* HEURconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, int outLevel, int objGoal,
                                  int outSub, int useWarmStarts, int isMilp, int numIntegerVars, int numBinaryVars,
                                  int useCuts);
MinlpNodeType* HEURgetNode(MinlpHeuristicType* heur);
int HEURgetIterCount(const MinlpHeuristicType* heur);
int HEURnext(MinlpHeuristicType* heur, MinlpNodeType* node, MinlpLinConsType* rootCuts, double* x, double* lambda,
             double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector,
             void* userParams, double* absFeas, double* relFeas, double* absOpt, double* relOpt);
void HEURdestruct(MinlpHeuristicType* heur);

// The classic methods.
MinlpHQGType* HQGconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                           MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds);
int HQGsolve(MinlpHQGType* hqg, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams);
void HQGdestruct(MinlpHQGType* hqg);
#include "minlp/mip_misqp.h"

#include "minlp/mip_modified_model.h"
