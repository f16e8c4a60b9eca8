// The node loop of the hybrid Quesada-Grossmann search: each node solves
// the linear master restricted to its bounds; an integral master solution
// gets its fixed-integer NLP, whose solution adds linearizations and sends
// the node back to be solved on the enlarged master.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/fatal.h"
#include "core/print.h"
#include "core/timers.h"
#include "eval/eval_layer.h"
#include "eval/full_gradient.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_branch.h"
#include "minlp/minlp_hqg.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_loop.h"
#include "minlp/minlp_node_pools.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_record.h"
#include "minlp/minlp_round.h"
#include "minlp/minlp_tree.h"

namespace {

bool debugLog(const MinlpHQGType* hqg) { return hqg->mipDebug == 1 && hqg->debugFile != nullptr; }

void debugText(const MinlpHQGType* hqg, const char* text) {
  if (debugLog(hqg)) std::fputs(text, hqg->debugFile);
}

void debugCode(const MinlpHQGType* hqg, const char* format, int rc) {
  if (debugLog(hqg)) std::fprintf(hqg->debugFile, format, rc);
}

void dumpMaster(const MinlpHQGType* hqg, const char* label) {
  if (debugLog(hqg)) MIPLCdump(hqg->debugFile, hqg->master, label);
}

void debugTimers(const MinlpHQGType* hqg, int second, bool start) {
  BBdebugTimers(hqg->ctx, hqg->mipDebug, second, start);
}

int finish(MinlpHQGType* hqg, int rc) {
  hqg->state = HQG_FINISHED;
  return rc;
}

// An evaluation failed: the search ends with the evaluation's code, or the
// context's (never 0, which would read as success).
int evaluationFailed(MinlpHQGType* hqg, int rc, const char* text) {
  ulm_printf(hqg->ctx, "%s", text);
  const int code = rc == UM_RC_EVAL_ERR ? UM_RC_EVAL_ERR : hqg->ctx->returnCode;
  return finish(hqg, code != 0 ? code : UM_RC_EVAL_ERR);
}

void fathomInfeasible(MinlpHQGType* hqg, int rc, double obj) {
  BBcloseInfeasible(hqg->minlp, hqg->node, hqg->usePools, true);
  printNodeIter(hqg, -1, rc, HQG_LINE_PRUNED, obj);
}

// A failed solve that is not an infeasibility: the node is branched.
void branchAfterFailure(MinlpHQGType* hqg, int count, int rc, double obj, const char* format, const double* x) {
  printNodeIter(hqg, count, rc, HQG_LINE_PLAIN, obj);
  debugCode(hqg, format, rc);
  BBbranchNode(hqg->minlp, x, hqg->node, hqg->usePools);
}

// The midpoints of the integer variables' node bounds, x elsewhere: where a
// node is split when its relaxation ended without an answer. Its point is
// no place to split: a relaxation that runs along a ray stops a little
// further out in every child split there.
std::vector<double> midpoints(const MinlpHQGType* hqg, const double* x) {
  const UM_context* ctx = hqg->ctx;
  std::vector<double> at(x, x + ctx->n);
  for (int j = 0; j < ctx->n; ++j) {
    if (ctx->xTypes[j] != 1 && ctx->xTypes[j] != 2) continue;
    const double lo = NODEgetVarLoBnd(hqg->node, hqg->varLoBnds, j);
    const double up = NODEgetVarUpBnd(hqg->node, hqg->varUpBnds, j);
    at[static_cast<size_t>(j)] = 0.5 * lo + 0.5 * up;  // no overflow between infinite bounds
  }
  return at;
}

// Whether branching can still separate an assignment that the master keeps
// returning.
bool hasOpenInteger(const MinlpHQGType* hqg) {
  return BBhasOpenInteger(hqg->ctx, hqg->node, hqg->varLoBnds, hqg->varUpBnds);
}

// The better of two bounds for the objective goal.
double betterBound(const UM_context* ctx, double a, double b) {
  return ctx->modelHdr.objGoal == 1 ? std::fmin(a, b) : std::fmax(a, b);
}

bool solved(int rc) { return rc <= 0 && rc >= -199; }
bool unbounded(int rc) { return rc == UM_RC_UNBOUNDED || rc == UM_RC_UNBOUNDED_OR_INFEAS; }

// A master of a linear model holds the objective and every row exactly.
bool exactMaster(const MinlpHQGType* hqg) {
  const UM_context* ctx = hqg->ctx;
  return hqg->numNonlinCons == 0 && (ctx->modelHdr.objType == 1 || ctx->modelHdr.objType == -1);
}
bool infeasible(int rc) { return rc <= -200 && rc >= -299; }


// Codes that end the search: memory, and a user routine that stopped or failed.
bool fatal(int rc) { return rc == UM_RC_OUT_OF_MEMORY || rc == UM_RC_USER_TERMINATION || rc == UM_RC_CALLBACK_ERR; }

}  // namespace

