/*
 * Keeps the nodes of the branch-and-bound tree: links, branching decisions, relaxation results,
 * bounds and the sub-solver each node works with. A node is constructed once, then put to use and
 * given back by freeAsUnused, possibly many times, while its sub-solver and work arrays stay with
 * it. A decision is stored as the change made at that node alone, so a variable's effective bounds
 * are found by walking the parent links up to the root. Relaxation bounds are combined the other
 * way: a finished child leaves its status and bound in its parent's slot, and the slots together
 * raise the parent's bound. A parent must therefore stay in place while a descendant is in use.
 */
#include "minlp/minlp_node.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "core/alloc.h"
#include "core/older_results.h"
#include "eval/eval_layer.h"
#include "minlp/minlp_gub.h"

namespace {

// The weakest bound of the goal: what a node without a bound of its own gives.
double weakestBound(int objGoal) { return objGoal == 1 ? DBL_MAX : -DBL_MAX; }

// Lets the walks up the tree skip nodes that say nothing about j. A GUB decision is not searched,
// as it restricts the sum of a set and not one variable.
bool mentionsVar(const MinlpNodeType* p, int j) {
  if (p->nBranchDecType == NODE_DEC_ONE_VAR && p->branchVar == j) return true;
  for (int k = 0; k < p->numFixedVars; ++k)
    if (p->fixedVarIndex[k] == j) return true;
  for (int k = 0; k < p->numVarBnds; ++k)
    if (p->varBndIndex[k] == j) return true;
  return false;
}

void appendFixing(MinlpNodeType* node, UM_context* ctx, int j, double value) {
  // Both arrays share one capacity and grow together by eight slots: the ninth fixing takes it
  // from 8 to 16.
  if (node->numFixedVars == node->capFixedVars) {
    node->capFixedVars += 8;
    ulm_malloc_int(ctx, &node->fixedVarIndex, static_cast<uint64_t>(node->capFixedVars));
    ulm_malloc_double(ctx, &node->fixedVarValue, static_cast<uint64_t>(node->capFixedVars));
  }
  node->fixedVarIndex[node->numFixedVars] = j;
  node->fixedVarValue[node->numFixedVars] = value;
  ++node->numFixedVars;
}

// Fixing j to one: the other members of each GUB holding j go to zero.
void impliedByOne(MinlpNodeType* node, UM_context* ctx, int j, const double* lo, const MinlpGubType* gub) {
  // The iterators keep their position in gpos and vpos; -1 starts a walk and a negative result
  // ends it. The inner position must be reset for each GUB.
  int gpos = -1;
  for (int g = GUBiterNextGubWithVar(gub, j, &gpos); g >= 0; g = GUBiterNextGubWithVar(gub, j, &gpos)) {
    int vpos = -1;
    for (int d = GUBiterNextVar(gub, g, &vpos); d >= 0; d = GUBiterNextVar(gub, g, &vpos)) {
      // The check starts at this very node, so a variable that shares two GUBs with j is appended
      // only once. It works only because the caller has already set the node's decision type.
      if (d == j || NODEisVarFullyBranched(node, d) != 0) continue;
      // Membership 0 means that an earlier GUB decision already holds this variable's set at a sum
      // of zero, so a fixing would add nothing.
      if (NODEgetVarsGubSetMembership(node, g, d) == 0) continue;
      // A positive lower bound contradicts a fixing at zero, so the variable is left alone and the
      // conflict stays for the subproblem to find.
      if (NODEgetVarLoBnd(node, lo, d) > 0.0) continue;
      appendFixing(node, ctx, d, 0.0);
    }
  }
}

// Fixing j to zero in an equality GUB: a single remaining candidate of j's
// set takes the set's sum.
void impliedByZero(MinlpNodeType* node, UM_context* ctx, int j, const double* lo, const double* up,
                   const MinlpGubType* gub) {
  int gpos = -1;
  for (int g = GUBiterNextGubWithVar(gub, j, &gpos); g >= 0; g = GUBiterNextGubWithVar(gub, j, &gpos)) {
    // An inequality GUB allows all its members to be zero, so nothing follows from one more zero.
    if (GUBisEquality(gub, g) == 0) continue;
    // Only members on the same side of an earlier GUB split as j are candidates, because the split
    // gave each side its own sum. With no split the value is -1 for all of them, and the whole GUB
    // is one set.
    const int s = NODEgetVarsGubSetMembership(node, g, j);
    int candidate = -1, count = 0, vpos = -1;
    for (int d = GUBiterNextVar(gub, g, &vpos); d >= 0; d = GUBiterNextVar(gub, g, &vpos)) {
      if (d == j || NODEisVarFullyBranched(node, d) != 0) continue;
      if (NODEgetVarsGubSetMembership(node, g, d) != s) continue;
      candidate = d;
      ++count;
    }
    // With x1 + x2 + x3 = 1, x1 fixed at zero earlier and x2 fixed at zero now, x3 is the single
    // candidate and must be 1. With two or more candidates left, or none, nothing can be
    // concluded.
    if (count != 1) continue;
    // A set that sums to zero forces its last candidate to zero; otherwise the sum is one and the
    // candidate takes it. Either fixing is made only if the candidate's bounds along the path
    // allow it.
    if (s == 0) {
      if (NODEgetVarLoBnd(node, lo, candidate) <= 0.0) appendFixing(node, ctx, candidate, 0.0);
    } else if (NODEgetVarUpBnd(node, up, candidate) >= 1.0) {
      appendFixing(node, ctx, candidate, 1.0);
    }
  }
}

void freePool(MinlpCutPoolType** pool) {
  if (*pool == nullptr) return;
  poolFree(*pool);
  ulm_free_any(pool);
}

// The words are indexed by status value, so their order must follow the NODE_STATUS constants. A
// value outside 0 to 5 gives null, and the callers then print the number itself.
const char* statusWord(int status) {
  static const char* const words[] = {"NONE (not finished yet)", "BRANCHED", "INTEGER FEASIBLE",
                                      "RELAXATION BOUND NOT GOOD ENOUGH", "INFEASIBLE",
                                      "ULMORA ERROR ON SUBPROBLEM"};
  return status >= 0 && status <= 5 ? words[status] : nullptr;
}

// Bound a child slot contributes to its parent's: an open child its own, a
// finished one the bound it had when it finished.
double childSlotBound(const MinlpNodeType* p, int k, const MinlpNodeType* child) {
  if (child != nullptr) return NODEgetRelaxationBound(child);
  if (p->childStatus[k] != 0) return p->childBound[k];
  // A slot that was never filled gives the weakest bound, which keeps the parent's bound from
  // rising before its first two children exist.
  return weakestBound(p->objGoal);
}

}  // namespace

