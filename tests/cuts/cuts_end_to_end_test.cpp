// Tableau cuts in a whole classic branch and bound (mip_method 4): the cuts
// the node children prepare reach the search, and the search still ends at
// the integer optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "support/tolerance.h"
#include "ulmora.h"

namespace {

struct MipRun {
  int rc = -1;
  double obj = 0.0;
  std::vector<double> x;
  std::string log;
};

// Count printed after `label` in the final statistics; -1 when absent.
int reportedCount(const std::string& log, const std::string& label) {
  const size_t at = log.find(label);
  if (at == std::string::npos) return -1;
  const size_t eq = log.find('=', at);
  int v = -1;
  if (eq == std::string::npos || std::sscanf(log.c_str() + eq + 1, "%d", &v) != 1) return -1;
  return v;
}

struct Options {
  int nodealg;
  int gomory;
  int liftproject;
};

MipRun solve(ModelFixture& m, const Options& o) {
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_method", 4), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_nodealg", o.nodealg), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_rootalg", o.nodealg), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_gomory", o.gomory), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_liftproject", o.liftproject), 0);
  EXPECT_EQ(UM_set_int_param_by_name(m, "mip_outlevel", 1), 0);
  MipRun r;
  r.rc = UM_solve(m);
  int n = 0;
  EXPECT_EQ(UM_get_number_vars(m, &n), 0);
  r.x.assign(static_cast<size_t>(n), 0.0);
  int status = 0;
  EXPECT_EQ(UM_get_solution(m, &status, &r.obj, r.x.data(), nullptr), 0);
  r.log = m.out.text;
  return r;
}

// max y s.t. 3x + 2y <= 6, -3x + 2y <= 0, x, y >= 0 integer: LP optimum
// (1, 1.5), integer optimum 1 at (1, 1).
void buildTriangle(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const int types[2] = {1, 1};
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  const double lo[2] = {0, 0}, up[2] = {10, 10};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  const double rows[2][2] = {{3, 2}, {-3, 2}};
  const double rhs[2] = {6, 0};
  for (int i = 0; i < 2; ++i) {
    const int c = m.addCon(-1e20, rhs[i]);
    for (int j = 0; j < 2; ++j) ASSERT_EQ(UM_add_con_linear_term(m, c, j, rows[i][j]), 0);
  }
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, 1.0), 0);
  ASSERT_EQ(UM_set_obj_goal(m, 1), 0);
  m.out.text.clear();
}

// max x + y s.t. x^2 + y^2 <= 5.5, x, y in {0, ..., 3}: relaxation optimum
// x = y = 1.6583, integer optimum 3 at (1, 2) and (2, 1).
void buildCircle(ModelFixture& m) {
  ASSERT_EQ(UM_add_vars(m, 2, nullptr), 0);
  const int types[2] = {1, 1};
  ASSERT_EQ(UM_set_var_types_all(m, types), 0);
  const double lo[2] = {0, 0}, up[2] = {3, 3};
  ASSERT_EQ(UM_set_var_lobnds_all(m, lo), 0);
  ASSERT_EQ(UM_set_var_upbnds_all(m, up), 0);
  const int c = m.addCon(-1e20, 5.5);
  ASSERT_EQ(UM_add_con_quadratic_term(m, c, 0, 0, 1.0), 0);
  ASSERT_EQ(UM_add_con_quadratic_term(m, c, 1, 1, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 0, 1.0), 0);
  ASSERT_EQ(UM_add_obj_linear_term(m, 1, 1.0), 0);
  ASSERT_EQ(UM_set_obj_goal(m, 1), 0);
  m.out.text.clear();
}

bool integral(const std::vector<double>& x) {
  for (double v : x)
    if (std::fabs(v - std::round(v)) > 1e-6) return false;
  return true;
}

const char* const kGomoryLine = "# of gomory mixed-integer cuts";
const char* const kLiftLine = "# of lift and project cuts";

}  // namespace

TEST(CutsEndToEnd, GomoryCutsOfActiveSetNodeLpsKeepTheTriangleOptimum) {
  ModelFixture m;
  buildTriangle(m);
  const MipRun r = solve(m, {3, 1, 0});
  ASSERT_EQ(r.rc, 0) << r.log;
  check::Problem pb = check::fromTerms(2, {0, 0}, {10, 10}, {-check::kInf, -check::kInf}, {6, 0}, 0.0, {0.0, 1.0},
                                       {}, {{0, 0, 3}, {0, 1, 2}, {1, 0, -3}, {1, 1, 2}}, {}, true);
  pb.types = {1, 1};
  EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 2, 2, false), 1.0, 1e-6));
  EXPECT_PRED_FORMAT4(isNear, r.obj, 1.0, 1e-6, 1e-6);
  EXPECT_TRUE(integral(r.x));
  EXPECT_LE(3 * r.x[0] + 2 * r.x[1], 6 + 1e-6);
  EXPECT_LE(-3 * r.x[0] + 2 * r.x[1], 1e-6);
  // The root LP at (1, 1.5) is fractional, so its tableau gives cuts.
  EXPECT_GE(reportedCount(r.log, kGomoryLine), 1) << r.log;
  EXPECT_EQ(reportedCount(r.log, kLiftLine), -1);
}

TEST(CutsEndToEnd, InteriorPointCutsKeepTheCircleOptimum) {
  struct Case {
    const char* name;
    Options o;
    const char* line;
    int least;  // cuts the report must show at least
  };
  // The interior-point Gomory rows at (1.66, 1.66) have fewer active rows
  // than basic variables: they are valid but not violated there, so none is
  // kept; lift-and-project cuts the point off.
  const Case cases[] = {
      {"gomory", {1, 1, 0}, kGomoryLine, 0},
      {"lift-and-project", {1, 0, 1}, kLiftLine, 1},
      {"both", {1, 1, 1}, kLiftLine, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture m;
    buildCircle(m);
    const MipRun r = solve(m, c.o);
    ASSERT_EQ(r.rc, 0) << r.log;
    check::Problem pb = check::fromTerms(2, {0, 0}, {3, 3}, {-check::kInf}, {5.5}, 0.0, {1.0, 1.0}, {}, {},
                                         {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}}, true);
    pb.types = {1, 1};
    EXPECT_TRUE(check::answerIsOptimal(pb, check::readAnswer(m, 2, 1, false), 3.0, 1e-6));
    EXPECT_PRED_FORMAT4(isNear, r.obj, 3.0, 1e-6, 1e-6);
    EXPECT_TRUE(integral(r.x));
    EXPECT_LE(r.x[0] * r.x[0] + r.x[1] * r.x[1], 5.5 + 1e-6);
    EXPECT_GE(reportedCount(r.log, c.line), c.least) << r.log;
  }
}