void printNodeIter(MinlpHQGType* hqg, int count, int rc, int kind, double obj) {
  UM_context* ctx = hqg->ctx;
  MinlpType* rec = hqg->minlp;
  const int level = ctx->mip_outlevel;
  if (level == opt::mip_outlevel::None) return;
  const int nodes = MINLPgetNumberNodesProcessed(rec);
  const int interval = ctx->mip_outinterval > 0 ? ctx->mip_outinterval : 1;
  if (nodes % interval != 0 && count != 0 && kind != HQG_LINE_FINAL) return;
  const bool brief = level == opt::mip_outlevel::Iters;
  char n[64], t[32] = "", b[96], line[320];
  std::snprintf(n, sizeof n, "%6d  %6d", nodes, TREEgetNumberActiveNodes(hqg->tree));
  const char* pad = brief ? "         " : "     ";
  if (!brief)
    std::snprintf(t, sizeof t, "%10.3f",
                  ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_MIP)) : 0.0);
  const char* marker = (kind == HQG_LINE_PLAIN || kind == HQG_LINE_FINAL) ? "  "
                       : kind == HQG_LINE_PRUNED                          ? "pr"
                       : kind == HQG_LINE_FATHOMED                        ? " f"
                       : kind == HQG_LINE_RESOLVE                         ? "re"
                       : kind == HQG_LINE_NLP_INFEAS                      ? "ri"
                                                                          : "??";
  const double rootBound = NODEgetRelaxationBound(TREEgetRootNode(hqg->tree));
  const bool haveInc = MINLPBhaveIncumbent(rec) != 0;
  const double inc = MINLPBgetIncumbentObj(rec);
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
  const bool ok = rc == 0 || (rc >= -199 && rc <= -100);
  if (nodes == 0) {
    if (brief)
      std::snprintf(line, sizeof line, "  %s        %14.6e %s  %s\n", n, obj, marker, b);
    else
      std::snprintf(line, sizeof line, "  %s        %14.6e %s  %s %s\n", n, obj, marker, b, t);
  } else if (count > 0) {
    if (ok && brief)
      std::snprintf(line, sizeof line, "%c %s  %6d                 %s  %s\n", first, n, count, marker, b);
    else if (ok)
      std::snprintf(line, sizeof line, "%c %s  %6d             %s  %s %s\n", first, n, count, marker, b, t);
    else if (infeasible(rc))
      std::snprintf(line, sizeof line, "  %s  %6d     INFEASIBLE  %s  %s %s\n", n, count, marker, b, t);
    else if (rc == -300)
      std::snprintf(line, sizeof line, "  %s  %6d      UNBOUNDED  %s  %s %s\n", n, count, marker, b, t);
    else
      std::snprintf(line, sizeof line, "  %s  %6d      FAILED %3d %s  %s %s\n", n, count, rc, marker, b, t);
  } else if (count == -1 && ok) {
    if (brief)
      std::snprintf(line, sizeof line, "  %s          %14.6e %s  %s\n", n, obj, marker, b);
    else
      std::snprintf(line, sizeof line, "  %s          %10.2e %s  %s %s\n", n, obj, marker, b, t);
  } else if (ok) {
    if (brief)
      std::snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", first, n, count, obj, marker, b);
    else
      std::snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %s\n", first, n, count, obj, marker, b, t);
  } else if (infeasible(rc)) {
    std::snprintf(line, sizeof line, "  %s %s   INFEASIBLE  %s  %s %s\n", n, pad, marker, b, t);
  } else if (rc == -300) {
    std::snprintf(line, sizeof line, "  %s %s    UNBOUNDED  %s  %s %s\n", n, pad, marker, b, t);
  } else {
    std::snprintf(line, sizeof line, "  %s %s   FAILED %3d %s  %s %s\n", n, pad, rc, marker, b, t);
  }
  MINLPBprintfM(rec, line);
  if (haveInc && ((ctx->modelHdr.objGoal == 0 && inc - rootBound < -ctx->mip_opt_gap_abs) ||
                  (ctx->modelHdr.objGoal != 0 && rootBound - inc < -ctx->mip_opt_gap_abs)))
    MINLPBprintfM(rec, "  WARNING -- optimality gap is negative\n");
}

