// The interior point with CG steps reached the optimum of a model whose
// variable x3 is held at 1.5 between its bound and a singleton row, beside
// an active ranged row, then ended -101 or -100. Only the sum of the bound's
// and the row's multipliers is determined; the least-squares estimate split
// it into huge shares of opposite sign, and each share times its tiny slack
// failed the complementarity test in the user's units. The answer must be optimal by
// the model data, multipliers included.
#include <gtest/gtest.h>

#include <vector>

#include "support/solution_check.h"
#include "ulmora.h"

namespace {

// min -9 x0 + 4.5 x3 + 2 x4 + 1.5 (2 x3 - 4)^2 + (x0 + x3 - 4.5)^4
// s.t. 7 <= 2 x0 + 2 x3 <= 11, -x3 + 0.75 (4 - x0)^4 <= -1.5, 2 x3 <= 3,
// x3 >= 1.5, x4 = 0, x1 and x2 free and in no term: f* = -26.75 at x0 = 4,
// x3 = 1.5, the ranged row at its upper bound (multiplier 2.5), the second
// row active (4), x3's bound and row together -3.5.
constexpr int kN = 5, kM = 3;
constexpr double kFstar = -26.75;

void values(const double* x, double* f, double* c) {
  const double q = 2.0 * x[3] - 4.0, p = x[0] + x[3] - 4.5, r = 4.0 - x[0];
  *f = -9.0 * x[0] + 4.5 * x[3] + 2.0 * x[4] + 1.5 * q * q + p * p * p * p;
  c[0] = 2.0 * x[0] + 2.0 * x[3];
  c[1] = -x[3] + 0.75 * r * r * r * r;
  c[2] = 2.0 * x[3];
}

// Objective gradient (dense) and the Jacobian in the order of kJac.
void gradients(const double* x, double* g, double* jac) {
  const double q = 2.0 * x[3] - 4.0, p = x[0] + x[3] - 4.5, r = 4.0 - x[0];
  const double p3 = 4.0 * p * p * p;
  g[0] = -9.0 + p3;
  g[1] = g[2] = 0.0;
  g[3] = 4.5 + 6.0 * q + p3;
  g[4] = 2.0;
  jac[0] = 2.0;
  jac[1] = 2.0;
  jac[2] = -3.0 * r * r * r;
  jac[3] = -1.0;
  jac[4] = 2.0;
}

const int kJacCons[5] = {0, 0, 1, 1, 2};
const int kJacVars[5] = {0, 3, 0, 3, 3};

struct Goal {
  double sign;  // +1 minimise f, -1 maximise -f
};

int routine(UM_context*, UMCB*, const UMCBrequest* rq, UMCBresult* rs, void* user) {
  const double sign = static_cast<const Goal*>(user)->sign;
  switch (rq->type) {
    case EVALFC:
      values(rq->x, rs->obj, rs->c);
      *rs->obj *= sign;
      return 0;
    case EVALGA:
      gradients(rq->x, rs->objGrad, rs->jac);
      for (int j = 0; j < kN; ++j) rs->objGrad[j] *= sign;
      return 0;
    default:
      return -1;
  }
}

check::Problem problem(bool maximise) {
  const double inf = check::kInf, sign = maximise ? -1.0 : 1.0;
  check::Problem pb;
  pb.n = kN;
  pb.m = kM;
  pb.maximise = maximise;
  pb.xlo = {-inf, -inf, -inf, 1.5, 0.0};
  pb.xup = {inf, inf, inf, inf, 0.0};
  pb.clo = {7.0, -inf, -inf};
  pb.cup = {11.0, -1.5, 3.0};
  pb.values = [sign](const double* x, double* f, double* c) {
    values(x, f, c);
    *f *= sign;
  };
  pb.derivatives = [sign](const double* x, double* g, std::vector<check::Entry>* jac) {
    double j[5];
    gradients(x, g, j);
    for (int k = 0; k < kN; ++k) g[k] *= sign;
    jac->clear();
    for (int k = 0; k < 5; ++k) jac->push_back({kJacCons[k], kJacVars[k], j[k]});
  };
  return pb;
}

struct Case {
  const char* name;
  bool start;
  int threads;
  bool maximise;
};

TEST(CgPinnedVariable, OptimumBetweenABoundAndASingletonRowEndsOptimal) {
  const Case cases[] = {
      {"no start point", false, 1, false},
      {"start point, 4 threads", true, 4, false},
      {"maximise the negated objective", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UM_context* ctx = nullptr;
    ASSERT_EQ(UM_new(&ctx), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "outlev", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "algorithm", 2), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "presolve", 0), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "hessopt", 6), 0);
    ASSERT_EQ(UM_set_int_param_by_name(ctx, "numthreads", c.threads), 0);
    ASSERT_EQ(UM_add_vars(ctx, kN, nullptr), 0);
    const double lo[kN] = {-UM_INFBOUND, -UM_INFBOUND, -UM_INFBOUND, 1.5, 0.0};
    const double up[kN] = {UM_INFBOUND, UM_INFBOUND, UM_INFBOUND, UM_INFBOUND, 0.0};
    ASSERT_EQ(UM_set_var_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(UM_set_var_upbnds_all(ctx, up), 0);
    if (c.start) {
      const double x0[kN] = {-2.25, -0.75, 0.75, 1.5, 0.0};
      ASSERT_EQ(UM_set_var_primal_init_values_all(ctx, x0), 0);
    }
    ASSERT_EQ(UM_add_cons(ctx, kM, nullptr), 0);
    ASSERT_EQ(UM_set_con_lobnd(ctx, 0, 7.0), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 0, 11.0), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 1, -1.5), 0);
    ASSERT_EQ(UM_set_con_upbnd(ctx, 2, 3.0), 0);
    ASSERT_EQ(UM_set_obj_goal(ctx, c.maximise ? 1 : 0), 0);
    Goal goal{c.maximise ? -1.0 : 1.0};
    const int cons[kM] = {0, 1, 2};
    UMCB* cb = nullptr;
    ASSERT_EQ(UM_add_eval_callback(ctx, 1, kM, cons, routine, &cb), 0);
    ASSERT_EQ(UM_set_cb_user_params(ctx, cb, &goal), 0);
    ASSERT_EQ(UM_set_cb_grad(ctx, cb, -1, nullptr, 5, kJacCons, kJacVars, routine), 0);
    EXPECT_EQ(UM_solve(ctx), 0);
    const double fstar = c.maximise ? -kFstar : kFstar;
    EXPECT_TRUE(check::answerIsOptimal(problem(c.maximise), check::readAnswer(ctx, kN, kM), fstar, 1e-6));
    UM_free(&ctx);
  }
}

}  // namespace
