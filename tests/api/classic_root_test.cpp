// The root of the classic branch and bound (mip_method 4) through UM_solve:
// an integral root relaxation finishes with its fixed-integer NLP, an
// integer-feasible start point becomes the incumbent, the sub-solve budget
// and an infeasible root end the solve early, and every allocation failure
// ends it with -503.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

// Knapsack covers at the root only and most-fractional branching: lifting
// covers in the tree and pseudo-costs are not built.
void rootOnlyOptions(ModelFixture& m) {
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_knapsack", 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_branchrule", 1), 0);
}

// x0 integer in [0, 5], x1 continuous in [-10, 10], x0 + x1 <= 10; minimise
// (x0 - 2)^2 + (x1 - 1)^2 - 5, written x0^2 - 4 x0 + x1^2 - 2 x1. The
// relaxation's optimum (2, 1) is integral; with x0 fixed at v the optimum
// is (v, 1) with objective (v - 2)^2 - 5.
void buildConvex(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, -10}, up[2] = {5, 10};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  const int c = m.addCon(-1e20, 10.0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, -4.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, -2.0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  rootOnlyOptions(m);
  m.out.text.clear();
}

// The mixed-integer answer of ctx (no multipliers) against pb, at fstar.
::testing::AssertionResult optimal(UM_context* ctx, check::Problem pb, std::vector<int> types, double fstar) {
  pb.types = std::move(types);
  return check::answerIsOptimal(pb, check::readAnswer(ctx, pb.n, pb.m, false), fstar, 1e-6);
}

// buildConvex for the check.
check::Problem convexProblem() {
  return check::fromTerms(2, {0, -10}, {5, 10}, {-check::kInf}, {10.0}, 0.0, {-4.0, -2.0},
                          {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, {{0, 0, 1.0}, {0, 1, 1.0}}, {});
}

std::vector<double> point(UM_context* ctx) {
  std::vector<double> x(2, -99.0);
  EXPECT_EQ(UM_get_var_primal_values_all(ctx, x.data()), 0);
  return x;
}

int mipCount(UM_context* ctx, int (*getter)(UM_context*, int*)) {
  int k = -1;
  EXPECT_EQ(getter(ctx, &k), 0);
  return k;
}

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// The cut and round counts of the root cutting-plane report, after checking
// its opening line; {-1, -1} when either line is missing.
std::pair<int, int> rootRoundCounts(const std::string& text) {
  EXPECT_TRUE(has(text, "Ulmora performing root node cutting plane algorithm\n")) << text;
  const size_t at = text.find("Root node cutting plane deduced ");
  int cuts = -1, rounds = -1;
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at, "Root node cutting plane deduced %d cuts in %d iterations\n", &cuts, &rounds) != 2)
    return {-1, -1};
  return {cuts, rounds};
}

}  // namespace

TEST(ClassicRoot, IntegralRootRelaxationEndsWithItsFixedIntegerNlp) {
  ModelFixture m;
  buildConvex(m);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(optimal(m, convexProblem(), {1, 0}, -5.0));
  const std::vector<double> x = point(m);
  EXPECT_PRED_FORMAT4(isNear, x[0], 2.0, 1e-6, 0.0);
  EXPECT_PRED_FORMAT4(isNear, x[1], 1.0, 1e-6, 1e-6);
  double obj = 0.0, feas = 1.0, opt = 1.0;
  ASSERT_EQ(UM_get_obj_value(m, &obj), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, -5.0, 1e-6, 1e-6);
  ASSERT_EQ(UM_get_abs_feas_error(m, &feas), 0);
  ASSERT_EQ(UM_get_abs_opt_error(m, &opt), 0);
  EXPECT_LE(feas, 1e-6);
  EXPECT_LE(opt, 1e-5);
  EXPECT_EQ(mipCount(m, UM_get_mip_number_nodes), 1);
  EXPECT_EQ(mipCount(m, UM_get_mip_number_solves), 2);
  EXPECT_TRUE(has(m.out.text, "Ulmora solving root node relaxation\n")) << m.out.text;
}

