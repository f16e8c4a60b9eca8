// Solver task base: results records, their merge into a stamp, and the
// check of the user's lazy constraints after a sub-solve.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "hs71_fixture.h"
#include "mip/search_run.h"
#include "mip/solution.h"
#include "mip/ulmora_task.h"
#include "ulmora.h"

namespace {

using mip_test::IdleTask;

// A results record started at a stamp of its own.
struct RecordFixture {
  // The constructor body runs once all members exist, so the stamp can be taken from the finished
  // machine. The record keeps only a raw pointer to it: the stamp stays owned by the unique_ptr
  // and must live as long as the record is used.
  explicit RecordFixture(Hs71Fixture& f) : machine(f.ctx, f.parameters()), task(machine) {
    stamp = machine.new_time_stamp_data();
    data.time_stamp_data = stamp.get();
  }
  ulmora::MachineGlobalData::TimeStampData& start() {
    return static_cast<ulmora::MachineGlobalData::TimeStampData&>(*stamp);
  }
  // Every solution has the same point and differs at most in its objective, so the tests steer
  // both improvement and equality through that one number.
  std::shared_ptr<ulmora::Solution> solution(double objective) {
    const double x[4] = {1.0, 4.743, 3.821, 1.379};
    const double c[2] = {25.0, 40.0};
    return std::make_shared<ulmora::Solution>(machine, x, c, objective, 0.0, 0.0, "T");
  }
  // The declaration order matters: the task is built from the machine and the record from the
  // task, and destruction runs in reverse, so the record goes before the stamp it points to.
  QuietMachine machine;
  IdleTask task;
  std::unique_ptr<treesearch::AbstractTimeStampData> stamp;
  ulmora::UlmoraTask::DynamicData data{task};
};

}  // namespace

TEST(SolverTaskBase, ChildTaskInheritsRootAndRestart) {
  Hs71Fixture f;
  QuietMachine machine(f.ctx, f.parameters());
  IdleTask parent(machine);
  // Both ids are set before the child is built, as the child gets nothing but the parent, the node
  // and the round in its constructor.
  parent.get_task_info().root_id = 2;
  parent.get_task_info().restart_id = 1;
  auto node = std::make_shared<ulmora::NodeNLPBB>();
  IdleTask child(parent, node, -1);
  EXPECT_EQ(child.get_task_info().root_id, 2);
  EXPECT_EQ(child.get_task_info().restart_id, 1);
  EXPECT_EQ(child.get_node(), node.get());
  EXPECT_EQ(child.get_cutting_plane_round(), -1);
  EXPECT_EQ(parent.get_node(), nullptr);
  EXPECT_EQ(parent.get_task_info().root_id, 2);
  // A task built straight from the machine shows the defaults. Its round is -2, so the -1 read
  // from the child above was really passed in and is not a default.
  IdleTask fresh(machine);
  EXPECT_EQ(fresh.get_task_info().root_id, -1);
  EXPECT_EQ(fresh.get_cutting_plane_round(), -2);
}

TEST(SolverTaskBase, BestValueAndImprovement) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int goal : {0, 1}) {
    SCOPED_TRACE(goal);
    Hs71Fixture f;
    f.ctx->modelHdr.objGoal = goal;
    RecordFixture r(f);
    // With no solution the best value is the worst possible one for the goal: plus infinity for
    // goal 0, which minimises, and minus infinity for goal 1.
    EXPECT_EQ(r.data.get_best_solution_value(), goal == 0 ? inf : -inf);
    EXPECT_FALSE(r.data.has_improved_best_solution());
    r.data.solutions.push_back(r.solution(20.0));
    r.data.solutions.push_back(r.solution(18.0));
    EXPECT_EQ(r.data.get_best_solution_value(), goal == 0 ? 18.0 : 20.0);
    // An empty pool at the start stamp: any solution improves.
    EXPECT_TRUE(r.data.has_improved_best_solution());
    // The start stamp now holds 17 against the record's best of 18, or 21 against 20 when
    // maximising, so the record no longer improves on it.
    r.start().solution_pool->add(r.solution(goal == 0 ? 17.0 : 21.0));
    EXPECT_FALSE(r.data.has_improved_best_solution());
    // 16 beats the stamp's 17, and 22 beats 21, so one better solution is enough to turn the
    // answer back.
    r.data.solutions.push_back(r.solution(goal == 0 ? 16.0 : 22.0));
    EXPECT_TRUE(r.data.has_improved_best_solution());
  }
}

TEST(SolverTaskBase, MergeKeepsEqualSolutionsAndCutsOnce) {
  Hs71Fixture f;
  RecordFixture a(f);
  IdleTask other_task(a.machine);
  ulmora::UlmoraTask::DynamicData b(other_task);
  const auto s = a.solution(18.0);
  a.data.solutions.push_back(s);
  // A second object with the same point and objective, so the merge has to recognise it by
  // content, as the pointers differ. The cuts below are doubled in the same way.
  b.solutions.push_back(a.solution(18.0));
  a.data.lazy_cuts.push_back(std::make_shared<const ulmora::Cut>(ulmora::LazyConstraint, -DBL_MAX, 4.0,
                                                                 std::vector<int>{0, 1}, std::vector<double>{1, 1}));
  b.lazy_cuts.push_back(std::make_shared<const ulmora::Cut>(ulmora::LazyConstraint, -DBL_MAX, 4.0,
                                                            std::vector<int>{0, 1}, std::vector<double>{1, 1}));
  // 0.25, 0.5 and their sum 0.75 are exact in binary, which allows the plain equality check below.
  a.data.lazy_constraint_time = 0.25;
  b.lazy_constraint_time = 0.5;
  a.data.statistics.number_of_nlp_solves = 2;
  b.statistics.number_of_nlp_solves = 3;
  auto target = a.machine.new_time_stamp_data();
  auto& t = static_cast<ulmora::MachineGlobalData::TimeStampData&>(*target);
  a.data.merge_into(t);
  // The second merge meets a target that already has this solution and this cut. Both are dropped
  // as duplicates, while times and solve counts add up: 2 + 3 = 5.
  b.merge_into(t);
  EXPECT_EQ(t.solution_pool->get_solutions().size(), 1u);
  EXPECT_EQ(t.lazy_constraints.size(), 1u);
  EXPECT_EQ(t.lazy_constraint_time, 0.75);
  EXPECT_EQ(t.statistics.number_of_nlp_solves, 5);
}

