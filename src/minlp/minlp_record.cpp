// The MINLP record and its resumable driver.
#include "minlp/minlp_record.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/eval_bundle.h"
#include "core/fatal.h"
#include "core/objective_sense.h"
#include "core/print.h"
#include "core/run_totals.h"
#include "core/timers.h"
#include "options/option_copy.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "eval/eval_layer.h"
#include "eval/full_gradient.h"
#include "cuts/cut_pool.h"
#include "cuts/cut_separation.h"
#include "cuts/lincons_list.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_dive.h"
#include "minlp/minlp_gub.h"
#include "minlp/minlp_heuristic.h"
#include "minlp/minlp_hqg.h"
#include "minlp/minlp_node.h"
#include "minlp/minlp_node_builders.h"
#include "minlp/minlp_node_pools.h"
#include "minlp/minlp_node_solve.h"
#include "minlp/minlp_pseudocosts.h"
#include "minlp/minlp_tree.h"
#include "minlp/mip_misqp.h"

namespace {

// The worst value for the sense of the problem, -DBL_MAX when maximising and DBL_MAX when
// minimising, so that a first real objective compares as better.
double noIncumbentObj(const UM_context* ctx) { return maximising(ctx) ? -DBL_MAX : DBL_MAX; }

// A null array or a count of zero or less copies nothing. The two arrays must not overlap, as
// memcpy is used.
void copyValues(double* to, const double* from, int64_t count) {
  if (to != nullptr && from != nullptr && count > 0) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(double));
}

// Sum of the tree-cut counters of the six separation records.
int treeCutTotal(const UM_context* ctx) {
  int sum = 0;
  for (int k = 0; k < ULM_NUM_SEPARATION_RECORDS; ++k) sum += ctx->cutSeparationData[k].treeCuts;
  return sum;
}

// The caller must have checked that the debug file is open. Records 0 to 4 are printed here,
// whereas treeCutTotal adds up the records to ULM_NUM_SEPARATION_RECORDS, so the printed lines
// need not add up to that total.
void logFamilyCounts(MinlpType* rec) {
  const UM_context* ctx = rec->context;
  FILE* f = rec->debugFile;
  std::fprintf(f, "\t# of knapsack cuts                = %8d\n", ctx->cutSeparationData[0].treeCuts);
  std::fprintf(f, "\t# of zerohalf cuts                = %8d\n", ctx->cutSeparationData[1].treeCuts);
  std::fprintf(f, "\t# of clique cuts                  = %8d\n", ctx->cutSeparationData[2].treeCuts);
  std::fprintf(f, "\t# of mixed integer rounding cuts  = %8d\n", ctx->cutSeparationData[3].treeCuts);
  std::fprintf(f, "\t# of lift and project cuts        = %8d\n", ctx->cutSeparationData[4].treeCuts);
}

// Copies the pool's global, total and local counts into the root. It has to run again after each
// separation that may fill the pool, or the node keeps the old numbers.
void setRootCutCounts(MinlpNodeType* root) {
  const MinlpCutPoolType* pool = NODEgetGenCutPool(root);
  NODEsetNumCheckAppCuts(root, poolGetNumGlobalCuts(pool));
  NODEsetNumGenCuts(root, poolGetNumCuts(pool));
  NODEsetNumLocalCuts(root, poolGetNumLocalCuts(pool));
}

// Only the values 1 and 2 count as on; 0, negative and higher values are all off.
bool isCutFamilyOn(int32_t value) { return value == 1 || value == 2; }

// Starts or stops the debug timers of node sub-solves.
void debugTimers(MinlpType* rec, int second, bool start) {
  // Start and stop calls must pair up with the same second timer. The start happens where a
  // sub-solve is built and the stop where its code is known, which can be in another phase.
  if (rec->mipDebug != 1 || rec->context->timers == nullptr) return;
  if (start) {
    startTimer(rec->context->timers, ULM_WT_MIP_NODES);
    startTimer(rec->context->timers, second);
  } else {
    stopTimer(rec->context->timers, ULM_WT_MIP_NODES);
    stopTimer(rec->context->timers, second);
  }
}

// Either limit is enough, processor time or wall time. A context without timers has no time limit
// here.
bool timeLimitReached(const UM_context* ctx) {
  if (ctx->timers == nullptr) return false;
  return cpuTimeReached(ctx->timers, ULM_CT_MIP, ctx->mip_maxtimecpu) ||
         getElapsedTime(ctx->timers, ULM_WT_MIP) >= ctx->mip_maxtimereal;
}

// What a node solve reports besides the point.
struct NodeSolve {
  // The zeros stand for anything the solve does not report, so callers can add up or pass on these
  // fields whatever the return code is.
  int32_t lpIters = 0;
  double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
  float evalTime = 0.0f;
};

// The point, multipliers and objective come back through the bundle's arrays, so each call
// overwrites what the previous solve left there. Callers copy what they still need before solving
// again.
int solveNode(MinlpNodeType* node, const UmEvalBundle& a, NodeSolve* out) {
  return NODEsolveRelaxation(node, a, &out->lpIters, &out->absFeas, &out->relFeas, &out->absOpt, &out->relOpt,
                             &out->evalTime);
}

// The integer values of x, from the context's allocator for one state.
class IntegerValues {
 public:
  // Takes a snapshot of x rounded into integers, n entries long. Later solves may overwrite x
  // without changing the values that were fixed.
  IntegerValues(UM_context* ctx, const double* x) {
    ulm_malloc_int(ctx, &values_, static_cast<uint64_t>(ctx->n));
    MINLPBgetIntegerValues(ctx, x, values_);
  }
  // Frees the array on each way out of a phase, including the early returns after a failed build.
  // Copying is deleted because two owners would free the same block twice.
  ~IntegerValues() { ulm_free_int(&values_); }
  IntegerValues(const IntegerValues&) = delete;
  IntegerValues& operator=(const IntegerValues&) = delete;
  const int32_t* get() const { return values_; }

 private:
  int32_t* values_ = nullptr;
};

