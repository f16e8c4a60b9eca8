// The evaluation layer: user callback blocks plus the model's own parts,
// with the counters, timers, limits and failure codes every algorithm
// relies on.
#include "eval/eval_layer.h"

#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/numeric_constants.h"
#include "core/print.h"
#include "core/timers.h"
#include "core/value_points.h"
#include "linalg/blas.h"
#include "linalg/sparse_products.h"
#include "linalg/sparse_sums.h"
#include "model/callback_dispatch.h"
#include "model/conic_structure.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "model/quadratic_structure.h"
#include "eval/eval_internal.h"

namespace {

// Used by roundedToZero to decide whether a rounded target counts as 0.
constexpr double kEqualTol = kMachineEpsilon;
constexpr double kDistanceWeight = 1e20;

// Fields that the parallel finite differences may write from several
// threads at once (each writer stores the same meaning).
void storeShared(int32_t* field, int32_t value) { __atomic_store_n(field, value, __ATOMIC_RELAXED); }

// Timer 5 is always the sum of the function, gradient and Hessian times.
void recomputeTotalEvalTime(UM_context* ctx) {
  // The total is rebuilt from its three parts instead of being increased, so calling this twice
  // counts nothing twice. The two function-evaluation routines call it inside the critical section
  // counts_and_timer.
  float* total = ctx->timers->wallTotal;
  total[5] = total[2] + total[3] + total[4];
}

// In this mode one user call delivers values and derivatives together: callbackForFC passes the
// fcga buffers to the blocks and callbackForGA only copies them out. Least-squares models are left
// out because their residual blocks are called without those buffers.
bool oneCallMode(const UM_context* ctx) { return ctx->eval_fcga == opt::eval_fcga::Yes && !evalLeastSquares(ctx); }

// The solve entry creates the one-call buffers; a context that reaches the
// layer without them gets them here rather than a null write in the blocks.
void ensureOneCallBuffers(UM_context* ctx) {
  // The null tests make repeated calls cheap. The sizes are those of the ordinary gradient and
  // Jacobian, which suffices because one-call mode excludes the least-squares form.
  if (ctx->fcgaObjGrad == nullptr) ulm_malloc_double(ctx, &ctx->fcgaObjGrad, static_cast<uint64_t>(ctx->n));
  if (ctx->fcgaJac == nullptr) ulm_malloc_double(ctx, &ctx->fcgaJac, static_cast<uint64_t>(ctx->app_nnzJ));
}

// Where the evaluation limit maxfevals is enforced: in the children of a
// run, and in a plain continuous solve (or the method that solves a MINLP as
// one continuous road), never in the context that drives a run.
bool evalLimitApplies(const UM_context* ctx) {
  // The child flags are tested first, so a child obeys the limit whatever its own isMip, algorithm
  // or ms_enable say. For example, a multistart child that solves a mixed-integer problem is
  // limited, while a top-level mixed-integer solve is limited only with Misqp.
  if (ctx->isMultistartSubproblem || ctx->isMultiAlgSubproblem || ctx->isTunerSubproblem) return true;
  return (ctx->isMip == 0 || ctx->mip_method == opt::mip_method::Misqp) && ctx->algorithm != opt::algorithm::Multi &&
         ctx->ms_enable == opt::ms_enable::No && ctx->tuner == opt::tuner::Off;
}

// evals is the count after the current evaluation was added. With maxfevals 100 the 100th
// evaluation already reaches the limit, so its values are computed and then refused. A maxfevals
// of 0 or less means no limit.
bool evalLimitReached(const UM_context* ctx, int32_t evals) {
  return evalLimitApplies(ctx) && ctx->maxfevals > 0 && evals >= ctx->maxfevals;
}

// With count 0 only obj is tested. In least-squares form the callers pass the 0.0 they stored in
// obj, so the residuals alone decide.
bool allFinite(double obj, const double* c, int count) {
  if (!std::isfinite(obj)) return false;
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(c[i])) return false;
  return true;
}

// Time limit of the run whose child this context is. 0 to go on.
int parentRunCheck(UM_context* ctx, void* userData) {
  // If several flags are set, the first one in the order tuner, multistart, multi-algorithm
  // chooses the check.
  int (*check)(UM_context*) = nullptr;
  if (ctx->isTunerSubproblem)
    check = ctx->layerCalls.checkTimeLimitTuner;
  else if (ctx->isMultistartSubproblem)
    check = ctx->layerCalls.checkTimeLimitMS;
  else if (ctx->isMultiAlgSubproblem)
    check = ctx->layerCalls.checkTimeLimitMA;
  // Without a check function there is nothing to ask, and userData is not looked at. Past this
  // point userData must point to a pointer to the run's context, and a null at either level is
  // reported as a callback error.
  if (check == nullptr) return 0;
  if (userData == nullptr) return UM_RC_CALLBACK_ERR;
  UM_context* run = *static_cast<UM_context**>(userData);
  if (run == nullptr) return UM_RC_CALLBACK_ERR;
  // A stop request of the run comes before its time limit: the child ends with the
  // user-termination code without consulting the clock.
  if (run->stopChildSolves != 0) return UM_RC_USER_TERMINATION;
  return check(run);
}

