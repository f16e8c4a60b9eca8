// The option tuner's run: its state, the trials handed out over the threads
// of one parallel region, the set-up of each trial's options, the choice of
// the best trial with the per-value statistics, and the stop rules.
#include "driver/tuner.h"

#include <omp.h>
#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "options/option_copy.h"
#include "options/option_table.h"
#include "driver/continuous_solve.h"
#include "driver/time_limits.h"
#include "ulmora.h"

namespace {

// Solves the model once per combination of candidate option values and keeps the best trial.
// tunerSolve builds the shared TunerState, has the option list prepared, makes a child context per
// thread and hands combination numbers to runTrials. A trial sets its options, solves and reads
// its results; then, under the tunersol lock, storeLocalOptimum updates the best trial and the
// per-value counters, and shouldStop decides whether the run ends. A stop is passed on through
// abort and the context's stopChildSolves, which runTrial tests before it starts a solve.
// tunerComplete finally copies the winner back and writes the report.
constexpr int kRunCpuTimer = ULM_CT_TUNER;
constexpr int kRunTimer = ULM_WT_TUNER;

// Frees the run's state and clears the context's slot on every path.
class StateGuard {
 public:
  StateGuard(void** slot, TunerState* st) : slot_(slot), st_(st) {}
  // The guard has to be declared after the unique_ptr that owns the state. Locals are destroyed in
  // reverse order, so this destructor still finds a live TunerState when it closes the files and
  // frees the snapshot.
  ~StateGuard() {
    tunerCloseSummaryFiles(st_);
    ulm_free_any(&st_->bestOptions);
    *slot_ = nullptr;
  }
  // A copied guard would run the same clean-up twice.
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  void** slot_;
  TunerState* st_;
};

bool startsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// The trial algorithm of combination k, and whether the list tunes it.
int trialAlgorithm(const UM_context* ctx, UM_context* child, int64_t k) {
  // Without a tuned algorithm the child's own setting counts, so the child's options must be set
  // before this is called. With one, the algorithm is read from the last list entry; an option
  // appended behind it would be taken for the algorithm.
  if (ctx->tunerAlgorithmTuned == 0) return child->algorithm;
  const int32_t last = ctx->tunerNumOptions - 1;
  return static_cast<int>(ctx->tunerValues[last][tunerValueIndex(ctx, last, k)].value);
}

// Entries that a trial neither applies nor compares: interior-point options
// under the active-set algorithms and the reverse, Hessian products where
// the algorithm cannot use them, and the internal linear solver. The
// per-value statistics leave out the same entries except the Hessian one.
bool skippedEntry(const char* name, double value, int algorithm, bool byAlgorithm, bool hessianRule = true) {
  const int v = static_cast<int>(value);
  if (byAlgorithm) {
    if ((algorithm == opt::algorithm::Active || algorithm == opt::algorithm::Sqp) && startsWith(name, "bar_"))
      return true;
    if ((algorithm == opt::algorithm::Direct || algorithm == opt::algorithm::Cg) && startsWith(name, "act_"))
      return true;
    if (hessianRule && strcasecmp(name, "hessopt") == 0 &&
        (algorithm == opt::algorithm::Direct || algorithm == opt::algorithm::Sqp) &&
        (v == opt::hessopt::ProductFindiff || v == opt::hessopt::Product))
      return true;
  }
  return strcasecmp(name, "linsolver") == 0 && v == opt::linsolver::Internal;
}

// The child's options for combination k; 1 when the combination applies
// the same settings as the one before it and is skipped.
int tunerSetSubproblemOptions(UM_context* ctx, UM_context* child, int64_t k, int* algorithmOut) {
  setSubsolveOptions(ctx, child, ctx->tuner_maxtime_cpu, ctx->tuner_maxtime_real, kRunCpuTimer, kRunTimer);
  // With the tuner left on, the child's solve could start a tuning run of its own.
  ulmStoreIntOption(child, ULM_ROW_tuner, opt::tuner::Off);
  ulmStoreIntOption(child, ULM_ROW_tuner_outsub, opt::tuner_outsub::Level0);
  child->solving = 0;
  const int algorithm = trialAlgorithm(ctx, child, k);
  *algorithmOut = algorithm;
  const bool byAlgorithm = ctx->tunerAlgorithmTuned != 0;
  int changes = 0;
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
    const char* name = ctx->tunerOptionName[i];
    const int64_t h = tunerValueIndex(ctx, i, k);
    const double value = ctx->tunerValues[i][h].value;
    // A skipped entry counts as no change even when its index moved. With bar_directinterval (2
    // values), bar_murule (4) and linsolver listed in that order, the Active algorithm ignores the
    // first two, so the 8 combinations that share one linsolver value give a single run, provided
    // that value is not Internal.
    if (skippedEntry(name, value, algorithm, byAlgorithm)) continue;
    // The comparison is with combination k - 1, not with what this child solved last, so the
    // outcome does not depend on which thread gets which trial. Combination 0 has no predecessor
    // and is run.
    if (k > 0 && h != tunerValueIndex(ctx, i, k - 1)) ++changes;
    if (ctx->tunerValueType[i] == 2)
      ULM_set_double_param_by_name(child, name, value);
    else
      ULM_set_int_param_by_name(child, name, static_cast<int>(value));
  }
  return k > 0 && changes == 0 ? 1 : 0;
}