// --- life cycle and tree links ---------------------------------------------

MinlpNodeType* NODEconstruct(UM_context* ctx, int memRefNum, int mipDebug, FILE* debugFile, int isMilp) {
  MinlpNodeType* node = nullptr;
  void* v = nullptr;
  // Only a few fields are set below, while the first freeAsUnused reads the pointers among the
  // others. The code thus relies on ulm_malloc handing out zeroed memory.
  ulm_malloc(ctx, &v, sizeof(MinlpNodeType));
  node = static_cast<MinlpNodeType*>(v);
  node->memRefNum = memRefNum;
  node->mipDebug = mipDebug;
  node->debugFile = debugFile;
  node->isMilp = isMilp;
  node->isUnused = 1;
  return node;
}

// Starts a new use of a node. The parent link is set here, but the parent does not learn of its
// child: that takes a separate call of NODEsetChild1, NODEsetChild2 or NODEsetChild3.
void NODEallocateForUse(UM_context* ctx, MinlpNodeType* node, MinlpNodeType* parent, int objGoal, int mipOutsub,
                        int usePools) {
  // Clears what the last use left behind, so only fields whose neutral value is not zero need
  // setting below.
  freeAsUnused(node, usePools);
  node->isUnused = 0;
  node->parent = parent;
  node->objGoal = objGoal;
  // The worst objective of the goal, until NODEsetRelaxationSol stores a real one.
  node->relaxObj = objGoal == 1 ? -DBL_MAX : DBL_MAX;
  node->mipOutsub = mipOutsub;
  node->treeLevel = parent != nullptr ? parent->treeLevel + 1 : 0;
  node->branchVar = -1;
  node->branchLoBnd = -DBL_MAX;
  node->branchUpBnd = DBL_MAX;
  node->gubIndex = -1;
  node->isAppProblem = -1;
  if (usePools != 0) {
    // Only the root gets a pool for generated cuts. Its size is the number of linear inequalities
    // held between 2 and 100: 0 gives 2, 50 gives 50 and 500 gives 100.
    if (parent == nullptr)
      node->genCutPool = poolInit(ctx, node, ULM_POOL_GENERATED, std::min(100, std::max(2, ctx->app_numLinIneq)));
    // The node gets its own copy of the types, so a change made to them here does not reach the
    // context or another node.
    ulm_malloc_int(ctx, &node->xTypes, static_cast<uint64_t>(ctx->n));
    if (ctx->xTypes != nullptr && ctx->n > 0)
      std::memcpy(node->xTypes, ctx->xTypes, static_cast<size_t>(ctx->n) * sizeof(int32_t));
  }
  node->origAppm = ctx->m;
}

