// The classic branch and bound (mip_method 4) end to end through UM_solve:
// known optima of a binary MILP and an integer QP, an integer QP checked
// against enumeration under every branching and node-selection rule, the
// empty tree without a feasible point, and the search's limits and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "minlp/mip_test_models.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// ASSERT_EQ leaves only this helper, so a rejected option marks the test as failed but the caller
// carries on and still solves.
void setInt(ModelFixture& m, const char* name, int value) { ASSERT_EQ(UM_set_int_param_by_name(m, name, value), 0); }

// Call this before noRootCuts: both write mip_knapsack and the later value wins, so the reverse
// order would turn the covers on again.
void classic(ModelFixture& m) {
  setInt(m, "mip_method", 4);
  setInt(m, "mip_knapsack", 1);  // covers lifted in the tree are another feature
  // The root heuristics are another feature too.
  setInt(m, "mip_heuristic_feaspump", 0);
  setInt(m, "mip_heuristic_mpec", 0);
}

void noRootCuts(ModelFixture& m) {
  setInt(m, "mip_knapsack", 0);
  setInt(m, "mip_gomory", 0);
}

// max 5x1 + 4x2 + 3x3 over binaries s.t. 2x1 + 3x2 + x3 <= 5,
// 4x1 + x2 + 2x3 <= 11, 3x1 + 4x2 + 2x3 <= 8: optimum 9 at (1, 1, 0).
void buildKnapsack(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 3, nullptr), 0);
  const int types[3] = {2, 2, 2};
  const double lo[3] = {0, 0, 0}, up[3] = {1, 1, 1};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  // Each row holds three coefficients followed by its right-hand side, which becomes the upper
  // bound; -1e20 leaves the lower side open. The LP relaxation takes x1 = x3 = 1 and x2 = 2/3 for
  // 10.67, so the solver has to branch to reach 9.
  const double rows[3][4] = {{2, 3, 1, 5}, {4, 1, 2, 11}, {3, 4, 2, 8}};
  for (const auto& r : rows) {
    const int c = m.addCon(-1e20, r[3]);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(UM_add_con_linear_term(m, c, j, r[j]), 0);
  }
  const double f[3] = {5, 4, 3};
  for (int j = 0; j < 3; ++j) ASSERT_EQ(UM_add_obj_linear_term(m, j, f[j]), 0);
  ASSERT_EQ(UM_set_obj_goal(m, 1), 0);
}

// min (x - 2.6)^2 + (y - 1.3)^2 s.t. x + y <= 3.5, x integer in [0, 5],
// y in [0, 5]: optimum 0.36 at (2, 1.3). The constant 8.45 is left out.
void buildIntegerQp(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, 0}, up[2] = {5, 5};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  // Only x is integer; y stays continuous, which lets the optimum sit at y = 1.3.
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  const int c = m.addCon(-1e20, 3.5);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  // Expanding the squares gives x^2 - 5.2x + 6.76 and y^2 - 2.6y + 1.69. The relaxation ends at
  // (2.4, 1.1) on the row, so x must be branched: x = 2 allows y = 1.3 and costs 0.36, while x = 3
  // forces y <= 0.5 and costs at least 0.16 + 0.64 = 0.80.
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, -5.2), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, -2.6), 0);
}
// Equals 6.76 + 1.69 = 8.45. The solver sees the objective without it and reports 0.36 - 8.45 =
// -8.09 at the optimum, so tests add this back or subtract it from the target.
constexpr double kQpShift = 2.6 * 2.6 + 1.3 * 1.3;

// The four-integer QP with its optimum by enumeration.
using mipmodels::buildFourVar;
using mipmodels::fourVarObjective;
using mipmodels::fourVarOptimum;

// rc and status start at 1 so that a value which was never filled in cannot pass for the success
// code 0.
struct Result {
  int rc = 1;
  int status = 1;
  double obj = 0.0;
  std::vector<double> x;
  check::Answer ans;  // point, objective and row values for the check
};

// Solves the model and collects the answer in two ways: the plain solution call and the form the
// optimality check reads. n must be the model's number of variables, since x is sized by it before
// the library writes into it.
Result solve(ModelFixture& m, int n) {
  Result r;
  r.x.assign(static_cast<size_t>(n), 0.0);
  r.rc = UM_solve(m);
  // Receives one multiplier per row and per variable; 64 is ample for the small models here but
  // would have to grow with a larger one.
  std::vector<double> lambda(64, 0.0);
  EXPECT_EQ(UM_get_solution(m, &r.status, &r.obj, r.x.data(), lambda.data()), 0);
  int rows = 0;
  EXPECT_EQ(UM_get_number_cons(m, &rows), 0);
  r.ans = check::readAnswer(m, n, rows, false);
  return r;
}