// A failed function evaluation: one code, stored where the code says, and
// one message. routine names the user routine in the messages. The values
// of a failed evaluation are never usable, whatever ended it.
int reportFunctionFailure(UM_context* ctx, int rc, const char* routine) {
  // Stores here are atomic because callbackForFinDiffFC may report failures from several threads
  // that share ctx.
  storeShared(&ctx->inEvalCallback, 0);
  switch (rc) {
    // Reaching the limit prints nothing and leaves requestCode alone; only returnCode records it.
    case UM_RC_FEVAL_LIMIT_FEAS:
    case UM_RC_FEVAL_LIMIT_INFEAS:
      // The values are the blocks' only: the caller must not use them.
      storeShared(&ctx->returnCode, rc);
      return rc;
    // An evaluation error changes neither returnCode nor requestCode, so the caller can still
    // decide what to do about the point.
    case UM_RC_EVAL_ERR:
      if (ctx->debug == opt::debug::Problem)
        ulm_printf(ctx, "WARNING: Evaluation error occurred in user routine for %s.\n", routine);
      return rc;
    case UM_RC_USER_TERMINATION:
      storeShared(&ctx->returnCode, rc);
      storeShared(&ctx->requestCode, 5);
      return rc;
    default:
      // For other codes returnCode gets the general callback error, while the caller still
      // receives the user's own number, which the message shows as well.
      ulm_printf(ctx, "ERROR: User routine for %s returned %d.\n", routine, rc);
      ulm_printf(ctx, "       Could not evaluate objective or constraints at the current point.\n");
      storeShared(&ctx->returnCode, UM_RC_CALLBACK_ERR);
      storeShared(&ctx->requestCode, 5);
      return rc;
  }
}

// --- feasibility-pump distance ----------------------------------------------------

const EvalWrapperType* distanceRecord(const UM_context* ctx, void* userData) {
  // A null result means that the ordinary objective applies. The callers test for it and otherwise
  // let the distance take the objective's place, so the conditions here decide for value, gradient
  // and Hessian alike.
  if (ctx->isMipNodeSubproblem == 0 || (ctx->subproblemType != 8 && ctx->subproblemType != 9)) return nullptr;
  if (userData == nullptr) return nullptr;
  const auto* rec = static_cast<const EvalWrapperType*>(userData);
  if (rec->isFeasPump != 1 && rec->isFeasProblem != 1) return nullptr;
  return rec;
}

// Without the original types no variable counts as binary, and the distance then consists of the
// auxiliary variables alone.
bool isBinaryOrig(const UM_context* ctx, int32_t i) {
  return ctx->xTypesOrig != nullptr && ctx->xTypesOrig[i] == 2;
}

// This choice fixes the sign of a binary's term: target 0 gives x[i] with slope 1, and any other
// target gives 1 - x[i] with slope -1. Value and gradient both ask here, so they stay consistent.
bool roundedToZero(const EvalWrapperType* rec, int32_t i) {
  return equalFloats(rec->feasPumpTarget[i], 0.0, kEqualTol) != 0;
}

// With auxiliary distance variables the binaries are measured through them,
// so the binary terms are left out of the value as they are out of the
// gradient.
bool binaryTermsCount(const EvalWrapperType* rec) { return rec->isFeasPump != 0 && rec->isFeasProblem != 1; }

// The sum replaces *obj, so whatever callbacks and model parts put there is dropped. Variables
// appN to subN - 1 are the auxiliary distances and enter with weight 1. Example without
// auxiliaries: binaries at 0.2 and 0.7 with targets 0 and 1 give 0.2 + (1 - 0.7) = 0.5.
void distanceValue(const UM_context* ctx, const EvalWrapperType* rec, const double* x, double* obj) {
  double sum = 0.0;
  for (int32_t k = rec->appN; k < rec->subN; ++k) sum += x[k];
  if (binaryTermsCount(rec))
    for (int32_t i = 0; i < rec->appN; ++i)
      if (isBinaryOrig(ctx, i)) sum += roundedToZero(rec, i) ? x[i] : 1.0 - x[i];
  *obj = sum;
}

