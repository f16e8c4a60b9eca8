/*
 * Turns a context's thread options into OpenMP and math-library settings, and reports fatal
 * linear-solver errors. initThreading classifies the run, picks a team size and a library count,
 * and keeps both in the context; a later call with *done at 1 reapplies them.
 * HostThreadSettingsGuard has to be built before initThreading runs, since it saves the settings
 * in force at that moment.
 */
#include "core/threading.h"

#include <omp.h>

#include <algorithm>

#include "core/cpu_info.h"
#include "core/fatal.h"
#include "core/print.h"
#include "core/thread_controls.h"

namespace {

// Multistart runs: on request, or as the MIP multistart of MISQP (explicit,
// or automatic on a model whose integers may not be relaxed).
bool multistartRuns(const UM_context* ctx) {
  if (ctx->ms_enable != opt::ms_enable::No) return true;
  return ctx->mip_multistart != opt::mip_multistart::Off &&
         (ctx->mip_method == opt::mip_method::Misqp ||
          (ctx->mip_method == opt::mip_method::Auto && ctx->mip_relaxable == opt::mip_relaxable::None));
}

bool treeSearchRuns(const UM_context* ctx) {
  // Under the Auto method mip_relaxable decides: None goes to the multistart test above, other
  // values to the tree. If both tests hold, initThreading takes the tree branch first.
  return ctx->isMip != 0 &&
         (ctx->mip_method == opt::mip_method::Bb ||
          (ctx->mip_method == opt::mip_method::Auto && ctx->mip_relaxable != opt::mip_relaxable::None));
}

// The tuner, multi-algorithm and multistart runs parallelise over whole
// solves; their sub-solves then keep the library to one thread each.
bool parallelSolves(const UM_context* ctx) {
  return ctx->tuner == opt::tuner::On || ctx->algorithm == opt::algorithm::Multi ||
         ctx->ms_enable == opt::ms_enable::Yes;
}

// Sub-solves of runs in parallel keep the library to one thread each.
int globalThreadsOf(const UM_context* ctx, int count) { return count > 1 && parallelSolves(ctx) ? 1 : count; }

// Whether numthreads < 0 means "use the machine".
bool automaticThreads(const UM_context* ctx, bool tree) {
  if (tree) return true;
  if (ctx->tuner == opt::tuner::On || ctx->algorithm == opt::algorithm::Multi ||
      ctx->ms_enable == opt::ms_enable::Yes) {
    // A thread option set for a part that runs in parallel means the user
    // shares the processors out explicitly.
    const bool userSplit = (ctx->blas_numthreads != 0 && ctx->eff.blasoption != opt::blasoption::Ulmora) ||
                           (ctx->linsolver_numthreads != 0 && ulm_kit_facts(ctx, ctx->linsolver).parallel) ||
                           (ctx->ms_numthreads != 0 && ctx->ms_enable != opt::ms_enable::No) ||
                           (ctx->conic_numthreads != 0 && ctx->bar_conic_enable != opt::bar_conic_enable::None);
    return !userSplit;
  }
  // A single solve counts as large from n + m = 10000, so n = 6000 with m = 4000 qualifies. The
  // sum is formed in 64 bits to avoid int overflow.
  return static_cast<int64_t>(ctx->n) + ctx->m >= 10000;
}

}  // namespace

// omp_get_num_threads gives 1 outside a parallel region, so a region is opened just to measure the
// team. Only the master thread writes n.
int getNumThreads() {
  int n = 1;
#pragma omp parallel
  {
#pragma omp master
    n = omp_get_num_threads();
  }
  return std::max(n, 1);
}

// Caps a request at the processor count: 12 on 8 processors gives 8. Zero and negative requests
// come back unchanged, which lets the tree branch of initThreading test for < 1 and try the next
// option.
int threadingUsableCount(UM_context* ctx, const char* option, int requested, bool tell) {
  const int procs = std::max(ulm_processor_count(ctx), 1);
  if (requested <= procs) return requested;
  if (tell) {
    ulm_printf(ctx, "WARNING: %s = %d is more than the %d processors of this machine; using %d threads.\n", option,
               requested, procs, procs);
  }
  return procs;
}

// The processor data matters only for cpuplatform -1; codes 1 to 5 map directly and other values
// yield autoBranch.
int threadingChooseBranch(int cpuplatform, int autoBranch, const CpuInfo& info) {
  switch (cpuplatform) {
    case 1:
      return ULM_BRANCH_COMPATIBLE;
    case 2:
      return ULM_BRANCH_SSE2;
    case 3:
      return ULM_BRANCH_AVX;
    case 4:
      return ULM_BRANCH_AVX2;
    case 5:
      return ULM_BRANCH_AVX512;
    case -1:
      // On AMD the automatic branch 2 gives way to the best instruction set
      // the processor reports.
      if (info.isAMD != 0 && autoBranch == 2) {
        if (info.avx2 != 0) return ULM_BRANCH_AVX2;
        if (info.avx != 0) return ULM_BRANCH_AVX;
        return ULM_BRANCH_SSE2;
      }
      return autoBranch;
    default:
      return autoBranch;
  }
}