namespace {

// One call of the resumable hybrid search: one member per state of the
// node loop, each of which sets hqg->state to the state that follows.
class HQGsearchCall : public MinlpNodeLoop<HQGsearchCall> {
 public:
  HQGsearchCall(MinlpHQGType* h, const UmEvalBundle& bundle)
      : MinlpNodeLoop(h->ctx, h->minlp, bundle), hqg(h), userData(h->ctx->parentUserData) {}

  // Not between an NLP and its linearizations.
  bool stopsApply() const {
    return hqg->state != HQG_EVAL_NLP_FC && hqg->state != HQG_EVAL_NLP_GA && hqg->state != HQG_EVAL_RELAX_FC &&
           hqg->state != HQG_EVAL_RELAX_GA;
  }
  MinlpNodeType* currentNode() { return hqg->node; }
  void releaseNode() { NODEfreeUC(hqg->node); }
  void debugText(const char* text) { ::debugText(hqg, text); }
  void printFinalLine(double inc) { printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_FINAL, inc); }
  int end(int code) { return finish(hqg, code); }

  // The state of hqg->state; kNodeLoopGoOn when the search goes on.
  int step() {
    switch (hqg->state) {
      case HQG_NEW:
        return start();
      case HQG_EVAL_ROOT_FC:
        return evaluatedFC(HQG_EVAL_ROOT_GA);
      case HQG_EVAL_ROOT_GA:
        return rootLinearizations();
      case HQG_SELECT:
        return selectNode();
      case HQG_BUILD_MASTER:
        return buildMaster();
      case HQG_SOLVE_MASTER:
        return solveMaster();
      case HQG_TEST_INTEGRALITY:
        return testIntegrality();
      case HQG_SOLVE_FIXED_INT:
        return solveFixedInteger();
      case HQG_EVAL_NLP_FC:
        return evaluatedFC(HQG_EVAL_NLP_GA);
      case HQG_EVAL_NLP_GA:
        return nlpLinearizations();
      case HQG_SOLVE_FEASIBILITY:
        return solveFeasibility();
      case HQG_EVAL_FEAS_FC:
        return evaluatedFC(HQG_EVAL_FEAS_GA);
      case HQG_EVAL_FEAS_GA:
        return feasibilityLinearizations();
      case HQG_SOLVE_RELAXATION:
        return solveRelaxation();
      case HQG_EVAL_RELAX_FC:
        return evaluatedFC(HQG_EVAL_RELAX_GA);
      case HQG_EVAL_RELAX_GA:
        return relaxationLinearizations();
      case HQG_ROUND:
        return roundNode();
      default:
        return finish(hqg, UM_RC_INTERNAL_ERROR);
    }
  }

 private:
  int start();
  int rootLinearizations();
  int selectNode();
  int buildMaster();
  int solveMaster();
  int testIntegrality();
  int solveFixedInteger();
  int nlpLinearizations();
  int solveFeasibility();
  int feasibilityLinearizations();
  int solveRelaxation();
  int relaxationLinearizations();
  int roundNode();