// Releases what belongs to one use and resets the rest to zero, except the fields copied into
// kept. A new heap array in the node must be freed here or it leaks, and a new field that should
// outlast a use must be copied into kept or it is lost. The usePools value has to match the one
// the node was put to use with.
void freeAsUnused(MinlpNodeType* node, int usePools) {
  if (node == nullptr) return;
  if (usePools != 0) {
    freePool(&node->cutPool);
    freePool(&node->genCutPool);
    ulm_free_int(&node->xTypes);
  }
  ulm_free_double(&node->relaxSol);
  ulm_free_int(&node->relaxVarStatus);
  ulm_free_int(&node->relaxConStatus);
  ulm_free_int(&node->gubZeroVars);
  ulm_free_int(&node->gubOneVars);
  ulm_free_int(&node->fixedVarIndex);
  ulm_free_double(&node->fixedVarValue);
  ulm_free_int(&node->varBndIndex);
  ulm_free_int(&node->varBndKind);
  ulm_free_double(&node->varBndValue);
  ulm_free_double(&node->hqgResolvePoint);
  ulm_free_double(&node->feasPumpX);

  // Starting from a zeroed record also resets the counts and capacities. That has to go with
  // freeing the arrays: a capacity left at 8 would make the next append write through a null
  // pointer.
  MinlpNodeType kept{};
  kept.memRefNum = node->memRefNum;
  kept.mipDebug = node->mipDebug;
  kept.debugFile = node->debugFile;
  kept.isMilp = node->isMilp;
  // The sub-solver and its work arrays survive, so the next use of the node can start from them.
  kept.evalWrapper = node->evalWrapper;
  kept.uc = node->uc;
  kept.x = node->x;
  kept.y = node->y;
  kept.c = node->c;
  kept.g = node->g;
  kept.jac = node->jac;
  kept.hess = node->hess;
  kept.hessVec = node->hessVec;
  kept.appClbkX = node->appClbkX;
  kept.appClbkY = node->appClbkY;
  // Without pools the pool pointers and xTypes were never set: nothing lost.
  kept.cutPool = usePools != 0 ? nullptr : node->cutPool;
  kept.genCutPool = usePools != 0 ? nullptr : node->genCutPool;
  kept.xTypes = usePools != 0 ? nullptr : node->xTypes;
  kept.isUnused = 1;
  *node = kept;
}

// With freeInstance 0 the sub-solver is left alive and only the node goes, so the caller must hold
// its pointers elsewhere.
void NODEdestruct(MinlpNodeType** node, int freeInstance, int usePools) {
  if (node == nullptr || *node == nullptr) return;
  MinlpNodeType* p = *node;
  // Comes before NODEfreeUC without harm, because the sub-solver fields are among those that
  // freeAsUnused keeps.
  freeAsUnused(p, usePools);
  if (freeInstance != 0) NODEfreeUC(p);
  ulm_free_any(node);
}

int NODEisUnused(const MinlpNodeType* node) { return node->isUnused; }
int NODEgetMemRefNum(const MinlpNodeType* node) { return node->memRefNum; }
// The child comes first and the parent second in these three setters, and only the parent is
// changed.
void NODEsetChild1(MinlpNodeType* child, MinlpNodeType* parent) { parent->child1 = child; }
void NODEsetChild2(MinlpNodeType* child, MinlpNodeType* parent) { parent->child2 = child; }
void NODEsetChild3(MinlpNodeType* child, MinlpNodeType* parent) { parent->child3 = child; }
MinlpNodeType* NODEgetParent(const MinlpNodeType* node) { return node->parent; }
MinlpNodeType* NODEgetChild1(const MinlpNodeType* node) { return node->child1; }
MinlpNodeType* NODEgetChild2(const MinlpNodeType* node) { return node->child2; }
MinlpNodeType* NODEgetChild3(const MinlpNodeType* node) { return node->child3; }
int NODEisRoot(const MinlpNodeType* node) { return node->parent == nullptr ? 1 : 0; }

MinlpNodeType* NODEgetRootNode(MinlpNodeType* node) {
  while (node->parent != nullptr) node = node->parent;
  return node;
}

// A status from integer feasible to subproblem error finishes the node: its result moves into the
// parent's slot, the link is cut and the node is released. Its fields, treeStatus included, are
// then reset, so nothing of this use can be read from it afterwards. The root has no parent, so it
// just stores the status and stays.
void NODEsetTreeStatus(int status, MinlpNodeType* node, int usePools) {
  node->treeStatus = status;
  MinlpNodeType* p = node->parent;
  if (status < NODE_STATUS_INTEGER_FEASIBLE || status > NODE_STATUS_SUBPROBLEM_ERROR || p == nullptr) return;
  // A node that is neither the first nor the second child is taken to be the third, so the
  // parent's links must be set before this call.
  const int k = p->child1 == node ? 0 : p->child2 == node ? 1 : 2;
  p->childStatus[k] = status;
  // The bound has to be saved before freeAsUnused clears it. A null child with a nonzero status is
  // what childSlotBound takes as a finished slot.
  p->childBound[k] = NODEgetRelaxationBound(node);
  if (k == 0) p->child1 = nullptr;
  if (k == 1) p->child2 = nullptr;
  if (k == 2) p->child3 = nullptr;
  freeAsUnused(node, usePools);
}

