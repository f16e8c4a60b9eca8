// The LP step of the active-set method is the LP's optimum: a step that the
// simplex engine calls optimal only for its scaled LP (an ascent step here)
// stalls the method short of the optimum (-102 with a quasi-Newton Hessian).
#include <gtest/gtest.h>

#include <vector>

#include "support/model_fixture.h"
#include "support/solution_check.h"
#include "ulmora.h"

namespace {

constexpr double kInf = check::kInf;

// A convex QP of 15 variables and 2 rows with the optimum 304.875 (a
// generated model with a manufactured answer), loaded by structure with its
// constants as given.
struct Qp {
  int n = 15;
  std::vector<double> xlo = {0.5, -5.5, 3.5, 3.5, -1, -kInf, -3.5, 3, -7, -kInf, -2, -kInf, -kInf, -kInf, 1};
  std::vector<double> xup = {kInf, 2.5, 5, 3.5, 2.5, 4, -0.5, kInf, -2.5, -2.5, 1.5, 0, 1.5, 5.5, 1};
  double objConst = 634.875;
  std::vector<double> objLin = {-12, 0, 48.5, 3, -1, -12, 3, 4, 136, 24, 2.5, -24.5, -8, -90, -1.5};
  std::vector<check::QuadTerm> objQuad = {
      {0, 0, 0, 6},   {0, 2, 2, 10},  {0, 2, 8, 24},   {0, 2, 9, 8},      {0, 4, 4, 5},    {0, 5, 5, 1.5},
      {0, 7, 7, 4},   {0, 7, 8, 8},   {0, 8, 8, 31},   {0, 9, 9, 10},     {0, 11, 11, 4},  {0, 11, 13, 12},
      {0, 12, 12, 2}, {0, 12, 13, 4}, {0, 12, 14, -6}, {0, 13, 13, 24.5}, {0, 13, 14, -6}, {0, 14, 14, 4.5}};
  // Row 0: 2 x4 + x9 - 4 x12 >= 0.5; row 1: 4 <= 2 x1 - 2 x12 + 8 <= 7.5.
  std::vector<check::Entry> rowLin = {{0, 4, 2}, {0, 9, 1}, {0, 12, -4}, {1, 1, 2}, {1, 12, -2}};
  double row1Const = 8.0;

  void load(UM_context* ctx) const {
    ASSERT_EQ(UM_add_vars(ctx, n, nullptr), 0);
    for (int j = 0; j < n; ++j) {
      if (xlo[j] == xup[j]) {
        ASSERT_EQ(UM_set_var_fxbnd(ctx, j, xlo[j]), 0);
        continue;
      }
      if (xlo[j] > -kInf) {
        ASSERT_EQ(UM_set_var_lobnd(ctx, j, xlo[j]), 0);
      }
      if (xup[j] < kInf) {
        ASSERT_EQ(UM_set_var_upbnd(ctx, j, xup[j]), 0);
      }
    }
    ASSERT_EQ(UM_add_cons(ctx, 2, nullptr), 0);
    ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 0.5), 0);
    ASSERT_EQ(UM_set_con_lobnd(ctx, 1, 4.0), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 1, 7.5), 0);
    ASSERT_EQ(UM_add_obj_constant(ctx, objConst), 0);
    for (int j = 0; j < n; ++j) {
      if (objLin[j] != 0.0) {
        ASSERT_EQ(UM_add_obj_linear_term(ctx, j, objLin[j]), 0);
      }
    }
    for (const check::QuadTerm& q : objQuad) ASSERT_EQ(UM_add_obj_quadratic_term(ctx, q.var1, q.var2, q.coef), 0);
    ASSERT_EQ(UM_add_con_constant(ctx, 1, row1Const), 0);
    for (const check::Entry& e : rowLin) ASSERT_EQ(UM_add_con_linear_term(ctx, e.row, e.var, e.val), 0);
  }

  // The check's view: the row constant moved into the row's bounds.
  check::Problem problem() const {
    return check::fromTerms(n, xlo, xup, {0.5, 4.0 - row1Const}, {kInf, 7.5 - row1Const}, objConst, objLin, objQuad,
                            rowLin, {});
  }
};

TEST(ActiveSetLpStep, QuasiNewtonActiveSetReachesTheQpOptimum) {
  const Qp qp;
  ModelFixture f;
  qp.load(f);
  ASSERT_EQ(UM_set_int_param_by_name(f, "algorithm", 3), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "presolve", 0), 0);
  ASSERT_EQ(UM_set_int_param_by_name(f, "hessopt", 2), 0);
  ASSERT_EQ(UM_solve(f), 0) << f.out.text;
  check::Answer ans = check::readAnswer(f, qp.n, 2);
  ASSERT_EQ(ans.c.size(), 2u);
  ans.c[1] -= qp.row1Const;  // the check's row has no constant
  EXPECT_TRUE(check::answerIsOptimal(qp.problem(), ans, 304.875, 1e-7));
}

}  // namespace