// Root cutting-plane rounds on the root relaxation; returns the code of the
// last root solve.
int rootCuttingPlaneRounds(MinlpType* rec, MinlpNodeType* root, const UmEvalBundle& a, int rc) {
  // Works in a cycle: separate cuts at the current point, rebuild the root instance with them,
  // solve it, and compare the cut total with the one before. The caller's rc comes back unchanged
  // when no round runs; otherwise the code of the last build or solve is returned.
  UM_context* ctx = rec->context;
  ulm_printf(ctx, "Ulmora performing root node cutting plane algorithm\n");
  // This first separation only decides whether rounds are worthwhile: with a cut total of zero, or
  // a root solve that did not return 0, the loop below is skipped. The cuts it finds stay in the
  // root's pool either way.
  minlpCallCutSeparation(ctx, NODEgetUConly(root), 1, NODEgetGenCutPool(root), a.x, a.lambda, nullptr, 0);
  const int s0 = treeCutTotal(ctx);
  const bool log = rec->mipDebug == 1 && rec->debugFile != nullptr;
  if (log) {
    const MinlpCutPoolType* pool = NODEgetGenCutPool(root);
    std::fprintf(rec->debugFile, "Launching root cutting plane. obj = %e\n", *a.obj);
    std::fprintf(rec->debugFile, "\tInitial # global cuts = %i.\n", poolGetNumGlobalCuts(pool));
    std::fprintf(rec->debugFile, "\tInitial # gen cuts = %i.\n", poolGetNumCuts(pool));
    std::fprintf(rec->debugFile, "\tInitial # local cuts = %i.\n", poolGetNumLocalCuts(pool));
    logFamilyCounts(rec);
  }
  int rounds = 0;
  if (s0 <= 0 || rc != 0) {
    if (log)
      std::fprintf(rec->debugFile,
                   "Root cutting plane has not been launched. %i cuts deduced from root node relaxation (return "
                   "code=%i)\n",
                   s0, rc);
  } else {
    int previousS = s0;
    for (int k = 1;; ++k) {
      // Kept before the solve below overwrites the objective, since the improvement is measured
      // against it.
      const double p = *a.obj;
      minlpCallCutSeparation(ctx, NODEgetUConly(root), 1, NODEgetGenCutPool(root), a.x, a.lambda, nullptr, 0);
      setRootCutCounts(root);
      ctx->useGomoryCuts = 0;
      ctx->useLiftProjectCuts = 0;
      const int built =
          NODEinitAppRelaxation(ctx, rec->rootCuts, rec->varLoBnds, rec->varUpBnds, root, rec->useCuts, rec->lazyRows);
      // The rebuilt instance replaces the one the store keeps for warm starts.
      if (built > 0 && rec->useWarmStarts) TREEstoreNodeUC(rec->tree, root);
      NodeSolve solve;
      // A failed build takes the place of the solve's code, so the round ends the loop the same
      // way as a failed solve and the negative code reaches the caller.
      const int e = built < 0 ? built : solveNode(root, a, &solve);
      rc = e;
      // relaxationX follows the latest round, so that it holds the point of the strengthened
      // relaxation and not that of the first root solve.
      copyValues(rec->relaxationX, a.x, ctx->n);
      rounds = k;
      const double w = maximising(ctx) ? (*a.obj - p) / std::fmax(std::fabs(p), 1e-8) : 0.0;
      const int s = treeCutTotal(ctx);
      if (log) {
        std::fprintf(rec->debugFile, "Iteration %i obj = %e, improvement = %e, \n", k, *a.obj, w);
        std::fprintf(rec->debugFile, "\t# cuts = %i.\n", poolGetNumCuts(NODEgetGenCutPool(root)));
        logFamilyCounts(rec);
      }
      const bool raised = s > previousS;
      previousS = s;
      // Another round needs, among other things, a cut total above the previous one and a solve
      // that returned 0. The counter caps the loop: k = 20 may still go on, since 21 <= 21, but k
      // = 21 may not, so at most 21 rounds run.
      if (raised && w >= 0.0 && e == 0 && k + 1 <= 21) continue;
      if (e != 0 && log)
        std::fprintf(rec->debugFile,
                     "Root cutting plane stopped at iteration %i from non-zero return code from relaxation (%i)\n",
                     k + 1, e);
      break;
    }
  }
  ulm_printf(ctx, "Root node cutting plane deduced %i cuts in %i iterations\n", treeCutTotal(ctx), rounds);
  return rc;
}

// With warm starts the instance was handed to the tree's store by TREEstoreNodeUC and later solves
// reuse it, so it must not be freed through the root.
void freeRootUnlessWarm(MinlpType* rec, MinlpNodeType* root) {
  if (!rec->useWarmStarts) NODEfreeUC(root);
}

// Ends a root heuristic run: frees its record and stops its timer.
void endHeuristic(MinlpType* rec) {
  // The pointer is cleared after the record is freed, because MINLPdestruct frees whatever
  // heuristic record it still finds. Calling this without a record is allowed.
  if (rec->heuristic != nullptr) {
    HEURdestruct(rec->heuristic);
    rec->heuristic = nullptr;
  }
  rec->heuristicBuilt = 0;
  if (rec->context->timers != nullptr) stopTimer(rec->context->timers, ULM_WT_MIP_HEURISTIC);
}

// Builds the root's relaxation; a negative code ends the driver.
int buildRootRelaxation(MinlpType* rec, MinlpNodeType* root) {
  UM_context* ctx = rec->context;
  // The two failures end in different states: a refusal by the check before the build leaves the
  // run finished, a failed build leaves it failed. MINLPrun accepts neither state for a further
  // call, so callers of this function return a negative code at once.
  int rc = MINLPBcheckBeforeNewUlmora(rec, "Root MINLP-R");
  if (rc < 0) {
    rec->state = MINLP_FINISHED;
    return rc;
  }
  // Passes both the root cuts and the lazy rows gathered so far. This is why solveRootFixed can
  // call the function again after lazy rows have cut off a point and get a relaxation that
  // contains them.
  rc = NODEinitAppRelaxation(ctx, rec->rootCuts, rec->varLoBnds, rec->varUpBnds, root, rec->useCuts, rec->lazyRows);
  if (rc < 0) {
    if (rec->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppRelaxation failed at root.\n");
    rec->state = MINLP_FAILED;
    return rc;
  }
  if (rec->useWarmStarts) TREEstoreNodeUC(rec->tree, root);
  return 0;
}

// Prints the heading and first node line for a run that ends within the root heuristics, before
// buildMethod would print them.
void rootLine(MinlpType* rec, const double* x, double obj) {
  UM_context* ctx = rec->context;
  printNodeIterHeading(ctx, ctx->mip_outlevel);
  printNodeFirstIter(rec, ctx->mip_outlevel, MINLPBcountIntInfeasVars(ctx, x), obj);
}

}  // namespace

