// The nested QP sub-solver of the SQP step.
#include "activeset/as_qp_subsolver.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/fatal.h"
#include "core/layer_calls.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "options/option_copy.h"
#include "linalg/projected_cg.h"
#include "linalg/quasi_newton.h"
#include "linalg/solver_kit.h"
#include "linalg/sparse_products.h"
#include "linalg/vector_kernels.h"
#include "barrier/barrier_state.h"
#include "activeset/activeset_state.h"
#include "activeset/as_eval.h"
#include "activeset/as_misqp.h"

namespace {

// Solves the QP of an SQP step by running a second solver context, the child, on arrays that
// belong to the parent. QPsolve drives the sequence: create the record and child, set options,
// load the model, solve, copy the results out and release. The QPRecord given to the callbacks
// borrows the parent's arrays, so these must outlive the child. Control also flows back: the
// callbacks poll the parent's stop flags, and the new-point callback changes the parent's
// regularization and the Hessian diagonal while the child is running.
constexpr int kQpSubproblemKind = 5;

// In this mode the QP has no quadratic term: QPsolve passes zero Hessian entries and declares the
// objective linear, and the callbacks use this test to leave curvature out.
bool feasibilityMode(const UM_context* parent) { return parent->as->lpObjMode == 2; }

// The run whose child the parent is (multistart, multi-algorithm, tuner):
// its stop flag stops the nested QP too.
bool stopRequested(const UM_context* parent) {
  if (parent->returnCode == UM_RC_USER_TERMINATION || parent->stopChildSolves != 0) return true;
  if ((parent->isMultistartSubproblem || parent->isMultiAlgSubproblem || parent->isTunerSubproblem) &&
      parent->parentUserData != nullptr) {
    // The cast reads the first pointer-sized item behind parentUserData as a context pointer. Data
    // attached under the three flags above must therefore begin with the context of the outer run.
    const UM_context* run = *static_cast<UM_context* const*>(parent->parentUserData);
    if (run != nullptr && run->stopChildSolves != 0) return true;
  }
  return false;
}

// 0 to go on, else the callback's result.
int checkCall(const QPRecord* rec, const UMCBrequest* request, int wanted, const char* name) {
  if (rec == nullptr) return UM_RC_CALLBACK_ERR;
  if (request->type != wanted) {
    std::printf("*** %s incorrectly called with eval type %d\n", name, request->type);
    std::fflush(stdout);
    return UM_RC_CALLBACK_ERR;
  }
  // Checked at each evaluation, so a stop request reaches a running child at its next callback
  // without waiting for the QP to finish.
  if (stopRequested(rec->parent)) return UM_RC_USER_TERMINATION;
  return 0;
}

// The parent's limited-memory product over its own variables, 0 beyond
// them and in feasibility mode.
void limitedMemoryTimes(QPRecord* rec, const double* v, double* out) {
  UM_context* parent = rec->parent;
  // Filled before the mode test so that the early return leaves a complete zero vector, and
  // entries beyond the parent's own variables are defined as well.
  std::fill(out, out + rec->numVars, 0.0);
  if (feasibilityMode(parent)) return;
  limitedMemoryProduct(parent, v, out);
}

// Hx for the parent's Hessian mode; false when the mode has no product here.
bool hessianTimes(QPRecord* rec, const double* x, double* hx) {
  UM_context* parent = rec->parent;
  const int n = rec->numVars;
  // The first four modes multiply with the entries held in the record, so a shift that
  // qpCallbackNP puts on the diagonal shows up in the next product. The limited-memory mode has no
  // stored entries and takes the parent's product.
  switch (parent->eff.hessopt) {
    case opt::hessopt::Exact:
    case opt::hessopt::Bfgs:
    case opt::hessopt::Sr1:
    case opt::hessopt::GaussNewton:
      multiplyHv(parent, 0, n, rec->numHessNz, rec->hessVal, rec->hessRow, rec->hessCol, x, hx);
      return true;
    case opt::hessopt::Lbfgs:
      limitedMemoryTimes(rec, x, hx);
      return true;
    default:
      ulm_printf(parent, "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n");
      std::fill(hx, hx + n, 0.0);
      return false;
  }
}

// Without timers the time used counts as 0, which leaves the child the parent's full limit.
double cpuUsed(const UM_context* ctx) {
  return ctx->timers != nullptr ? static_cast<double>(getElapsedTimeCPU(ctx->timers, ULM_CT_SOLVE)) : 0.0;
}

double wallUsed(const UM_context* ctx) {
  return ctx->timers != nullptr ? static_cast<double>(getElapsedTime(ctx->timers, ULM_WT_SOLVE)) : 0.0;
}

// The child of a mixed-integer SQP solves a mixed-integer QP with the
// parent's integer strategy.
void setMixedIntegerOptions(const UM_context* parent, UM_context* child) {
  ulmStoreIntOption(child, ULM_ROW_mip_numthreads, parent->mip_numthreads);
  ulmStoreIntOption(child, ULM_ROW_mip_branchrule, parent->mip_branchrule);
  ulmStoreIntOption(child, ULM_ROW_mip_selectrule, parent->mip_selectrule);
  ulmStoreIntOption(child, ULM_ROW_mip_rounding, parent->mip_rounding);
  ulmStoreIntOption(child, ULM_ROW_mip_rootalg, parent->mip_rootalg);
  ulmStoreIntOption(child, ULM_ROW_mip_lpalg, parent->mip_lpalg);
  ulmStoreIntOption(child, ULM_ROW_mip_nodealg, parent->mip_nodealg);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic, parent->mip_heuristic);
  ulmStoreIntOption(child, ULM_ROW_mip_pseudoinit, parent->mip_pseudoinit);
  ulmStoreIntOption(child, ULM_ROW_mip_mir, parent->mip_mir);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic_strategy, parent->mip_heuristic_strategy);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic_feaspump, parent->mip_heuristic_feaspump);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic_mpec, parent->mip_heuristic_mpec);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic_diving, parent->mip_heuristic_diving);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic_lns, parent->mip_heuristic_lns);
  ulmStoreIntOption(child, ULM_ROW_mip_outinterval, parent->mip_outinterval);
  ulmStoreIntOption(child, ULM_ROW_mip_gomory, parent->mip_gomory);
  ulmStoreIntOption(child, ULM_ROW_mip_clique, parent->mip_clique);
  ulmStoreIntOption(child, ULM_ROW_mip_zerohalf, parent->mip_zerohalf);
  ulmStoreIntOption(child, ULM_ROW_mip_liftproject, parent->mip_liftproject);
  ulmStoreIntOption(child, ULM_ROW_mip_knapsack, parent->mip_knapsack);
  ulmStoreIntOption(child, ULM_ROW_mip_outlevel, 0);
  ulmStoreIntOption(child, ULM_ROW_mip_debug, 0);
  ulmStoreIntOption(child, ULM_ROW_mip_outsub, 0);
  // The parent's limit is taken over only when positive, and is capped: 500 stays 500, while
  // 50000, 0 or a negative value give 10000.
  ulmStoreIntOption(child, ULM_ROW_mip_maxnodes,
                    parent->mip_maxnodes > 0 ? std::min(parent->mip_maxnodes, 10000) : 10000);
  ulmStoreIntOption(child, ULM_ROW_mip_method, opt::mip_method::Bb);
  ulmStoreIntOption(child, ULM_ROW_mip_relaxable, opt::mip_relaxable::All);
  ulmStoreIntOption(child, ULM_ROW_mip_terminate, opt::mip_terminate::Optimal);
  // With multistart and the MISQP heuristic off, the child does not open further nested runs of
  // these kinds inside one SQP step.
  ulmStoreIntOption(child, ULM_ROW_mip_multistart, opt::mip_multistart::Off);
  ulmStoreIntOption(child, ULM_ROW_ms_enable, opt::ms_enable::No);
  ulmStoreIntOption(child, ULM_ROW_mip_heuristic_misqp, opt::mip_heuristic_misqp::Off);
}

