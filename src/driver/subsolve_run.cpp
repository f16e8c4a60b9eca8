// Shared parts of the runs that solve one model several times on child
// contexts with different settings (the multi-algorithm mode and the tuner).
#include "driver/subsolve_run.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "core/option_values.h"
#include "core/run_totals.h"
#include "core/timers.h"
#include "options/option_copy.h"
#include "driver/solve_loop.h"
#include "ulmora.h"

// For a least-squares model the results are residuals and there are multipliers for the variables
// only. With n = 3 and 2 constraints, numLambda is 3 + 2 = 5; with n = 3 and nR = 10, m becomes 10
// and numLambda stays 3.
SubsolveSizes subsolveSizes(const UM_context* ctx) {
  SubsolveSizes sz{};
  sz.leastSquares = ctx->isLeastSquares != 0 && ctx->nR > 0;
  sz.n = ctx->n;
  sz.m = sz.leastSquares ? ctx->nR : ctx->m;
  sz.numLambda = sz.leastSquares ? sz.n : sz.n + sz.m;
  return sz;
}

// Children are made one after another and appended to out only once complete. On false, out keeps
// the children finished before the failure, and the one being built is released with its local
// owner.
bool makeSubsolveThreads(UM_context* ctx, int count, int (*puts)(const char*, void*), int kind, int copyTypes,
                         const SubsolveSizes& sz, std::vector<std::unique_ptr<SubsolveThread>>& out) {
  // The buffer covers n + m of the caller's model even when fewer multipliers are copied back: a
  // least-squares model with n = 3 and ctx->m = 2 has numLambda 3 but gets 5 entries.
  const size_t lambdaLen = static_cast<size_t>(std::max(sz.numLambda, ctx->n + ctx->m));
  for (int t = 0; t < count; ++t) {
    // Each thread record sits on the heap because the child is given the address of its print
    // record, which must not move when out grows.
    auto th = std::make_unique<SubsolveThread>();
    th->record.parent = ctx;
    UM_context* child = ctx->layerCalls.newPutsSubproblem(ctx, puts, &th->record, &th->record, kind);
    if (child == nullptr) return false;
    // The record takes ownership before the model copy, so a failed copy still frees the child.
    th->child.reset(child);
    if (ctx->layerCalls.copyProblem(ctx, child, copyTypes, 0) != 0) return false;
    th->x.assign(static_cast<size_t>(std::max(sz.n, 1)), 0.0);
    if (ctx->x != nullptr && sz.n > 0) std::copy(ctx->x, ctx->x + sz.n, th->x.begin());
    th->lambda.assign(std::max<size_t>(lambdaLen, 1), 0.0);
    th->c.assign(static_cast<size_t>(std::max(sz.m, 1)), 0.0);
    out.push_back(std::move(th));
  }
  return true;
}

// Order matters: the defaults wipe what the previous solve set, the caller's options go on top,
// and the stores below override both.
void setSubsolveOptions(UM_context* ctx, UM_context* child, double cpuLimit, double realLimit, int cpuTimer,
                        int realTimer) {
  ULM_reset_params_to_defaults(child);
  copyNondefaultOptions(ctx, child);
  ulmStoreIntOption(child, ULM_ROW_linsolver_numthreads, ctx->linsolver_numthreads);
  ulmStoreIntOption(child, ULM_ROW_concurrent_evals, ctx->concurrent_evals);
  const double cpuLeft = cpuLimit - getElapsedTimeCPU(ctx->timers, cpuTimer);
  const double realLeft = realLimit - getElapsedTime(ctx->timers, realTimer);
  // With a limit of 100, 30 elapsed and maxtimecpu 50, the child gets min(50, 70) = 50. After 120
  // elapsed the remainder is -20, and the outer max turns it into 0.
  ulmStoreDoubleOption(child, ULM_ROW_maxtimecpu, std::max(0.0, std::min(ctx->maxtimecpu, cpuLeft)));
  ulmStoreDoubleOption(child, ULM_ROW_maxtime_real, std::max(0.0, std::min(ctx->maxtime_real, realLeft)));
  ulmStoreIntOption(child, ULM_ROW_ms_enable, opt::ms_enable::No);
  ulmStoreIntOption(child, ULM_ROW_datacheck, opt::datacheck::No);
  ulmStoreIntOption(child, ULM_ROW_derivcheck, opt::derivcheck::None);
  ulmStoreIntOption(child, ULM_ROW_out_csvinfo, opt::out_csvinfo::No);
  // The caller's JSON summary is the caller's to write.
  ulmStoreIntOption(child, ULM_ROW_out_jsoninfo, opt::out_jsoninfo::No);
}

