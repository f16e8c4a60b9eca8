// The classic nonlinear branch and bound (mip_method classic_BB): the node
// loop that selects a node, solves its relaxation in the node's sub-solver
// instance, prunes it or solves its fixed-integer NLP, tries the heuristics,
// branches and separates cuts, until a gap, node, time or first-solution
// limit or an empty tree. Resumable on a pending request of a node solve.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpType;
struct MinlpTreeType;
struct MinlpNodeType;
struct MinlpLinConsType;
struct MinlpPseudoCostsType;
struct MinlpRoundType;
struct MinlpStrongBranchType;

// Where BBsolve resumes.
enum : int32_t {
  BB_NEW = 0,
  BB_SELECT = 1,
  BB_BUILD_RELAXATION = 2,
  BB_SOLVE_RELAXATION = 3,
  BB_TEST_INTEGRALITY = 4,
  BB_SOLVE_FIXED_INT = 5,
  BB_HEURISTICS = 6,
  BB_BRANCH = 7,
  BB_SEPARATE = 8,
  BB_FINISHED = 10,
};

// Kinds of node-log line.
enum : int32_t { BB_LINE_PLAIN = 0, BB_LINE_PRUNED = 1, BB_LINE_FIXED_INT = 2, BB_LINE_FINAL = 3 };

struct MinlpBBType {
  UM_context* ctx;                   // the user's solver context; not owned
  MinlpType* minlp;                  // MINLP record; not owned
  int32_t state;                     // BB_*
  int32_t mipDebug;                  // mip_debug
  FILE* debugFile;                   // MIP debug log or null; not owned
  MinlpTreeType* tree;               // node store; not owned
  MinlpNodeType* node;               // node being processed; not owned
  MinlpLinConsType* rootList;        // root cut list appended to every node subproblem; not owned
  MinlpPseudoCostsType* pseudoCosts; // pseudo-cost table or null; not owned
  MinlpStrongBranchType* strongBranch; // strong-branching record (branch rules 2 and 3) or null; owned
  MinlpRoundType* round;             // rounding record; owned
  double* varLoBnds;                 // n model bounds, base of every node's path bounds; not owned
  double* varUpBnds;
  int32_t roundingStarted;           // 1 while the current node's rounding attempt runs
  int32_t sbStarted;                 // 1 while strong branching of the current node runs
  int32_t numIntInfeas;              // fractional integer variables of the current relaxation; -1 after a build
  int32_t usePools;                  // 1: nodes carry cut pools
  int32_t firstEventNodes;           // node count at the first infeasible or integral relaxation, or -1
};

MinlpBBType* BBconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                         MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds);
int BBsolve(MinlpBBType* bb, const UmEvalBundle& a);
int BBsolve(MinlpBBType* bb, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
            double* jac, double* hess, double* hessVector, void* userParams);
// Null is ignored.
void BBdestruct(MinlpBBType* bb);
// One node-log line: count of fractional variables (-1 none), code, kind.
void printNodeIter(MinlpBBType* bb, int count, int rc, int kind, double obj);
// The node-log line of a rounding that found a better point ("r").
void BBprintRoundingLine(MinlpType* rec, const MinlpTreeType* tree, double obj);
// The 32-bit truncation of v; 0 when it does not fit.
int32_t BBtruncateToInt32(double v);

// Steps the classic and the hybrid searches share over the same records.
// Starts or stops timer i when the context keeps timers.
void BBtimer(const UM_context* ctx, int i, bool start);
// With mip_debug 1: the node timer and timer second.
void BBdebugTimers(const UM_context* ctx, int mipDebug, int second, bool start);
// The CPU or wall time limit of the mixed-integer solve is spent.
bool BBtimeLimitReached(const UM_context* ctx);
// An incumbent exists and the optimality gap meets the absolute or relative tolerance.
bool BBgapClosed(const UM_context* ctx, MinlpType* rec);
// The node log has not printed a line for the current node count.
bool BBfinalLineDue(const UM_context* ctx, MinlpType* rec);
// The next node after prev, or null for an empty tree; log (null: none)
// gets the choice, naming the search.
MinlpNodeType* BBselectNextNode(MinlpType* rec, MinlpTreeType* tree, MinlpNodeType* prev, FILE* log,
                                const char* search);
