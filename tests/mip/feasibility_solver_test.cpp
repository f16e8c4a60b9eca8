// The Feasibility Jump solver on small models whose feasible points are
// known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/local_search/feasibility_solver.h"
#include "mip/local_search/problem.h"
#include "mip/machine_global_data.h"
#include "support/model_fixture.h"

using ulmora::FeasibilitySolver;
using ulmora::kLsInfinity;
using ulmora::LocalSearchParameters;
using ulmora::Problem;

namespace {

// A machine that is never run; `stop` raises its end flag.
class IdleMachine : public ulmora::MachineGlobalData {
 public:
  using MachineGlobalData::MachineGlobalData;
  void time_stamp_change_callback() override {}
  void stop() { end_.store(true); }
};

struct MachineFixture {
  ModelFixture model{1};
  IdleMachine machine{model.ctx, ulmora::MachineGlobalData::Parameters{}};
};

// Largest violation of the view's rows at x, recomputed from the entries.
double max_violation(const Problem& p, const std::vector<double>& x) {
  double worst = 0.0;
  for (const ulmora::Constraint& c : p.constraints) {
    double lhs = 0.0;
    for (const auto& e : c.row) lhs += e.coefficient * x[static_cast<size_t>(e.variable)];
    worst = std::max(worst, -c.score(lhs));
  }
  for (size_t j = 0; j < x.size(); ++j) {
    worst = std::max({worst, p.variables[j].lb - x[j], x[j] - p.variables[j].ub});
  }
  return worst;
}

bool integral_where_required(const Problem& p, const std::vector<double>& x) {
  for (size_t j = 0; j < x.size(); ++j) {
    if (p.variables[j].type != 0 && x[j] != std::floor(x[j])) return false;
  }
  return true;
}

// Set covering over 6 elements with 5 binary sets, all starting at 0.
void add_cover(Problem& p) {
  const std::vector<std::vector<int64_t>> covers = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {0, 2, 4}};
  for (int j = 0; j < 5; ++j) p.add_variable(2, 0, 1, 1.0);
  for (const auto& row : covers) p.add_constraint(ulmora::kRowLower, 1, row, std::vector<double>(row.size(), 1.0));
}