// Overwrites entries 0 to subN - 1 with the slopes of distanceValue: 1 or -1 for binaries that are
// measured directly, 0 for the other original variables, 1 for the auxiliaries.
void distanceGradient(const UM_context* ctx, const EvalWrapperType* rec, double* objGrad) {
  const int32_t nM = rec->appN;
  if (rec->isFeasPump == 1 && rec->isFeasProblem == 0) {
    for (int32_t i = 0; i < nM; ++i)
      objGrad[i] = isBinaryOrig(ctx, i) ? (roundedToZero(rec, i) ? 1.0 : -1.0) : 0.0;
  } else if ((rec->isFeasPump == 1 && rec->isFeasProblem != 0) || (rec->isFeasPump != 1 && rec->isFeasProblem == 1)) {
    // Here the binaries are measured through the auxiliaries, so the original variables have no
    // slope of their own.
    for (int32_t i = 0; i < nM; ++i) objGrad[i] = 0.0;
  } else {
    // A record that distanceRecord accepts has at least one flag at 1 and is handled above; for
    // any other record the gradient stays as it came.
    return;
  }
  for (int32_t k = nM; k < rec->subN; ++k) objGrad[k] = 1.0;
}

// The distance Hessian keeps only the constraints' curvature: either the
// multipliers are raised by 1e20 for the evaluation and the result lowered
// again (leaving the objective's part 1e20 times smaller), or, when no
// nonlinear constraint carries a multiplier, the result is zero. The raised
// multipliers live in a copy, so the caller's array is never changed.
class DistanceHessian {
 public:
  // kNone passes multipliers and results through unchanged, kScaled raises and lowers them, and
  // kZero lets the evaluation run and clears its result afterwards.
  enum Mode { kNone, kScaled, kZero };

  // The mode is settled before the evaluation, because the blocks and the quadratic part must both
  // see the same multipliers.
  DistanceHessian(UM_context* ctx, void* userData, double sigma, const double* lambda) : ctx_(ctx) {
    rec_ = distanceRecord(ctx, userData);
    // With sigma 0 the objective contributes nothing to the Hessian, so there is nothing to
    // suppress.
    if (rec_ == nullptr || sigma == 0.0 || rec_->parentUc == nullptr || rec_->parentUc->modelHdr.objType == 1) return;
    const UM_context* mip = rec_->parentUc;
    const int32_t numCons = std::min(rec_->appM, ctx->m);
    bool found = false;
    // A null lambda ends the search at once and leads to kZero. The kScaled mode therefore implies
    // a non-null lambda, which the copy loop below relies on. Rows with cTypes 1 do not count, nor
    // do rows with a zero multiplier.
    for (int32_t i = 0; i < numCons && lambda != nullptr && !found; ++i)
      found = mip->cTypes != nullptr && mip->cTypes[i] != 1 && lambda[i] != 0.0;
    if (!found) {
      mode_ = kZero;
      return;
    }
    mode_ = kScaled;
    ulm_malloc_double(ctx, &scaled_, static_cast<uint64_t>(ctx->m));
    // Example: an objective entry 4 and a constraint entry 3 with multiplier 2 are evaluated as 4
    // + 3 * 2e20. Division by 1e20 in finish gives 6 + 4e-20, which a double stores as 6. Rows
    // from numCons on keep their multiplier, so finish shrinks their share as well.
    for (int32_t i = 0; i < ctx->m; ++i) scaled_[i] = i < numCons ? lambda[i] * kDistanceWeight : lambda[i];
  }
  ~DistanceHessian() { ulm_free_double(&scaled_); }
  // The object owns scaled_; a copy would free the same array a second time.
  DistanceHessian(const DistanceHessian&) = delete;
  DistanceHessian& operator=(const DistanceHessian&) = delete;

  // In kScaled the returned pointer belongs to this object and is valid only as long as the object
  // lives.
  const double* multipliers(const double* lambda) const { return mode_ == kScaled ? scaled_ : lambda; }

  // Must run after the last contribution to the result, since anything added later would miss the
  // division or the clearing. It has to be called once only: a second call in kScaled would divide
  // again.
  void finish(bool values, double* hess, double* hessVec) const {
    if (mode_ == kNone) return;
    double* out = values ? hess : hessVec;
    // A value array is treated up to the smaller of the two entry counts, so the loop does not
    // pass the end of app_nnzH entries; a product is treated over the subN variables.
    const int64_t len = values ? std::min<int64_t>(rec_->subNnzH, ctx_->app_nnzH) : rec_->subN;
    for (int64_t k = 0; k < len; ++k) out[k] = mode_ == kScaled ? out[k] / kDistanceWeight : 0.0;
  }