// Checks only the first numInt entries, so integer variables must come before continuous ones.
void expectIntegral(const std::vector<double>& x, int numInt) {
  for (int j = 0; j < numInt; ++j) EXPECT_NEAR(x[static_cast<size_t>(j)], std::round(x[static_cast<size_t>(j)]), 1e-6);
}

TEST(ClassicBranchAndBound, SolvesTheBinaryMilp) {
  ModelFixture m;
  buildKnapsack(m);
  classic(m);
  noRootCuts(m);  // with covers the root relaxation is already integral
  const Result r = solve(m, 3);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(check::answerIsOptimal(mipmodels::binaryMilpProblem(), r.ans, 9.0, 1e-6));
  EXPECT_PRED_FORMAT4(isNear, r.obj, 9.0, 0.0, 1e-5);
  expectAllNear(r.x, {1, 1, 0}, 1e-6, 0.0);
  // Confirms from the log which method ran, because another method could reach the same optimum.
  EXPECT_TRUE(has(m.out.text, "Ulmora using Branch and Bound method.\n")) << m.out.text;
}

TEST(ClassicBranchAndBound, SolvesTheIntegerQpUnderEveryRounding) {
  for (const int rounding : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(rounding);
    ModelFixture m;
    buildIntegerQp(m);
    classic(m);
    setInt(m, "mip_rounding", rounding);
    const Result r = solve(m, 2);
    EXPECT_EQ(r.rc, 0);
    // The reference problem is built with constant 0, so its target is the shifted value -8.09;
    // the next check adds the shift back and compares with 0.36.
    EXPECT_TRUE(check::answerIsOptimal(mipmodels::miqpProblem(0.0), r.ans, 0.36 - kQpShift, 1e-6));
    EXPECT_PRED_FORMAT4(isNear, r.obj + kQpShift, 0.36, 1e-6, 1e-5);
    expectAllNear(r.x, {2.0, 1.3}, 1e-5, 0.0);
    // KKT of the fixed-integer NLP: y is interior, so its gradient vanishes.
    EXPECT_NEAR(2.0 * (r.x[1] - 1.3), 0.0, 1e-5);
  }
}

// Runs all nine pairs of rules on the same model. The rules may change the order and shape of the
// tree, but the optimum must match the one found by enumeration.
TEST(ClassicBranchAndBound, EveryBranchAndSelectRuleReachesTheEnumeratedOptimum) {
  const double best = fourVarOptimum();
  for (const int branch : {1, 2, 3}) {
    for (const int select : {1, 2, 3}) {
      SCOPED_TRACE("branchrule " + std::to_string(branch) + " selectrule " + std::to_string(select));
      ModelFixture m;
      buildFourVar(m);
      classic(m);
      setInt(m, "mip_branchrule", branch);
      setInt(m, "mip_selectrule", select);
      const Result r = solve(m, 4);
      EXPECT_EQ(r.rc, 0);
      EXPECT_TRUE(check::answerIsOptimal(mipmodels::fourVarProblem(), r.ans, best, 1e-6));
      EXPECT_PRED_FORMAT4(isNear, r.obj, best, 1e-6, 1e-6);
      expectIntegral(r.x, 4);
      int xi[4];
      // The solver's values are integral only to a tolerance. Rounding them and evaluating the
      // objective directly shows that the integer point itself is optimal, to 1e-9 and not just to
      // the solver's 1e-6.
      for (int j = 0; j < 4; ++j) xi[j] = static_cast<int>(std::lround(r.x[static_cast<size_t>(j)]));
      EXPECT_PRED_FORMAT4(isNear, fourVarObjective(xi), best, 1e-9, 1e-9);
    }
  }
}

// The candidate limit may change which variable is branched on, but not the answer, so a limit of
// 1 and a limit of 128 must both give the enumerated optimum.
TEST(ClassicBranchAndBound, StrongBranchingWithOneCandidateKeepsTheOptimum) {
  for (const int candlim : {1, 128}) {
    SCOPED_TRACE(candlim);
    ModelFixture m;
    buildFourVar(m);
    classic(m);
    setInt(m, "mip_branchrule", 3);
    setInt(m, "mip_strong_candlim", candlim);
    const Result r = solve(m, 4);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(check::answerIsOptimal(mipmodels::fourVarProblem(), r.ans, fourVarOptimum(), 1e-6));
    EXPECT_PRED_FORMAT4(isNear, r.obj, fourVarOptimum(), 1e-6, 1e-6);
  }
}