  // Resumed after the objective and constraints were evaluated.
  int evaluatedFC(int32_t gradients) {
    hqg->state = gradients;
    return kNodeLoopGoOn;
  }
  // The objective and constraints at x (state fc while the evaluation runs),
  // then the gradients' state ga; a failure ends the search.
  int evaluateFC(int32_t fc, int32_t ga, const char* failure) {
    hqg->state = fc;
    rc = callbackForFC(ctx, 1, x, lambda, obj, c, a.objGrad, a.jac, a.hess, a.hessVector, userData);
    if (rc < 0) return evaluationFailed(hqg, rc, failure);
    hqg->state = ga;
    return kNodeLoopGoOn;
  }
  // The gradients at x; false when they failed.
  bool evaluateGradients() {
    return evaluateGA(ctx, x, lambda, obj, c, a.objGrad, a.jac, a.hess, a.hessVector, nullptr, nullptr, nullptr,
                      userData) == 0;
  }
  int gradientsFailed() { return evaluationFailed(hqg, ctx->returnCode, "*** Error evaluating gradients.\n"); }
  // Linearizations at x join the master (kind 1: of the feasibility problem).
  void addLinearizations(int kind) { addValidIneqs(ctx, hqg, kind, x, lambda, c, *obj, a.objGrad, a.jac, hqg->master); }
  int solveNode() { return NODEsolveRelaxation(hqg->node, a, &iters, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime); }

  MinlpHQGType* const hqg;
  void* const userData;  // the parent's user data, for the model's callbacks
};

// The root: the first master from its relaxation, with the linearizations
// at the relaxation's point unless the model is linear.
int HQGsearchCall::start() {
  MinlpNodeType* root = TREEgetRootNode(hqg->tree);
  hqg->node = root;
  *obj = NODEgetRelaxationObj(root);
  NODEgetRelaxationSol(root, x);
  hqg->master = initializeHQGM(ctx, hqg, x, a.objGrad, a.jac, *obj);
  hqg->roundingStarted = 0;
  if (ctx->pclass.isLP == 1) {
    hqg->state = HQG_SELECT;
    return kNodeLoopGoOn;
  }
  return evaluateFC(HQG_EVAL_ROOT_FC, HQG_EVAL_ROOT_GA, "*** Error evaluating functions.\n");
}

int HQGsearchCall::rootLinearizations() {
  if (!evaluateGradients()) return gradientsFailed();
  addLinearizations(0);
  dumpMaster(hqg, "TBD updated HQG master with MINLP-R 0");
  hqg->state = HQG_SELECT;
  return kNodeLoopGoOn;
}

// The next node, or the end of the search (node limit, tree exhausted).
int HQGsearchCall::selectNode() {
  rc = MINLPupdateSolutionInfo(rec, hqg->node);
  NODEfreeUC(hqg->node);
  if (rc < 0) return finish(hqg, rc);
  const int nodes = MINLPgetNumberNodesProcessed(rec);
  if (ctx->mip_maxnodes > 0 && nodes >= ctx->mip_maxnodes)
    return finish(hqg, MINLPBhaveIncumbent(rec) ? UM_RC_MIP_NODE_LIMIT_FEAS : UM_RC_MIP_NODE_LIMIT_INFEAS);
  FILE* log = debugLog(hqg) ? hqg->debugFile : nullptr;
  hqg->node = BBselectNextNode(rec, hqg->tree, hqg->node, log, "HQG");
  if (hqg->node == nullptr) return finish(hqg, BBtreeExhausted(rec, log, obj, x, lambda, c));
  MINLPincrementNumberNodesProcessed(rec);
  hqg->state = HQG_BUILD_MASTER;
  return kNodeLoopGoOn;
}