// Every condition must hold for a 1. A MILP with the active-set LP algorithm, the classic method,
// no lazy callback and knapsack cuts at the root qualifies; the same model with any
// lift-and-project setting other than None does not. MINLPconstruct evaluates this once and stores
// it, so later option changes do not alter the choice.
int minlpWarmStartRule(const UM_context* ctx, int isMilp) {
  // The shared instance keeps the rows it was built with: the rows a lazy-
  // constraint routine adds later need fresh instances.
  return (isMilp == 1 && ctx->mip_lpalg == opt::mip_lpalg::Active && ctx->lazyCallback == nullptr &&
          (ctx->mip_method == opt::mip_method::Bb || ctx->mip_method == opt::mip_method::ClassicBb) &&
          ctx->mip_knapsack <= opt::mip_knapsack::Root && ctx->mip_zerohalf <= opt::mip_zerohalf::Root &&
          ctx->mip_mir <= opt::mip_mir::None && ctx->mip_clique <= opt::mip_clique::Root &&
          ctx->mip_liftproject == opt::mip_liftproject::None)
             ? 1
             : 0;
}

// Sets up the record before any evaluation: sizes, private bounds, variable counts and the debug
// log. The counters below are incremented without being set first, and the state is not assigned,
// so the code relies on the block arriving zeroed. The tree, cuts and solvers are created later by
// the phases of MINLPrun, and MINLPdestruct frees everything.
MinlpType* MINLPconstruct(UM_context* ctx, int isMilp, int isConvex) {
  MinlpType* rec = nullptr;
  void* block = nullptr;
  ulm_malloc(ctx, &block, sizeof(MinlpType));
  rec = static_cast<MinlpType*>(block);
  rec->context = ctx;
  // evaluateStartDerivatives takes a 0 in this field as a start point that could not be evaluated,
  // so it has to be 1 when the run begins.
  ctx->inEvalCallback = 1;
  rec->isMilp = isMilp;
  rec->isConvex = isConvex;
  rec->useWarmStarts = minlpWarmStartRule(ctx, isMilp);
  rec->incumbentObj = noIncumbentObj(ctx);
  // Stored in the context at once, so that a failed allocation below still
  // leaves the record to MINLPdestruct.
  ctx->minlpRecord = rec;
  // Widened before use so that the sum n + m for the multipliers is formed in 64 bits and cannot
  // overflow a 32-bit integer.
  const uint64_t n = static_cast<uint64_t>(ctx->n);
  const uint64_t m = static_cast<uint64_t>(ctx->m);
  ulm_malloc_double(ctx, &rec->incumbentX, n);
  ulm_malloc_double(ctx, &rec->incumbentLambda, n + m);
  ulm_malloc_double(ctx, &rec->incumbentC, m);
  ulm_malloc_double(ctx, &rec->relaxationX, n);
  ulm_malloc_double(ctx, &rec->varLoBnds, n);
  ulm_malloc_double(ctx, &rec->varUpBnds, n);
  // The record works on its own copies of the bounds. These, and not the context's arrays, are
  // what the node builders and search methods receive.
  copyValues(rec->varLoBnds, ctx->xLoBnds, ctx->n);
  copyValues(rec->varUpBnds, ctx->xUpBnds, ctx->n);
  for (int32_t j = 0; j < ctx->n; ++j) {
    // Type 1 is counted as general integer and type 2 as binary; other types enter neither count.
    // rootHeuristics uses the two counts to recognise a purely binary model.
    if (ctx->xTypes[j] == 1) ++rec->numIntegerVars;
    if (ctx->xTypes[j] == 2) ++rec->numBinaryVars;
  }
  rec->mipDebug = ctx->mip_debug;
  // If the log cannot be opened, debugging is switched off, so a positive mipDebug implies an open
  // file. Later code that tests only mipDebug before writing depends on this.
  if (rec->mipDebug > 0) {
    rec->debugFile = openOutputFile(ctx, "udbg_mip.log", 1, 0);
    if (rec->debugFile == nullptr) {
      ulm_printf(ctx, "*** Could not open 'udbg_mip.log' for output.\n");
      rec->mipDebug = 0;
    }
  }
  return rec;
}

namespace {

// A phase's code that is no result: the run goes on with the phase that
// rec->state names.
constexpr int kGoOn = INT_MIN;

// One call of the resumable run: the caller's bundle and one member per
// phase, each of which sets rec->state to the phase that follows.
class MinlpRunCall {
 public:
  // Unpacks the bundle for one MINLPrun call. Whatever must outlive the call belongs in rec, since
  // a new object is made for the next one. That is why root is read back from the tree here; it is
  // null until buildRoot has made the tree.
  MinlpRunCall(MinlpType* r, const UmEvalBundle& bundle)
      : rec(r),
        ctx(r->context),
        a(bundle),
        x(bundle.x),
        lambda(bundle.lambda),
        evalStatus(bundle.evalStatus),
        obj(bundle.obj),
        c(bundle.c),
        objGrad(bundle.objGrad),
        jac(bundle.jac),
        hess(bundle.hess),
        hessVector(bundle.hessVector),
        misqp(ctx->mip_method == opt::mip_method::Misqp),
        lsq(ctx->isLeastSquares == 1 && ctx->nR > 0),
        n(ctx->n),
        root(r->tree != nullptr ? TREEgetRootNode(r->tree) : nullptr) {}

  // The phase of rec->state; kGoOn when the run goes on.
  int step() {
    // The usual path runs down the cases in order. MISQP jumps from prepareRootCuts to
    // buildMethod, the Bb method leaves prepareRootCuts through the context's tree search, and a
    // fractional root goes from solveRoot straight to the heuristics. Lazy rows can lead back from
    // solveRootFixed to solveRoot.
    switch (rec->state) {
      case MINLP_NEW:
        return evaluateStartValues();
      case MINLP_VALUES_DONE:
        return evaluateStartDerivatives();
      case MINLP_DERIVS_DONE:
        return prepareRootCuts();
      case MINLP_ROOT_CUTS_READY:
        return buildRoot();
      case MINLP_ROOT_BUILT:
        return solveRoot();
      case MINLP_ROOT_INTEGRAL:
        return buildRootFixed();
      case MINLP_ROOT_FIXED_BUILT:
        return solveRootFixed();
      case MINLP_ROOT_HEURISTICS:
        return rootHeuristics();
      case MINLP_BUILD_METHOD:
        return buildMethod();
      case MINLP_METHOD_RUNNING:
        return runMethod();
      default:
        // Not reached for a finished or failed record: MINLPrun turns those states away first, and
        // a phase that sets one of them returns its own code and not kGoOn.
        return 0;
    }
  }

 private:
  int evaluateStartValues();
  int evaluateStartDerivatives();
  int prepareRootCuts();
  int buildRoot();
  int solveRoot();
  int buildRootFixed();
  int solveRootFixed();
  int rootHeuristics();
  int buildMethod();
  int runMethod();

