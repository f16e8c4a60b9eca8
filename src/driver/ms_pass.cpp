// One solve of a multistart run on the calling thread's child context: the
// start point, the child's set-up, the solve, and the bookkeeping of the
// result under the run's locks.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <exception>
#include <mutex>

#include "core/alloc.h"
#include "core/array_utils.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "driver/multistart.h"
#include "driver/solve_loop.h"
#include "eval/eval_layer.h"
#include "options/option_copy.h"
#include "ulmora.h"

namespace {

// Runs one solve of a multistart run, from start point to recorded result. multiStartOnePass gets
// a point from obtainStartPoint, which draws, evaluates and screens candidates; prepareChild
// configures the thread's child context, UM_solve runs on it, and processResult weighs the outcome
// against the shared record. Threads share ctx and rec, guarded by named critical sections and the
// cluster's own lock. That lock can be taken inside such a section, so keep to that order. One
// thread ends the work of the others through stopFlag and stopChildSolves.
constexpr int kRunTimer = ULM_WT_MULTISTART;
constexpr int kRunCpuTimer = ULM_CT_MULTISTART;
constexpr int kStartEvalTimer = ULM_WT_MS_SUBSOLVE;
constexpr int kEvalTotalTimer = ULM_WT_EVAL_ALL;

// Objective and constraint values at a start point, on the caller's
// context. Threads take turns: the evaluation writes the context's counters,
// timers and work arrays. A fatal failure is carried out of the section.
int evaluateStartPoint(UM_context* ctx, const MultiStartMemory* rec, const double* x, double* obj, double* c) {
  int rc = 0;
  std::exception_ptr failure;
#pragma omp critical(msevalpt)
  {
    try {
      // For least squares c receives the residuals, so the matching Jacobian is the residuals'
      // one.
      double* jac = rec->leastSquares ? ctx->rsdJac : ctx->jac;
      rc = callbackForFC(ctx, 1, x, nullptr, obj, c, ctx->objGrad, jac, nullptr, nullptr, ctx->parentUserData);
    } catch (...) {
      // An exception must not leave an OpenMP critical section, so it is kept here and rethrown
      // after the section has ended.
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return rc;
}

// stopChildSolves ends the redraw loop and the reading of child results; stopFlag keeps further
// passes from solving and late results from being recorded. They are set together, and nothing
// here clears them again.
void stopRun(UM_context* ctx, MultiStartMemory* rec) {
  ctx->stopChildSolves = 1;
  rec->stopFlag = 1;
}

// Draws (and re-draws) the start point of solve index i > 0. Returns false
// when the run was stopped meanwhile.
bool obtainStartPoint(UM_context* ctx, MultiStartMemory* rec, MSThreadState* ts, double* objective) {
  const bool det = rec->deterministic == opt::ms_deterministic::Yes;
  MSCluster* cl = rec->cluster;
  if (det) {
#pragma omp critical(msstartpt)
    {
      // Drawing and numbering share one section so that each draw from the common seed stays tied
      // to its solve number, whichever thread arrives first.
      generateNewStartPoint(ctx, rec, ts->failures, &ctx->eff.ms_seed, ts->x);
      ts->solveNumber = ++rec->sharedCounter;
    }
  } else {
    generateNewStartPoint(ctx, rec, ts->failures, &ts->randomState, ts->x);
  }
  for (;;) {
    // The time limit ends the run here: it is no evaluation failure, and
    // a solve started now could only be stopped at once.
    if (msTimeIsUp(ctx)) {
      stopRun(ctx, rec);
      break;
    }
    int result = 0;
    startTimer(ts->timers, kStartEvalTimer);
    if (ctx->stopChildSolves == 0) result = evaluateStartPoint(ctx, rec, ts->x, objective, ts->c);
    // This includes the wait for a turn in evaluateStartPoint, since the timer starts before that
    // section is entered.
    const float spent = ulm_mark_difference(ulm_wall_now(), ts->timers->wallStart[kStartEvalTimer]);
    stopTimer(ts->timers, kStartEvalTimer);
#pragma omp critical(mscount)
    rec->startEvalTime += spent;
    if (result >= 0 && msTimeIsUp(ctx)) {
      stopRun(ctx, rec);
      break;
    }

    bool rejected = false;
    if (result < 0) {
      ++ts->failures;
      if (ctx->debug == opt::debug::Execution) {
#pragma omp critical(msprint)
        ulm_printf(ctx, "--- Debug:   eval FC error, have failed %d consecutive times\n", ts->failures);
      }
      if (ctx->ms_initpt_cluster != opt::ms_initpt_cluster::None) {
        std::lock_guard<std::mutex> guard(cl->lock);
        // The failed point is handed over without constraint values and with DBL_MAX as its
        // objective. The answer is ignored, because the failure alone already decides what happens
        // to the point.
        MSCluster_isPointClustered(ctx, cl, ts->x, nullptr, DBL_MAX);
      }
    } else {
      // Only consecutive failures count, and a point that clustering rejects still resets the
      // count, since it could be evaluated.
      ts->failures = 0;
      if (ctx->ms_initpt_cluster != opt::ms_initpt_cluster::None) {
        std::lock_guard<std::mutex> guard(cl->lock);
        rejected = MSCluster_isPointClustered(ctx, cl, ts->x, ts->c, *objective) == 1;
      }
    }
    if (ts->failures >= rec->failureLimit) {
#pragma omp critical(mssol)
      rec->failuresAtStop = ts->failures;
      stopRun(ctx, rec);
    }
    if (result >= 0 && !rejected) break;
    // A deterministic run gets one draw per solve, so unless the run was stopped, the solve goes
    // ahead even from a point that was rejected or failed to evaluate.
    if (ctx->stopChildSolves != 0 || det) break;
    generateNewStartPoint(ctx, rec, ts->failures, &ts->randomState, ts->x);
  }
  return rec->stopFlag == 0;
}

void openSolveLog(UM_context* ctx, MultiStartMemory* rec, MSThreadState* ts) {
  if (rec->outsub == opt::ms_outsub::Level0 || ctx->outlev == opt::outlev::None) return;
  UM_context* child = ts->child;
  char* path = nullptr;
  // The child carries the caller's outdir and outappend; its allocator keeps
  // the threads off the caller's.
  addIntSuffixToFilePath(child, ctx->outname != nullptr ? ctx->outname : "ulmora_ms.log", ts->solveNumber, &path);
  ts->puts->logFile = openOutputFile(child, path, 1, 0);
  ulm_free_char(&path);
  if (ts->puts->logFile == nullptr) {
#pragma omp critical(msprint)
    ulm_printf(ctx, "*** Could not open 'ulmora_ms.log' for output.\n");
    rec->outsub = 0;
  }
}

// Options of the child for this solve: defaults, the caller's non-default
// ones, then the run's own settings. Returns the set-up result.
int prepareChild(UM_context* ctx, MultiStartMemory* rec, MSThreadState* ts, int32_t i) {
  UM_context* child = ts->child;
  // The child still holds the settings of its previous solve, so they are cleared before the
  // caller's are copied. The stores below must follow the copy, or it would overwrite them.
  ULM_reset_params_to_defaults(child);
  copyNondefaultOptions(ctx, child);
  ulmStoreIntOption(child, ULM_ROW_linsolver_numthreads, ctx->linsolver_numthreads);
  ulmStoreIntOption(child, ULM_ROW_concurrent_evals, ctx->concurrent_evals);
  const double cpuLeft = ctx->ms_maxtime_cpu - getElapsedTimeCPU(ctx->timers, kRunCpuTimer);
  const double realLeft = ctx->ms_maxtime_real - getElapsedTime(ctx->timers, kRunTimer);
  // The child gets the smaller of the caller's per-solve limit and what is left of the run: with
  // 100 for the run, 70 used and maxtime_real 50, it gets 30. An overrun gives 0, not a negative
  // limit.
  ulmStoreDoubleOption(child, ULM_ROW_maxtimecpu, std::max(0.0, std::min(ctx->maxtimecpu, cpuLeft)));
  ulmStoreDoubleOption(child, ULM_ROW_maxtime_real, std::max(0.0, std::min(ctx->maxtime_real, realLeft)));
  // The caller's options were just copied, so without this the child would start a multistart of
  // its own.
  ulmStoreIntOption(child, ULM_ROW_ms_enable, opt::ms_enable::No);
  ulmStoreIntOption(child, ULM_ROW_ms_maxsolves, 0);
  ulmStoreIntOption(child, ULM_ROW_datacheck, opt::datacheck::No);
  ulmStoreIntOption(child, ULM_ROW_derivcheck, opt::derivcheck::None);
  ulmStoreIntOption(child, ULM_ROW_out_csvinfo, opt::out_csvinfo::No);
  // Children never write the caller's JSON summary; with per-solve output
  // each writes its own.
  ulmStoreIntOption(child, ULM_ROW_out_jsoninfo, opt::out_jsoninfo::No);
  if (ctx->out_jsoninfo == opt::out_jsoninfo::Yes && rec->outsub != opt::ms_outsub::Level0) {
    char* name = nullptr;
    addIntSuffixToFilePath(child, ctx->out_jsonname != nullptr ? ctx->out_jsonname : "ulmora_ms.json",
                           ts->solveNumber, &name);
    UM_set_char_param_by_name(child, "out_jsonname", name);
    ulm_free_char(&name);
    ulmStoreIntOption(child, ULM_ROW_out_jsoninfo, opt::out_jsoninfo::Yes);
  }

  int setup = 0;
  const int32_t m = ctx->m;
  if (ctx->x != nullptr && rec->n > 0) setup = UM_set_var_primal_init_values_all(child, ts->x);
  if (ctx->lambda != nullptr && rec->n > 0) {
    if (m > 0) setup = UM_set_con_dual_init_values_all(child, ctx->lambda);
    // The multipliers of the m constraints come first in ctx->lambda and those of the variables
    // follow, hence the offset.
    setup = UM_set_var_dual_init_values_all(child, ctx->lambda + m);
  }
  // Solve 1 does not use a drawn point, so the child takes over the caller's record of which
  // initial values were really given. Later solves mark the multipliers as default. This follows
  // the setters above so that these flags have the last word.
  if (ts->solveNumber == 1) {
    child->xInitIsDefault = ctx->xInitIsDefault;
    child->lambdaInitIsDefault = ctx->lambdaInitIsDefault;
    if (ctx->xInitGiven != nullptr && child->xInitGiven != nullptr)
      std::memcpy(child->xInitGiven, ctx->xInitGiven, static_cast<size_t>(ctx->n) * sizeof(int32_t));
  } else {
    child->lambdaInitIsDefault = 1;
  }
  // Nonconvex QPs: the first solves try the relaxation's initialisations in turn.
  if ((ctx->pclass.isQP || ctx->pclass.isQCQP) && ctx->pclass.convexity != 1) {
    const int32_t v = ctx->ncvx_qcqp_init;
    // With Auto, passes 0 to 4 use the values 0 to 4 and later passes use 0. A value chosen by the
    // caller applies to pass 0 only.
    ulmStoreIntOption(child, ULM_ROW_ncvx_qcqp_init,
                      v == opt::ncvx_qcqp_init::Auto ? (i <= 4 ? i : 0) : (i == 0 ? v : 0));
  }
  return setup;
}

// The result of a solve under mssol: counts, repository, best solution,
// process callback and stop rules.
void processResult(UM_context* ctx, MultiStartMemory* rec, MSThreadState* ts, int rc, double objective,
                   double absFeas, double relFeas, double absOpt, double relOpt) {
  UM_context* child = ts->child;
  // Counts in order of completion, which differs from ts->solveNumber when threads finish out of
  // turn.
  const int32_t completed = ++rec->numCompleted;
  // Recovers the divisor behind the relative error: 1e-4 absolute and 1e-6 relative give 100. A
  // relative error of 0 has no such divisor, so 1 is used.
  const double feasScale = relFeas > 0.0 ? absFeas / relFeas : 1.0;
  const double optScale = relOpt > 0.0 ? absOpt / relOpt : 1.0;
  const bool feasible = (rc >= -199 && rc <= 0) || rc == UM_RC_UNBOUNDED ||
                        (rc >= -409 && rc <= -400 && ctx->stopChildSolves == 0);
  const bool optimal = feasible && rc == 0;
  if (feasible) {
    ++rec->numFeasible;
    // The cluster was constructed with this repository, so its lock guards the change. mssol is
    // already held at this point; taking the two in the opposite order elsewhere could deadlock.
    std::lock_guard<std::mutex> guard(rec->cluster->lock);
    MSREPaddPoint(rec->repository, ctx, ts->x, ts->lambda, rc, completed, objective, absFeas, relFeas, absOpt,
                  relOpt);
  }

  // A deterministic run breaks ties by solve number, not by completion order.
  const bool det = rec->deterministic == opt::ms_deterministic::Yes;
  const bool earlierSolve = det && ts->solveNumber < rec->bestSolveId;
  // The choice has three stages. The first completed solve is kept whatever its result. Until a
  // feasible point is known, a feasible result or a smaller absolute feasibility error wins. After
  // that, only a feasible result with a better objective does, apart from deterministic ties.
  bool take = completed == 1;
  if (!take && rec->foundFeasible == 0)
    take = feasible || absFeas < rec->bestAbsFeasError || (absFeas == rec->bestAbsFeasError && earlierSolve);
  if (!take && rec->foundFeasible == 1 && feasible) {
    const bool better = ctx->modelHdr.objGoal == 0 ? objective < rec->bestObj
                                                   : ctx->modelHdr.objGoal == 1 && objective > rec->bestObj;
    take = better || (objective == rec->bestObj && earlierSolve);
  }
  if (ctx->debug == opt::debug::Execution) {
#pragma omp critical(msprint)
    ulm_printf(ctx, take ? "--- Debug:   multistart making this the new best solution\n"
                         : "--- Debug:   multistart ignoring solution because it's no better\n");
  }
  if (take) {
    rec->bestObj = objective;
    // A model without constraints has no arrays of them to copy (null).
    if (rec->n > 0) std::memcpy(rec->bestX, ts->x, static_cast<size_t>(rec->n) * sizeof(double));
    if (rec->numLambda > 0)
      std::memcpy(rec->bestLambda, ts->lambda, static_cast<size_t>(rec->numLambda) * sizeof(double));
    if (rec->m > 0) std::memcpy(rec->bestC, ts->c, static_cast<size_t>(rec->m) * sizeof(double));
    if (rec->n > 0) ULM_get_objgrad_values(child, rec->bestObjGrad);
    rec->bestAbsFeasError = absFeas;
    rec->bestFeasErrorScale = feasScale;
    rec->bestAbsOptError = absOpt;
    rec->bestOptErrorScale = optScale;
    rec->bestReturnCode = rc;
    // This is the completion order; bestSolveId holds the solve number, which settles ties in
    // deterministic runs.
    rec->bestSolveNumber = completed;
    rec->bestSolveId = ts->solveNumber;
  }
  if (feasible) {
    // Must follow the choice above, which asks whether an earlier solve was feasible. Set sooner,
    // it would make the first feasible point compete on objective with an infeasible one.
    rec->foundFeasible = 1;
    ctx->msFeasibleFound = 1;
  }
  if (optimal) rec->foundOptimal = 1;

  int cbResult = 0;
  if (ctx->msProcessCallback != nullptr) {
    const int r = ctx->msProcessCallback(child, ts->x, ts->lambda, ctx->msProcessUserData);
    // Tested before the general negative case, because the termination code is negative too but is
    // a request, not a failure.
    if (r == UM_RC_USER_TERMINATION) {
#pragma omp critical(msprint)
      ulm_printf(ctx, "\nEXIT: User routine for ms_process_callback returned %d.\n", r);
      cbResult = UM_RC_USER_TERMINATION;
      rec->userStopped = 1;
    } else if (r < 0) {
#pragma omp critical(msprint)
      {
        ulm_printf(ctx, "\nERROR: User routine for ms_process_callback returned %d.\n", r);
        ulm_printf(ctx, "       User's operation apparently failed.\n");
      }
      cbResult = UM_RC_CALLBACK_ERR;
      rec->callbackFailed = 1;
    }
  }

  const int32_t terminate = ctx->ms_terminate;
  bool stop = terminate == opt::ms_terminate::Any || (terminate == opt::ms_terminate::Optimal && rec->foundOptimal) ||
              (terminate == opt::ms_terminate::Feasible && rec->foundFeasible);
  const bool ruleBased = terminate == opt::ms_terminate::Rulebased;
  // Once the rule has fired it stays fired and is not evaluated again.
  if (ruleBased && rec->ruleFired == 0) {
    std::lock_guard<std::mutex> guard(rec->cluster->lock);
    rec->ruleFired = MSCluster_checkTerminationRule(ctx, rec->cluster, completed, 0.2);
  }
  if (!stop)
    stop = completed >= rec->maxSolves || msTimeIsUp(ctx) || cbResult < 0 || (ruleBased && rec->ruleFired);
  if (stop) {
    // An ordinary stop stores 0; a stop by the process callback stores its code, even when
    // ms_terminate would have ended the run anyway.
    rec->runCode = cbResult;
    stopRun(ctx, rec);
  }
}

// Common clean-up for the ways out of a pass once openSolveLog has run. logFile is set to null
// because the thread state serves later passes, and a pass that opens no log would otherwise close
// the old one again. The child's mutex is held around the release of its temporary work.
void finishPass(MSThreadState* ts) {
  if (ts->puts->logFile != nullptr) {
    std::fclose(ts->puts->logFile);
    ts->puts->logFile = nullptr;
  }
  UM_context* child = ts->child;
  pthread_mutex_lock(&child->mutex);
  ulm_free_tempwork_locked(child);
  pthread_mutex_unlock(&child->mutex);
}

}  // namespace

// Whichever budget runs out first ends the run, and real time exactly at its limit counts as up.
// The timers are those of ctx, so the time measured is the run's and not that of one solve.
bool msTimeIsUp(UM_context* ctx) {
  return cpuTimeReached(ctx->timers, kRunCpuTimer, ctx->ms_maxtime_cpu) ||
         getElapsedTime(ctx->timers, kRunTimer) >= ctx->ms_maxtime_real;
}

// Pass 0 draws nothing: ts->x must already hold its start point and initialObj the objective
// there. In a deterministic run the caller must also have set ts->solveNumber for it.
int multiStartOnePass(UM_context* ctx, int32_t i, int32_t /*threadCount*/, double initialObj, MultiStartMemory* rec,
                      MSThreadState* ts) {
  UM_context* child = ts->child;
  MSCluster* cl = rec->cluster;
  double objective = initialObj;
  if (rec->deterministic == opt::ms_deterministic::No) {
    ts->solveNumber = i + 1;
    rec->sharedCounter = i + 1;
  }
  if (rec->stopFlag != 0) return 0;
  if (i > 0 && !obtainStartPoint(ctx, rec, ts, &objective)) return 0;

  openSolveLog(ctx, rec, ts);
  ++rec->numStarted;
  if (ctx->outlev > opt::outlev::Summary && rec->outsub != opt::ms_outsub::Level0 && ts->puts->logFile != nullptr) {
    ulm_printf(child, "\n");
    ulm_printf(child, "Solving from new start point (number %d of %d) <multistart>.\n\n", ts->solveNumber,
               rec->maxSolves);
  }

  const int setup = prepareChild(ctx, rec, ts, i);
  // No return is needed here: stopRun sets stopFlag, and the test below then cleans up and leaves
  // without solving.
  if (setup < 0) {
#pragma omp critical(mssol)
    {
      ctx->illegalCallLatch = 1;
      rec->runCode = setup;
    }
    stopRun(ctx, rec);
  }
  if (rec->stopFlag != 0) {
    finishPass(ts);
    return 0;
  }

  // Stays -1 when no start point is stored. Storing must come before the solve, because
  // UM_get_solution overwrites ts->x and objective with the final point; the slot then pairs the
  // two ends.
  int32_t slot = -1;
  if (ctx->ms_initpt_cluster != opt::ms_initpt_cluster::None || ctx->ms_terminate == opt::ms_terminate::Rulebased) {
    std::exception_ptr failure;
#pragma omp critical(msstore)
    {
      try {
        std::lock_guard<std::mutex> guard(cl->lock);
        slot = MSCluster_storeStartingPointInfo(ctx, cl, ts->x, ts->c, objective);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) {
      finishPass(ts);
      std::rethrow_exception(failure);
    }
  }

  const int rc = UM_solve(child);
  int status = rc;
  UM_get_solution(child, &status, &objective, ts->x, ts->lambda);
  double solveTime = 0.0;
  UM_get_solve_time_real(child, &solveTime);

#pragma omp critical(mscount)
  {
    if (slot >= 0) {
      std::lock_guard<std::mutex> guard(cl->lock);
      MSCluster_storeFinalPointInfo(ctx, cl, slot, ts->x, objective, ULM_get_abs_feas_error(child));
    }
    rec->sumIters += ULM_get_number_iters(child);
    rec->sumMinorIters += ULM_get_number_minor_iters(child);
    rec->sumCGIters += ULM_get_number_cg_iters(child);
    rec->sumFCEvals += ULM_get_number_FC_evals(child);
    rec->sumGAEvals += ULM_get_number_GA_evals(child);
    rec->sumHEvals += ULM_get_number_H_evals(child);
    rec->sumHVEvals += ULM_get_number_HV_evals(child);
    rec->solveEvalTime += child->timers->wallTotal[kEvalTotalTimer];
  }

  // Whichever thread sees the trigger refits; the lock keeps every other
  // thread out of the record meanwhile.
  if (ctx->ms_initpt_cluster >= opt::ms_initpt_cluster::Ml && cl->enabled) {
    std::lock_guard<std::mutex> guard(cl->lock);
    // With an interval of 10, the tenth stored point triggers a refit. Several threads may find
    // the count still at 10, and lastRefitStored lets only the first of them refit.
    if (cl->numStored > 0 && cl->numStored % cl->updateInterval == 0 && cl->lastRefitStored != cl->numStored) {
      cl->lastRefitStored = cl->numStored;
      MSCluster_updateRegressionModels(ctx, cl);
    }
  }

  // A child that failed for good stops the run with its code; one that the
  // run itself stopped (-504 once the stop was asked) is no failure.
  if (child->illegalCallLatch != 0) {
    if (!(rc == UM_RC_USER_TERMINATION && ctx->stopChildSolves != 0)) {
#pragma omp critical(mssol)
      rec->runCode = rc;
    }
    stopRun(ctx, rec);
  }
  ++ts->solves;

  // Values are read from the child only while the run goes on; a result
  // whose values were not read is never recorded.
  const bool valuesRead = ctx->stopChildSolves == 0;
  double absFeas = DBL_MAX, relFeas = DBL_MAX, absOpt = DBL_MAX, relOpt = DBL_MAX;
  if (valuesRead) {
    absFeas = ULM_get_abs_feas_error(child);
    relFeas = ULM_get_rel_feas_error(child);
    absOpt = ULM_get_abs_opt_error(child);
    relOpt = ULM_get_rel_opt_error(child);
    if (rec->leastSquares) {
      if (child->rsd != nullptr) std::memcpy(ts->c, child->rsd, static_cast<size_t>(rec->m) * sizeof(double));
    } else if (rec->m > 0) {
      ULM_get_constraint_values(child, ts->c);
    }
#pragma omp critical(msprint)
    {
      if (ctx->isMip)
        ulm_printf(ctx, "%8u  %8u  %6d  %14.6e %11.3e %10.3f\n", ts->solveNumber, ts->threadNum, rc, objective,
                   absFeas, solveTime);
      else
        ulm_printf(ctx, "%8u  %8u  %6d  %14.6e %11.3e %11.3e %10.3f\n", ts->solveNumber, ts->threadNum, rc,
                   objective, absFeas, absOpt, solveTime);
    }
  }

  std::exception_ptr failure;
#pragma omp critical(mssol)
  {
    try {
      // stopFlag is tested again under mssol: a result that waited here while another solve ended
      // the run is dropped, so the count and the best solution stay as the stopping solve left
      // them.
      if (rec->stopFlag == 0 && valuesRead)
        processResult(ctx, rec, ts, rc, objective, absFeas, relFeas, absOpt, relOpt);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  finishPass(ts);
  if (failure) std::rethrow_exception(failure);
  return 0;
}
