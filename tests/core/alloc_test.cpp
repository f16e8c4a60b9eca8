/*
 * Exercises the typed allocation functions of a context and the fatal-error path behind them. The
 * fixture supplies the context and collects its printed output in cap.text. Injected failures come
 * from ulm_test_fail_allocation, which takes a countdown k so that the k-th allocation after it
 * throws UlmFatal; the tests then inspect the pointer, returnCode, requestCode and text. Later
 * tests go through ulm_call_locked and ulm_call_unlocked, which turn the exception into a return
 * code, and compare the memory hints with the settings that cause them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/alloc.h"
#include "core/context.h"
#include "core/fatal.h"
#include "support/capture.h"

namespace {

struct ContextFixture : CapturedContextTest {
};

using Alloc = ContextFixture;

}  // namespace

TEST_F(Alloc, FreshBlockIsZeroFilled) {
  double* p = nullptr;
  ulm_malloc_double(ctx, &p, 1000);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0.0);
  ulm_free_double(&p);
  EXPECT_EQ(p, nullptr);
  ulm_free_double(&p);  // a second release does nothing
  EXPECT_EQ(p, nullptr);
}

TEST_F(Alloc, ZeroElementsNeverFail) {
  int32_t* p = nullptr;
  EXPECT_NO_THROW(ulm_malloc_int(ctx, &p, 0));
  ulm_free_int(&p);
}

TEST_F(Alloc, ResizeKeepsContentAndZeroResizeKeepsBlock) {
  int64_t* p = nullptr;
  ulm_malloc_long(ctx, &p, 4);
  for (int i = 0; i < 4; ++i) p[i] = 10 + i;
  // The address is kept because a zero count on an existing block must leave that block in place.
  int64_t* before = p;
  ulm_malloc_long(ctx, &p, 0);
  EXPECT_EQ(p, before);
  // Growth from 4 to 100000 elements may move the block, so this step checks the values and not
  // the address.
  ulm_malloc_long(ctx, &p, 100000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 10 + i);
  ulm_malloc_long(ctx, &p, 2);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 11);
  ulm_free_long(&p);
}

TEST_F(Alloc, ElementWidths) {
  // A block of count elements must hold count elements of its type.
  long double* ld = nullptr;
  UValue* uv = nullptr;
  nnzint* nz = nullptr;
  ulm_malloc_longdouble(ctx, &ld, 3);
  ulm_malloc_uvalue(ctx, &uv, 3);
  ulm_malloc_nnzint(ctx, &nz, 3);
  // Writing the last of the three elements touches the end of the block, where a size computed for
  // a narrower type would fall short.
  ld[2] = 1.5L;
  uv[2].d = 2.5;
  nz[2] = INT64_MAX;
  EXPECT_EQ(ld[2], 1.5L);
  EXPECT_EQ(uv[2].d, 2.5);
  EXPECT_EQ(nz[2], INT64_MAX);
  ulm_free_longdouble(&ld);
  ulm_free_uvalue(&uv);
  ulm_free_nnzint(&nz);
}

TEST_F(Alloc, FailureRecordsCodeAndPrintsAdvice) {
  ctx->outlev = 1;
  double* p = nullptr;
  ulm_test_fail_allocation(ctx, 1);
  EXPECT_THROW(ulm_malloc_double(ctx, &p, 10), UlmFatal);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ctx->returnCode, UM_RC_OUT_OF_MEMORY);
  EXPECT_EQ(ctx->requestCode, 5);
  // rfind with position 0 is a starts-with test; hints that depend on the settings may follow the
  // first line.
  EXPECT_EQ(cap.text.rfind("ERROR: Not enough memory.\n", 0), 0u);
}

TEST_F(Alloc, FailedResizeFreesOldBlock) {
  double* p = nullptr;
  ulm_malloc_double(ctx, &p, 10);
  ulm_test_fail_allocation(ctx, 1);
  // p held a block of 10 elements before this call; after the throw it must read null, not the old
  // address.
  EXPECT_THROW(ulm_malloc_double(ctx, &p, 20), UlmFatal);
  EXPECT_EQ(p, nullptr);  // a later release of the field is harmless
}

TEST_F(Alloc, OverflowingSizeFailsInsteadOfUnderAllocating) {
  double* p = nullptr;
  const uint64_t huge = std::numeric_limits<uint64_t>::max() / 4;  // times 8 wraps
  EXPECT_THROW(ulm_malloc_double(ctx, &p, huge), UlmFatal);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ctx->returnCode, UM_RC_OUT_OF_MEMORY);
  // A negative count converts to a huge size and fails the same way.
  int32_t* q = nullptr;
  EXPECT_THROW(ulm_malloc_int(ctx, &q, static_cast<uint64_t>(int64_t{-1})), UlmFatal);
}

TEST_F(Alloc, SilentAtOutlevZero) {
  ctx->outlev = 0;
  char* p = nullptr;
  ulm_test_fail_allocation(ctx, 1);
  EXPECT_THROW(ulm_malloc_char(ctx, &p, 10), UlmFatal);
  EXPECT_EQ(cap.calls, 0);
  EXPECT_EQ(ctx->returnCode, UM_RC_OUT_OF_MEMORY);
}

TEST_F(Alloc, KthAllocationFails) {
  // The allocations for a and b use up counts one and two, so c is the third and throws. c gets no
  // block, which is why it is not freed below.
  ulm_test_fail_allocation(ctx, 3);
  int32_t* a = nullptr;
  int32_t* b = nullptr;
  int32_t* c = nullptr;
  ulm_malloc_int(ctx, &a, 1);
  ulm_malloc_int(ctx, &b, 1);
  EXPECT_THROW(ulm_malloc_int(ctx, &c, 1), UlmFatal);
  int32_t* d = nullptr;
  EXPECT_NO_THROW(ulm_malloc_int(ctx, &d, 1));  // the injection fires once
  ulm_free_int(&a);
  ulm_free_int(&b);
  ulm_free_int(&d);
}

TEST_F(Alloc, BoundaryReturnsCodeAndReleasesMutex) {
  ulm_test_fail_allocation(ctx, 2);
  int rc = ulm_call_locked(ctx, [&] {
    ulm_malloc_double(ctx, &ctx->x, 5);
    ulm_malloc_double(ctx, &ctx->lambda, 5);  // fails
    return 0;
  });
  EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY);
  EXPECT_EQ(ctx->returnCode, UM_RC_OUT_OF_MEMORY);
  // The next call on the context must not block.
  ASSERT_EQ(pthread_mutex_trylock(&ctx->mutex), 0);
  // The trylock above took the mutex, so it has to be given back before the fixture tears the
  // context down.
  pthread_mutex_unlock(&ctx->mutex);
  // Blocks taken before the failure stay owned and are released with the context.
  EXPECT_NE(ctx->x, nullptr);
}

TEST_F(Alloc, BoundaryMapsOtherFatalCodes) {
  const int codes[] = {UM_RC_LINEAR_SOLVER_ERR, UM_RC_LP_SOLVER_ERR, UM_RC_INTERNAL_ERROR};
  for (int code : codes) {
    SCOPED_TRACE(code);
    // ulm_raise_fatal leaves by exception, so the lambda has no return statement and its int
    // result type must be spelled out.
    int rc = ulm_call_unlocked(ctx, [&]() -> int { ulm_raise_fatal(ctx, code); });
    EXPECT_EQ(rc, code);
    EXPECT_EQ(ctx->requestCode, 5);
  }
}

TEST_F(Alloc, MemoryAdviceFollowsSettings) {
  struct Case {
    const char* name;
    int effAlgorithm, effHessopt, isLP, barLowMem, linsolver, cgPrecond;
    const char* expected;
  };
  // Hints follow the settings: linsolver 3 adds the linsolver line and cg_precond 1 the cg_precond
  // line, while the LP case with algorithm 3 gets the error line alone.
  const Case cases[] = {
      {"direct, exact Hessian", 1, 1, 0, 0, 0, 0,
       "ERROR: Not enough memory.\n"
       "HINT: Setting bar_linsys_storage=1 may use much less memory.\n"
       "HINT: Setting hessopt=6 may use much less memory.\n"
       "HINT: Using algorithm=2 may use much less memory.\n"},
      {"cg, bfgs, qr, precond", 2, 2, 0, 1, 3, 1,
       "ERROR: Not enough memory.\n"
       "HINT: Setting hessopt=4 or hessopt=6 may use much less memory.\n"
       "HINT: Setting something other than linsolver=3 may use much less memory.\n"
       "HINT: Setting cg_precond=0 may use much less memory.\n"},
      {"LP on active set", 3, 1, 1, 0, 0, 0, "ERROR: Not enough memory.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->eff.algorithm = c.effAlgorithm;
    ctx->eff.hessopt = c.effHessopt;
    ctx->pclass.isLP = c.isLP;
    ctx->run.barLowMemLinsys = c.barLowMem;
    ctx->linsolver = c.linsolver;
    ctx->eff.linsolver = c.linsolver;
    ctx->cg_precond = c.cgPrecond;
    // Text left from the previous case must not count towards this one.
    cap.text.clear();
    ulm_print_memory_advice(ctx);
    EXPECT_EQ(cap.text, c.expected);
  }
}
