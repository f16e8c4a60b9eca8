// Parts of the classic mixed-integer search that the driver calls but that
// are not built yet: GUB rows, the node store and nodes, lifted cuts and the
// root cuts' way into the root pool, pseudo-costs, root heuristics and the
// three classic methods.
// Each refuses loudly ("... is not available in this build.", -600).
#pragma once

#include <cstdio>

#include "core/context.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "cuts/lincons_list.h"

struct MinlpType;
struct MinlpTreeType;
struct MinlpNodeType;
struct MinlpGubType;
struct MinlpBBType;
struct MinlpHQGType;
struct MinlpMISQPType;
struct MinlpPseudoCostsType;
struct MinlpHeuristicType;

// GUB rows.
MinlpGubType* GUBconstruct(UM_context* ctx);
int GUBgetNumberGubs(const MinlpGubType* gub);
void GUBdump(FILE* f, const MinlpGubType* gub, const char* title);
void GUBdestruct(MinlpGubType* gub);

// Lifted-cut arrays and the root list's cuts into the root node's pool.
void initExtraArraysLiftedCuts(UM_context* ctx);
// The unapplied cuts of the root list into the root node's generated pool,
// each with global scope; colliding cuts as the pool's collision rule says.
void minlpRootCutsIntoPool(UM_context* ctx, MinlpLinConsType* rootCuts, MinlpCutPoolType* pool);

// Node store.
MinlpTreeType* TREEconstruct(UM_context* ctx, int selectRule, int mipDebug, FILE* debugFile, int objGoal, int outSub,
                             int useWarmStarts, int isMilp, int useCuts);
MinlpNodeType* TREEgetRootNode(const MinlpTreeType* tree);
void TREEstoreNodeUC(MinlpTreeType* tree, MinlpNodeType* node);
void TREEaddToActiveList(MinlpTreeType* tree, MinlpNodeType* node);
void TREEdump(FILE* f, const MinlpTreeType* tree, const char* title);
void TREEdestruct(MinlpTreeType* tree, int useCuts);

// Nodes and their sub-solvers. The solves report the iterations and the CPU
// seconds of the sub-solve.
MinlpCutPoolType* NODEgetGenCutPool(const MinlpNodeType* node);
UM_context* NODEgetUConly(const MinlpNodeType* node);
int NODEinitAppFixedInt(UM_context* ctx, MinlpLinConsType* rootCuts, const double* varLoBnds, const double* varUpBnds,
                        MinlpNodeType* node, const int32_t* intValues, int useCuts);
int NODEinitAppRelaxation(UM_context* ctx, MinlpLinConsType* rootCuts, const double* varLoBnds,
                          const double* varUpBnds, MinlpNodeType* node, int useCuts);
int NODEsolveRelaxation(UM_context* ctx, MinlpNodeType* node, double* x, double* lambda, int evalStatus, double* obj,
                        double* c, double* objGrad, double* jac, double* hess, double* hessVector, void* userParams,
                        int* iterations, float* cpu);
void NODEfreeUC(MinlpNodeType* node);
void NODEsetRelaxationSol(const double* x, MinlpNodeType* node, double obj);
int NODEgetRelaxationSol(const MinlpNodeType* node, double* x);
void NODEsetRelaxationBound(MinlpNodeType* node, double bound);
double NODEgetRelaxationBound(const MinlpNodeType* node);
void NODEsetWarmStarted(MinlpNodeType* node, int value);
void NODEsetNumCheckAppCuts(MinlpNodeType* node, int count);
void NODEsetNumGenCuts(MinlpNodeType* node, int count);
void NODEsetNumLocalCuts(MinlpNodeType* node, int count);
void NODEprintUlmoraResults(FILE* f, const MinlpNodeType* node);
int NODEcallback(UM_context* ctx, MinlpNodeType* node);
// 1 when the dive found an integer-feasible point (in x, lambda, c, obj).
int NODEdivingHeuristic(MinlpType* rec, MinlpNodeType* node, double* x, double* lambda, double* obj, double* c,
                        double* objGrad, double* jac, double* hess, double* hessVector, void* userParams);

// Pseudo-costs.
MinlpPseudoCostsType* PseudoCostsConstruct(UM_context* ctx);
void PseudoCostsInit(MinlpPseudoCostsType* pc, UM_context* ctx, const double* objGrad);
void PseudoCostsDestruct(MinlpPseudoCostsType* pc);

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
MinlpBBType* BBconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                         MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds);
int BBsolve(MinlpBBType* bb, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
            double* jac, double* hess, double* hessVector, void* userParams);
void BBdestruct(MinlpBBType* bb);
MinlpHQGType* HQGconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                           MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds);
int HQGsolve(MinlpHQGType* hqg, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams);
void HQGdestruct(MinlpHQGType* hqg);
#include "minlp/mip_misqp.h"

#include "minlp/mip_modified_model.h"
