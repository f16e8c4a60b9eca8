// The classic nonlinear branch and bound (mip_method classic_BB): the node
// loop that selects a node, solves its relaxation in the node's sub-solver
// instance, prunes it or solves its fixed-integer NLP, tries the heuristics,
// branches and separates cuts, until a gap, node, time or first-solution
// limit or an empty tree. Resumable on a pending request of a node solve.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"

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
// Cutting-plane rounds on a solved node relaxation; returns the code that
// classifies the node (that of the last successful solve when a round's
// solve failed, which also restores that solve's point and objective).
int NODEperformCuttingPlane2(MinlpBBType* bb, int rc, double* x, double* lambda, int evalStatus, double* obj,
                             double* c, double* objGrad, double* jac, double* hess, double* hessVector,
                             void* userParams, int32_t* iters, double* absFeas, double* relFeas, double* absOpt,
                             double* relOpt, float* evalTime);
