// The BLAS library runs a solve with the solve's own thread count (or the
// BLAS domain's, when set) and gets the host's count back afterwards: a
// one-thread solve must not keep the library's whole team spinning.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/thread_controls.h"
#include "models/model_table.h"
#include "models/test_model.h"
#include "support/capture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// A host count no solve chooses by itself.
constexpr int kHostCount = 3;

int recordBlasCount(UM_context* /*ctx*/, const double* /*x*/, const double* /*lambda*/, void* userParams) {
  *static_cast<int*>(userParams) = threadControlsGetBlasLibraryThreads();
  return 0;
}

struct BlasCase {
  const char* name;
  int numthreads;
  int blasNumthreads;
  int inside;  // the library's count while the solve runs, at most the
               // machine's processors when it comes from numthreads
};

TEST(SolveBlasThreads, FollowTheSolveAndComeBack) {
  const int before = threadControlsGetBlasLibraryThreads();
  threadControlsSetBlasLibraryThreads(kHostCount);
  if (before < 1 || threadControlsGetBlasLibraryThreads() != kHostCount)
    GTEST_SKIP() << "no BLAS thread control in this process";
  const ThreadControlsState saved = threadControlsSave();
  const models::Model md = models::findModel("HS71");
  // The BLAS domain's count stays recorded after a solve that sets it: last.
  const BlasCase cases[] = {
      {"one thread", 1, 0, 1},
      {"automatic, small model", -1, 0, 1},
      {"two threads", 2, 0, 2},
      {"BLAS domain of its own", 1, 2, 2},
  };
  for (const BlasCase& c : cases) {
    SCOPED_TRACE(c.name);
    threadControlsSetBlasLibraryThreads(kHostCount);
    ASSERT_EQ(threadControlsGetBlasLibraryThreads(), kHostCount);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    PrintCapture out;
    UM_set_puts_callback(ctx, &PrintCapture::callback, &out);
    models::CallbackData data;
    ASSERT_EQ(models::buildModel(ctx, md, false, &data), 0);
    UM_set_int_param_by_name(ctx, "numthreads", c.numthreads);
    UM_set_int_param_by_name(ctx, "blas_numthreads", c.blasNumthreads);
    int inside = -1;
    UM_set_newpt_callback(ctx, recordBlasCount, &inside);
    EXPECT_EQ(UM_solve(ctx), 0);
    const check::Answer ans = check::readAnswer(ctx, md.n, md.m());
    EXPECT_TRUE(check::answerIsOptimal(check::fromModel(md), ans, md.fstar, 1e-6)) << out.text;
    const int expected = c.blasNumthreads > 0 ? c.inside : std::min(c.inside, ulm_processor_count(ctx));
    UM_free(&ctx);
    EXPECT_EQ(inside, expected);
    EXPECT_EQ(threadControlsGetBlasLibraryThreads(), kHostCount);
  }
  threadControlsRestore(saved);
  threadControlsSetBlasLibraryThreads(before);
}

}  // namespace
