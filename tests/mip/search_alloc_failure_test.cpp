// Allocation failures anywhere in a mixed-integer search: the solve ends
// with -503, and the context is left to be solved again or at least freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/alloc.h"
#include "core/context.h"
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

// The user's callbacks run on the child context of a sub-problem: there they
// make the k-th allocation of that child from now fail. The node callback of
// the classic search arms the root's instance, which the next nodes take over;
// the lazy-constraint callback of the tree search first adds x1 + x2 <= 1
// (optimum 8 at (1, 0, 1)), whose reload is the child's next allocation.
struct ChildArming {
  int64_t k = 0;
  bool armed = false;
};
void arm(UM_context* child, ChildArming* a) {
  if (a->armed) return;
  ulm_test_fail_allocation(child, a->k);
  a->armed = true;
}
int armAtNode(UM_context* child, const double*, const double*, void* data) {
  arm(child, static_cast<ChildArming*>(data));
  return 0;
}
int armWithLazyRow(UM_context* child, const double* x, const double*, void* data) {
  if (x[0] + x[1] <= 1.0 + 1e-6) return 0;
  int row = -1;
  UM_add_con(child, &row);
  UM_add_con_linear_term(child, row, 0, 1.0);
  UM_add_con_linear_term(child, row, 1, 1.0);
  UM_set_con_upbnd(child, row, 1.0);
  arm(child, static_cast<ChildArming*>(data));
  return 0;
}

TEST(SearchAllocationFailure, ChildOutOfMemoryEndsTheSearch) {
  // For k = 1, 2, ... until the armed child is released before its k-th
  // allocation: each failure inside a sub-problem ends the search with -503.
  const struct {
    const char* name;
    int method;
    bool lazy;
    double optimum;
  } cases[] = {{"classic branch and bound", 4, false, 9.0}, {"tree search", 1, true, 8.0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    int failures = 0;
    bool completed = false;
    for (int64_t k = 1; !completed && k < 5000; ++k) {
      SCOPED_TRACE("child allocation " + std::to_string(k));
      ModelFixture m;
      mip_models::build_binary_milp(m);
      ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", tc.method), 0);
      ASSERT_EQ(UM_set_int_param_by_name(m, "mip_numthreads", 1), 0);
      // Cuts and heuristics off so that the classic search reaches its nodes.
      for (const char* name : {"mip_knapsack", "mip_gomory", "mip_cut_probing", "presolve", "mip_rounding",
                               "mip_heuristic_strategy", "mip_heuristic_feaspump", "mip_heuristic_mpec",
                               "mip_heuristic_localsearch"})
        ASSERT_EQ(UM_set_int_param_by_name(m, name, 0), 0);
      ChildArming a;
      a.k = k;
      if (tc.lazy)
        ASSERT_EQ(UM_set_mip_lazyconstraints_callback(m, armWithLazyRow, &a), 0);
      else
        ASSERT_EQ(UM_set_mip_node_callback(m, armAtNode, &a), 0);
      const int rc = UM_solve(m);
      ASSERT_TRUE(a.armed);
      EXPECT_EQ(m.ctx->solving, 0);
      if (rc == UM_RC_OUT_OF_MEMORY) {
        ++failures;
        continue;
      }
      completed = true;
      EXPECT_EQ(rc, 0) << m.out.text;
      // The lazy row, when the context holds it, last.
      EXPECT_TRUE(check::answerIsOptimal(mip_models::binary_milp_problem(tc.lazy),
                                         check::readIncumbent(m, 3, tc.lazy ? 4 : 3), tc.optimum, 1e-6));
      double obj = 0.0;
      ASSERT_EQ(UM_get_mip_incumbent_obj(m, &obj), 0);
      EXPECT_NEAR(obj, tc.optimum, 1e-6);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
