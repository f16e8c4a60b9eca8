#include "minlp/minlp_bb.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "core/timers.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "minlp/minlp_branch.h"
#include "minlp/minlp_dive.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_loop.h"
#include "minlp/minlp_node_pools.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_pseudocosts.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_round.h"
#include "minlp/minlp_strong_branch.h"
#include "minlp/minlp_tree.h"

namespace {

// mip_terminate's third value: stop at twice the node count of the first
// infeasible or integral relaxation.
constexpr int32_t kTerminateAfterFirstEvent = 2;
// The end of a search that proved nothing (the tree search's code for it).
constexpr int kUnresolvedEnd = -1;
// Node relaxations in a row along a path that may end in an evaluation
// error: such a node is split in case its children avoid the bad region,
// but the search never enumerates a lattice of failures.
constexpr int32_t kRepeatedEvaluationFailures = 3;

bool isIntegerVar(const UM_context* ctx, int j) { return ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2; }

bool debugLog(const MinlpBBType* bb) { return bb->mipDebug == 1 && bb->debugFile != nullptr; }

void debugTimers(const MinlpBBType* bb, int second, bool start) { BBdebugTimers(bb->ctx, bb->mipDebug, second, start); }

void releaseUnlessWarm(MinlpBBType* bb) {
  if (bb->node != nullptr && !MINLPuseWarmStarts(bb->minlp)) NODEfreeUC(bb->node);
}

void noteFirstEvent(MinlpBBType* bb) {
  if (bb->ctx->mip_terminate == kTerminateAfterFirstEvent && bb->firstEventNodes < 0)
    bb->firstEventNodes = MINLPgetNumberNodesProcessed(bb->minlp);
}

void propagate(MinlpBBType* bb, bool jsonRecord) { BBpropagate(bb->minlp, bb->node, jsonRecord); }

// The node is infeasible: its bound becomes impossible and it is fathomed.
void fathomInfeasible(MinlpBBType* bb, int rc, double obj, bool jsonRecord) {
  BBcloseInfeasible(bb->minlp, bb->node, bb->usePools, jsonRecord);
  printNodeIter(bb, -1, rc, BB_LINE_PRUNED, obj);
}

// A failed or distrusted solve: branch at the midpoints of the integer
// variables' node bounds.
void branchAtMidpoints(MinlpBBType* bb, double* x) {
  const UM_context* ctx = bb->ctx;
  for (int j = 0; j < ctx->n; ++j) {
    if (!isIntegerVar(ctx, j)) continue;
    const double lo = NODEgetVarLoBnd(bb->node, bb->varLoBnds, j);
    const double up = NODEgetVarUpBnd(bb->node, bb->varUpBnds, j);
    const bool loFinite = lo > -ctx->bndrange, upFinite = up < ctx->bndrange;
    if (loFinite && upFinite) {
      x[j] = lo + (up - lo) * 0.5;
      continue;
    }
    // A range open on one side has no midpoint: lo + (up - lo) / 2 would be
    // near -DBL_MAX / 2, where the children start and no function can be
    // evaluated. The node's own value stays (kept inside the range), or a
    // finite bound stands in.
    if (std::isfinite(x[j]))
      x[j] = std::fmin(up, std::fmax(lo, x[j]));
    else
      x[j] = loFinite ? lo : (upFinite ? up : 0.0);
  }
}

// Whether an integer variable the node leaves open has a range open on one side.
bool openIntegerWithoutMidpoint(const MinlpBBType* bb) {
  const UM_context* ctx = bb->ctx;
  for (int j = 0; j < ctx->n; ++j) {
    if (!isIntegerVar(ctx, j)) continue;
    const double lo = NODEgetVarLoBnd(bb->node, bb->varLoBnds, j);
    const double up = NODEgetVarUpBnd(bb->node, bb->varUpBnds, j);
    if (lo < up && (lo <= -ctx->bndrange || up >= ctx->bndrange)) return true;
  }
  return false;
}

// Whether an integer variable is far out at x: its range is then too wide
// for splits to narrow it down.
bool integerFarOut(const UM_context* ctx, const double* x) {
  for (int j = 0; j < ctx->n; ++j)
    if (isIntegerVar(ctx, j) && !(std::fabs(x[j]) < kFarOutEntry)) return true;
  return false;
}

// A node with no bound of its own is split at its midpoints. With a range open
// on one side the split hands that side to a child that can run as far out
// again, and an integer far out has a range too wide to split down: on a model
// unbounded along it either goes on without end, so after a few such nodes in
// a row the chain stops, and its last node stays unresolved.
void splitAtMidpoints(MinlpBBType* bb, double* x) {
  MinlpNodeType* node = bb->node;
  node->outwardSplits = 0;
  if (integerFarOut(bb->ctx, x) || openIntegerWithoutMidpoint(bb))
    node->outwardSplits = (node->parent != nullptr ? node->parent->outwardSplits : 0) + 1;
  if (node->outwardSplits >= kBBrepeatedOutwardSplits) {
    BBnoteUnresolved(bb->minlp);
    NODEsetTreeStatus(NODE_STATUS_SUBPROBLEM_ERROR, bb->node, bb->usePools);
    bb->state = BB_SELECT;
    return;
  }
  branchAtMidpoints(bb, x);
  bb->state = BB_BRANCH;
}

int finish(MinlpBBType* bb, int rc) {
  bb->state = BB_FINISHED;
  return rc;
}

// An unbounded relaxation of a node is unbounded at the root too: the
// search cannot go on from it.
bool unbounded(int rc) { return rc == UM_RC_UNBOUNDED || rc == UM_RC_UNBOUNDED_OR_INFEAS; }

bool strongBranchingUsed(const MinlpBBType* bb) {
  const UM_context* ctx = bb->ctx;
  const bool rule = ctx->mip_branchrule == opt::mip_branchrule::Strong ||
                    (ctx->mip_branchrule == opt::mip_branchrule::Pseudocost &&
                     ctx->mip_pseudoinit == opt::mip_pseudoinit::Strong);
  return rule && NODEgetTreeLevel(bb->node) <= ctx->mip_strong_level;
}

bool isFinished(const MinlpNodeType* node) {
  const int s = NODEgetTreeStatus(node);
  return NODEisUnused(node) == 1 || (s >= NODE_STATUS_INTEGER_FEASIBLE && s <= NODE_STATUS_SUBPROBLEM_ERROR);
}

}  // namespace