void setChildOptions(UM_context* parent, UM_context* child, int numCons) {
  ActiveSetState* as = parent->as;
  if (as->misqpMode) setMixedIntegerOptions(parent, child);
  // Takes the parent's effective BLAS choice rather than its user setting, and stores it both as
  // the child's option and as its effective value.
  ulmStoreIntOption(child, ULM_ROW_blasoption, parent->eff.blasoption);
  child->eff.blasoption = parent->eff.blasoption;
  ulmStoreIntOption(child, ULM_ROW_linsolver, parent->linsolver);
  ulmStoreIntOption(child, ULM_ROW_numthreads, parent->numthreads);
  ulmStoreIntOption(child, ULM_ROW_blas_numthreads, parent->blas_numthreads);
  ulmStoreIntOption(child, ULM_ROW_linsolver_numthreads, parent->linsolver_numthreads);
  // The remaining time of the parent; never negative, which the option
  // check would read as "no limit".
  ulmStoreDoubleOption(child, ULM_ROW_maxtimecpu,
                       std::max(0.0, std::min(parent->maxtimecpu, parent->maxtimecpu - cpuUsed(parent))));
  // Reads child->maxtimecpu, so it must follow the store above. With a limit of 100 s and 30 s
  // used, the child gets 70 s; a parent MIP limit of 50 s then stays 50 s. The wall-clock pair
  // below depends on the same order.
  ulmStoreDoubleOption(child, ULM_ROW_mip_maxtimecpu, std::min(parent->mip_maxtimecpu, child->maxtimecpu));
  ulmStoreDoubleOption(child, ULM_ROW_maxtime_real,
                       std::max(0.0, std::min(parent->maxtime_real, parent->maxtime_real - wallUsed(parent))));
  ulmStoreDoubleOption(child, ULM_ROW_mip_maxtimereal, std::min(parent->mip_maxtimereal, child->maxtime_real));
  ulmStoreIntOption(child, ULM_ROW_outlev, opt::outlev::IterVerbose);
  ulmStoreIntOption(child, ULM_ROW_datacheck, opt::datacheck::No);
  ulmStoreIntOption(child, ULM_ROW_derivcheck, opt::derivcheck::None);
  ulmStoreIntOption(child, ULM_ROW_hessian_no_f, opt::hessian_no_f::Allow);
  ulmStoreIntOption(child, ULM_ROW_algorithm, parent->eff.act_qpalg);
  // L-BFGS has no matrix entries to hand over, so the child must ask for Hessian-vector products.
  // Other modes supply entries in the record, and to the child these are the exact Hessian of the
  // QP, even where the parent approximates its own.
  ulmStoreIntOption(child, ULM_ROW_hessopt,
                    parent->eff.hessopt == opt::hessopt::Lbfgs ? opt::hessopt::Product : opt::hessopt::Exact);
  ulmStoreDoubleOption(child, ULM_ROW_feastol, kQpChildFeasTol);
  ulmStoreDoubleOption(child, ULM_ROW_feastolabs, kQpChildFeasTol);
  // The QP is solved about ten times more accurately than the parent's current errors, within
  // [1e-8, 1e-6]. Errors of 1e-4 give 1e-5, cut to 1e-6; 1e-6 gives 1e-7; 1e-9 is raised to 1e-8.
  ulmStoreDoubleOption(child, ULM_ROW_opttolabs,
                       std::max(1e-8, std::min(1e-6, 0.1 * std::max(parent->absFeasError, parent->run.absOptError))));
  ulmStoreIntOption(child, ULM_ROW_scale, opt::scale::No);
  ulmStoreIntOption(child, ULM_ROW_bar_refinement, opt::bar_refinement::Yes);
  ulmStoreIntOption(child, ULM_ROW_maxit, 100);
  ulmStoreIntOption(child, ULM_ROW_bar_maxcrossit, 1);
  ulmStoreIntOption(child, ULM_ROW_bar_linsys, numCons > 0 ? opt::bar_linsys::Slacks : opt::bar_linsys::Bounds);
  if (as->qpPenalty) ulmStoreIntOption(child, ULM_ROW_bar_switchrule, opt::bar_switchrule::Never);
  ulmStoreIntOption(child, ULM_ROW_convex, opt::convex::No);
  // Warm-start settings apply from iteration 1 on. At iteration 0 no earlier step exists to start
  // from, and a mixed-integer child keeps its own settings.
  if (!as->misqpMode && parent->stats.numIters >= 1) {
    ulmStoreIntOption(child, ULM_ROW_honorbnds, opt::honorbnds::No);
    ulmStoreIntOption(child, ULM_ROW_bar_initpt, opt::bar_initpt::Nearbnd);
    ulmStoreIntOption(child, ULM_ROW_strat_warm_start, opt::strat_warm_start::Yes);
  }
  // Selects the user callback that loadUlmoraQP registers, qpCallbackNP, which adapts the
  // regularization between the child's iterations.
  ulmStoreIntOption(child, ULM_ROW_newpoint, opt::newpoint::User);
}