TEST(ClassicBranchAndBound, NoIntegerPointExploresEveryNode) {
  // 0.3 <= x0 - x1 <= 0.7 over integers in [0, 3]: the relaxations are
  // feasible until both are fixed, no integer point is.
  ModelFixture m;
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const int types[2] = {1, 1};
  const double lo[2] = {0, 0}, up[2] = {3, 3};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  // The range is entered as two one-sided rows. With x0 fixed at 1, for example, x1 must lie in
  // [0.3, 0.7]; branching to x1 <= 0 makes the difference at least 1 and x1 >= 1 makes it at most
  // 0, so both children are infeasible.
  const int c0 = m.addCon(0.3, 1e20);
  const int c1 = m.addCon(-1e20, 0.7);
  for (const int c : {c0, c1}) {
    ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 1, -1.0), 0);
  }
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
  classic(m);
  // A cut could prove infeasibility before any branching, and the exit expected here is the one
  // for an exhausted tree.
  noRootCuts(m);
  EXPECT_EQ(UM_solve(m), -413);
  EXPECT_TRUE(has(m.out.text, "EXIT: All nodes have been explored. No integer feasible point found.")) << m.out.text;
}

TEST(ClassicBranchAndBound, EvenEqualityWithIntegersUnderPresolve) {
  // min x0 s.t. 2x0 + 2x1 = rhs over integers in [0, 3]. With rhs 3 the LP
  // relaxation is feasible (x0 + x1 = 1.5) but no integer point is: presolve
  // in the relaxation rounds both bounds to 1 and proves it at the root,
  // without presolve the tree is explored. With rhs 4 the rounding must
  // keep the optimum (0, 2).
  struct Case {
    const char* name;
    double rhs;
    int presolve;
    int rc;
    // A null text marks the cases that must find an optimum; the others must print this line.
    const char* exit;
  };
  const Case cases[] = {
      {"odd, presolve", 3, 1, -200, "EXIT: Problem appears to be infeasible."},
      {"odd, no presolve", 3, 0, -413, "EXIT: All nodes have been explored. No integer feasible point found."},
      {"even, presolve", 4, 1, 0, nullptr},
      {"even, no presolve", 4, 0, 0, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ModelFixture m;
    ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
    const int types[2] = {1, 1};
    const double lo[2] = {0, 0}, up[2] = {3, 3};
    ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
    ASSERT_EQ(UM_set_var_types_all(m, types), 0);
    // Equal lower and upper bounds make the row an equality.
    const int c = m.addCon(k.rhs, k.rhs);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 2.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 2.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
    classic(m);
    noRootCuts(m);
    // With probing off as well, presolve is the only setting that differs between the paired
    // cases.
    setInt(m, "mip_cut_probing", 0);
    setInt(m, "presolve", k.presolve);
    const Result r = solve(m, 2);
    EXPECT_EQ(r.rc, k.rc);
    if (k.exit != nullptr) {
      EXPECT_TRUE(has(m.out.text, k.exit)) << m.out.text;
    } else {
      check::Problem pb = check::fromTerms(2, {0, 0}, {3, 3}, {k.rhs}, {k.rhs}, 0.0, {1.0, 0.0}, {},
                                           {{0, 0, 2.0}, {0, 1, 2.0}}, {});
      // The types are set separately so that the reference problem is the integer one and not its
      // relaxation.
      pb.types = {1, 1};
      EXPECT_TRUE(check::answerIsOptimal(pb, r.ans, 0.0, 1e-6));
      EXPECT_PRED_FORMAT4(isNear, r.obj, 0.0, 1e-6, 1e-6);
      EXPECT_PRED_FORMAT4(isNear, r.x[0], 0.0, 1e-6, 1e-6);
      EXPECT_PRED_FORMAT4(isNear, r.x[1], 2.0, 1e-6, 1e-6);
    }
  }
}

// Solves two freshly built copies of one model with four threads and compares node count,
// objective, point and node log exactly. The comparisons use no tolerance on purpose: any
// dependence on thread timing should show up as a difference.
TEST(ClassicBranchAndBound, RepeatsBitForBitAtAFixedThreadCount) {
  struct Run {
    int rc = 1, nodes = 0;
    double obj = 0.0;
    std::vector<double> x;
    std::string log;
    check::Answer ans;
  };
  const auto run = [] {
    ModelFixture m;
    buildFourVar(m);
    classic(m);
    setInt(m, "numthreads", 4);
    setInt(m, "mip_outlevel", 1);
    setInt(m, "mip_outinterval", 1);
    Run r;
    r.x.assign(4, 0.0);
    r.rc = UM_solve(m);
    EXPECT_EQ(UM_get_mip_number_nodes(m, &r.nodes), 0);
    EXPECT_EQ(UM_get_mip_incumbent_obj(m, &r.obj), 0);
    EXPECT_EQ(UM_get_mip_incumbent_x(m, r.x.data()), 0);
    r.ans = check::readAnswer(m, 4, 2, false);
    // The node log without the time figures, which the brief log leaves out.
    const size_t at = m.out.text.find("Node");
    // Keeps the text from the first "Node" up to the exit message. If no node log was printed the
    // result is empty, which the test rejects so that two missing logs cannot count as equal.
    r.log = at == std::string::npos ? std::string() : m.out.text.substr(at, m.out.text.find("EXIT") - at);
    return r;
  };
  const Run a = run(), b = run();
  EXPECT_EQ(a.rc, 0);
  EXPECT_TRUE(check::answerIsOptimal(mipmodels::fourVarProblem(), a.ans, fourVarOptimum(), 1e-6));
  // A search that ended at the root would repeat trivially, so the tree must have more than one
  // node.
  EXPECT_GT(a.nodes, 1);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.x, b.x);
  EXPECT_FALSE(a.log.empty());
  EXPECT_EQ(a.log, b.log);
}