void BBtimer(const UM_context* ctx, int i, bool start) {
  if (ctx->timers == nullptr) return;
  if (start)
    startTimer(ctx->timers, i);
  else
    stopTimer(ctx->timers, i);
}

void BBdebugTimers(const UM_context* ctx, int mipDebug, int second, bool start) {
  if (mipDebug != 1) return;
  BBtimer(ctx, ULM_WT_MIP_NODES, start);
  BBtimer(ctx, second, start);
}

bool BBtimeLimitReached(const UM_context* ctx) {
  if (ctx->timers == nullptr) return false;
  return cpuTimeReached(ctx->timers, ULM_CT_MIP, ctx->mip_maxtimecpu) ||
         getElapsedTime(ctx->timers, ULM_WT_MIP) >= ctx->mip_maxtimereal;
}

bool BBgapClosed(const UM_context* ctx, MinlpType* rec) {
  if (!MINLPBhaveIncumbent(rec)) return false;
  const double gap = MINLPgetOptimalityGap(rec);
  const double inc = MINLPBgetIncumbentObj(rec);
  return gap <= ctx->mip_opt_gap_abs || gap / std::fmax(1.0, std::fabs(inc)) <= ctx->mip_opt_gap_rel;
}

bool BBfinalLineDue(const UM_context* ctx, MinlpType* rec) {
  const int interval = ctx->mip_outinterval > 0 ? ctx->mip_outinterval : 1;
  return ctx->mip_outlevel != opt::mip_outlevel::None && MINLPgetNumberNodesProcessed(rec) % interval != 0;
}

MinlpNodeType* BBselectNextNode(MinlpType* rec, MinlpTreeType* tree, MinlpNodeType* prev, FILE* log,
                                const char* search) {
  MinlpNodeType* node = TREEselectNode(prev, tree, MINLPBgetIncumbentObj(rec));
  if (log != nullptr) {
    std::fprintf(log, "Selected the next node for MINLP %s to be (%p).\n", search, static_cast<void*>(node));
    if (node != nullptr) NODEdump(log, node, "Next selected node");
  }
  return node;
}

int BBtreeExhausted(MinlpType* rec, FILE* log, double* obj, double* x, double* lambda, double* c) {
  if (log != nullptr) std::fprintf(log, "No more nodes in the tree, all done.\n");
  const bool have = MINLPBhaveIncumbent(rec) != 0;
  if (have) MINLPBgetIncumbent(rec, obj, x, lambda, c);
  // An empty tree proves the incumbent optimal, or the model infeasible,
  // only when every node was closed by a proof.
  if (rec->numUnresolvedNodes > 0) return rec->evalFailed != 0 ? UM_RC_EVAL_ERR : kUnresolvedEnd;
  return have ? UM_RC_MIP_EXH_FEAS : UM_RC_MIP_EXH_INFEAS;
}

void BBnoteUnresolved(MinlpType* rec) { ++rec->numUnresolvedNodes; }

bool BBfarOut(const UM_context* ctx, const double* x) { return NODEpointFarOut(ctx->n, x); }

bool BBprovesBound(const UM_context* ctx, const MinlpNodeType* node, int rc, const double* x) {
  return NODEsolveProvesBound(NODEgetUConly(node), rc, ctx->n, x);
}

bool BBhasOpenInteger(const UM_context* ctx, const MinlpNodeType* node, const double* lo, const double* up) {
  for (int j = 0; j < ctx->n; ++j) {
    if (!isIntegerVar(ctx, j)) continue;
    if (NODEgetVarLoBnd(node, lo, j) < NODEgetVarUpBnd(node, up, j)) return true;
  }
  return false;
}

void BBpropagate(MinlpType* rec, MinlpNodeType* node, bool jsonRecord) {
  if (NODEpropagateBoundUpTheTree(rec, node) == 1 && jsonRecord) MINLPBupdateBoundJSON(rec);
}

void BBmarkInfeasible(MinlpType* rec, MinlpNodeType* node, int32_t usePools, bool jsonRecord) {
  NODEsetRelaxationBoundImpossible(node);
  BBpropagate(rec, node, jsonRecord);
  NODEsetTreeStatus(NODE_STATUS_INFEASIBLE, node, usePools);
}

bool BBholdsIncumbent(const MinlpType* rec, const MinlpNodeType* node) {
  const UM_context* ctx = rec->context;
  bool holdsIncumbent = rec->haveIncumbent != 0;
  for (int j = 0; j < ctx->n && holdsIncumbent; ++j) {
    // An integer variable of the incumbent is integral only within the
    // integer tolerance: its value in the node's box is the rounded one.
    const double v = isIntegerVar(ctx, j) ? std::round(rec->incumbentX[j]) : rec->incumbentX[j];
    const double lo = NODEgetVarLoBnd(node, rec->varLoBnds, j), up = NODEgetVarUpBnd(node, rec->varUpBnds, j);
    const double tol = 1e-9 * std::fmax(1.0, std::fabs(v));
    holdsIncumbent = v >= lo - tol && v <= up + tol;
  }
  return holdsIncumbent;
}