  MinlpType* const rec;
  // Must stay declared before misqp, lsq and n, because members are initialised in declaration
  // order and those three read ctx.
  UM_context* const ctx;
  // A reference, so the bundle must outlive this object. The temporary built by the second
  // MINLPrun overload does, as it lives until that whole call has returned.
  const UmEvalBundle& a;
  double* const x;
  double* const lambda;
  const int evalStatus;
  double* const obj;
  double* const c;
  double* const objGrad;
  double* const jac;
  double* const hess;
  double* const hessVector;
  const bool misqp;
  const bool lsq;
  const int32_t n;
  MinlpNodeType* root;
  bool gradientsFailed = false;  // of this call's derivative evaluation
};

// Values at the start point (MISQP evaluates in its own solve).
int MinlpRunCall::evaluateStartValues() {
  rec->state = MINLP_VALUES_DONE;
  if (!misqp) {
    const int rc = callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, ctx->parentUserData);
    // An evaluation error is let through on purpose: the next phase judges the start point and
    // prints the message for it. Other negative codes end the call, with the context's return code
    // preferred when it is set.
    if (rc < 0 && rc != UM_RC_EVAL_ERR) return ctx->returnCode != 0 ? ctx->returnCode : rc;
  }
  return kGoOn;
}

// The start point must be defined; then its derivatives.
int MinlpRunCall::evaluateStartDerivatives() {
  if (!misqp) {
    // Without defined values at the start point there is nothing to linearise or solve, so the run
    // fails here and cannot be resumed.
    if (evalStatus != 0 || ctx->inEvalCallback == 0) {
      ulm_printf(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
      ulm_printf(ctx, "       Please choose an initial point where all functions are defined.\n");
      rec->state = MINLP_FAILED;
      return UM_RC_EVAL_ERR;
    }
  }
  rec->state = MINLP_DERIVS_DONE;
  if (!misqp) {
    const int ga = evaluateGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, nullptr, nullptr, nullptr,
                              ctx->parentUserData);
    if (ga != 0) {
      // The context's return code, not ga, tells the cases apart. An evaluation error is
      // survivable, as the next phase falls back on the linear part; anything else is returned.
      if (ctx->returnCode != UM_RC_EVAL_ERR) return ctx->returnCode;
      // The flag lives in the call object only. It reaches prepareRootCuts because kGoOn runs that
      // phase within the same MINLPrun call.
      gradientsFailed = true;
    }
  }
  return kGoOn;
}

// Failed derivatives leave the linear part; the tree search of the mip layer
// takes over here; GUBs and the root cuts of the application.
int MinlpRunCall::prepareRootCuts() {
  if (!misqp && !lsq && (evalStatus != 0 || gradientsFailed)) {
    // Go on with the linear part of the model: zero elsewhere.
    if (ctx->eval_fcga == opt::eval_fcga::No) {
      // Clears what a failed evaluation may have left in the arrays, so that the nonlinear entries
      // are zero and not stale once the linear part is evaluated below.
      for (int32_t j = 0; j < n; ++j) objGrad[j] = 0.0;
      for (nnzint k = 0; k < ctx->app_nnzJ; ++k) jac[k] = 0.0;
    }
    if (ctx->model != nullptr) UMLINevalGA(ctx->model->lin, x, objGrad, jac);
  }
  if (ctx->mip_method == opt::mip_method::Bb) {
    if (ctx->layerCalls.mipTreeSearch == nullptr) ulm_internal_error(ctx, "the context has no tree-search entry");
    // The tree search's code is returned as it is and this phase does not set a new state, so the
    // phases after it are not run for this method.
    return ctx->layerCalls.mipTreeSearch(ctx);
  }
  // MISQP needs neither GUBs, root cuts nor a tree, so rec->tree and root stay null for its whole
  // run. Code shared between the methods has to allow for that.
  if (misqp) {
    rec->state = MINLP_BUILD_METHOD;
    return kGoOn;
  }
  ctx->gubRecord = GUBconstruct(ctx);
  ulm_printf(ctx, "Ulmora detected %d GUB constraints\n",
             GUBgetNumberGubs(static_cast<const MinlpGubType*>(ctx->gubRecord)));
  if (rec->mipDebug == 1)
    GUBdump(rec->debugFile, static_cast<const MinlpGubType*>(ctx->gubRecord), "GUBs in the application");
  // The separation records must be initialised before the root separation below, which works with
  // the context's cut data.
  for (MinlpSeparationDataType& record : ctx->cutSeparationData) initializeSeparationData(ctx, &record);
  rec->rootCuts = MIPLCconstruct(n, ctx->m, ctx);
  // Fills rootCuts and decides useCuts. Both are handed to the tree and the node builders
  // afterwards, so this has to come before buildRoot.
  minlpCallRootCutSeparation(n, ctx->m, ctx, jac, rec->rootCuts, rec->mipDebug, rec->debugFile, &rec->useCuts);
  rec->state = MINLP_ROOT_CUTS_READY;
  return kGoOn;
}

