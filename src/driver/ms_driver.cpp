// The multistart driver: set-up of the run, the loop over solves on one
// thread or the threads of one parallel region, completion and the copy of
// the best solution into the caller's context.
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "core/option_values.h"
#include "core/owner.h"
#include "core/print.h"
#include "core/run_totals.h"
#include "core/threading.h"
#include "core/timers.h"
#include "model/model_store.h"
#include "driver/continuous_solve.h"
#include "driver/multistart.h"
#include "driver/time_limits.h"
#include "ulmora.h"

namespace {

constexpr int kEvalTotalTimer = ULM_WT_EVAL_ALL;

// What one thread of the loop owns. Made on the calling thread before the
// loop starts, so that copying the model never runs inside the region.
struct ThreadResources {
  // The child is given the address of this record, so it must not move; the unique_ptr around the
  // structure keeps the address fixed while the vector grows.
  MSPutsData puts{};
  UMTimerSet timers{};
  std::vector<double> x, lambda, c;
  UmChildContext child;  // last: freed before the print record it uses
};

// Releases the run record and clears the context's slot on every path.
class RecordGuard {
 public:
  // Takes over a finished record. The destructor clears ctx->msMemory by name, so the slot given
  // to parallelMultiStart has to be that field.
  RecordGuard(UM_context* ctx, MultiStartMemory* rec) : ctx_(ctx), rec_(rec) {}
  ~RecordGuard() {
    freeMultiStartMemory(ctx_, &rec_);
    ctx_->msMemory = nullptr;
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  UM_context* ctx_;
  MultiStartMemory* rec_;
};

// A variable counts as bounded when both bounds lie inside bndrange and their distance is at most
// ms_startptrange: with a range of 100, bounds 0 and 50 count, 0 and 1000 do not.
void printStartSummary(UM_context* ctx, const MultiStartMemory* rec) {
  if (ctx->outlev <= opt::outlev::Summary) return;
  const double B = ctx->bndrange, R = ctx->ms_startptrange;
  int32_t inBounds = 0;
  for (int32_t j = 0; j < rec->n; ++j) {
    const double lo = ctx->xLoBnds[j], up = ctx->xUpBnds[j];
    if (lo > -B && up < B && up - lo <= R) ++inBounds;
  }
  ulm_printf(ctx, "\nMultistart will generate %d start points as follows:\n", rec->maxSolves);
  ulm_printf(ctx, "  %5d variables will vary within their upper and lower bounds\n", inBounds);
  ulm_printf(ctx, "  %5d variables will vary over a range of %g\n", rec->n - inBounds,
             std::min(ctx->ms_maxbndrange, R));
}

void printTableHeader(UM_context* ctx) {
  if (ctx->isMip) {
    ulm_printf(ctx, " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n");
    ulm_printf(ctx, "--------  --------  ------  --------------  ----------  ----------\n");
  } else {
    ulm_printf(ctx, " Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n");
    ulm_printf(ctx, "--------  --------  ------  --------------  ----------  ---------- ----------\n");
  }
}

// The children, one per thread; false when one could not be made.
bool makeThreadResources(UM_context* ctx, MultiStartMemory* rec, int threads,
                         std::vector<std::unique_ptr<ThreadResources>>& out) {
  // A mixed-integer SQP parent keeps its variable types in the children.
  const int keepTypes = ctx->isMip && ctx->mip_method == opt::mip_method::Misqp ? 1 : 0;
  // The larger of the two counts, so that the buffer holds multipliers of either size. The buffers
  // below get at least one entry, which keeps data() usable for an empty model.
  const size_t lambdaLen = static_cast<size_t>(std::max(rec->numLambda, rec->n + ctx->m));
  for (int t = 0; t < threads; ++t) {
    auto tr = std::make_unique<ThreadResources>();
    tr->puts.parent = ctx;
    tr->puts.run = rec;
    UM_context* child = ctx->layerCalls.newPutsSubproblem(ctx, msPuts, &tr->puts, &tr->puts, 2);
    if (child == nullptr) return false;
    // The child has an owner from here on, so a failed copy of the problem frees it on return.
    // Children made earlier stay in out and are freed with the caller's vector.
    tr->child.reset(child);
    if (ctx->layerCalls.copyProblem(ctx, child, keepTypes, 0) != 0) return false;
    tr->x.assign(static_cast<size_t>(std::max(rec->n, 1)), 0.0);
    if (ctx->x != nullptr && rec->n > 0) std::copy(ctx->x, ctx->x + rec->n, tr->x.begin());
    tr->lambda.assign(std::max<size_t>(lambdaLen, 1), 0.0);
    tr->c.assign(static_cast<size_t>(std::max(rec->m, 1)), 0.0);
    out.push_back(std::move(tr));
  }
  return true;
}

// seed: the caller's seed as the run began (a deterministic run draws from
// the caller's field while threads start).
MSThreadState threadState(int seed, MultiStartMemory* rec, ThreadResources& tr, int threads, int threadNum) {
  MSThreadState ts{};
  ts.threadNum = threadNum;
  ts.solveNumber = 1;
  // With seed 5 and three threads the states start at 5, 6 and 7, so the threads do not share a
  // seed. A deterministic run gives each thread the caller's seed instead.
  ts.randomState = (threads == 1 || rec->deterministic == opt::ms_deterministic::Yes) ? seed : seed + threadNum;
  ts.x = tr.x.data();
  ts.lambda = tr.lambda.data();
  ts.c = tr.c.data();
  ts.puts = &tr.puts;
  ts.timers = &tr.timers;
  ts.child = tr.child.get();
  return ts;
}

// One pass, with a fatal failure inside it turned into the run's code: no
// exception leaves a thread of the loop.
void guardedPass(UM_context* ctx, int32_t i, int threads, double obj, MultiStartMemory* rec, MSThreadState* ts) {
  int code = 0;
  try {
    multiStartOnePass(ctx, i, threads, obj, rec, ts);
    return;
  } catch (const UlmFatal& f) {
    // A code of 0 is replaced because 0 in fatalCode means that nothing failed.
    code = f.code != 0 ? f.code : UM_RC_INTERNAL_ERROR;
  } catch (...) {
    code = UM_RC_INTERNAL_ERROR;
  }
  int none = 0;
  // The exchange succeeds only while fatalCode is still 0, so the first failure is kept when
  // several threads fail.
  rec->fatalCode.compare_exchange_strong(none, code);
  // An OpenMP loop cannot be left by a break, so the failure is announced through flags, one in
  // the context and one in the run record.
  ctx->stopChildSolves = 1;
  rec->stopFlag = 1;
  // A log still open here belongs to the pass that broke off; clearing the pointer also makes
  // msPuts drop later text.
  if (ts->puts->logFile != nullptr) {
    std::fclose(ts->puts->logFile);
    ts->puts->logFile = nullptr;
  }
}

// Restores the nesting level of OpenMP regions on every path.
class ActiveLevelsGuard {
 public:
  explicit ActiveLevelsGuard(int levels) : saved_(omp_get_max_active_levels()) { omp_set_max_active_levels(levels); }
  ~ActiveLevelsGuard() { omp_set_max_active_levels(saved_); }
  ActiveLevelsGuard(const ActiveLevelsGuard&) = delete;
  ActiveLevelsGuard& operator=(const ActiveLevelsGuard&) = delete;