bool BBboundRefuted(const MinlpType* rec, const MinlpNodeType* node, double bound) {
  if (rec->haveIncumbent == 0 || !BBholdsIncumbent(rec, node)) return false;
  // The incumbent is a point of the node: its relaxation's optimum can be
  // no worse than the incumbent's value, beyond the gap the search closes.
  const UM_context* ctx = rec->context;
  const double inc = rec->incumbentObj;
  const double gap = std::fmax(ctx->mip_opt_gap_abs, ctx->mip_opt_gap_rel * std::fmax(1.0, std::fabs(inc)));
  return ctx->modelHdr.objGoal == 1 ? bound < inc - gap : bound > inc + gap;
}

void BBcloseInfeasible(MinlpType* rec, MinlpNodeType* node, int32_t usePools, bool jsonRecord) {
  if (BBholdsIncumbent(rec, node)) {
    BBnoteUnresolved(rec);
    NODEsetTreeStatus(NODE_STATUS_SUBPROBLEM_ERROR, node, usePools);
    return;
  }
  BBmarkInfeasible(rec, node, usePools, jsonRecord);
}

void BBbranchNode(MinlpType* rec, const double* x, MinlpNodeType* node, int32_t usePools) {
  NODEsetTreeStatus(NODE_STATUS_BRANCHED, node, usePools);
  MINLPBmakeNewBranch(rec, x, node);
  if (NODEgetChild1(node) == nullptr && NODEgetChild2(node) == nullptr && NODEgetChild3(node) == nullptr)
    BBnoteUnresolved(rec);
}

std::vector<int32_t> BBintegerValues(const UM_context* ctx, const double* x) {
  std::vector<int32_t> values(static_cast<size_t>(ctx->n));
  MINLPBgetIntegerValues(ctx, x, values.data());
  return values;
}

bool BBroundNode(const UM_context* ctx, MinlpType* rec, MinlpRoundType* round, int32_t* started,
                 const MinlpTreeType* tree, MinlpNodeType* node, MinlpLinConsType* rootList, const UmEvalBundle& a) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  double* const c = a.c;
  if (*started == 0) {
    BBtimer(ctx, ULM_WT_MIP_ROUNDING, true);
    ROUNDstart(x, round);
    *started = 1;
  }
  double e[4] = {0.0, 0.0, 0.0, 0.0};
  const int rc = ROUNDnext(round, rec, node, rootList, a, &e[0], &e[1], &e[2], &e[3]);
  *started = 0;
  if (rc == 0 && MINLPBacceptCandidate(rec, x, lambda) == 1) {
    if (MINLPBisBetterThanIncumbent(rec, *obj)) BBprintRoundingLine(rec, tree, *obj);
    MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, e[0], e[1], e[2], e[3]);
    if (ctx->mip_terminate == opt::mip_terminate::Feasible) {
      BBtimer(ctx, ULM_WT_MIP_ROUNDING, false);
      return true;
    }
  }
  ROUNDrestorePoint(round, x);
  BBtimer(ctx, ULM_WT_MIP_ROUNDING, false);
  return false;
}

bool BBroundNode(const UM_context* ctx, MinlpType* rec, MinlpRoundType* round, int32_t* started,
                 const MinlpTreeType* tree, MinlpNodeType* node, MinlpLinConsType* rootList, double* x, double* lambda,
                 int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector,
                 void* userParams) {
  return BBroundNode(ctx, rec, round, started, tree, node, rootList,
                     UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});
}

int32_t BBtruncateToInt32(double v) {
  // 2^31 and beyond (and NaN) do not fit a 32-bit integer.
  if (!(std::fabs(v) < 2147483648.0)) return 0;
  return static_cast<int32_t>(v);
}

MinlpBBType* BBconstruct(UM_context* ctx, int mipDebug, FILE* debugFile, MinlpType* rec, MinlpTreeType* tree,
                         MinlpPseudoCostsType* pc, MinlpLinConsType* rootCuts, double* varLoBnds, double* varUpBnds) {
  void* v = nullptr;
  ulm_malloc(ctx, &v, sizeof(MinlpBBType));
  auto* bb = static_cast<MinlpBBType*>(v);
  bb->ctx = ctx;
  bb->minlp = rec;
  bb->state = BB_NEW;
  bb->mipDebug = mipDebug;
  bb->debugFile = debugFile;
  bb->tree = tree;
  bb->rootList = rootCuts;
  bb->pseudoCosts = pc;
  bb->varLoBnds = varLoBnds;
  bb->varUpBnds = varUpBnds;
  bb->numIntInfeas = -1;
  bb->usePools = MIPSOLgetCuts(rec);
  bb->firstEventNodes = -1;
  // The record is the driver's before the rounding record exists, so a
  // failure below still releases it with the MINLP record.
  rec->bbSolver = bb;
  bb->round = ROUNDconstruct(ctx, mipDebug, debugFile);
  if (ctx->mip_branchrule == opt::mip_branchrule::Pseudocost || ctx->mip_branchrule == opt::mip_branchrule::Strong)
    bb->strongBranch = SBconstruct(ctx, mipDebug, debugFile);
  return bb;
}

void BBdestruct(MinlpBBType* bb) {
  if (bb == nullptr) return;
  ROUNDdestruct(bb->round);
  SBdestruct(bb->strongBranch);
  ulm_free_any(&bb);
}