// The tree and its root; the start point, when feasible, as a first
// fixed-integer solve; the root relaxation.
int MinlpRunCall::buildRoot() {
  int rc = 0;
  // useCuts must have its final value by now, since MINLPdestruct passes the same field to
  // TREEdestruct.
  rec->tree = TREEconstruct(ctx, ctx->mip_selectrule, rec->mipDebug, rec->debugFile, ctx->modelHdr.objGoal,
                            ctx->mip_outsub, rec->useWarmStarts, rec->isMilp, rec->useCuts);
  root = TREEgetRootNode(rec->tree);
  if (isCutFamilyOn(ctx->mip_knapsack) || isCutFamilyOn(ctx->mip_zerohalf) || isCutFamilyOn(ctx->mip_clique)) {
    MinlpCutPoolType* pool = NODEgetGenCutPool(root);
    if (pool != nullptr) {
      minlpRootCutsIntoPool(ctx, rec->rootCuts, pool);
    } else {
      // Without a pool the root has nowhere to keep generated cuts, so all five cut options are
      // turned off, including the two that the test above does not look at.
      ulmStoreIntOption(ctx, ULM_ROW_mip_knapsack, opt::mip_knapsack::None);
      ulmStoreIntOption(ctx, ULM_ROW_mip_zerohalf, opt::mip_zerohalf::None);
      ulmStoreIntOption(ctx, ULM_ROW_mip_clique, opt::mip_clique::None);
      ulmStoreIntOption(ctx, ULM_ROW_mip_mir, opt::mip_mir::None);
      ulmStoreIntOption(ctx, ULM_ROW_mip_liftproject, opt::mip_liftproject::None);
    }
  }
  double errs[4] = {0.0, 0.0, 0.0, 0.0};
  if (isInitPtFeasible(rec, x, *obj, c, &errs[0], &errs[1], &errs[2], &errs[3]) == 1) {
    // A feasible point becomes the incumbent only after MINLPBacceptCandidate agrees, since lazy
    // rows may still cut it off. The later root phases keep the same order.
    if (MINLPBacceptCandidate(rec, x, lambda) == 1)
      MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, errs[0], errs[1], errs[2], errs[3]);
    // The integers are fixed at the values of the start point and the problem is solved for the
    // other variables, which may give a better incumbent than the start point itself. The values
    // are taken now because the solve overwrites x.
    const IntegerValues intValues(ctx, x);
    rc = MINLPBcheckBeforeNewUlmora(rec, "Initial point MINLP(y_k)");
    if (rc < 0) {
      rec->state = MINLP_FINISHED;
      return rc;
    }
    rc = NODEinitAppFixedInt(ctx, rec->rootCuts, rec->varLoBnds, rec->varUpBnds, intValues.get(), root);
    if (rc < 0) {
      if (rec->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppFixedInt failed at initial point.\n");
      rec->state = MINLP_FINISHED;
      return rc;
    }
    debugTimers(rec, ULM_WT_MIP_FIXED, true);
    NodeSolve solve;
    rc = solveNode(root, a, &solve);
    MINLPBupdateUlmoraInfo(rc, rec, root, solve.lpIters, *obj, solve.evalTime);
    if (rc <= 0) debugTimers(rec, ULM_WT_MIP_FIXED, false);
    // Codes from -199 to 0 are treated as ending with a usable point, so -150 would offer its
    // point as a candidate while -200 would not.
    if (rc >= -199 && rc <= 0 && MINLPBacceptCandidate(rec, x, lambda) == 1)
      MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, solve.absFeas, solve.relFeas, solve.absOpt, solve.relOpt);
    // The fixed-integer instance has to go before buildRootRelaxation builds another one in the
    // same node.
    NODEfreeUC(root);
  }
  // Only these two branching rules use pseudo-costs; with the others the pointer stays null and is
  // passed on to the search methods like that.
  if (ctx->mip_branchrule == opt::mip_branchrule::Pseudocost || ctx->mip_branchrule == opt::mip_branchrule::Strong)
    rec->pseudoCosts = PseudoCostsConstruct(ctx);
  rc = buildRootRelaxation(rec, root);
  if (rc < 0) return rc;
  // The root is counted here and not in buildRootRelaxation, so solving it again after lazy rows
  // does not count it twice.
  ++rec->numNodesProcessed;
  ulm_printf(ctx, "Ulmora solving root node relaxation\n");
  // The timer keeps running into solveRoot, which stops it once the code is zero or negative. A
  // positive code means the solve is pending and the time goes on.
  debugTimers(rec, ULM_WT_MIP_ROOT, true);
  rec->state = MINLP_ROOT_BUILT;
  return kGoOn;
}

// The root relaxation, its cutting-plane rounds, and what its end says of the
// search.
int MinlpRunCall::solveRoot() {
  NodeSolve solve;
  int rc = solveNode(root, a, &solve);
  // Saved at once, since the cutting-plane rounds, the heuristics and the fixed-integer solve all
  // write to the same x.
  copyValues(rec->relaxationX, x, n);
  // buildMethod repeats this condition to know whether the root has already been separated; the
  // two must be changed together.
  if ((ctx->mip_cutting_plane == 1 || ctx->mip_cutting_plane == 2) &&
      (ctx->mip_knapsack <= opt::mip_knapsack::Root || ctx->mip_method == opt::mip_method::ClassicBb))
    rc = rootCuttingPlaneRounds(rec, root, a, rc);
  MINLPBupdateUlmoraInfo(rc, rec, root, solve.lpIters, *obj, solve.evalTime);
  if (rc <= 0) debugTimers(rec, ULM_WT_MIP_ROOT, false);
  // A stop without progress far from an optimum, or far out along a ray,
  // proves no more than a limit: its objective is no bound (an unbounded
  // relaxation often ends so).
  const bool limited = (rc >= -499 && rc <= -400) || (rc >= -199 && rc <= 0 && !BBprovesBound(ctx, root, rc, x));
  if (limited) {
    // Its point, though no optimum, is what the searches branch at and
    // the hybrid search's first master is built at.
    NODEsetRelaxationSol(x, root, *obj);
    TREEaddToActiveList(rec->tree, root);
    rec->state = MINLP_ROOT_HEURISTICS;
  } else if (rc >= -299 && rc <= -200) {
    // For a convex model an infeasible relaxation proves that no integer point exists, so the
    // search ends. Otherwise the code may only describe a local result, and the root stays active
    // for the searches to go on from.
    if (rec->isConvex) {
      freeRootUnlessWarm(rec, root);
      rec->state = MINLP_FINISHED;
      return rc;
    }
    TREEaddToActiveList(rec->tree, root);
    rec->state = MINLP_ROOT_HEURISTICS;
  } else if (rc >= -199 && rc <= 0) {
    NODEsetRelaxationSol(x, root, *obj);
    // Reached only when the solve proves a bound, as the limited case was taken out above. This
    // value is the one the optimality gap is measured against.
    NODEsetRelaxationBound(root, *obj);
    TREEaddToActiveList(rec->tree, root);
    if (ctx->mip_branchrule == opt::mip_branchrule::Pseudocost || ctx->mip_branchrule == opt::mip_branchrule::Strong)
      PseudoCostsInit(rec->pseudoCosts, ctx, objGrad);
    // With no fractional integer variable the root goes to the fixed-integer solve; with even one
    // it goes to the heuristics and then the search.
    rec->state = MINLPBcountIntInfeasVars(ctx, x) > 0 ? MINLP_ROOT_HEURISTICS : MINLP_ROOT_INTEGRAL;
  } else if (rc > 0) {
    // A pending request. The state is still MINLP_ROOT_BUILT, so the next MINLPrun call comes back
    // here and continues the solve.
    return rc;
  } else {
    // What is left are codes such as -300 to -399 and those below -499. They end the run with the
    // code itself.
    freeRootUnlessWarm(rec, root);
    rec->state = MINLP_FINISHED;
    return rc;
  }
  return kGoOn;
}

// An integral root relaxation: the fixed-integer problem at its point.
int MinlpRunCall::buildRootFixed() {
  // x still holds the point of the root relaxation, because solveRoot ran just before in the same
  // call.
  const IntegerValues intValues(ctx, x);
  int rc = MINLPBcheckBeforeNewUlmora(rec, "Root MINLP(y_k)");
  if (rc < 0) {
    rec->state = MINLP_FINISHED;
    return rc;
  }
  if (rec->useWarmStarts) NODEsetWarmStarted(root, 1);
  rc = NODEinitAppFixedInt(ctx, rec->rootCuts, rec->varLoBnds, rec->varUpBnds, intValues.get(), root);
  if (rc < 0) {
    if (rec->mipDebug == 1) ulm_printf(ctx, "ERROR: NODEinitAppFixedInt failed at root.\n");
    rec->state = MINLP_FINISHED;
    return rc;
  }
  debugTimers(rec, ULM_WT_MIP_FIXED, true);
  rec->state = MINLP_ROOT_FIXED_BUILT;
  return kGoOn;
}