void releaseChild(UM_context** child, QPRecord** record) {
  // The child goes first because its callbacks hold the record. QPsolve calls this function
  // explicitly and once more through its Release guard, so the second call relies on both pointers
  // being null by then; UM_free has to clear the one it is given.
  if (*child != nullptr) UM_free(child);
  delete *record;
  *record = nullptr;
}

}  // namespace

int QPinitialize(UM_context* /*ctx*/) { return 0; }

int QPdegSolve(UM_context* ctx, int solver) {
  if (solver == 1) {
    ulm_printf(ctx, "ERROR: Ulmora not available to solve anti-degeneracy QP.\n");
    return -1;
  }
  if (solver == 2) {
    ulm_printf(ctx, "qpOASES SOLVER not enabled.\n");
    return 0;
  }
  ulm_printf(ctx, "BAD QP SOLVER!\n");
  return -1;
}

int64_t QPformHess(UM_context* ctx, int form, int n, int64_t numBlockNz, const int32_t* rows, const int32_t* cols,
                   const nnzint* cols64, const double* vals, int numVars, int64_t /*total*/, int32_t* outRows,
                   int32_t* outCols, nnzint* /*outStart*/, double* outVals) {
  // Form 1, plain coordinate triplets, is the one handled here.
  if (form != 1) ulm_unavailable(ctx, "QPformHess form 2");
  // With PARDISO the column indices come from the 64-bit array and are narrowed, so each must fit
  // in 32 bits.
  const bool wide = ctx->as->actLinsolver == SOLVER_KIT_PARDISO && cols64 != nullptr;
  int64_t k = 0;
  for (; k < numBlockNz; ++k) {
    outRows[k] = rows[k];
    outCols[k] = wide ? static_cast<int32_t>(cols64[k]) : cols[k];
    outVals[k] = vals[k];
  }
  // Variables from n on have no curvature of their own and get a tiny positive diagonal. With n =
  // 3, numVars = 5 and 6 block entries, (3,3) and (4,4) are appended and 8 is returned. The output
  // arrays need room for numBlockNz + numVars - n entries.
  for (int j = n; j < numVars; ++j, ++k) {
    outRows[k] = j;
    outCols[k] = j;
    outVals[k] = 1e-8;
  }
  return k;
}

