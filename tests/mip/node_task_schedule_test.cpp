// Scheduling of node tasks: targeted stamps, priorities, ids and the
// description written into the Gantt output.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hs71_fixture.h"
#include "mip/node_task.h"
#include "mip/search_run.h"

namespace {

using mip_test::IdleTask;

// Builds a single branch of the given depth and returns its deepest node. Each new node is linked
// to its father before node moves on to it, so a task can walk back up to the root. Only the
// returned node gets the bound; at depth 0 the loop does not run and that node is the root itself.
std::shared_ptr<ulmora::NodeNLPBB> chain(int64_t depth, double bound) {
  auto node = std::make_shared<ulmora::NodeNLPBB>();
  node->bound = -std::numeric_limits<double>::infinity();
  for (int64_t d = 1; d <= depth; ++d) {
    auto child = std::make_shared<ulmora::NodeNLPBB>();
    child->father = node;
    child->depth = d;
    // d % 4 keeps the variable index between 0 and 3, however deep the chain.
    child->decision = std::make_unique<ulmora::BranchingDecisionVariable>(d % 4, 0.5, 1, 1, 1.0);
    node = child;
  }
  node->bound = bound;
  return node;
}

}  // namespace

// The expected stamp grows with depth and then levels off: depths 0 and 2 give 1, 3 and 4 give 2,
// 5 gives 3, and the depths from 6 to 40 all give 4.
TEST(NodeTaskSchedule, TargetedStampsWithFourThreads) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters(4));
  IdleTask parent(machine);
  const std::vector<std::pair<int64_t, int64_t>> cases = {{0, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
                                                          {6, 4}, {15, 4}, {16, 4}, {40, 4}};
  for (const auto& [depth, stamps] : cases) {
    SCOPED_TRACE(depth);
    ulmora::NodeTask task(parent, chain(depth, 0.0), -1, nullptr);
    EXPECT_EQ(task.get_targeted_time_stamp(), stamps);
  }
}

// The cases bracket the limits at 400 processed nodes: 101 open nodes trigger and 100 do not, 99
// fractional trigger and 100 do not. The last case repeats the counts of the first with restart id
// 1 and must not trigger.
TEST(NodeTaskSchedule, RestartTrigger) {
  struct Case {
    int64_t restart_id, open, processed, fractional;
    bool triggered;
  };
  const std::vector<Case> cases = {{0, 150, 400, 90, true},  {0, 150, 400, 100, false},
                                   {0, 100, 400, 0, false},  {0, 101, 400, 99, true},
                                   {1, 150, 400, 90, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.restart_id << " " << c.open << " " << c.processed << " " << c.fractional);
    EXPECT_EQ(ulmora::restart_is_triggered(c.restart_id, c.open, c.processed, c.fractional), c.triggered);
  }
}

