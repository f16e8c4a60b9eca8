#include "core/thread_controls.h"

#include <dlfcn.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "core/context.h"

namespace {

// The one record of process-wide settings. Atomics: contexts in different
// threads may run their thread set-up at the same time.
struct ThreadControls {
  std::atomic<int> dynamic{1};
  std::atomic<int> branch{0};
  std::atomic<int> blasThreads{0};
  std::atomic<int> sparseThreads{0};
  std::atomic<int> globalThreads{0};
  std::atomic<int> teamSize{0};
};

ThreadControls& controls() {
  static ThreadControls c;
  return c;
}

// Looked up at each call rather than cached: a BLAS library may be loaded
// at run time after the first set-up.
void passBlasThreadsToOpenBlas(int n) {
  using SetThreads = void (*)(int);
  void* sym = dlsym(RTLD_DEFAULT, "openblas_set_num_threads");
  if (sym != nullptr && n > 0) reinterpret_cast<SetThreads>(sym)(n);
}

int blasLibraryThreads() {
  using GetThreads = int (*)();
  void* sym = dlsym(RTLD_DEFAULT, "openblas_get_num_threads");
  return sym != nullptr ? reinterpret_cast<GetThreads>(sym)() : -1;
}

// The BLAS library runs with the BLAS domain's count when one is set, else
// with the global count: a solve on one thread must not leave the library's
// own threads spinning between its calls.
void passEffectiveBlasThreads() {
  const int domain = controls().blasThreads;
  const int global = controls().globalThreads;
  passBlasThreadsToOpenBlas(domain > 0 ? domain : global);
}

}  // namespace

int threadControlsGetBlasLibraryThreads() { return blasLibraryThreads(); }
void threadControlsSetBlasLibraryThreads(int n) { passBlasThreadsToOpenBlas(n); }

void threadControlsSetDynamic(int on) { controls().dynamic = on != 0 ? 1 : 0; }
int threadControlsGetDynamic() { return controls().dynamic; }

int threadControlsGetAutoBranch() { return ULM_AUTO_BRANCH_NONE; }
void threadControlsSetBranch(int code) { controls().branch = code; }
int threadControlsGetBranch() { return controls().branch; }

void threadControlsSetBlasThreads(int n) {
  controls().blasThreads = n;
  passEffectiveBlasThreads();
}
int threadControlsGetBlasThreads() { return controls().blasThreads; }

void threadControlsSetSparseThreads(int n) { controls().sparseThreads = n; }
int threadControlsGetSparseThreads() { return controls().sparseThreads; }

void threadControlsSetGlobalThreads(int n) {
  controls().globalThreads = n;
  passEffectiveBlasThreads();
}
int threadControlsGetGlobalThreads() { return controls().globalThreads; }

void threadControlsSetTeamSize(int n) {
  if (n < 1) return;
  omp_set_num_threads(n);
  controls().teamSize = n;
}
int threadControlsGetTeamSize() { return controls().teamSize; }

int ulm_processor_count(const UM_context* ctx) {
  const int fixed = ctx->testProcessorCount;
  return fixed > 0 ? fixed : omp_get_num_procs();
}

int ulm_idle_processor_count(const UM_context* ctx) {
  const int procs = std::max(ulm_processor_count(ctx), 1);
  if (ctx->testProcessorCount > 0) return procs;
  double load = 0.0;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (getloadavg(&load, 1) != 1 || online < 1) return procs;
  // The load is the whole machine's, which may hold more processors than
  // this process may use: its free share applies to ours.
  const double busy = std::max(0.0, std::round(load) - 1.0);
  const double freeShare = std::max(0.0, 1.0 - busy / static_cast<double>(online));
  return std::max(1, std::min(procs, static_cast<int>(std::floor(freeShare * procs + 0.5))));
}

void ulm_test_set_processor_count(UM_context* ctx, int n) { ctx->testProcessorCount = n > 0 ? n : 0; }

ThreadControlsState threadControlsSave() {
  ThreadControls& c = controls();
  return {c.dynamic, c.branch, c.blasThreads, c.sparseThreads, c.globalThreads, c.teamSize};
}

void threadControlsRestore(const ThreadControlsState& s) {
  ThreadControls& c = controls();
  c.dynamic = s.dynamic;
  c.branch = s.branch;
  c.blasThreads = s.blasThreads;
  c.sparseThreads = s.sparseThreads;
  c.globalThreads = s.globalThreads;
  passEffectiveBlasThreads();
  c.teamSize = s.teamSize;
}
