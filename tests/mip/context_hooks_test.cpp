// Test hooks are parameters of the context they are put on: a solve of any
// other context in the process, before, after or beside the hooked one, runs
// as if no test had touched anything.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

#include "core/thread_controls.h"
#include "mip_driver_support.h"
#include "mip_models.h"
#include "support/solution_check.h"

namespace {

using mip_driver::has;
using mip_driver::ScriptedStart;
using mip_driver::ScriptTask;

// The knapsack of mip_models on the tree search with `threads` threads.
void build(ModelFixture& m, int threads) {
  mip_models::build_binary_milp(m);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_numthreads", threads), 0);
}

::testing::AssertionResult solvedToOptimum(const ModelFixture& m) {
  const check::Answer ans = check::readAnswer(m, 3, 3, false);
  return check::answerIsOptimal(mip_models::binary_milp_problem(), ans, mip_models::kKnapsackOptimum, 1e-6);
}

}  // namespace

TEST(ContextHooks, AScriptedStartActsOnItsOwnContextOnly) {
  // The hooked search's only task claims an infeasible root (the knapsack
  // is maximised: no point is worth more than -inf).
  ScriptedStart infeasible([](ScriptTask& t) { t.root(-std::numeric_limits<double>::infinity()); });
  struct Case {
    const char* name;
    bool side_by_side;  // the two solves run at the same time
  };
  const Case cases[] = {{"one after the other", false}, {"side by side", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture hooked, plain;
    build(hooked, 2);
    build(plain, 2);
    infeasible.use(hooked);
    int hooked_rc = 1, plain_rc = 1;
    if (c.side_by_side) {
      std::thread other([&] { plain_rc = UM_solve(plain); });
      hooked_rc = UM_solve(hooked);
      other.join();
    } else {
      plain_rc = UM_solve(plain);
      hooked_rc = UM_solve(hooked);
    }
    EXPECT_EQ(hooked_rc, -200) << hooked.out.text;
    EXPECT_TRUE(has(hooked.out.text, "EXIT: Problem appears to be infeasible.\n")) << hooked.out.text;
    ASSERT_EQ(plain_rc, 0) << plain.out.text;
    EXPECT_TRUE(solvedToOptimum(plain));
    // The hook stays with its context: a second solve starts the same way.
    EXPECT_EQ(UM_solve(hooked), -200) << hooked.out.text;
  }
}

TEST(ContextHooks, AFixedProcessorCountIsSeenByItsOwnContextOnly) {
  const int machine = std::max(omp_get_num_procs(), 1);
  const int fixed = machine == 5 ? 6 : 5;
  ModelFixture hooked, plain;
  build(hooked, 0);  // automatic: up to 8 threads, at most the processors
  build(plain, 0);
  ulm_test_set_processor_count(hooked, fixed);
  ASSERT_EQ(UM_solve(hooked), 0) << hooked.out.text;
  ASSERT_EQ(UM_solve(plain), 0) << plain.out.text;
  const auto line = [](int threads) {
    return "Ulmora using Branch and Bound method with " + std::to_string(threads) + " threads.\n";
  };
  EXPECT_TRUE(has(hooked.out.text, line(fixed))) << hooked.out.text;
  const int automatic = std::min(machine, 8);
  if (automatic > 1) {
    EXPECT_TRUE(has(plain.out.text, line(automatic))) << plain.out.text;
  }
  EXPECT_EQ(ulm_processor_count(plain), machine);
  EXPECT_TRUE(solvedToOptimum(hooked));
  EXPECT_TRUE(solvedToOptimum(plain));
}
