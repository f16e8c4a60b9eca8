/*
 * Checks how thread settings are chosen and applied, and the processor, error and memory helpers
 * that go with them. The set-up tests fill in a context, fix the processor count, call
 * initThreading and then read back the context's counts, the thread controls, the OpenMP settings
 * and the printed message. Team size, nesting and the thread controls are process-wide, so a
 * fixture saves them before a test and restores them after it. threadingDone has to be 0 for the
 * set-up to run, so a test that wants a second set-up clears it first.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/context.h"
#include "core/cpu_info.h"
#include "core/fatal.h"
#include "core/memory_usage.h"
#include "core/thread_controls.h"
#include "core/threading.h"

namespace {

// userData must point at a std::string. Output from several calls is appended, so a test that
// compares exact text clears the string between steps; the result is the number of characters
// taken.
int capture(const char* text, void* userData) {
  static_cast<std::string*>(userData)->append(text);
  return static_cast<int>(std::strlen(text));
}

// A context that prints into out, and the process-wide thread settings put
// back as they were after each test.
class Threading : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read the settings before the assertion below can stop SetUp: TearDown runs even then and
    // needs real values to put back.
    saved_ = threadControlsSave();
    ompThreads_ = omp_get_max_threads();
    ompLevels_ = omp_get_max_active_levels();
    ompDynamic_ = omp_get_dynamic();
    ctx_ = ULM_new();
    ASSERT_NE(ctx_, nullptr);
    ctx_->putsCallback = capture;
    ctx_->putsUserData = &out_;
  }
  void TearDown() override {
    ULM_free(&ctx_);
    threadControlsRestore(saved_);
    omp_set_num_threads(ompThreads_);
    omp_set_max_active_levels(ompLevels_);
    omp_set_dynamic(ompDynamic_);
  }

  UM_context* ctx_ = nullptr;
  std::string out_;

 private:
  ThreadControlsState saved_{};
  int ompThreads_ = 1;
  int ompLevels_ = 1;
  int ompDynamic_ = 0;
};

// A team size no rule chooses on its own, to see whether one was set.
constexpr int kUntouchedTeam = 3;

// One row of the set-up table: inputs first, then expected results. A case states just what
// differs from the defaults, and the expected defaults describe a serial solve that sets no team
// and prints nothing.
struct SetupCase {
  const char* name;
  int procs;
  int n, m;
  int isMip;
  int numthreads = -1;
  int mip_method = 0;
  int mip_relaxable = 1;
  int mip_numthreads = 0;
  int mip_multistart = 0;
  int ms_enable = 0;
  int ms_numthreads = 0;
  int tuner = 0;
  int blas_numthreads = 0;
  int eff_blasoption = 0;
  // expected
  int team = kUntouchedTeam;
  int threadCount = 1;
  int mipThreadCount = 1;
  int globalThreads = 1;
  const char* message = "";
};

SetupCase makeCase(const char* name, int procs, int n, int m, int isMip) {
  SetupCase c;
  c.name = name;
  c.procs = procs;
  c.n = n;
  c.m = m;
  c.isMip = isMip;
  return c;
}

std::vector<SetupCase> setupCases() {
  std::vector<SetupCase> cases;
  // 6000 + 4000 = 10000 sits exactly on the size limit and counts as large; the next case, at
  // 9999, is one short and stays serial.
  SetupCase c = makeCase("large continuous uses the machine", 32, 6000, 4000, 0);
  // No process-wide team: the factorisation takes its threads by count.
  c.team = 1, c.threadCount = 32, c.globalThreads = 32, c.message = "Ulmora using up to 32 threads.\n";
  cases.push_back(c);

  c = makeCase("below 10000 vars plus cons stays serial", 32, 5000, 4999, 0);
  c.team = 1;
  cases.push_back(c);

  c = makeCase("one processor", 1, 10000, 0, 0);
  c.team = 1, c.message = "Ulmora using 1 thread.\n";
  cases.push_back(c);

  c = makeCase("tree search caps at 8", 12, 10, 5, 1);
  c.team = 8, c.mipThreadCount = 8;
  cases.push_back(c);

  c = makeCase("tree search takes mip_numthreads", 12, 10, 5, 1);
  c.mip_method = 1, c.mip_relaxable = 0, c.mip_numthreads = 5;
  c.team = 5, c.mipThreadCount = 5;
  cases.push_back(c);

  c = makeCase("tree search falls back to numthreads", 12, 10, 5, 1);
  c.numthreads = 2;
  c.team = 2, c.mipThreadCount = 2;
  cases.push_back(c);

  c = makeCase("multistart with numthreads", 16, 10, 5, 0);
  c.ms_enable = 1, c.numthreads = 6;
  c.team = 6, c.threadCount = 6, c.globalThreads = 1;
  cases.push_back(c);

  // ms_numthreads takes precedence over numthreads here: 5 is used, not 2.
  c = makeCase("multistart with ms_numthreads", 16, 10, 5, 0);
  c.ms_enable = 1, c.numthreads = 2, c.ms_numthreads = 5;
  c.team = 5, c.threadCount = 5, c.globalThreads = 1;
  cases.push_back(c);

  // MISQP's multistart on a model whose integers may not be relaxed: no tree
  // search, and the library keeps the full count.
  c = makeCase("mip multistart of MISQP", 16, 10, 5, 1);
  c.mip_multistart = 1, c.mip_relaxable = 0, c.ms_numthreads = 4;
  c.team = 4, c.threadCount = 4, c.globalThreads = 4;
  cases.push_back(c);

  c = makeCase("tuner uses the machine", 4, 10, 5, 0);
  c.tuner = 1;
  c.team = 4, c.threadCount = 4, c.globalThreads = 1, c.message = "Ulmora using up to 4 threads.\n";
  cases.push_back(c);

  c = makeCase("tuner with BLAS threads stays serial", 4, 10, 5, 0);
  c.tuner = 1, c.blas_numthreads = 2, c.eff_blasoption = 1;
  c.team = 1;
  cases.push_back(c);

  // 0 is not the same as the default -1: the count comes from the team already in force, 3 here,
  // and the team itself is left alone.
  c = makeCase("numthreads 0 counts the default team", 32, 10, 5, 0);
  c.numthreads = 0;
  c.threadCount = kUntouchedTeam, c.globalThreads = kUntouchedTeam;
  cases.push_back(c);
  return cases;
}

TEST_F(Threading, SetupRules) {
  for (const SetupCase& c : setupCases()) {
    SCOPED_TRACE(c.name);
    out_.clear();
    // The starting values are chosen to differ from the results: dynamic teams on and four nested
    // levels must become off and one, so a set-up that did nothing could not pass.
    threadControlsSetTeamSize(kUntouchedTeam);
    omp_set_dynamic(1);
    omp_set_max_active_levels(4);
    threadControlsSetDynamic(1);
    threadControlsSetGlobalThreads(-1);
    ulm_test_set_processor_count(ctx_, c.procs);

    // One context serves the whole table, so the flag is cleared and the inputs are assigned
    // afresh for each case; a value left over from the previous case could change the outcome.
    ctx_->threadingDone = 0;
    ctx_->n = c.n;
    ctx_->m = c.m;
    ctx_->isMip = c.isMip;
    ctx_->numthreads = c.numthreads;
    ctx_->mip_method = c.mip_method;
    ctx_->mip_relaxable = c.mip_relaxable;
    ctx_->mip_numthreads = c.mip_numthreads;
    ctx_->mip_multistart = c.mip_multistart;
    ctx_->ms_enable = c.ms_enable;
    ctx_->ms_numthreads = c.ms_numthreads;
    ctx_->tuner = c.tuner;
    ctx_->blas_numthreads = c.blas_numthreads;
    ctx_->eff.blasoption = c.eff_blasoption;

    initThreading(ctx_, &ctx_->threadingDone);

    EXPECT_EQ(ctx_->threadingDone, 1);
    EXPECT_EQ(threadControlsGetTeamSize(), c.team);
    EXPECT_EQ(omp_get_max_threads(), c.team);
    EXPECT_EQ(ctx_->threadCount, c.threadCount);
    EXPECT_EQ(ctx_->mipThreadCount, c.mipThreadCount);
    EXPECT_EQ(threadControlsGetGlobalThreads(), c.globalThreads);
    EXPECT_EQ(out_, c.message);
    EXPECT_EQ(omp_get_max_active_levels(), 1);
    EXPECT_EQ(omp_get_dynamic(), 0);
    EXPECT_EQ(threadControlsGetDynamic(), 0);
    ASSERT_NE(ctx_->cpuInfo, nullptr);
  }
}

TEST_F(Threading, RunsOncePerModel) {
  ulm_test_set_processor_count(ctx_, 32);
  ctx_->n = 20000;
  initThreading(ctx_, &ctx_->threadingDone);
  EXPECT_EQ(out_, "Ulmora using up to 32 threads.\n");

  out_.clear();
  ctx_->numthreads = 2;
  initThreading(ctx_, &ctx_->threadingDone);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(ctx_->threadCount, 32);
  EXPECT_EQ(threadControlsGetTeamSize(), 1);

  // A model initialised again runs the set-up again.
  ctx_->threadingDone = 0;
  initThreading(ctx_, &ctx_->threadingDone);
  EXPECT_EQ(ctx_->threadCount, 2);
}

TEST_F(Threading, LibraryDomainsAndBranch) {
  ulm_test_set_processor_count(ctx_, 4);
  threadControlsSetBlasThreads(0);
  threadControlsSetSparseThreads(0);
  // numthreads = 1 does not limit the BLAS and sparse counts, which follow their own options. Both
  // start at 0 above, so 3 and 5 must come from the set-up.
  ctx_->numthreads = 1;
  ctx_->blas_numthreads = 3;
  ctx_->linsolver_numthreads = 5;
  ctx_->cpuplatform = 3;
  initThreading(ctx_, &ctx_->threadingDone);
  EXPECT_EQ(threadControlsGetBlasThreads(), 3);
  EXPECT_EQ(threadControlsGetSparseThreads(), 5);
  EXPECT_EQ(threadControlsGetBranch(), ULM_BRANCH_AVX);
  EXPECT_EQ(ctx_->cpuInfo->autoBranch, ULM_AUTO_BRANCH_NONE);
}

TEST(ThreadingBranch, ChosenFromCpuplatform) {
  CpuInfo plain{};
  CpuInfo amd{};
  amd.isAMD = 1;
  CpuInfo amdAvx = amd;
  amdAvx.avx = 1;
  CpuInfo amdAvx2 = amdAvx;
  amdAvx2.avx2 = 1;
  struct Case {
    const char* name;
    int cpuplatform;
    int autoBranch;
    const CpuInfo* info;
    int expected;
  } cases[] = {
      {"compatible", 1, 2, &amdAvx2, 3},
      {"sse2", 2, 2, &plain, 4},
      {"avx", 3, 2, &plain, 9},
      {"avx2", 4, 2, &plain, 10},
      {"avx512", 5, 2, &plain, 12},
      {"0 is automatic", 0, 2, &amdAvx2, 2},
      {"out of range is automatic", 6, 7, &plain, 7},
      {"below -1 is automatic", -2, 7, &plain, 7},
      {"automatic elsewhere", -1, 2, &plain, 2},
      {"automatic on AMD with AVX2", -1, 2, &amdAvx2, 10},
      {"automatic on AMD with AVX", -1, 2, &amdAvx, 9},
      {"automatic on older AMD", -1, 2, &amd, 4},
      {"automatic on AMD other branch", -1, 9, &amdAvx2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Platforms 1 to 5 decide the result whatever the processor reports. With -1, an AMD processor
    // and an automatic branch of 2, the flags pick 10, 9 or 4, while a branch of 9 is kept. 0
    // skips that step: the same AVX2 processor gives 2 there and 10 under -1.
    EXPECT_EQ(threadingChooseBranch(c.cpuplatform, c.autoBranch, *c.info), c.expected);
  }
}

TEST_F(Threading, CpuInfoAllocationFailureIsOutOfMemory) {
  ulm_test_fail_allocation(ctx_, 1);
  try {
    initThreading(ctx_, &ctx_->threadingDone);
    FAIL() << "expected a fatal failure";
  } catch (const UlmFatal& f) {
    EXPECT_EQ(f.code, UM_RC_OUT_OF_MEMORY);
  }
  EXPECT_EQ(ctx_->returnCode, UM_RC_OUT_OF_MEMORY);
  EXPECT_EQ(ctx_->cpuInfo, nullptr);
  // A failed set-up must not look finished: cpuInfo stays null and the flag stays 0, so a later
  // call would run the set-up again.
  EXPECT_EQ(ctx_->threadingDone, 0);
}

TEST_F(Threading, NumThreadsIsTheCurrentTeam) {
  omp_set_max_active_levels(1);
  omp_set_num_threads(3);
  EXPECT_EQ(getNumThreads(), 3);
  int inner = 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    // Inside the region one thread writes inner, and it is read after the region's closing
    // barrier, so there is no race. The answer is 1 because the team of two has used up the single
    // active level.
    inner = getNumThreads();
  }
  EXPECT_EQ(inner, 1);  // no nested team beyond one active level
}

TEST_F(Threading, ProcessorDescription) {
  ulm_test_set_processor_count(ctx_, 7);
  CpuInfo info{};
  EXPECT_EQ(cpuStoreInfo(ctx_, &info), 7);
  EXPECT_EQ(info.numProcs, 7);

  uint32_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(cpuGetID(ctx_, 0, 0, &a, &b, &c, &d), 0);
  char vendor[13] = {};
  // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, so d is copied before c. The
  // 13th byte stays 0 and ends the string.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  EXPECT_STREQ(info.vendor, vendor);
  EXPECT_EQ(info.isIntel, std::strcmp(vendor, "GenuineIntel") == 0 ? 1 : 0);
  EXPECT_EQ(info.isAMD, std::strcmp(vendor, "AuthenticAMD") == 0 ? 1 : 0);
  EXPECT_EQ(cpuIsIntel(), info.isIntel);
  EXPECT_EQ(cpuIsAMD(), info.isAMD);
#if defined(__x86_64__)
  EXPECT_EQ(std::strlen(info.vendor), 12u);
  EXPECT_EQ(info.sse, 1);  // part of the x86-64 base
  EXPECT_EQ(info.sse2, 1);
#endif

  cpuPrintInfo(ctx_);
  const CpuInfo& s = *ctx_->cpuInfo;
  const std::string rule = "---------------------------------------\n";
  std::string expected = rule + "CPU Information\n" + "vendor: " + vendor + "\n" + "model:  " + s.brand + "\n" +
                         "Number of processors = 7\n";
  const std::pair<const char*, int> flags[] = {
      {"Hyper threaded: ", s.hyperThreaded}, {"SSE:    ", s.sse},   {"SSE2:   ", s.sse2},
      {"SSE3:   ", s.sse3},                  {"SSE41:  ", s.sse41}, {"SSE42:  ", s.sse42},
      {"AVX:    ", s.avx},                   {"AVX2:   ", s.avx2}};
  for (const auto& f : flags) expected += std::string(f.first) + std::to_string(f.second) + "\n";
  expected += rule;
  EXPECT_EQ(out_, expected);
}

TEST_F(Threading, PardisoErrors) {
  struct Case {
    const char* name;
    int error;
    int code;  // 0: returns normally
    const char* message;
  } cases[] = {
      {"success", 0, 0, ""},
      {"positive", 3, 0, ""},
      {"singular", -4, 0, ""},
      {"zero pivot", -7, 0, ""},
      {"out of memory", -2, -503, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {"out of memory again", -9, -503, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {"-11", -11, -522, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
      {"other", -3, -522, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.clear();
    // 17 is a marker: a code that is not fatal must leave returnCode as it was, and a fatal one
    // must overwrite it.
    ctx_->returnCode = 17;
    ctx_->requestCode = 0;
    // For a fatal code the handler does not return to the lambda; ulm_call_locked turns that exit
    // into its own result. The lambda's 0 is therefore what the codes that are not fatal produce.
    const int rc = ulm_call_locked(ctx_, [&] {
      handlePardisoError(ctx_, c.error);
      return 0;
    });
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(out_, c.message);
    EXPECT_EQ(ctx_->returnCode, c.code == 0 ? 17 : c.code);
    EXPECT_EQ(ctx_->requestCode, c.code == 0 ? 0 : 5);
  }
}

TEST_F(Threading, LinearSolverCallbackError) {
  // The lambda has no return statement, so the handler must not return; -> int is needed because
  // the type would otherwise be deduced as void.
  const int rc = ulm_call_locked(ctx_, [&]() -> int { handleLinSolverCBError(ctx_, 1); });
  EXPECT_EQ(rc, UM_RC_LINEAR_SOLVER_ERR);
  EXPECT_EQ(out_, "ERROR: Fatal failure from linear solver callback routine (linsysID=1).\n");
  EXPECT_EQ(ctx_->returnCode, UM_RC_LINEAR_SOLVER_ERR);
  EXPECT_EQ(ctx_->requestCode, 5);
}

TEST(MemoryUsage, FiguresFollowTheProcess) {
  const size_t before = MemoryUsageGetCurrentRSS();
  EXPECT_GT(before, 0u);
  constexpr size_t kBlock = 64u * 1000u * 1000u;
  std::vector<char> block(kBlock, 1);  // touched, so resident
  const size_t after = MemoryUsageGetCurrentRSS();
  // Asks for nine tenths of the block, 57.6 of 64 million bytes, since other pages of the process
  // may be given up meanwhile.
  const size_t grown = before + kBlock * 9 / 10;
  EXPECT_GE(after, grown);
  EXPECT_GE(MemoryUsageGetCurrentRSS_Mb(), grown / 1000000u);
  EXPECT_GE(MemoryUsageGetPeakRSS(), grown);
  EXPECT_GE(MemoryUsageGetPeakRSS_Mb(), grown / 1000000u);
  EXPECT_EQ(block[kBlock - 1], 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Two ways of announcing a sanitizer are covered: predefined macros and __has_feature. The second
// needs its own nested #if, because a compiler without __has_feature could not parse the call.
#define ULM_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ULM_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

// glibc's allocator only: a sanitizer's allocator keeps its own pages.
#if defined(__GLIBC__) && !defined(ULM_TEST_SANITIZER_ALLOCATOR)
// Small blocks freed below a live one stay with the allocator, resident;
// the release hands their pages back and leaves the live blocks intact.
TEST(MemoryUsage, FreedPagesGoBackToTheSystem) {
  constexpr size_t kSmall = 32u * 1024u, kCount = 2000u;  // 64 MB below the mapping threshold
  std::vector<char*> blocks(kCount);
  for (char*& b : blocks) {
    b = static_cast<char*>(std::malloc(kSmall));
    ASSERT_NE(b, nullptr);
    std::memset(b, 1, kSmall);
  }
  char* pin = static_cast<char*>(std::malloc(kSmall));  // keeps the freed ones below the top
  ASSERT_NE(pin, nullptr);
  std::memset(pin, 7, kSmall);
  for (size_t k = 1; k < kCount; ++k) std::free(blocks[k]);
  const size_t held = MemoryUsageGetCurrentRSS();
  MemoryUsageReleaseFreePages();
  const size_t released = MemoryUsageGetCurrentRSS();
  // At least half of the 65.5 million bytes must go back. The amount is added to released, not
  // checked as held minus released, because that unsigned subtraction would wrap if the figure had
  // grown.
  EXPECT_LE(released + kSmall * kCount / 2, held);
  EXPECT_EQ(blocks[0][kSmall - 1], 1);
  EXPECT_EQ(pin[0], 7);
  std::free(blocks[0]);
  std::free(pin);
}
#endif

}  // namespace
