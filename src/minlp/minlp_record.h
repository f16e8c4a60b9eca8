// The record of one mixed-integer solve and its resumable driver, which
// evaluates the start point and dispatches by mip_method.
#pragma once

#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpTreeType;
struct MinlpNodeType;
struct MinlpLinConsType;
struct MinlpBBType;
struct MinlpHQGType;
struct MinlpMISQPType;
struct MinlpPseudoCostsType;
struct MinlpHeuristicType;

struct MinlpType {
  UM_context* context;             // owning context; not owned
  int32_t state;                   // driver state, 0 new to 11 failed
  MinlpTreeType* tree;             // node store with the root node; owned, null until state 3
  MinlpBBType* bbSolver;           // branch-and-bound record of the classic method; owned or null
  MinlpHQGType* hqgSolver;         // hybrid Quesada-Grossman record; owned or null
  MinlpMISQPType* misqpSolver;     // mixed-integer SQP record; owned or null
  int32_t numNodesProcessed;       // nodes whose relaxation was set up (the root counts one)
  int32_t numBinaryVars;           // variables of type 2
  int32_t numIntegerVars;          // variables of type 1
  int32_t isMilp;                  // 1: all functions linear or constant, no complementarity pairs
  int32_t isConvex;                // 1: the model is known convex
  int32_t useWarmStarts;           // 1: node sub-solver instances are kept and warm-started
  int32_t haveIncumbent;           // 1 once an integer-feasible incumbent exists
  int32_t heuristicBuilt;          // 1 once the root heuristic record exists
  double incumbentObj;             // incumbent objective; +-DBL_MAX (by the goal) until one exists
  double* incumbentX;              // n incumbent values; owned
  double* incumbentLambda;         // n + m incumbent multipliers; owned
  double* incumbentC;              // m incumbent constraint values; owned
  double* relaxationX;             // n values of the last root relaxation solve; owned
  MinlpPseudoCostsType* pseudoCosts;  // pseudo-costs (branch rules 2 and 3); owned or null
  MinlpHeuristicType* heuristic;   // root heuristic driver; owned or null
  MinlpLinConsType* rootCuts;      // root linear-constraint list; owned or null
  MinlpLinConsType* lazyRows;      // rows of the lazy-constraint routine, in every node relaxation; owned or null
  double* varLoBnds;               // n working lower bounds; owned
  double* varUpBnds;               // n working upper bounds; owned
  int32_t mipDebug;                // copy of mip_debug; 0 when the log could not be opened
  FILE* debugFile;                 // "udbg_mip.log" while mipDebug > 0; owned
  int32_t numSubSolves;            // NLP sub-solves started
  int32_t numLPIters;              // solver iterations summed over sub-solves
  int32_t useCuts;                 // 1: cuts exist or tree separation is enabled
  int32_t numBoundRecords;         // "Bound%d" JSON records written
  int32_t numSolutionRecords;      // "Solution%d" JSON records written
  int32_t numUnresolvedNodes;      // nodes the classic searches closed without a proof of their bound
  int32_t routineStop;             // -504 or -500 once a user routine stopped or failed in a sub-solve, else 0
  int32_t evalFailed;              // 1 once a node subproblem ended in an evaluation error
};

// States of the driver.
enum MinlpState : int32_t {
  MINLP_NEW = 0,
  MINLP_VALUES_DONE = 1,
  MINLP_DERIVS_DONE = 2,
  MINLP_ROOT_CUTS_READY = 3,
  MINLP_ROOT_BUILT = 4,
  MINLP_ROOT_INTEGRAL = 5,
  MINLP_ROOT_FIXED_BUILT = 6,
  MINLP_ROOT_HEURISTICS = 7,
  MINLP_BUILD_METHOD = 8,
  MINLP_METHOD_RUNNING = 9,
  MINLP_FINISHED = 10,
  MINLP_FAILED = 11,
};