// The fixed-integer solve of an integral root ends the search, unless lazy
// rows cut its point off.
int MinlpRunCall::solveRootFixed() {
  NodeSolve solve;
  int rc = solveNode(root, a, &solve);
  rec->numLPIters += solve.lpIters;
  if (ctx->timers != nullptr) ctx->timers->wallTotal[ULM_WT_EVAL_ALL] += solve.evalTime;
  ctx->mipResult.lastNodeObj = *obj;
  if (rec->mipDebug != 0 && rec->debugFile != nullptr) {
    std::fprintf(rec->debugFile, "Ulmora finished with status %d\n", rc);
    std::fprintf(rec->debugFile, "  Final objective = %24.16e\n", *obj);
    NODEprintUlmoraResults(root, rec->debugFile);
    std::fprintf(rec->debugFile, "\n");
    std::fflush(rec->debugFile);
  }
  if (rc <= 0) debugTimers(rec, ULM_WT_MIP_FIXED, false);
  // A 0 from MINLPBacceptCandidate has two meanings: either a routine asked to stop, which
  // routineStop tells, or lazy rows rejected the point. The stop has to be tested first, or the
  // root would be solved again after a stop request.
  if (rc >= -199 && rc <= 0 && MINLPBacceptCandidate(rec, x, lambda) == 0) {
    if (rec->routineStop != 0) {
      freeRootUnlessWarm(rec, root);
      rec->state = MINLP_FINISHED;
      return rec->routineStop;
    }
    // The lazy rows cut the point off: the root, so far the only node
    // of the active list, leaves it to be solved again with them.
    TREEselectNode(nullptr, rec->tree, MINLPBgetIncumbentObj(rec));
    rc = buildRootRelaxation(rec, root);
    if (rc < 0) return rc;
    debugTimers(rec, ULM_WT_MIP_ROOT, true);
    rec->state = MINLP_ROOT_BUILT;
    return kGoOn;
  }
  if (rc >= -199 && rc <= 0) {
    const bool optimal = BBprovesBound(ctx, root, rc, x);
    MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, solve.absFeas, solve.relFeas, solve.absOpt, solve.relOpt);
    printNodeIterHeading(ctx, ctx->mip_outlevel);
    printNodeFirstIterIntegral(rec, ctx->mip_outlevel, NODEgetRelaxationBound(root));
    freeRootUnlessWarm(rec, root);
    rec->state = MINLP_FINISHED;
    // A point the NLP did not prove optimal is the answer only when it
    // meets the root's bound.
    return optimal || BBgapClosed(ctx, rec) ? 0 : UM_RC_MIP_EXH_FEAS;
  }
  // The state is unchanged, so the next call resumes this fixed-integer solve, with its timer
  // still running.
  if (rc > 0) return rc;
  freeRootUnlessWarm(rec, root);
  rec->state = MINLP_FINISHED;
  return rc;
}

// Diving, then the feasibility pump or MPEC heuristic at the root.
int MinlpRunCall::rootHeuristics() {
  if (ctx->mip_heuristic_diving > 0) {
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    float diveEvalTime = 0.0f;
    // The dive returns 1 when it has found a point, which it leaves in the bundle's x, lambda, obj
    // and c, with its errors in e.
    if (NODEdivingHeuristic(rec, root, x, lambda, obj, c, &e[0], &e[1], &e[2], &e[3], &diveEvalTime) == 1 &&
        MINLPBacceptCandidate(rec, x, lambda) == 1) {
      MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, e[0], e[1], e[2], e[3]);
      if (ctx->mip_terminate == opt::mip_terminate::Feasible) {
        rootLine(rec, x, *obj);
        rec->state = MINLP_FINISHED;
        endHeuristic(rec);
        return UM_RC_MIP_TERM_FEAS;
      }
    }
  }
  // The MPEC heuristic is used only when all discrete variables are binary: 5 binaries and no
  // general integer qualify, 5 binaries and 1 general integer do not.
  const bool pureBinary = rec->numBinaryVars > 0 && rec->numIntegerVars == 0;
  if (ctx->mip_heuristic_feaspump == opt::mip_heuristic_feaspump::On ||
      (ctx->mip_heuristic_mpec == opt::mip_heuristic_mpec::On && pureBinary)) {
    if (!rec->heuristicBuilt) {
      if (ctx->timers != nullptr) startTimer(ctx->timers, ULM_WT_MIP_HEURISTIC);
      rec->heuristic = HEURconstruct(ctx, rec->mipDebug, rec->debugFile, ctx->mip_outlevel, ctx->modelHdr.objGoal,
                                     ctx->mip_outsub, rec->useWarmStarts, rec->isMilp, rec->numIntegerVars,
                                     rec->numBinaryVars, rec->useCuts);
      rec->heuristicBuilt = 1;
    }
    const int32_t savedGomory = ctx->useGomoryCuts;
    const int32_t savedLiftProject = ctx->useLiftProjectCuts;
    // Gomory and lift-and-project cuts are kept out of the heuristic's sub-solves; the saved
    // settings come back after the loop.
    ctx->useGomoryCuts = 0;
    ctx->useLiftProjectCuts = 0;
    // Unless the heuristic is told to run to its limit, an incumbent ends the loop, and one found
    // by the start point or the dive means that it does not run at all. With Limit it uses up
    // mip_heuristic_maxit iterations, improving the incumbent on the way.
    while ((rec->haveIncumbent == 0 || ctx->mip_heuristic_terminate == opt::mip_heuristic_terminate::Limit) &&
           HEURgetIterCount(rec->heuristic) < ctx->mip_heuristic_maxit) {
      double errs[4] = {0.0, 0.0, 0.0, 0.0};
      const int h = HEURnext(rec->heuristic, HEURgetNode(rec->heuristic), rec->rootCuts, a, &errs[0], &errs[1],
                             &errs[2], &errs[3]);
      if (h == 0 && MINLPBacceptCandidate(rec, x, lambda) == 1) {
        MINLPBupdateIncumbentAndTree(rec, x, lambda, c, *obj, errs[0], errs[1], errs[2], errs[3]);
        if (ctx->mip_terminate == opt::mip_terminate::Feasible) {
          rootLine(rec, x, *obj);
          rec->state = MINLP_FINISHED;
          endHeuristic(rec);
          return UM_RC_MIP_TERM_FEAS;
        }
        if (ctx->mip_heuristic_terminate == opt::mip_heuristic_terminate::Feasible) rec->state = MINLP_BUILD_METHOD;
      } else if (h == -2) {
        ulm_printf(ctx, "Ulmora heuristic failed; terminating heuristic.\n");
        // A failed heuristic is no failure of the run: the loop is left the normal way and the
        // search method is built next.
        break;
      }
      // Tested after the acceptance above, since a routine called there may have asked to stop
      // even though the point itself was not accepted.
      if (rec->routineStop != 0) {
        endHeuristic(rec);
        ctx->useGomoryCuts = savedGomory;
        ctx->useLiftProjectCuts = savedLiftProject;
        rec->state = MINLP_FINISHED;
        return rec->routineStop;
      }
      // Looked at once per iteration and after its work, so a single long iteration can overrun
      // the limit. The code returned tells whether an incumbent exists.
      if (timeLimitReached(ctx)) {
        endHeuristic(rec);
        rec->state = MINLP_FINISHED;
        return rec->haveIncumbent ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
      }
    }
    if (HEURgetIterCount(rec->heuristic) >= ctx->mip_heuristic_maxit)
      ulm_printf(ctx, "Ulmora heuristic terminating at iteration limit.\n");
    if (ctx->mip_heuristic_terminate == opt::mip_heuristic_terminate::Limit && rec->haveIncumbent)
      ulm_printf(ctx, "Ulmora heuristic found an integer feasible point.\n");
    endHeuristic(rec);
    ctx->useGomoryCuts = savedGomory;
    ctx->useLiftProjectCuts = savedLiftProject;
  }
  rec->state = MINLP_BUILD_METHOD;
  return kGoOn;
}