int qpPuts(const char* /*text*/, void* /*user*/) { return 0; }

int qpCallbackFC(UM_context* /*child*/, UMCB* /*cb*/, const UMCBrequest* request, UMCBresult* result, void* user) {
  auto* rec = static_cast<QPRecord*>(user);
  if (const int rc = checkCall(rec, request, EVALFC, "callbackEvalFC")) return rc;
  rec->parent->inEvalCallback = 1;
  std::vector<double> hx(static_cast<size_t>(rec->numVars));
  // The objective is half of x'Hx plus the linear term. For one variable with H = 3, c = -1 and x
  // = 2, hx is 6 and the value is 0.5*2*6 - 2 = 4.
  if (!hessianTimes(rec, request->x, hx.data())) return UM_RC_CALLBACK_ERR;
  *result->obj = 0.5 * dot(rec->numVars, request->x, hx.data()) + dot(rec->numVars, request->x, rec->linObj);
  return 0;
}

int qpCallbackGA(UM_context* /*child*/, UMCB* /*cb*/, const UMCBrequest* request, UMCBresult* result, void* user) {
  auto* rec = static_cast<QPRecord*>(user);
  if (const int rc = checkCall(rec, request, EVALGA, "callbackEvalGA")) return rc;
  // The product is written straight into objGrad, so the linear part has to be added afterwards.
  // With H = 3, c = -1 and x = 2 the gradient is 6 - 1 = 5.
  if (!hessianTimes(rec, request->x, result->objGrad)) return UM_RC_CALLBACK_ERR;
  for (int j = 0; j < rec->numVars; ++j) result->objGrad[j] += rec->linObj[j];
  return 0;
}