// Ignores the context and both arrays and returns the integer behind the user pointer, so each
// case chooses the callback's result through its data.
int stopNode(UM_context*, const double*, const double*, void* data) { return *static_cast<int*>(data); }

TEST(ClassicBranchAndBound, LimitsAndStops) {
  struct Case {
    const char* name;
    const char* option;
    int value;
    // Any of the listed return codes is accepted; a null text skips the check of the log.
    std::vector<int> codes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"node limit", "mip_maxnodes", 1, {-406, -416}, "EXIT: Node limit reached."},
      {"first integer point", "mip_terminate", 1, {-404}, "EXIT: Terminating at first integer feasible point."},
      {"sub-solve limit", "mip_maxsolves", 3, {-405, -415}, nullptr},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    buildFourVar(m);
    classic(m);
    setInt(m, "mip_rounding", 0);
    setInt(m, tc.option, tc.value);
    const int rc = UM_solve(m);
    EXPECT_NE(std::find(tc.codes.begin(), tc.codes.end(), rc), tc.codes.end()) << rc;
    if (tc.text != nullptr) {
      EXPECT_TRUE(has(m.out.text, tc.text)) << m.out.text;
    }
  }
  {
    SCOPED_TRACE("real time limit");
    ModelFixture m;
    buildFourVar(m);
    classic(m);
    // A microsecond runs out in any real solve. This case stands outside the table because its
    // option is a double and the table holds integer values.
    ASSERT_EQ(UM_set_double_param_by_name(m, "mip_maxtime_real", 1e-6), 0);
    const int rc = UM_solve(m);
    EXPECT_TRUE(rc == -401 || rc == -411) << rc;
  }
}

// The value -504 is passed through as the result of the solve, whereas -3 is reported as a failure
// of the user's routine and becomes -500 with two error lines.
TEST(ClassicBranchAndBound, NodeCallbackStopsTheSearch) {
  struct Case {
    int user;
    int rc;
    std::vector<const char*> lines;
  };
  const std::vector<Case> cases = {
      {-504, -504, {"EXIT: User routine for node_callback returned -504."}},
      {-3, -500, {"ERROR: User routine for node_callback returned -3.", "       User's node operation apparently failed."}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.user);
    ModelFixture m;
    buildIntegerQp(m);
    classic(m);
    // The callback reads this variable through its address during the solve, so it has to stay
    // alive until UM_solve returns.
    int value = tc.user;
    ASSERT_EQ(UM_set_mip_node_callback(m, &stopNode, &value), 0);
    EXPECT_EQ(UM_solve(m), tc.rc);
    for (const char* line : tc.lines) EXPECT_TRUE(has(m.out.text, line)) << m.out.text;
  }
}

}  // namespace
