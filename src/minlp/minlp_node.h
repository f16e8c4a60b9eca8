// One node of the classic tree searches (branch and bound, the hybrid
// Quesada-Grossmann search and the root heuristics): its place in the tree,
// the branching decision that made it, the bounds and fixings it adds to its
// ancestors', its relaxation result and bound, its sub-solver instance and
// its two cut pools. The node store owns every record and reuses them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "cuts/cut_pool.h"

struct EvalWrapperType;
struct MinlpType;
struct MinlpGubType;

// Tree statuses; 2 to 5 are final.
enum : int32_t {
  NODE_STATUS_NONE = 0,
  NODE_STATUS_BRANCHED = 1,
  NODE_STATUS_INTEGER_FEASIBLE = 2,
  NODE_STATUS_BOUND_NOT_GOOD = 3,
  NODE_STATUS_INFEASIBLE = 4,
  NODE_STATUS_SUBPROBLEM_ERROR = 5,
};

// Kinds of branching decision.
enum : int32_t {
  NODE_DEC_NONE = 0,           // no decision
  NODE_DEC_ONE_VAR = 1,        // new bounds on one variable
  NODE_DEC_GUB = 2,            // one set of a GUB sums to zero, the other to one
  NODE_DEC_STRONG_BRANCH = 3,  // no decision, but bounds added by strong branching
};

// Kinds of an added bound.
enum : int32_t { NODE_BOUND_LOWER = 1, NODE_BOUND_UPPER = 2 };

struct MinlpNodeType {
  int32_t memRefNum;            // store slot: chunk * 10000 + position, -1 for the root; survives reuse
  int32_t isUnused;             // 1 while free for reuse
  MinlpNodeType* parent;        // null for the root; not owned
  MinlpNodeType* child1;        // children; cleared when that child finishes; not owned
  MinlpNodeType* child2;
  MinlpNodeType* child3;
  int32_t treeStatus;           // NODE_STATUS_*
  int32_t treeLevel;            // depth: 0 without parent
  int32_t haveRelaxSol;         // 1 when relaxSol holds a solution
  double relaxObj;              // objective of relaxSol; +-DBL_MAX (by the goal) until set
  double* relaxSol;             // relaxSolN values; owned
  int32_t* relaxVarStatus;      // relaxSolN basis statuses of the variables; owned
  int32_t* relaxConStatus;      // relaxSolM basis statuses of the constraints; owned
  int32_t relaxSolN;            // model variables the three arrays cover
  int32_t relaxSolM;            // model constraints relaxConStatus covers
  int32_t objGoal;              // 0 minimise, 1 maximise
  int32_t haveRelaxBound;       // 1 when relaxBound is set
  double relaxBound;            // relaxation bound of the node
  int32_t childStatus[3];       // final tree status of each finished child
  double childBound[3];         // bound of each finished child when it finished
  int32_t nBranchDecType;       // NODE_DEC_*
  int32_t branchVar;            // variable of a one-variable decision, -1 none
  int32_t branchDir;            // direction code of that decision, as the brancher gave it
  double branchLoBnd;           // bounds the one-variable decision imposes; -DBL_MAX when none
  double branchUpBnd;           // +DBL_MAX when none
  int32_t gubIndex;             // GUB of a GUB decision, -1 none
  int32_t gubConIndex;          // constraint of that GUB
  int32_t numGubZeroVars;       // variables of the zero set
  int32_t* gubZeroVars;         // numGubZeroVars variables whose sum is fixed to 0; owned
  int32_t numGubOneVars;        // variables of the one set
  int32_t* gubOneVars;          // numGubOneVars variables whose sum is fixed to 1; owned
  int32_t evalFailures;         // relaxations in a row along the parents, this one's included, that ended in an
                                // evaluation error; written when the node's relaxation is classified
  int32_t outwardSplits;        // relaxations in a row along the parents, this one's included, that gave no bound
                                // with an integer far out or a range open on one side; written as evalFailures
  int32_t numFixedVars;         // fixings by implications at this node
  int32_t capFixedVars;         // capacity of the two fixing arrays (0: none allocated)
  int32_t* fixedVarIndex;       // capFixedVars: fixed variable; owned
  double* fixedVarValue;        // capFixedVars: its value; owned
  int32_t numVarBnds;           // bounds added at this node
  int32_t capVarBnds;           // capacity of the three bound arrays (0: none allocated)
  int32_t* varBndIndex;         // capVarBnds: variable; owned
  int32_t* varBndKind;          // capVarBnds: NODE_BOUND_LOWER or NODE_BOUND_UPPER; owned
  double* varBndValue;          // capVarBnds: value; owned
  int32_t isAppProblem;         // 1 subproblem on a model copy, 0 hybrid-search master LP, -1 after allocation
  int32_t isFeasProblem;        // 1 feasibility form of the fixed-integer subproblem
  int32_t isFixedInt;           // 1 when the subproblem fixes all integers
  int32_t isFeasPump;           // 1 feasibility-pump subproblem
  int32_t isStrongBranch;       // 1 strong-branching subproblem
  int32_t isMpec;               // 1 complementarity subproblem
  int32_t isResolvingHQG;       // 1 once hqgResolvePoint holds a point
  double* hqgResolvePoint;      // app_n point of the hybrid-search resolve; owned
  int32_t hqgRelaxationCuts;    // 1 once the node's NLP relaxation gave the master its linearizations
  int32_t warmStarted;          // 1 when the instance was handed over from an earlier node
  int32_t mipDebug;             // mip_debug at construction; survives reuse
  int32_t mipOutsub;            // mip_outsub at allocation
  FILE* debugFile;              // MIP debug log or null; not owned; survives reuse
  int32_t isMilp;               // 1 for a linear mixed-integer problem; survives reuse
  EvalWrapperType* evalWrapper; // record of the sub-solver instance; owned with uc; survives reuse
  UM_context* uc;               // sub-solver instance (child context of kind 1); owned; survives reuse
  double* x;                    // n subproblem point; owned by the instance; survives reuse
  double* y;                    // n + m multipliers; as x
  double* c;                    // m constraint values (null for m = 0); as x
  double* g;                    // n objective gradient; as x
  double* jac;                  // nnzJ Jacobian values; as x
  double* hess;                 // nnzH Hessian values; as x
  double* hessVec;              // n Hessian-vector buffer; as x
  int32_t evalPending;          // cleared when a subproblem is built and after each solve
  double* appClbkX;             // app_n model-size point; as x
  double* appClbkY;             // app_n + app_m model-size multipliers; as x
  double* feasPumpX;            // app_n feasibility-pump target; owned
  MinlpCutPoolType* cutPool;    // load pool: cuts inherited from the ancestors; owned
  MinlpCutPoolType* genCutPool; // generated pool: cuts separated here; owned
  int32_t* xTypes;              // app_n copy of the model's variable types; owned
  int32_t origAppm;             // app_m at allocation
  int32_t numCheckAppCuts;      // cuts in the load pool after the solve (or global cuts during cut rounds)
  int32_t numGenCuts;           // cuts generated here
  int32_t numLocalCuts;         // local cuts generated here
  double guide;                 // guide value set at branching, read by node selection
};

