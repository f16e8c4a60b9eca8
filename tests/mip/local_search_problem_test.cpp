// The local search's linear view: rows from lists and from a loaded model,
// start values, the objective cutoff and the incremental moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/local_search/parameter_sets.h"
#include "mip/local_search/problem.h"
#include "model/linear_structure.h"
#include "model/model_store.h"
#include "support/model_fixture.h"
#include "ulmora.h"

using ulmora::kLsInfinity;
using ulmora::LhsModification;
using ulmora::LocalSearchParameters;
using ulmora::Problem;

namespace {

std::vector<std::pair<int64_t, double>> entries(const ulmora::Constraint& c) {
  std::vector<std::pair<int64_t, double>> out;
  for (const auto& e : c.row) out.emplace_back(e.variable, e.coefficient);
  return out;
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

TEST(LocalSearchProblem, DrawsRepeatWithEveryStandardLibrary) {
  // First outputs of the standard engines at seed 5489: 3499211612 and
  // 581869302 (32-bit), 14514284786278117030 (64-bit).
  std::mt19937 g32;
  EXPECT_EQ(ulmora::ls_uniform_real(g32), (3499211612.0 + 581869302.0 * 4294967296.0) / 18446744073709551616.0);
  std::mt19937_64 g64;
  EXPECT_EQ(ulmora::ls_uniform_real(g64), 14514284786278117030.0 / 18446744073709551616.0);
  // Downscaling: [0, 9] has scale floor((2^32-1)/10) = 429496729, and
  // 3499211612 / 429496729 = 8.
  std::mt19937 g;
  EXPECT_EQ(ulmora::ls_uniform_int(g, 0, 9), 8);
  std::mt19937 h;
  EXPECT_EQ(ulmora::ls_uniform_int(h, -5, 4), 3);
}

TEST(LocalSearchProblem, ListFormOfAddConstraint) {
  LocalSearchParameters params;
  params.relaxContinuous = true;
  Problem p(params);
  p.add_variable(0, 0, 2, 0);  // x0 continuous in [0, 2]
  p.add_variable(1, 0, 5, 0);  // x1 integer in [0, 5]
  struct Case {
    std::string name;
    ulmora::RowType type;
    double rhs;
    std::vector<int64_t> vars;
    std::vector<double> coefs;
    int64_t result;
    size_t rowsAfter;
  };
  const std::vector<Case> cases = {
      {"empty lists", ulmora::kRowUpper, 1, {}, {}, -1, 0},
      // x0 <= 1 holds at x0's lower bound: decided, nothing added.
      {"satisfied without entries", ulmora::kRowUpper, 1, {0}, {1}, 2147483647, 0},
      // x0 >= 3 cannot hold with x0 <= 2.
      {"violated without entries", ulmora::kRowLower, 3, {0}, {1}, -2147483648LL, 0},
      // x1 - x0 <= 1: x0 goes to its upper bound, x1 <= 3 remains.
      {"continuous moved into the rhs", ulmora::kRowUpper, 1, {1, 0}, {1, -1}, 0, 1},
      // An equality with a continuous variable: a lower and an upper row.
      {"equality split", ulmora::kRowEqual, 2, {0, 1}, {1, 1}, 2147483647, 3},
      {"repeated variable enters twice", ulmora::kRowUpper, 4, {1, 1}, {1, 2}, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.add_constraint(c.type, c.rhs, c.vars, c.coefs), c.result);
    EXPECT_EQ(p.constraints.size(), c.rowsAfter);
  }
  EXPECT_EQ(p.constraints[0].rhs, 3.0);
  EXPECT_EQ(entries(p.constraints[0]), (std::vector<std::pair<int64_t, double>>{{1, 1.0}}));
  // x0 + x1 = 2 as x1 >= 2 - 2 and x1 <= 2 - 0.
  EXPECT_EQ(p.constraints[1].type, ulmora::kRowLower);
  EXPECT_EQ(p.constraints[1].rhs, 0.0);
  EXPECT_EQ(p.constraints[2].type, ulmora::kRowUpper);
  EXPECT_EQ(p.constraints[2].rhs, 2.0);
  EXPECT_EQ(entries(p.constraints[3]), (std::vector<std::pair<int64_t, double>>{{1, 1.0}, {1, 2.0}}));
  EXPECT_EQ(p.nnz, 5);
  EXPECT_EQ(p.variables[1].column.size(), 5u);
  EXPECT_TRUE(p.variables[0].column.empty());
}

TEST(LocalSearchProblem, ErrorTextsOfTheBuilders) {
  LocalSearchParameters params;
  Problem p(params);
  p.add_variable(0, 0, 1, 0);
  p.add_constraint(ulmora::kRowUpper, 1);
  EXPECT_EQ(thrown_text([&] { p.add_constraint(ulmora::kRowUpper, 1, {0, 0}, {1.0}); }),
            "add_contraint in the local search: the number of variable and coefficient do not match in constraint");
  EXPECT_EQ(thrown_text([&] { p.add_variable_to_constraint(0, 1.0, 1); }),
            "Wrong constraint id when adding a single variable inside the constraint");
  EXPECT_EQ(thrown_text([&] { p.add_variable_to_constraint(1, 1.0, 0); }),
            "Wrong variable id when adding a single variable inside the constraint");
  EXPECT_TRUE(p.constraints[0].row.empty());
  EXPECT_EQ(p.nnz, 0);
}

TEST(LocalSearchProblem, StartValuesByMode) {
  const double M = kLsInfinity;
  struct Case {
    std::string name;
    int mode;
    double lb, ub;
    double expected;
  };
  const std::vector<Case> cases = {
      {"mode 0, (-inf, -3]", 0, -M, -3, -3},  {"mode 0, free", 0, -M, M, 0},
      {"mode 0, [2, 7]", 0, 2, 7, 2},         {"mode 0, (-inf, 4]", 0, -M, 4, 0},
      {"mode 1, [2, +inf)", 1, 2, M, 2},      {"mode 1, [-6, -1]", 1, -6, -1, -1},
      {"mode 1, [-6, +inf)", 1, -6, M, 0},    {"mode 1, free", 1, -M, M, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalSearchParameters params;
    params.initialPointMode = c.mode;
    Problem p(params);
    p.add_variable(0, c.lb, c.ub, 0);
    EXPECT_EQ(p.values[0], c.expected);
  }
  // A given start point is moved into the bounds and overrides the mode.
  LocalSearchParameters params;
  params.initialPointMode = 1;
  params.initialPoint = {-4, 9, 0.5};
  Problem p(params);
  for (int j = 0; j < 3; ++j) p.add_variable(0, 0, 1, 0);
  EXPECT_EQ(p.values, (std::vector<double>{0, 1, 0.5}));
}

TEST(LocalSearchProblem, RandomStartsAreClippedAndRepeat) {
  // An integer variable in [-1e9, 5] draws from [-10000000, 5]: the same
  // values as one declared with those bounds.
  auto draw = [](int32_t seed, double lb, double ub, int type) {
    LocalSearchParameters params;
    params.initialPointMode = 2;
    Problem p(params);
    p.generator.seed(static_cast<uint32_t>(seed));
    for (int j = 0; j < 50; ++j) p.add_variable(type, lb, ub, 0);
    return p.values;
  };
  const std::vector<double> wide = draw(53, -1e9, 5, 1);
  EXPECT_EQ(wide, draw(53, -1e7, 5, 1));
  double lowest = 0;
  for (double v : wide) {
    EXPECT_GE(v, -1e7);
    EXPECT_LE(v, 5);
    EXPECT_EQ(v, std::floor(v));
    lowest = std::min(lowest, v);
  }
  EXPECT_LT(lowest, -1e6);
  // The two random named sets: reproducible and different from each other.
  const std::vector<LocalSearchParameters> sets = ulmora::get_local_search_parameters_all(nullptr);
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[2].name, "random1");
  EXPECT_EQ(sets[3].name, "random2");
  const std::vector<double> r1 = draw(sets[2].initialPointSeed, -3, 3, 0);
  const std::vector<double> r2 = draw(sets[3].initialPointSeed, -3, 3, 0);
  EXPECT_EQ(r1, draw(0, -3, 3, 0));
  EXPECT_NE(r1, r2);
  for (double v : r1) {
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 3);
  }
}

TEST(LocalSearchProblem, NamedParameterSets) {
  const std::vector<LocalSearchParameters> sets = ulmora::get_local_search_parameters_all(nullptr);
  const LocalSearchParameters defaults;
  const std::vector<std::string> names = {"lb", "ub", "random1", "random2"};
  const std::vector<int32_t> modes = {0, 1, 2, 2};
  const std::vector<int32_t> seeds = {53, 53, 0, 53};
  ASSERT_EQ(sets.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(sets[k].name, names[k]);
    EXPECT_EQ(sets[k].initialPointMode, modes[k]);
    EXPECT_EQ(sets[k].initialPointSeed, seeds[k]);
    EXPECT_EQ(sets[k].seed, 0);
    EXPECT_EQ(sets[k].maxIterations, defaults.maxIterations);
    EXPECT_EQ(sets[k].weightUpdateDecay, 1.0);
    EXPECT_EQ(sets[k].verbosity, 0);
  }
}

TEST(LocalSearchProblem, CopyFromALoadedModel) {
  // 0: 1 <= x0 + 2 x1 <= 4     range: a lower then an upper row
  // 1: -inf <= 5 x2 <= inf     free: no row, x2 reaches no other row
  // 2: x1 + x2 = 3             equality: one row
  // 3: x0 + x2 - x0 <= 5       x0 cancels to 0 and is left out
  // 4: x1 + x1 >= 1            repeated terms are summed
  // minimise 2 x0 - x1 + 7
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "equalities split" : "equalities kept");
    ModelFixture fx(3, 5);
    const double M = kLsInfinity;
    const double lo[5] = {1, -M, 3, -M, 1};
    const double up[5] = {4, M, 3, 5, M};
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(UM_set_con_lobnd(fx, i, lo[i]), 0);
      ASSERT_EQ(UM_set_con_upbnd(fx, i, up[i]), 0);
    }
    const int types[3] = {0, 1, 2};
    ASSERT_EQ(UM_set_var_types_all(fx, types), 0);
    const double xlo[3] = {0, -2, 0};
    const double xup[3] = {10, 8, 1};
    ASSERT_EQ(UM_set_var_lobnds_all(fx, xlo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(fx, xup), 0);
    const int cons[] = {0, 0, 1, 2, 2, 3, 3, 3, 4, 4};
    const int vars[] = {0, 1, 2, 1, 2, 0, 2, 0, 1, 1};
    const double coefs[] = {1, 2, 5, 1, 1, 1, 1, -1, 1, 1};
    ASSERT_EQ(UM_add_con_linear_struct(fx, 10, cons, vars, coefs), 0);
    const int objVars[] = {0, 1};
    const double objCoefs[] = {2, -1};
    ASSERT_EQ(UM_add_obj_linear_struct(fx, 2, objVars, objCoefs), 0);
    ASSERT_EQ(UM_add_obj_constant(fx, 7.0), 0);
    UM_update(fx);

    LocalSearchParameters params;
    params.splitEqualities = split;
    Problem p(params);
    p.copy_problem_from_uc(fx);
    ASSERT_EQ(p.variables.size(), 3u);
    EXPECT_EQ(p.variables[0].objective, 2.0);
    EXPECT_EQ(p.variables[1].objective, -1.0);
    EXPECT_EQ(p.variables[2].objective, 0.0);
    EXPECT_EQ(p.variables[1].type, 1);
    EXPECT_EQ(p.variables[1].lb, -2.0);
    EXPECT_EQ(p.variables[2].ub, 1.0);
    EXPECT_EQ(p.values, (std::vector<double>{0, -2, 0}));

    using E = std::vector<std::pair<int64_t, double>>;
    struct Row {
      ulmora::RowType type;
      double rhs;
      E row;
    };
    std::vector<Row> want = {{ulmora::kRowLower, 1, {{0, 1}, {1, 2}}}, {ulmora::kRowUpper, 4, {{0, 1}, {1, 2}}}};
    if (split) {
      want.push_back({ulmora::kRowLower, 3, {{1, 1}, {2, 1}}});
      want.push_back({ulmora::kRowUpper, 3, {{1, 1}, {2, 1}}});
    } else {
      want.push_back({ulmora::kRowEqual, 3, {{1, 1}, {2, 1}}});
    }
    want.push_back({ulmora::kRowUpper, 5, {{2, 1}}});
    want.push_back({ulmora::kRowLower, 1, {{1, 2}}});
    ASSERT_EQ(p.constraints.size(), want.size());
    int64_t nnz = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(p.constraints[i].type, want[i].type);
      EXPECT_EQ(p.constraints[i].rhs, want[i].rhs);
      EXPECT_EQ(entries(p.constraints[i]), want[i].row);
      EXPECT_EQ(p.constraints[i].weight, 1.0);
      EXPECT_EQ(p.constraints[i].violatedPosition, -1);
      nnz += static_cast<int64_t>(want[i].row.size());
    }
    EXPECT_EQ(p.nnz, nnz);
    // x2's column holds its rows in the order they were built; the free
    // constraint's coefficient 5 appears nowhere.
    for (const auto& e : p.variables[2].column) EXPECT_EQ(e.coefficient, 1.0);
    EXPECT_EQ(p.variables[2].column.size(), split ? 3u : 2u);

    // Cutoff from an incumbent of objective -10 (constant 7 included): the
    // row holds 2 x0 - x1 <= -17 - 0.02 * 17.
    p.add_objective_cutoff(fx.ctx->modelHdr.objGoal, -10.0, 7.0);
    EXPECT_EQ(p.constraints.back().type, ulmora::kRowUpper);
    EXPECT_DOUBLE_EQ(p.constraints.back().rhs, -17.34);
    EXPECT_EQ(entries(p.constraints.back()), (E{{0, 2}, {1, -1}}));
  }
}