// Goal 0 minimizes and goal 1 maximizes; with another goal nothing is better. The comparison is
// strict, so on equal objectives the earlier trial stays.
bool better(const UM_context* ctx, double obj, double best) {
  return ctx->modelHdr.objGoal == 0 ? obj < best : ctx->modelHdr.objGoal == 1 && obj > best;
}

// The snapshot of the best trial's options. Its strings are the caller's:
// the tuner never sets a string option, and the child's copies do not
// outlive the run.
void snapshotOptions(UM_context* ctx, UM_context* child, TunerOptions* snap) {
  storeOptions(child, &snap);
  for (int32_t r = 0; r < ULM_NUM_OPTION_ROWS; ++r) {
    const UlmSnapField f = ulmSnapField(r);
    if (f.strField != nullptr) snap->*(f.strField) = ctx->*(ulmOptionRows[r].strField);
  }
}

// Records a trial whose values were read (inside "tunersol").
void storeLocalOptimum(UM_context* ctx, UM_context* child, const SubsolveThread& t, const TunerTrial& tr,
                       TunerState* st) {
  // Recovers the scale that links the absolute and relative error: 1e-4 absolute and 1e-6 relative
  // give 100. A relative error of zero would divide by zero, so the scale is then 1.
  const double feasScale = tr.relFeas > 0.0 ? tr.absFeas / tr.relFeas : 1.0;
  const double optScale = tr.relOpt > 0.0 ? tr.absOpt / tr.relOpt : 1.0;
  ++st->numCompleted;
  const bool feasible = subsolveFeasibleClass(tr.status, tr.absFeas, feasScale, child, !st->mipBookkeeping);
  const bool misqp = ctx->isMip && ctx->mip_method == opt::mip_method::Misqp;
  // Under mixed-integer SQP a feasible result is enough to count as optimal, whatever its status.
  const bool optimal = tr.status == 0 || (misqp && feasible);
  bool take;
  // The first recorded trial is taken whatever its quality, so best is filled as soon as
  // numCompleted is 1. After that, an optimal trial beats a feasible one regardless of objective,
  // feasible trials compete on objective, and optimal ones on real time: after an optimal trial of
  // 2.0 s, one of 3.0 s is ignored even if its objective is better. While nothing feasible is
  // known, the smaller absolute feasibility error wins.
  if (st->numCompleted == 1)
    take = true;
  else if (st->feasibleFound && !st->optimalFound)
    take = optimal || (feasible && better(ctx, tr.obj, st->best.obj));
  else if (st->optimalFound)
    take = optimal && tr.realTime < st->bestRealTime;
  else
    take = feasible || tr.absFeas < st->best.absFeasError;
  // tunerprint is entered while tunersol is held. This works as long as no code inside tunerprint
  // enters tunersol, and the two names must differ, because a thread that re-enters a critical
  // section of the same name blocks forever.
  if (ctx->debug == opt::debug::Execution) {
#pragma omp critical(tunerprint)
    ulm_printf(ctx, take ? "--- Debug:   tuner making this the new best solution\n"
                         : "--- Debug:   tuner ignoring solution because it's no better\n");
  }
  if (take) {
    takeSubsolveBest(&st->best, st->sz, child, t, tr.obj, tr.absFeas, feasScale, tr.absOpt, optScale, tr.status);
    st->bestTrial = tr.number;
    st->bestRealTime = tr.realTime;
    // The child is reused for this thread's next trial, which sets other options on it, so they
    // are copied now.
    snapshotOptions(ctx, child, st->bestOptions);
    if (st->mipBookkeeping) {
      st->bestMipRelaxationBnd = child->mipResult.relaxationBnd;
      st->bestMipAbsGap = child->mipResult.absGap;
      st->bestMipRelGap = child->mipResult.relGap;
      st->bestMipNumNodes = child->stats.mipNumNodes;
      st->bestMipNumSolves = child->stats.mipNumSolves;
    }
  }
  // The flags are raised after the choice above, which must see them as earlier trials left them.
  // The copy on the context is the one checkTimeLimitTuner reads to pick its return code.
  if (feasible) {
    st->feasibleFound = 1;
    ctx->tunerFeasibleFound = 1;
  }
  if (optimal) st->optimalFound = 1;

  // Per-value statistics of the values this trial applied.
  const int64_t k = tr.number - 1;
  for (int32_t i = 0; i < ctx->tunerNumOptions; ++i) {
    const int64_t h = tunerValueIndex(ctx, i, k);
    TunerValue& val = ctx->tunerValues[i][h];
    if (skippedEntry(ctx->tunerOptionName[i], val.value, tr.algorithm, true, false)) continue;
    // numRuns grows even when the trial failed. The sums grow only with optimal trials, or with
    // feasible ones in the mixed-integer branch, because the report divides them by numOptimal or
    // numFeasible. A change to one side needs the same change on the other.
    ++val.numRuns;
    if (!st->mipBookkeeping) {
      if (optimal) {
        val.numOptimal += 1.0;
        val.sumRealTime += tr.realTime;
        val.sumFCEvals += tr.fcEvals;
        val.sumIters += tr.iters;
      }
    } else {
      if (feasible) {
        val.numFeasible += 1.0;
        val.sumRealTime += tr.realTime;
        val.sumRelGap += tr.mipRelGap;
        val.sumNodes += tr.mipNodes;
      }
      if (optimal) val.numOptimal += 1.0;
    }
  }
}