int NODEgetTreeStatus(const MinlpNodeType* node) { return node->treeStatus; }
int NODEgetTreeLevel(const MinlpNodeType* node) { return node->treeLevel; }
int32_t* NODEgetXtypes(const MinlpNodeType* node) { return node->xTypes; }
int NODEgetOrigAppm(const MinlpNodeType* node) { return node->origAppm; }
int NODEgetBranchingVar(const MinlpNodeType* node) { return node->branchVar; }
void NODEsetGuide(MinlpNodeType* node, double guide) { node->guide = guide; }
double NODEgetGuide(const MinlpNodeType* node) { return node->guide; }
void NODEsetNumCheckAppCuts(MinlpNodeType* node, int count) { node->numCheckAppCuts = count; }
int NODEgetNumCheckAppCuts(const MinlpNodeType* node) { return node->numCheckAppCuts; }
void NODEsetNumGenCuts(MinlpNodeType* node, int count) { node->numGenCuts = count; }
int NODEgetNumGenCuts(const MinlpNodeType* node) { return node->numGenCuts; }
void NODEsetNumLocalCuts(MinlpNodeType* node, int count) { node->numLocalCuts = count; }
int NODEgetNumLocalCuts(const MinlpNodeType* node) { return node->numLocalCuts; }

// --- sub-solver fields ---------------------------------------------------------

UM_context* NODEgetUC(const MinlpNodeType* node, EvalWrapperType** evalWrapper, double** x, double** y, double** c,
                      double** g, double** jac, double** hess, double** hessVec, double** appClbkX,
                      double** appClbkY) {
  // Each output pointer may be null, so a caller asks only for what it needs. The arrays handed
  // out are the node's own, not copies.
  if (evalWrapper != nullptr) *evalWrapper = node->evalWrapper;
  if (x != nullptr) *x = node->x;
  if (y != nullptr) *y = node->y;
  if (c != nullptr) *c = node->c;
  if (g != nullptr) *g = node->g;
  if (jac != nullptr) *jac = node->jac;
  if (hess != nullptr) *hess = node->hess;
  if (hessVec != nullptr) *hessVec = node->hessVec;
  if (appClbkX != nullptr) *appClbkX = node->appClbkX;
  if (appClbkY != nullptr) *appClbkY = node->appClbkY;
  return node->uc;
}

// Accepts a null node, which NODEgetUC does not.
UM_context* NODEgetUConly(const MinlpNodeType* node) { return node != nullptr ? node->uc : nullptr; }
EvalWrapperType* NODEgetEvalWrapper(const MinlpNodeType* node) { return node->evalWrapper; }

void NODEinitForWarmStart(UM_context* uc, EvalWrapperType* evalWrapper, double* x, double* y, double* c, double* g,
                          double* jac, double* hess, double* hessVec, double* appClbkX, double* appClbkY,
                          MinlpNodeType* node) {
  // Stores the pointers without copying what they point to and without freeing earlier ones, so a
  // previous sub-solver must already have been released or handed on.
  node->uc = uc;
  node->evalWrapper = evalWrapper;
  node->x = x;
  node->y = y;
  node->c = c;
  node->g = g;
  node->jac = jac;
  node->hess = hess;
  node->hessVec = hessVec;
  node->appClbkX = appClbkX;
  node->appClbkY = appClbkY;
  // The flag does not survive freeAsUnused, although the pointers do. NODEallocateForUse therefore
  // has to come before this call, not after it.
  node->warmStarted = 1;
}

void NODEsetWarmStarted(MinlpNodeType* node, int value) { node->warmStarted = value; }

// --- bounds along the path ---------------------------------------------------

double getVarLoBndHere(const MinlpNodeType* node, int j) {
  // Without a decision type the node says nothing, even if it holds fixings or extra bounds; they
  // begin to count once a type is set.
  if (node->nBranchDecType == NODE_DEC_NONE) return -DBL_MAX;
  // The tightest of three sources wins: the branch itself, the fixings and the extra bounds. A
  // branch at x >= 2 with an extra lower bound of 3 gives 3.
  double b = node->nBranchDecType == NODE_DEC_ONE_VAR && node->branchVar == j ? node->branchLoBnd : -DBL_MAX;
  for (int k = 0; k < node->numFixedVars; ++k)
    if (node->fixedVarIndex[k] == j) b = std::max(b, node->fixedVarValue[k]);
  for (int k = 0; k < node->numVarBnds; ++k)
    if (node->varBndIndex[k] == j && node->varBndKind[k] == NODE_BOUND_LOWER) b = std::max(b, node->varBndValue[k]);
  return b;
}

// Mirrors the lower bound, taking the smallest value. A fixing enters both functions, which is
// what makes the two bounds meet for a fixed variable.
double getVarUpBndHere(const MinlpNodeType* node, int j) {
  if (node->nBranchDecType == NODE_DEC_NONE) return DBL_MAX;
  double b = node->nBranchDecType == NODE_DEC_ONE_VAR && node->branchVar == j ? node->branchUpBnd : DBL_MAX;
  for (int k = 0; k < node->numFixedVars; ++k)
    if (node->fixedVarIndex[k] == j) b = std::min(b, node->fixedVarValue[k]);
  for (int k = 0; k < node->numVarBnds; ++k)
    if (node->varBndIndex[k] == j && node->varBndKind[k] == NODE_BOUND_UPPER) b = std::min(b, node->varBndValue[k]);
  return b;
}