// All lengths come from the caller's context, so the child must hold a model of the same n and m.
// Only the child's mutex is taken; the caller's start data must not change meanwhile.
void restoreSubsolveStart(UM_context* ctx, UM_context* child) {
  const size_t n = static_cast<size_t>(ctx->n);
  const size_t nm = static_cast<size_t>(ctx->n + ctx->m);
  pthread_mutex_lock(&child->mutex);
  if (ctx->x != nullptr && child->x != nullptr) std::memcpy(child->x, ctx->x, n * sizeof(double));
  if (ctx->xInitGiven != nullptr && child->xInitGiven != nullptr)
    std::memcpy(child->xInitGiven, ctx->xInitGiven, n * sizeof(int32_t));
  if (ctx->lambda != nullptr && child->lambda != nullptr) std::memcpy(child->lambda, ctx->lambda, nm * sizeof(double));
  if (ctx->lambdaInitGiven != nullptr && child->lambdaInitGiven != nullptr)
    std::memcpy(child->lambdaInitGiven, ctx->lambdaInitGiven, n * sizeof(double));
  child->xInitIsDefault = ctx->xInitIsDefault;
  child->lambdaInitIsDefault = ctx->lambdaInitIsDefault;
  pthread_mutex_unlock(&child->mutex);
}

// The results in t's own buffers survive this call, and the child can be solved again. Clearing
// logFile keeps a repeated call from closing the log twice.
void finishSubsolve(SubsolveThread* t) {
  if (t->record.logFile != nullptr) {
    std::fclose(t->record.logFile);
    t->record.logFile = nullptr;
  }
  UM_context* child = t->child.get();
  // ulm_free_tempwork_locked expects its caller to hold the mutex.
  pthread_mutex_lock(&child->mutex);
  ulm_free_tempwork_locked(child);
  pthread_mutex_unlock(&child->mutex);
}

// Adds to what is already there, so the sums must be zeroed before the first child, and each solve
// is to be added once, before the child's next one.
void addSubsolveCounts(SubsolveSums* sums, UM_context* child) {
  sums->iters += ULM_get_number_iters(child);
  sums->minorIters += ULM_get_number_minor_iters(child);
  sums->cgIters += ULM_get_number_cg_iters(child);
  sums->fcEvals += ULM_get_number_FC_evals(child);
  sums->gaEvals += ULM_get_number_GA_evals(child);
  sums->hEvals += ULM_get_number_H_evals(child);
  sums->hvEvals += ULM_get_number_HV_evals(child);
  sums->evalTime += child->timers->wallTotal[ULM_WT_EVAL_ALL];
}

// The evaluation timer is overwritten, not increased. Being a sum over children, it can exceed the
// elapsed time of the run when they solved in parallel.
void storeSubsolveCounts(UM_context* ctx, const SubsolveSums& sums) {
  UmRunTotals totals;
  totals.numIters = sums.iters;
  totals.numMinorIters = sums.minorIters;
  totals.numCGiters = sums.cgIters;
  totals.numFCevals = sums.fcEvals;
  totals.numGAevals = sums.gaEvals;
  totals.numHevals = sums.hEvals;
  totals.numHVevals = sums.hvEvals;
  ulm_store_run_totals(ctx, totals);
  ctx->timers->wallTotal[ULM_WT_EVAL_ALL] = sums.evalTime;
}