void printNodeIter(MinlpBBType* bb, int count, int rc, int kind, double obj) {
  UM_context* ctx = bb->ctx;
  const int level = ctx->mip_outlevel;
  if (level == opt::mip_outlevel::None) return;
  const int nodes = MINLPgetNumberNodesProcessed(bb->minlp);
  const int interval = ctx->mip_outinterval > 0 ? ctx->mip_outinterval : 1;
  if (nodes % interval != 0 && count != 0 && kind != BB_LINE_FINAL) return;
  const bool brief = level == opt::mip_outlevel::Iters;
  char n[64], t[32] = "", b[96], line[320];
  std::snprintf(n, sizeof n, "%6d  %6d", nodes, TREEgetNumberActiveNodes(bb->tree));
  const char* pad = brief ? "         " : "     ";
  if (!brief)
    std::snprintf(t, sizeof t, "%10.3f",
                  ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_MIP)) : 0.0);
  const char* marker = (kind == BB_LINE_PLAIN || kind == BB_LINE_FINAL) ? "  "
                       : kind == BB_LINE_PRUNED                         ? "pr"
                       : kind == BB_LINE_FIXED_INT                      ? " f"
                                                                        : "??";
  const double rootBound = NODEgetRelaxationBound(TREEgetRootNode(bb->tree));
  const bool haveInc = MINLPBhaveIncumbent(bb->minlp) != 0;
  const double inc = MINLPBgetIncumbentObj(bb->minlp);
  if (brief) {
    if (haveInc)
      std::snprintf(b, sizeof b, "%14.6e  %14.6e", rootBound, inc);
    else
      std::snprintf(b, sizeof b, "%14.6e                ", rootBound);
  } else if (haveInc) {
    std::snprintf(b, sizeof b, "%10.2e  %10.2e ", rootBound, inc);
  } else {
    std::snprintf(b, sizeof b, "%10.2e             ", rootBound);
  }
  const char first = count == 0 ? '*' : ' ';
  const bool solved = rc == 0 || (rc >= -199 && rc <= -100);
  if (solved && count >= 0) {
    if (brief)
      std::snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", first, n, count, obj, marker, b);
    else
      std::snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %s\n", first, n, count, obj, marker, b, t);
  } else if (solved) {
    if (brief)
      std::snprintf(line, sizeof line, "%c %s          %14.6e %s  %s\n", first, n, obj, marker, b);
    else
      std::snprintf(line, sizeof line, "%c %s          %10.2e %s  %s %s\n", first, n, obj, marker, b, t);
  } else if (rc >= -299 && rc <= -200) {
    std::snprintf(line, sizeof line, "  %s %s   INFEASIBLE  %s  %s %s\n", n, pad, marker, b, t);
  } else if (rc == -300) {
    std::snprintf(line, sizeof line, "  %s %s    UNBOUNDED  %s  %s %s\n", n, pad, marker, b, t);
  } else if (rc == -999) {
    std::snprintf(line, sizeof line, "  %s %s  NORELAX %3d %s  %s %s\n", n, pad, rc, marker, b, t);
  } else {
    std::snprintf(line, sizeof line, "  %s %s   FAILED %3d %s  %s %s\n", n, pad, rc, marker, b, t);
  }
  MINLPBprintfM(bb->minlp, line);
  if (MINLPBhaveIncumbent(bb->minlp) && inc - rootBound < -ctx->mip_opt_gap_abs && ctx->modelHdr.objGoal == 0)
    MINLPBprintfM(bb->minlp, "  WARNING -- optimality gap is negative\n");
  else if (MINLPBhaveIncumbent(bb->minlp) && rootBound - inc < -ctx->mip_opt_gap_abs && ctx->modelHdr.objGoal != 0)
    MINLPBprintfM(bb->minlp, "  WARNING -- optimality gap is negative\n");
}

void BBprintRoundingLine(MinlpType* rec, const MinlpTreeType* tree, double obj) {
  const UM_context* ctx = rec->context;
  if (ctx->mip_outlevel == opt::mip_outlevel::None) return;
  char line[200];
  const int nodes = MINLPgetNumberNodesProcessed(rec);
  const int active = TREEgetNumberActiveNodes(tree);
  if (ctx->mip_outlevel == opt::mip_outlevel::Iters) {
    std::snprintf(line, sizeof line, "* %6d  %6d  %6s  %14s  r  %14s  %14.6e\n", nodes, active, "", "", "", obj);
  } else {
    const double wall = ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_MIP)) : 0.0;
    std::snprintf(line, sizeof line, "* %6d  %6d  %6s  %10s  r  %10s  %10.2e  %10.3f\n", nodes, active, "", "", "",
                  obj, wall);
  }
  MINLPBprintfM(rec, line);
}