 private:
  UM_context* ctx_;
  const EvalWrapperType* rec_ = nullptr;
  Mode mode_ = kNone;
  double* scaled_ = nullptr;
};

// --- model parts ------------------------------------------------------------------

void addModelParts(UM_context* ctx, const double* x, double* obj, double* c, void* userData) {
  // Completes the callbacks' values in place, so the order counts. In least-squares form constants
  // and linear terms must be in c before the squares are summed: final residuals 3 and 4 give 0.5
  // * (9 + 16) = 12.5. The distance comes last because it replaces the objective.
  startTimer(ctx->timers, ULM_WT_INTERNAL_EVAL);
  if (evalLeastSquares(ctx)) {
    const int32_t nR = ctx->nR;
    if (ctx->rsdConstants != nullptr)
      for (int32_t i = 0; i < nR; ++i) c[i] += ctx->rsdConstants[i];
    UMLINevalR(ctx->model->lin, x, c);
    double sum = 0.0;
    for (int32_t i = 0; i < nR; ++i) sum += c[i] * c[i];
    *obj = 0.5 * sum;
  } else {
    addFCstructures(ctx, x, obj, c);
  }
  if (const EvalWrapperType* rec = distanceRecord(ctx, userData)) distanceValue(ctx, rec, x, obj);
  stopTimer(ctx->timers, ULM_WT_INTERNAL_EVAL);
}

// Holds one n-vector from the context's allocator for the length of a call.
class ScratchVector {
 public:
  ScratchVector() = default;
  // The release in the destructor also covers the early returns of callbackForH and an exception
  // that a user routine throws through it.
  ~ScratchVector() { ulm_free_double(&p_); }
  ScratchVector(const ScratchVector&) = delete;
  ScratchVector& operator=(const ScratchVector&) = delete;
  double* take(UM_context* ctx, int32_t n) {
    ulm_malloc_double(ctx, &p_, static_cast<uint64_t>(n));
    return p_;
  }

 private:
  double* p_ = nullptr;
};

// Forms the product of the transposed residual Jacobian with itself from ctx->rsdJac, so that
// array must already hold the derivatives at the current point. Returns 1 to go on and 0 on
// failure. With lsqHessByProducts set it returns 1 and leaves hess untouched.
int gaussNewtonHessian(UM_context* ctx, double* hess) {
  if (ctx->lsqHessByProducts != 0) return 1;
  int rc = -1;  // without the least-squares set-up there is nothing to form
  if (ctx->rsdJacCsrPerm != nullptr && ctx->rsdJacCsrVals != nullptr && ctx->rsdJacCsrRowStart != nullptr) {
    // rsdJacCsrPerm[k] is the position in rsdJac of the k-th value in row order. Only values are
    // gathered on each call; the row starts and columns are used as they stand.
    for (nnzint k = 0; k < ctx->rsd_nnzJ; ++k) ctx->rsdJacCsrVals[k] = ctx->rsdJac[ctx->rsdJacCsrPerm[k]];
    rc = multiplyATA_CSR(ctx, 1, ctx->nR, evalResidualColumns(ctx), ctx->rsd_nnzJ, ctx->rsdJacCsrVals,
                         ctx->rsdJacCsrRowStart, ctx->rsdJacCsrCols, ctx->rsdJacCsrCols64, nullptr, ctx->app_nnzH,
                         ctx->hessIndexVars1, ctx->hessIndexVars2, hess);
  }
  // Counted before rc is tested, so a failed attempt counts too.
  ++ctx->numGNHevals;
  if (rc != 0) {
    ulm_printf(ctx, "ERROR: Could not evaluate Gauss-Newton Hessian at the current point.\n");
    ulm_printf(ctx, "       No further progress can be made.\n");
    ctx->requestCode = ULM_REQ_FINISHED;
    ctx->returnCode = UM_RC_EVAL_ERR;
    return 0;
  }
  return 1;
}

const char* hessianRequestName(int type) {
  switch (type) {
    case EVALH:
      return "EVALH";
    case EVALHV:
      return "EVALHV";
    case EVALH_NO_F:
      return "EVALH_NO_F";
    case EVALHV_NO_F:
      return "EVALHV_NO_F";
    default:
      return nullptr;
  }
}

}  // namespace

// The flag alone is not enough: a model marked as least squares but without residuals takes the
// ordinary objective and constraint path throughout this layer.
bool evalLeastSquares(const UM_context* ctx) { return ctx->isLeastSquares != 0 && ctx->nR > 0; }

int evalResidualColumns(const UM_context* ctx) { return ctx->rsdNumVars > 0 ? ctx->rsdNumVars : ctx->n; }