// Starts from the worst objective for the goal, -objrange when objGoal is 1 and +objrange
// otherwise, with the largest errors and an infeasible status, so that a real result can replace
// it. It also sizes the vectors that takeSubsolveBest copies into.
void initSubsolveBest(UM_context* ctx, const SubsolveSizes& sz, SubsolveBest* best) {
  best->obj = ctx->modelHdr.objGoal == 1 ? -ctx->objrange : ctx->objrange;
  best->x.assign(static_cast<size_t>(std::max(sz.n, 1)), 0.0);
  best->lambda.assign(static_cast<size_t>(std::max(sz.numLambda, 1)), 0.0);
  best->c.assign(static_cast<size_t>(std::max(sz.m, 1)), 0.0);
  best->objGrad.assign(static_cast<size_t>(std::max(sz.n, 1)), 0.0);
  best->absFeasError = DBL_MAX;
  best->feasErrorScale = 1.0;
  best->absOptError = DBL_MAX;
  best->optErrorScale = 1.0;
  best->status = UM_RC_INFEASIBLE;
}

// Overwrites the record without comparing; the caller decides beforehand that this result is
// better. The vectors must already have been sized by initSubsolveBest with the same sz, since the
// copies do not grow them.
void takeSubsolveBest(SubsolveBest* best, const SubsolveSizes& sz, UM_context* child, const SubsolveThread& t,
                      double obj, double absFeas, double feasScale, double absOpt, double optScale, int status) {
  best->obj = obj;
  if (sz.n > 0) std::copy(t.x.begin(), t.x.begin() + sz.n, best->x.begin());
  if (sz.numLambda > 0) std::copy(t.lambda.begin(), t.lambda.begin() + sz.numLambda, best->lambda.begin());
  if (sz.m > 0) std::copy(t.c.begin(), t.c.begin() + sz.m, best->c.begin());
  // The gradient comes from the child itself, not from the thread's buffers, so it must be fetched
  // before that child solves again.
  if (sz.n > 0) ULM_get_objgrad_values(child, best->objGrad.data());
  best->absFeasError = absFeas;
  best->feasErrorScale = feasScale;
  best->absOptError = absOpt;
  best->optErrorScale = optScale;
  best->status = status;
}

// The status is not copied; the caller has to take it from best. Arrays the context does not have
// are skipped.
void copySubsolveBest(UM_context* ctx, const SubsolveSizes& sz, const SubsolveBest& best) {
  ctx->obj = best.obj;
  if (sz.n > 0 && ctx->x != nullptr) std::memcpy(ctx->x, best.x.data(), static_cast<size_t>(sz.n) * sizeof(double));
  if (sz.n > 0 && ctx->objGrad != nullptr)
    std::memcpy(ctx->objGrad, best.objGrad.data(), static_cast<size_t>(sz.n) * sizeof(double));
  if (sz.numLambda > 0 && ctx->lambda != nullptr)
    std::memcpy(ctx->lambda, best.lambda.data(), static_cast<size_t>(sz.numLambda) * sizeof(double));
  double* values = sz.leastSquares ? ctx->rsd : ctx->c;
  if (sz.m > 0 && values != nullptr) std::memcpy(values, best.c.data(), static_cast<size_t>(sz.m) * sizeof(double));
  ctx->absFeasError = best.absFeasError;
  ctx->run.feasErrorScale = best.feasErrorScale;
  ctx->run.absOptError = best.absOptError;
  ctx->run.optErrorScale = best.optErrorScale;
}

// The code is tested first: -150 or -405 passes whatever the error, while -250 goes on to the
// error test, and fails outright when errorCounts is false.
bool subsolveFeasibleClass(int status, double absFeas, double feasScale, const UM_context* child, bool errorCounts) {
  if ((status >= -199 && status <= 0) || (status >= -409 && status <= -400) || status == UM_RC_UNBOUNDED) return true;
  if (!errorCounts) return false;
  // The tighter of the scaled relative and the absolute tolerance applies: with feasScale 100,
  // feastol 1e-6 and feastolabs 1e-3, tau is 1e-4, so an error of 5e-5 passes and 5e-4 does not.
  const double tau = std::min(feasScale * child->feastol, child->feastolabs);
  return absFeas <= tau;
}