void stopRun(UM_context* ctx, TunerState* st) {
  ctx->stopChildSolves = 1;
  st->abort = 1;
#pragma omp flush
}

// Stop test after each trial (inside "tunersol").
bool shouldStop(UM_context* ctx, const TunerState* st) {
  // The rule Any ends the run after the first trial that gets here, recorded or not. Skipped
  // combinations do not get here and are not in numCompleted, so that count can stay below
  // numCombinations; the run then ends when the loop runs out.
  const int32_t rule = ctx->tuner_terminate;
  if (rule == opt::tuner_terminate::Optimal && st->optimalFound) return true;
  if (rule == opt::tuner_terminate::Feasible && st->feasibleFound) return true;
  if (rule == opt::tuner_terminate::Any) return true;
  if (st->userStopped) return true;
  return st->numCompleted >= st->numCombinations || tunerTimeIsUp(ctx);
}

void openTrialLog(UM_context* ctx, TunerState* st, SubsolveThread* t, int64_t trial) {
  if (st->trialLogs != opt::tuner_outsub::Level2 || ctx->outlev <= opt::outlev::None) return;
  // The longest name needs 13 characters of prefix, up to 20 for the number, 4 for the suffix and
  // the terminator, 38 in all.
  char name[64];
  std::snprintf(name, sizeof name, "ulmora_tuner_%lld.log", static_cast<long long>(trial));
  t->record.logFile = openOutputFile(t->child.get(), name, 1, 0);
  if (t->record.logFile == nullptr) {
#pragma omp critical(tunerprint)
    ulm_printf(ctx, "*** Could not open 'ulmora_tuner.log' for output.\n");
    st->trialLogs = 0;
  }
}

