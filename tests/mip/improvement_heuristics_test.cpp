// Improvement heuristics started around a new solution: which tasks the
// option's bits make.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "hs71_fixture.h"
#include "mip/improvement_heuristics.h"
#include "mip/local_branching.h"
#include "mip/mutation.h"
#include "mip/search_run.h"
#include "mip/solution.h"
#include "ulmora.h"

namespace {

using mip_test::IdleTask;

}  // namespace

// Sets the LNS option to several bit patterns, asks for the improvement tasks around one hand-made
// solution, and checks their kinds, their order and what they take from the solution and the
// parent task. The machine is built once, so the option must be read anew at each call.
TEST(ImprovementHeuristics, OptionBitsChooseTheTasks) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  IdleTask parent(machine);
  parent.get_task_info().root_id = 0;
  const double x[4] = {1.0, 4.743, 3.821, 1.379};
  const double c[2] = {25.0, 40.0};
  auto solution = std::make_shared<ulmora::Solution>(machine, x, c, 17.014, 0.0, 0.0, "T");
  struct Case {
    int lns;
    std::vector<std::string> kinds;
  };
  const std::string lb = "local branching", mut = "mutation";
  // Bit 4 makes local branching and bit 8 mutation, in that order: 12 = 4 + 8 gives both. 3 holds
  // only the RENS and RINS bits and gives none, while -1 has every bit set.
  const std::vector<Case> cases = {{12, {lb, mut}}, {4, {lb}}, {8, {mut}}, {0, {}}, {3, {}}, {-1, {lb, mut}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lns);
    f.ctx->mip_heuristic_lns = k.lns;
    const auto tasks = ulmora::create_improvement_heuristic_tasks(parent, solution);
    ASSERT_EQ(tasks.size(), k.kinds.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
      const auto* local = dynamic_cast<const ulmora::LocalBranchingTask*>(tasks[i].get());
      const auto* mutation = dynamic_cast<const ulmora::MutationTask*>(tasks[i].get());
      EXPECT_EQ(local != nullptr ? lb : mutation != nullptr ? mut : "other", k.kinds[i]);
      if (local != nullptr) {
        EXPECT_EQ(local->reference_point, solution->x);
        EXPECT_EQ(local->get_cutting_plane_round(), 0);
        EXPECT_EQ(local->get_node(), nullptr);
      }
      if (mutation != nullptr) {
        // Comparing shared pointers demands the very same solution object, not an equal copy.
        EXPECT_EQ(mutation->solution, solution);
      }
      EXPECT_EQ(tasks[i]->get_task_info().root_id, 0);
    }
  }
}