// The master restricted to the node's bounds.
int HQGsearchCall::buildMaster() {
  rc = MINLPBcheckBeforeNewUlmora(rec, "HQG Master-R");
  if (rc < 0) return finish(hqg, rc);
  rc = NODEinitHQGRelaxation(ctx, hqg->master, hqg->rootList, hqg->varLoBnds, hqg->varUpBnds, hqg->node);
  hqg->numIntInfeas = -1;
  if (rc == -204 || rc == -205) {
    fathomInfeasible(hqg, rc, 0.0);
    hqg->state = HQG_SELECT;
    return kNodeLoopGoOn;
  }
  if (rc < 0) {
    if (hqg->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitHQGRelaxation failed.\n");
    return finish(hqg, rc);
  }
  debugTimers(hqg, ULM_WT_HQG_MASTER, true);
  hqg->state = HQG_SOLVE_MASTER;
  return kNodeLoopGoOn;
}

// The master solve and what its end says of the node.
int HQGsearchCall::solveMaster() {
  rc = solveNode();
  if (rc > 0) return rc;
  MINLPBupdateUlmoraInfo(rc, rec, hqg->node, iters, *obj, evalTime);
  debugTimers(hqg, ULM_WT_HQG_MASTER, false);
  hqg->state = HQG_SELECT;
  // A master run out along a ray and stopped there by rounding proves
  // nothing while branching can still split the node, or while the node's
  // NLP relaxation, not yet solved, can give the verdict the master could
  // not (with every integer fixed too): it is treated as one whose master
  // is unbounded.
  const bool roundedOut = infeasible(rc) && BBfarOut(ctx, x) &&
                          (hasOpenInteger(hqg) || NODEgetHQGRelaxationCuts(hqg->node) == 0);
  // So does one that ended without an answer out there: linearizations
  // whose slope along a ray is no more than the NLP's rounding leave the
  // master unbounded in all but name, and its LP stops far out unproved.
  const bool stoppedOut = !infeasible(rc) && !fatal(rc) && !unbounded(rc) &&
                          (!solved(rc) || !BBprovesBound(ctx, hqg->node, rc, x)) && BBfarOut(ctx, x);
  if (infeasible(rc) && !roundedOut) {
    fathomInfeasible(hqg, rc, *obj);
  } else if (fatal(rc)) {
    NODEfreeUC(hqg->node);
    return finish(hqg, rc);
  } else if (unbounded(rc) && exactMaster(hqg)) {
    // The master is the node's relaxation itself, and that of the root
    // is unbounded with it.
    printNodeIter(hqg, -1, rc, HQG_LINE_PLAIN, *obj);
    NODEfreeUC(hqg->node);
    return finish(hqg, rc);
  } else if ((unbounded(rc) || roundedOut || stoppedOut) && NODEgetHQGRelaxationCuts(hqg->node) == 0) {
    // The linearizations so far leave the objective falling without
    // end; those at the optimum of the node's own NLP relaxation bound
    // the master there (its multipliers prove the NLP's value).
    printNodeIter(hqg, -1, rc, HQG_LINE_PLAIN, *obj);
    NODEfreeUC(hqg->node);
    rc = MINLPBcheckBeforeNewUlmora(rec, "HQG MINLP-R");
    if (rc < 0) return finish(hqg, rc);
    // The master's point lies along its ray, often far out: no start for
    // the NLP, whose scaling it would set. The root's relaxation point is.
    NODEgetRelaxationSol(TREEgetRootNode(hqg->tree), x);
    rc = NODEinitAppRelaxation(ctx, hqg->rootList, hqg->varLoBnds, hqg->varUpBnds, hqg->node, hqg->usePools,
                               rec->lazyRows);
    if (rc == -204 || rc == -205) {
      fathomInfeasible(hqg, rc, 0.0);
      return kNodeLoopGoOn;
    }
    if (rc < 0) {
      if (hqg->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppRelaxation failed.\n");
      return finish(hqg, rc);
    }
    hqg->state = HQG_SOLVE_RELAXATION;
  } else if (!solved(rc) || !BBprovesBound(ctx, hqg->node, rc, x)) {
    branchAfterFailure(hqg, -1, rc, *obj, "1. NODEsolveRelaxation returned rc=%d\n", x);
  } else {
    // A re-solve on the enlarged master, or the root's NLP relaxation,
    // may already have proved more than this master.
    NODEsetRelaxationBound(hqg->node, betterBound(ctx, NODEgetRelaxationBound(hqg->node), *obj));
    BBpropagate(rec, hqg->node, true);
    if (!MINLPBisBetterThanIncumbent(rec, *obj)) {
      debugText("Does not beat incumbent, fathoming the node.\n");
      NODEsetTreeStatus(NODE_STATUS_BOUND_NOT_GOOD, hqg->node, hqg->usePools);
      printNodeIter(hqg, -1, rc, HQG_LINE_FATHOMED, *obj);
    } else {
      hqg->state = HQG_TEST_INTEGRALITY;
    }
  }
  return kNodeLoopGoOn;
}

// An integral master solution: the fixed-integer NLP at its values.
int HQGsearchCall::testIntegrality() {
  hqg->numIntInfeas = MINLPBcountIntInfeasVars(ctx, x);
  if (hqg->numIntInfeas != 0) {
    printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_PLAIN, *obj);
    hqg->state = HQG_ROUND;
    return kNodeLoopGoOn;
  }
  rc = MINLPBcheckBeforeNewUlmora(rec, "HQG MINLP(y_k)");
  if (rc < 0) return finish(hqg, rc);
  // The assignment under trial, kept as exact integers: its NLPs
  // overwrite x, and may move a fixed variable by a rounding error.
  for (int j = 0; j < ctx->n; ++j)
    hqg->masterX[j] = ctx->xTypes[j] == 1 || ctx->xTypes[j] == 2 ? std::round(x[j]) : x[j];
  const std::vector<int32_t> values = BBintegerValues(ctx, x);
  rc = NODEinitAppFixedInt(ctx, hqg->rootList, hqg->varLoBnds, hqg->varUpBnds, values.data(), hqg->node);
  if (rc < 0) {
    NODEsetTreeStatus(NODE_STATUS_SUBPROBLEM_ERROR, hqg->node, hqg->usePools);
    if (hqg->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppFixedInt failed.\n");
    return finish(hqg, rc);
  }
  debugTimers(hqg, ULM_WT_MIP_FIXED, true);
  hqg->state = HQG_SOLVE_FIXED_INT;
  return kNodeLoopGoOn;
}

// The fixed-integer NLP: an incumbent and its linearizations, or the
// feasibility problem of the assignment.
int HQGsearchCall::solveFixedInteger() {
  rc = solveNode();
  if (rc > 0) return rc;
  MINLPBupdateUlmoraInfo(rc, rec, hqg->node, iters, *obj, evalTime);
  debugTimers(hqg, ULM_WT_MIP_FIXED, false);
  if (infeasible(rc)) {
    printNodeIter(hqg, hqg->numIntInfeas, rc, HQG_LINE_NLP_INFEAS, *obj);
    rc = MINLPBcheckBeforeNewUlmora(rec, "HQG MINLP-F(y_k)");
    if (rc < 0) return finish(hqg, rc);
    // The assignment of the master, not the values the failed solve
    // left in x.
    const std::vector<int32_t> values = BBintegerValues(ctx, hqg->masterX);
    rc = NODEinitFeasFixedInt(ctx, hqg->rootList, hqg->varLoBnds, hqg->varUpBnds, values.data(), hqg->node);
    if (rc < 0) {
      NODEfreeUC(hqg->node);
      if (hqg->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitFeasFixedInt failed.\n");
      return finish(hqg, rc);
    }
    debugTimers(hqg, ULM_WT_HQG_FEASIBILITY, true);
    hqg->state = HQG_SOLVE_FEASIBILITY;
  } else if (fatal(rc)) {
    NODEfreeUC(hqg->node);
    return finish(hqg, rc);
  } else if (!solved(rc)) {
    branchAfterFailure(hqg, hqg->numIntInfeas, rc, *obj, "2. NODEsolveRelaxation returned rc=%d\n", hqg->masterX);
    hqg->state = HQG_SELECT;
  } else if (MINLPBacceptCandidate(rec, x, lambda) == 0) {
    // The lazy rows join the master through the root list: the node is
    // solved again on it.
    printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_RESOLVE, *obj);
    TREEaddToActiveList(hqg->tree, hqg->node);
    hqg->state = HQG_SELECT;
  } else {
    hqg->nlpBetter = MINLPBisBetterThanIncumbent(rec, *obj);
    hqg->nlpOptimal = BBprovesBound(ctx, hqg->node, rc, x) ? 1 : 0;
    MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, absFeas, relFeas, absOpt, relOpt);
    return evaluateFC(HQG_EVAL_NLP_FC, HQG_EVAL_NLP_GA, "*** Error evaluating FC.\n");
  }
  return kNodeLoopGoOn;
}

// The linearizations at the fixed-integer NLP's solution, and what they
// leave of the node.
int HQGsearchCall::nlpLinearizations() {
  if (!evaluateGradients()) return gradientsFailed();
  addLinearizations(0);
  if (hqg->nlpBetter != 0 || NODEisResolvingSameHQG(hqg->masterX, ctx, hqg->node) != 1) {
    printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_RESOLVE, *obj);
    NODEsetIsResolvingHQG(hqg->masterX, ctx, hqg->node);
    TREEaddToActiveList(hqg->tree, hqg->node);
  } else if (hasOpenInteger(hqg) && MINLPBisBetterThanIncumbent(rec, NODEgetRelaxationBound(hqg->node))) {
    // The master returns the same assignment below the incumbent even
    // with the linearizations at its solution: other assignments of
    // the node may still be better, so the node is split, not closed.
    BBbranchNode(rec, hqg->masterX, hqg->node, hqg->usePools);
    printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_PLAIN, *obj);
  } else {
    debugText("Integers fixed does not beat incumbent, fathoming the node.\n");
    // A node with this assignment only is worth what its NLP proved;
    // without that proof it stays unresolved below the incumbent.
    if (!hasOpenInteger(hqg) && hqg->nlpOptimal != 0) {
      NODEsetRelaxationBound(hqg->node, betterBound(ctx, NODEgetRelaxationBound(hqg->node), *obj));
      BBpropagate(rec, hqg->node, true);
    } else if (MINLPBisBetterThanIncumbent(rec, NODEgetRelaxationBound(hqg->node))) {
      BBnoteUnresolved(rec);
    }
    NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, hqg->node, hqg->usePools);
    printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_FATHOMED, *obj);
  }
  dumpMaster(hqg, "TBD updated HQG master with MINLP-R");
  if (ctx->mip_terminate == opt::mip_terminate::Feasible) {
    MINLPupdateSolutionInfo(rec, hqg->node);
    NODEfreeUC(hqg->node);
    MINLPBgetIncumbent(rec, obj, x, lambda, c);
    return finish(hqg, UM_RC_MIP_TERM_FEAS);
  }
  hqg->state = HQG_SELECT;
  return kNodeLoopGoOn;
}