// --- life cycle and tree links ---------------------------------------------
MinlpNodeType* NODEconstruct(UM_context* ctx, int memRefNum, int mipDebug, FILE* debugFile, int isMilp);
void NODEallocateForUse(UM_context* ctx, MinlpNodeType* node, MinlpNodeType* parent, int objGoal, int mipOutsub,
                        int usePools);
// Releases a node for reuse; its construction data and sub-solver instance stay.
void freeAsUnused(MinlpNodeType* node, int usePools);
// Frees what the node owns and the record (its instance too with freeInstance);
// null is ignored; clears *node.
void NODEdestruct(MinlpNodeType** node, int freeInstance, int usePools);
int NODEisUnused(const MinlpNodeType* node);
int NODEgetMemRefNum(const MinlpNodeType* node);
void NODEsetChild1(MinlpNodeType* child, MinlpNodeType* parent);
void NODEsetChild2(MinlpNodeType* child, MinlpNodeType* parent);
void NODEsetChild3(MinlpNodeType* child, MinlpNodeType* parent);
MinlpNodeType* NODEgetParent(const MinlpNodeType* node);
MinlpNodeType* NODEgetChild1(const MinlpNodeType* node);
MinlpNodeType* NODEgetChild2(const MinlpNodeType* node);
MinlpNodeType* NODEgetChild3(const MinlpNodeType* node);
int NODEisRoot(const MinlpNodeType* node);
MinlpNodeType* NODEgetRootNode(MinlpNodeType* node);
// A final status (2 to 5) of a node with a parent records it in the parent,
// detaches the node and releases it.
void NODEsetTreeStatus(int status, MinlpNodeType* node, int usePools);
int NODEgetTreeStatus(const MinlpNodeType* node);
int NODEgetTreeLevel(const MinlpNodeType* node);
int32_t* NODEgetXtypes(const MinlpNodeType* node);
int NODEgetOrigAppm(const MinlpNodeType* node);
int NODEgetBranchingVar(const MinlpNodeType* node);
void NODEsetGuide(MinlpNodeType* node, double guide);
double NODEgetGuide(const MinlpNodeType* node);
void NODEsetNumCheckAppCuts(MinlpNodeType* node, int count);
int NODEgetNumCheckAppCuts(const MinlpNodeType* node);
void NODEsetNumGenCuts(MinlpNodeType* node, int count);
int NODEgetNumGenCuts(const MinlpNodeType* node);
void NODEsetNumLocalCuts(MinlpNodeType* node, int count);
int NODEgetNumLocalCuts(const MinlpNodeType* node);