TEST(ClassicRoot, SolveBudgetEndsAfterTheRootBuild) {
  const struct {
    const char* name;
    double x0;  // start value of the integer variable
    int rc;
    double obj;  // of the incumbent, when there is one
  } cases[] = {
      // The start point's fixed-integer NLP (x0 = 3) is the one solve.
      {"integer-feasible start point", 3.0, -405, -4.0},
      // The root relaxation is the one solve.
      {"fractional start point", 2.5, -415, 0.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ModelFixture m;
    buildConvex(m);
    const double x[2] = {tc.x0, 0.0};
    ASSERT_EQ(UM_set_var_primal_init_values_all(m, x), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_maxsolves", 1), 0);
    EXPECT_EQ(UM_solve(m), tc.rc);
    EXPECT_EQ(mipCount(m, UM_get_mip_number_solves), 1);
    if (tc.rc == -405) {
      double obj = 0.0;
      ASSERT_EQ(UM_get_obj_value(m, &obj), 0);
      EXPECT_PRED_FORMAT4(isNear, obj, tc.obj, 1e-6, 1e-6);
      const std::vector<double> got = point(m);
      EXPECT_EQ(got[0], 3.0);
      EXPECT_PRED_FORMAT4(isNear, got[1], 1.0, 1e-6, 1e-6);
    }
  }
}

TEST(ClassicRoot, InfeasibleRootOfAConvexModelEndsAtOnce) {
  ModelFixture m;
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, 0}, up[2] = {5, 5};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  for (const double b : {12.0, -1e20}) {
    const int c = m.addCon(b, b > 0 ? 1e20 : 11.0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 1.0), 0);
  }
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  rootOnlyOptions(m);
  const int rc = UM_solve(m);
  EXPECT_LE(rc, -200);
  EXPECT_GE(rc, -299);
  EXPECT_EQ(mipCount(m, UM_get_mip_number_solves), 1);
}

TEST(ClassicRoot, EveryAllocationFailureEndsTheSolveWithOutOfMemory) {
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    ASSERT_LT(k, 20000) << "the sweep does not end";
    ModelFixture m;
    buildConvex(m);
    ulm_test_fail_allocation(m.ctx, k);
    const int rc = UM_solve(m);
    ulm_test_fail_allocation(m.ctx, 0);
    if (rc == 0) break;  // every allocation of the solve succeeded
    ++failures;
    ASSERT_EQ(rc, UM_RC_OUT_OF_MEMORY);
    EXPECT_EQ(m.ctx->solving, 0);
    EXPECT_EQ(m.ctx->minlpRecord, nullptr);
  }
  EXPECT_GT(failures, 20);
}

TEST(ClassicRoot, RootCuttingPlaneRoundsOnATriangle) {
  // Binaries x0, x1, x2 pairwise at most one; maximise x0 + x1 + x2. The
  // root relaxation (1/2, 1/2, 1/2) violates the zero-half cut
  // x0 + x1 + x2 <= 1 of the three rows; with it the root is integral.
  ModelFixture m;
  ASSERT_EQ(UM_add_vars(m, 3, nullptr), 0);
  const int types[3] = {2, 2, 2};
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  for (int j = 0; j < 3; ++j) {
    const int c = m.addCon(-1e20, 1.0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, j, 1.0), 0);
    ASSERT_EQ(UM_add_con_linear_term(m, c, (j + 1) % 3, 1.0), 0);
    ASSERT_EQ(UM_add_obj_linear_term(m, j, 1.0), 0);
  }
  ASSERT_EQ(UM_set_obj_goal(m, 1), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  rootOnlyOptions(m);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_zerohalf", 2), 0);
  EXPECT_EQ(UM_solve(m), 0);
  const double I = check::kInf;
  EXPECT_TRUE(optimal(m,
                      check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, {-I, -I, -I}, {1, 1, 1}, 0.0, {1, 1, 1}, {},
                                       {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}, {2, 0, 1}}, {}, true),
                      {2, 2, 2}, 1.0));
  double obj = 0.0;
  ASSERT_EQ(UM_get_obj_value(m, &obj), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, 1.0, 1e-6, 1e-6);
  const std::string& text = m.out.text;
  const auto [cuts, rounds] = rootRoundCounts(text);
  ASSERT_NE(rounds, -1) << text;
  EXPECT_GT(cuts, 0) << text;
  EXPECT_GE(rounds, 1);
  EXPECT_LE(rounds, 21);
}

