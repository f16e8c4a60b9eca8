// The multi-algorithm mode: one model solved by each of the four continuous
// algorithms on child contexts, in parallel when threads allow, the best
// result kept and copied into the caller's context.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/fatal.h"
#include "core/option_values.h"
#include "core/print.h"
#include "core/timers.h"
#include "options/option_copy.h"
#include "driver/continuous_solve.h"
#include "driver/subsolve_run.h"
#include "driver/time_limits.h"
#include "ulmora.h"

namespace {

constexpr int kRunCpuTimer = ULM_CT_MULTI_ALGORITHM;
constexpr int kRunTimer = ULM_WT_MULTI_ALGORITHM;
constexpr int kNumAlgorithms = 4;

struct MultiAlgState {
  SubsolveSizes sz{};
  int32_t numCompleted = 0;   // solves recorded
  int32_t optimalFound = 0;   // an optimal solve was recorded
  int32_t feasibleFound = 0;  // a solve of the feasible class was recorded
  int32_t userStopped = 0;    // a solve ended by the user's own stop (-504)
  int32_t bestAlgorithm = 0;  // algorithm of the best solve, 0 while none
  SubsolveBest best;
  SubsolveSums sums{};
  std::atomic<int> abort{0};      // 1 once no further pass may solve
  std::atomic<int> fatalCode{0};  // first fatal code raised inside a pass
};

// Clears the context's slot on every path.
class SlotGuard {
 public:
  explicit SlotGuard(void** slot) : slot_(slot) {}
  ~SlotGuard() { *slot_ = nullptr; }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  void** slot_;
};

bool maTimeIsUp(UM_context* ctx) {
  return cpuTimeReached(ctx->timers, kRunCpuTimer, ctx->ma_maxtime_cpu) ||
         getElapsedTime(ctx->timers, kRunTimer) >= ctx->ma_maxtime_real;
}

void printTableHead(UM_context* ctx) {
  ulm_printf(ctx, "   Alg      Status    Objective      FeasError   OptError   Real Time\n");
  ulm_printf(ctx, "--------  --------- --------------  ----------  ---------- ----------\n");
}

bool better(const UM_context* ctx, double obj, double best) {
  return ctx->modelHdr.objGoal == 0 ? obj < best : ctx->modelHdr.objGoal == 1 && obj > best;
}

// An infeasible end the method concluded (a claim of infeasibility, or
// "unbounded or infeasible"), against one a limit or a failure cut short:
// the latter's point is no answer, however small its violation, so it never
// displaces a conclusion.
bool concludedInfeasible(int status) {
  return (status <= UM_RC_INFEASIBLE && status >= UM_RC_INFEAS_VAR_BOUNDS) || status == UM_RC_UNBOUNDED_OR_INFEAS;
}

// Records a finished solve whose values were read.
void storeLocalOptimum(UM_context* ctx, UM_context* child, const SubsolveThread& t, int algorithm, int status,
                       double obj, double absFeas, double relFeas, double absOpt, double relOpt,
                       MultiAlgState* st) {
  ++st->numCompleted;
  const double feasScale = relFeas > 0.0 ? absFeas / relFeas : 1.0;
  const double optScale = relOpt > 0.0 ? absOpt / relOpt : 1.0;
  const bool feasible = subsolveFeasibleClass(status, absFeas, feasScale, child, true);
  const bool optimal = status == 0;
  bool take;
  if (st->numCompleted == 1)
    take = true;
  else if (st->feasibleFound && !st->optimalFound)
    take = optimal || (feasible && better(ctx, obj, st->best.obj));
  else if (st->optimalFound)
    take = optimal && better(ctx, obj, st->best.obj);
  else if (!feasible && concludedInfeasible(status) != concludedInfeasible(st->best.status))
    take = concludedInfeasible(status);
  else
    take = feasible || absFeas < st->best.absFeasError;
  if (ctx->debug == opt::debug::Execution) {
#pragma omp critical(maprint)
    ulm_printf(ctx, take ? "--- Debug:   multiple algorithms making this the new best solution\n"
                         : "--- Debug:   multiple algorithms ignoring solution because it's no better\n");
  }
  if (take) {
    takeSubsolveBest(&st->best, st->sz, child, t, obj, absFeas, feasScale, absOpt, optScale, status);
    st->bestAlgorithm = algorithm;
  }
  if (feasible) {
    st->feasibleFound = 1;
    ctx->maFeasibleFound = 1;
  }
  if (optimal) st->optimalFound = 1;
}

void stopRun(UM_context* ctx, MultiAlgState* st) {
  ctx->stopChildSolves = 1;
  st->abort = 1;
#pragma omp flush
}

// Stop test after a recorded solve (inside "masol").
bool shouldStop(UM_context* ctx, const MultiAlgState* st) {
  const int32_t rule = ctx->ma_terminate;
  if (rule == opt::ma_terminate::Optimal && st->optimalFound) return true;
  if (rule == opt::ma_terminate::Feasible && st->feasibleFound) return true;
  if (rule == opt::ma_terminate::Any) return true;
  if (st->userStopped) return true;
  return st->numCompleted >= kNumAlgorithms || maTimeIsUp(ctx);
}

void openSolveLog(UM_context* ctx, SubsolveThread* t, int algorithm, std::atomic<int>* outsub) {
  if (*outsub <= 0 || ctx->outlev <= opt::outlev::None) return;
  char name[64];
  std::snprintf(name, sizeof name, "ulmora_ma_%d.log", algorithm);
  t->record.logFile = openOutputFile(t->child.get(), name, 1, 0);
  if (t->record.logFile == nullptr) {
#pragma omp critical(maprint)
    ulm_printf(ctx, "*** Could not open 'ulmora_ma.log' for output.\n");
    *outsub = 0;
  }
}

void multiAlgOnePass(UM_context* ctx, int pass, MultiAlgState* st, SubsolveThread* t, double objSeed,
                     std::atomic<int>* outsub) {
  UM_context* child = t->child.get();
  if (child == nullptr) return;
  const int algorithm = pass + 1;
#pragma omp flush
  if (st->abort != 0 || ctx->stopChildSolves != 0) {
    finishSubsolve(t);
    return;
  }
  setSubsolveOptions(ctx, child, ctx->ma_maxtime_cpu, ctx->ma_maxtime_real, kRunCpuTimer, kRunTimer);
  ulmStoreIntOption(child, ULM_ROW_algorithm, algorithm);
  openSolveLog(ctx, t, algorithm, outsub);
  if (ctx->outlev > opt::outlev::Summary && t->record.logFile != nullptr) {
    ulm_printf(child, "\n");
    ulm_printf(child, "Solving with algorithm %d <multi algorithms>.\n\n", algorithm);
  }
  double absFeas = DBL_MAX, relFeas = DBL_MAX, absOpt = DBL_MAX, relOpt = DBL_MAX;
  if (t->solvedBefore) restoreSubsolveStart(ctx, child);
#pragma omp flush
  if (st->abort != 0 || ctx->stopChildSolves != 0) {
    finishSubsolve(t);
    return;
  }
  const int status = UM_solve(child);
  double obj = objSeed;
  int ignored = 0;
  UM_get_solution(child, &ignored, &obj, t->x.data(), t->lambda.data());
  t->solvedBefore = true;
  double realTime = 0.0;
  UM_get_solve_time_real(child, &realTime);

#pragma omp critical(macount)
  addSubsolveCounts(&st->sums, child);

  // Values are read only while the run goes on; a solve that the run
  // stopped is neither printed nor recorded.
  const bool valuesRead = ctx->stopChildSolves == 0;
  if (valuesRead) {
    absFeas = ULM_get_abs_feas_error(child);
    relFeas = ULM_get_rel_feas_error(child);
    absOpt = ULM_get_abs_opt_error(child);
    relOpt = ULM_get_rel_opt_error(child);
    if (st->sz.leastSquares) {
      if (child->rsd != nullptr) std::copy(child->rsd, child->rsd + st->sz.m, t->c.begin());
    } else if (st->sz.m > 0) {
      ULM_get_constraint_values(child, t->c.data());
    }
#pragma omp critical(maprint)
    ulm_printf(ctx, "%8u  %8d  %14.6e %11.3e %11.3e %10.3f\n", static_cast<unsigned>(algorithm), status, obj,
               absFeas, absOpt, realTime);
  }

#pragma omp critical(masol)
  {
    if (st->abort == 0) {
      // A solve stopped by the run (its values unread) is never recorded.
      if (valuesRead) {
        storeLocalOptimum(ctx, child, *t, algorithm, status, obj, absFeas, relFeas, absOpt, relOpt, st);
        // The user's own stop ends the run, not only this solve.
        if (isUserStop(status)) st->userStopped = 1;
      }
      if (shouldStop(ctx, st)) stopRun(ctx, st);
    }
  }
  finishSubsolve(t);
}

// A pass with a fatal failure inside it turned into the run's code: no
// exception leaves a thread.
void guardedPass(UM_context* ctx, int pass, MultiAlgState* st, SubsolveThread* t, double objSeed,
                 std::atomic<int>* outsub) {
  int code = 0;
  try {
    multiAlgOnePass(ctx, pass, st, t, objSeed, outsub);
    return;
  } catch (const UlmFatal& f) {
    code = f.code != 0 ? f.code : UM_RC_INTERNAL_ERROR;
  } catch (...) {
    code = UM_RC_INTERNAL_ERROR;
  }
  int none = 0;
  st->fatalCode.compare_exchange_strong(none, code);
  stopRun(ctx, st);
  if (t->record.logFile != nullptr) {
    std::fclose(t->record.logFile);
    t->record.logFile = nullptr;
  }
}

// Completion test: 1 when the run is complete (results copied into ctx).
// finished: no solve runs any more, so the run ends whatever the rules say.
int multiAlgComplete(UM_context* ctx, MultiAlgState* st, bool finished) {
  const bool talk = ctx->outlev > opt::outlev::Summary;
  const int32_t rule = ctx->ma_terminate;
  int32_t code = st->best.status;
  bool timeLimit = false;
  if (rule == opt::ma_terminate::Any && st->numCompleted >= 1) {
    if (talk) ulm_printf(ctx, "Multiple algorithms stopping after first completed solve.\n");
  } else if (rule == opt::ma_terminate::Optimal && st->optimalFound) {
    if (talk) ulm_printf(ctx, "Multiple algorithms stopping, found local optimal solution.\n");
  } else if (rule == opt::ma_terminate::Feasible && st->feasibleFound) {
    if (talk) ulm_printf(ctx, "Multiple algorithms stopping, found feasible solution estimate.\n");
  } else if (st->numCompleted >= kNumAlgorithms) {
    if (talk) ulm_printf(ctx, "Multiple algorithms stopping, all solves have completed.\n");
  } else if (st->userStopped) {
    if (talk) ulm_printf(ctx, "Multiple algorithms stopping, user callback termination.\n");
  } else if (maTimeIsUp(ctx)) {
    timeLimit = true;
    if (code != 0) code = ctx->maFeasibleFound != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
    if (talk) ulm_printf(ctx, "Multiple algorithms stopping, reached time limit.\n");
  } else if (!finished) {
    return 0;
  }

  if (st->numCompleted == 0) {
    // Nothing recorded: the caller keeps its evaluated start point, and a
    // time limit says whether that point is feasible.
    if (timeLimit || finished)
      code = ctx->curPointFeasible != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
  } else {
    copySubsolveBest(ctx, st->sz, st->best);
    if (talk) ulm_printf(ctx, "Multiple algorithms returning the solution of algorithm %d.\n", st->bestAlgorithm);
  }
  if (st->userStopped) code = UM_RC_USER_TERMINATION;
  ctx->returnCode = code;
  storeSubsolveCounts(ctx, st->sums);
  return 1;
}

void runPasses(UM_context* ctx, MultiAlgState* st, std::vector<std::unique_ptr<SubsolveThread>>& res, int threads,
               double objSeed) {
  std::atomic<int> outsub{ctx->ma_outsub};
  if (threads <= 1) {
    for (int p = 0; p < kNumAlgorithms; ++p) guardedPass(ctx, p, st, res[0].get(), objSeed, &outsub);
    return;
  }
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    if (t == 0) {
      const int team = omp_get_num_threads();
      if (team == 1)
        ulm_printf(ctx, "\nUlmora running multiple algorithms with 1 thread.\n\n");
      else
        ulm_printf(ctx, "\nUlmora running multiple algorithms in parallel with %i threads.\n\n", team);
      printTableHead(ctx);
    }
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    for (int p = 0; p < kNumAlgorithms; ++p) guardedPass(ctx, p, st, res[static_cast<size_t>(t)].get(), objSeed, &outsub);
  }
}