int qpCallbackH(UM_context* /*child*/, UMCB* /*cb*/, const UMCBrequest* request, UMCBresult* result, void* user) {
  auto* rec = static_cast<QPRecord*>(user);
  if (rec == nullptr) return UM_RC_CALLBACK_ERR;
  const int type = request->type;
  // Four request types share this callback, so it makes its own checks instead of using checkCall,
  // which accepts a single type.
  if (type != EVALH && type != EVALH_NO_F && type != EVALHV && type != EVALHV_NO_F) {
    std::printf("*** callbackEvalH incorrectly called with eval type %d\n", type);
    std::fflush(stdout);
    return UM_RC_CALLBACK_ERR;
  }
  if (stopRequested(rec->parent)) return UM_RC_USER_TERMINATION;
  UM_context* parent = rec->parent;
  switch (type) {
    case EVALH: std::copy(rec->hessVal, rec->hessVal + rec->numHessNz, result->hess); break;
    // The QP's constraints are linear, so once the objective is left out the Hessian of the
    // Lagrangian is zero. The same holds for the product without the objective in the default
    // case.
    case EVALH_NO_F: std::fill(result->hess, result->hess + rec->numHessNz, 0.0); break;
    case EVALHV:
      std::fill(result->hessVec, result->hessVec + rec->numVars, 0.0);
      if (feasibilityMode(parent)) break;
      // setChildOptions asks for products only when the parent uses L-BFGS. Any other mode
      // arriving here means that the options and the record disagree, and is reported as an error.
      if (parent->eff.hessopt == opt::hessopt::Lbfgs) {
        limitedMemoryTimes(rec, request->vec, result->hessVec);
        break;
      }
      ulm_printf(parent, "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n");
      return UM_RC_CALLBACK_ERR;
    default: std::fill(result->hessVec, result->hessVec + rec->numVars, 0.0); break;
  }
  return 0;
}