// Starts from the bound in lo and tightens it with each decision up to the root. With lo = 0, a
// parent at x >= 1 and this node at x >= 3 the result is 3. Nothing is cached, so the cost grows
// with the depth of the node.
double NODEgetVarLoBnd(const MinlpNodeType* node, const double* lo, int j) {
  double b = lo[j];
  for (const MinlpNodeType* p = node; p != nullptr; p = p->parent)
    if (p->nBranchDecType != NODE_DEC_NONE && mentionsVar(p, j)) b = std::max(b, getVarLoBndHere(p, j));
  return b;
}

// The same walk as for the lower bound, keeping the smallest value found.
double NODEgetVarUpBnd(const MinlpNodeType* node, const double* up, int j) {
  double b = up[j];
  for (const MinlpNodeType* p = node; p != nullptr; p = p->parent)
    if (p->nBranchDecType != NODE_DEC_NONE && mentionsVar(p, j)) b = std::min(b, getVarUpBndHere(p, j));
  return b;
}

// Both bounds must meet within one node. If x >= 2 comes from one node and x <= 2 from another,
// the answer is 0 even though the path leaves a single value. Bounds given in the model itself are
// not considered either.
int NODEisVarFullyBranched(const MinlpNodeType* node, int j) {
  for (const MinlpNodeType* p = node; p != nullptr; p = p->parent)
    if (p->nBranchDecType != NODE_DEC_NONE && mentionsVar(p, j) && getVarLoBndHere(p, j) == getVarUpBndHere(p, j))
      return 1;
  return 0;
}

// Adds a bound beside the branching decision. Several entries for one variable are allowed, since
// the readers take the tightest. They are ignored while the node has no decision type, which
// NODEsetBranchDecSB can supply.
void NODEaddVarBound(MinlpNodeType* node, UM_context* ctx, int j, int kind, double value) {
  // One capacity covers the three parallel arrays, so they have to grow together.
  if (node->numVarBnds == node->capVarBnds) {
    node->capVarBnds += 8;
    const uint64_t cap = static_cast<uint64_t>(node->capVarBnds);
    ulm_malloc_int(ctx, &node->varBndIndex, cap);
    ulm_malloc_int(ctx, &node->varBndKind, cap);
    ulm_malloc_double(ctx, &node->varBndValue, cap);
  }
  node->varBndIndex[node->numVarBnds] = j;
  node->varBndKind[node->numVarBnds] = kind;
  node->varBndValue[node->numVarBnds] = value;
  ++node->numVarBnds;
}

// --- branching decisions -----------------------------------------------------

void NODEsetBranchDec1V(MinlpNodeType* node, UM_context* ctx, int j, int dir, const double* lo, const double* up,
                        double newLo, double newUp, const MinlpGubType* gub) {
  // Must be set before the implications are worked out: NODEisVarFullyBranched ignores a node
  // without a type and would miss both j and the fixings being added.
  node->nBranchDecType = NODE_DEC_ONE_VAR;
  node->branchVar = j;
  node->branchDir = dir;
  node->branchLoBnd = newLo;
  node->branchUpBnd = newUp;
  // Implications need a GUB table and a real fixing, meaning equal new bounds; a branch such as x
  // <= 3 stops here.
  if (ctx->mip_implications == opt::mip_implications::No || newLo != newUp || gub == nullptr) return;
  // Only fixings at exactly one or zero say something about the rest of a GUB. One sends the other
  // members to zero, while zero helps only if a single candidate remains.
  if (newLo == 1.0)
    impliedByOne(node, ctx, j, lo, gub);
  else if (newLo == 0.0)
    impliedByZero(node, ctx, j, lo, up, gub);
}

// This getter and the three after it give a neutral answer, -1 or an infinite bound, when the node
// does not branch on one variable.
int NODEgetBranchDec1V(const MinlpNodeType* node) {
  return node->nBranchDecType == NODE_DEC_ONE_VAR ? node->branchVar : -1;
}
int NODEgetBranchDir1V(const MinlpNodeType* node) {
  return node->nBranchDecType == NODE_DEC_ONE_VAR ? node->branchDir : -1;
}
double NODEgetBranchLoBnd1V(const MinlpNodeType* node) {
  return node->nBranchDecType == NODE_DEC_ONE_VAR ? node->branchLoBnd : -DBL_MAX;
}
double NODEgetBranchUpBnd1V(const MinlpNodeType* node) {
  return node->nBranchDecType == NODE_DEC_ONE_VAR ? node->branchUpBnd : DBL_MAX;
}

