// Process-wide thread and reproducibility controls of the math libraries.
//
// The BLAS back end has no thread domains or reproducibility branches of its
// own, so the settings the solver makes are kept here, where later code (and
// tests) can read them back. The BLAS thread count is handed on to OpenBLAS
// when that library is present in the process. OpenMP settings made by the
// thread set-up go through here too so that the team size last chosen is
// visible.
#pragma once

struct UM_context;

// Reproducibility branch codes of the vendor library's interface.
constexpr int ULM_BRANCH_COMPATIBLE = 3;
constexpr int ULM_BRANCH_SSE2 = 4;
constexpr int ULM_BRANCH_AVX = 9;
constexpr int ULM_BRANCH_AVX2 = 10;
constexpr int ULM_BRANCH_AVX512 = 12;

// The automatic branch reported when no library chooses one: 0, "no branch".
constexpr int ULM_AUTO_BRANCH_NONE = 0;

// Dynamic thread adjustment of the math library (1 on, 0 off; starts on).
void threadControlsSetDynamic(int on);
int threadControlsGetDynamic();

// The automatic reproducibility branch; always ULM_AUTO_BRANCH_NONE here.
int threadControlsGetAutoBranch();
// The branch in force (0 until one is set).
void threadControlsSetBranch(int code);
int threadControlsGetBranch();

// Thread counts of the BLAS and sparse-solver domains (0 until set). The
// BLAS count is passed to openblas_set_num_threads when that is loaded.
void threadControlsSetBlasThreads(int n);
int threadControlsGetBlasThreads();
void threadControlsSetSparseThreads(int n);
int threadControlsGetSparseThreads();

// The library's global thread count (0 until set). The BLAS library runs
// with it while no BLAS domain count is set.
void threadControlsSetGlobalThreads(int n);
int threadControlsGetGlobalThreads();

// Default OpenMP team size: sets it through omp_set_num_threads and keeps
// the value (0 until the solver sets one).
void threadControlsSetTeamSize(int n);
int threadControlsGetTeamSize();

// The BLAS library's own thread count (-1 when it has no such control).
int threadControlsGetBlasLibraryThreads();
// Sets the BLAS library's own count (n > 0) and none of the records here: a
// host's count put back after a solve.
void threadControlsSetBlasLibraryThreads(int n);

// The processor count ctx's thread set-up works with: OpenMP's, unless a
// test fixed it for ctx with ulm_test_set_processor_count.
int ulm_processor_count(const UM_context* ctx);
// Processors that other work on the machine leaves free, from the system's
// load average (the calling thread counts as one of ours); at least 1, and
// the fixed count of a test as it is.
int ulm_idle_processor_count(const UM_context* ctx);

// Tests only: n > 0 makes ulm_processor_count(ctx) return n; 0 switches it
// off. Other contexts (a solve's children included) see the machine's count.
void ulm_test_set_processor_count(UM_context* ctx, int n);

// Snapshot of every control, for tests that must leave the process as they
// found it.
struct ThreadControlsState {
  int dynamic;         // library dynamic adjustment
  int branch;          // reproducibility branch in force
  int blasThreads;     // BLAS domain threads
  int sparseThreads;   // sparse-solver domain threads
  int globalThreads;   // library global thread count
  int teamSize;        // last default OpenMP team size set
};
ThreadControlsState threadControlsSave();
// Puts the stored values back (the BLAS count reaches OpenBLAS again).
void threadControlsRestore(const ThreadControlsState& state);