MinlpType* MINLPconstruct(UM_context* ctx, int isMilp, int isConvex);
int MINLPrun(MinlpType* rec, const UmEvalBundle& a);
int MINLPrun(MinlpType* rec, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams);
// Publishes the results into the context and frees the record; null is ignored.
void MINLPdestruct(MinlpType* rec);
// Publishes the results; with a node and a user node callback, calls it and
// returns its negative code, else 0.
int MINLPupdateSolutionInfo(MinlpType* rec, MinlpNodeType* node);
void MINLPincrementNumberNodesProcessed(MinlpType* rec);
int MINLPgetNumberNodesProcessed(const MinlpType* rec);
int MINLPgetNumberUlmoras(const MinlpType* rec);
int MINLPgetNumberLPiters(const MinlpType* rec);
// |incumbent - root relaxation bound|; DBL_MAX without incumbent.
double MINLPgetOptimalityGap(const MinlpType* rec);
// The root node's relaxation bound; before the node store exists, the
// bound the context holds.
double MINLProotBound(const MinlpType* rec);
int MINLPisProblemMILP(const MinlpType* rec);
int MINLPuseWarmStarts(const MinlpType* rec);
FILE* MINLPBgetDebugFilePtr(const MinlpType* rec);
MinlpLinConsType* MINLPgetpMasterCuts(const MinlpType* rec);
MinlpLinConsType* MIPSOLgetpMasterCuts(const MinlpType* rec);
int MIPSOLgetCuts(const MinlpType* rec);
MinlpNodeType* MINLPBgetRoot(const MinlpType* rec);
// The 1 when useWarmStarts holds for the context's resolved options.
int minlpWarmStartRule(const UM_context* ctx, int isMilp);

// --- incumbent, sub-solve bookkeeping, node log and JSON records ---------
// Marker of a fractional value in MINLPBgetIntegerValues.
constexpr int32_t MINLP_FRACTIONAL_VALUE = -1000000000;

int MINLPBhaveIncumbent(const MinlpType* rec);
int MINLPBgetIncumbent(const MinlpType* rec, double* obj, double* x, double* lambda, double* c);
double MINLPBgetIncumbentObj(const MinlpType* rec);
int MINLPBisBetterThanIncumbent(const MinlpType* rec, double f);
void MINLPBupdateIncumbentAndTree(MinlpType* rec, const double* x, const double* lambda, const double* c, double f,
                                  double absFeas, double relFeas, double absOpt, double relOpt);
// An integer-feasible point may become the incumbent only when the user's
// lazy-constraint routine adds no row that it violates: 1 then, else 0. The
// rows the routine adds join the root list and the lazy rows, and so every
// later subproblem. A routine that removes rows, or adds only rows the point
// satisfies, ends the solve with -500.
int MINLPBacceptCandidate(MinlpType* rec, const double* x, const double* lambda);
double* MINLPBgetVarLoBnds(const MinlpType* rec);
double* MINLPBgetVarUpBnds(const MinlpType* rec);
int MINLPBcheckBeforeNewUlmora(MinlpType* rec, const char* label);
void MINLPBupdateUlmoraInfo(int code, MinlpType* rec, MinlpNodeType* node, int iterations, double obj, float cpu);
void MINLPBupdateBoundJSON(MinlpType* rec);
int MINLPBcountIntVars(const UM_context* ctx);
int MINLPBcountIntInfeasVars(const UM_context* ctx, const double* x);
void MINLPBgetIntegerValues(const UM_context* ctx, const double* x, int32_t* out);
// Whether values (from MINLPBgetIntegerValues) hold an integer for every
// integer variable, so that a fixed-integer subproblem can be built on them.
bool MINLPBisIntegerAssignment(const UM_context* ctx, const int32_t* values);
void MINLPBprintfM(MinlpType* rec, const char* text);
void printNodeIterHeading(UM_context* ctx, int level);
void printNodeFirstIter(MinlpType* rec, int level, int nFrac, double obj);
// The root line for callers that always pass 0 fractional variables.
void printNodeFirstIterIntegral(MinlpType* rec, int level, double obj);
int isInitPtFeasible(MinlpType* rec, const double* x, double obj, const double* c, double* absFeas, double* relFeas,
                     double* absOpt, double* relOpt);
// Adds {"Value": value, "Time": wall seconds of timer 0} under name to the
// context's JSON document; a null value string writes the number.
void minlpAddJsonRecord(UM_context* ctx, const char* name, double value, const char* valueText);