TEST(ClassicRoot, RootCuttingPlaneRoundsWithKnapsackCovers) {
  // Binaries, 3 x0 + 4 x1 + 5 x2 <= 8, maximise x0 + x1 + x2. The root
  // pass adds the covers x0 + x1 + x2 <= 2 and x1 + x2 <= 1 before the
  // relaxation (whose optimum without them, (1, 1, 0.2), is fractional);
  // with covers at the root or in the tree the rounds run and the root is
  // integral at 2.
  for (int knapsack : {1, 2}) {
    SCOPED_TRACE(knapsack);
    ModelFixture m;
    ASSERT_EQ(UM_add_vars(m, 3, nullptr), 0);
    const int types[3] = {2, 2, 2};
    ASSERT_EQ(UM_set_var_types_all(m, types), 0);
    const int c = m.addCon(-1e20, 8.0);
    const double w[3] = {3, 4, 5};
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(UM_add_con_linear_term(m, c, j, w[j]), 0);
      ASSERT_EQ(UM_add_obj_linear_term(m, j, 1.0), 0);
    }
    ASSERT_EQ(UM_set_obj_goal(m, 1), 0);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
    rootOnlyOptions(m);
    ASSERT_EQ(UM_set_int_param_by_name(m, "mip_knapsack", knapsack), 0);
    EXPECT_EQ(UM_solve(m), 0) << m.out.text;
    EXPECT_TRUE(optimal(m,
                        check::fromTerms(3, {0, 0, 0}, {1, 1, 1}, {-check::kInf}, {8.0}, 0.0, {1, 1, 1}, {},
                                         {{0, 0, 3}, {0, 1, 4}, {0, 2, 5}}, {}, true),
                        {2, 2, 2}, 2.0));
    double obj = 0.0;
    ASSERT_EQ(UM_get_obj_value(m, &obj), 0);
    EXPECT_PRED_FORMAT4(isNear, obj, 2.0, 1e-6, 1e-6);
    const std::string& text = m.out.text;
    const auto [cuts, rounds] = rootRoundCounts(text);
    ASSERT_NE(rounds, -1) << text;
    EXPECT_GE(cuts, 0) << text;
    EXPECT_LE(rounds, 21);
    EXPECT_TRUE(has(text, "Ulmora derived 2 knapsack covers after examining 1 constraint\n")) << text;
  }
}

TEST(ClassicRoot, IntegralMilpRootWithWarmStartedInstance) {
  // x0 integer in [0, 5], x1 continuous in [0, 5], x0 + 2 x1 >= 3;
  // minimise 2 x0 + 3 x1: the LP optimum (0, 3/2) is integral in x0. The
  // fixed-integer LP reuses the root's instance.
  ModelFixture m;
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const double lo[2] = {0, 0}, up[2] = {5, 5};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  const int c = m.addCon(3.0, 1e20);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 1, 2.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, 2.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, 3.0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  rootOnlyOptions(m);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(optimal(m,
                      check::fromTerms(2, {0, 0}, {5, 5}, {3.0}, {check::kInf}, 0.0, {2.0, 3.0}, {},
                                       {{0, 0, 1.0}, {0, 1, 2.0}}, {}),
                      {1, 0}, 4.5));
  const std::vector<double> x = point(m);
  EXPECT_PRED_FORMAT4(isNear, x[0], 0.0, 1e-7, 0.0);
  EXPECT_PRED_FORMAT4(isNear, x[1], 1.5, 1e-7, 1e-7);
  double obj = 0.0;
  ASSERT_EQ(UM_get_obj_value(m, &obj), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, 4.5, 1e-7, 1e-7);
  EXPECT_EQ(mipCount(m, UM_get_mip_number_solves), 2);
}

TEST(ClassicRoot, FractionalRootIsDivedBeforeTheSearch) {
  // x0 integer in [0, 4] with x0 <= 3; minimise x0^2 - x0: the root
  // relaxation x0 = 1/2 is fractional; the dive at the root finds one of
  // the two integer optima (0 and 1, objective 0), which the search keeps.
  ModelFixture m;
  ASSERT_EQ(UM_add_vars(m, 1, nullptr), 0);
  ASSERT_EQ(UM_set_var_lobnd(m, 0, 0.0), 0);
  ASSERT_EQ(UM_set_var_upbnd(m, 0, 4.0), 0);
  ASSERT_EQ(UM_set_var_type(m, 0, 1), 0);
  const int c = m.addCon(-1e20, 3.0);
  ASSERT_EQ(UM_add_con_linear_term(m, c, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_quadratic_term(m, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, -1.0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  rootOnlyOptions(m);
  ASSERT_EQ(UM_set_int_param_by_name(m, "mip_heuristic_diving", 1), 0);
  EXPECT_EQ(UM_solve(m), 0);
  EXPECT_TRUE(has(m.out.text, "Ulmora running diving heuristic\n")) << m.out.text;
  EXPECT_FALSE(has(m.out.text, "ERROR: ")) << m.out.text;
  EXPECT_TRUE(optimal(m,
                      check::fromTerms(1, {0.0}, {4.0}, {-check::kInf}, {3.0}, 0.0, {-1.0}, {{0, 0, 0, 1.0}},
                                       {{0, 0, 1.0}}, {}),
                      {1}, 0.0));
  const std::vector<double> x = point(m);
  EXPECT_TRUE(x[0] == 0.0 || x[0] == 1.0) << x[0];
  double obj = 1.0;
  ASSERT_EQ(UM_get_obj_value(m, &obj), 0);
  EXPECT_PRED_FORMAT4(isNear, obj, 0.0, 1e-9, 0.0);
}