template <typename F>
std::string thrown_text(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace

TEST(FeasibilitySolver, FeasibleStartEndsAtStepZero) {
  LocalSearchParameters params;
  params.initialPoint = {1, 2};
  Problem p(params);
  p.add_variable(1, 0, 5, 1.0);
  p.add_variable(0, 0, 5, 1.0);
  p.add_constraint(ulmora::kRowUpper, 4, {0, 1}, {1, 1});
  MachineFixture fx;
  FeasibilitySolver solver(p);
  EXPECT_EQ(solver.solve(fx.machine, fx.machine.get_elapsed_time()), 0);
  EXPECT_EQ(solver.best_solution(), (std::vector<double>{1, 2}));
  EXPECT_EQ(solver.stop_step(), 0);
  EXPECT_EQ(p.values, (std::vector<double>{1, 2}));
}

TEST(FeasibilitySolver, NoIterationsLeaveNoSolution) {
  LocalSearchParameters params;
  params.maxIterations = 0;
  Problem p(params);
  add_cover(p);
  MachineFixture fx;
  FeasibilitySolver solver(p);
  solver.solve(fx.machine, 0.0);
  EXPECT_TRUE(solver.best_solution().empty());
  EXPECT_EQ(solver.stop_step(), -1);
}

TEST(FeasibilitySolver, StopRequestEndsTheRunWithoutSolution) {
  LocalSearchParameters params;
  Problem p(params);
  add_cover(p);
  MachineFixture fx;
  fx.machine.stop();
  FeasibilitySolver solver(p);
  solver.solve(fx.machine, 0.0);
  EXPECT_TRUE(solver.best_solution().empty());
  EXPECT_EQ(solver.stop_step(), 0);
  EXPECT_EQ(p.values, std::vector<double>(5, 0.0));
}

TEST(FeasibilitySolver, FindsFeasiblePoints) {
  struct Case {
    std::string name;
    void (*build)(Problem&);
  };
  const std::vector<Case> cases = {
      {"set cover, binaries", [](Problem& p) { add_cover(p); }},
      {"integer and continuous", [](Problem& p) {
         // x0 + x1 >= 6.5, x0 - x1 <= 6, 2 x0 + 3 x2 = 15 with x0 integer in
         // [0, 10], x1 in [0, 1], x2 integer in [0, 5]: only x0 = 6, x2 = 1,
         // x1 in [0.5, 1] is feasible.
         p.add_variable(1, 0, 10, 0.0);
         p.add_variable(0, 0, 1, 0.0);
         p.add_variable(1, 0, 5, 0.0);
         p.add_constraint(ulmora::kRowLower, 6.5, {0, 1}, {1, 1});
         p.add_constraint(ulmora::kRowUpper, 6, {0, 1}, {1, -1});
         p.add_constraint(ulmora::kRowEqual, 15, {0, 2}, {2, 3});
       }},
  };
  for (const Case& c : cases) {
    for (int32_t seed : {0, 1, 7}) {
      SCOPED_TRACE(c.name + ", seed " + std::to_string(seed));
      LocalSearchParameters params;
      params.seed = seed;
      Problem p(params);
      c.build(p);
      MachineFixture fx;
      FeasibilitySolver solver(p);
      solver.solve(fx.machine, 0.0);
      ASSERT_EQ(solver.best_solution().size(), p.variables.size());
      EXPECT_LE(max_violation(p, solver.best_solution()), params.feasibilityTolerance);
      EXPECT_TRUE(integral_where_required(p, solver.best_solution()));
      EXPECT_TRUE(p.violated.empty());
      if (p.variables.size() == 3) {
        EXPECT_EQ(solver.best_solution()[0], 6.0);
        EXPECT_EQ(solver.best_solution()[2], 1.0);
      }
      // A binary's move is always its flip.
      for (size_t j = 0; j < p.variables.size(); ++j) {
        if (p.variables[j].type == 2 && solver.initialised()[j]) {
          EXPECT_EQ(solver.jump_moves().moves[j].value, 1.0 - p.values[j]);
        }
      }
      // The same seed repeats the same run.
      Problem q(params);
      c.build(q);
      FeasibilitySolver again(q);
      again.solve(fx.machine, 0.0);
      EXPECT_EQ(again.best_solution(), solver.best_solution());
      EXPECT_EQ(again.total_effort(), solver.total_effort());
    }
  }
}

TEST(FeasibilitySolver, TestVariantFindsTheSameKindOfPoint) {
  LocalSearchParameters params;
  Problem p(params);
  add_cover(p);
  FeasibilitySolver solver(p);
  EXPECT_EQ(solver.solve_test(), 0);
  ASSERT_EQ(solver.best_solution().size(), 5u);
  EXPECT_LE(max_violation(p, solver.best_solution()), params.feasibilityTolerance);
}

TEST(FeasibilitySolver, DecayDoublesTheIncrementUntilTheRescale) {
  // x0 in [0, 1] with x0 >= 2 stays violated at every local minimum.
  LocalSearchParameters params;
  params.weightUpdateDecay = 0.5;
  Problem p(params);
  p.add_variable(0, 0, 1, 0.0);
  p.add_variable(1, 0, 3, 0.0);
  p.add_constraint(ulmora::kRowLower, 2, {0}, {1});
  p.add_constraint(ulmora::kRowUpper, 5, {1}, {1});
  FeasibilitySolver solver(p);
  solver.initialize();
  EXPECT_FALSE(solver.initialised()[1]);
  double expected = 1.0;
  int updates = 0;
  while (solver.weight_increment() == expected && updates < 2000) {
    solver.update_weights();
    ++updates;
    expected *= 2.0;
  }
  // Weight 2^k after k raises; the raise to 2^1024 would overflow, so
  // weights and increment were scaled by 1e-20 and every move recomputed.
  EXPECT_EQ(updates, 1024);
  EXPECT_DOUBLE_EQ(solver.weight_increment(), std::ldexp(1e-20, 1024));
  EXPECT_DOUBLE_EQ(p.constraints[0].weight, std::ldexp(1e-20, 1024));
  EXPECT_DOUBLE_EQ(p.constraints[1].weight, 1e-20);
  EXPECT_TRUE(std::isfinite(solver.weight_increment()));
  EXPECT_TRUE(solver.initialised()[0]);
  EXPECT_TRUE(solver.initialised()[1]);
  // x0's move is to its upper bound, with score weight * 1.
  EXPECT_EQ(solver.jump_moves().moves[0].value, 1.0);
  EXPECT_DOUBLE_EQ(solver.jump_moves().moves[0].score, p.constraints[0].weight);
}

TEST(FeasibilitySolver, DefaultDecayKeepsTheIncrement) {
  LocalSearchParameters params;
  Problem p(params);
  p.add_variable(0, 0, 1, 0.0);
  p.add_constraint(ulmora::kRowLower, 2, {0}, {1});
  FeasibilitySolver solver(p);
  solver.initialize();
  for (int k = 0; k < 5; ++k) solver.update_weights();
  EXPECT_EQ(solver.weight_increment(), 1.0);
  EXPECT_EQ(p.constraints[0].weight, 6.0);
}

TEST(FeasibilitySolver, NoViolatedRowAtALocalMinimumEndsTheRun) {
  // Feasible start whose objective overflows to +inf: not recorded as a
  // solution, so the search reaches its local-minimum step without a
  // violated row. The run ends there without a move.
  LocalSearchParameters params;
  Problem p(params);
  p.add_variable(0, 2, 3, kLsInfinity);
  p.add_constraint(ulmora::kRowLower, 0, {0}, {1});
  MachineFixture fx;
  FeasibilitySolver solver(p);
  EXPECT_EQ(solver.solve(fx.machine, 0.0), 0);
  EXPECT_TRUE(solver.best_solution().empty());
  EXPECT_EQ(solver.stop_step(), 0);
  EXPECT_EQ(p.values[0], 2.0);
}

TEST(FeasibilitySolver, ErrorTexts) {
  LocalSearchParameters params;
  {
    Problem p(params);
    FeasibilitySolver solver(p);
    EXPECT_EQ(thrown_text([&] { solver.initialize(); }), "Feasibility Jump: No variable in the problem");
  }
  {
    Problem p(params);
    add_cover(p);
    FeasibilitySolver solver(p);
    solver.initialize();
    solver.select_variable_dynamic();
    p.pendingJumpValues.add(0);
    EXPECT_EQ(thrown_text([&] { solver.select_variable_dynamic(); }), "Variable jump value should not be initialized ");
  }
  {
    // 1e308 x0 <= 0 started at x0 = 10: the activity overflows, every score
    // of the row is NaN and no variable can be chosen from it.
    LocalSearchParameters p1;
    p1.initialPointMode = 1;
    p1.randomVariableProbability = 0.0;
    Problem p(p1);
    p.add_variable(0, 0, 10, 0.0);
    p.add_constraint(ulmora::kRowUpper, 0, {0}, {1e308});
    FeasibilitySolver solver(p);
    testing::internal::CaptureStdout();
    const std::string text = thrown_text([&] { solver.solve_test(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n1\n0.000000\ninf\n");
    EXPECT_EQ(text,
              "Feasibility Jump: variable selection : violated constraint set is not empty but random constraint chosen "
              "give a wrong variable id");
  }
  {
    // A NaN move value makes the incremental score NaN.
    Problem p(params);
    p.add_variable(0, 0, 10, 0.0);
    p.add_variable(0, 0, 10, 0.0);
    p.add_constraint(ulmora::kRowUpper, 4, {0, 1}, {1, 1});
    ulmora::Move move{std::nan(""), 1.0};
    testing::internal::CaptureStdout();
    const std::string text =
        thrown_text([&] { ulmora::modify_move(p, move, ulmora::LhsModification{1, 0, 1.0, 2.0, 3.0}); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Move value is nan\nModifying move for var 1 \n old lhs 2.000000, new lhs3.000000\n"
              " old mod lhs nan, new mod lhsnan\n current value 0.000000, move valuenan\n");
    EXPECT_EQ(text, "Feasibility Jump: In modifyMove move.score is nan");
  }
}

TEST(FeasibilitySolver, IncrementalScoreFollowsTheRow) {
  // x1's move 0 -> 3 in x0 + x1 <= 4 (weight 2): with x0 going 0 -> 2 its
  // gain changes from 0 to -2 (the move now overshoots by 1).
  LocalSearchParameters params;
  Problem p(params);
  p.add_variable(0, 0, 10, 0.0);
  p.add_variable(0, 0, 10, 0.0);
  p.add_constraint(ulmora::kRowUpper, 4, {0, 1}, {1, 1});
  p.constraints[0].weight = 2.0;
  ulmora::Move move{3.0, 0.0};
  ulmora::modify_move(p, move, ulmora::LhsModification{1, 0, 1.0, 0.0, 2.0});
  EXPECT_EQ(move.score, -2.0);
}