int NODEperformCuttingPlane2(MinlpBBType* bb, int rc, const UmEvalBundle& a, int32_t* iters, double* absFeas,
                             double* relFeas, double* absOpt, double* relOpt, float* evalTime) {
  double* const x = a.x;
  double* const lambda = a.lambda;
  double* const obj = a.obj;
  UM_context* ctx = bb->ctx;
  MinlpNodeType* node = bb->node;
  if (rc < -199 || rc > 0 || BBtruncateToInt32(*obj) == 0) return rc;
  const int n = ctx->n;
  // The last successful solve, which the node falls back to when a round fails.
  std::vector<double> goodX(x, x + n);
  double goodObj = *obj;
  int goodRc = rc;
  for (;;) {
    const double previous = *obj;
    EvalWrapperType* ew = nullptr;
    double* ucX = nullptr;
    double* ucY = nullptr;
    UM_context* uc = NODEgetUC(node, &ew, &ucX, &ucY, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    minlpCallCutSeparation(ctx, uc, NODEisRoot(node), NODEgetGenCutPool(node), x, lambda, nullptr, 0);
    const MinlpCutPoolType* gen = NODEgetGenCutPool(node);
    if (gen != nullptr) {
      NODEsetNumCheckAppCuts(node, poolGetNumGlobalCuts(gen));
      NODEsetNumGenCuts(node, poolGetNumCuts(gen));
      NODEsetNumLocalCuts(node, poolGetNumLocalCuts(gen));
    }
    const int built = NODEinitAppRelaxation(ctx, bb->rootList, bb->varLoBnds, bb->varUpBnds, node, bb->usePools,
                                            bb->minlp->lazyRows);
    if (built < 0) return built;
    if (MINLPuseWarmStarts(bb->minlp)) TREEstoreNodeUC(bb->tree, node);
    rc = NODEsolveRelaxation(node, a, iters, absFeas, relFeas, absOpt, relOpt, evalTime);
    if (rc > 0 || rc == UM_RC_OUT_OF_MEMORY || rc == UM_RC_USER_TERMINATION || (rc <= -200 && rc >= -299))
      return rc;
    if (rc < -199) {
      // A failed round leaves the node with its last successful relaxation.
      for (int j = 0; j < n; ++j) x[j] = goodX[static_cast<size_t>(j)];
      *obj = goodObj;
      return goodRc;
    }
    for (int j = 0; j < n; ++j) goodX[static_cast<size_t>(j)] = x[j];
    goodObj = *obj;
    goodRc = rc;
    if (BBtruncateToInt32(previous - *obj) == 0) return rc;
  }
}

int NODEperformCuttingPlane2(MinlpBBType* bb, int rc, double* x, double* lambda, int evalStatus, double* obj, double* c,
                             double* objGrad, double* jac, double* hess, double* hessVector, void* userParams,
                             int32_t* iters, double* absFeas, double* relFeas, double* absOpt, double* relOpt,
                             float* evalTime) {
  return NODEperformCuttingPlane2(
      bb, rc, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams}, iters, absFeas,
      relFeas, absOpt, relOpt, evalTime);
}

namespace {

// A step's code that is no result: the search goes on with bb->state.
constexpr int kGoOn = kNodeLoopGoOn;

// One call of the resumable search: one member per state of the node loop,
// each of which sets bb->state to the state that follows.
class BBsearchCall : public MinlpNodeLoop<BBsearchCall> {
 public:
  BBsearchCall(MinlpBBType* b, const UmEvalBundle& bundle)
      : MinlpNodeLoop(b->ctx, b->minlp, bundle), bb(b), warm(MINLPuseWarmStarts(rec) != 0) {}

  bool stopsApply() const { return true; }
  MinlpNodeType* currentNode() { return bb->node; }
  void releaseNode() { releaseUnlessWarm(bb); }
  void debugText(const char* text) {
    if (debugLog(bb)) std::fputs(text, bb->debugFile);
  }
  void printFinalLine(double inc) { printNodeIter(bb, bb->numIntInfeas, 0, BB_LINE_FINAL, inc); }
  int end(int code) { return finish(bb, code); }

  // The state of bb->state; kGoOn when the search goes on.
  int step() {
    switch (bb->state) {
      case BB_SELECT:
        return selectNode();
      case BB_BUILD_RELAXATION:
        return buildRelaxation();
      case BB_SOLVE_RELAXATION:
        return solveRelaxation();
      case BB_TEST_INTEGRALITY:
        return testIntegrality();
      case BB_SOLVE_FIXED_INT:
        return solveFixedInteger();
      case BB_HEURISTICS:
        return runHeuristics();
      case BB_BRANCH:
        return branch();
      case BB_SEPARATE:
        return separate();
      default:
        return finish(bb, UM_RC_INTERNAL_ERROR);
    }
  }

 private:
  int selectNode();
  int buildRelaxation();
  int solveRelaxation();
  int solveInsideBox();
  int testIntegrality();
  int solveFixedInteger();
  int runHeuristics();
  int branch();
  int separate();
  bool provesBound(int code) const { return BBprovesBound(ctx, bb->node, code, x); }

