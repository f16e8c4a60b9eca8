// Strong branching: the score of two gains, the choice of a node's decisions
// from evaluation results, and the two strong-branching tasks' ids,
// descriptions, stamps, pseudo-cost samples and merge.
#include "mip/strong_branching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/timers.h"
#include "mip/build_context.h"
#include "mip/node_basis.h"
#include "mip/search_run.h"
#include "mip/strong_branching_task.h"
#include "mip/utils.h"
#include "hs71_fixture.h"

namespace {

using ulmora::BranchingDecisionVariable;
using ulmora::BranchingDecisionVariables;
using ulmora::StrongBranchingEvaluationResult;

constexpr double kInf = std::numeric_limits<double>::infinity();

using mip_test::IdleTask;

// (variable, lower, upper) of a single-variable decision.
struct Bounds {
  long variable;
  double lower, upper;
};

// The cast is to a reference, so a decision of another type throws std::bad_cast and fails the
// test instead of yielding wrong bounds.
Bounds bounds_of(const ulmora::AbstractBranchingDecision& d) {
  const auto& v = dynamic_cast<const BranchingDecisionVariable&>(d);
  return {v.variable_index, v.lower_bound, v.upper_bound};
}

void expect_bounds(const Bounds& got, const Bounds& want) {
  EXPECT_EQ(got.variable, want.variable);
  EXPECT_EQ(got.lower, want.lower);
  EXPECT_EQ(got.upper, want.upper);
}

// Stands for a candidate whose two children were solved. The child objectives keep their defaults,
// so a test that needs pseudo-cost samples sets them itself.
StrongBranchingEvaluationResult evaluated(double down_gain, double up_gain, bool down_infeasible = false,
                                          bool up_infeasible = false) {
  StrongBranchingEvaluationResult r;
  r.evaluated = true;
  r.down_gain = down_gain;
  r.up_gain = up_gain;
  r.down_infeasible = down_infeasible;
  r.up_infeasible = up_infeasible;
  return r;
}

// Leaves the evaluated flag at its default of false: the gains are then mere estimates, which can
// rank candidates but yield no pseudo-cost sample.
StrongBranchingEvaluationResult estimated(double down_gain, double up_gain) {
  StrongBranchingEvaluationResult r;
  r.down_gain = down_gain;
  r.up_gain = up_gain;
  return r;
}

// Member order matters: the machine is built on the fixture's context and the parent task on the
// machine, and destruction runs the other way round. The root and restart ids set here appear as
// the leading "0_1" of the task ids.
struct Machine {
  Hs71Fixture f;
  QuietMachine machine{f.ctx, f.parameters(4)};
  IdleTask parent{machine};
  Machine() {
    parent.get_task_info().root_id = 0;
    parent.get_task_info().restart_id = 1;
  }
};

}  // namespace