// The tree is empty: the incumbent, if any, goes to the caller's arrays;
// returns the exhausted-tree code, or -1 when a node was closed without a
// proof (the search then proves neither an optimum nor infeasibility).
int BBtreeExhausted(MinlpType* rec, FILE* log, double* obj, double* x, double* lambda, double* c);
// Propagates the node's bound up the tree; a moved root bound is recorded
// in the JSON output when jsonRecord.
void BBpropagate(MinlpType* rec, MinlpNodeType* node, bool jsonRecord);
// The node is infeasible: its bound becomes impossible and it leaves the tree.
void BBmarkInfeasible(MinlpType* rec, MinlpNodeType* node, int32_t usePools, bool jsonRecord);
// The node is branched on x. A node that gets no child (every integer is
// fixed on its path) is closed unresolved.
void BBbranchNode(MinlpType* rec, const double* x, MinlpNodeType* node, int32_t usePools);
// A node leaves the search without a proof of its bound.
void BBnoteUnresolved(MinlpType* rec);
// A node whose subproblem was declared infeasible leaves the search: as
// infeasible, unless the incumbent lies in its bounds, which shows the
// verdict wrong (the node then leaves unresolved).
// Whether the node's box holds the incumbent (integer values rounded).
bool BBholdsIncumbent(const MinlpType* rec, const MinlpNodeType* node);
// Whether the incumbent, a point of the node, refutes a relaxation optimum
// of the node worse than its own value.
bool BBboundRefuted(const MinlpType* rec, const MinlpNodeType* node, double bound);
void BBcloseInfeasible(MinlpType* rec, MinlpNodeType* node, int32_t usePools, bool jsonRecord);
// Whether an integer variable still has a range at the node (its path
// bounds over the given model bounds): only then can branching go on.
bool BBhasOpenInteger(const UM_context* ctx, const MinlpNodeType* node, const double* lo, const double* up);
// Nodes in a row along a path that end without a bound of their own, with an
// integer far out or a range open on one side, before the chain is cut (the
// classic and the tree search alike).
constexpr int kBBrepeatedOutwardSplits = 3;
// Whether an entry of x reaches kFarOutEntry.
bool BBfarOut(const UM_context* ctx, const double* x);
// Whether the node's solve, ended with rc at x (the model's n entries),
// proves its value a bound: NODEsolveProvesBound on the node's context.
bool BBprovesBound(const UM_context* ctx, const MinlpNodeType* node, int rc, const double* x);
// The rounded integer values of x's integer variables (n entries).
std::vector<int32_t> BBintegerValues(const UM_context* ctx, const double* x);
// One rounding attempt at the node's relaxed point x (resumable through
// *started); a found point updates the incumbent. Returns true when that
// ends the search (mip_terminate feasible), with the rounding timer
// stopped and x holding the rounded point; otherwise x is restored.
bool BBroundNode(const UM_context* ctx, MinlpType* rec, MinlpRoundType* round, int32_t* started,
                 const MinlpTreeType* tree, MinlpNodeType* node, MinlpLinConsType* rootList, const UmEvalBundle& a);
bool BBroundNode(const UM_context* ctx, MinlpType* rec, MinlpRoundType* round, int32_t* started,
                 const MinlpTreeType* tree, MinlpNodeType* node, MinlpLinConsType* rootList, double* x,
                 double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess,
                 double* hessVector, void* userParams);
// Cutting-plane rounds on a solved node relaxation; returns the code that
// classifies the node (that of the last successful solve when a round's
// solve failed, which also restores that solve's point and objective).
int NODEperformCuttingPlane2(MinlpBBType* bb, int rc, const UmEvalBundle& a, int32_t* iters, double* absFeas,
                             double* relFeas, double* absOpt, double* relOpt, float* evalTime);
int NODEperformCuttingPlane2(MinlpBBType* bb, int rc, double* x, double* lambda, int evalStatus, double* obj,
                             double* c, double* objGrad, double* jac, double* hess, double* hessVector,
                             void* userParams, int32_t* iters, double* absFeas, double* relFeas, double* absOpt,
                             double* relOpt, float* evalTime);