namespace {

// What the test's lazy-constraint callback adds to the child.
struct LazyRows {
  std::vector<std::vector<double>> rows;  // coefficients of x1..x4; upper bound in `upper`
  // Needs one entry for each row, as add_rows reads both vectors with the same index.
  std::vector<double> upper;
  int calls = 0;
};

int add_rows(UM_context* child, const double*, const double*, void* user) {
  auto* r = static_cast<LazyRows*>(user);
  // Counted before any row is added, so a callback without rows still shows up as one call.
  ++r->calls;
  for (size_t k = 0; k < r->rows.size(); ++k) {
    int index = -1;
    // The index written here names the new constraint for the term and bound calls that follow.
    UM_add_con(child, &index);
    for (int j = 0; j < 4; ++j) {
      if (r->rows[k][j] != 0.0) UM_add_con_linear_term(child, index, j, r->rows[k][j]);
    }
    UM_set_con_upbnd(child, index, r->upper[k]);
  }
  return 0;
}

}  // namespace

TEST(SolverTaskBase, LazyConstraintRounds) {
  // HS71's solution is about (1, 4.743, 3.821, 1.379).
  struct Case {
    const char* name;
    int return_code;
    std::vector<std::vector<double>> rows;
    std::vector<double> upper;
    // The expected return value, compared only when the check returns instead of throwing.
    bool stands;
    size_t cuts;
    bool ends_task;
    int calls;
  };
  // At that point x1 + x2 is 5.743, above 4, and x3 is 3.821, above 3, while x1 = 1 is well below
  // 10. One violated row is enough to reject the point, and then the satisfied row is recorded as
  // a cut too.
  const std::vector<Case> cases = {
      {"not feasible: no call", -200, {{1, 1, 0, 0}}, {1.0}, true, 0, false, 0},
      {"no row", 0, {}, {}, true, 0, false, 1},
      {"two violated rows", 0, {{1, 1, 0, 0}, {0, 0, 1, 0}}, {4.0, 3.0}, false, 2, false, 1},
      {"one of two rows violated", -401, {{1, 0, 0, 0}, {0, 0, 1, 0}}, {10.0, 3.0}, false, 2, false, 1},
      {"rows that hold", 0, {{1, 0, 0, 0}}, {10.0}, true, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hs71Fixture user;
    Hs71Fixture child;
    RecordFixture r(user);
    LazyRows rows{c.rows, c.upper, 0};
    // The callback is registered on the user's context, while the rows it adds go into the
    // child's.
    ASSERT_EQ(UM_set_mip_lazyconstraints_callback(user.ctx, add_rows, &rows), 0);
    const int m0 = child.ctx->m;
    bool stands = true;
    bool ended = false;
    try {
      stands = ulmora::check_lazy_constraints(user.ctx, child.ctx, c.return_code, r.data);
    } catch (const UlmFatal& fatal) {
      ended = true;
      EXPECT_EQ(fatal.code, UM_RC_CALLBACK_ERR);
      EXPECT_NE(user.out.text.find("ERROR: The lazy-constraint callback added only constraints that the point "
                                   "satisfies.\n"),
                std::string::npos);
    }
    EXPECT_EQ(ended, c.ends_task);
    EXPECT_EQ(rows.calls, c.calls);
    if (!ended) {
      EXPECT_EQ(stands, c.stands);
    }
    // Also checked after a fatal end: rows that the point satisfies leave no cut behind.
    ASSERT_EQ(r.data.lazy_cuts.size(), c.cuts);
    for (size_t k = 0; k < c.cuts; ++k) {
      EXPECT_EQ(r.data.lazy_cuts[k]->type, ulmora::LazyConstraint);
      EXPECT_EQ(r.data.lazy_cuts[k]->upper_bound, c.upper[k]);
    }
    // Whenever the callback ran, its rows stay in the child, even those that ended the task.
    if (c.calls == 1) {
      EXPECT_EQ(child.ctx->m, m0 + static_cast<int>(c.rows.size()));
    }
  }
}

namespace {

int add_nan_row(UM_context* child, const double*, const double*, void*) {
  int index = -1;
  UM_add_con(child, &index);
  UM_add_con_linear_term(child, index, 0, std::nan(""));
  // Returns success although a NaN coefficient was passed, so the trouble has to come to light in
  // the update that follows.
  return 0;
}

}  // namespace

TEST(SolverTaskBase, LazyConstraintThatBreaksTheChildIsReported) {
  Hs71Fixture user;
  Hs71Fixture child;
  RecordFixture r(user);
  ASSERT_EQ(UM_set_mip_lazyconstraints_callback(user.ctx, add_nan_row, nullptr), 0);
  try {
    ulmora::check_lazy_constraints(user.ctx, child.ctx, 0, r.data);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // rfind from position 0 matches only at the very start of the text. The prefix ends in a minus
    // sign, so any negative code is accepted.
    EXPECT_EQ(std::string(e.what()).rfind("check_lazy_constraints: 'UM_update'; return code: -", 0), 0u) << e.what();
  }
}