// The feasibility problem of an assignment whose NLP was infeasible.
int HQGsearchCall::solveFeasibility() {
  rc = solveNode();
  if (rc > 0) return rc;
  MINLPBupdateUlmoraInfo(rc, rec, hqg->node, iters, *obj, evalTime);
  debugTimers(hqg, ULM_WT_HQG_FEASIBILITY, false);
  if (infeasible(rc)) {
    branchAfterFailure(hqg, hqg->numIntInfeas, rc, *obj, "3. NODEsolveRelaxation returned rc=%d\n", hqg->masterX);
    hqg->state = HQG_SELECT;
  } else if (fatal(rc)) {
    NODEfreeUC(hqg->node);
    return finish(hqg, rc);
  } else if (!solved(rc)) {
    branchAfterFailure(hqg, hqg->numIntInfeas, rc, *obj, "4. NODEsolveRelaxation returned rc=%d\n", hqg->masterX);
    hqg->state = HQG_SELECT;
  } else {
    return evaluateFC(HQG_EVAL_FEAS_FC, HQG_EVAL_FEAS_GA, "*** Error evaluating FC.\n");
  }
  return kNodeLoopGoOn;
}

// The linearizations at the feasibility problem's solution.
int HQGsearchCall::feasibilityLinearizations() {
  if (!evaluateGradients()) return gradientsFailed();
  printNodeIter(hqg, hqg->numIntInfeas, 0, HQG_LINE_RESOLVE, *obj);
  addLinearizations(1);
  dumpMaster(hqg, "TBD updated HQG master with MINLP-FR");
  // The same assignment again: the new rows did not cut it off. The
  // node is split around it (dropping it would lose every other
  // assignment it holds); a node with no other assignment is
  // infeasible, as its fixed-integer NLP said.
  if (NODEisResolvingSameHQG(hqg->masterX, ctx, hqg->node) != 1) {
    NODEsetIsResolvingHQG(hqg->masterX, ctx, hqg->node);
    TREEaddToActiveList(hqg->tree, hqg->node);
  } else if (hasOpenInteger(hqg)) {
    BBbranchNode(rec, hqg->masterX, hqg->node, hqg->usePools);
  } else {
    BBcloseInfeasible(rec, hqg->node, hqg->usePools, true);
  }
  hqg->state = HQG_SELECT;
  return kNodeLoopGoOn;
}