bool evalsLockNeeded(const UM_context* ctx) {
  if (ctx->concurrent_evals != opt::concurrent_evals::No) return false;
  // A context without rootContext is its own root. A child is judged by the thread count and
  // problem type of the root, not by its own.
  const UM_context* root = ctx->rootContext != nullptr ? ctx->rootContext : ctx;
  return root->threadCount > 1 || root->isMip != 0;
}

// True only when both arrays are the context's own. The mark that tells at which point the stored
// derivatives were taken may change only then, since a caller with other arrays leaves the stored
// ones intact.
static bool ownDerivatives(const UM_context* ctx, const double* objGrad, const double* jac) {
  return objGrad == ctx->objGrad && jac == (evalLeastSquares(ctx) ? ctx->rsdJac : ctx->jac);
}

// Adds to obj and c, so both must already hold the callbacks' values or zeros. The constants are
// skipped for a null obj or c, and the conic part runs only when c is given.
int addFCstructures(UM_context* ctx, const double* x, double* obj, double* c) {
  const UMMOD* model = ctx->model;
  if (obj != nullptr && model->objConstant != nullptr) *obj += *model->objConstant;
  if (c != nullptr && ctx->cConstants != nullptr)
    for (int32_t i = 0; i < ctx->m; ++i) c[i] += ctx->cConstants[i];
  UMLINevalFC(model->lin, x, obj, c);
  UMQUADevalFC(model->quad, x, obj, c);
  if (c != nullptr) UMCONICevalFC(ctx, x, obj, c);
  return 0;
}

// Evaluates in a fixed order: run check, clearing, user blocks, counting, limit and finiteness
// tests, model parts. Returns 0 on success and a negative code on failure, unlike callbackForGA
// and callbackForH, where 1 means go on and 0 means stop. With addParts 0 the result is the
// callbacks' share alone.
int callbackForFC(UM_context* ctx, int addParts, const double* x, const double* /*lambda*/, double* obj, double* c,
                  double* /*objGrad*/, double* /*jac*/, double* /*hess*/, double* /*hessVec*/, void* userData) {
  int rc = parentRunCheck(ctx, userData);
  if (rc != 0) {
    ctx->inEvalCallback = 0;
    ctx->requestCode = ULM_REQ_FINISHED;
    ctx->returnCode = rc;
    return rc;
  }
  const bool lsq = evalLeastSquares(ctx);
  const int count = lsq ? ctx->nR : ctx->m;
  const bool oneCall = oneCallMode(ctx);
  ctx->inEvalCallback = 1;
  *obj = 0.0;
  // The clearing gives a model without callbacks defined values, to which the model parts can then
  // be added.
  cdset(ctx, count, c, 1, 0.0);
  if (oneCall) {
    ensureOneCallBuffers(ctx);
    cdset(ctx, ctx->n, ctx->fcgaObjGrad, 1, 0.0);
    cdset_nnzint(ctx, ctx->app_nnzJ, ctx->fcgaJac, 1, 0.0);
  }

  const UMMOD* model = ctx->model;
  if (model->numCallbacks > 0) {
    if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: calling back, requesting EVALFC\n");
    startTimer(ctx->timers, ULM_WT_EVAL_FC);
    rc = evalUnderEvalsRule(ctx, [&] {
      return lsq ? UMCBevalR(ctx, model, x, c) : UMCBevalFC(ctx, model, x, obj, c, ctx->fcgaObjGrad, ctx->fcgaJac);
    });
    stopTimer(ctx->timers, ULM_WT_EVAL_FC);
    // The count is taken inside the critical section, so the limit test below uses this call's own
    // number and not one that another thread has raised since.
    int32_t evals = 0;
#pragma omp critical(counts_and_timer)
    {
      recomputeTotalEvalTime(ctx);
      evals = ++ctx->stats.numFCevals;
      if (oneCall) ++ctx->stats.numGAevals;
    }
    // The limit is tested first and replaces whatever rc the blocks returned, even a failure.
    // Finiteness is tested only when the blocks reported none.
    if (evalLimitReached(ctx, evals))
      rc = ctx->curPointFeasible != 0 ? UM_RC_FEVAL_LIMIT_FEAS : UM_RC_FEVAL_LIMIT_INFEAS;
    else if (rc >= 0 && !allFinite(*obj, c, count))
      rc = UM_RC_EVAL_ERR;
  }
  // A positive rc skips the model parts, yet the function returns 0 below; the stored values then
  // lose their mark.
  if (rc == 0 && addParts != 0) addModelParts(ctx, x, obj, c, userData);
  // Only complete values in the context's own arrays may be marked as belonging to x. Partial or
  // failed ones have overwritten those arrays, so the old mark must go. Calls that use other
  // arrays leave it as it is.
  if (obj == &ctx->obj && c == (lsq ? ctx->rsd : ctx->c)) {
    if (rc == 0 && addParts != 0)
      ulm_note_values_at(ctx, x);
    else
      ulm_forget_values(ctx);
  }
  if (rc >= 0) return 0;
  return reportFunctionFailure(ctx, rc, "func_callback");
}