void runTrial(UM_context* ctx, int64_t k, TunerState* st, SubsolveThread* t, double objSeed) {
  UM_context* child = t->child.get();
  if (child == nullptr) return;
#pragma omp flush
  // The trial loops have no early exit, so after a stop the remaining combinations still arrive
  // here and return at once.
  if (st->abort != 0 || ctx->stopChildSolves != 0) return;
  TunerTrial tr{};
  tr.number = k + 1;
  if (tunerSetSubproblemOptions(ctx, child, k, &tr.algorithm) == 1) {
    finishSubsolve(t);
    return;
  }
  openTrialLog(ctx, st, t, tr.number);
  if (t->record.logFile != nullptr && ctx->outlev > opt::outlev::Summary) {
    ulm_printf(child, "\n");
    ulm_printf(child, "Solving with Tuner option settings %lld <tuner>.\n\n", static_cast<long long>(tr.number));
  }
  tr.absFeas = tr.relFeas = tr.absOpt = tr.relOpt = DBL_MAX;
  tr.cpuTime = tr.realTime = DBL_MAX;
  // A child that has solved before has its start restored first; a fresh child needs no such step.
  if (t->solvedBefore) restoreSubsolveStart(ctx, child);
#pragma omp flush
  // Another thread may have ended the run while the options and the log were being set up. The
  // trial has begun by now, so it leaves through finishSubsolve.
  if (st->abort != 0 || ctx->stopChildSolves != 0) {
    finishSubsolve(t);
    return;
  }
  tr.status = UM_solve(child);
  // The seed stands as the objective unless the call below writes one.
  tr.obj = objSeed;
  int ignored = 0;
  UM_get_solution(child, &ignored, &tr.obj, t->x.data(), t->lambda.data());
  t->solvedBefore = true;

#pragma omp critical(tunercount)
  // Counted before the stop test, so work spent in a solve that was cut short still enters the
  // run's totals. The lock is needed because all threads add to the same sums.
  addSubsolveCounts(&st->sums, child);

  // Values are read only while the run goes on; a trial that the run
  // stopped is neither printed nor recorded.
  const bool valuesRead = ctx->stopChildSolves == 0;
  if (valuesRead) {
    tr.absFeas = ULM_get_abs_feas_error(child);
    tr.relFeas = ULM_get_rel_feas_error(child);
    tr.absOpt = ULM_get_abs_opt_error(child);
    tr.relOpt = ULM_get_rel_opt_error(child);
    // For least squares the m entries of c hold residuals instead of constraint values.
    if (st->sz.leastSquares) {
      if (child->rsd != nullptr) std::copy(child->rsd, child->rsd + st->sz.m, t->c.begin());
    } else if (st->sz.m > 0) {
      ULM_get_constraint_values(child, t->c.data());
    }
    UM_get_solve_time_cpu(child, &tr.cpuTime);
    UM_get_solve_time_real(child, &tr.realTime);
    tr.fcEvals = ULM_get_number_FC_evals(child);
    tr.iters = ULM_get_number_iters(child);
    if (st->mipBookkeeping) {
      tr.mipNodes = ULM_get_mip_num_nodes(child);
      tr.mipRelGap = ULM_get_mip_rel_gap(child);
      tr.mipRelaxationBnd = ULM_get_mip_relaxation_bnd(child);
    }
#pragma omp critical(tunerprint)
    tunerPrintTrialLine(ctx, st, tr);
  }

#pragma omp critical(tunersol)
  {
    // Another trial may have ended the run since the values were read. This one is then printed
    // but not recorded, which keeps the best trial as it was when the stop was decided.
    if (st->abort == 0) {
      if (valuesRead) {
        storeLocalOptimum(ctx, child, *t, tr, st);
        // The user's own stop ends the run, not only this trial.
        if (isUserStop(tr.status)) st->userStopped = 1;
      }
      if (shouldStop(ctx, st)) stopRun(ctx, st);
    }
  }
  finishSubsolve(t);
}

// A trial with a fatal failure inside it turned into the run's code: no
// exception leaves a thread.
void guardedTrial(UM_context* ctx, int64_t k, TunerState* st, SubsolveThread* t, double objSeed) {
  int code = 0;
  try {
    runTrial(ctx, k, st, t, objSeed);
    return;
  } catch (const UlmFatal& f) {
    // Zero means "no failure" in fatalCode, so a fatal error that carries code 0 is given a
    // nonzero one.
    code = f.code != 0 ? f.code : UM_RC_INTERNAL_ERROR;
  } catch (...) {
    code = UM_RC_INTERNAL_ERROR;
  }
  int none = 0;
  // Succeeds only while fatalCode is still 0, so the first failure wins and later ones do not
  // overwrite it.
  st->fatalCode.compare_exchange_strong(none, code);
  stopRun(ctx, st);
  // The exception may have bypassed finishSubsolve, so the trial's log is closed here and its
  // pointer cleared.
  if (t->record.logFile != nullptr) {
    std::fclose(t->record.logFile);
    t->record.logFile = nullptr;
  }
}

