// The hybrid search on a model whose continuous variable x1 is unbounded
// above and bounded only by the objective's curvature. At an NLP optimum
// the objective's slope along x1 is zero up to the NLP's tolerance, so every
// linearization leaves the master rising along x1 by a rounding error: its
// LP stopped far out without an answer, the node was split at that point
// without a bound of its own, and the search ended -1 (sometimes away from
// the optimum) under quasi-Newton Hessians.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min 2 + 3 x0 - 2 x1 - 3 x2 + 8 x0^2 - 2 x0 x1 - 6 x0 x3 + 0.5 x1^2 + 1.5 x3^2
// s.t. -2 <= -x0 <= 3, -1 <= -x0 <= 1, x0 <= 1; x0 in [-3, 0] integer,
// x1 >= -0.5, x2 in [-2, -0.5], x3 in [-4, -1]. Optimum 2.5 at (-1, 0, -0.5, -2).
const std::vector<double> kLo = {-3, -0.5, -2, -4}, kUp = {0, check::kInf, -0.5, -1};
const std::vector<double> kRowLo = {-2, -1, -check::kInf}, kRowUp = {3, 1, 1};
const std::vector<double> kLin = {3, -2, -3, 0};
const std::vector<check::QuadTerm> kQuad = {
    {-1, 0, 0, 8.0}, {-1, 0, 1, -2.0}, {-1, 0, 3, -6.0}, {-1, 1, 1, 0.5}, {-1, 3, 3, 1.5}};
const std::vector<check::Entry> kRows = {{0, 0, -1.0}, {1, 0, -1.0}, {2, 0, 1.0}};
const std::vector<double> kStart = {0.0, 2.75, -2.25, -1.0};
constexpr double kFstar = 2.5;

int solve(int hessopt, int presolve, bool start, check::Answer* ans) {
  UM_context* ctx = nullptr;
  EXPECT_EQ(UM_new(&ctx), 0);
  if (ctx == nullptr) return -1;
  UM_set_int_param_by_name(ctx, "outlev", 0);
  UM_set_int_param_by_name(ctx, "mip_outlevel", 0);
  UM_set_int_param_by_name(ctx, "mip_method", 2);
  UM_set_int_param_by_name(ctx, "hessopt", hessopt);
  UM_set_int_param_by_name(ctx, "presolve", presolve);
  UM_set_int_param_by_name(ctx, "numthreads", 1);
  EXPECT_EQ(UM_add_vars(ctx, 4, nullptr), 0);
  for (int j = 0; j < 4; ++j) {
    UM_set_var_lobnd(ctx, j, kLo[j]);
    if (kUp[j] < check::kInf) UM_set_var_upbnd(ctx, j, kUp[j]);
    if (kLin[j] != 0.0) UM_add_obj_linear_term(ctx, j, kLin[j]);
  }
  UM_set_var_type(ctx, 0, 1);
  if (start) UM_set_var_primal_init_values_all(ctx, kStart.data());
  EXPECT_EQ(UM_add_cons(ctx, 3, nullptr), 0);
  for (int i = 0; i < 3; ++i) {
    if (kRowLo[i] > -check::kInf) UM_set_con_lobnd(ctx, i, kRowLo[i]);
    UM_set_con_upbnd(ctx, i, kRowUp[i]);
  }
  UM_add_obj_constant(ctx, 2.0);
  for (const check::QuadTerm& q : kQuad) UM_add_obj_quadratic_term(ctx, q.var1, q.var2, q.coef);
  for (const check::Entry& e : kRows) UM_add_con_linear_term(ctx, e.row, e.var, e.val);
  const int rc = UM_solve(ctx);
  *ans = check::readAnswer(ctx, 4, 3, false);
  UM_free(&ctx);
  return rc;
}

TEST(HybridFlatMaster, QuasiNewtonNodesReachTheOptimum) {
  check::Problem pb = check::fromTerms(4, kLo, kUp, kRowLo, kRowUp, 2.0, kLin, kQuad, kRows, {});
  pb.types = {1, 0, 0, 0};
  for (const int hessopt : {2, 6}) {
    for (const int presolve : {0, 1}) {
      for (const bool start : {false, true}) {
        SCOPED_TRACE("hessopt " + std::to_string(hessopt) + ", presolve " + std::to_string(presolve) +
                     (start ? ", start point" : ", no start point"));
        check::Answer ans;
        const int rc = solve(hessopt, presolve, start, &ans);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(check::answerIsOptimal(pb, ans, kFstar, 1e-6));
      }
    }
  }
}

}  // namespace