// The search method and its first node line.
int MinlpRunCall::buildMethod() {
  if (ctx->mip_method == opt::mip_method::ClassicBb) {
    ulm_printf(ctx, "Ulmora using Branch and Bound method.\n");
    rec->bbSolver = BBconstruct(ctx, rec->mipDebug, rec->debugFile, rec, rec->tree, rec->pseudoCosts, rec->rootCuts,
                                rec->varLoBnds, rec->varUpBnds);
    const bool roundsRan = (ctx->mip_cutting_plane == 1 || ctx->mip_cutting_plane == 2) &&
                           (ctx->mip_knapsack <= opt::mip_knapsack::Root ||
                            ctx->mip_method == opt::mip_method::ClassicBb);
    // rootCuttingPlaneRounds starts with a separation even when it launches no round, so this one
    // is needed only if that function was not called. Within this branch the test comes down to
    // mip_cutting_plane being 1 or 2.
    if (!roundsRan) {
      minlpCallCutSeparation(ctx, NODEgetUConly(root), 1, NODEgetGenCutPool(root), x, lambda, nullptr, 0);
    }
    setRootCutCounts(root);
  } else if (ctx->mip_method == opt::mip_method::Hqg) {
    ulm_printf(ctx, "Ulmora using Hybrid QG method.\n");
    rec->hqgSolver = HQGconstruct(ctx, rec->mipDebug, rec->debugFile, rec, rec->tree, rec->pseudoCosts, rec->rootCuts,
                                  rec->varLoBnds, rec->varUpBnds);
  } else {
    ulm_printf(ctx, "Ulmora using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n");
    rec->misqpSolver = MISQPconstruct(ctx, rec->mipDebug, rec->debugFile, rec, rec->varLoBnds, rec->varUpBnds);
  }
  if (ctx->mip_method == opt::mip_method::ClassicBb || ctx->mip_method == opt::mip_method::Hqg) {
    printNodeIterHeading(ctx, ctx->mip_outlevel);
    *obj = NODEgetRelaxationBound(root);
    // The heuristics and fixed-integer solves may have overwritten x and the objective. The root's
    // stored values are put back so that the node line, and the search after it, start from the
    // root relaxation.
    NODEgetRelaxationSol(root, x);
    printNodeFirstIter(rec, ctx->mip_outlevel, MINLPBcountIntInfeasVars(ctx, x), *obj);
  } else if (ctx->ms_enable == opt::ms_enable::No) {
    printNodeIterHeading(ctx, ctx->mip_outlevel);
  }
  rec->state = MINLP_METHOD_RUNNING;
  return kGoOn;
}

// The method runs; a positive code is a pending request.
int MinlpRunCall::runMethod() {
  // The method's code is returned directly and the state stays MINLP_METHOD_RUNNING, so after a
  // positive code the next call enters the same solver again.
  int rc = 0;
  if (ctx->mip_method == opt::mip_method::ClassicBb) {
    rc = BBsolve(rec->bbSolver, a);
  } else if (ctx->mip_method == opt::mip_method::Hqg) {
    rc = HQGsolve(rec->hqgSolver, a);
  } else {
    rc = MISQPsolve(rec->misqpSolver, a);
    // MISQP records its incumbent in the context's results, so the flag is copied for code that
    // asks the record.
    rec->haveIncumbent = ctx->mipResult.incumbentExists;
  }
  if (rec->mipDebug == 1 && !misqp && rc <= 0) TREEdump(rec->debugFile, rec->tree, "Finished optimizing");
  return rc;
}

}  // namespace

// Drives the search as a state machine that can be left and entered again. Phases run one after
// another while they return kGoOn; any other code goes to the caller. After a positive code the
// caller meets the request and calls again with the same record, whose state names the phase to
// resume.
int MINLPrun(MinlpType* rec, const UmEvalBundle& a) {
  UM_context* ctx = rec->context;
  if (rec->state == MINLP_FINISHED || rec->state == MINLP_FAILED) {
    ulm_printf(ctx, "*** ERROR Cannot call MINLPrun when state is %d\n", rec->state);
    // A further call on a finished record is an error and turns its state into failed.
    rec->state = MINLP_FAILED;
    return UM_RC_INTERNAL_ERROR;
  }
  // The range test relies on MINLP_NEW being the lowest state and MINLP_FAILED the highest; a new
  // state has to be placed between them.
  if (rec->state < MINLP_NEW || rec->state > MINLP_FAILED) {
    ulm_printf(ctx, "*** Reached unknown state %d  <MINLPrun>.\n", rec->state);
    rec->state = MINLP_FAILED;
    return UM_RC_INTERNAL_ERROR;
  }
  MinlpRunCall call(rec, a);
  for (;;) {
    const int rc = call.step();
    if (rc != kGoOn) return rc;
  }
}

int MINLPrun(MinlpType* rec, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams) {
  return MINLPrun(rec, UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});
}