TEST(StrongBranching, ScoresAndTheWinningCandidate) {
  struct Case {
    const char* name;
    int goal;
    double a_down, a_up, b_down, b_up;
    double a_score, b_score;
  };
  // The expected scores equal 0.9 times the gain smaller in size plus 0.1 times the larger: 0.9 +
  // 1.0 = 1.9 for (1, 10) and 1.8 + 0.2 = 2.0 for (2, 2). The balanced pair wins although the
  // other has the larger sum. When maximising, gains and scores change sign.
  const std::vector<Case> cases = {
      {"minimising", 0, 1.0, 10.0, 2.0, 2.0, 1.9, 2.0},
      {"maximising", 1, -1.0, -10.0, -2.0, -2.0, -1.9, -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.f.ctx->modelHdr.objGoal = c.goal;
    EXPECT_NEAR(ulmora::compute_score(m.machine, c.a_down, c.a_up), c.a_score, 1e-12);
    // Swapping the two gains must not change the score.
    EXPECT_NEAR(ulmora::compute_score(m.machine, c.a_up, c.a_down), c.a_score, 1e-12);
    EXPECT_NEAR(ulmora::compute_score(m.machine, c.b_down, c.b_up), c.b_score, 1e-12);
    // A (variable 0) comes first, B (variable 1) wins; its up child first.
    std::vector<StrongBranchingEvaluationResult> results = {
        evaluated(c.a_down, c.a_up), evaluated(c.b_down, c.b_up), {}, {}};
    // Results, bounds and point are indexed by variable, not by position among the candidates, so
    // the two variables that are no candidates still have a slot.
    const double lower[4] = {0, 0, 0, 0}, upper[4] = {1, 5, 1, 1}, point[4] = {0.5, 2.5, 0, 0};
    ulmora::UlmoraTask::DynamicData data(m.parent);
    const ulmora::BranchingDecisions d =
        ulmora::on_demand_strong_branching(data, lower, upper, point, {0, 1}, results.data());
    ASSERT_EQ(d.size(), 2u);
    // Variable 1 is at 2.5 in [0, 5]: the up child gets [3, 5] and the down child [0, 2].
    expect_bounds(bounds_of(*d[0]), {1, 3, 5});
    expect_bounds(bounds_of(*d[1]), {1, 0, 2});
    m.f.ctx->modelHdr.objGoal = 0;
  }
}

TEST(StrongBranching, DecisionsFromEvaluations) {
  struct Case {
    const char* name;
    std::vector<long> candidates;
    // A side found infeasible turns into a bound. Variable 0 at 0.5 with its down side infeasible
    // gets [1, 1]; variable 1 at 2.5 with its up side infeasible gets [0, 2]. Two such candidates
    // share one child, in the order of the candidate list.
    std::vector<StrongBranchingEvaluationResult> results;  // one per variable (four)
    bool fixing;                                           // one child holding every fixing
    // An empty list means that the node is closed, with no child to explore.
    std::vector<std::vector<Bounds>> children;             // the bounds of each child
  };
  // Variables: 0 at 0.5 in [0, 1], 1 at 2.5 in [0, 5], 2 at 3.5 in [3, 4],
  // 3 at 2.5 in [3, 5] (outside its bounds).
  const std::vector<Case> cases = {
      {"infeasible both ways closes the node whatever the others",
       {0, 1},
       {evaluated(1, 1), evaluated(0, 0, true, true), {}, {}},
       false,
       {}},
      {"down infeasible raises the lower bound in one child",
       {0, 1},
       {evaluated(0, 4, true, false), evaluated(2, 2), {}, {}},
       true,
       {{{0, 1, 1}}}},
      {"two one-sided candidates tighten one child together",
       {1, 0},
       {evaluated(0, 4, true, false), evaluated(3, 0, false, true), {}, {}},
       true,
       {{{1, 0, 2}, {0, 1, 1}}}},
      {"single candidate: down child then up child",
       {2},
       {{}, {}, estimated(1, 1), {}},
       false,
       {{{2, 3, 3}}, {{2, 4, 4}}}},
      {"single candidate below its bounds splits off the lower bound",
       {3},
       {{}, {}, {}, estimated(1, 1)},
       false,
       {{{3, 3, 3}}, {{3, 4, 5}}}},
      {"estimates only: the best score, up child first",
       {0, 1},
       {estimated(0.5, 0.5), estimated(1, 3), {}, {}},
       false,
       {{{1, 3, 5}}, {{1, 0, 2}}}},
      {"equal scores keep the earlier candidate",
       {1, 0},
       {estimated(2, 2), estimated(2, 2), {}, {}},
       false,
       {{{1, 3, 5}}, {{1, 0, 2}}}},
  };
  // Variable 3 sits at 2.5, below its lower bound 3. Plain rounding would give an empty down child
  // [3, 2] and an up child [3, 5] equal to the whole domain, so the expected split is [3, 3] and
  // [4, 5].
  const double lower[4] = {0, 0, 3, 3}, upper[4] = {1, 5, 4, 5}, point[4] = {0.5, 2.5, 3.5, 2.5};
  Machine m;
  ulmora::UlmoraTask::DynamicData data(m.parent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StrongBranchingEvaluationResult> results = c.results;
    const ulmora::BranchingDecisions d =
        ulmora::on_demand_strong_branching(data, lower, upper, point, c.candidates, results.data());
    ASSERT_EQ(d.size(), c.children.size());
    for (size_t k = 0; k < d.size(); ++k) {
      SCOPED_TRACE(k);
      // The pointer cast gives null for a single-variable decision, which tells the two kinds of
      // child apart.
      const auto* fixing = dynamic_cast<const BranchingDecisionVariables*>(d[k].get());
      EXPECT_EQ(fixing != nullptr, c.fixing);
      if (fixing != nullptr) {
        // A fixing child has no sibling, since the opposite sides were found infeasible.
        EXPECT_EQ(d.size(), 1u);
        EXPECT_EQ(fixing->priority, 0.0);
        ASSERT_EQ(fixing->decisions.size(), c.children[k].size());
        for (size_t j = 0; j < fixing->decisions.size(); ++j) {
          EXPECT_EQ(fixing->decisions[j].priority, 0.0);
          expect_bounds(bounds_of(fixing->decisions[j]), c.children[k][j]);
        }
      } else {
        ASSERT_EQ(c.children[k].size(), 1u);
        expect_bounds(bounds_of(*d[k]), c.children[k][0]);
      }
      // No child repeats the node's whole domain of its variable.
      if (fixing == nullptr) {
        // A child with the whole domain would be the same problem as its parent, and the search
        // could branch on it without end.
        const Bounds b = bounds_of(*d[k]);
        EXPECT_FALSE(b.lower <= lower[b.variable] && b.upper >= upper[b.variable]);
      }
    }
  }
  // With no candidate there is nothing to branch on; the call must throw, because an empty list of
  // decisions would read as a closed node.
  std::vector<StrongBranchingEvaluationResult> none(4);
  try {
    ulmora::on_demand_strong_branching(data, lower, upper, point, {}, none.data());
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "No candidates given to reliability branching.");
  }
}