 private:
  int saved_;
};

void runLoop(UM_context* ctx, MultiStartMemory* rec, std::vector<std::unique_ptr<ThreadResources>>& res,
             int threads, double obj) {
  // A single thread opens no parallel region of its own, which leaves the outer level of
  // parallelism to the solves.
  if (threads == 1) {
    ulm_printf(ctx, "\nUlmora multistart will run with 1 thread.\n\n");
    printTableHeader(ctx);
    MSThreadState ts = threadState(ctx->eff.ms_seed, rec, *res[0], 1, omp_get_thread_num());
    for (int32_t i = 0; i < rec->maxSolves; ++i) guardedPass(ctx, i, 1, obj, rec, &ts);
    return;
  }
  // The solves may open parallel regions of their own.
  ActiveLevelsGuard levels(2);
  const int32_t count = rec->maxSolves;
  const int seed = ctx->eff.ms_seed;
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    // OpenMP may grant fewer threads than asked for. The message, the seeds and the passes follow
    // the real team size; res was made for the requested number and is large enough.
    const int team = omp_get_num_threads();
    if (t == 0) {
      if (team == 1)
        ulm_printf(ctx, "\nUlmora multistart will run with 1 thread.\n\n");
      else
        ulm_printf(ctx, "\nUlmora parallel multistart will run with %i threads.\n\n", team);
      printTableHeader(ctx);
    }
#pragma omp barrier
    // The barrier above keeps the other threads from starting a pass before thread 0 has printed
    // the table header.
    MSThreadState ts = threadState(seed, rec, *res[static_cast<size_t>(t)], team, t);
#pragma omp for schedule(dynamic, 1)
    // Solve numbers are handed out one at a time to whichever thread is free, since solves can
    // differ widely in length.
    for (int32_t i = 0; i < count; ++i) guardedPass(ctx, i, team, obj, rec, &ts);
  }
}

}  // namespace