TEST(LocalSearchProblem, CopyGroupsTermsOfOneConstraint) {
  // x0 + x1 <= 3 and x0 >= 1, with the store's terms reordered so that the
  // first constraint's terms are not adjacent: still two rows.
  ModelFixture fx(2, 2);
  const double M = kLsInfinity;
  ASSERT_EQ(UM_set_con_upbnd(fx, 0, 3), 0);
  ASSERT_EQ(UM_set_con_lobnd(fx, 0, -M), 0);
  ASSERT_EQ(UM_set_con_lobnd(fx, 1, 1), 0);
  ASSERT_EQ(UM_set_con_upbnd(fx, 1, M), 0);
  const int cons[] = {0, 0, 1};
  const int vars[] = {0, 1, 0};
  const double coefs[] = {1, 1, 1};
  ASSERT_EQ(UM_add_con_linear_struct(fx, 3, cons, vars, coefs), 0);
  UM_update(fx);
  UMLIN* lin = fx.ctx->model->lin;
  ASSERT_EQ(lin->conNnz, 3);
  ASSERT_EQ(lin->conIndexCons[2], 1);
  std::swap(lin->conIndexCons[1], lin->conIndexCons[2]);
  std::swap(lin->conIndexVars[1], lin->conIndexVars[2]);
  std::swap(lin->conCoefs[1], lin->conCoefs[2]);
  LocalSearchParameters params;
  Problem p(params);
  p.copy_problem_from_uc(fx);
  ASSERT_EQ(p.constraints.size(), 2u);
  EXPECT_EQ(p.constraints[0].type, ulmora::kRowUpper);
  EXPECT_EQ(entries(p.constraints[0]), (std::vector<std::pair<int64_t, double>>{{0, 1.0}, {1, 1.0}}));
  EXPECT_EQ(p.constraints[1].type, ulmora::kRowLower);
  EXPECT_EQ(entries(p.constraints[1]), (std::vector<std::pair<int64_t, double>>{{0, 1.0}}));
}

