// Allocation failures anywhere in a mixed-integer search: the solve ends
// with -503, and the context is left to be solved again or at least freed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
#include "mip/initial_task_registration.h"
#include "mip/mip_models.h"
#include "support/model_fixture.h"
#include "ulmora.h"

namespace {

struct Search {
  const char* name;
  int method;
};

// An injection that has not fired by the end of the call is still counting.
bool injectionFired(UM_context* ctx) { return ctx->testAllocFailCountdown == 0; }

void expectOptimum(ModelFixture& m) {
  double obj = 0.0;
  ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
  EXPECT_NEAR(obj, mip_models::kKnapsackOptimum, 1e-6);
}

TEST(SearchAllocationFailure, EveryAllocationFailsCleanly) {
  // k runs over every allocation the solve makes on the caller's context
  // (the injection is kept per context), up to the first k it never reaches.
  mip_test::InitialTaskRegistration registration;
  const Search searches[] = {{"classic branch and bound", 4}, {"tree search", 1}};
  for (const Search& s : searches) {
    SCOPED_TRACE(s.name);
    bool completed = false;
    int64_t k = 1;
    for (; !completed && k < 100000; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      ModelFixture m;
      mip_models::build_binary_milp(m);
      ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", s.method), 0);
      ASSERT_EQ(UM_set_int_param_by_name(m, "mip_numthreads", 1), 0);
      ulm_test_fail_allocation(m.ctx, k);
      const int rc = UM_solve(m);
      completed = !injectionFired(m.ctx);
      if (completed) {
        ulm_test_fail_allocation(m.ctx, 0);
        EXPECT_EQ(rc, 0);
        expectOptimum(m);
        break;
      }
      ASSERT_EQ(rc, UM_RC_OUT_OF_MEMORY) << m.out.text;
      EXPECT_EQ(m.ctx->solving, 0);
      // The failed solve leaves a context that solves again, unless the
      // failure latched it; either way the fixture frees it.
      const int again = UM_solve(m);
      if (m.ctx->illegalCallLatch != 0) {
        EXPECT_EQ(again, -515);
      } else {
        EXPECT_EQ(again, 0);
        expectOptimum(m);
      }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(k, 1);  // the search allocates at all
  }
}

// Adds x1 + x2 <= 1 to a sub-problem whose point violates it; when asked,
// also makes the sub-problem's next allocation fail (the reload of the row).
struct LazyRow {
  bool arm = false;
  int armed = 0;
};
int lazyRow(UM_context* child, const double* x, const double*, void* data) {
  auto* lazy = static_cast<LazyRow*>(data);
  if (x[0] + x[1] <= 1.0 + 1e-6) return 0;
  int row = -1;
  UM_add_con(child, &row);
  UM_add_con_linear_term(child, row, 0, 1.0);
  UM_add_con_linear_term(child, row, 1, 1.0);
  UM_set_con_upbnd(child, row, 1.0);
  if (lazy->arm && lazy->armed == 0) {
    ulm_test_fail_allocation(child, 1);
    lazy->armed = 1;
  }
  return 0;
}

TEST(SearchAllocationFailure, SubProblemOutOfMemoryEndsTheTreeSearch) {
  // With x1 + x2 <= 1 the optimum is 8 at (1, 0, 1). An allocation failure
  // on the child context of a sub-problem ends the whole search with -503.
  mip_test::InitialTaskRegistration registration;
  for (const bool arm : {false, true}) {
    SCOPED_TRACE(arm ? "failing child" : "no failure");
    ModelFixture m;
    mip_models::build_binary_milp(m);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_numthreads", 1), 0);
    LazyRow lazy;
    lazy.arm = arm;
    ASSERT_EQ(UM_set_mip_lazyconstraints_callback(m, lazyRow, &lazy), 0);
    const int rc = UM_solve(m);
    if (!arm) {
      EXPECT_EQ(rc, 0);
      double obj = 0.0;
      ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
      EXPECT_NEAR(obj, 8.0, 1e-6);
      continue;
    }
    ASSERT_EQ(lazy.armed, 1);
    EXPECT_EQ(rc, UM_RC_OUT_OF_MEMORY) << m.out.text;
    EXPECT_EQ(m.ctx->solving, 0);
  }
}

}  // namespace