// Adapts the Hessian shift at each new iterate of the child. Signs of negative curvature raise it,
// otherwise it decays; if it changed, the diagonal is rebuilt and the child's objective and
// gradient are recomputed to match the new matrix.
int qpCallbackNP(UM_context* child, const double* x, const double* /*lambda*/, void* user) {
  auto* rec = static_cast<QPRecord*>(user);
  if (rec == nullptr) return UM_RC_CALLBACK_ERR;
  UM_context* parent = rec->parent;
  if (stopRequested(parent)) return UM_RC_USER_TERMINATION;
  ActiveSetState* as = parent->as;
  const int32_t savedReturn = parent->returnCode;
  const int32_t savedRequest = parent->requestCode;
  // Restores the parent's codes, which the work in between may alter. A parent already terminated
  // was turned away above, so a termination code found here arrived during this call; it is read
  // before the restore and passed on to the child.
  auto finish = [&] {
    const bool stop = parent->returnCode == UM_RC_USER_TERMINATION;
    parent->returnCode = savedReturn;
    parent->requestCode = savedRequest;
    return stop ? UM_RC_USER_TERMINATION : 0;
  };
  // BFGS and L-BFGS matrices get no shift. Nothing has been changed yet, so the saved codes need
  // no restoring.
  if (parent->eff.hessopt == opt::hessopt::Bfgs || parent->eff.hessopt == opt::hessopt::Lbfgs) return 0;

  const bool interior = child->eff.algorithm == opt::algorithm::Direct || child->eff.algorithm == opt::algorithm::Cg;
  // A positive barDeltaW says that the interior-point child had to regularize its own system,
  // which is taken as a sign of negative curvature. For an active-set child the CG status gives
  // the same sign.
  const double childShift = interior && child->bar != nullptr ? child->bar->barDeltaW : 0.0;
  const bool negative = (interior && childShift > 0.0) ||
                        (child->eff.algorithm == opt::algorithm::Active && child->as != nullptr &&
                         child->as->eqpStatus == kCgNegativeCurvature);
  double& shift = as->hessRegularization;
  if (negative) {
    // While errors are below 0.001 and no increase has been counted, the shift is set to the error
    // itself, at least 1e-15. Later an interior child adds its own shift; otherwise the shift
    // grows sixfold from a floor: 0, 1e-4, 6e-4, 3.6e-3.
    const double e = std::max(parent->absFeasError, parent->run.absOptError);
    if (e < 0.001 && as->qpShiftIncreases == 0)
      shift = std::max(e, 1e-15);
    else if (interior && childShift > 0.0)
      shift += childShift;
    else
      shift = shift <= 1e-15 ? 1e-4 : 6.0 * shift;
    // Counts changes of direction, not single increases: up, up, down, up gives 2. The first
    // increase counts because QPsolve starts with qpShiftDecreased at 1.
    if (as->qpShiftDecreased) ++as->qpShiftIncreases;
    as->qpShiftDecreased = 0;
  } else if (shift > 0.0 && as->qpShiftIncreases <= 6) {
    // Decay by ten stops once more than six such increases have been counted. This keeps the shift
    // from swinging up and down for the rest of the solve.
    shift *= 0.1;
    as->qpShiftDecreased = 1;
  } else {
    as->qpShiftDecreased = 0;
    // The shift is unchanged, so the matrix and the child's stored values still agree and need no
    // refresh.
    return finish();
  }

  const bool feas = feasibilityMode(parent);
  // The diagonal is rebuilt from the saved values plus the whole shift, so shifts do not pile up:
  // a saved 2 gives 2.6 with shift 0.6 and later 2.06 with 0.06. This requires kktVals and the
  // record's entries to be in the same order.
  if (!feas)
    for (nnzint k = 0; k < as->kktNnzSaved; ++k)
      if (rec->hessRow[k] == rec->hessCol[k]) rec->hessVal[k] = as->kktVals[k] + shift;

  const int n = rec->numVars;
  // Starts at zero so that feasibility mode, which skips the product, keeps just the linear terms.
  std::vector<double> hx(static_cast<size_t>(n), 0.0);
  if (!feas) multiplyHv(parent, 0, n, rec->numHessNz, rec->hessVal, rec->hessRow, rec->hessCol, x, hx.data());
  // The child's values were computed with the previous diagonal. Left as they are, objective and
  // gradient would belong to a different matrix than the next step uses.
  child->obj = 0.5 * dot(n, x, hx.data()) + dot(n, x, rec->linObj);
  if (child->objGrad != nullptr)
    for (int j = 0; j < n; ++j) child->objGrad[j] = hx[j] + rec->linObj[j];
  return finish();
}

int createNewUlmoraQP(UM_context* ctx, QPRecord** record, UM_context** child, int numVars, int numCons,
                      double* c, int64_t numLinNz, int32_t* linVar, int32_t* linCon, double* linVal,
                      int64_t numHessNz, int32_t* hessRow, int32_t* hessCol, double* hessVal) {
  *child = nullptr;
  *record = new (std::nothrow) QPRecord{};
  if (*record == nullptr) return 0;
  QPRecord* rec = *record;
  rec->parent = ctx;
  rec->parentDebug = ctx->debug;
  rec->parentOutlev = ctx->outlev;
  rec->numVars = numVars;
  rec->numCons = numCons;
  rec->linObj = c;
  rec->numLinNz = numLinNz;
  rec->linVar = linVar;
  rec->linCon = linCon;
  rec->linVal = linVal;
  rec->numHessNz = numHessNz;
  rec->hessRow = hessRow;
  rec->hessCol = hessCol;
  rec->hessVal = hessVal;
  // A return of 0 from here on leaves *record allocated, and the caller has to release it.
  if (ctx->layerCalls.newPutsSubproblem == nullptr) return 0;
  *child = ctx->layerCalls.newPutsSubproblem(ctx, qpPuts, rec, rec, kQpSubproblemKind);
  if (*child == nullptr) return 0;
  // qpPuts drops every text of the child's log (iteration-verbose):
  // formatting it would cost as much as a small QP's solve.
  (*child)->textDiscarded = 1;
  setChildOptions(ctx, *child, numCons);
  return 1;
}