void initThreading(UM_context* ctx, int32_t* done) {
  CpuInfo* info = cpuEnsureInfo(ctx);
  // OpenMP settings belong to the calling thread and the library controls to the process, so both
  // may have changed since the first call. An ompTeamSize of 0 means that call set no team.
  if (*done == 1) {
    omp_set_max_active_levels(1);
    omp_set_dynamic(0);
    if (ctx->ompTeamSize > 0) threadControlsSetTeamSize(ctx->ompTeamSize);
    if (ctx->blas_numthreads > 0) threadControlsSetBlasThreads(ctx->blas_numthreads);
    threadControlsSetGlobalThreads(globalThreadsOf(ctx, ctx->threadCount));
    return;
  }
  *done = 1;
  ctx->ompTeamSize = 0;
  auto setTeam = [ctx](int n) {
    threadControlsSetTeamSize(n);
    if (n >= 1) ctx->ompTeamSize = n;
  };

  const bool ms = multistartRuns(ctx);
  const bool tree = treeSearchRuns(ctx);
  const bool autoThreads = ctx->numthreads < 0 && automaticThreads(ctx, tree);

  int count = 1;
  ctx->mipThreadCount = 1;
  const int procs = ulm_processor_count(ctx);
  const int threads = std::max(procs, 1);
  omp_set_max_active_levels(1);
  omp_set_dynamic(0);

  // The tree's threads go to ompTeamSize and mipThreadCount while count stays 1, which becomes the
  // library's global count. With both options below 1, 32 processors give a team of 8.
  if (tree) {
    int t = threadingUsableCount(ctx, "mip_numthreads", ctx->mip_numthreads, true);
    if (t < 1) t = threadingUsableCount(ctx, "numthreads", ctx->numthreads, true);
    if (t < 1) t = std::min(threads, 8);
    setTeam(t);
    ctx->mipThreadCount = t;
  } else if (ms && ctx->ms_numthreads > 0) {
    count = threadingUsableCount(ctx, "ms_numthreads", ctx->ms_numthreads, true);
    setTeam(count);
  } else if (ctx->numthreads > 0) {
    count = threadingUsableCount(ctx, "numthreads", ctx->numthreads, true);
    setTeam(count);
  } else if (ctx->numthreads == 0) {
    // Adopts the host's OpenMP default. setTeam is not called, so ompTeamSize stays 0 and repeat
    // calls leave the team alone.
    count = getNumThreads();
  } else if (autoThreads) {
    // Whole solves in parallel take a team; a single solve starts none: its
    // threads go to the parts that ask for them by count (the
    // factorisation's subtrees, finite differences).
    setTeam(parallelSolves(ctx) ? std::min(threads, 16) : 1);
    if (procs > 1)
      ulm_printf(ctx, "Ulmora using up to %d threads.\n", procs);
    else
      ulm_printf(ctx, "Ulmora using 1 thread.\n");
    // count can exceed the team: with 32 processors, parallel solves get a team of 16 and a single
    // solve a team of 1, yet threadCount becomes 32 in both.
    count = threads;
  } else {
    setTeam(1);
    count = 1;
  }
  count = std::max(count, 1);

  threadControlsSetDynamic(0);
  const int autoBranch = std::min(threadControlsGetAutoBranch(), 10);
  info->autoBranch = autoBranch;
  threadControlsSetBranch(threadingChooseBranch(ctx->cpuplatform, autoBranch, *info));

  if (ctx->blas_numthreads > 0) threadControlsSetBlasThreads(ctx->blas_numthreads);
  if (ctx->linsolver_numthreads > 0) threadControlsSetSparseThreads(ctx->linsolver_numthreads);

  // Also passes OpenBLAS its count: the BLAS domain's if set, otherwise this one. With numthreads
  // = 4 on 8 processors and the multi algorithm, this one is 1.
  threadControlsSetGlobalThreads(globalThreadsOf(ctx, count));

  ctx->threadCount = count;
}

HostThreadSettingsGuard::HostThreadSettingsGuard()
    : maxThreads_(omp_get_max_threads()),
      dynamic_(omp_get_dynamic()),
      maxActiveLevels_(omp_get_max_active_levels()),
      blasThreads_(threadControlsGetBlasLibraryThreads()) {}

// Must run on the thread that built the guard, since the saved OpenMP values are that thread's.
// The records in thread_controls keep the solve's values.
HostThreadSettingsGuard::~HostThreadSettingsGuard() {
  omp_set_num_threads(maxThreads_);
  omp_set_dynamic(dynamic_);
  omp_set_max_active_levels(maxActiveLevels_);
  if (blasThreads_ > 0 && threadControlsGetBlasLibraryThreads() != blasThreads_)
    threadControlsSetBlasLibraryThreads(blasThreads_);
}

void handleLinSolverCBError(UM_context* ctx, int linsysID) {
  ulm_printf(ctx, "ERROR: Fatal failure from linear solver callback routine (linsysID=%d).\n", linsysID);
  ulm_raise_fatal(ctx, UM_RC_LINEAR_SOLVER_ERR);
}

void handlePardisoError(UM_context* ctx, int error) {
  // Non-negative codes, -4 and -7 go back to the caller without a message. The cases below have no
  // break and rely on ulm_raise_fatal not returning.
  if (error >= 0 || error == -4 || error == -7) return;
  switch (error) {
    case -2:
    case -9:
      ulm_printf(ctx, "ERROR: MKL PARDISO linear solver ran out of memory.\n");
      ulm_raise_fatal(ctx, UM_RC_OUT_OF_MEMORY);
    case -11:
      ulm_printf(ctx, "ERROR: Fatal failure from MKL PARDISO routine.\n");
      ulm_raise_fatal(ctx, UM_RC_LINEAR_SOLVER_ERR);
    default:
      ulm_printf(ctx, "ERROR: Fatal failure from MKL PARDISO routine. (%d)\n", error);
      ulm_raise_fatal(ctx, UM_RC_LINEAR_SOLVER_ERR);
  }
}