// The node's NLP relaxation, solved when its master was unbounded.
int HQGsearchCall::solveRelaxation() {
  rc = solveNode();
  if (rc > 0) return rc;
  MINLPBupdateUlmoraInfo(rc, rec, hqg->node, iters, *obj, evalTime);
  if (!NODEisRoot(hqg->node)) NODEfreeCutPool(hqg->node);
  NODEsetHQGRelaxationCuts(hqg->node, 1);
  hqg->state = HQG_SELECT;
  // Far out along the master's ray an infeasibility is rounding too:
  // such a solve ended without an answer, unless every integer is
  // fixed and this is the node's only verdict.
  if (infeasible(rc) && (!BBfarOut(ctx, x) || !hasOpenInteger(hqg))) {
    fathomInfeasible(hqg, rc, *obj);
  } else if (fatal(rc) || unbounded(rc)) {
    // Unbounded now with the model's own functions: so is the model.
    printNodeIter(hqg, -1, rc, HQG_LINE_PLAIN, *obj);
    NODEfreeUC(hqg->node);
    return finish(hqg, rc);
  } else if (!solved(rc) || !BBprovesBound(ctx, hqg->node, rc, x)) {
    branchAfterFailure(hqg, -1, rc, *obj, "5. NODEsolveRelaxation returned rc=%d\n", midpoints(hqg, x).data());
  } else {
    NODEsetRelaxationBound(hqg->node, betterBound(ctx, NODEgetRelaxationBound(hqg->node), *obj));
    BBpropagate(rec, hqg->node, true);
    if (!MINLPBisBetterThanIncumbent(rec, *obj)) {
      NODEsetTreeStatus(NODE_STATUS_BOUND_NOT_GOOD, hqg->node, hqg->usePools);
      printNodeIter(hqg, -1, rc, HQG_LINE_FATHOMED, *obj);
    } else if (!hasOpenInteger(hqg) && MINLPBcountIntInfeasVars(ctx, x) == 0 &&
               MINLPBacceptCandidate(rec, x, lambda) != 0) {
      // Every integer fixed: this is the node's fixed-integer NLP, proved
      // optimal, so the node is worth its value. Linearizations at a point
      // the master already holds would leave a flat master as it was.
      MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, absFeas, relFeas, absOpt, relOpt);
      NODEsetTreeStatus(NODE_STATUS_INTEGER_FEASIBLE, hqg->node, hqg->usePools);
      printNodeIter(hqg, 0, 0, HQG_LINE_FATHOMED, *obj);
    } else {
      return evaluateFC(HQG_EVAL_RELAX_FC, HQG_EVAL_RELAX_GA, "*** Error evaluating FC.\n");
    }
  }
  return kNodeLoopGoOn;
}

