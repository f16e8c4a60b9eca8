// Strong branching of the classic search: tries the branch directions of
// the most promising fractional integer variables of a node with one bound
// tightened, feeds the objective changes into the pseudo-costs and turns an
// infeasible direction into a permanent bound of the node.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "core/eval_bundle.h"

struct MinlpType;
struct MinlpNodeType;
struct MinlpLinConsType;
struct MinlpPseudoCostsType;

enum : int32_t { SB_NEXT_CANDIDATE = 0, SB_BUILD = 1, SB_SOLVE = 2, SB_FINISHED = 3 };

struct MinlpStrongBranchType {
  UM_context* ctx;          // solver context; not owned
  int32_t state;            // SB_*
  int32_t mipDebug;         // mip_debug at creation
  FILE* debugFile;          // MIP debug log or null; not owned
  double nodeObj;           // relaxation objective of the node at SBstart
  double* savedX;           // n relaxation solution of the node at SBstart; owned
  int32_t haveSavedX;       // 1 when savedX holds the node's solution
  int32_t branchInfeasible; // 1 when an evaluated direction was infeasible
  int32_t nodeInfeasible;   // 1 when both directions of a variable were infeasible
  double* score;            // 2n candidate scores: 2j down, 2j + 1 up of variable j; owned
  int32_t* candVar;         // 2n variable of each entry; owned
  int32_t* candDir;         // 2n direction of each entry: 1 down, 2 up; owned
  int32_t* order;           // 2n entry numbers by increasing score; owned
  int32_t pos;              // position in order of the next candidate (taken from the end)
  int32_t maxitCopy;        // mip_strong_maxit at creation
  int32_t evaluated;        // candidates evaluated at this node
  int32_t candLimit;        // mip_strong_candlim at creation
  int32_t noImprove;        // consecutive evaluations without a better score
  int32_t noImproveLimit;   // 4
  double bestScore;         // best score at this node; -1 at start
};

MinlpStrongBranchType* SBconstruct(UM_context* ctx, int mipDebug, FILE* debugFile);
// Null is ignored.
void SBdestruct(MinlpStrongBranchType* sb);
// 1 when the candidates are prepared, 0 when the node has no stored relaxation solution.
int SBstart(MinlpPseudoCostsType* pc, MinlpNodeType* node, MinlpStrongBranchType* sb);
// Evaluates one candidate: 0, or -1 when strong branching of the node is finished.
int SBnext(MinlpStrongBranchType* sb, MinlpType* rec, MinlpPseudoCostsType* pc, MinlpNodeType* node,
           MinlpLinConsType* rootList, const UmEvalBundle& a, double* absFeas, double* relFeas, double* absOpt,
           double* relOpt);
int SBnext(MinlpStrongBranchType* sb, MinlpType* rec, MinlpPseudoCostsType* pc, MinlpNodeType* node,
           MinlpLinConsType* rootList, double* x, double* lambda, int evalStatus, double* obj, double* c,
           double* objGrad, double* jac, double* hess, double* hessVector, void* userParams, double* absFeas,
           double* relFeas, double* absOpt, double* relOpt);
void SBrestorePoint(const MinlpStrongBranchType* sb, double* x);
int SBbranchInfeasible(const MinlpStrongBranchType* sb);
int SBnodeInfeasible(const MinlpStrongBranchType* sb);