  MinlpBBType* const bb;
  const bool warm;
};

// The next node, or the end of the search (node limit, tree exhausted).
int BBsearchCall::selectNode() {
  rc = MINLPupdateSolutionInfo(rec, bb->node);
  releaseUnlessWarm(bb);
  if (rc < 0) return finish(bb, rc);
  const int nodes = MINLPgetNumberNodesProcessed(rec);
  if ((ctx->mip_maxnodes > 0 && nodes >= ctx->mip_maxnodes) ||
      (bb->firstEventNodes > 0 && nodes >= 2 * bb->firstEventNodes))
    return finish(bb, MINLPBhaveIncumbent(rec) ? UM_RC_MIP_NODE_LIMIT_FEAS : UM_RC_MIP_NODE_LIMIT_INFEAS);
  FILE* log = debugLog(bb) ? bb->debugFile : nullptr;
  bb->node = BBselectNextNode(rec, bb->tree, bb->node, log, "BB");
  if (bb->node == nullptr) return finish(bb, BBtreeExhausted(rec, log, obj, x, lambda, c));
  MINLPincrementNumberNodesProcessed(rec);
  if (NODEnoRelax(ctx, bb->node) == 1) {
    bb->node->evalFailures = bb->node->parent != nullptr ? bb->node->parent->evalFailures : 0;
    bb->node->outwardSplits = bb->node->parent != nullptr ? bb->node->parent->outwardSplits : 0;
    NODEinitNoRelax(ctx, bb->node, bb->usePools);
    // No point of its own: a rule that reads x must see values
    // inside the node's bounds, or it splits off the parent's range.
    branchAtMidpoints(bb, x);
    bb->state = BB_BRANCH;
    return kGoOn;
  }
  bb->state = BB_BUILD_RELAXATION;
  return kGoOn;
}

// The node relaxation, warm started from the stored context when warm starts are on.
int BBsearchCall::buildRelaxation() {
  rc = MINLPBcheckBeforeNewUlmora(rec, "BB MINLP-R");
  if (rc < 0) return finish(bb, rc);
  if (warm)
    NODEinitForWarmStart(TREEgetNodeUC(bb->tree), TREEgetNodeEW(bb->tree), TREEgetNodeX(bb->tree),
                         TREEgetNodeY(bb->tree), TREEgetNodeC(bb->tree), TREEgetNodeG(bb->tree), TREEgetNodeJ(bb->tree),
                         TREEgetNodeH(bb->tree), TREEgetNodeHV(bb->tree), TREEgetNodeAppClbkX(bb->tree),
                         TREEgetNodeAppClbkY(bb->tree), bb->node);
  rc = NODEinitAppRelaxation(ctx, bb->rootList, bb->varLoBnds, bb->varUpBnds, bb->node, bb->usePools, rec->lazyRows);
  bb->numIntInfeas = -1;
  if (rc > 0 && warm) TREEstoreNodeUC(bb->tree, bb->node);
  if (rc == -204 || rc == -205) {
    noteFirstEvent(bb);
    fathomInfeasible(bb, rc, 0.0, true);
    bb->state = BB_SELECT;
    return kGoOn;
  }
  if (rc < 0) {
    if (bb->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppRelaxation failed.\n");
    return finish(bb, rc);
  }
  debugTimers(bb, ULM_WT_MIP_RELAXED, true);
  bb->state = BB_SOLVE_RELAXATION;
  return kGoOn;
}

// The relaxation (with cutting-plane rounds) and what its end says of the node.
int BBsearchCall::solveRelaxation() {
  rc = NODEsolveRelaxation(bb->node, a, &iters, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime);
  if (ctx->mip_cutting_plane == opt::mip_cutting_plane::All)
    rc = NODEperformCuttingPlane2(bb, rc, a, &iters, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime);
  // A stall (no certificate) far out along a ray, on a node with every
  // integer fixed, tells of the point the solve started from, the one its
  // parent ran out to, not of the node's box.
  if ((rc == UM_RC_INFEAS_XTOL || rc == UM_RC_INFEAS_NO_IMPROVE) && !(absFeas < 1e-4) && BBfarOut(ctx, x) &&
      !BBhasOpenInteger(ctx, bb->node, bb->varLoBnds, bb->varUpBnds)) {
    // When that solve claims infeasibility as well, the search's point stays
    // where the search ran out to: the next node starts from it.
    const std::vector<double> farX(x, x + ctx->n);
    const std::vector<double> farLambda(lambda != nullptr ? lambda : x,
                                        lambda != nullptr ? lambda + ctx->m + ctx->n : x);
    const std::vector<double> farC(c != nullptr ? c : x, c != nullptr ? c + ctx->m : x);
    const double farObj = *obj;
    const int built = solveInsideBox();
    if (built < 0 && built != -204 && built != -205) return finish(bb, built);
    if (rc >= -299 && rc <= -200) {
      std::copy(farX.begin(), farX.end(), x);
      if (lambda != nullptr) std::copy(farLambda.begin(), farLambda.end(), lambda);
      if (c != nullptr) std::copy(farC.begin(), farC.end(), c);
      *obj = farObj;
    }
  }
  MINLPBupdateUlmoraInfo(rc, rec, bb->node, iters, *obj, evalTime);
  NODEsetNumCheckAppCuts(bb->node, NODEgetNumPooledCuts(bb->node));
  if (!NODEisRoot(bb->node)) NODEfreeCutPool(bb->node);
  if (rc <= 0) debugTimers(bb, ULM_WT_MIP_RELAXED, false);
  bb->node->evalFailures = 0;
  if (rc == UM_RC_EVAL_ERR) {
    bb->node->evalFailures = (bb->node->parent != nullptr ? bb->node->parent->evalFailures : 0) + 1;
    if (bb->node->evalFailures >= kRepeatedEvaluationFailures) {
      printNodeIter(bb, -1, rc, BB_LINE_PLAIN, *obj);
      ulm_printf(ctx, "ERROR: The functions could not be evaluated in %d node relaxations in a row.\n",
                 bb->node->evalFailures);
      releaseUnlessWarm(bb);
      return finish(bb, rc);
    }
  }
  if (rc >= -299 && rc <= -200) {
    noteFirstEvent(bb);
    const bool nearlyFeasible = absFeas < 1e-4, farOut = !nearlyFeasible && BBfarOut(ctx, x);
    if ((nearlyFeasible || farOut) && rc != -204 && rc != -205 &&
        BBhasOpenInteger(ctx, bb->node, bb->varLoBnds, bb->varUpBnds)) {
      // Infeasibility claimed at a nearly feasible point, or far out along a
      // ray, is not trusted while branching can still split the node; a
      // node with every integer fixed has only this verdict.
      printNodeIter(bb, -1, rc, BB_LINE_PLAIN, *obj);
      splitAtMidpoints(bb, x);
    } else {
      fathomInfeasible(bb, rc, *obj, true);
      bb->state = BB_SELECT;
    }
  } else if (rc >= -199 && rc <= 0 && provesBound(rc) && !BBboundRefuted(rec, bb->node, *obj)) {
    NODEsetRelaxationSol(x, bb->node, *obj);
    NODEsetRelaxationBound(bb->node, *obj);
    propagate(bb, true);
    if (bb->pseudoCosts != nullptr) PseudoCostsUpdate(ctx, bb->node, bb->pseudoCosts);
    if (!MINLPBisBetterThanIncumbent(rec, *obj)) {
      NODEsetTreeStatus(NODE_STATUS_BOUND_NOT_GOOD, bb->node, bb->usePools);
      printNodeIter(bb, -1, rc, BB_LINE_PRUNED, *obj);
      bb->state = BB_SELECT;
    } else {
      bb->state = BB_TEST_INTEGRALITY;
    }
  } else if (rc == UM_RC_OUT_OF_MEMORY || rc == UM_RC_USER_TERMINATION || rc == UM_RC_CALLBACK_ERR) {
    NODEfreeUC(bb->node);
    return finish(bb, rc);
  } else if (rc > 0) {
    return rc;
  } else if (unbounded(rc)) {
    printNodeIter(bb, -1, rc, BB_LINE_PLAIN, *obj);
    releaseUnlessWarm(bb);
    return finish(bb, rc);
  } else {
    // Limits, failures, and stops short of an optimum: no bound, and
    // the node is split at its midpoints.
    printNodeIter(bb, -1, rc, BB_LINE_PLAIN, *obj);
    splitAtMidpoints(bb, x);
  }
  return kGoOn;
}

// The node's relaxation solved again (into rc) from a point inside its box:
// the search's point, which by now holds the last solve's values, with its
// far-out entries set to 0, projected onto the node's bounds. The builder's
// code, negative when it failed.
int BBsearchCall::solveInsideBox() {
  const int built = NODEinitAppRelaxation(ctx, bb->rootList, bb->varLoBnds, bb->varUpBnds, bb->node, bb->usePools,
                                          rec->lazyRows);
  if (built < 0) {
    rc = built;
    return built;
  }
  if (warm) TREEstoreNodeUC(bb->tree, bb->node);
  std::vector<double> start(static_cast<size_t>(ctx->n));
  for (int j = 0; j < ctx->n; ++j) {
    const double lo = NODEgetVarLoBnd(bb->node, bb->varLoBnds, j), up = NODEgetVarUpBnd(bb->node, bb->varUpBnds, j);
    const double v = ctx->x != nullptr && std::fabs(ctx->x[j]) < kFarOutEntry ? ctx->x[j] : 0.0;
    start[static_cast<size_t>(j)] = std::fmin(std::fmax(v, lo), up);
  }
  if (UM_set_var_primal_init_values_all(NODEgetUConly(bb->node), start.data()) != 0) return UM_RC_INTERNAL_ERROR;
  rc = NODEsolveRelaxation(bb->node, a, &iters, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime);
  return built;
}

// An integral relaxation point: the fixed-integer problem at its values.
int BBsearchCall::testIntegrality() {
  bb->numIntInfeas = MINLPBcountIntInfeasVars(ctx, x);
  if (bb->numIntInfeas != 0) {
    printNodeIter(bb, bb->numIntInfeas, 0, BB_LINE_PLAIN, *obj);
    bb->state = BB_HEURISTICS;
    return kGoOn;
  }
  noteFirstEvent(bb);
  const std::vector<int32_t> values = BBintegerValues(ctx, x);
  rc = MINLPBcheckBeforeNewUlmora(rec, "BB MINLP(y_k)");
  if (rc < 0) return finish(bb, rc);
  rc = NODEinitAppFixedInt(ctx, bb->rootList, bb->varLoBnds, bb->varUpBnds, values.data(), bb->node);
  if (rc < 0) {
    releaseUnlessWarm(bb);
    NODEsetTreeStatus(NODE_STATUS_SUBPROBLEM_ERROR, bb->node, bb->usePools);
    if (bb->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppFixedInt failed.\n");
    return finish(bb, rc);
  }
  if (warm) TREEstoreNodeUC(bb->tree, bb->node);
  debugTimers(bb, ULM_WT_MIP_FIXED, true);
  bb->state = BB_SOLVE_FIXED_INT;
  return kGoOn;
}

// The fixed-integer solve: an incumbent, or a node to branch on.
int BBsearchCall::solveFixedInteger() {
  rc = NODEsolveRelaxation(bb->node, a, &iters, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime);
  if (!NODEisRoot(bb->node)) NODEfreeCutPool(bb->node);
  MINLPBupdateUlmoraInfo(rc, rec, bb->node, iters, *obj, evalTime);
  if (rc <= 0) debugTimers(bb, ULM_WT_MIP_FIXED, false);
  if (rc >= -299 && rc <= -200) {
    printNodeIter(bb, -1, rc, BB_LINE_PLAIN, *obj);
    bb->state = BB_BRANCH;
  } else if (rc >= -199 && rc <= 0 && MINLPBacceptCandidate(rec, x, lambda) == 0) {
    // The lazy rows cut the point off: the node is solved again with them.
    TREEaddToActiveList(bb->tree, bb->node);
    bb->state = BB_SELECT;
  } else if (rc >= -199 && rc <= 0) {
    // A point short of the NLP's optimum is still feasible, but the
    // node keeps the bound its relaxation proved.
    const bool optimal = provesBound(rc);
    if (optimal) {
      NODEsetRelaxationSol(x, bb->node, *obj);
      NODEsetRelaxationBound(bb->node, *obj);
      propagate(bb, true);
    }
    MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, absFeas, relFeas, absOpt, relOpt);
    printNodeIter(bb, bb->numIntInfeas, rc, BB_LINE_FIXED_INT, *obj);
    if (!optimal) BBnoteUnresolved(rec);
    if (NODEisRoot(bb->node) && optimal) {
      MINLPupdateSolutionInfo(rec, bb->node);
      releaseUnlessWarm(bb);
      return finish(bb, 0);
    }
    NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, bb->node, bb->usePools);
    if (ctx->mip_terminate == opt::mip_terminate::Feasible) {
      MINLPupdateSolutionInfo(rec, bb->node);
      releaseUnlessWarm(bb);
      return finish(bb, UM_RC_MIP_TERM_FEAS);
    }
    bb->state = BB_SEPARATE;
  } else if (rc == UM_RC_OUT_OF_MEMORY || rc == UM_RC_USER_TERMINATION || rc == UM_RC_CALLBACK_ERR) {
    NODEfreeUC(bb->node);
    return finish(bb, rc);
  } else if (rc > 0) {
    return rc;
  } else if (unbounded(rc)) {
    printNodeIter(bb, bb->numIntInfeas, rc, BB_LINE_PLAIN, *obj);
    releaseUnlessWarm(bb);
    return finish(bb, rc);
  } else {
    printNodeIter(bb, bb->numIntInfeas, rc, BB_LINE_PLAIN, *obj);
    bb->state = BB_BRANCH;
  }
  return kGoOn;
}

// Diving and rounding at a fractional node.
int BBsearchCall::runHeuristics() {
  if (ctx->mip_heuristic_diving > 0 && !MINLPBhaveIncumbent(rec) &&
      (MINLPgetNumberNodesProcessed(rec) + 1) % 1000 == 0) {
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    if (NODEdivingHeuristic(rec, bb->node, x, lambda, obj, c, &e[0], &e[1], &e[2], &e[3], &evalTime) == 1 &&
        MINLPBacceptCandidate(rec, x, lambda) == 1) {
      MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, e[0], e[1], e[2], e[3]);
      if (ctx->mip_terminate == opt::mip_terminate::Feasible) {
        MINLPupdateSolutionInfo(rec, bb->node);
        releaseUnlessWarm(bb);
        return finish(bb, UM_RC_MIP_TERM_FEAS);
      }
    }
  }
  if (ctx->mip_rounding != opt::mip_rounding::None) {
    if (BBroundNode(ctx, rec, bb->round, &bb->roundingStarted, bb->tree, bb->node, bb->rootList, a))
      return finish(bb, UM_RC_MIP_TERM_FEAS);
  }
  bb->state = BB_BRANCH;
  return kGoOn;
}