// With allBlocks set this is a full evaluation. Otherwise it calls one block and returns its raw
// values, without constants or linear, quadratic and conic parts, and without the time check of a
// parent run. Returns 0 or a negative code.
int callbackForFinDiffFC(UM_context* ctx, const UMCB* block, int allBlocks, const double* x, const double* lambda,
                         double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVec,
                         void* userData) {
  if (allBlocks != 0) return callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVec, userData);

  const bool lsq = evalLeastSquares(ctx);
  const char* missing = nullptr;
  if (block == nullptr)
    missing = "ERROR: Callback structure undefined.\n";
  else if (lsq && block->rsdCallback == nullptr)
    missing = "ERROR: User routine for rsdCallback undefined.\n";
  else if (!lsq && block->funcCallback == nullptr)
    missing = "ERROR: User routine for funcCallback undefined.\n";
  // The block is checked before anything is cleared or counted, so this failure leaves obj and c
  // untouched and uses up no evaluation.
  if (missing != nullptr) {
#pragma omp critical(eval_messages)
    ulm_printf(ctx, "%s", missing);
    storeShared(&ctx->requestCode, 5);
    storeShared(&ctx->returnCode, UM_RC_CALLBACK_ERR);
    return UM_RC_CALLBACK_ERR;
  }

  const int count = lsq ? ctx->nR : ctx->m;
  // One block's values are not the model's.
  if (c == (lsq ? ctx->rsd : ctx->c)) ulm_forget_values(ctx);
  storeShared(&ctx->inEvalCallback, 1);
  *obj = 0.0;
  std::fill(c, c + count, 0.0);
  // Several threads evaluate this context at once: each measures its own
  // call, and the sum of the calls goes to timer 2.
  const UMTimeMark start = ulm_wall_now();
  int rc = evalUnderEvalsRule(
      ctx, [&] { return lsq ? UMCBevalR_one(ctx, block, x, c) : UMCBevalFC_one(ctx, block, x, obj, c); });
  // The measured span includes any wait for the critical section "evals". As calls are summed, two
  // threads that each spend 1 second at the same time add 2 seconds to the timer.
  const float elapsed = ulm_mark_difference(ulm_wall_now(), start);
  int32_t evals = 0;
#pragma omp critical(counts_and_timer)
  {
    ctx->timers->wallTotal[ULM_WT_EVAL_FC] += elapsed;
    recomputeTotalEvalTime(ctx);
    evals = ++ctx->stats.numFCevals;
  }
  if (evalLimitReached(ctx, evals))
    rc = ctx->curPointFeasible != 0 ? UM_RC_FEVAL_LIMIT_FEAS : UM_RC_FEVAL_LIMIT_INFEAS;
  else if (rc >= 0 && !allFinite(*obj, c, count))
    rc = UM_RC_EVAL_ERR;
  if (rc >= 0) return 0;
  // Several threads may fail at once; their lines must not interleave, and
  // the user's print routine is not asked to be re-entrant.
  int code = rc;
#pragma omp critical(eval_messages)
  code = reportFunctionFailure(ctx, rc, "funcCallback");
  // The code travels in a local variable because control may not leave an OpenMP critical block by
  // a return.
  return code;
}