TEST(NodeTaskSchedule, PrioritiesIdsAndDescription) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters(4));
  IdleTask parent(machine);
  // These ids must be set before the tasks below are made from parent; they reappear as the
  // leading 0_1 of each string id.
  parent.get_task_info().root_id = 0;
  parent.get_task_info().restart_id = 1;

  ulmora::NodeTask root(parent, chain(0, -std::numeric_limits<double>::infinity()), -1, nullptr);
  // A root's priority has two entries and leaves out its infinite bound, while the deeper nodes
  // below have five.
  EXPECT_EQ(root.get_priority(), (std::vector<double>{1.0, -3.0}));
  EXPECT_EQ(root.get_string_id(), "0_1_root_0");
  ulmora::UlmoraTask::DynamicData data(root);
  // An infinite bound is written as a quoted string because JSON has no number for it; the finite
  // bounds further down appear unquoted. The third constructor argument is one less than the round
  // for later rounds, but -1 stands for round 0 here, and 1 gives round 2 below.
  EXPECT_EQ(root.get_extra_info(data),
            "{\"ROOT_ID\": 0, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"inf\", \"TYPE\": \"NODE\", \"BOUND\": \"-inf\", "
            "\"BRANCHING_DECISION\": \"NONE\", \"DEPTH\": 0, \"CUTTING_PLANE_ROUND\": 0}");

  struct Case {
    int goal, select;
    std::vector<double> priority;
  };
  // Depth 3, bound 5, decision priority 1.
  const std::vector<Case> cases = {{0, 0, {1.0, 0.0, 5.0, -3.0, 1.0}},
                                   {0, 2, {1.0, 0.0, 5.0, -3.0, 1.0}},
                                   {0, 1, {1.0, 0.0, -3.0, 5.0, 1.0}},
                                   {1, 0, {1.0, 0.0, -5.0, -3.0, 1.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.goal) + " " + std::to_string(c.select));
    // Goal and selection rule are read from the context, so both are set before the task is built.
    // Goal 1 turns the bound entry from 5 to -5, and rule 1 swaps the third and fourth entries.
    f.ctx->modelHdr.objGoal = c.goal;
    f.ctx->mip_selectrule = c.select;
    ulmora::NodeTask task(parent, chain(3, 5.0), 1, nullptr);
    EXPECT_EQ(task.get_priority(), c.priority);
  }
  // The last case left goal 1 behind.
  f.ctx->modelHdr.objGoal = 0;
  ulmora::NodeTask deep(parent, chain(2, 5.0), 1, nullptr);
  EXPECT_EQ(deep.get_string_id(), "0_1_(1,1,1)_(2,1,1)_2");
  // data was made from the root task, yet the bound shown is 5, that of deep's own node, not the
  // root's -inf.
  const std::string info = deep.get_extra_info(data);
  EXPECT_NE(info.find("\"BOUND\": 5.000000, \"BRANCHING_DECISION\": \"(2,1,1)\", \"DEPTH\": 2, "
                      "\"CUTTING_PLANE_ROUND\": 2}"),
            std::string::npos)
      << info;
  // A bound the task set shows, though the node takes it only at the targeted stamp.
  ulmora::NodeTaskDynamicData own(deep);
  deep.set_node_bound(own, 7.5);
  EXPECT_NE(deep.get_extra_info(own).find("\"BOUND\": 7.500000, "), std::string::npos) << deep.get_extra_info(own);
  EXPECT_EQ(deep.get_node()->bound, 5.0);
}

TEST(NodeTaskSchedule, CutoffAndIntegrality) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  IdleTask parent(machine);
  ulmora::NodeTask task(parent, chain(0, 0.0), -1, nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  // With no cutoff set and no incumbent passed, the result is the value that cuts nothing off:
  // +inf for goal 0, and -inf for goal 1 below.
  EXPECT_EQ(task.compute_cutoff(f.ctx, nullptr), inf);
  f.ctx->mip_cutoff = 20.0;  // below objrange: counts as set
  EXPECT_EQ(task.compute_cutoff(f.ctx, nullptr), 20.0);
  f.ctx->modelHdr.objGoal = 1;
  // The largest finite double counts as no cutoff, unlike the 20.0 above.
  f.ctx->mip_cutoff = 1.7976931348623157e308;
  EXPECT_EQ(task.compute_cutoff(f.ctx, nullptr), -inf);
  f.ctx->modelHdr.objGoal = 0;

  // Integer values just outside a bound are pulled in within feastolabs;
  // beyond it the point is refused.
  f.ctx->mip_integer_tol = 1e-8;
  f.ctx->xTypes[0] = 1;
  // The fixture's context plays both roles here: the one holding the types and tolerance, and the
  // solved child whose point is checked.
  UM_context* k = f.ctx;
  k->feastolabs = 1e-6;
  k->xLoBnds[0] = 1.0;
  k->x[0] = 1.0 - 5e-7;
  task.check_feasible_solution_bounds(k);
  EXPECT_EQ(k->x[0], 1.0);
  k->x[0] = 1.0 - 1e-4;
  EXPECT_THROW(task.check_feasible_solution_bounds(k), std::logic_error);
  // The refused point must be replaced first. 1.0 is integral, while 1.5 is 0.5 away from an
  // integer, far beyond the tolerance of 1e-8.
  k->x[0] = 1.0;
  EXPECT_TRUE(task.is_relaxation_solution_integral(k));
  k->x[0] = 1.5;
  EXPECT_FALSE(task.is_relaxation_solution_integral(k));
  f.ctx->xTypes[0] = 0;
}