// Splits a GUB into members that sum to zero and members that sum to one. Both lists are copied,
// so the caller may reuse its arrays.
void NODEsetBranchDecGub(MinlpNodeType* node, UM_context* ctx, int g, int conIndex, int numZero, const int* zeroVars,
                         int numOne, const int* oneVars) {
  node->nBranchDecType = NODE_DEC_GUB;
  node->gubIndex = g;
  node->gubConIndex = conIndex;
  // An earlier decision on this node may have left lists behind; they are released before the new
  // counts are stored.
  ulm_free_int(&node->gubZeroVars);
  ulm_free_int(&node->gubOneVars);
  // A negative count is stored as zero, so no array is allocated and the loops over the list do
  // nothing.
  node->numGubZeroVars = std::max(0, numZero);
  node->numGubOneVars = std::max(0, numOne);
  if (node->numGubZeroVars > 0) {
    ulm_malloc_int(ctx, &node->gubZeroVars, static_cast<uint64_t>(numZero));
    std::memcpy(node->gubZeroVars, zeroVars, static_cast<size_t>(numZero) * sizeof(int32_t));
  }
  if (node->numGubOneVars > 0) {
    ulm_malloc_int(ctx, &node->gubOneVars, static_cast<uint64_t>(numOne));
    std::memcpy(node->gubOneVars, oneVars, static_cast<size_t>(numOne) * sizeof(int32_t));
  }
}

// Tells which side of a split of GUB g holds j: 0 for the zero set, 1 for the one set, -1 for
// neither. The nearest decision wins, so if a parent put j among the ones and this node then
// splits them with j among the zeros, the answer is 0. A decision on g that does not list j is
// passed over and the walk goes on.
int NODEgetVarsGubSetMembership(const MinlpNodeType* node, int g, int j) {
  for (const MinlpNodeType* p = node; p != nullptr; p = p->parent) {
    if (p->nBranchDecType != NODE_DEC_GUB || p->gubIndex != g) continue;
    for (int k = 0; k < p->numGubZeroVars; ++k)
      if (p->gubZeroVars[k] == j) return 0;
    for (int k = 0; k < p->numGubOneVars; ++k)
      if (p->gubOneVars[k] == j) return 1;
  }
  return -1;
}

void NODEsetBranchDecSB(MinlpNodeType* node) {
  // Marks the node only if it has no decision yet, so a real one is not overwritten. The mark
  // makes extra bounds on the node count in the bound functions.
  if (node->nBranchDecType == NODE_DEC_NONE) node->nBranchDecType = NODE_DEC_STRONG_BRANCH;
}

// --- relaxation results and bounds -----------------------------------------

void NODEsetRelaxationSol(const double* sol, MinlpNodeType* node, double obj) {
  // The node's evaluation wrapper and sub-solver must be set. The statuses are read from the
  // sub-solver, so call this while it still holds the solve that sol came from.
  const EvalWrapperType* ew = node->evalWrapper;
  UM_context* uc = node->uc;
  node->relaxObj = obj;
  node->haveRelaxSol = 1;
  node->relaxSolN = ew->appN;
  node->relaxSolM = ew->appM;
  const int n = node->relaxSolN, m = node->relaxSolM;
  // The three arrays are allocated at the first store and reused by later ones, until freeAsUnused
  // releases them.
  if (node->relaxSol == nullptr) ulm_malloc_double(uc, &node->relaxSol, static_cast<uint64_t>(n));
  if (node->relaxVarStatus == nullptr) ulm_malloc_int(uc, &node->relaxVarStatus, static_cast<uint64_t>(n));
  if (node->relaxConStatus == nullptr) ulm_malloc_int(uc, &node->relaxConStatus, static_cast<uint64_t>(m));
  if (n > 0) std::memcpy(node->relaxSol, sol, static_cast<size_t>(n) * sizeof(double));
  for (int j = 0; j < n; ++j) node->relaxVarStatus[j] = ULM_getVarStatus(uc, j);
  for (int i = 0; i < m; ++i) node->relaxConStatus[i] = ULM_getConStatus(uc, i);
}

// Returns 0 and leaves dest alone when nothing is stored; otherwise dest needs room for relaxSolN
// values.
int NODEgetRelaxationSol(const MinlpNodeType* node, double* dest) {
  if (node->haveRelaxSol == 0 || node->relaxSol == nullptr) return 0;
  if (node->relaxSolN > 0) std::memcpy(dest, node->relaxSol, static_cast<size_t>(node->relaxSolN) * sizeof(double));
  return 1;
}

double NODEgetRelaxationObj(const MinlpNodeType* node) { return node->relaxObj; }
// Gives the node's work array x, not the stored copy that NODEgetRelaxationSol reads, so its
// contents can change with the next solve.
double* NODEgetRelaxationSolution(const MinlpNodeType* node) { return node->x; }

// A node without a bound of its own reports the weakest one of its goal, not its parent's.
double NODEgetRelaxationBound(const MinlpNodeType* node) {
  return node->haveRelaxBound != 0 ? node->relaxBound : weakestBound(node->objGoal);
}