// Print callback of the children: text goes to the thread's open log file if there is one and is
// dropped otherwise. Flushing after each piece keeps the log useful when a run breaks off.
int msPuts(const char* text, void* record) {
  auto* r = static_cast<MSPutsData*>(record);
  if (r == nullptr) return 0;
  if (r->run != nullptr && r->run->outsub != opt::ms_outsub::Level0 && r->logFile != nullptr &&
      r->parent->outlev != opt::outlev::None) {
    std::fputs(text, r->logFile);
    std::fflush(r->logFile);
  }
  return 0;
}

// Returns 0 while time remains. Otherwise it also sets the stop flag for the child solves, and the
// code tells whether a feasible point has been found so far.
int checkTimeLimitMS(UM_context* run) {
  if (!msTimeIsUp(run)) return 0;
  run->stopChildSolves = 1;
  return run->msFeasibleFound != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
}

// Checks whether the run has a reason to end and, if so, writes the outcome into ctx; otherwise it
// returns 0 and leaves the result alone. parallelMultiStart calls it before the loop, where a
// limit may already be met, and again after it.
int multiStartComplete(UM_context* ctx, MultiStartMemory* rec, const int32_t* stats, UMTimerSet* timers) {
  const bool talk = ctx->outlev > opt::outlev::Summary;
  const int32_t completed = rec->numCompleted;
  int32_t code = rec->bestReturnCode;
  bool timeLimit = false;
  // The order decides which message is printed when several reasons hold: the failure limit, for
  // instance, is reported ahead of the solve limit. With ms_complete_after_two set to 1, two
  // completed solves suffice and no message appears.
  if (ctx->ms_complete_after_two == 1) {
    if (completed < 2) return 0;
  } else if (rec->failuresAtStop >= rec->failureLimit) {
    if (talk) ulm_printf(ctx, "Multistart stopping, too many evaluation errors.\n");
  } else if (ctx->ms_terminate == opt::ms_terminate::Any && completed >= 1) {
    if (talk) ulm_printf(ctx, "Multistart stopping after first completed solve.\n");
  } else if (ctx->ms_terminate == opt::ms_terminate::Optimal && rec->foundOptimal) {
    if (talk) ulm_printf(ctx, "Multistart stopping, found local optimal solution.\n");
  } else if (ctx->ms_terminate == opt::ms_terminate::Feasible && rec->foundFeasible) {
    if (talk) ulm_printf(ctx, "Multistart stopping, found feasible solution estimate.\n");
  } else if (completed >= rec->maxSolves) {
    if (talk) ulm_printf(ctx, "Multistart stopping, reached ms_maxsolves limit.\n");
  } else if (ctx->ms_terminate == opt::ms_terminate::Rulebased && rec->ruleFired) {
    if (talk) ulm_printf(ctx, "Multistart stopping, estimated low probability of finding unobserved solution.\n");
  } else if (msTimeIsUp(ctx)) {
    timeLimit = true;
    // A best solve that returned 0 keeps its code, since running out of time does not spoil that
    // result; other codes give way to a time limit code.
    if (code != 0) code = ctx->msFeasibleFound != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
    if (talk) ulm_printf(ctx, "Multistart stopping, reached time limit.\n");
  } else if (rec->userStopped) {
    if (talk) ulm_printf(ctx, "Multistart stopping, user callback termination.\n");
  } else {
    return 0;
  }

  if (completed == 0) {
    // No solve completed: the caller's point, objective and errors stay as
    // the start-point evaluation left them, and the code says whether that
    // point is feasible.
    if (timeLimit) code = ctx->curPointFeasible != 0 ? UM_RC_TIME_LIMIT_FEAS : UM_RC_TIME_LIMIT_INFEAS;
  } else {
    ctx->obj = rec->bestObj;
    if (rec->n > 0) {
      std::memcpy(ctx->x, rec->bestX, static_cast<size_t>(rec->n) * sizeof(double));
      if (ctx->objGrad != nullptr)
        std::memcpy(ctx->objGrad, rec->bestObjGrad, static_cast<size_t>(rec->n) * sizeof(double));
    }
    if (ctx->lambda != nullptr && rec->numLambda > 0)
      std::memcpy(ctx->lambda, rec->bestLambda, static_cast<size_t>(rec->numLambda) * sizeof(double));
    // In a least-squares model these rec->m values are residuals and belong in rsd, not in c.
    double* values = rec->leastSquares ? ctx->rsd : ctx->c;
    if (values != nullptr && rec->m > 0)
      std::memcpy(values, rec->bestC, static_cast<size_t>(rec->m) * sizeof(double));
    ctx->absFeasError = rec->bestAbsFeasError;
    ctx->run.feasErrorScale = rec->bestFeasErrorScale;
    ctx->run.absOptError = rec->bestAbsOptError;
    ctx->run.optErrorScale = rec->bestOptErrorScale;
  }
  // A user stop and a failed process callback are what the caller must see,
  // whatever the best solve returned.
  if (rec->callbackFailed)
    code = UM_RC_CALLBACK_ERR;
  else if (rec->userStopped)
    code = UM_RC_USER_TERMINATION;
  ctx->returnCode = code;

  // The statistics block of the context: the run's sums.
  (void)stats;
  UmRunTotals sums;
  sums.numIters = rec->sumIters;
  sums.numMinorIters = rec->sumMinorIters;
  sums.numCGiters = rec->sumCGIters;
  sums.numGAevals = rec->sumGAEvals;
  sums.numHevals = rec->sumHEvals;
  sums.numHVevals = rec->sumHVEvals;
  sums.numFCevals = rec->sumFCEvals;
  // Each started solve adds one evaluation to the summed count when the model has callbacks: a sum
  // of 240 with 10 solves started is stored as 250.
  if (ctx->model != nullptr && ctx->model->numCallbacks > 0) *sums.numFCevals += rec->numStarted;
  ulm_store_run_totals(ctx, sums);
  timers->wallTotal[kEvalTotalTimer] = rec->solveEvalTime + rec->startEvalTime;
  return 1;
}