TEST(LocalSearchProblem, CutoffRowIsTighterThanTheIncumbent) {
  struct Case {
    std::string name;
    int goal;
    double incumbent, constant;
    ulmora::RowType type;
    double rhs;
  };
  const std::vector<Case> cases = {
      {"minimise, positive", 0, 10, 0, ulmora::kRowUpper, 9.8},
      {"minimise, negative", 0, -10, 0, ulmora::kRowUpper, -10.2},
      {"minimise, constant", 0, -10, 2, ulmora::kRowUpper, -12.24},
      {"maximise, positive", 1, 10, 0, ulmora::kRowLower, 10.2},
      {"maximise, negative", 1, -10, 0, ulmora::kRowLower, -9.8},
      {"maximise, constant", 1, 10, 2, ulmora::kRowLower, 8.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalSearchParameters params;
    Problem p(params);
    p.add_variable(0, 0, 1, 3.0);
    p.add_variable(0, 0, 1, 0.0);
    p.add_objective_cutoff(c.goal, c.incumbent, c.constant);
    ASSERT_EQ(p.constraints.size(), 1u);
    EXPECT_EQ(p.constraints[0].type, c.type);
    EXPECT_DOUBLE_EQ(p.constraints[0].rhs, c.rhs);
    EXPECT_EQ(entries(p.constraints[0]), (std::vector<std::pair<int64_t, double>>{{0, 3.0}}));
  }
  // Without a finite incumbent there is no row.
  LocalSearchParameters params;
  Problem p(params);
  p.add_variable(0, 0, 1, 3.0);
  p.add_objective_cutoff(0, kLsInfinity, 0);
  p.add_objective_cutoff(1, -kLsInfinity, 0);
  EXPECT_TRUE(p.constraints.empty());
}

TEST(LocalSearchProblem, MovesKeepActivitiesViolationsAndCounts) {
  // x0 + x1 <= 1 (row 0), x0 + x2 >= 1 (row 1), an empty row x >= 5 (row 2).
  LocalSearchParameters params;
  Problem p(params);
  for (int j = 0; j < 3; ++j) p.add_variable(0, 0, 2, 1.0);
  p.add_constraint(ulmora::kRowUpper, 1, {0, 1}, {1, 1});
  p.add_constraint(ulmora::kRowLower, 1, {0, 2}, {1, 1});
  p.add_constraint(ulmora::kRowLower, 5);
  p.set_occurence(3);
  p.reset_incumbent();
  EXPECT_EQ(p.constraints[2].lhs, 5.0);  // an empty row sits at its rhs
  EXPECT_EQ(p.violated, (std::vector<int64_t>{1}));
  EXPECT_EQ(p.occurrences.get(0), 1);
  EXPECT_EQ(p.occurrences.get(2), 1);
  EXPECT_EQ(p.occurrences.get(1), 0);
  EXPECT_TRUE(p.pendingJumpValues.contains(0));
  EXPECT_TRUE(p.pendingJumpValues.contains(2));

  std::vector<bool> initialised = {false, true, true};
  std::vector<LhsModification> seen;
  auto record = [&](const LhsModification& m) { seen.push_back(m); };
  // x1 to 2: row 0 becomes violated too.
  EXPECT_EQ(p.set_value(1, 2, initialised, record), 2u);
  EXPECT_EQ(p.violated, (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(p.occurrences.get(0), 2);
  EXPECT_EQ(p.occurrences.get(1), 1);
  EXPECT_EQ(p.objective, 2.0);
  EXPECT_TRUE(seen.empty());  // x0 is not initialised; x1 is the mover
  // x0 to 1: row 1 satisfied (row 0 moves into its slot), row 0 still violated.
  initialised = {true, true, true};
  EXPECT_EQ(p.set_value(0, 1, initialised, record), 4u);
  EXPECT_EQ(p.violated, (std::vector<int64_t>{0}));
  EXPECT_EQ(p.constraints[0].violatedPosition, 0);
  EXPECT_EQ(p.constraints[1].violatedPosition, -1);
  EXPECT_EQ(p.occurrences.get(0), 1);
  EXPECT_EQ(p.occurrences.get(2), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].variable, 1);
  EXPECT_EQ(seen[0].constraint, 0);
  EXPECT_EQ(seen[0].oldLhs, 2.0);
  EXPECT_EQ(seen[0].newLhs, 3.0);
  EXPECT_EQ(seen[1].variable, 2);
  EXPECT_EQ(seen[1].constraint, 1);
  EXPECT_EQ(seen[1].oldLhs, 0.0);
  EXPECT_EQ(seen[1].newLhs, 1.0);
  EXPECT_EQ(p.get_modified_left_hand_side(0, 1, 0.0), 1.0);

  // A move to the current value changes no status, still reports every
  // entry of the other initialised variables and costs the same effort.
  seen.clear();
  EXPECT_EQ(p.set_value(0, 1, initialised, record), 4u);
  EXPECT_EQ(p.violated, (std::vector<int64_t>{0}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].oldLhs, seen[0].newLhs);
  EXPECT_EQ(seen[1].oldLhs, seen[1].newLhs);
  // A variable in no row costs nothing.
  Problem q(params);
  q.add_variable(0, 0, 1, 0);
  q.set_occurence(1);
  q.reset_incumbent();
  EXPECT_EQ(q.set_value(0, 1, std::vector<bool>{true}, record), 0u);
}