// Stores the value even if it is weaker than the old one; the test for an improvement is made in
// NODEpropagateBoundUpTheTree.
void NODEsetRelaxationBound(MinlpNodeType* node, double bound) {
  node->relaxBound = bound;
  node->haveRelaxBound = 1;
}

// Gives a subtree without solutions a bound no point can reach: DBL_MAX when minimising, which
// then drops out of the minimum over its siblings.
void NODEsetRelaxationBoundImpossible(MinlpNodeType* node) {
  node->relaxBound = node->objGoal == 1 ? -DBL_MAX : DBL_MAX;
  node->haveRelaxBound = 1;
}

// A third child (the dive's three-way split) counts like the other two, so
// that a parent's bound cannot rise while it is open; a slot that never held
// a child does not count.
int NODEpropagateBoundUpTheTree(MinlpType*, MinlpNodeType* node) {
  // Climbs from the parent, so the node's own bound has to be set first. A node already finished
  // by NODEsetTreeStatus has lost its parent link, and the loop then does nothing.
  for (MinlpNodeType* p = node->parent; p != nullptr; p = p->parent) {
    if (p->objGoal != 0 && p->objGoal != 1) return 0;
    const bool minimise = p->objGoal == 0;
    const double b = NODEgetRelaxationBound(p);
    const double b1 = childSlotBound(p, 0, p->child1), b2 = childSlotBound(p, 1, p->child2);
    // A parent is only as good as its weakest child. Minimising with children at 3 and 5 and a
    // parent at 2, the parent rises to 3.
    double e = minimise ? std::min(b1, b2) : std::max(b1, b2);
    if (p->child3 != nullptr || p->childStatus[2] != 0) {
      const double b3 = childSlotBound(p, 2, p->child3);
      e = minimise ? std::min(e, b3) : std::max(e, b3);
    }
    // Stops unless the parent's bound strictly improves: if it stays the same, no ancestor can
    // change through it. Written as a negation, the test also stops on a NaN.
    if (minimise ? !(e > b) : !(e < b)) return 0;
    // If all children of the root turn out impossible, the root keeps its last bound instead of
    // taking an infinite one.
    if (p->parent == nullptr && e == (minimise ? DBL_MAX : -DBL_MAX)) return 0;
    NODEsetRelaxationBound(p, e);
  }
  // Reaching this point means that each ancestor was updated; 0 means that the climb stopped on
  // the way.
  return 1;
}

// Remembers a copy of the point, so that NODEisResolvingSameHQG can tell whether a later one has
// the same integer part.
void NODEsetIsResolvingHQG(const double* point, UM_context* ctx, MinlpNodeType* node) {
  if (node->hqgResolvePoint == nullptr) ulm_malloc_double(ctx, &node->hqgResolvePoint, static_cast<uint64_t>(ctx->n));
  if (ctx->n > 0) std::memcpy(node->hqgResolvePoint, point, static_cast<size_t>(ctx->n) * sizeof(double));
  node->isResolvingHQG = 1;
}

void NODEsetHQGRelaxationCuts(MinlpNodeType* node, int value) { node->hqgRelaxationCuts = value; }
int NODEgetHQGRelaxationCuts(const MinlpNodeType* node) { return node->hqgRelaxationCuts; }

int NODEisResolvingSameHQG(const double* point, const UM_context* ctx, const MinlpNodeType* node) {
  // The comparison is exact and covers integer variables only. Points that differ just in
  // continuous variables count as the same, while 1.0 and 1.0000001 on an integer variable do not.
  if (node->isResolvingHQG == 0 || node->hqgResolvePoint == nullptr) return 0;
  for (int j = 0; j < ctx->n; ++j)
    if ((ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2) && node->hqgResolvePoint[j] != point[j]) return 0;
  return 1;
}

// --- debug output -------------------------------------------------------------