// Returns 1 to go on and 0 to stop, with the reason in returnCode. The user's derivatives come
// first, then the linear and quadratic parts are added, and the distance gradient overwrites the
// objective's part last.
int callbackForGA(UM_context* ctx, const double* x, const double* /*lambda*/, double* /*obj*/, double* /*c*/,
                  double* objGrad, double* jac, double* /*hess*/, double* /*hessVec*/, void* userData) {
  const bool lsq = evalLeastSquares(ctx);
  const nnzint nJ = lsq ? ctx->rsd_nnzJ : ctx->app_nnzJ;
  const bool oneCall = oneCallMode(ctx);
  // The mark is dropped before the arrays are touched, so every early return below leaves them
  // unmarked; only the end of the function sets it again.
  if (ownDerivatives(ctx, objGrad, jac)) ulm_forget_derivs(ctx);
  if (oneCall) {
    ensureOneCallBuffers(ctx);
    // The buffers hold what the last callbackForFC stored, so that call must have been made at the
    // same x.
    cdcopy(ctx, ctx->n, ctx->fcgaObjGrad, 1, objGrad, 1);
    cdcopy_nnzint(ctx, nJ, ctx->fcgaJac, 1, jac, 1);
  } else {
    cdset(ctx, ctx->n, objGrad, 1, 0.0);
    cdset_nnzint(ctx, nJ, jac, 1, 0.0);
  }

  const UMMOD* model = ctx->model;
  // Without exact derivatives, or in one-call mode, no user routine runs here and only the model's
  // own parts are added.
  if (model->numCallbacks > 0 && model->hasExactDerivs != 0 && !oneCall) {
    if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: calling back, requesting EVALGA\n");
    startTimer(ctx->timers, ULM_WT_EVAL_GA);
    const int rc = evalUnderEvalsRule(
        ctx, [&] { return lsq ? UMCBevalRJ(ctx, model, x, jac) : UMCBevalGA(ctx, model, x, objGrad, jac); });
    stopTimer(ctx->timers, ULM_WT_EVAL_GA);
    recomputeTotalEvalTime(ctx);
    // When the user's routine forms the differences itself, function evaluations are charged
    // instead of a gradient: with n = 10, 10 for forward and 20 for central differences.
    if (ctx->gradopt == opt::gradopt::Exact)
      ++ctx->stats.numGAevals;
    else if (ctx->gradopt == opt::gradopt::UserForward)
      ctx->stats.numFCevals += ctx->n;
    else if (ctx->gradopt == opt::gradopt::UserCentral)
      ctx->stats.numFCevals += 2 * ctx->n;
    if (rc < 0) {
      ctx->requestCode = ULM_REQ_FINISHED;
      ctx->inEvalCallback = 0;
      // A requested stop is recorded without an error message. Other failures print one and keep
      // the evaluation-error code apart from the general callback error.
      if (rc == UM_RC_USER_TERMINATION) {
        ctx->returnCode = UM_RC_USER_TERMINATION;
        return 0;
      }
      ulm_printf(ctx, "ERROR: User routine for grad_callback returned %d.\n", rc);
      ulm_printf(ctx, "       Could not evaluate first derivatives at the current point.\n");
      ctx->returnCode = rc == UM_RC_EVAL_ERR ? UM_RC_EVAL_ERR : UM_RC_CALLBACK_ERR;
      return 0;
    }
    // A positive rc goes on without the model parts, and the derivatives stay unmarked.
    if (rc > 0) return 1;
  }

  startTimer(ctx->timers, ULM_WT_INTERNAL_EVAL);
  if (lsq) {
    UMLINevalRJ(model->lin, x, jac);
  } else {
    UMLINevalGA(model->lin, x, objGrad, jac);
    UMQUADevalGA(model->quad, x, objGrad, jac);
  }
  if (const EvalWrapperType* rec = distanceRecord(ctx, userData)) distanceGradient(ctx, rec, objGrad);
  stopTimer(ctx->timers, ULM_WT_INTERNAL_EVAL);
  if (ownDerivatives(ctx, objGrad, jac)) ulm_note_derivs_at(ctx, x);
  return 1;
}

// The values must come first: one-call mode fills its buffers there, and the least-squares
// gradient needs the finished residuals in c. Returns 0 if either step asks to stop.
int callbackForFCGA(UM_context* ctx, const double* x, const double* lambda, double* obj, double* c, double* objGrad,
                    double* jac, double* hess, double* hessVec, void* userData) {
  if (callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVec, userData) < 0) return 0;
  const int r = callbackForGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVec, userData);
  // The gradient of half the sum of squares is the transposed Jacobian times the residuals. For
  // one variable with residuals 3 and 4 and slopes 1 and 2 it is 3 * 1 + 4 * 2 = 11. callbackForGA
  // used alone does not form this product.
  if (evalLeastSquares(ctx))
    multiplyATv64(ctx, 0, evalResidualColumns(ctx), ctx->nR, ctx->rsd_nnzJ, jac, ctx->rsdJacIndexRsds,
                  ctx->rsdJacIndexVars, c, objGrad);
  return r;
}