namespace {

// Writes the node and solve counts and the incumbent, bound and gaps to the context. It can be
// called repeatedly, each time from the record's current values.
void publishResults(MinlpType* rec) {
  UM_context* ctx = rec->context;
  // No tree means that the root was never built, or that MISQP ran. The totals already in the
  // context are then left alone.
  if (rec->tree == nullptr) return;
  MinlpNodeType* root = TREEgetRootNode(rec->tree);
  const double bound = NODEgetRelaxationBound(root);
  UmRunTotals counts;
  counts.mipNumNodes = rec->numNodesProcessed;
  counts.mipNumSolves = rec->numSubSolves;
  ulm_store_run_totals(ctx, counts);
  UmMipTotals result;
  if (rec->haveIncumbent) {
    const double absGap = std::fabs(rec->incumbentObj - bound);
    result.absGap = absGap;
    result.incumbentExists = 1;
    // The divisor is at least 1, which avoids a division by zero and keeps small objectives from
    // inflating the gap. Incumbent 105 and bound 100 give 5 / 105, about 0.048; incumbent 0.5 and
    // bound 0.3 give 0.2 / 1 = 0.2.
    result.relGap = absGap / std::fmax(1.0, std::fabs(rec->incumbentObj));
    copyValues(ctx->mipIncumbentX, rec->incumbentX, ctx->n);
  } else {
    // Without an incumbent both gaps are DBL_MAX, so a test against a tolerance does not pass by
    // accident.
    result.absGap = DBL_MAX;
    result.incumbentExists = 0;
    result.relGap = DBL_MAX;
  }
  result.incumbentObj = rec->incumbentObj;
  if (root != nullptr)
    result.relaxationBnd = bound;
  else
    result.relaxationBnd = maximising(ctx) ? DBL_MAX : -DBL_MAX;
  ulm_store_mip_totals(ctx, result);
}

}  // namespace

int MINLPupdateSolutionInfo(MinlpType* rec, MinlpNodeType* node) {
  // Published before the callback runs, so that a callback reading the context sees the current
  // totals.
  publishResults(rec);
  UM_context* ctx = rec->context;
  if (node != nullptr && (ctx->nodeCallback != nullptr || ctx->ulmMipNodeCallback != nullptr ||
                          ctx->ulmMipNodeCallback64 != nullptr)) {
    const int rc = NODEcallback(ctx, node);
    // Only a negative callback code is passed on; zero and positive codes both come back as 0.
    if (rc < 0) return rc;
  }
  return 0;
}

void MINLPdestruct(MinlpType* rec) {
  if (rec == nullptr) return;
  UM_context* ctx = rec->context;
  // Has to come first, as it reads the root's bound and the incumbent, which are freed below.
  publishResults(rec);
  // The solvers go before the pseudo-costs, the tree and the root cuts, because they were
  // constructed with pointers to them.
  if (rec->bbSolver != nullptr) BBdestruct(rec->bbSolver);
  if (rec->hqgSolver != nullptr) HQGdestruct(rec->hqgSolver);
  if (rec->misqpSolver != nullptr) MISQPdestruct(rec->misqpSolver);
  if (rec->pseudoCosts != nullptr) PseudoCostsDestruct(rec->pseudoCosts);
  if (rec->heuristic != nullptr) HEURdestruct(rec->heuristic);
  if (rec->tree != nullptr) TREEdestruct(rec->tree, rec->useCuts);
  ulm_free_double(&rec->incumbentX);
  ulm_free_double(&rec->incumbentLambda);
  ulm_free_double(&rec->incumbentC);
  ulm_free_double(&rec->relaxationX);
  ulm_free_double(&rec->varLoBnds);
  ulm_free_double(&rec->varUpBnds);
  if (rec->rootCuts != nullptr) MIPLCdestruct(&rec->rootCuts, ctx);
  if (rec->lazyRows != nullptr) MIPLCdestruct(&rec->lazyRows, ctx);
  GUBdestruct(static_cast<MinlpGubType*>(ctx->gubRecord));
  ctx->gubRecord = nullptr;
  // Closed after the solvers, heuristic and tree, which were all given this file and might still
  // write to it while being freed.
  if (rec->debugFile != nullptr) std::fclose(rec->debugFile);
  // The context's pointer is cleared only if it still refers to this record, so another record
  // stored there since is not lost.
  if (ctx->minlpRecord == rec) ctx->minlpRecord = nullptr;
  void* block = rec;
  ulm_free(&block);
}

void MINLPincrementNumberNodesProcessed(MinlpType* rec) {
  if (rec != nullptr) ++rec->numNodesProcessed;
}
int MINLPgetNumberNodesProcessed(const MinlpType* rec) { return rec != nullptr ? rec->numNodesProcessed : 0; }
int MINLPgetNumberUlmoras(const MinlpType* rec) { return rec != nullptr ? rec->numSubSolves : 0; }
int MINLPgetNumberLPiters(const MinlpType* rec) { return rec != nullptr ? rec->numLPIters : 0; }
// DBL_MAX stands for no record or no incumbent. Otherwise the gap is absolute and measured against
// the root's bound, so it is the same for both objective senses.
double MINLPgetOptimalityGap(const MinlpType* rec) {
  if (rec == nullptr || !rec->haveIncumbent) return DBL_MAX;
  return std::fabs(rec->incumbentObj - MINLProotBound(rec));
}

// Without a tree, as under MISQP, the bound comes from the context's results. Unlike the small
// getters around it, this one needs a record that is not null.
double MINLProotBound(const MinlpType* rec) {
  const MinlpNodeType* root = MINLPBgetRoot(rec);
  return root != nullptr ? NODEgetRelaxationBound(root) : rec->context->mipResult.relaxationBnd;
}
int MINLPisProblemMILP(const MinlpType* rec) { return rec != nullptr ? rec->isMilp : 0; }
int MINLPuseWarmStarts(const MinlpType* rec) { return rec != nullptr ? rec->useWarmStarts : 0; }
FILE* MINLPBgetDebugFilePtr(const MinlpType* rec) { return rec != nullptr ? rec->debugFile : nullptr; }
MinlpLinConsType* MINLPgetpMasterCuts(const MinlpType* rec) { return rec != nullptr ? rec->rootCuts : nullptr; }
MinlpLinConsType* MIPSOLgetpMasterCuts(const MinlpType* rec) { return MINLPgetpMasterCuts(rec); }
int MIPSOLgetCuts(const MinlpType* rec) { return rec != nullptr ? rec->useCuts : 0; }
// Null until buildRoot has made the tree, and for the whole of a MISQP run, so callers must test
// the result.
MinlpNodeType* MINLPBgetRoot(const MinlpType* rec) {
  if (rec == nullptr || rec->tree == nullptr) return nullptr;
  return TREEgetRootNode(rec->tree);
}