void runTrials(UM_context* ctx, TunerState* st, std::vector<std::unique_ptr<SubsolveThread>>& res, int threads,
               double objSeed) {
  const int64_t count = st->numCombinations;
  if (threads <= 1) {
    tunerPrintStart(ctx, st, 1);
    for (int64_t k = 0; k < count; ++k) guardedTrial(ctx, k, st, res[0].get(), objSeed);
    return;
  }
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    // Asked inside the region because OpenMP may grant fewer threads than requested. The barrier
    // keeps the other threads from printing a trial line above the table head.
    if (t == 0) tunerPrintStart(ctx, st, omp_get_num_threads());
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    // Solve times differ widely between option settings, so threads fetch one combination at a
    // time. Indexing by thread number gives each thread a child that no other thread touches.
    for (int64_t k = 0; k < count; ++k) guardedTrial(ctx, k, st, res[static_cast<size_t>(t)].get(), objSeed);
  }
}

// Print callback of the children: their own log only.
int tunerPuts(const char* text, void* record) {
  auto* r = static_cast<SubsolvePutsRecord*>(record);
  if (r == nullptr || r->logFile == nullptr || r->parent->outlev == opt::outlev::None) return 0;
  std::fputs(text, r->logFile);
  std::fflush(r->logFile);
  return 0;
}

}  // namespace

bool tunerTimeIsUp(UM_context* ctx) {
  return cpuTimeReached(ctx->timers, kRunCpuTimer, ctx->tuner_maxtime_cpu) ||
         getElapsedTime(ctx->timers, kRunTimer) >= ctx->tuner_maxtime_real;
}

int checkTimeLimitTuner(UM_context* run) {
  if (!tunerTimeIsUp(run)) return 0;
  // Besides returning the code, this makes runTrial treat the current trial as stopped and start
  // no further one.
  run->stopChildSolves = 1;
  return run->tunerFeasibleFound != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
}

int tunerSolve(UM_context* ctx, void** slot, UMTimerSet* /*timers*/, const int32_t* /*stats*/, const UmEvalBundle& a) {
  if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: Tuner, entered tunerSolve\n");
  auto st = std::make_unique<TunerState>();
  st->sz = subsolveSizes(ctx);
  st->mipBookkeeping = ctx->isMip != 0 && ctx->mip_method != opt::mip_method::Misqp;
  initSubsolveBest(ctx, st->sz, &st->best);
  storeOptions(ctx, &st->bestOptions);
  *slot = st.get();
  StateGuard guard(slot, st.get());

  tunerPrepareList(ctx);
  // The checked product is -1 after an overflow; the strides are then unusable, so the run ends
  // before a combination is numbered.
  if (ctx->tunerNumCombinations < 1) {
    ulm_printf(ctx, "\nERROR: The number of tuner option combinations exceeds LONG_MAX=%lld.\n",
               9223372036854775807LL);
    ulm_printf(ctx, "       Please decrease the number of options for tuning.\n\n");
    ctx->returnCode = UM_RC_OVERFLOW;
    ctx->requestCode = ULM_REQ_FINISHED;
    return UM_RC_OVERFLOW;
  }
  st->numCombinations = std::max<int64_t>(1, ctx->tunerNumCombinations);
  st->trialLogs = ctx->tuner_outsub;
  // Flags left by an earlier run on this context would stop the trials at once or report a
  // feasible point that this run has not found.
  ctx->stopChildSolves = 0;
  ctx->tunerFeasibleFound = 0;
  ctx->returnCode = 0;

  // With no trial recorded yet, this is nonzero only when the time limit has already passed; the
  // run is then reported complete without making threads.
  if (tunerComplete(ctx, st.get()) == 0) {
    tunerOpenSummaryFiles(ctx, st.get());
    const int threads = std::max(1, ctx->threadCount);
    std::vector<std::unique_ptr<SubsolveThread>> res;
    if (!makeSubsolveThreads(ctx, threads, tunerPuts, 4, ctx->isMip, st->sz, res)) {
      ctx->returnCode = UM_RC_INTERNAL_ERROR;
    } else {
      runTrials(ctx, st.get(), res, threads, a.obj != nullptr ? *a.obj : ctx->obj);
      if (st->fatalCode != 0) {
        // The children are released before the failure is raised on the caller's context.
        res.clear();
        ulm_raise_fatal(ctx, st->fatalCode);
      }
      // Status 2 lets tunerComplete finish although skipped combinations left numCompleted below
      // numCombinations.
      st->status = 2;
      tunerComplete(ctx, st.get());
    }
  }
  ctx->requestCode = ULM_REQ_FINISHED;
  return ctx->returnCode;
}

int tunerSolve(UM_context* ctx, void** slot, UMTimerSet* timers, const int32_t* stats, double* x, double* lambda,
               int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess, double* hessVector) {
  return tunerSolve(ctx, slot, timers, stats,
                    UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, nullptr});
}