// Strong branching when it is on, then the split into children.
int BBsearchCall::branch() {
  if (strongBranchingUsed(bb) && bb->strongBranch != nullptr && bb->pseudoCosts != nullptr) {
    BBtimer(ctx, ULM_WT_STRONG_BRANCHING, true);
    bool evaluate = true;
    if (bb->sbStarted == 0) {
      if (SBstart(bb->pseudoCosts, bb->node, bb->strongBranch) == 0) {
        evaluate = false;
      } else {
        bb->sbStarted = 1;
      }
    }
    if (evaluate) {
      double e[4] = {0.0, 0.0, 0.0, 0.0};
      while (SBnext(bb->strongBranch, rec, bb->pseudoCosts, bb->node, bb->rootList, a, &e[0], &e[1], &e[2], &e[3]) >=
             0) {
      }
      bb->sbStarted = 0;
    }
    SBrestorePoint(bb->strongBranch, x);
    BBtimer(ctx, ULM_WT_STRONG_BRANCHING, false);
    if (SBnodeInfeasible(bb->strongBranch)) {
      BBmarkInfeasible(rec, bb->node, bb->usePools, false);
      printNodeIter(bb, -1, -200, BB_LINE_PRUNED, *obj);
      bb->state = BB_SELECT;
    } else if (SBbranchInfeasible(bb->strongBranch)) {
      // Solved again with the bounds strong branching proved.
      TREEaddToActiveList(bb->tree, bb->node);
      bb->state = BB_SELECT;
    } else {
      BBbranchNode(rec, x, bb->node, bb->usePools);
      bb->state = BB_SEPARATE;
    }
    return kGoOn;
  }
  BBbranchNode(rec, x, bb->node, bb->usePools);
  bb->state = BB_SEPARATE;
  return kGoOn;
}