void NODEdump(FILE* f, const MinlpNodeType* node, const char* title) {
  // Does nothing without a node or a file, so it can be called whether or not a debug log is open.
  if (node == nullptr || f == nullptr) return;
  std::fprintf(f, "--- BEGIN DUMP of MINLP node -------------------------\n");
  if (title != nullptr && title[0] != '\0') std::fprintf(f, "%s\n", title);
  std::fprintf(f, "  Node address = %p.\n", static_cast<const void*>(node));
  std::fprintf(f, "  Node is unused = %d.\n", node->isUnused);
  if (node->parent != nullptr)
    std::fprintf(f, "  Parent node address = %p.\n", static_cast<const void*>(node->parent));
  else
    std::fprintf(f, "  Parent node is NULL (must be root node).\n");
  const MinlpNodeType* children[3] = {node->child1, node->child2, node->child3};
  for (int k = 0; k < 3; ++k) {
    if (children[k] != nullptr) {
      std::fprintf(f, "    Child %d address = %p.\n", k + 1, static_cast<const void*>(children[k]));
      continue;
    }
    std::fprintf(f, "    Child %d is NULL, status = ", k + 1);
    // A slot status of 0 means that no finished child was recorded there, which is not the same as
    // a node still in progress, so it gets its own words.
    const char* w = node->childStatus[k] == 0 ? "NONE (not defined yet)" : statusWord(node->childStatus[k]);
    if (w != nullptr)
      std::fprintf(f, " %s\n", w);
    else
      std::fprintf(f, " *** unknown value %d\n", node->childStatus[k]);
  }
  const char* w = statusWord(node->treeStatus);
  if (w != nullptr)
    std::fprintf(f, "  Node status = %s\n", w);
  else
    std::fprintf(f, "  *** Node status = unknown value %d\n", node->treeStatus);
  std::fprintf(f, "  Node level = %d\n", node->treeLevel);
  if (node->objGoal == 0)
    std::fprintf(f, "  Objective: MINIMIZE.\n");
  else if (node->objGoal == 1)
    std::fprintf(f, "  Objective: MAXIMIZE.\n");
  else
    std::fprintf(f, "  Objective: UNKNOWN! (%d)\n", node->objGoal);
  std::fprintf(f, "  Is current subproblem NLP (vs HQG LP) = %d.", node->isAppProblem);
  if (node->isAppProblem == 1) std::fprintf(f, "  NLP-F = %d.", node->isFeasProblem);
  std::fprintf(f, "\n");
  if (node->haveRelaxSol != 0)
    std::fprintf(f, "  Relaxed subproblem solution is stored, obj = %24.16e.\n", node->relaxObj);
  else
    std::fprintf(f, "  Relaxed subproblem solution not found yet.\n");
  if (node->haveRelaxBound != 0) {
    std::fprintf(f, "  Relaxation bound = %24.16e.\n", node->relaxBound);
  } else {
    std::fprintf(f, "  No relaxation bound yet");
    if (node->parent != nullptr)
      std::fprintf(f, ", parent bound = %24.16e\n", NODEgetRelaxationBound(node->parent));
    else
      std::fprintf(f, ".\n");
  }
  switch (node->nBranchDecType) {
    case NODE_DEC_ONE_VAR:
      std::fprintf(f, "  Branching on var %6.1f <= x[%d] <= %6.1f\n", node->branchLoBnd, node->branchVar,
                   node->branchUpBnd);
      break;
    case NODE_DEC_GUB:
      std::fprintf(f, "  Branching on GUB %d (constraint %d)\n", node->gubIndex, node->gubConIndex);
      std::fprintf(f, "    Vars that sum to zero: ");
      for (int k = 0; k < node->numGubZeroVars; ++k) std::fprintf(f, " %2d", node->gubZeroVars[k]);
      std::fprintf(f, "\n    Vars that sum to one:  ");
      for (int k = 0; k < node->numGubOneVars; ++k) std::fprintf(f, " %2d", node->gubOneVars[k]);
      std::fprintf(f, "\n");
      break;
    case NODE_DEC_NONE:
      std::fprintf(f, "  No branching decision defined.\n");
      break;
    default:
      std::fprintf(f, "  *** Unknown value nBranchDecType = %d\n", node->nBranchDecType);
      break;
  }
  // Fixings and extra bounds are listed only with a decision type set, which matches when the
  // bound functions take them into account.
  if (node->nBranchDecType != NODE_DEC_NONE) {
    if (node->numFixedVars > 0) {
      std::fprintf(f, "  Additional fixed variables: (allocated space for %d)\n", node->capFixedVars);
      for (int k = 0; k < node->numFixedVars; ++k)
        std::fprintf(f, "    %8lld.  x[%d] = %6.1f\n", static_cast<long long>(k), node->fixedVarIndex[k],
                     node->fixedVarValue[k]);
    }
    if (node->numVarBnds > 0) {
      std::fprintf(f, "  Additional variable bounds: (allocated space for %d)\n", node->capVarBnds);
      for (int k = 0; k < node->numVarBnds; ++k)
        std::fprintf(f, node->varBndKind[k] == NODE_BOUND_LOWER ? "    %8lld.  xLoBnd[%d] = %6.1f\n"
                                                                : "    %8lld.  xUpBnd[%d] = %6.1f\n",
                     static_cast<long long>(k), node->varBndIndex[k], node->varBndValue[k]);
    }
  }
  std::fprintf(f, "---   END DUMP of MINLP node -------------------------\n");
  std::fflush(f);
}

// Written to standard output on purpose: a developer's view of the sizes.
void NODEprintSubProblemInfo(const MinlpNodeType* node) {
  const UM_context* uc = node->uc;
  if (uc == nullptr) return;
  // The number printed is the tree level, so nodes on the same level show the same one.
  std::printf(">>>>> Subproblem dimensions at node %d <<<<<\n", node->treeLevel);
  std::printf("        app_m = %d\n", uc->m);
  std::printf("        app_n = %d\n", uc->n);
  std::printf("        app_nnzJ = %lld\n", static_cast<long long>(uc->app_nnzJ));
  std::printf("        pre_nnzJ = %lld\n", static_cast<long long>(uc->pre_nnzJ));
}