// Returns 1 to go on and 0 to stop. Under Gauss-Newton type is not consulted; for a model not in
// least-squares form, and for hessopt settings other than Exact and Product, it returns 1 with
// hess and hessVec untouched.
int callbackForH(UM_context* ctx, int type, const double* x, const double* lambda, double* /*obj*/, double* /*c*/,
                 double* /*objGrad*/, double* /*jac*/, double* hess, double* hessVec, void* userData) {
  if (ctx->eff.hessopt == opt::hessopt::GaussNewton) return evalLeastSquares(ctx) ? gaussNewtonHessian(ctx, hess) : 1;
  if (ctx->eff.hessopt != opt::hessopt::Exact && ctx->eff.hessopt != opt::hessopt::Product) return 1;

  // The NO_F requests leave the objective out by giving it weight 0; the constraints keep their
  // multipliers.
  const double sigma = (type == EVALH_NO_F || type == EVALHV_NO_F) ? 0.0 : 1.0;
  const bool values = type == EVALH || type == EVALH_NO_F;
  DistanceHessian distance(ctx, userData, sigma, lambda);
  const double* multipliers = distance.multipliers(lambda);

  // Values are accumulated into a cleared hess; a product into a cleared
  // hessVec, from a copy of the vector it held.
  ScratchVector vector;
  double* v = nullptr;
  if (values) {
    cdset_nnzint(ctx, ctx->app_nnzH, hess, 1, 0.0);
  } else {
    // hessVec is input and output at once: it arrives holding the vector to multiply. The copy
    // must be made before the clearing, or the product would be taken with zeros.
    v = vector.take(ctx, ctx->n);
    cdcopy(ctx, ctx->n, hessVec, 1, v, 1);
    cdset(ctx, ctx->n, hessVec, 1, 0.0);
  }

  const UMMOD* model = ctx->model;
  if (model->numCallbacks > 0) {
    const char* name = hessianRequestName(type);
    if (ctx->debug == opt::debug::Execution && name != nullptr)
      ulm_printf(ctx, "--- Debug: calling back, requesting %s\n", name);
    startTimer(ctx->timers, ULM_WT_EVAL_H);
    const int rc = evalUnderEvalsRule(
        ctx, [&] { return UMCBevalH(ctx, model, type, x, multipliers, sigma, v, hess, hessVec); });
    stopTimer(ctx->timers, ULM_WT_EVAL_H);
    recomputeTotalEvalTime(ctx);
    if (values)
      ++ctx->stats.numHevals;
    else
      ++ctx->stats.numHVevals;
    if (rc < 0) {
      ctx->requestCode = ULM_REQ_FINISHED;
      ctx->inEvalCallback = 0;
      if (rc == UM_RC_USER_TERMINATION) {
        ctx->returnCode = UM_RC_USER_TERMINATION;
        return 0;
      }
      ulm_printf(ctx, "ERROR: User routine for hess_callback returned %d.\n", rc);
      ulm_printf(ctx, "       Could not evaluate second derivatives at the current point.\n");
      ulm_printf(ctx, "       No further progress can be made.\n");
      ctx->returnCode = rc == UM_RC_EVAL_ERR ? UM_RC_EVAL_ERR : UM_RC_CALLBACK_ERR;
      return 0;
    }
    if (rc > 0) return 1;
  }

  startTimer(ctx->timers, ULM_WT_INTERNAL_EVAL);
  // The quadratic part gets the same raised multipliers and sigma as the blocks, so that the one
  // division in finish is right for the whole sum.
  UMQUADevalH(model->quad, type, x, multipliers, sigma, v, hess, hessVec);
  distance.finish(values, hess, hessVec);
  stopTimer(ctx->timers, ULM_WT_INTERNAL_EVAL);
  return 1;
}

// Returns 1 to go on and 0 to stop. The user's routine receives userCtx, while messages and result
// codes go to ctx, whose solve is to end.
int callbackForNewPoint(UM_context* ctx, UM_context* userCtx, const double* x, const double* lambda, double /*obj*/,
                        const double* /*c*/, const double* /*objGrad*/, const double* /*jac*/, void* /*userData*/) {
  if (ctx->newptCallback == nullptr) return 1;
  if (ctx->debug == opt::debug::Execution)
    ulm_printf(ctx, "--- Debug: calling back, requesting user NEWPOINT routine\n");
  const int rc = ctx->newptCallback(userCtx, x, lambda, ctx->newptUserData);
  // Any result that is not negative continues the solve, just as a missing routine does.
  if (rc >= 0) return 1;
  ctx->requestCode = ULM_REQ_FINISHED;
  if (rc == UM_RC_USER_TERMINATION) {
    ctx->returnCode = UM_RC_USER_TERMINATION;
    if (ctx->debug == opt::debug::Problem) ulm_printf(ctx, "\nEXIT: User routine for newptCallback returned %d.\n", rc);
  } else {
    ulm_printf(ctx, "ERROR: User routine for newptCallback returned %d.\n", rc);
    ulm_printf(ctx, "       User's newpoint operation failed.\n");
    ctx->returnCode = UM_RC_CALLBACK_ERR;
  }
  return 0;
}