TEST(StrongBranching, TaskIdsDescriptionsAndStamps) {
  Machine m;
  auto root = std::make_shared<ulmora::NodeNLPBB>();
  auto child = std::make_shared<ulmora::NodeNLPBB>();
  child->father = root;
  child->depth = 1;
  // This decision supplies the "(2,1,1)" in the id of the task below the root: the variable, then
  // its two bounds. A node without a decision is written as "root" instead.
  child->decision = std::make_unique<BranchingDecisionVariable>(2, 0.5, 1, 1);
  ulmora::StrongBranchingTask strong(m.parent, root, -1, m.f.ctx, {1, 2});
  ulmora::StrongBranchingEvaluationTask at_root(m.parent, root, -1, 17, strong);
  ulmora::StrongBranchingEvaluationTask below(m.parent, child, 0, 3, strong);

  EXPECT_EQ(at_root.get_string_id(), "0_1_root_-1_strong_branching_17");
  EXPECT_EQ(strong.get_string_id(), "0_1_root_-1_strong_branching");
  EXPECT_EQ(below.get_string_id(), "0_1_(2,1,1)_0_strong_branching_3");
  EXPECT_EQ(at_root.get_targeted_time_stamp(), 4);
  EXPECT_EQ(below.get_targeted_time_stamp(), 2);
  EXPECT_EQ(strong.get_targeted_time_stamp(), 1);
  EXPECT_EQ(at_root.get_priority(), (std::vector<double>{1.0, -0.5}));
  EXPECT_EQ(strong.get_priority(), (std::vector<double>{1.0, -3.0}));

  ulmora::UlmoraTask::DynamicData data(at_root);
  // No solution is known yet, so the value is the worst one for the goal: inf when minimising,
  // -inf when maximising. The text is compared whole, so the order of the keys counts too.
  EXPECT_EQ(at_root.get_extra_info(data),
            "{\"ROOT_ID\": 0, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"inf\", \"TYPE\": "
            "\"STRONG_BRANCHING_EVALUATION\", \"VARIABLE_ID\": 17}");
  m.f.ctx->modelHdr.objGoal = 1;
  EXPECT_EQ(strong.get_extra_info(data),
            "{\"ROOT_ID\": 0, \"RESTART_ID\": 1, \"SOLUTION_VALUE\": \"-inf\", \"TYPE\": \"STRONG_BRANCHING\"}");
  m.f.ctx->modelHdr.objGoal = 0;

  // The copies of the node context and one result slot per user variable.
  for (long i = 0; i < m.f.ctx->n; ++i) {
    EXPECT_EQ(strong.lower_bounds[i], m.f.ctx->xLoBnds[i]);
    EXPECT_EQ(strong.upper_bounds[i], m.f.ctx->xUpBnds[i]);
    EXPECT_EQ(strong.point[i], m.f.ctx->x[i]);
    EXPECT_FALSE(strong.get_strong_branching_evaluation_result(i)->evaluated);
  }
  // The getter hands out the slot itself, not a copy, so what is written through the pointer lands
  // in the task's results.
  EXPECT_EQ(strong.get_strong_branching_evaluation_result(2), &strong.results[2]);
}