int loadUlmoraQP(UM_context* /*ctx*/, UM_context* child, QPRecord* record, int objType, int numVars,
                 const double* c, const double* colLo, const double* colUp, int numCons, const double* rowLo,
                 const double* rowUp, int64_t numLinNz, const int32_t* linVar, const int32_t* linCon,
                 int64_t numHessNz, const int32_t* hessRow, const int32_t* hessCol, const double* x0) {
  (void)c;
  // Each call below runs only while rc is 0, so the first failure skips the rest and its code is
  // returned.
  int rc = UM_add_vars(child, numVars, nullptr);
  if (rc == 0) rc = UM_set_var_lobnds_all(child, colLo);
  if (rc == 0) rc = UM_set_var_upbnds_all(child, colUp);
  if (rc == 0) {
    // 1 marks a variable that enters linearly. With four variables and Hessian entries (0,0) and
    // (0,2), the marks become 0, 1, 0, 1. In product mode no pattern is known, so a nonlinear
    // objective clears all of them.
    std::vector<int> props(static_cast<size_t>(numVars), 1);
    if (objType != 1) {
      if (child->hessopt == opt::hessopt::Exact) {
        for (int64_t k = 0; k < numHessNz; ++k) props[hessRow[k]] = props[hessCol[k]] = 0;
      } else {
        std::fill(props.begin(), props.end(), 0);
      }
    }
    rc = UM_set_var_properties_all(child, props.data());
  }
  if (rc == 0) rc = UM_set_var_primal_init_values_all(child, x0);
  if (rc == 0 && numCons > 0) rc = UM_add_cons(child, numCons, nullptr);
  if (rc == 0 && numCons > 0) rc = UM_set_con_lobnds_all(child, rowLo);
  if (rc == 0 && numCons > 0) rc = UM_set_con_upbnds_all(child, rowUp);
  if (rc == 0) rc = UM_set_obj_goal(child, 0);
  UM_context* parent = record->parent;
  // Integer types are passed on unless a restart is pending, in which case the QP is solved as a
  // continuous one. Variables beyond the parent's pre_n stay at type 0, continuous.
  if (rc == 0 && parent->as->misqpMode && !parent->as->misqpRestartPending) {
    std::vector<int> types(static_cast<size_t>(numVars), 0);
    for (int j = 0; j < std::min(numVars, parent->pre_n); ++j) types[j] = parent->pre_xTypes[j];
    rc = UM_set_var_types_all(child, types.data());
  }
  if (rc == 0 && numLinNz > 0) rc = UM_add_con_linear_struct(child, numLinNz, linCon, linVar, record->linVal);
  UMCB* cb = nullptr;
  // The callback covers the objective alone; the constraints were given as linear structure with
  // fixed coefficients.
  if (rc == 0) rc = UM_add_eval_callback(child, 1, 0, nullptr, qpCallbackFC, &cb);
  if (rc == 0) rc = UM_set_cb_user_params(child, cb, record);
  if (rc == 0) rc = UM_set_cb_grad(child, cb, -1, nullptr, 0, nullptr, nullptr, qpCallbackGA);
  if (rc == 0) rc = UM_set_cb_hess(child, cb, numHessNz, hessRow, hessCol, qpCallbackH);
  if (rc == 0) rc = UM_set_newpt_callback(child, qpCallbackNP, record);
  // The solver sees the objective only through callbacks, so its kind is written into the model
  // directly: QPsolve passes 1 for linear and 2 for quadratic.
  if (rc == 0) child->modelHdr.objType = objType;
  return rc;
}