// The linearizations at the NLP relaxation's solution: the node is solved
// again on the master they bound.
int HQGsearchCall::relaxationLinearizations() {
  if (!evaluateGradients()) return gradientsFailed();
  addLinearizations(0);
  printNodeIter(hqg, -1, 0, HQG_LINE_RESOLVE, *obj);
  dumpMaster(hqg, "TBD updated HQG master with MINLP-R");
  TREEaddToActiveList(hqg->tree, hqg->node);
  hqg->state = HQG_SELECT;
  return kNodeLoopGoOn;
}

// Rounding at a fractional master solution, then the split into children.
int HQGsearchCall::roundNode() {
  if (ctx->mip_rounding != opt::mip_rounding::None) {
    if (BBroundNode(ctx, rec, hqg->round, &hqg->roundingStarted, hqg->tree, hqg->node, hqg->rootList, a)) {
      MINLPupdateSolutionInfo(rec, hqg->node);
      NODEfreeUC(hqg->node);
      MINLPBgetIncumbent(rec, obj, x, lambda, c);
      return finish(hqg, UM_RC_MIP_TERM_FEAS);
    }
  }
  BBbranchNode(rec, x, hqg->node, hqg->usePools);
  hqg->state = HQG_SELECT;
  return kNodeLoopGoOn;
}

}  // namespace

int HQGsolve(MinlpHQGType* hqg, const UmEvalBundle& a) {
  HQGsearchCall call(hqg, a);
  return call.run();
}

int HQGsolve(MinlpHQGType* hqg, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams) {
  return HQGsolve(hqg, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});
}