TEST(StrongBranching, PseudoCostSamplesAndMerge) {
  Machine m;
  UM_context* ctx = m.f.ctx;
  for (int i = 0; i < 4; ++i) ctx->xTypes[i] = 1;
  ctx->xTypes[3] = 0;  // continuous: its samples are not merged
  // The fractional point is needed just while the task is constructed, as the task copies it. The
  // context's own x is put back before the samples are computed, so they must come from the copy.
  const double saved_x[4] = {ctx->x[0], ctx->x[1], ctx->x[2], ctx->x[3]};
  ctx->x[0] = 2.25;
  ctx->x[1] = 1.5;
  ctx->x[2] = 3.5;
  ctx->x[3] = 1.5;
  auto node = std::make_shared<ulmora::NodeNLPBB>();
  // Child objectives are measured from this value: (11 - 10) / (2 - 2.25) = -4 for the down side
  // of variable 0 and (13 - 10) / (3 - 2.25) = 4 for the up side.
  node->value = 10.0;
  node->bound = 10.0;
  ulmora::StrongBranchingTask strong(m.parent, node, -1, ctx, {0, 1, 2, 3});
  for (int i = 0; i < 4; ++i) ctx->x[i] = saved_x[i];
  auto& r = strong.results;
  r[0] = evaluated(1, 3);
  r[0].down_objective = 11.0;           // down step -0.25: slope -4
  r[0].up_objective = 13.0;             // up step 0.75: slope 4
  r[1] = evaluated(0, 0, true, false);  // one infeasible child: no sample
  r[2] = estimated(1, 1);               // not evaluated: no sample
  r[3] = evaluated(1, 1);
  r[3].down_objective = 11.0;
  r[3].up_objective = 11.0;

  const std::vector<ulmora::VariablePseudoCostInformation> s = strong.compute_pseudo_cost_samples();
  // There is one sample per user variable, so an index into the list is a variable index, and
  // slots without evidence stay at count zero.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].down_count, 1);
  EXPECT_EQ(s[0].up_count, 1);
  EXPECT_NEAR(s[0].down_sum, -4.0, 1e-12);
  EXPECT_NEAR(s[0].up_sum, 4.0, 1e-12);
  for (int i : {1, 2}) {
    EXPECT_EQ(s[i].down_count + s[i].up_count, 0) << i;
  }

  struct Case {
    const char* name;
    int goal;
    int64_t decisions;
    double bound_after;
  };
  const std::vector<Case> cases = {
      {"two children", 0, 2, 10.0}, {"closed while minimising", 0, 0, kInf}, {"closed while maximising", 1, 0, -kInf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->modelHdr.objGoal = c.goal;
    // Bound and stamp are set anew for each case, so nothing merged for one goal is counted in the
    // next.
    node->bound = 10.0;
    ulmora::MachineGlobalData::TimeStampData stamp(m.machine, 4);
    // The checks below read 5 back as the processed nodes and 1 as the open nodes before the
    // merge.
    stamp.branch_and_bound_infos.push_back({5, 1, 2, 1});
    ulmora::UlmoraTask::DynamicData data(strong);
    strong.update_targeted_time_stamp_data(data, c.decisions, s, stamp);
    // The node's bound waits in the stamp for the clock to reach it.
    EXPECT_EQ(node->bound, 10.0);
    // A node without children is exhausted. Its new bound is the worst value for the goal, so it
    // can no longer hold back the global bound, and it is recorded in the stamp instead of being
    // written to the node.
    if (c.decisions == 0) {
      ASSERT_EQ(stamp.node_bounds.size(), 1u);
      EXPECT_EQ(stamp.node_bounds[0].first.get(), node.get());
      EXPECT_EQ(stamp.node_bounds[0].second, c.bound_after);
    } else {
      EXPECT_TRUE(stamp.node_bounds.empty());
    }
    ASSERT_EQ(stamp.finished_nodes.size(), 1u);
    EXPECT_EQ(stamp.finished_nodes[0].get(), node.get());
    // The open nodes grow by the number of children: 1 becomes 3 with two decisions and stays 1
    // when the node is closed.
    EXPECT_EQ(stamp.branch_and_bound_infos[0].open_nodes, 1 + c.decisions);
    EXPECT_EQ(stamp.branch_and_bound_infos[0].processed_nodes, 5);
    EXPECT_EQ(stamp.pseudo_costs[0].down_count, 1);
    EXPECT_NEAR(stamp.pseudo_costs[0].up_sum, 4.0, 1e-12);
    // Variable 3 was evaluated on both sides, yet nothing of it reaches the stamp, because its
    // type is continuous.
    EXPECT_EQ(stamp.pseudo_costs[3].down_count, 0);
  }
  ctx->modelHdr.objGoal = 0;
}

TEST(StrongBranching, ChildStoppedByALimitGivesNoEvidence) {
  // HS71's third variable (3.82 at the optimum) as an integer candidate: its
  // children x3 <= 3 and x3 >= 4 are both feasible and cost more than f*.
  struct Case {
    const char* name;
    const char* option;  // a limit that stops both child solves, or none
    int value;
  };
  const std::vector<Case> cases = {
      {"solved to the end", nullptr, 0}, {"iteration limit", "maxit", 1}, {"evaluation limit", "maxfevals", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture, since it changes variable types and options on the context.
    Machine m;
    UM_context* user = m.f.ctx;
    ASSERT_EQ(m.f.solve_rc, 0);
    // The optimum must lie strictly between 3 and 4 for the children to be x3 <= 3 and x3 >= 4.
    ASSERT_GT(user->x[2], 3.0);
    ASSERT_LT(user->x[2], 4.0);
    user->xTypes[2] = 1;
    // Child solves get the time the mixed-integer solve has left.
    startTimerCPU(user->timers, ULM_CT_MIP);
    startTimer(user->timers, ULM_WT_MIP);
    if (c.option != nullptr) {
      // The limit is set after the fixture's solve, so the node's point is a true optimum and just
      // the child solves are cut short.
      ASSERT_EQ(UM_set_int_param_by_name(user, c.option, c.value), 0);
    }
    auto node = std::make_shared<ulmora::NodeNLPBB>();
    // The relaxation's optimum is the reference for both gains, which is why down_objective must
    // equal this value plus down_gain.
    node->value = user->obj;
    node->bound = user->obj;
    ulmora::StrongBranchingTask strong(m.parent, node, -1, user, {2});
    ulmora::StrongBranchingEvaluationTask evaluation(m.parent, node, -1, 2, strong);
    ulmora::UlmoraTask::DynamicData data(evaluation);
    std::unique_ptr<treesearch::AbstractTimeStampData> stamp = m.machine.new_time_stamp_data();
    // The data holds a plain pointer to the stamp, so the stamp has to outlive the evaluation.
    data.time_stamp_data = stamp.get();
    const StrongBranchingEvaluationResult r = ulmora::strong_branching(data, strong.point.get(), 2);
    user->xTypes[2] = 0;

    if (c.option == nullptr) {
      EXPECT_TRUE(r.evaluated);
      EXPECT_FALSE(r.down_infeasible);
      EXPECT_FALSE(r.up_infeasible);
      EXPECT_GT(r.down_gain, 0.0);
      EXPECT_GT(r.up_gain, 0.0);
      EXPECT_NEAR(r.down_objective, node->value + r.down_gain, 1e-9);
      continue;
    }
    // Neither side proves anything: no closing, no fixing, no sample.
    EXPECT_FALSE(r.evaluated);
    EXPECT_FALSE(r.down_infeasible);
    EXPECT_FALSE(r.up_infeasible);
    EXPECT_EQ(r.down_gain, 0.0);
    EXPECT_EQ(r.up_gain, 0.0);
    // Puts the result in the slot of its variable, from where the samples and the decisions read
    // it.
    strong.results[2] = r;
    const ulmora::VariablePseudoCostInformation sample = strong.compute_pseudo_cost_samples()[2];
    EXPECT_EQ(sample.down_count + sample.up_count, 0);
    const double lower[4] = {1, 1, 1, 1}, upper[4] = {5, 5, 5, 5};
    const ulmora::BranchingDecisions d =
        ulmora::on_demand_strong_branching(data, lower, upper, strong.point.get(), {2}, strong.results.data());
    // Branching still goes ahead on the lone candidate: 3.82 in [1, 5] splits into [1, 3] and [4,
    // 5], with neither side dropped.
    ASSERT_EQ(d.size(), 2u);
    expect_bounds(bounds_of(*d[0]), {2, 1, 3});
    expect_bounds(bounds_of(*d[1]), {2, 4, 5});
  }
}

namespace {

// max sum c_j x_j over three knapsack rows, 0 <= x <= 1, x integer: a
// model whose LP vertices lie many pivots apart.
constexpr int kItems = 14;
// Values run from 10 to 20. As 7 and 11 share no factor, items 0 to 10 all differ in value, and
// items 11 to 13 repeat the first three.
double item_value(int j) { return 10.0 + (j * 7) % 11; }
// Weights run from 3 to 11 and follow a different pattern in each row; row 0 cycles through 3, 6,
// 9.
double item_weight(int row, int j) { return 3.0 + (j * (row + 3) + row * 5) % 9; }
// Each capacity is far below the row's total weight, so the rows bind: row 0 weighs 81 in all
// against 25.
constexpr double kCapacity[3] = {25.0, 28.0, 31.0};

// Leaves the variables continuous, so a solve gives the LP relaxation. Variables are addressed by
// their position j, which relies on ctx being fresh.
void build_knapsacks(UM_context* ctx, const std::vector<std::pair<int, double>>& fixed_up) {
  UM_set_int_param_by_name(ctx, "outlev", 0);
  UM_set_obj_goal(ctx, 1);
  int idx[kItems];
  ASSERT_EQ(UM_add_vars(ctx, kItems, idx), 0);
  for (int j = 0; j < kItems; ++j) {
    UM_set_var_lobnd(ctx, j, 0.0);
    UM_set_var_upbnd(ctx, j, 1.0);
    UM_add_obj_linear_term(ctx, j, item_value(j));
  }
  // Comes after the loop that sets the upper bounds to 1, which would otherwise undo these.
  for (const auto& [j, up] : fixed_up) UM_set_var_upbnd(ctx, j, up);
  for (int r = 0; r < 3; ++r) {
    int row = -1;
    ASSERT_EQ(UM_add_con(ctx, &row), 0);
    UM_set_con_upbnd(ctx, row, kCapacity[r]);
    for (int j = 0; j < kItems; ++j) UM_add_con_linear_term(ctx, row, j, item_weight(r, j));
  }
}

// The LP optimum of the model with the given upper bounds, solved on a
// context of its own.
double lp_optimum(const std::vector<std::pair<int, double>>& fixed_up, int lower_at_one = -1) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  build_knapsacks(ctx, fixed_up);
  if (lower_at_one >= 0) UM_set_var_lobnd(ctx, lower_at_one, 1.0);
  EXPECT_EQ(UM_solve(ctx), 0);
  const double value = ctx->obj;
  UM_free(&ctx);
  return value;
}

}  // namespace

TEST(StrongBranching, EvaluationLpsStartFromTheNodesOwnBasis) {
  // The node lies three decisions below the root (three items' upper bounds
  // at 0), so the root's basis, which a copy of the saved root carries, is
  // several pivots away from the node's; one bound change away from the
  // node's final basis, strong branching's LPs take fewer pivots and reach
  // the same optima as LPs solved on their own.
  UM_context* user = nullptr;
  ASSERT_EQ(UM_new(&user), 0);
  build_knapsacks(user, {});
  ASSERT_EQ(UM_solve(user), 0);
  ASSERT_EQ(user->pclass.isLP, 1);
  // The solve above was of a continuous model, so the arrays that the machine expects of a
  // mixed-integer solve are prepared by hand, and the integer types are set after the LP is done.
  ulm_malloc_double(user, &user->mipIncumbentX, static_cast<uint64_t>(user->n));
  if (user->xTypesOrig == nullptr) ulm_malloc_int(user, &user->xTypesOrig, static_cast<uint64_t>(user->n));
  for (int j = 0; j < kItems; ++j) user->xTypes[j] = user->xTypesOrig[j] = 1;
  // The items the root LP takes whole are the ones the node leaves out.
  std::vector<std::pair<int, double>> fixed;
  // Forbidding items that the root LP takes whole makes each decision cut off the root's solution,
  // which moves the node's optimal basis away from the root's.
  for (int j = 0; j < kItems && fixed.size() < 3; ++j)
    if (user->x[j] > 0.99) fixed.emplace_back(j, 0.0);
  ASSERT_EQ(fixed.size(), 3u);
  {
    ulmora::MachineGlobalData::Parameters one_thread;
    // One task on one thread keeps the pivot counts compared below from depending on scheduling.
    one_thread.maximum_number_of_tasks_per_time_stamp = 1;
    one_thread.number_of_threads = 1;
    QuietMachine machine{user, one_thread};
    IdleTask parent{machine};
    parent.get_task_info().root_id = 0;
    parent.get_task_info().restart_id = 1;
    std::unique_ptr<treesearch::AbstractTimeStampData> stamp = machine.new_time_stamp_data();

    auto root = std::make_shared<ulmora::NodeNLPBB>();
    root->saved_context = user->layerCalls.newPutsSubproblem(user, ulmora::mipPuts, nullptr, nullptr, 1);
    // The copy is taken from the solved context, so the saved root brings the root LP's basis with
    // it.
    ASSERT_EQ(user->layerCalls.copyProblem(user, root->saved_context, 1, 1), 0);
    std::shared_ptr<ulmora::NodeNLPBB> node = root;
    // Each pass hangs one node with a single decision below the last. At the end node is the
    // deepest, at depth 3, and its father links lead through the three decisions back to the root.
    for (const auto& [j, up] : fixed) {
      auto child = std::make_shared<ulmora::NodeNLPBB>();
      child->father = node;
      child->depth = node->depth + 1;
      child->decision = std::make_unique<BranchingDecisionVariable>(j, 0.5, 0.0, up);
      node = child;
    }

    // The node's LP, built and solved as a node task does.
    IdleTask node_task(parent, node, -1);
    ulmora::UlmoraTask::DynamicData node_data(node_task);
    node_data.time_stamp_data = stamp.get();
    ulmora::RowOrigins rows;
    ulmora::BuildContextOptionalParameters parameters;
    // Filled while the context is built and then needed by capture_basis, so it must be passed in
    // before the build.
    parameters.row_origins = &rows;
    ulmora::UcPtr k = ulmora::build_context(node_data, parameters);
    // With integer types the call below would be a mixed-integer solve; the LP's fractional point
    // is what provides a candidate.
    ulmora::set_variables_type_continuous(k.get());
    ASSERT_EQ(UM_solve(k.get()), 0);
    ASSERT_NEAR(k->obj, lp_optimum(fixed), 1e-7);
    long candidate = -1;
    for (int j = 0; j < kItems && candidate < 0; ++j)
      if (k->x[j] > 0.01 && k->x[j] < 0.99) candidate = j;
    ASSERT_GE(candidate, 0);
    node->value = k->obj;
    // The basis must be on the node before the strong-branching task is constructed, as the task
    // takes it over from there.
    node->basis = ulmora::capture_basis(k.get(), rows);
    ASSERT_NE(node->basis, nullptr);

    ulmora::StrongBranchingTask strong(parent, node, -1, k.get(), {candidate});
    ASSERT_EQ(strong.basis, node->basis);
    struct Run {
      StrongBranchingEvaluationResult result;
      int64_t lp_iterations;
    };
    // Each call makes its own task and data, so the iteration count starts afresh and covers just
    // this pair of child LPs. A null basis leaves them with the one from the saved root.
    auto evaluate = [&](const ulmora::NodeBasis* basis) {
      ulmora::StrongBranchingEvaluationTask evaluation(parent, node, -1, candidate, strong);
      ulmora::UlmoraTask::DynamicData data(evaluation);
      data.time_stamp_data = stamp.get();
      const StrongBranchingEvaluationResult r = ulmora::strong_branching(data, strong.point.get(), candidate, basis);
      return Run{r, data.statistics.number_of_lp_iterations};
    };
    const Run warm = evaluate(strong.basis.get());
    const Run cold = evaluate(nullptr);
    std::vector<std::pair<int, double>> down = fixed;
    // The candidate is binary, so its down child adds an upper bound of 0 to the node's three, and
    // its up child a lower bound of 1.
    down.emplace_back(static_cast<int>(candidate), 0.0);
    for (const Run* run : {&warm, &cold}) {
      ASSERT_TRUE(run->result.evaluated);
      // Both starts must reach the optimum of an independently built LP; otherwise fewer pivots
      // could simply mean that a solve ended early.
      EXPECT_NEAR(run->result.down_objective, lp_optimum(down), 1e-7);
      EXPECT_NEAR(run->result.up_objective, lp_optimum(fixed, static_cast<int>(candidate)), 1e-7);
    }
    EXPECT_LT(warm.lp_iterations, cold.lp_iterations);
  }
  // Comes after the inner block has closed, because the machine, the tasks and the node contexts
  // in it were built on this context.
  UM_free(&user);
}