int QPsolve(UM_context* ctx, int solver, int /*updateMode*/, int numVars, const double* c, const double* colLo,
            const double* colUp, int numCons, const double* rowLo, const double* rowUp, int64_t numLinNz,
            int32_t* linVar, int32_t* linCon, const nnzint* /*colStart*/, double* linVal, int64_t numHessNz,
            int32_t* hessRow, int32_t* hessCol, const nnzint* /*hessStart*/, double* hessVal, int32_t* status,
            int32_t* iterations, double* x, double* rowDual, double* colDual) {
  if (solver == 2) {
    ulm_printf(ctx, "qpOASES SOLVER not enabled.\n");
    return 0;
  }
  if (solver != 1) {
    ulm_printf(ctx, "BAD QP SOLVER!\n");
    return -1;
  }
  ActiveSetState* as = ctx->as;
  // Resets the shift history for this QP. The shift itself, hessRegularization, carries over from
  // the previous one.
  as->qpShiftIncreases = 0;
  as->qpShiftDecreased = 1;

  QPRecord* rec = nullptr;
  UM_context* child = nullptr;
  // Released on every way out, an allocation failure in the set-up included.
  struct Release {
    UM_context** child;
    QPRecord** rec;
    ~Release() { releaseChild(child, rec); }
  } release{&child, &rec};
  const bool feas = as->lpObjMode == 2;
  const int64_t hessNz = feas ? 0 : numHessNz;
  if (createNewUlmoraQP(ctx, &rec, &child, numVars, numCons, const_cast<double*>(c), numLinNz, linVar, linCon,
                        linVal, hessNz, hessRow, hessCol, hessVal) == 0) {
    releaseChild(&child, &rec);
    return UM_RC_INTERNAL_ERROR;
  }
  // Limits bounds to [-1e20, 1e20], so 1e30 or infinity becomes 1e20. The vector has at least one
  // entry, so data() can be dereferenced even with no rows.
  auto clip = [](const double* v, int count) {
    std::vector<double> out(static_cast<size_t>(std::max(count, 1)), 0.0);
    for (int i = 0; i < count; ++i) out[i] = std::min(1e20, std::max(-1e20, v[i]));
    return out;
  };
  const std::vector<double> lo = clip(colLo, numVars), up = clip(colUp, numVars);
  const std::vector<double> rlo = clip(rowLo, numCons), rup = clip(rowUp, numCons);
  // The child starts from a copy of lpSol, which must hold numVars entries.
  const std::vector<double> x0(as->lpSol, as->lpSol + numVars);
  int rc = loadUlmoraQP(ctx, child, rec, feas ? 1 : 2, numVars, c, lo.data(), up.data(), numCons, rlo.data(),
                        rup.data(), numLinNz, linVar, linCon, hessNz, hessRow, hessCol, x0.data());
  if (rc != 0) {
    releaseChild(&child, &rec);
    return rc;
  }

  rc = UM_solve(child);
  int childStatus = 0;
  double obj = 0.0;
  std::vector<double> lambda(static_cast<size_t>(numCons + numVars), 0.0);
  UM_get_solution(child, &childStatus, &obj, x, lambda.data());
  int iters = 0;
  // A mixed-integer solve leaves the caller's iteration count unchanged; a continuous one,
  // including that of a pending restart, stores the child's count.
  if (!(as->misqpMode && !as->misqpRestartPending) && UM_get_number_iters(child, &iters) == 0) *iterations = iters;
  // Moves values such as 2.9999999 to 3 and clips them to the caller's bounds. After a pending
  // restart the child was continuous, so this can shift x noticeably.
  if (as->misqpMode) misqpCheckVars(ctx, 1, ctx->pre_n, ctx->pre_xTypes, colLo, colUp, x);
  // lambda holds the rows first and then the variables. The signs are flipped to the convention in
  // which slqpLambdaTransformToPre reads LP duals, where it negates them again.
  for (int j = 0; j < numVars; ++j) colDual[j] = -lambda[numCons + j];
  for (int i = 0; i < numCons; ++i) rowDual[i] = -lambda[i];
  // No working-set information is taken from the child, so every variable and row gets the same
  // status.
  std::fill(status, status + numVars + numCons, 3);
  releaseChild(&child, &rec);
  // The child's own message went into its discarded output: the parent
  // says what failed.
  if (rc == UM_RC_INTERNAL_ERROR) ulm_internal_error(ctx, "the solve of the nested QP sub-problem ended with code -600");
  return rc;
}