// Print callback of the children: their own log only.
int maPuts(const char* text, void* record) {
  auto* r = static_cast<SubsolvePutsRecord*>(record);
  if (r == nullptr || r->logFile == nullptr || r->parent->outlev == opt::outlev::None) return 0;
  std::fputs(text, r->logFile);
  std::fflush(r->logFile);
  return 0;
}

}  // namespace

int checkTimeLimitMA(UM_context* run) {
  if (!maTimeIsUp(run)) return 0;
  run->stopChildSolves = 1;
  return run->maFeasibleFound != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
}

int multiAlgSolve(UM_context* ctx, void** slot, UMTimerSet* /*timers*/, const int32_t* /*stats*/,
                  const UmEvalBundle& a) {
  if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: MA, entered multiAlgSolve\n");
  auto st = std::make_unique<MultiAlgState>();
  st->sz = subsolveSizes(ctx);
  initSubsolveBest(ctx, st->sz, &st->best);
  *slot = st.get();
  SlotGuard guard(slot);
  ctx->stopChildSolves = 0;
  ctx->maFeasibleFound = 0;
  ctx->returnCode = 0;

  if (multiAlgComplete(ctx, st.get(), false) == 0) {
    const int threads = std::max(1, ctx->threadCount);
    if (threads <= 1) {
      ulm_printf(ctx, "\nUlmora running multiple algorithms with 1 thread.\n\n");
      printTableHead(ctx);
    }
    std::vector<std::unique_ptr<SubsolveThread>> res;
    if (!makeSubsolveThreads(ctx, threads, maPuts, 3, 0, st->sz, res)) {
      ctx->returnCode = UM_RC_INTERNAL_ERROR;
    } else {
      runPasses(ctx, st.get(), res, threads, a.obj != nullptr ? *a.obj : ctx->obj);
      if (st->fatalCode != 0) {
        res.clear();
        ulm_raise_fatal(ctx, st->fatalCode);
      }
      multiAlgComplete(ctx, st.get(), true);
    }
  }
  ctx->requestCode = ULM_REQ_FINISHED;
  return ctx->returnCode;
}

int multiAlgSolve(UM_context* ctx, void** slot, UMTimerSet* timers, const int32_t* stats, double* x, double* lambda,
                  int evalStatus, double* obj, double* c, double* objGrad, double* jac, double* hess,
                  double* hessVector) {
  return multiAlgSolve(ctx, slot, timers, stats,
                       UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, nullptr});
}