// --- sub-solver instance (built with the subproblem builders) --------------
// The instance; each out-parameter that is not null receives its pointer.
UM_context* NODEgetUC(const MinlpNodeType* node, EvalWrapperType** evalWrapper, double** x, double** y, double** c,
                      double** g, double** jac, double** hess, double** hessVec, double** appClbkX,
                      double** appClbkY);
UM_context* NODEgetUConly(const MinlpNodeType* node);
EvalWrapperType* NODEgetEvalWrapper(const MinlpNodeType* node);
// Gives the node a handed-over instance with its arrays; warmStarted 1.
void NODEinitForWarmStart(UM_context* uc, EvalWrapperType* evalWrapper, double* x, double* y, double* c, double* g,
                          double* jac, double* hess, double* hessVec, double* appClbkX, double* appClbkY,
                          MinlpNodeType* node);
void NODEsetWarmStarted(MinlpNodeType* node, int value);
// Frees the instance, its record and its arrays exactly once; null: nothing.
void NODEfreeUC(MinlpNodeType* node);

// --- bounds along the path (the node and its ancestors) --------------------
double getVarLoBndHere(const MinlpNodeType* node, int j);
double getVarUpBndHere(const MinlpNodeType* node, int j);
double NODEgetVarLoBnd(const MinlpNodeType* node, const double* lo, int j);
double NODEgetVarUpBnd(const MinlpNodeType* node, const double* up, int j);
int NODEisVarFullyBranched(const MinlpNodeType* node, int j);
void NODEaddVarBound(MinlpNodeType* node, UM_context* ctx, int j, int kind, double value);

// --- branching decisions -----------------------------------------------------
void NODEsetBranchDec1V(MinlpNodeType* node, UM_context* ctx, int j, int dir, const double* lo, const double* up,
                        double newLo, double newUp, const MinlpGubType* gub);
int NODEgetBranchDec1V(const MinlpNodeType* node);
int NODEgetBranchDir1V(const MinlpNodeType* node);
double NODEgetBranchLoBnd1V(const MinlpNodeType* node);
double NODEgetBranchUpBnd1V(const MinlpNodeType* node);
void NODEsetBranchDecGub(MinlpNodeType* node, UM_context* ctx, int g, int conIndex, int numZero, const int* zeroVars,
                         int numOne, const int* oneVars);
int NODEgetVarsGubSetMembership(const MinlpNodeType* node, int g, int j);
void NODEsetBranchDecSB(MinlpNodeType* node);

// --- relaxation results and bounds -----------------------------------------
void NODEsetRelaxationSol(const double* sol, MinlpNodeType* node, double obj);
// 0 without a stored solution (dest untouched), else copies it and gives 1.
int NODEgetRelaxationSol(const MinlpNodeType* node, double* dest);
double NODEgetRelaxationObj(const MinlpNodeType* node);
double* NODEgetRelaxationSolution(const MinlpNodeType* node);
double NODEgetRelaxationBound(const MinlpNodeType* node);
void NODEsetRelaxationBound(MinlpNodeType* node, double bound);
void NODEsetRelaxationBoundImpossible(MinlpNodeType* node);
// Tightens the ancestors' bounds from their children; 1 when the root's bound
// was updated.
int NODEpropagateBoundUpTheTree(MinlpType* rec, MinlpNodeType* node);
void NODEsetIsResolvingHQG(const double* point, UM_context* ctx, MinlpNodeType* node);
int NODEisResolvingSameHQG(const double* point, const UM_context* ctx, const MinlpNodeType* node);
// Whether the node's NLP relaxation has already given the hybrid search's
// master its linearizations (1) or not (0).
void NODEsetHQGRelaxationCuts(MinlpNodeType* node, int value);
int NODEgetHQGRelaxationCuts(const MinlpNodeType* node);

// --- debug output -------------------------------------------------------------
void NODEdump(FILE* f, const MinlpNodeType* node, const char* title);
void NODEprintSubProblemInfo(const MinlpNodeType* node);