// Cuts at a node that keeps its relaxation.
int BBsearchCall::separate() {
  // A finished node has released its generated pool and left the tree:
  // there is nothing to separate for.
  // Nor for a node branched without a relaxation of its own.
  if (!isFinished(bb->node) && NODEgetUConly(bb->node) != nullptr) {
    double* ucX = nullptr;
    double* ucY = nullptr;
    UM_context* uc = NODEgetUC(bb->node, nullptr, &ucX, &ucY, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    minlpCallCutSeparation(ctx, uc, NODEisRoot(bb->node), NODEgetGenCutPool(bb->node), ucX, ucY, nullptr, 0);
    if (!NODEisRoot(bb->node)) {
      const MinlpCutPoolType* gen = NODEgetGenCutPool(bb->node);
      NODEsetNumGenCuts(bb->node, gen != nullptr ? poolGetNumCuts(gen) : 0);
      NODEsetNumLocalCuts(bb->node, gen != nullptr ? poolGetNumLocalCuts(gen) : 0);
    }
  }
  bb->state = BB_SELECT;
  return kGoOn;
}

}  // namespace

int BBsolve(MinlpBBType* bb, const UmEvalBundle& a) {
  if (bb->state == BB_NEW) {
    bb->node = TREEselectNode(nullptr, bb->tree, MINLPBgetIncumbentObj(bb->minlp));
    bb->roundingStarted = 0;
    bb->state = bb->node != nullptr ? BB_BRANCH : BB_SELECT;
  }
  BBsearchCall call(bb, a);
  return call.run();
}

int BBsolve(MinlpBBType* bb, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
            double* jac, double* hess, double* hessVector, void* userParams) {
  return BBsolve(bb, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});
}