// Runs the whole multistart: build the record, let the user callback adjust the start, check for
// an early end, run the solves, copy the best result. The record lives until the guard leaves
// scope, so nothing may use it after the return.
int parallelMultiStart(UM_context* ctx, void** slot, UMTimerSet* timers, const int32_t* stats, const UmEvalBundle& a) {
  if (ctx->debug == opt::debug::Execution) ulm_printf(ctx, "--- Debug: MS, entered parallelMultiStart\n");
  ctx->stopChildSolves = 0;
  ctx->msFeasibleFound = 0;
  // Frees a record that initMultiStartMemory left half built by throwing; after release the guard
  // below takes over.
  UmOwner building(static_cast<MultiStartMemory*>(nullptr),
                   [ctx](MultiStartMemory** r) { freeMultiStartMemory(ctx, r); });
  initMultiStartMemory(ctx, building.slot());
  MultiStartMemory* rec = building.release();
  *slot = rec;
  RecordGuard guard(ctx, rec);
  printStartSummary(ctx, rec);

  if (ctx->msInitptCallback != nullptr) {
    ctx->msInitptCallback(ctx, 1, ctx->x, ctx->lambda, ctx->msInitptUserData);
    // The callback may have changed the caller's point, while the record was set up before it ran,
    // so the base point is copied again.
    if (ctx->x != nullptr && rec->n > 0)
      std::memcpy(rec->basePoint, ctx->x, static_cast<size_t>(rec->n) * sizeof(double));
  }

  ctx->returnCode = 0;
  if (multiStartComplete(ctx, rec, stats, timers) == 0) {
    const int threads = ctx->ms_numthreads > 0 ? threadingUsableCount(ctx, "ms_numthreads", ctx->ms_numthreads, false)
                                               : std::max(1, ctx->threadCount);
    // Declared inside this block, so the children are destroyed before the guard frees the record
    // that their print data points to.
    std::vector<std::unique_ptr<ThreadResources>> res;
    if (!makeThreadResources(ctx, rec, threads, res)) {
      ctx->returnCode = UM_RC_INTERNAL_ERROR;
    } else {
      runLoop(ctx, rec, res, threads, a.obj != nullptr ? *a.obj : ctx->obj);
      if (rec->fatalCode != 0) {
        // The children are freed before the failure is raised again. That happens here, on the
        // calling thread, and not inside the parallel region, which an exception must not leave.
        res.clear();
        ulm_raise_fatal(ctx, rec->fatalCode);
      }
      // runCode stands if multiStartComplete finds no reason to end; otherwise that call
      // overwrites it.
      ctx->returnCode = rec->runCode;
      multiStartComplete(ctx, rec, stats, timers);
    }
  }
  ctx->requestCode = 5;
  return ctx->returnCode;
}

int parallelMultiStart(UM_context* ctx, void** slot, UMTimerSet* timers, const int32_t* stats, double* x,
                       double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
                       double* hess, double* hessVector) {
  return parallelMultiStart(ctx, slot, timers, stats,
                            UmEvalBundle{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, nullptr});
}
